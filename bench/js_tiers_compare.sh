#!/usr/bin/env bash
# The script engine's tiers against each other and against node, per workload:
# every program of bench/js-workloads/ (the classic ones), bench/jit/ (loop
# kernels) and bench/js/ (small programs) runs in js-run with its default tiers,
# in js-run with the interpreter alone (TOLVAR_NO_JIT=1), in node --jitless and
# in node, interleaved in rounds (the order of the runners rotates by round).
# Each run is timed as the CPU time (user + sys) of its process, so that a run
# that waited for a processor on the shared machine is not charged for the
# wait; the table gives the median of the rounds, the interpreter's time over
# the default's (above 1 means the JIT tiers pay), both js-run columns over
# node --jitless, and the geometric means. Every run must print what node
# prints; a run that differs is marked "fail" and left out of the means.
#
# With IR=1 in the environment the figures are instead the instructions each
# js-run run executes (callgrind's Ir, in billions; one round is enough, the
# count does not depend on the machine's load), node is left out, and the
# executable-memory probe's child process is not counted.
#
# usage: bench/js_tiers_compare.sh [build dir] [rounds] [name filter regex]
#        (defaults: build, 3, all)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build=${1:-build}
rounds=${2:-3}
filter=${3:-.}
js_run="$(cd "$build" && pwd)/tools/js-run"
wl="$here/js-workloads"
esprima_src="$wl/node_modules/esprima/dist/esprima.js"
lodash_src="$wl/node_modules/lodash/lodash.js"
parse_input=/usr/share/javascript/underscore/underscore.js
for f in "$js_run" "$esprima_src" "$lodash_src" "$parse_input"; do
  [ -e "$f" ] || { echo "js_tiers_compare: missing $f" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

wrap_library() {  # NAME FILE: the library bound to NAME, as a CommonJS module
  echo "var $1 = (function () { var module = { exports: {} }, exports = module.exports, define;"
  cat "$2"
  printf '\nreturn module.exports; })();\n'
}
# print for node; the js-run builtin is used where it exists.
prelude='if (typeof print === "undefined") var print = function (s) { console.log(s); };'
names=()
add() {  # NAME: $work/NAME.js is written; keep it when it matches the filter
  if [[ $1 =~ $filter ]]; then names+=("$1"); fi
}
for w in richards deltablue raytrace nbody json strings regex esprima lodash; do
  case $w in
    esprima)
      { printf 'var SOURCE = %s;\n' "$(node -e 'process.stdout.write(JSON.stringify(require("fs").readFileSync(process.argv[1], "utf8")))' "$parse_input")"
        wrap_library esprima "$esprima_src"; cat "$wl/esprima.js"; } > "$work/$w.js" ;;
    lodash) { wrap_library _ "$lodash_src"; cat "$wl/lodash.js"; } > "$work/$w.js" ;;
    *) cp "$wl/$w.js" "$work/$w.js" ;;
  esac
  add "$w"
done
for f in "$here"/jit/*.js; do
  n="jit-$(basename "$f" .js)"
  { echo "$prelude"; cat "$f"; } > "$work/$n.js"
  add "$n"
done
for f in "$here"/js/*.js; do
  n="js-$(basename "$f" .js)"
  # These set `result` and print nothing: the result is printed for the check.
  { echo "$prelude"; cat "$f"; echo; echo 'print(String(result));'; } > "$work/$n.js"
  add "$n"
done
for n in "${names[@]}"; do node "$work/$n.js" > "$work/$n.expected"; done

runners=(default interp node-jl node)
ir=${IR:-0}
if [ "$ir" = 1 ]; then runners=(default interp); fi
command_of() {
  case $1 in
    default) echo "$js_run" ;;
    interp) echo "env TOLVAR_NO_JIT=1 $js_run" ;;
    node-jl) echo "node --jitless" ;;
    node) echo node ;;
  esac
}
timed() {  # OUT-FILE COMMAND...: CPU seconds of the child (or its Ir) into OUT-FILE
  if [ "$ir" = 1 ]; then
    local out=$1 vars=()
    shift
    if [ "$1" = env ]; then
      shift
      while [[ $1 == *=* ]]; do vars+=("$1"); shift; done
    fi
    env "${vars[@]}" valgrind --tool=callgrind --smc-check=all-non-file --callgrind-out-file="$work/cg.%p" \
      "$@" 2> "$work/cg.err" || return 1
    rm -f "$work"/cg.[0-9]*
    # The run's own process is the first to report; a child forked by the
    # executable-memory probe reports under its own process id.
    local pid
    pid=$(head -1 "$work/cg.err" | sed -n 's/^==\([0-9]*\)==.*/\1/p')
    sed -n "s/^==$pid== Collected : //p" "$work/cg.err" | tr -d ' ' |
      awk '{ printf "%.4f\n", $1 / 1e9 }' > "$out"
    [ -s "$out" ]
    return
  fi
  python3 -c 'import resource, subprocess, sys
