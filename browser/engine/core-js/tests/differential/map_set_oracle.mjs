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
import os from 'node:os';
import path from 'node:path';

import { comparePrograms, makeRandom, oracleArgs, runBatch, runInNode } from '../oracle_common.mjs';

const { tool: jsPage, count, seed, outDir } = oracleArgs('map_set_oracle.mjs JS_PAGE',
    { count: 200, outDir: path.join(os.tmpdir(), 'js-map-set-oracle') });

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

const runNode = (src) => runInNode(src, 'console');

function runAllOurs(files) {
  return runBatch(jsPage, files, { env: { ...process.env, TZ: 'UTC' }, timeout: 20000 }).map((r) =>
    (r.stdout || '') + (r.status === 0 ? '' : `status ${r.status}\n`));
}

const random = makeRandom(seed);
comparePrograms({ count, outDir, prefix: `prog-${seed}`, label: 'js-page', next: () => program(random), runNode,
                  runAllOurs });
