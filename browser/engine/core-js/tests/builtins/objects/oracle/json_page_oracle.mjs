// JSON round trips at script level against node: generated documents are
// written by node, then read and written again by a page script through js-page
// (JSON.parse, then JSON.stringify compact, with a numeric and a text indent,
// with a key list and with a reviver and a replacer that change only numbers);
// every printed line must equal node's. Documents hold no keys beginning "__",
// no integer-like keys (the engine keeps members in property-list order) and
// no backspace or form feed (the engine writes them as \u0008 and \u000c),
// and indent texts without characters above U+FFFF (node cuts them by UTF-16 unit).
//
// usage: node json_page_oracle.mjs <js-page binary> <work dir>
// Prints "N passed, M failed"; exits 1 on any failure.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { makeRandom } from '../../../oracle_common.mjs';

const [tool, workDir] = process.argv.slice(2);
if (!tool || !workDir) {
  console.error('usage: node json_page_oracle.mjs <js-page binary> <work dir>');
  process.exit(2);
}
const { rand, int, pick } = makeRandom(0x1505e);

const CHARS = ['a', 'b', 'z', ' ', '"', '\\', '/', '\n', '\t', '\r', '\u0001', '\u001f', 'é', '€', '\u2028', '😀', 'ß', '0'];
function text(max) {
  let s = '';
  for (let n = int(max); n > 0; --n) s += pick(CHARS);
  return s;
}
function key() {
  const k = text(6);
  return /^\d+$/.test(k) || k.startsWith('__') || k === '' ? 'k' + k : k;
}
function number() {
  switch (int(3)) {
    case 0: return int(2000000) - 1000000;
    case 1: return Number((rand() * 1000).toFixed(int(6)));
    default: return Number(Math.pow(10, -5 + rand() * 20).toPrecision(1 + int(15)));
  }
}
function value(depth) {
  const choice = depth > 4 ? int(5) : int(7);
  switch (choice) {
    case 0: return null;
    case 1: return rand() < 0.5;
    case 2: case 3: return number();
    case 4: return text(12);
    case 5: {
      const a = [];
      for (let n = int(5); n > 0; --n) a.push(value(depth + 1));
      return a;
    }
    default: {
      const o = {};
      for (let n = int(5); n > 0; --n) o[key()] = value(depth + 1);
      return o;
    }
  }
}

const COUNT = 400;
const lines = [];
const expected = [];
const reviver = (k, v) => (typeof v === 'number' ? v * 2 : v);
const replacer = (k, v) => (typeof v === 'number' ? v + 1 : v);
for (let i = 0; i < COUNT; ++i) {
  const doc = value(0);
  const src = JSON.stringify(doc);
  const keys = typeof doc === 'object' && doc !== null && !Array.isArray(doc) ? Object.keys(doc).slice(0, 2) : [];
  const indent = int(12);
  // Indent texts are cut to 10 characters; node counts UTF-16 units, so they
  // hold no characters above U+FFFF.
  const gap = text(15).replace(/😀/g, 'x');
  lines.push(`var t = ${JSON.stringify(src)}; var v = JSON.parse(t);`);
  lines.push(`console.log(JSON.stringify(v));`);
  lines.push(`console.log(JSON.stringify(JSON.stringify(v, null, ${indent})));`);
  lines.push(`console.log(JSON.stringify(JSON.stringify(v, null, ${JSON.stringify(gap)})));`);
  lines.push(`console.log(JSON.stringify(v, ${JSON.stringify(keys)}));`);
  lines.push(`console.log(JSON.stringify(JSON.parse(t, function (k, v) { return typeof v === 'number' ? v * 2 : v })));`);
  lines.push(`console.log(JSON.stringify(v, function (k, v) { return typeof v === 'number' ? v + 1 : v }));`);
  const parsed = JSON.parse(src);
  expected.push(JSON.stringify(parsed));
  expected.push(JSON.stringify(JSON.stringify(parsed, null, indent)));
  expected.push(JSON.stringify(JSON.stringify(parsed, null, gap)));
  expected.push(JSON.stringify(parsed, keys));
  expected.push(JSON.stringify(JSON.parse(src, reviver)));
  expected.push(JSON.stringify(parsed, replacer));
}

// The page console keeps a bounded number of lines: each batch of documents
// runs as its own page.
const BATCH = 50;
const LINES_PER_DOC = 7;
fs.mkdirSync(workDir, { recursive: true });
const got = [];
for (let first = 0; first < COUNT; first += BATCH) {
  const script = path.join(workDir, `json_round_trips_${first}.js`);
  fs.writeFileSync(script, lines.slice(first * LINES_PER_DOC, (first + BATCH) * LINES_PER_DOC).join('\n') + '\n');
  const run = spawnSync(tool, [script], { encoding: 'utf8', maxBuffer: 1 << 28, timeout: 120000 });
  const out = (run.stdout || '').split('\n');
  for (let i = 0; i < Math.min(BATCH, COUNT - first) * (LINES_PER_DOC - 1); ++i) got.push(out[i]);
}
let passed = 0;
let failed = 0;
for (let i = 0; i < expected.length; ++i) {
  if (got[i] === expected[i]) {
    ++passed;
    continue;
  }
  ++failed;
  if (failed <= 10) console.log(`FAIL line ${i + 1}\n  node:   ${expected[i]}\n  engine: ${got[i]}`);
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed === expected.length ? 0 : 1);
