// The page-text index, its change reports, the rewind search and highlights.
#include <regex>
#include <set>

#include "search_fixture.h"

namespace search_test {
namespace {

using storage_test::RawDb;

TEST(FtsQuery, QuotedLowerCaseTerms) {
  const struct {
    const char* query;
    const char* expression;
  } cases[] = {
      {"Don't stop-gap", R"("don" "t" "stop" "gap")"},
      {"", ""},
      {" !? -- \"\" ", ""},
      {"Foo OR NOT \"bar\" NEAR(x*)", R"("foo" "or" "not" "bar" "near" "x")"},
      {"ΟΔΟΣ café 3.5", "\"οδος\" \"café\" \"3\" \"5\""},
      {"İstanbul", "\"i\u0307stanbul\""},
      {"x\xff\xfey", R"("x" "y")"},
      {"Ⅻ½", "\"ⅻ½\""},  // numeric characters are term characters
  };
  for (const auto& c : cases) EXPECT_EQ(storage::fts_query(c.query), c.expression) << c.query;
}

// The helpers open a second connection with the same key and read the tables directly, so the
// tests see what was stored without going through the functions under test.
class PageIndex : public SearchFixture {
 protected:
  std::int64_t stored_chars(const std::string& url) {
    RawDb raw(data_ / storage::DB_FILE, storage_test::KEY_A);
    // SQLite's length() counts characters of text, not bytes, which matters for the test with "é".
    return std::stoll(raw.column("SELECT length(body) FROM page_text WHERE url = '" + url + "'"));
  }
  std::string stored(const std::string& sql) {
    RawDb raw(data_ / storage::DB_FILE, storage_test::KEY_A);
    return raw.column(sql);
  }
};

TEST_F(PageIndex, FirstSameAndWhiteSpaceReadingsReportNothing) {
  const std::string body = numbered_words(100);
  EXPECT_FALSE(index_at(NOW - DAY, "https://a/", "A", body));
  // An identical body gives no report, but the reading is still recorded: the visit time moves on
  // to NOW.
  EXPECT_FALSE(index_at(NOW, "https://a/", "A", body));
  EXPECT_EQ(stored("SELECT visited_at FROM page_text"), std::to_string(NOW));
  std::string spaced = body;
  // Every separator changes and two spaces are put in front, but the sequence of words is the
  // same. The comparison works on words, so nothing is reported.
  std::replace(spaced.begin(), spaced.end(), ' ', '\n');
  EXPECT_FALSE(index_at(NOW + 1, "https://a/", "A", "  " + spaced));
  EXPECT_EQ(stored("SELECT count(*) FROM page_text"), "1");
  // The new body replaces the old one exactly as given, leading spaces included, even though no
  // change was reported.
  EXPECT_EQ(stored("SELECT substr(body, 1, 4) FROM page_text"), "  w0");
}

TEST_F(PageIndex, ReportsFromTwelveChangedWords) {
  const std::string body = numbered_words(100);
  index_at(NOW - 5 * DAY, "https://a/", "A", body);
  // Eleven words removed: no report, whatever the ratio.
  const std::string eleven = numbered_words(89);
  // Going from 100 words to 89 removes w89 to w99, which is 11 and one short of the limit.
  EXPECT_FALSE(index_at(NOW - 4 * DAY, "https://a/", "A", eleven));
  // This puts the 100-word body back as the basis for the next comparison and sets the time
  // expected in previous_read_at. Without it the step to 88 words would be measured from 89 and
  // remove a single word.
  index_at(NOW - 3 * DAY, "https://a/", "A", body);
  auto changes = index_at(NOW, "https://a/", "A", numbered_words(88));
  ASSERT_TRUE(changes);
  EXPECT_EQ(changes->removed_words, 12u);
  EXPECT_EQ(changes->added_words, 0u);
  // The ratio is the changed words over the earlier length: 12 / 100.
  EXPECT_EQ(changes->changed_ratio, 0.12f);
  EXPECT_EQ(changes->previous_read_at, NOW - 3 * DAY);
  ASSERT_EQ(changes->snippets.size(), 1u);
  EXPECT_EQ(changes->snippets[0].context_before, "w84 w85 w86 w87");
  // Skipping the 88 shared words and the space after them leaves "w88" to "w99", the removed run
  // in full.
  EXPECT_EQ(changes->snippets[0].removed, numbered_words(100).substr(numbered_words(88).size() + 1));
}

TEST_F(PageIndex, SmallShareOfALongTextIsNotReported) {
  // The text has about 129,000 characters, below the length at which bodies are cut, so only the
  // ratio decides here.
  const std::string body = numbered_words(20000);
  index_at(NOW - DAY, "https://a/", "A", body);
  // 100 words replaced: 200 changed words of 20,000 (ratio 0.01).
  auto changed = numbered_words(19900) + " " + numbered_words(100, "z");
  // Far more than twelve words differ, so the word count alone does not bring a report; the share
  // of the text must be large enough as well.
  EXPECT_FALSE(index_at(NOW, "https://a/", "A", changed));
  EXPECT_EQ(stored("SELECT visited_at FROM page_text"), std::to_string(NOW));
}

TEST_F(PageIndex, BodiesAreCutAtTwoHundredThousandCharacters) {
  std::string body;
  // Each round adds two characters but three bytes. The loop makes exactly 200,000 characters in
  // 300,000 bytes, so a cut by bytes would give a different stored length. Both tails begin just
  // past the cut.
  for (int i = 0; i < 100'000; ++i) body += "é ";
  index_at(NOW - DAY, "https://a/", "A", body + "tail one");
  EXPECT_EQ(stored_chars("https://a/"), 200'000);
  // A difference past the cut is no difference.
  EXPECT_FALSE(index_at(NOW, "https://a/", "A", body + "another tail entirely different from before"));
}

TEST_F(PageIndex, RewindSearch) {
  index_at(NOW - DAY, "https://a/", "Foo page", "Foo and bar live here. Nothing else.");
  index_at(NOW, "https://b/", "Other", "Only the phrase foo-bar sits in this body with bars.");
  index_at(NOW, "https://c/", "Third", "foo alone.");
  ASSERT_TRUE(storage::history_add(*db_, "https://b/", "Other", std::string("icon-b")).has_value());

  // The hyphen splits the query into "foo" and "bar", and both must occur, in any position. Page a
  // has them apart and page b joined, while page c has only "foo". The set leaves the order of the
  // hits open.
  auto hits = storage::rewind_search(*db_, "Foo-Bar", 10).value();
  std::set<std::string> urls;
  for (const auto& h : hits) urls.insert(h.url);
  EXPECT_EQ(urls, (std::set<std::string>{"https://a/", "https://b/"}));
  for (const auto& h : hits) {
    // Only page b was added to the history with an icon, so the other hit must carry none.
    EXPECT_EQ(h.favicon, h.url == "https://b/" ? std::optional<std::string>("icon-b") : std::nullopt);
    EXPECT_NE(h.snippet.find("\u2039"), std::string::npos) << h.snippet;
  }

  // A query without terms succeeds with an empty list; it is not an error.
  EXPECT_TRUE(storage::rewind_search(*db_, " -- !! ", 10).value().empty());
  // A limit of -1 means no limit, so all three pages with "foo" come back.
  EXPECT_EQ(storage::rewind_search(*db_, "foo", -1).value().size(), 3u);
  EXPECT_EQ(storage::rewind_search(*db_, "foo", 1).value().size(), 1u);
  // Operator words are terms, the quote only separates.
  EXPECT_TRUE(storage::rewind_search(*db_, "foo OR \"zzz", 10).value().empty());
  // This page contains "foo", "or" and "zzz", so it is the only one to satisfy the query that
  // found nothing a moment ago.
  index_at(NOW, "https://d/", "Ops", "foo or zzz");
  EXPECT_EQ(storage::rewind_search(*db_, "foo OR \"zzz", 10).value().size(), 1u);

  // Deleting an unknown URL does nothing. Four pages contain "foo" by now, and removing page c
  // leaves the three counted below.
  storage::rewind_delete(*db_, "https://nowhere/");
  storage::rewind_delete(*db_, "https://c/");
  EXPECT_EQ(storage::rewind_search(*db_, "foo", -1).value().size(), 3u);
}

TEST_F(PageIndex, RewindSearchWithoutTheTableIsEmpty) {
  RawDb raw(data_ / storage::DB_FILE, storage_test::KEY_A);
  ASSERT_TRUE(raw.exec("DROP TABLE page_text"));
  // A missing table counts as an empty index: the search succeeds without hits, indexing reports
  // no change, and deleting returns normally.
  auto hits = storage::rewind_search(*db_, "foo", 10);
  ASSERT_TRUE(hits.has_value());
  EXPECT_TRUE(hits->empty());
  EXPECT_FALSE(storage::index_page_text(*db_, "https://a/", "A", "text"));
  storage::rewind_delete(*db_, "https://a/");
}

// A database made before the URL tables: they are filled from its rows when
// it is next opened, so earlier readings and highlights are still found.
TEST_F(PageIndex, EarlierDatabasesGetTheirUrlTablesOnOpen) {
  index_at(NOW - DAY, "https://a/", "A", numbered_words(100));
  index_at(NOW - DAY, "https://b/", "B", numbered_words(50, "b"));
  const std::string id = storage::highlight_save(*db_, "https://a/", "A", "w1 w2", "", std::nullopt).value();
  // The database must be closed here, because the URL tables are filled only when it is opened
  // again.
  db_.reset();
  {
    // The inner block closes this raw connection before the database is started again.
    RawDb raw(data_ / storage::DB_FILE, storage_test::KEY_A);
    ASSERT_TRUE(raw.exec("DROP TABLE page_text_ref; DROP TABLE highlight_ref"));
  }
  db_ = start_with_key(storage_test::KEY_A);
  ASSERT_NE(db_, nullptr);
  // The ordered subquery fixes the sequence of the joined URLs, so the text can be compared as a
  // whole.
  EXPECT_EQ(stored("SELECT group_concat(url, ' ') FROM (SELECT url FROM page_text_ref ORDER BY url)"),
            "https://a/ https://b/");

  // A report proves that the earlier row was found through the refilled table. Had it been missed,
  // this would count as a first reading and report nothing. From 100 words to 80, w80 to w99 are
  // gone.
  auto changes = index_at(NOW, "https://a/", "A", numbered_words(80));
  ASSERT_TRUE(changes);
  EXPECT_EQ(changes->removed_words, 20);
  EXPECT_EQ(stored("SELECT count(*) FROM page_text WHERE url = 'https://a/'"), "1");
  // Saving the same text for the same URL gives back the id from before the reopening, so the
  // highlight was found as well and not stored twice.
  EXPECT_EQ(storage::highlight_save(*db_, "https://a/", "A", "w1 w2", "", std::nullopt).value(), id);
  storage::highlight_delete(*db_, id);
  // The two counts are strings joined together, so "00" means that both tables are empty.
  EXPECT_EQ(stored("SELECT count(*) FROM highlight_text") + stored("SELECT count(*) FROM highlight_ref"), "00");

  storage::rewind_delete(*db_, "https://b/");
  EXPECT_EQ(stored("SELECT count(*) FROM page_text WHERE url = 'https://b/'"), "0");
  // The words are all new, yet nothing is reported: after the deletion this is a first reading
  // with nothing to compare against.
  EXPECT_FALSE(index_at(NOW, "https://b/", "B", numbered_words(10, "c")));
  // Clearing the history also empties the page text and its URL table, so readings do not outlive
  // the visits.
  ASSERT_TRUE(storage::history_clear(*db_, std::nullopt).has_value());
  EXPECT_EQ(stored("SELECT count(*) FROM page_text") + stored("SELECT count(*) FROM page_text_ref"), "00");
}

// Inherits the raw readers of PageIndex, so that saved highlights can be checked column by column.
class Highlights : public PageIndex {};

TEST_F(Highlights, SaveTrimsCutsAndFindsTheStoredRow) {
  auto first = storage::highlight_save(*db_, "https://a/", "A", "  Hello world\n", "ctx", std::nullopt);
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(std::regex_match(*first, std::regex("[0-9a-f]{32}")));
  // Once trimmed, the text equals the stored one for this URL, so the old id comes back. The new
  // title, context and icon are ignored, as the stored row below shows.
  EXPECT_EQ(storage::highlight_save(*db_, "https://a/", "Other", "Hello world", "other", std::string("i")), *first);
  auto other_url = storage::highlight_save(*db_, "https://b/", "B", "Hello world", "", std::nullopt);
  EXPECT_NE(other_url.value(), *first);
  EXPECT_EQ(stored("SELECT title || '|' || text || '|' || context FROM highlight_text WHERE url = 'https://a/'"),
            "A|Hello world|ctx");

  // The ideographic space U+3000 is trimmed like a blank or a tab, so nothing remains of this
  // selection.
  EXPECT_EQ(storage::highlight_save(*db_, "https://a/", "A", " \t\u3000\n", "", std::nullopt).error(),
            "nothing selected");
  EXPECT_EQ(storage::highlight_save(*db_, "https://a/", "A", "", "", std::nullopt).error(), "nothing selected");

  const std::string long_text(6000, 'x');
  // The context is 2,000 characters long and is cut to 1,200. Its leading space survives, so
  // unlike the selected text it is not trimmed.
  const std::string context = " " + std::string(1999, 'c');
  auto long_id = storage::highlight_save(*db_, "https://a/", "A", long_text, context, std::nullopt).value();
  EXPECT_EQ(stored("SELECT length(text) || ',' || length(context) || ',' || substr(context, 1, 2) FROM "
                   "highlight_text WHERE id = '" + long_id + "'"),
            "5000,1200, c");
  // The 6,000 characters are cut to 5,000 before the lookup, so the same long selection finds its
  // stored row again.
  EXPECT_EQ(storage::highlight_save(*db_, "https://a/", "A", long_text, "", std::nullopt).value(), long_id);
  EXPECT_EQ(stored("SELECT count(*) FROM highlight_text"), "3");
}

TEST_F(Highlights, ListSearchesOrShowsTheNewest) {
  // Each save gets its own millisecond, which makes the newest-first order below certain.
  pin_now_ms(NOW - 2);
  auto a = storage::highlight_save(*db_, "https://running.example/", "Running shoes", "Soft soles", "", std::nullopt);
  pin_now_ms(NOW - 1);
  auto b = storage::highlight_save(*db_, "https://b/", "B", "The cat ran", "in the garden", std::nullopt);
  pin_now_ms(NOW);
  auto c = storage::highlight_save(*db_, "https://c/", "C", "Dogs run", "", std::string("icon"));
  auto ids = [](const std::vector<storage::Highlight>& list) {
    std::vector<std::string> out;
    for (const auto& h : list) out.push_back(h.id);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(ids(storage::highlight_list(*db_, std::nullopt, 10).value()), (V{*c, *b, *a}));
  // A query without terms behaves like no query at all: it lists the newest highlights, here up to
  // the limit of two.
  EXPECT_EQ(ids(storage::highlight_list(*db_, std::string(" ?! "), 2).value()), (V{*c, *b}));
  EXPECT_EQ(ids(storage::highlight_list(*db_, std::string("garden"), 10).value()), (V{*b}));
  // The hits are "Running" in the title of a and "run" in the text of c. "ran" in b has a
  // different stem and stays out.
  EXPECT_EQ(ids(storage::highlight_list(*db_, std::string("RUN"), 10).value()).size(), 2u);  // stemming
  EXPECT_TRUE(storage::highlight_list(*db_, std::string("example"), 10).value().empty());  // never the URL
  // All terms must meet in one highlight. "cat" and "garden" are in b, but the dogs are in c.
  EXPECT_TRUE(storage::highlight_list(*db_, std::string("cat garden dog"), 10).value().empty());
  auto listed = storage::highlight_list(*db_, std::string("dogs"), -1).value();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].favicon, std::optional<std::string>("icon"));
  EXPECT_EQ(listed[0].created_at, NOW);

  storage::highlight_delete(*db_, *b);
  // An id that does not exist is passed over quietly; the list below lacks only b.
  storage::highlight_delete(*db_, "no-such-id");
  EXPECT_EQ(ids(storage::highlight_list(*db_, std::nullopt, -1).value()), (V{*c, *a}));
}

}  // namespace
}  // namespace search_test
