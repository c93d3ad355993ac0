#!/usr/bin/env python3
"""Checks the shell's encrypted databases from outside the library.

    external_check.py BROWSER_STORE

Writes rows through every writing command of `browser-store` (and the engine's
script storage), then decrypts browser.db and engine-sites.db with the
independent reader (sqlcipher_reader.py) and checks the copies with Debian's
sqlite3: integrity, the schema as designed, the journal modes in the headers,
every written row, a refused wrong key, an unreadable original, and the history
queries against the same statements run by sqlite3 with the same "now".
"""
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
READER = os.path.join(HERE, "sqlcipher_reader.py")
NOW = 1_700_000_000_000
FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)
        print("FAIL:", message, file=sys.stderr)


def store(tool, data_dir, *lines, now=NOW):
    """Runs `browser-store --batch` over COMMAND JSON lines; the answers."""
    proc = subprocess.run([tool, "--now", str(now), "--batch", data_dir], input="".join(l + "\n" for l in lines),
                          capture_output=True, text=True, check=True, env=clean_env())
    return proc.stdout.splitlines()


def clean_env():
    env = dict(os.environ)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)  # the key file, at once
    env["XDG_RUNTIME_DIR"] = "/nonexistent"
    return env


def sqlite(db, sql):
    return subprocess.run(["sqlite3", "-batch", db, sql], capture_output=True, text=True)


def decrypt(key, path, out):
    return subprocess.run([sys.executable, READER, key, path, out], capture_output=True, text=True)


SCHEMA = {
    "settings": [("key", "TEXT", 0, None, 1), ("value", "TEXT", 1, None, 0)],
    "sessions": [("win_label", "TEXT", 0, None, 1), ("data", "TEXT", 1, None, 0),
                 ("updated_at", "INTEGER", 1, None, 0), ("orphan", "INTEGER", 1, "0", 0)],
    "history": [("id", "INTEGER", 0, None, 1), ("url", "TEXT", 1, None, 0), ("title", "TEXT", 1, "''", 0),
                ("visited_at", "INTEGER", 1, None, 0)],
    "history_meta": [("url", "TEXT", 0, None, 1), ("title", "TEXT", 1, "''", 0), ("favicon", "TEXT", 0, None, 0),
                     ("visit_count", "INTEGER", 1, "0", 0), ("last_visit", "INTEGER", 1, "0", 0),
                     ("typed_count", "INTEGER", 1, "0", 0)],
    "bookmarks": [("id", "TEXT", 0, None, 1), ("parent_id", "TEXT", 0, None, 0), ("idx", "INTEGER", 1, "0", 0),
                  ("url", "TEXT", 0, None, 0), ("title", "TEXT", 1, None, 0), ("favicon", "TEXT", 0, None, 0),
                  ("created_at", "INTEGER", 1, None, 0)],
    "downloads": [("id", "TEXT", 0, None, 1), ("url", "TEXT", 1, None, 0), ("path", "TEXT", 1, None, 0),
                  ("started_at", "INTEGER", 1, None, 0), ("finished_at", "INTEGER", 0, None, 0),
                  ("success", "INTEGER", 0, None, 0)],
    "research_projects": [("id", "TEXT", 0, None, 1), ("name", "TEXT", 1, None, 0),
                          ("color", "TEXT", 1, "'indigo'", 0), ("description", "TEXT", 1, "''", 0),
                          ("created_at", "INTEGER", 1, None, 0)],
    "research_pages": [("id", "INTEGER", 0, None, 1), ("project_id", "TEXT", 1, None, 0), ("url", "TEXT", 1, None, 0),
                       ("title", "TEXT", 1, "''", 0), ("domain", "TEXT", 1, "''", 0), ("favicon", "TEXT", 0, None, 0),
                       ("first_visited", "INTEGER", 1, None, 0), ("last_visited", "INTEGER", 1, None, 0),
                       ("visit_count", "INTEGER", 1, "1", 0), ("dwell_ms", "INTEGER", 1, "0", 0)],
    "research_clippings": [("id", "TEXT", 0, None, 1), ("project_id", "TEXT", 1, None, 0),
                           ("page_url", "TEXT", 1, None, 0), ("page_title", "TEXT", 1, "''", 0),
                           ("text", "TEXT", 1, None, 0), ("note", "TEXT", 1, "''", 0),
                           ("created_at", "INTEGER", 1, None, 0)],
}
INDEXES = {
    "idx_history_url": ("history", [("url", 0)]),
    "idx_history_time": ("history", [("visited_at", 1)]),
    "idx_bookmarks_url": ("bookmarks", [("url", 0)]),
    "idx_rpages_project": ("research_pages", [("project_id", 0), ("last_visited", 1)]),
    "idx_rclips_project": ("research_clippings", [("project_id", 0), ("created_at", 1)]),
}
FTS = {
    "page_text": "url UNINDEXED, title, body, visited_at UNINDEXED",
    "highlight_text": "id UNINDEXED, url UNINDEXED, title, text, context, favicon UNINDEXED, created_at UNINDEXED",
}


