#!/usr/bin/env bash
# Compares `sha2-digest` with coreutils' sha256sum, sha384sum, sha512sum and
# `base64 -w0` on random inputs of every length 0-300 and a few long ones (the
# base64 comparison on a subset of the lengths: one `base64` process per file).
# Usage: compare_sums.sh PATH/TO/sha2-digest
set -euo pipefail
tool="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
lengths=($(seq 0 300) 1000 4095 4096 65537 1000003)
/usr/bin/python3 -c 'import os, sys
for n in sys.argv[2:]:
    open(os.path.join(sys.argv[1], n), "wb").write(os.urandom(int(n)))' "$work" "${lengths[@]}"
files=()
for n in "${lengths[@]}"; do files+=("$work/$n"); done
b64_files=()
for n in $(seq 0 12) 298 299 300 4096 65537 1000003; do b64_files+=("$work/$n"); done
failures=0
for alg in sha256 sha384 sha512; do
  if ! diff <("$tool" "$alg" "${files[@]}") <("${alg}sum" "${files[@]}" | cut -d' ' -f1) > "$work/diff"; then
    echo "MISMATCH $alg:"; head -20 "$work/diff"
    failures=$((failures + 1))
  fi
done
ours=$("$tool" base64 "${b64_files[@]}")
theirs=$(for f in "${b64_files[@]}"; do base64 -w0 "$f"; echo; done)
if [ "$ours" != "$theirs" ]; then
  echo "MISMATCH base64"
  failures=$((failures + 1))
fi
echo "${#files[@]} inputs: $((4 - failures)) of 4 comparisons (sha256, sha384, sha512, base64) agree"
[ "$failures" -eq 0 ]
