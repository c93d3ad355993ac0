#!/bin/bash
# Parses a 10,000-pair query into URLSearchParams, sorts and serialises it, and
# runs 1,000 `get`s, in one hyperfine run: the engine's whole page-script path
# (tools/js-page) and node --jitless. Both must print the same line first. The
# goal is to stay within 2x of node.
#
# usage: bench/webio_search_params_compare.sh <build dir>
set -euo pipefail
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/params.js" <<'JS'
var parts = [];
for (var i = 0; i < 10000; i++) parts.push("k" + ((i * 7919) % 10000) + "=v%20" + i + "+x");
var query = parts.join("&");
var p = new URLSearchParams(query);
p.sort();
var text = p.toString();
var hits = 0;
for (var j = 0; j < 1000; j++) if (p.get("k" + ((j * 9973) % 10000)) !== null) hits++;
console.log(text.length + " " + hits + " " + text.slice(0, 24));
JS
expected=$(node "$work/params.js")
got=$("$build/tools/js-page" "$work/params.js")
[ "$got" = "$expected" ] || { echo "js-page printed $got, node $expected" >&2; exit 1; }
hyperfine --warmup 1 --runs 10 "$build/tools/js-page $work/params.js" "node --jitless $work/params.js"
