// ArrayBuffer and typed-array views: construction, the view natives and the
// element reads and writes of the interpreter.
#include "typed_arrays_test_util.h"

namespace {

using ta_test::check_cases;

// A case whose script throws answers with the error text alone, so the first failing expression
// decides it. In the second case the length -3 throws, and the NaN, '5' and {length: 2}
// constructions after it are not evaluated.
TEST(TypedArrayConstruction, ShapesAndLengths) {
  // Integer views keep the low bits of the truncated number: 256 becomes 0 and -1 becomes 255 in 8
  // unsigned bits, while 200 - 256 = -56 and -129 + 256 = 127 in signed ones. The clamped view
  // limits instead, and rounds a tie to the even neighbour, so 2.5 gives 2. A view built from
  // another view converts element by element: the bytes 0, 0, 128, 63 become four floats, not the
  // single float 1 they would encode.
  check_cases({
      {"var u = new Uint16Array(8); u.length + ' ' + u.byteLength + ' ' + u.byteOffset + ' ' + u.buffer.byteLength",
       "8 16 0 16"},
      {"new Uint8Array(-3).length + ' ' + new Uint8Array(NaN).length + ' ' + new Uint8Array('5').length + ' ' +"
       " new Uint8Array({length: 2}).length + ' ' + new Uint8Array().length + ' ' + new Uint8Array(undefined).length",
       "Uncaught RangeError: Invalid typed array length: -3"},
      {"show(new Uint8Array([1, 256, -1, 1.7]))", "1,0,255,1"},
      {"show(new Uint8ClampedArray([300, -5, 2.5]))", "255,0,2"},
      {"show(new Int8Array([200, -129, 127]))", "-56,127,127"},
      {"show(new Float32Array(new Uint8Array([0, 0, 128, 63])))", "0,0,128,63"},
      {"show(new BigInt64Array([1n, -1n, 2.9]))", "Uncaught TypeError: Cannot convert 2.9 to a BigInt"},
      {"show(new BigUint64Array([-1n, 1e30, 1e40, -1e40]))",
       "Uncaught TypeError: Cannot convert 1e+30 to a BigInt"},
      {"var u = new Uint8Array(3); u.BYTES_PER_ELEMENT + ' ' + Float64Array.BYTES_PER_ELEMENT + ' ' + u.__ta",
       "1 8 Uint8Array"},
      {"new ArrayBuffer(3.9).byteLength + ' ' + new ArrayBuffer().byteLength + ' ' + new ArrayBuffer(-1).byteLength",
       "Uncaught RangeError: Invalid array buffer length"},
  });
}

// With 10 bytes, a 4-byte view without a length fails because 10 is not a multiple of 4, and an
// offset of 3 fails on alignment before lengths matter. An undefined length counts as left out and
// takes the rest, 10 - 2 = 8.
TEST(TypedArrayConstruction, OverAnArrayBuffer) {
  // An ArrayBuffer argument is shared, while a typed array argument is copied into a new buffer.
  // That is why x[1] = 9 shows through y in the first pair of views and x[0] = 7 does not in the
  // second.
  check_cases({
      {"var b = new ArrayBuffer(10); new Uint32Array(b).length",
       "Uncaught RangeError: byte length of Uint32Array should be a multiple of 4"},
      {"var b = new ArrayBuffer(10); var v = new Uint32Array(b, 3); v.byteOffset + ' ' + v.length",
       "Uncaught RangeError: start offset of Uint32Array should be a multiple of 4"},
      {"var b = new ArrayBuffer(10); var v = new Uint8Array(b, 20); v.byteOffset + ' ' + v.length",
       "Uncaught RangeError: Start offset 20 is outside the bounds of the buffer"},
      {"var b = new ArrayBuffer(10); new Uint8Array(b, 2, undefined).length", "8"},
      {"var b = new ArrayBuffer(10); new Uint8Array(b, 2, 3).length", "3"},
      {"var b = new ArrayBuffer(10); new Uint8Array(b, 2, 300).length",
       "Uncaught RangeError: Invalid typed array length: 300"},
      // Two views over one buffer share bytes; a view made from a view copies.
      {"var b = new ArrayBuffer(4); var x = new Uint8Array(b); var y = new Uint8Array(b); x[1] = 9; y[1]", "9"},
      {"var x = new Uint8Array([1, 2]); var y = new Uint8Array(x); x[0] = 7; y[0] + ' ' + x[0]", "1 7"},
      // From a subarray: only its window is copied.
      {"var x = new Uint8Array([1, 2, 3, 4]); show(new Uint8Array(x.subarray(1, 3)))", "2,3"},
      // A DataView as the source shares its buffer.
      {"var b = new ArrayBuffer(4); var d = new DataView(b); var u = new Uint8Array(d); d.setUint8(2, 5); u[2] + ' ' + u.length",
       "undefined 0"},
  });
}

// Negative positions count from the end: on five elements, subarray(-2) and fill(7, -2) both start
// at 3. An end before the start gives length 0 rather than an error. subarray shares the bytes, so
// writing s[0] changes u[1]; slice copies them, so u keeps its values.
TEST(TypedArrayNatives, SubarraySliceFillSet) {
  // The two overlapping set calls need the source to be read as it was before the call. Copying
  // [1,2,3] one place up gives 1,1,2,3,5; a plain forward loop would reread its own writes and
  // give 1,1,1,1,5. Stored numbers wrap as in element writes: 300 - 256 = 44 and -70000 + 65536 =
  // -4464. Three values at offset 4 of a five-element view do not fit and throw.
  check_cases({
      {"var u = new Uint8Array([1,2,3,4,5]); var s = u.subarray(1, 3); s[0] = 9; s.length + ' ' + show(u)",
       "2 1,9,3,4,5"},
      {"var u = new Uint8Array(5); var s = u.subarray(-2); s.byteOffset + ' ' + s.length", "3 2"},
      {"var u = new Uint8Array(5); u.subarray(4, 1).length", "0"},
      {"var u = new Uint8Array([1,2,3,4,5]); u.slice(3, 1).length", "0"},
      {"var u = new Uint8Array([1,2,3,4,5]); var s = u.slice(1, 3); s[0] = 9; show(s) + ' ' + show(u)",
       "9,3 1,2,3,4,5"},
      {"var u = new Uint8Array(5); u.fill(7, -2); show(u)", "0,0,0,7,7"},
      {"var u = new Uint8Array(5); u.fill(7, undefined); show(u)", "7,7,7,7,7"},
      {"var u = new Uint8Array(3); u.fill(300) === u && show(u)", "44,44,44"},
      {"var u = new Uint8Array(5); u.set([1, 2, 3], 4); show(u)", "Uncaught RangeError: offset is out of bounds"},
      {"var u = new Uint8Array([1,2,3,4,5]); u.set(u.subarray(0, 3), 1); show(u)", "1,1,2,3,5"},
      {"var u = new Uint8Array([1,2,3,4,5]); u.set(u.subarray(2), 0); show(u)", "3,4,5,4,5"},
      {"var u = new Int16Array(2); u.set(new Float64Array([1.5, -70000])); show(u)", "1,-4464"},
      // A BigInt target is never written by set; a BigInt source gives NaN.
      {"var b = new BigInt64Array(1); b.set([5]); var f = new Float64Array(1); f.set(new BigInt64Array([3n])); b[0] + ' ' + f[0]",
       "Uncaught TypeError: Cannot convert 5 to a BigInt"},
      {"var u = new Uint8Array(2); var o = {f: u.subarray}; var fill = u.fill; typeof o.f() + ' ' + typeof fill(1)",
       "Uncaught TypeError: this is not a typed array."},
  });
}

// A string key can reach an element under several spellings. The seven keys of the third case all
// read element 0, so the sum is 7 * 4 = 28, and the four spellings of 7 add up to 4 on one
// element. ' 0', '0x0', '-1' and '1.5' are ordinary properties, which can hold strings and leave
// u[0] at 4.
TEST(TypedArrayElements, KeysReadsAndWrites) {
  // A write past the end is dropped without an error and does not grow the view. Assigning to
  // length or byteOffset does not change which elements exist or where they lie: u[5] stays
  // undefined after length = 10, and u[0] is still 1 after byteOffset = 1. An element write of 3.7
  // to a BigInt view stores 3, whereas the constructor and set throw for a number.
  check_cases({
      {"var u = new Uint8Array([1,2,3]); String(u[3])", "undefined"},
      {"var u = new Uint8Array([1,2,3]); u[3] = 9; String(u[3]) + ' ' + u.length", "undefined 3"},
      {"var u = new Uint8Array([4]); u['0'] + u['0.0'] + u['+0'] + u['-0'] + u[-0] + u['00'] + u['0e0']",
       "28"},
      {"var u = new Uint8Array([4]); u[' 0'] = 'a'; u['0x0'] = 'b'; u['-1'] = 'c'; u['1.5'] = 'd';"
       " u[' 0'] + u['0x0'] + u['-1'] + u['1.5'] + u[0]",
       "abcd4"},
      {"var u = new Uint8Array(8); u['7'] = 1; u['7.0'] += 1; u['+7'] += 1; u['7e0'] += 1; u[7]", "4"},
      {"var c = new Uint8ClampedArray(5); c[0] = 2.5; c[1] = 1.5; c[2] = -1; c[3] = 300; c[4] = NaN; show(c)",
       "2,2,0,255,0"},
      {"var u = new Uint8Array(5); u[0] = -1; u[1] = 256; u[2] = 1.9; u[3] = NaN; u[4] = Infinity; show(u)",
       "255,0,1,0,255"},
      {"var i = new Int8Array(1); i[0] = 200; i[0]", "-56"},
      {"var i = new Int16Array(2); i[0] = 65537; i[1] = 2 ** 63; show(i)", "1,-1"},
      {"var f = new Float32Array(1); f[0] = 0.1; f[0]", "0.10000000149011612"},
      {"var b = new BigInt64Array(1); b[0] = 2n ** 64n - 1n; String(b[0])", "-1"},
      {"var b = new BigUint64Array(1); b[0] = -1n; String(b[0])", "18446744073709551615"},
      {"var b = new BigInt64Array(1); b[0] = 3.7; String(b[0])", "3"},
      {"var f = new Float64Array(1); f[0] = 5n; f[0]", "5"},
      // A longer `length` than the buffer holds: reads NaN / 0n, writes ignored.
      {"var u = new Uint8Array(2); u.length = 10; u[5] = 1; String(u[5]) + ' ' + u[1]", "undefined 0"},
      {"var b = new BigInt64Array(1); b.length = 3; String(b[2]) + ' ' + typeof b[2]", "undefined undefined"},
      // Named member reads and writes reach elements too (destructuring).
      {"var u = new Uint8Array([5, 6]); var {0: x, 1: y} = u; ({1: u[0]} = {1: 300}); x + ' ' + y + ' ' + u[0]",
       "5 6 44"},
      // Changing byteOffset moves element 0.
      {"var u = new Uint8Array([1, 2, 3]); u.byteOffset = 1; u[0]", "1"},
  });
}

// isView accepts typed arrays and DataViews but not the ArrayBuffer beneath them. The for-of case
// reads through the view's own type, so the stored byte 255 comes back as -1.
TEST(TypedArrayRelations, IsViewAndInstanceof) {
  check_cases({
      {"ArrayBuffer.isView(new Uint8Array(1)) + ' ' + ArrayBuffer.isView(new DataView(new ArrayBuffer(1))) + ' ' +"
       " ArrayBuffer.isView(new ArrayBuffer(1)) + ' ' + ArrayBuffer.isView({})",
       "true true false false"},
      {"var u = new Uint8Array(1); (u instanceof Uint8Array) + ' ' + (u instanceof Int8Array) + ' ' +"
       " (u.buffer instanceof ArrayBuffer) + ' ' + ({} instanceof ArrayBuffer) + ' ' + (u instanceof ArrayBuffer)",
       "true false true false true"},
      {"var s = ''; for (var x of new Int8Array([1, -1, 3])) s += x + ';'; s", "1;-1;3;"},
  });
}

// The scripts go through attempt, so the expected texts carry the error's name without the
// "Uncaught" prefix. The message shows the length as script prints a number: 2 ** 61 is
// 2305843009213693952 but reads 2305843009213694000.
TEST(TypedArrayAllocation, RefusedSizesThrowRangeError) {
  // The sizes probe the arithmetic as well as the limit. 2 ** 61 elements of 8 bytes make 2 ** 64
  // bytes, which wraps to 0 in 64 bits, so a limit checked after an unguarded multiplication would
  // let it pass. 2 ** 64 and Infinity do not fit a 64-bit integer even before multiplying.
  check_cases({
      {"attempt(function () { new ArrayBuffer(1e18); return 'made'; })",
       "RangeError: Invalid array buffer length"},
      {"attempt(function () { new Float64Array(1e17); return 'made'; })",
       "RangeError: Invalid typed array length: 100000000000000000"},
      {"attempt(function () { new Uint8Array(2 ** 31 + 1); return 'made'; })",
       "RangeError: Invalid typed array length: 2147483649"},
      {"attempt(function () { new BigInt64Array(2 ** 61); return 'made'; })",
       "RangeError: Invalid typed array length: 2305843009213694000"},
      {"attempt(function () { new Uint8Array(2 ** 64); return 'made'; })",
       "RangeError: Invalid typed array length: 18446744073709552000"},
      {"attempt(function () { new ArrayBuffer(Infinity); return 'made'; })", "RangeError: Invalid array buffer length"},
  });
}

}  // namespace
