#!/bin/bash
# The JIT tiers against the interpreter: each loop kernel of bench/jit/
# through js-run with both tiers, with the baseline tier only
# (TOLVAR_NO_NATIVE_JIT=1), with TOLVAR_NO_JIT=1, through node --jitless and
# through plain node (the ceiling), in one hyperfine run per kernel; prints the
# ratios for each kernel and their geometric means. Every runner must print
# the same result first. Each kernel stays below the interpreter's step limit.
# Ratios are of the median times of ten runs (the machine is shared: a median
# is less swayed by a run that waited for a processor); the load average is
# printed before and after.
#
# usage: bench/jit_compare.sh <build dir>
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run="$build/tools/js-run"
echo "load before: $(uptime)"
ratios=()
both_ratios=()
node_both=()
for kernel in "$here"/jit/*.js; do
  name=$(basename "$kernel" .js)
  # node has no print: the kernels' one output line goes through console.log there.
  printf 'var print = function (s) { console.log(s); };\n' > "$work/$name.node.js"
  cat "$kernel" >> "$work/$name.node.js"
  expected=$(node "$work/$name.node.js")
  on=$(TOLVAR_NO_NATIVE_JIT=1 "$run" "$kernel")
  off=$(TOLVAR_NO_JIT=1 "$run" "$kernel")
  if [ "$on" != "$expected" ] || [ "$off" != "$expected" ]; then
    echo "$name: tiers $on, interpreter $off, node $expected" >&2
    exit 1
  fi
  both=$("$run" "$kernel")
  if [ "$both" != "$expected" ]; then
    echo "$name: both tiers $both, node $expected" >&2
    exit 1
  fi
  hyperfine --warmup 1 --runs 10 --export-json "$work/$name.json" \
    -n both "$run $kernel" \
    -n tiers "TOLVAR_NO_NATIVE_JIT=1 $run $kernel" \
    -n interpreter "TOLVAR_NO_JIT=1 $run $kernel" \
    -n node-jitless "node --jitless $work/$name.node.js" \
    -n node "node $work/$name.node.js" >/dev/null
  ratio=$(python3 -c 'import json,sys; r={x["command"]:x["median"] for x in json.load(open(sys.argv[1]))["results"]}; print("%.2f" % (r["interpreter"]/r["tiers"]))' "$work/$name.json")
  node_ratio=$(python3 -c 'import json,sys; r={x["command"]:x["median"] for x in json.load(open(sys.argv[1]))["results"]}; print("%.2f" % (r["node-jitless"]/r["tiers"]))' "$work/$name.json")
  both_ratio=$(python3 -c 'import json,sys; r={x["command"]:x["median"] for x in json.load(open(sys.argv[1]))["results"]}; print("%.2f %.2f" % (r["interpreter"]/r["both"], r["node-jitless"]/r["both"]))' "$work/$name.json")
  ceiling=$(python3 -c 'import json,sys; r={x["command"]:x["median"] for x in json.load(open(sys.argv[1]))["results"]}; print("%.2f" % (r["interpreter"]/r["node"]))' "$work/$name.json")
  printf '%-10s interpreter/tiers %5sx   node-jitless/tiers %5sx   interpreter/both, node-jitless/both %s   interpreter/node (ceiling) %sx\n' "$name" "$ratio" "$node_ratio" "$both_ratio" "$ceiling"
  ratios+=("$ratio")
  both_ratios+=("${both_ratio%% *}")
  node_both+=("${both_ratio##* }")
done
gm='import math,sys; v=[float(x) for x in sys.argv[2:]]; print("geometric mean %s: %.2fx" % (sys.argv[1], math.exp(sum(map(math.log, v)) / len(v))))'
python3 -c "$gm" interpreter/tiers "${ratios[@]}"
python3 -c "$gm" interpreter/both "${both_ratios[@]}"
python3 -c "$gm" node-jitless/both "${node_both[@]}"
echo "load after: $(uptime)"
