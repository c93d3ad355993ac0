// Loading a page by URL end to end against headless Chromium: `page-shot live`
// as a fresh process (fetch over loopback, scripts, layout, raster, PNG file)
// beside one warm headless Chromium (Debian's, through playwright-core)
// loading the same URL and taking a full-page screenshot. The pages are the
// fixture sites of the engine's real-site checks, served by nginx-light on
// loopback with "Cache-Control: no-store" (both sides fetch everything every
// time). Per page one untimed warm-up of each side, then the two sides
// alternate round by round. Prints per page the min and median milliseconds
// of each side and the ratio of the medians (engine / Chromium), then the
// median of the per-page ratios and of all rounds' ratios. Goal: median ratio
// at most 1.0.
//
// usage: node bench/real_sites_live_vs_chromium.mjs --tool build/tools/page-shot [--rounds N]
// Needs Debian's chromium and nginx-light, and the real-sites test folder's
// npm packages (scripts/deps.sh). Never downloads a browser.
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const kit = await import(pathToFileURL(path.join(here, "../browser/engine/engine-shot/tests/real-sites/sites_kit.mjs")).href);
const option = kit.option;
const tool = option("--tool");
const rounds = Number(option("--rounds", "5"));
const WIDTH = 1000;
if (!tool) {
  console.error("usage: node real_sites_live_vs_chromium.mjs --tool PATH/page-shot [--rounds N]");
  process.exit(2);
}
const lacking = kit.missing([kit.CHROMIUM, kit.NGINX]);
if (lacking) {
  console.log(`real_sites_live_vs_chromium: ${lacking}; nothing compared`);
  process.exit(0);
}

const work = mkdtempSync(path.join(tmpdir(), "tolvar-sites-bench-"));
const sites = await kit.startSites(work);
const browser = await kit.launchChromium(work, WIDTH);
const out = path.join(work, "out.png");

function engineOnce(url) {
  const started = process.hrtime.bigint();
  const run = spawnSync(tool, ["live", url, String(WIDTH), out], { encoding: "utf8" });
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  if (run.status !== 0) throw new Error(`page-shot live failed on ${url}: ${run.stderr}`);
  return ms;
}

async function chromiumOnce(url, ready) {
  const started = process.hrtime.bigint();
  await kit.loadPage(browser.tab, url, ready, 120000);
  await browser.tab.screenshot({ fullPage: true, timeout: 120000 });
  return Number(process.hrtime.bigint() - started) / 1e6;
}

const perPage = [];
const allRatios = [];
console.log(
  "page".padEnd(16) + "page-shot live min/median ms".padStart(30) + "chromium min/median ms".padStart(26) + "ratio".padStart(8),
);
try {
  for (const page of kit.LIVE_PAGES) {
    const url = `${sites.origin}/${page.name}`;
    engineOnce(url);
    await chromiumOnce(url, page.ready);
    const ours = [];
    const theirs = [];
    for (let i = 0; i < rounds; i++) {
      let a;
      let b;
      if (i % 2 === 0) {
        a = engineOnce(url);
        b = await chromiumOnce(url, page.ready);
      } else {
        b = await chromiumOnce(url, page.ready);
        a = engineOnce(url);
      }
      ours.push(a);
      theirs.push(b);
      allRatios.push(a / b);
    }
    const ratio = kit.median(ours) / kit.median(theirs);
    perPage.push(ratio);
    console.log(
      page.name.padEnd(16) +
        `${Math.min(...ours).toFixed(1)} / ${kit.median(ours).toFixed(1)}`.padStart(30) +
        `${Math.min(...theirs).toFixed(1)} / ${kit.median(theirs).toFixed(1)}`.padStart(26) +
        ratio.toFixed(2).padStart(8),
    );
  }
} finally {
  await browser.close();
  await sites.stop();
  rmSync(work, { recursive: true, force: true });
}
console.log(
  `median ratio over pages ${kit.median(perPage).toFixed(2)}, over all ${allRatios.length} rounds ` +
    `${kit.median(allRatios).toFixed(2)} (goal at most 1.0)`,
);
