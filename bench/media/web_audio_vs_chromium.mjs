// Offline rendering end to end: 60 s at 44.1 kHz of oscillator -> biquad -> gain
// and of a looping one-second buffer source -> 64-tap convolver, rendered by
// startRendering in js-page and by Chromium's OfflineAudioContext (Debian's,
// through playwright-core) on the same page script. The time runs from the
// startRendering call until the rendered buffer arrives. Prints the
// milliseconds of each side (median of the rounds) and ours / Chromium (goal
// at most 1.0 for each graph).
//
// usage: node bench/media/web_audio_vs_chromium.mjs --tool build/tools/js-page [--rounds N] [--work DIR]
// Chromium is skipped when /usr/bin/chromium is missing.
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
};
const tool = option("--tool", null);
const rounds = Number(option("--rounds", 5));
const work = option("--work", path.join(tmpdir(), "tolvar-web-audio-bench"));
if (!tool) {
  console.error("usage: node web_audio_vs_chromium.mjs --tool PATH/js-page [--rounds N] [--work DIR]");
  process.exit(2);
}
mkdirSync(work, { recursive: true });

const GRAPHS = ["osc_biquad_gain", "loop_convolver"];

const SCRIPT = `
function osc_biquad_gain() { var c = new OfflineAudioContext(1, 44100 * 60, 44100); var o = c.createOscillator();
  o.type = 'sawtooth'; o.frequency.value = 440; var f = c.createBiquadFilter(); f.frequency.value = 1000; f.Q.value = 2;
  var g = c.createGain(); g.gain.value = 0.5; o.connect(f); f.connect(g); g.connect(c.destination); o.start(); return c; }
function loop_convolver() { var c = new OfflineAudioContext(1, 44100 * 60, 44100); var b = c.createBuffer(1, 44100, 44100);
  var d = new Float32Array(44100), seed = 1;
  for (var i = 0; i < d.length; i++) { seed = (seed * 16807) % 2147483647; d[i] = seed / 2147483647 - 0.5; }
  b.copyToChannel(d, 0); var s = c.createBufferSource(); s.buffer = b; s.loop = true; s.start();
  var h = c.createBuffer(1, 64, 44100); var hd = new Float32Array(64); for (var j = 0; j < 64; j++) hd[j] = Math.cos(j) / 64;
  h.copyToChannel(hd, 0); var v = c.createConvolver(); v.normalize = false; v.buffer = h;
  s.connect(v); v.connect(c.destination); return c; }
function time(label, make) { var c = make(); var t0 = performance.now();
  return c.startRendering().then(function (b) { console.log('elapsed ' + label + ' ' + (performance.now() - t0) + ' ' + b.length); }); }
var graph = (typeof GRAPH === 'string') ? GRAPH : location.hash.slice(1);
time(graph, graph === 'loop_convolver' ? loop_convolver : osc_biquad_gain);
`;

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

function ours(graph) {
  const file = path.join(work, graph + ".js");
  writeFileSync(file, `var GRAPH = '${graph}';\n` + SCRIPT);
  const r = spawnSync(tool, [file], { encoding: "utf8" });
  const m = /elapsed \S+ ([\d.]+)/.exec(r.stdout);
  if (!m) throw new Error("js-page printed no time: " + r.stdout + r.stderr);
  return Number(m[1]);
}

async function chromiumTimes(graph, n) {
  if (!existsSync("/usr/bin/chromium")) return null;
  const require = createRequire(path.join(here, "../../browser/engine/core-js/tests/dom/core/oracle/package.json"));
  const { chromium } = require("playwright-core");
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true,
    args: ["--no-sandbox", "--disable-gpu"] });
  const times = [];
  for (let i = 0; i < n; i++) {
    const tab = await browser.newPage();
    const done = new Promise((resolve) => tab.on("console", (msg) => {
      const m = /elapsed \S+ ([\d.]+)/.exec(msg.text());
      if (m) resolve(Number(m[1]));
    }));
    await tab.setContent(`<html><body><script>var GRAPH = '${graph}';${SCRIPT}</script></body></html>`);
    times.push(await Promise.race([done, new Promise((resolve) => setTimeout(() => resolve(NaN), 120000))]));
    await tab.close();
  }
  await browser.close();
  return times;
}

for (const graph of GRAPHS) {
  const mine = [];
  for (let i = 0; i < rounds; i++) mine.push(ours(graph));
  const theirs = await chromiumTimes(graph, rounds);
  const a = median(mine);
  if (!theirs) {
    console.log(`${graph}: ours ${a.toFixed(1)} ms (Chromium not found)`);
    continue;
  }
  const b = median(theirs);
  console.log(`${graph}: ours ${a.toFixed(1)} ms, Chromium ${b.toFixed(1)} ms, ours/Chromium ${(a / b).toFixed(2)} (goal <= 1.0)`);
}
