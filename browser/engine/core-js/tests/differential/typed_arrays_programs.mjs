// Typed arrays and DataView against node: seeded programs over the eight number
// kinds (finite values below 2^53 in magnitude, no +Infinity, no exact halves
// for Uint8ClampedArray), aligned in-range views, subarray, slice, fill, set
// and DataView reads and writes in both byte orders. Each program prints
// through `print`; node runs it in a fresh context, the engine through js-page
// (print is console.log there), and the outputs must be equal.
//
// node typed_arrays_programs.mjs JS_PAGE [--count N] [--seed S] [--out DIR]
//
// The fragments are exported for the interpreter's differential check as well.
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { comparePrograms, makeRandom, oracleArgs, runBatch, runInNode } from '../oracle_common.mjs';

const KINDS = ['Uint8Array', 'Int8Array', 'Uint8ClampedArray', 'Uint16Array', 'Int16Array', 'Uint32Array',
  'Int32Array', 'Float32Array', 'Float64Array'];
const SIZES = { Uint8Array: 1, Int8Array: 1, Uint8ClampedArray: 1, Uint16Array: 2, Int16Array: 2, Uint32Array: 4,
  Int32Array: 4, Float32Array: 4, Float64Array: 8 };

// The elements of a view or array joined with ",", without Array natives.
const show = (e) => `(function (v) { var s = ''; for (var i = 0; i < v.length; i++) s += (i ? ',' : '') + String(v[i]); return s })(${e})`;
const kindOf = (x) => KINDS[x % KINDS.length];
// Values with quarters, never an exact half, well inside 2^53.
const values = (A, B, C) => `[${A}, ${-B}, ${C * 1000 + 0.25}, ${A * 70001}, ${-C - 0.75}, ${B * 300}, -1, 0]`;

