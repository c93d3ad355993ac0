# Parses a developer-tools or inspector JSON text with Python's json module.
# Usage: devtools_check.py devtools|inspect parse|controls FILE
# "controls" also checks the texts of the page that logs (and adds as text
# and attributes) "a" + C + "b" / "x" + C + "y" for every C in U+0000..U+001F.
import json
import sys

kind, mode, path = sys.argv[1], sys.argv[2], sys.argv[3]
with open(path, encoding="utf-8") as f:
    data = json.load(f)
if mode == "parse":
    sys.exit(0)


def fails(what, got, want):
    if got != want:
        print(f"{what}: got {got!r}, want {want!r}")
        return True
    return False


controls = [chr(i) for i in range(32)]
bad = False
if kind == "devtools":
    got = [c["text"] for c in data["console"] if len(c["text"]) <= 3 and c["text"][:1] == "a" and c["text"][-1:] == "b"]
    want = [("a" + c + "b").replace("\r", "").replace("\t", " ") for c in controls]
    bad |= fails("console texts", got, want)
else:
    marked = [n for n in data["nodes"] if n["tag"] == "span"]
    want = ["x" + c + "y" for c in controls]
    want_text = [w.replace("\n", " ") for w in want]
    texts = [n["text"] for n in data["nodes"] if n["tag"] == "#text" and len(n["text"]) == 3 and n["text"][0] == "x"]
    bad |= fails("text nodes", texts, want_text)
    bad |= fails("attributes", [n["attrs"]["data-c"] for n in marked], want_text)
sys.exit(1 if bad else 0)
