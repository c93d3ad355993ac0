// Chromium as oracle for the window objects, over loopback: a generated page is
// served from an HTTP server on 127.0.0.1 (node's http module); headless
// Chromium loads it from there and js-page runs the same file with `--url` set to
// the same address. Both must print the same lines.
//
// The page prints document members (title, URL, charset, content type,
// doctype, collection lengths, currentScript, activeElement,
// implementation.createHTMLDocument); generated range cases on text and element
// containers (toString, clone, extract, delete, selectNode(Contents), collapse,
// the before/after setters, createContextualFragment) and selection cases
// (addRange, toString, type, anchor and focus, collapse, selectAllChildren,
// collapseToEnd, removeAllRanges, getRangeAt errors); then, one timer tick after
// each step, the location parts, the state as JSON and the growth of
// history.length over generated pushState/replaceState/back/forward/go
// sequences (relative URLs, states, pushes to other origins) with popstate
// listeners.
// The generator keeps to what this engine's simple ranges share with the DOM
// Standard: one container per range, boundaries set in order, offsets read
// before any content is removed, selections over inline text only.
// Usage: node window_oracle.mjs --tool PATH/js-page [--cases N] [--seed S] [--floor F]
// Prints differing lines, then "N passed, M failed" over the printed lines.
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";

import { oracleSetup, runBoth } from "../../core/oracle/oracle_compare.mjs";

const { tool, caseCount, floor, int, pick } = oracleSetup("window_oracle.mjs", { cases: 60, seed: 50 });

// Whether js-page answers addEventListener on the window; without it the
// popstate listeners are left out of both runs (and the run says so).
const probeDir = mkdtempSync(path.join(tmpdir(), "window-oracle-"));
writeFileSync(path.join(probeDir, "probe.js"), "console.log(typeof window.addEventListener);\n");
const probe = spawnSync(tool, [path.join(probeDir, "probe.js")], { encoding: "utf8" });
rmSync(probeDir, { recursive: true, force: true });
const listeners = probe.stdout.trim() === "function";
if (!listeners) console.log("note: js-page has no window.addEventListener; popstate listeners left out");

const WORDS = ["ab", "cde", "fghi", "j", "klmno"];
function inline() {
  const parts = [];
  const n = 2 + int(3);
  for (let i = 0; i < n; i++) {
    const w = pick(WORDS) + i;
    parts.push(pick(["t", "b", "i"]) === "t" ? w : `<${pick(["b", "i"])}>${w}</${pick(["b", "i"]) && "b"}>`);
  }
  return parts.join("").replace(/<i>([^<]*)<\/b>/g, "<i>$1</i>");
}

