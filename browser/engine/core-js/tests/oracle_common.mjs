// Helpers shared by the node oracle scripts of the script-engine tests.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';

// Deterministic random numbers (mulberry32), so that a run can be repeated
// from its seed.
export function makeRandom(initialSeed) {
  let seed = initialSeed | 0;
  function rand() {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = seed;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  }
  const int = (n) => Math.floor(rand() * n);
  const pick = (xs) => xs[int(xs.length)];
  return { rand, int, pick };
}

// Node's number text laid out without an exponent, as the engine writes numbers.
export function positional(s) {
  const m = /^(-?)(\d+)(?:\.(\d+))?(?:e([+-]\d+))?$/.exec(s);
  if (!m || m[4] === undefined) return s;
  const digits = (m[2] + (m[3] ?? '')).replace(/^0+(?=\d)/, '');
  const point = m[2].length + Number(m[4]);
  if (point <= 0) return m[1] + '0.' + '0'.repeat(-point) + digits;
  if (point >= digits.length) return m[1] + digits + '0'.repeat(point - digits.length);
  return m[1] + digits.slice(0, point) + '.' + digits.slice(point);
}

// The command line of a generated-program oracle: TOOL [--count N] [--seed S]
// [--out DIR]; prints the usage line and exits with 2 when TOOL is missing.
export function oracleArgs(usage, defaults) {
  const args = process.argv.slice(2);
  const o = { tool: args[0], count: defaults.count, seed: 1, outDir: defaults.outDir };
  for (let i = 1; i < args.length; i += 2) {
    if (args[i] === '--count') o.count = Number(args[i + 1]);
    else if (args[i] === '--seed') o.seed = Number(args[i + 1]);
    else if (args[i] === '--out') o.outDir = args[i + 1];
  }
  if (!o.tool) {
    console.error(`usage: ${usage} [--count N] [--seed S] [--out DIR]`);
    process.exit(2);
  }
  return o;
}

// Runs `tool` once per file in a single batch process (`TOOL --batch`, see
// tools/batch_mode.h) instead of one process per file: starting a process costs
// more than most generated cases. Gives per file what spawnSync would give:
// { status, stdout, stderr } (texts decoded as UTF-8), status null when a signal
// ended the run. `args` go before each file, `timeout` (ms, whole seconds used)
// limits each run. A limit only catches a run that hangs: it is never below
// MIN_RUN_SECONDS, so a busy machine (or a sanitizer build) is not read as a
// wrong answer.
const MIN_RUN_SECONDS = 120;
export function runBatch(tool, files, { args = [], env = process.env, timeout } = {}) {
  if (files.length === 0) return [];
  const limit = timeout ? ['--timeout', String(Math.max(MIN_RUN_SECONDS, Math.ceil(timeout / 1000)))] : [];
  const r = spawnSync(tool, ['--batch', ...limit, ...args], { input: files.map((f) => f + '\n').join(''), env,
                                                            maxBuffer: 1 << 30 });
  if (r.status !== 0 || !r.stdout) {
    console.error(`${tool} --batch failed (${r.status ?? r.signal}): ${r.error ?? r.stderr}`);
    process.exit(1);
  }
  const out = r.stdout;
  const runs = [];
  let at = 0;
  while (at < out.length) {
    const eol = out.indexOf(10, at);
    const [status, outBytes, errBytes] = out.toString('latin1', at, eol).split(' ');
    const start = eol + 1;
    const middle = start + Number(outBytes);
    const end = middle + Number(errBytes);
    runs.push({ status: status === 'signal' ? null : Number(status), stdout: out.toString('utf8', start, middle),
                stderr: out.toString('utf8', middle, end) });
    at = end;
  }
  if (runs.length !== files.length) {
    console.error(`${tool} --batch gave ${runs.length} runs for ${files.length} files`);
    process.exit(1);
  }
  return runs;
}

// Runs `count` generated programs under node and under the engine and exits
// with the tally: a program whose outputs differ is kept in `outDir` beside
// both outputs. `next()` gives the next program's source; `prepare(src)` the
// text written for the engine; `runNode(src)` the output of node, and either
// `runOurs(file)` the engine's output of one file or `runAllOurs(files)` those
// of all files at once (one batch process).
export function comparePrograms({ count, outDir, prefix, label, next, prepare = (s) => s, runNode, runOurs,
                                  runAllOurs }) {
  fs.mkdirSync(outDir, { recursive: true });
  const sources = [];
  const files = [];
  for (let i = 0; i < count; i++) {
    const src = next();
    const file = path.join(outDir, `${prefix}-${i}.js`);
    fs.writeFileSync(file, prepare(src));
    sources.push(src);
    files.push(file);
  }
  const wanted = sources.map((src) => runNode(src));
  const outputs = runAllOurs ? runAllOurs(files) : files.map((file) => runOurs(file));
  let passed = 0;
  let failed = 0;
  for (let i = 0; i < count; i++) {
    const file = files[i];
    const want = wanted[i];
    const got = outputs[i];
    if (want === got) {
      passed++;
      fs.unlinkSync(file);
    } else {
      failed++;
      fs.writeFileSync(file + '.node.txt', want);
      fs.writeFileSync(file + `.${label}.txt`, got);
      if (failed <= 3) console.log(`mismatch: ${file}`);
    }
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

// Exact decimal digits of a positive double (BigInt arithmetic) and the power
// of ten of the first one: x = 0.d1d2... * 10^point.
const DIGIT_VIEW = new DataView(new ArrayBuffer(8));
export function exactDigits(x) {
  DIGIT_VIEW.setFloat64(0, x);
  const b = DIGIT_VIEW.getBigUint64(0);
  const expBits = Number((b >> 52n) & 0x7ffn);
  let mant = b & ((1n << 52n) - 1n);
  let e2 = expBits - 1075;
  if (expBits === 0) e2 = -1074; else mant |= 1n << 52n;
  let digits, scale;
  if (e2 >= 0) { digits = (mant << BigInt(e2)).toString(); scale = 0; }
  else { digits = (mant * 5n ** BigInt(-e2)).toString(); scale = -e2; }
  digits = digits.replace(/^0+/, '');
  return { digits: digits.replace(/0+$/, ''), point: digits.length - scale };
}

// Runs a generated program in a fresh node context and returns its output lines,
// each ending in a line feed, with an uncaught throw as "Uncaught Name". The
// program prints through `print(...)`, or through `console.log(...)` when
// `sink` is "console". The time limit only catches a program that never ends:
// generated programs finish in milliseconds, but a loaded machine once stretched
// one past a 5 s limit and its timeout read as a throw.
export function runInNode(src, sink = 'print') {
  const out = [];
  const line = (...xs) => out.push(xs.map((x) => String(x)).join(' '));
  const globals = sink === 'console' ? { console: { log: line } } : { print: line };
  try {
    vm.runInNewContext(src, globals, { timeout: 30000 });
  } catch (e) {
    out.push('Uncaught ' + (e && e.name));
  }
  return out.map((l) => l + '\n').join('');
}
