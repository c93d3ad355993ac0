#!/usr/bin/python3
"""Differential check of text against Chromium: renders a page of single
lines of text in known fonts with render-html and with headless Chromium,
and compares each line's ink box (left, right, top, bottom).

  chromium_text_diff.py RENDER_HTML PAGE.html OUT_DIR

Exits 77 (skipped) when Chromium is not installed.
"""
import os
import shutil
import struct
import subprocess
import sys
import zlib

WIDTH, HEIGHT = 600, 180
# (first row, last row) of each line's band on the page.
BANDS = [(5, 40), (45, 80), (85, 120), (125, 170)]
# Allowed differences: edges in px, width as a fraction.
# Chromium hints outlines vertically and this engine does not, so rows may
# differ by a little more than columns.
EDGE_PX, VERTICAL_PX, WIDTH_FRACTION = 2, 4, 0.02


def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, width, height, color, depth = 8, b"", 0, 0, 0, 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            width, height, depth, color = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    assert depth == 8 and color in (2, 6), (path, depth, color)
    bpp = 3 if color == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        f, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append(line)
        prev = line
    return width, height, bpp, rows


def ink_box(png, band):
    width, height, bpp, rows = png
    box = None
    for y in range(band[0], min(band[1] + 1, height)):
        row = rows[y]
        for x in range(width):
            r, g, b = row[x * bpp], row[x * bpp + 1], row[x * bpp + 2]
            if (r + g + b) // 3 < 128:
                if box is None:
                    box = [x, y, x, y]
                else:
                    box = [min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y)]
    return box


def main():
    render_html, page, out = sys.argv[1:4]
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium:
        print("chromium is not installed: skipped")
        return 77
    os.makedirs(out, exist_ok=True)
    ours, theirs = os.path.join(out, "ours.png"), os.path.join(out, "chromium.png")
    subprocess.run([render_html, page, str(WIDTH), ours, str(HEIGHT)], check=True)
    subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                    "--force-device-scale-factor=1", "--window-size=%d,%d" % (WIDTH, HEIGHT),
                    "--screenshot=" + theirs, "file://" + os.path.abspath(page)],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    a, b = read_png(ours), read_png(theirs)
    passed = failed = 0
    for band in BANDS:
        x, y = ink_box(a, band), ink_box(b, band)
        ok = x is not None and y is not None
        if ok:
            w_ours, w_theirs = x[2] - x[0], y[2] - y[0]
            ok = (abs(x[0] - y[0]) <= EDGE_PX and abs(w_ours - w_theirs) <= max(EDGE_PX, WIDTH_FRACTION * w_theirs)
                  and abs(x[1] - y[1]) <= VERTICAL_PX and abs(x[3] - y[3]) <= VERTICAL_PX)
        print("band %s: ours %s chromium %s %s" % (band, x, y, "ok" if ok else "DIFFERENT"))
        passed += ok
        failed += not ok
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