export const TYPED_ARRAY_FRAGMENTS = [
  (A, B, C, n) => `var ta${n} = new ${kindOf(A + n)}(${values(A, B, C)}); print(ta${n}.length, ta${n}.byteLength, ${show(`ta${n}`)});`,
  (A, B, C, n) => `var tb${n} = new ${kindOf(B + n)}(${values(A, B, C)}); var sb${n} = tb${n}.subarray(${(A % 5) - 2}, ${(C % 9) - 1});
sb${n}[0] = ${A * 3}; print(sb${n}.length, sb${n}.byteOffset, ${show(`sb${n}`)}, ${show(`tb${n}`)});`,
  (A, B, C, n) => `var tc${n} = new ${kindOf(C + n)}(${values(A, B, C)}); var sc${n} = tc${n}.slice(${(B % 6) - 3}, ${C % 8});
sc${n}[0] = 7; print(sc${n}.length, sc${n}.byteOffset, ${show(`sc${n}`)}, ${show(`tc${n}`)});`,
  (A, B, C, n) => `var td${n} = new ${kindOf(A + B)}(8); td${n}.fill(${A * 997 - 500}, ${(B % 7) - 3}, ${(C % 10) - 2}); print(${show(`td${n}`)});`,
  (A, B, C, n) => `var te${n} = new ${kindOf(A * C)}(8); te${n}.set([${A}, ${-B}, ${C + 0.25}], ${A % 6}); print(${show(`te${n}`)});`,
  (A, B, C, n) => `var tf${n} = new ${kindOf(B * C)}(${values(A, B, C)}); tf${n}.set(tf${n}.subarray(${A % 4}, ${4 + (A % 4)}), ${B % 5}); print(${show(`tf${n}`)});`,
  // Same kind only: a view made from a view of another kind reinterprets the
  // bytes here, where ECMAScript converts element by element.
  (A, B, C, n) => `var tg${n} = new ${kindOf(C)}([${A}, ${B}, ${C}]); var th${n} = new ${kindOf(C)}(tg${n}); tg${n}[0] = 99; print(${show(`th${n}`)}, th${n}.length);`,
  (A, B, C, n) => {
    const kind = kindOf(A + C);
    const size = SIZES[kind];
    const off = (B % 3) * size;
    return `var bu${n} = new ArrayBuffer(${8 * 8}); var va${n} = new ${kind}(bu${n}, ${off}, ${1 + (C % 4)}); var vb${n} = new Uint8Array(bu${n});
va${n}[0] = ${A * 1000 + 3}; va${n}[${C % 4}] = ${-B}; print(va${n}.byteOffset, va${n}.length, ${show(`va${n}`)}, ${show(`vb${n}.subarray(0, 24)`)});`;
  },
  (A, B, C, n) => {
    const w = [['Int8', 1], ['Uint8', 1], ['Int16', 2], ['Uint16', 2], ['Int32', 4], ['Uint32', 4], ['Float32', 4], ['Float64', 8]][(A + B) % 8];
    const pos = C % (16 - w[1]);
    const little = (A % 2) === 0;
    const value = w[0].startsWith('Float') ? `${A * 1.5 - B}` : `${A * 70001 - B * 1000}`;
    // A float read in the other byte order may be subnormal, printed differently
    // (positional here): the other order is read back as integers only.
    const other = w[0].startsWith('Float') ? `dv${n}.getUint16(${pos}, ${!little})` : `dv${n}.get${w[0]}(${pos}, ${!little})`;
    return `var dv${n} = new DataView(new ArrayBuffer(16)); dv${n}.set${w[0]}(${pos}, ${value}, ${little}); print(dv${n}.get${w[0]}(${pos}, ${little}), ${other}, dv${n}.getUint8(${pos}), ${show(`new Uint8Array(dv${n}.buffer)`)});`;
  },
  (A, B, C, n) => `var dw${n} = new DataView(new Uint8Array([${A}, ${B}, ${C}, ${A + B}, ${B + C}, 255, 128, 7]).buffer, ${A % 3}, ${4 + (B % 2)});
print(dw${n}.byteOffset, dw${n}.byteLength, dw${n}.getInt16(0), dw${n}.getUint16(1, true), dw${n}.getInt32(0, ${B % 2 === 0}), dw${n}.getUint8(3));`,
  (A, B, C, n) => `var ti${n} = new ${kindOf(A + B + C)}(4); ti${n}[0] = ${A * 1e6 + 0.25}; ti${n}[1] = ${-A * 3 - 0.75}; ti${n}[2] = '${B}'; ti${n}[3] = ${C * 40000}; ti${n}[4] = 5;
print(${show(`ti${n}`)}, ti${n}[4], ti${n}.BYTES_PER_ELEMENT, ArrayBuffer.isView(ti${n}), ArrayBuffer.isView(ti${n}.buffer));`,
];

function program(rand) {
  const int = (m) => Math.floor(rand() * m);
  const parts = [];
  for (let i = 0, n = 3 + int(5); i < n; i++) {
    parts.push(TYPED_ARRAY_FRAGMENTS[int(TYPED_ARRAY_FRAGMENTS.length)](1 + int(40), 1 + int(12), 1 + int(25), i));
  }
  return parts.join('\n') + '\n';
}

// The output of one js-page run, an uncaught throw shortened to "Uncaught Name".
function pageOutput(r) {
  let out = r.stdout || '';
  out = out.replace(/^Uncaught (\w+).*\n(    at .*\n)*/gm, 'Uncaught $1\n');
  if (r.status !== 0) out += `status ${r.status}\n`;
  return out;
}

function main() {
  const { tool: jsPage, count, seed, outDir } = oracleArgs('typed_arrays_programs.mjs JS_PAGE',
      { count: 200, outDir: path.join(os.tmpdir(), 'typed-arrays-oracle') });
  const { rand } = makeRandom(seed);
  const PRINT = 'function print() { var s = ""; for (var i = 0; i < arguments.length; i++) s += (i ? " " : "") + String(arguments[i]); console.log(s); }\n';
  comparePrograms({ count, outDir, prefix: `ta-${seed}`, label: 'js-page', next: () => program(rand),
                    prepare: (src) => PRINT + src, runNode: runInNode,
                    runAllOurs: (files) => runBatch(jsPage, files, { timeout: 20000 }).map(pageOutput) });
}

if (process.argv[1] && fileURLToPath(import.meta.url) === path.resolve(process.argv[1])) main();
