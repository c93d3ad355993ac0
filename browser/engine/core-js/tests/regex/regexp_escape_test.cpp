// RegExp.escape: each character that could mean something in a pattern
// becomes an escape (the expected texts are chromium's).
#include <gtest/gtest.h>

#include "core_js/builtins/natives.h"
#include "natives_test_util.h"

namespace core_js::test {
namespace {

TEST(RegExpEscape, EscapesWhatAPatternWouldRead) {
  struct Case {
    std::string_view text, escaped;
  };
  const Case cases[] = {
      {"foo", "\"\\x66oo\""},  // a leading letter or digit would join what precedes it
      {"1a", "\"\\x31a\""},
      {"a.b*c", "\"\\x61\\.b\\*c\""},
      {"\t\n\v\f\r", "\"\\t\\n\\v\\f\\r\""},
      {",-=<>#&!%:;@~'`\"", "\"\\x2c\\x2d\\x3d\\x3c\\x3e\\x23\\x26\\x21\\x25\\x3a\\x3b\\x40\\x7e\\x27\\x60\\x22\""},
      {" \xC2\xA0\xE2\x80\xA8\xE3\x80\x80\xEF\xBB\xBF", "\"\\x20\\xa0\\u2028\\u3000\\ufeff\""},
      {"\xED\xA0\x80x", "\"\\ud800x\""},  // a lone surrogate
      {"_$/", "\"_\\$\\/\""},
      {"\xF0\x9F\x98\x80\xC4\x80", "\"\xF0\x9F\x98\x80\xC4\x80\""},  // other characters stay
      {"", "\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(call(&vm::regexp_escape, Value(), {str(c.text)}), c.escaped) << c.text;
  for (const Value& bad : {Value(), Value::number(1), Value::null()})
    EXPECT_EQ(call(&vm::regexp_escape, Value(), {bad}), "throws TypeError(\"RegExp.escape requires a string\")");
}

}  // namespace
}  // namespace core_js::test
