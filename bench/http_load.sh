#!/usr/bin/env bash
# Load benchmark of plotforge's liveness route (GET /graph?, answered 204)
# beside nginx answering an empty 204 on loopback, in the same run:
# HTTP/1.1 over 64 keep-alive connections and HTTP/2 with 64 concurrent
# streams, both plain TCP. Prints each rate and plotforge's share of nginx's,
# then plotforge's idle resident memory in no-GPU mode.
#
#   bench/http_load.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
seconds=${2:-5}
work=$(mktemp -d /tmp/plotforge-bench-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

[ -x "$build/bin/plotforge" ] || cmake --build "$build" --target plotforge
g++ -O2 -std=c++20 -o "$work/http_load" "$top/bench/http_load.cpp" -lnghttp2 -lpthread

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() {
  for _ in $(seq 100); do
    (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "bench: nothing listens on $1" >&2
  exit 1
}

pf_port=$(free_port)
NO_GPU=1 ORVANE_GRAPHICS_PROTOCOL=http ORVANE_GRAPHICS_PORT=$pf_port "$build/bin/plotforge" &
pf_pid=$!
pids+=("$pf_pid")

ng1=$(free_port)
ng2=$(free_port)
mkdir -p "$work/nginx"
cat > "$work/nginx.conf" <<CONF
worker_processes auto;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  keepalive_requests 100000000;
  server { listen 127.0.0.1:$ng1; location / { return 204; } }
  server { listen 127.0.0.1:$ng2 http2; location / { return 204; } }
}
CONF
nginx -c "$work/nginx.conf" -p "$work/nginx" &
pids+=("$!")
wait_port "$pf_port"
wait_port "$ng1"
wait_port "$ng2"

# Idle memory first, before any load has grown buffers.
sleep 1
rss_kb=$(awk '/^VmRSS/ {print $2}' /proc/"$pf_pid"/status)

rate() { "$work/http_load" "$@" | sed -n 's/.*rate=\([0-9]*\).*/\1/p'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f%%", 100 * a / b }'; }

"$work/http_load" h1 "$pf_port" "/graph?" 64 1 >/dev/null  # warm-up
pf_h1=$(rate h1 "$pf_port" "/graph?" 64 "$seconds")
ng_h1=$(rate h1 "$ng1" "/graph?" 64 "$seconds")
pf_h2=$(rate h2 "$pf_port" "/graph?" 64 "$seconds")
ng_h2=$(rate h2 "$ng2" "/graph?" 64 "$seconds")

printf '%-28s %12s %12s %8s\n' "liveness route, loopback" "plotforge/s" "nginx/s" "share"
printf '%-28s %12s %12s %8s\n' "HTTP/1.1, 64 connections" "$pf_h1" "$ng_h1" "$(ratio "$pf_h1" "$ng_h1")"
printf '%-28s %12s %12s %8s\n' "HTTP/2, 64 streams" "$pf_h2" "$ng_h2" "$(ratio "$pf_h2" "$ng_h2")"
printf 'idle resident memory (no-GPU mode): %d KiB (%.1f MB)\n' "$rss_kb" "$(awk -v k="$rss_kb" 'BEGIN{print k/1024}')"
