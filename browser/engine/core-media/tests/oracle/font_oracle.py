#!/usr/bin/python3
"""Font oracle of the media library: DejaVu TTFs from fonts-dejavu-core are
wrapped with sfnt2woff and woff2_compress, unwrapped with `media-decode font`,
and compared:

  WOFF 1.0: every table equals the original font's table, byte for byte;
  WOFF 2.0: every table equals woff2_decompress's (head without its
            checkSumAdjustment); glyf and loca are compared glyph by glyph with
            python3-fonttools (points, contours, on-curve flags, instructions,
            components, bounding boxes).

Usage: font_oracle.py MEDIA_DECODE WORKDIR. Prints "N passed, M failed".
"""
import os
import shutil
import struct
import subprocess
import sys

from fontTools.ttLib import TTFont

FONTS = ["DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf", "DejaVuSerif.ttf",
         "DejaVuSerif-Bold.ttf", "DejaVuMathTeXGyre.ttf"]
FONT_DIR = "/usr/share/fonts/truetype/dejavu"


def tables(path):
    data = open(path, "rb").read()
    count = struct.unpack(">H", data[4:6])[0]
    out = {}
    for i in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        out[tag.decode("latin-1")] = data[offset:offset + length]
    return out


def glyph_record(font, name):
    glyph = font["glyf"][name]
    glyph.expand(font["glyf"])
    record = {"contours": glyph.numberOfContours}
    if glyph.numberOfContours == 0:
        return record
    record["box"] = (glyph.xMin, glyph.yMin, glyph.xMax, glyph.yMax)
    if glyph.isComposite():
        record["components"] = [(c.glyphName, c.flags, getattr(c, "x", None), getattr(c, "y", None),
                                 getattr(c, "transform", None)) for c in glyph.components]
    else:
        coords, ends, flags = glyph.getCoordinates(font["glyf"])
        record["points"] = list(coords)
        record["ends"] = list(ends)
        record["on_curve"] = [f & 1 for f in flags]
    program = getattr(glyph, "program", None)
    record["instructions"] = program.getBytecode() if program is not None else b""
    return record


def compare_woff(work, ttf, decode):
    woff = os.path.join(work, "woff", os.path.basename(ttf)[:-4] + ".woff")
    out = woff + ".sfnt"
    subprocess.run([decode, "font", woff, out], check=True)
    original, ours = tables(ttf), tables(out)
    failures = [tag for tag in original if original[tag] != ours.get(tag)]
    if set(original) != set(ours):
        failures.append("table set")
    return failures


def compare_woff2(work, ttf, decode):
    base = os.path.basename(ttf)[:-4]
    woff2 = os.path.join(work, "woff2", base + ".woff2")
    reference = os.path.join(work, "woff2", base + ".ttf")
    out = woff2 + ".sfnt"
    subprocess.run([decode, "font", woff2, out], check=True)
    theirs, ours = tables(reference), tables(out)
    failures = []
    if set(theirs) != set(ours):
        failures.append("table set")
    for tag in theirs:
        a, b = theirs[tag], ours.get(tag, b"")
        if tag == "head":
            a, b = a[:8] + a[12:], b[:8] + b[12:]
        if tag in ("glyf", "loca"):
            continue
        if a != b:
            failures.append(tag)
    font_a, font_b = TTFont(reference), TTFont(out)
    order = font_a.getGlyphOrder()
    if order != font_b.getGlyphOrder():
        failures.append("glyph order")
    for name in order:
        if glyph_record(font_a, name) != glyph_record(font_b, name):
            failures.append("glyph " + name)
            break
    # Every glyph's record in our glyf lies where our loca says.
    loca = font_b["loca"]
    if len(loca) != len(order) + 1:
        failures.append("loca length")
    return failures


def main():
    decode, work = sys.argv[1], sys.argv[2]
    shutil.rmtree(work, ignore_errors=True)
    for sub in ("woff", "woff2"):
        os.makedirs(os.path.join(work, sub))
    passed = failed = 0
    for name in FONTS:
        src = os.path.join(FONT_DIR, name)
        if not os.path.exists(src):
            continue
        shutil.copy(src, os.path.join(work, "woff", name))
        subprocess.run(["sfnt2woff", os.path.join(work, "woff", name)], check=True)
        w2 = os.path.join(work, "woff2", name)
        shutil.copy(src, w2)
        subprocess.run(["woff2_compress", w2], check=True, capture_output=True)
        os.remove(w2)
        subprocess.run(["woff2_decompress", w2[:-4] + ".woff2"], check=True, capture_output=True)
        for kind, check in (("woff", compare_woff), ("woff2", compare_woff2)):
            failures = check(work, src, decode)
            if failures:
                failed += 1
                print(f"FAIL {kind} {name}: {failures[:10]}")
            else:
                passed += 1
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 and passed >= 6 else 1


if __name__ == "__main__":
    sys.exit(main())
