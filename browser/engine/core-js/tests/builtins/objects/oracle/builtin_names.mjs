// Prints the table of builtins/builtin_names.cpp: the own string-keyed property
// names of the built-in prototype objects as node lists them, keyed
// "G.prototype" ("%TypedArray%.prototype" for the prototype the typed-array
// prototypes share). A built-in prototype that answers its methods by name
// lists the ones of these names that it has.
//
// node builtin_names.mjs > table.inc
const GLOBALS = [
  'Object', 'Function', 'Array', 'Number', 'Boolean', 'String', 'Symbol', 'Date', 'Promise', 'RegExp', 'Error',
  'BigInt', 'Map', 'Set', 'WeakMap', 'WeakSet', 'ArrayBuffer', 'DataView',
];
const rows = [];
const add = (key, o) => rows.push([key, Object.getOwnPropertyNames(o).sort()]);
for (const g of GLOBALS) add(`${g}.prototype`, globalThis[g].prototype);
add('%TypedArray%.prototype', Object.getPrototypeOf(Uint8Array.prototype));
rows.sort((a, b) => (a[0] < b[0] ? -1 : 1));
for (const [key, names] of rows) {
  console.log(`    {"${key}",`);
  // Names joined by spaces, in string pieces of at most about 100 characters.
  let line = '';
  for (const name of names) {
    if (line.length + name.length > 100) {
      console.log(`     "${line}"`);
      line = '';
    }
    line += `${name} `;
  }
  console.log(`     "${line.trimEnd()}"},`);
}
