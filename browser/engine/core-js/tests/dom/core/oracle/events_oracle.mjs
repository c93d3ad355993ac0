// Runs generated event scripts in one page through js-page and through headless
// Chromium and compares what they print, case by case.
//
// Each case builds a nested path of elements and registers listeners with
// options from the third-argument table (booleans, numbers, strings, option
// objects with capture and once, abort signals), duplicates, removals,
// handleEvent objects, an onclick slot and throwing listeners; it dispatches
// events with and without bubbles and cancelable, calls click(), stops and
// prevents, aborts controllers with reasons, and prints what ran, the
// dispatchEvent results and the abort state. Fixed cases add the dialog
// results and the inline handlers of the page's markup: a malformed attribute
// next to working ones and an element whose "data-tv-oc" the markup pre-sets.
//
// The generator keeps away from the engine's deliberate departures: events
// are dispatched at the deepest node, which gets no capturing listener (the
// target's listeners run in registration order), "bubbles" is a boolean (only
// true bubbles), a controller aborts at most once (a second abort here
// replaces the reason), and an event
// object's own property list, its currentTarget after the dispatch, the click()
// result, an abort signal's default reason and the "on..." members of inline
// handlers wired at load (listeners here, not handler slots) are never printed, and thrown errors carry their case in the message
// (Chromium reports them as page errors, js-page as "Uncaught ..." console
// lines). The dialogs' console lines and syntax-error reports are not compared.
//
// Prints one line per differing case, then "N passed, M failed"; a case listed
// in events_departures.txt (one "case-id reason" per line) is reported but not
// counted as failed. Exits 1 when a case fails or fewer than --floor pass.
// Usage: node events_oracle.mjs --tool PATH/js-page [--cases N] [--seed S] [--floor F]
import path from "node:path";
import { fileURLToPath } from "node:url";
import { compareCases, oracleSetup, pageOut, runBoth } from "./oracle_compare.mjs";

const setup = oracleSetup("events_oracle.mjs", { cases: 200, seed: 48 });
const { tool, caseCount, floor, pick, int } = setup;
const here = path.dirname(fileURLToPath(import.meta.url));

const TYPES = ["x", "y", "click"];
// Third arguments: none, and the rows of the capture table.
const OPTIONS = ["", ", true", ", false", ", 0", ", 1", ", NaN", ", ''", ", 'a'", ", null", ", undefined",
  ", {capture: true}", ", {capture: false}", ", {once: true}", ", {capture: true, once: true}", ", {capture: 1}",
  ", {}", ", SIG"];
// The same without capture, for the target node: this engine runs the target's
// listeners in registration order whatever their capture flag.
const TARGET_OPTIONS = ["", ", false", ", 0", ", NaN", ", ''", ", null", ", undefined", ", {capture: false}",
  ", {once: true}", ", {}", ", SIG"];

const HELPERS = `
var body = document.lastChild.lastChild;
function mk(tag) { return document.createElement(tag); }
function nm(n) { return n === null || n === undefined ? String(n) : n.nodeName + (n.id ? '#' + n.id : ''); }
function $(id) { var st = [document]; while (st.length) { var n = st.pop(); if (n.nodeType === 1 && n.id === id) return n; var c = n.childNodes; for (var j = c.length - 1; j >= 0; j--) st.push(c[j]); } return null; }
`;

// One listener body: what it logs and what it may do to the event.
// The click event of click() has no stopImmediatePropagation in this engine,
// so click listeners never call it.
function listenerBody(k, label, type) {
  const act = pick(["", "", "", "e.stopPropagation();", type === "click" ? "" : "e.stopImmediatePropagation();",
    "e.preventDefault();", `throw new Error('c${k} thrown ${label}');`]);
  return `function (e) { log.push('${label}' + ':' + e.eventPhase + ':' + nm(e.currentTarget) + ':' + nm(e.target) + ':' + (this === e.currentTarget)); ${act} }`;
}

