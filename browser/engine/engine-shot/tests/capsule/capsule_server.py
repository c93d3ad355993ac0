#!/usr/bin/python3
"""Loopback HTTP server for the capsule tests.

Usage: capsule_server.py ROOT. Listens on an ephemeral port of 127.0.0.1,
prints the port, and serves:
  /files/NAME       the file ROOT/NAME (Content-Type by extension)
  /redirect/NAME    302 to /files/NAME
  /hits             the number of requests answered so far"""
import os
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = sys.argv[1]
TYPES = {".html": "text/html", ".css": "text/css", ".png": "image/png", ".js": "text/javascript",
         ".txt": "text/plain"}
lock = threading.Lock()
hits = [0]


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

    def do_GET(self):
        path = self.path.split("?")[0]
        if path == "/hits":
            with lock:
                self.send(200, str(hits[0]).encode())
            return
        with lock:
            hits[0] += 1
        if path.startswith("/files/"):
            name = os.path.join(ROOT, path[len("/files/"):])
            if not os.path.isfile(name):
                self.send(404, b"missing")
                return
            with open(name, "rb") as f:
                kind = TYPES.get(os.path.splitext(name)[1], "application/octet-stream")
                self.send(200, f.read(), [("Content-Type", kind)])
        elif path.startswith("/redirect/"):
            self.send(302, b"", [("Location", "/files/" + path[len("/redirect/"):])])
        else:
            self.send(404, b"unknown")


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
