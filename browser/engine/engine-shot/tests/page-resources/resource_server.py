#!/usr/bin/python3
"""Loopback HTTP server for the page-resource tests.

Usage: resource_server.py ROOT. Listens on an ephemeral port of 127.0.0.1,
prints the port, and serves:
  /files/NAME            the file ROOT/NAME
  /slow/MS/NAME          the file ROOT/NAME after MS milliseconds
  /status/CODE           that status with a short body
  /empty/CODE            that status with an empty body
  /redirect/PATH         302 to /PATH
  /header/NAME/VALUE/NAME  the file with the header NAME: VALUE (URL-decoded)
  /always429/NAME        429 on every request
  /retry/CODE/AFTER/N/NAME  CODE (with Retry-After AFTER unless AFTER is "-")
                         for the first N requests of the path, then the file
  /never                 reads the request and never answers
  /stats                 "requests PATH COUNT" per path, then
                         "max_in_flight HOST N" per Host header, then
                         "arrival PATH N" per path, N the place of its first
                         request in the order of arrival (from 1)
It counts the requests in flight per Host header (without the port)."""
import os
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = sys.argv[1]
lock = threading.Lock()
requests = {}
in_flight = {}
max_in_flight = {}
arrivals = {}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, code, body, headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def file(self, name):
        self.file_with(name, [])

    def file_with(self, name, headers):
        path = os.path.join(ROOT, name)
        if not os.path.isfile(path):
            self.send(404, b"missing")
            return
        with open(path, "rb") as f:
            self.send(200, f.read(), headers)

    def do_GET(self):
        path = self.path.split("?")[0]
        host = self.headers.get("Host", "").rsplit(":", 1)[0]
        if path == "/stats":
            with lock:
                lines = ["requests %s %d" % kv for kv in sorted(requests.items())]
                lines += ["max_in_flight %s %d" % kv for kv in sorted(max_in_flight.items())]
                lines += ["arrival %s %d" % kv for kv in sorted(arrivals.items())]
            self.send(200, ("\n".join(lines) + "\n").encode())
            return
        with lock:
            requests[path] = requests.get(path, 0) + 1
            arrivals.setdefault(path, len(arrivals) + 1)
            count = requests[path]
            in_flight[host] = in_flight.get(host, 0) + 1
            max_in_flight[host] = max(max_in_flight.get(host, 0), in_flight[host])
        try:
            self.answer(path, count)
        finally:
            with lock:
                in_flight[host] -= 1

    def answer(self, path, count):
        parts = path.split("/")[1:]
        if parts[0] == "files":
            self.file("/".join(parts[1:]))
        elif parts[0] == "slow":
            time.sleep(int(parts[1]) / 1000.0)
            self.file("/".join(parts[2:]))
        elif parts[0] == "status":
            self.send(int(parts[1]), b"error page body")
        elif parts[0] == "empty":
            self.send(int(parts[1]), b"")
        elif parts[0] == "redirect":
            self.send(302, b"", [("Location", "/" + "/".join(parts[1:]))])
        elif parts[0] == "header":
            self.file_with("/".join(parts[3:]), [(parts[1], urllib.parse.unquote(parts[2]))])
        elif parts[0] == "always429":
            self.send(429, b"too many")
        elif parts[0] == "retry":
            code, after, fails = int(parts[1]), urllib.parse.unquote(parts[2]), int(parts[3])
            if count <= fails:
                headers = [] if after == "-" else [("Retry-After", after)]
                self.send(code, b"later", headers)
            else:
                self.file("/".join(parts[4:]))
        elif parts[0] == "never":
            time.sleep(3600)
        else:
            self.send(404, b"unknown")


ThreadingHTTPServer.request_queue_size = 128
server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
