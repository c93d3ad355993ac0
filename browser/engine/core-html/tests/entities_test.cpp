/*
 * Checks character references from the table up to the tokenizer. The first tests call the named
 * table, its lookup and the numeric conversion directly. The last two push small inputs through
 * the tokenizer, using text_of and attr_of to pull out the decoded text or attribute value. They
 * are kept apart because the same reference can decode differently in text and in an attribute.
 * Most expectations are rows of input and result, so a new case is usually one more row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_html/entities.h"
#include "core_html/tokenizer.h"

namespace {

using core_html::entities::lookup;
using core_html::entities::named_table;
using core_html::entities::numeric_to_char;
namespace tk = core_html::tokenizer;

TEST(NamedTable, ShapeAndOrder) {
  auto table = named_table();
  ASSERT_EQ(table.size(), 2231u);
  std::size_t legacy = 0;
  std::size_t two_code_points = 0;
  std::size_t longest = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i > 0) {
      // Strictly less, so the names are sorted by bytes and no name occurs twice.
      EXPECT_LT(table[i - 1].name, table[i].name) << table[i].name;
    }
    // Names without a closing semicolon are counted apart, because they may be matched without
    // one.
    if (table[i].name.back() != ';') ++legacy;
    // Count code points: UTF-8 lead bytes.
    std::size_t cps = 0;
    // Continuation bytes have the form 10xxxxxx and are skipped. E2 AA A1 CC B8 has the lead bytes
    // E2 and CC, which makes two code points.
    for (unsigned char b : table[i].value) cps += (b & 0xC0) != 0x80;
    if (cps == 2) ++two_code_points;
    longest = std::max(longest, table[i].name.size());
  }
  EXPECT_EQ(legacy, 106u);
  EXPECT_EQ(two_code_points, 93u);
  EXPECT_EQ(longest, core_html::entities::MAX_NAME_LENGTH);
}

TEST(NamedTable, Lookup) {
  EXPECT_EQ(lookup("amp;"), "&");
  EXPECT_EQ(lookup("amp"), "&");
  EXPECT_EQ(lookup("AMP;"), "&");
  // Lookup is exact. Case counts, so AMP; is found and Amp; is not, and neither a prefix such as
  // am nor a name with an extra character matches.
  EXPECT_EQ(lookup("Amp;"), std::nullopt);
  EXPECT_EQ(lookup("AElig"), "\xC3\x86");
  EXPECT_EQ(lookup("fjlig;"), "fj");
  EXPECT_EQ(lookup("CounterClockwiseContourIntegral;"), "\xE2\x88\xB3");
  EXPECT_EQ(lookup("NotNestedLessLess;"), "\xE2\xAA\xA1\xCC\xB8");
  EXPECT_EQ(lookup("zwnj;"), "\xE2\x80\x8C");
  EXPECT_EQ(lookup(""), std::nullopt);
  EXPECT_EQ(lookup("am"), std::nullopt);
  EXPECT_EQ(lookup("amp;;"), std::nullopt);
  for (const auto& row : named_table()) EXPECT_EQ(lookup(row.name), row.value) << row.name;
}

TEST(NumericToChar, Table) {
  struct Row {
    std::uint32_t code;
    char32_t expected;
    const char* error;  // nullptr: none recorded
  };
  // Codes that cannot be characters become U+FFFD, while controls and noncharacters are kept and
  // only reported. 0x80 and 0x9F are remapped with no error recorded, but 0x81 stays as it is and
  // is reported.
  const Row rows[] = {
      {0, 0xFFFD, "null-character-reference"},
      {0xD800, 0xFFFD, "surrogate-character-reference"},
      {0xDFFF, 0xFFFD, "surrogate-character-reference"},
      {0x110000, 0xFFFD, "character-reference-outside-unicode-range"},
      {0xFFFFFFFF, 0xFFFD, "character-reference-outside-unicode-range"},
      {0x80, 0x20AC, nullptr},
      {0x9F, 0x0178, nullptr},
      {0x81, 0x81, "control-character-reference"},
      {0x9D, 0x9D, "control-character-reference"},
      {0x01, 0x01, "control-character-reference"},
      {0x0D, 0x0D, "control-character-reference"},
      {0x7F, 0x7F, "control-character-reference"},
      {0x09, 0x09, nullptr},
      {0x0A, 0x0A, nullptr},
      {0x0C, 0x0C, nullptr},
      {0xFDD0, 0xFDD0, "noncharacter-character-reference"},
      {0xFFFF, 0xFFFF, "noncharacter-character-reference"},
      {0x10FFFE, 0x10FFFE, "noncharacter-character-reference"},
      {0x41, 0x41, nullptr},
      {0x10FFFD, 0x10FFFD, nullptr},
  };
  for (const Row& r : rows) {
    std::vector<std::string_view> errors;
    EXPECT_EQ(numeric_to_char(r.code, errors), r.expected) << r.code;
    if (r.error) {
      // Fatal on purpose, since the next line reads errors[0].
      ASSERT_EQ(errors.size(), 1u) << r.code;
      EXPECT_EQ(errors[0], r.error);
    } else {
      EXPECT_TRUE(errors.empty()) << r.code;
    }
  }
}

// Text of the single Character token of `input` tokenized in the data state.
std::string text_of(std::string_view input) {
  auto tokens = tk::tokenize(input);
  std::string out;
  for (const auto& t : tokens) {
    if (auto* c = std::get_if<tk::Character>(&t)) out += c->text;
  }
  return out;
}

// Value of attribute "a" of the first start tag.
std::string attr_of(std::string_view value_markup) {
  // The caller supplies the quotes, so quoted and unquoted values share this helper. The checked
  // at() and std::get throw if no start tag or attribute came out.
  auto tokens = tk::tokenize("<x a=" + std::string(value_markup) + ">");
  auto& tag = std::get<tk::StartTag>(tokens.at(0));
  return tag.attrs.at(0).value;
}

struct RefCase {
  const char* in;
  const char* out;
};

TEST(CharacterReferences, InText) {
  // The longest matching name wins: &notin; is one character, but in &notit; only &not matches and
  // "it;" stays as text. A name listed only with its semicolon stays literal without it.
  const RefCase cases[] = {
      {"&notit;", "\xC2\xAC" "it;"},
      {"&notin;", "\xE2\x88\x89"},
      {"&amp=", "&="},
      {"&AMP;", "&"},
      {"&Amp;", "&Amp;"},
      {"&#0;", "\xEF\xBF\xBD"},
      {"&#xD800;", "\xEF\xBF\xBD"},
      {"&#x110000;", "\xEF\xBF\xBD"},
      {"&#128;", "\xE2\x82\xAC"},
      {"&#1;", "\x01"},
      {"&#xFFFF;", "\xEF\xBF\xBF"},
      {"&#;", "&#;"},
      {"&#x;", "&#x;"},
      {"&#X;", "&#X;"},
      {"&#65", "A"},
      {"&#x41x", "Ax"},
      {"&#0000000000000000000000065;", "A"},
      {"&", "&"},
      {"a&", "a&"},
      {"& b", "& b"},
      {"&unknown;", "&unknown;"},
      {"&ampamp;", "&amp;"},
      {"&fjlig;", "fj"},
      {"&CounterClockwiseContourIntegral;", "\xE2\x88\xB3"},
      {"&CounterClockwiseContourIntegral", "&CounterClockwiseContourIntegral"},
      {"&lt&gt", "<>"},
  };
  for (const RefCase& c : cases) EXPECT_EQ(text_of(c.in), c.out) << c.in;
  // A hundred digits overflow any built-in integer. The result must still be U+FFFD, not the
  // character some wrapped value happens to name.
  EXPECT_EQ(text_of("&#" + std::string(100, '9') + ";"), "\xEF\xBF\xBD");
  EXPECT_EQ(text_of("&#x" + std::string(100, 'f') + ";"), "\xEF\xBF\xBD");
}

TEST(CharacterReferences, InAttributeValues) {
  // In an attribute, a name without a semicolon stays literal when "=", a letter or a digit
  // follows: &ampx is kept, while &amp- gives "&-". With the semicolon it decodes whatever
  // follows. So &notit; is unchanged here, though it is split in text.
  const RefCase cases[] = {
      {"\"&amp=\"", "&amp="},
      {"\"&amp;=\"", "&="},
      {"\"&ampx\"", "&ampx"},
      {"\"&amp1\"", "&amp1"},
      {"\"&amp-\"", "&-"},
      {"\"&amp\"", "&"},
      {"&amp", "&"},
      {"&notit;", "&notit;"},
      {"'&lt;&gt'", "<>"},
      {"\"&#x26;\"", "&"},
      {"\"&\"", "&"},
      {"\"&unknown;\"", "&unknown;"},
  };
  for (const RefCase& c : cases) EXPECT_EQ(attr_of(c.in), c.out) << c.in;
}

}  // namespace
