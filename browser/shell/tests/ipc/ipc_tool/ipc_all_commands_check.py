#!/usr/bin/env python3
"""Every command of the dispatcher's table answers a valid call through
ipc-call --window under a display: storage, research and search commands on a
fresh data folder, the engine and capsule commands on pages a loopback
nginx-light serves, the feed commands on its feeds (an unreachable feed gives
its error inside the FeedResult), the usage report and the update check on it
as the product's web site, the window and tab commands on the main window.

Usage: ipc_all_commands_check.py IPC_CALL NGINX LIB_CPP FEEDS_DIR"""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import struct
import time
import zlib

# GTK, WebKitGTK and the X and Vulkan libraries keep their allocations until
# exit: under the leak checker of a sanitizer build every exit of the tool
# would fail (memory errors are still caught).
os.environ["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS", ""), "detect_leaks=0"]))

TOOL, NGINX, LIB_CPP, FEEDS = sys.argv[1:5]
FAILED = []


def check(cond, what):
    if not cond:
        print("FAILED:", what)
        FAILED.append(what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# The dispatcher's table, as the source declares it: {"name", S|A},
table = re.findall(r'^\s*\{"([a-z_]+)", [SA]\},$', open(LIB_CPP).read(), re.M)
check(len(table) == 107, ("the table holds 107 commands", len(table)))



def png(width, height, rgb):
    """A solid-colour RGB PNG."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


PNG = png(8, 8, (0, 160, 0))
PAGE = (b"<!doctype html><html><head><title>Loopback page</title><link rel=stylesheet href=style.css></head>"
        b"<body><h1>Heading</h1><p>Some text <a href=tab.html>a link</a></p><img src=dot.png width=8 height=8>"
        b"</body></html>")

with tempfile.TemporaryDirectory() as work:
    site = os.path.join(work, "site")
    os.makedirs(os.path.join(site, "feeds"))
    for name in os.listdir(FEEDS):
        shutil.copy(os.path.join(FEEDS, name), os.path.join(site, "feeds", name))
    with open(os.path.join(site, "page.html"), "wb") as f:
        f.write(PAGE)
    with open(os.path.join(site, "style.css"), "w") as f:
        f.write("body { background: #fff; color: #123; } h1 { color: #a00; }")
    with open(os.path.join(site, "dot.png"), "wb") as f:
        f.write(PNG)
    with open(os.path.join(site, "tab.html"), "w") as f:
        f.write("<!doctype html><title>Tab page</title><input id=q><p>tab</p>")
    port = free_port()
    base = "http://127.0.0.1:%d" % port
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp)
    conf = os.path.join(work, "nginx.conf")
    with open(conf, "w") as f:
        f.write("""daemon off; master_process off; worker_processes 1;
pid %(w)s/nginx.pid; error_log %(w)s/nginx-error.log;
events { worker_connections 64; }
http {
  access_log %(w)s/access.log;
  client_body_temp_path %(t)s/body; proxy_temp_path %(t)s/proxy; fastcgi_temp_path %(t)s/fastcgi;
  uwsgi_temp_path %(t)s/uwsgi; scgi_temp_path %(t)s/scgi;
  types { text/html html; text/css css; image/png png; application/xml xml; application/json json; }
  server {
    listen 127.0.0.1:%(p)d;
    root %(s)s;
    location = /api/browser/version/ { default_type application/json; return 200 '{"version":"9.8.7","notes":"n"}'; }
    location = /api/browser/track/ { return 204; }
  }
}
""" % {"w": work, "t": tmp, "p": port, "s": site})
    nginx = subprocess.Popen([NGINX, "-c", conf, "-p", work], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 10
    while time.time() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            break
        except OSError:
            time.sleep(0.05)
    dead = "http://127.0.0.1:%d/feed.xml" % free_port()  # nobody listens there

    # The filter-list refresh stays off the network: its hosts are blocked in
    # the engine (it answers one line per list), its folder is temporary.
    env = dict(os.environ, no_proxy="127.0.0.1,localhost", NO_PROXY="127.0.0.1,localhost",
               TOLVAR_BLOCK_HOSTS="easylist.to", TOLVAR_FILTERS=os.path.join(work, "filters"))
    tool = subprocess.Popen([TOOL, "--window", "--site", base], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, bufsize=1, env=env)
    answered = {}

    def ask(name, args=None):
        tool.stdin.write(name + " " + json.dumps(args if args is not None else {}) + "\n")
        tool.stdin.flush()
        line = tool.stdout.readline()
        check(line, ("an answer to", name))
        n, kind, body = line.split(" ", 2) if line else ("0", "err", '"no answer"')
        answered.setdefault(name, (kind, json.loads(body)))
        return kind, json.loads(body)

    def ok(name, args=None, expect=lambda value: True):
        kind, value = ask(name, args)
        check(kind == "ok", (name, args, kind, str(value)[:300]))
        if kind == "ok":
            check(expect(value), (name, "answer", str(value)[:300]))
        return value

    def keys(*names):
        return lambda value: list(value if isinstance(value, dict) else value[0])[:len(names)] == list(names)

    privacy = {"blockTrackers": False, "fingerprintResistance": False, "httpsOnly": False, "seed": 0.5}
    rect = {"x": 10, "y": 90, "width": 400, "height": 300}

    # Settings, history, sessions.
    ok("setting_set", {"key": "theme", "value": "dark"}, lambda v: v is None)
    ok("setting_get", {"key": "theme"}, lambda v: v == "dark")
    ok("history_add", {"url": base + "/page.html", "title": "Loopback page", "favicon": None})
    ok("history_mark_typed", {"url": base + "/page.html"})
    ok("history_update_meta", {"url": base + "/page.html", "title": "Loopback page 2"})
    ok("history_recent", {"limit": 10, "offset": 0}, keys("id", "url", "title", "favicon", "visitedAt"))
    ok("history_search", {"query": "Loopback", "limit": 5}, lambda v: v and v[0]["url"] == base + "/page.html")
    ok("history_top", {"limit": 5}, lambda v: len(v) == 1)
    ok("history_stats", {}, keys("totalVisits", "uniquePages"))
    ok("history_delete_visit", {"id": 999})
    ok("history_delete_url", {"url": "https://gone.example/"})
    ok("session_save", {"winLabel": "main", "data": json.dumps({"tabs": [{"url": base + "/tab.html"}]})})
    ok("session_bootstrap", {}, keys("data", "orphan_count"))
    ok("session_claim_orphan", {"winLabel": "win-1"})
    ok("session_delete", {"winLabel": "nobody"})
    ok("db_key_is_fallback", {}, lambda v: isinstance(v, bool))
    # Bookmarks, downloads, highlights, page index, memory search.
    ok("bookmark_put", {"id": "b1", "parentId": None, "idx": 0, "url": base + "/page.html", "title": "B",
                        "favicon": None})
    ok("bookmarks_all", {}, lambda v: [b["id"] for b in v] == ["b1"])
    ok("bookmark_delete", {"id": "b1"})
    ok("download_started", {"id": "d1", "url": base + "/dot.png", "path": os.path.join(work, "dot.png")})
    ok("download_finished", {"id": "d1", "success": True})
    ok("downloads_list", {"limit": 5}, lambda v: v[0]["id"] == "d1" and v[0]["success"] is True)
    ok("downloads_clear", {})
    ok("index_page_text", {"url": base + "/page.html", "title": "Loopback page", "body": "alpha beta gamma"})
    ok("rewind_search", {"query": "alpha", "limit": 5}, keys("url", "title", "snippet"))
    ok("highlight_save", {"url": base + "/page.html", "title": "P", "text": "alpha quote", "context": "c"})
    highlights = ok("highlight_list", {"limit": 5}, keys("id", "url", "title", "text"))
    ok("memory_search", {"query": "alpha", "limit": 5, "weights": None, "filters": None})
    ok("ask_reading", {"question": "what is alpha quote"}, keys("answer", "sources", "terms"))
    ok("highlight_delete", {"id": highlights[0]["id"] if highlights else "none"})
    ok("rewind_delete", {"url": "https://gone.example/"})
    ok("history_clear", {"sinceMs": None})
    # Research.
    ok("research_create_project", {"id": "p1", "name": "Trips", "color": "#f00"})
    ok("research_rename_project", {"id": "p1", "name": "Trips", "description": "d"})
    ok("research_capture", {"projectId": "p1", "url": base + "/page.html", "title": "R", "domain": "127.0.0.1"})
    ok("research_bump_dwell", {"projectId": "p1", "url": base + "/page.html", "dwellMs": 1500})
    ok("research_add_clipping", {"id": "c1", "projectId": "p1", "pageUrl": base + "/page.html", "pageTitle": "R",
                                 "text": "quote", "note": ""})
    data = ok("research_project_data", {"projectId": "p1"}, lambda v: len(v["pages"]) == 1 and len(v["clippings"]) == 1)
    ok("research_list_projects", {}, lambda v: v[0]["id"] == "p1")
    ok("research_export_markdown", {"projectId": "p1"}, lambda v: isinstance(v, str) and "quote" in v)
    ok("research_delete_clipping", {"id": "c1"})
    ok("research_delete_page", {"id": data["pages"][0]["id"] if data and data.get("pages") else 1})
    ok("research_delete_project", {"id": "p1"})
    # Blocker and resolver.
    ok("blocked_tracker_count", {}, lambda v: isinstance(v, int))
    ok("shields_state", {}, keys("enabled", "network_rules", "hiding_rules", "lists", "blocked", "allowed", "recent"))
    ok("shields_set_enabled", {"on": True})
    ok("shields_refresh", {}, lambda v: isinstance(v, list) and len(v) >= 1 and all(isinstance(x, str) for x in v))
    ok("set_doh_resolver", {"url": "https://dns.quad9.net/dns-query"})
    # Engine: one-shot pages, the engine page and its debugger.
    paint = ["pngBase64", "width", "height", "engine"]
    ok("engine_eval_js", {"source": "6*7"}, lambda v: v["value"] == "42")
    ok("engine_render", {"html": "<p>x</p>", "css": "", "width": 100})
    ok("engine_paint", {"html": "<b>x</b>", "css": "", "width": 64}, keys(*paint))
    ok("engine_paint_url", {"url": base + "/page.html", "width": 400}, lambda v: keys(*paint)(v) and v["width"] == 400)
    ok("engine_session_load", {"html": "<p>hi</p><input>", "css": "", "width": 200}, keys(*paint))
    ok("engine_session_load_url", {"url": base + "/page.html", "width": 400}, keys(*paint))
    ok("engine_session_click", {"x": 1, "y": 1}, keys(*paint))
    ok("engine_session_hover", {"x": 2, "y": 2}, keys(*paint))
    ok("engine_session_select", {"x0": 0, "y0": 0, "x1": 200, "y1": 60}, keys("text", "context", "rects"))
    ok("engine_session_input", {"x": 1, "y": 1, "value": "v"}, keys(*paint))
    ok("engine_session_key", {"key": "a"}, keys(*paint))
    ok("engine_session_scroll", {"y": 0}, keys(*paint))
    ok("engine_session_resize", {"width": 300, "height": 200}, keys(*paint))
    ok("engine_session_tick", {"playheadMs": 0}, keys(*paint))
    ok("engine_session_pump", {})
    ok("engine_session_console_eval", {"source": "1+1"})
    ok("engine_session_inspect", {})
    ok("engine_session_devtools", {})
    ok("engine_session_devtools_record", {"on": False, "clear": True})
    ok("engine_session_debugger_state", {})
    ok("engine_session_debugger_sources", {})
    ok("engine_session_debugger_control", {"resume": False, "clearBreakpoints": False})
    ok("engine_session_debugger_step_state", {})
    ok("engine_session_debugger_timeline", {})
    ok("engine_session_debugger_step_back", {}, lambda v: isinstance(v, bool))
    ok("engine_session_debugger_step_to", {"k": 0}, lambda v: isinstance(v, bool))
    ok("engine_session_debugger_step", {"cmd": "continue"})
    # Capsules: a capture of the loopback page, saved and replayed.
    captured = ok("capsule_capture", {"url": base + "/page.html", "width": 400}, keys("receiptId"))
    capsule = os.path.join(work, "page.capsule")
    ok("capsule_save", {"path": capsule, "capsuleB64": (captured or {}).get("capsuleB64", "")})
    ok("capsule_replay_file", {"path": capsule},
       lambda v: v.get("verified") is True and v.get("receiptOk") is True and
       v.get("receiptId") == (captured or {}).get("receiptId"))
    # Feeds, the usage report and the update check against nginx.
    feed = ok("fetch_feed", {"url": base + "/feeds/rss20_media.xml"}, keys("source", "items", "error"))
    check(feed and feed["error"] is None and len(feed["items"]) >= 1, ("a feed from nginx", feed))
    kind, unreachable = ask("fetch_feed", {"url": dead})
    check(kind == "ok" and unreachable["items"] == [] and unreachable["error"].startswith("fetch failed: "),
          ("an unreachable feed", kind, unreachable))
    ok("fetch_feeds", {"urls": [base + "/feeds/rss20_media.xml", base + "/feeds/atom_links.xml", dead]},
       lambda v: len(v) >= 2)
    ok("report_browser_stats", {"payload": {"version": "0.1.0", "tabs": 1}}, lambda v: v is None)
    ok("check_browser_update", {}, lambda v: v["version"] == "9.8.7" and v["notes"] == "n")
    # The window commands on the main window.
    ok("escape_capture", {"active": True})
    ok("escape_capture", {"active": False})
    ok("set_accent_icon", {"accent": "rose", "dark": False})
    ok("hide_to_tray", {})
    ok("show_from_tray", {})
    other = ok("create_browser_window", {}, lambda v: v.startswith("win-"))
    # Tab webviews in the main window.
    ok("create_tab", {"tabId": "t1", "url": base + "/tab.html", "rect": rect, "visible": True, "incognito": False,
                      "privacy": privacy})
    deadline = time.time() + 30
    while time.time() < deadline and ask("eval_in_tab_with_result", {
            "tabId": "t1", "js": "location.href + ' ' + document.readyState"}) != ("ok", base + "/tab.html complete"):
        time.sleep(0.2)
    ok("get_tab_url", {"tabId": "t1"}, lambda v: v == base + "/tab.html")
    ok("eval_in_tab", {"tabId": "t1", "js": "document.getElementById('q').value = 'typed'"})
    ok("eval_in_tab_with_result", {"tabId": "t1", "js": "document.title"}, lambda v: v == "Tab page")
    # Values come back with their object keys sorted by name.
    ok("eval_in_tab_with_result", {"tabId": "t1", "js": "({b: 1, a: {d: 2, c: 3}})"},
       lambda v: list(v) == ["a", "b"] and list(v["a"]) == ["c", "d"])
    snapshot = ok("capture_tab_state", {"tabId": "t1"}, lambda v: list(v) == ["forms", "scrollX", "scrollY"])
    ok("restore_tab_state", {"tabId": "t1", "snapshot": snapshot or {}})
    ok("set_tab_zoom", {"tabId": "t1", "factor": 1.5})
    ok("set_tab_muted", {"tabId": "t1", "muted": True})
    ok("update_tab_privacy", {"tabId": "t1", "privacy": dict(privacy, blockTrackers=True)})
    ok("focus_tab", {"tabId": "t1"})
    ok("navigate_tab", {"tabId": "t1", "url": base + "/page.html"})
    ok("reload_tab", {"tabId": "t1"})
    ok("stop_tab", {"tabId": "t1"})
    ok("tab_go_back", {"tabId": "t1"})
    ok("tab_go_forward", {"tabId": "t1"})
    ok("layout_webviews", {"layouts": [{"tabId": "t1", "rect": rect}]})
    ok("memory_stats", {}, keys("totalMb", "rendererCount", "processes"))
    ok("tab_memory", {}, lambda v: any(t["tabId"] == "t1" for t in v))
    ok("create_tab", {"tabId": "t2", "url": base + "/tab.html", "rect": rect, "visible": False, "incognito": True,
                      "privacy": privacy})
    ok("move_tab_webview", {"tabId": "t2", "targetWindow": other or "none", "meta": {"title": "moved"}})
    ok("close_tab", {"tabId": "t1"})
    tool.stdin.close()
    check(tool.wait(timeout=120) == 0, "ipc-call ended")
    nginx.terminate()
    nginx.wait(timeout=10)
    log = open(os.path.join(work, "access.log")).read()
    for request in ("GET /feeds/rss20_media.xml", "GET /page.html", "GET /style.css", "GET /dot.png",
                    "GET /tab.html", "POST /api/browser/track/", "GET /api/browser/version/"):
        check(('"%s ' % request) in log, ("nginx served", request))

missing = sorted(set(table) - set(answered))
check(not missing, ("commands without a call here", missing))
unknown = sorted(set(answered) - set(table))
check(not unknown, ("calls to commands outside the table", unknown))
if FAILED:
    sys.exit(1)
print("ipc-call --window: all %d commands answered" % len(set(answered)))
