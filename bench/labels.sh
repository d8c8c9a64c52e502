#!/usr/bin/env bash
# Long chart labels (not a test): starts plotforge on plain HTTP on a free
# loopback port, builds bench/charts_client.cpp and runs bench/labels.py, which
# compares GETs of a bar chart with 1,024-character column names against the
# same chart with 8-character names in the same run, and prints the service's
# memory around the reply of a chart of 100,000 such columns.
# Usage: bench/labels.sh [build/bin/plotforge] [iterations]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/bench/start_plotforge.sh"
exe=${1:-$top/build/bin/plotforge}
iterations=${2:-20}

work=$(mktemp -d "${TMPDIR:-/tmp}/plotforge-bench-labels.XXXXXX")
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
g++ -O2 -std=c++20 -o "$work/charts_client" "$top/bench/charts_client.cpp"
start_plotforge "$exe" "$work/plotforge.log"
/usr/bin/python3 "$top/bench/labels.py" "$url" "$work/charts_client" "$pid" "$iterations"
