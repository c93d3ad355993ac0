// Runs generated form and member-write scripts in one page through js-page and
// through headless Chromium and compares what they print, case by case.
//
// Each case fills a container of the page with a small form (text inputs,
// a textarea, a select, radios of one name in two forms, number inputs) and
// then writes members and calls the form natives: ids, classes, titles,
// character data, textContent and innerText; values and saved defaults, reset,
// checked across the two forms' radio groups, select value and index, option
// add/remove/item/namedItem, validity, stepUp/stepDown on aligned number
// inputs, setSelectionRange and setRangeText; the Option constructor. It prints
// the values after each step.
// The generator keeps away from the engine's deliberate departures from the
// HTML Standard: no option list changes after a select's selection was
// cleared, no whitespace in option texts, no reversed setRangeText bounds, no
// selection read after setRangeText, steps on aligned values only, and no
// buttons or fieldsets among a form's elements.
//
// Prints one line per differing case, then "N passed, M failed" (the last case
// writes the document title); a case listed in departures.txt is reported but
// not counted as failed. Exits 1 when a case fails or fewer than --floor pass.
// Usage: node forms_oracle.mjs --tool PATH/js-page [--cases N] [--seed S] [--floor F]
import path from "node:path";
import { fileURLToPath } from "node:url";
import { compareCases, oracleSetup, pageOut, runBoth } from "../../core/oracle/oracle_compare.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
// js-page keeps 2,000 console lines: a page must print fewer.
const setup = oracleSetup("forms_oracle.mjs", { cases: 200, seed: 48 });
const { tool, caseCount, floor, rand, pick, int } = setup;

// The page's helpers: an element of the case by id (a tree walk), the values
// of a select's options, the checked states of the radios.
const HELPERS = `
var body = document.lastChild.lastChild;
function find(root, id) { var st = [root]; while (st.length) { var n = st.pop(); if (n.nodeType === 1 && n.id === id) return n; var c = n.childNodes; for (var j = c.length - 1; j >= 0; j--) st.push(c[j]); } return null; }
function vals(s) { var out = []; for (var i = 0; i < s.length; i++) out.push(s.options[i].value); return out.join(','); }
function radios(r) { return ['r1', 'r2', 'r3', 'r4'].map(function (id) { return find(r, id).checked ? 1 : 0; }).join(''); }
`;

function markup(k) {
  const step = pick([1, 2, 5, 0.5, 0.25]);
  const base = int(5) * step;
  const max = base + (1 + int(4)) * step;
  const options = 3 + int(3);
  let select = "";
  for (let i = 0; i < options; i++) select += `<option id="o${i}" ${i % 2 ? `name="n${i}"` : ""} value="v${i}">T${i}</option>`;
  const req = pick(["", "required"]);
  return (
    `<form id="f1" method="${pick(["POST", "get", "post", ""])}"><input id="i1" name="i1" value="${pick(["hello", "abc", "", "x y"])}" ${req}>` +
    `<input id="i2" type="${pick(["EMAIL", "text", "Search", ""])}" name="i2" ${pick(["readonly", "disabled", ""])}>` +
    `<textarea id="t1" name="t1" ${pick(["", "required"])}>${pick(["orig", "two words", ""])}</textarea>` +
    `<select id="s1" name="s1" ${pick(["", "required"])}>${select}</select>` +
    `<input id="r1" type="radio" name="g" checked><input id="r2" type="radio" name="g"></form>` +
    `<form id="f2"><input id="r3" type="radio" name="g" checked><input id="r4" type="radio" name="h"></form>` +
    `<input id="n1" type="number" step="${step}" value="${base}" min="${base - 2 * step}" max="${max}">` +
    `<p id="p1" class="a" title="t">text<b>bold</b></p>`
  );
}

