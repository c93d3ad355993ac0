// Differential check of render-html against headless Chromium on real
// documentation pages (pages.txt: pages that Debian documentation packages
// install under /usr/share/doc, made by several generators and themes).
//
// Each page is rendered by render-html at 1000 CSS px wide over its full
// height, and by Debian's chromium at the same width, full page, both the same
// way, so that the figures measure layout and painting: scripts off on both
// sides (render-html with TOLVAR_NO_JS set, chromium with JavaScript disabled),
// images on on both, and a viewport of 1000 x 625 on both (render-html's
// viewport is 0.625 x its width tall, so `vh` lengths and height media queries
// mean the same; a page shorter than the viewport is taken viewport-tall on
// both sides). Both images are cut to MAX_HEIGHT rows (where Chromium's
// full-page screenshots stop), padded with white to the larger size and
// compared with pixelmatch (threshold 0.1). Prints one line per page with two
// shares of differing pixels, then the median and worst of each: "differ"
// counts only pixels pixelmatch finds differing (the rows by which one picture
// is taller are compared with white), "with height" counts every pixel of
// those rows as differing, so a page that comes out taller or shorter than
// Chromium's shows it.
//
// Usage: node compare_pages.mjs --tool PATH/render-html [--count N]
//          [--render-only] [--out DIR] [--timeout SECONDS]
//   --count N       only the first N pages of the list
//   --match TEXT    only the pages whose path contains TEXT
//   --render-only   run render-html alone (no Chromium), scripts on: fails
//                   when it crashes or times out on a page
//   --out DIR       keep engine-*.png, chromium-*.png and diff-*.png there
// Exit status: 1 when render-html crashed, failed or timed out on a page, or a
// listed page is missing; 0 otherwise. Never downloads a browser.
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const WIDTH = 1000;
// render-html's viewport height for WIDTH: max(1, 0.625 x width).
const VIEWPORT_HEIGHT = Math.max(1, Math.floor(0.625 * WIDTH));
const MAX_HEIGHT = 16384;
const DOC_ROOT = "/usr/share/doc";

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const option = (name) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : null;
};
const tool = option("--tool");
if (!tool) {
  console.error("usage: node compare_pages.mjs --tool PATH/render-html [--count N] [--render-only] [--out DIR]");
  process.exit(2);
}
const count = option("--count") ? Number(option("--count")) : Infinity;
const renderOnly = args.includes("--render-only");
const outDir = option("--out");
const timeoutMs = (option("--timeout") ? Number(option("--timeout")) : 180) * 1000;
if (outDir) mkdirSync(outDir, { recursive: true });

const pages = readFileSync(path.join(here, "pages.txt"), "utf8")
  .split("\n")
  .map((l) => l.trim())
  .filter((l) => l && !l.startsWith("#"))
  .map((l) => {
    const [pkg, rel] = l.split(/\s+/);
    return { pkg, rel, file: path.join(DOC_ROOT, rel) };
  })
  .filter((p) => !option("--match") || p.rel.includes(option("--match")))
  .slice(0, count);

const work = mkdtempSync(path.join(tmpdir(), "tolvar-real-pages-"));
const stem = (rel) => rel.replace(/\.html$/, "").replace(/[^A-Za-z0-9_.-]+/g, "_");
let failures = 0;

// Renders one page with render-html (with `height`, the band of that height
// at the top of the page); returns the PNG path and the time taken, or null
// (counted as a failure) when the page is missing or the tool fails.
function renderEngine(page, height) {
  if (!existsSync(page.file)) {
    console.log(`FAIL ${page.rel}: missing (install ${page.pkg})`);
    failures++;
    return null;
  }
  const out = path.join(outDir ?? work, `engine-${stem(page.rel)}.png`);
  const started = process.hrtime.bigint();
  const run = spawnSync(tool, [page.file, String(WIDTH), out, ...(height ? [String(height)] : [])], {
    timeout: timeoutMs,
    encoding: "utf8",
    env: renderOnly ? process.env : { ...process.env, TOLVAR_NO_JS: "1" },
  });
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  if (run.error || run.status !== 0) {
    const why = run.error?.code === "ETIMEDOUT" ? "timed out" : run.signal ? `killed by ${run.signal}` : `exit ${run.status}`;
    console.log(`FAIL ${page.rel}: render-html ${why} ${(run.stderr ?? "").trim()}`);
    failures++;
    return null;
  }
  return { out, ms };
}

if (renderOnly) {
  for (const page of pages) {
    const r = renderEngine(page);
    if (r) console.log(`ok   ${page.rel} (${r.ms.toFixed(0)} ms)`);
  }
  rmSync(work, { recursive: true, force: true });
  console.log(`${pages.length - failures} passed, ${failures} failed`);
  process.exit(failures ? 1 : 0);
}

const { default: pixelmatch } = await import("pixelmatch");
const { chromium } = await import("playwright-core");
const { PNG } = await import("pngjs");

