// History: visits and summary rows, the ranking, the text filter and forgetting.
#include "storage_fixture.h"

namespace storage_test {
namespace {

using browser_lib::platform::clock::pin_now_ms;
constexpr std::int64_t DAY = 86'400'000;
// Fixed base time in milliseconds, so that expected rows can spell out exact times such as
// 1700000000005 for T0 + 5.
constexpr std::int64_t T0 = 1'700'000'000'000;

class HistoryTest : public StorageFixture {
 protected:
  void SetUp() override {
    StorageFixture::SetUp();
    db_ = start_with_key(KEY_A);
    ASSERT_TRUE(db_);
  }
  // history_add takes no time and reads the clock, so the clock is pinned first. It stays at this
  // visit's time afterwards; a test that needs another "now" must pin it again.
  void visit(const std::string& url, const std::string& title, std::int64_t at,
             std::optional<std::string> favicon = std::nullopt) {
    pin_now_ms(at);
    ASSERT_TRUE(storage::history_add(*db_, url, title, favicon));
  }
  // Keeps the order of the rows, so a test can check a ranking with it.
  static std::vector<std::string> urls(const std::vector<storage::HistoryMatch>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.url);
    return out;
  }
  // Reads through a second connection, past the storage functions. Several rows come back joined
  // by commas, so a single expected value also proves that there is just one row.
  std::string raw(const std::string& sql) { return RawDb(data_ / "browser.db", KEY_A).column(sql); }
  std::unique_ptr<storage::Storage> db_;
};

// An empty title or a missing favicon in a visit means "not known" and leaves the summary's value
// alone, while the count and the last visit still move on.
TEST_F(HistoryTest, LaterVisitWithoutTitleOrFaviconKeepsTheEarlierOnes) {
  visit("https://a/", "First", T0, "icon-1");
  visit("https://a/", "", T0 + 5);
  auto top = storage::history_top(*db_, 10).value();
  ASSERT_EQ(top.size(), 1u);
  nlohmann::ordered_json json = top[0];
  EXPECT_EQ(json.dump(),
            R"({"url":"https://a/","title":"First","favicon":"icon-1","visitCount":2,"lastVisit":1700000000005})");
  // Values that are present do replace the earlier ones.
  visit("https://a/", "Second", T0 + 6, "icon-2");
  EXPECT_EQ(raw("SELECT title || '|' || favicon || '|' || visit_count FROM history_meta"), "Second|icon-2|3");
}

// Unlike a visit, an update takes empty text as a value: only nullopt keeps what is stored. An
// unknown URL succeeds without adding a row.
TEST_F(HistoryTest, UpdateMetaKeepsNullsAndStoresEmptyText) {
  visit("https://a/", "Title", T0, "icon");
  ASSERT_TRUE(storage::history_update_meta(*db_, "https://a/", std::nullopt, std::nullopt));
  EXPECT_EQ(raw("SELECT title || '|' || favicon FROM history_meta"), "Title|icon");
  ASSERT_TRUE(storage::history_update_meta(*db_, "https://a/", std::string(""), std::string("new")));
  // In SQL, joining text with NULL gives NULL, so "|new" shows that the title is empty text and
  // not NULL.
  EXPECT_EQ(raw("SELECT title || '|' || favicon FROM history_meta"), "|new");
  ASSERT_TRUE(storage::history_update_meta(*db_, "https://none/", std::string("x"), std::nullopt));
  EXPECT_EQ(raw("SELECT count(*) FROM history_meta"), "1");
}

// Of the two visits to a, only the later one takes the new name; the older keeps the title it was
// recorded with. The empty part between the bars is the visit to b.
TEST_F(HistoryTest, ALateTitleNamesTheLatestVisitOfItsUrl) {
  visit("https://a/", "Old name", T0);
  visit("https://b/", "", T0 + 1);
  visit("https://a/", "https://a/", T0 + 2);  // recorded before the page named itself
  ASSERT_TRUE(storage::history_update_meta(*db_, "https://a/", std::string("New name"), std::nullopt));
  EXPECT_EQ(raw("SELECT group_concat(title, '|') FROM (SELECT title FROM history ORDER BY id)"), "Old name||New name");
  // no title, or an empty one, renames no visit
  ASSERT_TRUE(storage::history_update_meta(*db_, "https://a/", std::nullopt, std::string("icon")));
  ASSERT_TRUE(storage::history_update_meta(*db_, "https://b/", std::string(""), std::nullopt));
  EXPECT_EQ(raw("SELECT group_concat(title, '|') FROM (SELECT title FROM history ORDER BY id)"), "Old name||New name");
  // a URL without visits: nothing is created
  ASSERT_TRUE(storage::history_update_meta(*db_, "https://none/", std::string("x"), std::nullopt));
  EXPECT_EQ(raw("SELECT count(*) FROM history"), "3");
}

// The scores below fit (visits + 3 * typed) / (1 + age in days): one visit a day ago gives 1 / 2,
// and two visits ten days ago give 2 / 11.
TEST_F(HistoryTest, RankingWeighsVisitsTypedNavigationsAndAge) {
  // Typed only: score 3. Visited once and typed once now: 4. One visit now: 1;
  // one visit a day ago: 0.5; two visits ten days ago: 2/11.
  visit("https://typed-and-visited/", "", T0);
  // Typed marks are stamped from the clock too, and these should have no age.
  pin_now_ms(T0);
  ASSERT_TRUE(storage::history_mark_typed(*db_, "https://typed-and-visited/"));
  ASSERT_TRUE(storage::history_mark_typed(*db_, "https://typed-only/"));
  visit("https://now/", "", T0);
  visit("https://yesterday/", "", T0 - DAY);
  visit("https://old/", "", T0 - 10 * DAY);
  visit("https://old/", "", T0 - 10 * DAY);
  // The last visit left the clock ten days back; the ages must be measured from T0 again.
  pin_now_ms(T0);
  // A limit of -1 means no limit, while 0 further down gives no rows.
  auto top = storage::history_top(*db_, -1).value();
  EXPECT_EQ(urls(top), (std::vector<std::string>{"https://typed-and-visited/", "https://typed-only/", "https://now/",
                                                 "https://yesterday/", "https://old/"}));
  // Typing an address that was never visited creates a summary with no visits, the current time
  // and an empty title.
  EXPECT_EQ(raw("SELECT visit_count || ',' || typed_count || ',' || last_visit || ',' || title FROM history_meta "
                "WHERE url = 'https://typed-only/'"),
            "0,1,1700000000000,");
  EXPECT_EQ(urls(storage::history_top(*db_, 2).value()).size(), 2u);
  EXPECT_TRUE(storage::history_top(*db_, 0).value().empty());
}

// Only a new row takes the current time. Here a mark made a day later raises typed_count and
// leaves last_visit at T0.
TEST_F(HistoryTest, MarkTypedNeverMovesAnExistingLastVisit) {
  visit("https://a/", "A", T0);
  pin_now_ms(T0 + DAY);
  ASSERT_TRUE(storage::history_mark_typed(*db_, "https://a/"));
  EXPECT_EQ(raw("SELECT last_visit || ',' || typed_count || ',' || visit_count FROM history_meta"),
            "1700000000000,1,1");
}

// A percent sign in the query is literal, so "50%" does not find "50 and more". An underscore
// still matches any one character, so "a_c" finds both "abc" and "a\c". Letter case does not
// matter, and quotes are plain text.
TEST_F(HistoryTest, SearchFilterEscapesOnlyPercent) {
  visit("https://sale/", "50% off", T0);
  visit("https://fifty/", "50 and more", T0);
  visit("https://abc.example/", "letters", T0);
  visit("https://path/a\\c", "backslash", T0);
  struct Case {
    std::string query;
    std::vector<std::string> found;
  };
  const std::vector<Case> cases = {
      {"50%", {"https://sale/"}},
      {"a_c", {"https://abc.example/", "https://path/a\\c"}},
      {"ABC", {"https://abc.example/"}},
      {"", {"https://sale/", "https://fifty/", "https://abc.example/", "https://path/a\\c"}},
      {"%", {"https://sale/"}},
      {"' OR 1=1 --", {}},
  };
  for (const auto& c : cases) {
    auto found = urls(storage::history_search(*db_, c.query, -1).value());
    // All visits share one time, so both sides are sorted and only the set of results is compared.
    std::sort(found.begin(), found.end());
    auto expected = c.found;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected) << c.query;
  }
  EXPECT_EQ(storage::like_pattern("5%_\\"), "%5\\%_\\%");
}

TEST_F(HistoryTest, RecentPagesThroughVisitsAndFiltersOnTheVisitsOwnTitle) {
  for (int i = 0; i < 45; ++i) visit("https://site/" + std::to_string(i), "page " + std::to_string(i), T0 + i);
  // Limit 20, offset 20, newest first: visits 44 to 25 are skipped, which leaves 24 down to 5.
  auto page = storage::history_recent(*db_, 20, 20, std::nullopt).value();
  ASSERT_EQ(page.size(), 20u);
  EXPECT_EQ(page.front().url, "https://site/24");
  EXPECT_EQ(page.back().url, "https://site/5");

  visit("https://untitled/", "", T0 + 100, "fav");
  visit("https://untitled/", "Later title", T0 + 101);
  auto by_title = storage::history_recent(*db_, -1, 0, std::string("later")).value();
  ASSERT_EQ(by_title.size(), 1u);  // the first visit had no title of its own
  EXPECT_EQ(by_title[0].title, "Later title");
  // The filter also looks at the URL, so both visits match here, the one without a title included.
  EXPECT_EQ(storage::history_recent(*db_, -1, 0, std::string("untitled")).value().size(), 2u);
  nlohmann::ordered_json json = by_title[0];
  // The id is 47 because 45 visits and the untitled one came before. This visit brought no
  // favicon; "fav" comes from the earlier visit to the same URL.
  EXPECT_EQ(json.dump(), R"({"id":47,"url":"https://untitled/","title":"Later title","favicon":"fav",)"
                         R"("visitedAt":1700000000101})");
  // Empty filter text lets every visit through, as nullopt does.
  EXPECT_EQ(storage::history_recent(*db_, -1, 0, std::string("")).value().size(), 47u);
}

// Removing a single visit touches only the visit list, so the URL still appears in the ranking. An
// id that does not exist is no error.
TEST_F(HistoryTest, DeletingTheOnlyVisitKeepsTheSummaryRow) {
  visit("https://a/", "A", T0);
  auto visits = storage::history_recent(*db_, 10, 0, std::nullopt).value();
  ASSERT_TRUE(storage::history_delete_visit(*db_, visits[0].id));
  ASSERT_TRUE(storage::history_delete_visit(*db_, 999));
  EXPECT_TRUE(storage::history_recent(*db_, 10, 0, std::nullopt).value().empty());
  EXPECT_EQ(urls(storage::history_top(*db_, 10).value()), (std::vector<std::string>{"https://a/"}));
}

// The second URL is there to show that the delete is limited to the given one in all three tables.
TEST_F(HistoryTest, DeleteUrlForgetsVisitsSummaryAndPageText) {
  visit("https://a/", "A", T0);
  visit("https://b/", "B", T0);
  for (const char* url : {"https://a/", "https://b/"}) storage::index_page_text(*db_, url, "A", "body");
  ASSERT_TRUE(storage::history_delete_url(*db_, "https://a/"));
  EXPECT_EQ(raw("SELECT url FROM history"), "https://b/");
  EXPECT_EQ(raw("SELECT url FROM history_meta"), "https://b/");
  EXPECT_EQ(raw("SELECT url FROM page_text"), "https://b/");
}

TEST_F(HistoryTest, ClearSinceKeepsSummariesOfUrlsWithEarlierVisits) {
  visit("https://both/", "old", T0 - DAY);
  visit("https://both/", "new", T0 + 1);
  visit("https://late/", "late", T0 + 2);
  // The visits moved the clock to T0 + 2; the typed mark is to be stamped with the cut-off time
  // itself.
  pin_now_ms(T0);
  ASSERT_TRUE(storage::history_mark_typed(*db_, "https://typed/"));
  for (const char* url : {"https://both/", "https://late/", "https://typed/"}) storage::index_page_text(*db_, url, "", "");
  ASSERT_TRUE(storage::history_clear(*db_, T0));
  EXPECT_EQ(raw("SELECT url FROM history"), "https://both/");
  // Counts, title and last visit are not recomputed.
  EXPECT_EQ(raw("SELECT url || ',' || title || ',' || visit_count || ',' || last_visit FROM history_meta"),
            "https://both/,new,2,1700000000001");
  EXPECT_EQ(raw("SELECT url FROM page_text"), "https://both/");
  ASSERT_TRUE(storage::history_clear(*db_, std::nullopt));
  // The plus signs join text, so "0000" means that each of the four tables is empty.
  EXPECT_EQ(raw("SELECT count(*) FROM history") + raw("SELECT count(*) FROM history_meta") +
                raw("SELECT count(*) FROM page_text") + raw("SELECT count(*) FROM page_text_ref"),
            "0000");
}

// Deleting and clearing also remove page text. A missing table counts as nothing to remove, but
// any other failure must reach the caller with its message.
TEST_F(HistoryTest, PageTextFailureIsIgnoredOnlyWhenTheTableIsMissing) {
  visit("https://a/", "A", T0);
  RawDb db(data_ / "browser.db", KEY_A);
  ASSERT_TRUE(db.exec("DROP TABLE page_text"));
  EXPECT_TRUE(storage::history_delete_url(*db_, "https://a/"));
  EXPECT_TRUE(storage::history_clear(*db_, std::nullopt));
  // A page-text table that refuses the delete: the clear must not report success.
  ASSERT_TRUE(db.exec("CREATE TABLE page_text(url, title, body, visited_at)"));
  // The trigger runs once for each row being deleted, so it needs the row inserted next; on an
  // empty table the delete would succeed.
  ASSERT_TRUE(db.exec("CREATE TRIGGER keep BEFORE DELETE ON page_text BEGIN SELECT RAISE(ABORT, 'kept'); END"));
  ASSERT_TRUE(db.exec("INSERT INTO page_text VALUES('https://a/', '', '', 1)"));
  ASSERT_TRUE(db.exec("INSERT OR REPLACE INTO page_text_ref VALUES('https://a/', 1)"));
  auto cleared = storage::history_clear(*db_, std::nullopt);
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error(), "kept");
  // The refused clear left the page-text row in place, so deleting the URL meets the same trigger
  // and reports the same message.
  auto deleted = storage::history_delete_url(*db_, "https://a/");
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error(), "kept");
}

}  // namespace
}  // namespace storage_test
