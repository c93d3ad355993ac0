#!/usr/bin/python3
"""Loopback HTTP/1.1 server for the core_net tests: sends scripted bytes.

Usage: http_fixture.py LOG [CERT KEY]. Listens on an ephemeral port of
127.0.0.1 (TLS when CERT and KEY are given), prints the port, and appends one
line per request to LOG: "CONN METHOD TARGET". Every response carries
"X-Conn: N", the number of the accepted connection it went out on."""
import brotli
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse
import zlib

TEXT = b"The quick brown fox jumps over the lazy dog. " * 40

log_lock = threading.Lock()
conn_counter = [0]


def log(path, line):
    with log_lock:
        with open(path, "a") as f:
            f.write(line + "\n")


def read_request(sock, buf):
    while b"\r\n\r\n" not in buf:
        data = sock.recv(65536)
        if not data:
            return None, buf
        buf += data
    head, rest = buf.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    method, target = lines[0].split(" ")[0], lines[0].split(" ")[1]
    headers = {}
    for line in lines[1:]:
        if ":" in line:
            k, v = line.split(":", 1)
            headers[k.strip().lower()] = v.strip()
    length = int(headers.get("content-length", "0"))
    while len(rest) < length:
        data = sock.recv(65536)
        if not data:
            break
        rest += data
    body, rest = rest[:length], rest[length:]
    raw = head + b"\r\n\r\n" + body
    return (method, target, headers, body, raw), rest


def response(status, headers, body, reason="OK"):
    out = ("HTTP/1.1 %d %s\r\n" % (status, reason)).encode()
    for k, v in headers:
        out += ("%s: %s\r\n" % (k, v)).encode("latin-1")
    return out + b"\r\n" + body


def gzip_member(data, name=True):
    flags = 8 if name else 0
    head = b"\x1f\x8b\x08" + bytes([flags]) + b"\x00\x00\x00\x00\x00\xff"
    if name:
        head += b"fox.txt\x00"
    raw = zlib.compressobj(9, zlib.DEFLATED, -15)
    deflated = raw.compress(data) + raw.flush()
    return head + deflated + struct.pack("<II", zlib.crc32(data), len(data))


def dns_answer(query):
    # The question echoed; one CNAME to "alias.test" then two A records:
    # 127.0.0.2, where nothing listens, before 127.0.0.1.
    qid = query[:2]
    pos = 12
    while query[pos] != 0:
        pos += query[pos] + 1
    question = query[12:pos + 5]
    answer = b"\xc0\x0c" + struct.pack(">HHIH", 5, 1, 60, 12) + b"\x05alias\x04test\x00"
    for last in (2, 1):
        answer += b"\xc0\x0c" + struct.pack(">HHIH", 1, 1, 60, 4) + bytes([127, 0, 0, last])
    return qid + b"\x81\x80" + struct.pack(">HHHH", 1, 3, 0, 0) + question + answer


