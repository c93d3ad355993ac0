// What the Chromium comparisons of the engine's renders share: one headless
// Chromium tab at a given width, the verdict on a page (equal frame sizes and
// at most 1% of pixels differing, pixelmatch threshold 0.1), and the
// "N passed, M failed" summary.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import pixelmatch from "pixelmatch";
import { chromium } from "playwright-core";
import { PNG } from "pngjs";

export const CHROMIUM = "/usr/bin/chromium";
const MAX_DIFFERING = 0.01;

// The height of a PNG frame.
export function pngHeight(png) {
  return PNG.sync.read(png).height;
}

// Whether the page passes, and the line that reports it.
export function judgePage(name, oursPng, theirsPng) {
  const ours = PNG.sync.read(oursPng);
  const theirs = PNG.sync.read(theirsPng);
  if (ours.width !== theirs.width || ours.height !== theirs.height) {
    return { ok: false, line: `${name}: sizes differ: ${ours.width}x${ours.height} and ${theirs.width}x${theirs.height}` };
  }
  const differing = pixelmatch(ours.data, theirs.data, null, ours.width, ours.height, { threshold: 0.1 });
  const share = differing / (ours.width * ours.height);
  const ok = share <= MAX_DIFFERING;
  return { ok, line: `${name}: ${(share * 100).toFixed(3)}% of pixels differ${ok ? "" : " (more than 1%)"}` };
}

// Runs `comparePage(name, tab, work)` (which returns { ok, line }) for every
// page in one Chromium tab, prints each line and the summary, and tells
// whether every page passed. `work` is a scratch folder removed afterwards.
export async function comparePages({ pages, width, javaScriptEnabled, comparePage }) {
  const work = mkdtempSync(path.join(tmpdir(), "tolvar-chromium-"));
  const context = await chromium.launchPersistentContext(path.join(work, "profile"), {
    executablePath: CHROMIUM,
    headless: true,
    javaScriptEnabled,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--allow-file-access-from-files"],
    viewport: { width, height: 100 },
    deviceScaleFactor: 1,
  });
  const tab = await context.newPage();
  let passed = 0;
  let failed = 0;
  for (const name of pages) {
    const { ok, line } = await comparePage(name, tab, work);
    console.log(line);
    if (ok) passed++;
    else failed++;
  }
  await context.close();
  rmSync(work, { recursive: true, force: true });
  console.log(`${passed} passed, ${failed} failed`);
  return failed === 0;
}

// The command of a page-render comparison: `--tool PATH/render-html [--width W]`.
// Renders each page of `dir`/pages with the tool at the height of chromium's
// full-page screenshot, judges it, and exits 0 when every page passes.
export async function compareRenderedPages({ dir, pages, defaultWidth, javaScriptEnabled, script }) {
  const args = process.argv.slice(2);
  const tool = args[args.indexOf("--tool") + 1];
  const width = args.includes("--width") ? Number(args[args.indexOf("--width") + 1]) : defaultWidth;
  if (!args.includes("--tool") || !tool) {
    console.error(`usage: node ${script} --tool PATH/render-html [--width W]`);
    process.exit(2);
  }
  const ok = await comparePages({
    pages,
    width,
    javaScriptEnabled,
    comparePage: async (name, tab, work) => {
      const file = path.join(dir, "pages", name);
      await tab.goto(pathToFileURL(file).href, { waitUntil: "load" });
      const theirsPng = await tab.screenshot({ fullPage: true });
      const out = path.join(work, name + ".png");
      const run = spawnSync(tool, [file, String(width), out, String(pngHeight(theirsPng))], { encoding: "utf8" });
      if (run.status !== 0) return { ok: false, line: `${name}: render-html failed: ${run.stderr.trim()}` };
      return judgePage(name, readFileSync(out), theirsPng);
    },
  });
  process.exit(ok ? 0 : 1);
}
