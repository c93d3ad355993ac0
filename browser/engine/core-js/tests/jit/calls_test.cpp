// Body analysis and fast calls.
#include <string>

#include "core_js/jit/tier_marks.h"
#include "jit_test_util.h"

namespace {

using namespace jit_test;
using core_js::jit::analyze_body_inner;

// The body of the first function the script makes, analysed as a fast call
// (self calls allowed) or for inlining as a method.
std::string body_of(std::string_view source, bool self_calls, bool method) {
  auto chunk = compile(source);
  for (const Op& op : chunk->ops) {
    if (op.code() != OpCode::MakeFunction) continue;
    auto body = analyze_body_inner(chunk->ops, op.fn_def().frozen(), self_calls, method);
    if (!body) return "rejected";
    std::string out;
    for (const auto& f : body->code) out += (out.empty() ? "" : "; ") + f.debug_text();
    return out;
  }
  return "no function";
}

struct BodyCase {
  const char* source;
  bool self_calls;
  bool method;
  const char* expected;
};

TEST(JitBodies, AnalysisLowersOrRefuses) {
  const BodyCase cases[] = {
#include "body_cases.inc"
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.source, c.self_calls, c.method), c.expected) << c.source;
}

TEST(JitBodies, SizeLimit) {
  auto body = [](int terms) {
    std::string s = "function f(a) { return a";
    for (int i = 1; i < terms; ++i) s += " + a";
    return s + "; }";
  };
  // n terms lower to 2n - 1 units before the Return.
  EXPECT_NE(body_of(body(128), false, false), "rejected");  // 255 units
  EXPECT_EQ(body_of(body(129), false, false), "rejected");  // 257 units
}

TEST(JitBodies, RunBodyEdgeCases) {
  using namespace core_js::jit;
  std::vector<FastOp> third = {FastOp::with(FastKind::LoadArg, 2)};
  const Value two[] = {Value::number(1), Value::number(2)};
  BodyResult r = run_inline_body(third, 0, two, {}, nullptr);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.value.is_undefined());
  std::vector<FastOp> nothing = {FastOp::push_num(1), FastOp::simple(FastKind::PopVal)};
  EXPECT_FALSE(run_inline_body(nothing, 0, {}, {}, nullptr).ok);
  std::vector<FastOp> concat = {FastOp::with(FastKind::LoadArg, 0), FastOp::with(FastKind::LoadArg, 0),
                                FastOp::binary(core_js::binops::BinOp::Add)};
  const Value text[] = {Value::string("a")};
  EXPECT_FALSE(run_inline_body(concat, 0, text, {}, nullptr).ok);
  // LoadThisProp: "__proto__" reads "__proto_override__"; undefined is pushed;
  // an absent property gives up.
  Value obj = core_js::vm::make_object(core_js::vm::OwnedPairs{{"__proto_override__", Value::number(7)},
                                                               {"u", Value()}});
  const std::vector<std::string> names = {"__proto__", "u", "absent"};
  ReceiverCtx ctx{obj.props(), names};
  for (std::uint16_t i = 0; i < 3; ++i) {
    std::vector<FastOp> read = {FastOp::with(FastKind::LoadThisProp, i)};
    r = run_inline_body(read, 0, {}, {}, &ctx);
    EXPECT_EQ(r.ok, i < 2) << i;
    if (i == 0) EXPECT_EQ(r.value.display_string(), "7");
  }
}

