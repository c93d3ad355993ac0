// A fixed table of script elements a page inserts, whose load and error
// events js-page and headless Chromium must deliver alike: listeners added
// with addEventListener beside the onload/onerror property and the handler
// attribute, in the order they were added, with `this`, target, phase and
// flags; once and removed listeners; capturing listeners of the document;
// a source that cannot be fetched (error), one that does not parse (load),
// an inline script (no event) and a chain of scripts each inserted from a
// timer of the one before (all run while the page loads).
//
// Each case prints lines that begin with "cN "; other console lines (the
// error reports of either side) are left out. Prints one line per differing
// case, then "N passed, M failed"; a case listed in script_events_departures.txt
// is reported but not counted. Exits 1 when a case fails or fewer than
// --floor pass.
// Usage: node script_events_oracle.mjs --tool PATH/js-page [--floor F]
import path from "node:path";
import { fileURLToPath } from "node:url";
import { caseNumber, compareCases, oracleSetup, pageOut, runBoth } from "./oracle_compare.mjs";

const setup = oracleSetup("script_events_oracle.mjs", { cases: 0, seed: 1, usage: "[--floor F]" });
const { tool, floor } = setup;
const here = path.dirname(fileURLToPath(import.meta.url));

// Each case is the body of a function that may use `mk(src)` (a new script
// element with that source), `data(text)` (a data: URL of a script) and
// `log(k, ...)` (one line of case k); the case's own number is `k`.
const CASES = [
  // Listeners and the property run in the order they were added.
  `var s = mk(data('window.ran' + k + ' = 1;'));
   s.addEventListener('load', function (e) {
     log(k, 'first', e.type, this === s, e.target === s, e.currentTarget === s, e.bubbles, e.cancelable,
         e.isTrusted, e.eventPhase, typeof window['ran' + k]);
   });
   s.onload = function (e) { log(k, 'property', e.type, this === s); };
   s.addEventListener('load', { handleEvent: function (e) { log(k, 'object', e.type); } });
   s.addEventListener('load', function () { log(k, 'once'); }, { once: true });
   s.addEventListener('error', function () { log(k, 'error listener'); });
   document.head.appendChild(s);`,
  // A source that cannot be fetched: error listeners and property, no load.
  `var s = mk('missing-script-' + k + '.js');
   s.addEventListener('load', function () { log(k, 'load listener'); });
   s.addEventListener('error', function (e) { log(k, 'error listener', e.type, e.target === s, e.bubbles); });
   s.onerror = function (e) { log(k, 'error property', e.type); };
   document.body.appendChild(s);`,
  // The handler attribute runs after the listeners added before it.
  `var s = mk(data('1;'));
   s.addEventListener('load', function () { log(k, 'before'); });
   s.setAttribute('onload', "console.log('c" + k + " attribute', event.type, this.tagName)");
   document.body.appendChild(s);`,
  // A removed listener stays silent; the document's capturing listener sees
  // the load on its way down, its bubbling one never.
  `var s = mk(data('2;'));
   function gone() { log(k, 'removed listener'); }
   s.addEventListener('load', gone);
   s.removeEventListener('load', gone);
   document.addEventListener('load', function (e) { if (e.target === s) log(k, 'document capture', e.eventPhase); }, true);
   document.addEventListener('load', function (e) { if (e.target === s) log(k, 'document bubble'); });
   s.addEventListener('load', function (e) { log(k, 'target', e.eventPhase); });
   document.head.appendChild(s);`,
  // A source that does not parse still loads.
  `var s = mk(data(')('));
   s.addEventListener('load', function (e) { log(k, 'load', e.type); });
   s.addEventListener('error', function () { log(k, 'error'); });
   document.head.appendChild(s);`,
  // A script that throws still loads, after it ran.
  `var s = mk(data('window.threw' + k + ' = 1; null.x;'));
   s.addEventListener('load', function () { log(k, 'load after run', window['threw' + k]); });
   document.head.appendChild(s);`,
  // An inline script (its text set as libraries do) runs at once and fires no event.
  `var s = document.createElement('script');
   s.text = "console.log('c" + k + " inline ran')";
   s.addEventListener('load', function () { log(k, 'load'); });
   s.onload = function () { log(k, 'property'); };
   document.head.appendChild(s).parentNode.removeChild(s);
   log(k, 'after insert', s.text, s.childNodes.length, s.parentNode);`,
  // Listeners added from a listener of the same event do not run for it.
  `var s = mk(data('3;'));
   s.addEventListener('load', function () {
     log(k, 'outer');
     s.addEventListener('load', function () { log(k, 'added late'); });
   });
   document.head.appendChild(s);`,
  // A loader's chain: each script, inserted from a timer of the one before,
  // runs before the page counts as loaded.
  `window['chain' + k] = function (depth) {
     var s = mk(data("log(" + k + ", 'step', " + depth + "); if (" + depth + " < 8) setTimeout(function () { chain" +
                     k + "(" + (depth + 1) + "); }, 4);"));
     s.addEventListener('load', function () { if (depth === 8) log(k, 'last loaded'); });
     document.head.appendChild(s);
   };
   setTimeout(function () { window['chain' + k](1); }, 4);`,
];

const HELPERS = `
function mk(src) { var s = document.createElement('script'); s.src = src; return s; }
function data(text) { return 'data:text/javascript,' + encodeURIComponent(text); }
function log(k) { console.log('c' + k + ' ' + Array.prototype.slice.call(arguments, 1).join(' ')); }
`;
const lines = CASES.map((body, k) =>
  `try { (function (k) { ${body} })(${k}); } catch (e) { console.log('c${k} uncaught ' + e.name + ' ' + e.message); }`);
const page = `<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><script>
${HELPERS}
${lines.join("\n")}
</script></body></html>`;

pageOut(setup, page);
const onlyCases = (list) => list.filter((line) => caseNumber(line) !== undefined);
const { ours, theirs } = await runBoth({ tool, page, name: "script_events", logOnly: true, settle: 500 });
process.exit(compareCases({ ours: onlyCases(ours), theirs: onlyCases(theirs), caseCount: CASES.length, floor,
  departuresFile: path.join(here, "script_events_departures.txt") }));
