/*
 * Checks how cosmetic filter lines are read, which key a selector is filed under, and which
 * selectors a page receives. Tests parse a small literal list with rules_of, then inspect the
 * parsed containers or ask for the selectors of a host with given classes, ids and tag names. Most
 * expectations go through chosen, which sorts, so they say nothing about order; the test about
 * duplicates calls for_document directly because order and repeats are part of its result. The key
 * tests matter to the selection tests: a keyed selector from a generic line appears only when the
 * page reports a matching name.
 */
#include "core_adblock/cosmetic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace core_adblock::cosmetic;

CosmeticRules rules_of(std::string list) { return CosmeticRules::from_lists(std::vector<std::string>{std::move(list)}); }

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

using Names = std::vector<std::string>;

// Sorting is by byte, so "." comes before ":", then capitals, "[" and small letters. Expected
// lists not passed through sorted must be written in that order, as in {":root .x", "AMP-AD"}.
std::vector<std::string> chosen(const CosmeticRules& r, const char* host, Names classes = {}, Names ids = {},
                                Names tags = {}) {
  return sorted(r.for_document(host, classes, ids, tags).selectors);
}

TEST(CosmeticRead, CountsAndRefusals) {
  // This pair pins the length limit from both sides: 512 bytes is kept, and the same selector with
  // one more "b", 513 bytes, is refused.
  const std::string long_selector = "." + std::string(511, 'a');  // 512 bytes
  CosmeticRules r = rules_of(
      "! comment\n[header]\n##\n##   \n" + ("##" + long_selector + "\n") + ("##" + long_selector + "b\n") +
      "##.a{x}\n##.b;\n##.c}\n##div:has-text(ad)\n##a /* c */\n##div:xpath(//a)\n##div:style(x)\n"
      "##div:matches-css(a)\n##div:min-text-length(3)\n##div:watch-attr(a)\n##div:remove()\n"
      "##div:upward(2)\n##div:nth-ancestor(2)\n##div:matches-path(/a)\n"
      "##div:has(> a.ad)\n#@#.generic-exception\nx.com#?#div\n||network.rule^\n");
  // The 512-byte selector, ":has(" and the generic exception line.
  EXPECT_EQ(r.rule_count, 3u);
  // by_name is keyed by the bare name, so the leading "." is cut off before the lookup.
  EXPECT_EQ(r.by_name.count(long_selector.substr(1)), 1u);
  // A tag followed by more text gives no key, so this selector lands in the generic list instead
  // of under "div".
  EXPECT_EQ(r.generic.selectors, std::vector<std::string>{"div:has(> a.ad)"});
  EXPECT_TRUE(r.exceptions.empty());  // the generic exception changes nothing
}

TEST(CosmeticRead, CarriageReturnsAndExceptionMarkerFirst) {
  // The selector itself contains "##". Splitting there first would take "a.com#@#.x" as the domain
  // part and turn the exception into a hiding rule, so "#@#" has to be recognised before it. The
  // "\r" must also be gone, or the stored selectors below would not compare equal.
  CosmeticRules r = rules_of("a.com#@#.x##y\r\n##.z\r\n");
  EXPECT_EQ(r.rule_count, 2u);
  ASSERT_EQ(r.exceptions.count("a.com"), 1u);
  EXPECT_EQ(r.exceptions.at("a.com"), std::vector<std::string>{".x##y"});
  EXPECT_EQ(r.by_name.at("z"), std::vector<std::string>{".z"});
}

// value is the name, tag or attribute text expected in the key. The two flags matter for "attr"
// rows alone.
struct KeyCase {
  const char* selector;
  const char* kind;  // "name", "tag", "attr", "unkeyed"
  const char* value = "";
  bool on_class = false;
  bool prefix = false;
};

