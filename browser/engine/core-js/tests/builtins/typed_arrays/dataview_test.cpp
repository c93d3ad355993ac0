// DataView: construction checked against the buffer, byte order, widths,
// accesses outside the view and the integer store rules.
#include "typed_arrays_test_util.h"

namespace {

using ta_test::check_cases;

// A start offset may equal the buffer's length, which gives an empty view, but may not exceed it.
// An undefined length takes what remains, 8 - 2 = 6, while an explicit one must fit: 100 bytes
// from offset 2 would end at 102. A typed array is refused even though it has a buffer of its own.
// Where the constructor throws outside attempt, the expected text is the uncaught error and the
// reads after it never run.
TEST(DataViewConstruction, OffsetsAndLengthsAreChecked) {
  check_cases({
      {"var b = new ArrayBuffer(8); new DataView(b).byteLength", "8"},
      {"var b = new ArrayBuffer(8); var d = new DataView(b, 10); d.byteOffset + ' ' + d.byteLength",
       "Uncaught RangeError: Start offset 10 is outside the bounds of the buffer"},
      {"var b = new ArrayBuffer(8); new DataView(b, 2, undefined).byteLength + ' ' + new DataView(b, 8).byteLength",
       "6 0"},
      {"var b = new ArrayBuffer(8); new DataView(b, 2, 100).byteLength",
       "Uncaught RangeError: Invalid DataView length 100"},
      {"attempt(() => new DataView(new ArrayBuffer(8), -1))", "RangeError: Start offset -1 is outside the bounds of the buffer"},
      // Only an ArrayBuffer will do: not a plain object, a number or a typed array.
      {"var d = new DataView({}); d.byteLength",
       "Uncaught TypeError: First argument to DataView constructor must be an ArrayBuffer"},
      {"var d = new DataView(5); d.byteLength + ' ' + d.__dv",
       "Uncaught TypeError: First argument to DataView constructor must be an ArrayBuffer"},
      {"var u = new Uint8Array(8).subarray(2, 4); var d = new DataView(u); d.byteOffset + ' ' + d.byteLength",
       "Uncaught TypeError: First argument to DataView constructor must be an ArrayBuffer"},
  });
}

// Without a flag the order is big-endian: bytes 1, 2 read as 1 * 256 + 2 = 258, or 513 in
// little-endian. The flag goes by truthiness, so the string 'false' selects little-endian. Integer
// stores wrap to the width, and infinity stores 0, unlike the element codec, where infinity in a
// Uint8 gives 255. Bounds are the view's, not the buffer's: with a two-byte view, setInt16(1)
// fails although the buffer has room. Dividing 1 by the result exposes the sign of -0. Assigning
// byteOffset leaves reads where they were, so getUint8(0) still gives 1.
TEST(DataViewAccess, ByteOrderAndBounds) {
  check_cases({
      {"var d = new DataView(new Uint8Array([1, 2]).buffer); d.getUint16(0) + ' ' + d.getUint16(0, true) + ' ' +"
       " d.getUint16(0, 'false') + ' ' + d.getUint16(0, 0) + ' ' + d.getUint16(0, '')",
       "258 513 513 258 258"},
      // Past the view's end is a RangeError, as is a negative index; NaN reads at 0.
      {"var d = new DataView(new Uint8Array([0,0,0,0,0,0,0,9]).buffer); d.getInt8(7) + ' ' +"
       " attempt(() => d.getInt8(8)) + ' ' + attempt(() => d.getInt32(6)) + ' ' + attempt(() => d.getInt16(-5)) +"
       " ' ' + d.getInt8(NaN)",
       "9 RangeError: Offset is outside the bounds of the DataView RangeError: Offset is outside the bounds of the "
       "DataView RangeError: Offset is outside the bounds of the DataView 0"},
      {"var d = new DataView(new ArrayBuffer(8)); d.setInt8(0, 200); d.getInt8(0) + ' ' + d.getUint8(0)", "-56 200"},
      {"var b = new ArrayBuffer(4); var d = new DataView(b); d.setUint16(0, -1); hex(b)", "ffff0000"},
      {"var b = new ArrayBuffer(4); var d = new DataView(b); d.setUint32(0, 1); d.setInt32(0, Infinity); hex(b)",
       "00000000"},
      {"var b = new ArrayBuffer(4); var d = new DataView(b); d.setUint8(0, 2 ** 64); d.setUint8(1, -Infinity); hex(b)",
       "00000000"},
      {"var b = new ArrayBuffer(4); var d = new DataView(b); d.setUint32(0, 4294967296); hex(b)", "00000000"},
      {"var b = new ArrayBuffer(4); var d = new DataView(b); d.setUint32(0, 0x01020304, true); hex(b)", "04030201"},
      {"var b = new ArrayBuffer(4); var d = new DataView(b); d.setInt16(1, 0x0102); hex(b)", "00010200"},
      {"var d = new DataView(new ArrayBuffer(4)); d.setFloat32(0, 0.1); d.getFloat32(0)", "0.10000000149011612"},
      {"var d = new DataView(new ArrayBuffer(8)); d.setFloat64(0, -0); 1 / d.getFloat64(0)", "-Infinity"},
      {"var d = new DataView(new ArrayBuffer(8)); d.setFloat64(0, 1.5, true); d.getFloat64(0, true) + ' ' + d.getUint8(7)",
       "1.5 63"},
      {"var d = new DataView(new ArrayBuffer(4)); d.setUint32(0, 0xffffffff); d.getInt32(0) + ' ' + d.getUint32(0)",
       "-1 4294967295"},
      // A write past the view's end is a RangeError; one inside returns undefined.
      {"var b = new ArrayBuffer(4); var d = new DataView(b, 1, 2); attempt(() => d.setInt16(1, 0x0101)) + ' ' +"
       " String(d.setInt16(0, 0x0202)) + ' ' + hex(b)",
       "RangeError: Offset is outside the bounds of the DataView undefined 00020200"},
      // Changing byteOffset moves later reads and writes.
      {"var d = new DataView(new Uint8Array([1, 2, 3]).buffer); d.byteOffset = 2; d.getUint8(0)", "1"},
      {"var d = new DataView(new ArrayBuffer(2)); var o = {g: d.getUint8}; o.g(0)",
       "Uncaught TypeError: Method DataView.prototype.getUint8 called on incompatible receiver [object Object]"},
  });
}

}  // namespace