// Range and selection cases: each case fills its own container and prints
// lines prefixed by its id.
function rangeCase(k) {
  const html = inline();
  const kind = int(9);
  const body = [];
  body.push(`var c = box(${JSON.stringify(html)}), r = document.createRange(), n = c.childNodes.length;`);
  if (kind === 0) {
    body.push("var t = firstText(c), L = t.data.length;");
    body.push(`var a = ${int(3)} % L, e = Math.min(L, a + ${1 + int(4)});`);
    body.push("r.setStart(t, a); r.setEnd(t, e);");
    body.push("p(r.toString(), r.startOffset, r.endOffset, r.collapsed, r.commonAncestorContainer === t);");
    body.push("var f = r.cloneContents(); p(f.nodeType, f.childNodes.length, f.textContent);");
    body.push(pick(["r.deleteContents();", "var x = r.extractContents(); p(x.textContent);"]));
    body.push("p(t.data, c.textContent);");
  } else if (kind === 1) {
    body.push(`var a = ${int(3)} % (n + 1), e = Math.min(n, a + ${int(3)});`);
    body.push("r.setStart(c, a); r.setEnd(c, e); p(r.toString(), r.collapsed);");
    body.push("var f = r.cloneContents(); p(f.childNodes.length, f.textContent);");
    body.push(pick(["r.deleteContents();", "var x = r.extractContents(); p(x.childNodes.length, x.textContent);"]));
    body.push("p(c.innerHTML);");
  } else if (kind === 2) {
    body.push("r.selectNodeContents(c); p(r.startOffset, r.endOffset, r.toString(), r.startContainer === c);");
    body.push("var t = firstText(c); r.selectNodeContents(t); p(r.endOffset, r.toString());");
  } else if (kind === 3) {
    body.push(`var i = ${int(3)} % n; r.selectNode(c.childNodes[i]);`);
    body.push("p(r.startContainer === c, r.startOffset, r.endOffset, r.toString());");
  } else if (kind === 4) {
    // The end never goes before the start (this engine's ranges do not reorder).
    const start = pick(["StartBefore", "StartAfter"]);
    const end = pick(["EndAfter", "EndBefore"]);
    const gap = start === "StartAfter" && end === "EndBefore" ? 1 : 0;
    body.push(`var i = ${int(3)} % n, j = Math.min(n - 1, i + ${int(3)});`);
    body.push(`r.set${start}(c.childNodes[i]);`);
    body.push(`if (${gap} && j < i + 1) r.setEndAfter(c.childNodes[j]); else r.set${end}(c.childNodes[j]);`);
    body.push("p(r.startOffset, r.endOffset, r.collapsed, r.startOffset <= r.endOffset ? r.toString() : '-');");
  } else if (kind === 5) {
    body.push("r.selectNodeContents(c);");
    body.push(`r.collapse(${pick(["true", "false", ""])}); p(r.startOffset, r.endOffset, r.collapsed);`);
  } else if (kind === 6) {
    body.push(`r.setStart(c, 0); var f = r.createContextualFragment(${JSON.stringify(inline())});`);
    body.push("p(f.nodeType, f.childNodes.length, f.textContent, f.firstChild.nodeName);");
  } else if (kind === 7) {
    body.push("getSelection().removeAllRanges(); r.selectNodeContents(c); getSelection().addRange(r); var s = getSelection();");
    body.push("p(s.rangeCount, s.type, s.isCollapsed, s.toString(), s.anchorNode === c, s.anchorOffset, s.focusOffset);");
    body.push(`s.${pick(["collapseToEnd", "collapseToStart"])}(); s = getSelection(); p(s.type, s.anchorOffset, s.focusOffset, s.anchorNode === c);`);
    body.push("s.removeAllRanges(); s = getSelection(); p(s.rangeCount, s.type); try { s.getRangeAt(0); } catch (e) { p(e.name); }");
  } else {
    body.push("getSelection().removeAllRanges(); getSelection().selectAllChildren(c); var s = getSelection();");
    body.push("p(s.type, s.toString(), s.anchorOffset, s.focusOffset, s.focusNode === c);");
    body.push("try { s.getRangeAt(1); } catch (e) { p(e.name); } p(s.getRangeAt(0).toString());");
    body.push("var t = firstText(c); s.collapse(t, Math.min(2, t.data.length)); s = getSelection(); p(s.type, s.anchorOffset, s.focusNode === t, s.isCollapsed);");
  }
  return `run(${k}, function (p) { ${body.join(" ")} });`;
}

// A history sequence over the entries this page makes (the generator never
// moves before the first of them, and never calls go(0), which reloads).
function historySteps(port) {
  const urls = ["x", "../y/z", "?q=1", "#h", "/abs/p?a=b#c", "./w?v", "/app/page.html"];
  const other = [`http://localhost:${port}/app/page.html`, `https://127.0.0.1:${port}/`, "http://127.0.0.2/"];
  const steps = [];
  let length = 1;
  let index = 0;
  for (let i = 0; i < 24; i++) {
    const choice = int(10);
    if (choice < 3) {
      steps.push(`history.pushState(${JSON.stringify({ n: i })}, '', ${JSON.stringify(pick(urls))});`);
      length = index + 2;
      index++;
    } else if (choice < 4) {
      steps.push(`history.replaceState(${JSON.stringify([i])}, '', ${JSON.stringify(pick(urls))});`);
    } else if (choice < 5) {
      steps.push(`try { history.pushState(1, '', ${JSON.stringify(pick(other))}); } catch (e) { log('h throws ' + e.name + ' ' + e.code); }`);
    } else if (choice < 6 && index > 0) {
      steps.push("history.back();");
      index--;
    } else if (choice < 7) {
      steps.push("history.forward();");
      if (index + 1 < length) index++;
    } else if (choice < 9) {
      let d = int(5) - 2;
      if (d === 0) d = 1;
      if (index + d < 0) d = -index || 1;
      steps.push(`history.go(${d});`);
      if (index + d >= 0 && index + d < length) index += d;
    } else {
      steps.push("history.pushState(undefined, '');");
      length = index + 2;
      index++;
    }
  }
  return steps;
}

