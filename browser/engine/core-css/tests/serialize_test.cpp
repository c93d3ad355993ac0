// Serialising a string as a CSS string token. Expected texts are what headless
// Chromium gives back for `el.style.content` set to the same string.
#include <gtest/gtest.h>

#include <string_view>

#include "core_css/serialize.h"

namespace {

struct StringCase {
  std::string_view text;
  std::string_view css;
};

using namespace std::string_view_literals;

const StringCase STRING_CASES[] = {
    {"", R"("")"},
    {"abc", R"("abc")"},
    {"a\"b", R"("a\"b")"},
    {"a'b", R"("a'b")"},
    {"a\\b", R"("a\\b")"},
    {"a\nb", R"("a\a b")"},
    {"a\tb", R"("a\9 b")"},
    {"a\rb", R"("a\d b")"},
    {"\x01", R"("\1 ")"},
    {"\x1f" "a", R"("\1f a")"},
    {"\x0b" "1", R"("\b 1")"},
    {"\x7f", R"("\7f ")"},
    {"\0"sv, "\"\xEF\xBF\xBD\""},
    {" x ", R"(" x ")"},
    {"\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", "\"\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\""},
    {"a\xC2\x80" "b", "\"a\xC2\x80" "b\""},
};

TEST(Serialize, StringsAsChromiumGivesThem) {
  for (const StringCase& c : STRING_CASES) EXPECT_EQ(core_css::serialize_string(c.text), c.css) << c.css;
}

}  // namespace
