// Window sessions: saving, the start-up bootstrap and claiming orphans.
#include "storage_fixture.h"

namespace storage_test {
namespace {

using browser_lib::platform::clock::pin_now_ms;

const std::string REAL = R"({"tabs":[{"url":"https://example.com/"}]})";
// Two tabs with nothing to restore: one shows the new-tab page, the other has no url at all.
const std::string NEW_TABS = R"({"tabs":[{"url":"tolvar://newtab"},{"title":"no url"}]})";

TEST(SessionIsEmpty, RecognisesSessionsWithNothingToRestore) {
  // The flag is the expected answer. Malformed JSON, a wrong shape or a url that is not a string
  // counts as empty. The new-tab address must match exactly, so a trailing slash or capitals make
  // the session worth keeping, and one other tab such as about:blank is enough.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"not json", true},
      {"{}", true},
      {R"({"tabs":[]})", true},
      {R"({"tabs":{}})", true},
      {R"([1,2])", true},
      {NEW_TABS, true},
      {R"({"tabs":[{"url":42},{"url":null}]})", true},
      {R"({"tabs":[{"url":"tolvar://newtab/"}]})", false},
      {R"({"tabs":[{"url":"TOLVAR://NEWTAB"}]})", false},
      {R"({"tabs":[{"url":"tolvar://newtab"},{"url":"about:blank"}]})", false},
      {REAL, false},
  };
  for (const auto& [data, empty] : cases) EXPECT_EQ(storage::session_is_empty(data), empty) << data;
}

class SessionsTest : public StorageFixture {
 protected:
  void SetUp() override {
    StorageFixture::SetUp();
    db_ = start_with_key(KEY_A);
    ASSERT_TRUE(db_);
  }
  // Pins the clock first, so updated_at equals `at`; bootstrap and claims choose the newest
  // session by that time.
  void save(const char* label, const std::string& data, std::int64_t at) {
    pin_now_ms(at);
    ASSERT_TRUE(storage::session_save(*db_, label, data));
  }
  // Reads through a second connection, so it sees only committed changes. Each row reads
  // label:orphan:updated_at, as in "main:0:10", sorted by label.
  std::string rows() {
    return RawDb(data_ / "browser.db", KEY_A)
        .column("SELECT win_label || ':' || orphan || ':' || updated_at FROM sessions ORDER BY win_label");
  }
  std::unique_ptr<storage::Storage> db_;
};

TEST_F(SessionsTest, FreshDatabaseBootstrapsNothing) {
  auto result = storage::session_bootstrap(*db_).value();
  nlohmann::ordered_json json = result;
  EXPECT_EQ(json.dump(), R"({"data":null,"orphan_count":0})");
}

TEST_F(SessionsTest, BootstrapKeepsMainDropsEmptySessionsAndOrphansTheRest) {
  save("main", NEW_TABS, 10);  // main stays even when empty
  save("win-real", REAL, 20);
  save("win-empty", NEW_TABS, 30);
  save("win-broken", "{", 40);
  // "win-real" becomes an orphan and keeps its time 20, while the empty session and the one with
  // broken JSON are deleted.
  auto result = storage::session_bootstrap(*db_).value();
  EXPECT_EQ(result.data, NEW_TABS);
  EXPECT_EQ(result.orphan_count, 1);
  EXPECT_EQ(rows(), "main:0:10,win-real:1:20");
}

TEST_F(SessionsTest, UnreadableRowIsSkippedNotDeleted) {
  save("main", REAL, 1);
  save("win-empty", NEW_TABS, 2);
  // A blob stands where text is expected. The row goes in with orphan 0 and must come out as an
  // orphan, while "win-empty" beside it is still removed.
  ASSERT_TRUE(RawDb(data_ / "browser.db", KEY_A).exec("INSERT INTO sessions VALUES('win-blob', X'00', 3, 0)"));
  auto result = storage::session_bootstrap(*db_).value();
  EXPECT_EQ(result.orphan_count, 1);
  EXPECT_EQ(rows(), "main:0:1,win-blob:1:3");
}

TEST_F(SessionsTest, WithoutMainTheNewestSessionBecomesMain) {
  save("win-a", REAL, 10);
  const std::string newer = R"({"tabs":[{"url":"https://b/"}]})";
  save("win-b", newer, 20);
  // "win-b" (20) is newer than "win-a" (10), so its row is relabelled "main" with its time
  // unchanged, and only "win-a" is left as an orphan.
  auto result = storage::session_bootstrap(*db_).value();
  EXPECT_EQ(result.data, newer);
  EXPECT_EQ(result.orphan_count, 1);
  // The adopted row is kept under "main" until the interface saves over it.
  EXPECT_EQ(rows(), "main:0:20,win-a:1:10");
  // A second start before any save finds "main" and returns the same data, so the adopted session
  // is not lost.
  EXPECT_EQ(storage::session_bootstrap(*db_).value().data, newer);
}

TEST_F(SessionsTest, ClaimsTakeOrphansNewestFirstThenNull) {
  save("main", REAL, 5);
  save("win-old", R"({"tabs":[{"url":"https://old/"}]})", 10);
  save("win-new", R"({"tabs":[{"url":"https://new/"}]})", 20);
  // Claims take only rows flagged as orphans, and saving does not set that flag, so the bootstrap
  // has to come first.
  ASSERT_EQ(storage::session_bootstrap(*db_).value().orphan_count, 2);
  pin_now_ms(100);
  EXPECT_EQ(storage::session_claim_orphan(*db_, "win-x").value(), R"({"tabs":[{"url":"https://new/"}]})");
  EXPECT_EQ(storage::session_claim_orphan(*db_, "win-y").value(), R"({"tabs":[{"url":"https://old/"}]})");
  EXPECT_EQ(storage::session_claim_orphan(*db_, "win-z").value(), std::nullopt);
  // A claimed row moves to the claimer's label, loses the flag and gets the time of the claim,
  // 100. "main" is never handed out.
  EXPECT_EQ(rows(), "main:0:5,win-x:0:100,win-y:0:100");
}

TEST_F(SessionsTest, ClaimIntoAnExistingLabelReplacesItsData) {
  save("win-o", REAL, 10);
  ASSERT_TRUE(storage::session_bootstrap(*db_));  // adopts win-o as main
  save("win-o2", R"({"tabs":[{"url":"https://o2/"}]})", 20);
  save("win-target", R"({"tabs":[{"url":"https://mine/"}]})", 30);
  // Sets the flag by hand because another bootstrap would orphan "win-target" as well.
  RawDb(data_ / "browser.db", KEY_A).exec("UPDATE sessions SET orphan = 1 WHERE win_label = 'win-o2'");
  pin_now_ms(40);
  // The target's own "mine" session is replaced, and the row "win-o2" is gone afterwards, so no
  // session exists under two labels.
  EXPECT_EQ(storage::session_claim_orphan(*db_, "win-target").value(), R"({"tabs":[{"url":"https://o2/"}]})");
  EXPECT_EQ(rows(), "main:0:10,win-target:0:40");
}

TEST_F(SessionsTest, SavingAnOrphanEndsItsOrphanState) {
  save("main", REAL, 1);
  save("win-a", REAL, 2);
  ASSERT_EQ(storage::session_bootstrap(*db_).value().orphan_count, 1);
  // Saving under the label shows that its window is in use again, so the following claim must find
  // nothing.
  save("win-a", REAL, 3);
  EXPECT_EQ(storage::session_claim_orphan(*db_, "win-b").value(), std::nullopt);
  ASSERT_TRUE(storage::session_delete(*db_, "win-a"));
  // Deleting an unknown label succeeds.
  ASSERT_TRUE(storage::session_delete(*db_, "never-there"));
  EXPECT_EQ(rows(), "main:0:1");
}

TEST_F(SessionsTest, FailedClaimRollsBackAndLeavesNoTransactionOpen) {
  save("main", REAL, 1);
  save("win-a", REAL, 2);
  ASSERT_EQ(storage::session_bootstrap(*db_).value().orphan_count, 1);
  // A trigger stands in for any failure of the claim's insert.
  RawDb(data_ / "browser.db", KEY_A)
      .exec("CREATE TRIGGER no_b BEFORE INSERT ON sessions WHEN NEW.win_label = 'win-b' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // RAISE(ABORT) undoes only the failing statement and leaves the transaction open, so the claim
  // has to roll back itself.
  auto claimed = storage::session_claim_orphan(*db_, "win-b");
  ASSERT_FALSE(claimed);
  EXPECT_EQ(claimed.error(), "refused");
  // "win-a" is still an orphan with its old time: a claim either moves the session completely or
  // leaves it untouched.
  EXPECT_EQ(rows(), "main:0:1,win-a:1:2");
  // The connection is usable again: the next claim works.
  EXPECT_EQ(storage::session_claim_orphan(*db_, "win-c").value(), REAL);
}

}  // namespace
}  // namespace storage_test