def rows(db, sql):
    out = subprocess.run(["sqlite3", "-batch", "-json", db, sql], capture_output=True, text=True)
    check(out.returncode == 0, f"sqlite3 failed on {sql}: {out.stderr}")
    return json.loads(out.stdout or "[]")


def check_schema(copy):
    for table, columns in SCHEMA.items():
        got = [(r["name"], r["type"], r["notnull"], r["dflt_value"], r["pk"])
               for r in rows(copy, f"SELECT * FROM pragma_table_info('{table}')")]
        check(got == [(n, t, nn, d, 1 if pk else 0) for n, t, nn, d, pk in columns],
              f"columns of {table}: {got}")
    check(rows(copy, "SELECT sql FROM sqlite_master WHERE name = 'history'")[0]["sql"].count("AUTOINCREMENT") == 1,
          "history.id is AUTOINCREMENT")
    check("UNIQUE(project_id, url)" in rows(copy, "SELECT sql FROM sqlite_master WHERE name = 'research_pages'")[0]["sql"],
          "research_pages has UNIQUE(project_id, url)")
    for index, (table, columns) in INDEXES.items():
        info = rows(copy, f"SELECT tbl_name FROM sqlite_master WHERE type = 'index' AND name = '{index}'")
        check(info == [{"tbl_name": table}], f"index {index} on {table}")
        got = [(r["name"], r["desc"]) for r in rows(copy, f"SELECT * FROM pragma_index_xinfo('{index}') WHERE key")]
        check(got == columns, f"index {index} columns {got}")
    for table, columns in FTS.items():
        sql = rows(copy, f"SELECT sql FROM sqlite_master WHERE name = '{table}'")
        check(bool(sql) and "fts5(" + columns + ", tokenize = 'porter unicode61')" in sql[0]["sql"],
              f"full-text table {table}: {sql}")


WRITES = [
    'setting_set {"key":"theme","value":"dark"}',
    'bookmark_put {"id":"f","parentId":null,"idx":0,"url":null,"title":"Folder","favicon":null}',
    'bookmark_put {"id":"b","parentId":"f","idx":1,"url":"https://b/","title":"B","favicon":"bi"}',
    'download_started {"id":"d1","url":"https://d/","path":"/tmp/d"}',
    'download_finished {"id":"d1","path":null,"success":true}',
    'session_save {"winLabel":"main","data":"{\\"tabs\\":[{\\"url\\":\\"https://s/\\"}]}"}',
    'history_add {"url":"https://abc.example/","title":"ABC page","favicon":"hi"}',
    'history_add {"url":"https://sale/","title":"50% off"}',
    'history_add {"url":"https://fifty/","title":"50 items"}',
    'history_add {"url":"https://fifty/","title":""}',
    'history_mark_typed {"url":"https://typed/"}',
    'history_update_meta {"url":"https://sale/","title":null,"favicon":"si"}',
    'research_create_project {"id":"p","name":"Project","color":"teal"}',
    'research_capture {"projectId":"p","url":"https://r/","title":"R","domain":"r","favicon":null}',
    'research_bump_dwell {"projectId":"p","url":"https://r/","dwellMs":1500}',
    'research_add_clipping {"id":"c","projectId":"p","pageUrl":"https://r/","pageTitle":"R","text":"clip","note":"n"}',
    'engine_store {"origin":"https://e.example","kind":"local","data":"{\\"k\\":\\"v\\"}"}',
]

