#!/usr/bin/env python3
"""The updater's checks through shell-fetch: minisign signatures made by
Debian's minisign (prehashed, legacy, trusted comments) verified and tampered
with, archives with escaping or link entries refused before anything is
written, and SIGKILL during an install leaving the old or the new program.
Usage: updater_check.py SHELL_FETCH
"""
import base64
import io
import os
import pathlib
import random
import subprocess
import sys
import tarfile
import tempfile
import time

TOOL = sys.argv[1]
FAILURES = []


def check(cond, what):
    if not cond:
        FAILURES.append(what)
        print("FAIL:", what)


def tool(*args):
    proc = subprocess.run([TOOL] + [str(a) for a in args], capture_output=True, text=True, timeout=120)
    return proc.returncode, proc.stdout.strip()


def keypair(folder, name):
    pub, sec = folder / (name + ".pub"), folder / (name + ".key")
    subprocess.run(["minisign", "-G", "-W", "-p", pub, "-s", sec], check=True, capture_output=True)
    return pub, sec


def sign(sec, path, legacy=False, comment="release 1.2.3"):
    args = ["minisign", "-S", "-s", sec, "-m", path, "-t", comment, "-x", str(path) + ".minisig"]
    if legacy:
        args.append("-l")
    subprocess.run(args, check=True, capture_output=True)
    return pathlib.Path(str(path) + ".minisig")


def flip_base64_byte(line, index):
    raw = bytearray(base64.b64decode(line))
    raw[index] ^= 0x01
    return base64.b64encode(bytes(raw)).decode()


def signatures(folder):
    pub, sec = keypair(folder, "a")
    other_pub, other_sec = keypair(folder, "b")
    data = folder / "archive.tar.gz"
    data.write_bytes(os.urandom(50000))
    # The configured form: the base64 of the key file's text.
    configured = folder / "configured.pub"
    configured.write_text(base64.b64encode(pub.read_bytes()).decode())
    for legacy in (False, True):
        sig = sign(sec, data, legacy=legacy)
        kind = "legacy" if legacy else "prehashed"
        check(tool("verify", pub, data, sig) == (0, "ok"), kind + " signature accepted")
        check(tool("verify", configured, data, sig) == (0, "ok"), kind + " signature with the configured key form")
        changed = folder / "changed.bin"
        raw = bytearray(data.read_bytes())
        raw[1234] ^= 0x80
        changed.write_bytes(bytes(raw))
        check(tool("verify", pub, changed, sig)[0] == 1, kind + ": one changed byte of the file refused")
        lines = sig.read_text().split("\n")
        bad = folder / "bad.minisig"
        for what, mutate in [
            ("signature byte", lambda l: l[:1] + [flip_base64_byte(l[1], 20)] + l[2:]),
            ("trusted comment", lambda l: l[:2] + [l[2] + "x"] + l[3:]),
            ("global signature", lambda l: l[:3] + [flip_base64_byte(l[3], 5)] + l[4:]),
        ]:
            bad.write_text("\n".join(mutate(list(lines))))
            check(tool("verify", pub, data, bad)[0] == 1, kind + ": changed " + what + " refused")
        code, out = tool("verify", other_pub, data, sig)
        check(code == 1 and "another key" in out, kind + ": another key's id refused: " + out)
    # Another key's signature carrying the first key's id fails on the signature itself.
    sig_b = sign(other_sec, data)
    lines = sig_b.read_text().split("\n")
    raw = bytearray(base64.b64decode(lines[1]))
    raw[2:10] = base64.b64decode(pub.read_text().split("\n")[1])[2:10]
    lines[1] = base64.b64encode(bytes(raw)).decode()
    forged = folder / "forged.minisig"
    forged.write_text("\n".join(lines))
    check(tool("verify", pub, data, forged)[0] == 1, "another key's signature under this key's id refused")


def tar_bytes(entries):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz") as tar:
        for name, kind, payload in entries:
            info = tarfile.TarInfo(name)
            if kind == "file":
                info.size = len(payload)
                info.mode = 0o755
                tar.addfile(info, io.BytesIO(payload))
            elif kind == "symlink":
                info.type = tarfile.SYMTYPE
                info.linkname = payload
                tar.addfile(info)
            elif kind == "device":
                info.type = tarfile.CHRTYPE
                tar.addfile(info)
    return out.getvalue()


def archives(folder):
    root = folder / "inst"
    root.mkdir()
    app = root / "app"
    app.mkdir()
    (app / "VERSION").write_text("old")
    before = sorted(str(p) for p in root.rglob("*"))
    for label, entries in [
        ("../x", [("ok.txt", "file", b"x"), ("../x", "file", b"escape")]),
        ("/abs", [("ok.txt", "file", b"x"), ("/abs", "file", b"abs")]),
        ("a/../../y", [("a/../../y", "file", b"y")]),
        ("symbolic link", [("ok.txt", "file", b"x"), ("link", "symlink", "/etc/passwd")]),
        ("device", [("dev", "device", b"")]),
    ]:
        archive = folder / "bad.tar.gz"
        archive.write_bytes(tar_bytes(entries))
        code, out = tool("install", archive, app)
        check(code == 1, "archive with %s refused: %s" % (label, out))
        check(sorted(str(p) for p in root.rglob("*")) == before, "nothing written for " + label)
    check(not (folder / "x").exists() and not (root / "x").exists(), "no escaped file")
    good = folder / "good.tar.gz"
    good.write_bytes(tar_bytes([("VERSION", "file", b"new"), ("bin/run", "file", b"#!/bin/sh\necho new\n")]))
    check(tool("install", good, app) == (0, "ok"), "good archive installed")
    check((app / "VERSION").read_text() == "new" and (app / "bin" / "run").exists(), "new program in place")
    check(sorted(p.name for p in root.iterdir()) == ["app"], "no leftovers beside the program")


def kill_during_install(folder):
    root = folder / "kill"
    root.mkdir()
    app = root / "app"
    old_files = {"VERSION": b"old"}
    new_files = {"VERSION": b"new"}
    for i in range(3000):
        new_files["lib/part%04d" % i] = os.urandom(200)
    archive = folder / "big.tar.gz"
    archive.write_bytes(tar_bytes([(n, "file", d) for n, d in new_files.items()]))
    start = time.monotonic()
    subprocess.run([TOOL, "install", archive, folder / "timing"], check=True, capture_output=True)
    took = time.monotonic() - start
    rng = random.Random(7)
    seen = set()
    for _ in range(12):
        if app.exists():
            subprocess.run(["rm", "-rf", str(app)])
        for leftover in root.iterdir():
            subprocess.run(["rm", "-rf", str(leftover)])
        app.mkdir()
        for n, d in old_files.items():
            (app / n).write_bytes(d)
        proc = subprocess.Popen([TOOL, "install", archive, app], stdout=subprocess.DEVNULL)
        time.sleep(rng.uniform(0, took * 1.5))
        proc.kill()
        proc.wait()
        got = {str(p.relative_to(app)): p.read_bytes() for p in app.rglob("*") if p.is_file()}
        state = "old" if got == old_files else "new" if got == new_files else "broken"
        seen.add(state)
        check(state != "broken", "after SIGKILL the program is whole (%d files)" % len(got))
    print("install took %.3f s; states seen after SIGKILL: %s" % (took, sorted(seen)))


def main():
    with tempfile.TemporaryDirectory() as tmp:
        folder = pathlib.Path(tmp)
        signatures(folder)
        archives(folder)
        kill_during_install(folder)
    if FAILURES:
        print("%d failure(s)" % len(FAILURES))
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
