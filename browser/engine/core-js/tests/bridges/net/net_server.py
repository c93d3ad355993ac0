"""Loopback HTTP server of the script-networking tests.

Listens on 127.0.0.1 on an ephemeral port and prints the port on its first
line. Every request except GET /count is counted. Routes:
  /status/N        status N, body "status N"
  /empty/N         status N, empty body
  /json            200, application/json body {"a":1,"b":[true,null]}
  /bin             200, the bytes 0..255
  /repeat          200, two X-Dup headers ("one", "two") and X-Case: Mixed
  /delay/MS        waits MS milliseconds, then 200 "slow"
  /echo            200, body: method, then each request header "name: value"
                   in arrival order, then the request body, one per line
  /count           the number of requests counted so far
  /page            200, an empty HTML page
  /cors            200 "shared", allowing the request's Origin by
                   Access-Control-Allow-Origin
  /o/N/KIND        status N with a "text", "json" or "bin" body (none for 204)
                   and the single-valued header X-Single: KIND-N
"""
import http.server
import sys
import threading
import time

COUNT = 0
LOCK = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, headers=()):
        data = body if isinstance(body, bytes) else body.encode()
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if status not in (204, 304):
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD" and status not in (204, 304):
            self.wfile.write(data)

    def route(self):
        global COUNT
        path = self.path.split("?", 1)[0]
        if path == "/count":
            return self.reply(200, str(COUNT))
        with LOCK:
            COUNT += 1
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if path.startswith("/status/"):
            code = int(path[len("/status/"):])
            return self.reply(code, "status %d" % code)
        if path.startswith("/empty/"):
            return self.reply(int(path[len("/empty/"):]), b"")
        if path == "/json":
            return self.reply(200, '{"a":1,"b":[true,null]}', [("Content-Type", "application/json")])
        if path == "/bin":
            return self.reply(200, bytes(range(256)), [("Content-Type", "application/octet-stream")])
        if path == "/repeat":
            return self.reply(200, "r", [("X-Dup", "one"), ("X-Dup", "two"), ("X-Case", "  Mixed  ")])
        if path.startswith("/delay/"):
            time.sleep(int(path[len("/delay/"):]) / 1000.0)
            return self.reply(200, "slow")
        if path == "/echo":
            lines = [self.command] + ["%s: %s" % (k, v) for k, v in self.headers.items()]
            return self.reply(200, "\n".join(lines).encode() + b"\n" + body)
        if path.startswith("/o/"):
            _, _, code, kind = path.split("/", 3)
            code = int(code)
            body = {"text": b"hello %d" % code, "json": b'{"s":%d,"k":[1,"x"]}' % code,
                    "bin": bytes(range(code % 256)) + b"\xff\xfe"}.get(kind, b"")
            return self.reply(code, b"" if code == 204 else body, [("X-Single", "%s-%d" % (kind, code))])
        if path == "/cors":
            return self.reply(200, "shared", [("Access-Control-Allow-Origin", self.headers.get("Origin") or "*")])
        if path == "/short":
            # A body that ends before its Content-Length.
            self.send_response(200)
            self.send_header("Content-Length", "10")
            self.end_headers()
            self.wfile.write(b"abcd")
            self.close_connection = True
            return None
        if path == "/badgzip":
            return self.reply(200, b"not gzip data at all", [("Content-Encoding", "gzip")])
        if path == "/page":
            return self.reply(200, "<!doctype html><title>p</title>", [("Content-Type", "text/html")])
        return self.reply(404, "not found")

    do_GET = do_POST = do_PUT = do_HEAD = do_OPTIONS = do_DELETE = do_PATCH = route

    def __getattr__(self, name):
        # Any other method (TRACE, PROPFIND, lower-case ones...) is routed too.
        if name.startswith("do_"):
            return self.route
        raise AttributeError(name)


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
