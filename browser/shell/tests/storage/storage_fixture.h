#pragma once
// Shared helpers of the storage tests: a temporary data directory, a fake
// keychain, `init` with both, and a raw SQLCipher connection for checking the
// files from outside the library.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "browser_lib/platform/clock.h"
#include "browser_lib/platform/keychain.h"
#include "browser_lib/storage/storage.h"

namespace storage_test {

namespace fs = std::filesystem;
namespace storage = browser_lib::storage;

inline fs::path make_temp_dir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  auto dir = fs::temp_directory_path() / ("tolvar-storage-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline unsigned file_mode(const fs::path& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// The keychain of a test: it holds a key, has no item, has no item and no
// keyring that takes one without asking the user, fails, or stays silent until
// the test releases it.
class FakeKeychain final : public browser_lib::platform::Keychain {
 public:
  enum class Mode { Key, NoItem, NoKeyring, Error, Silent };
  explicit FakeKeychain(Mode mode, std::string key = {}) : mode_(mode), key_(std::move(key)) {}

  std::expected<std::optional<std::string>, std::string> lookup(std::string_view, std::string_view) override {
    std::unique_lock guard(mutex_);
    ++lookups_;
    if (mode_ == Mode::Silent) released_cv_.wait(guard, [this] { return released_; });
    if (mode_ == Mode::Error) return std::unexpected(std::string("keychain locked"));
    if (key_.empty()) return std::optional<std::string>();
    return std::optional<std::string>(key_);
  }
  std::expected<bool, std::string> can_store_silently() override {
    std::lock_guard guard(mutex_);
    return mode_ != Mode::NoKeyring;
  }
  // Storing into a missing keyring is what would ask the user: counted like any store.
  std::expected<void, std::string> store(std::string_view, std::string_view, std::string_view secret) override {
    std::lock_guard guard(mutex_);
    ++stores_;
    key_ = std::string(secret);
    return {};
  }
  bool silent() const { return mode_ == Mode::Silent; }
  void release() {
    std::lock_guard guard(mutex_);
    released_ = true;
    released_cv_.notify_all();
  }
  std::string key() const {
    std::lock_guard guard(mutex_);
    return key_;
  }
  int stores() const {
    std::lock_guard guard(mutex_);
    return stores_;
  }
  int lookups() const {
    std::lock_guard guard(mutex_);
    return lookups_;
  }

 private:
  Mode mode_;
  mutable std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::string key_;
  int stores_ = 0;
  int lookups_ = 0;
};

using Mode = FakeKeychain::Mode;

// A data directory with its key state; every `open` is one start of the shell.
class StorageFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir();
    data_ = dir_ / "data";
    browser_lib::platform::clock::pin_now_ms(1'700'000'000'000);
  }
  void TearDown() override {
    for (auto& keychain : keychains_) keychain->release();
    browser_lib::platform::clock::pin_now_ms(std::nullopt);
    fs::remove_all(dir_);
  }

  // One start: a fresh key state, the given keychain. A silent keychain is
  // waited for only briefly (it never answers before the test ends).
  storage::Result<std::unique_ptr<storage::Storage>> start(std::shared_ptr<FakeKeychain> keychain) {
    keychains_.push_back(keychain);
    key_state_ = std::make_unique<storage::KeyState>();
    storage::InitEnv env;
    env.data_dir = data_;
    env.keychain = keychain;
    env.key_state = key_state_.get();
    // A keychain that answers is always waited for (a busy machine must not turn
    // it into the key-file path); a silent one never answers, so the wait's
    // length changes nothing but the test's time.
    env.key_wait = keychain->silent() ? std::chrono::milliseconds(50) : std::chrono::milliseconds(120'000);
    env.warn = [this](std::string_view text) { warnings_.emplace_back(text); };
    return storage::init(env);
  }
  std::unique_ptr<storage::Storage> start_ok(std::shared_ptr<FakeKeychain> keychain) {
    auto db = start(std::move(keychain));
    EXPECT_TRUE(db.has_value()) << db.error();
    return db ? std::move(*db) : nullptr;
  }
  // A plain start with a keychain that holds `key`.
  std::unique_ptr<storage::Storage> start_with_key(const std::string& key) {
    return start_ok(std::make_shared<FakeKeychain>(Mode::Key, key));
  }
  static std::shared_ptr<FakeKeychain> keychain(Mode mode, std::string key = {}) {
    return std::make_shared<FakeKeychain>(mode, std::move(key));
  }

  fs::path dir_;
  fs::path data_;
  std::unique_ptr<storage::KeyState> key_state_;
  std::vector<std::string> warnings_;
  std::vector<std::shared_ptr<FakeKeychain>> keychains_;
};

inline const std::string KEY_A = std::string(64, 'a');
inline const std::string KEY_B = std::string(64, 'b');

// A connection of its own to an encrypted file, for checks from outside.
class RawDb {
 public:
  RawDb(const fs::path& path, const std::string& key) {
    sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_key_v2(db_, "main", key.data(), static_cast<int>(key.size()));
  }
  ~RawDb() { sqlite3_close_v2(db_); }
  bool readable() { return exec("SELECT count(*) FROM sqlite_master;"); }
  bool exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
  // The first column of every row, as text ("NULL" for null), joined by ",".
  std::string column(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return "<error>";
    std::string out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      if (!out.empty()) out += ",";
      const auto* text = sqlite3_column_text(stmt, 0);
      out += text ? reinterpret_cast<const char*>(text) : "NULL";
    }
    sqlite3_finalize(stmt);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace storage_test
