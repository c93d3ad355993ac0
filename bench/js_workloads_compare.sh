#!/usr/bin/env bash
# Nine script workloads (bench/js-workloads/) in js-run with the JIT tiers off,
# Debian's duktape (duk), mujs and node --jitless, interleaved in one run: every
# round runs each workload once in each runner, in an order that rotates by
# round. Each run is timed as the CPU time (user + sys) of the whole process;
# the table gives the median of the rounds, js-run's ratio to each other runner
# and the geometric means of the ratios. Every run's checksum must equal the one
# node (with its JIT) prints; a runner that fails a workload or prints another
# checksum is marked "fail" there and left out of that runner's means.
#
# esprima and lodash come from bench/js-workloads/node_modules (npm ci, see
# scripts/deps.sh); their source is put in front of the workload in one file,
# since duk and mujs read no other files. esprima parses underscore.js (Debian's
# libjs-underscore).
#
# usage: bench/js_workloads_compare.sh [build dir] [rounds]   (defaults: build, 3)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build=${1:-build}
rounds=${2:-3}
js_run="$(cd "$build" && pwd)/tools/js-run"
wl="$here/js-workloads"
esprima_src="$wl/node_modules/esprima/dist/esprima.js"
lodash_src="$wl/node_modules/lodash/lodash.js"
parse_input=/usr/share/javascript/underscore/underscore.js
for f in "$js_run" "$esprima_src" "$lodash_src" "$parse_input"; do
  [ -e "$f" ] || { echo "js_workloads_compare: missing $f" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

workloads=(richards deltablue raytrace nbody json strings regex esprima lodash)
# A library bound to NAME, loaded as a CommonJS module would be.
wrap_library() {  # NAME FILE
  echo "var $1 = (function () { var module = { exports: {} }, exports = module.exports, define;"
  cat "$2"
  printf '\nreturn module.exports; })();\n'
}
for w in "${workloads[@]}"; do
  case $w in
    esprima)
      { printf 'var SOURCE = %s;\n' "$(node -e 'process.stdout.write(JSON.stringify(require("fs").readFileSync(process.argv[1], "utf8")))' "$parse_input")"
        wrap_library esprima "$esprima_src"; cat "$wl/esprima.js"; } > "$work/$w.js" ;;
    lodash) { wrap_library _ "$lodash_src"; cat "$wl/lodash.js"; } > "$work/$w.js" ;;
    *) cp "$wl/$w.js" "$work/$w.js" ;;
  esac
  node "$work/$w.js" > "$work/$w.expected"
done

runners=(js-run duk mujs node-jitless)
command_of() {
  case $1 in
    js-run) echo "env TOLVAR_NO_JIT=1 $js_run" ;;
    duk) echo duk ;;
    mujs) echo mujs ;;
    node-jitless) echo "node --jitless" ;;
  esac
}

# Runs a command and writes its CPU time (user and system seconds, to the
# microsecond, from the kernel's account of the child) to $work/time, keeping
# its exit status. GNU time prints hundredths, which for the short workloads
# (json, regex) is a step of 10-50 % of the whole.
timed() {
  # The difference of two readings: a launcher in front of python (a version
  # manager's shim) leaves its own children in the account.
  python3 -c 'import resource, subprocess, sys
before = resource.getrusage(resource.RUSAGE_CHILDREN)
code = subprocess.run(sys.argv[2:]).returncode
after = resource.getrusage(resource.RUSAGE_CHILDREN)
open(sys.argv[1], "w").write("%.6f %.6f\n" % (after.ru_utime - before.ru_utime, after.ru_stime - before.ru_stime))
sys.exit(code)' "$work/time" "$@"
}

declare -A times failed
for ((round = 0; round < rounds; round++)); do
  for w in "${workloads[@]}"; do
    for ((k = 0; k < ${#runners[@]}; k++)); do
      r=${runners[$(( (k + round) % ${#runners[@]} ))]}
      if timed $(command_of "$r") "$work/$w.js" > "$work/out" 2> "$work/err" &&
         cmp -s "$work/out" "$work/$w.expected"; then
        times[$r,$w]+="$(awk '{ printf "%.3f", $1 + $2 }' "$work/time") "
      else
        failed[$r,$w]=1
      fi
    done
  done
done

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "";
  else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
declare -A med
for w in "${workloads[@]}"; do
  for r in "${runners[@]}"; do
    [ -n "${failed[$r,$w]:-}" ] && med[$r,$w]=fail || med[$r,$w]=$(echo "${times[$r,$w]}" | median)
  done
done

echo "CPU seconds (user+sys), median of $rounds interleaved rounds; ratios are js-run / other"
printf '%-10s %8s %8s %8s %8s   %8s %8s %8s\n' workload js-run duk mujs node-jl '/duk' '/mujs' '/node-jl'
declare -A logsum count
for w in "${workloads[@]}"; do
  line=$(printf '%-10s' "$w")
  for r in "${runners[@]}"; do line+=$(printf ' %8s' "${med[$r,$w]}"); done
  line+="  "
  for r in duk mujs node-jitless; do
    if [ "${med[js-run,$w]}" = fail ] || [ "${med[$r,$w]}" = fail ]; then
      line+=$(printf ' %8s' -)
    else
      ratio=$(awk -v a="${med[js-run,$w]}" -v b="${med[$r,$w]}" 'BEGIN { printf "%.2f", a / (b > 0 ? b : 0.001) }')
      line+=$(printf ' %8s' "$ratio")
      logsum[$r]=$(awk -v s="${logsum[$r]:-0}" -v x="$ratio" 'BEGIN { print s + log(x) }')
      count[$r]=$(( ${count[$r]:-0} + 1 ))
    fi
  done
  echo "$line"
done
line=$(printf '%-10s %8s %8s %8s %8s  ' 'geo mean' '' '' '' '')
for r in duk mujs node-jitless; do
  if [ -n "${count[$r]:-}" ]; then
    line+=$(awk -v s="${logsum[$r]}" -v n="${count[$r]}" 'BEGIN { printf " %8.2f", exp(s / n) }')
  else
    line+=$(printf ' %8s' -)
  fi
done
echo "$line"
for r in duk mujs node-jitless; do echo "  js-run/$r over ${count[$r]:-0} workloads"; done
