#!/usr/bin/env bash
# Assembles the font service's font library into its cache outside the
# repository (npm packages and Debian fonts). Quick when the cache is warm.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
/usr/bin/python3 "$top/quillvault/dist/fonts/assemble.py" >/dev/null
