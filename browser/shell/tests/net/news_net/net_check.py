#!/usr/bin/env python3
"""The shell's network services against loopback servers, through shell-fetch.

Feeds (checked against Debian's feedparser, JSON Feed against json/datetime),
redirect limits, time limits, body caps, refused protocols, HTTPS with a test
authority made by openssl, the usage report's body and the update check.
Usage: net_check.py SHELL_FETCH [NODE]
"""
import calendar
import datetime
import http.server
import json
import os
import pathlib
import shutil
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time

import feedparser

HERE = pathlib.Path(__file__).resolve().parent
FEEDS = HERE / "feeds"
TOOL = sys.argv[1]
NODE = sys.argv[2] if len(sys.argv) > 2 else shutil.which("node")
FAILURES = []
REPORTS = []
VERSION_DOC = {"body": b"{}", "status": 200}
# The loopback servers are reached directly whatever proxy the environment names.
ENV = dict(os.environ, no_proxy="127.0.0.1,localhost", NO_PROXY="127.0.0.1,localhost")


def check(cond, what):
    if not cond:
        FAILURES.append(what)
        print("FAIL:", what)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, body, status=200, ctype="application/xml"):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path
        if path.startswith("/feeds/"):
            self.send_body((FEEDS / path[len("/feeds/"):]).read_bytes())
        elif path.startswith("/redir/"):
            n = int(path[len("/redir/"):])
            self.send_response(302)
            self.send_header("Location", "/redir/%d" % (n - 1) if n > 1 else "/feeds/rss091.xml")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/to-file":
            self.send_response(302)
            self.send_header("Location", "file:///etc/passwd")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/stall-headers":
            time.sleep(13)
            self.send_body(b"<rss/>")
        elif path == "/stall-body":
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"<rss version='2.0'><channel>")
            self.wfile.flush()
            time.sleep(13)
        elif path == "/huge":
            size = 20 << 20
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            chunk = b"<!-- padding -->" * 4096
            try:
                for _ in range(size // len(chunk)):
                    self.wfile.write(chunk)
            except OSError:
                pass
        elif path == "/not-found":
            self.send_body(b"<html><body>Not found</body></html>", 404, "text/html")
        elif path == "/api/browser/version/":
            self.send_body(VERSION_DOC["body"], VERSION_DOC["status"], "text/plain")
        elif path.startswith("/bench/"):
            self.send_body(BENCH_FEED)
        else:
            self.send_body(b"?", 404, "text/plain")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        REPORTS.append({"path": self.path, "body": body, "headers": dict(self.headers.items())})
        self.send_body(b"server error", 500, "text/plain")


def bench_feed():
    items = []
    i = 0
    while sum(len(x) for x in items) < 100_000:
        items.append(("<item><title>Item %d</title><link>https://bench.example/%d</link>"
                      "<description>%s</description><pubDate>Mon, 02 Jan 2006 15:04:%02d GMT</pubDate></item>")
                     % (i, i, "Lorem ipsum dolor sit amet. " * 20, i % 60))
        i += 1
    return ("<?xml version='1.0'?><rss version='2.0'><channel><title>Bench</title>%s</channel></rss>"
            % "".join(items)).encode()


BENCH_FEED = bench_feed()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(context=None):
    server = Server(("127.0.0.1", 0), Handler)
    if context:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def run(*args, ca=None, site=None):
    cmd = [TOOL]
    if ca:
        cmd += ["--ca", ca]
    if site:
        cmd += ["--site", site]
    proc = subprocess.run(cmd + list(args), capture_output=True, text=True, timeout=60, env=ENV)
    out = proc.stdout.strip()
    if proc.returncode == 0:
        return True, json.loads(out)
    return False, out


def make_authority(folder):
    """A test authority and a server certificate for 127.0.0.1, made by openssl."""
    def ossl(*args):
        subprocess.run(["openssl"] + list(args), check=True, capture_output=True, cwd=folder)
    ossl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
         "-subj", "/CN=Tolvar Test Authority")
    ossl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "srv.key", "-out", "srv.csr", "-subj", "/CN=127.0.0.1")
    (folder / "ext.cnf").write_text("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    ossl("x509", "-req", "-in", "srv.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out", "srv.pem",
         "-days", "2", "-extfile", "ext.cnf")
    return folder / "ca.pem", folder / "srv.pem", folder / "srv.key"


def to_ms(parsed):
    return calendar.timegm(parsed) * 1000 if parsed else None