// An argument against a number, then a conditional choice: the argument
// test runs as one step when the argument is a number, and gives the same
// answers as the instructions one by one otherwise.
TEST(JitBodies, ArgumentTests) {
  using namespace core_js::jit;
  using core_js::binops::BinOp;
  // f(a) = (a <op> k) ? 10 : 20; and f(a) = a <op> k.
  auto choice = [](BinOp::Code op, double k) {
    return std::vector<FastOp>{FastOp::with(FastKind::LoadArg, 0), FastOp::push_num(k),
                               FastOp::binary(BinOp(op)),           FastOp::jump(FastKind::JumpIfFalseInner, 7),
                               FastOp::simple(FastKind::PopVal),    FastOp::push_num(10),
                               FastOp::jump(FastKind::JumpInner, 9), FastOp::simple(FastKind::PopVal),
                               FastOp::push_num(20)};
  };
  auto plain = [](BinOp::Code op, double k) {
    return std::vector<FastOp>{FastOp::with(FastKind::LoadArg, 0), FastOp::push_num(k), FastOp::binary(BinOp(op))};
  };
  const struct {
    std::vector<FastOp> code;
    Value arg;
    const char* expected;  // "gives up" when the body is left to the interpreter
  } cases[] = {
      {choice(BinOp::Lt, 2), Value::number(1), "10"},
      {choice(BinOp::Lt, 2), Value::number(5), "20"},
      {choice(BinOp::Lt, 2), Value::number(NAN), "20"},
      {choice(BinOp::Lt, 2), Value::string("1"), "gives up"},
      {choice(BinOp::BitAnd, 1), Value::number(3), "10"},
      {choice(BinOp::BitAnd, 1), Value::number(2), "20"},
      {choice(BinOp::StrictEq, 0), Value::number(-0.0), "10"},
      {choice(BinOp::StrictEq, 0), Value::boolean(false), "gives up"},
      {plain(BinOp::Sub, 1.5), Value::number(1), "-0.5"},
      {plain(BinOp::Rem, 3), Value::number(-3), "0"},
      {plain(BinOp::Mul, 2), Value(), "gives up"},
  };
  for (const auto& c : cases) {
    const Value args[] = {c.arg};
    BodyResult r = run_inline_body(c.code, 0, args, {}, nullptr);
    EXPECT_EQ(r.ok ? r.value.display_string() : std::string("gives up"), c.expected) << c.arg.display_string();
  }
}

TEST(JitBodies, SelfCallDepth) {
  using namespace core_js::jit;
  // f(n) = n <= 0 ? 0 : f(n - 1) + 1
  std::vector<FastOp> code = {
      FastOp::with(FastKind::LoadArg, 0), FastOp::push_num(0), FastOp::binary(core_js::binops::BinOp::Gt),
      FastOp::jump(FastKind::JumpIfFalseInner, 11), FastOp::simple(FastKind::PopVal),
      FastOp::simple(FastKind::PushUndef), FastOp::with(FastKind::LoadArg, 0), FastOp::push_num(1),
      FastOp::binary(core_js::binops::BinOp::Sub), FastOp::with(FastKind::SelfCall, 1),
      FastOp::jump(FastKind::JumpInner, 13), FastOp::simple(FastKind::PopVal), FastOp::push_num(0)};
  const Value depth200[] = {Value::number(200)};
  const Value depth201[] = {Value::number(201)};
  BodyResult r = run_inline_body(code, 0, depth200, {}, nullptr);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value.display_string(), "0");
  EXPECT_FALSE(run_inline_body(code, 0, depth201, {}, nullptr).ok);
}

TEST(JitFastCalls, ResultsMatchTheInterpreter) {
  const char* cases[] = {
      "function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); } fib(22)",
      "function f(a, b) { return a === undefined ? -1 : a + (b === undefined ? 0 : b); } var s = 0;"
      "for (var i = 0; i < 100; i++) { s = s + f(i) + f(i, 1, 2); } s",
      "function fact(n) { return n <= 1 ? 1 : n * fact(n - 1); } var g = fact, r = [];"
      "for (var i = 0; i < 60; i++) r.push(g(10)); fact = function () { return 0; }; r.push(g(10));"
      "fact = g; r.push(g(10)); r.join()",
      "var k = 'x'; function h(v) { return v + 1; } var s = 0; for (var i = 0; i < 100; i++) s = s + h(i); s",
      "function deep(n) { return n == 0 ? 0 : 1 + deep(n - 1); } var t = 0; for (var i = 0; i < 60; i++) t = deep(300); t",
      "var pt = {x: 3, get() { return this.x; }}; var s = 0; for (var i = 0; i < 60; i++) s = s + [pt][0].get(); s",
  };
  for (const char* c : cases) {
    const RunOutcome off = run_script(c, false);
    const RunOutcome on = run_script(c, true);
    EXPECT_EQ(on.text, off.text) << c;
  }
}

