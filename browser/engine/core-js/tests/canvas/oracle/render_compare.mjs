// Renders the text-free pages of pages/ (canvases drawn by their scripts) with
// render-html and headless Chromium at one width and checks that at most 1% of
// the pixels of each page differ (pixelmatch, threshold 0.1). Prints one line
// per page and "N passed, M failed"; exits 1 when a page fails.
// Usage: node render_compare.mjs --tool PATH/render-html [--width W]
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { comparePages, judgePage, pngHeight } from "../../../../engine-shot/tests/page-resources/chromium/chromium_kit.mjs";

const PAGES = ["canvases.html"];

const args = process.argv.slice(2);
const tool = args[args.indexOf("--tool") + 1];
const width = args.includes("--width") ? Number(args[args.indexOf("--width") + 1]) : 800;
if (!args.includes("--tool") || !tool) {
  console.error("usage: node render_compare.mjs --tool PATH/render-html [--width W]");
  process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const ok = await comparePages({
  pages: PAGES,
  width,
  javaScriptEnabled: true,
  comparePage: async (name, tab, work) => {
    const file = path.join(here, "pages", name);
    await tab.goto(pathToFileURL(file).href, { waitUntil: "load" });
    const theirsPng = await tab.screenshot({ fullPage: true });
    const out = path.join(work, name + ".png");
    const run = spawnSync(tool, [file, String(width), out, String(pngHeight(theirsPng))], { encoding: "utf8" });
    if (run.status !== 0) return { ok: false, line: `${name}: render-html failed: ${run.stderr.trim()}` };
    return judgePage(name, readFileSync(out), theirsPng);
  },
});
process.exit(ok ? 0 : 1);
