#!/bin/bash
# Inserts 10^4 number and string keys into a Map and looks each up again, in
# one hyperfine run: the engine's whole page-script path (tools/js-page),
# Debian's duktape (duk) and node --jitless. Every runner must print the same
# sum first. bench/js_map_scale_compare.sh times each operation at larger
# sizes. Debian's duk is ES5 and has no Map: the script gives it a
# small Map over a plain object (keys tagged by type), the usual ES5 stand-in.
#
# usage: bench/js_map_compare.sh <build dir>
set -euo pipefail
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/map.js" <<'JS'
var M = typeof Map !== "undefined" ? Map : (function () {
  function ObjectMap() { this.o = {}; this.size = 0 }
  ObjectMap.prototype.set = function (k, v) {
    var t = typeof k + ":" + k;
    if (!Object.prototype.hasOwnProperty.call(this.o, t)) this.size++;
    this.o[t] = v;
    return this;
  };
  ObjectMap.prototype.get = function (k) { return this.o[typeof k + ":" + k] };
  return ObjectMap;
})();
var m = new M();
var n = 10000;
for (var i = 0; i < n; i++) m.set(i % 2 ? i : 'k' + i, i);
var sum = 0;
for (var j = 0; j < n; j++) sum += m.get(j % 2 ? j : 'k' + j);
if (typeof console === "object") console.log(sum + ' ' + m.size); else print(sum + ' ' + m.size);
JS
expected=$(node "$work/map.js")
for runner in "$build/tools/js-page" duk; do
  got=$($runner "$work/map.js")
  [ "$got" = "$expected" ] || { echo "$runner printed $got, node $expected" >&2; exit 1; }
done
hyperfine --warmup 1 --runs 5 "$build/tools/js-page $work/map.js" "duk $work/map.js" \
  "node --jitless $work/map.js"
