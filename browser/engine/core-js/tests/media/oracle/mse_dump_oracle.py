#!/usr/bin/env python3
"""ffprobe as the oracle of the streams a page assembles through Media Source.

Clips made by ffmpeg (fragmented MP4 with VP9, WebM with VP9 and Opus,
audio-only WebM with Opus) are appended by a page script run in js-page: whole,
in 3-byte pieces, and cut into segments appended out of order and then again.
`js-page --media-dump` writes the assembled streams. Whole and 3-byte appends
must hand on the file byte for byte; the rebuilt stream must list the file's
packets (time and MD5) under `ffprobe -show_packets -show_data_hash MD5`. The
page also prints what endOfStream, the element's duration, buffered ranges and
video size say, which must agree with ffprobe.

usage: mse_dump_oracle.py JS_PAGE WORK_DIR
"""
import base64
import json
import os
import shutil
import subprocess
import sys

CLIPS = {
    "frag_vp9.mp4": ("video/mp4; codecs=\"vp09.00.10.08\"",
                     "-f lavfi -i testsrc=size=64x48:rate=30:duration=2 -c:v libvpx-vp9 -pix_fmt yuv420p -g 10 "
                     "-movflags frag_keyframe+empty_moov+default_base_moof"),
    "vp9_opus.webm": ("video/webm; codecs=\"vp9,opus\"",
                      "-f lavfi -i testsrc=size=64x48:rate=30:duration=2 -f lavfi "
                      "-i sine=frequency=440:sample_rate=48000:duration=2 -c:v libvpx-vp9 -pix_fmt yuv420p -g 10 "
                      "-c:a libopus -ac 2 -cluster_time_limit 300"),
    "opus_only.webm": ("audio/webm; codecs=opus",
                       "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -c:a libopus -ac 2 "
                       "-cluster_time_limit 300"),
}


def make_clip(work, name, args):
    path = os.path.join(work, name)
    if not os.path.exists(path):
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", *args.split(), "-fflags", "+bitexact", path],
                       check=True)
    with open(path, "rb") as f:
        return path, f.read()


def read_vint(b, pos, keep_marker):
    first = b[pos]
    length = 1
    while length <= 8 and not first & (0x80 >> (length - 1)):
        length += 1
    value = first if keep_marker else first & (0xFF >> length)
    for i in range(1, length):
        value = (value << 8) | b[pos + i]
    all_ones = (1 << (7 * length)) - 1
    return value, length, (not keep_marker and value == all_ones)


def cut(data, mp4):
    """(init bytes, [media segment bytes]) of a clip."""
    init, media, pos = b"", [], 0
    if mp4:
        moof = 0
        while pos + 8 <= len(data):
            size = int.from_bytes(data[pos:pos + 4], "big")
            kind = data[pos + 4:pos + 8]
            if kind in (b"ftyp", b"moov"):
                init += data[pos:pos + size]
            elif kind == b"moof":
                moof = pos
            elif kind == b"mdat":
                media.append(data[moof:pos + size])
            pos += size
        return init, media
    first_cluster = None
    while pos < len(data):
        ident, id_len, _ = read_vint(data, pos, True)
        size, size_len, unknown = read_vint(data, pos + id_len, False)
        start = pos + id_len + size_len
        if ident == 0x18538067:
            pos = start
            continue
        if ident == 0x1F43B675:
            first_cluster = pos if first_cluster is None else first_cluster
            media.append(data[pos:start + size])
        pos = start + size
    return data[:first_cluster], media


