// Runs generated markup, query, attribute, class-list, data-set, inline-style,
// iterator and shadow-root scripts in one page through js-page and through
// headless Chromium and compares what they print, case by case.
//
// The generator keeps away from the engine's deliberate departures: matches()
// gets single selectors only (the engine hands the whole text to the matcher),
// class lists start duplicate-free with a class attribute present and replace
// never creates a duplicate, only existing data attributes are read, iterators
// step forward only (previousNode follows a plain cursor), no tree walker
// navigation, masks stay positive, style values are canonical longhands and
// closest is not asked to leave a shadow tree.
//
// Prints one line per differing case, then "N passed, M failed"; a case listed
// in markup_departures.txt (one "case-id reason" per line) is reported but not
// counted. Exits 1 when a case fails or fewer than --floor pass.
// Usage: node markup_oracle.mjs --tool PATH/js-page [--cases N] [--seed S] [--floor F]
import path from "node:path";
import { fileURLToPath } from "node:url";
import { compareCases, oracleSetup, pageOut, runBoth } from "./oracle_compare.mjs";

const setup = oracleSetup("markup_oracle.mjs", { cases: 240, seed: 47 });
const { tool, caseCount, floor, pick, int } = setup;
const here = path.dirname(fileURLToPath(import.meta.url));
const q = (s) => JSON.stringify(s);

const MARKUP = [
  "<b>x</b>", "text &amp; more", "<p>a<p>b", "<i class=k>1</i><u>2</u>", "<ul><li>a<li>b</ul>",
  "<span title='a,b'>t</span>", "<!--c--><em>e</em>", "<div><div><span>deep</span></div></div>",
  "<a href=x>l</a> tail", "<table><tr><td>c</td></tr></table>", "", "<br><hr>", "plain",
];
const ROW_MARKUP = ["<td>a</td><td>b</td>", "<th>h</th>", "<td>x", "text<td>y</td>", ""];
const SELECTORS = [
  "p", "span", ".k", "#i1", "div > span", "b, i", "[title='x,y']", "[title=\"x,y\"], em", ":is(p, em)",
  "li:first-child", "ul li", "*", "p ~ span", "div span, p", "[data-v]", ".k.m", "em + p", "a,", "",
];
const SINGLE = ["p", "span", ".k", "#i1", "div > span", "[title='x,y']", "li", "ul li", "em", "div", "*"];
const ATTR_NAMES = ["a", "Data-X", "aria-label", "x1", "a b", "", "a/b", "a=b", "a>b", "TITLE", "_u", "z-"];
const CLASSES = ["a", "b", "c", "d", "e", "md", "x-y"];
const DATA_KEYS = ["foo", "fooBar", "a1", "longKeyName", "x"];
const STYLE = [
  ["color", ["red", "blue", "green"]], ["width", ["10px", "20px", "50%"]], ["height", ["1px", "auto"]],
  ["display", ["block", "none", "inline"]], ["opacity", ["0.5", "1"]], ["margin-top", ["5px", "0px"]],
  ["padding-left", ["2px", "3em"]], ["visibility", ["hidden", "visible"]],
];
const camel = (n) => n.replace(/-([a-z])/g, (_, c) => c.toUpperCase());

const HELPERS = `
var body = document.querySelector('body');
function mk(tag) { return document.createElement(tag); }
function ids(list) { return Array.prototype.map.call(list, function (e) { return e.id || e.nodeName; }).join(','); }
function err(e) { return 'error ' + e.name; }
function fixture() {
  var r = mk('div'); body.append(r);
  r.innerHTML = '<p id=i1 class=k>one</p><span id=i2 title="x,y">two</span><div id=i3><span id=i4 class="k m">s</span>' +
    '<em id=i5>e</em><p id=i6>p</p></div><ul id=i7><li id=i8>a</li><li id=i9 data-v=1>b</li></ul>';
  return r;
}
`;

