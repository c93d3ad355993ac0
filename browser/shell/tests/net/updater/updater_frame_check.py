#!/usr/bin/env python3
"""The updater's two commands through the real frame: ipc-call --window shows a
page that calls plugin:updater|check and plugin:updater|download_and_install
through the UI transport, with the updater's endpoint and public key replaced
by a loopback server and a key made by Debian's minisign (--updater). The tool
runs from a folder of its own (a link to the built tool), the installation the
updater replaces.

Rounds: the running version offered (up to date: the check answers null and
the install fails), a newer version signed with another key, and one whose
archive changed after it was signed (both fail, so the interface opens the
download page, and nothing is written), then a newer version correctly signed
(installed in place of the folder, with Started, Progress and Finished events),
and one more before any restart (installed in the same folder).
Usage: updater_frame_check.py IPC_CALL
"""
import http.server
import io
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import urllib.parse

# GTK, WebKitGTK and the X and Vulkan libraries keep their allocations until
# exit: under the leak checker of a sanitizer build every exit of the tool
# would fail (memory errors are still caught).
os.environ["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS", ""), "detect_leaks=0"]))

TOOL = os.path.abspath(sys.argv[1])
HERE = os.path.dirname(os.path.abspath(__file__))
FAILURES = []


def check(cond, what):
    if not cond:
        FAILURES.append(what)
        print("FAIL:", what)


def fatal(what):
    print("FAILED:", what)
    sys.exit(1)


def keypair(folder, name):
    pub, sec = os.path.join(folder, name + ".pub"), os.path.join(folder, name + ".key")
    subprocess.run(["minisign", "-G", "-W", "-p", pub, "-s", sec], check=True, capture_output=True)
    return pub, sec


def signature(sec, data, folder):
    path = os.path.join(folder, "release.tar.gz")
    with open(path, "wb") as f:
        f.write(data)
    subprocess.run(["minisign", "-S", "-s", sec, "-m", path, "-t", "release", "-x", path + ".minisig"],
                   check=True, capture_output=True)
    with open(path + ".minisig") as f:
        return f.read()


def release_archive():
    files = {
        "tolvar-browser": (b"#!/bin/sh\necho new program\n", 0o755),
        "VERSION": (b"newer\n", 0o644),
        "lib/payload.bin": (os.urandom(300_000), 0o644),
    }
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz") as tar:
        for name, (data, mode) in files.items():
            info = tarfile.TarInfo(name)
            info.size, info.mode = len(data), mode
            tar.addfile(info, io.BytesIO(data))
    return out.getvalue(), files


def newer(version):
    return "%d.0.0" % (int(version.split(".")[0]) + 1)


# What the loopback endpoint offers: "current" (the running version), or a
# newer version with the archive and signature in STATE.
STATE = {"offer": "current", "archive": b"", "signature": ""}
QUERIES = []


class Endpoint(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/updater/":
            query = urllib.parse.parse_qs(url.query)
            QUERIES.append(query)
            running = query.get("current", ["0.0.0"])[0]
            base = "http://127.0.0.1:%d" % self.server.server_address[1]
            version = running if STATE["offer"] == "current" else newer(running)
            body = json.dumps({"version": version, "notes": "notes of " + version, "platforms": {
                "linux-x86_64": {"url": base + "/release.tar.gz", "size": len(STATE["archive"]),
                                 "signature": STATE["signature"]}}}).encode()
            kind = "application/json"
        elif url.path == "/release.tar.gz":
            body, kind = STATE["archive"], "application/gzip"
        else:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def listing(folder):
    return sorted(os.path.relpath(os.path.join(root, name), folder)
                  for root, dirs, files in os.walk(folder) for name in dirs + files)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Endpoint)
threading.Thread(target=server.serve_forever, daemon=True).start()
endpoint = "http://127.0.0.1:%d/updater/" % server.server_address[1]

