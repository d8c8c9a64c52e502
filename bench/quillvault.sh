#!/usr/bin/env bash
# Font service benchmark (not a test):
#   1. h2load over HTTP/2 with TLS: one ~100 KB font from quillvault, then the
#      same file from nginx (one worker, like the service's one event loop);
#      prints both request rates and their ratio.
#   2. start-up: spawn to ready line into an empty storage folder and into a
#      complete one (every start copies the whole library), and the CPU time
#      the service used until then (all its threads), next to `cp -r` of the
#      same font files, the three in turn in each round.
# Usage: bench/quillvault.sh [build/bin/quillvault] [requests] [baseline executable]
# With a baseline executable (say, the current main's, built in another
# folder), both are measured side by side in the same rounds: start-up and
# request rate of each, and the ratios of the new to the baseline.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/bench/certificate.sh"
exe=$(realpath "${1:-$top/build/bin/quillvault}")
requests=${2:-20000}
baseline=${3:+$(realpath "$3")}
work=$(mktemp -d /tmp/quillvault-bench.XXXXXX)
chmod 755 "$work"  # nginx workers run unprivileged
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

make_certificate "$work"
export QUILLVAULT_TLS_CERT=$work/cert.pem QUILLVAULT_TLS_KEY=$work/key.pem
unset PKG_EXECPATH VITE_ORVANE_FONTS_PORT

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# Starts the service (executable $2, else $exe) with APPDATA=$1; prints
# "<pid> <port> <milliseconds> <CPU milliseconds>", the CPU time of all its
# threads at the ready line.
start_service() {
  local fifo=$work/ready.$RANDOM
  mkfifo "$fifo"
  local t0; t0=$(now_ms)
  APPDATA=$1 "${2:-$exe}" >"$fifo" 2>&1 &
  local pid=$! line=""
  while read -r line; do
    case $line in *"quillvault ready at"*) break ;; esac
  done <"$fifo"
  local t1; t1=$(now_ms)
  local stat; stat=$(cut -d')' -f2- "/proc/$pid/stat")
  local ticks; ticks=$(awk '{print $12 + $13}' <<<"$stat")
  rm -f "$fifo"
  echo "$pid ${line##*:} $((t1 - t0)) $((ticks * 1000 / $(getconf CLK_TCK)))"
}

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== start-up (5 rounds, medians)"
# In each round: a start into an empty folder, a start into the complete
# folder of the first round, and `cp -r` of that library into a new folder,
# so that a busy moment of the machine weighs on all three.
empties=(); empty_cpus=(); completes=(); complete_cpus=(); copies=(); copy_cpus=()
base_empties=(); base_empty_cpus=(); base_completes=(); base_complete_cpus=()
TIMEFORMAT='%3R %3U %3S'
for i in 1 2 3 4 5; do
  read -r pid port ms cpu < <(start_service "$work/start-$i")
  kill "$pid"; wait "$pid" 2>/dev/null || true
  empties+=("$ms"); empty_cpus+=("$cpu")
  read -r pid port ms cpu < <(start_service "$work/start-1")
  kill "$pid"; wait "$pid" 2>/dev/null || true
  completes+=("$ms"); complete_cpus+=("$cpu")
  read -r real user sys < <({ time cp -r "$work/start-1/Brenmark 11" "$work/cp-$i"; } 2>&1)
  copies+=("$(awk -v r="$real" 'BEGIN { printf "%d", r * 1000 }')")
  copy_cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%d", (u + s) * 1000 }')")
  rm -rf "$work/cp-$i"
  [ "$i" = 1 ] || rm -rf "$work/start-$i"
  if [ -n "$baseline" ]; then
    read -r pid port ms cpu < <(start_service "$work/base-$i" "$baseline")
    kill "$pid"; wait "$pid" 2>/dev/null || true
    base_empties+=("$ms"); base_empty_cpus+=("$cpu")
    read -r pid port ms cpu < <(start_service "$work/base-1" "$baseline")
    kill "$pid"; wait "$pid" 2>/dev/null || true
    base_completes+=("$ms"); base_complete_cpus+=("$cpu")
    [ "$i" = 1 ] || rm -rf "$work/base-$i"
  fi
