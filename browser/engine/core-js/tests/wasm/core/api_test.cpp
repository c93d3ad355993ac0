// The "__wasm_" hooks as scripts call them: instance ids, argument and result
// conversion, imports that return, throw or call back in, memory copies,
// growth, seeding, imported globals, and the runaway-code bounds.
#include "core_js/builtins/bytes.h"
#include "core_js/wasm/wasm_api.h"
#include "wasm_test_util.h"

namespace {

using namespace wasm_test;
namespace api = core_js::wasm::api;

// The registries of instances and import functions are reached through free functions, not through
// the fixture, so each test empties them on both sides. The first load in a test then gives id 0
// and the second 1, which the scripts rely on when they name an instance by number.
class WasmHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    api::instances().clear();
    api::import_fns().clear();
  }
  // Runs before the host member is destroyed, so whatever the registries hold is released while
  // the script host still exists.
  void TearDown() override {
    api::instances().clear();
    api::import_fns().clear();
  }
  // Instantiates the module in the script; its id.
  std::string load(const Bytes& bytes) { return host.run("__wasm_instantiate(" + js_bytes(bytes) + ")"); }
  ScriptHost host;
};

// The imports come first in the function index space, $f as 0 and $g as 1, and the arrays given to
// __wasm_bind_imports follow that order. Memory starts with the bytes 1 and 2, which the memory
// test reads back. $down recurses and spin loops without end, for the two kinds of runaway code.
const char* const ARITH = R"((module
  (import "env" "f" (func $f (param i32) (result i32)))
  (import "env" "g" (func $g (param i64) (result i64)))
  (memory (export "mem") 1)
  (data (i32.const 0) "\01\02")
  (func (export "id32") (param i32) (result i32) (local.get 0))
  (func (export "id64") (param i64) (result i64) (local.get 0))
  (func (export "nan32") (result f32) (f32.const nan:0x200000))
  (func (export "half") (param f32) (result f64) (f64.promote_f32 (f32.mul (local.get 0) (f32.const 0.5))))
  (func (export "callf") (param i32) (result i32) (call $f (local.get 0)))
  (func (export "callg") (param i64) (result i64) (call $g (local.get 0)))
  (func (export "poke") (param i32 i32) (i32.store8 (local.get 0) (local.get 1)))
  (func (export "spin") (loop $l (br $l)))
  (func $down (export "down") (result i32) (call $down))
))";

TEST_F(WasmHooks, IdsAndArgumentConversion) {
  // A failed instantiation answers -1 instead of throwing and uses up no id: the next load still
  // gets 0.
  EXPECT_EQ(host.run("__wasm_instantiate([1, 2, 3])"), "-1");
  EXPECT_EQ(host.run("__wasm_validate([1, 2, 3]) + ',' + __wasm_validate()"), "false,false");
  const Bytes bytes = wat(ARITH);
  EXPECT_EQ(host.run("__wasm_validate(" + js_bytes(bytes) + ")"), "true");
  EXPECT_EQ(load(bytes), "0");
  EXPECT_EQ(load(bytes), "1");
  struct Case {
    std::string script;
    std::string expected;
  };
  // The rows run in order, and instance 0 must stay usable after each error. An i32 argument is
  // taken modulo 2^32 and read as signed: 4294967297 is 2^32 + 1 and gives 1, and 1e30 as a double
  // is a multiple of 2^32, so it gives 0. A missing argument or a non-array list counts as 0. An
  // i64 takes a BigInt modulo 2^64 but refuses a plain number. The export names cover functions,
  // so mem is absent.
  const Case cases[] = {
      {"__wasm_call(-3, 'id32', [5])", "5"},  // -3, NaN and undefined address instance 0
      {"__wasm_call(NaN, 'id32', [6])", "6"},
      {"__wasm_call(undefined, 'id32', [7])", "7"},
      {"__wasm_call(0, 'id32', [4294967297])", "1"},
      {"__wasm_call(0, 'id32', [1e30])", "0"},  // ToInt32, as node converts it
      {"__wasm_call(0, 'id32', [2147483648])", "-2147483648"},
      {"__wasm_call(0, 'id32', [-1.5])", "-1"},
      {"__wasm_call(0, 'id32', [Infinity])", "0"},
      {"__wasm_call(0, 'id32', ['7'])", "7"},
      {"__wasm_call(0, 'id32', [])", "0"},
      {"__wasm_call(0, 'id32', 'x')", "0"},
      {"String(__wasm_call(0, 'id64', [2n ** 64n + 5n]))", "5"},
      {"var r = __wasm_call(0, 'id64', [-1n]); typeof r + ' ' + String(r)", "bigint -1"},
      {"__wasm_call(0, 'id64', [5])", "threw TypeError: wasm: i64 argument requires a BigInt"},
      {"__wasm_call(0, 'nan32', [])", "NaN"},
      {"__wasm_call(0, 'half', [3])", "1.5"},
      {"__wasm_call(0, 'nope\"\\\\\\n', [])", "threw RuntimeError: wasm: no export \"nope\\\"\\\\\\n\""},
      {"__wasm_call(9, 'id32', [])", "threw RuntimeError: wasm: no such instance"},
      {"__wasm_call(0, 'down', [])", "threw RuntimeError: wasm: call stack exhausted"},
      {"__wasm_call(0, 'callf', [1])", "threw RuntimeError: wasm: JS-imported function is not callable"},
      {"__wasm_export_names(0).join()", "id32,id64,nan32,half,callf,callg,poke,spin,down"},
      {"JSON.stringify(__wasm_import_names(0))", "[[\"env\",\"f\"],[\"env\",\"g\"]]"},
      {"__wasm_has_memory(0) + ',' + __wasm_has_memory(5)", "true,false"},
  };
  for (const auto& c : cases) EXPECT_EQ(host.run(c.script), c.expected) << c.script;
}

