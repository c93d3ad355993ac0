// Ask over reading: terms, sentences, the phrase bonus, and the choosing of
// answers over indexed pages and highlights.
#include <cmath>

#include "search_fixture.h"

namespace search_test {
namespace {

using V = std::vector<std::string>;

TEST(AskSentences, Splitting) {
  // A full stop after an initial or an abbreviation ("J.", "e.g.", "U.S.") does not end a
  // sentence, nor does one inside "3.5" or "a.b". Very short pieces do not stand alone: "Short.
  // Tiny. Small." joins the text after it, and a final "Yes" or "Next." is dropped, while a longer
  // tail without an end mark is kept. A no-break space does not separate sentences.
  const struct {
    const char* body;
    V sentences;
  } cases[] = {
      {"Dr. Smith arrived in 2023. He left.", {"Dr. Smith arrived in 2023. He left."}},
      {"J. Doe wrote it down. Then more text follows here.",
       {"J. Doe wrote it down.", "Then more text follows here."}},
      {"3.5 is a number a.b here ok?! Yes", {"3.5 is a number a.b here ok?!"}},
      {"First sentence is long enough. And a tail without an end",
       {"First sentence is long enough.", "And a tail without an end"}},
      {"Use tools e.g. hammers and saws for it. Next.", {"Use tools e.g. hammers and saws for it."}},
      {"Prices rose in the U.S. last year... Then fell!\u00a0Really quite a lot.",
       {"Prices rose in the U.S. last year...", "Then fell!\u00a0Really quite a lot."}},
      {"", {}},
      {"Short. Tiny. Small. But together these are long.", {"Short. Tiny. Small. But together these are long."}},
  };
  for (const auto& c : cases) EXPECT_EQ(storage::ask_sentences(c.body), c.sentences) << c.body;
}

TEST(AskPhraseBonus, AdjacentTermPairs) {
  // Each neighbouring pair of terms found side by side in the text adds half the smaller of its
  // two weights. With weights 1.0, 2.0 and 0.5, new-york gives 0.5 and york-city 0.25, so the
  // first line expects 0.75. These values are exact in binary, which allows EXPECT_EQ.
  const V terms = {"new", "york", "city"};
  const std::vector<double> w = {1.0, 2.0, 0.5};
  EXPECT_EQ(storage::phrase_bonus("i love new york city", terms, w), 0.5 * (1.0 + 0.5));
  // Words match a term by their beginning, so "newer yorkshire" still earns the new-york share of
  // 0.5.
  EXPECT_EQ(storage::phrase_bonus("newer yorkshire", terms, w), 0.5);
  // The order counts: "york new" is the pair reversed, and new-city are not neighbours in the term
  // list.
  EXPECT_EQ(storage::phrase_bonus("york new; city", terms, w), 0.0);
  EXPECT_EQ(storage::phrase_bonus("new york new york", terms, w), 0.5);  // first pair only
  EXPECT_EQ(storage::phrase_bonus("newyork", terms, w), 0.0);
  // A single term forms no pair, so there is nothing to reward.
  EXPECT_EQ(storage::phrase_bonus("new york", V{"new"}, {1.0}), 0.0);
  EXPECT_EQ(storage::phrase_bonus("", terms, w), 0.0);
}

// Nothing is added to SearchFixture. The separate name groups these tests, and each begins with
// its own SetUp and a newly started database.
class AskReading : public SearchFixture {};

TEST_F(AskReading, StopWordsOnlyGiveNothing) {
  // The page holds the question's words, so the empty result comes from dropping them as terms and
  // not from a lack of matching text.
  index_at(NOW, "https://a/", "It", "What is it, I wonder, is it here.");
  auto r = storage::ask_reading(*db_, "what is it? a I");
  EXPECT_TRUE(r.answer.empty());
  EXPECT_TRUE(r.sources.empty());
  EXPECT_TRUE(r.terms.empty());
}

TEST_F(AskReading, RepeatedTermsAreKept) {
  // Terms are lower-cased and stripped of punctuation, the single letter x is dropped, and the
  // second "hello" stays.
  auto r = storage::ask_reading(*db_, "Hello, HELLO world x");
  EXPECT_EQ(r.terms, (V{"hello", "hello", "world"}));
  EXPECT_TRUE(r.sources.empty());
}

TEST_F(AskReading, AnswersFromOnePage) {
  index_at(NOW, "https://p1/", "Bridge history",
           "The bridge opened in 1932 after long delays. It carried trains across the river for decades. "
           "The bridge was painted red in 1950.");
  // Indexing takes no icon, so the favicon expected below has to come from this history entry of
  // the same URL.
  ASSERT_TRUE(storage::history_add(*db_, "https://p1/", "Bridge history", std::string("icon")).has_value());
  auto r = storage::ask_reading(*db_, "When did the bridge open?");
  EXPECT_EQ(r.terms, (V{"bridge", "open"}));
  ASSERT_EQ(r.sources.size(), 1u);
  EXPECT_EQ(r.sources[0].favicon, std::optional<std::string>("icon"));
  EXPECT_EQ(r.sources[0].visited_at, NOW);
  EXPECT_FALSE(r.sources[0].highlight);
  EXPECT_NE(r.sources[0].snippet.find("\u2039"), std::string::npos);
  // The middle sentence contains neither "bridge" nor "open" and is left out. The first answer
  // holds both terms, since "opened" matches "open", and comes before the one that holds only
  // "bridge".
  ASSERT_EQ(r.answer.size(), 2u);
  EXPECT_EQ(r.answer[0].text, "The bridge opened in 1932 after long delays.");
  EXPECT_EQ(r.answer[0].title, "Bridge history");
  EXPECT_EQ(r.answer[1].text, "The bridge was painted red in 1950.");
}

TEST_F(AskReading, NextSentenceExtendsAndLeavesThePool) {
  // Each sentence holds one of the two terms. The second is appended to the first, and having been
  // used there it must not come back as an answer of its own, hence exactly one answer.
  index_at(NOW, "https://p/", "P",
           "Opening day was a big event for everyone. The bridge carried trains across the river.");
  auto r = storage::ask_reading(*db_, "bridge opening");
  ASSERT_EQ(r.answer.size(), 1u);
  EXPECT_EQ(r.answer[0].text,
            "Opening day was a big event for everyone. The bridge carried trains across the river.");
}

TEST_F(AskReading, LaterAnswersNeedTheThreshold) {
  // Six terms of weight ln 2 each: T = 0.2 × 6 ln 2, above one term's weight.
  index_at(NOW, "https://p/", "P",
           "Alpha appears in this sentence only. Nothing relevant is written in here. "
           "Beta appears here in another sentence.");
  // In numbers, one term weighs about 0.69 and T is about 0.83. The Beta sentence, with one term,
  // falls short. The Alpha sentence scores no more but is given anyway, because the first answer
  // is not held to the threshold. Terms found in no page still raise T.
  auto r = storage::ask_reading(*db_, "alpha beta gamma delta epsilon zeta");
  EXPECT_EQ(r.terms.size(), 6u);
  ASSERT_EQ(r.answer.size(), 1u);
  EXPECT_EQ(r.answer[0].text, "Alpha appears in this sentence only.");
}

TEST_F(AskReading, RepeatingAPagePays) {
  // Page one has two strong sentences; page two one slightly weaker one.
  index_at(NOW, "https://one/", "One",
           "Kiwi fruit grows on vines in warm places. Kiwi fruit is rich in vitamins for sure.");
  index_at(NOW, "https://two/", "Two", "A long sentence about the kiwi fruit harvest that runs on and on and on.");
  auto r = storage::ask_reading(*db_, "kiwi fruit");
  // All three sentences are given; only their order is at stake. Once page one has supplied an
  // answer, its second sentence loses enough for the slightly weaker one from page two to go
  // ahead.
  ASSERT_EQ(r.answer.size(), 3u);
  EXPECT_EQ(r.answer[0].url, "https://one/");
  EXPECT_EQ(r.answer[1].url, "https://two/");
  EXPECT_EQ(r.answer[2].url, "https://one/");
}

TEST_F(AskReading, HighlightsWithoutPages) {
  // This makes 29 + 300 = 329 characters, longer than the 240 that a highlight's snippet shows.
  const std::string text = "Zebra stripes confuse flies. " + std::string(300, 'z');
  ASSERT_TRUE(storage::highlight_save(*db_, "https://h/", "H", text, "", std::string("hi")).has_value());
  // The page has the highlight's URL but none of the terms, so the single source must be the
  // highlight itself.
  index_at(NOW, "https://h/", "H", "nothing to see");
  auto r = storage::ask_reading(*db_, "zebra stripes");
  ASSERT_EQ(r.sources.size(), 1u);
  EXPECT_TRUE(r.sources[0].highlight);
  EXPECT_EQ(r.sources[0].snippet, text.substr(0, 240));
  EXPECT_EQ(r.sources[0].favicon, std::optional<std::string>("hi"));
  ASSERT_EQ(r.answer.size(), 1u);
  // A highlight is answered whole: it is neither split after "flies." nor cut like the snippet.
  EXPECT_EQ(r.answer[0].text, text);
}

TEST_F(AskReading, PagesAndHighlightsOfOneUrlAreSeparateSources) {
  index_at(NOW, "https://h/", "H", "Penguins huddle together in the cold winter.");
  ASSERT_TRUE(storage::highlight_save(*db_, "https://h/", "H", "penguins huddle", "", std::nullopt).has_value());
  auto r = storage::ask_reading(*db_, "penguins");
  // The page comes first among the sources, yet the highlight comes first among the answers, so
  // the two lists are ordered independently.
  ASSERT_EQ(r.sources.size(), 2u);
  EXPECT_FALSE(r.sources[0].highlight);
  EXPECT_TRUE(r.sources[1].highlight);
  ASSERT_EQ(r.answer.size(), 2u);
  EXPECT_EQ(r.answer[0].text, "penguins huddle");  // the highlight bonus
}

TEST_F(AskReading, MissingTableGivesTheTermsOnly) {
  // A second connection drops the table beneath the open database. The terms come from the
  // question alone and survive, while the failed lookup leaves empty lists instead of an error.
  // "here" is a stop word.
  storage_test::RawDb raw(data_ / storage::DB_FILE, storage_test::KEY_A);
  ASSERT_TRUE(raw.exec("DROP TABLE page_text"));
  auto r = storage::ask_reading(*db_, "anything here");
  EXPECT_EQ(r.terms, (V{"anything"}));
  EXPECT_TRUE(r.sources.empty());
  EXPECT_TRUE(r.answer.empty());
}

}  // namespace
}  // namespace search_test