TEST(KeyOf, Table) {
  // A class or id in the first compound gives a key even when more follows, while a tag or
  // attribute test does so only as the whole selector: ".ad-box > a" is filed under ad-box, but
  // "div > a" has no key. Names keep their case and tags are lowered, so "div.Sponsor" gives
  // Sponsor and "DIV" gives div.
  const KeyCase cases[] = {
      {".ad-box > a", "name", "ad-box"},
      {"#Top_Banner", "name", "Top_Banner"},
      {".\xC3\xA9t\xC3\xA9 p", "name", "\xC3\xA9t\xC3\xA9"},  // non-ASCII letters belong to the name
      {".", "unkeyed"},
      {"#:x", "unkeyed"},
      {"DIV", "tag", "div"},
      {"  amp-ad  ", "tag", "amp-ad"},
      {"div.Sponsor", "name", "Sponsor"},
      {"div#x y", "name", "x"},
      {"div.", "unkeyed"},
      {"div > a", "unkeyed"},
      {"div[id]", "unkeyed"},
      {"[class^=\"ad-\"]", "attr", "ad-", true, true},
      {"[id*='banner']", "attr", "banner", false, false},
      {"[class^=\"\"]", "unkeyed"},
      {"[data-ad^=x]", "unkeyed"},
      {"[class~=x]", "unkeyed"},
      {"[class^=x] > a", "unkeyed"},
      {"*", "unkeyed"},
      {"", "unkeyed"},
      {":root .x", "unkeyed"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.selector);
    Key k = key_of(c.selector);
    std::string kind = std::holds_alternative<Key::Name>(k.value)  ? "name"
                       : std::holds_alternative<Key::Tag>(k.value) ? "tag"
                       : std::holds_alternative<Key::Attr>(k.value) ? "attr"
                                                                    : "unkeyed";
    EXPECT_EQ(kind, c.kind);
    if (auto* n = std::get_if<Key::Name>(&k.value)) {
      EXPECT_EQ(n->name, c.value);
    }
    if (auto* t = std::get_if<Key::Tag>(&k.value)) {
      EXPECT_EQ(t->tag, c.value);
    }
    if (auto* a = std::get_if<Key::Attr>(&k.value)) {
      EXPECT_EQ(a->value, c.value);
      // These flags tell a class test from an id test and "^=" from "*=". "[id*='banner']" expects
      // false for both: an id, matched anywhere in its text.
      EXPECT_EQ(a->on_class, c.on_class);
      EXPECT_EQ(a->prefix, c.prefix);
    }
  }
}

TEST(CosmeticForDocument, DomainsAndExceptions) {
  CosmeticRules r = rules_of(
      "example.com##.promo\n"
      "~shop.example.com,~Other.org##div .eb\n"
      "example.com,~www.example.com##.split\n"
      "blog.example.com#@#.promo\n"
      "##.generic\n"
      "news.example.com#@#.generic\n"
      "a.com,b.com##.twice\n");
  EXPECT_EQ(chosen(r, "example.com"), sorted(Names{"div .eb", ".promo", ".split"}));
  EXPECT_EQ(chosen(r, "sub.example.com"), sorted(Names{"div .eb", ".promo", ".split"}));
  // The exception for blog.example.com cancels .promo, which the host would otherwise inherit from
  // example.com. The next line shows that subdomains of blog inherit the exception as well.
  EXPECT_EQ(chosen(r, "blog.example.com"), sorted(Names{"div .eb", ".split"}));
  EXPECT_EQ(chosen(r, "x.blog.example.com"), sorted(Names{"div .eb", ".split"}));
  EXPECT_EQ(chosen(r, "www.example.com"), sorted(Names{"div .eb", ".promo"}));
  // shop is excluded from "div .eb" but is still a subdomain of example.com, so the other two
  // selectors remain.
  EXPECT_EQ(chosen(r, "shop.example.com"), sorted(Names{".promo", ".split"}));
  // The list spells the domain "Other.org" and the host is "OTHER.org". The result is empty only
  // if case is ignored on both sides.
  EXPECT_EQ(chosen(r, "OTHER.org"), sorted(Names{}));
  EXPECT_EQ(chosen(r, "elsewhere.net"), sorted(Names{"div .eb"}));
  // The keyed generic selector, removed by an exception for its host.
  EXPECT_EQ(chosen(r, "news.example.com", {"generic"}), sorted(Names{"div .eb", ".promo", ".split"}));
  // The same class on a host without the exception brings .generic back, so it was the exception
  // that removed it above and not a missing key.
  EXPECT_EQ(chosen(r, "x.net", {"generic"}), sorted(Names{"div .eb", ".generic"}));
  // The begin and end iterators come from two separate calls, so they form a valid range only
  // while both calls refer to the same stored container and not to fresh copies.
  EXPECT_EQ(sorted(std::vector<std::string>(r.excepted_for("Blog.Example.com").begin(),
                                            r.excepted_for("Blog.Example.com").end())),
            (Names{".promo"}));
}

