#!/usr/bin/env python3
"""The embedded asset table checked with outside tools: every JavaScript file's
hash is `openssl dgst -sha256 -binary | base64` of its served bytes, every stored
blob decodes with `brotli -d` (or python3-brotli when the tool is missing) to exactly the served bytes, and every file that
index.html and the style sheets name is in the table.

usage: assets_check.py APP_CONTEXT_TOOL"""
import base64
import re
import shutil
import subprocess
import sys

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

for failure in failures:
    print("assets_check:", failure)
sys.exit(1 if failures else 0)
