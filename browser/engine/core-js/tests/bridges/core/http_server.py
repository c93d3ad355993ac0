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
"""
import http.server
import sys
import time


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
        path = self.path.split("?", 1)[0]
        origin = self.headers.get("Origin")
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
