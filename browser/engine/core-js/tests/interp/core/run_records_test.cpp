// The run loop's frames and records on hand-built op lists: the throw routine
// with and without async frames, calls in place, the frame limit and the
// construct and async rules of Return.
#include <cstring>

#include "interp_test_util.h"
#include "core_js/builtins/promise.h"

namespace {

using namespace interp_test;

// The handler is pushed while only 9 is on the stack, so the throw drops 1 and 2 before it hands
// over 5.
TEST(ThrowRoutine, CatchCutsTheStackBackToTheHandlersDepth) {
  OpBuilder b;
  b.num(9);
  const auto handler = b.jump(OpCode::PushHandler);
  b.num(1);
  b.num(2);
  b.num(5);
  b.op(OpCode::Throw);
  b.patch_here(handler);
  // Taking exactly two values makes a leftover visible: without the cut the array would be 2,5
  // instead of 9,5.
  b.add(Op::counted(OpCode::MakeArray, 2));
  Vm vm;
  EXPECT_EQ(text(vm.exec(b.ops(), 0, {}, Env::root())), "9,5");
}

// A function whose body throws `thrown`, called from a try block of top-level
// code; the catch position pushes "caught".
std::vector<Op> throwing_callee(FnDef::Flags flags) {
  OpBuilder b;
  // Top-level code has to jump over the body, which may be entered only by a call.
  const auto skip = b.jump(OpCode::Jump);
  const auto body = b.here();
  // This context is still open when the body throws, so unwinding has to discard it together with
  // the frame.
  b.jump(OpCode::PushFinally, b.here() + 2);  // a finally context of the callee's frame
  b.num(7);
  b.op(OpCode::Throw);
  b.patch_here(skip);
  b.function(body, {}, flags);
  const auto handler = b.jump(OpCode::PushHandler);
  b.call(0, "f");
  // The normal path, taken when the call gives back a value such as a promise: the handler is
  // removed and the catch code skipped, leaving that value as the result.
  b.op(OpCode::PopHandler);
  const auto done = b.jump(OpCode::Jump);
  b.patch_here(handler);
  // The thrown value is already on the stack, so the prefix lands above it and Swap puts the
  // operands in order: 7 becomes "caught:7".
  b.str("caught:");
  b.op(OpCode::Swap);
  b.add(Op::bin(core_js::vm::BinOp::Add));
  b.patch_here(done);
  return b.ops();
}

TEST(ThrowRoutine, AThrowInACalleeUnwindsToTheCallersCatch) {
  Vm vm;
  const auto ops = throwing_callee({});
  EXPECT_EQ(text(vm.exec(ops, 0, {}, Env::root())), "caught:7");
}

// The ops are the same as in the synchronous test; with is_async set the throw becomes a settled
// promise (state 2, value 7) and the caller goes on past its handler.
TEST(ThrowRoutine, AnAsyncCalleeRejectsItsPromiseInsteadOfReachingTheCatch) {
  Vm vm;
  const auto ops = throwing_callee({.is_async = true});
  auto r = vm.exec(ops, 0, {}, Env::root());
  ASSERT_TRUE(r) << text(r);
  EXPECT_EQ(core_js::vm::promise_field(*r, "_state").display_string(), "2");
  EXPECT_EQ(core_js::vm::promise_field(*r, "_value").display_string(), "7");
}

TEST(ThrowRoutine, AnAsyncEntryFrameEndsItsRunWithTheRejectedPromise) {
  Snippets s;
  ASSERT_EQ(s.eval("async function af() { throw new Error('no') } 0"), "0");
  // Calling the function straight from the host makes its async frame the first of the run, so the
  // rejected promise has to come back as the run's own result rather than as an error.
  auto r = s.vm.call(s.last_ops(), s.vm.globals.at("af"), Value(), {});
  ASSERT_TRUE(r) << text(r);
  EXPECT_EQ(core_js::vm::promise_field(*r, "_state").display_string(), "2");
  EXPECT_EQ(core_js::vm::promise_field(*r, "_value").display_string(), "Error: no");
}

TEST(ThrowRoutine, StackTexts) {
  // Objects with a message get a stack when thrown, but an existing one, even the number 1, is
  // kept. Objects without a message get none, and strings stay strings. An empty message drops the
  // colon from the first line.
  const EvalCase cases[] = {
      // The text is fixed at the first throw and kept when the value is thrown again.
      {"var e; function a() { throw new Error('x') } function b() { try { a() } catch (x) { e = x } throw e }"
       "try { b() } catch (x) {} e.stack",
       "Error: x\n    at a\n    at b\n    at <anonymous>"},
      {"var r_; try { throw 's' } catch (e) { r_ = typeof e } r_", "string"},
      {"var o = {message: 'm'}; var r_; try { throw o } catch (e) { r_ = e.stack } r_", "Error: m\n    at <anonymous>"},
      {"var o = {message: 'm', stack: 1}; var r_; try { throw o } catch (e) { r_ = e.stack } r_", "1"},
      {"var o = {}; var r_; try { throw o } catch (e) { r_ = typeof e.stack } r_", "undefined"},
      {"var f = function () { throw new TypeError('') }; var r_; try { f() } catch (e) { r_ = e.stack } r_",
       "TypeError\n    at f\n    at <anonymous>"},
  };
  expect_results(cases);
}

TEST(Finally, ReturnsRunTheFinallyBlocksOfTheirFrame) {
  // The left operand of f() + log is evaluated first, so log is read after the finally blocks have
  // run.
  const EvalCase cases[] = {
      {"var log = ''; function g() { log += 'g' } function f() { try { return 1 } finally { g() } } f() + log",
       "1g"},
      {"var log = ''; function f() { try { try { return 1 } finally { log += 'i' } } finally { log += 'o' } }"
       "f() + log",
       "1io"},
      // A return inside a finally block entered by an exception replaces it.
      {"function f() { try { throw 1 } finally { return 2 } } f()", "2"},
      {"var log = ''; try { try { throw 3 } finally { log += 'f' } } catch (e) { log += e } log", "f3"},
      {"var log = ''; function f() { try { log += 't' } finally { log += 'f' } return log } f()", "tf"},
  };
  expect_results(cases);
}

// A return leaves the handlers of its try and catch blocks: a throw from the
// finally body goes to the enclosing handler, and the body runs once.
TEST(Finally, AThrowFromTheFinallyOfAReturnRunsItOnce) {
  // If the try's handler were still active during the finally body, the body would be entered
  // again and n would end at 2. In the iox row the throw from the inner body still passes through
  // the outer one before it is caught.
  const EvalCase cases[] = {
      {"var n = 0; function f() { try { return 1 } finally { n++; throw 'fin' } }"
       "var r; try { f() } catch (e) { r = e } r + n",
       "fin1"},
      {"var n = 0; function f() { try { throw 't' } catch (e) { return 'c' } finally { n++; throw 'fin' } }"
       "var r; try { f() } catch (e) { r = e } r + n",
       "fin1"},
      // The enclosing try of the same frame still catches.
      {"var n = 0; function f() { try { try { return 1 } finally { n++; throw 'in' } } catch (e) { return e + n } }"
       "f()",
       "in1"},
      {"var log = ''; function f() { try { try { return 1 } finally { log += 'i'; throw 'x' } } finally { log += 'o' } }"
       "try { f() } catch (e) { log += e } log",
       "iox"},
      {"function* g() { try { return 1 } finally { throw 'gen' } } var r; try { g().next() } catch (e) { r = e } r",
       "gen"},
  };
  expect_results(cases);
}

// log += text
void append_log(OpBuilder& b, std::string_view text) {
  b.load("log");
  b.str(text);
  b.add(Op::bin(core_js::vm::BinOp::Add));
  b.store("log");
  // Store leaves the assigned value on the stack; popping it keeps the stack as it was, which
  // matters inside a finally body.
  b.op(OpCode::Pop);
}

// Return does not leave at once: it enters the inner body, EndFinally passes the pending return on
// to the outer body, and the second EndFinally completes it with 1.
TEST(Finally, ReturnPassesBothFinallyBodiesOfItsFrameInnermostFirst) {
  OpBuilder b;
  const auto skip = b.jump(OpCode::Jump);
  const auto entry = b.here();
  const auto outer = b.jump(OpCode::PushFinally);
  const auto inner = b.jump(OpCode::PushFinally);
  b.num(1);
  b.op(OpCode::Return);
  b.patch_here(inner);
  append_log(b, "i");
  b.op(OpCode::EndFinally);
  b.patch_here(outer);
  append_log(b, "o");
  b.op(OpCode::EndFinally);
  b.patch_here(skip);
  // The bodies read log before they write it, so it must exist before the call.
  b.str("");
  b.store("log");
  b.op(OpCode::Pop);
  b.function(entry);
  b.call(0);
  b.load("log");
  b.add(Op::bin(core_js::vm::BinOp::Add));
  Vm vm;
  EXPECT_EQ(text(vm.exec(b.ops(), 0, {}, Env::root())), "1io");
}

// The throw of 5 lands in own_catch, which records it as pending and falls into the finally body.
// EndFinally then throws it again to outer_catch, where "f" and 5 are joined.
TEST(Finally, APendingThrowIsRethrownAtTheEndOfTheBody) {
  OpBuilder b;
  b.str("");
  b.store("log");
  b.op(OpCode::Pop);
  const auto outer_catch = b.jump(OpCode::PushHandler);
  const auto fin = b.jump(OpCode::PushFinally);
  const auto own_catch = b.jump(OpCode::PushHandler);
  b.num(5);
  b.op(OpCode::Throw);
  b.patch_here(own_catch);
  b.op(OpCode::SetPendingThrow);
  b.op(OpCode::PopFinally);
  b.patch_here(fin);
  append_log(b, "f");
  b.op(OpCode::EndFinally);
  // This would appear in the result if EndFinally fell through despite the pending throw.
  b.str("not reached");
  b.patch_here(outer_catch);
  b.load("log");
  b.op(OpCode::Swap);
  b.add(Op::bin(core_js::vm::BinOp::Add));
  Vm vm;
  EXPECT_EQ(text(vm.exec(b.ops(), 0, {}, Env::root())), "f5");
  // Without a pending completion EndFinally falls through.
  OpBuilder plain;
  const auto f = plain.jump(OpCode::PushFinally);
  plain.op(OpCode::PopFinally);
  plain.patch_here(f);
  plain.op(OpCode::EndFinally);
  plain.num(4);
  EXPECT_EQ(text(vm.exec(plain.ops(), 0, {}, Env::root())), "4");
}

TEST(Return, ConstructAndAsyncFrames) {
  // A returned object replaces the new one, while a primitive is dropped: D gives 3 from this.k,
  // not 5. In the async row state 1 means fulfilled.
  const EvalCase cases[] = {
      // Arrays and functions are objects: a constructor returning one gives it.
      {"function A() { return [1] } new A().length", "1"},
      {"function B() { return function () {} } typeof new B()", "function"},
      {"function C() { return {k: 2} } new C().k", "2"},
      {"function D() { this.k = 3; return 5 } new D().k", "3"},
      {"async function g() { return 5 } var p = g(); [p._state, p._value]", "1,5"},
      {"async function h() { return 5 } typeof new h()._state", "undefined"},
  };
  expect_results(cases);
}

// The counter shows 2000 entries into r before the failing call. The second check makes three
// descents of 1999 calls each, 5997 in all, which passes only if returning gives frames back.
TEST(Limits, TwoThousandFramesInOneRun) {
  EXPECT_EQ(eval_text("var n = 0; function r() { n++; r() } var r_; try { r() } catch (e) { r_ = [n, e.name, e.message] } r_"),
            "2000,RangeError,maximum call stack size exceeded");
  // The limit counts frames, not calls: a run can make any number of calls in turn.
  EXPECT_EQ(eval_text("var n = 0; function r(d) { n++; if (d < 1999) r(d + 1) } for (var i = 0; i < 3; i++) r(1); n"),
            "5997");
}

TEST(Limits, FiveHundredTwelveNestedVmCalls) {
  // Nested runs recurse on the native stack, so it has to be large enough for the counted limit to
  // be reached first. The first r runs in the outer run and each bound call adds a nested one,
  // which gives 1 + 512 = 513.
  on_large_stack([] {
    // A bound function's target runs through Vm::call, in a nested run.
    EXPECT_EQ(eval_text("var n = 0; function r() { n++; return b() } var b = {__bound_target__: r};"
                        "var r_; try { r() } catch (e) { r_ = [n, e.message] } r_"),
              "513,maximum call stack size exceeded");
    EXPECT_EQ(eval_text("function g() { return eval('g()') } var r_; try { g() } catch (e) { r_ = e.name + ': ' + e.message } r_"),
              "RangeError: maximum call stack size exceeded");
    // Only a lower bound is checked, so the test does not depend on how many nested calls one
    // round through Function costs.
    EXPECT_EQ(eval_text("var k = 0; function g() { k++; return Function('return g()')() }"
                        "var r_; try { g() } catch (e) { r_ = [k > 100, e.name] } r_"),
              "true,RangeError");
  });
}

TEST(Limits, BoundChainsStopAtSixtyFourLinks) {
  Snippets s;
  const std::string build = "function f() { return 'ran' } var b = f; for (var i = 0; i < N; i++) b = {__bound_target__: b};";
  auto chain = [&](int n) {
    std::string src = build;
    // This replaces the first capital N in the source, so the text before the loop bound must not
    // contain another.
    src.replace(src.find('N'), 1, std::to_string(n));
    return s.eval(src + "var r_; try { r_ = b() } catch (e) { r_ = e.message } r_");
  };
  // Both sides of the boundary are checked: 64 wrappers around f still run it, and one more gives
  // the same message as the frame limit.
  EXPECT_EQ(chain(64), "ran");
  EXPECT_EQ(chain(65), "maximum call stack size exceeded");
}

TEST(PushNum, NaNIsCanonical) {
  OpBuilder b;
  double odd;
  const std::uint64_t bits = 0x7ff4000000000123ULL;
  // The bits form a NaN with a payload and the quiet bit clear; copying the bytes builds it
  // without arithmetic that might change them.
  std::memcpy(&odd, &bits, 8);
  b.num(odd);
  Vm vm;
  auto r = vm.exec(b.ops(), 0, {}, Env::root());
  ASSERT_TRUE(r);
  // The bits are compared because a NaN never equals itself and its text would not reveal the
  // payload.
  EXPECT_EQ(r->bits(), 0x7ff8000000000000ULL);
}

}  // namespace