TEST(CosmeticForDocument, KeyedSelectorsNeedTheirNames) {
  // Only ":root .x" has no key, so it is in each result below as the baseline; whatever else
  // appears was brought in by a reported name.
  CosmeticRules r = rules_of(
      "##.ad\n##div.Sponsor\n##AMP-AD\n##[class^=\"promo-\"]\n##[id*=\"banner\"]\n##.ad\n##:root .x\n");
  EXPECT_EQ(chosen(r, "h.com"), Names{":root .x"});
  EXPECT_EQ(chosen(r, "h.com", {"ad"}), (Names{".ad", ":root .x"}));        // duplicate lines removed
  EXPECT_EQ(chosen(r, "h.com", {"AD"}), Names{":root .x"});                 // names are case-sensitive
  EXPECT_EQ(chosen(r, "h.com", {}, {"ad"}), (Names{".ad", ":root .x"}));    // ids share the key space
  EXPECT_EQ(chosen(r, "h.com", {"Sponsor"}), (Names{":root .x", "div.Sponsor"}));
  // The tag key is lower case, so the page's tag name has to be folded to match, while the
  // returned selector keeps the spelling of the list.
  EXPECT_EQ(chosen(r, "h.com", {}, {}, {"AMP-AD"}), (Names{":root .x", "AMP-AD"}));
  EXPECT_EQ(chosen(r, "h.com", {"x", "promo-top"}), (Names{":root .x", "[class^=\"promo-\"]"}));
  EXPECT_EQ(chosen(r, "h.com", {"xpromo-top"}), Names{":root .x"});         // prefix test
  EXPECT_EQ(chosen(r, "h.com", {}, {"topbanner1"}), (Names{":root .x", "[id*=\"banner\"]"}));
  EXPECT_EQ(chosen(r, "h.com", {"topbanner1"}), Names{":root .x"});         // an id rule, not a class one
}

TEST(CosmeticForDocument, GenericDuplicatesKeptLaterStepsDeduplicated) {
  // The two generic lines come through as written. The h.com line repeating "div > a" adds
  // nothing, and .k, reached both through the host and through class k, appears once.
  CosmeticRules r = rules_of("##div > a\n##div > a\nh.com##div > a\nh.com##.k\n##.k\n");
  EXPECT_EQ(r.for_document("h.com", Names{"k"}, Names{}, Names{}).selectors,
            (Names{"div > a", "div > a", ".k"}));
}

TEST(CosmeticCss, OneRulePerSelectorPerLine) {
  EXPECT_EQ(CosmeticSet{}.to_css(), "");
  // One block per selector keeps a bad selector from affecting the others: CSS drops a whole rule
  // when one selector in its comma-separated list is invalid.
  EXPECT_EQ((CosmeticSet{{".a", "#b"}}).to_css(), ".a{display:none!important}\n#b{display:none!important}\n");
}

}  // namespace
