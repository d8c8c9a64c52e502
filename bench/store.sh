#!/usr/bin/env bash
# Store benchmark (not a test): starts plotforge over HTTPS with a throw-away
# certificate on a free loopback port and runs bench_store against it: the
# whole PUT /graph of a 512x512 histogram as a share of simdjson's parse rate
# of the same body, the resident memory of stored 256x256 histograms, and
# the resident memory after twelve 256 MiB run-length uploads under a 1 GiB
# store budget.
# Usage: bench/store.sh [BUILD_DIR] [repeats]   (BUILD_DIR configured with -DPLOTFORGE_BENCH=ON)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/bench/certificate.sh"
source "$top/bench/start_plotforge.sh"
build=${1:-$top/build}
repeats=${2:-30}
work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ ! -x "$build/bin/bench_store" ]; then
  echo "bench_store not built: cmake -S . -B $build -DPLOTFORGE_BENCH=ON && cmake --build $build --target bench_store" >&2
  exit 1
fi
make_certificate "$work"
store_bytes=$((1 << 30))
PLOTFORGE_STORE_BYTES=$store_bytes start_plotforge "$build/bin/plotforge" "$work/plotforge.log" \
  "$work/cert.pem" "$work/key.pem"
"$build/bin/bench_store" "$url" "$pid" "$repeats" "$store_bytes"
