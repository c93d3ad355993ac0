// Differential check of the script interpreter against node: seeded programs
// (closures, control flow, exceptions, objects, arrays, spread, classes,
// accessors, operators with BigInt, typeof, instanceof, in, eval) run as a
// classic script in node's global scope and in js-run; the printed output must
// be equal byte for byte. A mismatch is kept with both outputs.
//
// node diff_check.mjs JS_RUN [--count N] [--seed S] [--out DIR]
//
// The generator stays inside what both sides print the same way: integers well
// inside [1e-6, 1e21) and never -0, no objects as computed keys, no own undefined
// over a prototype value, no holes, no closures over per-iteration let, no TDZ,
// no refused strict writes, no characters above U+FFFF, and errors printed by
// their kind only.
import os from 'node:os';
import path from 'node:path';
import { TYPED_ARRAY_FRAGMENTS } from './typed_arrays_programs.mjs';
import { GEN_ASYNC_FRAGMENTS } from './gen_async_fragments.mjs';
import { BUILTIN_FRAGMENTS } from './builtins_fragments.mjs';
import { PROTOTYPE_FRAGMENTS } from './prototypes_fragments.mjs';
import { comparePrograms, oracleArgs, runBatch, runInNode } from '../oracle_common.mjs';

const { tool: jsRun, count, seed, outDir } = oracleArgs('diff_check.mjs JS_RUN',
    { count: 300, outDir: path.join(os.tmpdir(), 'js-diff') });

