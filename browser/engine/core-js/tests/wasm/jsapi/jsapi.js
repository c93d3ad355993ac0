// The script-level WebAssembly API, one line per check; run by js-run and by
// node, which must print the same (jsapi.expected holds node's lines). The
// modules are exports.wat and imports.wat beside this file, as wat2wasm writes them.
function log() {
  var line = Array.prototype.join.call(arguments, ' ');
  if (typeof print === 'function') print(line);
  else console.log(line);
}
function attempt(what, f) {
  try {
    log(what, 'ok', f());
  } catch (e) {
    log(what, 'threw', e instanceof WebAssembly.CompileError ? 'CompileError' : e instanceof WebAssembly.LinkError ? 'LinkError' :
        e instanceof WebAssembly.RuntimeError ? 'RuntimeError' : e instanceof RangeError ? 'RangeError' : e instanceof TypeError ? 'TypeError' : 'other',
        e instanceof Error);
  }
}
var EXPORTS = new Uint8Array([0,97,115,109,1,0,0,0,1,23,4,96,2,127,127,1,127,96,1,127,2,127,127,96,1,124,1,127,96,1,127,1,127,3,6,5,0,1,0,2,3,4,4,1,112,0,2,5,4,1,1,1,2,6,11,2,127,0,65,42,11,126,0,66,123,11,7,57,9,3,109,101,109,2,0,3,116,97,98,1,0,1,103,3,0,3,98,105,103,3,1,3,97,100,100,0,0,4,112,97,105,114,0,1,3,100,105,118,0,2,5,116,114,117,110,99,0,3,4,103,114,111,119,0,4,9,7,1,0,65,0,11,1,0,10,40,5,7,0,32,0,32,1,106,11,9,0,32,0,32,0,65,1,106,11,7,0,32,0,32,1,109,11,5,0,32,0,170,11,6,0,32,0,64,0,11]);
var IMPORTS = new Uint8Array([0,97,115,109,1,0,0,0,1,12,3,96,1,127,0,96,0,0,96,0,1,127,2,29,3,3,101,110,118,3,109,101,109,2,0,1,3,101,110,118,1,103,3,127,1,3,101,110,118,1,102,0,0,3,4,3,1,2,1,7,21,3,4,98,117,109,112,0,1,3,103,101,116,0,2,4,99,97,108,108,0,3,10,23,3,9,0,35,0,65,1,106,36,0,11,4,0,35,0,11,6,0,65,7,16,0,11,11,8,1,0,65,0,11,2,104,105]);

// The constructors and error classes.
['Module', 'Instance', 'Memory', 'Table', 'Global', 'CompileError', 'LinkError', 'RuntimeError'].forEach(function (n) {
  log(n, typeof WebAssembly[n]);
});
log('errors are Errors', new WebAssembly.RuntimeError('x') instanceof Error, new WebAssembly.LinkError('x').message);

// Exports keep their names and kinds; the object is frozen with a null prototype.
var ex = new WebAssembly.Instance(new WebAssembly.Module(EXPORTS), {}).exports;
log('names', Object.keys(ex).join(','));
log('frozen', Object.isFrozen(ex), Object.getPrototypeOf(ex) === null);
log('memory', ex.mem instanceof WebAssembly.Memory, ex.mem.buffer.byteLength, 'memory' in ex);
log('table', ex.tab instanceof WebAssembly.Table, ex.tab.length, typeof ex.tab.get(0), ex.tab.get(1));
log('globals', ex.g instanceof WebAssembly.Global, ex.g.value, typeof ex.big.value, String(ex.big.value));
log('function', ex.add.name, ex.add.length, ex.add(2, 3), ex.pair.length);
attempt('table call', function () { return ex.tab.get(0)(20, 22); });
attempt('set immutable global', function () { ex.g.value = 1; return ex.g.value; });

// Multi-value results come back as an array.
var pair = ex.pair(4);
log('multi-value', Array.isArray(pair), pair.length, pair[0], pair[1]);

// Traps are RuntimeErrors.
attempt('div_s overflow', function () { return ex.div(-2147483648, -1); });
attempt('div by zero', function () { return ex.div(1, 0); });
attempt('trunc NaN', function () { return ex.trunc(NaN); });
attempt('trunc 3e9', function () { return ex.trunc(3e9); });
attempt('trunc -2.5', function () { return ex.trunc(-2.5); });

// memory.grow inside the module and Memory.grow from script, up to the maximum.
log('grow in module', ex.grow(1), ex.mem.buffer.byteLength);
attempt('grow past maximum', function () { return ex.mem.grow(1); });
var own = new WebAssembly.Memory({ initial: 1, maximum: 2 });
log('own grow', own.grow(1), own.buffer.byteLength);
attempt('own grow past maximum', function () { return own.grow(1); });

