// The JSON writer, quoting, the key filter and the plain snapshot.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core_js/builtins/json.h"
#include "core_js/regex/regex.h"
#include "core_js/values/vm.h"
#include "core_js/builtins/member_access.h"

namespace core_js::vm {
namespace {

// Checks how script values become JSON text, and what the writer does with values that JSON has no
// form for. Short builders make the inputs, `write` runs `json_stringify_indent` and folds its
// three outcomes (text, no text, a thrown error) into one string, and the tests compare that
// string. The key filter and the plain snapshot are checked through the same helper, so their
// expected texts also depend on the writer's key order and skipping rules.
Value num(double d) { return Value::number(d); }
Value str(std::string_view s) { return Value::string(s); }
Value arr(std::vector<Value> v) { return Value::array(std::move(v)); }
Value obj(BorrowedPairs pairs) { return make_object(std::move(pairs)); }

// The text, "<nothing>" or "<Name: message>".
std::string write(const Value& v, std::string_view gap = "") {
  auto r = json_stringify_indent(v, gap, 0);
  if (!r) return "<" + get_member(r.error(), "name").display_string() + ": " +
                get_member(r.error(), "message").display_string() + ">";
  // Success can still mean no text: undefined, a symbol or a function at the top level gives an
  // empty optional, which is not an error.
  return r->value_or("<nothing>");
}

// Ignores its receiver and gives a fixed text, so the expected output needs no real date
// conversion.
NativeResult iso_native(const Value&, std::span<const Value>) { return Value::string("2024-01-02T00:00:00.000Z"); }
// Throws a plain string rather than an error object, for the case where `toJSON` fails.
NativeResult failing_native(const Value&, std::span<const Value>) { return std::unexpected(Value::string("boom")); }
// Stands for a function value where only its kind matters; its result is undefined.
NativeResult noop(const Value&, std::span<const Value>) { return Value(); }

// NaN and the infinities become null, and minus zero loses its sign. A BigInt is written as bare
// digits, where the standard `JSON.stringify` throws: -(1 << 100) gives all 31 digits. In strings,
// control characters below 0x20 are escaped along with the quote and the backslash, while 0x7f,
// U+2028 and U+2029 go out as raw bytes.
TEST(JsonWrite, ScalarsTable) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Value value;
    std::string_view expected;
  } cases[] = {
      {Value(), "<nothing>"},
      {Value::null(), "null"},
      {Value::boolean(true), "true"},
      {Value::boolean(false), "false"},
      {num(std::nan("")), "null"},
      {num(inf), "null"},
      {num(-inf), "null"},
      {num(-0.0), "0"},
      {num(1e21), "1e+21"},
      {num(0.1), "0.1"},
      {Value::bigint(10), "10"},
      {Value::bigint(-(static_cast<__int128>(1) << 100)), "-1267650600228229401496703205376"},
      {Value::symbol("s"), "<nothing>"},
      {Value::native(noop), "<nothing>"},
      {str("a\"b\\c\b\f\n\r\t\x01\x7f"), "\"a\\\"b\\\\c\\b\\f\\n\\r\\t\\u0001\x7f\""},
      {str("\xE2\x80\xA8\xE2\x80\xA9"), "\"\xE2\x80\xA8\xE2\x80\xA9\""},
  };
  for (const Case& c : cases) EXPECT_EQ(write(c.value), c.expected) << c.value.debug_text();
}

// An array writes null for undefined, a function or a symbol, because dropping the element would
// shift the indexes after it. An object drops the whole entry, so one that holds nothing else
// becomes `{}`.
TEST(JsonWrite, UnwritableValuesInContainers) {
  Value a = arr({Value(), Value::native(noop), Value::symbol("s"), num(1)});
  EXPECT_EQ(write(a), "[null,null,null,1]");
  Value o = obj({{"u", Value()}, {"f", Value::native(noop)}, {"x", num(1)}, {"s", Value::symbol("s")}});
  EXPECT_EQ(write(o), "{\"x\":1}");
  EXPECT_EQ(write(obj({{"u", Value()}})), "{}");
}

