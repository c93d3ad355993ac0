#!/usr/bin/env python3
"""A loopback site for form posts: GET /form shows forms that post in the
three encodings, POST /echo answers with what it received (method, content
type without its parameters, the fields in order, a file part as its name,
file name, type and content, and the Origin and Referer it came with), POST
/moved answers 303 to GET /done, GET /whence tells the Referer it came with,
and GET /posts tells how many posts arrived so far.
Prints "port N" on standard error once it listens."""
import html
import sys
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FORM_PAGE = """<!doctype html><html><head><title>Post forms</title></head><body>
<form id="order" method="post" action="/echo">
  <input id="name" name="name" value="">
  <textarea id="note" name="note"></textarea>
  <select id="size" name="size"><option>small</option><option>large</option></select>
  <input id="gift" type="checkbox" name="gift" value="yes">
  <button id="send" name="via" value="button">Send</button>
</form>
<form id="multi" method="post" action="/echo" enctype="multipart/form-data">
  <input id="who" name="who" value="">
  <input id="send-multi" type="submit" name="via" value="multi">
</form>
<form id="plain" method="POST" action="/echo" enctype="text/plain">
  <input id="line" name="line" value="">
  <input id="send-plain" type="submit" value="plain">
</form>
<form id="moving" method="post" action="/moved"><input name="m" value="1"><button id="send-moving">Go</button></form>
<form id="files" method="post" action="/echo" enctype="multipart/form-data">
  <input name="label" value="two files">
  <input id="upload" type="file" name="upload">
  <input id="none" type="file" name="none">
  <input id="send-files" type="submit" value="files">
</form>
<form id="named" method="post" action="/echo"><input id="kept" type="file" name="kept"><button id="send-named">Go</button></form>
<p><a id="whence" href="/whence?a=1#part">whence</a></p>
</body></html>"""


def multipart_fields(body, content_type):
    boundary = None
    for part in content_type.split(";")[1:]:
        key, _, value = part.strip().partition("=")
        if key.lower() == "boundary":
            boundary = value.strip('"')
    if not boundary:
        return [("!", "no boundary")]
    fields = []
    for chunk in body.split(("--" + boundary).encode())[1:]:
        if chunk.startswith(b"--"):
            break
        head, _, value = chunk.partition(b"\r\n\r\n")
        name = ""
        filename = None
        part_type = ""
        for line in head.decode("utf-8", "replace").split("\r\n"):
            if line.lower().startswith("content-disposition:"):
                for piece in line.split(";")[1:]:
                    key, _, quoted = piece.strip().partition("=")
                    if key == "name":
                        name = quoted.strip('"')
                    elif key == "filename":
                        filename = quoted.strip('"')
            elif line.lower().startswith("content-type:"):
                part_type = line.split(":", 1)[1].strip()
        text = value[:-2].decode("utf-8", "replace") if value.endswith(b"\r\n") else "!"
        if filename is not None:
            text = "[%s|%s] %s" % (filename, part_type, text)
        fields.append((name, text))
    return fields


class Site(BaseHTTPRequestHandler):
    posts = 0

    def log_message(self, *args):
        pass

    def answer(self, status, text, headers=()):
        data = text.encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        if path == "/form":
            self.answer(200, FORM_PAGE)
        elif path == "/done":
            self.answer(200, "<title>Done</title><p id='method'>GET</p>")
        elif path == "/whence":
            self.answer(200, "<title>Whence</title><p id='referer'>%s</p>"
                        % html.escape(self.headers.get("Referer") or "none"))
        elif path == "/posts":
            self.answer(200, "<title>Posts</title><p id='posts'>%d</p>" % Site.posts)
        else:
            self.answer(404, "<title>Missing</title>")

    def do_POST(self):
        Site.posts += 1
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        content_type = self.headers.get("Content-Type") or ""
        kind = content_type.split(";")[0].strip().lower()
        path = urllib.parse.urlsplit(self.path).path
        if path == "/moved":
            self.answer(303, "", [("Location", "/done")])
            return
        if kind == "multipart/form-data":
            fields = multipart_fields(body, content_type)
        elif kind == "text/plain":
            text = body.decode("utf-8", "replace")
            fields = [tuple(line.split("=", 1)) for line in text.split("\r\n") if line]
        else:
            fields = urllib.parse.parse_qsl(body.decode("utf-8", "replace"), keep_blank_values=True)
        shown = "\n".join("%s=%s" % (name, value.replace("\r\n", "\\r\\n")) for name, value in fields)
        source = "%s %s" % (self.headers.get("Origin") or "none", self.headers.get("Referer") or "none")
        self.answer(200, "<title>Posted</title><p id='method'>%s</p><p id='type'>%s</p><pre id='fields'>%s</pre>"
                    "<p id='source'>%s</p>" % (self.command, html.escape(kind), html.escape(shown), html.escape(source)))


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Site)
    print("port %d" % server.server_address[1], file=sys.stderr, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
