#!/usr/bin/env python3
"""Debian's lodash under the baseline tier.

Runs lodash.js followed by lodash_workload.js (array, collection, object, math
and string functions over generated data in loops) through js-run with the
tiers off (TOLVAR_NO_JIT=1) and on, which must print the same; and through
node, which must print the same but for the line numbers listed in
departures.txt (one "LINE reason" a line; # starts a comment).

usage: lodash_check.py --tool build/tools/js-run [--lodash /usr/share/javascript/lodash/lodash.js]
"""
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--lodash", default="/usr/share/javascript/lodash/lodash.js")
    args = ap.parse_args()
    if not os.path.exists(args.lodash):
        print("lodash not installed (libjs-lodash): " + args.lodash)
        return 1
    workload = open(os.path.join(HERE, "lodash_workload.js")).read()
    with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as f:
        f.write(open(args.lodash).read() + "\n" + workload)
        script = f.name
    env = dict(os.environ)
    env.pop("TOLVAR_JIT_DEBUG", None)
    off = subprocess.run([args.tool, script], capture_output=True, env=dict(env, TOLVAR_NO_JIT="1"))
    on = subprocess.run([args.tool, script], capture_output=True, env=dict(env, TOLVAR_NO_NATIVE_JIT="1"))
    both = subprocess.run([args.tool, script], capture_output=True, env=env)
    os.unlink(script)
    failed = False
    if (off.returncode, off.stdout, off.stderr) != (both.returncode, both.stdout, both.stderr):
        print("both tiers and no tiers differ")
        failed = True
    if (off.returncode, off.stdout, off.stderr) != (on.returncode, on.stdout, on.stderr):
        print("tiers on and off differ")
        failed = True
    node_src = ("globalThis._ = require(%r); globalThis.print = (s) => console.log(s);\n" % args.lodash) + workload
    node = subprocess.run(["node", "-e", node_src], capture_output=True)
    departures = set()
    for line in open(os.path.join(HERE, "departures.txt")):
        line = line.split("#", 1)[0].strip()
        if line:
            departures.add(int(line.split()[0]))
    ours, theirs = off.stdout.decode().split("\n"), node.stdout.decode().split("\n")
    if len(ours) != len(theirs):
        print("line counts differ from node: %d and %d" % (len(ours), len(theirs)))
        failed = True
    for n, (a, b) in enumerate(zip(ours, theirs), 1):
        if a != b and n not in departures:
            print("line %d: %r, node %r" % (n, a, b))
            failed = True
    print("%d lines compared" % len(ours))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
