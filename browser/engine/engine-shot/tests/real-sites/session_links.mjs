// Page sessions on the fixture sites against headless Chromium, with
// nginx-light serving the sites on loopback:
// - links.html through `page-shot session`: the link regions of its text-free
//   block links (a <base> element; relative, fragment, scheme-relative, empty,
//   non-ASCII and unparsable hrefs) equal Chromium's getBoundingClientRect
//   within 1 px and carry Chromium's `a.href`; a link whose href does not
//   parse against the base has no region; `click` at the middle of each link
//   gives "nav" and Chromium's `a.href`, or "nav -" when it does not parse;
// - scripted.html, whose boxes are all made by its script, through
//   `render-html` by URL and by file: at most 1% of pixels differ from
//   Chromium's frame (viewport as tall as the engine's frame).
// Prints one line per check and "N passed, M failed". Exits 77 (skipped)
// without Chromium or nginx-light.
// Usage: node session_links.mjs --tool PATH/page-shot --render PATH/render-html --work DIR
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import * as kit from "./sites_kit.mjs";

const WIDTH = 1000;
const TOLERANCE = 1;
const MAX_DIFFERING = 0.01;
const tool = kit.option("--tool");
const renderHtml = kit.option("--render");
const workRoot = kit.option("--work");
if (!tool || !renderHtml || !workRoot) {
  console.error("usage: node session_links.mjs --tool PATH/page-shot --render PATH/render-html --work DIR");
  process.exit(2);
}
kit.skipWithout([kit.CHROMIUM, kit.NGINX]);
mkdirSync(workRoot, { recursive: true });
const work = mkdtempSync(path.join(workRoot, "session-"));
const sites = await kit.startSites(work);
const browser = await kit.launchChromium(work, WIDTH);
let passed = 0;
let failed = 0;
const report = (ok, line) => {
  console.log(`${line}${ok ? "" : " FAIL"}`);
  if (ok) passed++;
  else failed++;
};

// Every link of the page in Chromium: rectangle, a.href and whether the raw
// href parses against the document base.
async function chromiumLinks(url) {
  await kit.loadPage(browser.tab, url);
  return browser.tab.evaluate(() =>
    Array.from(document.querySelectorAll("a[href]"), (a) => {
      const r = a.getBoundingClientRect();
      let parses = true;
      try {
        new URL(a.getAttribute("href"), document.baseURI);
      } catch {
        parses = false;
      }
      return { x: r.x + scrollX, y: r.y + scrollY, width: r.width, height: r.height, href: a.href, raw: a.getAttribute("href"), parses };
    }),
  );
}

async function checkLinks() {
  const url = `${sites.origin}/links.html`;
  const theirs = await chromiumLinks(url);
  const child = spawn(tool, ["session", url, String(WIDTH)], { stdio: ["pipe", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const talk = kit.conversation(child);
  try {
    const answer = await talk.ask("links", 0, "end");
    const ours = answer.slice(0, -1).map((line) => {
      const [x, y, width, height, ...href] = line.split(" ");
      return { x: Number(x), y: Number(y), width: Number(width), height: Number(height), href: href.join(" ") };
    });
    const expected = theirs.filter((l) => l.parses);
    report(ours.length === expected.length, `links.html: ${ours.length} link regions, chromium ${expected.length} parsable links of ${theirs.length}`);
    for (let i = 0; i < expected.length; i++) {
      const want = expected[i];
      const got = ours[i];
      const near = got && ["x", "y", "width", "height"].every((k) => Math.abs(got[k] - want[k]) <= TOLERANCE);
      const ok = Boolean(got) && near && got.href === want.href;
      report(ok, `  region ${JSON.stringify(want.raw)}: ${got ? `${got.x} ${got.y} ${got.width} ${got.height} ${got.href}` : "missing"}` +
        ` / chromium ${want.x} ${want.y} ${want.width} ${want.height} ${want.href}`);
    }
    for (const link of theirs) {
      const cx = link.x + link.width / 2;
      const cy = link.y + link.height / 2;
      const [nav] = await talk.ask(`click ${cx} ${cy}`);
      const want = link.parses ? `nav ${link.href}` : "nav -";
      report(nav === want, `  click ${JSON.stringify(link.raw)}: ${JSON.stringify(nav)}, want ${JSON.stringify(want)}`);
    }
  } catch (e) {
    report(false, `links.html: session failed: ${e.message} ${stderr.trim().slice(-300)}`);
  } finally {
    child.stdin.end();
    const code = await new Promise((resolve) => (child.exitCode !== null ? resolve(child.exitCode) : child.once("exit", resolve)));
    report(code === 0, `links.html: the session ends with status ${code}${code === 0 ? "" : ` ${stderr.trim().slice(-300)}`}`);
  }
}

// render-html of `target` (URL or file) against Chromium at `url`.
async function checkRender(label, target, url) {
  const out = path.join(work, "render.png");
  const r = spawnSync(renderHtml, [target, String(WIDTH), out], { encoding: "utf8", timeout: 120000 });
  if (r.error || r.status !== 0) {
    report(false, `${label}: render-html ${r.error ? r.error.message : `exit ${r.status}`}: ${(r.stderr ?? "").trim().slice(-300)}`);
    return;
  }
  const ours = readFileSync(out);
  const size = kit.pngSize(ours);
  await browser.tab.setViewportSize({ width: WIDTH, height: size.height });
  await kit.loadPage(browser.tab, url);
  const shot = await browser.tab.screenshot({ fullPage: true });
  const { share, theirs } = kit.differingShare(ours, shot);
  report(share <= MAX_DIFFERING, `${label}: ${(share * 100).toFixed(3)}% of pixels differ (engine ${size.width}x${size.height}, chromium ${theirs.width}x${theirs.height})`);
}

try {
  await checkLinks();
  const file = path.join(sites.root, "scripted.html");
  await checkRender("scripted.html by URL", `${sites.origin}/scripted.html`, `${sites.origin}/scripted.html`);
  await checkRender("scripted.html by file", file, pathToFileURL(file).href);
} finally {
  await browser.close();
  await sites.stop();
  rmSync(work, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
