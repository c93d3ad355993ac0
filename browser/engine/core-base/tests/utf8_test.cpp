/*
 * Checks UTF-8 decoding, encoding and repair, and the conversion to and from UTF-16, mostly with
 * broken input.
 */
#include "core_base/utf8.h"

#include <gtest/gtest.h>

using namespace core_base;

// A broken prefix that could still have become a character gives one U+FFFD, as E2 82 does. E0 80
// can begin no character, so E0, 80 and AF are replaced one by one.
TEST(Utf8, DecodesValidAndReplacesMaximalSubparts) {
  struct Case {
    std::string in;
    std::u32string want;
  } cases[] = {
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"a\u00e9\u20ac\U0001F600"},
      {"\x80", U"\uFFFD"},                       // lone continuation
      {"\xC0\xAF", U"\uFFFD\uFFFD"},             // overlong lead is invalid on its own
      {"\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},   // overlong three-byte form
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},   // encoded surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xE2\x82", U"\uFFFD"},                   // truncated at end: one replacement
      {"\xE2\x82x", U"\uFFFDx"},                 // truncated, next byte kept
      {"\xF0\x9F\x98", U"\uFFFD"},
      {"", U""},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf8(c.in), c.want) << c.in;
}

TEST(Utf8, EncodeRoundTripAndInvalidScalars) {
  // The values need 1, 2, 3, 4 and 4 bytes; the last is the highest code point.
  std::u32string cps = {0x24, 0xA2, 0x20AC, 0x10348, 0x10FFFF};
  EXPECT_EQ(decode_utf8(encode_utf8(cps)), cps);
  std::string s;
  append_utf8(s, 0xD800);
  append_utf8(s, 0x110000);
  EXPECT_EQ(s, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, SanitizeAndValidity) {
  EXPECT_TRUE(is_valid_utf8("plain \xEF\xBF\xBD text"));
  EXPECT_FALSE(is_valid_utf8("bad \xFF"));
  EXPECT_EQ(sanitize_utf8("a\xFFz"), "a\xEF\xBF\xBDz");
  // Counts characters, not the 4 bytes: a, é and one replacement for FF.
  EXPECT_EQ(utf8_length("a\xC3\xA9\xFF"), 3u);
}

TEST(Utf16, ConvertsBothWaysWithSurrogates) {
  // U+1F600 less 0x10000 is 0xF600; its upper ten bits 0x3D give D83D, its lower ten 0x200 give
  // DE00.
  EXPECT_EQ(utf8_to_utf16("x\xF0\x9F\x98\x80"), (std::u16string{u'x', 0xD83D, 0xDE00}));
  EXPECT_EQ(utf16_to_utf8(std::u16string{0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
  // Lone high and low surrogates become U+FFFD.
  EXPECT_EQ(utf16_to_utf8(std::u16string{0xD83D, u'a', 0xDE00}), "\xEF\xBF\xBD" "a\xEF\xBF\xBD");
}
