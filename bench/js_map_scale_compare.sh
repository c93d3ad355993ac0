#!/usr/bin/env bash
# Map, Set and WeakMap operations at 10^4 and 10^5 entries, timed inside the
# script (each phase over all N keys, the clock read before and after) in
# js-run and in node (with its JIT and --jitless). The table gives the time per
# operation in nanoseconds and js-run's ratio to node. Every runner must print
# node's checksum first; a phase is timed once per run, the median of the runs
# is shown.
#
# usage: bench/js_map_scale_compare.sh [build dir] [runs] [sizes]   (defaults: build, 3, "10000 100000")
set -euo pipefail
build=${1:-build}
runs=${2:-3}
sizes=${3:-"10000 100000"}
js_run="$(cd "$build" && pwd)/tools/js-run"
[ -x "$js_run" ] || { echo "js_map_scale_compare: missing $js_run" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

write_script() {  # N FILE
  { echo "var N = $1;"; cat <<'JS'; } > "$2"
var out = typeof console === "object" ? function (s) { console.log(s) } : print;
var clock = typeof performance === "object" && performance.now ? function () { return performance.now() }
                                                                : function () { return Date.now() };
var nums = [], strs = [], objs = [], sum = 0;
for (var i = 0; i < N; i++) { nums.push(i * 7 + 0.5 * (i % 2)); strs.push('key' + i); objs.push({ i: i }); }
function phase(name, ops, body) {
  var t0 = clock();
  body();
  out(name + ' ' + Math.round((clock() - t0) * 1e6 / ops));
}
var m = new Map();
phase('map.set(new)', 2 * N, function () {
  for (var i = 0; i < N; i++) { m.set(nums[i], i); m.set(strs[i], i); }
});
phase('map.get(hit)', 2 * N, function () {
  for (var i = 0; i < N; i++) sum += m.get(nums[i]) + m.get(strs[i]);
});
phase('map.has(miss)', N, function () {
  for (var i = 0; i < N; i++) if (m.has(-1 - i)) sum++;
});
phase('map.set(existing)', N, function () {
  for (var i = 0; i < N; i++) m.set(strs[i], i + 1);
});
phase('map.delete', 2 * N, function () {
  for (var i = 0; i < N; i++) { m.delete(nums[i]); m.delete(strs[i]); }
});
sum += m.size;
var s = new Set();
phase('set.add', N, function () {
  for (var i = 0; i < N; i++) s.add(strs[i]);
});
phase('set.has', N, function () {
  for (var i = 0; i < N; i++) if (s.has(strs[i])) sum++;
});
var w = new WeakMap();
phase('weakmap.set', N, function () {
  for (var i = 0; i < N; i++) w.set(objs[i], i);
});
phase('weakmap.get', N, function () {
  for (var i = 0; i < N; i++) sum += w.get(objs[i]);
});
out('checksum ' + sum);
JS
}

runners=(js-run node node-jitless)
command_of() {
  case $1 in
    js-run) echo "$js_run" ;;
    node) echo node ;;
    node-jitless) echo "node --jitless" ;;
  esac
}

printf '%-20s %8s %10s %10s %12s %10s %10s\n' phase N js-run node node-jitless "x node" "x jitless"
for n in $sizes; do
  script="$work/map_$n.js"
  write_script "$n" "$script"
  expected=$(node "$script" | grep '^checksum')
  for r in "${runners[@]}"; do
    : > "$work/$r.$n"
    for ((k = 0; k < runs; k++)); do
      got=$($(command_of "$r") "$script")
      [ "$(grep '^checksum' <<<"$got")" = "$expected" ] || { echo "$r at N=$n printed another checksum" >&2; exit 1; }
      grep -v '^checksum' <<<"$got" >> "$work/$r.$n"
    done
  done
  median() {  # RUNNER PHASE
    awk -v p="$2" '$1 == p { print $2 }' "$work/$1.$n" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
  }
  for p in $(awk '{ print $1 }' "$work/js-run.$n" | awk '!seen[$0]++'); do
    j=$(median js-run "$p"); o=$(median node "$p"); q=$(median node-jitless "$p")
    printf '%-20s %8s %10s %10s %12s %10s %10s\n' "$p" "$n" "$j" "$o" "$q" \
      "$(awk -v a="$j" -v b="$o" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }')" \
      "$(awk -v a="$j" -v b="$q" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }')"
  done
done
