#!/usr/bin/env python3
"""numpy and scipy as the oracle of offline rendering.

Graphs are rendered by startRendering in js-page and printed as 32-bit float
bytes; each must equal an independent computation of the same graph within
1e-6: oscillator -> biquad of each of the eight types (scipy.signal.lfilter on
the cookbook coefficients) -> gain; a constant source through a gain automated
with every scheduler; a delay; a buffer source -> convolver (numpy.convolve,
normalize off and on); stereo panner and panner; compressor. The analyser's
getFloatFrequencyData must equal numpy's FFT with numpy.blackman within
0.01 dB on bins above -140 dB.

usage: render_oracle.py JS_PAGE WORK_DIR
"""
import math
import os
import subprocess
import sys

import numpy as np
from scipy.signal import lfilter

RATE = 44100
FRAMES = 2048
TOLERANCE = 1e-6

JS_HEAD = """
function hex(a) { var u = new Uint8Array(a.buffer), s = '';
  for (var j = 0; j < u.length; j++) s += (u[j] < 16 ? '0' : '') + u[j].toString(16); return s; }
function out(label, ctx) { ctx.startRendering().then(function (b) {
  for (var c = 0; c < b.numberOfChannels; c++) console.log(label + ' ' + c + ' ' + hex(b.getChannelData(c))); }); }
function osc(ctx, type, f) { var o = ctx.createOscillator(); o.type = type; o.frequency.value = f; o.start(); return o; }
"""


def oscillator(kind, freq, frames=FRAMES, rate=RATE, detune=0.0):
    step = freq * 2.0 ** (detune / 1200) * (1 / rate)
    phase = np.concatenate([[0.0], np.cumsum(np.full(frames - 1, step))])
    x = phase - np.floor(phase)
    if kind == "sine":
        return np.sin(2 * np.pi * x)
    if kind == "square":
        return np.where(x < 0.5, 1.0, -1.0)
    if kind == "sawtooth":
        return 2 * x - 1
    return np.where(x < 0.5, 4 * x - 1, 3 - 4 * x)


def cookbook(kind, f0, q, gain_db, rate=RATE):
    f = min(max(f0, 1e-6), rate / 2 - 1)
    w0 = 2 * math.pi * f / rate
    cs, sn = math.cos(w0), math.sin(w0)
    alpha = sn / (2 * max(q, 1e-4))
    A = 10 ** (gain_db / 40)
    sA = 2 * math.sqrt(A) * alpha
    table = {
        "lowpass": ((1 - cs) / 2, 1 - cs, (1 - cs) / 2, 1 + alpha, -2 * cs, 1 - alpha),
        "highpass": ((1 + cs) / 2, -(1 + cs), (1 + cs) / 2, 1 + alpha, -2 * cs, 1 - alpha),
        "bandpass": (alpha, 0, -alpha, 1 + alpha, -2 * cs, 1 - alpha),
        "notch": (1, -2 * cs, 1, 1 + alpha, -2 * cs, 1 - alpha),
        "peaking": (1 + alpha * A, -2 * cs, 1 - alpha * A, 1 + alpha / A, -2 * cs, 1 - alpha / A),
        "lowshelf": (A * ((A + 1) - (A - 1) * cs + sA), 2 * A * ((A - 1) - (A + 1) * cs),
                     A * ((A + 1) - (A - 1) * cs - sA), (A + 1) + (A - 1) * cs + sA,
                     -2 * ((A - 1) + (A + 1) * cs), (A + 1) + (A - 1) * cs - sA),
        "highshelf": (A * ((A + 1) + (A - 1) * cs + sA), -2 * A * ((A - 1) + (A + 1) * cs),
                      A * ((A + 1) + (A - 1) * cs - sA), (A + 1) - (A - 1) * cs + sA,
                      2 * ((A - 1) - (A + 1) * cs), (A + 1) - (A - 1) * cs - sA),
        "allpass": (1 - alpha, -2 * cs, 1 + alpha, 1 + alpha, -2 * cs, 1 - alpha),
    }
    b0, b1, b2, a0, a1, a2 = table[kind]
    return np.array([b0, b1, b2]) / a0, np.array([1, a1 / a0, a2 / a0])


