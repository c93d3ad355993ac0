# A loopback server for the filter-list refresh tests: fixed answers by path.
# Prints its port on the first line of standard output.
import http.server
import sys
import threading

# "/slow" holds its answer until "/release" is asked for (at most ten seconds);
# "/slow-started" answers once "/slow" has arrived, so a test can act while a
# refresh is under way.
SLOW_STARTED = threading.Event()
RELEASE = threading.Event()

ANSWERS = {
    "/easylist": (200, b"[Adblock Plus 2.0]\n! Title: test list\n##.ad-test\n"),
    "/privacy": (200, b"||tracker.example^\n"),
    "/notalist": (200, b"<html>just a page</html>\n"),
    "/missing": (404, b"gone\n"),
    "/latin1": (200, b"||caf\xe9.example^\n"),
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        if self.path == "/slow":
            SLOW_STARTED.set()
            RELEASE.wait(10)
            self.path = "/easylist"
        elif self.path == "/slow-started":
            SLOW_STARTED.wait(10)
            self.path = "/easylist"
        elif self.path == "/release":
            RELEASE.set()
            self.path = "/easylist"
        if self.path == "/moved":
            self.send_response(302)
            self.send_header("Location", "/easylist")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        status, body = ANSWERS.get(self.path, (404, b"no such list\n"))
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