def feed_oracle(base):
    for name in ["rss091.xml", "rss10.xml", "rss20_media.xml", "atom_links.xml", "github_like.xml"]:
        ok, got = run("feed", base + "/feeds/" + name)
        check(ok and got["error"] is None, "%s read: %s" % (name, got))
        if not ok or got["error"]:
            continue
        parsed = feedparser.parse((FEEDS / name).read_bytes())
        check(got["source"] == parsed.feed.get("title"), "%s source %r vs %r" % (name, got["source"],
                                                                            parsed.feed.get("title")))
        kept = [e for e in parsed.entries[:30] if e.get("links") and e.get("title")]
        check(len(got["items"]) == len(kept), "%s kept %d vs %d" % (name, len(got["items"]), len(kept)))
        for item, entry in zip(got["items"], kept):
            check(item["title"] == entry.title, "%s title %r vs %r" % (name, item["title"], entry.title))
            check(item["url"] == entry.links[0].href, "%s link %r vs %r" % (name, item["url"], entry.links[0].href))
            when = to_ms(entry.get("published_parsed") or entry.get("updated_parsed"))
            mine = item["published"] // 1000 * 1000 if item["published"] is not None else None
            check(mine == when, "%s %s published %r vs %r" % (name, item["title"], item["published"], when))
    for name in ["feed11.json", "feed10.json"]:
        ok, got = run("feed", base + "/feeds/" + name)
        check(ok and got["error"] is None, "%s read: %s" % (name, got))
        doc = json.loads((FEEDS / name).read_text())
        check(got["source"] == doc["title"], "%s source" % name)
        kept = [i for i in doc["items"] if i.get("url") is not None and i.get("title")]
        check([i["title"] for i in got["items"]] == [i["title"] for i in kept], "%s titles" % name)
        for item, entry in zip(got["items"], kept):
            check(item["url"] == entry["url"], "%s url" % name)
            date = entry.get("date_published") or entry.get("date_modified")
            want = None
            if date:
                stamp = datetime.datetime.fromisoformat(date.replace("Z", "+00:00"))
                want = int(stamp.timestamp() * 1000)
            check(item["published"] == want, "%s %s published %r vs %r" % (name, item["title"], item["published"], want))
    # The images each source of the mapping gives.
    ok, got = run("feed", base + "/feeds/rss20_media.xml")
    images = [i["image"] for i in got["items"]]
    check(images == ["https://cdn.news.example/thumb1.jpg", "https://cdn.news.example/storm.png",
                     "https://cdn.news.example/e-large.jpg", None], "rss20 images %r" % images)
    check(got["items"][0]["summary"] == "Stocks rose on Tuesday.Bonds fell.", "summary glued %r" % got["items"][0])
    ok, got = run("feed", base + "/feeds/feed11.json")
    check([i["image"] for i in got["items"]] == ["https://json.example/h.png", "https://json.example/m.jpg",
                                                "https://json.example/a.png"], "json images %r" % got["items"])


def limits(base, base_name):
    ok, got = run("feed", base + "/redir/10")
    check(ok and got["error"] is None and got["source"] == "Old Style News", "10 redirects followed: %r" % got)
    ok, got = run("feed", base + "/redir/11")
    check(ok and got["error"].startswith("fetch failed: ") and got["source"] == base_name, "11 redirects: %r" % got)
    ok, got = run("feed", base + "/to-file")
    check(ok and got["error"].startswith("fetch failed: "), "file: redirect refused: %r" % got)
    ok, got = run("feed", "file:///etc/hostname")
    check(ok and got["error"].startswith("fetch failed: "), "file: address refused: %r" % got)
    ok, got = run("feed", "")
    check(ok and got == {"source": "", "items": [], "error": got["error"]} and got["error"].startswith("fetch failed: "),
          "empty address: %r" % got)
    ok, got = run("feed", base + "/not-found")
    check(ok and got["error"].startswith("parse failed: "), "404 page: %r" % got)
    ok, got = run("feed", base + "/huge")
    check(ok and got["error"].startswith("read failed: "), "20 MiB feed: %r" % got)
    ok, got = run("feeds")
    check(ok and got == [], "no feeds: %r" % got)
    ok, got = run("feeds", "http://127.0.0.1:9/", "")
    check(ok and got == [], "unreachable feeds: %r" % got)
    ok, got = run("feeds", base + "/feeds/atom_links.xml", base + "/feeds/rss20_media.xml", base + "/feeds/atom_links.xml")
    dates = [i["published"] or 0 for i in got]
    check(ok and dates == sorted(dates, reverse=True) and len(got) == 3 + 4 + 3, "merged feeds %r" % dates)
    undated = [i["title"] for i in got if i["published"] is None]
    check(undated == ["Undated note"], "undated %r" % undated)
    # Failing feeds (too large, unreachable, a refused redirect, not a feed)
    # fetched together with good ones leave no trace among their items.
    ok, mixed = run("feeds", base + "/huge", base + "/feeds/atom_links.xml", "http://127.0.0.1:9/", base + "/to-file",
                    base + "/redir/10", base + "/not-found")
    ok_alone, alone = run("feeds", base + "/feeds/atom_links.xml", base + "/feeds/rss091.xml")
    check(ok and ok_alone and mixed == alone, "failing feeds among good ones: %r" % mixed)


