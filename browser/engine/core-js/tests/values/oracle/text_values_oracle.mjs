// Value tables of the string, number, Math, global-function and Date natives
// against node, under TZ=UTC, through tools/js-page: one generated script of
// expressions, each printed on its own console line, compared row by row.
//
// The tables stay where the language and the engine agree: toFixed and
// toExponential of doubles below 1e21 (exact ties and carries into a new power
// of ten skipped), radix texts of safe integers, parseFloat and parseInt of
// generated texts (no hex guessing, radixes 2-36 or none), URI and escape
// functions on BMP text, the exactly rounded Math functions, Date construction,
// fields and ISO/UTC texts for years 1000-9999, and string methods on BMP text.
// Left out: characters above U+FFFF, overlapping lastIndexOf needles, -0,
// malformed % input, local time, transcendental last bits and localeCompare
// beyond ASCII.
//
// usage: node text_values_oracle.mjs <js-page binary> [work dir]
// Prints "N passed, M failed"; exits 1 on any failure or on fewer than 5,000 rows.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import vm from 'node:vm';
import { exactDigits, makeRandom } from '../../oracle_common.mjs';

process.env.TZ = 'UTC';
const tool = process.argv[2];
const workDir = process.argv[3] ?? fs.mkdtempSync(path.join(os.tmpdir(), 'text-values-'));
const { rand, int, pick } = makeRandom(0x5a17e37);

const lit = (s) => "'" + [...s].map((c) => {
  const u = c.codePointAt(0);
  return u < 0x20 || u > 0x7e || c === "'" || c === '\\' ? '\\u' + u.toString(16).padStart(4, '0') : c;
}).join('') + "'";

// Rounding at `keep` digits is a tie, or carries into a new power of ten.
function awkward(x, keep) {
  const { digits } = exactDigits(Math.abs(x));
  if (keep < 0) return true;
  const rest = digits.slice(keep);
  if (rest.length > 0 && rest[0] === '5' && rest.length === 1) return true;
  return rest.length > 0 && rest[0] >= '5' && /^9*$/.test(digits.slice(0, keep));
}

function randomDouble() {
  switch (int(4)) {
    case 0: return Math.pow(10, -6 + rand() * 26);
    case 1: return int(1000000) / pick([1, 10, 100, 1000, 1e4]);
    case 2: return int(2 ** 31) * pick([1, 1024, 1e6]);
    default: return Number(Math.pow(10, -6 + rand() * 26).toPrecision(1 + int(17)));
  }
}

const bmpChar = () => {
  const ranges = [[0x20, 0x7e], [0xa0, 0x24f], [0x391, 0x3c9], [0x410, 0x44f], [0x4e00, 0x4e40], [0xe000, 0xe010]];
  const [a, b] = pick(ranges);
  return String.fromCharCode(a + int(b - a + 1));
};
const bmpText = (n) => Array.from({ length: n }, bmpChar).join('');
const asciiText = (n, alphabet = 'abcab ,-') => Array.from({ length: n }, () => pick([...alphabet])).join('');

const rows = [];  // expression texts
function add(expr) { rows.push(expr); }