function markupCase(k) {
  const kind = int(4);
  if (kind === 0) {
    return `var r = mk(${q(pick(["div", "section", "p", "span"]))}); body.append(r); r.innerHTML = ${q(pick(MARKUP))};
      console.log('c${k} html', r.outerHTML, r.childNodes.length); r.innerHTML = ${q(pick(MARKUP))}; console.log('c${k} again', r.innerHTML); r.remove();`;
  }
  if (kind === 1) {
    return `var t = mk('table'); body.append(t); t.innerHTML = '<tr><td>0</td></tr>'; var tr = t.querySelector('tr');
      tr.innerHTML = ${q(pick(ROW_MARKUP))}; console.log('c${k} row', tr.outerHTML, tr.cells ? '' : ''); t.remove();`;
  }
  if (kind === 2) {
    const pos = pick(["beforebegin", "afterbegin", "beforeend", "afterend", "BeforeEnd", "AFTERBEGIN"]);
    return `var r = mk('div'); body.append(r); r.innerHTML = '<b>1</b><i>2</i>'; var x = r.children[${int(2)}];
      x.insertAdjacentHTML(${q(pos)}, ${q(pick(MARKUP))}); r.firstChild.insertAdjacentText(${q(pick(["afterend", "beforeend"]))}, ${q(pick(["<b>", "a&b", "t"]))});
      console.log('c${k} adj', r.innerHTML); var e = mk('em'); console.log('c${k} el', r.lastChild.insertAdjacentElement(${q(pick(["afterend", "beforebegin", "afterbegin", "beforeend", "middle"]))}, e) === e, r.innerHTML); r.remove();`;
  }
  return `var d = new DOMParser().parseFromString(${q(pick(MARKUP))}, 'text/html'); console.log('c${k} parsed', d.nodeType,
    d.querySelector('body').innerHTML, d.querySelector('head').childNodes.length, d.querySelectorAll('*').length);`;
}

function queryCase(k) {
  const sel = pick(SELECTORS);
  const single = pick(SINGLE);
  return `var r = fixture(); console.log('c${k} all', ids(r.querySelectorAll(${q(sel)})));
    var one = r.querySelector(${q(sel)}); console.log('c${k} one', one ? one.id : 'null');
    var x = r.querySelectorAll('*')[${int(9)}]; console.log('c${k} matches', x.id, x.matches(${q(single)}), (x.closest(${q(single)}) || {id: 'none'}).id);
    var c = r.getElementsByTagName(${q(pick(["span", "P", "li", "em"]))}); var g = r.getElementsByClassName(${q(pick(["k", "k m", " m ", "zz"]))});
    var n1 = c.length, g1 = g.length; r.insertAdjacentHTML('beforeend', '<span class=k>n</span><p class="m k">q</p>');
    console.log('c${k} live', n1, c.length, g1, g.length, c.item(0) ? c.item(0).nodeName : 'null', c.namedItem('i4') ? 'hit' : 'miss');
    console.log('c${k} byid', (r.querySelector('#i3').getElementsByTagName('*').length));
    r.remove();`;
}

function attributeCase(k) {
  const lines = [`var e = mk('div'); e.setAttribute('id', 'z');`];
  const n = 3 + int(4);
  for (let i = 0; i < n; i++) {
    const name = pick(ATTR_NAMES);
    const op = int(5);
    if (op === 0) lines.push(`try { e.setAttribute(${q(name)}, ${q(pick(["1", "v", ""]))}); console.log('c${k} set', e.getAttribute(${q(name)})); } catch (x) { console.log('c${k}', err(x)); }`);
    else if (op === 1) lines.push(`try { console.log('c${k} toggle', e.toggleAttribute(${q(name)}${pick(["", ", true", ", false"])})); } catch (x) { console.log('c${k}', err(x)); }`);
    else if (op === 2) lines.push(`e.removeAttribute(${q(name)}); console.log('c${k} has', e.hasAttribute(${q(name)}));`);
    else if (op === 3) lines.push(`console.log('c${k} get', e.getAttribute(${q(name)}), e.hasAttributes());`);
    else lines.push(`console.log('c${k} names', e.getAttributeNames().join('|'));`);
  }
  lines.push(`console.log('c${k} end', e.outerHTML);`);
  return lines.join("\n");
}