def handle(sock, conn_id, log_path):
    buf = b""
    while True:
        try:
            req, buf = read_request(sock, buf)
        except (OSError, ssl.SSLError):
            return
        if req is None:
            return
        method, target, headers, body, raw = req
        log(log_path, "%d %s %s" % (conn_id, method, target))
        url = urllib.parse.urlsplit(target)
        path = url.path
        q = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        base = [("X-Conn", str(conn_id))]
        close_after = False
        if path == "/echo":
            out = response(200, base + [("Content-Length", len(raw))], raw)
        elif path.startswith("/len/"):
            n = int(path[5:])
            out = response(200, base + [("Content-Length", n), ("Content-Type", "text/plain")], b"x" * n)
        elif path == "/lengths":
            # One Content-Length field per "v", then the "body" text.
            data = q.get("body", ["hello"])[0].encode()
            out = response(200, base + [("Content-Length", v) for v in q.get("v", [])], data)
        elif path == "/pause":
            # The header block and the first half of a 10-byte body, each
            # after "ms" of silence when "at" names it ("head" or "body").
            at = q.get("at", ["head"])[0]
            pause = int(q.get("ms", ["300"])[0]) / 1000
            if at == "head":
                time.sleep(pause)
            sock.sendall(response(200, base + [("Content-Length", 10)], b"first"))
            if at == "body":
                time.sleep(pause)
            out = b"-half"
        elif path == "/slow":
            time.sleep(int(q.get("ms", ["300"])[0]) / 1000)
            out = response(200, base + [("Content-Length", 2)], b"ok")
        elif path == "/chunked":
            chunks = b"3;name=value\r\nabc\r\n+4\r\ndefg\r\n0\r\nX-Trailer: yes\r\n\r\n"
            out = response(200, base + [("Transfer-Encoding", "chunked")], chunks)
        elif path == "/http10":
            out = b"HTTP/1.0 200 OK\r\nX-Conn: %d\r\nContent-Length: 5\r\nConnection: keep-alive\r\n\r\nhello" % conn_id
        elif path == "/keepalive-close":
            out = response(200, base + [("Connection", "Keep-Alive, Close"), ("Content-Length", 2)], b"ok")
        elif path == "/close-delimited":
            sock.sendall(response(200, base, b"until the end"))
            time.sleep(0.05)
            sock.sendall(b" of the stream")
            return
        elif path in ("/204", "/304"):
            out = response(int(path[1:]), base + [("Content-Length", 5)], b"")
        elif path == "/head":
            out = response(200, base + [("Content-Length", 100)], b"" if method == "HEAD" else b"h" * 100)
        elif path == "/idle-close":
            sock.sendall(response(200, base + [("Content-Length", 2)], b"ok"))
            time.sleep(0.05)
            return
        elif path == "/short":
            sock.sendall(response(200, base + [("Content-Length", 10)], b"abcd"))
            return
        elif path == "/cut-chunk":
            sock.sendall(response(200, base + [("Transfer-Encoding", "chunked")], b"a\r\nabcd"))
            return
        elif path == "/no-last-chunk":
            sock.sendall(response(200, base + [("Transfer-Encoding", "chunked")], b"3\r\nabc\r\n"))
            return
        elif path in ("/endless-chunked", "/endless-close"):
            chunked = path == "/endless-chunked"
            hs = base + ([("Transfer-Encoding", "chunked")] if chunked else [])
            piece = b"e" * 16384
            try:
                sock.sendall(response(200, hs, b""))
                while True:
                    sock.sendall(b"4000\r\n" + piece + b"\r\n" if chunked else piece)
            except OSError:
                return
        elif path == "/huge-length":
            sock.sendall(response(200, base + [("Content-Length", 10 ** 12)], b"abc"))
            sock.recv(1)
            return
        elif path == "/stall-head":
            # Part of a header block, then nothing until the client leaves.
            sock.sendall(b"HTTP/1.1 200 OK\r\n")
            sock.recv(1)
            return
        elif path == "/stall-body":
            sock.sendall(response(200, base + [("Content-Length", 10)], b"abc"))
            sock.recv(1)
            return
        elif path == "/drip":
            # A byte every 20 ms of a body that never ends in time.
            try:
                sock.sendall(response(200, base + [("Content-Length", 10 ** 6)], b""))
                while True:
                    sock.sendall(b"d")
                    time.sleep(0.02)
            except OSError:
                return
        elif path == "/zeros":
            n = int(q["n"][0])
            data = gzip_member(b"\0" * n)
            out = response(200, base + [("Content-Encoding", "gzip"), ("Content-Length", len(data))], data)
        elif path == "/coded":
            coding = q["coding"][0]
            if coding == "gzip-corrupt":
                data = bytearray(gzip_member(TEXT))
                data[20] ^= 0xFF
                data, coding = bytes(data), "gzip"
            elif coding == "gzip-cut":
                data, coding = gzip_member(TEXT)[:60], "gzip"
            elif coding == "br-cut":
                data, coding = brotli.compress(TEXT)[:-3], "br"
            elif coding == "gzip":
                data = gzip_member(TEXT)
            elif coding == "deflate":
                data = zlib.compress(TEXT)
            elif coding == "rawdeflate":
                c = zlib.compressobj(9, zlib.DEFLATED, -15)
                data, coding = c.compress(TEXT) + c.flush(), "deflate"
            elif coding == "br":
                data = brotli.compress(TEXT)
            else:
                data = TEXT
            out = response(200, base + [("Content-Encoding", coding), ("Content-Length", len(data))], data)
        elif path == "/r":
            status = int(q.get("status", ["302"])[0])
            hs = base + [("Content-Length", 0)]
            for loc in q.get("location", []):
                hs.append(("Location", loc))
            for c in q.get("cookie", []):
                hs.append(("Set-Cookie", c))
            for h in q.get("header", []):
                k, v = h.split(":", 1)
                hs.append((k, v.strip()))
            out = response(status, hs, b"")
        elif path == "/chain":
            n = int(q["n"][0])
            hs = base + [("Content-Length", 0), ("Set-Cookie", "hop%d=1" % n)]
            if n > 0:
                hs.append(("Location", "/chain?n=%d" % (n - 1)))
                out = response(302, hs, b"")
            else:
                hs[1] = ("Content-Length", len(headers.get("cookie", "")))
                out = response(200, hs, headers.get("cookie", "").encode())
        elif path == "/dns-query" and method == "POST":
            answer = dns_answer(body)
            out = response(200, [("Content-Type", "application/dns-message"), ("Content-Length", len(answer))], answer)
            close_after = True
        elif path == "/etag":
            if headers.get("if-none-match") == '"v1"':
                out = response(304, base + [("ETag", '"v1"')], b"", "Not Modified")
            else:
                out = response(200, base + [("ETag", '"v1"'), ("Content-Length", 6)], b"stored")
        elif path == "/fresh":
            out = response(200, base + [("Cache-Control", "max-age=60"), ("Content-Length", 5)], b"fresh")
        elif path == "/big":
            out = response(200, base + [("Content-Length", len(TEXT))], TEXT)
        else:
            out = response(404, base + [("Content-Length", 9)], b"not found", "Not Found")
        try:
            sock.sendall(out)
        except OSError:
            return
        if close_after:
            return


def serve(sock, conn_id, log_path, context):
    try:
        if context:
            sock = context.wrap_socket(sock, server_side=True)
        handle(sock, conn_id, log_path)
    except (OSError, ssl.SSLError):
        pass
    finally:
        try:
            sock.close()
        except OSError:
            pass


def main():
    log_path = sys.argv[1]
    context = None
    if len(sys.argv) >= 4:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    print(listener.getsockname()[1], flush=True)
    while True:
        sock, _ = listener.accept()
        conn_counter[0] += 1
        threading.Thread(target=serve, args=(sock, conn_counter[0], log_path, context), daemon=True).start()


main()
