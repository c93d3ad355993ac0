// Checks tools/js-value against node on a generated table of conversions and
// operators where the language and the engine agree, and on fixed rows where the
// engine departs on purpose (departures.tsv: input, expected output, reason).
//
// usage: node js_value_oracle.mjs <js-value binary> <departures.tsv>
// Prints "N passed, M failed"; exits 1 on any failure or on fewer than 2,000
// generated rows.
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { makeRandom, positional } from '../../oracle_common.mjs';

const [tool, departuresFile] = process.argv.slice(2);

// Deterministic random numbers, so that a run can be repeated from its seed.
const { rand, int, pick } = makeRandom(0x5eed1234);

// ---- the engine's debug text of a result ----
function numberText(x) {
  if (Number.isNaN(x)) return 'NaN';
  if (x === Infinity) return 'inf';
  if (x === -Infinity) return '-inf';
  if (Object.is(x, -0)) return '-0';
  return positional(String(x));
}
function quote(s) {
  let out = '"';
  for (const ch of s) {
    const c = ch.codePointAt(0);
    if (ch === '"') out += '\\"';
    else if (ch === '\\') out += '\\\\';
    else if (ch === '\n') out += '\\n';
    else if (ch === '\r') out += '\\r';
    else if (ch === '\t') out += '\\t';
    else if (c < 0x20 || c === 0x7f) out += '\\u{' + c.toString(16) + '}';
    else out += ch;
  }
  return out + '"';
}
function debugText(v) {
  switch (typeof v) {
    case 'number': return 'Number(' + numberText(v) + ')';
    case 'boolean': return 'Bool(' + v + ')';
    case 'string': return 'Str(' + quote(v) + ')';
    case 'bigint': return 'BigInt(' + v.toString() + ')';
    default: throw new Error('no debug text for ' + typeof v);
  }
}

// ---- literals the tool reads ----
function literal(v) {
  if (Array.isArray(v)) return '[' + v.map(literal).join(', ') + ']';
  switch (typeof v) {
    case 'number':
      if (Object.is(v, -0)) return '-0';
      return String(v);
    case 'string': return JSON.stringify(v);
    case 'bigint': return v.toString() + 'n';
    case 'boolean': return String(v);
    case 'undefined': return 'undefined';
    default: if (v === null) return 'null';
  }
  throw new Error('no literal for ' + v);
}

const rows = [];
const add = (input, expected) => rows.push({ input, expected });

// ---- 1. ToNumber of numerals ----
const WS = [' ', '\t', '\n', '\v', '\f', '\r', '\u00a0', '\u1680', '\u2000', '\u2005', '\u200a', '\u2028',
  '\u2029', '\u202f', '\u205f', '\u3000'];
const digits = (n) => Array.from({ length: n }, () => String(int(10))).join('');
function decimalNumeral() {
  let s = pick(['', '', '-', '+']);
  const intPart = digits(int(4) === 0 ? 0 : 1 + int(20));
  const frac = int(2) ? '.' + digits(int(12)) : '';
  s += intPart + frac;
  if (!/\d/.test(intPart + frac)) s += '0';
  if (int(3) === 0) s += pick(['e', 'E']) + pick(['', '+', '-']) + digits(1 + int(3));
  return s;
}
const wrapWs = (s) => Array.from({ length: int(3) }, () => pick(WS)).join('') + s +
  Array.from({ length: int(3) }, () => pick(WS)).join('');
for (let i = 0; i < 450; i++) {
  const s = wrapWs(decimalNumeral());
  add('number ' + literal(s), debugText(Number(s)));
}
for (let i = 0; i < 150; i++) {
  const base = pick([16, 8, 2]);
  const bits = 1 + int(63);
  let v = 0n;
  for (let b = 0; b < bits; b++) v = (v << 1n) | BigInt(int(2));
  const prefix = { 16: pick(['0x', '0X']), 8: pick(['0o', '0O']), 2: pick(['0b', '0B']) }[base];
  const s = wrapWs(prefix + (base === 16 && int(2) ? v.toString(16).toUpperCase() : v.toString(base)));
  add('number ' + literal(s), debugText(Number(s)));
}
const JUNK = '0123456789.eE+-_ xpabc';
for (let i = 0; i < 150; i++) {
  const s = Array.from({ length: int(8) }, () => pick(JUNK)).join('');
  if (/0[xXoObB]/.test(s)) continue;  // prefixed forms are generated above
  add('number ' + literal(s), debugText(Number(s)));
}
for (const s of ['Infinity', '+Infinity', '-Infinity', ' Infinity ', 'Infinityx', '', '   ', '1_000', '12px',
  '.5', '5.', '.', '5.e1', '.e1', '1e', 'e5', '0x', '0b102', '00012', '-0', '1e400', '-1e400', '1e-400']) {
  add('number ' + literal(s), debugText(Number(s)));
}

// ---- 2. the text of random doubles ----
const buf = new DataView(new ArrayBuffer(8));
function randomDouble() {
  for (;;) {
    buf.setUint32(0, int(2 ** 32));
    buf.setUint32(4, int(2 ** 32));
    const x = buf.getFloat64(0);
    if (!Number.isNaN(x)) return x;
  }
}
const niceDouble = () => (int(2) ? -1 : 1) * int(10 ** (1 + int(9))) / 10 ** int(12);
for (let i = 0; i < 500; i++) {
  const x = i % 2 ? randomDouble() : niceDouble();
  add('string ' + literal(x), debugText(String(x)));
}

