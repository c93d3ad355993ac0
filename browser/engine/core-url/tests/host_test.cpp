/*
 * Checks host parsing by turning a host string into a Host and comparing its serialised text, with
 * "FAIL" standing for a refused input. The tables reach Host::parse through two small helpers that
 * differ only in its second argument, so the same input can be tried under the special and the
 * not-special rules. Other tests call the IPv4 and IPv6 number parsers directly, to see values
 * that the serialised form hides. The last two tests cover the percent encoding and decoding
 * functions on their own.
 */
#include "core_url/host.h"

#include <gtest/gtest.h>

#include "core_url/percent.h"

namespace {

using core_url::host::Host;
namespace host = core_url::host;
using core_url::percent::EncodeSet;

// Passes false for "not special", which selects the rules that decode, map to lower case and look
// for IPv4 numbers.
std::string special(std::string_view input) {
  auto h = Host::parse(input, false);
  return h ? h->serialize() : "FAIL";
}

// Passes true for "not special": text outside brackets is percent-encoded but otherwise kept as
// written.
std::string opaque(std::string_view input) {
  auto h = Host::parse(input, true);
  return h ? h->serialize() : "FAIL";
}

TEST(HostParse, SpecialDomainsTable) {
  // Some literals are split, as in "a\xC2\xAD" "b", because "b" is a hex digit and would be read
  // as part of the escape. The Punycode rows can be worked by hand: U+00FC alone gives the delta
  // (252 - 128) * 1 = 124, written "tda"; after an "a" it is (252 - 128) * 2 + 1 = 249, written
  // "eha".
  const std::pair<const char*, const char*> cases[] = {
      {"AB.CD", "ab.cd"},
      {"%41b", "ab"},
      {"a%FFb", "FAIL"},                        // decodes to U+FFFD
      {"\xEF\xBC\xA1\xEF\xBC\xA2", "ab"},       // fullwidth A, B
      {"a\xE3\x80\x82" "b", "a.b"},             // U+3002 separates labels
      {"a\xEF\xBD\xA1" "b", "a.b"},             // U+FF61
      {"\xC3\xBC", "xn--tda"},                  // u with diaeresis
      {"a\xC3\xBC", "xn--a-eha"},
      {"x.\xC3\x9C.y", "x.xn--tda.y"},          // upper case is lower-cased first
      {"a\xC2\xAD" "b", "ab"},                  // soft hyphen removed
      {"\xC2\xAD", "FAIL"},                     // maps to nothing
      {"a\xE2\x80\x8B" "b", "ab"},              // zero width space removed
      {"\xF0\x9D\x90\x80" "b", "ab"},           // U+1D400 mathematical bold A
      {"\xF0\x9D\x90\x9A", "a"},                // U+1D41A mathematical bold small a
      {"x\xF0\x9D\x9F\x8F", "x1"},              // U+1D7CF mathematical bold digit one
      {"a\xC2\xA0" "b", "FAIL"},                // no-break space is fatal
      {"a\xE3\x80\x80" "b", "FAIL"},            // ideographic space
      {"a\xEF\xB7\x90", "FAIL"},                // U+FDD0
      {"a\xEF\xBF\xBE", "FAIL"},                // U+FFFE
      {"a\xF0\x9F\xBF\xBF", "FAIL"},            // U+1FFFF
      {"a\xF4\x8F\xBF\xBE", "FAIL"},            // U+10FFFE
      {"", "FAIL"},
      {"a b", "FAIL"},
      {"a%20b", "FAIL"},                        // forbidden after decoding
      {"a%25b", "FAIL"},                        // "%" is a forbidden domain code point
      {"a<b", "FAIL"},
      {"a\x7f", "FAIL"},
      {"a.b", "a.b"},
      {"xn--abc", "xn--abc"},                   // not validated
  };
  // The helper returns a std::string, so the comparison is by content and not by pointer.
  for (const auto& [input, expected] : cases) EXPECT_EQ(special(input), expected) << input;
}

TEST(HostParse, PunycodeOverflowFailsTheHost) {
  // The label's first delta, (0x10FFFD - 128) * 4001, does not fit in 32 bits.
  std::string label(4000, 'a');
  // This code point lies just below U+10FFFE, which the table above refuses for itself, so a
  // failure here has to come from the delta.
  label += "\xF4\x8F\xBF\xBD";  // U+10FFFD
  EXPECT_EQ(special(label), "FAIL");
  // One label that cannot be encoded fails the whole host, even between two good labels.
  EXPECT_EQ(special("x." + label + ".y"), "FAIL");
  // With 3000 letters the delta starts from 1113981 * 3001 = 3343056981, which fits in 32 unsigned
  // bits but not in 31, so the arithmetic must stay unsigned.
  std::string fits(3000, 'a');
  fits += "\xF4\x8F\xBF\xBD";
  EXPECT_TRUE(special(fits).starts_with("xn--"));
}

TEST(HostParse, Ipv4Table) {
  // The last number fills all the bytes that are left: in "1.256" it covers three, and 256 is
  // 0.1.0, giving 1.0.1.0. A name whose last part is numeric must be a valid address, so "foo.123"
  // fails while "123.foo" stays a domain.
  const std::pair<const char*, const char*> cases[] = {
      {"0x7f.1", "127.0.0.1"},
      {"1.2.3.4.", "1.2.3.4"},
      {"1.256", "1.0.1.0"},
      {"256.1.1.1", "FAIL"},
      {"1.2.3.4..", "1.2.3.4.."},       // the last part is empty twice: a domain
      {"4294967295", "255.255.255.255"},
      {"4294967296", "FAIL"},
      {"09", "FAIL"},
      {"a.09", "FAIL"},
      {"a.0x", "FAIL"},                 // "0x" alone is the number 0: ends in a number
      {"0x", "0.0.0.0"},
      {"a.b", "a.b"},
      {"0x100000000", "FAIL"},
      {"0xffffffffffffffffffff", "FAIL"},  // saturates, then too large
      {"010.0x10.1", "8.16.0.1"},
      {"1.2.3.4..", "1.2.3.4.."},       // the last part is empty twice: a domain
      {"1..2", "FAIL"},
      {"foo.123", "FAIL"},
      {"123.foo", "123.foo"},
      {"foo.", "foo."},
      {".", "."},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(special(input), expected) << input;
}

TEST(HostParse, Ipv4NumberRadixAndSaturation) {
  // Nothing follows the prefix, and that counts as zero, not as an error.
  auto zero = host::parse_ipv4_number("0x");
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->value, 0u);
  EXPECT_TRUE(zero->radix_prefix);
  auto octal = host::parse_ipv4_number("017");
  ASSERT_TRUE(octal);
  EXPECT_EQ(octal->value, 15u);
  EXPECT_TRUE(octal->radix_prefix);
  auto decimal = host::parse_ipv4_number("0");
  ASSERT_TRUE(decimal);
  EXPECT_FALSE(decimal->radix_prefix);
  // The value sticks at the maximum instead of wrapping; a wrapped value could land in range and
  // pass for a valid address.
  auto huge = host::parse_ipv4_number("99999999999999999999999999");
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->value, UINT64_MAX);
  EXPECT_FALSE(host::parse_ipv4_number("").has_value());
  EXPECT_FALSE(host::parse_ipv4_number("0x1g").has_value());
  EXPECT_FALSE(host::parse_ipv4_number("08").has_value());
  // The first part goes into the highest byte.
  EXPECT_EQ(host::parse_ipv4("1.2.3.4"), 0x01020304u);
  EXPECT_FALSE(host::parse_ipv4(".").has_value());
  EXPECT_FALSE(host::parse_ipv4("").has_value());
  // One trailing dot is ignored, so the part examined is "1"; for "." the part left after that is
  // empty and is no number.
  EXPECT_TRUE(host::ends_in_a_number("a.1."));
  EXPECT_FALSE(host::ends_in_a_number("."));
  EXPECT_FALSE(host::ends_in_a_number("a.b"));
}

