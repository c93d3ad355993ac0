// The interpreter: control flow, calls, memory access, the 0xFC group, the
// failure messages, call depth and the step budget.
#include <algorithm>
#include "wasm_test_util.h"

namespace {

using namespace wasm_test;
namespace we = core_js::wasm::exec;
using core_js::wasm::ValType;

std::int32_t exec_i32(const we::Result<std::vector<Val>>& r) {
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  if (!r || r->empty()) return INT32_MIN;
  return static_cast<std::int32_t>(r->front().bits);
}

TEST(WasmExec, ControlFlowTable) {
  auto inst = instance_of(wat(R"((module
    (func (export "count") (result i32) (local i32)
      (loop $l (local.set 0 (i32.add (local.get 0) (i32.const 1)))
        (br_if $l (i32.lt_u (local.get 0) (i32.const 1000))))
      (local.get 0))
    (func (export "keep_top") (result i32)
      (i32.const 9) (drop)
      (block (result i32) (i32.const 1) (i32.const 2) (i32.const 3) (i32.const 4) (br 0)))
    (func (export "if_zero") (result i32) (local i32)
      (if (i32.const 0) (then (local.set 0 (i32.const 7))))
      (local.get 0))
    (func (export "table") (param i32) (result i32)
      (block (block (block (br_table 0 1 2 (local.get 0))) (return (i32.const 10))) (return (i32.const 11)))
      (i32.const 12))
    (func (export "return_from_loop") (result i32) (loop (br 1 (i32.const 5))) (i32.const 6))
  ))"));
  EXPECT_EQ(exec_i32(invoke(inst, "count")), 1000);
  EXPECT_EQ(exec_i32(invoke(inst, "keep_top")), 4);
  EXPECT_EQ(exec_i32(invoke(inst, "if_zero")), 0);
  EXPECT_EQ(exec_i32(invoke(inst, "table", {Val::i32(1)})), 11);
  EXPECT_EQ(exec_i32(invoke(inst, "table", {Val::i32(0xFFFFFFFF)})), 12);  // -1 takes the default
  EXPECT_EQ(exec_i32(invoke(inst, "table", {Val::i32(7)})), 12);
  // A branch to the function body's own label returns.
  EXPECT_EQ(exec_i32(invoke(inst, "return_from_loop")), 5);
}

TEST(WasmExec, BranchesUnwindLabelsAndValues) {
  std::vector<we::Label> labels = {{0, 10, 9, 1, we::LabelKind::Block}, {1, 3, 0, 0, we::LabelKind::Loop}};
  std::vector<Val> stack = {Val::i32(1), Val::i32(2), Val::i32(3), Val::i32(4)};
  auto to = we::do_branch(labels, stack, 0);  // the loop keeps its label
  ASSERT_TRUE(to.has_value());
  EXPECT_EQ(*to, 3u);
  EXPECT_EQ(labels.size(), 2u);
  EXPECT_EQ(stack.size(), 1u);
  stack = {Val::i32(1), Val::i32(2), Val::i32(3), Val::i32(4)};
  to = we::do_branch(labels, stack, 1);  // the block drops its label and keeps the top value
  ASSERT_TRUE(to.has_value());
  EXPECT_EQ(*to, 10u);
  EXPECT_TRUE(labels.empty());
  EXPECT_EQ(stack, (std::vector<Val>{Val::i32(4)}));
  EXPECT_EQ(we::do_branch(labels, stack, 0).error(), "wasm: branch depth out of range");
  labels = {{2, 10, 9, 1, we::LabelKind::Block}};
  stack = {Val::i32(1), Val::i32(2)};
  EXPECT_EQ(we::do_branch(labels, stack, 0).error(), "wasm: branch stack underflow");
}

TEST(WasmExec, FailureMessages) {
  struct Case {
    Bytes body;  // of a function () -> (i32) unless `results` says otherwise
    Bytes results;
    std::string_view error;
  };
  const Case cases[] = {
      {{0x00, 0x0B}, {0x7F}, "invalid wasm: type mismatch"},
      {{0x00, 0x0B}, {}, ""},
      {{0x00, 0x0C, 0x01, 0x0B}, {}, "invalid wasm: unknown label"},  // past the body's own label
      {{0x00, 0x41, 0x05, 0x0C, 0x00, 0x0B}, {0x7F}, ""},                 // br 0 in the body returns
      {{0x00, 0x00, 0x0B}, {}, "wasm: unreachable"},
      {{0x00, 0x6A, 0x0B}, {0x7F}, "invalid wasm: type mismatch"},
      {{0x00, 0x22, 0x00, 0x0B}, {}, "invalid wasm: unknown local 0"},
      {{0x00, 0x20, 0x03, 0x0B}, {0x7F}, "invalid wasm: unknown local 3"},
      {{0x00, 0x23, 0x00, 0x0B}, {0x7F}, "invalid wasm: unknown global 0"},
      {{0x00, 0x10, 0x09, 0x0B}, {}, "invalid wasm: unknown function 9"},
      {{0x00, 0x41, 0x00, 0x11, 0x00, 0x00, 0x0B}, {}, "wasm: call_indirect: table slot out of range"},
      {{0x00, 0x41, 0x00, 0x28, 0x02, 0x00, 0x0B}, {0x7F}, "wasm: memory load out of bounds"},
      {{0x00, 0x41, 0x00, 0x41, 0x00, 0x36, 0x02, 0x00, 0x0B}, {}, "wasm: memory store out of bounds"},
      {{0x00, 0x41, 0x00, 0x41, 0x00, 0x41, 0x01, 0xFC, 0x0B, 0x00, 0x0B}, {}, "wasm: memory.fill out of bounds"},
      {{0x00, 0x41, 0x00, 0x41, 0x00, 0x41, 0x00, 0xFC, 0x0B, 0x00, 0x0B}, {}, ""},  // count 0 at the end
      {{0x00, 0x41, 0x01, 0x41, 0x00, 0x41, 0x00, 0xFC, 0x0B, 0x00, 0x0B}, {}, "wasm: memory.fill out of bounds"},
      {{0x00, 0x41, 0x00, 0x41, 0x00, 0x41, 0x01, 0xFC, 0x0A, 0x00, 0x00, 0x0B}, {}, "wasm: memory.copy out of bounds"},
      {{0x00, 0xFC, 0x08, 0x00, 0x00, 0x0B}, {}, "invalid wasm: data count section required"},
      {{0x00, 0xFC, 0x09, 0x00, 0x0B}, {}, "invalid wasm: data count section required"},
  };
  for (const auto& c : cases) {
    // Bodies that do not type-check are refused before they run.
    const Bytes bytes = one_function(c.results, c.body);
    if (auto m = core_js::wasm::decode::decode(bytes); !m) {
      EXPECT_EQ("invalid " + m.error(), c.error);
      continue;
    }
    auto inst = instance_of(bytes);
    auto r = invoke(inst, "f");
    if (c.error.empty()) EXPECT_TRUE(r.has_value()) << r.error();
    else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), c.error);
    }
  }
  // Bodies whose constructs are not closed by their size do not decode.
  for (const Bytes& body : {Bytes{0x00, 0x02, 0x40, 0x02, 0x40, 0x02, 0x40, 0x0C, 0x00}, Bytes{0x00, 0x41, 0x00, 0x04, 0x40}})
    EXPECT_EQ(core_js::wasm::decode::decode(one_function({}, body)).error(), "wasm: function body without end");
  auto inst = instance_of(wat(R"((module (func (export "two") (param i32 i32))))"));
  EXPECT_EQ(invoke(inst, "two", {Val::i32(1)}).error(), "wasm: call arity mismatch");
  EXPECT_EQ(we::call(inst, 7, {}, no_imports()).error(), "wasm: no function index 7");
}