TEST_F(WasmHooks, ImportsReturnThrowAndReenter) {
  const Bytes bytes = wat(ARITH);
  ASSERT_EQ(load(bytes), "0");
  ASSERT_EQ(load(bytes), "1");
  struct Case {
    std::string script;
    std::string expected;
  };
  // Each row binds its own functions, replacing those of the row before. In the last row the
  // argument of the outer push is evaluated first, so what the import records precedes its result
  // 3. Inside, byteLength is read before the growth and gives 65536, the growth answers the old
  // count of 1 page, and instance 1 returns x, which is 8.
  const Case cases[] = {
      {"__wasm_bind_imports(0, [function (x) { return x * 2; }, function (x) { return x + 1n; }]);"
       "__wasm_call(0, 'callf', [21]) + ',' + String(__wasm_call(0, 'callg', [-2n]))",
       "42,-1"},
      {"__wasm_bind_imports(0, [function () { return 1; }, function () { return 1; }]);"
       "__wasm_call(0, 'callg', [1n])",
       "threw TypeError: wasm: JS import must return a BigInt for an i64 result"},
      {"var thrown = {tag: 'mine'}; __wasm_bind_imports(0, [function () { throw thrown; }]);"
       "var out = 'no throw'; try { __wasm_call(0, 'callf', [1]); } catch (e) { out = e === thrown ? 'same' : 'other'; }"
       "out",
       "same"},
      // Inside an import of instance 0: instance 0 is entered again (its
      // exports run, its memory reads and grows), and instance 1 works.
      {"var seen = []; __wasm_bind_imports(0, [function (x) {"
       "  try { seen.push(__wasm_call(0, 'id32', [1])); } catch (e) { seen.push(e.message); }"
       "  seen.push(__wasm_memory(0).byteLength, __wasm_has_memory(0), __wasm_grow(0, 1));"
       "  seen.push(__wasm_call(1, 'id32', [x]));"
       "  return 3; }]);"
       "seen.push(__wasm_call(0, 'callf', [8])); seen.push(__wasm_call(0, 'id32', [9])); seen.join()",
       "1,65536,true,1,8,3,9"},
  };
  for (const auto& c : cases) EXPECT_EQ(host.run(c.script), c.expected) << c.script;
}

