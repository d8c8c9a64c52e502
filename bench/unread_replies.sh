#!/usr/bin/env bash
# Another client's small chart and 32 x 32 graph beside an HTTP/2 client that
# holds the work budget with unread replies (bench/unread_replies.py), with a
# work budget of 256 MiB. Starts plotforge on plain HTTP on a free loopback
# port unless GRAPH_BENCH_URL names a running one. With a second binary
# (MAIN_EXE), runs the same against it, side by side.
# Usage: bench/unread_replies.sh [build/bin/plotforge] [columns] [rounds] [hog GETs]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/bench/start_plotforge.sh"
exe=${1:-$top/build/bin/plotforge}
columns=${2:-20000}
rounds=${3:-3}
gets=${4:-40}

pid=
cleanup() { if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi; }
trap cleanup EXIT

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for binary in "$exe" ${MAIN_EXE:-}; do
  echo "== $binary"
  url=${GRAPH_BENCH_URL:-}
  if [ -z "$url" ]; then
    PLOTFORGE_WORK_BYTES=${PLOTFORGE_WORK_BYTES:-268435456} \
      start_plotforge "$binary" "${TMPDIR:-/tmp}/plotforge-bench-unread-replies.log"
  fi
  (cd "$top/bench" && /usr/bin/python3 unread_replies.py "$url" "$columns" "$rounds" "$gets")
  cleanup
  pid=
done
