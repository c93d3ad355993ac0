// `page-shot live` against headless Chromium on the real-library pages of
// site/: pages of our own built by libraries that Debian installs under
// /usr/share/javascript (scripts/deps.sh), which nginx-light serves at
// /javascript/. Each page at 1000 px wide is compared after load (the engine
// settles its timers and network work itself; Chromium gets the load event
// plus one second):
// - `document.body.textContent`, equal on every page;
// - `document.body.innerText`, equal on at least --inner-text percent of the
//   pages (and on every page without an `innertext` departure);
// - the element count `document.getElementsByTagName('*').length`, equal;
// - uncaught script errors: each the engine reports needs one of the same
//   kind (TypeError, ReferenceError...) that Chromium reports too, one for one;
// - the share of differing pixels (both frames padded with white to the larger
//   size): every page at most --worst percent; the median, over the pages whose
//   body text equals Chromium's, at most --median (a page whose scripts went
//   wrong draws other content, which its own limit covers). The share that
//   counts the rows by which one frame is taller as differing is printed
//   beside it, with its median, and judged by neither limit.
// Known differences, each with its reason, are in departures.txt (the format
// of the fixture sites' departures, with the kinds text, innertext, elements,
// errors, render and "pixels P"). Prints one line per page, then the shares,
// then "N passed, M failed". Exits 77 (skipped) without Chromium or nginx-light.
// Usage: node compare_libraries.mjs --tool PATH/page-shot --work DIR
//          [--median 3] [--worst 10] [--inner-text 90] [--only PAGE] [--out DIR]
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import * as kit from "../real-sites/sites_kit.mjs";

const WIDTH = 1000;
const SETTLE_MS = 1000;
const HERE = path.dirname(fileURLToPath(import.meta.url));
const SITE = path.join(HERE, "site");
const LIBRARIES = "/usr/share/javascript/";

const tool = kit.option("--tool");
const workRoot = kit.option("--work");
if (!tool || !workRoot) {
  console.error("usage: node compare_libraries.mjs --tool PATH/page-shot --work DIR [--median P] [--worst P] [--inner-text P] [--only PAGE] [--out DIR]");
  process.exit(2);
}
const medianLimit = Number(kit.option("--median", "3")) / 100;
const worstLimit = Number(kit.option("--worst", "10")) / 100;
const innerTextShare = Number(kit.option("--inner-text", "90")) / 100;
const only = kit.option("--only");
const outDir = kit.option("--out");
if (outDir) mkdirSync(outDir, { recursive: true });
kit.skipWithout([kit.CHROMIUM, kit.NGINX]);

// What both browsers report of a page after load, as one JSON text; a part
// that throws is null, so one missing API does not hide the others.
const PROBE = `(function () {
  var probe = {};
  try { probe.text = document.body.textContent; } catch (e) { probe.text = null; }
  try { probe.innerText = document.body.innerText; } catch (e) { probe.innerText = null; }
  try { probe.elements = document.getElementsByTagName("*").length; } catch (e) { probe.elements = null; }
  return JSON.stringify(probe);
})()`;

const departures = kit.readDepartures(path.join(HERE, "departures.txt"));
const pages = readdirSync(SITE)
  .filter((name) => name.endsWith(".html") && (!only || name === only))
  .sort()
  .map((name) => {
    const meta = /<meta name="libraries" content="([^"]*)">/.exec(readFileSync(path.join(SITE, name), "utf8"));
    return { name, libraries: meta ? meta[1] : "?" };
  });
if (pages.length === 0) {
  console.error(`no page ${only ?? "in " + SITE}`);
  process.exit(2);
}
for (const name of departures.keys()) {
  if (!pages.some((p) => p.name === name) && !only) console.log(`departures.txt names ${name}, which is not a page`);
}

// The kind of an uncaught error line ("Uncaught TypeError: ..." -> "TypeError").
const errorKind = (line) => (/^(?:Uncaught )?([A-Za-z]*Error|[A-Za-z]+)\b/.exec(line) ?? [null, line])[1];
// The engine's uncaught errors among its console lines (first line of each).
const engineErrors = (lines) =>
  lines.filter((l) => l.startsWith("Uncaught ") || l.startsWith("SyntaxError: ")).map((l) => l.split("\n")[0]);

mkdirSync(workRoot, { recursive: true });
const work = mkdtempSync(path.join(workRoot, "libraries-"));
const sites = await kit.startSites(work, { site: SITE, aliases: { "/javascript/": LIBRARIES } });
const browser = await kit.launchChromium(work, WIDTH);
let theirErrors = [];
browser.tab.on("pageerror", (error) => theirErrors.push(`${error.name}: ${error.message}`.split("\n")[0]));
const shares = [];
const sharesWithHeight = [];
let innerEqual = 0;
let failed = 0;

