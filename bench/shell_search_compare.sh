#!/bin/bash
# The shell's full-text searches over 10,000 pages made from Debian's HTML
# documentation (cppreference-doc-en-html, python3-doc) and 2,000 highlights:
# 200 queries each of rewind_search, highlight_list, memory_search and
# ask_reading through `browser-store --batch` on the encrypted browser.db,
# beside Debian's sqlite3 running the same full-text statements (the candidate
# statements for the memory and ask searches) on a decrypted copy, in one
# hyperfine run with each side's start-up measured alone and subtracted.
# Goals: rewind_search and highlight_list within 1.5x, memory_search and
# ask_reading within 3x. Then word-diff on two 200,000-character texts beside
# `diff --minimal` on their word-per-line files (goal within 2x), and the
# summariser's peak memory on a pair past the 4,000-edit bound.
#
# PAGES sets another corpus size (default 10000).
#
# usage: [PAGES=N] [RUNS=N] bench/shell_search_compare.sh <build dir>
set -euo pipefail
build=$(realpath "${1:-build}")
here=$(cd "$(dirname "$0")/.." && pwd)
base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/tolvar-search-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/no-bus
unset DBUS_SESSION_BUS_ADDRESS

python3 - "$work" "$here/browser/shell/tests/storage/external" "${PAGES:-10000}" <<'PY'
import json, random, sys
work, lib, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
sys.path.insert(0, lib)
import doc_pages, search_oracle
rng = random.Random(84)
docs = doc_pages.pages(min(count, 5000))
pages = [(u, t, b) for u, t, b in docs] + [(u + "?copy", t, b) for u, t, b in docs]
pages = pages[:count]
with open(f"{work}/fill.txt", "w") as f:
    for u, t, b in pages:
        f.write("index_page_text " + json.dumps({"url": u, "title": t, "body": b}) + "\n")
    for i, (u, t, b) in enumerate(pages[::5][:count // 5]):
        words = b.split()
        f.write("highlight_save " + json.dumps({"url": u, "title": t, "text": " ".join(words[5 + i % 9: 25 + i % 17]),
                                                "context": " ".join(words[:10])}) + "\n")
    for i, (u, t, b) in enumerate(pages[::3]):
        f.write(("history_add " + json.dumps({"url": u, "title": t}) + "\n") * (1 + i % 4))
pool = [q for q in search_oracle.QUERIES if search_oracle.fts_query(q)] + [
    "vector insert", "exception handling", "open file", "class method", "string split", "memory order"]
queries = [rng.choice(pool) for _ in range(200)]
asks = ["how do I " + q + "?" for q in queries]
lit = search_oracle.lit
snip14 = "snippet(page_text, 2, '\u2039', '\u203a', '\u2026', 14)"
snip16 = "snippet(page_text, 2, '\u2039', '\u203a', '\u2026', 16)"
stop = {"how", "do", "i"}
def or_expr(question):
    terms = [p.lower() for p in search_oracle.fts_query(question).replace('"', "").split(" ")
             if len(p.encode()) >= 2 and p.lower() not in stop]
    return " OR ".join('"' + t + '"' for t in terms)
sides = {
    "rewind": (lambda q: "rewind_search " + json.dumps({"query": q, "limit": 20}),
               lambda q: f"SELECT p.url, p.title, {snip14} AS snip, m.favicon, p.visited_at FROM page_text p "
                         f"LEFT JOIN history_meta m ON m.url = p.url WHERE page_text MATCH {lit(search_oracle.fts_query(q))} "
                         "ORDER BY rank LIMIT 20;"),
    "highlight": (lambda q: "highlight_list " + json.dumps({"query": q, "limit": 20}),
                  lambda q: "SELECT id, url, title, text, context, favicon, created_at FROM highlight_text "
                            f"WHERE highlight_text MATCH {lit(search_oracle.fts_query(q))} ORDER BY rank LIMIT 20;"),
    "memory": (lambda q: "memory_search " + json.dumps({"query": q, "limit": 10}),
               lambda q: f"SELECT p.url, p.title, {snip14} AS snip, p.visited_at, bm25(page_text) AS bm, m.favicon, "
                         "m.visit_count, m.typed_count FROM page_text p LEFT JOIN history_meta m ON m.url = p.url "
                         f"WHERE page_text MATCH {lit(search_oracle.fts_query(q))} ORDER BY rank LIMIT 80;"),
    "ask": (lambda q: "ask_reading " + json.dumps({"question": q}),
            lambda q: f"SELECT p.url, p.title, p.body, {snip16} AS snip, m.favicon, p.visited_at FROM page_text p "
                      f"LEFT JOIN history_meta m ON m.url = p.url WHERE page_text MATCH {lit(or_expr(q))} "
                      "ORDER BY rank LIMIT 8; SELECT url, title, text, favicon, created_at FROM highlight_text "
                      f"WHERE highlight_text MATCH {lit(or_expr(q))} ORDER BY rank LIMIT 6;"),
}
for name, (ours, theirs) in sides.items():
    qs = asks if name == "ask" else queries
    open(f"{work}/{name}.txt", "w").write("".join(ours(q) + "\n" for q in qs))
    open(f"{work}/{name}.sql", "w").write("".join(theirs(q) + "\n" for q in qs))
# Two 200,000-character texts: 300 replacements, insertions and deletions of words.
vocab = [f"w{i}" for i in range(2000)]
old = []
while sum(len(w) + 1 for w in old) < 200000:
    old.append(rng.choice(vocab))
new = list(old)
for _ in range(300):
    at = rng.randrange(len(new))
    kind = rng.randrange(3)
    if kind == 0: new.insert(at, rng.choice(vocab))
    elif kind == 1: del new[at]
    else: new[at] = rng.choice(vocab)
open(f"{work}/old.txt", "w").write(" ".join(old)[:200000])
open(f"{work}/new.txt", "w").write(" ".join(new)[:200000])
open(f"{work}/old.lines", "w").write("\n".join(" ".join(old)[:200000].split()) + "\n")
open(f"{work}/new.lines", "w").write("\n".join(" ".join(new)[:200000].split()) + "\n")
# Past the bound: two unrelated texts of 20,000 words.
open(f"{work}/far_old.txt", "w").write(" ".join(f"a{i}" for i in range(20000)))
open(f"{work}/far_new.txt", "w").write(" ".join(f"b{i}" for i in range(20000)))
PY

"$build/tools/browser-store" --now 1700000000000 --batch "$work/data" < "$work/fill.txt" > /dev/null 2>&1
python3 "$here/browser/shell/tests/storage/external/sqlcipher_reader.py" "$(cat "$work/data/.dbkey")" \
  "$work/data/browser.db" "$work/plain.db"
echo "pages: $(sqlite3 "$work/plain.db" 'SELECT count(*) FROM page_text'), highlights:" \
  "$(sqlite3 "$work/plain.db" 'SELECT count(*) FROM highlight_text')"

store="$build/tools/browser-store --now 1700000000000 --batch $work/data"
args=()
for name in rewind highlight memory ask; do
  args+=(-n "tolvar-$name" "$store < $work/$name.txt > /dev/null 2>&1")
  args+=(-n "sqlite3-$name" "sqlite3 -batch $work/plain.db < $work/$name.sql > /dev/null")
done
hyperfine --warmup 1 --runs ${RUNS:-5} --export-json "$work/result.json" "${args[@]}" \
  -n tolvar-start "$store < /dev/null > /dev/null 2>&1" \
  -n sqlite3-start "sqlite3 -batch $work/plain.db < /dev/null > /dev/null" \
  -n word-diff "$build/tools/word-diff $work/old.txt $work/new.txt > /dev/null" \
  -n diff-minimal "diff --minimal $work/old.lines $work/new.lines > /dev/null || true"
python3 - "$work/result.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
for name, goal in [("rewind", 1.5), ("highlight", 1.5), ("memory", 3), ("ask", 3)]:
    ours = r["tolvar-" + name] - r["tolvar-start"]
    theirs = r["sqlite3-" + name] - r["sqlite3-start"]
    print(f"200 {name}: browser-store {ours * 1000:.1f} ms, sqlite3 {theirs * 1000:.1f} ms, "
          f"ratio {ours / theirs:.2f}x (goal {goal}x)")
print(f"word-diff {r['word-diff'] * 1000:.1f} ms, diff --minimal {r['diff-minimal'] * 1000:.1f} ms, "
      f"ratio {r['word-diff'] / r['diff-minimal']:.2f}x (goal 2x)")
PY
peak=$( { /usr/bin/time -f "%M" "$build/tools/word-diff" "$work/far_old.txt" "$work/far_new.txt" > /dev/null; } 2>&1 )
base_rss=$( { /usr/bin/time -f "%M" "$build/tools/word-diff" "$work/old.txt" "$work/old.txt" > /dev/null; } 2>&1 )
echo "word-diff peak resident memory past the bound (D 4,000): ${peak} KiB (same-text run: ${base_rss} KiB)"