// Imports: data segments land in the imported Memory, an imported mutable
// Global is the instance's global, and a missing import is a LinkError.
var mem = new WebAssembly.Memory({ initial: 1 });
var g = new WebAssembly.Global({ value: 'i32', mutable: true }, 5);
var seen = [];
var im = new WebAssembly.Instance(new WebAssembly.Module(IMPORTS), { env: { mem: mem, g: g, f: function (x) { seen.push(x); } } }).exports;
var bytes = new Uint8Array(mem.buffer);
log('data in imported memory', bytes[0], bytes[1]);
im.bump();
log('global shared', g.value, im.get());
g.value = 40;
log('global set from script', im.get());
im.call();
log('import called', seen.join(','));
attempt('missing function import', function () {
  return new WebAssembly.Instance(new WebAssembly.Module(IMPORTS), { env: { mem: mem, g: g } });
});
attempt('missing memory import', function () {
  return new WebAssembly.Instance(new WebAssembly.Module(IMPORTS), { env: { g: g, f: function () {} } });
});
attempt('missing module', function () { return new WebAssembly.Instance(new WebAssembly.Module(IMPORTS), {}); });

// Bytes that do not decode are a CompileError.
attempt('bad module', function () { return new WebAssembly.Module(new Uint8Array([0, 97, 115, 109, 2, 0, 0, 0])); });
attempt('overlong LEB128', function () {
  return new WebAssembly.Module(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 0x80, 0x80, 0x80, 0x80, 0x80, 0]));
});
log('validate', WebAssembly.validate(EXPORTS), WebAssembly.validate(new Uint8Array([0, 97, 115, 109, 1, 0, 0])));

// memory.buffer is the live memory: writes go both ways, and every grow (of
// any delta, from script or from the module) detaches the buffer handed out
// before it. live.wat and table_import.wat, as wat2wasm writes them.
var LIVE = new Uint8Array([0,97,115,109,1,0,0,0,1,15,3,96,0,1,127,96,1,127,1,127,96,2,127,127,0,3,6,5,0,1,2,1,1,4,5,1,112,1,2,4,5,4,1,1,1,4,7,42,6,3,109,101,109,2,0,3,116,97,98,1,0,4,108,111,97,100,0,1,5,115,116,111,114,101,0,2,4,103,114,111,119,0,3,4,99,97,108,108,0,4,9,7,1,0,65,0,11,1,0,10,39,5,4,0,65,7,11,7,0,32,0,45,0,0,11,9,0,32,0,32,1,58,0,0,11,6,0,32,0,64,0,11,7,0,32,0,17,0,0,11]);
var TABLE_IMPORT = new Uint8Array([0,97,115,109,1,0,0,0,1,10,2,96,0,1,127,96,1,127,1,127,2,13,1,3,101,110,118,3,116,97,98,1,112,0,2,3,4,3,0,1,0,7,15,2,4,99,97,108,108,0,1,4,110,105,110,101,0,2,9,7,1,0,65,1,11,1,0,10,19,3,4,0,65,9,11,7,0,32,0,17,0,0,11,4,0,65,9,11]);
var lv = new WebAssembly.Instance(new WebAssembly.Module(LIVE), {}).exports;
var b1 = lv.mem.buffer;
log('buffer identity', b1 === lv.mem.buffer, b1.byteLength);
new Uint8Array(b1)[5] = 3;
lv.store(6, 4);
log('buffer is live', lv.load(5), new Uint8Array(b1)[6]);
log('grow 0 in module', lv.grow(0), b1.byteLength, b1 === lv.mem.buffer);
var b2 = lv.mem.buffer;
log('grow 1 in module', lv.grow(1), b2.byteLength, lv.mem.buffer.byteLength, new Uint8Array(lv.mem.buffer)[5]);
var b2b = lv.mem.buffer;
log('grow from script', lv.mem.grow(0), b2b.byteLength, lv.mem.buffer.byteLength);
var b3 = lv.mem.buffer;
new Uint8Array(b3)[70000] = 9;
log('after grow', lv.load(70000), lv.load(5), new Uint8Array(b3)[6]);
attempt('detached view read', function () { return new Uint8Array(b1).length; });
var own2 = new WebAssembly.Memory({ initial: 1, maximum: 3 });
var ob = own2.buffer;
new Uint8Array(ob)[2] = 77;
var im2 = new WebAssembly.Instance(new WebAssembly.Module(IMPORTS), { env: { mem: own2, g: g, f: function () {} } }).exports;
log('own memory imported', new Uint8Array(ob)[0], new Uint8Array(ob)[2], ob === own2.buffer);
log('own memory grow', own2.grow(1), ob.byteLength, own2.buffer.byteLength, new Uint8Array(own2.buffer)[2]);
log('import reads grown buffer', (function () {
  var seenLen = [];
  var inst = new WebAssembly.Instance(new WebAssembly.Module(IMPORTS), { env: { mem: own2, g: g, f: function () { seenLen.push(own2.buffer.byteLength); } } }).exports;
  own2.grow(0);
  inst.call();
  return seenLen.join();
})());

