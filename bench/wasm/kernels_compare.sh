#!/bin/bash
# The C kernels of bench/wasm/c (crc32, fib, mandelbrot, quicksort, matmul,
# sieve) through this engine's interpreter (`wasm-suite --run-timed`) and
# through `node --liftoff-only` (node's baseline compiler). Each runner times
# the call of the kernel's "run" export in CPU time, in process, so start-up
# and decoding are left out; the best of RUNS runs counts (the machine is
# shared). Prints both times and their ratio per kernel and the geometric mean
# of the ratios; the goal is at most 5x. Both runners must print the same result.
# The kernels are built from their C sources with Debian's clang when it is
# installed; otherwise the committed .wasm files beside them are used.
#
# usage: bench/wasm/kernels_compare.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
runs=${2:-3}
tool=$build/tools/wasm-suite
out=$build/bench/wasm-kernels
mkdir -p "$out"
best() {  # command...: the smallest cpu_ms of $runs runs; the result line goes to $out/result
  local min=""
  for _ in $(seq "$runs"); do
    local ms
    ms=$("$@" 2>&1 >"$out/result" | sed -n 's/^cpu_ms //p')
    if [ -z "$min" ] || awk -v a="$ms" -v b="$min" 'BEGIN { exit !(a < b) }'; then min=$ms; fi
  done
  echo "$min"
}
printf '%-11s %10s %10s %7s\n' kernel "ours ms" "node ms" ratio
logsum=0
count=0
for src in "$here"/c/*.c; do
  k=$(basename "$src" .c)
  wasm=$here/c/$k.wasm
  if command -v clang >/dev/null && command -v wasm-ld >/dev/null; then
    clang --target=wasm32 -nostdlib -O2 -mbulk-memory -Wl,--no-entry -Wl,--export=run -o "$out/$k.wasm" "$src"
    wasm=$out/$k.wasm
  fi
  ours=$(best "$tool" --run-timed "$wasm" run)
  ours_result=$(sed 's/^i32://' "$out/result")
  node_ms=$(best node --liftoff-only "$here/node_time.mjs" "$wasm")
  node_result=$(cat "$out/result")
  if [ "$ours_result" != "$node_result" ]; then
    echo "$k: results differ: ours $ours_result, node $node_result" >&2
    exit 1
  fi
  ratio=$(awk -v a="$ours" -v b="$node_ms" 'BEGIN { printf "%.2f", a / b }')
  printf '%-11s %10s %10s %6sx\n' "$k" "$ours" "$node_ms" "$ratio"
  logsum=$(awk -v s="$logsum" -v r="$ratio" 'BEGIN { print s + log(r) }')
  count=$((count + 1))
done
awk -v s="$logsum" -v n="$count" 'BEGIN { printf "geomean ratio %.2fx\n", exp(s / n) }'
