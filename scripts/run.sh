#!/usr/bin/env bash
# `make run`: starts the most complete program the project has so far.
set -euo pipefail
build="${1:-build}"
if [ -x "$build/browser/shell/tolvar-browser" ]; then
  exec "$build/browser/shell/tolvar-browser"
elif [ -x "$build/tools/render-html" ]; then
  out="$build/sample.png"
  "$build/tools/render-html" tools/samples/sample.html 1024 "$out"
  echo "Rendered tools/samples/sample.html to $out"
else
  echo "Built libraries:"
  find "$build" -name 'lib*.a' -printf '  %f\n' | sed 's/^  lib/  /; s/\.a$//' | sort
fi
