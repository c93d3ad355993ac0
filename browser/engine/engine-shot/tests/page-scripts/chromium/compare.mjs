// Renders the pages of pages/, whose inline scripts build text-free coloured
// boxes, with `page-shot html --embedded-fonts` and with headless Chromium at
// the same width and height, and checks that at most 1% of the pixels of each
// page differ (pixelmatch, threshold 0.1). Prints one line per page and
// "N passed, M failed"; exits 1 when a page fails and 77 (skipped) when
// Chromium is not installed.
// Usage: node compare.mjs --tool PATH/page-shot [--width W]
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const CHROMIUM = "/usr/bin/chromium";
const MAX_DIFFERING = 0.01;

const args = process.argv.slice(2);
const tool = args[args.indexOf("--tool") + 1];
const width = args.includes("--width") ? Number(args[args.indexOf("--width") + 1]) : 320;
if (!args.includes("--tool") || !tool) {
  console.error("usage: node compare.mjs --tool PATH/page-shot [--width W]");
  process.exit(2);
}
if (!existsSync(CHROMIUM)) {
  console.log(`skipped: ${CHROMIUM} is not installed`);
  process.exit(77);
}
const { default: pixelmatch } = await import("pixelmatch");
const { chromium } = await import("playwright-core");
const { PNG } = await import("pngjs");

const here = path.dirname(fileURLToPath(import.meta.url));
const pages = readdirSync(path.join(here, "pages")).filter((name) => name.endsWith(".html")).sort();
const work = mkdtempSync(path.join(tmpdir(), "tolvar-page-scripts-"));
const context = await chromium.launchPersistentContext(path.join(work, "profile"), {
  executablePath: CHROMIUM,
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync"],
  viewport: { width, height: 100 },
  deviceScaleFactor: 1,
});
const tab = await context.newPage();
let passed = 0;
let failed = 0;
for (const name of pages) {
  const file = path.join(here, "pages", name);
  const out = path.join(work, name + ".png");
  const run = spawnSync(tool, ["html", "--embedded-fonts", file, String(width), out], { encoding: "utf8" });
  if (run.status !== 0) {
    console.log(`${name}: page-shot failed: ${run.stderr.trim()}`);
    failed++;
    continue;
  }
  const ours = PNG.sync.read(readFileSync(out));
  await tab.setViewportSize({ width, height: ours.height });
  await tab.goto(pathToFileURL(file).href, { waitUntil: "load" });
  const theirs = PNG.sync.read(await tab.screenshot());
  if (ours.width !== theirs.width || ours.height !== theirs.height) {
    console.log(`${name}: sizes differ: ${ours.width}x${ours.height} and ${theirs.width}x${theirs.height}`);
    failed++;
    continue;
  }
  const differing = pixelmatch(ours.data, theirs.data, null, ours.width, ours.height, { threshold: 0.1 });
  const share = differing / (ours.width * ours.height);
  const ok = share <= MAX_DIFFERING;
  console.log(`${name}: ${(share * 100).toFixed(3)}% of pixels differ${ok ? "" : " (more than 1%)"}`);
  if (ok) passed++;
  else failed++;
}
await context.close();
rmSync(work, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
