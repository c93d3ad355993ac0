/*
 * Covers counter styles from descriptor text to list marker. parse_counter_style turns a block
 * into a CounterStyle and format_counter applies it to a value, falling back to plain decimal when
 * the system cannot represent that value. collect_counter_styles gathers the blocks of a sheet by
 * name, and set_counter_styles installs them as shared state that counter_style_marker reads. A
 * table therefore has to be installed before a marker is asked for.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core_css/counter_style.h"

using namespace core_css::cascade;

namespace {

constexpr std::int64_t MIN64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t MAX64 = std::numeric_limits<std::int64_t>::max();

// Blocks that set no suffix get the default ".", which is why so many expected texts end in one.
std::string fmt(const char* block, std::int64_t v) { return format_counter(parse_counter_style(block), v); }

}  // namespace

TEST(CounterStyle, DescriptorParsing) {
  // Descriptor names match without regard to case, and commas separate symbols unless quoted. The
  // second additive-symbols adds to the first instead of replacing it, and entries without a
  // usable weight, "bad" and "- Z", are dropped.
  CounterStyle s = parse_counter_style(
      " System : FIXED 5 x; symbols: a 'b c' \"d,e\" f,g; additive-symbols: 10 X, 5 V,, bad, +1 "
      "I, - Z; additive-symbols: 2 'T'; prefix: ' ('; suffix: \") \"; range: 1 2; nothing");
  EXPECT_EQ(s.system, "fixed");
  EXPECT_EQ(s.first_value, 5);
  EXPECT_EQ(s.symbols, (std::vector<std::string>{"a", "b c", "d,e", "f", "g"}));
  EXPECT_EQ(s.additive_symbols,
            (std::vector<std::pair<std::int64_t, std::string>>{
                {10, "X"}, {5, "V"}, {1, "I"}, {2, "T"}}));
  EXPECT_EQ(s.prefix, " (");
  EXPECT_EQ(s.suffix, ") ");

  EXPECT_EQ(parse_counter_style("system: fixed").first_value, 1);
  // A lone sign or a number too large for 64 bits leaves the first value at 1.
  EXPECT_EQ(parse_counter_style("system: fixed -").first_value, 1);
  EXPECT_EQ(parse_counter_style("system: fixed 99999999999999999999").first_value, 1);
  EXPECT_EQ(parse_counter_style("system: fixed -3").first_value, -3);
  EXPECT_EQ(parse_counter_style("system: cyclic 4").first_value, 1);
  EXPECT_EQ(parse_counter_style("system: extends decimal").system, "extends");
  EXPECT_EQ(parse_counter_style("system:").system, "");
  CounterStyle d = parse_counter_style("");
  EXPECT_EQ(d.suffix, ".");
  EXPECT_EQ(d.prefix, "");
}

TEST(CounterStyle, Tokens) {
  EXPECT_EQ(counter_token(" 'a b' "), "a b");
  // Quotes are removed when the same mark opens and closes the token; otherwise they are kept as
  // text.
  EXPECT_EQ(counter_token("\"x'"), "\"x'");
  EXPECT_EQ(counter_token("'"), "'");
  // One space after a hex escape belongs to the escape and is swallowed. Of the two spaces in the
  // next case one survives.
  EXPECT_EQ(counter_token("\\41 B"), "AB");
  EXPECT_EQ(counter_token("'\\41  B'"), "A B");
  EXPECT_EQ(counter_token("\\1F600"), "\xF0\x9F\x98\x80");
  // An escape takes at most six hex digits, so 000041 gives A and the last 1 is plain text.
  EXPECT_EQ(counter_token("\\0000411"), "A1");
  // Surrogates and numbers above 10FFFF are no characters; the escape yields nothing and the text
  // after it is kept.
  EXPECT_EQ(counter_token("\\D800x"), "x");
  EXPECT_EQ(counter_token("\\110000x"), "x");
  EXPECT_EQ(counter_token("a\\;b\\"), "a;b");
  // The backslash applies to the whole two-byte character; taking one byte would split the UTF-8
  // sequence.
  EXPECT_EQ(counter_token("\\\xC3\xA9"), "\xC3\xA9");
  EXPECT_EQ(counter_token("  unquoted  "), "unquoted");
}

TEST(CounterStyle, Systems) {
  // Without a system descriptor the symbols go unused and the value prints as decimal.
  EXPECT_EQ(fmt("symbols: a b c", 3), "3.");
  const char* cyc = "system: cyclic; symbols: a b c; suffix: ''";
  EXPECT_EQ(fmt(cyc, 1), "a");
  EXPECT_EQ(fmt(cyc, 3), "c");
  EXPECT_EQ(fmt(cyc, 4), "a");
  // The index is (value - 1) modulo 3 and must not be negative: 0 gives -1, which wraps to 2 and
  // so to c.
  EXPECT_EQ(fmt(cyc, 0), "c");
  EXPECT_EQ(fmt(cyc, -1), "b");
  const char* fixed = "system: fixed 5; symbols: a b c";
  EXPECT_EQ(fmt(fixed, 5), "a.");
  EXPECT_EQ(fmt(fixed, 7), "c.");
  // Three symbols starting at 5 cover 5 to 7. Values outside fall back to decimal but keep the
  // suffix.
  EXPECT_EQ(fmt(fixed, 4), "4.");
  EXPECT_EQ(fmt(fixed, 8), "8.");
  const char* num = "system: numeric; symbols: '0' '1' '2' '3' '4' '5' '6' '7' '8' '9'";
  EXPECT_EQ(fmt(num, 0), "0.");
  EXPECT_EQ(fmt(num, 42), "42.");
  EXPECT_EQ(fmt(num, -42), "42.");
  const char* alpha = "system: alphabetic; symbols: a b";
  EXPECT_EQ(fmt(alpha, 1), "a.");
  EXPECT_EQ(fmt(alpha, 2), "b.");
  // Alphabetic numbering has no zero digit: after a and b comes aa, and 0 itself falls back to
  // decimal.
  EXPECT_EQ(fmt(alpha, 3), "aa.");
  EXPECT_EQ(fmt(alpha, 4), "ab.");
  EXPECT_EQ(fmt(alpha, 0), "0.");
  const char* sym = "system: symbolic; symbols: '*' '+'";
  // The symbol is chosen by (3 - 1) modulo 2 = 0 and repeated 3 / 2 rounded up, so twice.
  EXPECT_EQ(fmt(sym, 3), "**.");
  EXPECT_EQ(fmt(sym, 4), "++.");
  EXPECT_EQ(fmt(sym, 0), "0.");
  EXPECT_EQ(fmt("system: additive; additive-symbols: 5 V, 1 I", 7), "VII.");
  EXPECT_EQ(fmt("system: additive; additive-symbols: 5 V, 2 T", 7), "VT.");
  // Weights are taken greedily: 5 leaves 1, which 2 cannot fill. Three times 2 would fit but is
  // not tried, so decimal is used.
  EXPECT_EQ(fmt("system: additive; additive-symbols: 5 V, 2 T", 6), "6.");
  EXPECT_EQ(fmt("system: additive; additive-symbols: 5 V, 2 T; prefix: '['; suffix: ']'", 0), "[]");
  EXPECT_EQ(fmt("system: additive; additive-symbols: 1 I, 5 V", 7), "IIIIIII.");
  EXPECT_EQ(fmt("system: additive; additive-symbols: 0 Z, -1 N, 1 I", 2), "II.");
  EXPECT_EQ(fmt("system: additive; additive-symbols: 1 I", -2), "-2.");
  EXPECT_EQ(fmt("system: bogus; symbols: a b", -7), "-7.");
}

TEST(CounterStyle, RepresentationCapsFallBackToDecimal) {
  const char* sym = "system: symbolic; symbols: x; suffix: ''";
  EXPECT_EQ(fmt(sym, 60), std::string(60, 'x'));
  // Sixty repetitions are the limit. The cap keeps a huge counter value from building a huge
  // string.
  EXPECT_EQ(fmt(sym, 61), "61");
  EXPECT_EQ(fmt(sym, MAX64), std::to_string(MAX64));
  const char* add = "system: additive; additive-symbols: 1 I; suffix: ''";
  EXPECT_EQ(fmt(add, 60), std::string(60, 'I'));
  EXPECT_EQ(fmt(add, 61), "61");
  EXPECT_EQ(fmt(add, MAX64), std::to_string(MAX64));
  // An empty symbol must not make a huge repetition cheap.
  EXPECT_EQ(fmt("system: additive; additive-symbols: 1 ''; suffix: ''", MAX64), std::to_string(MAX64));
  // Code points: 20 binary digits of a 60-character symbol exceed 1,000.
  std::string big(60, 'y');
  std::string bin = "system: numeric; suffix: ''; symbols: '" + big + "' z";
  // 3 is binary 11, so the second symbol appears twice and the long one not at all.
  EXPECT_EQ(fmt(bin.c_str(), 3), "zz");
  // 1 << 20 is a one followed by 20 zeros, and 20 * 60 = 1200 code points pass the limit.
  EXPECT_EQ(fmt(bin.c_str(), 1 << 20), std::to_string(1 << 20));
  std::string huge = "system: cyclic; suffix: ''; symbols: '" + std::string(1001, 'w') + "'";
  EXPECT_EQ(fmt(huge.c_str(), 1), "1");
}

TEST(CounterStyle, ExtremeValuesUseCheckedArithmetic) {
  const char* cyc = "system: cyclic; symbols: a b c; suffix: ''";
  // MIN64 = 1 (mod 3) and MAX64 = 1 (mod 3): v - 1 = 0 (mod 3) gives the first
  // symbol, and MIN64 - 1 must not wrap.
  EXPECT_EQ(fmt(cyc, MIN64), "a");
  EXPECT_EQ(fmt(cyc, MAX64), "a");
  // Subtracting the first value, -5, from MAX64 would overflow, as would MIN64 minus 5 below. Both
  // must end as out of range.
  EXPECT_EQ(fmt("system: fixed -5; symbols: a", MAX64), std::to_string(MAX64) + ".");
  EXPECT_EQ(fmt("system: fixed 5; symbols: a", MIN64), std::to_string(MIN64) + ".");
  // The magnitude of MIN64 is 2^63, one more than a signed 64-bit integer holds; in binary it is a
  // one and 63 zeros.
  EXPECT_EQ(fmt("system: numeric; symbols: 0 1; suffix: ''", MIN64), "1" + std::string(63, '0'));
  const char* num10 = "system: numeric; symbols: 0 1 2 3 4 5 6 7 8 9; suffix: ''";
  EXPECT_EQ(fmt(num10, MIN64), "9223372036854775808");
  // With two letters, 63 places cover 2^63 - 1 up to 2^64 - 2, so MAX64 is the smallest value that
  // needs 63.
  EXPECT_EQ(fmt("system: alphabetic; symbols: a b; suffix: ''", MAX64).size(), 63u);
  EXPECT_EQ(fmt("system: symbolic; symbols: a b", MIN64), std::to_string(MIN64) + ".");
}

TEST(CounterStyle, CollectAndMarker) {
  // The at-keyword matches in either case, the rule without a name is skipped, and the later x
  // replaces the earlier one.
  auto map = collect_counter_styles(
      "@COUNTER-STYLE Thumbs { system: cyclic; symbols: A; suffix: ' ' }\n"
      "@counter-style   x{symbols: a}\n@counter-style {system: cyclic}\n"
      "@counter-style x { system: cyclic; symbols: '{' }");
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("Thumbs").symbols, (std::vector<std::string>{"A"}));
  // Braces are counted without regard to quotes: the last block runs to the end.
  EXPECT_EQ(map.at("x").symbols, (std::vector<std::string>{"{", "}"}));
  // A block still open at the end of the text is kept, but a name with no block gives no style.
  auto open = collect_counter_styles("@counter-style y { system: cyclic; symbols: q");
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open.at("y").symbols, (std::vector<std::string>{"q"}));
  EXPECT_TRUE(collect_counter_styles("@counter-style z").empty());

  // The map is moved away here, so checks on its contents have to come first.
  set_counter_styles(std::move(map));
  EXPECT_EQ(counter_style_marker("Thumbs", 2), "A ");
  // Style names are compared with case, and an unknown name gives nullopt rather than a decimal
  // marker.
  EXPECT_EQ(counter_style_marker("thumbs", 2), std::nullopt);
  EXPECT_EQ(counter_style_marker("nope", 1), std::nullopt);
  // Installing an empty table also keeps these styles from reaching tests that run later in the
  // same process.
  set_counter_styles({});
  EXPECT_EQ(counter_style_marker("Thumbs", 2), std::nullopt);
}
