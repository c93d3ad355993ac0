#!/usr/bin/env python3
"""Tab webviews on the display (run under xvfb-run and dbus-run-session):
ipc-call --window drives the tab commands in its main window against a
loopback HTTP server, and a page in the UI webview records the tab events."""
import http.server
import re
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
FAILED = []


def check(cond, what):
    if not cond:
        print("FAILED:", what)
        FAILED.append(what)


PAGES = {
    "/red": b"<!doctype html><title>Red page</title><style>html,body{margin:0;background:#ff0000}</style>"
            b"<div id=box style='width:100px;height:100px;background:#00ff00'></div>",
    "/icons": b"<!doctype html><head><title>Icons</title><link rel=apple-touch-icon href=/touch.png>"
              b"<link rel='shortcut icon' href=/short.ico></head><body>x</body>",
    "/touch": b"<!doctype html><head><link rel=apple-touch-icon href=/touch.png></head><body>x</body>",
    "/plain": b"<!doctype html><title>Plain</title><p>plain</p>",
    "/form": b"<!doctype html><title>Form</title><input><input><select id=s><option>a<option>b</select>"
             b"<input type=checkbox id=c><input type=password id=p><div style='height:3000px'></div>",
    "/trackers": b"<!doctype html><title>Trackers</title>"
                 b"<script src='http://ads.doubleclick.net/t.js'></script>"
                 b"<script>new Image().src = 'http://www.google-analytics.com/p.gif';"
                 b"fetch('http://bat.bing.com/x').then(r => { window.fetchStatus = r.status; },"
                 b" e => { window.fetchStatus = 'err'; });</script>",
}
proxy_hits = []


class Server(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = self.path
        if path.startswith("http://"):  # as a proxy
            host = path.split("/")[2]
            if not host.startswith("127.0.0.1"):
                proxy_hits.append(path)
                body = b"/* tracker */"
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()
                self.wfile.write(body)
                return
            path = "/" + path.split("/", 3)[3]
        headers = {"Content-Type": "text/html"}
        body = PAGES.get(path.split("?")[0])
        if path.startswith("/download/"):
            body = b"%PDF-1.4 test"
            headers = {"Content-Type": "application/pdf",
                       "Content-Disposition": "attachment; filename=\"%s\"" % path[len("/download/"):]}
        if body is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(200)
        for k, v in headers.items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Server)
server.handle_error = lambda *args: None  # a page closing its connection early
threading.Thread(target=server.serve_forever, daemon=True).start()
PORT = server.server_address[1]
BASE = "http://127.0.0.1:%d" % PORT


def run(*cmd):
    return subprocess.run(cmd, capture_output=True, timeout=60)


class Shot:
    """One screenshot of the main window, with the content area's origin."""

    def __init__(self, win):
        png = run("import", "-window", str(win), "-depth", "8", "ppm:-").stdout
        m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", png)
        if not m:
            print("screenshot failed:", png[:40], file=sys.stderr)
        self.w, self.h = int(m.group(1)), int(m.group(2))
        self.data = png[m.end():]
        self.b = next((i for i in range(0, 80) if self.raw(i, i) == BLUE), 0)

    def raw(self, x, y):
        i = 3 * (y * self.w + x)
        return tuple(self.data[i:i + 3])

    def at(self, x, y):
        return self.raw(self.b + x, self.b + y)


BLUE, RED, GREEN = (0, 0, 255), (255, 0, 0), (0, 255, 0)


def privacy(**kw):
    cfg = {"blockTrackers": False, "fingerprintResistance": False, "httpsOnly": False, "seed": 0.5}
    cfg.update(kw)
    return cfg


