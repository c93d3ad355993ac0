// iterable_to_vec, the array and list iterators and their natives.
#include <gtest/gtest.h>

#include <cmath>

#include "../../interp/core/interp_test_util.h"
#include "core_js/builtins/array_like.h"
#include "core_js/builtins/iterators.h"
#include "core_js/builtins/member_access.h"

namespace {

using namespace interp_test;
using core_js::vm::BorrowedPairs;
using core_js::vm::get_member;
using core_js::vm::iterable_to_vec;
using core_js::vm::make_object;
using core_js::vm::NativeResult;

// Joins the display texts with a bar, because an array inside the list shows its own elements with
// commas: "k,1" is one entry array, "k|1" would be two values. Types are not compared, so the
// number 1 and the text "1" look the same.
std::string joined(const std::vector<Value>& values) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += '|';
    out += values[i].display_string();
  }
  return out;
}

// A native `next` that yields 1, 2, then throws on its third call.
NativeResult throwing_next(const Value& self, std::span<const Value>) {
  // The counter lives on the receiver, so it survives between calls: 0 yields 1, 1 yields 2, and
  // at 2 the call fails.
  const double n = get_member(self, "n").to_number();
  // A native throws by returning the thrown value as the unexpected result, not with a C++
  // exception.
  if (n >= 2) return std::unexpected(Value::string("boom"));
  core_js::vm::obj_set(*self.props().borrow_mut(), std::string_view("n"), Value::number(n + 1));
  return core_js::vm::iter_result(Value::number(n + 1), false);
}

// A native `next` that never ends.
NativeResult endless_next(const Value&, std::span<const Value>) {
  return core_js::vm::iter_result(Value::number(7), false);
}

// A native `next` whose `done` is the text "no" (truthy) from the start.
NativeResult done_text_next(const Value&, std::span<const Value>) {
  // Built by hand because done has to be a text here. The value 1 is there to show that it is
  // dropped once done is truthy.
  return make_object(BorrowedPairs{{"value", Value::number(1)}, {"done", Value::string("no")}});
}

// Runs one table over the kinds of input. Values that cannot be iterated give an empty list
// instead of an error, and a next that throws keeps what was collected before.
TEST(IterableToVec, ValuesOfEachKind) {
  struct Case {
    const char* what;
    Value input;
    const char* expected;
  };
  // Made once so that the map case can hold a ready entry array.
  const Value entry = Value::array({Value::string("k"), Value::number(1)});
  // Internal slots are tried before length. An iterator at __gi__ 2 over three values has just the
  // third left. A __setdata__ that is no array is passed over, and length 1 then reads the absent
  // index 0 as undefined. Lengths are truncated, 2.7 to 2, while negative, NaN and infinite ones
  // give nothing. A header entry is cut to its name and value.
  const Case cases[] = {
      {"number", Value::number(5), ""},
      {"undefined", Value(), ""},
      {"null", Value::null(), ""},
      {"boolean", Value::boolean(true), ""},
      {"astral character is one value", Value::string("a\xF0\x9F\x98\x80" "b"), "a|\xF0\x9F\x98\x80|b"},
      {"empty string", Value::string(""), ""},
      {"array", Value::array({Value::number(1), Value::string("x")}), "1|x"},
      {"array iterator part-way yields what is left",
       make_object(BorrowedPairs{{"__genarr__", Value::array({Value::number(1), Value::number(2), Value::number(3)})},
                                 {"__gi__", Value::number(2)}}),
       "3"},
      {"set data", make_object(BorrowedPairs{{"__setdata__", Value::array({Value::number(4)})}}), "4"},
      {"map data: the entry arrays", make_object(BorrowedPairs{{"__mapdata__", Value::array({entry})}}), "k,1"},
      {"search params", make_object(BorrowedPairs{{"__spdata__", Value::array({Value::string("p")})}}), "p"},
      {"headers: [name, value] pairs",
       make_object(BorrowedPairs{{"__hdrs__", Value::array({Value::array({Value::string("a"), Value::string("b"),
                                                                           Value::string("extra")})})}}),
       "a,b"},
      {"slot that is not an array falls through to length",
       make_object(BorrowedPairs{{"__setdata__", Value::number(1)}, {"length", Value::number(1)}}), "undefined"},
      {"length 2.7 gives two", make_object(BorrowedPairs{{"0", Value::string("a")}, {"1", Value::string("b")},
                                                         {"2", Value::string("c")}, {"length", Value::number(2.7)}}),
       "a|b"},
      {"length -1 gives none", make_object(BorrowedPairs{{"0", Value::string("a")}, {"length", Value::number(-1)}}),
       ""},
      {"length NaN gives none", make_object(BorrowedPairs{{"0", Value::string("a")}, {"length", Value::number(NAN)}}),
       ""},
      {"length Infinity gives none",
       make_object(BorrowedPairs{{"length", Value::number(INFINITY)}}), ""},
      {"length as text", make_object(BorrowedPairs{{"0", Value::string("a")}, {"length", Value::string("1")}}), "a"},
      {"plain object", make_object(BorrowedPairs{{"a", Value::number(1)}}), ""},
      {"native next throwing on the third call keeps two",
       make_object(BorrowedPairs{{"n", Value::number(0)}, {"next", Value::native(&throwing_next)}}), "1|2"},
      {"done as a non-empty text ends at once",
       make_object(BorrowedPairs{{"next", Value::native(&done_text_next)}}), ""},
      {"typed view read by its length",
       make_object(BorrowedPairs{{"__ta", Value::number(1)}, {"length", Value::number(2)},
                                 {"0", Value::number(9)}, {"1", Value::number(8)}}),
       "9|8"},
      {"bigint", Value::bigint(3), ""},
  };
  // The case's description is added to a failure, since the loop would otherwise not tell which
  // row broke.
  for (const Case& c : cases) EXPECT_EQ(joined(iterable_to_vec(c.input)), c.expected) << c.what;
}

