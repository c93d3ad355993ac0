#!/usr/bin/env python3
"""ffmpeg as the oracle of decodeAudioData.

WAVE files (u8, s16, s24 extensible with a LIST chunk, s32, f32; mono and
stereo) and FLAC files (compression levels 0, 5, 8 and 12, LPC orders up to
32, every stereo mode, exact Rice parameters, 16 and 24 bits, an odd frame
size), raw and in Ogg, are made by ffmpeg from generated signals; js-page
decodes each with decodeAudioData and prints each channel's 32-bit float
bytes; the channels interleaved must equal ffmpeg's own decode to f32le byte
for byte, with the same rate and channel count as that decode. An Ogg Opus file and a FLAC file
whose STREAMINFO total is 0 followed by junk must give one EncodingError to
the error callback and reject the promise.

usage: decode_oracle.py JS_PAGE WORK_DIR
"""
import array
import base64
import os
import struct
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


def make_files(work):
    """All the files by one ffmpeg run (a process costs more than a file's
    encoding): one generated source per file. The WAVE and FLAC files, then
    the Ogg Opus file."""
    inputs, outputs, files = [], [], []

    def add(channels, rate, options, path):
        outputs.extend(["-map", "%d:a" % len(files)] + options + [path])
        inputs.extend(source(channels, rate))
        files.append(path)

    for channels in (1, 2):
        for name, codec in WAVE_CASES:
            add(channels, 22050 if name == "s16" else 44100, codec, os.path.join(work, "%s_%d.wav" % (name, channels)))
    for name, channels, options in FLAC_CASES:
        for container in ("flac", "ogg"):
            depth = [] if "s32" in options else ["-sample_fmt", "s16"]
            add(channels, 44100, ["-c:a", "flac"] + depth + options + ["-f", container],
                os.path.join(work, "%s.%s" % (name, container)))
    add(2, 48000, ["-c:a", "libopus"], os.path.join(work, "opus.ogg"))
    ffmpeg(inputs + outputs)
    return files[:-1], files[-1]


def failure_files(work, opus):
    plain = os.path.join(work, "c5.flac")
    data = bytearray(open(plain, "rb").read())
    assert data[:4] == b"fLaC" and data[4] & 0x7F == 0
    body = 8
    data[body + 13] &= 0xF0
    data[body + 14:body + 18] = b"\0\0\0\0"
    junk = os.path.join(work, "total0_junk.flac")
    open(junk, "wb").write(bytes(data) + b"TAG" + bytes(range(125)))
    return [opus, junk]


def start_references(files):
    """ffmpeg's own decode of every file to 32-bit float, in one process that
    runs beside the pages: FILE.ref.wav, whose header gives the rate and the
    channel count of the decode and whose data are the samples, interleaved."""
    args = ["ffmpeg", "-v", "error", "-y"]
    for path in files:
        args += ["-i", path]
    for i, path in enumerate(files):
        args += ["-map", "%d:a" % i, "-c:a", "pcm_f32le", "-f", "wav", path + ".ref.wav"]
    return subprocess.Popen(args)


def reference(path):
    """(samples, rate, channels) of ffmpeg's decode of `path`."""
    wav = open(path + ".ref.wav", "rb").read()
    assert wav[:4] == b"RIFF" and wav[8:12] == b"WAVE", path
    at, rate, channels, samples = 12, None, None, None
    while at + 8 <= len(wav):
        kind, size = wav[at:at + 4], struct.unpack_from("<I", wav, at + 4)[0]
        if kind == b"fmt ":
            channels, rate = struct.unpack_from("<HI", wav, at + 10)
        elif kind == b"data":
            samples = wav[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    assert rate is not None and samples is not None, path
    return samples, rate, channels


# Each file goes in as base64 (a data: URL fetched into an ArrayBuffer) and
# each channel comes out as base64 of its 32-bit float bytes, so that the
# page's script does no per-byte work; the channels are interleaved here.
SCRIPT_HEAD = """
function base64(samples) {
  var u = new Uint8Array(new Float32Array(samples).buffer), s = '';
  for (var i = 0; i < u.length; i += 32768) s += String.fromCharCode.apply(null, u.subarray(i, i + 32768));
  return btoa(s);
}
function channels(b) {
  var out = [];
  for (var c = 0; c < b.numberOfChannels; c++) out.push(base64(b.getChannelData(c)));
  return out.join(',');
}
var ctx = new OfflineAudioContext(1, 1, 8000);
function run(label, data) {
  fetch('data:application/octet-stream;base64,' + data).then(function (r) { return r.arrayBuffer(); }).then(function (buffer) {
    var calls = [];
    ctx.decodeAudioData(new Uint8Array(buffer), function () { calls.push('ok'); }, function (e) { calls.push(e.name); })
      .then(function (b) { console.log(label + ' ok ' + b.sampleRate + ' ' + b.numberOfChannels + ' ' + channels(b)); },
            function (e) { Promise.resolve().then(function () {
              console.log(label + ' failed ' + e.name + ' ' + calls.join(',')); }); });
  });
}
"""


def interleave(data):
    """The page's per-channel base64 texts as one run of interleaved samples."""
    planes = [array.array("I", base64.b64decode(p)) for p in data.split(",")]
    out = array.array("I", bytes(4 * sum(len(p) for p in planes)))
    for c, plane in enumerate(planes):
        out[c::len(planes)] = plane
    return out.tobytes()


def run_js(js_page, work, files):
    # One page per file, each page with its own script step budget, all in one
    # js-page batch (one process start).
    names = []
    for file in files:
        path = os.path.join(work, os.path.basename(file) + ".js")
        with open(path, "w") as f:
            f.write(SCRIPT_HEAD)
            f.write("run(%r, %r);\n" % (os.path.basename(file), base64.b64encode(open(file, "rb").read()).decode()))
        names.append(path)
    out = subprocess.run([js_page, "--batch", "--timeout", "300"], input="\n".join(names).encode(),
                         capture_output=True, timeout=600, check=True).stdout
    lines, stderr, at = {}, "", 0
    while at < len(out):
        end = out.index(b"\n", at)
        _, out_bytes, err_bytes = out[at:end].split(b" ")
        at = end + 1 + int(out_bytes) + int(err_bytes)
        stdout = out[end + 1:end + 1 + int(out_bytes)].decode()
        stderr += out[end + 1 + int(out_bytes):at].decode(errors="replace")
        for line in stdout.splitlines():
            parts = line.split(" ", 2)
            if len(parts) == 3:
                lines[parts[0]] = parts[1:]
    return lines, stderr


def main():
    js_page, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    files, opus = make_files(work)
    failing = failure_files(work, opus)
    references = start_references(files)
    lines, stderr = run_js(js_page, work, files + failing)
    if references.wait() != 0:
        sys.exit("ffmpeg could not decode the files")
    errors = []
    for file in files:
        label = os.path.basename(file)
        got = lines.get(label)
        if not got or got[0] != "ok":
            errors.append("%s: %s" % (label, got))
            continue
        rate, channels, data = got[1].split(" ")
        ref, ref_rate, ref_channels = reference(file)
        if (int(rate), int(channels)) != (ref_rate, ref_channels):
            errors.append("%s: rate/channels %s %s, ffmpeg %d %d" % (label, rate, channels, ref_rate, ref_channels))
        elif interleave(data) != ref:
            data, ref_hex = interleave(data).hex(), ref.hex()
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