// Integer keys first in ascending order (as node writes them), then the others in list order.
TEST(JsonWrite, IntegerKeysFirstThenPropertyListOrderAndHiddenKeysSkipped) {
  Value o = obj({{"b", num(1)}, {"2", num(2)}, {"1", num(3)}});
  EXPECT_EQ(write(o), R"({"1":3,"2":2,"b":1})");
  // Index keys sort by value, so 9 comes before 10. `01` is not the canonical text of an integer,
  // and 4294967295 is one past the largest array index, so both stay with the ordinary keys in
  // list order.
  Value mixed = obj({{"a", num(1)}, {"10", num(2)}, {"01", num(3)}, {"4294967295", num(4)}, {"9", num(5)}});
  EXPECT_EQ(write(mixed), R"({"9":5,"10":2,"a":1,"01":3,"4294967295":4})");
  // `h` is left out because a `__nonenum_h` entry marks it, and the marker itself is not written
  // either. `_` and the `@@sym:` key do appear, so a leading underscore or sign alone does not
  // hide a key.
  Value hidden = obj({{"__time__", num(1)}, {"__typename", str("T")}, {"a", num(1)}, {"h", num(2)},
                      {"__nonenum_h", Value::boolean(true)}, {"_", num(3)}, {"@@sym:1:a", num(4)}});
  EXPECT_EQ(write(hidden), R"({"a":1,"_":3,"@@sym:1:a":4})");
}

TEST(JsonWrite, IndentationLayout) {
  // Empty containers stay on one line even when a gap is set.
  Value v = obj({{"a", arr({num(1), num(2)})}, {"e", arr({})}, {"o", obj({})}});
  EXPECT_EQ(write(v, "  "), "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"e\": [],\n  \"o\": {}\n}");
  EXPECT_EQ(write(arr({num(1)}), "abcdefghijklmn"), "[\nabcdefghij1\n]");  // the gap is cut to 10
}

TEST(JsonWrite, RegexWritesAsEmptyObject) {
  auto compiled = regex::Regex::parse("a+", "g");
  // Stops the test on a parse failure, since the next line moves out of `*compiled`.
  ASSERT_TRUE(compiled);
  Value re = Value::regex(value_repr::RegexRc::make(std::move(*compiled)), value_repr::LastIndexRc::make(0u));
  EXPECT_EQ(write(obj({{"r", re}})), R"({"r":{}})");
}

// The text returned by `toJSON` replaces the whole object. When the call fails, the error is
// dropped and the object's own entries are written instead, where the standard would pass the
// throw on.
TEST(JsonWrite, OwnNativeToJsonRunsAndItsFailureIsIgnored) {
  Value date = obj({{"__time__", num(0)}, {"toJSON", Value::native(iso_native)}});
  EXPECT_EQ(write(arr({date})), R"(["2024-01-02T00:00:00.000Z"])");
  Value bad = obj({{"a", num(1)}, {"toJSON", Value::native(failing_native)}});
  EXPECT_EQ(write(bad), R"({"a":1})");  // toJSON itself is a function: left out
}

TEST(JsonWrite, CyclesGiveTypeErrorAndSharedValuesDoNot) {
  // The same array twice side by side is no cycle. The check must therefore look at the containers
  // enclosing a value, not at every container met so far.
  Value shared = arr({num(1)});
  EXPECT_EQ(write(arr({shared, shared})), "[[1],[1]]");
  Value self = obj({{"a", num(1)}});
  // The mutable borrow is a temporary that ends with this statement, so it is released before
  // `write` reads the entries.
  obj_set(*self.props().borrow_mut(), std::string_view("me"), self);
  EXPECT_EQ(write(self), "<TypeError: Converting circular structure to JSON>");
  Value list = arr({});
  list.array_data().borrow_mut()->push_back(list);
  EXPECT_EQ(write(list), "<TypeError: Converting circular structure to JSON>");
  // Break the cycles so the values are freed.
  self.props().borrow_mut()->clear();
  list.array_data().borrow_mut()->clear();
}

