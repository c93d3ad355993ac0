// The engine's script storage in engine-sites.db.
#include "browser_lib/storage/engine_storage.h"
#include "storage_fixture.h"

namespace storage_test {
namespace {

using browser_lib::engine_storage::SqliteBackend;

// Each test gets its own folder. The database file does not exist until a backend creates it.
class EngineStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir();
    path_ = dir_ / "engine-sites.db";
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The callback holds this fixture, so a backend must not outlive it. Warnings from several opens
  // in one test add up in warnings_.
  std::unique_ptr<SqliteBackend> open(const std::string& key) {
    return SqliteBackend::open(path_, key, [this](std::string_view text) { warnings_.emplace_back(text); });
  }
  fs::path dir_, path_;
  std::vector<std::string> warnings_;
};

// Origin and kind together are the key: four stores leave three rows, because the second "local"
// text replaces the first. A port makes another origin.
TEST_F(EngineStorageTest, StoresOneRowPerOriginAndKind) {
  auto backend = open(KEY_A);
  ASSERT_TRUE(backend);
  EXPECT_EQ(backend->load("https://a.com", "local"), std::nullopt);
  backend->store("https://a.com", "local", R"({"k":"1"})");
  backend->store("https://a.com", "local", R"({"k":"2"})");
  backend->store("https://a.com", "idb", "[]");
  backend->store("https://a.com:8443", "local", "port");
  EXPECT_EQ(backend->load("https://a.com", "local"), R"({"k":"2"})");
  EXPECT_EQ(backend->load("https://a.com", "idb"), "[]");
  EXPECT_EQ(backend->load("https://a.com:8443", "local"), "port");
  // Closes the backend first, so the raw connection reads what was left in the file.
  backend.reset();
  RawDb raw(path_, KEY_A);
  EXPECT_EQ(raw.column("SELECT count(*) FROM engine_storage"), "3");
  // SQLite records write-ahead logging in the file itself, so "delete" shows that the backend did
  // not turn it on.
  EXPECT_EQ(raw.column("PRAGMA journal_mode"), "delete");
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  const auto stored = std::stoll(raw.column("SELECT max(updated_at) FROM engine_storage"));
  // The bounds prove the unit: a zero fails the first check, and a time in milliseconds fails the
  // second.
  EXPECT_GT(stored, 1'600'000'000);
  EXPECT_LE(stored, now + 1);
}

TEST_F(EngineStorageTest, ReopensWithTheSameKeyAndSetsAsideForAnother) {
  // The temporary backend is destroyed at the end of the statement, so the file is closed before
  // the next open.
  open(KEY_A)->store("https://a.com", "local", "kept");
  EXPECT_EQ(open(KEY_A)->load("https://a.com", "local"), "kept");
  EXPECT_TRUE(warnings_.empty());
  auto other = open(KEY_B);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->load("https://a.com", "local"), std::nullopt);
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_EQ(warnings_[0], "engine-sites.db unreadable with current key; recreating");
  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(dir_))
    if (entry.path().filename().string().starts_with("engine-sites.db.unreadable-")) aside.push_back(entry.path());
  ASSERT_EQ(aside.size(), 1u);
  // The file was renamed, not rewritten: the first key still reads its row.
  EXPECT_EQ(RawDb(aside[0], KEY_A).column("SELECT data FROM engine_storage"), "kept");
}

// When the given key fails, the key in .dbkey is tried before the file is set aside. The newline
// at its end does no harm.
TEST_F(EngineStorageTest, KeyFileBesideTheFileOpensWhatTheKeyDoesNot) {
  open(KEY_A)->store("https://a.com", "local", "kept");
  write_file(dir_ / ".dbkey", KEY_A + "\n");
  auto backend = open(KEY_B);
  ASSERT_TRUE(backend);
  EXPECT_EQ(backend->load("https://a.com", "local"), "kept");
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(EngineStorageTest, UnwritableDirectoryGivesNoBackend) {
  // A regular file in place of the folder makes the open fail even for root, which permission bits
  // would not.
  write_file(dir_ / "file", "x");
  EXPECT_EQ(SqliteBackend::open(dir_ / "file" / "engine-sites.db", KEY_A), nullptr);
}

TEST_F(EngineStorageTest, InstalledBackendServesTheThread) {
  core_js::storage_host::set_storage_backend(open(KEY_A));
  ASSERT_NE(core_js::storage_host::backend(), nullptr);
  core_js::storage_host::backend()->store("https://a.com", "local", "via host");
  EXPECT_EQ(core_js::storage_host::backend()->load("https://a.com", "local"), "via host");
  // The installed backend would otherwise outlast the test, with a callback into a destroyed
  // fixture and a file in a removed folder.
  core_js::storage_host::set_storage_backend(nullptr);
}

}  // namespace
}  // namespace storage_test
