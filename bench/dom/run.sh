#!/usr/bin/env bash
# bench/dom/run.sh [PREFIX]: runs the timed DOM scenarios of core.html whose
# names begin with PREFIX (default all) through build/tools/js-page, through
# node with jsdom and through headless Chromium, and prints
# "NAME ours jsdom chromium" (milliseconds) per scenario, then
# "geomean ours/jsdom X ours/chromium Y".
# Needs build/tools/js-page (cmake --build build --target js-page) and the npm
# packages of this folder (scripts/deps.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
prefix=${1:-}
tool=${JS_PAGE:-$root/build/tools/js-page}
[ -x "$tool" ] || { echo "run.sh: $tool not built" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The page with the prefix set before its script.
page="$work/core.html"
escaped=$(printf '%s' "$prefix" | sed 's/[\\"]/\\&/g; s/[&/]/\\&/g')
sed "0,/<script>/s//<script>var BENCH_PREFIX = \"$escaped\";<\/script><script>/" "$here/core.html" > "$page"
"$tool" "$page" > "$work/ours.txt"
# The two others side by side, to stay well inside 30 s.
node "$here/run_page.mjs" jsdom "$page" > "$work/jsdom.txt" &
jsdom_pid=$!
node "$here/run_page.mjs" chromium "$page" > "$work/chromium.txt"
wait "$jsdom_pid"
awk '
  FILENAME ~ /ours/ { ours[$1] = $2; order[n++] = $1; next }
  FILENAME ~ /jsdom/ { jsdom[$1] = $2; next }
  { chrome[$1] = $2 }
  END {
    for (i = 0; i < n; i++) {
      k = order[i]
      printf "%s %s %s %s\n", k, ours[k], jsdom[k], chrome[k]
      if (ours[k] > 0 && jsdom[k] > 0) { lj += log(ours[k] / jsdom[k]); nj++ }
      if (ours[k] > 0 && chrome[k] > 0) { lc += log(ours[k] / chrome[k]); nc++ }
    }
    printf "geomean ours/jsdom %.3f ours/chromium %.3f\n", nj ? exp(lj / nj) : 0, nc ? exp(lc / nc) : 0
  }' "$work/ours.txt" "$work/jsdom.txt" "$work/chromium.txt"
