#!/usr/bin/env python3
"""Frames of the engine session from outside, on a long page that a loopback
nginx-light serves: every pngBase64 is strict base64, passes pngcheck and
decodes with Pillow to the same pixels as a plain reading of its stored
deflate blocks; the bands of the page, scrolled top to bottom, stitched
together equal its whole-page frame; a band past the end is clamped.
Usage: frames_check.py IPC_CALL
"""
import base64
import binascii
import io
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import zlib

from PIL import Image

TOOL = sys.argv[1]
WIDTH, BAND = 800, 600
FAILURES = []


def check(cond, what):
    if not cond:
        FAILURES.append(what)
        print("FAIL:", what, flush=True)


def long_page():
    html = "<!doctype html><body style='margin:0;font:16px sans-serif'>"
    for i in range(60):
        html += ("<h2>Part %d</h2><p>Words of paragraph %d that wrap across the line, with a <a href='/p%d'>link</a>."
                 "</p><div style='height:%dpx;background:#%s;border-radius:5px'></div>"
                 % (i, i, i, 30 + i % 4 * 20, ("4a8", "a48", "48a")[i % 3]))
    return html + "</body>"


def serve(root):
    """nginx-light on a free loopback port serving `root`; (process, port)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    conf = os.path.join(root, "nginx.conf")
    with open(conf, "w") as f:
        f.write("worker_processes 1; pid %s/nginx.pid; error_log %s/error.log; daemon off;\n"
                "events { worker_connections 64; }\n"
                "http { access_log off; client_body_temp_path %s; proxy_temp_path %s; fastcgi_temp_path %s;"
                " uwsgi_temp_path %s; scgi_temp_path %s;"
                " types { text/html html; } server { listen 127.0.0.1:%d; root %s/www; } }\n"
                % ((root,) * 7 + (port, root)))
    proc = subprocess.Popen(["/usr/sbin/nginx", "-c", conf, "-p", root], stderr=subprocess.DEVNULL)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return proc, port
        except OSError:
            time.sleep(0.05)
    raise SystemExit("nginx did not start")


def call_all(lines):
    done = subprocess.run([TOOL], input="\n".join(lines) + "\n", capture_output=True, text=True, timeout=600)
    answers = {}
    for line in done.stdout.splitlines():
        n, kind, body = line.split(" ", 2)
        answers[int(n)] = (kind, json.loads(body))
    return answers


def plain_decode(png):
    """RGBA rows of an 8-bit RGBA PNG read without a PNG library: chunks, the
    zlib stream of the IDAT data and the row filters (all None here)."""
    at, idat, size = 8, b"", None
    while at < len(png):
        n = int.from_bytes(png[at:at + 4], "big")
        kind = png[at + 4:at + 8]
        body = png[at + 8:at + 8 + n]
        if kind == b"IHDR":
            size = (int.from_bytes(body[0:4], "big"), int.from_bytes(body[4:8], "big"))
        elif kind == b"IDAT":
            idat += body
        at += 12 + n
    raw = zlib.decompress(idat)
    w, h = size
    stride = w * 4 + 1
    assert all(raw[y * stride] == 0 for y in range(h)), "row filter other than None"
    return size, b"".join(raw[y * stride + 1:(y + 1) * stride] for y in range(h))


def pixels(frame, work, name):
    text = frame["pngBase64"]
    try:
        png = base64.b64decode(text, validate=True)
    except binascii.Error as e:
        check(False, "%s: not strict base64 (%s)" % (name, e))
        return None
    check(base64.b64encode(png).decode() == text, "%s: base64 text is canonical" % name)
    path = os.path.join(work, name + ".png")
    with open(path, "wb") as f:
        f.write(png)
    ran = subprocess.run(["pngcheck", "-q", path], capture_output=True, text=True)
    check(ran.returncode == 0, "%s: pngcheck: %s" % (name, ran.stdout + ran.stderr))
    image = Image.open(io.BytesIO(png))
    check(image.mode == "RGBA" and image.size == (frame["width"], frame["height"]),
          "%s: Pillow reads %s %s" % (name, image.mode, image.size))
    size, plain = plain_decode(png)
    data = image.tobytes()
    check(size == image.size and data == plain, "%s: Pillow and the plain reading agree" % name)
    return data


work = tempfile.mkdtemp(prefix="tolvar-frames-")
os.makedirs(os.path.join(work, "www"))
with open(os.path.join(work, "www", "long.html"), "w") as f:
    f.write(long_page())
nginx, port = serve(work)
try:
    url = "http://127.0.0.1:%d/long.html" % port
    first = call_all(['engine_session_load_url {"url":"%s","width":%d}' % (url, WIDTH)])
    kind, whole = first[1]
    check(kind == "ok" and whole["bandY"] == 0 and whole["pageHeight"] == whole["height"] and whole["width"] == WIDTH,
          "whole-page frame: %s" % str(whole)[:200])
    page_h = whole["height"]
    check(page_h > 4 * BAND, "the page is several bands long: %d" % page_h)
    whole_px = pixels(whole, work, "whole")

    # One run: load in band mode, then scroll band by band, one past the end.
    tops = list(range(BAND, page_h + BAND, BAND))
    lines = ['engine_session_load_url {"url":"%s","width":%d,"viewportH":%d}' % (url, WIDTH, BAND)]
    for top in tops:
        lines += ["wait", 'engine_session_scroll {"y":%d,"bandY":%d}' % (top, top)]
    answers = call_all(lines)
    check(sorted(answers) == list(range(1, len(tops) + 2)), "every band answered: %s" % sorted(answers))
    stitched = bytearray(len(whole_px or b""))
    covered = 0
    row = WIDTH * 4
    for n in sorted(answers):
        kind, band = answers[n]
        if kind != "ok":
            check(False, "band %d: %s" % (n, band))
            continue
        want_top = 0 if n == 1 else min(tops[n - 2], page_h - BAND)
        check(band["bandY"] == want_top and band["height"] == BAND and band["pageHeight"] == page_h,
              "band %d clamped to %d: bandY %s height %s" % (n, want_top, band["bandY"], band["height"]))
        data = pixels(band, work, "band%d" % n)
        if data is None or whole_px is None:
            continue
        top = int(band["bandY"])
        stitched[top * row:(top + BAND) * row] = data
        covered = max(covered, top + BAND)
        check(data == whole_px[top * row:(top + BAND) * row], "band at %d equals the whole frame's rows" % top)
    check(covered == page_h and bytes(stitched) == whole_px, "the stitched bands equal the whole-page frame")
finally:
    nginx.terminate()
    nginx.wait()
    shutil.rmtree(work, ignore_errors=True)

print("%s" % ("engine frames: all checks passed" if not FAILURES else "%d checks failed" % len(FAILURES)))
sys.exit(1 if FAILURES else 0)
