// Nothing readable reaches the disk: after marker texts went through every
// writing operation and the engine's script storage, no file of the data
// directory holds a marker, the SQLite header or the key (only the key file
// holds the key).
#include "browser_lib/storage/engine_storage.h"
#include "browser_lib/storage/research.h"
#include "storage_fixture.h"

namespace storage_test {
namespace {

namespace research = browser_lib::research;

std::vector<std::string> leaks(const fs::path& dir, const std::vector<std::string>& needles) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().filename() == ".dbkey") continue;
    const std::string bytes = read_file(entry.path());
    for (const auto& needle : needles)
      if (bytes.find(needle) != std::string::npos) found.push_back(entry.path().filename().string() + ": " + needle);
  }
  return found;
}

using PlaintextTest = StorageFixture;

TEST_F(PlaintextTest, NoMarkerHeaderOrKeyInAnyFile) {
  auto db = start_ok(keychain(Mode::Silent));  // the key file path: .dbkey must be the only holder
  ASSERT_TRUE(db);
  const std::string key = read_file(data_ / ".dbkey");
  std::vector<std::string> markers;
  auto marker = [&markers](const char* what) {
    markers.push_back(std::string("MARKER-") + what + "-7f3a");
    return markers.back();
  };
  ASSERT_TRUE(storage::setting_set(*db, marker("setkey"), marker("setvalue")));
  ASSERT_TRUE(storage::bookmark_put(*db, marker("bmid"), marker("bmparent"), 0, marker("bmurl"), marker("bmtitle"),
                                    marker("bmicon")));
  ASSERT_TRUE(storage::download_started(*db, marker("dlid"), marker("dlurl"), marker("dlpath")));
  ASSERT_TRUE(storage::download_finished(*db, "x", marker("dlpath2"), true));
  ASSERT_TRUE(storage::session_save(*db, marker("winlabel"), marker("session")));
  ASSERT_TRUE(storage::history_add(*db, marker("hurl"), marker("htitle"), marker("hicon")));
  ASSERT_TRUE(storage::history_mark_typed(*db, marker("typed")));
  ASSERT_TRUE(storage::history_update_meta(*db, marker("hurl"), marker("htitle2"), marker("hicon2")));
  ASSERT_TRUE(research::research_create_project(*db, marker("pid"), marker("pname"), marker("pcolor")));
  ASSERT_TRUE(research::research_rename_project(*db, marker("pid"), marker("pname2"), marker("pdesc")));
  ASSERT_TRUE(research::research_capture(*db, marker("pid"), marker("rurl"), marker("rtitle"), marker("rdomain"),
                                         marker("ricon")));
  ASSERT_TRUE(research::research_add_clipping(*db, marker("cid"), marker("pid"), marker("curl"), marker("ctitle"),
                                              marker("ctext"), marker("cnote")));
  {
    auto engine = browser_lib::engine_storage::SqliteBackend::open(data_ / "engine-sites.db", key);
    ASSERT_TRUE(engine);
    engine->store(marker("origin"), "local", marker("enginedata"));
    std::vector<std::string> needles = markers;
    needles.push_back("SQLite format 3");
    needles.push_back(key);
    EXPECT_EQ(leaks(data_, needles), std::vector<std::string>{}) << "while open";
  }
  db.reset();
  std::vector<std::string> needles = markers;
  needles.push_back("SQLite format 3");
  needles.push_back(key);
  EXPECT_EQ(leaks(data_, needles), std::vector<std::string>{}) << "after closing";
  // The database reads back with the key, so the markers really were written.
  EXPECT_EQ(RawDb(data_ / "browser.db", key).column("SELECT note FROM research_clippings"), "MARKER-cnote-7f3a");
  // SQLCipher's own page check: no rows means every page verifies.
  EXPECT_EQ(RawDb(data_ / "browser.db", key).column("PRAGMA cipher_integrity_check"), "");
  EXPECT_EQ(RawDb(data_ / "engine-sites.db", key).column("PRAGMA cipher_integrity_check"), "");
}

}  // namespace
}  // namespace storage_test
