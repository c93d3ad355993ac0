#!/usr/bin/env python3
"""ffmpeg and ImageMagick as the oracles of WebCodecs.

- A VP8 clip of an odd size with a key frame every few frames and no alt-ref
  frames, made by ffmpeg with libvpx as IVF, is decoded chunk by chunk through
  VideoDecoder in js-page; every frame is I420 and its planes from copyTo
  equal ffmpeg's yuv420p decode, with the same frame count and timestamps; the
  first frame drawn on a canvas reads back as the BT.709 conversion chromium
  makes (6-bit fixed point, nearest chroma: equal to chromium's own drawing).
  A second decoder fed the same chunks in between gives the same frames, and
  one configured again half way (before its sixth chunk) fails until the next
  key chunk. A delta chunk before any key chunk goes to the error callback; a
  key frame labelled "delta" decodes.
- All 256 mu-law and A-law codes through AudioDecoder equal ffmpeg's
  pcm_mulaw / pcm_alaw decode; AudioEncoder "pcm-u8", "pcm-s16" and "pcm-s32"
  of a planar f32 AudioData equal ffmpeg's conversion of the interleaved
  samples; AudioData.copyTo from u8, s16 and s32 to f32 equals ffmpeg's.
- ImageDecoder over GIFs made by ImageMagick (delays 10, 20 and 0, loop 0; and
  loop 5) reports the frame count identify reads and the stored repeat count
  (identify's iteration count less the first play), frame timing follows the delays and each
  frame equals ffmpeg's decode; PNG and lossless WebP stills equal ffmpeg's.

usage: webcodecs_oracle.py JS_PAGE WORK_DIR
"""
import base64
import os
import random
import re
import struct
import subprocess
import sys

import numpy as np

W, H, FRAMES = 33, 17, 12


def run(args, **kw):
    return subprocess.run(args, check=True, capture_output=True, **kw).stdout


def ffmpeg(args):
    run(["ffmpeg", "-v", "error", "-y"] + args)


def page(js_page, work, name, script):
    path = os.path.join(work, name + ".html")
    with open(path, "w") as f:
        f.write("<html><body><canvas id=c></canvas><script>\n" + script + "\n</script></body></html>\n")
    out = subprocess.run([js_page, path], capture_output=True, text=True, timeout=300)
    return out.stdout.splitlines()


def b64(data):
    return "'" + base64.b64encode(bytes(data)).decode() + "'"


JS_HELPERS = """
function bytes(s) { var t = atob(s), a = new Uint8Array(t.length); for (var i = 0; i < t.length; i++) a[i] = t.charCodeAt(i); return a; }
function hex(a) { var s = ''; var u = new Uint8Array(a.buffer || a); for (var i = 0; i < u.length; i++) s += (u[i] < 16 ? '0' : '') + u[i].toString(16); return s; }
"""


# ---------------------------------------------------------------------------
# VP8

def read_ivf(path):
    data = open(path, "rb").read()
    assert data[:4] == b"DKIF"
    header_len = struct.unpack_from("<H", data, 6)[0]
    rate, scale = struct.unpack_from("<II", data, 16)
    pos, frames = header_len, []
    while pos + 12 <= len(data):
        size, pts = struct.unpack_from("<IQ", data, pos)
        frames.append((pts, data[pos + 12:pos + 12 + size]))
        pos += 12 + size
    return frames, rate, scale


