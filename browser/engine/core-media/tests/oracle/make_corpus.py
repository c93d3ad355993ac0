#!/usr/bin/python3
"""Builds the oracle corpus of the media library's tests into OUT:

  brotli/*.br + *.raw     python3-brotli at qualities 0-11 and windows 10-24
  png/*.png               python3-pil, the five colour types, several sizes
  png-depths/*.png        our own writer: every colour type at every bit depth,
                          plain and Adam7-interlaced, with and without tRNS
  gif/*.gif               python3-pil: interlace, local tables, transparency,
                          disposal 2 and 3
  jpeg/*.jpg + *.ppm      cjpeg (baseline, progressive, grey) and djpeg -rgb
  webp/*.webp + *.pam     cwebp (lossy, lossless, alpha) and dwebp -pam

Run by the oracle tests once per build; every file is derived from a fixed seed.
"""
import os
import random
import struct
import subprocess
import sys
import zlib

import brotli
from PIL import Image


def noise_image(mode, size, seed):
    rnd = random.Random(seed)
    w, h = size
    img = Image.new("RGBA", size)
    px = img.load()
    for y in range(h):
        for x in range(w):
            # smooth gradients with some noise, so every PNG filter gets used
            r = (x * 255 // max(w - 1, 1) + rnd.randrange(8)) & 255
            g = (y * 255 // max(h - 1, 1) + rnd.randrange(8)) & 255
            b = ((x ^ y) * 7 + rnd.randrange(4)) & 255
            a = (x * y + rnd.randrange(16)) & 255
            px[x, y] = (r, g, b, a)
    if mode == "P":
        return img.convert("RGB").quantize(colors=50)
    return img.convert(mode)


def text_corpus(seed, size):
    rnd = random.Random(seed)
    words = open("/usr/share/common-licenses/GPL-3", "rb").read().split()
    words += ["héllo".encode(), "wörld".encode(), "ünïcode".encode(), "✓".encode(), "日本語".encode()]
    out = bytearray()
    while len(out) < size:
        out += rnd.choice(words) + (b"\n" if rnd.random() < 0.1 else b" ")
    return bytes(out[:size])


def binary_corpus(seed, size):
    rnd = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        if rnd.random() < 0.5 and len(out) > 64:
            start = rnd.randrange(len(out) - 32)
            out += out[start:start + rnd.randrange(4, 32)]
        else:
            out += bytes(rnd.randrange(256) for _ in range(rnd.randrange(1, 16)))
    return bytes(out[:size])


def make_brotli(out):
    os.makedirs(out, exist_ok=True)
    inputs = {
        "empty": b"",
        "text": text_corpus(1, 100_000),
        "binary": binary_corpus(2, 100_000),
        "big": text_corpus(3, 2_000_000),
    }
    for name, data in inputs.items():
        open(os.path.join(out, name + ".raw"), "wb").write(data)
        for q in range(12):
            for w in (10, 16, 22, 24):
                if name == "big" and (q not in (0, 5, 9, 11) or w != 24):
                    continue
                path = os.path.join(out, f"{name}-q{q}-w{w}.br")
                open(path, "wb").write(brotli.compress(data, quality=q, lgwin=w))


def make_png(out):
    os.makedirs(out, exist_ok=True)
    for mode in ("L", "RGB", "P", "LA", "RGBA"):
        for size in ((1, 1), (7, 5), (64, 48), (300, 200)):
            img = noise_image(mode, size, size[0])
            name = f"{mode}-{size[0]}x{size[1]}"
            img.save(os.path.join(out, name + ".png"), optimize=True)
            img.save(os.path.join(out, name + "-fast.png"), compress_level=1)
    # palette with transparency
    img = noise_image("P", (40, 30), 9)
    img.save(os.path.join(out, "P-trns.png"), transparency=3)


ADAM7 = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
DEPTHS = {0: (1, 2, 4, 8, 16), 2: (8, 16), 3: (1, 2, 4, 8), 4: (8, 16), 6: (8, 16)}


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def pack_row(samples, depth):
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in samples)
    if depth == 8:
        return bytes(samples)
    out = bytearray()
    acc = bits = 0
    for v in samples:
        acc = (acc << depth) | v
        bits += depth
        if bits == 8:
            out.append(acc)
            acc = bits = 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


def filter_rows(rows, bpp, first_filter):
    """Filters each row with a different type in turn, so all five are used."""
    out = bytearray()
    prev = bytes(len(rows[0])) if rows else b""
    for n, row in enumerate(rows):
        kind = (first_filter + n) % 5
        line = bytearray()
        for i, x in enumerate(row):
            a = row[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 0:
                pred = 0
            elif kind == 1:
                pred = a
            elif kind == 2:
                pred = b
            elif kind == 3:
                pred = (a + b) >> 1
            else:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            line.append((x - pred) & 255)
        out += bytes([kind]) + line
        prev = row
    return bytes(out)


def write_png(path, width, height, color_type, depth, pixels, interlace=False, palette=None, trns=None):
    """pixels[y][x] is a tuple of samples at the image's own depth."""
    channels = CHANNELS[color_type]
    bpp = max(1, channels * depth // 8)
    passes = ADAM7 if interlace else ((0, 0, 1, 1),)
    data = bytearray()
    for k, (x0, y0, dx, dy) in enumerate(passes):
        xs = range(x0, width, dx)
        ys = range(y0, height, dy)
        if not xs or not ys:
            continue
        rows = [pack_row([v for x in xs for v in pixels[y][x]], depth) for y in ys]
        data += filter_rows(rows, bpp, k)
    out = b"\x89PNG\r\n\x1a\n"
    out += png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, 1 if interlace else 0))
    if palette is not None:
        out += png_chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    if trns is not None:
        out += png_chunk(b"tRNS", trns)
    out += png_chunk(b"IDAT", zlib.compress(bytes(data), 6))
    out += png_chunk(b"IEND", b"")
    open(path, "wb").write(out)


def make_png_depths(out):
    """Every colour type at every depth, plain and interlaced, at sizes that
    leave some Adam7 passes empty (1x1, 3x2) or partial (13x9); grey and RGB
    images with a colour key that some pixels hit, palettes with tRNS."""
    os.makedirs(out, exist_ok=True)
    rnd = random.Random(77)
    for color_type, depths in DEPTHS.items():
        for depth in depths:
            top = (1 << depth) - 1
            for (w, h) in ((1, 1), (3, 2), (13, 9), (33, 17)):
                # a few distinct values, so that a colour key matches often
                levels = [0, top, top // 3, top // 2, rnd.randrange(top + 1)]
                pixels = [[tuple(rnd.choice(levels) for _ in range(CHANNELS[color_type])) for _ in range(w)]
                          for _ in range(h)]
                palette = trns = None
                if color_type == 3:
                    size = min(top + 1, 40)
                    pixels = [[(rnd.randrange(size),) for _ in range(w)] for _ in range(h)]
                    palette = [(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range(size)]
                for interlace in (False, True):
                    for keyed in (False, True):
                        if keyed and color_type in (4, 6):
                            continue
                        if keyed and color_type == 3:
                            trns = bytes(rnd.randrange(256) for _ in range(max(1, len(palette) // 2)))
                        elif keyed:
                            key = pixels[0][0]
                            trns = b"".join(struct.pack(">H", v) for v in key)
                        else:
                            trns = None
                        name = f"ct{color_type}-d{depth}-{w}x{h}{'-i' if interlace else ''}{'-trns' if keyed else ''}.png"
                        write_png(os.path.join(out, name), w, h, color_type, depth, pixels, interlace, palette, trns)


def gif_frames(size, count, seed):
    rnd = random.Random(seed)
    frames = []
    for i in range(count):
        img = Image.new("RGB", size, (rnd.randrange(256), 0, 0))
        px = img.load()
        for _ in range(size[0] * size[1] // 3):
            px[rnd.randrange(size[0]), rnd.randrange(size[1])] = (rnd.randrange(256), rnd.randrange(256), i * 40)
        frames.append(img.quantize(colors=16 + 8 * i))
    return frames


def make_gif(out):
    os.makedirs(out, exist_ok=True)
    gif_frames((1, 1), 1, 1)[0].save(os.path.join(out, "one.gif"))
    gif_frames((33, 20), 1, 2)[0].save(os.path.join(out, "plain.gif"))
    gif_frames((40, 37), 1, 3)[0].save(os.path.join(out, "interlaced.gif"), interlace=True)
    gif_frames((25, 20), 1, 4)[0].save(os.path.join(out, "transparent.gif"), transparency=2)
    big = gif_frames((200, 120), 1, 5)[0]
    big.save(os.path.join(out, "big.gif"))
    for disposal in (0, 1, 2, 3):
        frames = gif_frames((30, 24), 4, 6 + disposal)
        # frames differ in palette (local colour tables) and partly in content
        frames[0].save(os.path.join(out, f"anim-d{disposal}.gif"), save_all=True, append_images=frames[1:],
                       duration=[70, 0, 120, 40], loop=5, disposal=disposal, transparency=1, optimize=False,
                       interlace=disposal % 2 == 1)


def make_jpeg(out):
    os.makedirs(out, exist_ok=True)
    for size in ((1, 1), (17, 9), (120, 80)):
        base = noise_image("RGB", size, size[1])
        ppm = os.path.join(out, f"src-{size[0]}x{size[1]}.ppm")
        base.save(ppm)
        grey = os.path.join(out, f"src-{size[0]}x{size[1]}.pgm")
        base.convert("L").save(grey)
        for name, args, src in (("baseline", ["-quality", "85"], ppm), ("progressive", ["-progressive"], ppm),
                                ("grey", ["-grayscale"], grey), ("q100", ["-quality", "100", "-sample", "1x1"], ppm)):
            jpg = os.path.join(out, f"{name}-{size[0]}x{size[1]}.jpg")
            subprocess.run(["cjpeg", *args, "-outfile", jpg, src], check=True)
            subprocess.run(["djpeg", "-rgb", "-pnm", "-outfile", jpg[:-4] + ".ref.ppm", jpg], check=True)


def write_pam(path, img):
    img = img.convert("RGBA")
    header = f"P7\nWIDTH {img.width}\nHEIGHT {img.height}\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
    open(path, "wb").write(header.encode() + img.tobytes())


def scan_script(path, refinements):
    """A progressive grey scan script: one DC scan, 63 single-coefficient AC
    scans at reduced precision, then `refinements` of them refined."""
    lines = ["0: 0 0 0 0;"]
    lines += [f"0: {k} {k} 0 1;" for k in range(1, 64)]
    lines += [f"0: {k} {k} 1 0;" for k in range(1, 1 + refinements)]
    open(path, "w").write("\n".join(lines) + "\n")


def make_jpeg_extra(out):
    grey = os.path.join(out, "src-17x9.pgm")
    script = os.path.join(out, "scans-100.txt")
    scan_script(script, 100 - 64)
    hundred = os.path.join(out, "scans100.jpeg")
    subprocess.run(["cjpeg", "-scans", script, "-outfile", hundred, grey], check=True)
    # cjpeg writes at most 100 scans: a 101st is the last scan once more.
    data = open(hundred, "rb").read()
    last_scan = data.rindex(b"\xff\xda")
    eoi = data.rindex(b"\xff\xd9")
    open(os.path.join(out, "scans101.jpeg"), "wb").write(data[:eoi] + data[last_scan:eoi] + data[eoi:])
    wide = os.path.join(out, "wide.pgm")
    Image.new("L", (16385, 1), 128).save(wide)
    subprocess.run(["cjpeg", "-outfile", os.path.join(out, "wide.jpeg"), wide], check=True)
    # CMYK as Adobe writes it (inverted), flat colours: red and 50% grey.
    Image.new("CMYK", (16, 16), (0, 255, 255, 0)).save(os.path.join(out, "cmyk-red.jpeg"), quality=100)
    Image.new("CMYK", (16, 16), (0, 0, 0, 128)).save(os.path.join(out, "cmyk-grey.jpeg"), quality=100)


def make_webp(out):
    os.makedirs(out, exist_ok=True)
    for size in ((1, 1), (23, 17), (128, 96)):
        src = os.path.join(out, f"src-{size[0]}x{size[1]}.png")
        noise_image("RGBA", size, size[0] + 1).save(src)
        opaque = os.path.join(out, f"src-{size[0]}x{size[1]}-rgb.png")
        noise_image("RGB", size, size[0] + 2).save(opaque)
        for name, args, source in (("lossy", ["-q", "80"], opaque), ("lossless", ["-lossless"], opaque),
                                   ("alpha", ["-q", "70"], src), ("alpha-lossless", ["-lossless", "-exact"], src)):
            webp = os.path.join(out, f"{name}-{size[0]}x{size[1]}.webp")
            subprocess.run(["cwebp", "-quiet", *args, source, "-o", webp], check=True)
            subprocess.run(["dwebp", "-quiet", webp, "-pam", "-o", webp[:-5] + ".ref.pam"], check=True)
    # An animation: its first frame, on the full canvas, as python3-pil composes it.
    frames = []
    for i in range(3):
        frame = os.path.join(out, f"frame{i}.png")
        noise_image("RGBA", (20, 12), 40 + i).save(frame)
        frames.append(frame)
    anim = os.path.join(out, "animated-20x12.webp")
    subprocess.run(["img2webp", "-lossless", "-d", "80", *frames, "-o", anim], check=True, capture_output=True)
    write_pam(anim[:-5] + ".ref.pam", Image.open(anim))


def main():
    out = sys.argv[1]
    make_brotli(os.path.join(out, "brotli"))
    make_png(os.path.join(out, "png"))
    make_png_depths(os.path.join(out, "png-depths"))
    make_gif(os.path.join(out, "gif"))
    make_jpeg(os.path.join(out, "jpeg"))
    make_jpeg_extra(os.path.join(out, "jpeg"))
    make_webp(os.path.join(out, "webp"))
    open(os.path.join(out, "done"), "w").write("ok\n")


if __name__ == "__main__":
    main()
