#!/bin/sh
# build-executable.sh <start-up library> <application folder> <output executable>
# Assembles the font library (quick with a warm cache) and packs the
# executable from the installed runtime, the start-up library, the bundled
# application (the scripts of <application folder>/out, index.js the entry
# point) and the fonts.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
app=$(cd "$here/.." && pwd)
python=${QUILLVAULT_PYTHON:-/usr/bin/python3}
node=${QUILLVAULT_NODE:-node}
if [ -n "${QUILLVAULT_FONT_CACHE:-}" ]; then
  fonts=$("$python" "$app/dist/fonts/assemble.py" --cache "$QUILLVAULT_FONT_CACHE")
else
  fonts=$("$python" "$app/dist/fonts/assemble.py")
fi
exec "$node" "$here/packer.js" --runtime "$(command -v "$node")" --launcher "$1" --app "$2" \
  --fonts "$fonts" --manifest "$app/dist/fonts/manifest.tsv" --compression "${QUILLVAULT_COMPRESSION:-brotli}" \
  --output "$3"
