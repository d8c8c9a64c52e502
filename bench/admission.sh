#!/usr/bin/env bash
# The admission path's figures, for one binary or two side by side (the
# second as the reference, e.g. a build of the main branch), in one run:
# - bench/unread_replies.sh: a 12-column chart and a 32 x 32 graph beside an
#   HTTP/2 client that holds the work budget with unread replies (< 1 s);
# - bench/render_line.sh and bench/chart_liveness.sh, as before;
# - bench/graph.sh: graph throughput (GET /graph).
# Usage: bench/admission.sh [build/bin/plotforge] [reference plotforge]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
exe=${1:-$top/build/bin/plotforge}
reference=${2:-}

for binary in "$exe" $reference; do
  echo "######## $binary"
  "$top/bench/unread_replies.sh" "$binary" 20000 3 40
  "$top/bench/render_line.sh" "$binary"
  "$top/bench/chart_liveness.sh" "$binary" 100000 3
  "$top/bench/graph.sh" "$binary" 20
done
