#!/bin/sh
# The WebAssembly kernels (recursive fib, a sieve over memory, CRC-32 of 1 MiB,
# a float loop) through `wasm-suite --run`, wabt's wasm-interp and node in one
# hyperfine run per kernel. The goal: at most 1.0x wasm-interp's time; node is
# printed as the ceiling.
#   bench/wasm/run_bench.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
out=$build/bench/wasm
mkdir -p "$out"
for k in fib sieve crc32 float; do
  wat2wasm "$here/$k.wat" -o "$out/$k.wasm"
  hyperfine --warmup 1 --runs 5 --export-markdown "$out/$k.md" \
    -n ours "$build/tools/wasm-suite --run $out/$k.wasm run" \
    -n wasm-interp "wasm-interp $out/$k.wasm --run-all-exports" \
    -n node "node $here/node_run.mjs $out/$k.wasm"
done