TEST(WasmExec, MemoryAccessAndConversions) {
  auto inst = instance_of(wat(R"((module (memory 1)
    (func (export "load") (param i32) (result i32) (i32.load (local.get 0)))
    (func (export "load_off1") (param i32) (result i32) (i32.load offset=1 (local.get 0)))
    (func (export "grow") (param i32) (result i32) (memory.grow (local.get 0)))
    (func (export "size") (result i32) (memory.size))
  ))"));
  EXPECT_TRUE(invoke(inst, "load", {Val::i32(65532)}).has_value());
  EXPECT_EQ(invoke(inst, "load", {Val::i32(65533)}).error(), "wasm: memory load out of bounds");
  EXPECT_EQ(invoke(inst, "load_off1", {Val::i32(0xFFFFFFFF)}).error(), "wasm: memory load out of bounds");
  EXPECT_EQ(exec_i32(invoke(inst, "grow", {Val::i32(0xFFFFFFFF)})), -1);  // 2^32 - 1 pages: fails, changes nothing
  EXPECT_EQ(exec_i32(invoke(inst, "grow", {Val::i32(1)})), 1);
  EXPECT_EQ(exec_i32(invoke(inst, "size")), 2);
  EXPECT_EQ(exec_i32(invoke(inst, "grow", {Val::i32(20000)})), -1);  // past the engine limit
  EXPECT_EQ(exec_i32(invoke(inst, "size")), 2);

  // i32.store8 of 300 writes its low byte 0x2C; f32.store writes the quiet NaN's
  // bits. The store pops its value before its address.
  auto bytes = one_function({}, {0x00, 0x41, 0x00, 0x41, 0xAC, 0x02, 0x3A, 0x00, 0x00, 0x41, 0x04, 0x43, 0x00, 0x00,
                                 0xC0, 0x7F, 0x38, 0x02, 0x00, 0x0B});
  // The memory of one page instead of none.
  const Bytes no_pages = {0x05, 0x03, 0x01, 0x00, 0x00};
  const auto at = std::search(bytes.begin(), bytes.end(), no_pages.begin(), no_pages.end());
  ASSERT_NE(at, bytes.end());
  at[4] = 0x01;
  auto m = instance_of(bytes);
  ASSERT_TRUE(invoke(m, "f").has_value());
  EXPECT_EQ(m.memory()[0], 0x2C);
  EXPECT_EQ(m.memory()[4], 0x00);
  EXPECT_EQ(m.memory()[6], 0xC0);
  EXPECT_EQ(m.memory()[7], 0x7F);
}

