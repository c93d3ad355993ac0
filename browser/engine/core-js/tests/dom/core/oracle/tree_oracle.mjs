// Runs generated tree-editing scripts in one page through js-page and through
// headless Chromium and compares what they print, case by case.
//
// Each case builds a small tree under a container of the page and edits it:
// creation, every insertion and removal method, moves, cloning, normalize,
// splitText, comparisons, the childList records of a subtree observer, cycle
// and name errors. It prints the container's markup and text, node names and
// counts, method results and error names and codes, and record summaries.
// The generator keeps away from the engine's deliberate departures from the
// DOM Standard: records are only taken where no attached node moves (a move
// would also be reported by the old parent), normalize and splitText run
// unobserved, references are always children, replaceChildren gets nodes only,
// positions are only compared between connected nodes and cycles are tried
// with one node at a time.
//
// Prints one line per differing case, then "N passed, M failed"; a case listed
// in departures.txt (one "case-id reason" per line) is reported but not
// counted as failed. Exits 1 when a case fails or fewer than --floor pass.
// Usage: node tree_oracle.mjs --tool PATH/js-page [--cases N] [--seed S] [--floor F] [--show LINES]
// (--page-out FILE only writes the generated page.)
import path from "node:path";
import { fileURLToPath } from "node:url";
import { compareCases, oracleSetup, pageOut, runBoth } from "./oracle_compare.mjs";

const setup = oracleSetup("tree_oracle.mjs", { cases: 300, seed: 46 });
const { opt, tool, caseCount, floor, pick, int } = setup;
const here = path.dirname(fileURLToPath(import.meta.url));

const TAGS = ["div", "span", "p", "b", "i", "section", "ul", "li"];

// The page's helpers: element creation in the HTML namespace, a short name of
// a node, the node count of a subtree, and removal through the interpreter's
// own methods when it has them.
const HELPERS = `
var NS = 'http://www.w3.org/1999/xhtml';
var body = document.lastChild.lastChild;
var seed = body.firstChild;
var serial = 0;
function mk(tag) { return document.createElementNS(NS, tag); }
function tx() { return document.createTextNode('t' + (serial++)); }
function cm() { return document.createComment('c' + (serial++)); }
function fr(k) { var f = document.createDocumentFragment(); for (var i = 0; i < k; i++) f.append(i % 2 ? tx() : mk('em')); return f; }
var INTRINSICS = (function () { try { var d = mk('div'); var c = mk('i'); d.appendChild(c); d.removeChild(c); c.remove(); return d.childNodes.length === 0; } catch (e) { return false; } })();
function app(p, c) { return INTRINSICS ? p.appendChild(c) : p.insertBefore(c, null); }
function rmc(p, c) { return INTRINSICS ? p.removeChild(c) : p.__removeChildOld(c); }
function rm(c) { if (INTRINSICS) c.remove(); else c.replaceWith(); }
function nm(n) { return n === null ? 'null' : n.nodeName; }
function count(n) { var k = 1; for (var i = 0; i < n.childNodes.length; i++) k += count(n.childNodes[i]); return k; }
function elems(root) { var out = [root]; for (var i = 0; i < out.length; i++) { var c = out[i].childNodes; for (var j = 0; j < c.length; j++) if (c[j].nodeType === 1) out.push(c[j]); } return out; }
function texts(root) { var out = []; var st = [root]; while (st.length) { var n = st.pop(); if (n.nodeType === 3) out.push(n); var c = n.childNodes; for (var j = c.length - 1; j >= 0; j--) st.push(c[j]); } return out; }
function summary(recs) { return recs.map(function (r) { return r.type + ':' + nm(r.target) + '+' + Array.prototype.map.call(r.addedNodes, nm).join(',') + '-' + Array.prototype.map.call(r.removedNodes, nm).join(','); }).join(' '); }
function err(e) { return 'error ' + e.name + ' ' + e.code; }
`;

