#!/usr/bin/python3
"""Builds the oracle corpus of the media library's tests into OUT:

  brotli/*.br + *.raw     python3-brotli at qualities 0-11 and windows 10-24
  png/*.png               python3-pil, the five colour types, several sizes
  gif/*.gif               python3-pil: interlace, local tables, transparency,
                          disposal 2 and 3
  jpeg/*.jpg + *.ppm      cjpeg (baseline, progressive, grey) and djpeg -rgb
  webp/*.webp + *.pam     cwebp (lossy, lossless, alpha) and dwebp -pam

Run by the oracle tests once per build; every file is derived from a fixed seed.
"""
import os
import random
import subprocess
import sys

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
    make_gif(os.path.join(out, "gif"))
    make_jpeg(os.path.join(out, "jpeg"))
    make_jpeg_extra(os.path.join(out, "jpeg"))
    make_webp(os.path.join(out, "webp"))
    open(os.path.join(out, "done"), "w").write("ok\n")


if __name__ == "__main__":
    main()
