#!/bin/sh
# Converts the WebAssembly test suite with wabt's wast2json into OUT (the build
# folder, never the source tree) and runs wasm-suite over it with the departures
# file, the floor and the files that must pass whole.
#   run_suite.sh WASM_SUITE SUITE_DIR OUT_DIR DEPARTURES FLOOR WHOLE_LIST
set -eu
tool=$1 suite=$2 out=$3 departures=$4 floor=$5 whole=$6
command -v wast2json >/dev/null || { echo "wasm suite: wast2json (Debian's wabt) is not installed" >&2; exit 1; }
mkdir -p "$out"
convert() {  # source, output base name, wast2json options...
  src=$1 name=$2
  shift 2
  if [ ! -f "$out/$name.json" ] || [ "$src" -nt "$out/$name.json" ]; then
    wast2json "$@" "$src" -o "$out/$name.json"
  fi
}
for f in "$suite"/*.wast; do
  convert "$f" "$(basename "$f" .wast)" --disable-bulk-memory --disable-reference-types
done
for f in "$suite"/proposals/*/*.wast; do
  convert "$f" "$(basename "$(dirname "$f")")-$(basename "$f" .wast)"
done
exec "$tool" --departures "$departures" --floor "$floor" --whole "$whole" "$out"/*.json
