// The run loop on hand-built op lists: stack edge cases, jumps, the cache-slot
// protocol of the name ops, handlers and finally records, the step limit, and the
// error maker and typeof.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core_js/regex/regex.h"
#include "core_js/interp/exec.h"

namespace {

using core_js::Value;
using core_js::env::Env;
using core_js::vm::BinOp;
using core_js::vm::ExecResult;
using core_js::vm::Op;
using core_js::vm::OpCode;
using core_js::vm::RcStr;
using core_js::vm::Vm;

// These short builders keep the op lists below readable. A test's list is plain data: execution
// starts at index 0 unless exec is told otherwise and goes through the list in order except where
// an op jumps.
Op simple(OpCode c) { return Op::simple(c); }
Op num(double d) { return Op::push_num(d); }
Op str(std::string_view s) { return Op::push_str(RcStr(s)); }
// The target t is an absolute index into the op list, not an offset, so putting an op in front of
// a target means renumbering each jump to it.
Op jump(OpCode c, std::size_t t) { return Op::jump(c, t); }
// Slot 0 is the state of a name op that has not run yet. Running it stores the place where the
// name was found, even though the list is const, so a list that is run twice starts its second run
// with the slot of the first. Pass -2 for a lookup that has to walk with-objects and is not
// cached.
Op var(OpCode c, std::string_view name, std::int32_t slot = 0) { return Op::variable(c, RcStr(name), slot); }
Op named(OpCode c, std::string_view name) { return Op::named(c, RcStr(name)); }

// The caller's Vm keeps its globals and its step count from one run to the next, which several
// tests depend on. The scope is a counted handle, so a test that keeps its own copy can look at
// the bindings afterwards.
ExecResult run(const std::vector<Op>& ops, Vm& vm, core_js::value_repr::EnvRc scope = Env::root()) {
  return vm.exec(ops, 0, {}, std::move(scope));
}
// The Vm here ends with the call. Use this form where the returned value says everything, and pass
// a Vm where globals or steps are checked.
ExecResult run(const std::vector<Op>& ops) {
  Vm vm;
  return run(ops, vm);
}
// The prefix keeps a thrown value apart from a result with the same text: a thrown 6 reads "thrown
// 6", a returned one "6".
std::string text(const ExecResult& r) { return r ? r->display_string() : "thrown " + r.error().display_string(); }

// A run gives the value on top of the stack at its end, or undefined if the stack is empty. Ops
// that find too few operands carry on with undefined instead of failing, and these cases fix that.
TEST(RunLoop, StackAndCompletionEdgeCases) {
  struct Case {
    const char* what;
    std::vector<Op> ops;
    const char* expected;
  };
  std::vector<Case> cases;
  cases.push_back({"empty list", {}, "undefined"});
  cases.push_back({"dup on empty", {simple(OpCode::Dup)}, "undefined"});
  cases.push_back({"swap with one", {num(1), simple(OpCode::Swap)}, "1"});
  // The stack 1, 2 becomes 2, 1, and the run reports the new top, 1.
  cases.push_back({"swap", {num(1), num(2), simple(OpCode::Swap)}, "1"});
  cases.push_back({"pop on empty", {simple(OpCode::Pop)}, "undefined"});
  cases.push_back({"push then pop", {num(1), simple(OpCode::Pop)}, "undefined"});
  cases.push_back({"top of stack", {num(1), num(2)}, "2"});
  // PopCompletion moves the top of the stack into a register, where the second value replaces the
  // first. The stack is then empty, so the 2 can only come from PushCompletion reading the
  // register.
  cases.push_back({"completion register",
                   {num(1), simple(OpCode::PopCompletion), num(2), simple(OpCode::PopCompletion),
                    simple(OpCode::PushCompletion)},
                   "2"});
  cases.push_back({"cleared completion",
                   {num(1), simple(OpCode::PopCompletion), simple(OpCode::ClearCompletion),
                    simple(OpCode::PushCompletion)},
                   "undefined"});
  // An empty stack counts as nullish, so the op falls through and 1 is pushed. Had it jumped to
  // index 2, the end of the list, the result would be undefined.
  cases.push_back({"not-nullish on empty", {jump(OpCode::JumpIfNotNullish, 2), num(1)}, "1"});
  // Both missing operands read as undefined, and undefined + undefined is NaN.
  cases.push_back({"bin on empty", {Op::bin(BinOp::Add)}, "NaN"});
  // A target beyond the list ends the run just as reaching its end does; num(1) is skipped and the
  // stack stays empty.
  cases.push_back({"jump past the end", {jump(OpCode::Jump, 99), num(1)}, "undefined"});
  for (const auto& c : cases) EXPECT_EQ(text(run(c.ops)), c.expected) << c.what;
}

TEST(RunLoop, StartAtTheEndReturnsAtOnce) {
  Vm vm;
  const std::vector<Op> ops = {num(1)};
  EXPECT_EQ(text(vm.exec(ops, 1, {}, Env::root())), "undefined");
  // Steps count executed ops, so a start index equal to the list's size costs nothing.
  EXPECT_EQ(vm.steps, 0u);
}

TEST(RunLoop, ConditionalJumpsNeverPop) {
  // The flag says whether JumpIfFalse must jump. The last three rows are truthy values that are
  // easily taken for falsy ones: the string "0", a single space and an empty array.
  const std::vector<std::pair<Op, bool>> falsy = {
      {Op::simple(OpCode::PushUndef), true}, {Op::simple(OpCode::PushNull), true}, {Op::push_bool(false), true},
      {num(0), true}, {num(-0.0), true}, {num(NAN), true}, {str(""), true}, {Op::push_bigint(0), true},
      {str("0"), false}, {str(" "), false}, {Op::make_array_spread({}), false},
  };
  for (const auto& [push, jumps] : falsy) {
    // The tested value stays: a jump lands on Dup + MakeArray(2), a fall-through
    // on PushNum(7) + MakeArray(2).
    const std::vector<Op> ops = {push, jump(OpCode::JumpIfFalse, 4), num(7), jump(OpCode::Jump, 5),
                                 simple(OpCode::Dup), Op::counted(OpCode::MakeArray, 2)};
    auto r = run(ops);
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(r->is_array());
    // The items are copied out, so the borrow of the array ends with this statement.
    const auto items = *r->array_data().borrow();
    // The second item tells the path: after a fall-through the array is [value, 7], after a jump
    // it is [value, value]. None of the tested values is 7, so the two cannot be confused.
    EXPECT_EQ(items[1].is_number() && items[1].as_number() == 7, !jumps) << push.debug_text();
  }
  // These values are falsy but not nullish, so JumpIfNotNullish has to jump where JumpIfFalse
  // would too. Target 3 is the end of the list, which leaves the tested value as the result; a
  // fall-through would put 7 on top.
  for (const Op& push : {num(0), Op::push_bool(false), str("")}) {
    const std::vector<Op> ops = {push, jump(OpCode::JumpIfNotNullish, 3), num(7)};
    auto r = run(ops);
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->is_number() && r->as_number() == 7) << push.debug_text() << " jumps and stays";
  }
}

