// Checks tools/js-text against node where the language and the engine agree:
// String(x), toExponential and toPrecision of random doubles in [1e-6, 1e21)
// (exact ties and roundings that carry into a new power of ten skipped, since
// the engine rounds ties to even and fixes the layout before rounding), JSON
// round trips of generated documents, encodeURI / encodeURIComponent of random
// text and their decoding, and toISOString, toUTCString, Date.UTC and Date.parse
// for years 1000-9999.
//
// usage: node js_text_oracle.mjs <js-text binary>
// Prints "N passed, M failed"; exits 1 on any failure or on fewer than 10,000 rows.
import { spawnSync } from 'node:child_process';
import { exactDigits, makeRandom } from '../../../oracle_common.mjs';

const tool = process.argv[2];

// Deterministic random numbers, so that a run can be repeated from its seed.
const { rand, int, pick } = makeRandom(0x7e57a11);

const view = new DataView(new ArrayBuffer(8));
function bits(x) {
  view.setFloat64(0, x);
  return view.getBigUint64(0).toString(16).padStart(16, '0');
}
const hex = (s) => (s === '' ? '-' : Buffer.from(s, 'utf8').toString('hex'));

function randomDouble() {
  switch (int(4)) {
    case 0: return Math.pow(10, -6 + rand() * 27);                 // any magnitude in range
    case 1: return int(1000000) / pick([1, 10, 100, 1000, 1e4]);   // short decimals
    case 2: return int(2 ** 31) * pick([1, 1024, 1e6]);            // integers
    default: return Number((Math.pow(10, -6 + rand() * 27)).toPrecision(1 + int(17)));
  }
}

// True when rounding x to n significant digits is an exact tie.
function isTie(x, n) {
  const { digits } = exactDigits(Math.abs(x));
  return digits.length === n + 1 && digits[n] === '5';
}
const exponentOf = (s) => Number(s.slice(s.indexOf('e') + 1));

const rows = [];  // [query, expected]
for (let k = 0; k < 4000; ++k) {
  const x = randomDouble() * (rand() < 0.2 ? -1 : 1);
  rows.push([`num ${bits(x)}`, String(x)]);
  const d = int(21);
  const e = x.toExponential(d);
  if (!isTie(x, d + 1)) rows.push([`exp ${d} ${bits(x)}`, e]);
  const p = 1 + int(21);
  const floorLog = Math.floor(Math.log10(Math.abs(x)));
  const carried = exponentOf(x.toExponential(p - 1)) !== floorLog;
  if (!isTie(x, p) && !carried) rows.push([`prec ${p} ${bits(x)}`, x.toPrecision(p)]);
}

// JSON documents: no "__" or integer-like keys, no backspace or form feed, no
// lone surrogates, numbers written without exponent.
function randomText(max) {
  let s = '';
  const n = int(max);
  for (let k = 0; k < n; ++k) {
    const r = rand();
    let cp;
    if (r < 0.6) cp = 32 + int(95);
    else if (r < 0.7) cp = pick([0, 1, 9, 10, 13, 31, 34, 92, 127, 0x2028, 0x2029]);
    else if (r < 0.9) cp = 0xa0 + int(0xd7ff - 0xa0);
    else cp = 0x10000 + int(0x10ffff - 0x10000);
    s += String.fromCodePoint(cp);
  }
  return s;
}
function randomKey() {
  for (;;) {
    const k = randomText(8);
    if (!k.startsWith('__') && !/^(0|[1-9]\d*)$/.test(k)) return k;
  }
}
function randomValue(depth) {
  const r = rand();
  if (depth > 4 || r < 0.5) {
    return pick([
      () => null, () => true, () => false,
      () => randomText(12),
      () => { const x = randomDouble(); return rand() < 0.3 ? -x : x; },
    ])();
  }
  if (r < 0.75) return Array.from({ length: int(5) }, () => randomValue(depth + 1));
  const o = {};
  for (let k = int(5); k > 0; --k) o[randomKey()] = randomValue(depth + 1);
  return o;
}
for (let k = 0; k < 800; ++k) {
  const text = JSON.stringify(randomValue(0));
  rows.push([`json ${hex(text)}`, text]);
  const spaced = JSON.stringify(JSON.parse(text), null, 2);
  rows.push([`json ${hex(spaced)}`, text]);
}

for (let k = 0; k < 1500; ++k) {
  const t = randomText(16);
  rows.push([`encuri ${hex(t)}`, encodeURI(t)]);
  rows.push([`enccomp ${hex(t)}`, encodeURIComponent(t)]);
  rows.push([`decuri ${hex(encodeURIComponent(t))}`, hex(t)]);
}

const MIN = Date.UTC(1000, 0, 1), MAX = Date.UTC(9999, 11, 31, 23, 59, 59, 999);
for (let k = 0; k < 2000; ++k) {
  const t = MIN + Math.floor(rand() * (MAX - MIN));
  const d = new Date(t);
  rows.push([`iso ${bits(t)}`, d.toISOString()]);
  rows.push([`utc ${bits(t)}`, d.toUTCString()]);
  rows.push([`parse ${hex(d.toISOString())}`, String(Date.parse(d.toISOString()))]);
  const f = [d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate(), d.getUTCHours(), d.getUTCMinutes(),
             d.getUTCSeconds(), d.getUTCMilliseconds()];
  rows.push([`dateutc ${f.join(' ')}`, String(Date.UTC(...f))]);
}

const run = spawnSync(tool, [], { input: rows.map((r) => r[0]).join('\n') + '\n', maxBuffer: 1 << 28 });
if (run.status !== 0) {
  console.log(`js-text exited with ${run.status}: ${run.stderr}`);
  process.exit(1);
}
const got = run.stdout.toString().split('\n');
let passed = 0, failed = 0;
rows.forEach(([query, expected], k) => {
  if (got[k] === expected) { ++passed; return; }
  ++failed;
  if (failed <= 20) console.log(`FAIL ${query}\n  node:   ${expected}\n  engine: ${got[k]}`);
});
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed > 0 || passed < 10000 ? 1 : 0);