def curve_at(events, base, t):
    """Parameter value at t: events (kind, value, time, tc) walked in list order."""
    if not events:
        return base
    pv, pt = base, 0.0
    for i, (kind, value, time, tc) in enumerate(events):
        if time > t:
            d = time - pt
            if kind == 1:
                return value if d <= 0 else pv + (value - pv) * (t - pt) / d
            if kind == 2:
                return value if (d <= 0 or pv <= 0 or value <= 0) else pv * (value / pv) ** ((t - pt) / d)
            if kind == 3:
                return value if tc <= 0 else value + (pv - value) * math.exp(-max(t - time, 0) / tc)
            return pv
        if i == len(events) - 1:
            if kind == 3 and tc > 0:
                return value + (pv - value) * math.exp(-max(t - time, 0) / tc)
            return value
        pv, pt = value, time
    return pv


def js_list(a):
    return "[" + ",".join(repr(float(x)) for x in a) + "]"


def equal_power(x, pan, gain=1.0):
    a = (pan + 1) / 2 * math.pi / 2
    return np.cos(a) * x * gain, np.sin(a) * x * gain


def panner_pan_gain(pos):
    d = np.array(pos, dtype=float)
    f, u = np.array([0.0, 0, -1]), np.array([0.0, 1, 0])
    r = np.cross(f, u)
    q = d - d.dot(u) * u
    az = 0.0 if np.linalg.norm(q) < 1e-9 else math.degrees(math.atan2(r.dot(q), f.dot(q)))
    dist = np.linalg.norm(d)
    gain = 1 / max(1 + 1 * (max(dist, 1) - 1), 1e-9)
    return min(max(az / 90, -1), 1), gain


def compressor(x, rate=RATE, threshold=-24, knee=30, ratio=12, attack=0.003, release=0.25):
    env, out = 0.0, np.zeros_like(x)
    ka = 1 - math.exp(-1 / (attack * rate))
    kr = 1 - math.exp(-1 / (release * rate))
    slope = 1 - 1 / ratio
    for n, v in enumerate(x):
        peak = abs(v)
        level = 20 * math.log10(peak) if peak > 1e-9 else -200
        xx = level - threshold
        if knee > 0 and -knee / 2 < xx < knee / 2:
            gr = slope * (xx + knee / 2) ** 2 / (2 * knee)
        else:
            gr = 0 if xx <= 0 else xx * slope
        env += (gr - env) * (ka if gr > env else kr)
        out[n] = v * 10 ** (env / -20)
    return out


