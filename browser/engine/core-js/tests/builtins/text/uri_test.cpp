// Percent-encoding and decoding over UTF-8 bytes.
#include <gtest/gtest.h>

#include <string>

#include "core_js/builtins/uri.h"

namespace core_js::vm {
namespace {

// Checks percent-encoding of UTF-8 text byte by byte, so é becomes two escapes, and decoding that
// never fails. `KeepReserved` decides whether characters such as `&` and `/` stay readable; the
// percent sign is escaped in both modes, and the round trip at the end relies on that.
TEST(UriEncode, Table) {
  struct Case {
    std::string_view text;
    KeepReserved keep;
    std::string_view expected;
  } cases[] = {
      {"a b&c/d", KeepReserved::No, "a%20b%26c%2Fd"},
      {"a b&c/d", KeepReserved::Yes, "a%20b&c/d"},
      {"-_.!~*'()", KeepReserved::No, "-_.!~*'()"},
      {"#", KeepReserved::No, "%23"},
      {"#$&+,/:;=?@", KeepReserved::Yes, "#$&+,/:;=?@"},
      {"#$&+,/:;=?@", KeepReserved::No, "%23%24%26%2B%2C%2F%3A%3B%3D%3F%40"},
      {"\xC3\xA9", KeepReserved::No, "%C3%A9"},
      {"\xF0\x9F\x98\x80", KeepReserved::Yes, "%F0%9F%98%80"},
      {"%[]", KeepReserved::Yes, "%25%5B%5D"},
      {std::string_view("\0", 1), KeepReserved::Yes, "%00"},
  };
  for (const Case& c : cases) EXPECT_EQ(uri_encode(c.text, c.keep), c.expected) << c.text;
}

// Malformed escapes stay as text, while bytes that are not valid UTF-8 become U+FFFD. In
// `%E0%A4%A` the two decoded bytes form one cut-off sequence and give one replacement, then `%A`
// is kept. Decoding runs once: `%%41` gives `%A`.
TEST(UriDecode, Table) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {"%41%42", "AB"},
      {"%4", "%4"},
      {"%zz", "%zz"},
      {"100%", "100%"},
      {"%C3%A9", "\xC3\xA9"},
      {"%c3%a9", "\xC3\xA9"},
      {"%C3", "\xEF\xBF\xBD"},
      {"%+4", "%+4"},
      {"%2F", "/"},
      {"%E0%A4%A", "\xEF\xBF\xBD%A"},
      {"%FF%41", "\xEF\xBF\xBD" "A"},
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate
      {"a+b", "a+b"},
      {"%%41", "%A"},
  };
  for (const Case& c : cases) EXPECT_EQ(uri_decode(c.text), c.expected) << c.text;
}

TEST(UriRoundTrip, EncodingThenDecodingGivesTheTextBack) {
  // The last text already looks encoded; it survives because its percent signs become `%25` first.
  std::string_view texts[] = {"", "plain", "a b&c/d?x=1#f", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "%41 100%"};
  for (std::string_view t : texts) {
    EXPECT_EQ(uri_decode(uri_encode(t, KeepReserved::No)), t);
    EXPECT_EQ(uri_decode(uri_encode(t, KeepReserved::Yes)), t);
  }
}

}  // namespace
}  // namespace core_js::vm
