#!/usr/bin/env bash
# Instructions executed (callgrind Ir) by js-run and by Debian's duk on the same
# scripts: fib(20) and a 10,000-iteration property loop. The start-up cost (an
# empty script) is subtracted from each, so the figures compare script work only.
# Usage: bench/js_callgrind_compare.sh [path/to/js-run]   (default build/tools/js-run)
set -euo pipefail
JS_RUN="${1:-build/tools/js-run}"
DUK="${DUK:-duk}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cat > "$work/fib.js" <<'JS'
function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
var r = fib(20);
JS
cat > "$work/props.js" <<'JS'
var o = { a: 1, b: 2, c: 3 };
var s = 0;
for (var i = 0; i < 10000; i++) { o.a = o.b + i; s = s + o.a + o.c; }
JS
: > "$work/empty.js"

# Total Ir of one run of "$@" under callgrind.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" > /dev/null 2> "$work/cg.err"
  sed -n 's/^==[0-9]*== Collected : //p' "$work/cg.err" | tr -d ' '
}

printf '%-8s %14s %14s %8s\n' script js-run duk ratio
ours_base=$(instructions "$JS_RUN" "$work/empty.js")
duk_base=$(instructions "$DUK" "$work/empty.js")
printf '%-8s %14s %14s\n' empty "$ours_base" "$duk_base"
for s in fib props; do
  ours=$(( $(instructions "$JS_RUN" "$work/$s.js") - ours_base ))
  duk=$(( $(instructions "$DUK" "$work/$s.js") - duk_base ))
  printf '%-8s %14s %14s %8s\n' "$s" "$ours" "$duk" "$(awk -v a="$ours" -v b="$duk" 'BEGIN { printf "%.2f", a / b }')"
done
