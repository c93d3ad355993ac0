"""Loopback HTTP server of the host-bridge tests.

Listens on 127.0.0.1 on an ephemeral port and prints the port on its first
line. Routes:
  /status/N          status N, body "status N"
  /delay/MS          waits MS milliseconds, then 200 "slow"
  /cors/allow        echoes the Origin in Access-Control-Allow-Origin; OPTIONS
                     answers a preflight allowing PUT and X-Custom
  /cors/none         no CORS header (OPTIONS answers 204 without one)
  /echo-origin       body: the request's Origin header ("-" when absent),
                     Access-Control-Allow-Origin: *
  /worker/ping.js    a worker that answers each message with data + 1
  /worker/throw.js   a worker that throws at top level
Routes of the redirect tests; "acao" names the Access-Control-Allow-Origin
value to send ("echo": the request's Origin; absent: none):
  /redirect?to=U[&status=N][&acao=V][&preflight=ok]
                     status N (302) with Location U; OPTIONS answers like
                     /answer when preflight=ok, else with the redirect
  /answer?[acao=V][&expose=NAMES][&preflight=ok]
                     200, body "origin=O custom=C" (the request's Origin and
                     X-Custom headers, "-" when absent), with X-Secret and
                     Set-Cookie headers and Access-Control-Expose-Headers NAMES;
                     OPTIONS with preflight=ok allows PUT and X-Custom
  /log               the requests seen, one line each: method, Host, path and
                     query, X-Custom ("-" when absent); not logged itself
"""
import http.server
import sys
import threading
import time
import urllib.parse

LOG = []
LOCK = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, headers=()):
        data = body.encode()
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def route(self):
        path, _, query = self.path.partition("?")
        origin = self.headers.get("Origin")
        if path == "/log":
            with LOCK:
                return self.reply(200, "".join(line + "\n" for line in LOG))
        if path in ("/redirect", "/answer"):
            return self.redirect_tests(path, urllib.parse.parse_qs(query), origin)
        if self.command == "OPTIONS":
            if path == "/cors/allow":
                return self.reply(204, "", [("Access-Control-Allow-Origin", origin or "*"),
                                            ("Access-Control-Allow-Methods", "PUT"),
                                            ("Access-Control-Allow-Headers", "X-Custom")])
            return self.reply(204, "")
        if path.startswith("/status/"):
            code = int(path[len("/status/"):])
            return self.reply(code, "status %d" % code)
        if path.startswith("/delay/"):
            time.sleep(int(path[len("/delay/"):]) / 1000.0)
            return self.reply(200, "slow")
        if path == "/cors/allow":
            return self.reply(200, "allowed", [("Access-Control-Allow-Origin", origin or "*")])
        if path == "/cors/none":
            return self.reply(200, "secret")
        if path == "/echo-origin":
            return self.reply(200, origin or "-", [("Access-Control-Allow-Origin", "*")])
        if path == "/worker/ping.js":
            return self.reply(200, "onmessage = function (e) { postMessage(e.data + 1); };",
                              [("Content-Type", "text/javascript")])
        if path == "/worker/throw.js":
            return self.reply(200, "throw new TypeError('boom');", [("Content-Type", "text/javascript")])
        return self.reply(404, "not found")

    def redirect_tests(self, path, q, origin):
        with LOCK:
            LOG.append("%s %s %s %s" % (self.command, self.headers.get("Host"), self.path,
                                        self.headers.get("X-Custom") or "-"))
        acao = q.get("acao", [None])[0]
        allow = [("Access-Control-Allow-Origin", (origin or "-") if acao == "echo" else acao)] if acao else []
        if self.command == "OPTIONS" and q.get("preflight") == ["ok"]:
            return self.reply(204, "", allow + [("Access-Control-Allow-Methods", "PUT"),
                                                ("Access-Control-Allow-Headers", "X-Custom")])
        if path == "/redirect":
            return self.reply(int(q.get("status", ["302"])[0]), "", allow + [("Location", q["to"][0])])
        headers = allow + [("Content-Type", "text/plain"), ("X-Secret", "s"), ("Set-Cookie", "k=v")]
        if "expose" in q:
            headers.append(("Access-Control-Expose-Headers", q["expose"][0]))
        custom = self.headers.get("X-Custom") or "-"
        return self.reply(200, "origin=%s custom=%s" % (origin or "-", custom), headers)

    do_GET = do_POST = do_PUT = do_HEAD = do_OPTIONS = route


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
