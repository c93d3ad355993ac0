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
