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
  // Prototypes: the interface objects' prototype objects and their chains.
  "return [typeof Event.prototype, typeof Node.prototype, typeof HTMLElement.prototype, typeof Window.prototype].join()",
  "return [Event.prototype.constructor === Event, HTMLDivElement.prototype.constructor === HTMLDivElement, Object.getOwnPropertyNames(Event.prototype).indexOf('constructor') >= 0].join()",
  "return [HTMLDivElement.prototype.__proto__ === HTMLElement.prototype, HTMLElement.prototype.__proto__ === Element.prototype, Element.prototype.__proto__ === Node.prototype, Node.prototype.__proto__ === EventTarget.prototype, EventTarget.prototype.__proto__ === Object.prototype].join()",
  "return [MouseEvent.prototype.__proto__ === UIEvent.prototype, UIEvent.prototype.__proto__ === Event.prototype, KeyboardEvent.prototype.__proto__ === UIEvent.prototype, CustomEvent.prototype.__proto__ === Event.prototype, Event.prototype.__proto__ === Object.prototype].join()",
  "return [HTMLDocument.prototype.__proto__ === Document.prototype, Text.prototype.__proto__ === CharacterData.prototype, Window.prototype instanceof Object, HTMLVideoElement.prototype.__proto__ === HTMLMediaElement.prototype].join()",
  // Prototypes: nodes.
  "var d = document.createElement('div'); return [d.__proto__ === HTMLDivElement.prototype, Object.getPrototypeOf(d) === HTMLDivElement.prototype, d.constructor === HTMLDivElement, d['__proto__'] === HTMLDivElement.prototype].join()",
  "var s = document.createElement('section'), t = document.createTextNode('x'); return [s.__proto__ === HTMLElement.prototype, t.__proto__ === Text.prototype, t.constructor === Text, document.createElement('td').constructor === HTMLTableCellElement].join()",
  "return [document.__proto__ === HTMLDocument.prototype, document.constructor === HTMLDocument, window.__proto__ === Window.prototype, window.constructor === Window, document.body.constructor === HTMLBodyElement].join()",
  "var d = document.createElement('div'); return [d instanceof HTMLDivElement, d instanceof HTMLElement, d instanceof Element, d instanceof Node, d instanceof EventTarget, d instanceof HTMLSpanElement, document instanceof Document, window instanceof Window, document instanceof Window].join()",
  "var d = document.createElement('div'); Element.prototype.greet = function () { return 'hi ' + this.id }; d.id = 'x'; var r = [d.greet(), 'greet' in d, d.hasOwnProperty('greet'), typeof document.createTextNode('t').greet]; delete Element.prototype.greet; return r.join()",
  "HTMLElement.prototype.mark = 7; Node.prototype.deep = 8; var r = [document.createElement('p').mark, document.body.deep, document.deep, document.mark, window.deep]; delete HTMLElement.prototype.mark; delete Node.prototype.deep; return r.join()",
  "HTMLDivElement.prototype.only = 1; var r = [document.createElement('div').only, document.createElement('span').only]; delete HTMLDivElement.prototype.only; return r.join()",
  "var d = document.createElement('div'); var keys = []; for (var k in {a: 1}) keys.push(k); return [keys.join(), '__proto__' in d, d.__proto__ !== document.createElement('form').__proto__].join()",
  "var Old = Element; function E() {} E.prototype = Old.prototype; var d = document.createElement('div'); return [d instanceof E, d instanceof Old].join()",
  // Prototypes: events.
  "var e = document.createEvent('HTMLEvents'); return [e.__proto__ === Event.prototype, Object.getPrototypeOf(e) === Event.prototype, e instanceof Event, e instanceof MouseEvent, e.constructor === Event].join()",
  "var e = new MouseEvent('click'), k = new KeyboardEvent('keydown'), c = new CustomEvent('x', { detail: 3 }); return [e.__proto__ === MouseEvent.prototype, e instanceof UIEvent, e instanceof Event, k instanceof KeyboardEvent, k instanceof MouseEvent, c instanceof CustomEvent, c.detail, c.constructor === CustomEvent].join()",
  "Event.prototype.isLeft = function () { return this.type + '!' }; var e = document.createEvent('HTMLEvents'); e.initEvent('go', true, true); var keys = []; for (var k in {a: 1}) keys.push(k); var r = [e.isLeft(), new Event('x').isLeft(), keys.join(), 'isLeft' in e]; delete Event.prototype.isLeft; return r.join()",
  "var seen = ''; var d = document.createElement('div'); document.body.appendChild(d); d.addEventListener('click', function (e) { seen = [e instanceof MouseEvent, e instanceof Event].join() }); d.click(); d.remove(); return seen",
  // The window and the document: two objects.
  "document.x2 = 5; window.y2 = 6; var r = [window.x2, document.x2, document.y2, window.y2, y2, typeof x2]; delete document.x2; delete window.y2; return r.join()",
  "return [window === document, window == document, window.document === document, document.defaultView === window, window.window === window, self === window, document.defaultView === document].join()",
  "return [Object.prototype.toString.call(window), Object.prototype.toString.call(document), String(document.body.ownerDocument === document)].join()",
  "document.fnx = function () { return 'd' }; window.fnx = function () { return 'w' }; var r = [document.fnx(), window.fnx(), fnx()]; delete document.fnx; delete window.fnx; return r.join()",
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
