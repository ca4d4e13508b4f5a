#!/usr/bin/env bash
# Builds the API reference from the public headers with Doxygen:
#   scripts/docs.sh [OUTPUT_DIR]      (default build/docs; HTML in OUTPUT_DIR/html)
# Fails on any Doxygen warning, such as an undocumented function or parameter.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v doxygen >/dev/null || { echo "docs: doxygen is missing (scripts/setup.sh installs it)" >&2; exit 1; }
out=${1:-build/docs}
mkdir -p "$out"
KDRA_DOCS_OUT=$(cd "$out" && pwd)
KDRA_DOCS_INPUT=$(ls include/kdra/*.h | tr '\n' ' ')
KDRA_DOCS_STRIP=$(pwd)/include
export KDRA_DOCS_OUT KDRA_DOCS_INPUT KDRA_DOCS_STRIP
doxygen docs/Doxyfile
echo "API reference: $out/html/index.html"
