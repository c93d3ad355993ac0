#!/usr/bin/env python3
"""The real UI transport: a page in the UI webview (served through the asset
scheme by ipc-call --window --page) calls commands of each family and gets
their answers; a tab event reaches it; a loopback http page framed inside it
runs nothing (a setting_set from there changes no setting), and neither does a
loopback page in a tab webview made with create_tab, by any road it has (the
shim, the script message handler, a navigation to the asset scheme)."""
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
# The same calls from a tab webview's page, by every road a page could take;
# what each road did is kept in window.tried.
TAB = b"""<!doctype html><title>Tab page</title><script>
const calls = [
  ['setting_set', { key: 'from-tab', value: 'yes' }],
  ['history_add', { url: 'https://from-tab.example/', title: 'T' }],
  ['bookmark_put', { id: 'from-tab', parentId: null, idx: 0, url: 'https://from-tab.example/', title: 'T' }],
  ['create_browser_window', {}],
];
const tried = {};
const attempt = async (road, make) => {
  try {
    const result = make();
    tried[road] = 'returned';
    if (result && typeof result.then === 'function') {
      try { await result; tried[road] = 'resolved'; } catch (e) { tried[road] = 'rejected'; }
    }
  } catch (e) {
    tried[road] = 'threw ' + e.name;
  }
};
(async () => {
  for (const [cmd, args] of calls) {
    await attempt('shim ' + cmd, () => window.__TOLVAR__.invoke(cmd, args));
    await attempt('handler ' + cmd, () =>
      window.webkit.messageHandlers.tolvar.postMessage(JSON.stringify({ cmd, args, key: '' })));
  }
  tried.bridge = typeof window.__TOLVAR__;
  window.tried = tried;
})();
</script>"""
frame_hits = []
tab_hits = []


class Frame(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = FRAME
        if self.path.startswith("/tab.html"):
            tab_hits.append(self.path)
            body = TAB
        else:
            frame_hits.append(self.path)
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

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
    # The theme the settings choose reaches the window, and "system" returns to the desktop's.
    for name, value in (("set dark", {"ok": None}), ("theme dark", {"ok": "dark"}), ("set system", {"ok": None}),
                        ("theme system", {"ok": "light"})):
        check(results[name] == value, (name, results[name]))
    check(results["set blue"].get("err", "").startswith("invalid args `value` for command `set_theme`"),
          results["set blue"])
    # The downloads page's {paths: [...]} is read (a path outside the downloads folder is refused).
    check(results["reveal outside"] == {"err": "not allowed: /etc/passwd"}, results["reveal outside"])
    check(results["reveal one path"] == {"err": "invalid args `paths` for command `reveal_item_in_dir`: "
                                                "command reveal_item_in_dir missing required key paths"},
          results["reveal one path"])
    for name, key, why in (("escape_capture missing", "active", "command escape_capture missing required key active"),
                           ("escape_capture number", "active", "invalid type: integer `1`, expected a boolean"),
                           ("set_accent_icon missing", "dark", "command set_accent_icon missing required key dark"),
                           ("move_tab_webview missing", "targetWindow",
                            "command move_tab_webview missing required key targetWindow")):
        command = name.split(" ")[0]
        check(results[name] == {"err": "invalid args `%s` for command `%s`: %s" % (key, command, why)},
              (name, results[name]))

    tool.stdin.write("!title-changed t1 Hello there\n")
    tool.stdin.flush()
    event = setting("tab-event", 30)
    check(event is not None and json.loads(event) == {"kind": "titleChanged", "tabId": "t1", "title": "Hello there"},
          event)
    check(ask('setting_get {"key":"from-frame"}') == ("ok", None), "the framed page ran nothing")

    # A tab webview's page: every road fails and nothing runs.
    base = "http://127.0.0.1:%d" % server.server_address[1]

    def windows():
        tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
        return tree.count('"Tolvar Browser": ("ipc-call"')

    windows_before = windows()
    check(windows_before == 2, ("the main window and the one the UI page opened", windows_before))
    tab = {"tabId": "t", "url": base + "/tab.html", "rect": {"x": 0, "y": 0, "width": 300, "height": 200},
           "visible": True, "incognito": False,
           "privacy": {"blockTrackers": False, "fingerprintResistance": False, "httpsOnly": False, "seed": 0.5}}
    check(ask("create_tab " + json.dumps(tab)) == ("ok", None), "create_tab")
    kind, tried = None, None
    deadline = time.time() + 30
    # Until the page has run (an evaluation may also fail while the tab's page is still starting).
    while (kind != "ok" or tried is None) and time.time() < deadline:
        kind, tried = ask('eval_in_tab_with_result {"tabId":"t","js":"window.tried"}')
        time.sleep(0.2)
    check(tab_hits == ["/tab.html"], ("the tab page was loaded", tab_hits))
    check(isinstance(tried, dict) and tried.pop("bridge", None) == "undefined", ("no shim in a tab", tried))
    check(isinstance(tried, dict) and len(tried) == 8 and all(v == "threw TypeError" for v in tried.values()),
          ("no road from a tab page reaches the shell", tried))
    time.sleep(0.5)
    check(ask('setting_get {"key":"from-tab"}') == ("ok", None), "setting_set from the tab changed nothing")
    check(windows() == windows_before, ("create_browser_window from the tab opened no window", windows_before, windows()))
    check(ask('history_search {"query":"from-tab","limit":5}') == ("ok", []), "history_add from the tab ran nothing")
    kind, marks = ask("bookmarks_all {}")
    check(kind == "ok" and all(b["id"] != "from-tab" for b in marks), "bookmark_put from the tab ran nothing")
    # The asset scheme is not reachable from a tab: its page never gets the shim.
    ask('navigate_tab {"tabId":"t","url":"tolvar://localhost/index.html"}')
    time.sleep(1.0)
    seen = ask('eval_in_tab_with_result {"tabId":"t","js":"typeof window.__TOLVAR__ + \' \' + location.href"}')
    check(seen[0] == "ok" and seen[1].startswith("undefined ") and not seen[1].startswith("undefined tolvar:"),
          ("the asset scheme does not load in a tab; no bridge", seen))
    check(ask('eval_in_tab_with_result {"tabId":"t","js":"document.title"}')[1] != "command round trips",
          "the UI page is not in the tab")
    tool.stdin.close()
    check(tool.wait(timeout=60) == 0, "ipc-call ended")
    check(frame_hits == [], "the framed loopback page is never loaded: %s" % frame_hits)
server.shutdown()
print("UI transport: all checks passed")
