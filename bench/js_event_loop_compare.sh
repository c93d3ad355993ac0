#!/bin/bash
# Runs a 50,000-link then chain and 10,000 timers (bench/js_event_loop.js) as a
# page script under the engine's page session (tools/js-page) and under
# node --jitless, in one hyperfine run, after checking that both print the same.
#
# usage: bench/js_event_loop_compare.sh <build dir>
set -euo pipefail
build=${1:-build}
script=$(dirname "$0")/js_event_loop.js
ours=$("$build/tools/js-page" "$script")
theirs=$(node --jitless "$script")
if [ "$ours" != "$theirs" ]; then
  printf 'outputs differ:\njs-page:\n%s\nnode:\n%s\n' "$ours" "$theirs" >&2
  exit 1
fi
hyperfine --warmup 1 --runs 10 \
  -n tolvar "$build/tools/js-page $script" \
  -n node-jitless "node --jitless $script"
