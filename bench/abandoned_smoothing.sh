#!/usr/bin/env bash
# CPU burned by smoothing requests abandoned right after sending, each way a
# client can abandon them (bench/abandoned_smoothing.py): closing the
# connection, RST_STREAM after HEADERS, and a WINDOW_UPDATE that makes the
# service reset the stream. Starts plotforge on plain HTTP on a free loopback
# port (its CPU time is read from /proc, so it must run here). Prints the
# load average first.
# Usage: bench/abandoned_smoothing.sh [build/bin/plotforge] [count] [res] [smoothing]
# The defaults (16 requests of a 1024 x 1024 histogram with smoothing 208)
# cost several CPU-minutes a way when nothing stops the abandoned work.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/bench/start_plotforge.sh"
exe=${1:-$top/build/bin/plotforge}
count=${2:-16}
res=${3:-1024}
smoothing=${4:-208}

pid=
cleanup() { if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi; }
trap cleanup EXIT

start_plotforge "$exe" "${TMPDIR:-/tmp}/plotforge-bench-abandoned.log"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
/usr/bin/python3 "$top/bench/abandoned_smoothing.py" "$url" "$pid" "$count" "$res" "$smoothing"
