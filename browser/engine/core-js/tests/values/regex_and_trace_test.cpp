/*
 * Checks three separate areas of the engine through its C++ interfaces: what a parsed regular
 * expression keeps and which patterns it refuses, the stderr line that display_string writes for a
 * plain object while TOLVAR_TRACE_OPAQUE is set, and the ways to build string and symbol values.
 * The tests share no values, but the trace test changes the process environment and has to restore
 * it.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core_js/regex/regex.h"
#include "values_test_util.h"

namespace core_js::test {
namespace {

TEST(RegexParse, KeepsSourceFlagsAndFlagBooleans) {
  auto re = regex::Regex::parse("a(b)[)]\\(", "gimsuy");
  ASSERT_TRUE(re);
  EXPECT_EQ(re->source, "a(b)[)]\\(");
  EXPECT_EQ(re->flags, "gimsuy");
  EXPECT_TRUE(re->global && re->ignore_case && re->multiline && re->dot_all && re->unicode && re->sticky);
  auto plain = regex::Regex::parse("x", "");
  EXPECT_FALSE(plain->global || plain->ignore_case || plain->sticky);
}

TEST(RegexParse, StructureErrors) {
  struct Case {
    std::string_view pattern, error;
  };
  // The last row is [a\] to the parser: the backslash escapes the bracket, so the class stays
  // open.
  const Case cases[] = {
      {"(a", "unclosed group"},
      {"((a)", "unclosed group"},
      {"a)", "unexpected ')' in pattern"},
      {"[ab", "unclosed character class"},
      {"[a\\]", "unclosed character class"},
  };
  for (const Case& c : cases) {
    auto re = regex::Regex::parse(c.pattern, "");
    ASSERT_FALSE(re) << c.pattern;
    EXPECT_EQ(re.error(), c.error) << c.pattern;
  }
  EXPECT_TRUE(regex::Regex::parse("\\)", ""));
  EXPECT_TRUE(regex::Regex::parse("[(]", ""));
}

TEST(OpaqueTrace, WritesOneLineForPlainObjects) {
  Value ctor = obj({{"name", str("Widget")}});
  Value proto = obj({{"constructor", ctor}});
  Value o = obj({{"z", num(1)}, {"a", num(2)}});
  vm::obj_set(*o.props().borrow_mut(), std::string_view("__proto__"), proto);
  setenv("TOLVAR_TRACE_OPAQUE", "1", 1);
  testing::internal::CaptureStderr();
  std::string text = o.display_string();
  std::string err = testing::internal::GetCapturedStderr();
  unsetenv("TOLVAR_TRACE_OPAQUE");
  EXPECT_EQ(text, "[object Object]");
  // The keys come out sorted, a before z, and __proto__ is listed under another name.
  EXPECT_EQ(err, "[opaque] ctor=Widget keys: __proto_override__,a,z\n");
  testing::internal::CaptureStderr();
  (void)obj({}).display_string();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // read at each conversion: now unset
}

TEST(StringConstructors, AllFormsHoldTheText) {
  std::string owned = "owned";
  value_repr::RcStr shared("shared");
  // owned is moved from here, so its text is checked against a literal.
  Value a = Value::string(std::move(owned));
  Value b = Value::string(shared);
  Value c = Value::string(std::string_view("borrowed"));
  EXPECT_EQ(a.display_string(), "owned");
  EXPECT_EQ(b.str().id(), shared.id());  // no copy
  EXPECT_EQ(c.display_string(), "borrowed");
  // The display text drops the @@sym:9: prefix and keeps the description d.
  Value s = Value::symbol(std::string("@@sym:9:d"));
  EXPECT_EQ(s.display_string(), "Symbol(d)");
}

}  // namespace
}  // namespace core_js::test
