/*
 * Checks summarize from the outside: which snippets it returns, in what order and with what
 * context, and the word counts and ratio beside them. A table covers small texts, and separate
 * tests cover ranking, the pairing of edits, the limit on the edit script and bytes that are not
 * UTF-8. Where the limit is tested, generated texts put the script exactly at 4,000 edits and then
 * one past it, and the context tells a searched result from the whole-text replacement.
 */
#include "core_diff/summarize.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using core_diff::Snippet;
using core_diff::summarize;

// The index makes each word distinct: words(3, "a") is "a0 a1 a2". Lists built from different
// prefixes therefore share no word.
std::string words(std::size_t count, const std::string& word) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += (i ? " " : "") + word + std::to_string(i);
  return out;
}

struct Case {
  const char* name;
  const char* old_text;
  const char* new_text;
  std::vector<Snippet> snippets;
  std::size_t added, removed, new_words;
  float ratio;
};

bool same(const Snippet& a, const Snippet& b) {
  return a.removed == b.removed && a.added == b.added && a.context_before == b.context_before &&
         a.context_after == b.context_after;
}

TEST(Summarize, Cases) {
  // In the white space row the no-break space U+00A0 separates words like a plain space, so both
  // texts hold the same three words and nothing has changed.
  const Case cases[] = {
      {"worked example", "the quick brown fox jumps over the lazy dog", "the quick red fox jumps over the lazy cat",
       {{"brown", "red", "the quick", "fox jumps over the"}, {"dog", "cat", "jumps over the lazy", ""}},
       2, 2, 9, 4.0f / 9.0f},
      {"white space only", "a  b\tc\n", " a b\u00a0c", {}, 0, 0, 3, 0.0f},
      {"both empty", "", " \n ", {}, 0, 0, 0, 0.0f},
      {"empty old", "", "x y z", {{"", "x y z", "", ""}}, 3, 0, 3, 1.0f},
      {"empty new", "x y", "  ", {{"x y", "", "", ""}}, 0, 2, 0, 1.0f},
      {"change at start", "a b c d e f", "x c d e f", {{"a b", "x", "", "c d e f"}}, 1, 2, 5, 0.5f},
      {"replace in middle", "a b c x", "a d e x", {{"b c", "d e", "a", "x"}}, 2, 2, 4, 1.0f},
      {"append", "one two three", "one two three four five", {{"", "four five", "one two three", ""}}, 2, 0, 5,
       0.4f},
      {"case and punctuation count", "Hello, world", "hello, world", {{"Hello,", "hello,", "", "world"}}, 1, 1, 2,
       1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Six is more than the changes in any row, so the limit cuts nothing here.
    auto s = summarize(c.old_text, c.new_text, 6);
    ASSERT_EQ(s.snippets.size(), c.snippets.size());
    for (std::size_t i = 0; i < c.snippets.size(); ++i) {
      EXPECT_TRUE(same(s.snippets[i], c.snippets[i]))
          << i << ": [" << s.snippets[i].removed << "][" << s.snippets[i].added << "]["
          << s.snippets[i].context_before << "][" << s.snippets[i].context_after << "]";
    }
    EXPECT_EQ(s.added_words, c.added);
    EXPECT_EQ(s.removed_words, c.removed);
    EXPECT_EQ(s.new_words, c.new_words);
    // Exact equality works because each expected value is the same float quotient, such as 4 / 9
    // for two words replaced out of nine.
    EXPECT_EQ(s.changed_ratio, c.ratio);
  }
}

// Seven changes of sizes 1, 3, 1, 2, 3, 1, 1 between unchanged words.
TEST(Summarize, RanksBySizeStably) {
  const std::string old_text = "k0 a k1 b b b k2 c k3 d d k4 e e e k5 f k6 g k7";
  const std::string new_text = "k0 k1 k2 k3 k4 k5 k6 k7";
  auto s = summarize(old_text, new_text, 6);
  ASSERT_EQ(s.snippets.size(), 6u);
  // Equal sizes keep text order, so "b b b" precedes "e e e", and "a", "c", "f" follow in turn.
  // The seventh change, "g", falls to the limit of 6.
  const char* removed[] = {"b b b", "e e e", "d d", "a", "c", "f"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(s.snippets[i].removed, removed[i]) << i;
  EXPECT_EQ(s.snippets[0].context_before, "k1");
  // The context is read from the old words, so it includes "c" and "d", which other changes
  // remove.
  EXPECT_EQ(s.snippets[0].context_after, "k2 c k3 d");
  EXPECT_EQ(s.removed_words, 12u);
  EXPECT_EQ(s.added_words, 0u);

  auto none = summarize(old_text, new_text, 0);
  EXPECT_TRUE(none.snippets.empty());
  EXPECT_EQ(none.removed_words, 12u);
  EXPECT_EQ(none.changed_ratio, 12.0f / 20.0f);
}

// Alternating single-word edits between the same unchanged runs: one change per pair.
TEST(Summarize, AlternatingEditsShareContext) {
  // The script deletes both words before it inserts two, so coalescing leaves one deletion and one
  // insertion, and these pair into a single change.
  auto s = summarize("p q a b r", "p q x y r", 6);
  ASSERT_EQ(s.snippets.size(), 1u);
  EXPECT_EQ(s.snippets[0].removed, "a b");
  EXPECT_EQ(s.snippets[0].added, "x y");
  EXPECT_EQ(s.snippets[0].context_before, "p q");
  EXPECT_EQ(s.snippets[0].context_after, "r");
}

TEST(Summarize, BoundOfTheEditScript) {
  // 2,000 old and 2,000 new words, all different: 4,000 edits, still searched.
  auto at_bound = summarize(words(2000, "a"), words(2000, "b"), 6);
  // The whole-text replacement would give these counts too; the shared last word in the next case
  // tells the two apart.
  EXPECT_EQ(at_bound.added_words, 2000u);
  EXPECT_EQ(at_bound.removed_words, 2000u);
  // One common word at the end keeps the script at 4,000 edits.
  auto common = summarize(words(2000, "a") + " end", words(2000, "b") + " end", 6);
  ASSERT_EQ(common.snippets.size(), 1u);
  // Context exists only when the search succeeded, so this shows that 4,000 edits are still within
  // the bound.
  EXPECT_EQ(common.snippets[0].context_after, "end");
  // One edit more: the whole-text replacement.
  auto past = summarize(words(2001, "a") + " end", words(2000, "b") + " end", 6);
  ASSERT_EQ(past.snippets.size(), 1u);
  // The shared "end" appears on both sides, which makes the counts 2,002 removed and 2,001 added
  // although a shorter script of 4,001 edits exists.
  EXPECT_EQ(past.snippets[0].removed, words(2001, "a") + " end");
  EXPECT_EQ(past.snippets[0].added, words(2000, "b") + " end");
  EXPECT_EQ(past.snippets[0].context_before, "");
  EXPECT_EQ(past.snippets[0].context_after, "");
  EXPECT_EQ(past.changed_ratio, 1.0f);
  EXPECT_EQ(past.added_words, 2001u);
  EXPECT_EQ(past.removed_words, 2002u);
}

// Bytes that do not decode are not white space, so they form words. These compare byte by byte,
// which keeps \xff\xfe and \xff different, and they come back unchanged in the snippet.
TEST(Summarize, InvalidUtf8IsNoFault) {
  auto s = summarize("a \xff\xfe b", "a \xff b", 6);
  ASSERT_EQ(s.snippets.size(), 1u);
  EXPECT_EQ(s.snippets[0].removed, "\xff\xfe");
  EXPECT_EQ(s.snippets[0].added, "\xff");
}

}  // namespace
