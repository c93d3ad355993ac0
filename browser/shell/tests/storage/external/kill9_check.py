#!/usr/bin/env python3
"""Writes survive SIGKILL: every write whose answer was printed is there
afterwards, for a new `browser-store` and for the independent reader; a first
start killed while it makes the key leaves no key file or a whole one.

    kill9_check.py BROWSER_STORE
"""
import json
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
READER = os.path.join(HERE, "sqlcipher_reader.py")
ROUNDS = 20
FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)
        print("FAIL:", message, file=sys.stderr)


def env():
    e = dict(os.environ)
    e.pop("DBUS_SESSION_BUS_ADDRESS", None)
    e["XDG_RUNTIME_DIR"] = "/nonexistent"
    return e


def writes_of(round_no, count):
    """(command line, kind, identifier) for `count` writes of one round."""
    out = []
    for i in range(count):
        tag = f"r{round_no}-{i}"
        kind = ["history", "bookmark", "session", "research"][i % 4]
        if kind == "history":
            line = "history_add " + json.dumps({"url": f"https://h/{tag}", "title": tag})
        elif kind == "bookmark":
            line = "bookmark_put " + json.dumps({"id": tag, "parentId": None, "idx": i, "url": f"https://b/{tag}",
                                                 "title": tag, "favicon": None})
        elif kind == "session":
            line = "session_save " + json.dumps({"winLabel": f"win-{tag}",
                                                 "data": json.dumps({"tabs": [{"url": f"https://s/{tag}"}]})})
        else:
            line = "research_capture " + json.dumps({"projectId": "p", "url": f"https://r/{tag}", "title": tag,
                                                     "domain": "r", "favicon": None})
        out.append((line, kind, tag))
    return out


def one_round(tool, data_dir, round_no, rng, confirmed):
    writes = writes_of(round_no, 40)
    stop_after = rng.randrange(0, 40)
    proc = subprocess.Popen([tool, "--batch", data_dir], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, env=env())
    proc.stdin.write("".join(line + "\n" for line, _, _ in writes))
    proc.stdin.flush()
    for n in range(stop_after):
        answer = proc.stdout.readline()
        if not answer:
            break
        check(answer.strip() == "null", f"round {round_no} write {n} answered {answer!r}")
        confirmed.append(writes[n][1:])
    # The next writes are in flight when the process dies.
    proc.send_signal(signal.SIGKILL)
    proc.wait()


def verify(tool, data_dir, confirmed):
    lines = ['history_recent {"limit":-1,"offset":0,"query":null}', "bookmarks_all {}",
             'research_project_data {"projectId":"p","query":null}']
    out = subprocess.run([tool, "--batch", data_dir], input="\n".join(lines) + "\n", capture_output=True, text=True,
                         env=env()).stdout.splitlines()
    check(len(out) == 3, f"verification answers {out}")
    if len(out) != 3:
        return
    history = {r["title"] for r in json.loads(out[0])}
    bookmarks = {r["id"] for r in json.loads(out[1])}
    research = {r["title"] for r in json.loads(out[2])["pages"]}
    key = open(os.path.join(data_dir, ".dbkey")).read().strip()
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, "copy.db")
        result = subprocess.run([sys.executable, READER, key, os.path.join(data_dir, "browser.db"), copy],
                                capture_output=True, text=True)
        check(result.returncode == 0, f"reader: {result.stderr}")
        sessions = set(subprocess.run(["sqlite3", copy, "SELECT win_label FROM sessions"], capture_output=True,
                                      text=True).stdout.split())
        check(subprocess.run(["sqlite3", copy, "PRAGMA integrity_check"], capture_output=True,
                             text=True).stdout.strip() == "ok", "integrity after kills")
        read_history = set(subprocess.run(["sqlite3", copy, "SELECT title FROM history"], capture_output=True,
                                          text=True).stdout.split())
    for kind, tag in confirmed:
        if kind == "history":
            check(tag in history and tag in read_history, f"history {tag} lost")
        elif kind == "bookmark":
            check(tag in bookmarks, f"bookmark {tag} lost")
        elif kind == "session":
            check(f"win-{tag}" in sessions, f"session {tag} lost")
        else:
            check(tag in research, f"research page {tag} lost")


def first_start_kills(tool, tmp, rng):
    for n in range(10):
        data_dir = os.path.join(tmp, f"first-{n}")
        proc = subprocess.Popen([tool, data_dir, "setting_get", '{"key":"k"}'], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=env())
        time.sleep(rng.uniform(0, 0.05))  # only chooses the kill point
        proc.send_signal(signal.SIGKILL)
        proc.wait()
        key_file = os.path.join(data_dir, ".dbkey")
        before = open(key_file).read() if os.path.exists(key_file) else None
        check(before is None or re.fullmatch(r"[0-9a-f]{64}", before), f"partial key file {before!r}")
        result = subprocess.run([tool, data_dir, "setting_get", '{"key":"k"}'], capture_output=True, text=True,
                                env=env())
        check(result.returncode == 0 and result.stdout.strip() == "null", f"start after kill: {result.stderr}")
        if before is not None:
            check(open(key_file).read() == before, "the whole key file was kept")


def main():
    tool = sys.argv[1]
    rng = random.Random(8301)
    with tempfile.TemporaryDirectory(prefix="tolvar-kill9-") as tmp:
        data_dir = os.path.join(tmp, "data")
        confirmed = []
        for round_no in range(ROUNDS):
            one_round(tool, data_dir, round_no, rng, confirmed)
        verify(tool, data_dir, confirmed)
        print(f"{len(confirmed)} confirmed writes checked")
        first_start_kills(tool, tmp, rng)
    if FAILURES:
        print(f"{len(FAILURES)} check(s) failed", file=sys.stderr)
        return 1
    print("kill -9 checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
