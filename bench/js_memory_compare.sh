#!/usr/bin/env bash
# Peak memory of a large script: Debian's TypeScript compiler
# (/usr/share/nodejs/typescript/lib/typescript.js, 10.8 MB of source) loaded as
# one classic script, then transpileModule over a library (angular-resource.js,
# 38 KB, from Debian's libjs-angularjs, embedded as a string literal; larger
# inputs pass js-run's step limit), in js-run with the JIT tiers off and in
# node, interleaved in one run. Each run's peak resident set
# comes from /usr/bin/time -v; the table gives the median of the rounds. The
# script prints the length of the output text, which must equal node's.
#
# Two more rows split js-run's peak: the TypeScript source parsed alone
# (js-dump --check) and parsed and compiled (js-dump --verify).
#
# usage: bench/js_memory_compare.sh [build dir] [rounds]   (defaults: build, 3)
set -euo pipefail
build=${1:-build}
rounds=${2:-3}
build="$(cd "$build" && pwd)"
ts_src=/usr/share/nodejs/typescript/lib/typescript.js
input=/usr/share/javascript/angular.js/angular-resource.js
for f in "$build/tools/js-run" "$build/tools/js-dump" "$ts_src" "$input" /usr/bin/time; do
  [ -e "$f" ] || { echo "js_memory_compare: missing $f" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

script="$work/transpile.js"
{
  cat "$ts_src"
  printf '\nvar INPUT = %s;\n' "$(node -e 'process.stdout.write(JSON.stringify(require("fs").readFileSync(process.argv[1], "utf8")))' "$input")"
  cat <<'EOF'
var result = ts.transpileModule(INPUT, {
  compilerOptions: { target: ts.ScriptTarget.ES5, module: ts.ModuleKind.CommonJS, newLine: ts.NewLineKind.LineFeed },
  reportDiagnostics: false
});
console.log("output " + result.outputText.length);
EOF
} > "$script"
expected=$(node "$script")

runners=(js-run node js-dump-parse js-dump-compile)
command_of() {
  case $1 in
    js-run) echo "env TOLVAR_NO_JIT=1 $build/tools/js-run $script" ;;
    node) echo "node $script" ;;
    js-dump-parse) echo "$build/tools/js-dump --check $ts_src" ;;
    js-dump-compile) echo "$build/tools/js-dump --verify $ts_src" ;;
  esac
}

declare -A peaks failed
for ((r = 0; r < rounds; r++)); do
  n=${#runners[@]}
  for ((k = 0; k < n; k++)); do
    runner=${runners[$(((k + r) % n))]}
    if ! /usr/bin/time -v -o "$work/time" $(command_of "$runner") > "$work/out" 2> "$work/err"; then
      failed[$runner]=1
      continue
    fi
    case $runner in
      js-run | node) [ "$(cat "$work/out")" = "$expected" ] || failed[$runner]=1 ;;
    esac
    kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time")
    peaks[$runner]+="$kb "
  done
done

median() { tr ' ' '\n' | grep . | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
echo "peak resident memory, median of $rounds rounds ($(uptime | sed 's/.*load/load/'))"
echo "expected: $expected"
node_mb=""
for runner in "${runners[@]}"; do
  if [ -n "${failed[$runner]:-}" ]; then
    printf '%-16s fail\n' "$runner"
    continue
  fi
  kb=$(echo "${peaks[$runner]}" | median)
  mb=$(awk -v k="$kb" 'BEGIN { printf "%.1f", k / 1024 }')
  [ "$runner" = node ] && node_mb=$mb
  printf '%-16s %8s MB\n' "$runner" "$mb"
done
if [ -z "${failed[js-run]:-}" ] && [ -n "$node_mb" ]; then
  js_kb=$(echo "${peaks[js-run]}" | median)
  awk -v k="$js_kb" -v n="$node_mb" 'BEGIN { printf "js-run / node: %.2fx\n", k / 1024 / n }'
fi
