// Opening the browser database: where the key comes from, what a key that does
// not open the file does, and that nothing is lost on the way.
#include "storage_fixture.h"

#include <map>

namespace storage_test {
namespace {

// Every table and index but the full-text tables' own shadow tables.
constexpr const char* ALL_TABLES =
    "SELECT name FROM sqlite_master WHERE type IN ('table', 'index') AND name NOT LIKE 'sqlite_%' "
    "AND (name = 'page_text_ref' OR (name NOT LIKE 'page_text_%' AND name NOT LIKE 'highlight_text_%')) "
    "ORDER BY name";
constexpr const char* EXPECTED_TABLES =
    "bookmarks,downloads,highlight_ref,highlight_text,history,history_meta,idx_bookmarks_url,idx_highlight_ref_url,"
    "idx_history_time,idx_history_url,idx_rclips_project,idx_rpages_project,research_clippings,research_pages,"
    "research_projects,sessions,settings,page_text,page_text_ref";

std::vector<fs::path> set_aside_files(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().find(".unreadable-") != std::string::npos) found.push_back(entry.path());
  std::sort(found.begin(), found.end());
  return found;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\n");
  return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

bool is_hex_key(const std::string& key) {
  return key.size() == 64 && key.find_first_not_of("0123456789abcdef") == std::string::npos;
}

using InitTest = StorageFixture;

TEST_F(InitTest, FirstStartStoresANewKeyInTheKeychainAndCreatesEveryTable) {
  auto chain = keychain(Mode::NoItem);
  auto db = start_ok(chain);
  ASSERT_TRUE(db);
  EXPECT_EQ(chain->stores(), 1);
  EXPECT_TRUE(is_hex_key(chain->key())) << chain->key();
  EXPECT_EQ(key_state_->db_key(), chain->key());
  EXPECT_FALSE(key_state_->key_fallback());
  EXPECT_FALSE(fs::exists(data_ / ".dbkey"));
  EXPECT_EQ(file_mode(data_), 0700u);
  EXPECT_TRUE(warnings_.empty());
  RawDb raw(data_ / "browser.db", chain->key());
  std::string tables = raw.column(ALL_TABLES);
  // FTS tables sort with the rest; compare as sets.
  auto split = [](std::string text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
    std::sort(parts.begin(), parts.end());
    return parts;
  };
  EXPECT_EQ(split(tables), split(EXPECTED_TABLES));
  EXPECT_EQ(raw.column("PRAGMA journal_mode"), "wal");
}

TEST_F(InitTest, LaterStartReopensTheFileWithTheKeychainKey) {
  {
    auto db = start_with_key(KEY_A);
    ASSERT_TRUE(storage::setting_set(*db, "theme", "dark"));
  }
  auto db = start_with_key(KEY_A);
  ASSERT_TRUE(db);
  EXPECT_EQ(storage::setting_get(*db, "theme").value(), "dark");
  EXPECT_TRUE(warnings_.empty());
  EXPECT_TRUE(set_aside_files(data_).empty());
}

// The keychain gives no key: the key file is used, made when it is missing.
struct FallbackCase {
  const char* name;
  Mode mode;
  std::optional<std::string> key_file;  // content before the start
  bool key_file_kept;                   // the start used that content (trimmed)
};

void PrintTo(const FallbackCase& c, std::ostream* out) { *out << c.name; }

class FallbackTest : public StorageFixture, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(FallbackTest, KeyFileIsUsedAndWrittenOwnerOnly) {
  const auto& param = GetParam();
  fs::create_directories(data_);
  if (param.key_file) write_file(data_ / ".dbkey", *param.key_file);
  auto chain = keychain(param.mode);
  auto db = start_ok(chain);
  ASSERT_TRUE(db);
  EXPECT_TRUE(key_state_->key_fallback());
  ASSERT_FALSE(warnings_.empty());
  EXPECT_EQ(warnings_[0], "keychain unavailable or blocked; using key file fallback");
  EXPECT_EQ(chain->stores(), 0);  // an unanswered or failing keychain is never written
  const std::string on_disk = read_file(data_ / ".dbkey");
  EXPECT_EQ(key_state_->db_key(), param.key_file_kept ? trimmed(*param.key_file) : on_disk);
  if (!param.key_file_kept) {
    EXPECT_TRUE(is_hex_key(on_disk)) << on_disk;
    EXPECT_EQ(file_mode(data_ / ".dbkey"), 0600u);
  }
  EXPECT_TRUE(RawDb(data_ / "browser.db", *key_state_->db_key()).readable());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FallbackTest,
    ::testing::Values(FallbackCase{"SilentNoFile", Mode::Silent, std::nullopt, false},
                      FallbackCase{"ErrorNoFile", Mode::Error, std::nullopt, false},
                      FallbackCase{"SilentBlankFile", Mode::Silent, std::string(" \n\t "), false},
                      FallbackCase{"SilentFileWithNewline", Mode::Silent, KEY_A + "\n", true},
                      FallbackCase{"QuoteInKey", Mode::Silent, std::string("it's \"a\" key'--"), true},
                      FallbackCase{"ShortOddKey", Mode::Error, std::string("  x  "), true}),
    [](const auto& info) { return std::string(info.param.name); });

// Every entry of the data folder, with its permission bits.
std::map<std::string, unsigned> modes_in(const fs::path& dir) {
  std::map<std::string, unsigned> modes;
  for (const auto& entry : fs::directory_iterator(dir)) modes[entry.path().filename().string()] = file_mode(entry.path());
  return modes;
}

TEST_F(InitTest, DataFolderIsOwnerOnlyAndWiderModesAreNarrowedOnOpen) {
  const mode_t old_mask = ::umask(022);
  // A folder, database, log and key file left readable by everyone, and a
  // database the key does not open (replaced by a new file).
  fs::create_directories(data_);
  ::chmod(data_.c_str(), 0755);
  write_file(data_ / "browser.db", "not a database");
  write_file(data_ / "browser.db-wal", "");
  write_file(data_ / ".dbkey", KEY_A + "\n");
  for (const char* name : {"browser.db", "browser.db-wal", ".dbkey"}) ::chmod((data_ / name).c_str(), 0644);
  {
    auto db = start_ok(keychain(Mode::Silent));
    ASSERT_TRUE(db);
    EXPECT_EQ(key_state_->db_key(), KEY_A);
    ASSERT_TRUE(storage::setting_set(*db, "k", "v"));
    EXPECT_EQ(file_mode(data_), 0700u);
    auto modes = modes_in(data_);
    EXPECT_TRUE(modes.contains("browser.db-shm")) << "the log's shared memory is open";
    EXPECT_GE(modes.size(), 5u);  // the new file with its logs, the set-aside file, the key file
    for (const auto& [name, mode] : modes) EXPECT_EQ(mode, 0600u) << name;
  }
  // A fresh folder: the same modes from the start.
  fs::remove_all(data_);
  auto db = start_with_key(KEY_B);
  ASSERT_TRUE(storage::setting_set(*db, "k", "v"));
  EXPECT_EQ(file_mode(data_), 0700u);
  for (const auto& [name, mode] : modes_in(data_)) EXPECT_EQ(mode, 0600u) << name;
  ::umask(old_mask);
}

// A start whose keychain is waited for as long as a test may take: a start
// that asks a silent keychain does not return.
storage::Result<std::unique_ptr<storage::Storage>> start_waiting(const fs::path& data,
                                                                 std::shared_ptr<FakeKeychain> chain,
                                                                 storage::KeyState& state,
                                                                 std::vector<std::string>& warnings) {
  storage::InitEnv env;
  env.data_dir = data;
  env.keychain = std::move(chain);
  env.key_state = &state;
  env.key_wait = std::chrono::milliseconds(600'000);
  env.warn = [&warnings](std::string_view text) { warnings.emplace_back(text); };
  return storage::init(env);
}

TEST_F(InitTest, NoKeyringChoosesTheKeyFileOnceAndLaterStartsNeverAskTheKeychain) {
  // No item, and no keyring to hold one without the desktop's password dialog.
  auto none = keychain(Mode::NoKeyring);
  {
    auto db = start_ok(none);
    ASSERT_TRUE(db);
    ASSERT_TRUE(storage::setting_set(*db, "kept", "yes"));
  }
  EXPECT_EQ(none->stores(), 0);  // the dialog would have opened here
  EXPECT_TRUE(key_state_->key_fallback());
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_EQ(warnings_[0], "keychain unavailable or blocked; using key file fallback");
  const std::string file_key = read_file(data_ / ".dbkey");
  EXPECT_TRUE(is_hex_key(file_key));
  ASSERT_TRUE(fs::exists(data_ / ".dbkey-chosen"));
  EXPECT_EQ(file_mode(data_ / ".dbkey-chosen"), 0600u);
  // Later starts: a keychain that would never answer, or one holding another
  // key, is not asked; the key file opens the data at once.
  for (auto mode : {Mode::Silent, Mode::Key}) {
    auto chain = keychain(mode, KEY_B);
    storage::KeyState state;
    std::vector<std::string> warnings;
    auto db = start_waiting(data_, chain, state, warnings);
    ASSERT_TRUE(db) << db.error();
    EXPECT_EQ(chain->lookups(), 0);
    EXPECT_EQ(state.db_key(), file_key);
    EXPECT_TRUE(state.key_fallback());  // the interface still tells the user where the key is
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(storage::setting_get(**db, "kept").value(), "yes");
  }
}

TEST_F(InitTest, OnlyAMissingKeyringIsRemembered) {
  // A failing or silent keychain, or a key that could not be stored, serves
  // the key file for this start only: the next start asks again.
  for (auto mode : {Mode::Error, Mode::Silent}) {
    fs::remove_all(data_);
    ASSERT_TRUE(start_ok(keychain(mode)));
    EXPECT_TRUE(key_state_->key_fallback());
    EXPECT_FALSE(fs::exists(data_ / ".dbkey-chosen"));
    auto again = keychain(Mode::Error);
    ASSERT_TRUE(start_ok(again));
    EXPECT_EQ(again->lookups(), 1);
  }
  FakeKeychain none(Mode::NoKeyring);
  EXPECT_EQ(storage::get_or_create_key(none, [] { return true; }), std::unexpected(storage::NoKey::no_keyring));
  FakeKeychain holding(Mode::NoKeyring, KEY_A);  // an existing item is read whatever the keyring
  EXPECT_EQ(storage::get_or_create_key(holding, [] { return true; }), KEY_A);
  EXPECT_EQ(none.stores() + holding.stores(), 0);
}

TEST_F(InitTest, KeychainErrorNeverReplacesTheStoredKey) {
  FakeKeychain chain(Mode::Error);
  EXPECT_EQ(storage::get_or_create_key(chain, [] { return true; }), std::unexpected(storage::NoKey::unavailable));
  EXPECT_EQ(chain.stores(), 0);
}

TEST_F(InitTest, KeyMadeAfterTheWaitEndedIsNotStored) {
  FakeKeychain chain(Mode::NoItem);
  EXPECT_EQ(storage::get_or_create_key(chain, [] { return false; }), std::unexpected(storage::NoKey::unavailable));
  EXPECT_EQ(chain.stores(), 0);
  auto made = storage::get_or_create_key(chain, [] { return true; });
  ASSERT_TRUE(made);
  EXPECT_EQ(chain.key(), *made);
}

TEST_F(InitTest, SilentKeychainWithAnotherKeysFileSetsItAsideAndStartsEmpty) {
  {
    auto db = start_with_key(KEY_A);
    ASSERT_TRUE(storage::setting_set(*db, "kept", "yes"));
  }
  auto db = start_ok(keychain(Mode::Silent));
  ASSERT_TRUE(db);
  EXPECT_TRUE(key_state_->key_fallback());
  ASSERT_EQ(warnings_.size(), 2u);
  EXPECT_EQ(warnings_[1], "browser.db unreadable with current key; recreating");
  EXPECT_EQ(storage::setting_get(*db, "kept").value(), std::nullopt);
  // The unreadable file is set aside, not removed: the old key still opens it.
  auto aside = set_aside_files(data_);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(aside[0].filename(), "browser.db.unreadable-1700000000000");
  EXPECT_EQ(RawDb(aside[0], KEY_A).column("SELECT value FROM settings WHERE key = 'kept'"), "yes");
}

TEST_F(InitTest, KeychainKeyThatMissesAFileWrittenOnTheKeyFileIsHelpedByTheKeyFile) {
  {
    auto db = start_ok(keychain(Mode::Silent));
    ASSERT_TRUE(storage::setting_set(*db, "kept", "yes"));
  }
  const std::string file_key = read_file(data_ / ".dbkey");
  warnings_.clear();
  auto db = start_with_key(KEY_B);
  ASSERT_TRUE(db);
  EXPECT_EQ(storage::setting_get(*db, "kept").value(), "yes");
  EXPECT_EQ(key_state_->db_key(), file_key);
  EXPECT_TRUE(key_state_->key_fallback());
  EXPECT_TRUE(warnings_.empty());
  EXPECT_TRUE(set_aside_files(data_).empty());
}

TEST_F(InitTest, FileThatIsNoDatabaseIsSetAsideAndReplaced) {
  fs::create_directories(data_);
  write_file(data_ / "browser.db", "just some text, not a database\n");
  auto db = start_with_key(KEY_A);
  ASSERT_TRUE(db);
  EXPECT_TRUE(storage::setting_set(*db, "k", "v"));
  auto aside = set_aside_files(data_);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), "just some text, not a database\n");
}

TEST_F(InitTest, StaleLogIsSetAsideWithItsFileAndNeverMeetsTheNewOne) {
  // Copy a file and its write-ahead log while the connection is open, so the
  // newest rows are in the log only.
  const fs::path source = dir_ / "source";
  {
    storage::InitEnv env;
    storage::KeyState state;
    env.data_dir = source;
    env.keychain = std::make_shared<FakeKeychain>(Mode::Key, KEY_A);
    env.key_state = &state;
    env.key_wait = std::chrono::milliseconds(120'000);
    auto db = storage::init(env);
    ASSERT_TRUE(db) << db.error();
    ASSERT_TRUE(storage::setting_set(**db, "in-log", "yes"));
    ASSERT_TRUE(fs::exists(source / "browser.db-wal"));
    fs::create_directories(data_);
    fs::copy_file(source / "browser.db", data_ / "browser.db");
    fs::copy_file(source / "browser.db-wal", data_ / "browser.db-wal");
  }
  auto db = start_with_key(KEY_B);
  ASSERT_TRUE(db);
  EXPECT_EQ(storage::setting_get(*db, "in-log").value(), std::nullopt);
  const fs::path aside = data_ / "browser.db.unreadable-1700000000000";
  // The wrong key's connection may already have folded the log into its file
  // when it closed; either way the rows stay with the set-aside file.
  EXPECT_TRUE(fs::exists(aside));
  EXPECT_EQ(RawDb(aside, KEY_A).column("SELECT value FROM settings WHERE key = 'in-log'"), "yes");
}

TEST_F(InitTest, TwoFilesSetAsideInOneMillisecondKeepBoth) {
  fs::create_directories(data_);
  write_file(data_ / "browser.db", "first");
  ASSERT_TRUE(start_with_key(KEY_A));
  write_file(data_ / "browser.db", "second");
  ASSERT_TRUE(start_with_key(KEY_A));
  auto aside = set_aside_files(data_);
  ASSERT_EQ(aside.size(), 2u);
  EXPECT_EQ(read_file(aside[0]), "first");
  EXPECT_EQ(read_file(aside[1]), "second");
}

TEST_F(InitTest, KeyFileThatCannotBeWrittenFailsTheStartAndLosesNothing) {
  fs::create_directories(data_ / ".dbkey");  // a directory where the key file goes
  auto db = start(keychain(Mode::Silent));
  ASSERT_FALSE(db.has_value());
  EXPECT_NE(db.error().find(".dbkey"), std::string::npos) << db.error();
  EXPECT_TRUE(fs::is_directory(data_ / ".dbkey"));
}

TEST_F(InitTest, DataDirectoryThatCannotBeMadeIsAnError) {
  write_file(dir_ / "file", "x");
  data_ = dir_ / "file" / "data";
  auto db = start(keychain(Mode::Key, KEY_A));
  EXPECT_FALSE(db.has_value());
}

TEST_F(InitTest, DamagedPageGivesClearErrorsAndTheFileStays) {
  {
    auto db = start_with_key(KEY_A);
    for (int i = 0; i < 300; ++i)
      ASSERT_TRUE(storage::history_add(*db, "https://example.com/page/" + std::to_string(i), std::string(200, 'x'),
                                       std::nullopt));
  }
  const auto file = data_ / "browser.db";
  const auto size = fs::file_size(file);
  ASSERT_GT(size, 8 * 4096u);
  // The visits were written last: damage the file's last pages.
  const std::size_t damaged = size - 4096 + 1000;
  {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    for (std::size_t page = 1; page <= 3; ++page) {
      f.seekp(static_cast<std::streamoff>(size - page * 4096 + 1000));
      f.write("damage", 6);
    }
  }
  auto db = start_with_key(KEY_A);
  ASSERT_TRUE(db);  // the first page still reads: the file is kept, not replaced
  auto recent = storage::history_recent(*db, -1, 0, std::nullopt);
  ASSERT_FALSE(recent);
  EXPECT_NE(recent.error().find("malformed"), std::string::npos) << recent.error();
  EXPECT_TRUE(set_aside_files(data_).empty());
  db.reset();
  EXPECT_EQ(read_file(file).substr(damaged, 6), "damage");
}

TEST_F(InitTest, WithoutASessionBusTheSecretServiceAnswersAnErrorAtOnce) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string saved_bus = bus ? bus : "";
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved_runtime = runtime ? runtime : "";
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("XDG_RUNTIME_DIR", (dir_ / "no-runtime").c_str(), 1);
  auto chain = browser_lib::platform::secret_service_keychain();
  EXPECT_FALSE(chain->lookup("service", "account").has_value());
  EXPECT_FALSE(chain->store("service", "account", "secret").has_value());
  if (bus) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus.c_str(), 1);
  if (runtime) ::setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace storage_test
