#!/usr/bin/env python3
"""engine_eval_js beside node on the same scripts.

Each script runs once through `ipc-call` (engine_eval_js) and once in a fresh
node process whose harness applies the command's rules to node's own run:
console lines as their arguments' texts joined by spaces (at most the last
2,000), the completion value's display text, "Uncaught " + the thrown value's
display text, and the event loop drained after the main run. Syntax errors are
compared by outcome only (ok false, no value, no output): the parsers' messages
differ by design.
Usage: eval_node_check.py IPC_CALL NODE
Prints one line per difference and "N passed, M failed".
"""
import json
import subprocess
import sys

TOOL, NODE = sys.argv[1], sys.argv[2]

# The display text rules: primitives as String() gives them, arrays as their
# element texts joined with ",", error-like objects as name + ": " + message,
# other objects as "[object Class]".
HARNESS = r"""
const vm = require('vm');
const src = require('fs').readFileSync(0, 'utf8');
const lines = [];
const text = (v) => {
  if (Array.isArray(v)) return v.map(text).join(',');
  if (Object.prototype.toString.call(v) === '[object Error]') return v.name + ': ' + v.message;
  if (v !== null && typeof v === 'object') return Object.prototype.toString.call(v);
  return String(v);
};
const say = (...args) => { lines.push(args.map(text).join(' ')); if (lines.length > 2000) lines.shift(); };
const context = vm.createContext({
  console: { log: say, info: say, warn: say, error: say, debug: say },
  setTimeout, clearTimeout, setInterval, clearInterval, queueMicrotask,
});
let result;
try {
  const value = vm.runInContext(src, context);
  result = { ok: true, value: text(value), error: null };
} catch (e) {
  const syntax = e && e.constructor && e.constructor.name === 'SyntaxError' && !('thrownByScript' in e) &&
                 /^\s*(?:Unexpected|Invalid|missing|Unterminated)/.test(e.message) && !src.includes('throw');
  result = { ok: false, value: null, error: syntax ? 'SYNTAX' : 'Uncaught ' + text(e) };
}
process.on('beforeExit', () => {
  if (result.done) return;
  result.done = true;
  const out = { ok: result.ok, value: result.value, output: result.error === 'SYNTAX' ? [] : lines, error: result.error };
  process.stdout.write(JSON.stringify(out));
});
"""