// A copy of `img` on a white canvas of width × height.
function padded(img, width, height) {
  const out = new PNG({ width, height });
  out.data.fill(255);
  for (let y = 0; y < Math.min(img.height, height); y++) {
    const from = y * img.width * 4;
    img.data.copy(out.data, y * width * 4, from, from + Math.min(img.width, width) * 4);
  }
  return out;
}

// How many pixels of the rows from `from` down pixelmatch's diff picture marks
// as differing (its diff colour, pure red).
function markedFrom(diff, from) {
  let marked = 0;
  for (let i = from * diff.width * 4; i < diff.data.length; i += 4) {
    if (diff.data[i] === 255 && diff.data[i + 1] === 0 && diff.data[i + 2] === 0) marked++;
  }
  return marked;
}

const userDataDir = mkdtempSync(path.join(tmpdir(), "tolvar-chromium-"));
const context = await chromium.launchPersistentContext(userDataDir, {
  executablePath: "/usr/bin/chromium",
  headless: true,
  javaScriptEnabled: false,
  args: [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
  ],
  viewport: { width: WIDTH, height: VIEWPORT_HEIGHT },
  deviceScaleFactor: 1,
});

const rows = [];
try {
  const tab = await context.newPage();
  for (const page of pages) {
    const engine = renderEngine(page);
    if (!engine) continue;
    let shotBuf;
    try {
      await tab.setViewportSize({ width: WIDTH, height: VIEWPORT_HEIGHT });
      await tab.goto(pathToFileURL(page.file).href, { waitUntil: "load", timeout: timeoutMs * 2 });
      shotBuf = await tab.screenshot({ fullPage: true, timeout: timeoutMs * 2 });
    } catch (e) {
      // Chromium's trouble is not the engine's: the page is left out of the figures.
      console.log(`SKIP ${page.rel}: chromium: ${String(e.message).split("\n")[0]}`);
      continue;
    }
    let shot = PNG.sync.read(shotBuf);
    if (shot.height > MAX_HEIGHT) shot = padded(shot, shot.width, MAX_HEIGHT);
    let mine = PNG.sync.read(readFileSync(engine.out));
    // A full-page screenshot is never shorter than the viewport: a shorter
    // page is rendered again as the viewport-tall band at its top (painted
    // with the page's canvas background below the content).
    if (mine.height < VIEWPORT_HEIGHT) {
      const band = renderEngine(page, VIEWPORT_HEIGHT);
      if (!band) continue;
      mine = PNG.sync.read(readFileSync(band.out));
    }
    // Chromium's full-page screenshot stops at MAX_HEIGHT: the engine's
    // picture is compared over the same rows.
    if (mine.height > MAX_HEIGHT) mine = padded(mine, mine.width, MAX_HEIGHT);
    const width = Math.max(mine.width, shot.width);
    const height = Math.max(mine.height, shot.height);
    const a = padded(mine, width, height);
    const b = padded(shot, width, height);
    const diff = new PNG({ width, height });
    const mismatched = pixelmatch(a.data, b.data, diff.data, width, height, { threshold: 0.1 });
    const share = mismatched / (width * height);
    const shared = Math.min(mine.height, shot.height);
    const withHeight = (mismatched - markedFrom(diff, shared) + width * (height - shared)) / (width * height);
    rows.push({ page, share, withHeight, mine, shot, ms: engine.ms });
    console.log(
      `${page.rel.padEnd(58)} ${(share * 100).toFixed(2).padStart(6)} %  with height ` +
        `${(withHeight * 100).toFixed(2).padStart(6)} %  engine ${mine.width}x${mine.height}` +
        `  chromium ${shot.width}x${shot.height}  ${engine.ms.toFixed(0)} ms`,
    );
    if (outDir) {
      writeFileSync(path.join(outDir, `chromium-${stem(page.rel)}.png`), PNG.sync.write(shot));
      writeFileSync(path.join(outDir, `diff-${stem(page.rel)}.png`), PNG.sync.write(diff));
    }
  }
} finally {
  await context.close();
  rmSync(userDataDir, { recursive: true, force: true });
  rmSync(work, { recursive: true, force: true });
}

// "median M %, worst W %" of one of the shares over the compared pages.
function summary(key) {
  const shares = rows.map((r) => r[key]).sort((x, y) => x - y);
  const median =
    shares.length === 0
      ? NaN
      : shares.length % 2
        ? shares[(shares.length - 1) / 2]
        : (shares[shares.length / 2 - 1] + shares[shares.length / 2]) / 2;
  return `median ${(median * 100).toFixed(2)} %, worst ${((shares.at(-1) ?? NaN) * 100).toFixed(2)} %`;
}
console.log(`pages compared: ${rows.length}, differing pixels ${summary("share")}; ` +
  `with the height difference ${summary("withHeight")}`);
console.log(`${rows.length} passed, ${failures} failed`);
process.exit(failures ? 1 : 0);
