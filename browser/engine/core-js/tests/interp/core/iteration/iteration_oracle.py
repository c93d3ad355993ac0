#!/usr/bin/env python3
"""for-of against node, with the tiers on and off.

Each script of this folder (*.js) runs through node and through js-run twice,
once with TOLVAR_NO_JIT set and once with the tiers on; the three outputs must
be the same line for line.

usage: iteration_oracle.py --tool PATH/TO/js-run [--node node] [SCRIPT...]
Prints "N passed, M failed" and exits 1 on any difference.
"""
import argparse
import os
import pathlib
import subprocess
import sys


def run(cmd, env):
    r = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=120)
    return r.returncode, r.stdout


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--node", default="node")
    ap.add_argument("scripts", nargs="*")
    args = ap.parse_args()
    here = pathlib.Path(__file__).resolve().parent
    scripts = [pathlib.Path(s) for s in args.scripts] or sorted(here.glob("*.js"))
    passed = failed = 0
    for script in scripts:
        base = dict(os.environ)
        base.pop("TOLVAR_NO_JIT", None)
        _, wanted = run([args.node, str(script)], base)
        off = dict(base, TOLVAR_NO_JIT="1")
        for label, env in (("tiers off", off), ("tiers on", base)):
            code, got = run([args.tool, str(script)], env)
            if code == 0 and got == wanted:
                passed += 1
                continue
            failed += 1
            print(f"FAIL {script.name} ({label}, exit {code})")
            w, g = wanted.splitlines(), got.splitlines()
            for i in range(max(len(w), len(g))):
                a = w[i] if i < len(w) else "<none>"
                b = g[i] if i < len(g) else "<none>"
                if a != b:
                    print(f"  node:  {a}\n  ours:  {b}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
