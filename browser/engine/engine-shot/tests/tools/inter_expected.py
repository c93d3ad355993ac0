#!/usr/bin/python3
"""Writes the expected outlines of static instances of Debian's Inter variable
font, cut by fontTools' instancer, for the instancing test.

Run with Debian's python3 (package python3-fonttools):
  /usr/bin/python3 tests/tools/inter_expected.py > tests/data/inter_instances.txt
"""
import io
import sys

from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

FONT = "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf"
LOCATIONS = [{"wght": 700.0, "slnt": -10.0}, {"wght": 250.0, "slnt": 0.0}, {"wght": 900.0, "slnt": -4.0}]
CHARS = "AaBgoSeR&Q5"


def main():
    out = sys.stdout
    out.write("# fontTools %s instances of %s\n" % (__import__("fontTools").version, FONT))
    for loc in LOCATIONS:
        font = TTFont(FONT)
        cmap = font.getBestCmap()
        static = instancer.instantiateVariableFont(font, loc)
        # Compile and read back: the file's coordinates are the rounded ones.
        buf = io.BytesIO()
        static.save(buf)
        buf.seek(0)
        static = TTFont(buf)
        glyf = static["glyf"]
        hmtx = static["hmtx"]
        order = static.getGlyphOrder()
        out.write("location %s\n" % " ".join("%s=%g" % (k, v) for k, v in loc.items()))
        for ch in CHARS:
            name = cmap[ord(ch)]
            g = glyf[name]
            if g.isComposite() or g.numberOfContours <= 0:
                continue
            coords, ends, flags = g.getCoordinates(glyf)
            out.write("glyph %d advance %d ends %s\n" % (order.index(name), hmtx[name][0],
                                                        " ".join(str(e) for e in ends)))
            out.write("points %s\n" % " ".join("%d,%d,%d" % (x, y, f & 1) for (x, y), f in zip(coords, flags)))


if __name__ == "__main__":
    main()