# The installation folder sits beside the built tool (the same file system, so
# the tool is linked rather than copied); the keys, data and page elsewhere.
root = tempfile.mkdtemp(prefix="updater-frame-", dir=os.path.dirname(TOOL))
tool = None
with tempfile.TemporaryDirectory() as work:
    try:
        app = os.path.join(root, "app")
        os.mkdir(app)
        exe = os.path.join(app, "ipc-call")
        try:
            os.link(TOOL, exe)
        except OSError:
            shutil.copy2(TOOL, exe)
        pub, sec = keypair(work, "release")
        _, other_sec = keypair(work, "other")
        archive, files = release_archive()
        tampered = bytearray(archive)
        tampered[len(tampered) // 2] ^= 0x01
        good_signature = signature(sec, archive, work)
        page = os.path.join(work, "page.html")
        shutil.copy(os.path.join(HERE, "updater_page.html"), page)
        data = os.path.join(work, "data")
        os.mkdir(data)

        tool = subprocess.Popen([exe, "--data", data, "--updater", endpoint, pub, "--window", "--page", page],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                text=True, bufsize=1)

        def ask(command, args):
            tool.stdin.write(command + " " + json.dumps(args) + "\n")
            tool.stdin.flush()
            line = tool.stdout.readline()
            if not line:
                fatal("ipc-call ended early")
            n, kind, body = line.split(" ", 2)
            return kind, json.loads(body)

        def run_round(number, offer, archive_bytes, sig):
            STATE.update(offer=offer, archive=archive_bytes, signature=sig)
            check(ask("setting_set", {"key": "updater-go", "value": str(number)}) == ("ok", None), "round started")
            deadline = time.time() + 180
            while time.time() < deadline:
                kind, value = ask("setting_get", {"key": "updater-result-%d" % number})
                if value is not None:
                    return json.loads(value)
                time.sleep(0.2)
            fatal("round %d: the page stored no result" % number)

        before = listing(app)
        check(before == ["ipc-call"], ("the installation before the rounds", before))

        # Up to date: the check answers null, the install fails.
        result = run_round(1, "current", archive, good_signature)
        check(result["check"] == {"ok": None}, ("up to date: the check answers null", result))
        check(result["install"] == {"err": "no newer version"}, ("up to date: the install fails", result))
        check(result["events"] == [], ("up to date: nothing downloaded", result["events"]))
        check(len(QUERIES) == 2 and all(q.get("target") == ["linux-x86_64"] for q in QUERIES),
              ("the endpoint is asked for this platform", QUERIES))
        running = QUERIES[0].get("current", [""])[0]
        check(running.count(".") == 2, ("the running version is sent", running))
        offered = {"ok": {"version": newer(running), "notes": "notes of " + newer(running)}}

        # Signed with another key: refused before anything is written.
        result = run_round(2, "newer", archive, signature(other_sec, archive, work))
        check(result["check"] == offered, ("another key: the check offers the release", result["check"]))
        check(result["install"] == {"err": "signature made with another key"}, ("another key refused", result))
        check(listing(app) == before, ("another key: the installation unchanged", listing(app)))

        # One byte of the archive changed after signing: refused.
        result = run_round(3, "newer", bytes(tampered), good_signature)
        check(result["check"] == offered, ("changed archive: the check offers the release", result["check"]))
        check(result["install"] == {"err": "signature verification failed"}, ("changed archive refused", result))
        check(listing(app) == before, ("changed archive: the installation unchanged", listing(app)))

        # A newer release correctly signed: downloaded with its events, then
        # swapped in for the installation folder.
        result = run_round(4, "newer", archive, good_signature)
        check(result["check"] == offered, ("good release: the check offers it", result["check"]))
        check(result["install"] == {"ok": None}, ("good release installed", result["install"]))
        events = result["events"]
        names = [e.get("event") for e in events]
        check(names[:1] == ["Started"] and names[-1:] == ["Finished"] and
              set(names[1:-1]) == {"Progress"} and len(names) >= 3, ("the progress events", names))
        if names[:1] == ["Started"]:
            check(events[0].get("data") == {"contentLength": len(archive)}, ("Started's length", events[0]))
        total = sum(e["data"]["chunkLength"] for e in events if e.get("event") == "Progress")
        check(total == len(archive), ("the chunks add up to the archive", total, len(archive)))
        after = listing(app)
        check(after == sorted(list(files) + ["lib"]), ("the new program in place", after))
        for name, (data_bytes, mode) in files.items():
            path = os.path.join(app, name)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    check(f.read() == data_bytes, ("installed content", name))
                check(os.stat(path).st_mode & 0o777 == mode, ("installed mode", name, oct(os.stat(path).st_mode)))
        check(subprocess.run([os.path.join(app, "tolvar-browser")], capture_output=True, text=True).stdout ==
              "new program\n", "the installed program runs")
        check(sorted(os.listdir(root)) == ["app"], ("no folder left beside the installation", os.listdir(root)))

        # Another release before the restart: it replaces the same folder
        # (not the folder the first install swapped out).
        second, second_files = release_archive()
        result = run_round(5, "newer", second, signature(sec, second, work))
        check(result["install"] == {"ok": None}, ("second release installed", result["install"]))
        with open(os.path.join(app, "lib/payload.bin"), "rb") as f:
            check(f.read() == second_files["lib/payload.bin"][0], "the second release in the same folder")
        check(sorted(os.listdir(root)) == ["app"], ("nothing beside the installation", os.listdir(root)))

        check(ask("setting_set", {"key": "updater-go", "value": "done"}) == ("ok", None), "the page stopped")
        tool.stdin.close()
        check(tool.wait(timeout=60) == 0, "ipc-call ended")
    finally:
        if tool and tool.poll() is None:
            tool.kill()
            tool.wait()
        shutil.rmtree(root, ignore_errors=True)
server.shutdown()
if FAILURES:
    print("%d updater frame check(s) failed" % len(FAILURES))
    sys.exit(1)
print("updater commands through the frame: all checks passed")
