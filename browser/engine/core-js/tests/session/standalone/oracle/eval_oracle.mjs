// Checks stand-alone evaluation (js-dump --eval) against node: generated scripts
// that make no calls (loops with labelled break and continue, for-of over arrays,
// switch fall-through, try/catch/finally with break, continue and throw, with,
// array and object patterns, templates, optional chains, ??, logical and compound
// assignment, BigInt, increments of strings and BigInts) must give the result
// node gives, and the fixed scripts of departures.tsv (script, expected line,
// reason) the engine's own answers.
//
// usage: node eval_oracle.mjs <js-dump binary> <departures.tsv> <work dir> [count]
// Prints "N passed, M failed"; exits 1 on any failure or on fewer than 300
// generated scripts. ORACLE_SEED picks another generator seed.
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import vm from 'node:vm';
import { makeRandom } from '../../../oracle_common.mjs';

const [tool, departuresFile, workDir, countArg] = process.argv.slice(2);
const COUNT = Number(countArg ?? 400);

// Deterministic random numbers, so that a run can be repeated from its seed.
const { rand, int, pick } = makeRandom(Number(process.env.ORACLE_SEED ?? 0x0e7a1500));

// ---- the engine's display text of a value ----
function display(v) {
  if (Array.isArray(v)) return v.map((x) => (x === undefined || x === null ? '' : display(x))).join(',');
  if (v instanceof Error) return String(v);
  return String(v);
}

// ---- the generator ----
const NUMS = ['a', 'b', 'c'];
function numLit() { return String(pick([0, 1, 2, 3, 5, 7, 10, 13, 100, -4])); }
function numExpr(d) {
  if (d <= 0) return rand() < 0.5 ? pick(NUMS) : numLit();
  switch (int(12)) {
    case 0: return `(${numExpr(d - 1)} ${pick(['+', '-', '*'])} ${numExpr(d - 1)})`;
    case 1: return `(${numExpr(d - 1)} % ${pick(['3', '7', '10', '11'])})`;
    case 2: return `(${numExpr(d - 1)} ${pick(['&', '|', '^', '<<', '>>', '>>>'])} ${pick(['1', '2', '3', numExpr(d - 1)])})`;
    case 3: return `(${boolExpr(d - 1)} ? ${numExpr(d - 1)} : ${numExpr(d - 1)})`;
    case 4: return `(-(${numExpr(d - 1)}))`;
    case 5: return `(~${numExpr(d - 1)})`;
    case 6: return `(o?.${pick(['x', 'y', 'q'])} ?? ${numExpr(d - 1)})`;
    case 7: return `(arr[${pick(['0', '1', '2', 'a & 3'])}] ?? ${numLit()})`;
    case 8: return `(${numExpr(d - 1)} || ${numExpr(d - 1)})`;
    case 9: return `(${numExpr(d - 1)} && ${numExpr(d - 1)})`;
    case 10: return `((${numExpr(d - 1)} % 5) ** 2)`;
    default: return `(+${pick(['"3"', '"0x10"', 'true', 'null', '" 4 "'])} + ${numExpr(d - 1)})`;
  }
}
function boolExpr(d) {
  switch (int(6)) {
    case 0: return `(${numExpr(d)} ${pick(['<', '>', '<=', '>=', '==', '!=', '===', '!=='])} ${numExpr(d)})`;
    case 1: return `!${numExpr(d)}`;
    case 2: return `(typeof ${pick(['a', 's', 'o', 'arr', 'n', 'nothing', 'o.x', 'o.q'])} === "${pick(['number', 'string', 'object', 'undefined', 'bigint'])}")`;
    case 3: return `(s ${pick(['<', '>', '==', '!='])} "${pick(['', 'a', '1', 'ab'])}")`;
    case 4: return `(o?.q?.r === undefined)`;
    default: return `(${numExpr(d)} ${pick(['==', '!='])} "${pick(['1', '0', '', ' 2 '])}")`;
  }
}
// For-of loops iterate a private copy of the array, so writes to `arr` inside one
// would be seen by node only (a fixed departure script covers that).
let inForOf = 0;
function assign(d) {
  const v = pick(NUMS);
  switch (int(inForOf ? 7 : 9)) {
    case 0: return `${v} = ${numExpr(d)} % 1009;`;
    case 1: return `${v} ${pick(['+=', '-=', '*=', '&=', '|=', '^=', '<<=', '>>='])} ${numExpr(d - 1)} % 31; ${v} %= 100003;`;
    case 2: return `${v} ${pick(['&&=', '||=', '??='])} ${numExpr(d - 1)};`;
    case 3: return `${pick([v, v, 's', 'n'])}${pick(['++', '--'])}; ++${v};`;
    case 4: return `s += ${pick([v, '"x"', '`<${' + v + '}>`', 'typeof ' + v])}; if (s.length > 24) s = "";`;
    case 5: return `n = (n * ${pick(['3n', '7n', '-2n'])} + ${pick(['1n', '5n', 'BIG'])}) % 1000000007n;`;
    case 7: return `o.x = ${numExpr(d - 1)}; o[${pick(['"y"', '"q"', 's'])}] = ${pick(NUMS)};`;
    case 8: return `arr[${int(4)}] = ${numExpr(d - 1)};`;
    case 6: return `[${v}, ${pick(NUMS)}] = [${pick(NUMS)}, ${v}];`;
  }
}
function block(d, loops) {
  const n = 1 + int(3);
  let out = '';
  for (let i = 0; i < n; i++) out += stmt(d, loops) + '\n';
  return out;
}
let labelNo = 0;
function stmt(d, loops) {
  if (d <= 0) return assign(1);
  const jump = () => {
    if (!loops.length || rand() < 0.5) return '';
    const l = pick(loops);
    return `if (${boolExpr(1)}) ${pick(['break', 'continue'])} ${l};`;
  };
  switch (int(11)) {
    case 0: {
      const l = `L${labelNo++}`;
      const i = `i${labelNo}`;
      return `${l}: for (var ${i} = 0; ${i} < ${1 + int(4)}; ${i}++) {\n${jump()}${block(d - 1, [...loops, l])}}`;
    }
    case 1: {
      const l = `L${labelNo++}`;
      const x = `x${labelNo}`;
      inForOf++;
      const body = `${jump()}${block(d - 1, [...loops, l])}`;
      inForOf--;
      return `${l}: for (const ${x} of ${pick(['arr', '[a, b, 3]', '"ab"'])}) {\n s += ${x}; if (s.length > 24) s = "";\n${body}}`;
    }
    case 2: {
      const l = `L${labelNo++}`;
      const k = `k${labelNo}`;
      return `var ${k} = ${int(4)}; ${l}: while (${k}-- > 0) {\n${jump()}${block(d - 1, [...loops, l])}}`;
    }
    case 3: {
      let out = `switch (${numExpr(1)} & 3) {\n`;
      for (const c of ['0', '1', '2']) out += `case ${c}: r += "${c}"; ${rand() < 0.4 ? 'break;' : ''}\n`;
      return out + `default: r += "d";\n}`;
    }
    case 4: {
      const body = `${block(d - 1, loops)}${rand() < 0.4 ? `if (${boolExpr(1)}) throw ${pick(['a', '"t"', 'r'])};` : ''}${jump()}`;
      const c = rand() < 0.7 ? ` catch (e) { r += "c" + e; if (r.length > 30) r = ""; ${jump()}}` : '';
      const f = rand() < 0.6 || !c ? ` finally { r += "f"; ${jump()} }` : '';
      return `try {\n${body}}${c}${f}`;
    }
    case 5: return `if (${boolExpr(1)}) {\n${block(d - 1, loops)}} else {\n${block(d - 1, loops)}}`;
    case 6: return `with (o) { x = ${numExpr(1)} % 97; y = x + 1; }`;
    case 7: return `var { x: ${pick(NUMS)}, y: ${pick(NUMS)} = 4 } = o; var [${pick(NUMS)}, , ${pick(NUMS)} = 9] = arr;`;
    case 8: return `r += \`\${${pick(NUMS)}}:\${o.x ?? "-"}\`; if (r.length > 30) r = "";`;
    case 9: return `{ let ${pick(NUMS)}2 = ${numExpr(1)}; ${pick(NUMS)} = ${pick(NUMS)}2 % 50; }`;
    default: return assign(d);
  }
}
function program() {
  labelNo = 0;
  let src = 'var a = 1, b = 2, c = 3, s = "", r = "", n = 1n, BIG = 12345678901234567890n;\n';
  src += 'var o = { x: 1, y: 2, q: null }, arr = [1, 2, 3];\n';
  src += block(3, []);
  if (rand() < 0.05) src += 'a = n + a;\n';  // mixing a BigInt throws the same TypeError
  const tail = pick([
    '`${a}|${b}|${c}|${s}|${r}|${n}|${o.x}|${o.y}|${arr}`',
    '[a, b, c, s, r, n, arr.length]',
    'a * 1000000 + b * 1000 + c',
  ]);
  return src + tail + '\n';
}

