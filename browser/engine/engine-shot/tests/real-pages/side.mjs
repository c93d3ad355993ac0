// Developer aid: renders one HTML file with render-html and headless Chromium
// at WIDTH and writes both, side by side, into OUT.png. Both run as in
// compare_pages.mjs: scripts off, images on, a viewport 0.625 x WIDTH tall.
// Usage: node side.mjs --tool PATH/render-html FILE.html WIDTH OUT.png
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { chromium } from "playwright-core";
import { PNG } from "pngjs";

const [, , flag, tool, file, widthText, out] = process.argv;
if (flag !== "--tool" || !out) {
  console.error("usage: node side.mjs --tool PATH/render-html FILE.html WIDTH OUT.png");
  process.exit(2);
}
const width = Number(widthText);
const work = mkdtempSync(path.join(tmpdir(), "tolvar-side-"));
const enginePng = path.join(work, "engine.png");
const run = spawnSync(tool, [file, String(width), enginePng], {
  encoding: "utf8",
  env: { ...process.env, TOLVAR_NO_JS: "1" },
});
if (run.status !== 0) {
  console.error(`render-html failed: ${run.stderr}`);
  process.exit(1);
}
const context = await chromium.launchPersistentContext(path.join(work, "profile"), {
  executablePath: "/usr/bin/chromium",
  headless: true,
  javaScriptEnabled: false,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync"],
  viewport: { width, height: Math.max(1, Math.floor(0.625 * width)) },
  deviceScaleFactor: 1,
});
const tab = await context.newPage();
await tab.goto(pathToFileURL(path.resolve(file)).href);
const b = PNG.sync.read(await tab.screenshot({ fullPage: true }));
await context.close();
const a = PNG.sync.read(readFileSync(enginePng));
const gap = 8;
const height = Math.max(a.height, b.height);
const both = new PNG({ width: a.width + gap + b.width, height });
both.data.fill(128);
for (const [img, x0] of [[a, 0], [b, a.width + gap]]) {
  for (let y = 0; y < img.height; y++) img.data.copy(both.data, (y * both.width + x0) * 4, y * img.width * 4, (y + 1) * img.width * 4);
}
writeFileSync(out, PNG.sync.write(both));
rmSync(work, { recursive: true, force: true });
console.log(`engine ${a.width}x${a.height}, chromium ${b.width}x${b.height} -> ${out}`);