TEST_F(WasmHooks, MemoryViewsGrowthSeedingAndGlobals) {
  ASSERT_EQ(load(wat(ARITH)), "0");
  ASSERT_EQ(load(wat(R"((module (import "a" "g" (global i32)) (import "a" "h" (global f32))
    (import "a" "mem" (memory 0))
    (func (export "g") (result i32) (global.get 0)) (func (export "h") (result f32) (global.get 1))
    (func (export "byte") (param i32) (result i32) (i32.load8_u (local.get 0)))))")),
            "1");
  struct Case {
    std::string script;
    std::string expected;
  };
  // State carries from row to row: the 7 poked into byte 0 is still there after the growth, which
  // answers the old page count 1, leaves 2 * 65536 = 131072 bytes and detaches the old buffer to
  // length 0. Later, 4294967301 is 2^32 + 5 and sets the i32 global to 5, while 1.1 is rounded to
  // the nearest f32. Seeding writes i + 1 at byte i, so byte 99 holds 100.
  const Case cases[] = {
      // The buffer is the live memory, the same object until the memory grows.
      {"var b = new Uint8Array(__wasm_memory(0)); b[0] = 99; b[1] + ',' + new Uint8Array(__wasm_memory(0))[0]",
       "2,99"},
      {"__wasm_memory(0) === __wasm_memory(0)", "true"},
      {"__wasm_call(0, 'poke', [0, 7]); new Uint8Array(__wasm_memory(0))[0]", "7"},
      {"var old = __wasm_memory(0); __wasm_grow(0, 1) + ',' + __wasm_memory(0).byteLength + ',' + old.byteLength"
       " + ',' + new Uint8Array(__wasm_memory(0))[0]",
       "1,131072,0,7"},
      {"__wasm_grow(0, -5) + ',' + __wasm_grow(7, 1)", "2,-1"},
      {"__wasm_grow(0, 20000)", "-1"},  // past the engine limit of 16,384 pages
      {"JSON.stringify(__wasm_global_imports(1)) + JSON.stringify(__wasm_memory_import(1))",
       "[[\"a\",\"g\"],[\"a\",\"h\"]][\"a\",\"mem\"]"},
      {"__wasm_set_import_globals(1, [4294967301, 1.1, 99]);"
       "__wasm_call(1, 'g', []) + ',' + __wasm_call(1, 'h', [])",
       "5,1.100000023841858"},
      {"var s = []; for (var i = 0; i < 100; i++) s.push(i + 1); __wasm_seed_memory(1, s);"
       "__wasm_memory(1).byteLength + ',' + __wasm_call(1, 'byte', [0]) + ',' + __wasm_call(1, 'byte', [1]) + ','"
       " + __wasm_call(1, 'byte', [99])",
       "100,1,2,100"},
      {"JSON.stringify(__wasm_memory_import(0)) + __wasm_export_names(1).length", "[]3"},
  };
  for (const auto& c : cases) EXPECT_EQ(host.run(c.script), c.expected) << c.script;
}

TEST_F(WasmHooks, RunawayCodeIsBounded) {
  ASSERT_EQ(load(wat(ARITH)), "0");
  // An endless loop ends like an endless script loop, and the instance is back.
  EXPECT_EQ(host.run("__wasm_call(0, 'spin', [])"), "threw Error: execution step limit exceeded");
  // The exceeded limit ends just that script; the next run has steps to spare.
  EXPECT_EQ(host.run("__wasm_call(0, 'id32', [3])"), "3");
  ASSERT_NE(api::instances()[0], nullptr);
  // 10,000 reads of a 1 MiB memory: each is the one live buffer, nothing is copied.
  ASSERT_EQ(load(wat("(module (memory 16))")), "1");
  // 16 pages of 65536 bytes are 1048576 bytes, counted 10000 times.
  EXPECT_EQ(host.run("var n = 0; for (var i = 0; i < 10000; i++) n += __wasm_memory(1).byteLength; n"),
            "10485760000");
  // A new buffer per read could leave thousands alive; the bound leaves room for a few others.
  EXPECT_LT(core_js::bytes::live_buffers(), 8u);
  // An endless start function stops the instantiation instead of the thread.
  EXPECT_EQ(load(wat("(module (func $s (loop (br 0))) (start $s))")), "-1");
}

}  // namespace
