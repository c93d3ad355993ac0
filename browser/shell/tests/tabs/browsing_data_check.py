#!/usr/bin/env python3
"""Browsing leaves no plain trace (run under xvfb-run and dbus-run-session):
ipc-call --data DIR --window browses loopback pages whose addresses, bodies,
cookies and site storage carry a unique marker, in a normal and an incognito
tab, while the UI webview shows an icon from a marked address and a capsule is
sealed. Afterwards no file under the data folder, nor under the home folder
the process was given, holds the marker (WebKit's caches and site storage
included); the data folder is the user's alone (0700, its files 0600), and the
seal chain is in it."""
import http.server
import json
import os
import secrets
import stat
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
MARK = "mark" + secrets.token_hex(12)
FAILED = []


def check(cond, what):
    if not cond:
        print("FAILED:", what)
        FAILED.append(what)


PAGE = ("<!doctype html><title>%s title</title><link rel=icon href=/%s/icon.png>"
        "<img src=/%s/pic.png><p id=t>body text %s</p><script>"
        "localStorage.setItem('k', '%s'); sessionStorage.setItem('k', '%s');"
        "document.cookie = 'c=%s; max-age=86400; path=/';"
        "const open = indexedDB.open('%s'); open.onupgradeneeded = () => open.result.createObjectStore('s');"
        "open.onsuccess = () => { const tx = open.result.transaction('s', 'readwrite');"
        " tx.objectStore('s').put('%s', 'k'); tx.oncomplete = () => { window.stored = true; }; };"
        "</script>") % ((MARK,) * 9)
# A 1x1 PNG.
PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                    "1f15c4890000000d49444154789c63f8cfc0f01f00050001ff89993d1d0000000049454e44ae426082")
hits = []


class Server(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        hits.append(self.path)
        if self.path.split("?")[0].endswith(".png"):
            body, kind = PNG, "image/png"
        else:
            body, kind = (PAGE + "<!-- " + self.path + " -->").encode(), "text/html"
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        # Everything may be kept for a day: a disk cache would keep it.
        self.send_header("Cache-Control", "public, max-age=86400")
        self.send_header("Set-Cookie", "s=%s; Max-Age=86400; Path=/" % MARK)
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Server)
server.handle_error = lambda *args: None
threading.Thread(target=server.serve_forever, daemon=True).start()
BASE = "http://127.0.0.1:%d" % server.server_address[1]

UI = """<!doctype html><title>ui</title><body>
<img id=i src="%s/%s-ui/icon.png?%s">
<script>
const T = window.__TOLVAR__;
const img = document.getElementById('i');
const done = () => T.invoke('setting_set', { key: 'ui-icon', value: img.naturalWidth ? 'shown' : 'failed' });
if (img.complete) done(); else { img.onload = done; img.onerror = done; }
</script></body>""" % (BASE, MARK, MARK)


def files_under(root):
    for folder, dirs, names in os.walk(root):
        for name in dirs + names:
            yield os.path.join(folder, name)


with tempfile.TemporaryDirectory() as work:
    data = os.path.join(work, "data")
    home = os.path.join(work, "home")
    os.makedirs(home)
    runtime = os.path.join(work, "run")  # the session's own files (the tray image)
    os.makedirs(runtime, 0o700)
    ui_page = os.path.join(work, "ui.html")
    with open(ui_page, "w") as f:
        f.write(UI)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_STATE_HOME=os.path.join(home, ".local/state"), XDG_RUNTIME_DIR=runtime, no_proxy="*", NO_PROXY="*")
    tool = subprocess.Popen([TOOL, "--data", data, "--window", "--page", ui_page], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1, env=env)

    def ask(name, args=None):
        tool.stdin.write(name + " " + json.dumps(args if args is not None else {}) + "\n")
        tool.stdin.flush()
        n, kind, body = tool.stdout.readline().split(" ", 2)
        return kind, json.loads(body)

    def wait(pred, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if pred():
                return True
            time.sleep(0.2)
        return False

    privacy = {"blockTrackers": False, "fingerprintResistance": False, "httpsOnly": False, "seed": 0.5}
    rect = {"x": 0, "y": 0, "width": 400, "height": 300}
    for tab, incognito in (("normal", False), ("private", True)):
        url = "%s/%s/%s.html?q=%s" % (BASE, MARK, tab, MARK)
        check(ask("create_tab", {"tabId": tab, "url": url, "rect": rect, "visible": True, "incognito": incognito,
                                 "privacy": privacy}) == ("ok", None), "create_tab " + tab)
        stored = lambda: ask("eval_in_tab_with_result", {"tabId": tab, "js": "window.stored === true"}) == ("ok", True)
        check(wait(stored), "the %s page loaded and stored its site data" % tab)
        # A second load of the same page: served from the cache, or fetched again.
        check(ask("navigate_tab", {"tabId": tab, "url": url + "&again"}) == ("ok", None), "navigate " + tab)
        check(wait(stored), "the %s page loaded again" % tab)
    check(wait(lambda: ask("setting_get", {"key": "ui-icon"}) == ("ok", "shown")),
          ("the UI webview showed the icon", ask("setting_get", {"key": "ui-icon"}), [h for h in hits if "-ui" in h]))
    kind, sealed = ask("capsule_capture", {"url": "%s/%s/sealed.html" % (BASE, MARK), "width": 200})
    check(kind == "ok", ("capsule_capture", kind, str(sealed)[:200]))
    check(any(MARK + "/pic.png" in h for h in hits), "the pages' images were fetched")
    tool.stdin.close()
    check(tool.wait(timeout=60) == 0, "ipc-call ended")
    server.shutdown()

    # The data folder: owner only, and the seal chain in it.
    check(stat.S_IMODE(os.stat(data).st_mode) == 0o700, "the data folder is 0700")
    check(os.path.isfile(os.path.join(data, "seal-chain.jsonl")), "the seal chain lies in the data folder")
    for name in ("browser.db", "engine-sites.db", ".dbkey", "seal-chain.jsonl"):
        path = os.path.join(data, name)
        if os.path.exists(path):
            check(stat.S_IMODE(os.stat(path).st_mode) == 0o600, "%s is 0600" % name)
    # No file anywhere it could have gone holds the marker, in its name or its bytes.
    scanned = 0
    for root in (data, home):
        for path in files_under(root):
            check(MARK not in path, "a file named after the page: " + path)
            if os.path.isfile(path) and not os.path.islink(path):
                scanned += 1
                with open(path, "rb") as f:
                    check(MARK.encode() not in f.read(), "the marker in " + path)
    check(scanned > 0, "files were scanned")
    # Nothing of the application's lies under the home folder.
    stray = [p for p in files_under(home) if "tolvar" in p.lower() or "webkit" in p.lower() or "ipc-call" in p]
    check(not stray, ("application files under the home folder", stray))

if FAILED:
    sys.exit(1)
print("browsing data: all checks passed")
