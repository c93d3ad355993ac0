// The encrypted database the shell stores browsing data in: a key opens it,
// FTS5 works, and nothing readable reaches the disk.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

// Owns one connection for the length of a scope. The test opens each Db in its own block so that
// the destructor closes the files before they are scanned, reopened or deleted. The constructor
// uses EXPECT because gtest's ASSERT macros return from the function, which a constructor does not
// allow.
struct Db {
  sqlite3* db = nullptr;
  explicit Db(const std::string& path) { EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK); }
  ~Db() { sqlite3_close(db); }
  int exec(const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }
  // First column of the first row. A statement that does not prepare gives "<error>"; one that
  // yields no row, or fails while stepping, gives an empty string.
  std::string one(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return "<error>";
    if (sqlite3_step(st) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return out;
  }
};

// The process id and test name keep parallel runs apart. The directory is emptied first because
// the test later scans every file in it.
std::string temp_db_path() {
  auto dir = std::filesystem::temp_directory_path() /
             ("tolvar-sqlcipher-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return (dir / "browser.db").string();
}

const char* KEY = "PRAGMA key = \"x'000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f'\";";

}  // namespace

TEST(SqlCipher, EncryptedFts5DatabaseHoldsNoPlaintext) {
  std::string path = temp_db_path();
  {
    Db d(path);
    ASSERT_EQ(d.exec(KEY), SQLITE_OK);
    EXPECT_FALSE(d.one("PRAGMA cipher_version;").empty());
    ASSERT_EQ(d.exec("PRAGMA journal_mode = WAL;"), SQLITE_OK);
    ASSERT_EQ(d.exec("CREATE VIRTUAL TABLE pages USING fts5(url, body);"), SQLITE_OK);
    ASSERT_EQ(d.exec("INSERT INTO pages VALUES ('https://example.test/', "
                     "'the quick zanzibarquokka jumps over the lazy dog');"),
              SQLITE_OK);
    EXPECT_EQ(d.one("SELECT url FROM pages WHERE pages MATCH 'zanzibarquokka';"), "https://example.test/");
    // Moves the pages from the write-ahead log into the main file, so the scan below sees the data
    // there.
    ASSERT_EQ(d.exec("PRAGMA wal_checkpoint(TRUNCATE);"), SQLITE_OK);
  }
  // Every file the database left on disk is free of the indexed text.
  for (auto& e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path())) {
    std::ifstream f(e.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), {});
    EXPECT_EQ(bytes.find("zanzibarquokka"), std::string::npos) << e.path();
    EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos) << e.path();
  }
  {
    Db d(path);  // the right key reads it back
    ASSERT_EQ(d.exec(KEY), SQLITE_OK);
    EXPECT_EQ(d.one("SELECT count(*) FROM pages WHERE pages MATCH 'quick';"), "1");
  }
  {
    Db d(path);  // a wrong key cannot read it
    // Setting a key succeeds even when it is wrong; the mismatch shows up only when the first page
    // is read, hence the query that follows.
    ASSERT_EQ(d.exec("PRAGMA key = 'not the key';"), SQLITE_OK);
    EXPECT_NE(d.exec("SELECT count(*) FROM sqlite_master;"), SQLITE_OK);
  }
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}