// Answers for the live collection query with two fixed elements, whatever object it is asked
// about.
std::vector<Value> two_elements(const Value&) { return {Value::string("e1"), Value::string("e2")}; }

TEST(IterableToVec, LiveCollectionsComeFirst) {
  // The query is a global hook, so it has to be taken out again before the test ends, or later
  // tests would get these elements too.
  core_js::array_like::set_live_collection_query(&two_elements);
  // The collection slot wins over every later slot and over `length`.
  const Value collection = make_object(BorrowedPairs{{"__setdata__", Value::array({Value::number(1)})},
                                                     {"__htmlcollection__", Value::boolean(true)},
                                                     {"length", Value::number(5)}});
  // The set data would give 1 and the length five values, so "e1|e2" can come from the query
  // alone.
  EXPECT_EQ(joined(iterable_to_vec(collection)), "e1|e2");
  // With no query installed the collection slot still decides: the result is empty and does not
  // fall back to the set data or to length.
  core_js::array_like::set_live_collection_query(nullptr);
  EXPECT_EQ(joined(iterable_to_vec(collection)), "");
}

// Strict equality of arrays compares identity, so a copy of the entry with equal contents would
// fail. A script that changes an entry it got this way changes the map's own entry.
TEST(IterableToVec, MapEntriesAreSharedNotCopied) {
  const Value entry = Value::array({Value::string("k"), Value::number(1)});
  const Value map = make_object(BorrowedPairs{{"__mapdata__", Value::array({entry})}});
  auto values = iterable_to_vec(map);
  // Stops the test before values[0] would read from an empty list.
  ASSERT_EQ(values.size(), 1u);
  EXPECT_TRUE(values[0].strict_equals(entry));
}

// This next never reports done, so without a limit on the calls the conversion would not return.
// Each call yields one value, which makes the size equal to the limit.
TEST(IterableToVec, RunawayNativeIteratorIsCut) {
  const Value it = make_object(BorrowedPairs{{"next", Value::native(&endless_next)}});
  EXPECT_EQ(iterable_to_vec(it).size(), core_js::vm::MAX_NATIVE_NEXT_CALLS);
}

TEST(IterableToVec, StopsAtItsCap) {
  // Fills no index, so the claimed length alone drives the loop. Reading all 1e15 positions would
  // exhaust memory; the cap must apply while values are collected, not afterwards.
  const Value big = make_object(BorrowedPairs{{"length", Value::number(1e15)}});
  EXPECT_EQ(core_js::vm::iterable_to_vec_upto(big, 1000).size(), 1000u);
  // The cap holds for strings as well: three of the six characters are returned.
  EXPECT_EQ(core_js::vm::iterable_to_vec_upto(Value::string("abcdef"), 3).size(), 3u);
  // This is 2^32 - 1, the greatest length a JavaScript array can have.
  EXPECT_EQ(core_js::vm::MAX_COLLECTION_VALUES, 4294967295u);
}

