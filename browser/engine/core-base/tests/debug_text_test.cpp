/*
 * Runs a table of inputs through debug_quoted and compares the result byte for byte.
 */
#include "core_base/debug_text.h"

#include <gtest/gtest.h>

#include <string>

using core_base::debug_quoted;

TEST(DebugText, QuotesAndEscapes) {
  const struct {
    // A std::string can hold a NUL byte, which a C string would take as its end.
    std::string in;
    std::string want;
  } cases[] = {
      {"", "\"\""},
      {"div", "\"div\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\r\t", "\"\\n\\r\\t\""},
      {std::string("\x00\x1b\x7f", 3), "\"\\u{0}\\u{1b}\\u{7f}\""},
      {"\xC3\xA9\xFF", "\"\xC3\xA9\xFF\""},  // bytes from 0x80 up are kept, valid UTF-8 or not
  };
  for (const auto& c : cases) EXPECT_EQ(debug_quoted(c.in), c.want) << c.want;
}