// A NaN can carry extra payload bits. The test builds such a double from its bit pattern with
// memcpy and expects the pushed value to have the one plain NaN pattern, so that NaNs from this op
// do not differ in their bits.
TEST(RunLoop, PushNumCanonicalisesNaN) {
  double odd;
  const std::uint64_t bits = 0x7ff8dead0000beefULL;
  std::memcpy(&odd, &bits, 8);
  auto r = run({num(odd)});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->bits(), 0x7ff8000000000000ULL);
}

TEST(RunLoop, EachPushRegexMakesItsOwnLastIndex) {
  auto re = core_js::regex::Regex::parse("a+", "g");
  ASSERT_TRUE(re.has_value());
  const Op push = Op::push_regex(core_js::vm::RegexRc::make(*re));
  // Two executions of one op: the loop body runs it twice.
  Vm vm;
  vm.globals.emplace("list", Value::array({}));
  const std::vector<Op> ops = {push, push, Op::counted(OpCode::MakeArray, 2)};
  auto r = run(ops, vm);
  ASSERT_TRUE(r.has_value());
  const auto items = *r->array_data().borrow();
  // The two values share the compiled regex but each has its own lastIndex cell. With a shared
  // cell, matching through one value would move the position of the other.
  EXPECT_FALSE(items[0].last_index().ptr_eq(items[1].last_index()));
  EXPECT_TRUE(items[0].regex_rc().ptr_eq(items[1].regex_rc()));
  *items[0].last_index().borrow_mut() = 5;
  EXPECT_EQ(*items[1].last_index().borrow(), 0u);
}

