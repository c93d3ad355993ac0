"""HPACK round trips with python3-hpack.

  hpack_oracle.py gen OUT     writes header blocks encoded by python3-hpack (one
                              encoder, so indexing and size updates carry over
                              from block to block) with the lists they hold
  hpack_oracle.py check IN    decodes blocks encoded by our encoder (each on its
                              own) and compares them with their lists

Line format: block hex, then one TAB-separated "namehex:valuehex" per field.
"""
import random
import sys

import hpack

NAMES = ["content-type", "x-custom", "set-cookie", "date", "x-unicode", "cache-control", "location", "etag",
         "x-a", "server", ":status", "vary", "link"]
WORDS = ["gzip", "text/html; charset=utf-8", "café", "日本語のテキスト", "ünïcödé", "no-cache", "max-age=3600",
         "https://example.org/a/b?c=d", "é" * 40, "x" * 300, "", "Mon, 21 Oct 2013 20:13:21 GMT", "\u20ac\u00a3\u00a5",
         "~!@#$%^&*()_+", "emoji \U0001F600"]


def line(block, fields):
    return block.hex() + "".join("\t%s:%s" % (n.encode().hex(), v.encode().hex()) for n, v in fields)


def gen(out):
    rng = random.Random(7541)
    encoder = hpack.Encoder()
    lines = []
    for i in range(400):
        if rng.random() < 0.1:
            encoder.header_table_size = rng.choice([0, 256, 1024, 4096])
        fields = [(rng.choice(NAMES), rng.choice(WORDS) + (str(rng.randrange(5)) if rng.random() < 0.3 else ""))
                  for _ in range(rng.randrange(1, 9))]
        huffman = rng.random() < 0.7
        sensitive = [(n, v, rng.random() < 0.1) for n, v in fields]
        block = encoder.encode([hpack.HeaderTuple(n, v) if not s else hpack.NeverIndexedHeaderTuple(n, v)
                                for n, v, s in sensitive], huffman=huffman)
        lines.append(line(block, fields))
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


def check(path):
    passed = failed = 0
    for text in open(path).read().splitlines():
        parts = text.split("\t")
        expected = [tuple(bytes.fromhex(h).decode() for h in p.split(":")) for p in parts[1:]]
        got = hpack.Decoder().decode(bytes.fromhex(parts[0]), raw=False)
        if [tuple(g) for g in got] == expected:
            passed += 1
        else:
            failed += 1
            print("mismatch:", got, expected)
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    if sys.argv[1] == "gen":
        gen(sys.argv[2])
    else:
        sys.exit(check(sys.argv[2]))
