// The rule bundle and its selector index.
#include <gtest/gtest.h>

#include "cascade_fixture.h"

namespace {

namespace cc = core_css::cascade;
using Kind = cc::IndexKey::Kind;

// Checks how selectors are sorted into the buckets and ancestor keys that let a cascade skip rules
// early. The first tests pin the small pure functions: which part of a selector becomes its key,
// how an ancestor is hashed, and how that hash sets bits in a filter. The later ones build a whole
// bundle from user-agent, author and shadow text and read back its rule order and index. Positions
// in a bundle are counted from the size of the main sheet, which comes first, so they hold when
// that sheet grows.
std::size_t main_rule_count() { return core_css::parse_stylesheet(cc::ua_main_css()).size(); }

// The key comes from the rightmost compound, where an id beats a class and a class beats a tag,
// wherever they stand: ".a#b" gives id "b". Tags are lowercased ("DIV" to "div") while ids and
// classes keep their case. A trailing combinator is skipped, so "ul >" still gives "ul", and text
// that yields no plain name falls back to Universal with empty text. ::marker and :before override
// even a class, but ::first-line leaves the tag as key.
TEST(CascadeIndex, IndexKeyPrecedence) {
  struct Case {
    const char* selector;
    Kind kind;
    const char* text;
  };
  const Case cases[] = {
      {"DIV.Foo", Kind::Class, "Foo"},
      {"DIV", Kind::Tag, "div"},
      {"div#Main.a", Kind::Id, "Main"},
      {".a#b", Kind::Id, "b"},
      {"p .x.y", Kind::Class, "x"},
      {"ul > li", Kind::Tag, "li"},
      {"ul >", Kind::Tag, "ul"},
      {"*", Kind::Universal, ""},
      {"[href]", Kind::Universal, ""},
      {":hover", Kind::Universal, ""},
      {"svg|rect", Kind::Universal, ""},
      {"a#", Kind::Universal, ""},
      {"> + ~", Kind::Universal, ""},
      {"", Kind::Universal, ""},
      {"li.x::marker", Kind::PseudoElement, ""},
      {"p:before", Kind::PseudoElement, ""},
      {"p::first-line", Kind::Tag, "p"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    const cc::IndexKey key = cc::index_key(c.selector);
    EXPECT_EQ(key.kind, c.kind);
    EXPECT_EQ(key.text, c.text);
  }
}

// Letters, digits, hyphen, underscore and bytes above ASCII may appear in a simple key. Empty text
// and names holding "|" or "." are refused.
TEST(CascadeIndex, SimpleKey) {
  EXPECT_TRUE(cc::simple_key("div"));
  EXPECT_TRUE(cc::simple_key("my-el_2"));
  EXPECT_TRUE(cc::simple_key("\xc3\xa9t\xc3\xa9"));  // été
  EXPECT_FALSE(cc::simple_key(""));
  EXPECT_FALSE(cc::simple_key("svg|rect"));
  EXPECT_FALSE(cc::simple_key("a.b"));
}

TEST(CascadeIndex, AncestorKeyMixesKindAndLowercasedBytes) {
  // mix(w): state = (rotl(state, 5) ^ w) * K, starting at 0: kind, 1, then byte, 1 per byte.
  auto mix = [](std::uint64_t s, std::uint64_t w) { return ((s << 5 | s >> 59) ^ w) * 0x517cc1b727220a95ULL; };
  std::uint64_t expect = mix(mix(0, 1), 1);
  // The cast to an unsigned byte matters where char is signed: a byte above 0x7f would otherwise
  // be sign-extended and change all the upper bits of the word.
  for (char c : std::string("ab")) expect = mix(mix(expect, static_cast<std::uint8_t>(c)), 1);
  EXPECT_EQ(cc::ancestor_key(1, "AB"), expect);
  EXPECT_EQ(cc::ancestor_key(1, "ab"), expect);
  // The kind is hashed first, so a tag and a class of the same name get different keys.
  EXPECT_NE(cc::ancestor_key(0, "ab"), expect);
}

TEST(CascadeIndex, FilterSetsTwoBits) {
  // The key is built from its four fields. Bits 6 and up pick word 3 and the low six bits pick bit
  // 9 in it; bits 38 and up pick word 5 and the six bits from 32 pick bit 17.
  const std::uint64_t key = (std::uint64_t{5} << 38) | (std::uint64_t{17} << 32) | (std::uint64_t{3} << 6) | 9;
  cc::AncestorFilter f;
  EXPECT_FALSE(f.contains(key));
  f.add(key);
  EXPECT_EQ(f.words[3], std::uint64_t{1} << 9);
  EXPECT_EQ(f.words[5], std::uint64_t{1} << 17);
  EXPECT_TRUE(f.contains(key));
  // Only one of the two bits present is not enough.
  cc::AncestorFilter half;
  half.words[3] = std::uint64_t{1} << 9;
  // contains needs both bits, so a clear bit proves that the key was not added. Two set bits prove
  // less, since different keys may have set them.
  EXPECT_FALSE(half.contains(key));
}

// Keys are gathered leftwards from the subject, through descendant and child combinators, and
// gathering ends at a sibling combinator. "x a + b > c" therefore gives only "b", although "x"
// must be an ancestor too: leaving a key out costs speed, not correctness. Pseudo-classes,
// attributes, "*" and "svg|g" add no key, and a repeated name is kept once. The kinds are 0 for a
// tag, 1 for a class and 2 for an id.
TEST(CascadeIndex, RequiredAncestorKeys) {
  auto keys = [](std::initializer_list<std::pair<std::uint8_t, const char*>> list) {
    std::vector<std::uint64_t> out;
    for (auto [k, n] : list) out.push_back(cc::ancestor_key(k, n));
    // The results are compared as sorted vectors, so the expected keys may be listed in any order.
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(cc::required_ancestor_keys("ul li a"), keys({{0, "ul"}, {0, "li"}}));
  EXPECT_EQ(cc::required_ancestor_keys(".A > #b c"), keys({{1, "a"}, {2, "b"}}));
  EXPECT_TRUE(cc::required_ancestor_keys("h1 ~ p").empty());
  EXPECT_TRUE(cc::required_ancestor_keys("a b + c").empty());
  EXPECT_EQ(cc::required_ancestor_keys("x a + b > c"), keys({{0, "b"}}));
  EXPECT_EQ(cc::required_ancestor_keys("div:hover.k[x] *.z p"), keys({{0, "div"}, {1, "k"}, {1, "z"}}));
  EXPECT_TRUE(cc::required_ancestor_keys("* [x] :is(a) p").empty());
  EXPECT_EQ(cc::required_ancestor_keys("ul ul ul"), keys({{0, "ul"}}));
  EXPECT_TRUE(cc::required_ancestor_keys("p").empty());
  EXPECT_TRUE(cc::required_ancestor_keys("svg|g p").empty());
}

TEST(CascadeIndex, BundleOrderAcrossOrigins) {
  const cc::ShadowStyles shadows = {{7, "i { color: red }"}, {9, "   \n"}, {11, "s { color: blue }"}};
  const cc::SheetBundle b = cc::build_sheet_bundle("em { color: green }", true, true, "u { color: pink }", 800.0f,
                                                   shadows);
  const std::size_t m = main_rule_count();
  // After the m main rules come 1 quirk rule, 4 dark rules, 1 extra rule, 1 author rule and 2
  // shadow rules. The blank sheet of shadow 9 adds nothing.
  ASSERT_EQ(b.rules->size(), m + 1 + 4 + 1 + 1 + 2);
  const auto& r = *b.rules;
  EXPECT_EQ(r[m].second.selectors[0], "table");
  EXPECT_EQ(r[m + 1].second.selectors[0], "html");
  EXPECT_EQ(r[m + 4].second.selectors[0], "button");
  EXPECT_EQ(r[m + 5].second.selectors[0], "u");
  // The extra text at m + 5 still counts as user-agent scope, and the author scope starts right
  // after it.
  for (std::size_t i = 0; i <= m + 5; ++i) EXPECT_EQ(r[i].first, core_css::cascade::RuleScope::user_agent());
  EXPECT_EQ(r[m + 6].first, cc::RuleScope::author());
  EXPECT_EQ(r[m + 7].first, cc::RuleScope::shadow(7));
  EXPECT_EQ(r[m + 8].first, cc::RuleScope::shadow(11));
  // Without the flags and with blank extra text only the main sheet and the author rules remain.
  const cc::SheetBundle plain = cc::build_sheet_bundle("em { color: green }", false, false, "  ", 800.0f, {});
  EXPECT_EQ(plain.rules->size(), m + 1);
}

TEST(CascadeIndex, SelectorListGoesToThreeBuckets) {
  const cc::SheetBundle b = cc::build_sheet_bundle("a, .x, #y { color: red }", false, false, "", 800.0f, {});
  // With the flags off and no extra text, the first author rule directly follows the main sheet,
  // so its number equals the main rule count.
  const auto rule = static_cast<std::uint32_t>(main_rule_count());
  const cc::RuleIndex& ix = *b.index;
  ASSERT_TRUE(ix.tags.contains("a"));
  // The main sheet may have its own entries under "a", so the author's entry is looked for at the
  // end of the bucket.
  EXPECT_EQ(ix.tags.at("a").back().rule, rule);
  EXPECT_EQ(ix.tags.at("a").back().selector, 0u);
  ASSERT_EQ(ix.classes.at("x").size(), 1u);
  EXPECT_EQ(ix.classes.at("x")[0].selector, 1u);
  ASSERT_EQ(ix.ids.at("y").size(), 1u);
  EXPECT_EQ(ix.ids.at("y")[0].selector, 2u);
  // Every bucket is in rule order.
  for (const auto& [tag, list] : ix.tags) {
    for (std::size_t i = 1; i < list.size(); ++i) {
      EXPECT_TRUE(list[i - 1].rule < list[i].rule ||
                  (list[i - 1].rule == list[i].rule && list[i - 1].selector < list[i].selector));
    }
  }
  EXPECT_EQ(ix.parsed.size(), ix.specificities.size());
}

TEST(CascadeIndex, PseudoElementCandidates) {
  const cc::SheetBundle b = cc::build_sheet_bundle(
      "::before { content: 'a' } li.x::marker { color: red } p::first-line { color: blue } ul li:after { content: 'b' }",
      false, false, "", 800.0f, {});
  const cc::RuleIndex& ix = *b.index;
  // The four author rules give three candidates, because ::first-line is not kept here. The pseudo
  // buckets hold positions in this vector, not rule numbers.
  ASSERT_EQ(ix.pseudo.size(), 3u);
  EXPECT_EQ(ix.pseudo[0].kind, cc::PseudoKind::Before);
  EXPECT_EQ(ix.pseudo[0].base, "*");
  EXPECT_EQ(ix.pseudo_universal, std::vector<std::uint32_t>{0});
  EXPECT_EQ(ix.pseudo[1].kind, cc::PseudoKind::Marker);
  EXPECT_EQ(ix.pseudo[1].base, "li.x");
  EXPECT_EQ(ix.pseudo_classes.at("x"), std::vector<std::uint32_t>{1});
  EXPECT_EQ(ix.pseudo[2].kind, cc::PseudoKind::After);
  EXPECT_EQ(ix.pseudo[2].base, "ul li");
  EXPECT_EQ(ix.pseudo[2].keys_len, 1u);
  // The ancestor keys of a candidate are a slice of the shared keys array, given by a start and a
  // length.
  EXPECT_EQ(ix.keys[ix.pseudo[2].keys_start], cc::ancestor_key(0, "ul"));
  EXPECT_EQ(ix.pseudo_tags.at("li"), std::vector<std::uint32_t>{2});
  // ::first-line is an ordinary entry under its compound's tag.
  EXPECT_EQ(ix.tags.at("p").back().rule, main_rule_count() + 2);
  // The candidate's specificity counts the pseudo-element.
  EXPECT_EQ(ix.specificities[ix.pseudo[1].parsed], (cc::Specificity{0, 1, 2}));
}

// The node number sits in the low bits and the kind in the high ones. Marker and FirstLetter
// differ only in bit 43 (0x70 against 0x78 in the top byte), so node numbers have to stay below
// that bit for keys to be distinct.
TEST(CascadeIndex, KeysForPseudoElementsPointAtPseudoKeys) {
  EXPECT_EQ(cc::pseudo_key(5, cc::PseudoKind::Before), 0x400000000005u);
  EXPECT_EQ(cc::pseudo_key(5, cc::PseudoKind::After), 0x500000000005u);
  EXPECT_EQ(cc::pseudo_key(5, cc::PseudoKind::Placeholder), 0x600000000005u);
  EXPECT_EQ(cc::pseudo_key(5, cc::PseudoKind::Marker), 0x700000000005u);
  EXPECT_EQ(cc::pseudo_key(5, cc::PseudoKind::FirstLetter), 0x780000000005u);
}

}  // namespace
