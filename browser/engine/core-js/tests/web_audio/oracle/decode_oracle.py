#!/usr/bin/env python3
"""ffmpeg as the oracle of decodeAudioData.

WAVE files (u8, s16, s24 extensible with a LIST chunk, s32, f32; mono and
stereo) and FLAC files (compression levels 0, 5, 8 and 12, LPC orders up to
32, every stereo mode, exact Rice parameters, 16 and 24 bits, an odd frame
size), raw and in Ogg, are made by ffmpeg from generated signals; js-page
decodes each with decodeAudioData and prints the channels interleaved as
32-bit float bytes, which must equal ffmpeg's own decode to f32le byte for
byte, with the same rate and channel count. An Ogg Opus file and a FLAC file
whose STREAMINFO total is 0 followed by junk must give one EncodingError to
the error callback and reject the promise.

usage: decode_oracle.py JS_PAGE WORK_DIR
"""
import os
import subprocess
import sys

SIGNAL = {
    1: "0.6*sin(2*PI*440*t)+0.3*sin(2*PI*3150*t*t)+0.05*random(1)",
    2: "0.6*sin(2*PI*440*t)+0.2*random(1)|0.5*sin(2*PI*660*t)+0.3*sin(2*PI*61*t)",
}

WAVE_CASES = [
    ("u8", ["-c:a", "pcm_u8"]),
    ("s16", ["-c:a", "pcm_s16le"]),
    ("s24", ["-c:a", "pcm_s24le", "-metadata", "title=oracle"]),
    ("s32", ["-c:a", "pcm_s32le"]),
    ("f32", ["-c:a", "pcm_f32le"]),
]

FLAC_CASES = [
    ("c0", 2, ["-compression_level", "0"]),
    ("c5", 2, ["-compression_level", "5"]),
    ("c8", 1, ["-compression_level", "8"]),
    ("c12", 2, ["-compression_level", "12"]),
    ("lpc32", 1, ["-compression_level", "12", "-max_prediction_order", "32", "-strict", "experimental"]),
    ("left_side", 2, ["-ch_mode", "left_side"]),
    ("right_side", 2, ["-ch_mode", "right_side"]),
    ("mid_side", 2, ["-ch_mode", "mid_side"]),
    ("indep", 2, ["-ch_mode", "indep"]),
    ("exact_rice", 2, ["-exact_rice_parameters", "1", "-compression_level", "8"]),
    ("s24", 2, ["-sample_fmt", "s32", "-compression_level", "8"]),
    ("s24_mid", 2, ["-sample_fmt", "s32", "-ch_mode", "mid_side"]),
    ("odd_frame", 2, ["-frame_size", "1001"]),
]


def ffmpeg(args):
    subprocess.run(["ffmpeg", "-v", "error", "-y"] + args, check=True)


def source(channels, rate=44100, seconds=0.2):
    return ["-f", "lavfi", "-i", "aevalsrc=%s:s=%d:d=%s" % (SIGNAL[channels], rate, seconds)]


def reference(path):
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "f32le", "-"], capture_output=True, check=True)
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=sample_rate,channels", "-of",
                            "csv=p=0", path], capture_output=True, text=True, check=True).stdout.strip()
    rate, channels = probe.split(",")[:2]
    return out.stdout.hex(), int(rate), int(channels)


def make_files(work):
    files = []
    for channels in (1, 2):
        for name, codec in WAVE_CASES:
            rate = 22050 if name == "s16" else 44100
            path = os.path.join(work, "%s_%d.wav" % (name, channels))
            ffmpeg(source(channels, rate) + codec + [path])
            files.append(path)
    for name, channels, options in FLAC_CASES:
        for container in ("flac", "ogg"):
            path = os.path.join(work, "%s.%s" % (name, container))
            depth = [] if "s32" in options else ["-sample_fmt", "s16"]
            ffmpeg(source(channels) + ["-c:a", "flac"] + depth + options + ["-f", container, path])
            files.append(path)
    return files


