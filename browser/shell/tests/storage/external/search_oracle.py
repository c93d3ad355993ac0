#!/usr/bin/env python3
"""SQLite as the oracle of the full-text searches.

Indexes page texts made from Debian's HTML documentation through
`browser-store --batch`, saves highlights and visits, decrypts browser.db with
the independent reader (sqlcipher_reader.py) and checks, for 30 queries, that
`rewind_search` and `highlight_list` answer the rows, order and snippets that
Debian's sqlite3 gives for the same statements on the copy (the match
expression rebuilt here by the same rule), and that `memory_search`'s `dims`
and `score`, recomputed here in single precision from sqlite3's bm25 values,
the rows and the pinned now, agree to 1e-6 and come in score order.

usage: search_oracle.py BROWSER_STORE [PAGES]
"""
import json
import math
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import doc_pages  # noqa: E402

READER = os.path.join(HERE, "sqlcipher_reader.py")
NOW = 1_700_000_000_000
DAY = 86_400_000
FAILURES = []

QUERIES = [
    "function", "Functions", "return value", "iterator's", "std::vector", '"exception"', "lambda OR class",
    "NOT thread", "café", "naïve", "ÜBER", "unicode", "import-module", "file.open()", "list comprehension",
    "sort", "sorting", "allocate memory", "template<class T>", "async await", "dict keys", "string format",
    "regular expression", "socket", "datetime", "hash table", "thread", "mutex lock", "errno", "zzzznotfound",
]


def check(condition, message):
    if not condition:
        FAILURES.append(message)
        print("FAIL:", message, file=sys.stderr)


def clean_env():
    env = dict(os.environ)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    env["XDG_RUNTIME_DIR"] = "/nonexistent"
    return env


def store(tool, data_dir, lines, now=NOW):
    proc = subprocess.run([tool, "--now", str(now), "--batch", data_dir], input="".join(l + "\n" for l in lines),
                          capture_output=True, text=True, check=True, env=clean_env())
    return proc.stdout.splitlines()


def fts_query(query):
    """The match expression: pieces between characters that are neither
    alphabetic nor numeric, lower-cased, quoted, joined by one space."""
    pieces, cur = [], ""
    for ch in query:
        if ch.isalpha() or ch.isnumeric():
            cur += ch
        else:
            if cur:
                pieces.append(cur)
            cur = ""
    if cur:
        pieces.append(cur)
    return " ".join('"' + p.lower() + '"' for p in pieces)


def lit(text):
    return "'" + text.replace("'", "''") + "'"


def sql_rows(db, sql):
    out = subprocess.run(["sqlite3", "-batch", "-json", db], input=sql + ";\n", capture_output=True, text=True)
    check(out.returncode == 0, f"sqlite3 failed on {sql}: {out.stderr}")
    return json.loads(out.stdout or "[]")


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def build(tool, data_dir, count):
    docs = doc_pages.pages(count)
    check(len(docs) >= min(count, 500), f"only {len(docs)} documentation pages")
    batches = 4
    for b in range(batches):
        lines = ["index_page_text " + json.dumps({"url": u, "title": t, "body": body})
                 for u, t, body in docs[b::batches]]
        store(tool, data_dir, lines, now=NOW - b * 9 * DAY)
    lines = []
    for i, (url, title, body) in enumerate(docs[::7]):
        lines += ["history_add " + json.dumps({"url": url, "title": title})] * (1 + i % 6)
        if i % 4 == 0:
            lines.append("history_mark_typed " + json.dumps({"url": url}))
    for i, (url, title, body) in enumerate(docs[::11]):
        words = body.split()
        text = " ".join(words[10 + i % 7: 30 + i % 13])
        lines.append("highlight_save " + json.dumps({"url": url, "title": title, "text": text,
                                                     "context": " ".join(words[:12])}))
    store(tool, data_dir, lines, now=NOW - DAY)
    return docs


def check_rewind_and_highlights(tool, data_dir, copy):
    lines = []
    for q in QUERIES:
        lines.append("rewind_search " + json.dumps({"query": q, "limit": 12}))
        lines.append("highlight_list " + json.dumps({"query": q, "limit": 10}))
    answers = store(tool, data_dir, lines)
    for i, q in enumerate(QUERIES):
        expr = fts_query(q)
        got = json.loads(answers[2 * i])
        if not expr:
            check(got == [], f"rewind_search {q!r}: {got}")
            continue
        want = sql_rows(copy, "SELECT p.url AS url, p.title AS title, "
                              "snippet(page_text, 2, '\u2039', '\u203a', '\u2026', 14) AS snippet, "
                              "m.favicon AS favicon, p.visited_at AS visitedAt FROM page_text p "
                              "LEFT JOIN history_meta m ON m.url = p.url "
                              f"WHERE page_text MATCH {lit(expr)} ORDER BY rank LIMIT 12")
        check(got == want, f"rewind_search {q!r}: {len(got)} rows != {len(want)} rows")
        got = json.loads(answers[2 * i + 1])
        want = sql_rows(copy, "SELECT id, url, title, text, context, favicon, created_at AS createdAt "
                              f"FROM highlight_text WHERE highlight_text MATCH {lit(expr)} ORDER BY rank LIMIT 10")
        check(got == want, f"highlight_list {q!r}: {len(got)} rows != {len(want)} rows")
    return sum(1 for i in range(len(QUERIES)) if json.loads(answers[2 * i]))