// Closures made afresh for each call, free variables at several depths,
// shadowed, reassigned and turned into strings, comparisons and non-numbers:
// the same results with the tiers on as off.
TEST(JitFastCalls, ClosuresMatchTheInterpreter) {
  const char* cases[] = {
      "function adder(x) { return function (y) { return x + y; }; }"
      "function counter() { var n = 0; return function () { n += 1; return n; }; }"
      "var s = 0, c = counter(); for (var i = 0; i < 300; i++) s += adder(i)(1) + c(); s",
      "function lt(x) { return function (y) { return x < y; }; } var r = [];"
      "for (var i = 0; i < 120; i++) r.push(lt(i)(60)); r.join()",
      "function mk(x) { return function (y) { return -x * (y - 2) / 3; }; } var r = [];"
      "for (var i = 0; i < 120; i++) r.push(mk(i)(i % 7)); r.join()",
      "function mk(x) { return function (y) { return x + y; }; } var r = [];"
      "for (var i = 0; i < 120; i++) r.push(mk(i % 9 == 0 ? 's' + i : i)(i)); r.join()",
      "var x = 5; function outer() { var x = 10; return function (y) { return x * y; }; }"
      "function g(y) { return x + y; } var f = outer(), r = [];"
      "for (var i = 0; i < 120; i++) { r.push(f(i), g(i)); if (i == 70) x = 'w'; } r.join()",
      "function a(p) { var q = p * 2; return function () { return function (y) { return p + q + y; }; }; }"
      "var t = 0; for (var i = 0; i < 200; i++) t += a(i)()(1); t",
  };
  for (const char* c : cases) {
    const RunOutcome off = run_script(c, false);
    const RunOutcome on = run_script(c, true);
    EXPECT_EQ(on.text, off.text) << c;
  }
}

// The calls of every closure made from one definition count together: a
// closure called once each time still reaches the fast path once the
// definition had HOT_CALLS calls.
TEST(JitFastCalls, FreshClosuresCountAsOneDefinition) {
  using namespace core_js;
  auto chunk = compile("function adder(x) { return function (y) { return x + y; }; } adder");
  vm::Vm vm;
  vm.globals = vm::make_globals();
  auto adder = vm.exec(chunk->ops, 0, {}, Env::root());
  ASSERT_TRUE(adder && adder->is_function());
  const Value one[] = {Value::number(1)};
  for (std::uint32_t i = 0; i <= jit::HOT_CALLS; ++i) {
    const Value x[] = {Value::number(i)};
    auto closure = vm.call(chunk->ops, *adder, Value(), x);
    ASSERT_TRUE(closure && closure->is_function());
    auto r = jit::try_fast_call(chunk->ops, closure->fn_def(), closure->fn_env(), vm.globals, one);
    if (i < jit::HOT_CALLS) {
      EXPECT_FALSE(r) << i;
    } else {
      ASSERT_TRUE(r);
      EXPECT_EQ(r->display_string(), std::to_string(i + 1));
    }
  }
  vm.globals.clear();
}