// One step of an unobserved case over the container `r`: free moves allowed.
function freeStep(k) {
  const a = int(1000), b = int(1000), t = pick(TAGS);
  const steps = [
    `{ var es = elems(r); var p = es[${a} % es.length]; p.append(mk('${t}'), tx()); }`,
    `{ var es = elems(r); var p = es[${a} % es.length]; p.prepend(tx(), mk('${t}'), tx()); }`,
    `{ var es = elems(r); var x = es[${a} % es.length]; if (x !== r) x.before(mk('${t}'), tx()); }`,
    `{ var es = elems(r); var x = es[${a} % es.length]; if (x !== r) x.after(tx(), mk('${t}')); }`,
    `{ var es = elems(r); var x = es[${a} % es.length]; if (x !== r) x.replaceWith(mk('${t}'), tx()); }`,
    `{ var es = elems(r); var p = es[${a} % es.length]; p.replaceChildren(mk('${t}'), fr(${1 + (b % 3)})); }`,
    `{ var es = elems(r); var p = es[${a} % es.length]; var kids = p.childNodes; var ref = kids.length ? kids[${b} % kids.length] : null; console.log('c${k} ib', nm(p.insertBefore(mk('${t}'), ref))); }`,
    `{ var es = elems(r); var p = es[${a} % es.length]; var kids = p.childNodes; if (kids.length) console.log('c${k} rc', nm(p.replaceChild(fr(2), kids[${b} % kids.length]))); }`,
    `{ var es = elems(r); var p = es[${a} % es.length]; app(p, fr(${b % 4})); }`,
    // Moves: an element of the tree goes somewhere else in it (never into itself).
    `{ var es = elems(r); var x = es[${a} % es.length], p = es[${b} % es.length]; if (x !== r && !x.contains(p)) app(p, x); }`,
    `{ var es = elems(r); var x = es[${a} % es.length], y = es[${b} % es.length]; if (x !== r && y !== r && !x.contains(y)) y.after(x); }`,
    `{ var es = elems(r); var x = es[${a} % es.length], y = es[${b} % es.length]; if (x !== r && y !== r && !x.contains(y) && !y.contains(x)) x.before(y, tx()); }`,
    `{ var es = elems(r); var p = es[${a} % es.length]; var kids = p.childNodes; if (kids.length > 1) p.prepend(kids[kids.length - 1], kids[0]); }`,
    // Removals.
    `{ var es = elems(r); var x = es[${a} % es.length]; if (x !== r) rm(x); }`,
    `{ var es = elems(r); var p = es[${a} % es.length]; var kids = p.childNodes; if (kids.length) console.log('c${k} rmc', nm(rmc(p, kids[${b} % kids.length]))); }`,
    `{ var es = elems(r); var x = es[${a} % es.length]; if (x !== r) x.replaceWith(); }`,
    // Cycles and names.
    `{ var es = elems(r); var x = es[${a} % es.length], p = es[${b} % es.length]; if (x.contains(p)) { try { app(p, x); console.log('c${k} no error'); } catch (e) { console.log('c${k}', err(e)); } } }`,
    `{ var es = elems(r); var x = es[${a} % es.length], p = es[${b} % es.length]; if (x.contains(p)) { try { p.append(x); console.log('c${k} no error'); } catch (e) { console.log('c${k}', err(e)); } } }`,
    `{ var es = elems(r); var x = es[${a} % es.length], p = es[${b} % es.length]; if (x.contains(p)) { try { p.insertBefore(x, p.firstChild); console.log('c${k} no error'); } catch (e) { console.log('c${k}', err(e)); } } }`,
    `{ try { r.append(r); } catch (e) { console.log('c${k}', err(e)); } }`,
    `{ try { document.createElementNS(NS, ${JSON.stringify(pick(["", "1a", "a b", "<x", "x>y", "a/b", "-x"]))}); console.log('c${k} made'); } catch (e) { console.log('c${k}', err(e)); } }`,
    // Copies, text and comparisons.
    `{ var es = elems(r); var x = es[${a} % es.length]; var c = x.cloneNode(${b % 2 === 0}); console.log('c${k} clone', c.isEqualNode(x), c.isSameNode(x), count(c)); if (x !== r) x.after(c); }`,
    `{ var c = seed.cloneNode(true); r.append(c); console.log('c${k} seed', c.outerHTML, seed.isEqualNode(c)); }`,
    `{ var es = elems(r); es[${a} % es.length].normalize(); }`,
    `{ var ts = texts(r); if (ts.length) { var t = ts[${a} % ts.length]; var n = t.splitText(${b} % (t.data.length + 1)); console.log('c${k} split', t.data, n.data, nm(n.parentNode)); } }`,
    `{ var es = elems(r); var x = es[${a} % es.length], y = es[${b} % es.length]; console.log('c${k} cmp', x.contains(y), y.contains(x), x.compareDocumentPosition(y), x.isEqualNode(y), x.isSameNode(y)); }`,
    `{ r.append(cm()); var es = elems(r); console.log('c${k} names', es.map(nm).join(','), r.childNodes.length, r.firstChild ? nm(r.firstChild.nextSibling) : '-'); }`,
  ];
  return pick(steps);
}

