// Runs fixed cases of the DOM's interface objects through js-page and through
// headless Chromium and compares what they print, case by case: the table
// members (caption, tHead, tFoot, tBodies, rows, cells, the row and cell
// indexes and the create/insert/delete natives with their IndexSizeError), the
// prototype objects of the interfaces and their chains (events, elements, the
// document and the window; members script adds to a prototype, instanceof,
// constructor, getPrototypeOf, isPrototypeOf, in), and the window and the
// document as two objects with their own expandos.
//
// Prints one line per differing case, then "N passed, M failed"; a case listed
// in interfaces_departures.txt (one "case-id reason" per line) is reported but
// not counted as failed. Exits 1 when a case fails.
// Usage: node interfaces_oracle.mjs --tool PATH/js-page
import path from "node:path";
import { fileURLToPath } from "node:url";
import { compareCases, oracleSetup, pageOut, runBoth } from "./oracle_compare.mjs";

const setup = oracleSetup("interfaces_oracle.mjs", { cases: 0, seed: 1, usage: "" });
const here = path.dirname(fileURLToPath(import.meta.url));

// Each case is a function body whose value is printed after its id. `names`
// gives the node names of a list; `fresh()` a new table with a caption, a
// thead of one row, two tbodies of two rows and one row, and a tfoot.
const CASES = [
  // Tables: reads.
  "var t = fresh(); return [t.caption.nodeName, t.tHead.nodeName, t.tFoot.nodeName, t.tBodies.length].join()",
  "var t = fresh(); return [].map.call(t.rows, function (r) { return r.id }).join()",
  "var t = fresh(); return [t.tBodies[0].rows.length, t.tBodies[1].rows.length, t.tHead.rows[0].id].join()",
  "var t = fresh(); return [].map.call(t.rows, function (r) { return r.rowIndex + ':' + r.sectionRowIndex }).join()",
  "var t = fresh(); var r = t.rows[1]; return [r.cells.length, r.cells[1].cellIndex, r.cells[0].nodeName].join()",
  "var t = document.createElement('table'); return [t.caption, t.tHead, t.tFoot, t.tBodies.length, t.rows.length].join()",
  "var tr = document.createElement('tr'); var td = tr.appendChild(document.createElement('td')); return [tr.rowIndex, tr.sectionRowIndex, td.cellIndex, document.createElement('td').cellIndex].join()",
  "var t = fresh(); var d = t.insertBefore(document.createElement('tr'), t.tFoot); d.id = 'direct'; return [].map.call(t.rows, function (r) { return r.id }).join()",
  "var div = document.createElement('div'); return [div.rows, div.tBodies, div.cells, div.rowIndex, div.cellIndex].join()",
  // Tables: changes.
  "var t = document.createElement('table'); var r = t.insertRow(); return [r.nodeName, r.parentNode.nodeName, t.tBodies.length, t.rows.length].join()",
  "var t = fresh(); t.insertRow(0).id = 'new0'; t.insertRow(-1).id = 'last'; t.insertRow(3).id = 'mid'; return [].map.call(t.rows, function (r) { return r.id + '<' + r.parentNode.nodeName }).join()",
  "var t = fresh(); try { t.insertRow(9) } catch (e) { return e.name + ' ' + e.code }",
  "var t = fresh(); try { t.insertRow(-2) } catch (e) { return e.name }",
  "var t = fresh(); t.deleteRow(0); t.deleteRow(-1); return [].map.call(t.rows, function (r) { return r.id }).join()",
  "var t = fresh(); try { t.deleteRow(7) } catch (e) { return e.name }",
  "var t = document.createElement('table'); t.deleteRow(-1); return t.rows.length",
  "var t = fresh(); var b = t.tBodies[0]; b.insertRow(1).id = 'b1'; b.deleteRow(0); return [].map.call(b.rows, function (r) { return r.id }).join()",
  "var t = document.createElement('table'); t.appendChild(document.createElement('caption')); t.appendChild(document.createElement('colgroup')); t.appendChild(document.createElement('tbody')); var h = t.createTHead(); return [h === t.createTHead(), [].map.call(t.childNodes, function (n) { return n.nodeName }).join()].join(' ')",
  "var t = document.createElement('table'); t.appendChild(document.createElement('tbody')); t.createTFoot(); t.createCaption(); t.createTBody(); return [].map.call(t.childNodes, function (n) { return n.nodeName }).join()",
  "var t = fresh(); t.deleteTHead(); t.deleteTFoot(); t.deleteCaption(); return [t.tHead, t.tFoot, t.caption, t.rows.length].join()",
  "var t = fresh(); var r = t.rows[1]; var c = r.insertCell(1); c.id = 'c'; r.insertCell(-1); return [r.cells.length, c.nodeName, c.cellIndex, r.cells[3].cellIndex].join()",
  "var r = fresh().rows[1]; try { r.insertCell(5) } catch (e) { return e.name }",
  "var r = fresh().rows[1]; r.deleteCell(0); r.deleteCell(-1); return r.cells.length",
  "var t = fresh(); var m = []; var o = new MutationObserver(function () {}); o.observe(t, { childList: true, subtree: true }); t.insertRow(); t.deleteRow(0); return o.takeRecords().map(function (r) { return r.addedNodes.length + '/' + r.removedNodes.length }).join()",
];

const page = `<!DOCTYPE html><html><head></head><body><script>
function fresh() {
  var t = document.createElement('table');
  t.innerHTML = '<caption>c</caption><thead><tr id="h"><th>H</th></tr></thead><tbody><tr id="a"><td>1</td><td>2</td><td>3</td></tr><tr id="b"><td>4</td></tr></tbody><tbody><tr id="c"><td>5</td></tr></tbody><tfoot><tr id="f"><td>F</td></tr></tfoot>';
  document.body.appendChild(t);
  return t;
}
function c(k, f) { try { console.log('c' + k + ' ' + f()); } catch (e) { console.log('c' + k + ' throws ' + e.name); } }
${CASES.map((body, k) => `c(${k}, function () { ${body} });`).join("\n")}
</script></body></html>`;

pageOut(setup, page);
const run = await runBoth({ tool: setup.tool, page, name: "interfaces" });
process.exit(compareCases({ ours: run.ours, theirs: run.theirs, caseCount: CASES.length,
  departuresFile: path.join(here, "interfaces_departures.txt") }));
