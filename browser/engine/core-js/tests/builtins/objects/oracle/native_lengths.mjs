// Prints the table of builtins/native_lengths.cpp: the length of every built-in
// function of the standard globals as node reports it, keyed "G" (a global
// function or constructor), "G.m" (a static, inherited ones included) and
// "G.prototype.m" (a method along the prototype chain below Object.prototype).
// Lengths of 0 are left out (a native not listed has length 0).
//
// node native_lengths.mjs > table.inc
const GLOBALS = [
  'Object', 'Function', 'Array', 'Number', 'parseFloat', 'parseInt', 'Boolean', 'String', 'Symbol', 'Date',
  'Promise', 'RegExp', 'Error', 'AggregateError', 'EvalError', 'RangeError', 'ReferenceError', 'SyntaxError',
  'TypeError', 'URIError', 'JSON', 'Math', 'ArrayBuffer', 'Atomics', 'Uint8Array', 'Int8Array', 'Uint16Array',
  'Int16Array', 'Uint32Array', 'Int32Array', 'Float32Array', 'Float64Array', 'Uint8ClampedArray',
  'BigUint64Array', 'BigInt64Array', 'DataView', 'Map', 'BigInt', 'Set', 'WeakMap', 'WeakSet', 'Proxy',
  'Reflect', 'FinalizationRegistry', 'WeakRef', 'decodeURI', 'decodeURIComponent', 'encodeURI',
  'encodeURIComponent', 'escape', 'unescape', 'eval', 'isFinite', 'isNaN', 'SharedArrayBuffer', 'Iterator',
];
const rows = new Map();
const add = (key, f) => {
  if (typeof f === 'function' && f.length > 0 && !rows.has(key)) rows.set(key, f.length);
};
const members = (key, o, stop) => {
  for (let p = o; p && p !== stop; p = Object.getPrototypeOf(p)) {
    for (const name of Object.getOwnPropertyNames(p)) {
      const d = Object.getOwnPropertyDescriptor(p, name);
      if (d && 'value' in d && name !== 'constructor') add(`${key}.${name}`, d.value);
    }
  }
};
for (const g of GLOBALS) {
  const v = globalThis[g];
  if (v === undefined) continue;
  add(g, v);
  members(g, v, typeof v === 'function' ? Function.prototype : Object.prototype);
  // Object.prototype's own methods are listed under Object alone.
  if (typeof v === 'function' && v.prototype) members(`${g}.prototype`, v.prototype, g === 'Object' ? null : Object.prototype);
}
for (const [key, length] of [...rows].sort((a, b) => (a[0] < b[0] ? -1 : 1))) console.log(`    {"${key}", ${length}},`);
