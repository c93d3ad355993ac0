// The JSON reader: values, leniencies, the eleven error messages, plain-data
// objects and the nesting bound.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core_js/builtins/json.h"
#include "core_js/values/vm.h"
#include "core_js/builtins/member_access.h"

namespace core_js::vm {
namespace {

// The error is an ordinary script object, so its text is read as a property.
std::string message_of(const Value& err) { return get_member(err, "message").display_string(); }

// Parses and returns "ok:<display text>" or "<name>: <message>".
std::string outcome(std::string_view text) {
  // On failure the result carries the error object instead of a value. Display text flattens
  // arrays, so "[1,[2,3]]" shows as "1,2,3" and "[]" as nothing; the table therefore can't tell
  // nesting apart.
  auto r = json_parse(text);
  if (r) return "ok:" + r->display_string();
  return get_member(r.error(), "name").display_string() + ": " + message_of(r.error());
}

TEST(JsonParse, ValuesAndErrorsTable) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {"", "SyntaxError: Unexpected end of JSON input"},
      {"   \t\n", "SyntaxError: Unexpected end of JSON input"},
      {"  1  ", "ok:1"},
      {"1 2", "SyntaxError: Unexpected non-whitespace character after JSON"},
      {"01", "ok:1"},
      {"007", "ok:7"},
      {"1.", "ok:1"},
      {"1.e2", "ok:100"},
      {"-.5", "ok:-0.5"},
      {".5", "SyntaxError: Unexpected token in JSON"},
      {"+1", "SyntaxError: Unexpected token in JSON"},
      {"1e", "SyntaxError: Invalid number in JSON"},
      {"1-2", "SyntaxError: Invalid number in JSON"},
      {"-", "SyntaxError: Invalid number in JSON"},
      {"1e400", "ok:Infinity"},
      {"-1e400", "ok:-Infinity"},
      {"1e-400", "ok:0"},
      {"nul", "SyntaxError: Unexpected token in JSON"},
      {"nulL", "SyntaxError: Unexpected token in JSON"},
      {"tru", "SyntaxError: Unexpected token in JSON"},
      {"undefined", "SyntaxError: Unexpected token in JSON"},
      {"true", "ok:true"},
      {"false", "ok:false"},
      {"null", "ok:null"},
      {"\xEF\xBB\xBF" "1", "SyntaxError: Unexpected token in JSON"},  // a byte-order mark is no white space
      {"\f1", "SyntaxError: Unexpected token in JSON"},
      {"[1,]", "SyntaxError: Unexpected token in JSON"},
      {"[1 2]", "SyntaxError: Expected ',' or ']' in JSON array"},
      {"[1", "SyntaxError: Expected ',' or ']' in JSON array"},
      {"[", "SyntaxError: Unexpected end of JSON input"},
      {"[]", "ok:"},
      {"[1,[2,3]]", "ok:1,2,3"},
      {"{\"a\":1,}", "SyntaxError: Expected string key in JSON object"},
      {"{", "SyntaxError: Expected string key in JSON object"},
      {"{a:1}", "SyntaxError: Expected string key in JSON object"},
      {"{\"a\" 1}", "SyntaxError: Expected ':' in JSON object"},
      {"{\"a\"", "SyntaxError: Expected ':' in JSON object"},
      {"{\"a\":1 \"b\":2}", "SyntaxError: Expected ',' or '}' in JSON object"},
      {"{\"a\":1", "SyntaxError: Expected ',' or '}' in JSON object"},
      {"\"abc", "SyntaxError: Unterminated string in JSON"},
      {"\"\\u0041\"", "ok:A"},
      {"\"\\u00e9\"", "ok:\xC3\xA9"},
      {"\"\\u00\"", "SyntaxError: Bad JSON \\u escape"},
      {"\"\\u00", "SyntaxError: Bad JSON \\u escape"},
      {"\"\\u00zz\"", "SyntaxError: Bad JSON \\u escape"},
      {"\"\\x\"", "SyntaxError: Bad JSON escape"},
      {"\"\\", "SyntaxError: Bad JSON escape"},
      {"\"\\ud83d\\ude00\"", "ok:\xF0\x9F\x98\x80"},
      {"\"\\ud83dx\\ude00\"", "ok:\xED\xA0\xBDx\xED\xB8\x80"},  // lone surrogates are kept
      {"\"\\uDC00\"", "ok:\xED\xB0\x80"},
      {"\"a\tb\"", "ok:a\tb"},
      {"\"\\\"\\/\\\\\\b\\f\\n\\r\\t\"", "ok:\"/\\\b\f\n\r\t"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << "input: " << c.text;
}

TEST(JsonParse, NegativeZeroKeepsItsSign) {
  auto r = json_parse("-0");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->as_number(), 0);
  // Negative zero equals 0, so the check above passes for either sign and only the sign bit tells
  // them apart.
  EXPECT_TRUE(std::signbit(r->as_number()));
}

// The second "a" overwrites the value in the first one's place, so the order stays a, b and the
// size stays 2.
TEST(JsonParse, RepeatedKeyKeepsFirstPlaceAndLastValue) {
  auto r = json_parse(R"({"a":1,"b":3,"a":2})");
  ASSERT_TRUE(r);
  const auto& props = *r->props().borrow();
  ASSERT_EQ(props.size(), 2u);
  EXPECT_EQ(props[0].first.view(), "a");
  EXPECT_EQ(props[0].second.as_number(), 2);
  EXPECT_EQ(props[1].first.view(), "b");
}

// One hundred distinct keys are followed by repeats of k5 and k99. The size must stay at 100 and
// both values must change in place, one near the start and one at the very end.
TEST(JsonParse, ManyKeysUseTheIndexAndStillMergeRepeats) {
  std::string text = "{";
  for (int k = 0; k < 100; ++k) text += "\"k" + std::to_string(k) + "\":" + std::to_string(k) + ",";
  text += "\"k5\":\"again\",\"k99\":0}";
  auto r = json_parse(text);
  ASSERT_TRUE(r);
  const auto& props = *r->props().borrow();
  ASSERT_EQ(props.size(), 100u);
  EXPECT_EQ(props[5].second.display_string(), "again");
  EXPECT_EQ(props[99].second.as_number(), 0);
}

// Parsed objects are plain data: no key is taken as engine state.
TEST(JsonParse, KeysAreStoredAsTheyStand) {
  auto r = json_parse(R"({"__proto__":{"x":1},"__get_y":5,"__promise":true,"_state":2,"__typename":"T"})");
  ASSERT_TRUE(r);
  const auto& props = *r->props().borrow();
  ASSERT_EQ(props.size(), 5u);
  EXPECT_EQ(props[0].first.view(), "__proto__");  // an ordinary own key, not the prototype slot
  // The value of "__proto__" is an object here, so a reader that set the prototype from it would
  // be caught.
  EXPECT_FALSE(proto_of(*r).has_value());
  EXPECT_FALSE(is_accessor_object(&props));  // "__get_y" made no accessor
  EXPECT_EQ(get_member(*r, "__typename").display_string(), "T");
}

// None of these brackets is ever closed, yet the error is about depth and not about the end of
// input: the bound is checked on the way down, before the rest of the text is read. Arrays and
// objects are both tried.
TEST(JsonParse, DeepNestingFailsWithASyntaxErrorNotACrash) {
  std::string deep(100000, '[');
  EXPECT_EQ(outcome(deep), "SyntaxError: JSON nesting too deep");
  std::string objects;
  for (int k = 0; k < 100000; ++k) objects += "{\"a\":";
  EXPECT_EQ(outcome(objects), "SyntaxError: JSON nesting too deep");
  // The bound is inclusive: exactly JSON_MAX_DEPTH nested arrays parse, and one more fails.
  std::string ok = std::string(JSON_MAX_DEPTH, '[') + std::string(JSON_MAX_DEPTH, ']');
  EXPECT_TRUE(json_parse(ok));
  std::string over = std::string(JSON_MAX_DEPTH + 1, '[') + std::string(JSON_MAX_DEPTH + 1, ']');
  EXPECT_FALSE(json_parse(over));
}

TEST(JsonParse, InvalidUtf8InHostTextBecomesReplacementCharacters) {
  // The byte FF can't occur in UTF-8, and it comes out as U+FFFD. The literal is split because b
  // is a hex digit and would otherwise be read as part of the \x escape.
  auto r = json_parse("\"a\xFF" "b\"");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->display_string(), "a\xEF\xBF\xBD" "b");
}

// These functions move the caller's index just past their own value and leave the rest of the text
// alone, which allows one call to go on where the last one stopped.
TEST(JsonParse, CursorInterfacesStopAfterTheirValue) {
  std::string_view text = R"("ab"  true)";
  std::size_t i = 0;
  auto s = json_parse_string(text, i);
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, "ab");
  // Two letters and two quotes: the index stands after the closing quote, with the spaces still
  // unread.
  EXPECT_EQ(i, 4u);
  // Skips the two spaces itself, then reads the literal, so the index ends at 4 + 2 + 4 = 10, the
  // length of the text.
  auto v = json_parse_value(text, i);
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->is_true());
  EXPECT_EQ(i, text.size());
  std::size_t j = 0;
  // The text is shorter than the literal, so the comparison has to fail at its end and not read
  // beyond it.
  EXPECT_FALSE(json_parse_literal("tru", j, "true", Value::boolean(true)));
}

}  // namespace
}  // namespace core_js::vm
