#!/bin/bash
# Parses and re-serialises a generated 10 MB JSON document with the engine's
# reader and writer (tools/js-text --json-roundtrip), a page script under
# tools/js-page, Debian's duktape (duk) and node --jitless, in one hyperfine run.
# The script runs get the document as a string literal (duk has no file access),
# so their times also hold the reading of that literal.
#
# usage: bench/json_compare.sh <build dir>
set -euo pipefail
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
node -e '
let seed = 7;
const rand = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
const items = [];
let size = 0;
while (size < 10 * 1024 * 1024) {
  const item = {id: Math.floor(rand() * 1e6), name: "item \"" + Math.floor(rand() * 997) + "\"\n\u00e9",
                price: Math.floor(rand() * 1e5) / 100, tags: ["a", "bc", "def"], ok: rand() < 0.5,
                nested: {x: null, y: [1, 2, 3, 4.5e-3]}};
  items.push(item);
  size += JSON.stringify(item).length + 1;
}
const doc = JSON.stringify(items);
require("fs").writeFileSync(process.argv[1] + "/doc.json", doc);
require("fs").writeFileSync(process.argv[1] + "/roundtrip.js",
  "var t = " + JSON.stringify(doc) + ";\nvar s = JSON.stringify(JSON.parse(t));\n" +
  "(typeof print === \"function\" ? print : console.log)(s.length);\n");
' "$work"
hyperfine --warmup 1 --runs 5 \
  -n tolvar "$build/tools/js-text --json-roundtrip $work/doc.json" \
  -n tolvar-page "$build/tools/js-page $work/roundtrip.js" \
  -n duktape "duk $work/roundtrip.js" \
  -n node-jitless "node --jitless $work/roundtrip.js"