TEST(WasmExec, CallsTablesAndGlobals) {
  auto inst = instance_of(wat(R"((module (memory 1)
    (type $p (func (param i32) (result i32)))
    (type $q (func (param i32)))
    (table 2 funcref) (elem (i32.const 0) $double $other)
    (global $g (mut i32) (i32.const 0))
    (func $double (type $p) (i32.mul (local.get 0) (i32.const 2)))
    (func $other (param i64) (result i32) (i32.const 1))
    (func (export "indirect") (param i32 i32) (result i32) (call_indirect (type $p) (local.get 1) (local.get 0)))
    (func (export "indirect_q") (call_indirect (type $q) (i32.const 4) (i32.const 0)))
    (func (export "setg") (global.set $g (i32.const 25)))
    (func (export "getg") (result i32) (global.get $g))
    (func $deep3 (i32.store (i32.const 0) (i32.const 77)) unreachable)
    (func $deep2 (call $deep3))
    (func (export "deep") (call $deep2))
    (func $down (export "down") (param i32) (result i32) (call $down (local.get 0)))
  ))"));
  EXPECT_EQ(exec_i32(invoke(inst, "indirect", {Val::i32(0), Val::i32(21)})), 42);
  EXPECT_EQ(invoke(inst, "indirect", {Val::i32(1), Val::i32(21)}).error(), "wasm: call_indirect: signature mismatch");
  EXPECT_EQ(invoke(inst, "indirect", {Val::i32(2), Val::i32(21)}).error(),
            "wasm: call_indirect: table slot out of range");
  // Same parameters, other results: the types differ, so the call traps.
  EXPECT_EQ(invoke(inst, "indirect_q").error(), "wasm: call_indirect: signature mismatch");
  ASSERT_TRUE(invoke(inst, "setg").has_value());
  EXPECT_EQ(exec_i32(invoke(inst, "getg")), 25);
  // A failure three calls deep reaches the caller; the store before it stays.
  EXPECT_EQ(invoke(inst, "deep").error(), "wasm: unreachable");
  EXPECT_EQ(inst.memory()[0], 77);
  // Endless recursion stops with the engine's message, and the instance stays usable.
  EXPECT_EQ(invoke(inst, "down", {Val::i32(1)}).error(), "wasm: call stack exhausted");
  EXPECT_EQ(exec_i32(invoke(inst, "indirect", {Val::i32(0), Val::i32(5)})), 10);
}