def yuv_to_rgba(y, u, v, w, h):
    """BT.709 limited range in 6-bit fixed point with nearest chroma, the
    conversion chromium's drawImage of a decoded VP8 frame makes (checked
    against it pixel for pixel; its blue coefficient is capped at 2.0)."""
    ub, ug, vg, vr, yg, yb = 128, 14, 34, 115, 18997, -1160
    y = y.astype(np.int64)
    uu = np.repeat(np.repeat(u.astype(np.int64), 2, 0), 2, 1)[:h, :w]
    vv = np.repeat(np.repeat(v.astype(np.int64), 2, 0), 2, 1)[:h, :w]
    yy = (y * 0x0101 * yg) >> 16
    r = (yy + vv * vr - (vr * 128 - yb)) >> 6
    g = (yy - (uu * ug + vv * vg) + ((ug + vg) * 128 + yb)) >> 6
    b = (yy + uu * ub - (ub * 128 - yb)) >> 6
    out = np.full((h, w, 4), 255, np.uint8)
    for i, ch in enumerate((r, g, b)):
        out[:, :, i] = np.clip(ch, 0, 255)
    return out.tobytes()


def check_vp8(js_page, work):
    clip = os.path.join(work, "clip.ivf")
    ffmpeg(["-f", "lavfi", "-i", "testsrc=size=%dx%d:rate=25" % (W, H), "-frames:v", str(FRAMES), "-pix_fmt", "yuv420p",
            "-c:v", "libvpx",
            "-g", "4", "-keyint_min", "4", "-auto-alt-ref", "0", "-b:v", "300k", "-f", "ivf", clip])
    frames, rate, scale = read_ivf(clip)
    assert len(frames) == FRAMES, len(frames)
    keys = [(f[1][0] & 1) == 0 for f in frames]
    assert keys[0] and sum(keys) >= 3 and not all(keys), keys
    raw = run(["ffmpeg", "-v", "error", "-i", clip, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p",
               "-"])
    cw, ch = (W + 1) // 2, (H + 1) // 2
    size = W * H + 2 * cw * ch
    assert len(raw) == size * FRAMES
    expected = []
    drawn = None
    for i in range(FRAMES):
        f = np.frombuffer(raw[i * size:(i + 1) * size], np.uint8)
        expected.append(f.tobytes().hex())
        if i == 0:
            y = f[:W * H].reshape(H, W)
            u = f[W * H:W * H + cw * ch].reshape(ch, cw)
            v = f[W * H + cw * ch:].reshape(ch, cw)
            drawn = yuv_to_rgba(y, u, v, W, H).hex()
    stamps = [pts * 1000000 * scale // rate for pts, _ in frames]
    chunks = ",".join("[%s,%d,%s]" % ("'key'" if k else "'delta'", t, b64(d))
                      for (pts, d), k, t in zip(frames, keys, stamps))
    script = JS_HELPERS + """
var chunks = [%s], n = 0, drawn = false;
var d = new VideoDecoder({output: function (f) {
  var buf = new Uint8Array(f.allocationSize());
  f.copyTo(buf).then(function () {
    console.log('frame', n++, f.timestamp, f.codedWidth, f.codedHeight, f.format, hex(buf));
    if (!drawn) { drawn = true; var c = document.getElementById('c'); c.width = f.codedWidth; c.height = f.codedHeight;
      var ctx = c.getContext('2d'); ctx.drawImage(f, 0, 0);
      console.log('drawn', hex(ctx.getImageData(0, 0, f.codedWidth, f.codedHeight).data)); }
  });
}, error: function (e) { console.log('error', e.name, e.message); }});
d.configure({codec: 'vp8'});
// A second decoder fed the same chunks in between keeps its own references;
// a third is configured again half way and fails until the next key chunk.
var second = [], third = [];
var d2 = new VideoDecoder({output: function (f) { var b = new Uint8Array(f.allocationSize());
  f.copyTo(b); second.push(hex(b)); }, error: function (e) { second.push('error'); }});
var d3 = new VideoDecoder({output: function (f) { third.push(f.timestamp); }, error: function (e) { third.push('error'); }});
d2.configure({codec: 'vp8'}); d3.configure({codec: 'vp8'});
chunks.forEach(function (c, i) {
  var chunk = new EncodedVideoChunk({type: c[0], timestamp: c[1], data: bytes(c[2])});
  d.decode(chunk); d2.decode(chunk);
  if (i === 5) d3.configure({codec: 'vp8'});
  d3.decode(chunk);
});
d.flush().then(function () { console.log('second', second.join(' ')); console.log('third', third.join(' ')); });
var early = new VideoDecoder({output: function () { console.log('early output'); },
  error: function (e) { console.log('early', e.name, e.message); }});
early.configure({codec: 'vp8'});
early.decode(new EncodedVideoChunk({type: 'delta', timestamp: 0, data: bytes(chunks[1][2])}));
var mislabelled = new VideoDecoder({output: function (f) { console.log('mislabelled', f.codedWidth); },
  error: function (e) { console.log('mislabelled', e.message); }});
mislabelled.configure({codec: 'vp8'});
mislabelled.decode(new EncodedVideoChunk({type: 'delta', timestamp: 0, data: bytes(chunks[0][2])}));
d.flush().then(function () { console.log('flushed'); });
""" % chunks
    lines = page(js_page, work, "vp8", script)
    got = [l.split(" ") for l in lines if l.startswith("frame ")]
    assert len(got) == FRAMES, "frame count %d != %d\n%s" % (len(got), FRAMES, "\n".join(lines[:5]))
    for i, parts in enumerate(got):
        assert int(parts[1]) == i and int(parts[2]) == stamps[i], ("timestamp", i, parts[:3], stamps[i])
        assert (int(parts[3]), int(parts[4])) == (W, H), parts[3:5]
        assert parts[5] == "I420", parts[5]
        if parts[6] != expected[i]:
            a, b = bytes.fromhex(parts[6]), bytes.fromhex(expected[i])
            diff = next(k for k in range(len(b)) if k >= len(a) or a[k] != b[k])
            raise AssertionError("frame %d differs at byte %d" % (i, diff))
    drawn_line = next(l for l in lines if l.startswith("drawn ")).split(" ")[1]
    if drawn_line != drawn:
        a, b = bytes.fromhex(drawn_line), bytes.fromhex(drawn)
        diff = next(k for k in range(len(b)) if k >= len(a) or a[k] != b[k])
        raise AssertionError("drawn frame differs at byte %d (pixel %d)" % (diff, diff // 4))
    assert any(l.startswith("early EncodingError VideoDecoder: VP8 delta chunk decode failed: ") for l in lines), lines
    assert "mislabelled %d" % W in lines, lines
    assert "flushed" in lines
    second = next(l for l in lines if l.startswith("second ")).split(" ")[1:]
    assert second == expected, "second decoder differs"
    third = next(l for l in lines if l.startswith("third ")).split(" ")[1:]
    want = [str(t) if i < 5 or any(keys[5:i + 1]) else "error" for i, t in enumerate(stamps)]
    assert third == want, (third, want)
    print("vp8: %d frames (%d key) of %dx%d equal" % (FRAMES, sum(keys), W, H))


# ---------------------------------------------------------------------------
# Audio

def check_audio(js_page, work):
    codes = bytes(range(256))
    raw = os.path.join(work, "codes.raw")
    open(raw, "wb").write(codes)
    refs = {}
    for codec, fmt in (("ulaw", "mulaw"), ("alaw", "alaw")):
        refs[codec] = run(["ffmpeg", "-v", "error", "-f", fmt, "-ar", "8000", "-ac", "1", "-i", raw, "-f", "s16le",
                           "-"]).hex()
    rnd = random.Random(7)
    frames = 64
    planes = [[0.0, 1.0, -1.0, 0.25] + [rnd.uniform(-1, 1) for _ in range(frames - 4)],
              [0.5, -0.5, 0.999, -0.999] + [rnd.uniform(-1, 1) for _ in range(frames - 4)]]
    planes = [np.array(p, np.float32) for p in planes]
    for p in planes:  # no sample may sit on a rounding tie of any destination kind
        for scale in (128, 32768, 2147483648):
            frac = np.abs(np.float64(p) * scale) % 1
            assert not np.any(frac == 0.5)
    inter = np.stack(planes, axis=1).astype("<f4").tobytes()
    f32 = os.path.join(work, "inter.f32")
    open(f32, "wb").write(inter)
    enc_refs = {}
    for codec, fmt in (("pcm-u8", "u8"), ("pcm-s16", "s16le"), ("pcm-s32", "s32le")):
        enc_refs[codec] = run(["ffmpeg", "-v", "error", "-f", "f32le", "-ar", "8000", "-ac", "2", "-i", f32, "-f", fmt,
                               "-"]).hex()
    src = {"u8": bytes(rnd.randrange(256) for _ in range(128)),
           "s16": bytes(rnd.randrange(256) for _ in range(256)),
           "s32": bytes(rnd.randrange(256) for _ in range(512))}
    src["s16"] = b"\x00\x80\xff\x7f" + src["s16"][4:]
    src["s32"] = b"\x00\x00\x00\x80\xff\xff\xff\x7f" + src["s32"][8:]
    copy_refs = {}
    for kind, data in src.items():
        path = os.path.join(work, "src." + kind)
        open(path, "wb").write(data)
        fmt = {"u8": "u8", "s16": "s16le", "s32": "s32le"}[kind]
        copy_refs[kind] = run(["ffmpeg", "-v", "error", "-f", fmt, "-ar", "8000", "-ac", "1", "-i", path, "-f",
                               "f32le", "-"]).hex()
    planar = b"".join(p.astype("<f4").tobytes() for p in planes)
    script = JS_HELPERS + """
var codes = bytes(%s);
['ulaw', 'alaw'].forEach(function (codec) {
  var d = new AudioDecoder({output: function (a) { console.log('g711', codec, hex(a.__wc_data)); }, error: function () {}});
  d.configure({codec: codec, sampleRate: 8000, numberOfChannels: 1});
  d.decode(new EncodedAudioChunk({type: 'key', timestamp: 0, data: codes}));
});
var data = new AudioData({format: 'f32-planar', sampleRate: 8000, numberOfChannels: 2, numberOfFrames: %d, data: bytes(%s)});
['pcm-u8', 'pcm-s16', 'pcm-s32'].forEach(function (codec) {
  var e = new AudioEncoder({output: function (c) { var b = new Uint8Array(c.byteLength); c.copyTo(b); console.log('enc', codec, hex(b)); },
    error: function () {}});
  e.configure({codec: codec, sampleRate: 8000, numberOfChannels: 2});
  e.encode(data);
});
[['u8', %s], ['s16', %s], ['s32', %s]].forEach(function (s) {
  var raw = bytes(s[1]), size = {u8: 1, s16: 2, s32: 4}[s[0]];
  var a = new AudioData({format: s[0], sampleRate: 8000, numberOfChannels: 1, numberOfFrames: raw.length / size, data: raw});
  var out = new Uint8Array(a.allocationSize({format: 'f32'})); a.copyTo(out, {format: 'f32'});
  console.log('copy', s[0], hex(out));
});
""" % (b64(codes), frames, b64(planar), b64(src["u8"]), b64(src["s16"]), b64(src["s32"]))
    lines = page(js_page, work, "audio", script)
    got = {tuple(l.split(" ")[:2]): l.split(" ")[2] if len(l.split(" ")) > 2 else "" for l in lines}
    for codec, ref in refs.items():
        assert got.get(("g711", codec)) == ref, (codec, got.get(("g711", codec)), ref)
    for codec, ref in enc_refs.items():
        assert got.get(("enc", codec)) == ref, (codec, got.get(("enc", codec)), ref)
    for kind, ref in copy_refs.items():
        assert got.get(("copy", kind)) == ref, (kind, got.get(("copy", kind)), ref)
    print("audio: 256 mu-law and A-law codes, 3 encodings, 3 copies equal")


# ---------------------------------------------------------------------------
# Images

def ffmpeg_frames(path, w, h):
    raw = run(["ffmpeg", "-v", "error", "-i", path, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgba",
               "-"])
    n = len(raw) // (w * h * 4)
    return [raw[i * w * h * 4:(i + 1) * w * h * 4].hex() for i in range(n)]


def check_images(js_page, work):
    gw, gh = 11, 7
    files = {}
    for name, loop in (("anim0", 0), ("anim5", 5)):
        path = os.path.join(work, name + ".gif")
        run(["convert", "-size", "%dx%d" % (gw, gh), "-loop", str(loop),
             "-delay", "10", "gradient:red-blue", "-delay", "20", "gradient:lime-yellow", "-delay", "0",
             "plasma:fractal", "-seed", "3", path])
        files[name] = path
    png = os.path.join(work, "still.png")
    ffmpeg(["-f", "lavfi", "-i", "testsrc=size=13x9", "-frames:v", "1", png])
    webp = os.path.join(work, "still.webp")
    run(["convert", png, "-define", "webp:lossless=true", webp])
    script = JS_HELPERS
    for name, path in list(files.items()) + [("png", png), ("webp", webp)]:
        script += """
(function () {
  var d = new ImageDecoder({type: 'image/gif', data: bytes(%s)}), t = d.tracks.selectedTrack;
  console.log('track', '%s', t.animated, t.frameCount, t.repetitionCount);
  var n = t.frameCount;
  for (var i = 0; i < n; i++) (function (i) { d.decode({frameIndex: i}).then(function (r) {
    var f = r.image, b = new Uint8Array(f.allocationSize());
    f.copyTo(b).then(function () { console.log('img', '%s', i, f.timestamp, f.duration, f.codedWidth, f.codedHeight, hex(b)); });
  }); })(i);
})();
""" % (b64(open(path, "rb").read()), name, name)
    lines = page(js_page, work, "images", script)
    tracks = {l.split(" ")[1]: l.split(" ")[2:] for l in lines if l.startswith("track ")}
    imgs = {}
    for l in lines:
        if l.startswith("img "):
            p = l.split(" ")
            imgs[(p[1], int(p[2]))] = p[3:]
    for name, path in files.items():
        info = run(["identify", "-format", "%T\n", path]).decode().split()
        verbose = run(["identify", "-verbose", path]).decode()
        # identify counts the plays (the stored repeat count plus the first
        # play); repetitionCount is the stored count itself.
        iterations = int(re.search(r"Iterations: (\d+)", verbose).group(1))
        data = open(path, "rb").read()
        at = data.find(b"NETSCAPE2.0") + 13
        stored = data[at] | (data[at + 1] << 8)
        assert iterations == (0 if stored == 0 else stored + 1), (iterations, stored)
        expected_rep = "Infinity" if stored == 0 else str(stored)
        assert tracks[name] == ["true", str(len(info)), expected_rep], (name, tracks[name], info, iterations)
        refs = ffmpeg_frames(path, gw, gh)
        assert len(refs) == len(info), (len(refs), info)
        start = 0
        for i, delay in enumerate(int(d) for d in info):
            ts, dur, w, h, pixels = imgs[(name, i)]
            assert int(ts) == start and dur == ("null" if delay == 0 else str(delay * 10000)), (name, i, ts, dur)
            assert (int(w), int(h)) == (gw, gh)
            assert pixels == refs[i], (name, i, "pixels differ")
            start += delay * 10000
    for name, path, w, h in (("png", png, 13, 9), ("webp", webp, 13, 9)):
        assert tracks[name] == ["false", "1", "0"], tracks[name]
        ts, dur, fw, fh, pixels = imgs[(name, 0)]
        assert (ts, dur, int(fw), int(fh)) == ("0", "null", w, h)
        assert pixels == ffmpeg_frames(path, w, h)[0], (name, "pixels differ")
    print("images: two GIFs of 3 frames, PNG and lossless WebP equal")


def main():
    js_page, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    check_vp8(js_page, work)
    check_audio(js_page, work)
    check_images(js_page, work)


if __name__ == "__main__":
    main()
