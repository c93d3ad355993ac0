#include <gtest/gtest.h>

#include <string>

#include "core_js/regex/regex.h"
#include "regex_test_util.h"

namespace core_js::test {
namespace {

using regex::Node;
using regex::NodeKind;
using regex::Regex;

TEST(RegexCompile, ErrorMessagesAreExact) {
  struct Case {
    std::string_view pattern, error;
  };
  const Case cases[] = {
      {"a)", "unexpected ')' in pattern"},
      {"(a", "unclosed group"},
      {"((a)", "unclosed group"},
      {"(?", "invalid group"},
      {"(?P<x>a)", "invalid group"},
      {"(?<>a)", "invalid capture group name"},
      {"(?<a", "invalid capture group name"},
      {"(?<", "invalid capture group name"},
      {"\\", "dangling backslash"},
      {"[\\", "dangling backslash in class"},
      {"[a-\\", "dangling backslash in class"},
      {"[ab", "unclosed character class"},
      {"[a\\]", "unclosed character class"},
      {"(?<x>a)\\k<x", "invalid named reference"},
      {"(a|b))", "unexpected ')' in pattern"},
  };
  for (const Case& c : cases) {
    auto re = Regex::parse(c.pattern, "");
    ASSERT_FALSE(re) << c.pattern;
    EXPECT_EQ(re.error(), c.error) << c.pattern;
  }
  // Under u and v a property item inside a class is never a range bound (node:
  // SyntaxError); without those flags these are plain letters and compile.
  const Case unicode_cases[] = {
      {"[\\p{L}-\\x7f]", "invalid character class range"},
      {"[a-\\p{L}]", "invalid character class range"},
      {"[\\P{N}-\\d]", "invalid character class range"},
  };
  for (const Case& c : unicode_cases) {
    for (std::string_view flags : {"u", "v"}) {
      auto re = Regex::parse(c.pattern, flags);
      ASSERT_FALSE(re) << c.pattern;
      EXPECT_EQ(re.error(), c.error) << c.pattern;
    }
    EXPECT_TRUE(Regex::parse(c.pattern, "")) << c.pattern;
  }
  EXPECT_EQ(Regex::parse("[\\p{L]", "u").error(), "invalid property name");
}

TEST(RegexCompile, OddButValidPatternsCompile) {
  for (std::string_view p : {"", "{", "a{,3}", "\\p{Nope}", "\\1(a)", "\\k<>", "\\u{110000}", "]", "}", "[]", "[^]"}) {
    EXPECT_TRUE(Regex::parse(p, "")) << p;
  }
}

TEST(RegexCompile, EmptyPatternIsEmptyConcat) {
  auto re = Regex::parse("", "");
  ASSERT_TRUE(re);
  EXPECT_EQ(re->root.kind, NodeKind::Concat);
  EXPECT_TRUE(re->root.items.empty());
  EXPECT_EQ(describe_match("", "", "xyz", 2), "2-2");
}

// Each pattern against the subject it must match whole (or the expected span).
TEST(RegexCompile, QuirksReadAsDocumented) {
  struct Case {
    std::string_view pattern, subject, expected;
  };
  const Case cases[] = {
      {"a{,3}", "a{,3}", "0-5"},
      {"{", "{", "0-1"},
      {"a{2", "a{2", "0-3"},
      {"a{2,3", "a{2,3", "0-5"},
      {"a{2}", "aaa", "0-2"},
      {"a{2,}", "aaaa", "0-4"},
      {"a{1,99999999999999999999999}", "aaaa", "0-4"},  // an overflowing maximum is unbounded
      {"a{99999999999999999999999}", "a{99999999999999999999999}", "none"},  // a count no subject reaches
      {"\\12", "a\n", "1-2"},  // no group 1: the octal escape of U+000A
      {"\\0", std::string_view("x\0", 2), "1-2"},
      {"\\01", "\x01", "0-1"},
      {"\\c", "\\c", "0-2"},  // no control letter: a backslash, then "c"
      {"\\p{Lu", "xp{Lu", "1-5"},  // without u or v, \\p is the letter p
      {"\\p", "p", "0-1"},
      {"[\\p{L}]+", "{pL}", "0-4"},
      {"\\x41", "A", "0-1"},
      {"\\x4G", "x4G", "0-3"},
      {"\\x4GB", "x4GB", "0-4"},
      {"\\x+A", "xxA", "0-3"},
      {"\\x4", "x4", "0-2"},
      {"\\u{1F600}", "\xF0\x9F\x98\x80", "none"},  // without u the subject is two units, not one character
      {"\\u0041", "A", "0-1"},
      {"\\u004", "u004", "0-4"},
      {"\\uD800", "\xED\xA0\x80", "0-1"},            // a lone surrogate unit
      {"\\uD83D\\uDE00", "\xF0\x9F\x98\x80", "0-2"},  // two units: the emoji
      {"\\u{41", "u{41", "0-4"},
      {"\\u{zz}", "u{zz}", "0-5"},
      {"\\/\\.", "/.", "0-2"},
      {"\\k", "k", "0-1"},
      {"[a-]+", "a-", "0-2"},
      {"[\\d-z]+", "5-z", "0-3"},
      {"[\\d-z]", "b", "none"},
      {"[\\b]", "\b", "0-1"},
      {"[\\B\\k\\1]+", "Bk\x01", "0-3"},
      {"[\\-\\]\\\\]+", "-]\\", "0-3"},
      {"[a-\\d]+", "a-5", "0-3"},  // no range to a class escape: "a", "-" and the digits
      {"[[^]+", "[^", "0-2"},
      {"[]", "a", "none"},
      {"[^]", "\n", "0-1"},
      {"a|b|", "c", "0-0"},
      {"()", "x", "0-0 []"},
      {"\\p{Lu}", "p{Lu}", "0-5"},  // a property only under u or v
  };
  for (const Case& c : cases) EXPECT_EQ(describe_match(c.pattern, "", c.subject), c.expected) << c.pattern;
}

TEST(RegexCompile, GroupsNumberInOpeningOrderAndNamesStayInOrder) {
  auto re = Regex::parse("((a)(b))(?:(?<x>c)|(?:d)(?<x>e))(?=f)", "");
  ASSERT_TRUE(re);
  EXPECT_EQ(re->group_count, 5u);
  ASSERT_EQ(re->names.size(), 2u);
  EXPECT_EQ(re->names[0], (std::pair<std::string, std::uint64_t>{"x", 4}));
  EXPECT_EQ(re->names[1], (std::pair<std::string, std::uint64_t>{"x", 5}));
  EXPECT_EQ(describe_match("((a)(b))", "", "ab"), "0-2 [ab] [a] [b]");
}

TEST(RegexCompile, TreeShapes) {
  auto re = Regex::parse("a|b*?", "");
  ASSERT_TRUE(re);
  ASSERT_EQ(re->root.kind, NodeKind::Alt);
  const Node& rep = re->root.items[1];
  ASSERT_EQ(rep.kind, NodeKind::Repeat);
  EXPECT_FALSE(rep.greedy);
  EXPECT_EQ(rep.min, 0u);
  EXPECT_FALSE(rep.max);
  auto cls = Regex::parse("[^a-c\\wx]", "");
  ASSERT_TRUE(cls);
  EXPECT_EQ(cls->root.kind, NodeKind::Class);
  EXPECT_TRUE(cls->root.negated);
  EXPECT_EQ(cls->root.chars, U"x");
  EXPECT_EQ(cls->root.escapes, "w");
  ASSERT_EQ(cls->root.ranges.size(), 1u);
  auto prop = Regex::parse("\\P{gc=Lu}", "u");
  EXPECT_EQ(prop->root.kind, NodeKind::Property);
  EXPECT_EQ(prop->root.name, "gc=Lu");
  EXPECT_TRUE(prop->root.negated);
}

TEST(RegexCompile, FirstCharAndAnchored) {
  struct Case {
    std::string_view pattern;
    std::optional<char32_t> first;
    bool anchored;
  };
  const Case cases[] = {
      {"^abc", std::nullopt, true}, {"abc", U'a', false},         {"(abc)", U'a', false},
      {"a|b", std::nullopt, false}, {"a*", std::nullopt, false},  {"", std::nullopt, false},
      {"(^a)", std::nullopt, true}, {"(?:x)y", U'x', false},      {"[a]", std::nullopt, false},
      {"^", std::nullopt, true},    {"((^))b", std::nullopt, true},
  };
  for (const Case& c : cases) {
    auto re = Regex::parse(c.pattern, "");
    ASSERT_TRUE(re) << c.pattern;
    EXPECT_EQ(re->first_char, c.first) << c.pattern;
    EXPECT_EQ(re->anchored, c.anchored) << c.pattern;
  }
}

TEST(RegexCompile, FlagsSetTheirFieldsAndOthersAreRefused) {
  auto all = Regex::parse("a", "gimsuyd");
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->global && all->ignore_case && all->multiline && all->dot_all && all->unicode && all->sticky);
  EXPECT_EQ(all->flags, "gimsuyd");
  EXPECT_TRUE(Regex::parse("a", "v")->unicode);  // v reads code points as u does
  auto none = Regex::parse("a", "");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->global || none->ignore_case || none->multiline || none->dot_all || none->unicode ||
               none->sticky);
  EXPECT_EQ(none->source, "a");
  for (std::string_view bad : {"zz w!", "gg", "uv", "G", "x"}) {
    auto re = Regex::parse("a", bad);
    ASSERT_FALSE(re) << bad;
    EXPECT_EQ(re.error(), "invalid flags") << bad;
  }
}

