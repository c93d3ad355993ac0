// Event-loop order against node: seeded programs of top-level timers (delays
// 100 ms apart, since node's timers run in real time), then/catch chains over
// plain values and queueMicrotask run as a page script under js-page and under
// `node --unhandled-rejections=none`; the logged lines must be equal.
//
// node loop_oracle.mjs JS_PAGE [--count N] [--seed S] [--out DIR] [--async]
//
// --async adds async functions awaiting engine promises (needs resumable await).
// Node runs each program in a worker thread of its own (an environment with
// its own event loop, as a node process has, at a fraction of the start-up
// cost), and js-page runs them all in one batch (tools/batch_mode.h).
// Handlers returning promises and thenables, the combinators, finally and
// Promise.resolve over thenables are among the fragments; nested timers
// (absolute due times here, relative in node) and intervals differ by design and
// are covered by the engine's own tables instead.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Worker } from 'node:worker_threads';

import { makeRandom, runBatch } from '../../../oracle_common.mjs';

const args = process.argv.slice(2);
const jsPage = args[0];
let count = 40;
let seed = 1;
let outDir = path.join(os.tmpdir(), 'js-loop-oracle');
let withAsync = false;
for (let i = 1; i < args.length; i++) {
  if (args[i] === '--count') count = Number(args[++i]);
  else if (args[i] === '--seed') seed = Number(args[++i]);
  else if (args[i] === '--out') outDir = args[++i];
  else if (args[i] === '--async') withAsync = true;
}
if (!jsPage) {
  console.error('usage: loop_oracle.mjs JS_PAGE [--count N] [--seed S] [--out DIR] [--async]');
  process.exit(2);
}

// Each fragment is a statement of the top level; `n` makes names unique and `r`
// draws small integers. Handlers return plain values only.
const FRAGMENTS = [
  (n, r) => `console.log('sync ${n}');`,
  (n, r) => `queueMicrotask(function () { console.log('mt ${n}'); });`,
  (n, r) => `queueMicrotask(function () { console.log('mt ${n}a'); queueMicrotask(function () { console.log('mt ${n}b'); }); });`,
  (n, r) => `Promise.resolve(${r(9)}).then(function (v) { console.log('p ${n} ' + v); return v + 1; })` +
    `.then(function (v) { console.log('p ${n} next ' + v); });`,
  (n, r) => `Promise.reject(${r(9)}).then(function () { console.log('never'); })` +
    `.catch(function (e) { console.log('c ${n} ' + e); return 'r'; }).then(function (v) { console.log('c ${n} then ' + v); });`,
  (n, r) => `Promise.resolve('x').then(function () { throw 'e${n}'; }).catch(function (e) { console.log('thrown ' + e); });`,
  (n, r) => `Promise.resolve(${r(9)}).then(null).then(function (v) { console.log('passed ${n} ' + v); });`,
  (n, r) => `var pr${n} = Promise.resolve(${r(9)}); pr${n}.then(function (v) { console.log('fan ${n}a ' + v); });` +
    ` pr${n}.then(function (v) { console.log('fan ${n}b ' + v); });`,
  (n, r) => `setTimeout(function () { console.log('t ${n}'); Promise.resolve().then(function () { console.log('t ${n} job'); });` +
    ` queueMicrotask(function () { console.log('t ${n} mt'); }); }, ${100 * r(4)});`,
  (n, r) => `setTimeout(function (a, b) { console.log('args ${n} ' + a + b); }, ${100 * r(4)}, ${r(9)}, ${r(9)});`,
  (n, r) => `var tc${n} = setTimeout(function () { console.log('cancelled'); }, ${100 * r(4)}); clearTimeout(tc${n});`,
  (n, r) => `Promise.resolve(${r(9)}).then(function (v) { console.log('ret ${n} ' + v); return Promise.resolve(v + 1); })` +
    `.then(function (v) { console.log('ret ${n} adopted ' + v); });`,
  (n, r) => `var th${n} = {then: function (ok, no) { console.log('then ${n} called'); ok(${r(9)}); no('x'); ok(0); }};` +
    ` Promise.resolve(th${n}).then(function (v) { console.log('th ${n} ' + v); });` +
    ` new Promise(function (ok) { ok(th${n}); }).then(function (v) { console.log('th ${n} ctor ' + v); });`,
  (n, r) => `Promise.resolve().then(function () { return {then: function (ok) { Promise.resolve().then(function () {` +
    ` console.log('late ${n}'); ok('L${n}'); }); }}; }).then(function (v) { console.log('late ${n} ' + v); });`,
  (n, r) => `Promise.resolve({then: function () { throw 'bad${n}'; }}).catch(function (e) { console.log('thr ${n} ' + e); });`,
  (n, r) => `Promise.all([${r(9)}, Promise.resolve(${r(9)}), {then: function (ok) { ok(${r(9)}); }}])` +
    `.then(function (v) { console.log('all ${n} ' + v); });` +
    ` Promise.race([new Promise(function () {}), Promise.resolve('r${n}')]).then(function (v) { console.log('race ${n} ' + v); });`,
  (n, r) => `Promise.allSettled([Promise.reject(${r(9)}), ${r(9)}]).then(function (v) { console.log('settled ${n} ' +` +
    ` v[0].status + v[1].value); }); Promise.any([Promise.reject(1), Promise.resolve(${r(9)})])` +
    `.then(function (v) { console.log('any ${n} ' + v); });`,
  (n, r) => `Promise.resolve(${r(9)}).finally(function () { console.log('fin ${n}'); })` +
    `.then(function (v) { console.log('fin ${n} then ' + v); }); Promise.reject('f${n}').finally(function () {})` +
    `.catch(function (e) { console.log('fin ${n} catch ' + e); });`,
  (n, r) => `var self${n} = Promise.resolve().then(function () { return self${n}; });` +
    ` self${n}.catch(function (e) { console.log('cycle ${n} ' + (e instanceof TypeError)); });`,
  // Node's Date.now can read a millisecond short of a timer's delay.
  (n, r, d = 100 * (1 + r(3))) =>
    `var d${n} = Date.now(); setTimeout(function () { console.log('waited ${n} ' + (Date.now() - d${n} >= ${d - 1})); }, ${d});`,
];
const ASYNC_FRAGMENTS = [
  (n, r) => `async function af${n}(x) { console.log('af ${n} in'); var v = await Promise.resolve(x); console.log('af ${n} ' + v); return v * 2; }` +
    ` af${n}(${r(9)}).then(function (v) { console.log('af ${n} done ' + v); });`,
  (n, r) => `(async function () { try { await Promise.reject('no${n}'); } catch (e) { console.log('ac ${n} ' + e); } })();`,
  (n, r) => `(async function () { console.log('aw ${n} in'); var v = await ${r(9)}; console.log('aw ${n} ' + v);` +
    ` var t = await {then: function (ok) { ok(v + 1); }}; console.log('aw ${n} thenable ' + t); })();`,
  (n, r) => `async function ar${n}() { return Promise.resolve(${r(9)}); } ar${n}().then(function (v) { console.log('ar ${n} ' + v); });`,
  (n, r) => `(async function () { try { await null; console.log('tf ${n} try'); throw 'e${n}'; } catch (e) {` +
    ` console.log('tf ${n} catch ' + e); await 1; } finally { console.log('tf ${n} finally'); await 2;` +
    ` console.log('tf ${n} after'); } })().then(function () { console.log('tf ${n} done'); });`,
];

