#!/usr/bin/env python3
"""The ipc-call tool from outside: numbering, "wait", answers in the
dispatcher's texts, storage kept in --data across runs."""
import json
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]


def run(lines, data=None):
    args = [TOOL] + (["--data", data] if data else [])
    done = subprocess.run(args, input="\n".join(lines) + "\n", capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done
    answers = {}
    order = []
    for line in done.stdout.splitlines():
        n, kind, body = line.split(" ", 2)
        assert n not in answers, f"answered twice: {line}"
        answers[int(n)] = (kind, json.loads(body))
        order.append(int(n))
    return answers, order


def check(cond, what):
    if not cond:
        print("FAILED:", what)
        sys.exit(1)


answers, order = run([
    "research_list_projects",
    'engine_eval_js {"source":"console.log(\'hi\'); 6*7"}',
    "wait",
    "no_such_command {}",
    "hide_to_tray",
    'engine_eval_js {"source":null}',
    "",
    'history_update_meta {"url":"https://a/","title":3}',
])
check(sorted(answers) == [1, 2, 3, 4, 5, 6], f"one answer per call: {answers}")
check(set(order[:2]) == {1, 2}, f"wait holds later calls back: {order}")
check(answers[1] == ("ok", []), answers[1])
check(answers[2] == ("ok", {"ok": True, "value": "42", "output": ["hi"], "error": None}), answers[2])
check(answers[3] == ("err", "Command no_such_command not found"), answers[3])
check(answers[4] == ("err", "no application window"), answers[4])
check(answers[5] == ("err", "invalid args `source` for command `engine_eval_js`: invalid type: null, expected a string"),
      answers[5])
check(answers[6][0] == "err" and answers[6][1].startswith("invalid args `title`"), answers[6])

with tempfile.TemporaryDirectory() as data:
    run(['research_delete_clipping {"id":"x"}'], data)
    answers, _ = run(["research_list_projects", 'session_claim_orphan {"winLabel":"w"}'], data)
    check(answers == {1: ("ok", []), 2: ("ok", None)}, answers)
print("ipc-call: all checks passed")
