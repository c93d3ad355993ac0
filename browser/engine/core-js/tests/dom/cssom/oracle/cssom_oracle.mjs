// Runs one generated page through `js-page --layout` and through headless
// Chromium at 800x600 and compares what they print, case by case.
//
// The cases cover CSS.escape of generated strings (leading digits and
// hyphens, control characters, NUL, non-ASCII), CSS.supports and matchMedia on
// fixed lists, computed display defaults, hex colours, em and rem lengths and
// author values, sheet insertions and deletions and their effect, canvas and
// media defaults, and geometry of text-free block boxes (sizes, margins,
// padding, borders, border-box, nesting, display none): bounding rectangles,
// offset and client sizes, borderless scroll sizes, offsetParent,
// getClientRects, checkVisibility, point hits, window scrolling, an overflow
// scroller's clamped scrollTop, intersection entries and options and first
// resize entries. Every synchronous case removes what it built, so the next
// one starts from an empty body; the observer cases run last.
//
// Prints one line per differing case, then "N passed, M failed"; a case listed
// in departures.txt ("case-id reason") is reported but not counted as failed.
// Exits 1 when a case fails or fewer than --floor pass.
// Usage: node cssom_oracle.mjs --tool PATH/js-page [--seed S] [--floor F] [--page-out FILE]
import path from "node:path";
import { fileURLToPath } from "node:url";
import { compareCases, oracleSetup, pageOut, runBoth } from "../../core/oracle/oracle_compare.mjs";

// The case count follows from the tables below: no --cases.
const setup = oracleSetup("cssom_oracle.mjs", { seed: 49, usage: "[--seed S] [--floor F]" });
const { tool, floor, rand, int, pick } = setup;
const here = path.dirname(fileURLToPath(import.meta.url));

// The page sticks to what every engine under test offers: elements get their
// style through class names whose rules sit in the page's style element, and
// body and head are reached as the last and first child of the root.
const HELPERS = `
var body = document.lastChild.lastChild, head = document.lastChild.firstChild;
function mk(tag, cls) { var e = document.createElement(tag); if (cls) e.className = cls; return e; }
function rm(e) { e.parentNode.removeChild(e); }
function nm(e) { return e ? (e.className || e.tagName) : 'null'; }
function rc(r) { return [r.x, r.y, r.width, r.height].join(','); }
function out(k, parts) { console.log('c' + k + ' ' + parts.join(' ')); }
`;

const cases = [];
const asyncCases = [];
const rules = [];
const add = (body) => cases.push(body);
// A class name for the declarations, its rule added to the page's sheet.
let serial = 0;
function cls(decls) {
  const name = `k${serial++}`;
  rules.push(`.${name} { ${decls} }`);
  return name;
}

// CSS.escape of generated strings.
const ESCAPE_ALPHABET = ["0", "1", "9", "-", "-", "_", "a", "Z", "\\u0001", "\\u001f", "\\u007f", "\\u0000", " ", "#",
  ".", "\\u00e9", "\\u4e2d", "\\ud83d\\ude00", "\\\\", "\\'", "\\t"];
for (let i = 0; i < 60; i++) {
  let s = "";
  const n = int(5) + (i < 4 ? 0 : 1);
  for (let j = 0; j < n; j++) s += pick(ESCAPE_ALPHABET);
  add(`out(K, [JSON.stringify(CSS.escape('${s}'))]);`);
}

// CSS.supports on a fixed list.
for (const a of ["'display', 'grid'", "'display: flex'", "'(display: grid)'", "'color', 'red'", "'color', 'nonsense'",
  "'display', ' block '", "'foo', 'bar'", "'(display: grid) and (color: red)'", "'not (display: nonsense)'",
  "'(display: grid) or (foo: bar)'", "'width', '10px'", "'width', '10'", "'position', 'sticky'", "''", "'margin: 0'"]) {
  add(`out(K, [CSS.supports(${a})]);`);
}

// matchMedia at 800x600 on a fixed list.
for (const q of ["(min-width: 100px)", "(max-width: 799px)", "(min-width: 800px)", "(max-width: 800px)", "screen",
  "print", "all and (min-width: 500px)", "(min-width: 801px)", "not print", "(min-width: 50em)", "(max-width: 49em)",
  "(orientation: landscape)", "all"]) {
  add(`var m = matchMedia('${q}'); out(K, [m.matches, m.media]);`);
}

// Computed display defaults.
for (const tag of ["span", "div", "a", "b", "li", "table", "tr", "td", "input", "button", "select", "textarea", "p",
  "section", "img", "canvas", "video", "label", "strong", "code", "ul", "h1", "br", "small"]) {
  add(`var e = mk('${tag}'); body.append(e); out(K, [getComputedStyle(e).display]); rm(e);`);
}

