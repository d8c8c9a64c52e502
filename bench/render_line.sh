#!/usr/bin/env bash
# The render line's fairness (bench/render_line.py): another client's 32x32
# GET while one client has 60 heavy renders queued on one HTTP/2 connection.
# Starts plotforge on plain HTTP on a free loopback port unless
# GRAPH_BENCH_URL names a running one. Prints the load average first: the
# figures mean little on a busy machine.
# Usage: bench/render_line.sh [build/bin/plotforge] [renders] [side]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/bench/start_plotforge.sh"
exe=${1:-$top/build/bin/plotforge}
renders=${2:-60}
side=${3:-4000}

pid=
cleanup() { if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi; }
trap cleanup EXIT

url=${GRAPH_BENCH_URL:-}
if [ -z "$url" ]; then start_plotforge "$exe" "${TMPDIR:-/tmp}/plotforge-bench-render-line.log"; fi

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
/usr/bin/python3 "$top/bench/render_line.py" "$url" "$renders" "$side"