function step(k) {
  const n = int(1000);
  const steps = [
    // Member writes of ids, classes, titles, character data and text.
    `{ var p = find(r, 'p1'); p.id = 'p1'; p.className = 'c${n}'; p.title = 'T${n}'; console.log('c${k} attrs', p.outerHTML); }`,
    `{ var p = find(r, 'p1'); if (p.firstChild) p.firstChild.data = 'd${n}'; console.log('c${k} data', p.innerHTML, p.firstChild && p.firstChild.nodeValue); }`,
    `{ var p = find(r, 'p1'); if (p.firstChild) p.firstChild.nodeValue = 'v${n}'; console.log('c${k} nodeValue', p.innerHTML); }`,
    `{ var p = find(r, 'p1'); p.textContent = ${pick(["''", `'t${n}'`, "'a<b>'"])}; console.log('c${k} textContent', p.innerHTML, p.childNodes.length); }`,
    `{ var p = find(r, 'p1'); p.innerText = ${pick(["''", `'i${n}'`])}; console.log('c${k} innerText', p.innerHTML, p.childNodes.length); }`,
    `{ var p = find(r, 'p1'); if (p.firstChild) { p.firstChild.textContent = 'x${n}'; } console.log('c${k} text node', p.innerHTML); }`,
    // Values, saved defaults and reset.
    `{ var i = find(r, 'i1'); i.value = 'w${n}'; console.log('c${k} value', i.value, i.defaultValue); }`,
    `{ var t = find(r, 't1'); t.value = 'w${n}'; console.log('c${k} textarea', t.value, t.defaultValue); }`,
    `{ find(r, 'f1').reset(); console.log('c${k} reset', find(r, 'i1').value, find(r, 't1').value, find(r, 'i2').value); }`,
    `{ var i = find(r, 'i2'); i.value = '${n}'; console.log('c${k} value2', i.value, JSON.stringify(i.defaultValue)); }`,
    // Radio groups across two forms.
    `{ find(r, 'r${1 + int(4)}').checked = ${pick(["true", "false", "1", "0"])}; console.log('c${k} radios', radios(r)); }`,
    // Validity and form reads.
    `{ var f = find(r, 'f1'); var i = find(r, 'i1'), t = find(r, 't1'), s = find(r, 's1'); console.log('c${k} valid', i.checkValidity(), i.validity.valid, i.validity.valueMissing, t.checkValidity(), s.reportValidity()); }`,
    `{ var f = find(r, 'f1'); var i2 = find(r, 'i2'); console.log('c${k} form', f.method, f.elements.length, f.length, i2.type, i2.willValidate, find(r, 'i1').willValidate, i2.form === f, find(r, 'r3').form.id, f.elements.i1.id); }`,
    // Stepping.
    `{ var m = find(r, 'n1'); m.${pick(["stepUp", "stepDown"])}(${pick(["", "1", "2"])}); console.log('c${k} step', m.value); }`,
    // Text-control selection.
    `{ var i = find(r, 'i1'); i.value = 'abcdef'; i.setSelectionRange(${int(4)}, ${2 + int(6)}${pick(["", ", 'forward'", ", 'backward'"])}); console.log('c${k} sel', i.selectionStart, i.selectionEnd); }`,
    `{ var i = find(r, 'i1'); i.value = 'hello'; var a = ${int(3)}; i.setRangeText('XY', a, a + ${int(3)}); console.log('c${k} range', i.value); }`,
    `{ var i = find(r, 'i1'); i.value = 'hello'; i.setSelectionRange(${int(3)}, ${3 + int(3)}); i.setRangeText('Z'); console.log('c${k} range1', i.value); }`,
    // Option constructor.
    `{ var o = new Option('t${n}'${pick(["", ", 'v'", ", 'v', true", ", undefined, false, false"])}); console.log('c${k} option', o.text, o.value, o.label, o.defaultSelected, o.selected, o.index); }`,
  ];
  return pick(steps);
}

// Select writes and option-list edits are kept apart: after a write clears
// the selection, the engine keeps it cleared while the option list changes.
function selectSteps(k) {
  const out = [];
  if (rand() < 0.5) {
    for (let i = 0; i < 3; i++) {
      out.push(
        pick([
          `{ var s = find(r, 's1'); s.value = '${pick(["v0", "v1", "v2", "zz"])}'; console.log('c${k} select value', s.value, s.selectedIndex); }`,
          `{ var s = find(r, 's1'); s.selectedIndex = ${pick(["0", "1", "2", "-1", "1.5", "'1'"])}; console.log('c${k} select index', s.value, s.selectedIndex); }`,
        ]),
      );
    }
  } else {
    for (let i = 0; i < 3; i++) {
      const n = int(1000);
      out.push(
        pick([
          `{ var s = find(r, 's1'); var o = document.createElement('option'); o.value = 'a${n}'; o.textContent = 'A'; s.add(o${pick(["", ", 0", ", 1", ", 99", ", null", ", s.options[1]"])}); console.log('c${k} add', vals(s), s.length); }`,
          `{ var s = find(r, 's1'); s.remove(${pick(["0", "1", "2", "9"])}); console.log('c${k} remove', vals(s), s.length, s.value); }`,
          `{ var s = find(r, 's1'); var o = s.item(${pick(["0", "1", "4", "20"])}); console.log('c${k} item', o ? o.value : o); }`,
          `{ var s = find(r, 's1'); var o = s.namedItem('${pick(["o0", "o1", "n1", "n3", "zz"])}'); console.log('c${k} named', o ? o.value : o); }`,
        ]),
      );
    }
  }
  return out;
}

function makeCase(k) {
  const lines = [`(function () { var r = document.createElement('div'); body.appendChild(r); r.innerHTML = '${markup(k)}';`];
  const n = 3 + int(5);
  for (let i = 0; i < n; i++) lines.push(step(k));
  lines.push(...selectSteps(k));
  lines.push(`body.removeChild(r); })();`);
  return `try { ${lines.join("\n")} } catch (e) { console.log('c${k} uncaught', e.name, e.message); }`;
}

const cases = [];
for (let k = 0; k < caseCount; k++) cases.push(makeCase(k));
const page = `<!DOCTYPE html><html><head></head><body><script>
${HELPERS}
${cases.join("\n")}
document.title = 'forms'; console.log('c${caseCount} title', document.lastChild.firstChild.innerHTML);
</script></body></html>`;

pageOut(setup, page);
const { ours, theirs } = await runBoth({ tool, page, name: "forms" });
process.exit(compareCases({ ours, theirs, caseCount: caseCount + 1, floor, departuresFile: path.join(here, "departures.txt") }));