// Hex colours, transparent.
const HEX = "0123456789abcdefABCDEF";
for (let i = 0; i < 20; i++) {
  let h = "#";
  const n = rand() < 0.5 ? 3 : 6;
  for (let j = 0; j < n; j++) h += pick([...HEX]);
  const prop = pick(["color", "background-color", "border-top-color"]);
  add(`var e = mk('div', '${cls(`${prop}: ${h}; border-top-style: solid`)}'); body.append(e); out(K, [getComputedStyle(e).getPropertyValue('${prop}')]); rm(e);`);
}
add(`var e = mk('div', '${cls("background-color: transparent")}'); body.append(e); out(K, [getComputedStyle(e).backgroundColor]); rm(e);`);

// em and rem lengths, author values.
for (let i = 0; i < 20; i++) {
  const em = pick(["0.5", "1", "1.5", "2", "2.25", "3"]);
  const fs = pick(["10", "12", "16", "20", "24"]);
  const unit = pick(["em", "rem"]);
  const prop = pick(["margin-top", "padding-left", "text-indent", "padding-bottom"]);
  add(`var e = mk('div', '${cls(`font-size: ${fs}px; ${prop}: ${em}${unit}`)}'); body.append(e); out(K, [getComputedStyle(e).getPropertyValue('${prop}')]); rm(e);`);
}
for (const decl of ["opacity: 0.5", "visibility: hidden", "float: left", "white-space: pre", "text-align: center",
  "box-sizing: border-box", "position: relative", "overflow: hidden", "pointer-events: none", "z-index: auto"]) {
  const name = decl.split(":")[0];
  add(`var e = mk('div', '${cls(decl)}'); body.append(e); out(K, [getComputedStyle(e).getPropertyValue('${name}')]); rm(e);`);
}

// Sheet insertions and deletions and their effect on an element of class t.
for (let i = 0; i < 12; i++) {
  const steps = [];
  let len = 1;
  for (let j = 0; j < 4; j++) {
    if (len > 0 && rand() < 0.35) {
      steps.push(`st.sheet.deleteRule(${int(len)});`);
      len--;
    } else {
      const rule = pick([".t { visibility: hidden }", ".t { opacity: 0.5 }", "p { color: red }", ".t { float: right }"]);
      steps.push(`log.push(st.sheet.insertRule('${rule}', ${int(len + 1)}));`);
      len++;
    }
    steps.push(`log.push(st.sheet.cssRules.length);`);
  }
  add(`var st = mk('style'); st.textContent = 'b { color: blue }'; head.append(st); var t = mk('div', 't'); body.append(t); var log = [];
${steps.join(" ")} var s = getComputedStyle(t); log.push(s.visibility, s.opacity, s.getPropertyValue('float')); out(K, log); rm(st); rm(t);`);
}

// Canvas and media defaults.
add(`var c = mk('canvas'), d = mk('canvas'); d.width = 640; d.height = 48; out(K, [c.width, c.height, d.width, d.height]);`);
for (const tag of ["video", "audio"]) {
  add(`var v = mk('${tag}'); out(K, [v.paused, v.currentTime, v.volume, v.muted, v.readyState, v.networkState, v.ended, v.duration, v.seeking, v.playbackRate, v.loop, v.autoplay, v.controls, v.error, v.buffered.length, v.played.length, v.seekable.length, v.defaultMuted, v.currentSrc === '']);`);
}
add(`var v = mk('video'); out(K, [v.videoWidth, v.videoHeight, mk('audio').videoWidth]);`);