TEST(RunLoop, NamesAndGlobals) {
  // One Vm serves all the runs here: the global g made by the Store is what the later Declare
  // replaces and Load reads.
  Vm vm;
  // "this" is bound nowhere either, yet Load gives undefined for it and not the ReferenceError
  // that other unknown names get.
  EXPECT_EQ(text(run({var(OpCode::Load, "this")}, vm)), "undefined");
  EXPECT_EQ(text(run({var(OpCode::Load, "nope")}, vm)), "thrown ReferenceError: nope is not defined");
  EXPECT_EQ(text(run({var(OpCode::LoadOrUndefined, "nope")}, vm)), "undefined");
  // Store to a name bound nowhere creates a global and keeps the value on the stack.
  EXPECT_EQ(text(run({num(4), var(OpCode::Store, "g")}, vm)), "4");
  EXPECT_EQ(vm.globals.at("g").as_number(), 4);
  // Declare at the outermost level replaces a global.
  EXPECT_EQ(text(run({num(5), named(OpCode::Declare, "g"), var(OpCode::Load, "g")}, vm)), "5");
}

TEST(RunLoop, DeclareFindsTheFunctionScopeThroughBlocks) {
  Vm vm;
  // The true flag makes this a function scope. Declare passes through the two block scopes opened
  // by PushScope and binds v here, while DeclareLet binds w in the innermost block, so w must not
  // show up in this scope.
  auto fn_scope = Env::child(Env::root(), true);
  const std::vector<Op> ops = {simple(OpCode::PushScope), simple(OpCode::PushScope), num(1),
                               named(OpCode::Declare, "v"), num(2), named(OpCode::DeclareLet, "w")};
  ASSERT_TRUE(run(ops, vm, fn_scope).has_value());
  EXPECT_TRUE(fn_scope.borrow()->bindings.contains("v"));
  EXPECT_FALSE(fn_scope.borrow()->bindings.contains("w"));
  EXPECT_FALSE(vm.globals.contains("v"));
}

TEST(RunLoop, CacheSlotsFollowTheScopes) {
  Vm vm;
  auto outer = Env::child(Env::root(), true);
  outer.borrow_mut()->bindings.emplace("x", Value::number(1));
  // Two block scopes lie on top of outer, so the walk from inner is inner, its parent, then outer,
  // where x is bound.
  auto inner = Env::child(Env::child(outer, false), false);
  const std::vector<Op> ops = {var(OpCode::Load, "x")};
  EXPECT_EQ(text(run(ops, vm, inner)), "1");
  EXPECT_EQ(ops[0].slot().get(), 3);  // two scopes up
  // The same op where two scopes up lacks the name: resolved again.
  vm.globals.emplace("x", Value::number(9));
  // This chain is as deep as the one before, so slot 3 still leads to an existing scope, the root,
  // but x is not bound there. The cached slot therefore has to be checked against the name before
  // use, or the Load would miss the global 9.
  auto other = Env::child(Env::child(Env::root(), false), false);
  EXPECT_EQ(text(run(ops, vm, other)), "9");
  // -1 marks a name that was found among the globals.
  EXPECT_EQ(ops[0].slot().get(), -1);
  // A store through the global slot.
  const std::vector<Op> store = {num(4), var(OpCode::Store, "x")};
  ASSERT_TRUE(run(store, vm, other).has_value());
  EXPECT_EQ(store[1].slot().get(), -1);
  EXPECT_EQ(vm.globals.at("x").as_number(), 4);
  // -2 is never written and walks with-objects.
  const std::vector<Op> dynamic = {var(OpCode::Load, "x", -2)};
  // The scope chain still wins over the globals: x is 1 in outer although the global x is 4 by
  // now.
  EXPECT_EQ(text(run(dynamic, vm, inner)), "1");
  EXPECT_EQ(dynamic[0].slot().get(), -2);
}