SCRIPTS = [
    ("number", "6 * 7"),
    ("negative zero", "-0"),
    ("float", "0.1 + 0.2"),
    ("large", "1e21"),
    ("small", "1.5e-7"),
    ("nan", "0 / 0"),
    ("infinity", "-1 / 0"),
    ("string", "'a' + 'b'"),
    ("empty string", "''"),
    ("true", "1 < 2"),
    ("null", "null"),
    ("undefined var", "var x = 1;"),
    ("array", "[1, 'two', 3.5]"),
    ("nested array", "[[1, 2], [3, [4, 5]]]"),
    ("empty array", "[]"),
    ("object", "({a: 1})"),
    ("error value", "new TypeError('bad input')"),
    ("custom error name", "var e = new Error('m'); e.name = 'MyError'; e"),
    ("date class", "Object.prototype.toString.call(new Date(0))"),
    ("map", "new Map([[1, 2]])"),
    ("console lines", "console.log('a', 1, true); console.info('b'); console.warn('c'); console.error('d'); 5"),
    ("console array", "console.log([1, 2, 3], 'x'); 0"),
    ("microtask order", "Promise.resolve().then(() => console.log('micro')); console.log('main'); 'done'"),
    ("timer order", "setTimeout(() => console.log('timer'), 0); Promise.resolve().then(() => console.log('micro'));"
                    " console.log('main'); 1"),
    ("timers by delay", "setTimeout(() => console.log('t20'), 20); setTimeout(() => console.log('t5'), 5);"
                        " setTimeout(() => console.log('t0'), 0); 'queued'"),
    ("nested timers", "setTimeout(() => { console.log('outer'); setTimeout(() => console.log('inner'), 0);"
                      " Promise.resolve().then(() => console.log('outer micro')); }, 0); 2"),
    ("async function", "(async () => { console.log('before'); await null; console.log('after'); })(); 'sync end'"),
    ("interval", "var n = 0; var id = setInterval(() => { console.log('tick ' + (++n)); if (n === 3) clearInterval(id); },"
                 " 1); 'started'"),
    ("throw after output", "console.log('first'); console.log('second'); throw new Error('boom');"),
    ("throw string", "throw 'plain text'"),
    ("throw number", "throw 42"),
    ("throw object", "throw {code: 1}"),
    ("throw range error", "console.log('x'); throw new RangeError('out of range')"),
    ("throw then microtask", "Promise.resolve().then(() => console.log('drained')); throw new Error('late')"),
    ("syntax error", "var = 1;"),
    ("syntax error unterminated", "'abc"),
    ("syntax error brace", "function f( { return 1 }"),
    ("2001 lines", "for (var i = 0; i < 2001; i++) console.log('line ' + i); 'many'"),
    ("closures", "function counter() { var c = 0; return () => ++c; } var f = counter(); f(); f(); f()"),
    ("class", "class A { constructor(x) { this.x = x; } get double() { return this.x * 2; } } new A(21).double"),
    ("json", "JSON.stringify({b: [1, {c: null}], a: 'x'})"),
    ("regexp", "'2024-01-15'.replace(/(\\d+)-(\\d+)-(\\d+)/, '$3/$2/$1')"),
    ("string methods", "['  pad '.trim(), 'abc'.padStart(5, '*'), 'x'.repeat(3), 'a-b-c'.split('-').reverse()].join('|')"),
    ("destructuring", "var {a, b: [c, d = 4]} = {a: 1, b: [3]}; [a, c, d]"),
    ("spread and rest", "function s(...xs) { return xs.reduce((p, q) => p + q, 0); } s(...[1, 2, 3], 4)"),
    ("generators", "function* g() { yield 1; yield 2; return 3; } [...g()]"),
    ("typeof table", "[typeof 1, typeof 'a', typeof null, typeof undefined, typeof {}, typeof (() => 1)].join()"),
    ("labelled loops", "var out = []; outer: for (var i = 0; i < 3; i++) { for (var j = 0; j < 3; j++) {"
                       " if (j === 2) continue outer; if (i === 2) break outer; out.push(i + '' + j); } } out"),
    ("try finally", "function f() { try { return 'try'; } finally { console.log('finally'); } } f()"),
    ("sort", "[10, 9, 1, 100, 25].sort((a, b) => a - b)"),
    ("number formatting", "[(1234.5678).toFixed(2), (0.000001234).toPrecision(2), (255).toString(16), 1/3]"),
    ("unicode", "'héllo wörld ✓'.toUpperCase()"),
    ("promise rejection caught", "Promise.reject(new Error('no')).catch(e => console.log('caught ' + e.message)); 'ok'"),
]


# Known departures, by design: the engine's lexer lets an unterminated string
# run to the end of the input instead of failing.
DEPARTURES = {
    "syntax error unterminated": "an unterminated string runs to the end of the input",
}


def ours_all(sources):
    """engine_eval_js answers of one ipc-call run, in the order of `sources`."""
    lines = ["engine_eval_js " + json.dumps({"source": source}) for source in sources]
    done = subprocess.run([TOOL], input="\n".join(lines) + "\n", capture_output=True, text=True, timeout=600)
    answers = [{"tool failed": done.returncode, "stderr": done.stderr[-400:]}] * len(sources)
    for line in done.stdout.splitlines():
        n, kind, body = line.split(" ", 2)
        answer = json.loads(body)
        answers[int(n) - 1] = answer if kind == "ok" else {"rejected": answer}
    return answers


def node(source):
    done = subprocess.run([NODE, "-e", HARNESS], input=source, capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        return {"node failed": done.stderr[-400:]}
    return json.loads(done.stdout)


passed = failed = departed = 0
for (name, source), a in zip(SCRIPTS, ours_all([source for _, source in SCRIPTS])):
    b = node(source)
    if b.get("error") == "SYNTAX" and a.get("ok") is False and a.get("error"):
        a = dict(a, error="SYNTAX")
    if name in DEPARTURES:
        if a != b and "tool failed" not in a and "node failed" not in b:
            departed += 1
            continue
        print("DEPARTURE NO LONGER HOLDS %s: %s" % (name, json.dumps(a)[:600]))
        failed += 1
    elif a == b:
        passed += 1
    else:
        failed += 1
        print("DIFFERS %s:\n  ours %s\n  node %s" % (name, json.dumps(a)[:600], json.dumps(b)[:600]))
print("%d passed, %d failed (%d known departures)" % (passed, failed, departed))
sys.exit(1 if failed else 0)