TEST(JitFastCalls, CountingAndTheDebugLine) {
  using namespace core_js;
  auto chunk = compile("function sq(x) { return x * x; } sq");
  vm::Vm vm;
  vm.globals = vm::make_globals();
  auto fn = vm.exec(chunk->ops, 0, {}, Env::root());
  ASSERT_TRUE(fn && fn->is_function());
  const Value arg[] = {Value::number(3)};
  for (int i = 0; i < 48; ++i)
    EXPECT_FALSE(jit::try_fast_call(chunk->ops, fn->fn_def(), fn->fn_env(), vm.globals, arg)) << i;
  setenv("TOLVAR_JIT_DEBUG", "4", 1);
  testing::internal::CaptureStderr();
  auto r = jit::try_fast_call(chunk->ops, fn->fn_def(), fn->fn_env(), vm.globals, arg);
  auto again = jit::try_fast_call(chunk->ops, fn->fn_def(), fn->fn_env(), vm.globals, arg);
  const std::string err = testing::internal::GetCapturedStderr();
  unsetenv("TOLVAR_JIT_DEBUG");
  ASSERT_TRUE(r && again);
  EXPECT_EQ(r->display_string(), "9");
  EXPECT_EQ(err, "[entry] \"sq\" COMPILED: 3 ops, 0 locals, free []\n");
  // With the switch set the definition stops counting.
  auto chunk2 = compile("function cube(x) { return x * x * x; } cube");
  auto fn2 = vm.exec(chunk2->ops, 0, {}, Env::root());
  ASSERT_TRUE(fn2);
  jit::TEST_FORCE_OFF = true;
  for (int i = 0; i < 60; ++i) EXPECT_FALSE(jit::try_fast_call(chunk2->ops, fn2->fn_def(), fn2->fn_env(), vm.globals, arg));
  jit::TEST_FORCE_OFF = false;
  EXPECT_EQ(fn2->fn_def().frozen().hot, 0u);
  vm.globals.clear();
}

// A function whose fast calls keep being given back to the interpreter (here
// recursion past the fast path's 200 levels) is left to the interpreter for
// good; one whose calls the fast path computes keeps its fast form.
TEST(JitFastCalls, GivesUpOnAFunctionItKeepsGivingBack) {
  using namespace core_js;
  using Cell = vm::TierState<vm::FastTranslation>;
  auto chunk = compile("function deep(n) { return n == 0 ? 0 : 1 + deep(n - 1); } deep");
  vm::Vm vm;
  vm.globals = vm::make_globals();
  auto fn = vm.exec(chunk->ops, 0, {}, Env::root());
  ASSERT_TRUE(fn && fn->is_function());
  vm.globals.insert_or_assign("deep", *fn);
  const Value shallow[] = {Value::number(10)};
  const Value too_deep[] = {Value::number(300)};
  for (std::uint32_t i = 0; i < jit::HOT_CALLS; ++i)
    (void)jit::try_fast_call(chunk->ops, fn->fn_def(), fn->fn_env(), vm.globals, shallow);
  auto first = jit::try_fast_call(chunk->ops, fn->fn_def(), fn->fn_env(), vm.globals, shallow);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->display_string(), "10");
  int given_back = 0;
  for (int i = 0; i < 200 && fn->fn_def().frozen().fast.frozen().kind == Cell::Kind::Ready; ++i) {
    EXPECT_FALSE(jit::try_fast_call(chunk->ops, fn->fn_def(), fn->fn_env(), vm.globals, too_deep));
    ++given_back;
  }
  EXPECT_EQ(fn->fn_def().frozen().fast.frozen().kind, Cell::Kind::Impossible);
  EXPECT_GT(given_back, 50);
  EXPECT_FALSE(jit::try_fast_call(chunk->ops, fn->fn_def(), fn->fn_env(), vm.globals, shallow));

  auto chunk2 = compile("function sq(x) { return x * x; } sq");
  auto fn2 = vm.exec(chunk2->ops, 0, {}, Env::root());
  ASSERT_TRUE(fn2 && fn2->is_function());
  const Value three[] = {Value::number(3)};
  for (int i = 0; i < 1000; ++i) (void)jit::try_fast_call(chunk2->ops, fn2->fn_def(), fn2->fn_env(), vm.globals, three);
  EXPECT_EQ(fn2->fn_def().frozen().fast.frozen().kind, Cell::Kind::Ready);
  EXPECT_EQ(fn2->fn_def().frozen().hot, jit::HOT_CALLS);
  vm.globals.clear();
}

