#!/usr/bin/python3
"""Web-font fixtures and their oracle, made with fontTools.

Usage: make_fonts.py FONT OUT_DIR TEXT. Writes OUT_DIR/sub.ttf, sub.woff and
sub.woff2: FONT subset to the characters of TEXT and "Aae", without the kern,
GPOS and GSUB tables. Prints "UNITS_PER_EM ADVANCE_SUM", the hmtx advances of
TEXT's characters summed."""
import os
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

font_path, out_dir, text = sys.argv[1], sys.argv[2], sys.argv[3]
options = subset.Options()
options.drop_tables += ["kern", "GPOS", "GSUB"]
options.layout_features = []
options.notdef_outline = True
font = TTFont(font_path)
subsetter = subset.Subsetter(options)
subsetter.populate(text=text + "Aae")
subsetter.subset(font)
for kind in ("ttf", "woff", "woff2"):
    font.flavor = None if kind == "ttf" else kind
    font.save(os.path.join(out_dir, "sub." + kind))
font = TTFont(os.path.join(out_dir, "sub.ttf"))
cmap = font.getBestCmap()
hmtx = font["hmtx"]
total = sum(hmtx[cmap[ord(c)]][0] for c in text)
print(font["head"].unitsPerEm, total)
