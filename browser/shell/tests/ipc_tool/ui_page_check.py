#!/usr/bin/env python3
"""The real UI transport: a page in the UI webview (served through the asset
scheme by ipc-call --window --page) calls commands of each family and gets
their answers; a tab event reaches it; a loopback http page framed inside it
runs nothing (a setting_set from there changes no setting)."""
import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

# GTK, WebKitGTK and the X and Vulkan libraries keep their allocations until
# exit: under the leak checker of a sanitizer build every exit of the tool
# would fail (memory errors are still caught).
os.environ["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS", ""), "detect_leaks=0"]))

TOOL = sys.argv[1]
HERE = os.path.dirname(os.path.abspath(__file__))


def check(cond, what):
    if not cond:
        print("FAILED:", what)
        sys.exit(1)


FRAME = b"""<!doctype html><script>
const args = { key: 'from-frame', value: 'yes' };
try { window.__TOLVAR__.invoke('setting_set', args); } catch (e) {}
try { window.parent.__TOLVAR__.invoke('setting_set', args); } catch (e) {}
try { window.webkit.messageHandlers.tolvar.postMessage(JSON.stringify({ cmd: 'setting_set', args })); } catch (e) {}
</script>"""
frame_hits = []


class Frame(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        frame_hits.append(self.path)
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(FRAME)))
        self.end_headers()
        self.wfile.write(FRAME)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Frame)
threading.Thread(target=server.serve_forever, daemon=True).start()

with tempfile.TemporaryDirectory() as work:
    page = os.path.join(work, "page.html")
    with open(os.path.join(HERE, "ui_page.html")) as f:
        text = f.read().replace("FRAME_URL", "http://127.0.0.1:%d/frame.html" % server.server_address[1])
    with open(page, "w") as f:
        f.write(text)
    tool = subprocess.Popen([TOOL, "--window", "--page", page], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, bufsize=1)

    def ask(line):
        tool.stdin.write(line + "\n")
        tool.stdin.flush()
        n, kind, body = tool.stdout.readline().split(" ", 2)
        return kind, json.loads(body)

    def setting(key, timeout=120):
        deadline = time.time() + timeout
        while time.time() < deadline:
            kind, value = ask('setting_get {"key":"%s"}' % key)
            if value is not None:
                return value
            time.sleep(0.2)
        return None

    raw = setting("ui-results")
    check(raw is not None, "the page stored its results")
    results = dict(json.loads(raw))
    expect_ok = {
        "setting_set": None, "setting_get": "yes", "history_add": None, "bookmarks_all": [], "downloads_list": [],
        "research_list_projects": [], "research_project_data": {"pages": [], "clippings": []},
        "engine_eval_js": {"ok": True, "value": "42", "output": [], "error": None},
        "blocked_tracker_count": 0, "escape_capture": None, "layout_webviews": None,
    }
    for cmd, value in expect_ok.items():
        check(results[cmd] == {"ok": value}, (cmd, results[cmd]))
    check(results["history_top"].get("err", "").startswith("invalid args `limit` for command `history_top`"),
          results["history_top"])
    check(isinstance(results["db_key_is_fallback"].get("ok"), bool), results["db_key_is_fallback"])
    check(results["engine_paint"].get("ok", [])[:3] == ["pngBase64", "width", "height"], results["engine_paint"])
    check(results["capsule_replay_file"] == {"err": "could not read capsule: No such file or directory"},
          results["capsule_replay_file"])
    check(results["capsule_save"] == {"err": "could not write capsule: No such file or directory"},
          results["capsule_save"])
    check(list(results["shields_state"].get("ok", {}))[:2] == ["enabled", "network_rules"], results["shields_state"])
    check(results["create_browser_window"].get("ok", "").startswith("win-"), results["create_browser_window"])

    tool.stdin.write("!title-changed t1 Hello there\n")
    tool.stdin.flush()
    event = setting("tab-event", 30)
    check(event is not None and json.loads(event) == {"kind": "titleChanged", "tabId": "t1", "title": "Hello there"},
          event)
    check(ask('setting_get {"key":"from-frame"}') == ("ok", None), "the framed page ran nothing")
    tool.stdin.close()
    check(tool.wait(timeout=60) == 0, "ipc-call ended")
    check(frame_hits == [], "the framed loopback page is never loaded: %s" % frame_hits)
server.shutdown()
print("UI transport: all checks passed")
