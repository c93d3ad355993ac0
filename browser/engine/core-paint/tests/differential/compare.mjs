// Differential check of the engine's render goldens against headless
// Chromium: every fixture under ../render/ is opened in Debian's chromium at
// the golden's size (320 CSS px wide, device scale 1), screenshotted, and
// compared pixel by pixel with the golden PNG. Prints one line per fixture:
// mismatched pixels (pixelmatch, threshold 0.1), their share, and the mean
// absolute channel difference. Fixtures that show text are listed apart:
// the engine and Chromium use different fonts and text layout.
//
// Usage: node compare.mjs [--out DIR] (DIR receives chromium-*.png and
// diff-*.png images for inspection). Never downloads a browser.
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import pixelmatch from "pixelmatch";
import { chromium } from "playwright-core";
import { PNG } from "pngjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const renderDir = path.join(here, "..", "render");
const outIndex = process.argv.indexOf("--out");
const outDir = outIndex > 0 ? process.argv[outIndex + 1] : null;
if (outDir) mkdirSync(outDir, { recursive: true });

// Visible text: anything left in the body once tags are removed.
function showsText(html) {
  const body = html.replace(/^[\s\S]*?<body[^>]*>/i, "").replace(/<\/body>[\s\S]*$/i, "");
  return body.replace(/<[^>]*>/g, "").trim().length > 0;
}

const userDataDir = mkdtempSync(path.join(tmpdir(), "tolvar-chromium-"));
const context = await chromium.launchPersistentContext(userDataDir, {
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
  ],
  viewport: { width: 320, height: 200 },
  deviceScaleFactor: 1,
});

const rows = [];
try {
  const page = await context.newPage();
  const fixtures = readdirSync(renderDir).filter((f) => f.endsWith(".html")).sort();
  for (const file of fixtures) {
    const html = readFileSync(path.join(renderDir, file), "utf8");
    const golden = PNG.sync.read(readFileSync(path.join(renderDir, file.replace(/\.html$/, ".png"))));
    const { width, height } = golden;
    await page.setViewportSize({ width, height });
    await page.goto(pathToFileURL(path.join(renderDir, file)).href);
    const shot = PNG.sync.read(await page.screenshot({ clip: { x: 0, y: 0, width, height } }));
    const diff = new PNG({ width, height });
    const mismatched = pixelmatch(golden.data, shot.data, diff.data, width, height, { threshold: 0.1 });
    let sum = 0;
    for (let i = 0; i < golden.data.length; i += 4) {
      for (let k = 0; k < 3; k++) sum += Math.abs(golden.data[i + k] - shot.data[i + k]);
    }
    const mean = sum / (width * height * 3);
    rows.push({ file, text: showsText(html), mismatched, pixels: width * height, share: mismatched / (width * height), mean });
    if (outDir) {
      const stem = file.replace(/\.html$/, "");
      writeFileSync(path.join(outDir, `chromium-${stem}.png`), PNG.sync.write(shot));
      writeFileSync(path.join(outDir, `diff-${stem}.png`), PNG.sync.write(diff));
    }
  }
} finally {
  await context.close();
  rmSync(userDataDir, { recursive: true, force: true });
}

const line = (r) =>
  `${r.file.padEnd(30)} ${String(r.mismatched).padStart(7)} px  ${(r.share * 100).toFixed(2).padStart(6)} %  mean |d| ${r.mean.toFixed(2)}`;
console.log("fixture                        mismatched   share   mean channel difference");
for (const r of rows.filter((r) => !r.text)) console.log(line(r));
const textRows = rows.filter((r) => r.text);
if (textRows.length) {
  console.log("-- with text (fonts differ; for information) --");
  for (const r of textRows) console.log(line(r));
}
const plain = rows.filter((r) => !r.text);
const total = plain.reduce((a, r) => a + r.mismatched, 0);
const area = plain.reduce((a, r) => a + r.pixels, 0);
console.log(`text-free fixtures: ${plain.length}, mismatched ${total} of ${Math.round(area)} px (${((total / area) * 100).toFixed(2)} %)`);
