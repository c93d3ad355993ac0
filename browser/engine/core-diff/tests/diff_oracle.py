#!/usr/bin/env python3
"""GNU diff as the oracle of word-diff's totals.

Generates pairs of texts over a 50-word vocabulary (0 to 20,000 words, random
insertions, deletions, replacements and white-space-only changes), runs
`word-diff OLD NEW` and `diff --minimal` on the one-word-per-line files, and
checks: when diff's "<" and ">" lines add up to at most 4,000, word-diff's
removed and added totals equal them; above that the answer is the whole-text
replacement (every old word removed, every new word added, ratio 1).

usage: diff_oracle.py WORD_DIFF [PAIRS] [SEED]
"""
import json
import os
import random
import subprocess
import sys
import tempfile

VOCAB = [f"w{i}" for i in range(50)]
SPACES = [" ", "  ", "\t", "\n", " \n ", "\u00a0", "\u3000"]


def spaced(words, rng):
    return "".join(w + rng.choice(SPACES) for w in words)


def edited(words, rng):
    out = list(words)
    edits = int(10 ** rng.uniform(0, 4.2)) if rng.random() < 0.9 else 0
    for _ in range(edits):
        kind = rng.randrange(3)
        at = rng.randrange(len(out) + 1)
        if kind == 0 or not out:
            out.insert(at, rng.choice(VOCAB))
        elif kind == 1:
            del out[min(at, len(out) - 1)]
        else:
            out[min(at, len(out) - 1)] = rng.choice(VOCAB)
    return out


def main():
    word_diff = sys.argv[1]
    pairs = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 84)
    failures = bounded = 0
    with tempfile.TemporaryDirectory() as tmp:
        paths = {name: os.path.join(tmp, name) for name in ("old", "new", "old.lines", "new.lines")}
        for i in range(pairs):
            n = rng.choice([0, rng.randrange(1, 50), rng.randrange(0, 20001), rng.randrange(10000, 20001)])
            old = [rng.choice(VOCAB) for _ in range(n)]
            new = edited(old, rng)
            for name, words in (("old", old), ("new", new)):
                with open(paths[name], "w", encoding="utf-8") as f:
                    f.write(spaced(words, rng))
                with open(paths[name + ".lines"], "w", encoding="utf-8") as f:
                    f.write("".join(w + "\n" for w in words))
            diff = subprocess.run(["diff", "--minimal", paths["old.lines"], paths["new.lines"]],
                                  capture_output=True, text=True)
            lines = diff.stdout.splitlines()
            removed = sum(1 for line in lines if line.startswith("<"))
            added = sum(1 for line in lines if line.startswith(">"))
            got = json.loads(subprocess.run([word_diff, paths["old"], paths["new"]], capture_output=True,
                                            text=True, check=True).stdout)
            if removed + added <= 4000 or not old or not new:
                bounded += 1
                want = (removed, added)
            else:
                want = (len(old), len(new))
                if got["changedRatio"] != 1 or len(got["snippets"]) != 1:
                    print(f"pair {i}: expected the whole-text replacement, got {got['snippets'][:1]}")
                    failures += 1
            if (got["removedWords"], got["addedWords"]) != want:
                print(f"pair {i}: {len(old)} -> {len(new)} words: word-diff removed/added "
                      f"{got['removedWords']}/{got['addedWords']}, expected {want[0]}/{want[1]}")
                failures += 1
    print(f"{pairs} pairs, {bounded} within the bound, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
