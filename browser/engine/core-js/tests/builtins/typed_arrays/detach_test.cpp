// Detached ArrayBuffers: the engine's detach (typed_arrays::detach_array_buffer,
// what handing a buffer's contents away does) and what the natives over a
// detached buffer do. The expected texts are node's, with the buffer detached
// by structuredClone(buffer, {transfer: [buffer]}).
#include "core_js/builtins/typed_arrays.h"
#include "typed_arrays_test_util.h"

namespace {

// Gives scripts a global detach bound to the engine's own native, so a case can detach a buffer
// between two steps of one script.
void with_detach(core_js::vm::Globals& globals) {
  globals.insert_or_assign(std::string("detach"),
                           core_js::Value::native(&core_js::typed_arrays::detach_array_buffer));
}

// Joins the shared prelude and the script into one program, so the helpers are in scope, and
// installs detach before it runs. The answer is the display text of the final value.
std::string run_detaching(std::string_view script) {
  const auto r = core_js::vm::compile_and_run(std::string(ta_test::PRELUDE) + std::string(script), &with_detach);
  // An error that escapes the script comes back as text too, so a mismatch shows its message.
  return r ? r->display_string() : r.error();
}

// A detached buffer has length 0 and plain element reads give undefined, but the natives throw a
// TypeError naming the operation. The name shows which step refused: subarray reports Construct,
// because it fails while making the new view, whereas slice reports itself.
TEST(DetachedBuffer, NativesThrowAndElementsReadNothing) {
  const ta_test::Case cases[] = {
      {"var b = new ArrayBuffer(8); detach(b); b.byteLength", "0"},
      {"var b = new ArrayBuffer(8); var v = new DataView(b); detach(b); attempt(() => v.getUint8(0))",
       "TypeError: Cannot perform DataView.prototype.getUint8 on a detached ArrayBuffer"},
      {"var b = new ArrayBuffer(8); var v = new DataView(b); detach(b); attempt(() => v.setFloat64(0, 1))",
       "TypeError: Cannot perform DataView.prototype.setFloat64 on a detached ArrayBuffer"},
      // The detached buffer is reported before an index past the end.
      {"var b = new ArrayBuffer(8); var v = new DataView(b); detach(b); attempt(() => v.getInt16(100))",
       "TypeError: Cannot perform DataView.prototype.getInt16 on a detached ArrayBuffer"},
      {"var u = new Uint8Array([1, 2, 3, 4]); detach(u.buffer); String(u[0])", "undefined"},
      {"var u = new Uint8Array(4); detach(u.buffer); attempt(() => u.fill(1))",
       "TypeError: Cannot perform %TypedArray%.prototype.fill on a detached ArrayBuffer"},
      {"var u = new Uint8Array(4); detach(u.buffer); attempt(() => u.subarray(0))",
       "TypeError: Cannot perform Construct on a detached ArrayBuffer"},
      {"var u = new Uint8Array(4); detach(u.buffer); attempt(() => u.slice())",
       "TypeError: Cannot perform %TypedArray%.prototype.slice on a detached ArrayBuffer"},
      {"var u = new Uint8Array(4); detach(u.buffer); attempt(() => u.set([1]))",
       "TypeError: Cannot perform %TypedArray%.prototype.set on a detached ArrayBuffer"},
      {"var b = new ArrayBuffer(8); detach(b); attempt(() => new Uint8Array(b))",
       "TypeError: Cannot perform Construct on a detached ArrayBuffer"},
      {"var b = new ArrayBuffer(8); detach(b); attempt(() => new DataView(b))",
       "TypeError: Cannot perform DataView constructor on a detached ArrayBuffer"},
      {"var b = new ArrayBuffer(8); detach(b); attempt(() => b.slice(0))",
       "TypeError: Cannot perform ArrayBuffer.prototype.slice on a detached ArrayBuffer"},
      // A copy taken before keeps its bytes.
      {"var b = new ArrayBuffer(4); var u = new Uint8Array(b); u[1] = 7; var c = b.slice(0); detach(b); "
       "new Uint8Array(c)[1]",
       "7"},
  };
  // All cases share this assertion, so the script is printed to tell which one failed.
  for (const ta_test::Case& c : cases) EXPECT_EQ(run_detaching(c.script), c.expected) << c.script;
}

// Detaching does not follow a view to its buffer. The reads after the refused call prove it: u[1]
// still gives 6, where a detached buffer would give undefined, and getUint8(0) gives 0 instead of
// throwing.
TEST(DetachedBuffer, OnlyAnArrayBufferDetaches) {
  const ta_test::Case cases[] = {
      {"attempt(() => detach({}))", "TypeError: not an ArrayBuffer"},
      {"attempt(() => detach(3))", "TypeError: not an ArrayBuffer"},
      // A view is not its buffer: the buffer stays as it was.
      {"var u = new Uint8Array([5, 6]); attempt(() => detach(u)) + ' ' + u[1]", "TypeError: not an ArrayBuffer 6"},
      {"var v = new DataView(new ArrayBuffer(2)); attempt(() => detach(v)) + ' ' + v.getUint8(0)",
       "TypeError: not an ArrayBuffer 0"},
  };
  for (const ta_test::Case& c : cases) EXPECT_EQ(run_detaching(c.script), c.expected) << c.script;
}

}  // namespace