// ---- 3. binary operators but ** on doubles ----
const NUM_OPS = ['+', '-', '*', '/', '%', '<', '>', '<=', '>=', '==', '!=', '===', '!==', '&', '|', '^', '<<', '>>', '>>>'];
const SPECIAL = [0, -0, NaN, Infinity, -Infinity, 1, -1, 0.5, 2 ** 31, 2 ** 32, -(2 ** 31), 2 ** 53, 1e300, -1e-300];
function opNumber() {
  switch (int(4)) {
    case 0: return pick(SPECIAL);
    case 1: return int(2 ** 32) - 2 ** 31;
    case 2: return niceDouble();
    default: return randomDouble();
  }
}
const apply = (op, a, b) => new Function('a', 'b', `return a ${op} b;`)(a, b);
for (let i = 0; i < 600; i++) {
  const op = pick(NUM_OPS), a = opNumber(), b = opNumber();
  add(`bin ${op} ${literal(a)} ${literal(b)}`, debugText(apply(op, a, b)));
}

// ---- 4. + and comparisons over texts, booleans, null, undefined ----
const POOL = ['', 'a', 'b', 'abc', 'ab', 'A', '1', '10', '9', ' 12 ', '-0', '0x10', '1e3', 'é', '\u4e2d', 'z',
  true, false, null, undefined, 0, 1, -1, 1.5, NaN, Infinity, -0];
for (let i = 0; i < 350; i++) {
  const op = pick(['+', '<', '>', '<=', '>=']), a = pick(POOL), b = pick(POOL);
  add(`bin ${op} ${literal(a)} ${literal(b)}`, debugText(apply(op, a, b)));
}

// ---- 5. == and === on primitives, truthiness ----
const EQ_POOL = [...POOL, 0n, 1n, -1n, 10n];
for (let i = 0; i < 350; i++) {
  const a = pick(EQ_POOL), b = pick(EQ_POOL);
  if (int(2)) add(`loose ${literal(a)} ${literal(b)}`, debugText(a == b));
  else add(`strict ${literal(a)} ${literal(b)}`, debugText(a === b));
}
for (const v of EQ_POOL) add('truthy ' + literal(v), debugText(Boolean(v)));

// ---- 6. BigInt operators in any size ----
// Operands from 1 to 3,000 bits, so that results cross the 128-bit inline form
// and the products reach the Karatsuba sizes; mixed comparisons and equality
// with numbers and texts are exact.
function randomBig(maxBits = 3000) {
  const bits = 1 + int(int(4) === 0 ? maxBits : 200);
  let v = 0n;
  for (let b = 0; b < bits; b += 30) v = (v << 30n) | BigInt(int(2 ** 30));
  v >>= BigInt(Math.ceil(bits / 30) * 30 - bits);
  return int(2) ? -v : v;
}
const BIG_OPS = ['+', '-', '*', '/', '%', '&', '|', '^', '<<', '>>', '**'];
for (let i = 0; i < 900; i++) {
  const op = pick(BIG_OPS);
  let a = randomBig(), b = int(10) === 0 ? a : randomBig();
  if (op === '<<' || op === '>>') b = BigInt(int(601) - 300);
  if ((op === '/' || op === '%') && b === 0n) b = 1n;
  if (op === '**') {
    a = randomBig(90);
    b = BigInt(int(60));
  }
  add(`bin ${op} ${literal(a)} ${literal(b)}`, debugText(apply(op, a, b)));
}
const MIN = -(2n ** 127n);
add(`bin / ${literal(MIN)} -1n`, debugText(MIN / -1n));
add(`bin % ${literal(MIN)} -1n`, debugText(MIN % -1n));
add(`bin * ${literal(MIN)} -1n`, debugText(MIN * -1n));
add(`bin - ${literal(MIN)} 1n`, debugText(MIN - 1n));
add(`bin + ${literal(-MIN - 1n)} 1n`, debugText(-MIN));
for (let i = 0; i < 250; i++) {
  const a = randomBig(400);
  const x = pick([int(2 ** 31) - 2 ** 30, (rand() - 0.5) * 2 ** int(420), Number(a), Number(a) + pick([0.5, -0.5]),
    NaN, Infinity, -Infinity, -0]);
  const op = pick(['<', '>', '<=', '>=']);
  add(`bin ${op} ${literal(a)} ${literal(x)}`, debugText(apply(op, a, x)));
  add(`loose ${literal(a)} ${literal(x)}`, debugText(a == x));
  const t = pick([String(a), String(a + 1n), ' ' + a + ' ', '0x' + (a < 0n ? -a : a).toString(16), 'x' + a]);
  add(`bin ${op} ${literal(a)} ${literal(t)}`, debugText(apply(op, a, t)));
  add(`loose ${literal(t)} ${literal(a)}`, debugText(t == a));
  add('number ' + literal(a), debugText(Number(a)));
  add('string ' + literal(a), debugText(String(a)));
}

// ---- fixed rows: where the engine departs ----
const departures = readFileSync(departuresFile, 'utf8').split('\n')
  .filter((l) => l.trim() && !l.startsWith('#'))
  .map((l) => { const [input, expected, reason] = l.split('\t'); return { input, expected, reason }; });

const all = [...rows, ...departures];
const run = spawnSync(tool, { input: all.map((r) => r.input).join('\n') + '\n', maxBuffer: 1 << 26 });
if (run.status !== 0) {
  console.error('js-value failed:', run.stderr.toString());
  process.exit(1);
}
const got = run.stdout.toString().split('\n');
let passed = 0, failed = 0;
all.forEach((r, i) => {
  if (got[i] === r.expected) passed++;
  else {
    failed++;
    if (failed <= 25) console.log(`FAIL ${r.input}\n  want ${r.expected}\n  got  ${got[i]}${r.reason ? '\n  (' + r.reason + ')' : ''}`);
  }
});
console.log(`${passed} passed, ${failed} failed (${rows.length} generated rows, ${departures.length} departure rows)`);
process.exit(failed === 0 && rows.length >= 2000 ? 0 : 1);