EXPECTED_ROWS = {
    "SELECT key, value FROM settings": [["theme", "dark"]],
    "SELECT id, parent_id, idx, url, title, favicon, created_at FROM bookmarks ORDER BY id":
        [["b", "f", 1, "https://b/", "B", "bi", NOW], ["f", None, 0, None, "Folder", None, NOW]],
    "SELECT id, url, path, started_at, finished_at, success FROM downloads":
        [["d1", "https://d/", "/tmp/d", NOW, NOW, 1]],
    "SELECT win_label, data, updated_at, orphan FROM sessions":
        [["main", '{"tabs":[{"url":"https://s/"}]}', NOW, 0]],
    "SELECT url, title, visited_at FROM history ORDER BY id":
        [["https://abc.example/", "ABC page", NOW], ["https://sale/", "50% off", NOW],
         ["https://fifty/", "50 items", NOW], ["https://fifty/", "", NOW]],
    "SELECT url, title, favicon, visit_count, last_visit, typed_count FROM history_meta ORDER BY url":
        [["https://abc.example/", "ABC page", "hi", 1, NOW, 0], ["https://fifty/", "50 items", None, 2, NOW, 0],
         ["https://sale/", "50% off", "si", 1, NOW, 0], ["https://typed/", "", None, 0, NOW, 1]],
    "SELECT id, name, color, description, created_at FROM research_projects": [["p", "Project", "teal", "", NOW]],
    "SELECT project_id, url, title, domain, favicon, first_visited, last_visited, visit_count, dwell_ms "
    "FROM research_pages": [["p", "https://r/", "R", "r", None, NOW, NOW, 1, 1500]],
    "SELECT id, project_id, page_url, page_title, text, note, created_at FROM research_clippings":
        [["c", "p", "https://r/", "R", "clip", "n", NOW]],
}


def as_lists(result):
    return [list(r.values()) for r in result]


# The ranking statements as designed, run by sqlite3 on the decrypted copy.
SCORE = "(visit_count + typed_count * 3.0) * (1.0 / ((:now - last_visit) / 86400000.0 + 1.0)) AS score"


def oracle(copy, sql, params):
    sets = "".join(f".parameter set {k} {v}\n" for k, v in params.items())
    out = subprocess.run(["sqlite3", "-batch", "-json", copy], input=sets + sql + ";\n", capture_output=True,
                         text=True)
    check(out.returncode == 0, f"oracle failed: {out.stderr}")
    return [r["url"] for r in json.loads(out.stdout or "[]")]


def sql_literal(text):
    return "'" + text.replace("'", "''") + "'"


def check_oracle(tool, data_dir, key, tmp):
    # Visits at distinct times, so that the newest-first order is defined.
    for i, (url, title) in enumerate([("https://n1/", "fifty 50"), ("https://n2/", "ABC"), ("https://n3/", ""),
                                      ("https://abc.example/", "again"), ("https://n5/", "50%")]):
        store(tool, data_dir, "history_add " + json.dumps({"url": url, "title": title}), now=NOW + 1000 * (i + 1))
    copy = os.path.join(tmp, "oracle.db")
    result = decrypt(key, os.path.join(data_dir, "browser.db"), copy)
    check(result.returncode == 0, f"reader: {result.stderr}")
    later = NOW + 3 * 86_400_000  # ages of three days make the scores differ
    for query, limit in [("50%", -1), ("a_c", -1), ("ABC", -1), ("", -1), ("", 2), ("e", -1)]:
        answer = store(tool, data_dir, "history_search " + json.dumps({"query": query, "limit": limit}), now=later)
        got = [r["url"] for r in json.loads(answer[0])]
        pattern = "%" + query.replace("%", "\\%") + "%"
        want = oracle(copy, f"SELECT url, {SCORE} FROM history_meta WHERE url LIKE :p ESCAPE '\\' OR "
                            f"title LIKE :p ESCAPE '\\' ORDER BY score DESC LIMIT :limit",
                      {":now": later, ":p": sql_literal(pattern), ":limit": limit})
        check(got == want, f"history_search {query!r} {limit}: {got} != {want}")
    answer = store(tool, data_dir, 'history_top {"limit":3}', now=later)
    got = [r["url"] for r in json.loads(answer[0])]
    want = oracle(copy, f"SELECT url, {SCORE} FROM history_meta ORDER BY score DESC LIMIT :limit",
                  {":now": later, ":limit": 3})
    check(got == want, f"history_top: {got} != {want}")
    for query in ["", "ABC", "50%", "n"]:  # each answer has distinct visit times
        answer = store(tool, data_dir, "history_recent " + json.dumps({"limit": 3, "offset": 1, "query": query}))
        got = [r["url"] for r in json.loads(answer[0])]
        want = oracle(copy, "SELECT h.url AS url FROM history h LEFT JOIN history_meta m ON m.url = h.url "
                            "WHERE h.url LIKE :p ESCAPE '\\' OR h.title LIKE :p ESCAPE '\\' "
                            "ORDER BY h.visited_at DESC LIMIT 3 OFFSET 1",
                      {":p": sql_literal("%" + query.replace("%", "\\%") + "%")})
        check(got == want, f"history_recent {query!r}: {got} != {want}")


