#!/usr/bin/env python3
"""ipc-call --window under a display: the commands that take the application
or the calling window act on the frame's main window; storage and blocker
commands answer as without it."""
import json
import subprocess
import sys
import os

# GTK, WebKitGTK and the X and Vulkan libraries keep their allocations until
# exit: under the leak checker of a sanitizer build every exit of the tool
# would fail (memory errors are still caught).
os.environ["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS", ""), "detect_leaks=0"]))

TOOL = sys.argv[1]


def check(cond, what):
    if not cond:
        print("FAILED:", what)
        sys.exit(1)


lines = [
    'setting_set {"key":"a","value":"b"}',
    'setting_get {"key":"a"}',
    'escape_capture {"active":true}',
    'escape_capture {"active":false}',
    'escape_capture {"active":false}',
    'set_accent_icon {"accent":"Sky","dark":false}',
    'set_accent_icon {"accent":"rose","dark":true}',
    "hide_to_tray",
    "show_from_tray",
    "create_browser_window",
    'move_tab_webview {"tabId":"t","targetWindow":"nowin","meta":null}',
    "shields_state",
    "blocked_tracker_count",
    'set_doh_resolver {"url":""}',
    'escape_capture {"active":1}',
    'layout_webviews {"layouts":[{"tabId":"none","rect":{"x":0,"y":0,"width":-5,"height":0}},["x",[1,2,3,4]]]}',
    'layout_webviews {"layouts":[{"tabId":"none"}]}',
]
done = subprocess.run([TOOL, "--window"], input="\n".join(lines) + "\n", capture_output=True, text=True, timeout=300)
check(done.returncode == 0, done)
answers = {}
for line in done.stdout.splitlines():
    n, kind, body = line.split(" ", 2)
    answers[int(n)] = (kind, json.loads(body))
check(sorted(answers) == list(range(1, len(lines) + 1)), f"one answer per call: {done.stdout} {done.stderr[-2000:]}")
for n in (1, 3, 4, 5, 6, 7, 8, 9, 14):
    check(answers[n] == ("ok", None), (lines[n - 1], answers[n]))
check(answers[2] == ("ok", "b"), answers[2])
check(answers[10][0] == "ok" and answers[10][1].startswith("win-"), answers[10])
check(answers[11] == ("err", "no window nowin"), answers[11])
check(answers[12][0] == "ok" and list(answers[12][1]) ==
      ["enabled", "network_rules", "hiding_rules", "lists", "blocked", "allowed", "recent"], answers[12])
check(answers[13][0] == "ok" and isinstance(answers[13][1], int), answers[13])
check(answers[15][0] == "err" and answers[15][1].startswith("invalid args `active` for command `escape_capture`"),
      answers[15])
check(answers[16] == ("ok", None), answers[16])
check(answers[17] == ("err", "invalid args `layouts` for command `layout_webviews`: missing field `rect`"), answers[17])
print("ipc-call --window: all checks passed")