// Scripts reach array iterators through Array.prototype.values.
TEST(IteratorTables, ArrayAndListIterators) {
  // Covers scripts that tamper with the position: -5 and NaN start at the first element, 1e300 is
  // past the end. An exhausted iterator stays done even if the array grows later. entries() keeps
  // the elements from the time of the call, so a later a[0] = 9 still yields 0,5, whereas values()
  // follows the array as it shrinks or grows. Strings step by code point, so the emoji is one
  // value of length 2.
  const EvalCase cases[] = {
      // Array iterators: values, then done on every further call.
      {"var it = [1, 2].values(); var r = ''; for (var i = 0; i < 4; i++) { var s = it.next();"
       " r += s.value + ':' + s.done + ' ' } r",
       "1:false 2:false undefined:true undefined:true "},
      {"var it = ['a', 'b', 'c'].values(); it.__gi__ = 1; it.next().value", "b"},
      {"var it = ['a'].values(); it.__gi__ = -5; it.next().value", "a"},
      {"var it = ['a'].values(); it.__gi__ = NaN; it.next().value", "a"},
      {"var it = ['a'].values(); it.__gi__ = 1e300; it.next().done", "true"},
      {"var a = ['a']; var it = a.values(); it.next(); it.next(); a.push('b'); it.next().done", "true"},
      {"var it = ['a'].values(); it.__genarr__ = 7; it.next().done", "true"},
      {"new Set().values().__proto_override__ === Iterator.prototype", "true"},
      {"var it = new Set().values(); it[Symbol.iterator]() === it", "true"},
      {"var e = [5, 6].entries(); var a = e.next(), b = e.next(), c = e.next(); a.value + ' ' + b.value + ' ' +"
       " c.value + ' ' + c.done",
       "0,5 1,6 undefined true"},
      {"var a = [5]; var e = a.entries(); a[0] = 9; e.next().value + ''", "0,5"},
      {"var o = {length: 2, 0: 'x', 1: 'y'}; o.entries = [].entries; o.entries().next().value + ''", "0,x"},
      {"var o = {entries: [].entries}; var r; try { r = o.entries().next().done } catch (e) { r = e.name } r",
       "true"},
      {"var r; try { [].entries.call(null) } catch (e) { r = e.name + ': ' + e.message } r",
       "TypeError: Array.prototype method called on null or undefined"},
      // An array's @@iterator is its live values() iterator.
      {"var it = [1, 2][Symbol.iterator](); it.next().value + ',' + it.next().value + ',' + it.next().done",
       "1,2,true"},
      {"var a = [1, 2]; var it = a[Symbol.iterator](); a.length = 0; it.next().done", "true"},
      {"Object.getPrototypeOf([1, 2][Symbol.iterator]()) === Object.getPrototypeOf([].values())", "true"},
      {"var a = [1, 2]; var it = a[Symbol.iterator](); a[2] = 3; var n = 0; while (!it.next().done) n++; n", "3"},
      {"var it = 'a\xF0\x9F\x98\x80'[Symbol.iterator](); var r = ''; var s;"
       " while (!(s = it.next()).done) r += s.value.length; r",
       "12"},  // one code point, two code units
      {"var it = [1][Symbol.iterator](); it[Symbol.iterator]() === it", "true"},
      {"var n = 0; for (var c of 'h\xF0\x9F\x98\x80i') n++; n", "3"},
  };
  expect_results(cases);
}

// Calls the native step directly, with the receiver as first argument and no script arguments, to
// reach states that the script table does not set up.
TEST(IteratorTables, ListIteratorStepsOnAnyReceiver) {
  using core_js::vm::list_iterator_next;
  // A receiver that is not an object reads as exhausted and writes nothing.
  auto r = list_iterator_next(Value::number(3), {});
  // Checked before the result is dereferenced: a thrown error would leave no value to read.
  ASSERT_TRUE(r);
  EXPECT_TRUE(get_member(*r, "done").is_true());
  // A position that is not a number reports done instead of running forever.
  const Value lost = core_js::vm::make_list_iterator({Value::number(1)});
  // Overwrites the stored position with a text that has no numeric value.
  core_js::vm::obj_set(*lost.props().borrow_mut(), std::string_view("__it_i"), Value::string("x"));
  EXPECT_TRUE(get_member(*list_iterator_next(lost, {}), "done").is_true());
  // The position is not clamped: a position past the end reports done.
  const Value it = core_js::vm::make_list_iterator({Value::number(1)});
  // Position 4 in a list of one value. Pulling it back into range would yield the element again
  // instead of ending the iteration.
  core_js::vm::obj_set(*it.props().borrow_mut(), std::string_view("__it_i"), Value::number(4));
  EXPECT_TRUE(get_member(*list_iterator_next(it, {}), "done").is_true());
}

}  // namespace