TEST(WasmExec, FoldedAddressesWrapInThirtyTwoBits) {
  // An address computed as local + constant wraps at 2^32 before the offset
  // is added, also when the addition is folded into the access.
  auto inst = instance_of(wat(R"((module (memory 1) (data (i32.const 4) "\2a\00\00\00\07")
    (func (export "load") (param i32) (result i32) (i32.load offset=4 (i32.add (local.get 0) (i32.const 8))))
    (func (export "load8") (param i32) (result i32) (i32.load8_u (i32.add (local.get 0) (i32.const 16))))
    (func (export "load64") (param i32) (result i64) (i64.load (i32.add (local.get 0) (i32.const 16))))
    (func (export "store") (param i32 i32) (i32.store offset=2 (i32.add (local.get 0) (i32.const 16)) (local.get 1)))
    (func (export "store_const") (param i32) (i32.store8 (i32.add (local.get 0) (i32.const 16)) (i32.const 300)))
  ))"));
  struct Case {
    const char* name;
    std::vector<Val> args;
    std::int64_t result;  // INT64_MIN: none; INT64_MAX: the trap
  };
  const std::int64_t NONE = INT64_MIN, TRAPS = INT64_MAX;
  const Case cases[] = {
      {"load", {Val::i32(0xFFFFFFF8u)}, 42},  // (-8 + 8) wraps to 0, + 4
      {"load", {Val::i32(0)}, 0},
      {"load", {Val::i32(65524)}, TRAPS},  // 65532 + 4 = 65536: past the end
      {"load8", {Val::i32(0xFFFFFFF8u)}, 7},
      {"load8", {Val::i32(65520)}, TRAPS},
      {"load64", {Val::i32(65512)}, 0},
      {"load64", {Val::i32(65513)}, TRAPS},
      {"store", {Val::i32(0xFFFFFFF0u), Val::i32(0x01020304)}, NONE},  // bytes 2 to 5
      {"store", {Val::i32(65518), Val::i32(1)}, TRAPS},
      {"store_const", {Val::i32(0xFFFFFFF0u + 100)}, NONE},  // byte 100 <- 300's low byte
      {"store_const", {Val::i32(65520)}, TRAPS},
  };
  for (const Case& c : cases) {
    auto r = invoke(inst, c.name, c.args);
    SCOPED_TRACE(c.name);
    if (c.result == TRAPS) {
      ASSERT_FALSE(r.has_value());
      EXPECT_NE(r.error().find("out of bounds"), std::string::npos) << r.error();
    } else {
      ASSERT_TRUE(r.has_value()) << r.error();
      if (c.result != NONE) EXPECT_EQ(static_cast<std::int64_t>(r->front().bits), c.result);
    }
  }
  EXPECT_EQ(inst.memory()[2], 0x04);
  EXPECT_EQ(inst.memory()[5], 0x01);
  EXPECT_EQ(inst.memory()[100], 300 & 0xFF);
}

TEST(WasmExec, DeepDirectRecursionAndTrapsInside) {
  // Direct calls run in one loop: recursion far deeper than the native stack
  // would allow finishes; a trap deep inside comes back to the outside caller,
  // and the instance runs again afterwards.
  auto inst = instance_of(wat(R"((module
    (func $count (export "count") (param i32) (result i32)
      (if (result i32) (i32.eqz (local.get 0)) (then (i32.const 0))
        (else (i32.add (i32.const 1) (call $count (i32.sub (local.get 0) (i32.const 1)))))))
    (func $trap_at (export "trap_at") (param i32) (result i32) (local i32 i32 i32)
      (if (i32.eqz (local.get 0)) (then unreachable))
      (local.set 3 (i32.const 5))
      (i32.add (local.get 3) (call $trap_at (i32.sub (local.get 0) (i32.const 1)))))
  ))"));
  EXPECT_EQ(exec_i32(invoke(inst, "count", {Val::i32(100000)})), 100000);
  EXPECT_EQ(invoke(inst, "trap_at", {Val::i32(1000)}).error(), "wasm: unreachable");
  EXPECT_EQ(invoke(inst, "count", {Val::i32(10000000)}).error(), "wasm: call stack exhausted");
  EXPECT_EQ(exec_i32(invoke(inst, "count", {Val::i32(3)})), 3);
}

TEST(WasmExec, StepBudgetChargesBackwardBranchesAndCalls) {
  auto inst = instance_of(wat(R"((module
    (func (export "spin") (loop $l (br $l)))
    (func $leaf)
    (func (export "calls") (param i32) (loop $l (call $leaf)
      (br_if $l (local.tee 0 (i32.sub (local.get 0) (i32.const 1))))))
  ))"));
  std::uint64_t steps = 0;
  auto spin = we::call(inst, *inst.export_func("spin"), {}, no_imports(), {&steps, 1000});
  ASSERT_FALSE(spin.has_value());
  EXPECT_EQ(spin.error(), "execution step limit exceeded");
  EXPECT_EQ(steps, 1001u);
  // 10 iterations: 9 taken backward branches, 10 calls of $leaf, 1 for the entry.
  steps = 0;
  ASSERT_TRUE(we::call(inst, *inst.export_func("calls"), {Val::i32(10)}, no_imports(), {&steps, 1000}).has_value());
  EXPECT_EQ(steps, 20u);
}