for (let k = 0; k < 1200; ++k) {
  const x = randomDouble() * (rand() < 0.25 ? -1 : 1);
  if (Math.abs(x) >= 1e21 || x === 0) continue;
  const d = int(21);
  const { point } = exactDigits(Math.abs(x));
  if (!awkward(x, point + d) && Math.abs(x) >= Math.pow(10, -d)) add(`(${x}).toFixed(${d})`);
  const e = int(21);
  if (!awkward(x, e + 1)) add(`(${x}).toExponential(${e})`);
  const p = 1 + int(21);
  if (Math.abs(x) >= 1e-6 && !awkward(x, p)) add(`(${x}).toPrecision(${p})`);
  if (Math.abs(x) >= 1e-6) add(`String(${x})`);
}
for (let k = 0; k < 600; ++k) {
  const n = (int(2) ? int(2 ** 31) : Math.floor(rand() * 2 ** 53)) * (rand() < 0.2 ? -1 : 1);
  if (n === 0 && rand() < 0.9) continue;
  add(`(${n}).toString(${2 + int(35)})`);
}
const numberPieces = [' ', '\\t', '\\n', '\\u00a0', '+', '-', '.', 'e', 'E', '1', '7', '0', '9', '5', 'x', 'a', 'f', 'z', 'I', '_'];  // no "Infinity": parseFloat reads no words
for (let k = 0; k < 900; ++k) {
  let t = '';
  for (let i = int(8) + 1; i > 0; --i) t += pick(numberPieces);
  if (/^[\s\u00a0+-]*0[xX]/.test(t.replace(/\\t|\\n|\\u00a0/g, ' '))) continue;  // hex guessing
  add(`parseFloat('${t}')`);
  if (int(2)) add(`parseInt('${t}')`);
  else add(`parseInt('${t}', ${2 + int(35)})`);
}
for (let k = 0; k < 400; ++k) {
  const s = bmpText(int(12));
  add(`encodeURIComponent(${lit(s)})`);
  add(`encodeURI(${lit(s)})`);
  add(`escape(${lit(s)})`);
  add(`unescape(escape(${lit(s)}))`);
  add(`decodeURIComponent(encodeURIComponent(${lit(s)}))`);
}
const mathUnary = ['abs', 'floor', 'ceil', 'trunc', 'sqrt', 'fround', 'clz32', 'sign'];
for (let k = 0; k < 700; ++k) {
  const x = randomDouble() * (rand() < 0.4 ? -1 : 1);
  const y = randomDouble() * (rand() < 0.4 ? -1 : 1);
  add(`Math.${pick(mathUnary)}(${x})`);
  if (k % 2) add(`Math.imul(${Math.trunc(x)}, ${Math.trunc(y)})`);
  else add(`Math.${pick(['min', 'max'])}(${x}, ${y}, ${-x})`);
}
for (let k = 0; k < 500; ++k) {
  const y = 1000 + int(9000), mo = int(12), d = 1 + int(28), h = int(24), mi = int(60), s = int(60), ms = int(1000);
  const t = `Date.UTC(${y}, ${mo}, ${d}, ${h}, ${mi}, ${s}, ${ms})`;
  add(t);
  add(`new Date(${t}).toISOString()`);
  add(`new Date(${t}).toUTCString()`);
  add(`new Date(${y}, ${mo}, ${d}, ${h}, ${mi}).getTime()`);
  const getter = pick(['getFullYear', 'getMonth', 'getDate', 'getDay', 'getHours', 'getMinutes', 'getSeconds',
                       'getMilliseconds', 'getUTCDay', 'getTimezoneOffset']);
  add(`new Date(${t}).${getter}()`);
  const p2 = (v) => String(v).padStart(2, '0');
  const iso = `${y}-${p2(mo + 1)}-${p2(d)}T${p2(h)}:${p2(mi)}:${p2(s)}.${String(ms).padStart(3, '0')}Z`;
  add(`Date.parse('${iso}')`);
  add(`Date.parse('${iso.slice(0, 10)}')`);
  add(`new Date(${t}).toDateString()`);
}
for (let k = 0; k < 700; ++k) {
  const s = int(3) ? bmpText(int(10)) : asciiText(int(10));
  const i = int(14) - 4, j = int(14) - 4;
  const needle = pick([s.slice(i > 0 ? i : 0, (i > 0 ? i : 0) + 1), bmpChar(), 'a', ',', '']);
  switch (int(14)) {
    case 0: add(`${lit(s)}.slice(${i}, ${j})`); break;
    case 1: add(`${lit(s)}.substring(${i}, ${j})`); break;
    case 2: add(`${lit(s)}.indexOf(${lit(needle)}, ${i})`); break;
    case 3: add(`${lit(s)}.lastIndexOf(${lit(needle)}${int(2) ? ', ' + i : ''})`); break;
    case 4: add(`${lit(s)}.includes(${lit(needle)}, ${i})`); break;
    case 5: add(`${lit(s)}.startsWith(${lit(needle)}, ${i}) + ' ' + ${lit(s)}.endsWith(${lit(needle)}, ${j})`); break;
    case 6: add(`${lit(s)}.padStart(${int(14)}, ${lit(asciiText(int(3)))})`); break;
    case 7: add(`${lit(s)}.padEnd(${int(14)})`); break;
    case 8: add(`${lit(s)}.repeat(${int(4)})`); break;
    case 9: add(`${lit(s)}.toLowerCase()`); break;
    case 10: add(`${lit('  \u3000\u00a0' + s)}.trimStart()`); break;
    case 11: { const parts = s.split(needle); if (!parts.some((p) => p.includes('\n'))) add(`${lit(s)}.split(${lit(needle)}).length + ':' + ${lit(s)}.split(${lit(needle)}, ${int(4)})`); break; }
    case 12: add(`${lit(s)}.codePointAt(${i})`); break;
    default: { const a = asciiText(int(5), 'abc'), b = asciiText(int(5), 'abc');
      // ICU collation agrees with code point order on lower-case letters only.
      add(`${lit(a)}.localeCompare(${lit(b)}) + ${lit(a)}.concat(${lit(b)}, 1)`); }
  }
}

