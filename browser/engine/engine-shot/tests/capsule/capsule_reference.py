#!/usr/bin/python3
"""A second, independent reader and writer of capsule files and render
receipts, written from the file format alone with struct and hashlib, to hold
the engine's capsule code to.

Usage:
  capsule_reference.py generate DIR SEED COUNT
      writes COUNT random capsules into DIR, each as NAME.desc (what it holds,
      in the line format below), NAME.cap (its bytes as this writer writes
      them: version 1 or 2, sometimes with a key recorded twice), NAME.v2.cap
      (the capsule as a reader sees it, written again as version 2) and
      NAME.mut (single-byte changes of NAME.cap with this reader's verdict on
      each, one "POSITION BYTE VERDICT" line, VERDICT "ok" or the error text;
      BYTE -1 cuts the file at POSITION, BYTE 256 appends a byte).
  capsule_reference.py check DIR
      reads every NAME.cpp.cap (the engine's bytes for NAME.desc) and compares
      it with the description; prints "N checked, M failed".
  capsule_reference.py show FILE
      the page URL, the viewport width and the number of responses on a line
      each, then the receipt's eight text lines or "receipt none"; a refused
      file prints the error text and exits with 1.

Description lines (strings as hex of their UTF-8 bytes, "-" for empty):
  version V | url HEX | width N | pixel_hash N
  response KEY STATUS BODY      (then its headers)
  header NAME VALUE
  receipt none | receipt VERSION HEIGHT SEALED_AT SEQ PREV PIXELS
"""
import hashlib
import os
import random
import struct
import sys

MAGIC = b"TOLVARCAP"
TRUNCATED = "capsule truncated"
NOT_CAPSULE = "not a Tolvar capsule"
BAD_UTF8 = "capsule: bad utf8"
BAD_FLAG = "capsule: bad receipt flag"
UNBOUND = "capsule: sealed receipt does not bind its fields"


class Refused(Exception):
    pass


# ---- receipts ----

def sha(data):
    return hashlib.sha256(data).digest()


def prefixed(data):
    return struct.pack("<I", len(data)) + data


def content_hash(responses):
    """responses: dict key(bytes) -> (status, [(name, value)], body)."""
    out = b"tolvar-receipt-content/1\0" + struct.pack("<I", len(responses))
    for key in sorted(responses):
        status, headers, body = responses[key]
        out += prefixed(key) + struct.pack("<II", status, len(headers))
        for name, value in headers:
            out += prefixed(name) + prefixed(value)
        out += prefixed(body)
    return sha(out)


def input_hash(url, width, content):
    return sha(b"tolvar-receipt-input/1\0" + prefixed(url) + struct.pack("<I", width) + content)


def raster_hash(width, height, pixels):
    return sha(b"tolvar-receipt-raster/1\0" + struct.pack("<II", width, height) + pixels)


def receipt_id(version, width, height, sealed_at, seq, prev, inp, raster):
    preimage = (b"tolvar-receipt-id/1\0" + struct.pack("<IIIQQ", version, width, height, sealed_at, seq) + prev + inp
                + raster)
    assert len(preimage) == 144
    return sha(preimage)


def receipt_bytes(r):
    return struct.pack("<IIIQQ", r["version"], r["width"], r["height"], r["sealed_at"], r["seq"]) + r["prev"] + \
        r["input"] + r["raster"] + r["id"]


def receipt_from_bytes(data):
    if len(data) != 156:
        return None
    version, width, height, sealed_at, seq = struct.unpack_from("<IIIQQ", data, 0)
    prev, inp, raster, rid = data[28:60], data[60:92], data[92:124], data[124:156]
    if receipt_id(version, width, height, sealed_at, seq, prev, inp, raster) != rid:
        return None
    return dict(version=version, width=width, height=height, sealed_at=sealed_at, seq=seq, prev=prev, input=inp,
                raster=raster, id=rid)


def receipt_text(r):
    return ("tolvar-receipt/%d\nsize %dx%d\nsealed %d\nseq %d\nprev %s\ninput %s\nraster %s\nid %s\n" %
            (r["version"], r["width"], r["height"], r["sealed_at"], r["seq"], r["prev"].hex(), r["input"].hex(),
             r["raster"].hex(), r["id"].hex()))


# ---- capsules ----

def write(capsule, version=2, records=None):
    """The capsule's bytes. `records` (key, response) in file order replaces
    the sorted map when given (to write a key twice)."""
    out = MAGIC + bytes([version]) + struct.pack("<IQ", capsule["width"], capsule["pixel_hash"])
    out += prefixed(capsule["url"])
    if records is None:
        records = [(key, capsule["responses"][key]) for key in sorted(capsule["responses"])]
    out += struct.pack("<I", len(records))
    for key, (status, headers, body) in records:
        out += prefixed(key) + struct.pack("<HH", status, len(headers))
        for name, value in headers:
            out += prefixed(name) + prefixed(value)
        out += prefixed(body)
    if version == 2:
        receipt = capsule["receipt"]
        out += b"\0" if receipt is None else b"\1" + receipt_bytes(receipt)
    return out


