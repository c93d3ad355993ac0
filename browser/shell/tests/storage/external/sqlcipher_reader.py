#!/usr/bin/env python3
"""An independent reader of SQLCipher 4 files, written from its published file
format, to check the shell's encrypted databases from outside.

    sqlcipher_reader.py KEY IN_FILE OUT_FILE

Decrypts IN_FILE (applying the committed frames of IN_FILE-wal, when present)
with the passphrase KEY into a plain SQLite file OUT_FILE. Exits 1 with a
message when a page fails its HMAC check (a wrong key, or damage).

The format (SQLCipher 4 defaults): 4096-byte pages; the first 16 bytes of the
file are the key-derivation salt; the cipher key is PBKDF2-HMAC-SHA512 of the
passphrase with that salt and 256,000 iterations; the HMAC key is
PBKDF2-HMAC-SHA512 of the cipher key with the salt XOR 0x3a and 2 iterations.
Each page ends with 80 reserved bytes: a 16-byte IV and a 64-byte HMAC-SHA512 of
the ciphertext, the IV and the page number (4 bytes, little-endian). Page data
is AES-256-CBC without padding; page 1's ciphertext starts after the salt.
"""
import hashlib
import hmac
import struct
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

PAGE = 4096
RESERVE = 80
IV = 16
SALT = 16
SQLITE_HEADER = b"SQLite format 3\x00"


class KeyError_(Exception):
    pass


def derive_keys(passphrase: bytes, salt: bytes):
    key = hashlib.pbkdf2_hmac("sha512", passphrase, salt, 256000, 32)
    hmac_salt = bytes(b ^ 0x3A for b in salt)
    hmac_key = hashlib.pbkdf2_hmac("sha512", key, hmac_salt, 2, 32)
    return key, hmac_key


def decrypt_page(raw: bytes, pgno: int, key: bytes, hmac_key: bytes) -> bytes:
    offset = SALT if pgno == 1 else 0
    body = raw[offset:PAGE - RESERVE]
    iv = raw[PAGE - RESERVE:PAGE - RESERVE + IV]
    mac = raw[PAGE - RESERVE + IV:PAGE]
    want = hmac.new(hmac_key, body + iv + struct.pack("<I", pgno), hashlib.sha512).digest()
    if not hmac.compare_digest(mac, want):
        raise KeyError_(f"HMAC check failed on page {pgno}: wrong key or damaged file")
    plain = Cipher(algorithms.AES(key), modes.CBC(iv)).decryptor().update(body)
    head = SQLITE_HEADER if pgno == 1 else b""
    return head + plain + bytes(RESERVE)


def wal_checksum(data: bytes, s0: int, s1: int, big_endian: bool):
    fmt = ">" if big_endian else "<"
    words = struct.unpack(fmt + "%dI" % (len(data) // 4), data)
    for i in range(0, len(words), 2):
        s0 = (s0 + words[i] + s1) & 0xFFFFFFFF
        s1 = (s1 + words[i + 1] + s0) & 0xFFFFFFFF
    return s0, s1


def committed_wal_frames(wal: bytes):
    """The pages of the WAL's committed transactions, in order: {pgno: raw}."""
    if len(wal) < 32:
        return {}, None
    magic, _version, page_size, _ckpt, salt1, salt2, c0, c1 = struct.unpack(">8I", wal[:32])
    if magic not in (0x377F0682, 0x377F0683) or page_size != PAGE:
        return {}, None
    big = magic == 0x377F0683
    s0, s1 = wal_checksum(wal[:24], 0, 0, big)
    if (s0, s1) != (c0, c1):
        return {}, None
    pages, pending, db_size = {}, {}, None
    pos = 32
    while pos + 24 + PAGE <= len(wal):
        pgno, commit, fs1, fs2, fc0, fc1 = struct.unpack(">6I", wal[pos:pos + 24])
        frame = wal[pos + 24:pos + 24 + PAGE]
        if (fs1, fs2) != (salt1, salt2):
            break
        s0, s1 = wal_checksum(wal[pos:pos + 8], s0, s1, big)
        s0, s1 = wal_checksum(frame, s0, s1, big)
        if (s0, s1) != (fc0, fc1):
            break
        pending[pgno] = frame
        if commit:
            pages.update(pending)
            pending = {}
            db_size = commit
        pos += 24 + PAGE
    return pages, db_size


def decrypt_file(passphrase: str, path: str) -> bytes:
    with open(path, "rb") as f:
        data = f.read()
    try:
        with open(path + "-wal", "rb") as f:
            wal = f.read()
    except FileNotFoundError:
        wal = b""
    wal_pages, wal_size = committed_wal_frames(wal)
    page_count = len(data) // PAGE
    if wal_size is not None:
        page_count = wal_size
    first = wal_pages.get(1, data[:PAGE])
    if len(first) < PAGE:
        raise KeyError_("file too short")
    salt = data[:SALT] if len(data) >= SALT else first[:SALT]
    key, hmac_key = derive_keys(passphrase.encode(), salt)
    out = bytearray()
    for pgno in range(1, page_count + 1):
        raw = wal_pages.get(pgno) or data[(pgno - 1) * PAGE:pgno * PAGE]
        out += decrypt_page(raw, pgno, key, hmac_key)
    return bytes(out)


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        plain = decrypt_file(argv[1], argv[2])
    except KeyError_ as error:
        print(f"sqlcipher_reader: {error}", file=sys.stderr)
        return 1
    with open(argv[3], "wb") as f:
        f.write(plain)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
