// Media Source appends end to end: an 8 MB fragmented MP4 (a one-second noisy
// VP9 clip made by ffmpeg, repeated with -stream_loop and -c copy) served by a
// loopback `python3 -m http.server` is fetched and appended in 64 KB pieces,
// each after the previous "updateend", by js-page and by headless Chromium
// (Debian's, through playwright-core). The time runs from the first append to
// the last "updateend". Prints the milliseconds of each side (median of the
// rounds), ours / Chromium (goal at most 1.0) and our time for four times the
// data over our time for the 8 MB file (goal at most 5).
//
// usage: node bench/media/mse_append_vs_chromium.mjs --tool build/tools/js-page [--rounds N] [--work DIR]
// Needs ffmpeg and python3; Chromium is skipped when /usr/bin/chromium is missing.
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, statSync, writeFileSync } from "node:fs";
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
const rounds = Number(option("--rounds", 3));
const work = option("--work", path.join(tmpdir(), "tolvar-mse-bench"));
if (!tool) {
  console.error("usage: node mse_append_vs_chromium.mjs --tool PATH/js-page [--rounds N] [--work DIR]");
  process.exit(2);
}
mkdirSync(work, { recursive: true });

function ffmpeg(argv) {
  const r = spawnSync("ffmpeg", ["-nostdin", "-v", "error", "-y", ...argv], { stdio: "inherit" });
  if (r.status !== 0) throw new Error("ffmpeg failed: " + argv.join(" "));
}

// One noisy second, then copies of it looped until the file passes `bytes`.
function makeClip(name, bytes) {
  const out = path.join(work, name);
  if (existsSync(out)) return out;
  const second = path.join(work, "second.mp4");
  if (!existsSync(second)) {
    ffmpeg(["-f", "lavfi", "-i", "testsrc=size=640x360:rate=30:duration=1", "-vf", "noise=alls=60:allf=t",
      "-c:v", "libvpx-vp9", "-b:v", "8M", "-deadline", "realtime", "-cpu-used", "8", "-g", "30",
      "-movflags", "frag_keyframe+empty_moov+default_base_moof", second]);
  }
  const loops = Math.max(0, Math.ceil(bytes / statSync(second).size) - 1);
  ffmpeg(["-stream_loop", String(loops), "-i", second, "-c", "copy",
    "-movflags", "frag_keyframe+empty_moov+default_base_moof", out]);
  return out;
}

const PAGE = (clip) => `<html><body><video id=v></video><script>
fetch('${clip}').then(function (r) { return r.arrayBuffer(); }).then(function (buffer) {
  var bytes = new Uint8Array(buffer), ms = new MediaSource(), v = document.getElementById('v'), at = 0, t0 = 0;
  ms.addEventListener('sourceopen', function () {
    var sb = ms.addSourceBuffer('video/mp4; codecs="vp09.00.10.08"');
    function next() { var end = Math.min(at + 65536, bytes.length); sb.appendBuffer(bytes.subarray(at, end)); at = end; }
    sb.addEventListener('updateend', function () {
      if (at < bytes.length) { next(); return; }
      console.log('elapsed ' + (performance.now() - t0) + ' ' + sb.buffered.length);
    });
    t0 = performance.now();
    next();
  });
  v.src = URL.createObjectURL(ms);
});
</script></body></html>`;

async function serve() {
  const server = spawn("python3", ["-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", work],
    { stdio: ["ignore", "pipe", "pipe"] });
  const port = await new Promise((resolve, reject) => {
    const read = (chunk) => {
      const m = /port (\d+)/.exec(chunk.toString());
      if (m) resolve(Number(m[1]));
    };
    server.stdout.on("data", read);
    server.stderr.on("data", read);
    server.on("exit", () => reject(new Error("http.server exited")));
  });
  return { server, port };
}

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

function ours(port, page) {
  const file = path.join(work, page);
  const r = spawnSync(tool, ["--url", `http://127.0.0.1:${port}/${page}`, file], { encoding: "utf8" });
  const m = /elapsed ([\d.]+)/.exec(r.stdout);
  if (!m) throw new Error("js-page printed no time: " + r.stdout + r.stderr);
  return Number(m[1]);
}

async function chromiumTimes(port, page, n) {
  if (!existsSync("/usr/bin/chromium")) return null;
  const require = createRequire(path.join(here, "../../browser/engine/core-js/tests/dom/core/oracle/package.json"));
  const { chromium } = require("playwright-core");
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--autoplay-policy=no-user-gesture-required"] });
  const times = [];
  for (let i = 0; i < n; i++) {
    const tab = await browser.newPage();
    const done = new Promise((resolve) => tab.on("console", (msg) => {
      const m = /elapsed ([\d.]+)/.exec(msg.text());
      if (m) resolve(Number(m[1]));
    }));
    await tab.goto(`http://127.0.0.1:${port}/${page}`);
    times.push(await Promise.race([done, new Promise((resolve) => setTimeout(() => resolve(NaN), 120000))]));
    await tab.close();
  }
  await browser.close();
  return times;
}

const small = path.basename(makeClip("mse-8mb.mp4", 8 << 20));
const large = path.basename(makeClip("mse-32mb.mp4", 32 << 20));
writeFileSync(path.join(work, "small.html"), PAGE(small));
writeFileSync(path.join(work, "large.html"), PAGE(large));
const { server, port } = await serve();
try {
  const oursSmall = [], oursLarge = [];
  for (let i = 0; i < rounds; i++) {
    oursSmall.push(ours(port, "small.html"));
    oursLarge.push(ours(port, "large.html"));
  }
  const chrome = await chromiumTimes(port, "small.html", rounds);
  const a = median(oursSmall), b = median(oursLarge);
  console.log(`js-page 8 MB: ${a.toFixed(1)} ms (rounds ${oursSmall.map((x) => x.toFixed(1)).join(", ")})`);
  console.log(`js-page 32 MB: ${b.toFixed(1)} ms; four times the data / 8 MB time: ${(b / a).toFixed(2)} (goal <= 5)`);
  if (chrome) {
    const c = median(chrome);
    console.log(`chromium 8 MB: ${c.toFixed(1)} ms (rounds ${chrome.map((x) => x.toFixed(1)).join(", ")})`);
    console.log(`ours / chromium: ${(a / c).toFixed(2)} (goal <= 1.0)`);
  } else {
    console.log("chromium: /usr/bin/chromium is not installed; not compared");
  }
} finally {
  server.kill();
}
