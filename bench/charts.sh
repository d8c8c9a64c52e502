#!/usr/bin/env bash
# Chart benchmark (not a test): starts plotforge on plain HTTP on a free
# loopback port unless CHARTS_BENCH_URL names a running one (plain HTTP too),
# builds the small client bench/charts_client.cpp, installs npm
# `vega` into a temporary folder, and runs bench/charts.py, which prints the
# times of each chart kind, Vega's and matplotlib's, their ratios and the floor,
# then bench/labels.py, which compares a chart of long column names with the
# same chart of short ones and, when the service was started here, prints its
# memory around a very large reply.
# Usage: bench/charts.sh [build/bin/plotforge] [iterations]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/bench/start_plotforge.sh"
exe=${1:-$top/build/bin/plotforge}
iterations=${2:-1000}
vega_dir=${CHARTS_BENCH_VEGA:-${TMPDIR:-/tmp}/plotforge-bench-vega}

if [ ! -d "$vega_dir/node_modules/vega" ]; then
  mkdir -p "$vega_dir"
  npm install --prefix "$vega_dir" --no-audit --no-fund --silent vega@5
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/plotforge-bench-charts.XXXXXX")
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
g++ -O2 -std=c++20 -o "$work/charts_client" "$top/bench/charts_client.cpp"

url=${CHARTS_BENCH_URL:-}
if [ -z "$url" ]; then start_plotforge "$exe" "$work/plotforge.log"; fi

/usr/bin/python3 "$top/bench/charts.py" "$url" "$vega_dir/node_modules" "$work/charts_client" "$iterations"
/usr/bin/python3 "$top/bench/labels.py" "${url}" "$work/charts_client" "${pid:-0}" 20