// A closure whose definition the fast path refused (or gave up on) is marked
// at its call, so that its later calls skip the path with one test
// (jit::fast_off); a closure made afresh from a refused definition is marked
// at its first call; one whose calls the fast path computes stays unmarked.
TEST(JitFastCalls, RefusedClosuresSkipTheFastPath) {
  using namespace core_js;
  struct Case {
    const char* source;  // calls the function and gives it back
    bool fast_off;
  };
  const Case cases[] = {
      {"function sq(x) { return x * x; } for (var i = 0; i < 60; i = i + 1) sq(i); sq", false},
      {"var a = function (x) { return x; }; for (var i = 0; i < 60; i = i + 1) a(i); a", false},
      {"function n() { return arguments.length; } for (var i = 0; i < 60; i = i + 1) n(i); n", true},
      {"function mk() { return function () { return arguments.length; }; }"
       " var c; for (var i = 0; i < 60; i = i + 1) { c = mk(); c(i); } c",
       true},
      {"function sq(x) { return x * x; } for (var i = 0; i < 20; i = i + 1) sq(i); sq", false},
  };
  for (const Case& c : cases) {
    auto chunk = compile(c.source);
    vm::Vm vm;
    vm.globals = vm::make_globals();
    auto fn = vm.exec(chunk->ops, 0, {}, Env::root());
    ASSERT_TRUE(fn && fn->is_function()) << c.source;
    EXPECT_EQ(jit::fast_off(fn->fn_def().frozen()), c.fast_off) << c.source;
    vm.globals.clear();
  }
}

// Closures the fast-call path never takes (arrows, async functions,
// generators) carry the mark from the start, so that their calls cost the
// interpreter's one test; a plain function does not, even when called often.
TEST(JitFastCalls, ClosuresThePathNeverTakesAreBornMarked) {
  using namespace core_js;
  struct Case {
    const char* source;  // gives the function back, never called
    bool fast_off;
  };
  const Case cases[] = {
      {"var a = (x) => x * 2; a", true},
      {"var f = async function (x) { return x; }; f", true},
      {"function* g() { yield 1; } g", true},
      {"function mk() { return (x) => x; } mk()", true},
      {"function sq(x) { return x * x; } sq", false},
      {"var m = { f(x) { return x; } }; m.f", false},
  };
  for (const Case& c : cases) {
    auto chunk = compile(c.source);
    vm::Vm vm;
    vm.globals = vm::make_globals();
    auto fn = vm.exec(chunk->ops, 0, {}, Env::root());
    ASSERT_TRUE(fn && fn->is_function()) << c.source;
    EXPECT_EQ(jit::fast_off(fn->fn_def().frozen()), c.fast_off) << c.source;
    vm.globals.clear();
  }
}

TEST(JitFastCalls, DebugSwitchIsExact) {
  using namespace core_js;
  for (const char* value : {"40", "1", "3"}) {
    auto chunk = compile("function sq(x) { return x * x; } sq");
    vm::Vm vm;
    vm.globals = vm::make_globals();
    auto fn = vm.exec(chunk->ops, 0, {}, Env::root());
    ASSERT_TRUE(fn);
    const Value arg[] = {Value::number(2)};
    setenv("TOLVAR_JIT_DEBUG", value, 1);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 50; ++i) (void)jit::try_fast_call(chunk->ops, fn->fn_def(), fn->fn_env(), vm.globals, arg);
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("TOLVAR_JIT_DEBUG");
    EXPECT_EQ(err, "") << value;
    vm.globals.clear();
  }
}

}  // namespace