// BigInt in any size through the interpreter and the BigInt natives: literals
// above 128 bits, the RangeErrors of a zero divisor, a negative exponent and the
// 2^20-bit size limit, BigInt() of texts and numbers, asIntN / asUintN, radix
// texts and Number() rounding.
const bigDigits = (bits) => {
  let v = 0n;
  for (let b = 0; b < bits; b += 30) v = (v << 30n) | BigInt(int(2 ** 30));
  return v >> BigInt(Math.ceil(bits / 30) * 30 - bits);
};
const randomBigInt = () => (int(2) ? -1n : 1n) * bigDigits(1 + int(pick([64, 130, 700, 2500])));
const bigLit = (v) => (v < 0n ? `(-${-v}n)` : `${v}n`);
for (let k = 0; k < 500; ++k) {
  const a = randomBigInt(), b = int(8) ? randomBigInt() : pick([0n, 1n, -1n]);
  const op = pick(['+', '-', '*', '/', '%', '&', '|', '^']);
  add(`${bigLit(a)} ${op} ${bigLit(b)}`);
  if (k % 3 === 0) add(`${bigLit(a)} ${pick(['<<', '>>'])} ${bigLit(BigInt(int(1200) - 600))}`);
  if (k % 3 === 1) add(`${bigLit(bigDigits(1 + int(80)) * pick([1n, -1n]))} ** ${bigLit(BigInt(int(70) - 5))}`);
  if (k % 2) add(`${bigLit(a)}.toString(${2 + int(35)})`);
  else add(`Number(${bigLit(a)})`);
  add(`BigInt.${pick(['asIntN', 'asUintN'])}(${pick([0, 1, 8, 63, 64, 65, 127, 128, 129, 1000, 4000])}, ${bigLit(a)})`);
  const text = pick([String(a), ' ' + a + '\n', '0x' + (a < 0n ? -a : a).toString(16).toUpperCase(), '0b' + (a < 0n ? -a : a).toString(2),
    '0o' + (a < 0n ? -a : a).toString(8), String(a) + 'n', '1e3', '-0x10', '', '  ', '+' + (a < 0n ? -a : a), '12_3']);
  add(`BigInt(${lit(text)})`);
  add(`BigInt(${pick([1.5, -0, 2 ** 80, -(2 ** 70) - 2 ** 20, 1e300, NaN, Infinity, 123456789, 0.1])})`);
}
// (Past 2^20 bits node computes on where the engine throws: core_js_values_tests
// check that limit.)
for (const expr of ['2n ** 1048575n > 0n', '(1n << 1048575n) > 0n', '(1n << 1048575n) - 1n > 0n', '0n << 2000000n', '5n >> 2000000n', '(-5n) >> 2000000n', '(-1n) ** 4000000n', '1n ** 4000000n',
  '0n ** 0n', 'BigInt.asUintN(2 ** 53, -1n)', 'BigInt.asUintN(2 ** 53 - 1, 5n)', 'BigInt.asIntN(-1, 5n)', 'BigInt.asIntN(3, 5)',
  'BigInt.asIntN(3, "13")', 'BigInt(undefined)', 'BigInt(null)', 'BigInt(true)', 'BigInt([7])',
  '9007199254740993n == 9007199254740992', '9007199254740993n > 9007199254740992', '2n ** 64n == 2 ** 64',
  '0x1000000000000000000000000000000000000000n', '340282366920938463463374607431768211456n - 1n',
  '-170141183460469231731687303715884105728n / -1n', '(-170141183460469231731687303715884105728n) % -1n']) add(expr);

// Node's answers. The rows are expressions of literals and natives that change no binding, so they
// share one fresh context (a context of its own per row took ~10 ms each).
const shown = (v) => String(v);
const context = vm.createContext();
const want = rows.map((expr) => {
  try { return shown(vm.runInContext(expr, context)); } catch (e) { return 'throw ' + e.name; }
});
// The page console keeps its last 2,000 lines: one page per 1,500 rows.
fs.mkdirSync(workDir, { recursive: true });
const got = [];
for (let start = 0; start < rows.length; start += 1500) {
  const chunk = rows.slice(start, start + 1500);
  const script = chunk.map((expr) => `try { console.log(String(${expr})) } catch (e) { console.log('throw ' + e.name) }`);
  const file = path.join(workDir, `text_values_${start}.js`);
  fs.writeFileSync(file, script.join('\n') + '\n');
  const r = spawnSync(tool, [file], { encoding: 'utf8', env: { ...process.env, TZ: 'UTC' }, maxBuffer: 1 << 28 });
  const lines = (r.stdout ?? '').split('\n');
  for (let k = 0; k < chunk.length; ++k) got.push(lines[k]);
}
let passed = 0, failed = 0;
for (let k = 0; k < rows.length; ++k) {
  if (got[k] === want[k]) { ++passed; continue; }
  if (++failed <= 15) console.log(`MISMATCH ${rows[k]}\n  node:    ${JSON.stringify(want[k])}\n  js-page: ${JSON.stringify(got[k])}`);
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && rows.length >= 5000 ? 0 : 1);
