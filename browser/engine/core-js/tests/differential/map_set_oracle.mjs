// Map and Set against node: seeded programs of Map and Set operations on the
// keys NaN, 0, -0, 1, "1" and two objects run in node and as the only script of
// a page in js-page; the printed lines must be equal. A mismatch is kept with
// both outputs.
//
// node map_set_oracle.mjs JS_PAGE [--count N] [--seed S] [--out DIR]
//
// Two differences from ECMAScript are kept out of the programs: keys are printed
// by kind and String(), so a stored -0 prints as 0 (the engine keeps the key as
// given where ECMAScript stores +0), and no collection changes while one of its
// iterators is in use (the engine's iterators are snapshots, node's are live).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import vm from 'node:vm';

import { makeRandom } from '../oracle_common.mjs';

const args = process.argv.slice(2);
const jsPage = args[0];
let count = 200;
let seed = 1;
let outDir = path.join(os.tmpdir(), 'js-map-set-oracle');
for (let i = 1; i < args.length; i += 2) {
  if (args[i] === '--count') count = Number(args[i + 1]);
  else if (args[i] === '--seed') seed = Number(args[i + 1]);
  else if (args[i] === '--out') outDir = args[i + 1];
}
if (!jsPage) {
  console.error('usage: map_set_oracle.mjs JS_PAGE [--count N] [--seed S] [--out DIR]');
  process.exit(2);
}

const KEYS = ['NaN', '0', '-0', '1', "'1'", 'oa', 'ob'];

const PRELUDE = `var oa = {id: 'a'}, ob = {id: 'b'};
function show(k) { return typeof k === 'object' && k !== null ? 'obj:' + k.id : typeof k + ':' + String(k) }
function dump(tag, it) { var out = tag; for (var x of it) out += ' ' + (Array.isArray(x) ? show(x[0]) + '=' + show(x[1]) : show(x)); console.log(out) }
var m = new Map(), s = new Set();
`;

const OPS = [
  (k, v) => `m.set(${k}, ${v}); console.log('set ' + m.size);`,
  (k) => `console.log('get ' + show(m.get(${k})));`,
  (k) => `console.log('has ' + m.has(${k}));`,
  (k) => `console.log('delete ' + m.delete(${k}) + ' ' + m.size);`,
  (k) => `s.add(${k}); console.log('add ' + s.size);`,
  (k) => `console.log('shas ' + s.has(${k}));`,
  (k) => `console.log('sdelete ' + s.delete(${k}) + ' ' + s.size);`,
  () => `dump('keys', m.keys());`,
  () => `dump('values', m.values());`,
  () => `dump('entries', m);`,
  () => `dump('set', s);`,
  () => `dump('sentries', s.entries());`,
  (k, v, k2) => `var c = new Map([[${k}, ${v}], [${k2}, 'x'], [${k}, 'y']]); dump('ctor', c); console.log('csize ' + c.size);`,
  (k, v, k2) => `var d = new Set([${k}, ${k2}, ${k}]); dump('sctor', d);`,
  () => `m.clear(); console.log('clear ' + m.size);`,
  () => `s.clear(); console.log('sclear ' + s.size);`,
];

function program(random) {
  const { int, pick } = random;
  const key = () => pick(KEYS);
  const lines = [PRELUDE];
  const n = 6 + int(14);
  for (let i = 0; i < n; i++) lines.push(OPS[int(OPS.length)](key(), String(int(9)), key()));
  return lines.join('\n') + '\n';
}

function runNode(src) {
  const out = [];
  const console = { log: (...xs) => out.push(xs.map((x) => String(x)).join(' ')) };
  try {
    vm.runInNewContext(src, { console }, { timeout: 5000 });
  } catch (e) {
    out.push('Uncaught ' + (e && e.name));
  }
  return out.map((l) => l + '\n').join('');
}

function runOurs(file) {
  const r = spawnSync(jsPage, [file], { encoding: 'utf8', env: { ...process.env, TZ: 'UTC' }, timeout: 20000 });
  return (r.stdout || '') + (r.status === 0 ? '' : `status ${r.status}\n`);
}

fs.mkdirSync(outDir, { recursive: true });
const random = makeRandom(seed);
let passed = 0;
let failed = 0;
for (let i = 0; i < count; i++) {
  const src = program(random);
  const file = path.join(outDir, `prog-${seed}-${i}.js`);
  fs.writeFileSync(file, src);
  const want = runNode(src);
  const got = runOurs(file);
  if (want === got) {
    passed++;
    fs.unlinkSync(file);
  } else {
    failed++;
    fs.writeFileSync(file + '.node.txt', want);
    fs.writeFileSync(file + '.js-page.txt', got);
    if (failed <= 3) console.log(`mismatch: ${file}`);
  }
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
