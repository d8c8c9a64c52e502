#!/usr/bin/env bash
# Liveness answers during concurrent 4000 x 4000 renders, and the wait of a
# small GET behind abandoned 8000 x 8000 requests (bench/graph_liveness.py).
# Starts plotforge on plain HTTP on a free loopback port unless
# GRAPH_BENCH_URL names a running one. Prints the load average first: the
# figures mean little on a busy machine.
# Usage: bench/graph_liveness.sh [build/bin/plotforge] [renders]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/bench/start_plotforge.sh"
exe=${1:-$top/build/bin/plotforge}
renders=${2:-8}

pid=
cleanup() { if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi; }
trap cleanup EXIT

url=${GRAPH_BENCH_URL:-}
if [ -z "$url" ]; then start_plotforge "$exe" "${TMPDIR:-/tmp}/plotforge-bench-liveness.log"; fi

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
/usr/bin/python3 "$top/bench/graph_liveness.py" "$url" "$renders"