TEST(HostParse, Ipv6Table) {
  // Only the longest run of zero pieces is shortened, and the first one wins a tie, as in
  // "[1::2:0:0:3:4]". A dotted tail takes two pieces: 1.2 becomes 1 * 256 + 2 = 0x102. That is why
  // it fails after seven pieces, where only one is left.
  const std::pair<const char*, const char*> cases[] = {
      {"[::1]", "[::1]"},
      {"[1:0:0:2:0:0:0:3]", "[1:0:0:2::3]"},
      {"[1:0:0:2:0:0:3:4]", "[1::2:0:0:3:4]"},
      {"[0:1:0:1:0:1:0:1]", "[0:1:0:1:0:1:0:1]"},
      {"[1:2:3:4:5:6:0:7]", "[1:2:3:4:5:6:0:7]"},  // a single zero is never compressed
      {"[::ffff:1.2.3.4]", "[::ffff:102:304]"},
      {"[0:0:0:0:0:0:0:0]", "[::]"},
      {"[1::]", "[1::]"},
      {"[ABCD::EF]", "[abcd::ef]"},
      {"[1:2:3:4:5:6:7:8:9]", "FAIL"},
      {"[::1.2.3]", "FAIL"},
      {"[::1.2.3.4.5]", "FAIL"},
      {"[::01.2.3.4]", "FAIL"},
      {"[::256.2.3.4]", "FAIL"},
      {"[1:2:3:4:5:6:7:1.2.3.4]", "FAIL"},
      {"[1::2::3]", "FAIL"},
      {"[:1]", "FAIL"},
      {"[1:]", "FAIL"},
      {"[12345::]", "FAIL"},
      {"[1:2:3:4:5:6:7]", "FAIL"},
      {"[::1", "FAIL"},
      {"[", "FAIL"},
      {"[]", "FAIL"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(special(input), expected) << input;
    // Brackets mean IPv6 under both rule sets, so one expected value serves for both.
    EXPECT_EQ(opaque(input), expected) << input << " (not special)";
  }
  auto pieces = host::parse_ipv6("::1");
  ASSERT_TRUE(pieces);
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(*pieces, (std::array<std::uint16_t, 8>{0, 0, 0, 0, 0, 0, 0, 1}));
  auto tail = host::parse_ipv6("::ffff:1.2.3.4");
  ASSERT_TRUE(tail);
  EXPECT_EQ(*tail, (std::array<std::uint16_t, 8>{0, 0, 0, 0, 0, 0xffff, 0x0102, 0x0304}));
}

TEST(HostParse, OpaqueHosts) {
  // An empty host is accepted here, though the special rules refuse it.
  auto empty = Host::parse("", true);
  ASSERT_TRUE(empty);
  // Checks the kind as well as the text, because host::Empty also serialises to "".
  EXPECT_TRUE(empty->is<host::Opaque>());
  EXPECT_EQ(empty->serialize(), "");
  EXPECT_EQ(opaque("a b"), "FAIL");
  EXPECT_EQ(opaque("a^b"), "FAIL");
  EXPECT_EQ(opaque("a|b"), "FAIL");
  EXPECT_EQ(opaque("\xC3\xA9"), "%C3%A9");
  EXPECT_EQ(opaque("AB%zz"), "AB%zz");  // kept as written, no lower-casing
}

TEST(HostSerialize, FormsAndEmpty) {
  // These hosts are built directly, so the serialiser is tested without the parser.
  EXPECT_EQ(Host{host::Empty{}}.serialize(), "");
  EXPECT_EQ(Host{host::Ipv4{0x7f000001}}.serialize(), "127.0.0.1");
  EXPECT_EQ((Host{host::Ipv6{{1, 0, 0, 2, 0, 0, 0, 3}}}.serialize()), "[1:0:0:2::3]");
}

TEST(Percent, EncodeSetsTable) {
  struct Case {
    char32_t cp;
    EncodeSet set;
    const char* expected;
  };
  // Several characters appear under two sets to pin down the border between them: "#" is kept in a
  // fragment but escaped in a query. Beyond ASCII the UTF-8 bytes are escaped one by one, so
  // U+1F600 gives four escapes.
  const Case cases[] = {
      {' ', EncodeSet::C0Control, " "},       {0x1F, EncodeSet::C0Control, "%1F"},
      {0x7F, EncodeSet::C0Control, "%7F"},    {0xE9, EncodeSet::C0Control, "%C3%A9"},
      {'`', EncodeSet::Fragment, "%60"},      {'#', EncodeSet::Fragment, "#"},
      {'#', EncodeSet::Query, "%23"},         {'\'', EncodeSet::Query, "'"},
      {'\'', EncodeSet::SpecialQuery, "%27"}, {'^', EncodeSet::Path, "%5E"},
      {'?', EncodeSet::Path, "%3F"},          {'{', EncodeSet::Path, "%7B"},
      {'`', EncodeSet::Query, "`"},           {'|', EncodeSet::Path, "|"},
      {'|', EncodeSet::Userinfo, "%7C"},      {':', EncodeSet::Userinfo, "%3A"},
      {'@', EncodeSet::Userinfo, "%40"},      {'a', EncodeSet::Userinfo, "a"},
      {0x1F600, EncodeSet::Fragment, "%F0%9F%98%80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(core_url::percent::percent_encode_char(c.cp, c.set), c.expected)
        << std::hex << static_cast<unsigned>(c.cp) << " set " << static_cast<int>(c.set);
  }
}

TEST(Percent, DecodeKeepsIncompleteEscapes) {
  using core_url::percent::percent_decode;
  EXPECT_EQ(percent_decode("%41%62c"), "Abc");
  EXPECT_EQ(percent_decode("%4"), "%4");
  EXPECT_EQ(percent_decode("%"), "%");
  EXPECT_EQ(percent_decode("%zz%2"), "%zz%2");
  // The result is a raw byte and need not be valid UTF-8, so callers have to deal with that
  // themselves.
  EXPECT_EQ(percent_decode("%ff"), "\xff");
  // The first "%" is followed by "%4", not by two hex digits, so it is kept and scanning goes on
  // at the next character, which does start an escape.
  EXPECT_EQ(percent_decode("%%41"), "%A");
}

}  // namespace
