#!/bin/bash
# Fills a 10^6-element Float64Array and sums it, in one hyperfine run: the
# engine's whole script path (tools/js-page, or else js-run), Debian's duktape
# (duk) and node --jitless. Each side's printed sum is checked against node's
# first. The goal is the engine within 2x of duk.
#
# usage: bench/js_typed_arrays_compare.sh <build dir>
set -euo pipefail
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/fill_sum.js" <<'JS'
var n = 1000000;
var a = new Float64Array(n);
for (var i = 0; i < n; i++) a[i] = i * 0.5;
var s = 0;
for (var j = 0; j < n; j++) s += a[j];
if (typeof console === "object") console.log(s); else print(s);
JS
expected=$(node "$work/fill_sum.js")
commands=("duk $work/fill_sum.js" "node --jitless $work/fill_sum.js")
for runner in js-page js-run; do
  if [ -x "$build/tools/$runner" ]; then
    got=$("$build/tools/$runner" "$work/fill_sum.js")
    [ "$got" = "$expected" ] || { echo "$runner printed $got, node $expected" >&2; exit 1; }
    commands=("$build/tools/$runner $work/fill_sum.js" "${commands[@]}")
    break
  fi
done
got=$(duk "$work/fill_sum.js")
[ "$got" = "$expected" ] || { echo "duk printed $got, node $expected" >&2; exit 1; }
hyperfine --warmup 1 --runs 5 "${commands[@]}"
