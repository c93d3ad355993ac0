// End to end against headless Chromium: render-html as a fresh process
// rendering a page to PNG, beside an already-running headless Chromium
// (Debian's, through playwright-core) loading the same file and taking a
// full-page screenshot. Pages: the real documentation page and the synthetic
// page at 1x, 10x, 100x and 1000x (page_render_bench --write-pages). The two
// sides alternate round by round. Per page: min and median milliseconds of
// each side and their ratio, render-html's peak resident memory, and the
// resident memory summed over Chromium's processes after the screenshot
// (resident set and proportional set size).
//
// usage: node bench/page_render_vs_chromium.mjs --tool build/tools/render-html
//          --bench build/bench/page_render_bench [--rounds N]
// Needs Debian's chromium; playwright-core is taken from the real-pages test
// folder (npm ci there through scripts/deps.sh). Never downloads a browser.
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const option = (name) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : null;
};
const tool = option("--tool");
const bench = option("--bench");
const rounds = Number(option("--rounds") ?? 5);
const WIDTH = 1000;
if (!tool || !bench) {
  console.error("usage: node page_render_vs_chromium.mjs --tool PATH/render-html --bench PATH/page_render_bench [--rounds N]");
  process.exit(2);
}
if (!existsSync("/usr/bin/chromium")) {
  console.log("page_render_vs_chromium: /usr/bin/chromium is not installed; nothing compared");
  process.exit(0);
}
const require = createRequire(import.meta.url);
const { chromium } = require(
  require.resolve("playwright-core", {
    paths: [here, path.join(here, "../browser/engine/engine-shot/tests/real-pages")],
  }),
);

const work = mkdtempSync(path.join(tmpdir(), "tolvar-page-vs-chromium-"));
const listing = spawnSync(bench, ["--write-pages", work], { encoding: "utf8" });
if (listing.status !== 0) {
  console.error(`page_render_bench --write-pages failed: ${listing.stderr}`);
  process.exit(1);
}
const pages = listing.stdout
  .split("\n")
  .filter(Boolean)
  .map((l) => {
    const [label, file] = l.split("\t");
    return { label, file };
  });

// render-html once, in a fresh process: wall time and peak resident memory.
function renderOnce(page) {
  const out = path.join(work, "out.png");
  const run = spawnSync(bench, ["--run", tool, page.file, String(WIDTH), out], { encoding: "utf8" });
  const m = /ms ([\d.]+) rss_kb (\d+)/.exec(run.stdout ?? "");
  if (run.status !== 0 || !m) throw new Error(`render-html failed on ${page.file}: ${run.stderr}`);
  return { ms: Number(m[1]), rssKb: Number(m[2]) };
}

// Resident memory of every process below this one (Chromium's), in kB.
function chromiumMemory() {
  const parent = new Map();
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      parent.set(Number(pid), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {}
  }
  const below = (pid) => {
    for (let p = parent.get(pid); p; p = parent.get(p)) if (p === process.pid) return true;
    return false;
  };
  let rss = 0;
  let pss = 0;
  for (const pid of parent.keys()) {
    if (!below(pid)) continue;
    try {
      const roll = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      rss += Number(/^Rss:\s+(\d+)/m.exec(roll)?.[1] ?? 0);
      pss += Number(/^Pss:\s+(\d+)/m.exec(roll)?.[1] ?? 0);
    } catch {}
  }
  return { rss, pss };
}

const stats = (v) => {
  const s = [...v].sort((a, b) => a - b);
  const median = s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
  return { min: s[0], median };
};

const userDataDir = mkdtempSync(path.join(tmpdir(), "tolvar-chromium-"));
const context = await chromium.launchPersistentContext(userDataDir, {
  executablePath: "/usr/bin/chromium",
  headless: true,
  javaScriptEnabled: false,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--blink-settings=imagesEnabled=false"],
  viewport: { width: WIDTH, height: 800 },
  deviceScaleFactor: 1,
});
const tab = await context.newPage();
async function chromiumOnce(page) {
  const started = process.hrtime.bigint();
  await tab.goto(pathToFileURL(page.file).href, { waitUntil: "load", timeout: 300000 });
  await tab.screenshot({ fullPage: true, timeout: 300000 });
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  return { ms, mem: chromiumMemory() };
}

console.log(
  "page".padEnd(22) +
    "render-html min/median ms".padStart(27) +
    "chromium min/median ms".padStart(25) +
    "ratio min/median".padStart(18) +
    "ours MB".padStart(9) +
    "chromium RSS/PSS MB".padStart(21),
);
try {
  for (const page of pages) {
    const ours = [];
    const theirs = [];
    let ourPeak = 0;
    let theirMem = { rss: 0, pss: 0 };
    renderOnce(page); // warm-up of both sides, untimed
    await chromiumOnce(page);
    for (let i = 0; i < rounds; i++) {
      const order = i % 2 === 0 ? ["ours", "theirs"] : ["theirs", "ours"];
      for (const side of order) {
        if (side === "ours") {
          const r = renderOnce(page);
          ours.push(r.ms);
          ourPeak = Math.max(ourPeak, r.rssKb);
        } else {
          const r = await chromiumOnce(page);
          theirs.push(r.ms);
          if (r.mem.rss > theirMem.rss) theirMem = r.mem;
        }
      }
    }
    const a = stats(ours);
    const b = stats(theirs);
    console.log(
      page.label.padEnd(22) +
        `${a.min.toFixed(1)} / ${a.median.toFixed(1)}`.padStart(27) +
        `${b.min.toFixed(1)} / ${b.median.toFixed(1)}`.padStart(25) +
        `${(a.min / b.min).toFixed(2)} / ${(a.median / b.median).toFixed(2)}`.padStart(18) +
        (ourPeak / 1024).toFixed(1).padStart(9) +
        `${(theirMem.rss / 1024).toFixed(1)} / ${(theirMem.pss / 1024).toFixed(1)}`.padStart(21),
    );
  }
} finally {
  await context.close();
  rmSync(userDataDir, { recursive: true, force: true });
  rmSync(work, { recursive: true, force: true });
}
