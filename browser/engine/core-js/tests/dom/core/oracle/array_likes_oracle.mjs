// Runs fixed cases of calls with DOM collections through js-page and through
// headless Chromium and compares what they print, case by case: `apply`,
// `Reflect.apply` and spread calls with live HTMLCollections and NodeLists as
// argument lists, and the array methods called on them (the way jQuery's
// selector engine and jQuery UI gather elements by tag and class).
//
// Prints one line per differing case, then "N passed, M failed"; a case listed
// in array_likes_departures.txt (one "case-id reason" per line) is reported but
// not counted as failed. Exits 1 when a case fails.
// Usage: node array_likes_oracle.mjs --tool PATH/js-page
import path from "node:path";
import { fileURLToPath } from "node:url";
import { compareCases, oracleSetup, pageOut, runBoth } from "./oracle_compare.mjs";

const setup = oracleSetup("array_likes_oracle.mjs", { cases: 0, seed: 1, usage: "" });
const here = path.dirname(fileURLToPath(import.meta.url));

// Each case is a function body whose value is printed after its id.
const CASES = [
  "var r = []; Array.prototype.push.apply(r, tds); return r.length + ' ' + r[1].textContent",
  "var r = [0]; r.push.apply(r, document.getElementsByClassName('a')); return r.length + ' ' + r[3].nodeName",
  "return Math.max.apply(null, [].map.call(tds, function (td) { return +td.textContent }))",
  "return [].slice.call(as).map(function (n) { return n.nodeName }).join(',')",
  "return [].slice.call(tds, 1).length + ' ' + [].slice.call(document.querySelectorAll('p')).length",
  "return Array.prototype.filter.call(as, function (n) { return n.nodeName === 'TD' }).length",
  "return [].indexOf.call(tds, tds[1]) + ' ' + [].join.call(tds, '|')",
  "function n() { return arguments.length } return n.apply(null, document.getElementsByTagName('p')) + ' ' + Reflect.apply(n, null, tds)",
  "return Array.from(tds, function (t) { return t.className }).join(';')",
  "var s = 0; Array.prototype.forEach.call(document.querySelectorAll('td'), function (t) { s += +t.textContent }); return s",
  "return [].concat.call([], [].slice.call(tds)).length + ' ' + Object.prototype.toString.call(tds)",
  "var o = {length: 0}; [].push.apply(o, document.body.childNodes); return (o.length === document.body.childNodes.length) + ' ' + Object.keys(o).length",
  "function n() { return arguments.length } return n(...tds) + ' ' + Math.max(...[].map.call(tds, function (t) { return +t.textContent }))",
  "return [].some.call(tds, function (t) { return t.className === 'b a' }) + ' ' + [].reduce.call(tds, function (a, t) { return a + t.textContent }, '')",
  "function J() {} J.prototype = {length: 0, push: [].push, slice: [].slice}; var j = new J(); j.push.apply(j, tds); return j.length + ' ' + j.slice(1)[0].textContent + ' ' + j.hasOwnProperty('length')",
  "var live = document.getElementsByTagName('i'); var before = [].slice.call(live).length; document.body.appendChild(document.createElement('i')); return before + ' ' + [].slice.call(live).length + ' ' + live.length",
];

const page = `<!DOCTYPE html><html><head></head><body><table><tr><td class="a">1</td><td class="b a">2</td><td>3</td></tr></table><p class="a">x</p><p>y</p><script>
var tds = document.getElementsByTagName('td'), as = document.getElementsByClassName('a');
function c(k, f) { try { console.log('c' + k + ' ' + f()); } catch (e) { console.log('c' + k + ' throws ' + e.name); } }
${CASES.map((body, k) => `c(${k}, function () { ${body} });`).join("\n")}
</script></body></html>`;

pageOut(setup, page);
const run = await runBoth({ tool: setup.tool, page, name: "array-likes" });
process.exit(compareCases({ ours: run.ours, theirs: run.theirs, caseCount: CASES.length,
  departuresFile: path.join(here, "array_likes_departures.txt") }));
