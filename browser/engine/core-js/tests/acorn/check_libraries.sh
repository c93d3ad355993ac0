#!/bin/sh
# Runs `js-dump --check` over the real libraries from Debian packages; fails when
# any of them does not parse. Usage: check_libraries.sh JS_DUMP
set -eu
out=$("$1" --check \
  /usr/share/javascript/jquery/jquery.js \
  /usr/share/javascript/underscore/underscore.js \
  /usr/share/javascript/lodash/lodash.js \
  /usr/share/javascript/three/three.js \
  /usr/share/javascript/three/three.module.js \
  /usr/share/nodejs/acorn/dist/acorn.js \
  /usr/share/nodejs/typescript/lib/typescript.js)
echo "$out"
if echo "$out" | grep -qv "	ok$"; then exit 1; fi
