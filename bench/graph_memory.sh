#!/usr/bin/env bash
# Resident memory over many graph renders (not a test): builds nothing, runs
# bench_graph_memory (configure with -DPLOTFORGE_BENCH=ON). The goal: after
# 100 warm-up renders, 3,000 more add less than 5% to the resident set and no
# executable mapping.
# Usage: bench/graph_memory.sh [build/bin] [renders] [warm-up renders]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=${1:-$top/build/bin}
exec "$bin/bench_graph_memory" "${2:-3000}" "${3:-100}"