def failure_files(work):
    opus = os.path.join(work, "opus.ogg")
    ffmpeg(source(2, 48000) + ["-c:a", "libopus", opus])
    plain = os.path.join(work, "c5.flac")
    data = bytearray(open(plain, "rb").read())
    assert data[:4] == b"fLaC" and data[4] & 0x7F == 0
    body = 8
    data[body + 13] &= 0xF0
    data[body + 14:body + 18] = b"\0\0\0\0"
    junk = os.path.join(work, "total0_junk.flac")
    open(junk, "wb").write(bytes(data) + b"TAG" + bytes(range(125)))
    return [opus, junk]


SCRIPT_HEAD = """
function hex(b) {
  var n = b.numberOfChannels, len = b.length, out = new Float32Array(n * len);
  for (var c = 0; c < n; c++) { var d = b.getChannelData(c); for (var i = 0; i < len; i++) out[i * n + c] = d[i]; }
  var u = new Uint8Array(out.buffer), s = '';
  for (var j = 0; j < u.length; j++) s += (u[j] < 16 ? '0' : '') + u[j].toString(16);
  return s;
}
var ctx = new OfflineAudioContext(1, 1, 8000);
function run(label, bytes) {
  var calls = [];
  ctx.decodeAudioData(new Uint8Array(bytes), function () { calls.push('ok'); }, function (e) { calls.push(e.name); })
    .then(function (b) { console.log(label + ' ok ' + b.sampleRate + ' ' + b.numberOfChannels + ' ' + hex(b)); },
          function (e) { Promise.resolve().then(function () {
            console.log(label + ' failed ' + e.name + ' ' + calls.join(',')); }); });
}
"""


def run_js(js_page, work, files):
    # One page per file: each page has its own script step budget.
    lines, stderr = {}, ""
    for file in files:
        path = os.path.join(work, os.path.basename(file) + ".js")
        with open(path, "w") as f:
            f.write(SCRIPT_HEAD)
            f.write("run(%r, [%s]);\n" % (os.path.basename(file), ",".join(str(b) for b in open(file, "rb").read())))
        out = subprocess.run([js_page, path], capture_output=True, text=True, timeout=300)
        stderr += out.stderr
        for line in out.stdout.splitlines():
            parts = line.split(" ", 2)
            if len(parts) == 3:
                lines[parts[0]] = parts[1:]
    return lines, stderr


def main():
    js_page, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    files = make_files(work)
    failing = failure_files(work)
    lines, stderr = run_js(js_page, work, files + failing)
    errors = []
    for file in files:
        label = os.path.basename(file)
        got = lines.get(label)
        if not got or got[0] != "ok":
            errors.append("%s: %s" % (label, got))
            continue
        rate, channels, data = got[1].split(" ")
        ref_hex, ref_rate, ref_channels = reference(file)
        if (int(rate), int(channels)) != (ref_rate, ref_channels):
            errors.append("%s: rate/channels %s %s, ffmpeg %d %d" % (label, rate, channels, ref_rate, ref_channels))
        elif data != ref_hex:
            first = next(i for i in range(min(len(data), len(ref_hex))) if data[i] != ref_hex[i]) \
                if len(data) == len(ref_hex) else -1
            errors.append("%s: samples differ (lengths %d / %d, first hex digit %d)" %
                          (label, len(data) // 8, len(ref_hex) // 8, first))
    for file in failing:
        label = os.path.basename(file)
        got = lines.get(label)
        if got != ["failed", "EncodingError EncodingError"]:
            errors.append("%s: expected one EncodingError, got %s" % (label, got))
    print("%d files decoded, %d failures checked" % (len(files), len(failing)))
    for e in errors:
        print("FAIL", e)
    if stderr.strip():
        print(stderr[:2000])
    sys.exit(1 if errors else 0)


if __name__ == "__main__":
    main()
