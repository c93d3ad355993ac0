#!/usr/bin/env python3
"""ffprobe as the oracle of WebVTT.parse.

Generated WebVTT files (identifiers, align/line/position settings, multi-line
text, LF and CRLF line ends, NOTE blocks) are parsed by WebVTT.parse in
js-page and read by `ffprobe -show_packets -show_data`: every cue's start, end,
text, identifier and settings (the identifier and settings side data) must
agree (text compared with CRLF line ends read as LF). align and line are checked as the settings text gives them: the last
align value (else "center"), the last line value as a number when it is one
(else as text, "auto" when absent).

usage: vtt_oracle.py JS_PAGE WORK_DIR [COUNT]
"""
import json
import os
import random
import re
import subprocess
import sys

WORDS = ["alpha", "beta", "gamma", "delta", "one", "two", "Hello", "world", "caf\u00e9", "x", "42", "-", "a.b"]


def stamp(rng, seconds):
    ms = int(round(seconds * 1000))
    h, rest = divmod(ms, 3600000)
    m, rest = divmod(rest, 60000)
    s, frac = divmod(rest, 1000)
    if h or rng.random() < 0.3:
        return "%02d:%02d:%02d.%03d" % (h, m, s, frac)
    return "%02d:%02d.%03d" % (m, s, frac)


def generate(rng):
    blocks = ["WEBVTT" + (" - generated" if rng.random() < 0.3 else "")]
    t = rng.uniform(0, 5)
    for i in range(rng.randint(1, 6)):
        if rng.random() < 0.25:
            blocks.append("NOTE " + " ".join(rng.choice(WORDS) for _ in range(3)))
        start = t
        end = start + rng.uniform(0.2, 4)
        t = end + rng.uniform(0, 2)
        settings = []
        for _ in range(rng.randint(0, 3)):
            kind = rng.choice(["align", "line", "position", "size"])
            if kind == "align":
                settings.append("align:" + rng.choice(["start", "center", "end", "left", "right"]))
            elif kind == "line":
                settings.append("line:" + rng.choice(["0", "-1", "3", "50%", "10%"]))
            else:
                settings.append("%s:%d%%" % (kind, rng.randint(0, 100)))
        timing = stamp(rng, start) + " --> " + stamp(rng, end) + ("" if not settings else " " + " ".join(settings))
        lines = []
        if rng.random() < 0.5:
            lines.append("cue-%d" % i if rng.random() < 0.7 else "id %d" % i)
        lines.append(timing)
        for _ in range(rng.randint(1, 3)):
            lines.append(" ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 4))))
        blocks.append("\n".join(lines))
    text = "\n\n".join(blocks) + "\n"
    return text.replace("\n", "\r\n") if rng.random() < 0.4 else text


def hexdump_text(lines):
    out = bytearray()
    for line in lines:
        m = re.match(r"^[0-9a-f]{8}: ((?:[0-9a-f]{2,4} ?)+)", line)
        if m:
            out += bytes.fromhex(m.group(1).replace(" ", ""))
    return out.decode("utf-8")


def ffprobe_cues(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_packets", "-show_data", path], capture_output=True,
                         text=True).stdout.splitlines()
    cues, cur, side, data = [], None, None, None
    for line in out:
        if line == "[PACKET]":
            cur = {"id": "", "settings": ""}
        elif line == "[/PACKET]":
            cur["text"] = hexdump_text(data or [])
            cues.append(cur)
            cur, data = None, None
        elif line == "[SIDE_DATA]":
            side = {"lines": []}
        elif line == "[/SIDE_DATA]":
            key = "id" if side.get("type") == "WebVTT ID" else "settings"
            cur[key] = hexdump_text(side["lines"])
            side = None
        elif side is not None:
            if line.startswith("side_data_type="):
                side["type"] = line.split("=", 1)[1]
            else:
                side["lines"].append(line)
        elif cur is not None:
            if line.startswith("pts_time="):
                cur["start"] = float(line.split("=", 1)[1])
            elif line.startswith("duration_time="):
                cur["duration"] = float(line.split("=", 1)[1])
            elif line == "data=":
                data = []
            elif data is not None:
                data.append(line)
    return cues


def expected_fields(settings):
    align, line = "center", "auto"
    for piece in settings.split():
        if piece.startswith("align:") and len(piece) >= 6:
            align = piece[6:]
        elif piece.startswith("line:"):
            rest = piece[5:]
            try:
                line = float(rest)
            except ValueError:
                line = rest
    return align, line


def main():
    js_page, work = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 40
    os.makedirs(work, exist_ok=True)
    rng = random.Random(11)
    sources = [generate(rng) for _ in range(count)]
    script = os.path.join(work, "vtt_parse.js")
    with open(script, "w") as f:
        f.write("var sources = %s; sources.forEach(function (s) { console.log(JSON.stringify(WebVTT.parse(s)"
                ".map(function (c) { return [c.id, c.startTime, c.endTime, c.text, c.align, c.line]; }))); });"
                % json.dumps(sources))
    out = subprocess.run([js_page, script], capture_output=True, text=True, timeout=300).stdout.splitlines()
    failures = 0
    for i, source in enumerate(sources):
        path = os.path.join(work, "case%d.vtt" % i)
        with open(path, "w", newline="") as f:
            f.write(source)
        expected = ffprobe_cues(path)
        ours = json.loads(out[i]) if i < len(out) else None
        problem = None
        if ours is None or len(ours) != len(expected):
            problem = "cue count %s, ffprobe %d" % (None if ours is None else len(ours), len(expected))
        else:
            for mine, theirs in zip(ours, expected):
                align, line = expected_fields(theirs["settings"])
                # ffprobe's packet keeps the file's own line ends; cue text joins lines with "\n".
                text = theirs["text"].replace("\r\n", "\n")
                want = [theirs["id"], theirs["start"], theirs["start"] + theirs["duration"], text, align, line]
                same = (mine[0] == want[0] and abs(mine[1] - want[1]) < 1e-6 and abs(mine[2] - want[2]) < 1e-6
                        and mine[3] == want[3] and mine[4] == want[4] and mine[5] == want[5])
                if not same:
                    problem = "ours %s, ffprobe %s" % (mine, want)
                    break
        if problem:
            failures += 1
            print("FAIL case%d: %s" % (i, problem))
    print("%d of %d files agree" % (count - failures, count))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
