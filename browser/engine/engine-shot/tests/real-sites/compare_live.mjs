// `page-shot live` against headless Chromium on the fixture sites served by
// nginx-light: each page at 1000 px wide, the engine's frame beside Chromium's
// full-page screenshot (viewport as tall as the engine's frame, both padded
// with white to the larger size), and `document.body.textContent` after load
// (the engine's through TOLVAR_EVAL_AFTER and --console) beside Chromium's.
// Prints one line per page with its share of differing pixels, then the
// median. Fails when the median share is above --median (percent), a page's
// share is above --worst (percent), or a page's text differs. Exits 77
// (skipped) without Chromium or nginx-light.
// Usage: node compare_live.mjs --tool PATH/page-shot --work DIR [--median 3]
//          [--worst 10] [--out DIR]
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import * as kit from "./sites_kit.mjs";

const WIDTH = 1000;
const option = kit.option;
const tool = option("--tool");
const workRoot = option("--work");
if (!tool || !workRoot) {
  console.error("usage: node compare_live.mjs --tool PATH/page-shot --work DIR [--median P] [--worst P] [--out DIR]");
  process.exit(2);
}
const medianLimit = Number(option("--median", "3")) / 100;
const worstLimit = Number(option("--worst", "10")) / 100;
const outDir = option("--out");
if (outDir) mkdirSync(outDir, { recursive: true });
kit.skipWithout([kit.CHROMIUM, kit.NGINX]);

// Known differences: page -> { text: reason, pixels: { limit, reason } }.
const departures = kit.readDepartures(path.join(kit.HERE, "departures.txt"));

mkdirSync(workRoot, { recursive: true });
const work = mkdtempSync(path.join(workRoot, "live-"));
const sites = await kit.startSites(work);
const browser = await kit.launchChromium(work, WIDTH);
const shares = [];
let failed = 0;

// The engine's frame and body text of the i-th page (null past the last),
// rendered while Chromium loads the one before.
async function engineRender(i) {
  if (i >= kit.LIVE_PAGES.length) return null;
  const url = `${sites.origin}/${kit.LIVE_PAGES[i].name}`;
  const run = await kit.engineRenderAsync(tool, url, WIDTH, path.join(work, `engine-${i % 2}.png`), "JSON.stringify(document.body.textContent)");
  return run.error ? run : { png: run.png, text: typeof run.value === "string" ? run.value : null, evalText: run.evalText };
}
const firstDifference = kit.firstDifference;

let next = engineRender(0);
try {
  for (const [i, page] of kit.LIVE_PAGES.entries()) {
    const url = `${sites.origin}/${page.name}`;
    const engine = await next;
    next = engineRender(i + 1);
    if (engine.error) {
      console.log(`${page.name}: FAIL ${engine.error}`);
      failed++;
      continue;
    }
    const size = kit.pngSize(engine.png);
    await browser.tab.setViewportSize({ width: WIDTH, height: size.height });
    await kit.loadPage(browser.tab, url, page.ready);
    const shot = await browser.tab.screenshot({ fullPage: true });
    const theirText = await browser.tab.evaluate(() => document.body.textContent);
    const { share, theirs, diff } = kit.differingShare(engine.png, shot);
    shares.push(share);
    const known = departures.get(page.name) ?? {};
    const textOk = engine.text === theirText;
    const pageLimit = known.pixels ? known.pixels.limit : worstLimit;
    const ok = share <= pageLimit && (textOk || (known.text !== undefined && engine.text !== null));
    if (!ok) failed++;
    const textNote = textOk
      ? "text equal"
      : engine.text === null
        ? `text missing (eval line ${JSON.stringify(engine.evalText)})`
        : `text differs ${firstDifference(engine.text, theirText)}`;
    console.log(
      `${page.name}: ${(share * 100).toFixed(2)}% of pixels differ (engine ${size.width}x${size.height}, ` +
        `chromium ${theirs.width}x${theirs.height}); ${textNote}${ok ? "" : " FAIL"}`,
    );
    if (known.pixels) console.log(`  known difference (pixels up to ${(pageLimit * 100).toFixed(1)}%): ${known.pixels.reason}`);
    if (known.text !== undefined) {
      console.log(textOk ? "  listed text difference no longer seen: remove it from departures.txt" : `  known difference (text): ${known.text}`);
    }
    if (outDir) {
      const stem = page.name.replace(/\.html$/, "");
      writeFileSync(path.join(outDir, `engine-${stem}.png`), engine.png);
      writeFileSync(path.join(outDir, `chromium-${stem}.png`), shot);
      writeFileSync(path.join(outDir, `diff-${stem}.png`), diff);
    }
  }
} finally {
  await next;
  await browser.close();
  await sites.stop();
  rmSync(work, { recursive: true, force: true });
}

const med = kit.median(shares);
const worst = Math.max(...shares);
console.log(`median ${(med * 100).toFixed(2)}% (limit ${(medianLimit * 100).toFixed(1)}%), worst ${(worst * 100).toFixed(2)}% (limit ${(worstLimit * 100).toFixed(1)}%)`);
const medianOk = med <= medianLimit;
if (!medianOk) console.log("FAIL: the median share is above its limit");
console.log(`${kit.LIVE_PAGES.length - failed} passed, ${failed} failed`);
process.exit(failed || !medianOk ? 1 : 0);
