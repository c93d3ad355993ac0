#!/usr/bin/python3
"""Checks the media-decode tool's command line: the three filters, `image`,
`font`, and that a failure prints its error text and exits 1.

Usage: media_decode_check.py MEDIA_DECODE WORKDIR
"""
import os
import subprocess
import sys
import zlib

import brotli
from PIL import Image


def run(tool, args, data=b""):
    return subprocess.run([tool, *args], input=data, capture_output=True)


def main():
    tool, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    data = b"media-decode " * 1000
    failures = []

    def expect(name, cond):
        if not cond:
            failures.append(name)

    raw = zlib.compressobj(9, zlib.DEFLATED, -15)
    r = run(tool, ["inflate"], raw.compress(data) + raw.flush())
    expect("inflate", r.returncode == 0 and r.stdout == data)
    r = run(tool, ["zlib"], zlib.compress(data))
    expect("zlib", r.returncode == 0 and r.stdout == data)
    packed = brotli.compress(data)
    r = run(tool, ["brotli"], packed)
    expect("brotli", r.returncode == 0 and r.stdout == data)
    r = run(tool, ["brotli", str(len(data))], packed)
    expect("brotli at its limit", r.returncode == 0 and r.stdout == data)
    r = run(tool, ["brotli", str(len(data) - 1)], packed)
    expect("brotli over its limit", r.returncode == 1 and r.stderr == b"brotli: output exceeds limit\n")
    r = run(tool, ["zlib"], b"\x07")
    expect("zlib error", r.returncode == 1 and r.stderr == b"zlib stream too short\n" and r.stdout == b"")

    png = os.path.join(work, "p.png")
    Image.new("RGBA", (3, 2), (1, 2, 3, 4)).save(png)
    out = os.path.join(work, "p.rgba")
    r = run(tool, ["image", png, out])
    expect("image", r.returncode == 0 and r.stdout == b"3 2\n" and open(out, "rb").read() == bytes([1, 2, 3, 4]) * 6)
    svg = os.path.join(work, "s.svg")
    open(svg, "w").write("<svg/>")
    r = run(tool, ["image", svg, out])
    expect("image error", r.returncode == 1 and r.stderr == b"decode: unsupported format Svg\n")

    font = os.path.join(work, "f.woff")
    open(font, "wb").write(b"wOFF" + bytes(40))
    r = run(tool, ["font", font, out])
    expect("font error", r.returncode == 1 and r.stderr == b"implausible WOFF table count\n")
    r = run(tool, ["font", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", out])
    expect("font sfnt", r.returncode == 0)

    print(f"{9 + 2 - len(failures)} passed, {len(failures)} failed {failures}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
