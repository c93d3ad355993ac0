#!/bin/sh
# Runs jsapi.js through js-run and compares its lines with jsapi.expected,
# which holds what Debian's node prints for it; when node is installed, its
# output must still be that file.
#   run_jsapi.sh JS_RUN DIR
set -eu
tool=$1 dir=$2
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$tool" "$dir/jsapi.js" > "$out"
diff -u "$dir/jsapi.expected" "$out"
if command -v node >/dev/null; then
  node "$dir/jsapi.js" > "$out"
  diff -u "$dir/jsapi.expected" "$out"
fi
