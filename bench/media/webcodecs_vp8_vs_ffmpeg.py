#!/usr/bin/env python3
"""VP8 decoding speed of VideoDecoder beside ffmpeg, in the same run.

A 320 x 240 VP8 clip of 150 frames (libvpx through ffmpeg, IVF) is decoded
chunk by chunk through VideoDecoder in js-page, with copyTo of every frame;
the page times the decode loop and the copies with performance.now(). ffmpeg
decodes the same clip with libvpx to RGBA into the null muxer, timed as a
process. Prints both rates in frames per second and their ratio (goal: at
least 0.25).

usage: webcodecs_vp8_vs_ffmpeg.py JS_PAGE [WORK_DIR] [RUNS]
"""
import base64
import os
import struct
import subprocess
import sys
import time

FRAMES = 150


def main():
    js_page = sys.argv[1]
    work = sys.argv[2] if len(sys.argv) > 2 else "/tmp/webcodecs_bench"
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    os.makedirs(work, exist_ok=True)
    clip = os.path.join(work, "clip320.ivf")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30", "-frames:v",
                    str(FRAMES), "-pix_fmt", "yuv420p", "-c:v", "libvpx", "-g", "30", "-auto-alt-ref", "0", "-b:v",
                    "800k", "-f", "ivf", clip], check=True)
    data = open(clip, "rb").read()
    pos, chunks = struct.unpack_from("<H", data, 6)[0], []
    while pos + 12 <= len(data):
        size, pts = struct.unpack_from("<IQ", data, pos)
        chunks.append((pts, base64.b64encode(data[pos + 12:pos + 12 + size]).decode()))
        pos += 12 + size
    assert len(chunks) == FRAMES
    page = os.path.join(work, "bench.html")
    with open(page, "w") as f:
        f.write("<html><body><script>\n")
        f.write("function bytes(s) { var t = atob(s), a = new Uint8Array(t.length);"
                " for (var i = 0; i < t.length; i++) a[i] = t.charCodeAt(i); return a; }\n")
        f.write("var chunks = [%s].map(function (c) { return new EncodedVideoChunk({type: 'key', timestamp: c[0],"
                " data: bytes(c[1])}); });\n" % ",".join("[%d,'%s']" % c for c in chunks))
        f.write("""var n = 0, buf = new Uint8Array(320 * 240 * 4), t0 = performance.now();
var d = new VideoDecoder({output: function (fr) { fr.copyTo(buf); n++; }, error: function (e) { console.log(e.message); }});
d.configure({codec: 'vp8'});
chunks.forEach(function (c) { d.decode(c); });
d.flush().then(function () { console.log('decoded', n, performance.now() - t0); });
</script></body></html>
""")
    js_rates, ff_rates, ff_inner = [], [], []
    for _ in range(runs):
        out = subprocess.run([js_page, page], capture_output=True, text=True, check=True).stdout.split()
        assert out[0] == "decoded" and int(out[1]) == FRAMES, out[:3]
        js_rates.append(FRAMES / (float(out[2]) / 1000))
        t = time.perf_counter()
        err = subprocess.run(["ffmpeg", "-benchmark", "-nostats", "-hide_banner", "-c:v", "libvpx", "-i", clip, "-pix_fmt", "rgba",
                              "-f", "null", "-"], check=True, capture_output=True, text=True)
        wall = time.perf_counter() - t
        ff_rates.append(FRAMES / wall)
        rtime = [w for w in (err.stdout + err.stderr).split() if w.startswith("rtime=")]
        ff_inner.append(FRAMES / float(rtime[0][6:].rstrip("s")) if rtime else FRAMES / wall)
    js, ff, inner = max(js_rates), max(ff_rates), max(ff_inner)
    print("VideoDecoder + copyTo: %.1f fps; ffmpeg libvpx to rgba: %.1f fps as a process, %.1f fps by its own"
          " -benchmark clock; ratios %.2f and %.2f (goal 0.25)" % (js, ff, inner, js / ff, js / inner))


if __name__ == "__main__":
    main()