// A table passed as an import is one table: the importer's element segment
// lands in it, both modules call through it, and Table.get/set/grow from
// script are seen by both.
var tb = new WebAssembly.Instance(new WebAssembly.Module(TABLE_IMPORT), { env: { tab: lv.tab } }).exports;
log('shared table', lv.call(0), lv.call(1), tb.call(0), tb.call(1), lv.tab.get(1)(), lv.tab.length);
lv.tab.set(0, tb.nine);
log('table set', lv.tab.get(0) === tb.nine, lv.call(0), tb.call(0));
log('table grow', lv.tab.grow(1), lv.tab.length);
attempt('call empty slot', function () { return lv.call(2); });
attempt('set a plain function', function () { lv.tab.set(0, function () {}); });
attempt('table get past end', function () { return lv.tab.get(7); });
lv.tab.set(2, lv.tab.get(1));
log('slot copied', lv.call(2), tb.call(2));
lv.tab.set(0, null);
attempt('call cleared slot', function () { return tb.call(0); });
var own3 = new WebAssembly.Table({ element: 'anyfunc', initial: 2, maximum: 3 });
var tb2 = new WebAssembly.Instance(new WebAssembly.Module(TABLE_IMPORT), { env: { tab: own3 } }).exports;
log('own table', own3.get(0), own3.get(1)(), tb2.call(1), own3.grow(1), own3.length);
attempt('own table grow past maximum', function () { return own3.grow(1); });
attempt('table too small', function () {
  return new WebAssembly.Instance(new WebAssembly.Module(TABLE_IMPORT), { env: { tab: new WebAssembly.Table({ element: 'anyfunc', initial: 1 }) } });
});
attempt('table not a Table', function () {
  return new WebAssembly.Instance(new WebAssembly.Module(TABLE_IMPORT), { env: { tab: {} } });
});

// Views over a memory's buffer read as empty once a grow detached it, as
// DataView sizes throw; an instance entered again while it runs (through a
// shared table, or from a script import) is the same instance. reenter.wat
// beside this file, as wat2wasm writes it.
var REENTER = new Uint8Array([0,97,115,109,1,0,0,0,1,5,1,96,0,1,127,2,13,1,3,101,110,118,3,116,97,98,1,112,0,2,3,2,1,0,7,7,1,3,118,105,97,0,0,10,13,1,11,0,65,228,0,65,1,17,0,0,106,11]);
var lv4 = new WebAssembly.Instance(new WebAssembly.Module(LIVE), {}).exports;
var whole = new Uint8Array(lv4.mem.buffer);
var part = new Int32Array(lv4.mem.buffer, 8, 4);
var dv = new DataView(lv4.mem.buffer, 4);
lv4.grow(1);
log('views over a detached buffer', whole.length, whole.byteLength, whole.byteOffset, part.length, part.byteLength, part.byteOffset, whole[0], part[1]);
attempt('DataView over a detached buffer', function () { return dv.getUint8(0); });
attempt('DataView byteLength detached', function () { return dv.byteLength; });
var after = new Uint8Array(lv4.mem.buffer);
lv4.mem.grow(0);
log('view after a script grow', after.length, after.byteLength, after[0], lv4.mem.buffer.byteLength);
attempt('subarray of detached', function () { return after.subarray(0, 2).length; });
var rv = new WebAssembly.Instance(new WebAssembly.Module(REENTER), { env: { tab: lv4.tab } }).exports;
lv4.tab.set(1, lv4.tab.get(0));
lv4.tab.set(0, rv.via);
log('shared table re-entry', lv4.call(1), rv.via(), lv4.call(0));
var g5 = new WebAssembly.Global({ value: 'i32', mutable: true }, 5);
var inner = [];
var im5 = new WebAssembly.Instance(new WebAssembly.Module(IMPORTS), { env: { mem: new WebAssembly.Memory({ initial: 1 }), g: g5,
  f: function (x) { im5.bump(); inner.push(x, im5.get()); } } }).exports;
im5.call();
log('import calls back in', inner.join(','), im5.get());