// One step of an observed case: only fresh nodes are inserted, so the records
// are those of the DOM Standard.
function observedStep(k) {
  const a = int(1000), b = int(1000), t = pick(TAGS);
  const steps = [
    `{ var es = elems(r); es[${a} % es.length].append(mk('${t}'), tx()); }`,
    `{ var es = elems(r); es[${a} % es.length].prepend(tx(), tx()); }`,
    `{ var es = elems(r); var x = es[${a} % es.length]; if (x !== r) x.before(mk('${t}')); }`,
    `{ var es = elems(r); var x = es[${a} % es.length]; if (x !== r) x.after(tx(), mk('${t}')); }`,
    `{ var es = elems(r); var x = es[${a} % es.length]; if (x !== r) x.replaceWith(mk('${t}'), tx()); }`,
    `{ var es = elems(r); var p = es[${a} % es.length]; if (!p.firstChild) p.replaceChildren(mk('${t}'), fr(2)); }`,
    `{ var es = elems(r); var p = es[${a} % es.length]; var kids = p.childNodes; p.insertBefore(fr(${1 + (b % 3)}), kids.length ? kids[${b} % kids.length] : null); }`,
    `{ var es = elems(r); var p = es[${a} % es.length]; var kids = p.childNodes; if (kids.length) p.replaceChild(mk('${t}'), kids[${b} % kids.length]); }`,
    `{ var es = elems(r); app(es[${a} % es.length], mk('${t}')); }`,
    `{ var es = elems(r); var x = es[${a} % es.length]; if (x !== r) rm(x); }`,
    `{ var es = elems(r); var p = es[${a} % es.length]; var kids = p.childNodes; if (kids.length) rmc(p, kids[${b} % kids.length]); }`,
    `{ var es = elems(r); var x = es[${a} % es.length]; if (x !== r) x.replaceWith(); }`,
  ];
  return pick(steps);
}

function makeCase(k) {
  const observed = k % 3 === 2;
  const lines = [`(function () { var r = mk('div'); body.append(r); r.append(mk('p'), tx(), mk('div'));`];
  lines.push(`elems(r)[2].append(tx(), mk('b'));`);
  if (observed) lines.push(`var mo = new MutationObserver(function () {}); mo.observe(r, {childList: true, subtree: true});`);
  const n = 3 + int(6);
  for (let i = 0; i < n; i++) lines.push(observed ? observedStep(k) : freeStep(k));
  if (observed) lines.push(`console.log('c${k} records', summary(mo.takeRecords())); mo.disconnect();`);
  lines.push(`console.log('c${k} html', r.outerHTML); console.log('c${k} text', r.textContent, count(r), r.childNodes.length);`);
  lines.push(`rm(r); })();`);
  return `try { ${lines.join("\n")} } catch (e) { console.log('c${k} uncaught', e.name, e.message); }`;
}

const cases = [];
for (let k = 0; k < caseCount; k++) cases.push(makeCase(k));
const page = `<!DOCTYPE html><html><head></head><body><div id="seed" data-a="1" title="x &amp; y"><b class="k">s</b><!--m--></div><script>
${HELPERS}
${cases.join("\n")}
</script></body></html>`;

pageOut(setup, page);
const { ours, theirs } = await runBoth({ tool, page, name: "tree" });
process.exit(compareCases({ ours, theirs, caseCount, floor, departuresFile: path.join(here, "departures.txt"),
  show: Number(opt("--show", "0")) }));
