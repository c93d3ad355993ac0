// Settings, the saved window size, bookmarks and downloads.
#include "storage_fixture.h"

namespace storage_test {
namespace {

using browser_lib::platform::clock::pin_now_ms;

class SimpleStoresTest : public StorageFixture {
 protected:
  void SetUp() override {
    StorageFixture::SetUp();
    db_ = start_with_key(KEY_A);
    ASSERT_TRUE(db_);
  }
  std::unique_ptr<storage::Storage> db_;
};

TEST_F(SimpleStoresTest, SettingsAreUpsertedAndAMissingKeyIsNull) {
  // A missing key is a successful result holding null, not an error.
  EXPECT_EQ(storage::setting_get(*db_, "never").value(), std::nullopt);
  ASSERT_TRUE(storage::setting_set(*db_, "k", "one"));
  ASSERT_TRUE(storage::setting_set(*db_, "k", "two"));
  EXPECT_EQ(storage::setting_get(*db_, "k").value(), "two");
  // Keys and values are data, never SQL.
  const std::string hostile = "x'); DROP TABLE settings; --";
  ASSERT_TRUE(storage::setting_set(*db_, hostile, hostile));
  EXPECT_EQ(storage::setting_get(*db_, hostile).value(), hostile);
  // Two rows, "k" and the hostile key: the table survived, and setting "k" a second time replaced
  // its row instead of adding one.
  EXPECT_EQ(RawDb(data_ / "browser.db", KEY_A).column("SELECT count(*) FROM settings"), "2");
}

struct SaveCase {
  double width, height;
  // Null means that the size must be refused and nothing written.
  std::optional<std::string> stored;
};

TEST_F(SimpleStoresTest, WindowSizeIsCheckedBeforeRounding) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The minimum of 200 applies to the raw value: 199.6 would round to 200 but is refused. Accepted
  // sizes round to the nearest whole number, so 900.5 gives 901 and 300.49 gives 300. Infinity and
  // NaN are refused, while the finite 1e300 is capped at the largest 64-bit integer.
  const std::vector<SaveCase> cases = {
      {199.6, 900, std::nullopt},      {200.4, 900.5, "200x901"}, {1280, 800, "1280x800"},
      {800, 199.99, std::nullopt},     {inf, 800, std::nullopt},  {800, nan, std::nullopt},
      {200, 200, "200x200"},           {1e300, 300, "9223372036854775807x300"},
      {300.5, 300.49, "301x300"},
  };
  for (const auto& c : cases) {
    // Writes a known value before each case, so a refused size shows as "unset" and not as the
    // result of the case before.
    ASSERT_TRUE(storage::setting_set(*db_, "window_size", "unset"));
    storage::save_window_size(db_.get(), c.width, c.height);
    EXPECT_EQ(storage::setting_get(*db_, "window_size").value(), c.stored.value_or("unset"))
        << c.width << " x " << c.height;
  }
  storage::save_window_size(nullptr, 1000, 1000);  // before start-up: nothing happens
  // Reading accepts a null database too and reports that no size is saved.
  EXPECT_EQ(storage::saved_window_size(nullptr), std::nullopt);
}

TEST_F(SimpleStoresTest, SavedWindowSizeParsesTwoNumbersJoinedByX) {
  using Size = std::optional<std::pair<double, double>>;
  // Spaces around the numbers, fractions and exponents are accepted; 1.28e3 reads as 1280. The
  // separator is one lowercase x with a number on both sides. The range is checked on reading as
  // well: 100 is too small, 20000 still passes and 20000.5 does not. "inf" and "nan" are refused.
  const std::vector<std::pair<std::string, Size>> cases = {
      {"1280x800", Size({1280, 800})},
      {" 1280 x 800 ", Size({1280, 800})},
      {"1280x", std::nullopt},
      {"x800", std::nullopt},
      {"1280*800", std::nullopt},
      {"100x100", std::nullopt},
      {"20000x20000", Size({20000, 20000})},
      {"20000.5x800", std::nullopt},
      {"1.28e3x8e2", Size({1280, 800})},
      {"1280.25x800.75", Size({1280.25, 800.75})},
      {"1280X800", std::nullopt},
      {"1280x800x600", std::nullopt},
      {"infx800", std::nullopt},
      {"nanx800", std::nullopt},
      {"1,280x800", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(storage::parse_window_size(text), expected) << text;
    // Sends the same text through the settings table, so the parser and the reader used at
    // start-up must agree on every case.
    ASSERT_TRUE(storage::setting_set(*db_, "window_size", text));
    EXPECT_EQ(storage::saved_window_size(db_.get()), expected) << text;
  }
}

TEST_F(SimpleStoresTest, BookmarkPutKeepsCreatedAtAndListsByParentThenIndex) {
  pin_now_ms(1000);
  // The child is stored before its folder "f", so a parent does not have to exist yet.
  ASSERT_TRUE(storage::bookmark_put(*db_, "b", std::string("f"), 1, std::string("https://b/"), "B", std::nullopt));
  ASSERT_TRUE(storage::bookmark_put(*db_, "f", std::nullopt, 0, std::nullopt, "Folder", std::nullopt));
  ASSERT_TRUE(storage::bookmark_put(*db_, "a", std::string("f"), 0, std::string("https://a/"), "A", "icon"));
  ASSERT_TRUE(storage::bookmark_put(*db_, "t", std::nullopt, 1, std::string("https://t/"), "Top", std::nullopt));
  pin_now_ms(2000);
  // Putting an existing id again replaces its parent, index, URL, title and icon. The clock now
  // reads 2000, yet created_at must stay 1000.
  ASSERT_TRUE(storage::bookmark_put(*db_, "b", std::nullopt, 2, std::string("https://b2/"), "B2", "i"));
  auto rows = storage::bookmarks_all(*db_).value();
  std::vector<std::string> order;
  for (const auto& row : rows) order.push_back(row.id);
  // Bookmarks without a parent come first, by index: "f" 0, "t" 1, "b" 2. Then comes "a", the one
  // child left in "f".
  EXPECT_EQ(order, (std::vector<std::string>{"f", "t", "b", "a"}));
  const auto& moved = rows[2];
  EXPECT_EQ(moved.created_at, 1000);
  EXPECT_EQ(moved.parent_id, std::nullopt);
  EXPECT_EQ(moved.title, "B2");
  EXPECT_EQ(moved.favicon, "i");
  nlohmann::ordered_json json = rows[3];
  EXPECT_EQ(json.dump(),
            R"({"id":"a","parentId":"f","idx":0,"url":"https://a/","title":"A","favicon":"icon","createdAt":1000})");
}

TEST_F(SimpleStoresTest, DeletingAFolderDeletesItsWholeSubtree) {
  // Every entry gets index 0 and no URL, since only the parent links matter here. The parent is
  // not checked, which lets "loop1" name "loop2" before that exists.
  auto put = [this](const char* id, std::optional<std::string> parent) {
    ASSERT_TRUE(storage::bookmark_put(*db_, id, parent, 0, std::nullopt, id, std::nullopt));
  };
  put("root", std::nullopt);
  put("sub", "root");
  put("deep", "sub");
  put("deeper", "deep");
  put("leaf", "root");
  put("other", std::nullopt);
  put("loop1", "loop2");  // a cycle below the folder must not hang the delete
  put("loop2", "loop1");
  put("loop1child", "loop1");
  // Removes "sub" and "leaf" directly below, then "deep" and "deeper" further down; "other" has no
  // link to "root" and stays.
  ASSERT_TRUE(storage::bookmark_delete(*db_, "root"));
  // "loop1" and "loop2" are each other's parent, so the walk down must stop at ids it has already
  // met. "loop1child" goes with them.
  ASSERT_TRUE(storage::bookmark_delete(*db_, "loop1"));
  ASSERT_TRUE(storage::bookmark_delete(*db_, "missing"));
  std::vector<std::string> left;
  const auto rows = storage::bookmarks_all(*db_).value();
  for (const auto& row : rows) left.push_back(row.id);
  EXPECT_EQ(left, (std::vector<std::string>{"other"}));
}

TEST_F(SimpleStoresTest, DownloadsLifecycle) {
  pin_now_ms(100);
  ASSERT_TRUE(storage::download_started(*db_, "d1", "https://x/1", "/tmp/1"));
  pin_now_ms(200);
  ASSERT_TRUE(storage::download_started(*db_, "d2", "https://x/2", "/tmp/2"));
  pin_now_ms(300);
  ASSERT_TRUE(storage::download_started(*db_, "d3", "https://x/3", "/tmp/3"));
  // A used id is an error, and the list below shows that the first "d1" keeps its URL and path.
  auto duplicate = storage::download_started(*db_, "d1", "u", "p");
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error(), "UNIQUE constraint failed: downloads.id");
  pin_now_ms(400);
  // A null path keeps the one given at the start, while "d2" below takes its new path.
  ASSERT_TRUE(storage::download_finished(*db_, "d1", std::nullopt, true));
  ASSERT_TRUE(storage::download_finished(*db_, "d2", std::string("/tmp/renamed"), false));
  // Finishing an unknown id succeeds but adds no row, so the list still has three entries.
  ASSERT_TRUE(storage::download_finished(*db_, "nope", std::nullopt, true));

  // A limit of -1 means no limit, whereas 0 below returns an empty list. The newest start comes
  // first.
  auto rows = storage::downloads_list(*db_, -1).value();
  ASSERT_EQ(rows.size(), 3u);
  nlohmann::ordered_json json = rows;
  EXPECT_EQ(json.dump(),
            R"([{"id":"d3","url":"https://x/3","path":"/tmp/3","startedAt":300,"finishedAt":null,"success":null},)"
            R"({"id":"d2","url":"https://x/2","path":"/tmp/renamed","startedAt":200,"finishedAt":400,"success":false},)"
            R"({"id":"d1","url":"https://x/1","path":"/tmp/1","startedAt":100,"finishedAt":400,"success":true}])");
  EXPECT_TRUE(storage::downloads_list(*db_, 0).value().empty());
  EXPECT_EQ(storage::downloads_list(*db_, 2).value().size(), 2u);
  // Clears finished downloads whether they succeeded or failed. "d3" has no finish time yet, so it
  // stays.
  ASSERT_TRUE(storage::downloads_clear(*db_));
  rows = storage::downloads_list(*db_, 10).value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, "d3");
}

TEST_F(SimpleStoresTest, ARowOfTheWrongTypeFailsTheWholeList) {
  RawDb raw(data_ / "browser.db", KEY_A);
  // Text in the place of the start time, put in from outside because the library's own call takes
  // that time from the clock.
  ASSERT_TRUE(raw.exec("INSERT INTO downloads VALUES('bad', 'u', 'p', 'not a number', NULL, NULL)"));
  // One bad row makes the whole call fail; no shortened list is returned.
  auto rows = storage::downloads_list(*db_, -1);
  ASSERT_FALSE(rows);
  // The index counts from 0, so 3 is the fourth inserted value, started_at.
  EXPECT_EQ(rows.error(), "Invalid column type Text at index: 3, name: started_at");
}

}  // namespace
}  // namespace storage_test