def read(data):
    """The capsule of `data`, or Refused with the error text."""
    if len(data) <= 9:
        raise Refused(TRUNCATED)
    if data[:9] != MAGIC or data[9] not in (1, 2):
        raise Refused(NOT_CAPSULE)
    if len(data) <= 21:
        raise Refused(TRUNCATED)
    version = data[9]
    width, pixel_hash = struct.unpack_from("<IQ", data, 10)
    pos = 22

    def take(n):
        nonlocal pos
        if len(data) - pos < n:
            raise Refused(TRUNCATED)
        pos += n
        return data[pos - n:pos]

    def block():
        return take(struct.unpack("<I", take(4))[0])

    def text():
        raw = block()
        try:
            raw.decode("utf-8", errors="strict")
        except UnicodeDecodeError:
            raise Refused(BAD_UTF8)
        return raw

    url = text()
    count = struct.unpack("<I", take(4))[0]
    responses = {}
    for _ in range(count):
        key = text()
        status, header_count = struct.unpack("<HH", take(4))
        headers = [(text(), text()) for _ in range(header_count)]
        responses[key] = (status, headers, block())
    receipt = None
    if version == 2:
        flag = take(1)[0]
        if flag == 1:
            receipt = receipt_from_bytes(take(156))
            if receipt is None:
                raise Refused(UNBOUND)
        elif flag != 0:
            raise Refused(BAD_FLAG)
    return dict(url=url, width=width, pixel_hash=pixel_hash, responses=responses, receipt=receipt)


def verdict(data):
    try:
        read(data)
        return "ok"
    except Refused as refused:
        return str(refused)


# ---- descriptions ----

def hx(data):
    return data.hex() if data else "-"


def unhx(text):
    return b"" if text == "-" else bytes.fromhex(text)


def describe(capsule, version, records, receipt_args):
    lines = ["version %d" % version, "url " + hx(capsule["url"]), "width %d" % capsule["width"],
             "pixel_hash %d" % capsule["pixel_hash"]]
    for key, (status, headers, body) in records:
        lines.append("response %s %d %s" % (hx(key), status, hx(body)))
        lines += ["header %s %s" % (hx(n), hx(v)) for n, v in headers]
    if receipt_args is None:
        lines.append("receipt none")
    else:
        v, height, sealed_at, seq, prev, pixels = receipt_args
        lines.append("receipt %d %d %d %d %s %s" % (v, height, sealed_at, seq, hx(prev), hx(pixels)))
    return "\n".join(lines) + "\n"


def parse_description(text):
    """(capsule as a reader sees it, version)."""
    capsule = dict(responses={}, receipt=None)
    version, current, receipt_args = 2, None, None
    for line in text.splitlines():
        word, *rest = line.split(" ")
        if word == "version":
            version = int(rest[0])
        elif word == "url":
            capsule["url"] = unhx(rest[0])
        elif word == "width":
            capsule["width"] = int(rest[0])
        elif word == "pixel_hash":
            capsule["pixel_hash"] = int(rest[0])
        elif word == "response":
            current = (int(rest[1]), [], unhx(rest[2]))
            capsule["responses"][unhx(rest[0])] = current
        elif word == "header":
            current[1].append((unhx(rest[0]), unhx(rest[1])))
        elif word == "receipt" and rest[0] != "none":
            receipt_args = [int(x) for x in rest[:4]] + [unhx(rest[4]), unhx(rest[5])]
    if receipt_args is not None and version == 2:
        v, height, sealed_at, seq, prev, pixels = receipt_args
        width = capsule["width"]
        inp = input_hash(capsule["url"], width, content_hash(capsule["responses"]))
        raster = raster_hash(width, height, pixels)
        capsule["receipt"] = dict(version=v, width=width, height=height, sealed_at=sealed_at, seq=seq, prev=prev,
                                  input=inp, raster=raster,
                                  id=receipt_id(v, width, height, sealed_at, seq, prev, inp, raster))
    return capsule, version


# ---- generation ----

TEXTS = ["", "a", "Content-Type", "text/html; charset=utf-8", "caf\u00e9", "\u65e5\u672c\u8a9e", "\U0001F600 x",
         "Set-Cookie", "k=v; Path=/", " spaced ", "\u0000nul", "line\nfeed"]


def random_text(rng, limit=40):
    if rng.random() < 0.5:
        return rng.choice(TEXTS).encode()
    alphabet = "abcXYZ019 -_/:.?&=%\u00e9\u00df\u4e2d\U0001F30D"
    return "".join(rng.choice(alphabet) for _ in range(rng.randrange(limit))).encode()


