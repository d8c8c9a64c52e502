#!/usr/bin/env bash
# The font service: checks that the runtime it is built on is there, installs
# its npm libraries with npm ci (skipped while the lock is unchanged since the
# last install) and assembles its font library into the cache outside the
# repository (npm packages and Debian fonts). Quick when all is warm.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
app=$top/quillvault

# The start-up layer and the prelude lean on the internals of one major
# version of the runtime, and the build compiles against its headers.
major=$(grep -E '^[0-9]+$' "$app/packer/runtime-major.txt")
headers=/usr/include/node
runtime_problem() {
  if ! command -v node >/dev/null; then
    echo "node is not installed"
    return
  fi
  local version
  version=$(NODE_OPTIONS= node --version)
  if [ "${version%%.*}" != "v$major" ]; then
    echo "node is $version ($(command -v node))"
    return
  fi
  if ! command -v npm >/dev/null; then
    echo "npm is not installed"
    return
  fi
  if [ ! -e "$headers/node.h" ] || [ ! -e "$headers/node_version.h" ]; then
    echo "the runtime's headers are not in $headers"
    return
  fi
  local header_major
  header_major=$(sed -n 's/^#define NODE_MAJOR_VERSION \([0-9]*\)$/\1/p' "$headers/node_version.h")
  if [ "$header_major" != "$major" ]; then
    echo "the headers in $headers are of Node.js $header_major"
  fi
}
problem=$(runtime_problem)
if [ -n "$problem" ]; then
  cat >&2 <<MESSAGE
setup: quillvault is built on Node.js $major with npm and its C++ headers ($headers), but
$problem. Install Node.js $major with npm and its headers (a nodejs $major.x package carries
all three; Debian 12's own nodejs is older), then run scripts/setup again.
MESSAGE
  exit 1
fi

stamp=$app/node_modules/.lock-digest
want=$(sha256sum "$app/package-lock.json" | cut -d' ' -f1)
if [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
  (cd "$app" && npm ci --no-audit --no-fund --loglevel=error)
  echo "$want" >"$stamp"
fi
/usr/bin/python3 "$app/dist/fonts/assemble.py" >/dev/null