// The engine renders the next page while Chromium loads and settles this one.
const render = (i) => (i < pages.length ? kit.engineRenderAsync(tool, `${sites.origin}/${pages[i].name}`, WIDTH, path.join(work, `engine-${i % 2}.png`), PROBE) : null);
let next = render(0);
try {
  for (const [i, page] of pages.entries()) {
    const url = `${sites.origin}/${page.name}`;
    const known = departures.get(page.name) ?? {};
    const engine = await next;
    next = render(i + 1);
    if (engine.error) {
      const ok = known.render !== undefined;
      if (!ok) failed++;
      console.log(`${page.name} [${page.libraries}]: ${engine.error}${ok ? "" : " FAIL"}`);
      if (ok) console.log(`  known difference (render): ${known.render}`);
      continue;
    }
    const size = kit.pngSize(engine.png);
    await browser.tab.setViewportSize({ width: WIDTH, height: size.height });
    theirErrors = [];
    await kit.loadPage(browser.tab, url);
    await browser.tab.waitForTimeout(SETTLE_MS);
    const theirs = JSON.parse(await browser.tab.evaluate(PROBE));
    const shot = await browser.tab.screenshot({ fullPage: true });
    const { share, shareWithHeight, theirs: theirPng, diff } = kit.differingShare(engine.png, shot);

    const ours = engine.value ?? {};
    const ourErrors = engineErrors(engine.lines);
    const theirsLeft = [...theirErrors];
    const unmatched = ourErrors.filter((e) => {
      const at = theirsLeft.findIndex((t) => errorKind(t) === errorKind(e));
      if (at >= 0) theirsLeft.splice(at, 1);
      return at < 0;
    });
    const checks = [
      { kind: "text", ok: typeof ours.text === "string" && ours.text === theirs.text,
        note: () => (typeof ours.text === "string" ? `text differs ${kit.firstDifference(ours.text, theirs.text)}` : `text missing (eval line ${JSON.stringify(engine.evalText)})`) },
      { kind: "innertext", ok: typeof ours.innerText === "string" && ours.innerText === theirs.innerText,
        note: () => (typeof ours.innerText === "string" ? `innerText differs ${kit.firstDifference(ours.innerText, theirs.innerText)}` : "innerText missing") },
      { kind: "elements", ok: ours.elements === theirs.elements, note: () => `elements ${ours.elements}, chromium ${theirs.elements}` },
      { kind: "errors", ok: unmatched.length === 0, note: () => `uncaught errors chromium does not report: ${unmatched.join(" | ")}` },
    ];
    if (checks[0].ok) {
      shares.push(share);
      sharesWithHeight.push(shareWithHeight);
    }
    if (checks[1].ok) innerEqual++;
    const pageLimit = known.pixels ? known.pixels.limit : worstLimit;
    let ok = share <= pageLimit;
    const notes = [];
    for (const check of checks) {
      if (check.ok) {
        if (known[check.kind] !== undefined) notes.push(`  listed ${check.kind} difference no longer seen: remove it from departures.txt`);
        continue;
      }
      notes.push(`  ${check.note()}`);
      if (known[check.kind] !== undefined) notes.push(`  known difference (${check.kind}): ${known[check.kind]}`);
      else ok = false;
    }
    if (known.pixels) notes.push(`  known difference (pixels up to ${(pageLimit * 100).toFixed(1)}%): ${known.pixels.reason}`);
    if (theirErrors.length) notes.push(`  chromium reports: ${theirErrors.join(" | ")}`);
    if (!ok) failed++;
    const mark = (c) => (c.ok ? "equal" : "differs");
    console.log(
      `${page.name} [${page.libraries}]: text ${mark(checks[0])}, innerText ${mark(checks[1])}, elements ${mark(checks[2])} ` +
        `(${ours.elements} / ${theirs.elements}), errors ${ourErrors.length} / ${theirErrors.length}, ` +
        `${(share * 100).toFixed(2)}% of pixels differ, ${(shareWithHeight * 100).toFixed(2)}% with height (engine ${size.width}x${size.height}, chromium ${theirPng.width}x${theirPng.height})` +
        `${ok ? "" : " FAIL"}`,
    );
    for (const note of notes) console.log(note);
    if (outDir) {
      const stem = page.name.replace(/\.html$/, "");
      writeFileSync(path.join(outDir, `engine-${stem}.png`), engine.png);
      writeFileSync(path.join(outDir, `chromium-${stem}.png`), shot);
      writeFileSync(path.join(outDir, `diff-${stem}.png`), diff);
      writeFileSync(path.join(outDir, `${stem}.json`), JSON.stringify({ engine: ours, chromium: theirs, engineErrors: ourErrors,
        engineConsole: engine.lines, chromiumErrors: theirErrors, share }, null, 1));
    }
  }
} finally {
  await next;
  await browser.close();
  await sites.stop();
  rmSync(work, { recursive: true, force: true });
}

const med = kit.median(shares);
console.log(`median ${(med * 100).toFixed(2)}% over the ${shares.length} pages with Chromium's body text (limit ${(medianLimit * 100).toFixed(1)}%), ` +
  `${(kit.median(sharesWithHeight) * 100).toFixed(2)}% with the height difference`);
console.log(`innerText equal on ${innerEqual} of ${pages.length} pages (at least ${(innerTextShare * 100).toFixed(0)}% wanted)`);
const medianOk = shares.length === 0 || med <= medianLimit;
if (!medianOk) console.log("FAIL: the median share is above its limit");
const innerOk = only || innerEqual >= Math.ceil(innerTextShare * pages.length);
if (!innerOk) console.log("FAIL: too few pages have Chromium's innerText");
console.log(`${pages.length - failed} passed, ${failed} failed`);
process.exit(failed || !medianOk || !innerOk ? 1 : 0);