before = resource.getrusage(resource.RUSAGE_CHILDREN)
code = subprocess.run(sys.argv[2:]).returncode
after = resource.getrusage(resource.RUSAGE_CHILDREN)
open(sys.argv[1], "w").write("%.6f\n" % (after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime))
sys.exit(code)' "$@"
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A times failed
for ((round = 0; round < rounds; round++)); do
  for n in "${names[@]}"; do
    for ((k = 0; k < ${#runners[@]}; k++)); do
      r=${runners[$(( (k + round) % ${#runners[@]} ))]}
      # shellcheck disable=SC2046
      if timed "$work/time" $(command_of "$r") "$work/$n.js" > "$work/out" 2> "$work/err" &&
         cmp -s "$work/out" "$work/$n.expected"; then
        times[$r,$n]+="$(cat "$work/time") "
      else
        failed[$r,$n]=1
      fi
    done
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "";
  else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
declare -A med
for n in "${names[@]}"; do
  for r in "${runners[@]}"; do
    [ -n "${failed[$r,$n]:-}" ] && med[$r,$n]=fail || med[$r,$n]=$(echo "${times[$r,$n]}" | median)
  done
done

if [ "$ir" = 1 ]; then echo "billions of instructions (callgrind Ir), median of $rounds rounds"
else echo "CPU seconds (user+sys), median of $rounds interleaved rounds"; fi
printf '%-14s %8s %8s %8s %8s   %12s %14s %13s\n' workload default interp node-jl node \
  'interp/dflt' 'dflt/node-jl' 'interp/node-jl'
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / (b > 0 ? b : 0.0005) }'; }
lsum_a=0 lsum_b=0 lsum_c=0 count=0 slower=()
for n in "${names[@]}"; do
  d=${med[default,$n]} i=${med[interp,$n]} j=${med[node-jl,$n]:-} o=${med[node,$n]:-}
  if [ "$ir" = 1 ]; then j=$i o=-; fi
  line=$(printf '%-14s %8s %8s %8s %8s  ' "$n" "$d" "$i" "$j" "$o")
  if [ "$d" = fail ] || [ "$i" = fail ] || [ "$j" = fail ]; then
    line+=$(printf ' %12s %14s %13s' - - -)
  else
    a=$(ratio "$i" "$d") b=$(ratio "$d" "$j") c=$(ratio "$i" "$j")
    line+=$(printf ' %12s %14s %13s' "$a" "$b" "$c")
    lsum_a=$(awk -v s="$lsum_a" -v x="$a" 'BEGIN { print s + log(x) }')
    lsum_b=$(awk -v s="$lsum_b" -v x="$b" 'BEGIN { print s + log(x) }')
    lsum_c=$(awk -v s="$lsum_c" -v x="$c" 'BEGIN { print s + log(x) }')
    count=$((count + 1))
    if awk -v x="$a" 'BEGIN { exit !(x < 1) }'; then slower+=("$n"); fi
  fi
  echo "$line"
done
if [ "$count" -gt 0 ]; then
  printf '%-14s %8s %8s %8s %8s   %12s %14s %13s\n' 'geo mean' '' '' '' '' \
    "$(awk -v s="$lsum_a" -v n="$count" 'BEGIN { printf "%.2f", exp(s / n) }')" \
    "$(awk -v s="$lsum_b" -v n="$count" 'BEGIN { printf "%.2f", exp(s / n) }')" \
    "$(awk -v s="$lsum_c" -v n="$count" 'BEGIN { printf "%.2f", exp(s / n) }')"
fi
echo "workloads where the default tiers are slower than the interpreter: ${slower[*]:-none}"