PAGE = """<html><body><video id=v></video><script>
var pieces = %s.map(function (t) { var s = atob(t), b = new Uint8Array(s.length);
  for (var i = 0; i < s.length; i++) b[i] = s.charCodeAt(i); return b; });
var v = document.getElementById('v'), ms = new MediaSource();
ms.addEventListener('sourceopen', function () {
  var sb = ms.addSourceBuffer(%s), at = 0;
  sb.addEventListener('updateend', function () {
    if (at < pieces.length) { sb.appendBuffer(pieces[at++]); return; }
    if (ms.readyState !== 'open') return;
    ms.endOfStream();
    var r = v.buffered;
    console.log(JSON.stringify({duration: ms.duration, element: v.duration, ranges: r.length,
      start: r.length ? r.start(0) : null, end: r.length ? r.end(0) : null,
      width: v.videoWidth, height: v.videoHeight}));
  });
  sb.appendBuffer(pieces[at++]);
});
v.src = URL.createObjectURL(ms);
</script></body></html>"""


def run_page(js_page, work, name, mime, pieces, mode):
    page = os.path.join(work, "%s.%s.html" % (name, mode))
    with open(page, "w") as f:
        f.write(PAGE % (json.dumps([base64.b64encode(p).decode() for p in pieces]), json.dumps(mime)))
    dump = os.path.join(work, "%s.%s.dump" % (name, mode))
    shutil.rmtree(dump, ignore_errors=True)
    out = subprocess.run([js_page, "--media-dump", dump, page], capture_output=True, text=True, timeout=600).stdout
    lines = [l for l in out.splitlines() if l.startswith("{")]
    report = json.loads(lines[-1]) if lines else None
    video = os.path.join(dump, "0.video")
    stream = open(video, "rb").read() if os.path.exists(video) else None
    return report, stream, video


def probe(path, *args):
    return subprocess.run(["ffprobe", "-v", "error", *args, path], capture_output=True, text=True).stdout


def packets(path):
    out, current = [], {}
    for line in probe(path, "-show_packets", "-show_data_hash", "MD5").splitlines():
        if line == "[/PACKET]":
            out.append("%s %s %s" % (current.get("stream_index"), current.get("pts_time"), current.get("data_hash")))
            current = {}
        elif "=" in line:
            k, v = line.split("=", 1)
            current[k] = v
    return sorted(out)


def main():
    js_page, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    failures = []
    for name, (mime, args) in CLIPS.items():
        path, data = make_clip(work, name, args)
        init, media = cut(data, name.endswith(".mp4"))
        duration = float(probe(path, "-show_entries", "format=duration", "-of", "csv=p=0").strip())
        first = max(0.0, min(float(p.split()[1]) for p in packets(path)))
        size = probe(path, "-select_streams", "v:0", "-show_entries", "stream=width,height", "-of", "csv=p=0").strip()
        width, height = (int(x) for x in size.split(",")) if size else (0, 0)
        modes = {
            "whole": [data],
            "pieces": [data[i:i + 3] for i in range(0, len(data), 3)],
            "shuffled": [init] + media[::-1] + media,
        }
        for mode, pieces in modes.items():
            report, stream, dumped = run_page(js_page, work, name, mime, pieces, mode)
            where = "%s %s" % (name, mode)
            if report is None or stream is None:
                failures.append("%s: no report or no dumped stream" % where)
                continue
            if mode != "shuffled" and stream != data:
                failures.append("%s: the dumped stream differs from the file" % where)
            if mode == "shuffled" and packets(dumped) != packets(path):
                failures.append("%s: ffprobe lists other packets in the rebuilt stream" % where)
            if report["ranges"] != 1 or abs(report["start"] - first) > 0.001 or abs(report["end"] - duration) > 0.001:
                failures.append("%s: buffered %s, ffprobe %s to %s" % (where, report, first, duration))
            if abs(report["duration"] - duration) > 0.001 or report["element"] != report["duration"]:
                failures.append("%s: duration %s, ffprobe %s" % (where, report, duration))
            if (report["width"], report["height"]) != (width, height):
                failures.append("%s: size %sx%s, ffprobe %sx%s" % (where, report["width"], report["height"], width,
                                                                  height))
            print("%s: %s" % (where, json.dumps(report)))
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
