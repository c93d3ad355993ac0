#!/bin/sh
# js-run --html end to end: a page's document bound to window, document and self,
# and click() on a detached tree with on-handlers on a span and its parent div.
# usage: js_run_html_checks.sh PATH/TO/js-run
RUN="$1"
fail=0
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
printf '<!doctype html><title>t</title><body><p id=a>x</p></body>' >"$DIR/page.html"

# expect NAME STDOUT SCRIPT
expect() {
  printf '%s' "$3" >"$DIR/script.js"
  out=$("$RUN" --html "$DIR/page.html" "$DIR/script.js" 2>"$DIR/err")
  code=$?
  if [ "$code" -ne 0 ]; then echo "FAIL $1: exit $code ($(cat "$DIR/err"))"; fail=1; return; fi
  if [ "$out" != "$2" ]; then echo "FAIL $1: stdout '$out', wanted '$2'"; fail=1; fi
}

TREE='var div = document.createElement("div");
var span = document.createElement("span");
div.appendChild(span);
div.onclick = function () { console.log("div", 3); };'

expect bubbling "span 2
div 3" "$TREE
span.onclick = function () { console.log(\"span\", 2); };
span.click();"

expect stop-propagation "span 2" "$TREE
span.onclick = function (e) { console.log(\"span\", 2); e.stopPropagation(); };
span.click();"

expect globals "true true" 'print(window === document, self === document)'

"$RUN" --html "$DIR/missing.html" -e '1' >/dev/null 2>&1
if [ $? -ne 2 ]; then echo "FAIL missing page: exit code"; fail=1; fi

[ "$fail" -eq 0 ] && echo "js-run --html checks passed"
exit "$fail"