def host_of(url):
    rest = url.split("://", 1)[1] if "://" in url else url
    for sep in "/?#":
        rest = rest.split(sep, 1)[0]
    rest = rest.rsplit("@", 1)[-1].split(":", 1)[0]
    while rest.startswith("www."):
        rest = rest[4:]
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in rest)


def expected_hits(copy, expr, limit, weights):
    total = sql_rows(copy, "SELECT COALESCE(SUM(visit_count), 0) AS t FROM history_meta")[0]["t"]
    sites = {}
    for r in sql_rows(copy, "SELECT url, visit_count FROM history_meta"):
        sites[host_of(r["url"])] = sites.get(host_of(r["url"]), 0) + r["visit_count"]
    count = min(max(8 * limit, 40), 400)
    rows = sql_rows(copy, "SELECT p.url AS url, p.visited_at AS v, bm25(page_text) AS bm, m.visit_count AS vc, "
                          "m.typed_count AS tc, (SELECT COUNT(*) FROM highlight_text h WHERE h.url = p.url) AS h "
                          "FROM page_text p LEFT JOIN history_meta m ON m.url = p.url "
                          f"WHERE page_text MATCH {lit(expr)} ORDER BY rank LIMIT {count}")
    w = [f32(x) for x in weights]
    s = f32(f32(f32(w[0] + w[1]) + w[2]) + w[3])
    w = [f32(x / s) for x in w] if s > 1.1920929e-7 else [f32(0.55), f32(0.20), f32(0.17), f32(0.08)]
    hits = {}
    for r in rows:
        rr = f32(max(-r["bm"], 0.0))
        rel = f32(rr / f32(rr + 4))
        age = NOW - r["v"]
        rec = 1.0 if age <= 0 else f32(2.0 ** f32(f32(f32(age) / f32(DAY)) / -14.0))

        def share(n, k, factor):
            n = n or 0
            return f32(f32(factor * f32(n)) / f32(f32(n) + k)) if n >= 1 else 0.0
        eng = f32(f32(share(r["vc"], 4, f32(0.45)) + share(r["tc"], 2, f32(0.30))) + share(r["h"], 2, f32(0.25)))
        eng = min(max(eng, 0.0), 1.0)
        aff = 0.0 if total <= 0 else min(f32(math.sqrt(max(f32(f32(sites.get(host_of(r["url"]), 0)) / f32(total)),
                                                           0.0))), 1.0)
        score = f32(f32(w[3] * aff) + f32(f32(w[2] * eng) + f32(f32(w[1] * rec) + f32(w[0] * rel))))
        hits[r["url"]] = {"relevance": rel, "recency": rec, "engagement": eng, "affinity": aff, "score": score}
    return hits


def check_memory(tool, data_dir, copy):
    cases = [(q, 10, None) for q in QUERIES[:15]] + [(q, 5, [1, 2, 0.5, 0.25]) for q in QUERIES[15:]]
    lines = ["memory_search " + json.dumps({"query": q, "limit": limit,
                                            "weights": None if w is None else dict(zip(
                                                ["relevance", "recency", "engagement", "affinity"], w))})
             for q, limit, w in cases]
    answers = store(tool, data_dir, lines)
    for (q, limit, w), answer in zip(cases, answers):
        got = json.loads(answer)
        expr = fts_query(q)
        if not expr:
            check(got == [], f"memory_search {q!r}: {got}")
            continue
        want = expected_hits(copy, expr, limit, w or [0.55, 0.20, 0.17, 0.08])
        check(len(got) == min(limit, len(want)), f"memory_search {q!r}: {len(got)} hits of {len(want)}")
        for i, hit in enumerate(got):
            exp = want.get(hit["url"])
            if exp is None:
                check(False, f"memory_search {q!r}: unexpected {hit['url']}")
                continue
            for key in ("relevance", "recency", "engagement", "affinity"):
                check(abs(hit["dims"][key] - exp[key]) <= 1e-6, f"{q!r} {hit['url']} {key}: "
                                                                 f"{hit['dims'][key]} != {exp[key]}")
            check(abs(hit["score"] - exp["score"]) <= 1e-6, f"{q!r} {hit['url']} score {hit['score']} != {exp['score']}")
            if i:
                check(got[i - 1]["score"] >= hit["score"], f"{q!r}: not in score order at {i}")
        best = sorted((v["score"] for v in want.values()), reverse=True)[:limit]
        check(all(abs(a["score"] - b) <= 1e-6 for a, b in zip(got, best)), f"{q!r}: not the best scores")


def main():
    tool = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 520
    if not doc_pages.doc_files():
        print("search oracle skipped: no Debian HTML documentation installed")
        return 0
    with tempfile.TemporaryDirectory(prefix="tolvar-search-oracle-") as tmp:
        data_dir = os.path.join(tmp, "data")
        docs = build(tool, data_dir, count)
        key = open(os.path.join(data_dir, ".dbkey")).read().strip()
        copy = os.path.join(tmp, "plain.db")
        result = subprocess.run([sys.executable, READER, key, os.path.join(data_dir, "browser.db"), copy],
                                capture_output=True, text=True)
        check(result.returncode == 0, f"reader: {result.stderr}")
        answered = check_rewind_and_highlights(tool, data_dir, copy)
        check(answered >= 20, f"only {answered} queries found pages")
        check_memory(tool, data_dir, copy)
        print(f"{len(docs)} pages, {len(QUERIES)} queries ({answered} with pages)")
    if FAILURES:
        print(f"{len(FAILURES)} check(s) failed", file=sys.stderr)
        return 1
    print("search oracle checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
