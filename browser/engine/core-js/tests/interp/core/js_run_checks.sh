#!/bin/sh
# js-run end to end: output, exit codes, the step limit and deep recursion ending
# in a catchable RangeError rather than a signal; then the same scripts as files
# through `js-run --batch` (tools/batch_mode.h), whose records must hold the
# status and output each file has when it runs on its own.
# usage: js_run_checks.sh PATH/TO/js-run
RUN="$1"
fail=0
OUT=$(mktemp)
ERR=$(mktemp)
BATCH=$(mktemp -d)
trap 'rm -rf "$OUT" "$ERR" "$BATCH"' EXIT

# expect NAME CODE STDOUT STDERR-SUBSTRING SCRIPT
# With LIMITS set (js-run's --time-limit / --step-limit) the run has them and
# is left out of the batch comparison, whose runs have none.
expect() {
  # shellcheck disable=SC2086
  "$RUN" $LIMITS -e "$5" >"$OUT" 2>"$ERR"
  code=$?
  if [ "$code" -ne "$2" ]; then echo "FAIL $1: exit $code, wanted $2 ($(cat "$ERR"))"; fail=1; return; fi
  if [ "$(cat "$OUT")" != "$3" ]; then echo "FAIL $1: stdout '$(cat "$OUT")', wanted '$3'"; fail=1; fi
  if [ -n "$4" ] && ! grep -qF "$4" "$ERR"; then echo "FAIL $1: stderr '$(cat "$ERR")' lacks '$4'"; fail=1; fi
  [ -n "$LIMITS" ] && return
  printf '%s\n' "$5" >"$BATCH/$1.js"
  echo "$BATCH/$1.js" >>"$BATCH/list"
  "$RUN" "$BATCH/$1.js" >"$OUT" 2>"$ERR"
  code=$?
  printf '%s %s %s\n' "$code" "$(wc -c <"$OUT")" "$(wc -c <"$ERR")" >>"$BATCH/wanted"
  cat "$OUT" "$ERR" >>"$BATCH/wanted"
}

expect print 0 "2 a
1,2" "" 'print(1 + 1, "a"); console.log([1, 2])'
expect uncaught 1 "before" "Uncaught TypeError: boom" 'print("before"); throw new TypeError("boom")'
expect syntax 2 "" "expected" 'var = 1'
# A run ends its process once the queued work has drained: what the jobs and
# timers print still comes out, in order, and a cycle left behind changes nothing.
expect drained 0 "now
job
timer" "" 'var a = {}; a.self = a; Promise.resolve().then(() => print("job")); setTimeout(() => print("timer"), 0); print("now")'
LIMITS="--step-limit 50000000"
expect step-limit 1 "" "Uncaught Error: execution step limit exceeded" 'try { for (;;) {} } catch (e) {}'
# A promise rejected with no handler is reported as node reports it, and ends
# the run with 1; a reaction stopped by the step limit rejects its chain, whose
# handler still runs.
expect unhandled 1 "end" "Uncaught (in promise) Error: nope" 'Promise.reject(new Error("nope")); print("end")'
expect reaction-limit 0 "caught execution step limit exceeded" "" 'Promise.resolve().then(() => { for (;;) {} }).catch((e) => print("caught", e.message))'
LIMITS="--time-limit 0.3"
expect time-limit 1 "" "Uncaught Error: execution time limit exceeded" 'try { for (;;) {} } catch (e) {}'
expect time-limit-recursion 1 "" "Uncaught Error: execution time limit exceeded" \
  'function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2) } try { fib(60) } catch (e) {}'
LIMITS=""
# With the compiling tiers off the loop runs only in the interpreter's in-line
# handlers, which keep the step count in a register: the limit must still stop it.
if ! TOLVAR_NO_JIT=1 "$RUN" --step-limit 50000000 -e 'var i = 0; for (;;) { i = (i + 1) | 0; if (i === -1) break; }' 2>&1 |
    grep -qF "Uncaught Error: execution step limit exceeded"; then
  echo "FAIL step-limit-no-jit"; fail=1
fi
# Bad limits are refused with a clear message.
if ! "$RUN" --time-limit soon -e '1' 2>&1 | grep -qF "js-run: --time-limit needs a positive number of seconds"; then
  echo "FAIL bad-time-limit"; fail=1
fi
expect recursion 0 "RangeError maximum call stack size exceeded" "" \
  'function f() { return f() } try { f() } catch (e) { print(e.name, e.message) }'
expect eval-recursion 0 "RangeError maximum call stack size exceeded" "" \
  'function g() { return eval("g()") } try { g() } catch (e) { print(e.name, e.message) }'
expect uncaught-recursion 1 "" "Uncaught RangeError: maximum call stack size exceeded" \
  'function g() { return eval("g()") } g()'
"$RUN" --batch --timeout 60 <"$BATCH/list" >"$BATCH/got"
if ! cmp -s "$BATCH/wanted" "$BATCH/got"; then
  echo "FAIL batch: the records differ from the runs on their own"
  diff "$BATCH/wanted" "$BATCH/got" | head -20
  fail=1
fi
exit $fail
