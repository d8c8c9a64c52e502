#!/usr/bin/env bash
# The font service: installs its npm libraries with npm ci (skipped while the
# lock is unchanged since the last install) and assembles its font library
# into the cache outside the repository (npm packages and Debian fonts).
# Quick when both are warm.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
app=$top/quillvault
stamp=$app/node_modules/.lock-digest
want=$(sha256sum "$app/package-lock.json" | cut -d' ' -f1)
if [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
  (cd "$app" && npm ci --no-audit --no-fund --loglevel=error)
  echo "$want" >"$stamp"
fi
/usr/bin/python3 "$app/dist/fonts/assemble.py" >/dev/null