TEST(RunLoop, WithScopes) {
  Vm vm;
  vm.globals.emplace("o", core_js::vm::make_object(core_js::vm::BorrowedPairs{{"a", Value::number(1)}}));
  const std::vector<Op> ops = {var(OpCode::Load, "o"),      simple(OpCode::EnterWith), num(7),
                               var(OpCode::Store, "a", -2), simple(OpCode::Pop),       num(3),
                               var(OpCode::Store, "b", -2), simple(OpCode::Pop),       simple(OpCode::PopScope),
                               var(OpCode::Load, "o"),      named(OpCode::GetMember, "a")};
  // The Store of a went into the object, whose property changes from 1 to 7.
  EXPECT_EQ(text(run(ops, vm)), "7");
  // The object has no property b, so that Store falls through the with scope and creates a global.
  EXPECT_EQ(vm.globals.at("b").as_number(), 3);
  // EnterWith on an empty stack sees undefined and throws.
  EXPECT_EQ(text(run({simple(OpCode::EnterWith)}, vm)), "thrown TypeError: Cannot use 'with' on null or undefined");
  // A number passes and supplies no name.
  EXPECT_EQ(text(run({num(5), simple(OpCode::EnterWith), var(OpCode::LoadOrUndefined, "toFixed", -2)}, vm)),
            "undefined");
}

TEST(RunLoop, HandlersAndFinally) {
  // try { throw 5 } catch (e) { e }: the catch code sees 5 on a stack cut back.
  const std::vector<Op> caught = {jump(OpCode::PushHandler, 4), num(1), num(5), simple(OpCode::Throw),
                                  simple(OpCode::Dup), Op::counted(OpCode::MakeArray, 2)};
  // The throw at index 3 continues at the handler's target 4 with the thrown 5 on the stack; Dup
  // and MakeArray then give [5, 5].
  EXPECT_EQ(text(run(caught)), "5,5");
  // A pending throw goes through EndFinally.
  const std::vector<Op> rethrown = {num(6), simple(OpCode::SetPendingThrow), simple(OpCode::EndFinally), num(1)};
  // EndFinally throws the stored 6 again, so num(1) is never reached.
  EXPECT_EQ(text(run(rethrown)), "thrown 6");
  // EndFinally without a pending entry falls through.
  EXPECT_EQ(text(run({simple(OpCode::EndFinally), num(2)})), "2");
  // return at top level inside a finally region: the finally body runs, then the
  // SyntaxError ends the run past the handler.
  const std::vector<Op> ret = {jump(OpCode::PushHandler, 7), jump(OpCode::PushFinally, 4), num(1),
                               simple(OpCode::Return), str("fin"), var(OpCode::Store, "seen"),
                               simple(OpCode::EndFinally), str("caught")};
  Vm vm;
  EXPECT_EQ(text(run(ret, vm)), "thrown SyntaxError: return outside of function");
  // The global shows that the finally body did run before the error ended the run.
  EXPECT_EQ(vm.globals.at("seen").display_string(), "fin");
}