def main():
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="tolvar-external-") as tmp:
        data_dir = os.path.join(tmp, "data")
        answers = store(tool, data_dir, *WRITES)
        check(all(not a.startswith("error") for a in answers), f"writes answered {answers}")
        key = open(os.path.join(data_dir, ".dbkey")).read().strip()
        check(oct(os.stat(os.path.join(data_dir, ".dbkey")).st_mode & 0o777) == "0o600", ".dbkey is 0600")
        check(oct(os.stat(data_dir).st_mode & 0o777) == "0o700", "data directory is 0700")

        copy = os.path.join(tmp, "browser-plain.db")
        result = decrypt(key, os.path.join(data_dir, "browser.db"), copy)
        check(result.returncode == 0, f"reader: {result.stderr}")
        header = open(copy, "rb").read(100)
        check(header[18:20] == b"\x02\x02", "browser.db header says WAL")
        check(sqlite(copy, "PRAGMA integrity_check").stdout.strip() == "ok", "browser.db integrity")
        check_schema(copy)
        for sql, want in EXPECTED_ROWS.items():
            got = as_lists(rows(copy, sql))
            check(got == want, f"{sql}: {got} != {want}")

        engine_copy = os.path.join(tmp, "engine-plain.db")
        result = decrypt(key, os.path.join(data_dir, "engine-sites.db"), engine_copy)
        check(result.returncode == 0, f"reader on engine-sites.db: {result.stderr}")
        check(open(engine_copy, "rb").read(100)[18:20] == b"\x01\x01", "engine-sites.db header says rollback journal")
        check(sqlite(engine_copy, "PRAGMA integrity_check").stdout.strip() == "ok", "engine-sites.db integrity")
        check(as_lists(rows(engine_copy, "SELECT origin, kind, data FROM engine_storage")) ==
              [["https://e.example", "local", '{"k":"v"}']], "engine_storage row")
        cols = [(r["name"], r["type"], r["notnull"], r["dflt_value"], r["pk"])
                for r in rows(engine_copy, "SELECT * FROM pragma_table_info('engine_storage')")]
        check(cols == [("origin", "TEXT", 1, None, 1), ("kind", "TEXT", 1, None, 2), ("data", "TEXT", 1, None, 0),
                       ("updated_at", "INTEGER", 1, "0", 0)], f"engine_storage columns {cols}")

        wrong = decrypt("0" * 64, os.path.join(data_dir, "browser.db"), os.path.join(tmp, "wrong.db"))
        check(wrong.returncode == 1 and "HMAC" in wrong.stderr, "another key is refused")
        plain = sqlite(os.path.join(data_dir, "browser.db"), "SELECT count(*) FROM sqlite_master")
        check(plain.returncode != 0, "Debian's sqlite3 cannot read browser.db")

        check_oracle(tool, data_dir, key, tmp)
    if FAILURES:
        print(f"{len(FAILURES)} check(s) failed", file=sys.stderr)
        return 1
    print("external checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