TEST(JsonWrite, DeepValuesGiveRangeErrorNotACrash) {
  Value v = num(1);
  // Each turn wraps the previous value in a one-element array, so the number ends up 100,000
  // levels deep.
  for (int k = 0; k < 100000; ++k) v = arr({v});
  EXPECT_EQ(write(v), "<RangeError: maximum call stack size exceeded>");
  // Free iteratively: a recursive release of 100,000 levels is not ours to test.
  while (v.is_array()) {
    // Takes its own hold on the inner value before the outer array is emptied. The assignment
    // below then releases an array that no longer contains anything, so no release nests.
    Value inner = (*v.array_data().borrow())[0];
    v.array_data().borrow_mut()->clear();
    v = inner;
  }
}

// `json_quote` adds the surrounding quotes, `json_escape` gives only the body. Escapes use four
// lower-case hex digits, and bytes of non-ASCII characters pass unchanged.
TEST(JsonWrite, QuoteAndEscape) {
  EXPECT_EQ(json_quote("a\"b"), "\"a\\\"b\"");
  EXPECT_EQ(json_escape("\x1f\\"), "\\u001f\\\\");
  EXPECT_EQ(json_escape("\xC3\xA9"), "\xC3\xA9");
}

TEST(JsonWrite, RoundTripThroughTheReader) {
  std::string text = R"({"a":[1,2.5,-3e-7,"x\u0001y",true,null,{}],"b":{"c":"\u2028"}})";
  auto v = json_parse(text);
  ASSERT_TRUE(v);
  std::string once = write(*v);
  auto again = json_parse(once);
  ASSERT_TRUE(again);
  EXPECT_EQ(write(*again), once);
  EXPECT_EQ(once, "{\"a\":[1,2.5,-3e-7,\"x\\u0001y\",true,null,{}],\"b\":{\"c\":\"\xE2\x80\xA8\"}}");
}

// The filter works at each level: with `b` and `1` listed, the outer `2` and the inner `z` both
// go. The order of the list has no effect on the output. Arrays keep their elements and are
// filtered inside, and a plain number comes back as it was.
TEST(JsonFilterKeys, KeepsListedKeysInOwnEntryOrder) {
  Value o = obj({{"b", num(1)}, {"2", num(2)}, {"1", obj({{"b", num(3)}, {"z", num(4)}})}});
  Value f = json_filter_keys(o, {"b", "1"});
  EXPECT_EQ(write(f), R"({"1":{"b":3},"b":1})");
  Value a = arr({o, num(5)});
  EXPECT_EQ(write(json_filter_keys(a, {"b"})), R"([{"b":1},5])");
  EXPECT_EQ(write(json_filter_keys(num(7), {"b"})), "7");
}

// The filter has to finish on a value that contains itself and raise no error of its own; its
// result still makes the writer report the cycle.
TEST(JsonFilterKeys, CycleIsLeftForTheWriter) {
  Value self = obj({{"a", num(1)}});
  obj_set(*self.props().borrow_mut(), std::string_view("a"), self);
  Value f = json_filter_keys(self, {"a"});
  EXPECT_EQ(write(f), "<TypeError: Converting circular structure to JSON>");
  self.props().borrow_mut()->clear();
}

// A timing member that is also an own entry keeps its place: no key twice.
TEST(PlainSnapshot, DataMembersThenTimingMembers) {
  // The class entry and the `toJSON` function are left out of the snapshot. The other members keep
  // their entry order, so `domComplete` stays ahead of `domLoading`.
  Value timing = obj({{"__class__", str("PerformanceTiming")}, {"navigationStart", num(5)},
                      {"toJSON", Value::native(noop)}, {"domComplete", num(9)}, {"domLoading", num(7)}});
  Value snap = plain_snapshot(timing);
  EXPECT_EQ(write(snap), R"({"navigationStart":5,"domComplete":9,"domLoading":7})");
  // A value that is not an object gives an empty object rather than an error.
  EXPECT_EQ(write(plain_snapshot(num(1))), "{}");
}

}  // namespace
}  // namespace core_js::vm
