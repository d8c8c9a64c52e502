#!/usr/bin/env bash
# Liveness during three concurrent GETs of a 100,000-column bar chart, over
# HTTP/1.1 and on one HTTP/2 connection (bench/chart_liveness.py). Starts
# plotforge on plain HTTP on a free loopback port unless GRAPH_BENCH_URL
# names a running one. Prints the load average first.
# Usage: bench/chart_liveness.sh [build/bin/plotforge] [columns] [rounds]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/bench/start_plotforge.sh"
exe=${1:-$top/build/bin/plotforge}
columns=${2:-100000}
rounds=${3:-5}

pid=
cleanup() { if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi; }
trap cleanup EXIT

url=${GRAPH_BENCH_URL:-}
if [ -z "$url" ]; then start_plotforge "$exe" "${TMPDIR:-/tmp}/plotforge-bench-chart-liveness.log"; fi

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
/usr/bin/python3 "$top/bench/chart_liveness.py" "$url" "$columns" "$rounds"
