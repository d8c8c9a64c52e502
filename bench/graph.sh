#!/usr/bin/env bash
# Graph benchmark (not a test): starts plotforge on plain HTTP on a free
# loopback port unless GRAPH_BENCH_URL names a running one, then runs
# bench/graph.py (GET /graph against matplotlib's Agg) and, when built,
# bench_graph (the render / PNG encoding split of the same road).
# Usage: bench/graph.sh [build/bin/plotforge] [iterations]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/bench/start_plotforge.sh"
exe=${1:-$top/build/bin/plotforge}
iterations=${2:-40}

pid=
cleanup() { if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi; }
trap cleanup EXIT

url=${GRAPH_BENCH_URL:-}
if [ -z "$url" ]; then start_plotforge "$exe" "${TMPDIR:-/tmp}/plotforge-bench-graph.log"; fi

/usr/bin/python3 "$top/bench/graph.py" "$url" "$iterations"

split=$(dirname "$exe")/bench_graph
if [ -x "$split" ]; then
  "$split" "$iterations"
else
  echo "bench_graph not built (configure with -DPLOTFORGE_BENCH=ON) : no PNG share"
fi