def cases(rng):
    """(label, script body, expected channel arrays)."""
    t = np.arange(FRAMES) * (1 / RATE)
    for i, kind in enumerate(["lowpass", "highpass", "bandpass", "notch", "peaking", "lowshelf", "highshelf",
                              "allpass"]):
        f0, q, g = 300.0 + 700 * i, 0.5 + i * 0.6, -6.0 + 3 * i
        src = oscillator("sawtooth", 220.0 + 10 * i)
        b, a = cookbook(kind, f0, q, g)
        body = ("var c = new OfflineAudioContext(1, %d, %d); var f = c.createBiquadFilter(); f.type = '%s';"
                " f.frequency.value = %r; f.Q.value = %r; f.gain.value = %r; var g = c.createGain(); g.gain.value = 0.7;"
                " osc(c, 'sawtooth', %r).connect(f).connect(g).connect(c.destination); out('%s', c);"
                % (FRAMES, RATE, kind, f0, q, g, 220.0 + 10 * i, "biquad_" + kind))
        yield "biquad_" + kind, body, [lfilter(b, a, src) * 0.7]

    events = [(0, 0.2, 0.002, 0), (1, 1.0, 0.01, 0), (2, 0.05, 0.02, 0), (3, 0.8, 0.025, 0.003),
              (0, 0.4, 0.035, 0), (3, 0.1, 0.04, 0.002)]
    calls = "".join({0: "g.gain.setValueAtTime(%r, %r);" % (v, tm), 1: "g.gain.linearRampToValueAtTime(%r, %r);" % (v, tm),
                     2: "g.gain.exponentialRampToValueAtTime(%r, %r);" % (v, tm),
                     3: "g.gain.setTargetAtTime(%r, %r, %r);" % (v, tm, tc)}[k] for k, v, tm, tc in events)
    body = ("var c = new OfflineAudioContext(1, %d, %d); var g = c.createGain(); %s var s = c.createConstantSource();"
            " s.offset.value = 0.9; s.start(); s.connect(g).connect(c.destination); out('automation', c);"
            % (FRAMES, RATE, calls))
    yield "automation", body, [0.9 * np.array([curve_at(events, 1.0, tt) for tt in t])]

    # A ramp or set-target as the first event starts from the value before it
    # (the gain's default 1), by the formulas of the Web Audio standard.
    firsts = {
        "first_linear": ("g.gain.linearRampToValueAtTime(0.2, 0.03);",
                         np.where(t < 0.03, 1 + (0.2 - 1) * t / 0.03, 0.2)),
        "first_exponential": ("g.gain.exponentialRampToValueAtTime(0.05, 0.02);",
                              np.where(t < 0.02, 0.05 ** (t / 0.02), 0.05)),
        "first_target": ("g.gain.setTargetAtTime(0.1, 0.01, 0.005);",
                         np.where(t < 0.01, 1.0, 0.1 + 0.9 * np.exp(-(t - 0.01) / 0.005))),
    }
    for label, (call, curve) in firsts.items():
        body = ("var c = new OfflineAudioContext(1, %d, %d); var g = c.createGain(); %s var s = c.createConstantSource();"
                " s.offset.value = 0.9; s.start(); s.connect(g).connect(c.destination); out('%s', c);"
                % (FRAMES, RATE, call, label))
        yield label, body, [0.9 * curve]

    # A source started at a time that is a whole number of frames starts at
    # that frame, its phase from 0.
    for label, at, frame in (("start_0.01", "0.01", 441), ("start_frame_1000", "1000 / %d" % RATE, 1000)):
        body = ("var c = new OfflineAudioContext(1, %d, %d); var o = c.createOscillator(); o.frequency.value = 440;"
                " o.start(%s); o.connect(c.destination); out('%s', c);" % (FRAMES, RATE, at, label))
        wave = np.concatenate([np.zeros(frame), oscillator("sine", 440.0, FRAMES - frame)])
        yield label, body, [wave]
    # Between two frames: silent before, then the wave as of the start time.
    body = ("var c = new OfflineAudioContext(1, %d, %d); var o = c.createOscillator(); o.frequency.value = 440;"
            " o.start(0.001); o.connect(c.destination); out('start_between_frames', c);" % (FRAMES, RATE))
    yield "start_between_frames", body, [np.where(t >= 0.001, np.sin(2 * np.pi * 440.0 * (t - 0.001)), 0.0)]

    src = oscillator("triangle", 313.0)
    d = int(math.floor(0.0123 * RATE + 0.5))
    body = ("var c = new OfflineAudioContext(1, %d, %d); var d = c.createDelay(); d.delayTime.value = 0.0123;"
            " osc(c, 'triangle', 313).connect(d).connect(c.destination); out('delay', c);" % (FRAMES, RATE))
    yield "delay", body, [np.concatenate([np.zeros(d), src[:FRAMES - d]])]

    signal = rng.uniform(-1, 1, 700).astype(np.float32)
    response = rng.uniform(-0.5, 0.5, 64).astype(np.float32)
    for normalize in (False, True):
        h = response.astype(np.float64)
        if normalize:
            h = h / math.sqrt(np.sum(h * h))
        x = np.concatenate([signal.astype(np.float64), np.zeros(FRAMES - len(signal))])
        body = ("var c = new OfflineAudioContext(1, %d, %d); var s = c.createBufferSource();"
                " var b = c.createBuffer(1, %d, %d); b.copyToChannel(new Float32Array(%s), 0); s.buffer = b; s.start();"
                " var v = c.createConvolver(); var h = c.createBuffer(1, 64, %d); h.copyToChannel(new Float32Array(%s), 0);"
                " v.normalize = %s; v.buffer = h; s.connect(v).connect(c.destination); out('%s', c);"
                % (FRAMES, RATE, len(signal), RATE, js_list(signal), RATE, js_list(response),
                   "true" if normalize else "false", "convolver_%s" % normalize))
        yield "convolver_%s" % normalize, body, [np.convolve(x, h)[:FRAMES]]

    src = oscillator("sine", 441.0)
    events = [(0, -0.8, 0, 0), (1, 0.9, 0.04, 0)]
    pan = np.clip([curve_at(events, 0.9, tt) for tt in t], -1, 1)
    left, right = equal_power(src, pan)
    body = ("var c = new OfflineAudioContext(2, %d, %d); var p = c.createStereoPanner(); p.pan.setValueAtTime(-0.8, 0);"
            " p.pan.linearRampToValueAtTime(0.9, 0.04); osc(c, 'sine', 441).connect(p).connect(c.destination);"
            " out('stereopanner', c);" % (FRAMES, RATE))
    yield "stereopanner", body, [left, right]

    pan_pos, gain = panner_pan_gain((1.0, 0.5, -2.0))
    left, right = equal_power(src, pan_pos, gain)
    body = ("var c = new OfflineAudioContext(2, %d, %d); var p = c.createPanner(); p.setPosition(1, 0.5, -2);"
            " osc(c, 'sine', 441).connect(p).connect(c.destination); out('panner', c);" % (FRAMES, RATE))
    yield "panner", body, [left, right]

    src = oscillator("sine", 200.0)
    body = ("var c = new OfflineAudioContext(1, %d, %d); var k = c.createDynamicsCompressor();"
            " osc(c, 'sine', 200).connect(k).connect(c.destination); out('compressor', c);" % (FRAMES, RATE))
    yield "compressor", body, [compressor(src)]