// Geometry of text-free block boxes.
function boxStyle(outer) {
  const parts = [`width: ${20 + int(200)}px`, `height: ${10 + int(120)}px`];
  if (rand() < 0.6) parts.push(`margin: ${int(20)}px ${int(20)}px ${int(20)}px ${int(30)}px`);
  if (rand() < 0.6) parts.push(`padding: ${int(12)}px ${int(12)}px`);
  if (outer && rand() < 0.5) parts.push(`border: ${1 + int(6)}px solid black`);
  if (rand() < 0.3) parts.push("box-sizing: border-box");
  return parts.join("; ");
}
for (let i = 0; i < 40; i++) {
  const outer = boxStyle(true);
  const bordered = outer.includes("border:");
  const inner = boxStyle(false);
  const positioned = rand() < 0.3 ? "position: relative; " : "";
  const hidden = rand() < 0.2;
  add(`var o = mk('div', '${cls(positioned + outer)} o'); var n = mk('div', '${cls(inner)} n'); var z = mk('div', '${cls(`${hidden ? "display: none; " : ""}width: 5px; height: 5px`)} z'); o.append(n, z); body.append(o);
var r = o.getBoundingClientRect(), q = n.getBoundingClientRect();
function w(e) { return e ? e.className.split(' ').pop() || e.tagName : 'null'; }
var p = [rc(r), rc(q), o.offsetWidth, o.offsetHeight, n.offsetWidth, n.offsetHeight, o.clientWidth, o.clientHeight, o.clientLeft, o.clientTop, n.clientWidth,
  w(n.offsetParent), w(z.offsetParent), o.getClientRects().length, z.getClientRects().length, z.checkVisibility(), n.checkVisibility(),
  w(document.elementFromPoint(q.x + 1, q.y + 1)), w(document.elementFromPoint(r.x + r.width - 1, r.y + r.height - 1)), w(document.elementFromPoint(790, 590)),
  document.elementsFromPoint(q.x + 1, q.y + 1).map(w).join('/')];
${positioned ? "" : "p.push(o.offsetLeft, o.offsetTop, n.offsetLeft, n.offsetTop);"}
${bordered ? "" : "p.push(o.scrollWidth, o.scrollHeight);"}
out(K, p); rm(o);`);
}

// Window scrolling and an overflow scroller.
for (let i = 0; i < 5; i++) {
  const y = 50 * (1 + int(8));
  add(`var t = mk('div', '${cls("height: 3000px")}'); var b = mk('div', '${cls(`height: 20px; margin-top: ${100 + int(300)}px`)}'); t.append(b); body.append(t);
window.scrollTo(0, ${y}); var r1 = b.getBoundingClientRect().top; window.scrollBy(0, 10); var r2 = b.getBoundingClientRect().top; var y1 = document.lastChild.scrollTop;
window.scrollTo({top: 0}); out(K, [r1, r2, y1, b.getBoundingClientRect().top]); rm(t);`);
}
for (let i = 0; i < 4; i++) {
  const h = 50 + int(100);
  const inner = h + 20 + int(300);
  add(`var s = mk('div', '${cls(`overflow: auto; height: ${h}px; width: 100px`)}'); s.append(mk('div', '${cls(`height: ${inner}px`)}')); body.append(s); s.scrollTop = ${pick([10, 1000, 100000])}; out(K, [s.scrollTop]); rm(s);`);
}

// Intersection options and entries; first resize entries.
for (const [margin, threshold] of [["undefined", "undefined"], ["'5px 10%'", "[1, 0.25]"], ["'1px 2px 3px'", "[]"],
  ["'4px'", "0.5"], ["'1px 2px 3px 4px'", "[0, 0.5, 0.5, 1]"]]) {
  add(`var o = new IntersectionObserver(function () {}, {rootMargin: ${margin}, threshold: ${threshold}}); out(K, [o.rootMargin, JSON.stringify(o.thresholds), o.root]);`);
}
for (let i = 0; i < 6; i++) {
  const style = `width: ${10 + int(200)}px; height: ${10 + int(50)}px; margin-left: ${int(40)}px`;
  asyncCases.push(`var e = mk('div', '${cls(style)}'); body.append(e); var io = new IntersectionObserver(function (es, ob) {
  var x = es[0]; out(K, [es.length, x.isIntersecting, x.intersectionRatio, rc(x.boundingClientRect), x.target === e, ob === io]); io.disconnect(); }); io.observe(e);`);
}
for (let i = 0; i < 6; i++) {
  const style = `width: ${10 + int(200)}px; height: ${10 + int(50)}px`;
  asyncCases.push(`var e = mk('div', '${cls(style)}'); body.append(e); var ro = new ResizeObserver(function (es) {
  var x = es[0]; out(K, [es.length, x.contentRect.width, x.contentRect.height, x.borderBoxSize[0].inlineSize, x.borderBoxSize[0].blockSize, x.target === e]); ro.disconnect(); }); ro.observe(e);`);
}

const all = cases.concat(asyncCases);
const caseCount = all.length;
const page = `<!DOCTYPE html><html><head><meta charset="utf-8"><style>${rules.join("\n")}</style></head><body><script>${HELPERS}
${all.map((c, k) => `(function () { var K = ${k}; try { ${c} } catch (e) { out(K, ['error', e.name]); } })();`).join("\n")}
</script></body></html>`;

pageOut(setup, page);
// Both lay out at 800x600 without scroll bars; the observer cases get half a
// second after the load.
const { ours, theirs } = await runBoth({ tool, page, name: "cssom", toolArgs: ["--layout"],
  viewport: { width: 800, height: 600 }, extraArgs: ["--hide-scrollbars"], settle: 500 });
process.exit(compareCases({ ours, theirs, caseCount, floor, departuresFile: path.join(here, "departures.txt") }));