function program(random) {
  const pool = withAsync ? FRAGMENTS.concat(ASYNC_FRAGMENTS) : FRAGMENTS;
  const int = random.int;
  const parts = [];
  const size = 3 + int(6);
  for (let n = 0; n < size; n++) parts.push(pool[int(pool.length)](n, int));
  return parts.join('\n') + '\n';
}

function lines(text) {
  return text.split('\n').filter((l) => l.length > 0);
}

// The longest synchronous start of node's run that keeps timers 100 ms apart in
// their delay order.
const SLOW_START_MS = 40;
const SLOW = '__slow_start__';

// Runs a script file as `node --unhandled-rejections=none FILE` would, in a
// worker thread, and resolves with its standard output once it has ended.
function runInNode(file) {
  return new Promise((resolve) => {
    const worker = new Worker(file, { stdout: true, stderr: true, execArgv: ['--unhandled-rejections=none'] });
    let out = '';
    let pending = 2;
    const done = () => { if (--pending === 0) resolve(out); };
    worker.stdout.setEncoding('utf8');
    worker.stdout.on('data', (d) => { out += d; });
    worker.stdout.on('end', done);
    worker.stderr.resume();
    worker.on('error', () => {});
    worker.on('exit', done);
  });
}

fs.mkdirSync(outDir, { recursive: true });
const random = makeRandom(seed);
const sources = [];
for (let i = 0; i < count; i++) sources.push(program(random));
const files = sources.map((src, i) => {
  const file = path.join(outDir, `case-${i}.js`);
  fs.writeFileSync(file, src);
  return file;
});
const oursAll = runBatch(jsPage, files);
let passed = 0;
let failed = 0;
async function check(i) {
  const file = files[i];
  // Node's timers count from the moment each is registered, in real time: when
  // the synchronous part of the script stalls (a loaded machine), a later timer
  // with a smaller delay can fall due after an earlier one with a larger delay.
  // Node's copy of the program reports such a slow start, and that run is
  // repeated (a few times, then it counts as it stands).
  const nodeFile = path.join(outDir, `case-${i}.node.js`);
  fs.writeFileSync(nodeFile, `var __start = performance.now();\n${sources[i]}` +
                   `if (performance.now() - __start > ${SLOW_START_MS}) console.log('${SLOW}');\n`);
  const nodeRun = async () => {
    let result;
    for (let attempt = 0; attempt < 5; attempt++) {
      result = lines(await runInNode(nodeFile));
      if (!result.includes(SLOW)) break;
    }
    return result.filter((l) => l !== SLOW);
  };
  const ours = oursAll[i];
  const theirs = await nodeRun();
  const a = lines(ours.stdout);
  let b = theirs;
  // A loaded machine can also stall node's loop between timers of different
  // delays; a differing case is asked of node twice more before it counts.
  for (let again = 0; again < 2 && JSON.stringify(a) !== JSON.stringify(b); again++) b = await nodeRun();
  fs.rmSync(nodeFile);
  if (ours.status === 0 && JSON.stringify(a) === JSON.stringify(b)) {
    passed++;
    fs.rmSync(file);
  } else {
    failed++;
    fs.writeFileSync(path.join(outDir, `case-${i}.diff`),
                     `js-page (${ours.status}):\n${a.join('\n')}\n\nnode:\n${b.join('\n')}\n`);
  }
}
// A few programs at a time: node's real-time timers make each one take up to
// 300 ms of waiting.
let next = 0;
async function worker() {
  while (next < count) await check(next++);
}
await Promise.all([worker(), worker(), worker(), worker()]);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
