#!/usr/bin/env bash
# The doors outside the budgets (not a test): each mix of bench/doors.py
# against a fresh service on a free loopback port, with the store, work and
# body budgets at 256 MiB each and a descriptor limit of 20,000, printing each
# mix's peak resident memory beside the bound 1.25 x (the three budgets + the
# idle service) and the liveness check's slowest answer on a fresh connection
# during and 2 s after the mix. The images mix needs the GPU; the others run
# in no-GPU mode. The handshakes mix runs over HTTPS with a throw-away
# certificate.
#
#   bench/doors.sh [build/bin/plotforge] [mixes...]
#   mixes: images chunklines idle handshakes (all by default)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/bench/certificate.sh"
source "$top/bench/start_plotforge.sh"
exe=${1:-$top/build/bin/plotforge}
shift $(($# > 0 ? 1 : 0))
mixes=("$@")
[ ${#mixes[@]} -gt 0 ] || mixes=(images chunklines idle handshakes)

mib=$((1 << 20))
export PLOTFORGE_STORE_BYTES=${PLOTFORGE_STORE_BYTES:-$((256 * mib))}
export PLOTFORGE_WORK_BYTES=${PLOTFORGE_WORK_BYTES:-$((256 * mib))}
export PLOTFORGE_BODY_BUDGET_BYTES=${PLOTFORGE_BODY_BUDGET_BYTES:-$((256 * mib))}
budgets=$((PLOTFORGE_STORE_BYTES + PLOTFORGE_WORK_BYTES + PLOTFORGE_BODY_BUDGET_BYTES))
nofile=${NOFILE:-20000}

work=$(mktemp -d "${TMPDIR:-/tmp}/plotforge-bench-doors-XXXXXX")
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  pid=
}
trap 'cleanup; rm -rf "$work"' EXIT
make_certificate "$work"
# The service under its own descriptor limit.
limited="$work/plotforge-limited"
printf '#!/bin/sh\nexec prlimit --nofile=%s "%s"\n' "$nofile" "$exe" > "$limited"
chmod +x "$limited"

echo "store $PLOTFORGE_STORE_BYTES, work $PLOTFORGE_WORK_BYTES, body $PLOTFORGE_BODY_BUDGET_BYTES bytes, $nofile descriptors"
for mix in "${mixes[@]}"; do
  if [ "$mix" = images ]; then unset NO_GPU; else export NO_GPU=1; fi
  if [ "$mix" = handshakes ]; then
    start_plotforge "$limited" "$work/$mix.log" "$work/cert.pem" "$work/key.pem"
  else
    start_plotforge "$limited" "$work/$mix.log"
  fi
  /usr/bin/python3 "$top/bench/doors.py" "$mix" "$url" "$pid" "$budgets" "$work" ||
    { echo "$mix failed; the service log ends:"; tail -20 "$work/$mix.log"; }
  cleanup
done