function makeCase(k) {
  const depth = 2 + int(4);
  const lines = [`(function () { var log = []; var C = new AbortController(); var SIG = {signal: C.signal};`];
  lines.push(`var nodes = [mk('div')]; body.appendChild(nodes[0]); nodes[0].id = 'r${k}';`);
  lines.push(`for (var i = 1; i < ${depth}; i++) { var n = mk(i % 2 ? 'span' : 'p'); n.id = 'n' + i; nodes[i - 1].appendChild(n); nodes.push(n); }`);
  lines.push(`var fns = [];`);
  const listeners = 3 + int(6);
  for (let i = 0; i < listeners; i++) {
    const node = int(depth);
    const type = pick(TYPES);
    const roll = int(10);
    const options = node === depth - 1 ? TARGET_OPTIONS : OPTIONS;
    if (roll < 6) {
      lines.push(`fns[${i}] = ${listenerBody(k, "L" + i, type)}; nodes[${node}].addEventListener('${type}', fns[${i}]${pick(options)});`);
    } else if (roll === 6) {
      lines.push(`fns[${i}] = {handleEvent: function (e) { log.push('H${i}:' + e.eventPhase + ':' + (this === fns[${i}])); }}; nodes[${node}].addEventListener('${type}', fns[${i}]${pick(options)});`);
    } else if (roll === 7 && i > 0) {
      // A duplicate or a removal of an earlier listener.
      const j = int(i);
      const what = pick([`addEventListener('${type}', fns[${j}])`, `removeEventListener('${type}', fns[${j}])`,
        `removeEventListener('${type}', fns[${j}], true)`, `removeEventListener('${type}', fns[${j}], {capture: true})`,
        node === depth - 1 ? `removeEventListener('${type}', fns[${j}], false)` : `addEventListener('${type}', fns[${j}], true)`]);
      lines.push(`if (fns[${j}]) nodes[${node}].${what};`);
    } else if (roll === 8) {
      lines.push(`nodes[${node}].onclick = ${listenerBody(k, "S" + i, "click")};`);
    } else {
      const flags = node === depth - 1 ? ["", ", once: true"] : ["", ", capture: true", ", once: true"];
      lines.push(`nodes[${node}].addEventListener('${type}', ${listenerBody(k, "A" + i, type)}, {signal: C.signal${pick(flags)}});`);
    }
  }
  const dispatches = 2 + int(4);
  let aborted = false;
  for (let d = 0; d < dispatches; d++) {
    const target = depth - 1;
    const roll = int(8);
    if (roll === 0) {
      lines.push(`nodes[${target}].click(); console.log('c${k} click', log.join(' ')); log = [];`);
    } else if (roll === 1 && !aborted) {
      aborted = true;
      lines.push(`C.abort(${pick(["'why'", "42", "{code: 1}"])}); console.log('c${k} abort', C.signal.aborted, typeof C.signal.reason); try { C.signal.throwIfAborted(); } catch (err) { console.log('c${k} threw', typeof err); }`);
    } else if (roll === 2 && d > 0) {
      lines.push(`nodes[${target}].onclick = null; console.log('c${k} slot', nodes[${target}].onclick);`);
    } else {
      const type = pick(TYPES);
      const init = pick(["", "{bubbles: true}", "{cancelable: true}", "{bubbles: true, cancelable: true}"]);
      lines.push(`var ev = new ${pick(["Event", "CustomEvent", "MouseEvent"])}('${type}'${init ? ", " + init : ""}); var res = nodes[${target}].dispatchEvent(ev); console.log('c${k} ${type}', res, ev.defaultPrevented, ev.eventPhase, nm(ev.target), log.join(' ')); log = [];`);
    }
  }
  lines.push(`nodes[0].remove(); })();`);
  return `try { ${lines.join("\n")} } catch (e) { console.log('c${k} uncaught', e.name, e.message); }`;
}

// Fixed cases after the generated ones: abort signals, dialogs and the
// inline handlers of the markup.
const FIXED = [
  `{ var s = AbortSignal.abort('r'); console.log('cF0 abort', s.aborted, s.reason);
     try { s.throwIfAborted(); } catch (e) { console.log('cF0 thrown', e); }
     var t = new AbortController(); t.abort(); try { t.signal.throwIfAborted(); } catch (e) { console.log('cF0 thrown', e.name, e.message); }
     var n = 0, d = mk('b'); body.appendChild(d);
     d.addEventListener('x', function () { n++; }, {signal: AbortSignal.abort()}); d.dispatchEvent(new Event('x'));
     console.log('cF0 pre-aborted', n, AbortSignal.timeout(10).aborted); }`,
  `{ console.log('cF1 dialogs', alert('a'), confirm('b'), prompt('c', 'd')); }`,
  `{ $('ib1').click(); $('ib2').click(); $('pre').click(); $('ib3').dispatchEvent(new Event('mouseover'));
     console.log('cF2 done'); }`,
];

const cases = [];
for (let k = 0; k < caseCount; k++) cases.push(makeCase(k));
const page = `<!DOCTYPE html><html><head></head><body><div id="inline"><button id="ib1" onclick="(">1</button><button id="ib2" onclick="console.log('cF2 ib2', this.id, event.type)">2</button><p id="pre" data-tv-oc="0">p</p><i id="ib3" onmouseover="console.log('cF2 ib3', event.type)" onclick="console.log('cF2 ib3 click')">3</i></div><script>
${HELPERS}
${cases.join("\n")}
${FIXED.join("\n")}
</script></body></html>`;

pageOut(setup, page);
// Chromium's page errors are lines too ("Uncaught Error: c12 thrown ...").
const run = await runBoth({ tool, page, name: "events", pageErrors: true });
// Lines by the case named in them ("c12 ...", "Uncaught Error: c12 thrown ...").
const keyOf = (line) => /\bc(\d+|F\d+) /.exec(line)?.[1];
// The reports this comparison leaves out: dialog lines and syntax errors.
const ignored = (line) => /^(\[alert\] |\[confirm dismissed\] |\[prompt dismissed\] |SyntaxError: |Uncaught SyntaxError)/.test(line);
const keys = [];
for (let k = 0; k < caseCount; k++) keys.push(String(k));
for (let k = 0; k < FIXED.length; k++) keys.push(`F${k}`);
process.exit(compareCases({ ours: run.ours.filter((l) => !ignored(l)), theirs: run.theirs.filter((l) => !ignored(l)),
  keys, keyOf, floor, departuresFile: path.join(here, "events_departures.txt") }));
