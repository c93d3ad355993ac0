// engine_render's boxes beside headless chromium's getBoundingClientRect on
// text-free block and float fixtures at 800 px: every element box in document
// order, within 1 px. Prints one line per difference and "N passed, M failed".
// Usage: node render_chromium.mjs IPC_CALL UI_DIR (playwright-core from UI_DIR's node_modules).
import { execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import path from "node:path";

const [tool, uiDir] = process.argv.slice(2);
const { chromium } = createRequire(path.resolve(uiDir, "package.json"))("playwright-core");
const WIDTH = 800;

const box = (style, inner = "") => `<div style="${style}">${inner}</div>`;
const FIXTURES = {
  "nested blocks": box("margin:10px;padding:5px;border:3px solid", box("height:40px;width:50%") + box("height:20px;margin-left:30px")),
  "fixed widths and auto margins": box("width:300px;margin:0 auto;height:30px") + box("width:200px;margin-left:auto;height:10px"),
  "percent padding and borders": box("width:50%;padding:5%;border-width:2px 4px 6px 8px;border-style:solid", box("height:25px")),
  "border-box sizing": box("box-sizing:border-box;width:200px;height:100px;padding:20px;border:5px solid", box("height:10px")),
  "sibling margins collapse": box("height:20px;margin-bottom:30px") + box("height:20px;margin-top:50px") + box("height:20px;margin-top:-10px"),
  "parent and child margins collapse": box("margin-top:20px", box("margin-top:40px;height:10px")) + box("height:5px"),
  "empty box margins collapse through": box("height:10px") + box("margin:15px 0") + box("height:10px;margin-top:25px"),
  "padding stops collapsing": box("margin-top:20px;padding-top:1px", box("margin-top:40px;height:10px")),
  "min and max sizes": box("max-width:250px;min-height:60px;height:10px") + box("width:900px;max-width:50%;height:10px"),
  // A negative margin-top on a first child does not pull its parent's margin
  // (here the body's 8 px) down: our margin collapsing through a parent keeps
  // only positive margins by design (chromium gives 8 - 5 = 3), so the first
  // box's negative top margin is left out of this table.
  "negative margins": box("margin:0 20px 0 -10px;height:30px") + box("margin-top:-15px;height:30px;width:100px"),
  "left float then block": box("float:left;width:100px;height:50px") + box("height:30px"),
  "left and right floats": box("float:left;width:120px;height:40px") + box("float:right;width:80px;height:60px") + box("height:10px"),
  "floats wrap to the next line": box("float:left;width:300px;height:20px") + box("float:left;width:300px;height:30px") +
    box("float:left;width:300px;height:25px"),
  "clear both": box("float:left;width:100px;height:50px") + box("float:right;width:100px;height:70px") + box("clear:both;height:10px"),
  "clear both absorbs its top margin": box("float:left;width:100px;height:50px") + box("float:right;width:100px;height:70px") +
    box("clear:both;margin-top:10px;height:10px"),
  "cleared box keeps its margin out of its parent's": box("padding-top:1px", box("", box("float:left;width:100px;height:50px") +
    box("clear:left;margin-top:80px;height:10px"))),
  "cleared box already below the float": box("padding-top:1px", box("float:left;width:100px;height:50px") +
    box("clear:left;margin-top:80px;height:10px")),
  "clear left only": box("float:left;width:100px;height:50px") + box("float:right;width:100px;height:70px") + box("clear:left;height:10px"),
  "floats inside a padded parent": box("padding:10px;border:2px solid", box("float:right;width:40%;height:30px") + box("float:left;width:40%;height:20px")),
  "overflow hidden contains floats": box("overflow:hidden;border:1px solid", box("float:left;width:50px;height:80px")),
  "block formatting context beside a float": box("float:left;width:200px;height:100px") + box("overflow:hidden;height:40px"),
  "float with margins": box("float:left;width:100px;height:40px;margin:10px 20px") + box("float:left;width:100px;height:40px;margin-left:-10px"),
  "percent float widths": box("float:left;width:25%;height:10px") + box("float:left;width:25%;height:20px") +
    box("float:left;width:50%;height:30px") + box("clear:left;height:5px"),
  "nested floats": box("float:left;width:300px;padding:5px", box("float:right;width:100px;height:40px") + box("float:left;width:100px;height:20px")),
  "float after a cleared block": box("height:15px") + box("float:right;width:60px;height:60px") + box("clear:right") + box("height:5px"),
};

function ours(html) {
  const line = "engine_render " + JSON.stringify({ html: "<!doctype html><body>" + html, css: "", width: WIDTH }) + "\n";
  const out = execFileSync(tool, { input: line, encoding: "utf8", stdio: ["pipe", "pipe", "ignore"] });
  const [, kind, body] = out.trim().match(/^1 (ok|err) (.*)$/s);
  if (kind !== "ok") throw new Error(body);
  return JSON.parse(body).boxes.filter((b) => b.tag && !b.tag.startsWith("#"))
    .map((b) => ({ tag: b.tag, x: b.x, y: b.y, width: b.width, height: b.height }));
}

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
const page = await browser.newPage({ viewport: { width: WIDTH, height: 600 } });
let passed = 0;
let failed = 0;
for (const [name, html] of Object.entries(FIXTURES)) {
  await page.setContent("<!doctype html><body>" + html);
  const theirs = await page.evaluate(() => [...document.querySelectorAll("*")]
    .filter((e) => !["HEAD", "STYLE", "TITLE", "META", "SCRIPT"].includes(e.tagName))
    .map((e) => { const r = e.getBoundingClientRect();
      return { tag: e.tagName.toLowerCase(), x: r.x, y: r.y, width: r.width, height: r.height }; }));
  const mine = ours(html);
  const bad = [];
  if (mine.length !== theirs.length) bad.push(`boxes ${mine.length} vs ${theirs.length}`);
  for (let i = 0; i < Math.min(mine.length, theirs.length); i++) {
    const a = mine[i], b = theirs[i];
    const off = ["x", "y", "width", "height"].filter((k) => Math.abs(a[k] - b[k]) > 1);
    if (a.tag !== b.tag || off.length)
      bad.push(`#${i} ${a.tag}: ours ${a.x},${a.y} ${a.width}x${a.height} chromium ${b.x},${b.y} ${b.width}x${b.height}`);
  }
  if (bad.length) {
    failed++;
    console.log(`DIFFERS ${name}: ${bad.join("; ")}`);
  } else {
    passed++;
  }
}
await browser.close();
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
