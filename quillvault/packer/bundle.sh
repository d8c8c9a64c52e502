#!/bin/sh
# bundle.sh <output script>
# Bundles the application with its npm libraries into one script.
set -eu
app=$(cd "$(dirname "$0")/.." && pwd)
esbuild="$app/node_modules/.bin/esbuild"
if [ ! -x "$esbuild" ]; then
  echo "quillvault: $app/node_modules is missing its packages; run scripts/setup (npm ci)" >&2
  exit 1
fi
exec "$esbuild" "$app/out/index.js" --bundle --platform=node --target=node20 --format=cjs \
  --outfile="$1" --log-level=warning