with tempfile.TemporaryDirectory() as work:
    downloads = os.path.join(work, "Downloads")
    os.makedirs(downloads)
    config = os.path.join(work, "config")
    os.makedirs(config)
    with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOWNLOAD_DIR="%s"\n' % downloads)
    env = dict(os.environ, XDG_CONFIG_HOME=config, http_proxy=BASE, HTTP_PROXY=BASE, no_proxy="", NO_PROXY="")
    tool = subprocess.Popen([TOOL, "--window", "--page", os.path.join(HERE, "ui_events.html")], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1, env=env)

    def ask(name, args=None):
        tool.stdin.write(name + " " + json.dumps(args if args is not None else {}) + "\n")
        tool.stdin.flush()
        n, kind, body = tool.stdout.readline().split(" ", 2)
        return kind, json.loads(body)

    def events():
        kind, value = ask("setting_get", {"key": "tab-events"})
        return json.loads(value) if value else []

    def wait_for(pred, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            got = events()
            if pred(got):
                return got
            time.sleep(0.2)
        return events()

    def of(tab, kinds=None):
        return [e for e in events() if (e.get("tabId") == tab or e.get("openerTabId") == tab)
                and (kinds is None or e["kind"] in kinds)]

    def wait_loaded(tab, count=1, timeout=20):
        wait_for(lambda evs: sum(1 for e in evs if e.get("tabId") == tab and e["kind"] == "loadFinished") >= count,
                 timeout)

    def create(tab, url, rect=None, visible=True, **kw):
        return ask("create_tab", {"tabId": tab, "url": url, "rect": rect or {"x": 10, "y": 20, "width": 300,
                                  "height": 200}, "visible": visible, "incognito": False, "privacy": privacy(**kw)})

    kind, ready = ask("setting_get", {"key": "ui-ready"})
    deadline = time.time() + 60
    while ready is None and time.time() < deadline:
        time.sleep(0.2)
        kind, ready = ask("setting_get", {"key": "ui-ready"})
    check(ready == "yes", "the UI page listens")

    # Creation and the events of one load, in order; the favicon probe.
    check(create("a", BASE + "/icons") == ("ok", None), "create_tab answers null")
    wait_for(lambda evs: any(e["kind"] == "faviconChanged" for e in evs))
    kinds = [e["kind"] for e in of("a") if e["kind"] != "titleChanged"]
    check(kinds[:4] == ["urlChanged", "loadStarted", "loadFinished", "faviconChanged"], kinds)
    check({"kind": "faviconChanged", "tabId": "a", "favicon": BASE + "/short.ico"} in of("a"), of("a"))
    check({"kind": "titleChanged", "tabId": "a", "title": "Icons"} in of("a"), of("a"))

    # Refusals: a duplicate, a reserved id, a bad address.
    check(create("a", BASE + "/red") == ("err", "webview a already exists"), "duplicate tab id")
    check(create("chrome", BASE + "/red") == ("err", "reserved tab id chrome"), "reserved id")
    check(create("chrome-x", BASE + "/red") == ("err", "reserved tab id chrome-x"), "reserved id chrome-…")
    kind, err = create("b", "not a url")
    check(kind == "err" and err.startswith("invalid url not a url: "), err)
    check(ask("navigate_tab", {"tabId": "nope", "url": "::"})[1].startswith("invalid url ::: "), "url before lookup")
    for cmd, extra in [("reload_tab", {}), ("focus_tab", {}), ("stop_tab", {}), ("tab_go_back", {}),
                       ("tab_go_forward", {}), ("get_tab_url", {}), ("capture_tab_state", {}),
                       ("set_tab_muted", {"muted": True}), ("eval_in_tab", {"js": "1"}),
                       ("eval_in_tab_with_result", {"js": "1"}), ("set_tab_zoom", {"factor": 1.0}),
                       ("restore_tab_state", {"snapshot": {}}), ("update_tab_privacy", {"privacy": privacy()}),
                       ("navigate_tab", {"url": BASE + "/plain"})]:
        check(ask(cmd, dict(extra, tabId="chrome")) == ("err", "no webview chrome"), (cmd, "UI webview is no tab"))
        check(ask(cmd, dict(extra, tabId="zz")) == ("err", "no webview zz"), (cmd, "missing tab"))
    check(ask("close_tab", {"tabId": "zz"}) == ("ok", None), "closing a missing tab")
    for factor in (0, -1):
        check(ask("set_tab_zoom", {"tabId": "a", "factor": factor}) ==
              ("err", "invalid zoom factor %s" % factor), factor)
    check(ask("set_tab_zoom", {"tabId": "a", "factor": 2.5}) == ("ok", None), "zoom 2.5 passes")
    check(ask("set_tab_zoom", {"tabId": "a", "factor": 1.0}) == ("ok", None), "zoom 1.0")

    # Favicon fallbacks.
    create("t", BASE + "/touch")
    create("p", BASE + "/plain")
    wait_for(lambda evs: sum(1 for e in evs if e["kind"] == "faviconChanged") >= 3)
    check({"kind": "faviconChanged", "tabId": "t", "favicon": BASE + "/touch.png"} in of("t"), of("t"))
    check({"kind": "faviconChanged", "tabId": "p", "favicon": BASE + "/favicon.ico"} in of("p"), of("p"))

    # Script results, URL, navigation, close.
    check(ask("eval_in_tab_with_result", {"tabId": "p", "js": "6 * 7"}) == ("ok", 42), "a number comes back")
    check(ask("eval_in_tab_with_result", {"tabId": "p", "js": "undefined"}) == ("ok", None), "undefined is null")
    started = time.time()
    check(ask("eval_in_tab_with_result", {"tabId": "p", "js": "const t = Date.now(); while (Date.now() - t < 4000);"})
          == ("err", "timed out evaluating in tab"), "a 4 s loop times out")
    check(time.time() - started < 3.9, "the wait ends at 3 s")
    time.sleep(1.5)
    check(ask("get_tab_url", {"tabId": "p"}) == ("ok", BASE + "/plain"), "get_tab_url")
    check(ask("eval_in_tab", {"tabId": "p", "js": "throw new Error('x')"}) == ("ok", None), "a throwing script")
    check(ask("tab_go_back", {"tabId": "p"}) == ("ok", None), "back without history")

    # A private tab keeps its site data apart.
    ask("create_tab", {"tabId": "i", "url": BASE + "/plain", "rect": {"x": 0, "y": 0, "width": 10, "height": 10},
                       "visible": False, "incognito": True, "privacy": privacy()})
    wait_loaded("i")
    ask("eval_in_tab_with_result", {"tabId": "i", "js": "localStorage.setItem('k', 'private'); 1"})
    check(ask("eval_in_tab_with_result", {"tabId": "i", "js": "localStorage.getItem('k')"}) == ("ok", "private"),
          "the private tab reads its own data")
    check(ask("eval_in_tab_with_result", {"tabId": "p", "js": "localStorage.getItem('k')"}) == ("ok", None),
          "an ordinary tab of the same site does not see it")

    # Mute: one observer, added media muted.
    check(ask("set_tab_muted", {"tabId": "p", "muted": True}) == ("ok", None), "mute")
    ask("set_tab_muted", {"tabId": "p", "muted": True})
    ask("eval_in_tab", {"tabId": "p", "js": "window.firstObserver = window.__tolvarMuteObserver;"
                        "document.body.appendChild(document.createElement('video'));"})
    time.sleep(0.3)
    check(ask("eval_in_tab_with_result", {"tabId": "p", "js": "[!!window.__tolvarMuteObserver, "
                                          "window.firstObserver === window.__tolvarMuteObserver, "
                                          "document.querySelector('video').muted]"}) == ("ok", [True, True, True]),
          "one observer; inserted media muted")
    ask("set_tab_muted", {"tabId": "p", "muted": False})
    check(ask("eval_in_tab_with_result", {"tabId": "p", "js": "['__tolvarMuteObserver' in window, "
                                          "document.querySelector('video').muted]"}) == ("ok", [False, False]),
          "unmuted, observer gone")

    # State capture and restore on a form.
    create("f", BASE + "/form")
    wait_loaded("f")
    got = ask("capture_tab_state", {"tabId": "f"})
    # A select has no default value: its selection is always kept.
    check(got == ("ok", {"forms": [{"key": "#s", "value": "a"}], "scrollX": 0, "scrollY": 0}), ("a fresh form", got))
    ask("eval_in_tab", {"tabId": "f", "js": "const i = document.querySelectorAll('input'); i[1].value = 'typed';"
                        "document.getElementById('s').value = 'b'; const c = document.getElementById('c');"
                        "c.checked = true; c.checked = false; document.getElementById('p').value = 'secret';"
                        "window.scrollTo(0, 120);"})
    kind, snap = ask("capture_tab_state", {"tabId": "f"})
    check(kind == "ok" and snap.get("forms") == [{"key": "~1", "value": "typed"}, {"key": "#s", "value": "b"}]
          and snap.get("scrollY") == 120, snap)
    check(ask("navigate_tab", {"tabId": "f", "url": BASE + "/form?again"}) == ("ok", None), "navigate_tab")
    wait_loaded("f", 2)
    ask("eval_in_tab", {"tabId": "f", "js": "window.seen = []; const i = document.querySelectorAll('input')[1];"
                        "i.addEventListener('input', () => seen.push('input'));"
                        "i.addEventListener('change', () => seen.push('change'));"})
    check(ask("restore_tab_state", {"tabId": "f", "snapshot": snap}) == ("ok", None), "restore")
    time.sleep(0.3)
    check(ask("eval_in_tab_with_result", {"tabId": "f", "js": "[document.querySelectorAll('input')[1].value, "
                                          "document.getElementById('s').value, window.scrollY, seen]"}) ==
          ("ok", ["typed", "b", 120, ["input", "change"]]), "restored values, events and scroll")

    # HTTPS-only: upgrades and exemptions.
    create("h", BASE + "/plain", httpsOnly=True)
    wait_loaded("h")
    # (the whole loopback range and the IPv6 loopback are exempt like localhost)
    cases = [("http://example.com/", True), ("http://127.0.0.2:%d/plain" % PORT, False),
             ("http://[::1]:%d/plain" % PORT, False), ("http://localhost:%d/plain" % PORT, False),
             ("http://a.localhost/", False), ("http://x.onion/", False), ("https://127.0.0.1:%d/plain" % PORT, False)]
    for url, upgraded in cases:
        before = len(of("h", ("httpsUpgrade", "urlChanged")))
        ask("navigate_tab", {"tabId": "h", "url": url})
        decided = ("httpsUpgrade", "urlChanged")
        wait_for(lambda evs: len([e for e in evs if e.get("tabId") == "h" and e["kind"] in decided]) > before)
        first = of("h", decided)[before] if len(of("h", decided)) > before else None
        check(first == {"kind": "httpsUpgrade" if upgraded else "urlChanged", "tabId": "h", "url": url},
              (url, first))
        ask("stop_tab", {"tabId": "h"})

    # window.open: an event, no window.
    ask("eval_in_tab", {"tabId": "p", "js": "window.open('%s/red', '_blank')" % BASE})
    got = wait_for(lambda evs: any(e["kind"] == "newWindowRequested" for e in evs))
    check({"kind": "newWindowRequested", "openerTabId": "p", "url": BASE + "/red"} in got, ("newWindowRequested", of("p")))

    # Downloads: numbered names and a hostile proposed name.
    for name in ("report.pdf", "report (1).pdf"):
        open(os.path.join(downloads, name), "w").close()
    create("d", BASE + "/download/report.pdf")
    got = wait_for(lambda evs: any(e["kind"] == "downloadFinished" for e in evs))
    fin = [e for e in got if e["kind"] == "downloadFinished"]
    check(fin and fin[0]["path"] == os.path.join(downloads, "report (2).pdf") and fin[0]["success"], (fin, of("d"), os.listdir(downloads)))
    check(open(os.path.join(downloads, "report (2).pdf"), "rb").read() == b"%PDF-1.4 test", "downloaded bytes")
    create("e", BASE + "/download/..%2F..%2Fx")
    got = wait_for(lambda evs: sum(1 for e in evs if e["kind"] == "downloadFinished") >= 2)
    fin = [e for e in got if e["kind"] == "downloadFinished" and e["tabId"] == "e"]
    check(fin and os.path.dirname(fin[0]["path"]) == downloads, ("hostile name", fin, of("e")))
    check(not os.path.exists(os.path.join(work, "x")), "nothing outside the downloads directory")

    # Tracker blocking in the shell (the proxy sees nothing) and without it.
    proxy_hits.clear()
    count0 = ask("blocked_tracker_count")[1]
    create("k", BASE + "/trackers", blockTrackers=True)
    wait_loaded("k")
    time.sleep(0.5)
    check(ask("eval_in_tab_with_result", {"tabId": "k", "js": "window.fetchStatus"}) == ("ok", 204), "fetch 204")
    count1 = ask("blocked_tracker_count")[1]
    check(count1 - count0 >= 1, ("shell-side blocks", count0, count1))
    ask("eval_in_tab", {"tabId": "k", "js": "new Image().src = 'http://www.google-analytics.com/q.gif'"})
    time.sleep(0.5)
    check(ask("blocked_tracker_count")[1] == count1 + 1, "one more request answered in the shell")
    check(proxy_hits == [], ("the proxy sees no tracker request", proxy_hits))
    count2 = ask("blocked_tracker_count")[1]
    create("n", BASE + "/trackers")
    wait_loaded("n")
    time.sleep(0.5)
    check(ask("eval_in_tab_with_result", {"tabId": "n", "js": "window.fetchStatus"}) == ("ok", 200), "fetch passes")
    check(len(proxy_hits) == 3, ("requests of a tab without blocking", proxy_hits))
    ask("update_tab_privacy", {"tabId": "n", "privacy": privacy(blockTrackers=True)})
    ask("eval_in_tab", {"tabId": "n", "js": "new Image().src = 'http://www.google-analytics.com/r.gif';"
                        "fetch('http://bat.bing.com/z').then(r => { window.later = r.status; });"})
    time.sleep(0.5)
    check(ask("eval_in_tab_with_result", {"tabId": "n", "js": "window.later"}) == ("ok", 204), "page-side block")
    check(len(proxy_hits) == 4 and proxy_hits[-1].endswith("/r.gif"), ("the shell still passes", proxy_hits))
    check(ask("blocked_tracker_count")[1] == count2, "no shell blocks for a tab created without blocking")

    # On screen: rectangles, hidden creation, layout, an empty layout, zoom.
    win = run("xdotool", "search", "--onlyvisible", "--name", "^Tolvar Browser$").stdout.decode().split()
    check(len(win) == 1, ("one main window", win))

    def wait_colour(x, y, colour, timeout=10):
        deadline = time.time() + timeout
        while True:
            got = Shot(win[0]).at(x, y)
            if got == colour or time.time() > deadline:
                return got
            time.sleep(0.2)

    if win:
        check(ask("layout_webviews", {"layouts": []}) == ("ok", None), "an empty layout")
        check(wait_colour(160, 170, BLUE) == BLUE, "every tab hidden: the interface shows")
        create("s", BASE + "/red", {"x": 400, "y": 300, "width": 300, "height": 200})
        wait_loaded("s")
        check(wait_colour(550, 450, RED) == RED, "the tab's page at its rectangle")
        check(wait_colour(450, 350, GREEN) == GREEN, "the page's box at the rectangle's corner")
        check(Shot(win[0]).at(395, 295) == BLUE, "the interface around the tab")
        create("s2", BASE + "/red", {"x": 800, "y": 300, "width": 300, "height": 200}, visible=False)
        wait_loaded("s2")
        check(wait_colour(950, 450, BLUE, 1) == BLUE, "a tab created hidden is not shown")
        ask("layout_webviews", {"layouts": [{"tabId": "s", "rect": {"x": 100, "y": 500, "width": 300, "height": 200}}]})
        check(wait_colour(550, 450, BLUE) == BLUE, "the old rectangle shows the interface")
        check(wait_colour(250, 650, RED) == RED, "the new rectangle shows the page")
        check(ask("set_tab_zoom", {"tabId": "s", "factor": 2.0}) == ("ok", None), "zoom 2")
        check(wait_colour(250, 650, GREEN) == GREEN, "zoom 2 doubles the 100 px box")
        check(Shot(win[0]).at(100 + 210, 500 + 150) == RED, "and no more than doubles it")
        ask("layout_webviews", {"layouts": [{"tabId": "s2", "rect": {"x": 800, "y": 300, "width": 300, "height": 200}}]})
        check(wait_colour(250, 650, BLUE) == BLUE, "an unlisted tab is hidden")
        check(wait_colour(950, 450, RED) == RED, "a listed hidden tab is shown")
        ask("layout_webviews", {"layouts": [{"tabId": "s2", "rect": {"x": 800, "y": 300, "width": 0, "height": 0}}]})
        check(wait_colour(950, 450, BLUE) == BLUE, "a 0 by 0 rectangle leaves a 1 by 1 tab: the interface shows")

    # Memory: the process tree as ps lists it.
    kind, stats = ask("memory_stats")
    ps = subprocess.run(["ps", "-e", "-o", "pid=,ppid=,rss=,comm="], capture_output=True, text=True).stdout
    rows = {}
    for line in ps.splitlines():
        pid, ppid, rss, comm = line.split(None, 3)
        rows[int(pid)] = (int(ppid), int(rss), comm)
    tree = [tool.pid]
    for pid in tree:
        tree += [p for p, row in rows.items() if row[0] == pid]
    check(kind == "ok" and list(stats) == ["totalMb", "rendererCount", "processes"], stats)
    listed = {p["pid"]: p for p in stats["processes"]}
    check(set(listed) == set(tree), ("the process set is this process and its descendants", sorted(listed), tree))
    for pid in set(listed) & set(tree):
        mb = rows[pid][1] / 1024
        check(abs(listed[pid]["memoryMb"] - mb) <= max(2, mb * 0.05), ("memory of", pid, listed[pid], mb))
    web = [p for p in tree if rows[p][2].startswith("WebKitWebProces")]
    check(stats["rendererCount"] == len(web), ("renderers", stats["rendererCount"], web))
    check(listed.get(tool.pid, {}).get("kind") == "Browser UI", "the own process")
    kind, tm = ask("tab_memory")
    check(kind == "ok" and {"a", "p", "f"} <= {t["tabId"] for t in tm}, tm)
    check(all(t["pid"] in web and t["tabId"] != "chrome" for t in tm), ("tab processes are web processes", tm, web))

    # close_tab twice.
    check(ask("close_tab", {"tabId": "d"}) == ("ok", None), "close")
    check(ask("close_tab", {"tabId": "d"}) == ("ok", None), "close again")
    check(ask("get_tab_url", {"tabId": "d"}) == ("err", "no webview d"), "closed tab is gone")

    tool.stdin.close()
    check(tool.wait(timeout=60) == 0, "ipc-call ended")
server.shutdown()
if FAILED:
    sys.exit(1)
print("tab webviews: all checks passed")