function nodeAnswer(src) {
  try {
    return display(vm.runInNewContext(src, {}, { timeout: 2000 }));
  } catch (e) {
    return 'Uncaught ' + display(e);
  }
}

// ---- run ----
rmSync(workDir, { recursive: true, force: true });
mkdirSync(workDir, { recursive: true });
const cases = [];
for (let i = 0; i < COUNT; i++) {
  const src = program();
  const path = join(workDir, `gen${i}.js`);
  writeFileSync(path, src);
  cases.push({ path, expected: nodeAnswer(src), what: 'generated' });
}
const generated = cases.length;
for (const [i, line] of readFileSync(departuresFile, 'utf8').split('\n').entries()) {
  if (!line.trim() || line.startsWith('#')) continue;
  const [script, expected, reason] = line.split('\t');
  const path = join(workDir, `fixed${i}.js`);
  writeFileSync(path, script.replaceAll('\\n', '\n'));
  cases.push({ path, expected, what: `fixed (${reason})` });
}
const out = spawnSync(tool, ['--eval', ...cases.map((c) => c.path)], { encoding: 'utf8', maxBuffer: 1 << 26 });
if (out.status !== 0) {
  console.error(`js-dump failed: status ${out.status}\n${out.stderr}`);
  process.exit(1);
}
const lines = out.stdout.split('\n');
let passed = 0;
let failed = 0;
for (const [i, c] of cases.entries()) {
  const got = (lines[i] ?? '').slice(c.path.length + 1);
  const want = c.expected.replaceAll('\n', '\\n');
  if (got === want) {
    passed++;
  } else {
    failed++;
    if (failed <= 10) console.log(`FAIL ${c.what} ${c.path}\n  expected: ${want}\n  got:      ${got}`);
  }
}
console.log(`${passed} passed, ${failed} failed (${generated} generated)`);
process.exit(failed === 0 && generated >= 300 ? 0 : 1);
