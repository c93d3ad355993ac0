#!/bin/bash
# 200 address-bar searches (history_search, limit 8) over 50,000 history summary
# rows: through `browser-store --batch` on the encrypted browser.db, and the same
# statement in Debian's sqlite3 on a decrypted copy (tests/storage/external's reader),
# in one hyperfine run. Each side's start-up alone (no queries) is measured too
# and subtracted; the ratio of the remaining times is printed (goal: within 1.5x).
# The data lives on tmpfs when there is one: filling it commits 100,000 times.
#
# usage: bench/shell_storage_compare.sh <build dir>
set -euo pipefail
build=$(realpath "${1:-build}")
here=$(cd "$(dirname "$0")/.." && pwd)
base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/tolvar-storage-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/no-bus
unset DBUS_SESSION_BUS_ADDRESS

python3 - "$work" <<'PY'
import json, random, sys
work = sys.argv[1]
rng = random.Random(22105)
words = ["news", "rust", "garden", "recipe", "travel", "python", "music", "weather", "50%", "a_c", "docs", "shop"]
with open(f"{work}/fill.txt", "w") as f:
    for i in range(50000):
        w = rng.choice(words)
        f.write("history_add " + json.dumps({"url": f"https://site{i % 997}.example/{w}/{i}",
                                             "title": f"{w.title()} page {i}"}) + "\n")
queries = [rng.choice(words)[: rng.randint(1, 4)] for _ in range(200)]
with open(f"{work}/queries.txt", "w") as f:
    for q in queries:
        f.write("history_search " + json.dumps({"query": q, "limit": 8}) + "\n")
score = "(visit_count + typed_count * 3.0) * (1.0 / ((?3 - last_visit) / 86400000.0 + 1.0)) AS score"
with open(f"{work}/queries.sql", "w") as f:
    f.write(".parameter set ?2 8\n.parameter set ?3 1700000000000\n")
    for q in queries:
        pattern = "%" + q.replace("%", "\\%") + "%"
        f.write(".parameter set ?1 '" + pattern.replace("'", "''") + "'\n")
        f.write("SELECT url, title, favicon, visit_count, last_visit, " + score + " FROM history_meta "
                "WHERE url LIKE ?1 ESCAPE '\\' OR title LIKE ?1 ESCAPE '\\' ORDER BY score DESC LIMIT ?2;\n")
PY

"$build/tools/browser-store" --now 1700000000000 --batch "$work/data" < "$work/fill.txt" > /dev/null 2>&1
python3 "$here/browser/shell/tests/storage/external/sqlcipher_reader.py" "$(cat "$work/data/.dbkey")" \
  "$work/data/browser.db" "$work/plain.db"
echo "history_meta rows: $(sqlite3 "$work/plain.db" 'SELECT count(*) FROM history_meta')"

store="$build/tools/browser-store --now 1700000000000 --batch $work/data"
hyperfine --warmup 2 --runs ${RUNS:-10} --export-json "$work/result.json" \
  -n tolvar "$store < $work/queries.txt > /dev/null 2>&1" \
  -n tolvar-start "$store < /dev/null > /dev/null 2>&1" \
  -n sqlite3 "sqlite3 -batch $work/plain.db < $work/queries.sql > /dev/null" \
  -n sqlite3-start "sqlite3 -batch $work/plain.db < /dev/null > /dev/null"
python3 - "$work/result.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
ours = r["tolvar"] - r["tolvar-start"]
theirs = r["sqlite3"] - r["sqlite3-start"]
print(f"200 searches: browser-store {ours * 1000:.1f} ms, sqlite3 {theirs * 1000:.1f} ms, ratio {ours / theirs:.2f}x")
PY
