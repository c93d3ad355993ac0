// Generated WebAssembly programs in js-page and node print the same lines.
// Modules come from wabt's wat2wasm; each case is a script over them (numbers
// of the four value types through parameters and results, imports that return,
// throw and call another instance, imported globals and memory, grow,
// memory.buffer, export lists, WebAssembly.validate). A departures file lists
// the cases that differ by design, with the rule they follow.
//   node wasm_oracle.mjs --tool JS_PAGE [--cases N] [--departures FILE] [--floor N]
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const args = process.argv.slice(2);
const opt = (name, dflt) => (args.includes(name) ? args[args.indexOf(name) + 1] : dflt);
const tool = opt("--tool");
const count = Number(opt("--cases", "40"));
const floor = Number(opt("--floor", "0"));
const departures = new Map();
if (opt("--departures")) {
  for (const line of readFileSync(opt("--departures"), "utf8").split("\n")) {
    if (!line.trim() || line.startsWith("#")) continue;
    const [name, rule] = line.split("|").map((s) => s.trim());
    departures.set(name, rule);
  }
}

const dir = mkdtempSync(join(tmpdir(), "wasm-oracle-"));
function wat(name, text) {
  writeFileSync(join(dir, name + ".wat"), text);
  execFileSync("wat2wasm", [join(dir, name + ".wat"), "-o", join(dir, name + ".wasm")]);
  return "[" + Array.from(readFileSync(join(dir, name + ".wasm"))).join(",") + "]";
}

const MODULES = {
  num: wat("num", `(module
    (func (export "add32") (param i32 i32) (result i32) (i32.add (local.get 0) (local.get 1)))
    (func (export "mul64") (param i64 i64) (result i64) (i64.mul (local.get 0) (local.get 1)))
    (func (export "div32") (param f32 f32) (result f32) (f32.div (local.get 0) (local.get 1)))
    (func (export "sqrt64") (param f64) (result f64) (f64.sqrt (local.get 0)))
    (func (export "wrap") (param i64) (result i32) (i32.wrap_i64 (local.get 0)))
    (func (export "conv") (param i32) (result f64) (f64.convert_i32_s (local.get 0)))
    (func (export "none")))`),
  imp: wat("imp", `(module
    (import "env" "f" (func $f (param i32 f64) (result f64)))
    (import "env" "g" (func $g (param i64) (result i64)))
    (import "env" "other" (func $o (param i32) (result i32)))
    (import "env" "base" (global $base i32))
    (import "env" "scale" (global $scale f64))
    (func (export "callf") (param i32 f64) (result f64) (call $f (local.get 0) (local.get 1)))
    (func (export "callg") (param i64) (result i64) (call $g (local.get 0)))
    (func (export "callo") (param i32) (result i32) (i32.add (call $o (local.get 0)) (global.get $base)))
    (func (export "scaled") (param f64) (result f64) (f64.mul (local.get 0) (global.get $scale))))`),
  mem: wat("mem", `(module
    (memory (export "memory") 1 3)
    (data (i32.const 8) "wasm")
    (func (export "put") (param i32 i32) (i32.store (local.get 0) (local.get 1)))
    (func (export "get") (param i32) (result i32) (i32.load (local.get 0)))
    (func (export "grow") (param i32) (result i32) (memory.grow (local.get 0)))
    (func (export "size") (result i32) (memory.size)))`),
  seeded: wat("seeded", `(module
    (import "js" "mem" (memory 1))
    (data (i32.const 4) "\\2a")
    (func (export "byte") (param i32) (result i32) (i32.load8_u (local.get 0))))`),
};

// A small seeded generator, so that every run makes the same programs.
let seed = 0x2545f491;
function rand() {
  seed ^= seed << 13; seed >>>= 0;
  seed ^= seed >>> 17;
  seed ^= seed << 5; seed >>>= 0;
  return seed / 4294967296;
}
const pick = (list) => list[Math.floor(rand() * list.length)];
const I32S = ["0", "1", "-1", "2147483647", "-2147483648", "4294967297", "123456789", "-7", "3.9", "-3.9", "NaN", "'12'", "1e10", "true", "null"];
const I64S = ["0n", "1n", "-1n", "9223372036854775807n", "-9223372036854775808n", "18446744073709551621n", "123456789012345n", "-42n"];
const FLOATS = ["0", "-0", "1.5", "-2.25", "0.1", "1e38", "3.4028235677973366e38", "1e-45", "NaN", "Infinity", "-Infinity", "16777217", "1e300"];

const SHOW = `function show(v) {
  if (typeof v === "bigint") return v + "n";
  if (typeof v === "number") {
    if (Object.is(v, -0)) return "-0";
    if (v !== v || (Number.isInteger(v) && Math.abs(v) < 1e15)) return String(v);
    // Other numbers by their bits: number-to-text forms are not what is compared here.
    var view = new DataView(new ArrayBuffer(8));
    view.setFloat64(0, v);
    return "f64:" + view.getUint32(0).toString(16) + "." + view.getUint32(4).toString(16);
  }
  return typeof v + ":" + String(v);
}
function line() { var s = []; for (var i = 0; i < arguments.length; i++) s.push(show(arguments[i])); console.log(s.join(" ")); }
function guard(f) { try { return f(); } catch (e) { return "threw " + (e instanceof TypeError ? "TypeError" : e && e.constructor === WebAssembly.RuntimeError ? "RuntimeError" : "Error"); } }
if (!WebAssembly.RuntimeError) WebAssembly.RuntimeError = function RuntimeError() {};
function inst(bytes, imports) { return new WebAssembly.Instance(new WebAssembly.Module(new Uint8Array(bytes)), imports); }
`;