TEST(RunLoop, StepLimitBypassesHandlers) {
  Vm vm;
  // Starting five steps below the limit lets the endless jump at index 1 reach it within a few
  // rounds.
  vm.steps = core_js::vm::STEP_LIMIT - 5;
  const std::vector<Op> loop = {jump(OpCode::PushHandler, 2), jump(OpCode::Jump, 1), str("caught")};
  EXPECT_EQ(text(run(loop, vm)), "thrown Error: execution step limit exceeded");
  // The counter stays above the limit until the embedder resets it.
  EXPECT_EQ(text(run({num(1)}, vm)), "thrown Error: execution step limit exceeded");
  vm.steps = 0;
  EXPECT_EQ(text(run({num(1)}, vm)), "1");
}

TEST(RunLoop, AwaitAndYieldOutsideTheirFunctionsGiveTheirOperand) {
  // Await of a non-promise is its operand; Yield outside a resumed generator gives undefined.
  EXPECT_EQ(text(run({num(3), simple(OpCode::Await)})), "3");
  EXPECT_EQ(text(run({num(3), simple(OpCode::Yield)})), "undefined");
}

TEST(RunLoop, IterationAndRelationOpsOnAnEmptyStack) {
  // GetIterator of undefined: a TypeError, as node gives; instanceof and in of
  // undefined operands answer false.
  EXPECT_EQ(text(run({simple(OpCode::GetIterator)})), "thrown TypeError: undefined is not iterable");
  EXPECT_EQ(text(run({simple(OpCode::InstanceOf)})), "false");
  EXPECT_EQ(text(run({simple(OpCode::In)})), "false");
}

TEST(RunLoop, MembersOfObjectsAndArrays) {
  struct Case {
    std::vector<Op> ops;
    const char* expected;
  };
  // In make_object, a nullopt key means the key was pushed just before its value. The first case
  // thus takes 1, "k", 2, 3 from the stack as a: 1, k: 2, a: 3.
  std::vector<Case> cases;
  // {a: 1, [k]: 2, a: 3} keeps the first position of a and the last value.
  cases.push_back({{num(1), str("k"), num(2), num(3), Op::make_object({RcStr("a"), std::nullopt, RcStr("a")}),
                    simple(OpCode::Dup), named(OpCode::GetMember, "a"), simple(OpCode::Swap),
                    named(OpCode::GetMember, "k"), Op::counted(OpCode::MakeArray, 2)},
                   "3,2"});
  // Writing past the end of an array grows it with undefined; length truncates.
  cases.push_back({{Op::counted(OpCode::MakeArray, 0), var(OpCode::Store, "a"), num(3), num(9),
                    simple(OpCode::SetIndex), simple(OpCode::Pop), var(OpCode::Load, "a")},
                   ",,,9"});
  // Store leaves the array on the stack, where it serves as the target of SetMember. Its result is
  // popped and the variable loaded again, so the case checks the stored array and not what the op
  // returned.
  cases.push_back({{num(1), num(2), num(3), Op::counted(OpCode::MakeArray, 3), var(OpCode::Store, "a"), num(1),
                    named(OpCode::SetMember, "length"), simple(OpCode::Pop), var(OpCode::Load, "a")},
                   "1"});
  // Deleting an array element stores undefined; delete of an own key.
  cases.push_back({{num(1), num(2), Op::counted(OpCode::MakeArray, 2), var(OpCode::Store, "a"), num(0),
                    simple(OpCode::DeleteIndex), simple(OpCode::Pop), var(OpCode::Load, "a")},
                   ",2"});
  cases.push_back({{num(1), Op::make_object({RcStr("p")}), var(OpCode::Store, "o"), named(OpCode::DeleteMember, "p"),
                    simple(OpCode::Pop), var(OpCode::Load, "o"), named(OpCode::GetMember, "p")},
                   "undefined"});
  // Spreading a string and an array.
  cases.push_back({{str("ab"), num(1), num(2), Op::counted(OpCode::MakeArray, 2), num(3),
                    Op::make_array_spread({true, true, false})},
                   "a,b,1,2,3"});
  // The string passes through unchanged; split into an array of characters it would display as
  // "x,y".
  cases.push_back({{str("xy"), simple(OpCode::IterArr)}, "xy"});
  for (const auto& c : cases) {
    // Several cases store a global a, so each gets its own Vm.
    Vm fresh;
    EXPECT_EQ(text(run(c.ops, fresh)), c.expected);
  }
}

