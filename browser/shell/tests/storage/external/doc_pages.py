"""Page texts made from Debian's HTML documentation (cppreference-doc-en-html,
python3-doc): each file's <title> and its visible text, in a fixed order."""
import html.parser
import os

ROOTS = ["/usr/share/cppreference/doc/html", "/usr/share/doc/python3-doc/html"]


class _Text(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.title, self.parts, self._skip, self._in_title = "", [], 0, False

    def handle_starttag(self, tag, attrs):
        if tag in ("script", "style"):
            self._skip += 1
        self._in_title = tag == "title"

    def handle_endtag(self, tag):
        if tag in ("script", "style") and self._skip:
            self._skip -= 1
        if tag == "title":
            self._in_title = False

    def handle_data(self, data):
        if self._in_title:
            self.title += data
        elif not self._skip:
            self.parts.append(data)


def doc_files():
    files = []
    for root in ROOTS:
        for base, _, names in os.walk(root, followlinks=True):
            files += [os.path.join(base, n) for n in names if n.endswith(".html")]
    return sorted(files)


def pages(count):
    """Up to `count` (url, title, body) triples; files are spread over both roots."""
    files = doc_files()
    if not files:
        return []
    step = max(len(files) // count, 1) if count < len(files) else 1
    out = []
    for i, path in enumerate(files[::step][:count]):
        parser = _Text()
        try:
            parser.feed(open(path, encoding="utf-8", errors="replace").read())
        except Exception:
            continue
        body = " ".join(" ".join(parser.parts).split())
        if body:
            site = ("www." if i % 3 == 0 else "") + ("cpp" if "cppreference" in path else "py") + str(i % 5)
            out.append((f"https://{site}.example/{i}/{os.path.basename(path)}", parser.title.strip(), body))
    return out
