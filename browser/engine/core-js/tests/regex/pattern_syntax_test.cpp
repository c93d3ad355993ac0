// The pattern grammar's errors: which patterns fail to compile under which
// flags, the Annex B readings that stand in for them without u or v, and
// regular-expression literals that fail as early errors of their script. The
// expected answers are node's and chromium's.
#include <gtest/gtest.h>

#include <string>

#include "core_js/front/parser.h"
#include "core_js/regex/regex.h"
#include "regex_test_util.h"

namespace core_js::test {
namespace {

using regex::Regex;

struct SyntaxCase {
  std::string_view pattern, flags, error;  // error empty: compiles
};

TEST(RegexSyntax, StrictAndAnnexBGrammars) {
  const SyntaxCase cases[] = {
      // Quantifiers with nothing to repeat, doubled, or out of order.
      {"*a", "", "nothing to repeat"},
      {"a**", "", "nothing to repeat"},
      {"a{1}{2}", "", "nothing to repeat"},
      {"{1}", "", "nothing to repeat"},
      {"^*", "", "nothing to repeat"},
      {"\\b+", "", "nothing to repeat"},
      {"(?<=a)?", "", "nothing to repeat"},
      {"(?=a)*", "", ""},  // Annex B: a lookahead takes a quantifier without u
      {"(?=a)*", "u", "nothing to repeat"},
      {"a{2,1}", "", "numbers out of order in {} quantifier"},
      {"a{,5}", "", ""},
      {"{", "", ""},
      {"{", "u", "lone quantifier brackets"},
      {"]", "u", "lone quantifier brackets"},
      // Escapes: u and v allow only the syntax characters as identity escapes.
      {"\\a", "", ""},
      {"\\a", "u", "invalid escape"},
      {"\\-", "u", "invalid escape"},
      {"[\\-]", "u", ""},
      {"\\/", "u", ""},
      {"\\c", "u", "invalid unicode escape"},
      {"\\x4", "u", "invalid escape"},
      {"\\u12", "u", "invalid unicode escape"},
      {"\\u{110000}", "u", "invalid unicode escape"},
      {"\\u{10FFFF}", "u", ""},
      {"\\2(a)", "u", "invalid escape"},
      {"\\1(a)", "u", ""},
      {"\\00", "u", "invalid decimal escape"},
      {"[\\B]", "u", "invalid escape"},
      {"[\\d-a]", "u", "invalid character class range"},
      {"[\\d-a]", "", ""},
      {"[z-a]", "", "range out of order in character class"},
      // Groups, group names and references.
      {"(?x)", "", "invalid group"},
      {"(?<1a>x)", "", "invalid capture group name"},
      {"(?<a-b>x)", "", "invalid capture group name"},
      {"(?<$\\u0041_\\u{1d49c}>x)", "", ""},
      {"(?<a>x)(?<a>y)", "", "duplicate capture group name"},
      {"((?<a>x)|b)(?<a>y)", "", "duplicate capture group name"},
      {"(?<a>x)|(?<a>y)", "", ""},
      {"(?:(?<a>x)|(?<a>y))\\k<a>", "", ""},
      {"(?<a>x)\\k<b>", "", "invalid named capture referenced"},
      {"(?<a>x)\\k", "", "invalid named reference"},
      {"\\k<b>", "", ""},  // no group has a name: \k is the letter k
      {"\\k<b>", "u", "invalid named capture referenced"},
      {"(?<a>x)[\\k]", "", "invalid escape"},
      // Modifiers: letters of ims, each once, not both lists empty.
      {"(?ii:a)", "", "invalid group"},
      {"(?i-i:a)", "", "invalid group"},
      {"(?-:a)", "", "invalid group"},
      {"(?I:a)", "", "invalid group"},
      {"(?m-x:a)", "", "invalid group"},
      // v-flag classes: syntax characters and doubled punctuators need escapes.
      {"[(]", "v", "invalid set operation in character class"},
      {"[a&&&b]", "v", "invalid set operation in character class"},
      {"[\\&]", "v", ""},
      {"[\\\"]", "v", "invalid escape"},
      {"\\P{Basic_Emoji}", "v", "invalid property name"},
      {"\\p{Basic_Emoji}", "v", ""},
      {"\\p{Basic_Emoji}", "u", "invalid property name"},
      // Properties: exact names only.
      {"\\p{L}", "u", ""},
      {"\\p{ L}", "u", "invalid property name"},
      {"\\p{lu}", "u", "invalid property name"},
      {"\\p{Script=Foo}", "u", "invalid property name"},
      {"\\p{General_Category}", "u", "invalid property name"},
  };
  for (const SyntaxCase& c : cases) {
    auto re = Regex::parse(c.pattern, c.flags);
    if (c.error.empty()) {
      EXPECT_TRUE(re) << "/" << c.pattern << "/" << c.flags << ": " << (re ? "" : re.error());
    } else {
      ASSERT_FALSE(re) << "/" << c.pattern << "/" << c.flags;
      EXPECT_EQ(re.error(), c.error) << "/" << c.pattern << "/" << c.flags;
    }
  }
}

// What Annex B makes of escapes that name no group or no character.
TEST(RegexSyntax, AnnexBReadings) {
  struct Case {
    std::string_view pattern, subject, expected;
  };
  const Case cases[] = {
      {"\\1", "\x01", "0-1"},         // no group 1: octal
      {"\\18", "\x01" "8", "0-2"},    // octal 1, then "8"
      {"\\8", "8", "0-1"},            // 8 and 9 are no octal digits
      {"\\377", "\xC3\xBF", "0-1"},   // U+00FF
      {"\\400", " 0", "0-2"},         // \40 then "0"
      {"\\10(a)", "\x08" "a", "0-2 [a]"},
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\10", "abcdefghijj", "0-11 [a] [b] [c] [d] [e] [f] [g] [h] [i] [j]"},
      {"\\ca", "\x01", "0-1"},
      {"[\\c1]", "\x11", "0-1"},  // in a class \c takes a digit
      {"[\\c_]", "\x1F", "0-1"},
      {"[\\c]+", "c\\", "0-2"},   // no control letter: "\" and "c"
      {"\\u{2}", "uu", "0-2"},    // no braces without u: "u" twice
  };
  for (const Case& c : cases) EXPECT_EQ(describe_match(c.pattern, "", c.subject), c.expected) << c.pattern;
}

// Modifier groups set i, m and s for their own contents only (chromium's answers).
TEST(RegexSyntax, ModifiersApplyInsideTheirGroup) {
  struct Case {
    std::string_view pattern, flags, subject, expected;
  };
  const Case cases[] = {
      {"(?i:a)b", "", "Ab", "0-2"},
      {"(?i:a)b", "", "AB", "none"},
      {"(?-i:a)b", "i", "aB", "0-2"},
      {"(?-i:a)b", "i", "AB", "none"},
      {"(?i:a(?-i:b))c", "", "Abc", "0-3"},
      {"(?i:a(?-i:b))c", "", "ABc", "none"},
      {"(?s:.)", "", "\n", "0-1"},
      {"(?-s:.)", "s", "\r", "none"},
      {"(?m:^b)", "", "a\nb", "2-3"},
      {"(?m-i:^a$)", "i", "b\nA", "none"},
      {"a|(?i:b)", "", "B", "0-1"},
      {"(?i:[ab])c", "", "Bc", "0-2"},
      {"(?i:[ab])c", "", "BC", "none"},
      {"(?i-:a)", "", "A", "0-1"},
      {"(?<n>a)|(?<n>b)\\k<n>", "", "bb", "0-2 [unset] [b]"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(describe_match(c.pattern, c.flags, c.subject), c.expected) << "/" << c.pattern << "/" << c.flags;
  // The expression's own flags stay as given.
  auto re = Regex::parse("(?i:a)", "");
  ASSERT_TRUE(re);
  EXPECT_FALSE(re->ignore_case);
}

TEST(RegexSyntax, ConstructorErrorTexts) {
  EXPECT_EQ(regex::syntax_error_text("a**", "", "nothing to repeat"),
            "Invalid regular expression: /a**/: Nothing to repeat");
  EXPECT_EQ(regex::syntax_error_text("a", "gg", "invalid flags"), "Invalid flags supplied to RegExp constructor 'gg'");
  EXPECT_EQ(regex::syntax_error_text("(", "", "unclosed group"), "Invalid regular expression: /(/: Unterminated group");
}

// A literal that does not compile fails its whole script, before anything runs.
TEST(RegexSyntax, LiteralsFailAsEarlyErrors) {
  struct Case {
    std::string_view source;
    bool parses;
  };
  const Case cases[] = {
      {"x = /a/g;", true},
      {"x = /(?<a>.)\\k<a>/u;", true},
      {"x = /a**/;", false},
      {"x = /\\p{Nope}/u;", false},
      {"x = /a/gg;", false},
      {"x = /a/uv;", false},
      {"if (0) { x = /(?<n>a)(?<n>b)/; }", false},
      {"x = /a\xE2\x80\xA8/;", false},  // U+2028 ends the line, not the literal
  };
  for (const Case& c : cases) EXPECT_EQ(parser::parse_program(c.source).has_value(), c.parses) << c.source;
  auto error = parser::parse_program("x = /a{2,1}/;");
  ASSERT_FALSE(error);
  EXPECT_NE(error.error().find("Invalid regular expression: /a{2,1}/: Numbers out of order in {} quantifier"),
            std::string::npos)
      << error.error();
}

}  // namespace
}  // namespace core_js::test
