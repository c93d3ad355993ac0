// Resizable ArrayBuffers and the views that track them, ArrayBuffer transfer,
// DataView's checked accessors and BigInt and Float16 types, and the argument
// checks of the view natives. Expected texts are chromium's answers.
#include "typed_arrays_test_util.h"

namespace {

using ta_test::check_cases;
// A view made without a length follows the buffer: a Uint16Array has 6 elements at 12 bytes and 1
// at 3 bytes, the odd byte being left out. A view with a fixed length needs its full range; four
// bytes from offset 2 need six, so at 3 bytes its length, offset and byteLength all read 0. In
// that state fill and slice throw while subarray gives an empty view, and a DataView throws even
// for byteLength. Bytes gained by growing are zero. Resizing past the maximum is a RangeError, but
// resizing a fixed buffer is a TypeError.
TEST(ResizableBuffers, GrowShrinkAndTrackingViews) {
  check_cases({
      {"var ab = new ArrayBuffer(8, {maxByteLength: 16}); [ab.byteLength, ab.maxByteLength, ab.resizable, ab.detached].join()",
       "8,16,true,false"},
      {"var ab = new ArrayBuffer(8); [ab.byteLength, ab.maxByteLength, ab.resizable, ab.detached, typeof ab.resize].join()",
       "8,8,false,false,function"},
      {"var ab = new ArrayBuffer(8, {maxByteLength: 16}); var t = new Uint16Array(ab); var f = new Uint8Array(ab, 2, 4); ab.resize(12); var a = t.length + ' ' + f.length; ab.resize(3); a + ' ' + t.length + ' ' + f.length + ' ' + f.byteOffset + ' ' + f.byteLength",
       "6 4 1 0 0 0"},
      {"var ab = new ArrayBuffer(2, {maxByteLength: 4}); var u = new Uint8Array(ab); u[1] = 9; ab.resize(4); show(u) + ' ' + u[3] + ' ' + u[4]",
       "0,9,0,0 0 undefined"},
      {"attempt(() => new ArrayBuffer(9, {maxByteLength: 8}))",
       "RangeError: Invalid array buffer max length"},
      {"attempt(() => new ArrayBuffer(4, {maxByteLength: 8}).resize(9))",
       "RangeError: ArrayBuffer.prototype.resize: Invalid length parameter"},
      {"attempt(() => new ArrayBuffer(4, {maxByteLength: 8}).resize(-1))",
       "RangeError: ArrayBuffer.prototype.resize: Invalid length parameter"},
      {"attempt(() => new ArrayBuffer(4).resize(2)).split(':')[0]",
       "TypeError"},
      {"var ab = new ArrayBuffer(8, {maxByteLength: 16}); var f = new Uint8Array(ab, 4, 4); ab.resize(6); attempt(() => f.fill(1)).split(':')[0] + ' ' + attempt(() => f.slice()).split(':')[0] + ' ' + f.subarray(0).length",
       "TypeError TypeError 0"},
      {"var ab = new ArrayBuffer(4, {maxByteLength: 8}); var d = new DataView(ab, 1); ab.resize(8); var n = d.byteLength; ab.resize(0); n + ' ' + attempt(() => d.byteLength).split(':')[0] + ' ' + attempt(() => d.getInt8(0)).split(':')[0]",
       "7 TypeError TypeError"},
      {"var ab = new ArrayBuffer(4, {maxByteLength: 8}); var t = new Uint8Array(ab, 2); ab.resize(1); [t.length, t.byteOffset, t.byteLength, ArrayBuffer.isView(t)].join()",
       "0,0,0,true"},
      {"attempt(() => new Uint8Array(new ArrayBuffer(4, {maxByteLength: 8}), 5))",
       "RangeError: Start offset 5 is outside the bounds of the buffer"},
      {"new Uint32Array(new ArrayBuffer(6, {maxByteLength: 8})).length",
       "1"},
  });
}

// Cases that split at the colon compare only the error's name and leave its message open. BigInt
// stores wrap to 64 bits: -5n reads unsigned as 2^64 - 5, with a last byte of 256 - 5 = 251, and
// 2n ** 64n + 3n becomes 3. A plain number is refused by the BigInt setter. Offsets need no
// alignment: -2 stored at 1 is ff fe, so getInt8(1) gives -1.
TEST(DataViewAccessors, IndexOrderTypesAndWidths) {
  check_cases({
      {"attempt(() => new DataView(new ArrayBuffer(4)).getInt8(-1))",
       "RangeError: Offset is outside the bounds of the DataView"},
      {"attempt(() => new DataView(new ArrayBuffer(4)).getInt8(Symbol())).split(':')[0]",
       "TypeError"},
      {"attempt(() => new DataView(new ArrayBuffer(4)).setUint16(3, 1))",
       "RangeError: Offset is outside the bounds of the DataView"},
      {"var d = new DataView(new ArrayBuffer(8)); d.setBigInt64(0, -5n); d.getBigInt64(0) + ' ' + d.getBigUint64(0) + ' ' + d.getUint8(7)",
       "-5 18446744073709551611 251"},
      {"var d = new DataView(new ArrayBuffer(8)); d.setBigUint64(0, 2n ** 64n + 3n, true); d.getBigUint64(0, true) + ' ' + attempt(() => d.setBigInt64(0, 1)).split(':')[0]",
       "3 TypeError"},
      {"var d = new DataView(new ArrayBuffer(8)); d.setUint8(0, 257); d.setInt16(1, -2); d.getUint8(0) + ' ' + d.getUint16(1) + ' ' + d.getInt8(1)",
       "1 65534 -1"},
      {"attempt(() => DataView.prototype.getInt8.call(new Uint8Array(4), 0)).split(':')[0]",
       "TypeError"},
  });
}

// The range is checked before anything is written: two elements at 3 would need five, so the array
// still shows 1,2,3,9. A source over the same buffer may be used. BigInt arrays convert true to 1
// and '7' to 7, but refuse plain numbers with a TypeError and unreadable strings with a
// SyntaxError. In the array-like object index 1 is missing and is stored as 0.
TEST(TypedArrayNatives, StandardChecksAndConversions) {
  check_cases({
      {"var u = new Uint8Array([1, 2, 3, 4]); u.set([9], 3); attempt(() => u.set([1, 2], 3)).split(':')[0] + ' ' + attempt(() => u.set([1], -1)).split(':')[0] + ' ' + show(u)",
       "RangeError RangeError 1,2,3,9"},
      {"var u = new Uint8Array([1, 2, 3, 4]); u.set(u.subarray(0, 2), 2); show(u)",
       "1,2,1,2"},
      {"var b = new BigInt64Array(2); b.fill(3n); b.set([true, '7']); show(b) + ' ' + attempt(() => b.fill(1)).split(':')[0] + ' ' + attempt(() => b.fill('x')).split(':')[0]",
       "1,7 TypeError SyntaxError"},
      {"attempt(() => new Uint8Array(4).set(new BigInt64Array(1))).split(':')[0]",
       "TypeError"},
      {"var u = new Uint8Array([5, 6, 7]); (u.subarray(1).buffer === u.buffer) + ' ' + (new Uint8Array(u.buffer).buffer === u.buffer)",
       "true true"},
      {"show(new Uint8Array({length: 3, 0: 4, 2: 6}))",
       "4,0,6"},
  });
}

// A transfer to six bytes keeps the four old ones, adds two zeros and carries over the maximum of
// 8, whereas transferToFixedLength makes the maximum equal the new length. The source is detached,
// so a second transfer throws. In the last case u[0] is undefined, which join prints as nothing,
// hence the two spaces in the expected text.
TEST(BufferTransfer, MovesBytesAndDetaches) {
  check_cases({
      {"var ab = new ArrayBuffer(4, {maxByteLength: 8}); new Uint8Array(ab).set([1, 2, 3, 4]); var t = ab.transfer(6); [ab.detached, ab.byteLength, t.byteLength, t.resizable, t.maxByteLength, show(new Uint8Array(t))].join(' ')",
       "true 0 6 true 8 1,2,3,4,0,0"},
      {"var ab = new ArrayBuffer(4, {maxByteLength: 8}); var t = ab.transferToFixedLength(2); [t.resizable, t.byteLength, t.maxByteLength].join(' ') + ' ' + attempt(() => ab.transfer()).split(':')[0]",
       "false 2 2 TypeError"},
      {"var ab = new ArrayBuffer(4); var u = new Uint8Array(ab); ab.transfer(); [u.length, u.byteOffset, u[0], attempt(() => u.fill(0)).split(':')[0]].join(' ')",
       "0 0  TypeError"},
  });
}

// Between 1 and 2 the step is 1/1024, so 1.337 becomes 1369/1024 = 1.3369140625. The largest
// finite value is 65504; 65520 lies halfway to the next step and the tie goes to infinity, while
// -65519 falls back to -65504. The smallest value is 2^-24, about 5.96e-8: 5e-8 rounds up to it,
// and 2.98e-8 is just under half of it and gives 0. The -0 case prints as 0 because join drops the
// sign.
TEST(Float16, RoundsToNearestEven) {
  check_cases({
      {"var d = new DataView(new ArrayBuffer(4)); d.setFloat16(0, 1.337); d.setFloat16(2, 65520); d.getFloat16(0) + ' ' + d.getUint16(0) + ' ' + d.getFloat16(2)",
       "1.3369140625 15705 Infinity"},
      {"[Math.f16round(1.337), Math.f16round(5e-8), Math.f16round(2.98e-8), Math.f16round(65504), Math.f16round(-0), Math.f16round(NaN)].join()",
       "1.3369140625,5.960464477539063e-8,0,65504,0,NaN"},
      {"show(new Float16Array([0.1, 1e-7, -65519, 70000])) + ' ' + Float16Array.BYTES_PER_ELEMENT",
       "0.0999755859375,1.1920928955078125e-7,-65504,Infinity 2"},
  });
}

}  // namespace
