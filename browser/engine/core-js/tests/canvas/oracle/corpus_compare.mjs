// The canvas corpus: pages that draw with the 2D context (charts, gradients,
// patterns, clips, shadows, compositing, image data round trips, text,
// images loaded from script, export drawn back, and pages drawn by the
// Chart.js and uPlot libraries) rendered by render-html and by headless
// Chromium at one width. Prints the share of differing pixels of each page
// (pixelmatch, threshold 0.1) and their median; fails when a page differs by
// more than 5% or the median is over 2%, and ends with "N passed, M failed".
// Pages not yet held to the bounds are rendered and reported apart.
// Usage: node corpus_compare.mjs --tool PATH/render-html [--width W] [--only NAME] [--keep DIR]
//   --only renders one page; --keep writes ours, theirs and the difference as PNG files.
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import pixelmatch from "pixelmatch";
import { chromium } from "playwright-core";
import { PNG } from "pngjs";

const PAGE_LIMIT = 0.05;
const MEDIAN_LIMIT = 0.02;
const here = path.dirname(fileURLToPath(import.meta.url));
const PAGES = [
  // The first pages of the render comparison, held there to 1% each.
  "canvases.html", "gradients.html", "paths.html", "strokes.html", "compositing.html", "shadows.html",
  "imagedata.html", "blank.html", "text.html",
  "bar_chart.html", "line_chart.html", "pie_chart.html", "gradient_stops.html", "patterns.html", "clipping.html",
  "shadow_cards.html", "blend_modes.html", "pixels_roundtrip.html", "text_metrics.html", "rotated_text.html",
  "script_images.html", "export_drawn_back.html", "uplot_series.html", "chartjs_bar_line.html",
];
// Pages rendered and reported but not yet held to the bounds, with the reason.
const NOT_YET_HELD = {};

const args = process.argv.slice(2);
const option = (name) => (args.includes(name) ? args[args.indexOf(name) + 1] : undefined);
const tool = option("--tool");
const width = Number(option("--width") ?? 800);
const only = option("--only");
const keep = option("--keep");
if (!tool) {
  console.error("usage: node corpus_compare.mjs --tool PATH/render-html [--width W] [--only NAME] [--keep DIR]");
  process.exit(2);
}
if (keep) mkdirSync(keep, { recursive: true });

const work = mkdtempSync(path.join(tmpdir(), "tolvar-canvas-corpus-"));
const context = await chromium.launchPersistentContext(path.join(work, "profile"), {
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--allow-file-access-from-files"],
  viewport: { width, height: 100 },
  deviceScaleFactor: 1,
});
const tab = await context.newPage();
const shares = [];
let passed = 0;
let failed = 0;
const pending = [];
for (const name of only ? [only] : [...PAGES, ...Object.keys(NOT_YET_HELD)]) {
  const held = !(name in NOT_YET_HELD) || name === only;
  const file = path.join(here, "pages", name);
  await tab.goto(pathToFileURL(file).href, { waitUntil: "load" });
  // Pages that draw after their images load say so on the body.
  await tab.waitForFunction(() => !document.body.hasAttribute("data-pending"), null, { timeout: 10000 });
  const theirsPng = await tab.screenshot({ fullPage: true });
  const theirs = PNG.sync.read(theirsPng);
  const out = path.join(work, name + ".png");
  const run = spawnSync(tool, [file, String(width), out, String(theirs.height)], { encoding: "utf8" });
  if (run.status !== 0) {
    const line = `${name}: render-html failed: ${run.stderr.trim()}`;
    if (!held) {
      pending.push(line);
      continue;
    }
    console.log(line);
    failed++;
    shares.push(1);
    continue;
  }
  const ours = PNG.sync.read(readFileSync(out));
  if (ours.width !== theirs.width || ours.height !== theirs.height) {
    const line = `${name}: sizes differ: ${ours.width}x${ours.height} and ${theirs.width}x${theirs.height}`;
    if (!held) {
      pending.push(line);
      continue;
    }
    console.log(line);
    failed++;
    shares.push(1);
    continue;
  }
  const diff = keep ? new PNG({ width: ours.width, height: ours.height }) : null;
  const differing = pixelmatch(ours.data, theirs.data, diff?.data ?? null, ours.width, ours.height, { threshold: 0.1 });
  const share = differing / (ours.width * ours.height);
  if (!held) {
    pending.push(`${name}: ${(share * 100).toFixed(3)}% of pixels differ (not yet held: ${NOT_YET_HELD[name]})`);
    continue;
  }
  shares.push(share);
  const ok = share <= PAGE_LIMIT;
  console.log(`${name}: ${(share * 100).toFixed(3)}% of pixels differ${ok ? "" : " (more than 5%)"}`);
  if (ok) passed++;
  else failed++;
  if (keep) {
    writeFileSync(path.join(keep, name + ".ours.png"), readFileSync(out));
    writeFileSync(path.join(keep, name + ".theirs.png"), theirsPng);
    writeFileSync(path.join(keep, name + ".diff.png"), PNG.sync.write(diff));
  }
}
for (const line of pending) console.log(line);
await context.close();
rmSync(work, { recursive: true, force: true });

const sorted = [...shares].sort((a, b) => a - b);
const mid = sorted.length / 2;
const median = sorted.length % 2 ? sorted[Math.floor(mid)] : (sorted[mid - 1] + sorted[mid]) / 2;
const medianOk = median <= MEDIAN_LIMIT;
console.log(`median: ${(median * 100).toFixed(3)}% of pixels differ over ${shares.length} pages${medianOk ? "" : " (more than 2%)"}`);
if (!medianOk) failed++;
else passed++;
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
