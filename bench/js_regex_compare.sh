#!/bin/bash
# Counts the matches of /\w+@\w+\.com/g in 1 MB of generated text with a global
# exec loop, in one hyperfine run: the engine's RegExp natives (tools/js-regex
# --count, the same make_regex and exec that scripts call), Debian's duktape
# (duk) and node --jitless; with js-page (or else js-run) built, the engine's
# whole script path as well. duk and node read the text from a string
# literal in the script (duk has no file access), so their times also hold the
# reading of that literal.
#
# usage: bench/js_regex_compare.sh <build dir>
set -euo pipefail
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
node -e '
let seed = 42;
const rand = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
const words = ["alpha", "beta", "user@example.com", "x@y.org", "mail", "a.b", "@", "42"];
let text = "";
while (text.length < 1 << 20) text += words[Math.floor(rand() * words.length)] + (rand() < 1 / 7 ? "\n" : " ");
require("fs").writeFileSync(process.argv[1] + "/text.txt", text);
require("fs").writeFileSync(process.argv[1] + "/count.js",
  "var t = " + JSON.stringify(text) + ";\nvar re = /\\w+@\\w+\\.com/g;\nvar n = 0;\n" +
  "while (re.exec(t) !== null) n++;\nif (typeof console === \"object\") console.log(n); else print(n);\n");
' "$work"
expected=$(node "$work/count.js")
got=$("$build/tools/js-regex" --count '\w+@\w+\.com' g "$work/text.txt")
[ "$got" = "$expected" ] || { echo "js-regex counted $got matches, node $expected" >&2; exit 1; }
commands=("$build/tools/js-regex --count '\\w+@\\w+\\.com' g $work/text.txt" "duk $work/count.js"
          "node --jitless $work/count.js")
for runner in js-page js-run; do
  if [ -x "$build/tools/$runner" ]; then
    got=$("$build/tools/$runner" "$work/count.js")
    [ "$got" = "$expected" ] || { echo "$runner counted $got matches, node $expected" >&2; exit 1; }
    commands+=("$build/tools/$runner $work/count.js")
    break
  fi
done
hyperfine --warmup 1 --runs 5 "${commands[@]}"