// A small seeded generator (mulberry32), so a failing seed can be replayed.
function rng(s) {
  let a = s >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const FRAGMENTS = [
  (A, B, C, n) => `function mk${n}(x) { var c = x; return function () { c += ${B}; return c } }
var f${n} = mk${n}(${A}); f${n}(); print(f${n}(), f${n}());`,
  (A, B, C, n) => `var s${n} = 0; for (var i${n} = 0; i${n} < ${A + 3}; i${n}++) { if (i${n} % ${B + 1} == 0) continue; if (i${n} > ${C + 5}) break; s${n} += i${n} } print(s${n});`,
  (A, B, C, n) => `try { if (${A} > ${B}) throw 't' + ${A}; print('no') } catch (e) { print('caught', e) } finally { print('fin') }`,
  (A, B, C, n) => `try { null.x${n} } catch (e) { print(e.name) }`,
  (A, B, C, n) => `function th${n}() { try { return ${A} } finally { print('f${n}') } } print(th${n}());`,
  (A, B, C, n) => `var o${n} = {a: ${A}, b: ${B}}; o${n}.c = o${n}.a + o${n}.b; o${n}['d'] = ${C}; print(o${n}.a, o${n}.c, o${n}.d, 'a' in o${n}, 'z' in o${n}, delete o${n}.a, 'a' in o${n});`,
  (A, B, C, n) => `var r${n} = [${A}, ${B}, ...[${C}, ${A}], ...'ab']; print(r${n}.length, r${n}[2], r${n}, 1 in r${n}, 9 in r${n});`,
  (A, B, C, n) => `var acc${n} = {v: ${A}, get d() { return this.v * 2 }, set d(x) { this.v = x + ${B} }}; acc${n}.d = ${C}; print(acc${n}.d, acc${n}.v);`,
  (A, B, C, n) => `print(${A} + ${B} * ${C}, ${A} - ${B}, ${A} % ${B + 1}, ${A} ** 2, (${A} << 2) | ${B}, ${A} > ${B}, ${A} == '${A}', ${A} === '${A}', ${A} + '${B}', '${C}' * 2);`,
  (A, B, C, n) => `print(${A}n + ${B}n, ${A}n * ${C}n, ${A}n - ${B}n, typeof ${A}n, ${A}n < ${B}, ${A}n + 'x');
try { ${A}n + ${B} } catch (e) { print(e.name) }`,
  (A, B, C, n) => `print(typeof ${A}, typeof 's', typeof null, typeof undefined, typeof function () {}, typeof {}, typeof [], typeof nope${n});`,
  (A, B, C, n) => `function P${n}(x) { this.x = x } var p${n} = new P${n}(${A}); print(p${n} instanceof P${n}, p${n}.x, ({}) instanceof P${n}, ${A} instanceof P${n});`,
  (A, B, C, n) => `print(eval('${A} + ${B}')); var ev${n} = ${C}; eval('var ew${n} = ev${n} + ${A}'); print(ew${n});`,
  (A, B, C, n) => `var vo${n} = {valueOf: function () { return ${A} }}; print(vo${n} + ${B}, vo${n} * 2, vo${n} > ${B}, vo${n} == ${A});`,
  (A, B, C, n) => `var ts${n} = {toString: function () { return 'T${A}' }}; print(ts${n} + '!', '' + ts${n});`,
  (A, B, C, n) => `class K${n} { constructor(a) { this.a = a } get g() { return this.a + ${B} } m() { return this.a * 2 } }
var k${n} = new K${n}(${A}); print(k${n}.g, k${n}.m(), k${n} instanceof K${n});`,
  (A, B, C, n) => `switch (${A} % 3) { case 0: print('zero'); break; case 1: print('one'); default: print('dflt') }`,
  (A, B, C, n) => `var w${n} = 0; while (w${n} < ${A}) { w${n} += ${B + 1} } do { w${n}-- } while (w${n} > ${C}); print(w${n});`,
  (A, B, C, n) => `var q${n} = [${A}, ${B}, ${C}]; var t${n} = 0; for (var x${n} of q${n}) t${n} += x${n}; print(t${n}, ...q${n});`,
  (A, B, C, n) => `print(!${A}, !!'${B}', -${A}, ~${B}, +'${C}', +[], ${A} && ${B}, 0 || ${C}, null ?? ${A});`,
  (A, B, C, n) => `class S${n} { constructor() { this.v = ${A} } set w(x) { this.v = x * ${B} } get w() { return this.v } }
var sv${n} = new S${n}(); sv${n}.w = ${C}; print(sv${n}.w, sv${n}.v, 'w' in sv${n});`,
  (A, B, C, n) => `var gt${n} = {get boom() { throw 'b${A}' }}; try { gt${n}.boom } catch (e) { print('got', e) }`,
  (A, B, C, n) => `var st${n} = 'ab${A}c'; print(st${n}[1], st${n}.length, st${n}[${B + 10}]);`,
  (A, B, C, n) => `outer${n}: for (var a${n} = 0; a${n} < ${A}; a${n}++) { for (var b${n} = 0; b${n} < ${B}; b${n}++) { if (a${n} * b${n} > ${C}) break outer${n} } } print(a${n}, b${n});`,
  (A, B, C, n) => `function sum${n}(...xs) { var t = 0; for (var x of xs) t += x; return t } print(sum${n}(${A}, ...[${B}, ${C}]), sum${n}());`,
];
FRAGMENTS.push(...TYPED_ARRAY_FRAGMENTS);
FRAGMENTS.push(...GEN_ASYNC_FRAGMENTS);

FRAGMENTS.push(...BUILTIN_FRAGMENTS);
FRAGMENTS.push(...PROTOTYPE_FRAGMENTS);

function program(r) {
  const int = (m) => Math.floor(r() * m);
  const parts = [];
  const n = 3 + int(6);
  for (let i = 0; i < n; i++) {
    const f = FRAGMENTS[int(FRAGMENTS.length)];
    parts.push(f(1 + int(40), 1 + int(12), 1 + int(25), i));
  }
  return parts.join('\n') + '\n';
}

// The output of one js-run run, with an uncaught throw as "Uncaught Name".
function oursOf(r) {
  let out = r.stdout || '';
  if (r.status !== 0) {
    const m = /Uncaught (\w+)/.exec(r.stderr || '');
    out += 'Uncaught ' + (m ? m[1] : `status ${r.status}`) + '\n';
  }
  return out;
}

const r = rng(seed);
const runAllOurs = (files) => runBatch(jsRun, files, { env: { ...process.env, TZ: 'UTC' }, timeout: 20000 }).map(oursOf);
comparePrograms({ count, outDir, prefix: `prog-${seed}`, label: 'js-run', next: () => program(r), runNode: runInNode,
                  runAllOurs });