TEST(WasmExec, StepsCountTheSameThroughEveryKindOfCall) {
  // The loop keeps the step count in a register: whatever a callee counts
  // (the same run, a call through the table, an import that runs the
  // instance again with the same budget, a trap inside) adds up.
  auto inst = instance_of(wat(R"((module
    (import "m" "f" (func $f))
    (type $v (func))
    (func $leaf)
    (table 1 funcref) (elem (i32.const 0) $leaf)
    (func (export "direct") (param i32) (loop $l (call $leaf)
      (br_if $l (local.tee 0 (i32.sub (local.get 0) (i32.const 1))))))
    (func (export "indirect") (param i32) (loop $l (call_indirect (type $v) (i32.const 0))
      (br_if $l (local.tee 0 (i32.sub (local.get 0) (i32.const 1))))))
    (func (export "outside") (param i32) (loop $l (call $f)
      (br_if $l (local.tee 0 (i32.sub (local.get 0) (i32.const 1))))))
    (func $trap_at (export "trap_at") (param i32)
      (if (i32.eqz (local.get 0)) (then unreachable))
      (call $trap_at (i32.sub (local.get 0) (i32.const 1))))
  ))"));
  std::uint64_t steps = 0;
  const std::uint32_t direct = *inst.export_func("direct");
  // The import runs "direct" with 3 (6 steps) on the same count.
  const we::ImportFn imports = [&](std::uint32_t, std::vector<Val>) -> we::Result<std::vector<Val>> {
    auto r = we::call(inst, direct, {Val::i32(3)}, no_imports(), {&steps, 100000});
    if (!r) return std::unexpected(r.error());
    return std::vector<Val>{};
  };
  struct Case {
    const char* name;
    std::int32_t arg;
    std::uint64_t steps;
    bool traps;
  };
  const Case cases[] = {
      {"direct", 10, 1 + 10 + 9, false},
      {"indirect", 10, 1 + 10 + 9, false},
      {"outside", 10, 1 + 9 + 10 * 6, false},
      {"trap_at", 50, 1 + 50, true},  // the entry and 50 calls, the last of which traps
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    steps = 0;
    auto r = we::call(inst, *inst.export_func(c.name), {Val::i32(c.arg)}, imports, {&steps, 100000});
    EXPECT_EQ(r.has_value(), !c.traps);
    EXPECT_EQ(steps, c.steps);
  }
}

TEST(WasmExec, EndlessRecursionInPlaceStops) {
  // A function without parameters or locals calling itself: each frame starts
  // where its caller's does, so only the count of active calls stops it.
  auto inst = instance_of(wat(R"((module (func $z (export "z") (call $z))))"));
  EXPECT_EQ(invoke(inst, "z").error(), "wasm: call stack exhausted");
  std::uint64_t steps = 0;
  auto r = we::call(inst, *inst.export_func("z"), {}, no_imports(), {&steps, 1000});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "execution step limit exceeded");
  EXPECT_EQ(steps, 1001u);
}

TEST(WasmExec, InstantiationAndSeeding) {
  // A data segment ending exactly at the memory end fits; one byte past fails.
  EXPECT_TRUE(core_js::wasm::Instance::create(*core_js::wasm::decode::decode(
                                                  wat(R"((module (memory 1) (data (i32.const 65535) "a")))")))
                  .has_value());
  auto past = core_js::wasm::Instance::create(
      *core_js::wasm::decode::decode(wat(R"((module (memory 1) (data (i32.const 65535) "ab")))")));
  ASSERT_FALSE(past.has_value());
  EXPECT_EQ(past.error(), "wasm: data segment out of bounds");
  // A start function that calls an import fails the instantiation.
  auto start = core_js::wasm::Instance::create(*core_js::wasm::decode::decode(
      wat(R"((module (import "m" "f" (func $f)) (func $s (call $f)) (start $s)))")));
  ASSERT_FALSE(start.has_value());
  EXPECT_EQ(start.error(), "wasm: start section called an imported function");
  // Seeding extends memory to the bytes' exact length, then writes the segments that fit.
  core_js::wasm::Instance inst;
  inst.module.data = {{2, {'x', 'y'}}, {200, {'z'}}};
  const Bytes seed(100, 0x11);
  ASSERT_TRUE(inst.seed_memory(seed));
  ASSERT_EQ(inst.memory().size(), 100u);
  EXPECT_EQ(inst.memory()[1], 0x11);
  EXPECT_EQ(inst.memory()[2], 'x');
  EXPECT_EQ(inst.memory()[3], 'y');
  EXPECT_EQ(inst.memory()[99], 0x11);
}