def spectrum_case():
    src = oscillator("sine", 1000.0, 2048) * 0.5 + oscillator("square", 3000.0, 2048) * 0.25
    body = ("var c = new OfflineAudioContext(1, 2048, %d); var a = c.createAnalyser(); var g = c.createGain();"
            " g.gain.value = 0.5; var h = c.createGain(); h.gain.value = 0.25; osc(c, 'sine', 1000).connect(g).connect(a);"
            " osc(c, 'square', 3000).connect(h).connect(a); c.startRendering(); var f = new Float32Array(1024);"
            " a.getFloatFrequencyData(f); console.log('spectrum 0 ' + hex(f));" % RATE)
    window = src.astype(np.float32).astype(np.float64)
    spectrum = np.fft.fft(window * np.blackman(2048))[:1024]
    v = np.abs(spectrum) / 2048 * (1 - 0.8)
    with np.errstate(divide="ignore"):
        db = 20 * np.log10(v)
    return body, db


def run_page(js_page, work, label, body):
    path = os.path.join(work, label + ".js")
    with open(path, "w") as f:
        f.write(JS_HEAD + body)
    out = subprocess.run([js_page, path], capture_output=True, text=True, timeout=120)
    channels = {}
    for line in out.stdout.splitlines():
        parts = line.split(" ")
        if len(parts) == 3 and parts[0] == label:
            channels[int(parts[1])] = np.frombuffer(bytes.fromhex(parts[2]), dtype=np.float32)
    return channels, out.stdout + out.stderr


def main():
    js_page, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    rng = np.random.default_rng(20261216)
    errors, count = [], 0
    for label, body, expected in cases(rng):
        count += 1
        got, text = run_page(js_page, work, label, body)
        for c, want in enumerate(expected):
            if c not in got or len(got[c]) != FRAMES:
                errors.append("%s: channel %d missing: %s" % (label, c, text[:300]))
                continue
            diff = np.max(np.abs(got[c].astype(np.float64) - want))
            if not diff <= TOLERANCE:
                n = int(np.argmax(np.abs(got[c].astype(np.float64) - want)))
                errors.append("%s: channel %d differs by %g at frame %d (%r vs %r)" % (label, c, diff, n, got[c][n], want[n]))
    body, db = spectrum_case()
    got, text = run_page(js_page, work, "spectrum", body)
    count += 1
    if 0 not in got:
        errors.append("spectrum missing: " + text[:300])
    else:
        mask = db > -140
        diff = np.max(np.abs(got[0][mask].astype(np.float64) - db[mask]))
        if not diff <= 0.01:
            errors.append("spectrum differs by %g dB" % diff)
    print("%d graphs compared" % count)
    for e in errors:
        print("FAIL", e)
    sys.exit(1 if errors else 0)


if __name__ == "__main__":
    main()
