#!/usr/bin/env bash
# Font service benchmark (not a test): stalled-then-gone HTTP/2 downloads.
# Each download is curl reading the largest font at 100 KB/s over HTTP/2 and
# leaving after 2 s with bytes unread (its system resets the connection), as
# a browser tab closed during the download does. Prints the service's open
# descriptors and resident memory before, right after, and each 5 s until
# both are back at their baseline (or the idle time and a margin have gone),
# and whether a font not read before is still served.
# Usage: bench/quillvault_stalled.sh [build/bin/quillvault] [downloads] [baseline executable]
# With a baseline executable (say, the current main's), it runs the same
# after the first one, for a side-by-side comparison.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/bench/certificate.sh"
exe=$(realpath "${1:-$top/build/bin/quillvault}")
downloads=${2:-500}
baseline_exe=${3:-}
parallel=50
idle_s=72
work=$(mktemp -d /tmp/quillvault-stalled.XXXXXX)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

make_certificate "$work"
export QUILLVAULT_TLS_CERT=$work/cert.pem QUILLVAULT_TLS_KEY=$work/key.pem
unset PKG_EXECPATH VITE_ORVANE_FONTS_PORT

fds() { ls "/proc/$pid/fd" | wc -l; }
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$pid/status"; }

run() {
  local exe=$1 label=$2 out=$work/out.$RANDOM
  rm -rf "$work/appdata"
  # The usual descriptor limit of a desktop session.
  APPDATA=$work/appdata sh -c 'ulimit -n 1024; exec "$0"' "$exe" >"$out" 2>&1 &
  pid=$!
  for _ in $(seq 600); do grep -q 'ready at' "$out" && break; sleep 0.1; done
  local port; port=$(grep -o 'ready at https://127.0.0.1:[0-9]*' "$out" | grep -o '[0-9]*$')
  local library="$work/appdata/Brenmark 11/static"
  local font; font=$(ls -S "$library" | awk 'NR == 1')
  local url="https://127.0.0.1:$port/fonts/static/$font"
  curl -sk --http2 -o /dev/null "$url"  # the first answer opens what the service keeps
  sleep 1
  local fd0 rss0; fd0=$(fds); rss0=$(rss_kb)
  echo "== $label: $downloads stalled-then-gone HTTP/2 downloads of $font ($(stat -c %s "$library/$font") bytes), $parallel at a time"
  echo "descriptor limit $(awk '/^Max open files/ {print $4}' "/proc/$pid/limits"); baseline: $fd0 descriptors, $((rss0 / 1024)) MiB resident"
  local t0; t0=$(date +%s)
  local i=0
  while [ "$i" -lt "$downloads" ]; do
    for _ in $(seq "$parallel"); do
      [ "$i" -lt "$downloads" ] || break
      curl -sk --http2 --limit-rate 100k --max-time 2 -o /dev/null "$url" &
      i=$((i + 1))
    done
    wait $(jobs -p | grep -v "^$pid$") 2>/dev/null || true
  done
  local t1; t1=$(date +%s)
  echo "after $((t1 - t0)) s of downloads: $(fds) descriptors, $(($(rss_kb) / 1024)) MiB resident"
  local status; status=$(curl -sk --http2 -o /dev/null -w '%{http_code}' "https://127.0.0.1:$port/fonts/static/Lato-Regular.ttf")
  echo "a font not read before: $status"
  local back=""
  for s in $(seq 5 5 $((idle_s + 30))); do
    sleep 5
    local f r; f=$(fds); r=$(rss_kb)
    echo "  +${s} s: $f descriptors, $((r / 1024)) MiB resident"
    if [ "$f" -le "$fd0" ] && [ "$r" -le $((rss0 + rss0 / 10)) ]; then back=$s; break; fi
  done
  if [ -n "$back" ]; then
    echo "$label: back to the baseline (descriptors; memory within 10 %) ${back} s after the downloads (idle time ${idle_s} s)"
  else
    echo "$label: NOT back to the baseline within $((idle_s + 30)) s: $(fds) descriptors (baseline $fd0)"
  fi
  kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
}

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
run "$exe" "$(basename "$exe")"
[ -z "$baseline_exe" ] || run "$(realpath "$baseline_exe")" "baseline $(realpath "$baseline_exe")"