TEST(WasmExec, MultiValueBlocksAndResults) {
  auto inst = instance_of(wat(R"((module
    (func (export "swap") (param i32 i32) (result i32 i32) (local.get 1) (local.get 0))
    (func (export "blk") (result i32)
      (i32.const 5) (block (param i32) (result i32 i32) (i32.const 7)) (i32.sub))
    (func (export "lp") (result i32) (local $n i32)
      (i32.const 0)
      (loop (param i32) (result i32)
        (i32.const 1) (i32.add) (local.tee $n)
        (br_if 0 (i32.lt_u (local.get $n) (i32.const 10)))))
    (func (export "iff") (param i32) (result i32)
      (i32.const 40) (local.get 0)
      (if (param i32) (result i32) (then (i32.const 2) (i32.add)) (else (i32.const 2) (i32.sub))))
  ))"));
  auto swapped = invoke(inst, "swap", {Val::i32(1), Val::i32(2)});
  ASSERT_TRUE(swapped.has_value()) << swapped.error();
  EXPECT_EQ(*swapped, (std::vector<Val>{Val::i32(2), Val::i32(1)}));
  EXPECT_EQ(exec_i32(invoke(inst, "blk")), -2);
  EXPECT_EQ(exec_i32(invoke(inst, "lp")), 10);
  EXPECT_EQ(exec_i32(invoke(inst, "iff", {Val::i32(1)})), 42);
  EXPECT_EQ(exec_i32(invoke(inst, "iff", {Val::i32(0)})), 38);
}

TEST(WasmExec, ImportedGlobalsPlaceSegmentsAndInitialiseGlobals) {
  auto module = core_js::wasm::decode::decode(wat(R"((module
    (import "m" "g" (global i32))
    (global (export "copy") i32 (global.get 0))
    (memory 1) (data (global.get 0) "hi")
    (table 8 funcref) (elem (global.get 0) $f)
    (func $f (result i32) (i32.const 99))
    (func (export "ind") (param i32) (result i32) (call_indirect (result i32) (local.get 0)))
  ))"));
  ASSERT_TRUE(module.has_value()) << module.error();
  core_js::wasm::Links links;
  links.globals = {std::make_shared<Val>(Val::i32(3))};
  auto inst = core_js::wasm::Instance::create(std::move(*module), nullptr, 0, &links);
  ASSERT_TRUE(inst.has_value()) << inst.error();
  EXPECT_EQ(inst->memory()[3], 'h');
  EXPECT_EQ(inst->memory()[4], 'i');
  EXPECT_EQ(*inst->globals[1], Val::i32(3));
  EXPECT_EQ(exec_i32(invoke(*inst, "ind", {Val::i32(3)})), 99);
  // Placed past the memory's end by the global, the segment fails the instantiation.
  auto again = core_js::wasm::decode::decode(wat(R"((module (import "m" "g" (global i32))
    (memory 1) (data (global.get 0) "hi")))"));
  links.globals = {std::make_shared<Val>(Val::i32(65535))};
  auto past = core_js::wasm::Instance::create(std::move(*again), nullptr, 0, &links);
  ASSERT_FALSE(past.has_value());
  EXPECT_EQ(past.error(), "wasm: data segment out of bounds");
}

TEST(WasmExec, StartFunctionCallsLinkedImports) {
  auto module = core_js::wasm::decode::decode(wat(R"((module (import "m" "f" (func $f (param i32)))
    (func $s (call $f (i32.const 7))) (start $s)))"));
  ASSERT_TRUE(module.has_value());
  std::vector<Val> seen;
  core_js::wasm::Links links;
  links.imports = [&](std::uint32_t, std::vector<Val> args) -> we::Result<std::vector<Val>> {
    seen = args;
    return std::vector<Val>{};
  };
  ASSERT_TRUE(core_js::wasm::Instance::create(std::move(*module), nullptr, 0, &links).has_value());
  EXPECT_EQ(seen, std::vector<Val>{Val::i32(7)});
}

}  // namespace