done
library="$work/start-1/Brenmark 11"
med() { printf '%s\n' "$@" | median; }
empty_ms=$(med "${empties[@]}"); empty_cpu=$(med "${empty_cpus[@]}")
complete_ms=$(med "${completes[@]}"); complete_cpu=$(med "${complete_cpus[@]}")
cp_ms=$(med "${copies[@]}"); cp_cpu_ms=$(med "${copy_cpus[@]}")
bytes=$(du -sb "$library" | cut -f1)
echo "quillvault start into an empty folder: ${empty_ms} ms to the ready line, CPU ${empty_cpu} ms (runs: ${empties[*]}; CPU: ${empty_cpus[*]})"
echo "quillvault start into a complete folder: ${complete_ms} ms to the ready line, CPU ${complete_cpu} ms (runs: ${completes[*]}; CPU: ${complete_cpus[*]})"
echo "cp -r of the same $(find "$library" -type f | wc -l) files (${bytes} bytes): ${cp_ms} ms, CPU ${cp_cpu_ms} ms (runs: ${copies[*]})"
if [ -n "$baseline" ]; then
  base_empty_ms=$(med "${base_empties[@]}"); base_empty_cpu=$(med "${base_empty_cpus[@]}")
  base_complete_ms=$(med "${base_completes[@]}"); base_complete_cpu=$(med "${base_complete_cpus[@]}")
  echo "baseline start into an empty folder: ${base_empty_ms} ms to the ready line, CPU ${base_empty_cpu} ms (runs: ${base_empties[*]}; CPU: ${base_empty_cpus[*]})"
  echo "baseline start into a complete folder: ${base_complete_ms} ms to the ready line, CPU ${base_complete_cpu} ms (runs: ${base_completes[*]}; CPU: ${base_complete_cpus[*]})"
  awk -v a="$empty_ms" -v b="$base_empty_ms" -v c="$complete_ms" -v d="$base_complete_ms" 'BEGIN {
    printf "start / baseline start: empty folder %.2f, complete folder %.2f (target at most 1.00, within noise)\n", a / (b > 0 ? b : 1), c / (d > 0 ? d : 1) }'
fi
for kind in empty complete; do
  ms_var=${kind}_ms; cpu_var=${kind}_cpu
  awk -v k="$kind" -v a="${!ms_var}" -v b="$cp_ms" -v c="${!cpu_var}" 'BEGIN {
    printf "start into a %s folder / cp -r: %.2f (target at most 3); CPU %.2f s (target at most 1.5)\n", k, a / (b > 0 ? b : 1), c / 1000 }'
done

# The static font nearest to 100 KB.
# (awk picks it: `sort | head` may end sort with SIGPIPE, which pipefail
# turns into a failed run.)
font=$(find "$library/static" -name '*.ttf' -printf '%s %f\n' | sort -k2 |
  awk '{d = $1 - 102400; if (d < 0) d = -d; if (best == "" || d < bestd) {best = $2; bestd = d}} END {print best}')
echo "== h2load: $font ($(stat -c %s "$library/static/$font") bytes), $requests requests, 4 clients x 10 streams, 3 rounds"

read -r qpid qport _ < <(start_service "$work/serve")
pids+=("$qpid")
if [ -n "$baseline" ]; then
  read -r bpid bport _ < <(start_service "$work/base-serve" "$baseline")
  pids+=("$bpid")
fi

mkdir -p "$work/nginx/logs" "$work/www/fonts/static"
cp "$library/static/$font" "$work/www/fonts/static/"
chmod -R a+rX "$work/www"
nport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log error;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 10000000;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  types { font/ttf ttf; }
  server {
    listen 127.0.0.1:$nport ssl http2;
    ssl_certificate $work/cert.pem;
    ssl_certificate_key $work/key.pem;
    root $work/www;
    add_header Cache-Control "public, max-age=31536000";
    add_header Access-Control-Allow-Origin "*";
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/logs/error.log" &
pids+=($!)
for _ in $(seq 50); do curl -skf "https://127.0.0.1:$nport/fonts/static/$font" -o /dev/null && break; sleep 0.1; done

rate() {
  h2load -n "$requests" -c 4 -m 10 "$1" 2>/dev/null >"$work/h2load.out"
  if ! grep -q "succeeded, 0 failed" "$work/h2load.out"; then
    grep -E '^requests:' "$work/h2load.out" >&2
    echo "h2load: failed requests against $1" >&2
    exit 1
  fi
  awk '/^finished in/ {gsub(",", "", $4); print $4}' "$work/h2load.out"
}
# Three rounds, the two servers in turn, so that a busy moment of the
# machine weighs on both; the medians are compared.
qs=(); ns=(); bs=()
for round in 1 2 3; do
  qs+=("$(rate "https://127.0.0.1:$qport/fonts/static/$font")")
  ns+=("$(rate "https://127.0.0.1:$nport/fonts/static/$font")")
  [ -z "$baseline" ] || bs+=("$(rate "https://127.0.0.1:$bport/fonts/static/$font")")
done
q=$(printf '%s\n' "${qs[@]}" | median)
n=$(printf '%s\n' "${ns[@]}" | median)
echo "quillvault: $q req/s (rounds: ${qs[*]})"
echo "nginx:      $n req/s (rounds: ${ns[*]})"
awk -v a="$q" -v b="$n" 'BEGIN { printf "quillvault / nginx: %.2f (target at least 0.40)\n", a / b }'
if [ -n "$baseline" ]; then
  b=$(printf '%s\n' "${bs[@]}" | median)
  echo "baseline:   $b req/s (rounds: ${bs[*]})"
  awk -v a="$q" -v b="$b" 'BEGIN { printf "quillvault / baseline: %.2f (target at least 1.00, within noise)\n", a / b }'
fi