TEST(RunLoop, ClosuresShareCodeButNotProps) {
  // Both ops hold the same definition, yet each execution has to make a separate function cell, or
  // a property set on one closure would appear on the other. The parameter list is the same object
  // in both. The functions are never called, so entry 3 needs no code behind it.
  auto def = core_js::vm::FnDef::make({"p"}, 3, RcStr("f"), {});
  const std::vector<Op> ops = {Op::make_function(def), Op::make_function(def), Op::counted(OpCode::MakeArray, 2)};
  auto r = run(ops);
  ASSERT_TRUE(r.has_value());
  const auto items = *r->array_data().borrow();
  const auto& a = items[0].fn_def();
  const auto& b = items[1].fn_def();
  EXPECT_FALSE(a.ptr_eq(b));
  EXPECT_TRUE(a.borrow()->params.ptr_eq(b.borrow()->params));
  EXPECT_EQ(a.borrow()->entry, 3u);
  EXPECT_FALSE(a.borrow()->code);  // the top-level list
}

// The error's kind is chosen from the wording. A prefix counts only with a colon and a space, so
// "TypeError:bad" becomes a plain Error with the whole text kept. Changing the wording of a
// message can therefore change the kind a script sees.
TEST(Exc, KindFromTheMessage) {
  struct Case {
    const char* message;
    const char* display;
  } cases[] = {
      {"TypeError: bad", "TypeError: bad"},
      {"TypeError:bad", "Error: TypeError:bad"},
      {"Cannot set x", "TypeError: Cannot set x"},
      {"y is not defined", "ReferenceError: y is not defined"},
      {"Unexpected token", "SyntaxError: Unexpected token"},
      {"Invalid array length", "RangeError: Invalid array length"},
      {"maximum call stack size exceeded", "RangeError: maximum call stack size exceeded"},
      {"execution step limit exceeded", "Error: execution step limit exceeded"},
      {"return outside of function", "SyntaxError: return outside of function"},
  };
  for (const auto& c : cases) EXPECT_EQ(core_js::vm::exc(c.message).display_string(), c.display) << c.message;
}

TEST(TypeOf, Kinds) {
  using core_js::vm::type_of;
  EXPECT_EQ(type_of(Value::null()), "object");
  EXPECT_EQ(type_of(Value::number(NAN)), "number");
  EXPECT_EQ(type_of(Value::bigint(1)), "bigint");
  // The key alone makes the object a function to typeof; its value here is just a default Value.
  EXPECT_EQ(type_of(core_js::vm::make_object(core_js::vm::BorrowedPairs{{"__call__", Value()}})), "function");
  // The native function is never called, so a null pointer will do; typeof of the proxy object
  // only has to see a callable target.
  const Value target = Value::native(nullptr);
  EXPECT_EQ(type_of(core_js::vm::make_object(core_js::vm::BorrowedPairs{{"__proxy_target__", target}})), "function");
  // Two typeof results of one kind are the same string value.
  const std::vector<Op> ops = {num(1), simple(OpCode::Typeof), num(2), simple(OpCode::Typeof),
                               Op::counted(OpCode::MakeArray, 2)};
  auto r = run(ops);
  ASSERT_TRUE(r.has_value());
  const auto items = *r->array_data().borrow();
  // The bits are compared and not the texts, because two separate strings "number" would also have
  // equal texts.
  EXPECT_EQ(items[0].bits(), items[1].bits());
}

}  // namespace