function page(port) {
  const cases = [];
  for (let k = 0; k < caseCount; k++) cases.push(rangeCase(k));
  return `<!DOCTYPE html>
<html><head><title>Window oracle</title><link rel=stylesheet href=a.css></head>
<body><img><img><form></form><a href=x>a</a><a name=n>n</a><embed><div id=boxes></div>
<script id=main>
var log = function (s) { console.log(s); };
log('currentScript ' + (document.currentScript && document.currentScript.id));
log('doc ' + [JSON.stringify(document.title), document.URL, document.characterSet, document.contentType,
  document.doctype.nodeName, document.images.length, document.forms.length, document.links.length,
  document.anchors.length, document.embeds.length, document.scripts.length, document.activeElement.nodeName,
  location.origin, location.host, location.pathname].join(' '));
var made = document.implementation.createHTMLDocument('made');
log('made ' + made.nodeType + ' ' + made.title + ' ' + made.body.nodeName);
var boxes = null; for (var i = 0; i < document.body.childNodes.length; i++) if (document.body.childNodes[i].id === 'boxes') boxes = document.body.childNodes[i];
function box(html) { var d = document.createElement('div'); boxes.appendChild(d); d.innerHTML = html; return d; }
function firstText(n) { while (n && n.nodeType !== 3) n = n.firstChild; return n; }
function run(k, f) {
  var lines = [];
  try { f(function () { lines.push(Array.prototype.slice.call(arguments).join(' ')); }); }
  catch (e) { lines.push('threw ' + e.name); }
  for (var i = 0; i < lines.length; i++) log('c' + k + ' ' + lines[i]);
}
${cases.join("\n")}
var L0 = history.length;
${listeners ? "window.addEventListener('popstate', function (e) { log('pop ' + JSON.stringify(e.state) + ' ' + location.pathname + location.search + location.hash); });" : ""}
var steps = [${historySteps(port).map((s) => `function () { ${s} }`).join(",\n")}];
function state() {
  log('h ' + [location.pathname, location.search, location.hash, JSON.stringify(history.state),
    history.length - L0].join(' '));
}
function step(i) {
  state();
  if (i >= steps.length) { log('done'); return; }
  steps[i]();
  // Chromium traverses its history asynchronously: moves get a longer tick.
  setTimeout(function () { step(i + 1); }, /history\.(back|forward|go)/.test(String(steps[i])) ? 250 : 30);
}
setTimeout(function () { step(0); }, 0);
</script></body></html>
`;
}

const server = createServer();
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const port = server.address().port;
const html = page(port);
server.on("request", (req, res) => {
  if (req.url.startsWith("/app/a.css")) {
    res.writeHead(200, { "Content-Type": "text/css" });
    res.end("");
  } else if (req.url.startsWith("/app/page.html")) {
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    res.end(html);
  } else {
    res.writeHead(404);
    res.end();
  }
});
const address = `http://127.0.0.1:${port}/app/page.html`;

// js-page runs the file as if loaded from the address; Chromium loads it from
// the server and runs until the page logs "done" (at most 30 seconds).
const { ours: oursLines, theirs: theirLines } = await runBoth({ tool, page: html, name: "window",
  toolArgs: ["--url", address], url: address, logOnly: true, until: "done", timeout: 30000 });
server.close();

let passed = 0;
let failed = 0;
const n = Math.max(oursLines.length, theirLines.length);
for (let i = 0; i < n; i++) {
  if (oursLines[i] === theirLines[i]) {
    passed++;
    continue;
  }
  failed++;
  console.log(`line ${i} differs:\n  ours:   ${oursLines[i]}\n  chrome: ${theirLines[i]}`);
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed > 0 || passed < floor || !oursLines.includes("done") ? 1 : 0);
