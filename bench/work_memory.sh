#!/usr/bin/env bash
# Peak resident memory of plotforge under requests in flight (not a test):
# each mix of bench/work_memory.py against a fresh service on a free loopback
# port, with the store, work and body budgets at 256 MiB each, printing each
# mix's peak beside the bound 1.25 x (the three budgets) + the idle service.
# The soak runs over HTTPS with a throw-away certificate, the other mixes over
# plain HTTP (the waiting mix over HTTP/2 with nghttp).
#
#   bench/work_memory.sh [build/bin/plotforge] [soak seconds, 300] [mixes...]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/bench/certificate.sh"
source "$top/bench/start_plotforge.sh"
exe=${1:-$top/build/bin/plotforge}
seconds=${2:-300}
shift $(($# > 2 ? 2 : $#))
mixes=("$@")
[ ${#mixes[@]} -gt 0 ] || mixes=(repeated waiting uploads soak)

mib=$((1 << 20))
export PLOTFORGE_STORE_BYTES=${PLOTFORGE_STORE_BYTES:-$((256 * mib))}
export PLOTFORGE_WORK_BYTES=${PLOTFORGE_WORK_BYTES:-$((256 * mib))}
export PLOTFORGE_BODY_BUDGET_BYTES=${PLOTFORGE_BODY_BUDGET_BYTES:-$((256 * mib))}
export PLOTFORGE_MAX_BODY_BYTES=${PLOTFORGE_MAX_BODY_BYTES:-$((64 * mib))}
budgets=$((PLOTFORGE_STORE_BYTES + PLOTFORGE_WORK_BYTES + PLOTFORGE_BODY_BUDGET_BYTES))

work=$(mktemp -d "${TMPDIR:-/tmp}/plotforge-bench-work-XXXXXX")
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  pid=
}
trap 'cleanup; rm -rf "$work"' EXIT
make_certificate "$work"

echo "store $PLOTFORGE_STORE_BYTES, work $PLOTFORGE_WORK_BYTES, body $PLOTFORGE_BODY_BUDGET_BYTES bytes"
for mix in "${mixes[@]}"; do
  if [ "$mix" = soak ]; then
    start_plotforge "$exe" "$work/$mix.log" "$work/cert.pem" "$work/key.pem"
  else
    start_plotforge "$exe" "$work/$mix.log"
  fi
  /usr/bin/python3 "$top/bench/work_memory.py" "$mix" "$url" "$pid" "$budgets" "$seconds" ||
    { echo "$mix failed; the service log ends:"; tail -20 "$work/$mix.log"; }
  cleanup
done