# The fetch gives up after 12 s of silence. The upper bound only shows that it
# does not wait for the stalled server (which holds out for longer); the tool's
# own start-up can add seconds on a loaded machine or in a sanitizer build.
def stalls(base):
    results = {}

    def one(key, path):
        start = time.monotonic()
        results[key] = (run("feed", base + path), time.monotonic() - start)
    threads = [threading.Thread(target=one, args=(k, p)) for k, p in
               [("headers", "/stall-headers"), ("body", "/stall-body")]]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    (ok, got), took = results["headers"]
    check(ok and got["error"].startswith("fetch failed: ") and 11.5 < took < 20, "stall before headers: %r %.1f" % (got, took))
    (ok, got), took = results["body"]
    check(ok and got["error"].startswith("read failed: ") and 11.5 < took < 20, "stall in body: %r %.1f" % (got, took))


def https(folder):
    ca, cert, key = make_authority(folder)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server = serve(context)
    base = "https://127.0.0.1:%d" % server.server_address[1]
    ok, got = run("feed", base + "/feeds/rss10.xml", ca=str(ca))
    check(ok and got["error"] is None and got["source"] == "RDF Site Summary", "https with test root: %r" % got)
    ok, got = run("feed", base + "/feeds/rss10.xml")
    check(ok and got["error"].startswith("fetch failed: "), "https without test root: %r" % got)


def report_and_update(base):
    REPORTS.clear()
    payload = '{"b":1,"a":{"d":[{"z":true,"y":null}],"c":"\u00e9"},"A":2.5}'
    ok, got = run("report", payload, site=base)
    check(ok and got is None, "report answered by 500: %r" % got)
    check(len(REPORTS) == 1, "one report sent")
    if REPORTS:
        sent = REPORTS[0]
        body = sent["body"].decode()
        check(sent["path"] == "/api/browser/track/", "report path %r" % sent["path"])
        headers = {k.lower(): v for k, v in sent["headers"].items()}
        check(headers.get("content-type") == "application/json", "report type %r" % headers)
        check(headers.get("user-agent") == "TolvarBrowser/0.1 (+%s)" % base, "user agent %r" % headers)
        check(body == json.dumps(json.loads(payload), sort_keys=True, separators=(",", ":"), ensure_ascii=False),
              "report body %r" % body)
        check(json.loads(body) == json.loads(payload), "python reads the report back")
        if NODE:
            back = subprocess.run([NODE, "-e", "let s='';process.stdin.on('data',d=>s+=d).on('end',()=>"
                                   "process.stdout.write(JSON.stringify(JSON.parse(s))))"],
                                  input=body, capture_output=True, text=True)
            check(json.loads(back.stdout) == json.loads(payload), "node reads the report back")
    ok, got = run("report", "{}", site="http://127.0.0.1:9")
    check(not ok and got, "report to a closed port fails: %r" % got)

    cases = [
        (b'{"version":"2.0.1"}', 200, True,
         {"version": "2.0.1", "notes": "", "url": base + "/browser/", "macos": "", "windows": ""}),
        (b'{"version":3,"downloads":"x","notes":"n\xff"}', 200, True,
         {"version": "", "notes": "n\ufffd", "url": base + "/browser/", "macos": "", "windows": ""}),
        (b'["a"]', 200, True, {"version": "", "notes": "", "url": base + "/browser/", "macos": "", "windows": ""}),
        (b'{"version":"9","downloads":{"macos":"m","windows":"w"}}', 500, True,
         {"version": "9", "notes": "", "url": base + "/browser/", "macos": "m", "windows": "w"}),
        (b"<html>404</html>", 404, False, None),
        (b"{} {}", 200, False, None),
        (b"x" * ((1 << 20) + 1), 200, False, None),
    ]
    for body, status, success, want in cases:
        VERSION_DOC.update(body=body, status=status)
        ok, got = run("update", site=base)
        check(ok == success and (want is None or got == want), "update %r: %r" % (body[:40], got))


def main():
    server = serve()
    port = server.server_address[1]
    base = "http://127.0.0.1:%d" % port
    with tempfile.TemporaryDirectory() as tmp:
        feed_oracle(base)
        limits(base, "127.0.0.1:%d" % port)
        https(pathlib.Path(tmp))
        report_and_update(base)
        if "--no-stall" not in sys.argv:
            stalls(base)
    if FAILURES:
        print("%d failure(s)" % len(FAILURES))
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
