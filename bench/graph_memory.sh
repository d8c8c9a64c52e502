#!/usr/bin/env bash
# Resident memory over many graph renders (not a test). Starts plotforge on
# plain HTTP on a free loopback port and runs bench/graph_memory_http.py
# against it (mixed GET /graph after a warm-up), then, when built
# (-DPLOTFORGE_BENCH=ON), bench_graph_memory, the same mix in-process. The
# goal: after 100 warm-up renders, 3,000 more add less than 5% to the
# resident set and no executable mapping.
#
# A single step of 10-20 MB somewhere in the run, flat before and after, is
# glibc keeping freed multi-megabyte blocks (read-back pixels, the driver's
# device memory) in its arenas once its mmap threshold has risen to their
# size. Handing them back (a fixed M_MMAP_THRESHOLD of 1 MiB, or malloc_trim
# after each render) removes the step but made renders about three times
# slower, every block's pages faulting in anew.
# Usage: bench/graph_memory.sh [build/bin/plotforge] [renders] [warm-up renders]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/bench/start_plotforge.sh"
exe=${1:-$top/build/bin/plotforge}
renders=${2:-3000}
warm_up=${3:-100}

pid=
cleanup() { if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi; }
trap cleanup EXIT

start_plotforge "$exe" "${TMPDIR:-/tmp}/plotforge-bench-graph-memory.log"
echo "== plotforge over HTTP"
/usr/bin/python3 "$top/bench/graph_memory_http.py" "$url" "$pid" "$renders" "$warm_up"
cleanup
pid=

in_process=$(dirname "$exe")/bench_graph_memory
if [ -x "$in_process" ]; then
  echo "== render_graph in-process"
  "$in_process" "$renders" "$warm_up"
else
  echo "bench_graph_memory not built (configure with -DPLOTFORGE_BENCH=ON)"
fi
