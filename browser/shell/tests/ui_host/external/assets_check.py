#!/usr/bin/env python3
"""The embedded asset table checked with outside tools: every JavaScript file's
hash is `openssl dgst -sha256 -binary | base64` of its served bytes, every stored
blob decodes with `brotli -d` (or python3-brotli when the tool is missing) to exactly the served bytes, every file that
index.html and the style sheets name is in the table, every TrueType file is what fc-query says, and the accent logos
are 512 x 512 RGBA per ImageMagick's identify.

usage: assets_check.py APP_CONTEXT_TOOL"""
import base64
import re
import os
import shutil
import subprocess
import sys
import tempfile

tool = sys.argv[1]


def run(*args, data=None):
    return subprocess.run(args, input=data, capture_output=True, check=True).stdout


listing = [line.split("\t") for line in run(tool, "list").decode().splitlines()]
paths = [row[0] for row in listing]
failures = []

policy = run(tool, "policy", "/index.html").decode().strip()
script_src = next(d for d in policy.split("; ") if d.startswith("script-src "))
hashes = script_src.split(" ")[2:]
js = [p for p in paths if p.endswith(".js")]
if len(hashes) != len(js):
    failures.append(f"{len(hashes)} hashes for {len(js)} JavaScript files")

brotli = shutil.which("brotli")
# Debian's python3-brotli until the brotli tool is installed.
decoder = [brotli, "-d", "-c"] if brotli else [
    "/usr/bin/python3", "-c",
    "import brotli, sys; sys.stdout.buffer.write(brotli.decompress(sys.stdin.buffer.read()))"]
for path, stored_size, unpacked_size in listing:
    served = run(tool, "get", path)
    stored = run(tool, "stored", path)
    if len(stored) != int(stored_size) or len(served) != int(unpacked_size):
        failures.append(f"{path}: sizes differ from the listing")
    decoded = run(*decoder, data=stored)
    if decoded != served:
        failures.append(f"{path}: the Brotli decoder gives other bytes than the served ones")
    if path.endswith(".js"):
        digest = run("openssl", "dgst", "-sha256", "-binary", data=served)
        expected = "'sha256-" + base64.b64encode(digest).decode() + "'"
        if expected not in hashes:
            failures.append(f"{path}: {expected} is not in the policy")

# Every file that index.html and the style sheets name.
index = run(tool, "get", "/index.html").decode()
named = re.findall(r'(?:src|href)="([^"]+)"', index)
for css in [p for p in paths if p.endswith(".css")]:
    named += re.findall(r'url\(\s*["\']?([^"\')]+)', run(tool, "get", css).decode())
for url in named:
    if not url.startswith("data:") and url not in paths:
        failures.append(f"{url} is named but not in the table")

# Every TrueType file is what its @font-face rule declares, per fc-query; DM Sans
# comes as one file per weight and style.
FC_WEIGHT = {300: 50, 400: 80, 500: 100, 600: 180, 700: 200}
tmp = tempfile.mkdtemp()
faces = []
for css in [p for p in paths if p.endswith(".css")]:
    text = run(tool, "get", css).decode()
    for block in re.findall(r"@font-face\s*{([^}]*)}", text):
        family = re.search(r'font-family:\s*"?([^";]+)"?', block).group(1)
        style = re.search(r"font-style:\s*(\w+)", block).group(1)
        weight = int(re.search(r"font-weight:\s*(\d+)", block).group(1))
        url = re.search(r'url\(\s*"?([^")]+)', block).group(1)
        faces.append((family, style, weight, url))
ttfs = [p for p in paths if p.endswith(".ttf")]
if sorted(url for *_, url in faces) != sorted(ttfs):
    failures.append("the @font-face rules and the TrueType files of the table differ")
for family, style, weight, url in faces:
    font = os.path.join(tmp, "font.ttf")
    with open(font, "wb") as out:
        out.write(run(tool, "get", url))
    found = run("fc-query", "-f", "%{family[0]}|%{weight}|%{slant}\n", font).decode().splitlines()[0]
    want = f"{family}|{FC_WEIGHT[weight]}|{100 if style == 'italic' else 0}"
    if found != want:
        failures.append(f"{url}: fc-query says {found}, the style sheet declares {want}")
dm_sans = sorted((s, w) for f, s, w, _ in faces if f == "DM Sans")
if dm_sans != sorted([("italic", 400)] + [("normal", w) for w in (300, 400, 500, 600, 700)]):
    failures.append(f"DM Sans faces: {dm_sans}")

# The six accent logos: 512 x 512 RGBA per ImageMagick.
logos = [p for p in paths if re.match(r"/assets/logo-(indigo|sky|emerald|rose|amber|violet)-", p)]
if len(logos) != 6:
    failures.append(f"{len(logos)} accent logos")
for logo in logos:
    image = os.path.join(tmp, "logo.png")
    with open(image, "wb") as out:
        out.write(run(tool, "get", logo))
    found = run("identify", "-format", "%m %w %h %[channels]", image).decode().strip()
    if found != "PNG 512 512 srgba":
        failures.append(f"{logo}: identify says {found}")
shutil.rmtree(tmp)

for failure in failures:
    print("assets_check:", failure)
sys.exit(1 if failures else 0)
