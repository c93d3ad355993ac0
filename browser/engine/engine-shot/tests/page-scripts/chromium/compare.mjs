// Renders the pages of pages/, whose inline scripts build text-free coloured
// boxes, with `page-shot html --embedded-fonts` and with headless Chromium at
// the same width and height, and checks that at most 1% of the pixels of each
// page differ. Prints one line per page and "N passed, M failed"; exits 1 when
// a page fails and 77 (skipped) when Chromium is not installed. The
// comparison kit is the one the page-resource comparison installs.
// Usage: node compare.mjs --tool PATH/page-shot [--width W]
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const args = process.argv.slice(2);
const tool = args[args.indexOf("--tool") + 1];
const width = args.includes("--width") ? Number(args[args.indexOf("--width") + 1]) : 320;
if (!args.includes("--tool") || !tool) {
  console.error("usage: node compare.mjs --tool PATH/page-shot [--width W]");
  process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const kit = await import(pathToFileURL(path.join(here, "../../page-resources/chromium/chromium_kit.mjs")).href);
if (!existsSync(kit.CHROMIUM)) {
  console.log(`skipped: ${kit.CHROMIUM} is not installed`);
  process.exit(77);
}
const pages = readdirSync(path.join(here, "pages")).filter((name) => name.endsWith(".html")).sort();
const ok = await kit.comparePages({
  pages,
  width,
  javaScriptEnabled: true,
  comparePage: async (name, tab, work) => {
    const file = path.join(here, "pages", name);
    const out = path.join(work, name + ".png");
    const run = spawnSync(tool, ["html", "--embedded-fonts", file, String(width), out], { encoding: "utf8" });
    if (run.status !== 0) return { ok: false, line: `${name}: page-shot failed: ${run.stderr.trim()}` };
    const ours = readFileSync(out);
    await tab.setViewportSize({ width, height: kit.pngHeight(ours) });
    await tab.goto(pathToFileURL(file).href, { waitUntil: "load" });
    return kit.judgePage(name, ours, await tab.screenshot());
  },
});
process.exit(ok ? 0 : 1);
