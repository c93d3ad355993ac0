// Scrolling a long page against headless Chromium: `page-shot session` on the
// fixture sites' long page (about 37,000 px, served by nginx-light on
// loopback) answering `band 800 TOP OUT.png` for TOP = 0, 800, 1600, ... to
// the end, beside one headless Chromium with an 800-px-high viewport doing
// window.scrollTo(0, TOP) and a viewport screenshot per step. Both have the
// page loaded and one frame painted before timing. The two sides alternate
// pass by pass. Prints the median milliseconds per step of each side per pass,
// then the median of the per-step ratios (engine / Chromium). Goal: median
// per-step ratio at most 0.5.
//
// usage: node bench/real_sites_scroll_vs_chromium.mjs --tool build/tools/page-shot [--passes N]
// Needs Debian's chromium and nginx-light, and the real-sites test folder's
// npm packages (scripts/deps.sh). Never downloads a browser.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const kit = await import(pathToFileURL(path.join(here, "../browser/engine/engine-shot/tests/real-sites/sites_kit.mjs")).href);
const option = kit.option;
const tool = option("--tool");
const passes = Number(option("--passes", "3"));
const WIDTH = 1000;
const STEP = 800;
if (!tool) {
  console.error("usage: node real_sites_scroll_vs_chromium.mjs --tool PATH/page-shot [--passes N]");
  process.exit(2);
}
const lacking = kit.missing([kit.CHROMIUM, kit.NGINX]);
if (lacking) {
  console.log(`real_sites_scroll_vs_chromium: ${lacking}; nothing compared`);
  process.exit(0);
}

const work = mkdtempSync(path.join(tmpdir(), "tolvar-scroll-bench-"));
const sites = await kit.startSites(work);
const browser = await kit.launchChromium(work, WIDTH, STEP);
const url = `${sites.origin}/long.html`;
const out = path.join(work, "band.png");
const session = spawn(tool, ["session", url, String(WIDTH)], { stdio: ["pipe", "pipe", "inherit"] });
const talk = kit.conversation(session);

const now = () => Number(process.hrtime.bigint()) / 1e6;
try {
  const loadStarted = now();
  const [first] = await talk.ask(`band ${STEP} 0 ${out}`);
  const loadMs = now() - loadStarted;
  const pageHeight = Number(first.split(" ")[1]);
  if (!(pageHeight > 0)) throw new Error(`unexpected band answer: ${first}`);
  const chromiumStarted = now();
  await kit.loadPage(browser.tab, url, null, 120000);
  await browser.tab.screenshot();
  const chromiumLoadMs = now() - chromiumStarted;
  const tops = [];
  for (let top = 0; top < pageHeight; top += STEP) tops.push(top);
  console.log(`long.html: page ${pageHeight} px, ${tops.length} steps of ${STEP} px; ` +
    `load and first frame: session ${loadMs.toFixed(0)} ms, chromium ${chromiumLoadMs.toFixed(0)} ms`);

  const engineStep = async (top) => {
    const started = now();
    await talk.ask(`band ${STEP} ${top} ${out}`);
    return now() - started;
  };
  const chromiumStep = async (top) => {
    const started = now();
    await browser.tab.evaluate((y) => window.scrollTo(0, y), top);
    await browser.tab.screenshot();
    return now() - started;
  };
  const ratios = [];
  for (let pass = 0; pass < passes; pass++) {
    const ours = [];
    const theirs = [];
    const engineFirst = pass % 2 === 0;
    for (const side of engineFirst ? ["engine", "chromium"] : ["chromium", "engine"]) {
      for (const top of tops) {
        if (side === "engine") ours.push(await engineStep(top));
        else theirs.push(await chromiumStep(top));
      }
    }
    for (let i = 0; i < tops.length; i++) ratios.push(ours[i] / theirs[i]);
    console.log(`pass ${pass + 1}: median per step: session ${kit.median(ours).toFixed(2)} ms, ` +
      `chromium ${kit.median(theirs).toFixed(2)} ms, ratio ${(kit.median(ours) / kit.median(theirs)).toFixed(2)}`);
  }
  console.log(`median per-step ratio ${kit.median(ratios).toFixed(2)} over ${ratios.length} steps (goal at most 0.5)`);
} finally {
  session.stdin.end();
  await new Promise((resolve) => (session.exitCode !== null ? resolve() : session.once("exit", resolve)));
  await browser.close();
  await sites.stop();
  rmSync(work, { recursive: true, force: true });
}
