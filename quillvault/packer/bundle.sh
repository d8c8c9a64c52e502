#!/bin/sh
# bundle.sh <output folder>
# Writes the application's packed scripts into <output folder>/out: the entry
# point and the copy as they are, and the server bundled with its npm
# libraries into one script. They stay three scripts so that the copy starts
# before the server's script compiles.
set -eu
app=$(cd "$(dirname "$0")/.." && pwd)
esbuild="$app/node_modules/.bin/esbuild"
if [ ! -x "$esbuild" ]; then
  echo "quillvault: $app/node_modules is missing its packages; run scripts/setup (npm ci)" >&2
  exit 1
fi
mkdir -p "$1/out"
cp "$app/out/index.js" "$app/out/extract.js" "$1/out/"
exec "$esbuild" "$app/out/service.js" --bundle --platform=node --target=node20 --format=cjs \
  --external:./extract --outfile="$1/out/service.js" --log-level=warning