def random_capsule(rng):
    url = random_text(rng, 60) or b"http://127.0.0.1/"
    capsule = dict(url=url, width=rng.choice([0, 1, 390, 800, 1280, 0xFFFFFFFF, rng.randrange(1 << 32)]),
                   pixel_hash=rng.choice([0, 0xFFFFFFFFFFFFFFFF, rng.randrange(1 << 64)]), responses={}, receipt=None)
    records = []
    keys = []
    for _ in range(rng.choice([0, 0, 1, 2, 3, 5, 8, 13, 21, 34, 50])):
        if keys and rng.random() < 0.15:
            key = rng.choice(keys)  # a prefix or a repeat of an earlier key
            if rng.random() < 0.5:
                chars = key.decode()
                key = chars[:rng.randrange(len(chars) + 1)].encode()
        else:
            key = rng.choice([b"GET ", b"POST ", b"HEAD "]) + random_text(rng, 50)
        keys.append(key)
        headers = []
        for _ in range(rng.choice([0, 0, 1, 2, 4, 9])):
            if headers and rng.random() < 0.2:
                headers.append(rng.choice(headers))  # a repeated header
            else:
                headers.append((random_text(rng, 20), random_text(rng, 40)))
        body = b"" if rng.random() < 0.3 else bytes(rng.randrange(256) for _ in range(rng.randrange(300)))
        records.append((key, (rng.choice([200, 204, 301, 404, 500, 0, 65535]), headers, body)))
    for key, response in records:
        capsule["responses"][key] = response  # a repeated key keeps its last record
    version = 1 if rng.random() < 0.15 else 2
    receipt_args = None
    if version == 2 and rng.random() < 0.75:
        receipt_args = (rng.choice([2, 2, 2, 1, 7, 0xFFFFFFFF]), rng.randrange(1 << 32), rng.choice([0, rng.randrange(1 << 64)]),
                        rng.randrange(1 << 64), bytes(rng.randrange(256) for _ in range(32)) if rng.random() < 0.7 else bytes(32),
                        bytes(rng.randrange(256) for _ in range(rng.randrange(64))))
    return capsule, version, records, receipt_args


def mutations(rng, data):
    """(position, byte) pairs: every position of a short file, otherwise the
    fixed header, the last 170 bytes and a random sample; plus cuts and an
    appended byte."""
    n = len(data)
    if n <= 160:
        positions = list(range(n))
    else:
        positions = sorted(set(list(range(40)) + list(range(max(0, n - 170), n)) + rng.sample(range(n), 60)))
    out = [(p, data[p] ^ rng.randrange(1, 256)) for p in positions]
    out += [(p, -1) for p in sorted(set([0, 5, 9, 10, 21, 22, n - 1, n - 157, rng.randrange(n)])) if 0 <= p < n]
    out.append((n, 256))
    return out


def mutated(data, position, byte):
    if byte == -1:
        return data[:position]
    if byte == 256:
        return data + b"\x5a"
    return data[:position] + bytes([byte]) + data[position + 1:]


def generate(folder, seed, count):
    rng = random.Random(seed)
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        capsule, version, records, receipt_args = random_capsule(rng)
        name = os.path.join(folder, "c%04d" % i)
        text = describe(capsule, version, records, receipt_args)
        seen, _ = parse_description(text)
        repeated = len(records) != len(capsule["responses"])
        data = write(seen, version, records if repeated or rng.random() < 0.3 else None)
        assert read(data) == seen, name
        with open(name + ".desc", "w") as f:
            f.write(text)
        with open(name + ".cap", "wb") as f:
            f.write(data)
        with open(name + ".v2.cap", "wb") as f:
            f.write(write(seen))
        with open(name + ".mut", "w") as f:
            for position, byte in mutations(rng, data):
                f.write("%d %d %s\n" % (position, byte, verdict(mutated(data, position, byte))))
    print("%d generated" % count)


def check(folder):
    checked = failed = 0
    for entry in sorted(os.listdir(folder)):
        if not entry.endswith(".cpp.cap"):
            continue
        base = os.path.join(folder, entry[:-len(".cpp.cap")])
        with open(base + ".desc") as f:
            want, _ = parse_description(f.read())
        with open(os.path.join(folder, entry), "rb") as f:
            data = f.read()
        checked += 1
        try:
            got = read(data)
        except Refused as refused:
            print("%s: refused: %s" % (entry, refused))
            failed += 1
            continue
        if got != want or data != write(want):
            print("%s: differs from its description" % entry)
            failed += 1
    print("%d checked, %d failed" % (checked, failed))
    return 1 if failed or not checked else 0


def show(path):
    with open(path, "rb") as f:
        data = f.read()
    try:
        capsule = read(data)
    except Refused as refused:
        print(refused)
        return 1
    out = "%s\n%d\n%d\n" % (capsule["url"].decode(), capsule["width"], len(capsule["responses"]))
    out += receipt_text(capsule["receipt"]) if capsule["receipt"] else "receipt none\n"
    sys.stdout.buffer.write(out.encode())
    return 0


def main(argv):
    if len(argv) == 5 and argv[1] == "generate":
        generate(argv[2], int(argv[3]), int(argv[4]))
        return 0
    if len(argv) == 3 and argv[1] == "check":
        return check(argv[2])
    if len(argv) == 3 and argv[1] == "show":
        return show(argv[2])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