// Case generators: each gives a name and a script body.
const GENERATORS = [
  () => {
    const a = pick(I32S), b = pick(I32S);
    return [`add32 ${a} ${b}`, `var e = inst(${MODULES.num}).exports; line(e.add32(${a}, ${b}));`];
  },
  () => {
    const a = pick(I64S), b = pick(I64S);
    return [`mul64 ${a} ${b}`, `var e = inst(${MODULES.num}).exports; line(e.mul64(${a}, ${b}), e.wrap(${a}));`];
  },
  () => {
    const a = pick(FLOATS), b = pick(FLOATS);
    return [`div32 ${a} ${b}`, `var e = inst(${MODULES.num}).exports; line(e.div32(${a}, ${b}), e.sqrt64(${a}), e.conv(${pick(I32S)}));`];
  },
  () => [`i64 needs a BigInt`, `var e = inst(${MODULES.num}).exports; line(guard(function () { return e.mul64(5, 1n); }), e.none());`],
  () => {
    const x = pick(I32S), y = pick(FLOATS);
    return [`imports ${x} ${y}`, `var other = inst(${MODULES.num}).exports;
var e = inst(${MODULES.imp}, { env: { f: function (a, b) { return a * 2 + b; }, g: function (v) { return v * 3n; },
  other: function (v) { return other.add32(v, 100); }, base: 5, scale: ${y} } }).exports;
line(e.callf(${x}, ${y}), e.callg(${pick(I64S)}), e.callo(${x}), e.scaled(2));`];
  },
  () => [`import throws`, `var thrown = { tag: 1 };
var e = inst(${MODULES.imp}, { env: { f: function () { throw thrown; }, g: function () { return 1; }, other: function () { return 0; }, base: 0, scale: 1 } }).exports;
line(guard(function () { return e.callf(1, 2); }));
try { e.callf(1, 2); } catch (x) { line(x === thrown); }`],
  () => {
    const at = Math.floor(rand() * 16) * 4, v = pick(I32S);
    return [`memory ${at} ${v}`, `var e = inst(${MODULES.mem}).exports;
e.put(${at}, ${v});
line(e.get(${at}), new Int32Array(e.memory.buffer)[${at / 4}], new TextDecoder().decode(new Uint8Array(e.memory.buffer, 8, 4)));
line(e.size(), e.grow(1), e.size(), e.memory.buffer.byteLength, e.grow(5), e.grow(1), e.grow(0));`];
  },
  () => [`seeded memory`, `var mem = new WebAssembly.Memory({ initial: 1 });
new Uint8Array(mem.buffer)[2] = 9;
var e = inst(${MODULES.seeded}, { js: { mem: mem } }).exports;
line(e.byte(2), e.byte(4), e.byte(5));`],
  () => [`buffer is a snapshot`, `var e = inst(${MODULES.mem}).exports;
var before = e.memory.buffer; e.put(0, 7); line(new Uint8Array(before)[0], new Uint8Array(e.memory.buffer)[0]);`],
  () => [`export order`, `line(Object.keys(inst(${MODULES.mem}).exports).join(","), Object.keys(inst(${MODULES.num}).exports).join(","));`],
  () => [`i64 import result needs a BigInt`, `var e = inst(${MODULES.imp}, { env: { f: function () { return 0; }, g: function () { return 1; }, other: function () { return 0; }, base: 0, scale: 1 } }).exports;
line(guard(function () { return e.callg(1n); }));`],
  () => [`i32 argument beyond 2^63`, `var e = inst(${MODULES.num}).exports; line(e.add32(1e30, 0), e.add32(Infinity, 0), e.add32(-1e30, 0));`],
  () => [`validate`, `line(WebAssembly.validate(new Uint8Array(${MODULES.num})), WebAssembly.validate(new Uint8Array([0, 97, 115, 109, 2, 0, 0, 0])), WebAssembly.validate(new Uint8Array([1, 2, 3])));`],
];

const cases = [];
const seen = new Set();
for (let i = 0; cases.length < count && i < count * 20; i++) {
  const [name, body] = GENERATORS[i % GENERATORS.length]();
  if (seen.has(name)) continue;
  seen.add(name);
  cases.push({ name, body });
}
let page = SHOW;
cases.forEach((c, i) => {
  page += `console.log("@@case ${i}");\ntry { (function () {\n${c.body}\n})(); } catch (e) { console.log("uncaught " + e); }\n`;
});
const file = join(dir, "page.js");
writeFileSync(file, page);
function split(out) {
  const got = cases.map(() => []);
  let cur = -1;
  for (const l of out.split("\n")) {
    if (l.startsWith("@@case ")) cur = Number(l.slice(7));
    else if (cur >= 0 && l !== "") got[cur].push(l);
  }
  return got.map((g) => g.join("\n"));
}
const expected = split(execFileSync("node", [file], { encoding: "utf8" }));
const actual = split(execFileSync(tool, [file], { encoding: "utf8", env: { ...process.env, ASAN_OPTIONS: "detect_leaks=0" } }));
rmSync(dir, { recursive: true, force: true });
let pass = 0, departed = 0, fail = 0;
cases.forEach((c, i) => {
  if (expected[i] === actual[i]) pass++;
  else if (departures.has(c.name)) departed++;
  else {
    fail++;
    console.log(`FAIL ${c.name}\n  node:    ${expected[i].replace(/\n/g, "\n           ")}\n  js-page: ${actual[i].replace(/\n/g, "\n           ")}`);
  }
});
console.log(`wasm oracle: ${pass} same, ${departed} departures, ${fail} different of ${cases.length}`);
process.exit(fail === 0 && pass >= floor ? 0 : 1);
