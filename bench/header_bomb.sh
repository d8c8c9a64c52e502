#!/usr/bin/env bash
# What an HTTP/2 header list that decodes to ~70 MB from ~25 kB costs
# plotforge (no-GPU mode, plain HTTP): CPU per block and resident memory
# with every such connection held open.
#
#   bench/header_bomb.sh [PLOTFORGE] [BLOCKS]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
exe=${1:-$top/build/bin/plotforge}
blocks=${2:-64}
work=$(mktemp -d /tmp/plotforge-bench-XXXXXX)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

g++ -O2 -std=c++20 -o "$work/header_bomb" "$top/bench/header_bomb.cpp" -lnghttp2
source "$top/bench/start_plotforge.sh"
NO_GPU=1 start_plotforge "$exe" "$work/plotforge.log"
"$work/header_bomb" "${url##*:}" "$pid" "$blocks"
