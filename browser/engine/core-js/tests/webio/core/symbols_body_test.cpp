// The Symbol registry through js-page, and response body streams from C++.
#include <gtest/gtest.h>

#include "core_js/webio/streams.h"
#include "core_js/builtins/typed_arrays.h"
#include "core_js/values/vm.h"
#include "core_js/session/standalone.h"
#include "webio_test_util.h"

namespace {

namespace vm = core_js::vm;
using core_js::Value;
using webio_test::Case;

TEST(SymbolRegistry, Table) {
  static constexpr Case CASES[] = {
      {"console.log((Symbol.for('a') === Symbol.for('a')) + ' ' + (Symbol('a') === Symbol.for('a')));",
       "true false"},
      {"console.log((Symbol.for(1) === Symbol.for('1')) + ' ' + (Symbol.for() === Symbol.for('undefined')) + ' ' + "
       "Symbol.keyFor(Symbol.for()));",
       "true true undefined"},
      {"var k = Symbol.keyFor(Symbol.for('')); console.log(typeof k + ' [' + k + ']');", "string []"},
      {"console.log(Symbol.keyFor('a') + ' ' + Symbol.keyFor(1) + ' ' + Symbol.keyFor(Symbol('x')) + ' ' + "
       "Symbol.keyFor() + ' ' + Symbol.keyFor(Symbol.iterator));",
       "undefined undefined undefined undefined undefined"},
      {"var o = {}; o[Symbol.for('k')] = 5; console.log(o[Symbol.for('k')] + ' ' + Symbol.keyFor(Symbol.for('a:b')));",
       "5 a:b"},
      // A symbol made by Symbol whose description looks registered is still not.
      {"console.log(Symbol.keyFor(Symbol('@@for:x')) + ' ' + (Symbol('@@for:x') === Symbol.for('x')));",
       "undefined false"},
  };
  webio_test::check_page_cases(CASES);
}

// A body stream over a Uint8Array of the given bytes (an array of numbers).
core_js::value_repr::NativeResult body_of(const Value&, std::span<const Value> args) {
  namespace ta = core_js::typed_arrays;
  auto bytes = core_js::bytes::bytes_of(args.empty() ? Value::array({}) : args[0]);
  const std::size_t n = bytes ? bytes->size() : 0;
  const auto id = ta::new_buffer(bytes ? std::move(*bytes) : core_js::bytes::ByteVector{});
  return vm::make_body_stream(ta::make_view(ta::Kind::Uint8, id, 0, n));
}

void add_body(vm::Globals& g) { g.insert_or_assign("__body", Value::native(&body_of)); }

std::string run(std::string_view script) {
  const std::string prelude =
      "function show(p) { var v = p._value; return p._state + ':' + (v.value === undefined ? 'undefined' : "
      "(typeof v.value === 'object' ? 'u8[' + Array.from(v.value).join(',') + ']' : String(v.value))) + "
      "'/' + v.done; }\n";
  const auto r = vm::compile_and_run(prelude + std::string(script), &add_body);
  return r ? r->display_string() : r.error();
}

TEST(BodyStreams, Table) {
  static constexpr Case CASES[] = {
      {"var s = __body([1, 2, 3]); var r = s.getReader(); [show(r.read()), show(r.read()), s.locked].join(' ')",
       "1:u8[1,2,3]/false 1:undefined/true true"},
      // An empty body is still one chunk before done.
      {"var r = __body([]).getReader(); [show(r.read()), show(r.read())].join(' ')", "1:u8[]/false 1:undefined/true"},
      // Two readers share the queue; getReader never refuses.
      {"var s = __body([7]); var a = s.getReader(); var b = s.getReader(); [show(b.read()), show(a.read())].join(' ')",
       "1:u8[7]/false 1:undefined/true"},
      // cancel keeps the queue; releaseLock clears locked and the reader still reads.
      {"var s = __body([9]); var r = s.getReader(); var c1 = s.cancel(); var c2 = r.cancel(); r.releaseLock();\n"
       "[c1._state, c2._state, s.locked, show(r.read())].join(' ')",
       "1 1 false 1:u8[9]/false"},
      {"var s = __body([1]); s.getReader(); s.getReader(); Object.keys(s).join() + ' ' + "
       "Object.keys(s.getReader()).join() + ' ' + s.locked",
       "__rs_chunks,locked,getReader,cancel __rs_stream,read,releaseLock,cancel true"},
      // A reader without a stream reports done; releaseLock does nothing then.
      {"var r = __body([1]).getReader(); var o = {read: r.read, releaseLock: r.releaseLock};\n"
       "o.releaseLock(); show(o.read())",
       "1:undefined/true"},
  };
  for (const Case& c : CASES) EXPECT_EQ(run(c.script), c.expected) << c.script;
}

}  // namespace
