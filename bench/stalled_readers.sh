#!/usr/bin/env bash
# Stalled HTTP/2 readers against a full plotforge (plain HTTP) with
# the store, work and body budgets at 256 MiB each: 3 connections x 30 streams GET one large bar
# chart SVG (100,000 columns), first with every flow-control window closed,
# then with the windows open and the socket never read. For each mix prints
# the service's idle and peak resident memory and how long after the requests
# its memory came back down (within 10% of the peak's rise above idle), or
# that it did not within the wait.
#
#   bench/stalled_readers.sh [PLOTFORGE] [WAIT_SECONDS]   (default wait: 420 s)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
exe=${1:-$top/build/bin/plotforge}
wait_s=${2:-420}
work=$(mktemp -d /tmp/plotforge-stalled-XXXXXX)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

g++ -O2 -std=c++20 -o "$work/stalled_readers" "$top/bench/stalled_readers.cpp" -lnghttp2
# shellcheck source=bench/start_plotforge.sh
. "$top/bench/start_plotforge.sh"

rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }

# One bar chart of 100,000 columns in one row.
python3 - "$work/chart.json" <<'PY'
import json, sys
columns = [f"c{c:06d}" for c in range(100000)]
chart = {"name": "wide", "legend": {"r0": {"name": "r0", "color": "#3366cc"}},
         "data": {"columns": columns, "rows": ["r0"], "values": [[float(1 + c % 97) for c in range(100000)]]}}
json.dump(chart, open(sys.argv[1], "w"))
PY

for mode in closed unread; do
  PLOTFORGE_STORE_BYTES=268435456 PLOTFORGE_WORK_BYTES=268435456 \
    PLOTFORGE_BODY_BUDGET_BYTES=268435456 start_plotforge "$exe" "$work/plotforge.log"
  port=${url##*:}
  id=$(curl -s -X PUT -H 'Content-Type: application/json' --data-binary @"$work/chart.json" \
    "$url/charts" | python3 -c 'import json,sys; print(json.load(sys.stdin)["id"])')
  target="/charts?id=$id&chart_type=Bar&width=1200&height=800"
  size=$(curl -s -o /dev/null -w '%{size_download}' "$url$target")
  idle=$(rss_kb "$pid")
  "$work/stalled_readers" "$port" "$mode" 3 30 "$target" "$wait_s" > "$work/readers.txt" &
  readers=$!
  start=$(date +%s.%N)
  peak=$idle freed=
  while kill -0 "$readers" 2>/dev/null; do
    now=$(rss_kb "$pid")
    if [ "$now" -gt "$peak" ]; then peak=$now; fi
    rise=$((peak - idle))
    if [ -z "$freed" ] && [ "$rise" -gt 102400 ] && [ $((now - idle)) -lt $((rise / 10)) ]; then
      freed=$(echo "$(date +%s.%N) - $start" | bc)
      kill "$readers" 2>/dev/null || true
    fi
    sleep 0.5
  done
  wait "$readers" 2>/dev/null || true
  echo "== $mode windows: 3 x 30 streams of a $((size / 1048576)) MiB SVG"
  echo "idle $((idle / 1024)) MiB, peak $((peak / 1024)) MiB" \
    "(bound: 1.25 x 768 MiB + idle = $((960 + idle / 1024)) MiB)"
  if [ -n "$freed" ]; then
    printf 'memory freed %.1f s after the requests\n' "$freed"
  else
    echo "memory not freed within $wait_s s (now $(($(rss_kb "$pid") / 1024)) MiB)"
  fi
  cat "$work/readers.txt"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
done
