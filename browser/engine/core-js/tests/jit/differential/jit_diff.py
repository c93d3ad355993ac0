#!/usr/bin/env python3
"""Seeded differential programs for the baseline tier.

Writes --count programs (loops in and around what the tier lowers), runs them
through `js-run --batch` once with TOLVAR_NO_JIT=1 and once with the tiers on
(TOLVAR_NO_NATIVE_JIT=1, TOLVAR_JIT_DEBUG=3), and fails when any program's exit
status, standard output or standard error (the region dumps left out) differ,
or when fewer than --floor percent of the programs reached a tier-up.

usage: jit_diff.py --tool build/tools/js-run [--count 1000] [--seed N] [--out DIR]
                   [--floor 60] [--seconds S]
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile
import time

PRINTER = r"""
function show(v) {
  if (typeof v === "number") { if (v !== v) return "NaN"; if (v === 0 && 1 / v < 0) return "-0"; return "" + v; }
  if (typeof v === "string") { var q = ""; for (var c = 0; c < v.length; c++) q += v.charCodeAt(c) > 126 ? "\\u" + v.charCodeAt(c) : v[c]; return "'" + q + "'"; }
  if (Array.isArray(v)) { var o = "["; for (var i = 0; i < v.length; i++) { if (i) o += ","; o += (i in v) ? show(v[i]) : "<hole>"; } return o + "]"; }
  if (v && typeof v === "object" && typeof v.length === "number" && typeof v.BYTES_PER_ELEMENT === "number") {
    var t = "ta["; for (var k = 0; k < v.length; k++) { if (k) t += ","; t += show(v[k]); } return t + "]"; }
  if (v && typeof v === "object") { var s = "{"; var ks = Object.keys(v); for (var j = 0; j < ks.length; j++) { if (j) s += ","; s += ks[j] + ":" + show(v[ks[j]]); } return s + "}"; }
  return typeof v === "bigint" ? v + "n" : "" + v;
}
"""

SPECIAL = ["NaN", "0", "-0", "Infinity", "-Infinity", "2147483648", "4294967296", "0.5", "-1.5", "3", "-7",
           "1e21", "2147483647", "-2147483648", "0.1", "'7'", "'x'", "true", "null", "undefined"]
OPS = ["+", "-", "*", "/", "%", "**", "<", ">", "<=", ">=", "==", "!=", "===", "!==", "&", "|", "^", "<<", ">>",
       ">>>"]
MATH = ["abs", "acos", "acosh", "asin", "asinh", "atan", "atanh", "atan2", "cbrt", "ceil", "clz32", "cos", "cosh",
        "exp", "expm1", "floor", "fround", "hypot", "imul", "log", "log1p", "log10", "log2", "max", "min", "pow",
        "round", "sign", "sin", "sinh", "sqrt", "tan", "tanh", "trunc"]
KINDS = ["Uint8Array", "Int8Array", "Uint8ClampedArray", "Uint16Array", "Int16Array", "Uint32Array", "Int32Array",
         "Float32Array", "Float64Array", "BigInt64Array", "BigUint64Array"]


def counter(r, n):
    """A loop header over i from 0 below n: var or let, most often lowerable."""
    style = r.random()
    if style < 0.6:
        return "for (var i = 0; i < %d; i = i + 1)" % n
    if style < 0.75:
        return "for (let i = 0; i < %d; i = i + 1)" % n
    if style < 0.9:
        return "var i = 0; while (i < %d) { i = i + 1; } i = 0; while (i < %d) { i = i + 1;" % (n, n), True
    return "for (var i = 0; i < %d; i++)" % n


def loop(r, n, body):
    h = counter(r, n)
    if isinstance(h, tuple):
        return h[0] + " " + body + " }"
    return h + " { " + body + " }"


def gen_operators(r):
    a, b = r.choice(SPECIAL), r.choice(SPECIAL)
    op = r.choice(OPS)
    return ("var a = %s, b = %s, r = [], acc = 0;" % (a, b) +
            loop(r, r.randint(30, 120), "r[0] = a %s b; r[1] = b %s a; acc = acc + (i %s 3);" % (op, op, op)) +
            " out.push(show(r), show(acc));")


def gen_arrays(r):
    n = r.randint(30, 100)
    body = r.choice([
        "a[i] = i * 2;", "a[i + %d] = i;" % r.randint(1, 6), "a.push(i, -i);", "a.push(i); a[0] = a[0] + 1;",
        "a[a.length] = i;", "if (a.length < 40) a.push(i); else a[i % 40] = -i;",
        "a[i * %d] = i;" % r.randint(2, 9), "s = s + (a[i] === undefined ? 1 : 0);",
        "a[-1] = i; a[1.5] = i;", "s = s + a.length;", "var t = i * 3; a[i % 7] = t; s = s + t;",
        "let u = i + 1; a[0] = u; s = s + a[0];", "for (var j = 0; j < 40; j = j + 1) { s = s + j; } a[0] = s;",
    ])
    return "var a = [%s], s = 0;" % ", ".join(str(r.randint(0, 9)) for _ in range(r.randint(0, 5))) + \
        loop(r, n, body) + " out.push(show(a), show(s));"


def gen_typed(r):
    kind = r.choice(KINDS)
    big = kind.startswith("Big")
    val = r.choice(["i * 37.5", "-i", "i * 1000", "i / 3", "NaN", "Infinity", "i - 0.5"])
    if r.random() < 0.2:
        return ("var buf = new ArrayBuffer(16), u = new %s(buf), w = new Uint8Array(buf), s = 0;" % (kind if not big else "Int32Array") +
                loop(r, 60, "u[i % 2] = i * 77; w[3] = i; s = s + w[0] + u[0];") + " out.push(show(s), show(w));")
    if big:
        return ("var t = new %s(8), s = 0;" % kind + loop(r, 50, "s = s + (typeof t[i % 8]).length;") +
                " out.push(show(s), show(t.length));")
    return ("var t = new %s(%d), s = 0;" % (kind, r.randint(1, 16)) +
            loop(r, r.randint(30, 90), "t[i %% %d] = %s; s = s + t[i %% 5]; t[100] = 1;" % (r.randint(1, 20), val)) +
            " out.push(show(t), show(s));")


def gen_objects(r):
    setup = r.choice([
        "var o = {x: 1, y: 2};", "var o = Object.create({x: 5}); o.y = 1;", "var o = {x: undefined, y: 1};",
        "var o = {get x() { return 3; }, y: 1};", "var o = Object.freeze({x: 1, y: 2});",
        "var o = Object.seal({x: 1, y: 2});", "var o = {y: 1};", "var o = {x: 1, x: 2, y: 3};",
        "var o = {__proto__: {x: 9}, y: 1};", "var o = {x: 1, y: 2}; Object.defineProperty(o, 'y', {value: 2, writable: false, enumerable: true});",
    ])
    body = r.choice([
        "s = s + o.x;", "o.y = o.y + i;", "o.x = i; s = s + o.x;", "o['y'] = i * 2;", "o.z = i;",
        "var p = {k: i, j: i + 1}; s = s + p.k + p.j;", "var q = {k: i, k: 2, __proto__: null}; s = s + q.k;",
        "s = s + (o.x === undefined ? 1 : 2);", "o.y = o.y + 1; if (i == 40) o.w = 1;",
    ])
    return setup + " var s = 0;" + loop(r, r.randint(30, 90), body) + " out.push(show(o), show(s));"


def gen_math(r):
    m = r.choice(MATH)
    args = ", ".join(r.choice(["i", "i / 7", "-i", "0.5", "i - 40", "NaN", "-0", "Infinity"]) for _ in range(r.randint(1, 3)))
    extra = r.choice(["", "", " if (i == 40) Math.sqrt = function (v) { return -v; };",
                      " if (i == 45) Math.%s = Math.abs;" % m])
    pre = "var Math = {sqrt: function (v) { return 1; }, %s: function () { return 2; }};" % m if r.random() < 0.1 else ""
    return (pre + "var s = 0, last;" + loop(r, r.randint(30, 80), "last = Math.%s(%s); s = s + Math.sqrt(i);%s" % (m, args, extra)) +
            " out.push(show(last), show(s));")


def gen_strings(r):
    text = r.choice(["'abc'", "'h\\u00e9llo'", "'\\ud83d\\ude00x\\ud83d\\ude01'", "''", "'a\\u0000b'", "'\\u4e2d\\u6587'"])
    return ("var str = %s, s = 0, e = 0;" % text +
            loop(r, r.randint(30, 90), "s = (s * 31 + str.charCodeAt(i % 5)) | 0; e = e + (str === 'abc' ? 1 : 0) + str.length;") +
            " out.push(show(s), show(e));")


def gen_calls(r):
    fn = r.choice([
        "function f(p, q) { return p * 2 + (q === undefined ? 1 : q); }",
        "function f(p) { var t = p * p; if (t > 100) return t - 1; return t + k; }",
        "function f(p) { return p < 2 ? p : f(p - 1) + 1; }",
        "function f(p, q, z) { return z; }",
    ])
    body = r.choice([
        "s = s + f(i);", "s = s + f(i, 3);", "s = s + pt.m(i);", "s = s + f(i); if (i == 50) f = function (v) { return -v; };",
        "s = s + pt.m(i); if (i == 40) pt.m = function (v) { return 7; };", "k = k + 1; s = s + f(i);",
    ])
    return (fn + " var k = 3; var pt = {x: 2, m: function (v) { return this.x * v; }}; var s = 0;" +
            loop(r, r.randint(40, 100), body) + " out.push(show(s), show(k));")


def gen_control(r):
    kind = r.randrange(4)
    if kind == 0:
        return "var s = 0;" + loop(r, 100, "if (i == %d) break; s = s + i;" % r.randint(30, 90)) + " out.push(show(s));"
    if kind == 1:
        return ("var s = 0; try {" + loop(r, 100, "if (i == %d) throw new Error('at ' + i); s = s + i;" % r.randint(30, 90)) +
                "} catch (e) { out.push(e.message); } out.push(show(s));")
    if kind == 2:
        return ("function g() { var s = 0;" + loop(r, 100, "if (i == %d) return s; s = s + i;" % r.randint(30, 90)) +
                " return -1; } out.push(show(g()));")
    return ("var v = eval('var w = 0;" + loop(r, r.randint(30, 80), "w = w + i;").replace("'", "\\'") +
            "'); out.push(show(v), show(w));")


def gen_nested(r):
    """Inner loops writing plain or typed elements, then a read that stops
    fitting (a text element) in the same iteration: the iteration's writes
    must not count twice."""
    kind = r.choice(["[0, 0, 0, 0, 0, 0]", "new Int32Array(6)", "new Float64Array(6)", "new Uint8Array(6)",
                     "new Int16Array(6)", "[1.5, -0, NaN, 4, 5, 6]"])
    m = r.randint(2, 6)
    body = r.choice([
        "for (var j = 0; j < %d; j = j + 1) { a[j] = a[j] + i; } s = s + b[i];" % m,
        "for (var j = i %% %d; j < %d; j = j + 2) { a[j] = i * 3 - j; } s = s + a[i %% %d] + b[i];" % (m, m, m),
        "if (a[i %% %d] %% 2 === 0) { for (var j = 0; j < %d; j = j + 1) a[j] = a[j] + 1; } s = s + b[i];" % (m, m),
        "for (var j = 0; j < %d; j = j + 1) { a[j] = a[(j + 1) %% %d] - a[j] + i; }" % (m, m),
    ])
    return ("var a = %s, b = [], s = 0; for (var k = 0; k < 120; k++) b.push(k == %d ? 'x' : k);" % (kind, r.randint(35, 130)) +
            loop(r, r.randint(40, 110), body) + " out.push(show(a), show(s));")


def gen_props(r):
    """Property updates read back in the same iteration, through one object
    under two names or two objects, with a read that stops fitting midway."""
    setup = r.choice(["var o = {x: 0, y: 1, z: 0}, p = o;", "var o = {x: 0, y: 1, z: 0}, p = {x: 5, y: 2, z: 2};",
                      "var o = Object.freeze({x: 0, y: 1, z: 0}), p = o;", "var o = {x: 0, y: 'a', z: 0}, p = o;",
                      "var o = {y: 1, z: 0}, p = o;", "var o = {x: -0, y: NaN, z: 0}, p = [o][0];"])
    body = r.choice([
        "o.x = o.x + i; o.z = o.x % 7; s = s + p.x + b[i];",
        "o.x = i; p.z = o.x * 2; s = s + p.z + o.y + b[i];",
        "o.y = o.y - 1; o.x = o.y + b[i];",
        "o.x = o.x + 1; s = s + p.m(i) + b[i];",
    ])
    return (setup + " var b = [], s = 0; for (var k = 0; k < 120; k++) b.push(k == %d ? 'x' : k);" % r.randint(35, 130) +
            " p.m = function (v) { return this.x * v + this.z; };" +
            loop(r, r.randint(40, 110), body) + " out.push(show(o), show(p), show(s));")


def gen_endless(r):
    return "var z = 0; while (true) { z = z + 1; }"


GENERATORS = [gen_operators, gen_arrays, gen_typed, gen_objects, gen_math, gen_strings, gen_calls, gen_control,
              gen_nested, gen_props]


def program(r):
    parts = [r.choice(GENERATORS)(r) for _ in range(r.randint(1, 3))]
    return PRINTER + "var out = [];\n" + "\n".join("try { %s } catch (e) { out.push('caught ' + e); }" % p for p in parts) + \
        "\nprint(out.join('\\n'));\n"


def run_batch(tool, files, env):
    # The programs may loop for ever: each run gets js-run's step cap, which
    # stops it in both tiers at the same count.
    proc = subprocess.run([tool, "--batch", "--timeout", "60", "--step-limit", "50000000"],
                          input=("\n".join(files) + "\n").encode(),
                          capture_output=True, env=env)
    data = proc.stdout
    records, pos = [], 0
    while pos < len(data):
        nl = data.index(b"\n", pos)
        status, out_n, err_n = data[pos:nl].split(b" ")
        pos = nl + 1
        out = data[pos:pos + int(out_n)]
        pos += int(out_n)
        err = data[pos:pos + int(err_n)]
        pos += int(err_n)
        records.append((status, out, err))
    return records


def compiled_a_loop(err):
    """Whether a native attempt (from its "  regs " line on) reached the code
    generator and was not rejected before the next attempt began."""
    reached = False
    for line in err.split(b"\n") + [b"  regs "]:
        if line.startswith(b"  regs "):
            if reached:
                return True
            reached = False
        elif line.startswith(b"  [native] reached code generator"):
            reached = True
        elif line.startswith(b"tolvar core-js: native tier REJECTED"):
            reached = False
    return False


def strip_dump(err):
    keep = [l for l in err.split(b"\n") if not (l.startswith(b"tolvar core-js: tier-1 region") or l.startswith(b"  <")
                                                 or l.startswith(b"tolvar core-js: native tier")
                                                 or l.startswith(b"  [") or l.startswith(b"  regs "))]
    return b"\n".join(keep)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--count", type=int, default=1000)
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--out", default=None)
    ap.add_argument("--floor", type=float, default=60.0)
    ap.add_argument("--native-floor", type=float, default=0.0,
                    help="share of programs that must run a loop as machine code (both tiers on)")
    ap.add_argument("--seconds", type=float, default=0, help="repeat with new seeds for this long (a fuzz run)")
    args = ap.parse_args()
    seed = args.seed if args.seed is not None else int(time.time())
    out_dir = args.out or tempfile.mkdtemp(prefix="jit-diff-")
    os.makedirs(out_dir, exist_ok=True)
    deadline = time.time() + args.seconds
    failures = 0
    while True:
        r = random.Random(seed)
        files = []
        for n in range(args.count):
            path = os.path.join(out_dir, "p%04d.js" % n)
            with open(path, "w") as f:
                f.write(gen_endless(r) if r.random() < 0.002 else program(r))
            files.append(path)
        base = dict(os.environ)
        base.pop("TOLVAR_JIT_DEBUG", None)
        off = run_batch(args.tool, files, dict(base, TOLVAR_NO_JIT="1"))
        on = run_batch(args.tool, files, dict(base, TOLVAR_NO_NATIVE_JIT="1", TOLVAR_JIT_DEBUG="3"))
        both = run_batch(args.tool, files, dict(base, TOLVAR_JIT_DEBUG="2"))
        if len(off) != len(files) or len(on) != len(files) or len(both) != len(files):
            print("seed %d: batch ended early (%d, %d, %d records)" % (seed, len(off), len(on), len(both)))
            return 1
        tiered = 0
        native = 0
        for path, a, c in zip(files, off, both):
            if compiled_a_loop(c[2]):
                native += 1
            if a[0] != c[0] or a[1] != c[1] or a[2] != strip_dump(c[2]):
                failures += 1
                print("DIFF (both tiers) seed %d %s\n--- interpreter: %s\n%s\n--- tiers: %s\n%s" % (
                    seed, path, a[0].decode(), (a[1] + a[2]).decode(errors="replace")[:2000], c[0].decode(),
                    (c[1] + strip_dump(c[2])).decode(errors="replace")[:2000]))
        for path, a, b in zip(files, off, on):
            if a[0] == b"2":
                # A syntax error: the generator wrote a broken program.
                failures += 1
                print("SYNTAX seed %d %s: %s" % (seed, path, a[2].decode(errors="replace")[:300]))
            if b"tier-1 region" in b[2]:
                tiered += 1
            if a[0] != b[0] or a[1] != b[1] or a[2] != strip_dump(b[2]):
                failures += 1
                print("DIFF seed %d %s\n--- interpreter: %s\n%s\n--- tiers: %s\n%s" % (
                    seed, path, a[0].decode(), (a[1] + a[2]).decode(errors="replace")[:2000], b[0].decode(),
                    (b[1] + strip_dump(b[2])).decode(errors="replace")[:2000]))
        share = 100.0 * tiered / len(files)
        native_share = 100.0 * native / len(files)
        print("seed %d: %d programs, %d differ, %.1f%% reached a tier-up, %.1f%% ran a loop as machine code" % (
            seed, len(files), failures, share, native_share))
        if share < args.floor:
            print("fewer than %.1f%% of the programs reached a tier-up" % args.floor)
            return 1
        if native_share < args.native_floor:
            print("fewer than %.1f%% of the programs ran a loop as machine code" % args.native_floor)
            return 1
        if failures or time.time() >= deadline:
            break
        seed += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
