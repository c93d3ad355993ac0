#include <gtest/gtest.h>

#include <string>

#include "core_js/regex/regex.h"
#include "regex_test_util.h"

namespace core_js::test {
namespace {

using regex::Regex;

struct MatchCase {
  std::string_view pattern, flags, subject;
  std::string_view expected;  // describe_match text
  std::uint64_t start = 0;
};

void run_match_table(std::initializer_list<MatchCase> cases) {
  for (const MatchCase& c : cases)
    EXPECT_EQ(describe_match(c.pattern, c.flags, c.subject, c.start), c.expected)
        << "/" << c.pattern << "/" << c.flags << " on \"" << c.subject << "\" from " << c.start;
}

TEST(RegexMatch, SearchAndRepetition) {
  run_match_table({
      {"a*", "", "", "0-0"},
      {"x*", "", "abc", "0-0"},
      {"(a|ab)(c|bcd)(d*)", "", "abcd", "0-4 [a] [bcd] []"},
      {"a+?", "", "aaa", "0-1"},
      {"a{2,3}?", "", "aaa", "0-2"},
      {"a{2,3}", "", "aaaa", "0-3"},
      {"(a*)*b", "", "aaac", "none"},
      {"(a*)*b", "", "aaab", "0-4 []"},  // the empty last iteration keeps its capture
      {"a{2,1}", "", "aaaa", "error: numbers out of order in {} quantifier"},
      {"(?:a|b)*?c", "", "abac", "0-4"},
      {"(a)|b", "", "b", "0-1 [unset]"},
      {"\\1(a)", "", "aa", "0-1 [a]"},
      {"(?:(a)|b)+", "", "ab", "0-2 [a]"},
      {"(a)?b", "", "b", "0-1 [unset]"},
      {"x(?:(a)|(b))+", "", "xab", "0-3 [a] [b]"},  // captures are not cleared between iterations
      {"(a*)+", "", "b", "0-0 []"},
      {"(a|)+b", "", "aab", "0-3 []"},  // the empty last iteration still closes the group
      {"a", "", "ba", "none", 2},
      {"a", "", "ba", "none", 3},
      {"", "", "ab", "2-2", 2},
      {"b", "y", "ab", "none"},
      {"b", "y", "ab", "1-2", 1},
      {"b", "", "ab", "1-2"},
      {"b", "gy", "abb", "none", 0},
      {"(?:ab)*c", "", "ababc", "0-5"},
      {"a.c", "", "a\xC3\xA9" "c", "0-3"},  // positions count characters
  });
}

// Repetitions of one character match as runs, end only where a following
// literal fits, and searches skip start positions no match can begin at or,
// after a failed leading run, inside that run (not with a backreference).
// Expected texts are node's.
TEST(RegexMatch, RunsAndSkippedStarts) {
  run_match_table({
      {"(\\w+)@(\\w+)\\.com", "", "ab.cd@x.com ok@y.com", "3-11 [cd] [x]"},
      {"a.*b", "", "a1b2b3", "0-5"},
      {"a.*?b", "", "a1b2b3", "0-3"},
      {"<(.*?)>", "", "x<a><b>", "1-4 [a]"},
      {"\"([^\"]*)\"", "", "say \"hi\" \"yo\"", "4-8 [hi]"},
      {"a{2,3}b", "", "aaaab", "1-5"},
      {"a{2,}?b", "", "aaab", "0-4"},
      {"(a*)b", "", "aaac ab", "5-7 [a]"},
      {"\\d+(?=px)", "", "10em 20px", "5-7"},
      {"[a-z]+\\d", "i", "ABC dEf9", "4-8"},
      {"\\s*,\\s*", "", "a ,  b", "1-5"},
      {"(\\w)\\w*\\1", "", "abcb", "1-4 [b]"},
      {"<b>(.*?)</b>", "", "<b>x</b><b>y</b>", "0-8 [x]"},
      {"\\w+a", "", "banana!", "0-6"},
      {"[^,]+,x", "", "ab,cd,x", "3-7"},
      {"\\w+?c", "", "abcabc", "0-3"},
      {"(?:\\w+)+!", "", "ab cd!", "3-6"},
      {"[\\w.]+@\\w+", "", "a.b c@d", "4-7"},
      {"\\bfoo\\w*", "i", "xfoo FOObar", "5-11"},
  });
}

TEST(RegexMatch, AnchorsAndLineEnds) {
  run_match_table({
      {"^b", "", "a\nb", "none"},
      {"^b", "m", "a\nb", "2-3"},
      {"a$", "m", "a\nb", "0-1"},
      {"a$", "", "a\nb", "none"},
      {"^a", "", "aa", "none", 1},
      {"^a", "m", "a\na", "2-3", 1},
      {"^a", "y", "ba", "none", 1},  // sticky is not anchored's single position
      {"a$", "m", "a\rb", "0-1"},  // CR, U+2028 and U+2029 end lines as LF does
      {"^b", "m", "a\rb", "2-3"},
      {"^b", "m", "a\xE2\x80\xA9" "b", "2-3"},
      {".", "", "\n", "none"},
      {".", "", "\r", "none"},
      {".", "", "\xE2\x80\xA8", "none"},
      {".", "s", "\xE2\x80\xA8", "0-1"},
      {".", "s", "\n", "0-1"},
      {"\\bb", "", "a b", "2-3"},
      {"\\Bb", "", "ab", "1-2"},
      {"\\b", "", "\xC3\xA9", "none"},  // é is not a word character
      {"$", "", "ab", "2-2"},
      // Anchored multiline patterns start only at line starts.
      {"^\\w+", "m", "ab cd\nef gh", "0-2"},
      {"^\\w+", "m", "ab cd\nef gh", "6-8", 1},
      {"^\\w+", "m", "ab cd\nef gh", "6-8", 6},
      {"^\\w+", "m", "ab cd\nef gh", "none", 7},
      {"^\\w+", "m", "ab\n\n cd\nx", "8-9", 1},
      {"^$", "m", "ab\n\ncd", "3-3", 1},
      {"^$", "m", "ab\n", "3-3", 1},
      {"(^c)d", "m", "cx\ncd", "3-5 [c]", 1},
      {"^c", "my", "a\nc", "none", 1},
      {"^c", "my", "a\nc", "2-3", 2},
      {"^\\s*$", "m", "a \n  \nb", "3-5", 1},
  });
}

TEST(RegexMatch, CaseFolding) {
  run_match_table({
      {"[A-Z]", "i", "a", "0-1"},
      {"[a-z]", "i", "Q", "0-1"},
      {"k", "i", "K", "0-1"},
      {"k", "i", "\xE2\x84\xAA", "0-1"},           // Kelvin sign lowers to k
      {"\xE2\x84\xAA", "i", "xK", "1-2"},          // first-character scan folds the same way
      {"\\w", "i", "\xC3\xA9", "none"},
      {"\xC3\xA9", "i", "\xC3\x89", "0-1"},        // é and É by full lowercase mapping
      {"[\xC3\xA9]", "i", "\xC3\x89", "none"},     // classes fold ASCII only
      {"[\xC3\xA0-\xC3\xBF]", "i", "\xC3\x89", "none"},  // ranges try only the other ASCII case
      {"i", "i", "\xC4\xB0", "none"},              // İ lowers to two characters
      {"(a)\\1", "i", "aA", "0-2 [a]"},
      {"(\xC3\xA9)\\1", "i", "\xC3\xA9\xC3\x89", "none"},  // back-references fold ASCII only
      {"\\p{Lu}", "i", "a", "none"},               // properties never fold
      {"\\bA", "i", "a", "0-1"},
      {"[^a]", "i", "A", "none"},
  });
}

TEST(RegexMatch, BackReferences) {
  run_match_table({
      {"(a)\\1", "", "aa", "0-2 [a]"},
      {"(a)\\1", "", "aA", "none"},
      {"\\k<n>", "", "k<n>", "0-4"},  // no group has a name: Annex B reads \\k as "k"
      {"(?<n>b)\\k<n>", "", "abb", "1-3 [b]"},
      {"(?<n>a)|(?<n>b)\\k<n>", "", "bb", "0-2 [unset] [b]"},  // the group that took part decides
      {"(a)\\2", "", "a\x02", "0-2 [a]"},  // no group 2: Annex B reads an octal escape
      {"(a)|\\1b", "", "b", "0-1 [unset]"},
      {"(.*)-\\1", "", "xab-ab", "1-6 [ab]"},
  });
}

TEST(RegexMatch, Lookarounds) {
  run_match_table({
      {"(?=(a))a", "", "a", "0-1 [a]"},
      {"(?!(b))a", "", "a", "0-1 [unset]"},
      {"(?<=a)b", "", "ab", "1-2"},
      {"(?<!a)b", "", "ab", "none"},
      {"(?<!a)b", "", "cb", "1-2"},
      {"(?<=^a+)b", "", "aab", "2-3"},
      {"(?<=(a+))b", "", "aab", "2-3 [a]"},   // the nearest start is tried first
      {"(?=(a+))a*b\\1", "", "baaabac", "3-6 [a]"},  // atomic: the child is not retried
      {"(?=(\\w+))\\1:", "", "abc:", "0-4 [abc]"},
      {"(?!a)\\w", "", "ab", "1-2"},
      {"(?<=\\$)\\d+", "", "cost $42", "6-8"},
      {"(?=a)", "", "ba", "1-1"},
      {"a(?=b)|ac", "", "ac", "0-2"},
      {"(?<=(?=a)).", "", "ba", "1-2"},
      {"(?:(?=(a))b|a)", "", "a", "0-1 [unset]"},  // a failed path restores what the lookahead captured
  });
}

TEST(RegexMatch, Properties) {
  run_match_table({
      {"\\p{L}+", "u", "\xC3\xA9t\xC3\xA9", "0-3"},
      {"\\P{L}", "u", "ab1", "2-3"},
      {"\\p{gc=Lu}", "u", "aB", "1-2"},
      {"\\p{General_Category=Ll}", "u", "Ab", "1-2"},
      {"\\p{sc=Latin}", "u", "1a", "1-2"},
      {"\\p{Script=Greek}", "v", "a\xCE\xB1", "1-2"},
      {"\\p{lu}", "u", "A", "error: invalid property name"},  // names are case-sensitive
      {"\\p{Latin}", "u", "A", "error: invalid property name"},  // a script needs sc=
      {"\\p{N}", "u", "x\xC2\xBD", "1-2"},
      {"\\p{Any}", "u", "\xF0\x9F\x98\x80", "0-2"},  // one character, two code units
      {"\\p{S}", "u", "a\xF0\x9F\x98\x80", "1-3"},
      {"\\p{L}", "", "p{L}", "0-4"},  // without u or v, \p is the letter p
      {"\\p{P}", "u", "a\xE2\x80\x94", "1-2"},
      {"\\p{Lt}", "u", "A\xC7\x85", "1-2"},  // Dž is a titlecase letter
      {"\\s", "", "a\xC2\xA0", "1-2"},
      {"\\s", "", "a\xEF\xBB\xBF", "none"},  // U+FEFF is not White_Space
      {"\\d", "", "\xD9\xA3" "3", "1-2"},
      {"\\p{}", "", "a", "none"},
  });
}

TEST(RegexMatch, CharacterPredicates) {
  using regex::class_escape_matches;
  using regex::unicode_prop_matches;
  EXPECT_TRUE(class_escape_matches('w', '_'));
  EXPECT_FALSE(class_escape_matches('w', U'é'));
  EXPECT_TRUE(class_escape_matches('W', U'é'));
  EXPECT_TRUE(class_escape_matches('s', 0x0B));
  EXPECT_TRUE(class_escape_matches('s', 0x3000));
  EXPECT_FALSE(class_escape_matches('s', 0x85 + 1));
  EXPECT_TRUE(class_escape_matches('s', 0x85));
  EXPECT_FALSE(class_escape_matches('x', 'a'));
  EXPECT_TRUE(unicode_prop_matches("Control", 0x9F));
  EXPECT_FALSE(unicode_prop_matches("Cc", 0xA0));
  EXPECT_TRUE(unicode_prop_matches("ASCII", 0x7F));
  EXPECT_FALSE(unicode_prop_matches("ASCII", 0x80));
  EXPECT_FALSE(unicode_prop_matches("Lt", 'A'));
  EXPECT_TRUE(unicode_prop_matches("Lt", 0x1F88));  // general category Lt, as in UnicodeData.txt
  EXPECT_FALSE(unicode_prop_matches("Letter=L", 'A'));  // not a property name
  EXPECT_FALSE(regex::is_unicode_property("Script=Foo"));
  EXPECT_TRUE(regex::is_unicode_property("scx=Hira"));
  EXPECT_TRUE(regex::is_unicode_symbol(0x20AC));
  EXPECT_FALSE(regex::is_unicode_symbol('a'));
}

// Heavy backtracking within the step budget gives node's answers. Past the
// budget, a pattern without backreferences and lookarounds is answered by the
// linear-time automaton; any other gives up with an error naming the limit,
// never with a wrong "no match".
TEST(RegexMatch, StepBudgetGivesAnswersOrAnError) {
  const std::string error = "error: " + std::string(regex::STEP_BUDGET_MESSAGE);
  const std::string thirty(30, 'a'), sixty(60, 'a');
  struct Case {
    std::string_view pattern;
    std::string subject;
    std::string want;
  };
  const Case cases[] = {
      {"(a|aa)*c", thirty, "none"},  // about 10^7 steps
      {"(a|aa)*c", thirty + "c", "0-31 [a]"},
      {"(?:(a|aa)*c)?", thirty, "0-0 [unset]"},
      {"(a|aa)*c", sixty, "none"},  // about 10^13 steps: the automaton answers
      {"(a|aa)*c(?!x)", sixty, error},
      {"(a|aa)*\\1c", sixty, error},
      // A lookaround whose run gave up is no answer either: neither a failure that
      // lets a negative lookaround pass nor one that moves on to the next alternative.
      {"x(?!(a|aa)*c)", "x" + sixty, error},
      {"(?<!(a|aa)*c)x|x", sixty + "x", error},
      // Linear work on a long subject stays far below the budget.
      {"(a|b)*c", std::string(200'000, 'a') + "c", "0-200001 [a]"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe_match(c.pattern, "", c.subject), c.want) << c.pattern;
}

// Classic catastrophic patterns, exponential for a backtracker, complete with
// node's answers: the automaton finds that no match exists, or the first start
// where one does, and the backtracker takes the match from there.
TEST(RegexMatch, CatastrophicPatternsComplete) {
  const std::string thirty(30, 'a');
  struct Case {
    std::string_view pattern, flags;
    std::string subject;
    std::string want;
  };
  const Case cases[] = {
      {"(a+)+b", "", thirty, "none"},
      {"(a+)+b", "", thirty + "cab", "31-33 [a]"},
      {"(x+x+)+y", "", std::string(40, 'x'), "none"},
      {"^(\\w+\\s?)*$", "", "An input that ends with a character the group cannot take!", "none"},
      // Line ends inside the automaton (node gives 32-34 for shorter runs of "a";
      // for thirty its backtracker gives up and answers null).
      {"(?:a+)+$", "m", thirty + "b\naa", "32-34"},
      {"(\\ba+)+\\b!", "", thirty + "?", "none"},
      {"(?:a|a)*c", "i", std::string(40, 'A'), "none"},
      {"(a{1,3})+b", "", thirty + thirty, "none"},
      {"(a+)+b", "y", thirty + "cab", "none"},  // sticky: only the start given
  };
  for (const Case& c : cases) EXPECT_EQ(describe_match(c.pattern, c.flags, c.subject), c.want) << c.pattern;
}

TEST(RegexMatch, DeepMatchesDoNotTouchTheThreadStack) {
  std::u32string subject(300'000, U'a');
  subject += U'b';
  auto re = Regex::parse("a*b", "");
  ASSERT_TRUE(re);
  auto m = re->find_at_chars(subject, 0).value();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->start, 0u);
  EXPECT_EQ(m->end, 300'001u);
  auto lazy = Regex::parse("(a)*?b", "");
  auto lm = lazy->find_at_chars(subject, 0).value();
  ASSERT_TRUE(lm);
  EXPECT_EQ(lm->end, 300'001u);
  auto alt = Regex::parse("(?:a|b)*c", "");  // fails deep at every start
  auto none = alt->find_at_chars(std::u32string(1'000, U'a'), 0);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

}  // namespace
}  // namespace core_js::test