function classCase(k) {
  const start = [...new Set([pick(CLASSES), pick(CLASSES)])].join(" ");
  const lines = [`var e = mk('div'); e.className = ${q(start)}; var c = e.classList;`];
  const n = 3 + int(5);
  for (let i = 0; i < n; i++) {
    const a = pick(CLASSES), b = pick(CLASSES);
    lines.push(pick([
      `c.add(${q(a)}, ${q(b)});`,
      `c.remove(${q(a)});`,
      `console.log('c${k} toggle', c.toggle(${q(a)}));`,
      `console.log('c${k} toggle', c.toggle(${q(a)}, ${pick(["true", "false"])}));`,
      `if (!c.contains(${q(b)})) console.log('c${k} replace', c.replace(${q(a)}, ${q(b)}));`,
      `console.log('c${k} has', c.contains(${q(a)}), c.length, c.item(${int(3)}));`,
    ]));
  }
  lines.push(`console.log('c${k} end', e.className, c.length, c.value, Array.from(c).join('+'));`);
  return lines.join("\n");
}

function datasetCase(k) {
  const lines = [`var e = mk('div');`];
  const keys = [];
  for (let i = 0; i < 2 + int(3); i++) {
    const key = pick(DATA_KEYS);
    keys.push(key);
    lines.push(`e.dataset.${key} = ${q(pick(["1", "v", ""]))};`);
  }
  lines.push(`e.setAttribute('data-some-thing', 'w');`);
  lines.push(`console.log('c${k} data', e.outerHTML, ${keys.map((key) => `e.dataset.${key}`).join(", ")}, e.dataset.someThing);`);
  return lines.join("\n");
}

function styleCase(k) {
  const lines = [`var e = mk('div'); var s = e.style;`];
  for (let i = 0; i < 2 + int(5); i++) {
    const [name, values] = pick(STYLE);
    const v = pick(values);
    lines.push(pick([
      `s.${camel(name)} = ${q(v)};`,
      `s.setProperty(${q(name)}, ${q(v)}${pick(["", ", 'important'"])});`,
      `console.log('c${k} rm', s.removeProperty(${q(name)}));`,
      `console.log('c${k} get', s.getPropertyValue(${q(name)}), s.getPropertyPriority(${q(name)}), s.${camel(name)});`,
    ]));
  }
  lines.push(`console.log('c${k} css', s.cssText, s.length, s.length ? s.item(0) : '-', s.length ? s[s.length - 1] : '-');`);
  return lines.join("\n");
}

function iteratorCase(k) {
  const mask = pick(["", ", 1", ", 4", ", 0x80", ", 5", ", 0x85", ", 4294967295"]);
  return `var r = mk('div'); body.append(r); r.innerHTML = ${q(pick(MARKUP) + "<!--m-->" + pick(MARKUP))};
    var it = document.createNodeIterator(r${mask}); var out = []; var n;
    while ((n = it.nextNode())) out.push(n.nodeName); console.log('c${k} iter', out.join(','), it.whatToShow, it.root === r); r.remove();`;
}

function shadowCase(k) {
  const mode = pick(["open", "closed"]);
  return `var h = mk('div'); body.append(h); var root = h.attachShadow({mode: ${q(mode)}}); root.innerHTML = '<span class=k>in</span>';
    console.log('c${k} shadow', h.shadowRoot === null, root.host === h, root.nodeType, root.querySelectorAll('span').length,
      h.querySelectorAll('span').length, root.firstChild.closest('span') === root.firstChild); h.remove();`;
}

function scriptCase(k) {
  return `var r = mk('div'); body.append(r); r.innerHTML = '<script>console.log("c${k} ran inner")<\\/script><p><script>console.log("c${k} ran nested")<\\/script></p>';
    body.append(r.querySelector('script')); console.log('c${k} scripts', r.querySelectorAll('script').length); r.remove();`;
}

const MAKERS = [markupCase, queryCase, attributeCase, classCase, datasetCase, styleCase, iteratorCase, shadowCase, scriptCase];

function makeCase(k) {
  const body = MAKERS[k % MAKERS.length](k);
  return `try { (function () { ${body} })(); } catch (e) { console.log('c${k} uncaught', e.name, e.message); }`;
}

const cases = [];
for (let k = 0; k < caseCount; k++) cases.push(makeCase(k));
const page = `<!DOCTYPE html><html><head></head><body><script>
${HELPERS}
${cases.join("\n")}
</script></body></html>`;

pageOut(setup, page);
const { ours, theirs } = await runBoth({ tool, page, name: "markup" });
process.exit(compareCases({ ours, theirs, caseCount, floor, departuresFile: path.join(here, "markup_departures.txt") }));