TEST(RegexCompile, DeepNestingIsRefusedNotACrash) {
  std::string deep(100'000, '(');
  deep += std::string(100'000, ')');
  auto re = Regex::parse(deep, "");
  ASSERT_FALSE(re);
  EXPECT_EQ(re.error(), "pattern nested too deeply");
  std::string looks;
  for (int i = 0; i < 100'000; ++i) looks += "(?=";
  EXPECT_FALSE(Regex::parse(looks, ""));
  std::string ok(regex::MAX_NESTING, '(');
  ok += "a" + std::string(regex::MAX_NESTING, ')');
  auto fine = Regex::parse(ok, "");
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->find_at_chars(U"xa", 0).value()->start, 1u);
  // A long flat pattern is not nesting.
  EXPECT_TRUE(Regex::parse(std::string(100'000, 'a') + std::string(10'000, '|'), ""));
}

TEST(RegexCompile, InvalidUtf8InPatternReadsAsReplacement) {
  auto re = Regex::parse("\xFF", "");
  ASSERT_TRUE(re);
  EXPECT_EQ(re->first_char, U'\uFFFD');
}

}  // namespace
}  // namespace core_js::test

namespace core_js::test {
namespace {

// The v flag's class syntax: which patterns compile (node accepts the same
// ones and refuses the others with a SyntaxError).
TEST(RegexCompile, SetClassSyntaxUnderV) {
  struct Case {
    std::string_view pattern;
    bool ok;
  };
  const Case cases[] = {
      {"[a-z--b]", false},  {"[a&&b--c]", false},  {"[a--b&&c]", false},      {"[(]", false},
      {"[a-]", false},      {"[a&&&b]", false},    {"[^\\q{ab}]", false},      {"[\\P{RGI_Emoji}]", false},
      {"\\P{RGI_Emoji}", false}, {"[a!!b]", false}, {"[\\q{a]", false},       {"[[a]", false},
      {"[z-a]", false},     {"[a&&]", false},      {"[&&a]", false},           {"[\\p{RGI_Emoji}--a]", true},
      {"[^\\p{RGI_Emoji}]", false}, {"[a|b]", false}, {"[\\{]", true},        {"[\\&\\&]", true},
      {"[^[^a]]", true},    {"[\\q{}]", true},     {"[a--]", false},           {"[\\k]", false},
      {"[\\p{L}--[a-z]]", true}, {"[[a-z]&&[^aeiou]]", true}, {"\\p{RGI_Emoji}+", true},
  };
  for (const Case& c : cases) EXPECT_EQ(Regex::parse(c.pattern, "v").has_value(), c.ok) << c.pattern;
  // Without v the same texts are ordinary classes (or, under u, refused properties).
  EXPECT_TRUE(Regex::parse("[a-z--b]", "u").has_value());
  EXPECT_FALSE(Regex::parse("\\p{RGI_Emoji}", "u").has_value());
}

// A class holding strings tries them longest first, then single characters.
TEST(RegexMatch, SetClassStringsLongestFirst) {
  auto re = Regex::parse("^[\\q{a|abc|ab}x]", "v");
  ASSERT_TRUE(re);
  const std::u32string subject = U"abcd";
  auto m = re->find_at_chars(subject, 0);
  ASSERT_TRUE(m && *m);
  EXPECT_EQ((*m)->end, 3u);
  // A keycap sequence is one match of \p{RGI_Emoji}, not its first code point.
  auto emoji = Regex::parse("\\p{RGI_Emoji}", "v");
  ASSERT_TRUE(emoji);
  const std::u32string keycap = U"x1\uFE0F\u20E3";
  auto k = emoji->find_at_chars(keycap, 0);
  ASSERT_TRUE(k && *k);
  EXPECT_EQ((*k)->start, 1u);
  EXPECT_EQ((*k)->end, 4u);
}

}  // namespace
}  // namespace core_js::test
