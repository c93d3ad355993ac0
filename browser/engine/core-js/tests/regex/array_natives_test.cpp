/*
 * Calls the array natives directly on arrays and on other kinds of receiver, and compares the
 * outcomes as text, a thrown value showing as "throws ...". Searching, push, fill and with run on
 * plain arrays through one table runner, which also checks what the call left in the receiver. A
 * second table crosses six natives with many receiver kinds, using a new object for each call.
 * Where text could not tell the receiver from a copy, the tests compare bits instead. The rest
 * covers member lookup on arrays and flattening, with its depth, its limits and an array that
 * holds itself.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core_js/builtins/array_like.h"
#include "core_js/values/vm.h"
#include "core_js/builtins/natives.h"
#include "core_js/builtins/member_access.h"
#include "natives_test_util.h"

namespace core_js::test {
namespace {

// One call on an array built from `elements`. A row whose native changes the array must spell out
// `receiver_after`, since an empty text there asserts that nothing changed.
struct Case {
  NativeFn fn;
  std::vector<Value> elements;
  std::vector<Value> args;
  std::string expected;        // the result
  std::string receiver_after;  // the receiver after the call; empty: unchanged
};

// The receiver is built anew from each row's elements, so a push or fill in one row cannot reach
// the next, even where rows share one list.
void run_table(const std::vector<Case>& cases) {
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    Value self = arr(c.elements);
    // Taken as text before the call, because push and fill change the array in place.
    const std::string before = show(self);
    EXPECT_EQ(call(c.fn, self, c.args), c.expected) << "case " << i << " on " << before;
    EXPECT_EQ(show(self), c.receiver_after.empty() ? before : c.receiver_after) << "case " << i;
  }
}

const Value NaN = Value::number(NAN);

TEST(ArrayNatives, Searching) {
  // The number 1 stands at both ends, so a search from the front gives 0 and one from the back
  // gives 4. NaN is found by includes but not by indexOf, which compares strictly, and 0 matches
  // the -0 at index 3. For lastIndexOf a from-index of -2 means 5 - 2 = 3, and going back from
  // there reaches the 1 at index 0. A from-index given as undefined counts as 0, while one left
  // out starts at the last element.
  const std::vector<Value> list{num(1), NaN, str("1"), num(-0.0), num(1)};
  run_table({
      {&vm::array_includes, list, {NaN}, "true", ""},
      {&vm::array_index_of, list, {NaN}, "-1", ""},
      {&vm::array_last_index_of, list, {NaN}, "-1", ""},
      {&vm::array_includes, list, {num(0)}, "true", ""},
      {&vm::array_index_of, list, {num(0)}, "3", ""},
      {&vm::array_index_of, list, {str("1")}, "2", ""},
      {&vm::array_includes, list, {num(2)}, "false", ""},
      {&vm::array_includes, {}, {}, "false", ""},
      {&vm::array_includes, {Value()}, {}, "true", ""},
      // A from-index is honoured by includes, indexOf and lastIndexOf.
      {&vm::array_index_of, list, {num(1), num(3)}, "4", ""},
      {&vm::array_includes, list, {num(1), num(10)}, "false", ""},
      {&vm::array_last_index_of, list, {num(1)}, "4", ""},
      {&vm::array_last_index_of, list, {num(1), num(3)}, "0", ""},
      {&vm::array_last_index_of, list, {num(1), num(-1)}, "4", ""},
      {&vm::array_last_index_of, list, {num(1), num(-2)}, "0", ""},
      {&vm::array_last_index_of, list, {num(1), num(-10)}, "-1", ""},
      {&vm::array_last_index_of, list, {num(1), NaN}, "0", ""},
      {&vm::array_last_index_of, list, {num(1), Value()}, "0", ""},
      {&vm::array_last_index_of, list, {num(1), num(-0.5)}, "0", ""},  // -0 is not negative
      {&vm::array_last_index_of, list, {num(1), num(99)}, "4", ""},
      {&vm::array_last_index_of, {}, {num(1)}, "-1", ""},
      {&vm::array_last_index_of, {}, {num(1), num(0)}, "-1", ""},
      {&vm::array_last_index_of, {}, {num(1), NaN}, "-1", ""},
      {&vm::array_last_index_of, {}, {Value(), Value()}, "-1", ""},
  });
}

TEST(ArrayNatives, PushFillWith) {
  // Each element equals its index, so the result shows which positions were written. Negative
  // bounds count from the end and the end is exclusive: fill from -2 starts at 5 - 2 = 3 and
  // writes 3 and 4, while -10 to -4 clamps to 0 and 1 and writes index 0 alone. with does not
  // clamp: 5 and -6 are refused.
  const std::vector<Value> five{num(0), num(1), num(2), num(3), num(4)};
  run_table({
      {&vm::array_push, {num(1)}, {str("a"), str("b")}, "3", "[1,\"a\",\"b\"]"},
      {&vm::array_push, {}, {}, "0", ""},
      {&vm::array_fill, five, {num(9), num(-2)}, "[0,1,2,9,9]", "[0,1,2,9,9]"},
      {&vm::array_fill, five, {num(9), num(3), num(1)}, "[0,1,2,3,4]", ""},
      {&vm::array_fill, five, {num(9)}, "[9,9,9,9,9]", "[9,9,9,9,9]"},
      {&vm::array_fill, five, {num(9), num(1), NaN}, "[0,1,2,3,4]", ""},
      {&vm::array_fill, five, {num(9), NaN, num(1.9)}, "[9,1,2,3,4]", "[9,1,2,3,4]"},
      {&vm::array_fill, five, {num(9), num(1), Value()}, "[0,9,9,9,9]", "[0,9,9,9,9]"},
      {&vm::array_fill, five, {num(9), num(-10), num(-4)}, "[9,1,2,3,4]", "[9,1,2,3,4]"},
      {&vm::array_fill, five, {num(9), num(4), num(INFINITY)}, "[0,1,2,3,9]", "[0,1,2,3,9]"},
      {&vm::array_fill, five, {}, "[undefined,undefined,undefined,undefined,undefined]",
       "[undefined,undefined,undefined,undefined,undefined]"},
      {&vm::array_with, five, {num(-1), str("x")}, "[0,1,2,3,\"x\"]", ""},
      {&vm::array_with, five, {num(0.9), str("x")}, "[\"x\",1,2,3,4]", ""},
      {&vm::array_with, five, {NaN, str("x")}, "[\"x\",1,2,3,4]", ""},
      {&vm::array_with, five, {num(2)}, "[0,1,undefined,3,4]", ""},
      {&vm::array_with, five, {num(5), str("x")}, "throws RangeError(\"Invalid index\")", ""},
      {&vm::array_with, five, {num(-6), str("x")}, "throws RangeError(\"Invalid index\")", ""},
      {&vm::array_with, {}, {}, "throws RangeError(\"Invalid index\")", ""},
  });
}

TEST(ArrayNatives, FillReturnsTheReceiverItself) {
  Value a = arr({num(1)});
  auto r = vm::array_fill(a, std::vector<Value>{num(2)});
  ASSERT_TRUE(r);
  // Equal bits show that fill hands back the same array; equal text would also fit a copy.
  EXPECT_EQ(r->bits(), a.bits());
  Value w = *vm::array_with(a, std::vector<Value>{num(0), num(3)});
  EXPECT_NE(w.bits(), a.bits());
}

// Every receiver kind against includes, indexOf, lastIndexOf, push, fill and
// with (each given 0), as node answers: texts and primitives read as array-likes
// (a text's characters cannot be written), `length` goes through ToLength, null
// and undefined are refused. Departures: a `length` beyond the engine's largest
// list is a RangeError, fill sets a numeric `length`, and a function reads as an
// empty list that push does not write to.
TEST(ArrayNatives, ReceiversOfEveryKind) {
  const std::string nullish = "throws TypeError(\"Array.prototype method called on null or undefined\")";
  const std::string read_only =
      "throws TypeError(\"Cannot assign to read only property 'length' of object '[object String]'\")";
  // with is given index 0, which is already out of range when the receiver reads as an empty list.
  const std::string bad_index = "throws RangeError(\"Invalid index\")";
  // `expected` is read by position, so it needs six texts in the order of `fns` below.
  struct Row {
    Value self;
    std::vector<std::string> expected;  // includes, indexOf, lastIndexOf, push, fill, with
  };
  // A text refuses push and fill, yet with succeeds on it because its result is a new array. A
  // length of "2" reads as 2: push appends at index 2 and answers 3, while fill writes two zeros
  // and stores the length as a number.
  const Row rows[] = {
      {str("abc"), {"false", "-1", "-1", read_only, read_only, "[undefined,\"b\",\"c\"]"}},
      {num(3), {"false", "-1", "-1", "1", "3", bad_index}},
      {Value(), {nullish, nullish, nullish, nullish, nullish, nullish}},
      {Value::null(), {nullish, nullish, nullish, nullish, nullish, nullish}},
      {obj({{"length", str("2")}}), {"false", "-1", "-1", "3", "{0:0,1:0,length:2}", "[undefined,undefined]"}},
      {obj({{"length", num(-1)}}), {"false", "-1", "-1", "1", "{length:0}", bad_index}},
      {obj({{"length", NaN}}), {"false", "-1", "-1", "1", "{length:0}", bad_index}},
      {obj({}), {"false", "-1", "-1", "1", "{length:0}", bad_index}},
      {Value::native(&vm::array_push), {"false", "-1", "-1", "1", "function () { [native code] }", bad_index}},
      {obj({{"length", num(INFINITY)}}),
       std::vector<std::string>(6, "throws RangeError(\"Invalid array length\")")},
  };
  const NativeFn fns[] = {&vm::array_includes, &vm::array_index_of, &vm::array_last_index_of,
                          &vm::array_push,     &vm::array_fill,     &vm::array_with};
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < std::size(fns); ++i) {
      // Each native gets a receiver of its own, since push and fill change theirs.
      const Value self = row.self.is_object() ? obj({}) : row.self;
      // Copies the properties into the new object and leaves the row's own untouched. With a
      // shared object, the push on length "2" would leave length 3, and the fill after it would
      // write three zeros instead of two.
      if (self.is_object()) *self.props().borrow_mut() = *row.self.props().borrow();
      EXPECT_EQ(call(fns[i], self, {num(0)}), row.expected[i]) << show(row.self) << " native " << i;
    }
  }
}

TEST(ArrayNatives, ArrayLikeReceivers) {
  Value o = obj({{"length", num(1)}, {"0", str("a")}});
  EXPECT_EQ(call(&vm::array_push, o, {str("x")}), "2");
  EXPECT_EQ(show(o), "{0:\"a\",1:\"x\",length:2}");
  // Index keys are listed ahead of `length`, though `length` was inserted first; in insertion
  // order, entry 1 would be "0".
  EXPECT_EQ(vm::own_entries(o)[1].first.view(), "1");

  // A length of 2.5 reads as 2, so indexes 0 and 1 are searched, and the stored 2.5 stays.
  Value sparse = obj({{"length", num(2.5)}, {"1", str("b")}});
  EXPECT_EQ(call(&vm::array_index_of, sparse, {str("b")}), "1");
  EXPECT_EQ(call(&vm::array_includes, sparse, {Value()}), "true");  // "0" is missing: undefined
  EXPECT_EQ(show(sparse), "{1:\"b\",length:2.5}");  // reading writes nothing back

  // The length reads as 0, so fill writes no index; `x` is kept and the object itself, not a
  // borrowed list, is returned.
  Value filled = obj({{"length", num(-0.0)}, {"x", num(1)}});
  auto same = vm::array_fill(filled, std::vector<Value>{num(1)});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->bits(), filled.bits());
  EXPECT_EQ(show(filled), "{length:0,x:1}");
}

TEST(ArrayNatives, MemberReadsReachTheNatives) {
  Value a = arr({num(1), num(2)});
  expect_members_reach(a, {{"push", &vm::array_push},
                           {"fill", &vm::array_fill},
                           {"with", &vm::array_with}});
  // join and the searches (which may run getters and valueOf) are the
  // interpreter's intrinsics, not entries of the native table.
  for (const char* name : {"join", "includes", "indexOf", "lastIndexOf"})
    EXPECT_TRUE(vm::get_member(a, name).has_tag(value_layout::TAG_INTRINSIC)) << name;
  // The lookup by name gives an empty optional for a name the native table lacks.
  EXPECT_FALSE(vm::array_method("join").has_value());
  EXPECT_FALSE(vm::array_method("map").has_value());
  EXPECT_TRUE(vm::array_method("flat").has_value());
}

// Flattens into a separate list and gives the result, or the error, as text. Depth 0 keeps the
// elements as they are.
std::string flat(std::vector<Value> elements, double depth) {
  std::vector<Value> out;
  auto r = vm::flatten(elements, depth, out);
  if (!r) return "throws " + show(r.error());
  return show(arr(std::move(out)));
}

// `one` wraps `nested` in a further list, so depth 1 opens `nested` itself and leaves [2,[3]]
// closed; all three levels need depth 3. Negative and NaN depths act as 0.
TEST(ArrayNatives, Flattening) {
  const Value nested = arr({num(1), arr({num(2), arr({num(3)})})});
  const std::vector<Value> one{nested};
  EXPECT_EQ(flat(one, 1), "[1,[2,[3]]]");
  EXPECT_EQ(flat(one, 2), "[1,2,[3]]");
  EXPECT_EQ(flat(one, 3), "[1,2,3]");
  EXPECT_EQ(flat(one, INFINITY), "[1,2,3]");
  EXPECT_EQ(flat(one, 0), "[[1,[2,[3]]]]");
  EXPECT_EQ(flat(one, -1), "[[1,[2,[3]]]]");
  EXPECT_EQ(flat(one, NAN), "[[1,[2,[3]]]]");
  EXPECT_EQ(flat({num(1), arr({}), str("s"), arr({arr({})})}, 1), "[1,\"s\",[]]");

  // Nesting as deep as the limit flattens without touching the thread stack.
  Value deep = arr({num(7)});
  // Counts from 1 because `deep` is already one array, so the loop ends with exactly the limit of
  // nested arrays. The single wrap after the check goes one past it.
  for (std::size_t i = 1; i < vm::MAX_FLATTEN_NESTING; ++i) deep = arr({deep});
  EXPECT_EQ(flat({deep}, INFINITY), "[7]");
  deep = arr({deep});
  EXPECT_EQ(flat({deep}, INFINITY), "throws RangeError(\"Maximum call stack size exceeded\")");

  // An array holding itself, flattened without bound, is refused.
  Value self = arr({num(1)});
  // The array is now [1, itself], so unbounded flattening would never run out of levels.
  self.array_data().borrow_mut()->push_back(self);
  EXPECT_EQ(flat({self}, INFINITY), "throws RangeError(\"Invalid array length\")");
  std::vector<Value> out;
  // A finite depth ends: the first level gives 1 and the array, the second opens that into 1 and
  // the array again, which stays closed.
  ASSERT_TRUE(vm::flatten(std::vector<Value>{self}, 2, out));
  EXPECT_EQ(out.size(), 3u);  // 1, 1 and the array itself
  // The last element of `out` is the array itself, so this reference is dropped too.
  out.clear();
  self.array_data().borrow_mut()->clear();  // break the cycle

}

}  // namespace
}  // namespace core_js::test
