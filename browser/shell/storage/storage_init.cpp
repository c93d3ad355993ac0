// Opening the browser database: the key from the keychain (or the key file),
// the probe, the replacement of an unreadable file, WAL and the schema.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "browser_lib/platform/clock.h"
#include "browser_lib/platform/data_dir.h"
#include "browser_lib/platform/keychain.h"
#include "browser_lib/platform/random.h"
#include "storage_internal.h"

namespace browser_lib::storage {

struct KeyStateAccess {
  static void set_key(KeyState& state, const std::string& key, bool replace) {
    std::lock_guard guard(state.mutex_);
    if (replace || !state.db_key_) state.db_key_ = key;
  }
  static void set_fallback(KeyState& state) {
    std::lock_guard guard(state.mutex_);
    state.key_fallback_ = true;
  }
};

std::optional<std::string> KeyState::db_key() const {
  std::lock_guard guard(mutex_);
  return db_key_;
}

bool KeyState::key_fallback() const {
  std::lock_guard guard(mutex_);
  return key_fallback_;
}

KeyState& process_key_state() {
  static KeyState STATE;
  return STATE;
}

bool db_key_is_fallback() { return process_key_state().key_fallback(); }

Storage::Storage(sqlite::Db db) : db_(std::make_unique<sqlite::Db>(std::move(db))) {}
Storage::~Storage() = default;

std::string new_key() {
  std::array<unsigned char, 32> bytes{};
  platform::random::fill(bytes);
  static constexpr char HEX[] = "0123456789abcdef";
  std::string key;
  key.reserve(64);
  for (unsigned char byte : bytes) {
    key.push_back(HEX[byte >> 4]);
    key.push_back(HEX[byte & 0xf]);
  }
  return key;
}

std::expected<std::string, NoKey> get_or_create_key(platform::Keychain& keychain,
                                                    const std::function<bool()>& still_wanted) {
  auto found = keychain.lookup(platform::APP_IDENTIFIER, KEY_ACCOUNT);
  // Only a keychain that answered "no such item" gets a new key: after any
  // other failure a stored key may still be there and must not be overwritten.
  if (!found) return std::unexpected(NoKey::unavailable);
  if (*found) return **found;
  // A new item would go into the default keyring. When there is none, or it is
  // locked, storing would open the desktop's password dialog over the window:
  // the key file is the answer instead, for good.
  auto silent = keychain.can_store_silently();
  if (!silent) return std::unexpected(NoKey::unavailable);
  if (!*silent) return std::unexpected(NoKey::no_keyring);
  std::string key = new_key();
  if (!still_wanted()) return std::unexpected(NoKey::unavailable);
  if (!keychain.store(platform::APP_IDENTIFIER, KEY_ACCOUNT, key)) return std::unexpected(NoKey::unavailable);
  return key;
}

namespace detail {

bool table_exists(sqlite::Db& db, const char* name) {
  auto stmt = sqlite::Stmt::prepare(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  if (!stmt) return true;
  stmt->bind(1, std::string_view(name));
  auto row = stmt->step();
  return !row || *row;
}

Result<void> in_savepoint(sqlite::Db& db, const std::function<Result<void>()>& body) {
  if (auto begun = db.exec("SAVEPOINT storage_step"); !begun) return begun;
  auto done = body();
  if (done) {
    if (auto released = db.exec("RELEASE storage_step"); released) return done;
    else done = std::unexpected(released.error());
  }
  (void)db.exec("ROLLBACK TO storage_step");
  (void)db.exec("RELEASE storage_step");
  return done;
}

std::string trim(std::string_view text) {
  constexpr std::string_view SPACE = " \t\n\r\v\f";
  const auto first = text.find_first_not_of(SPACE);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(SPACE);
  return std::string(text.substr(first, last - first + 1));
}

std::optional<std::string> read_key_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string key = trim(text.str());
  if (key.empty()) return std::nullopt;
  return key;
}

namespace {

Error errno_text(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

void sync_directory(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<void> write_key_file(const std::filesystem::path& file, std::string_view key) {
  std::array<unsigned char, 8> salt{};
  platform::random::fill(salt);
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".tmp-%02x%02x%02x%02x%02x%02x%02x%02x", salt[0], salt[1], salt[2],
                salt[3], salt[4], salt[5], salt[6], salt[7]);
  const std::filesystem::path temp = file.string() + suffix;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(errno_text("cannot create", temp));
  std::size_t done = 0;
  bool ok = ::fchmod(fd, 0600) == 0;
  while (ok && done < key.size()) {
    const ssize_t wrote = ::write(fd, key.data() + done, key.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    ok = wrote > 0;
    if (ok) done += static_cast<std::size_t>(wrote);
  }
  ok = ok && ::fsync(fd) == 0;
  Error error = ok ? Error() : errno_text("cannot write", temp);
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno_text("cannot write", temp);
  }
  if (ok && ::rename(temp.c_str(), file.c_str()) != 0) {
    ok = false;
    error = errno_text("cannot replace", file);
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return std::unexpected(error);
  }
  sync_directory(file.parent_path());
  return {};
}

Result<void> set_aside(const std::filesystem::path& db_file) {
  const std::string base = db_file.string();
  const std::string stamp = base + ".unreadable-" + std::to_string(platform::clock::now_ms());
  // A second file set aside in the same millisecond gets a counter.
  std::string target = stamp;
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(target, ec) || std::filesystem::exists(target + "-wal", ec); ++n)
    target = stamp + "." + std::to_string(n);
  // The logs go first: a new file under the old name must never meet them.
  for (const char* suffix : {"-wal", "-journal", "-shm", ""}) {
    const std::string from = base + suffix;
    if (::rename(from.c_str(), (target + suffix).c_str()) != 0 && errno != ENOENT)
      return std::unexpected(errno_text("cannot set aside", from));
  }
  sync_directory(db_file.parent_path());
  return {};
}

Result<Opened> apply_key_rules(sqlite::Db db, const std::filesystem::path& path, const std::string& key,
                               const std::function<void()>& on_unreadable) {
  if (auto keyed = db.key(key); !keyed) return std::unexpected(keyed.error());
  if (db.exec(PROBE_SQL)) return Opened{std::move(db), key};
  db.close();
  // A key file beside the database that holds another key: an earlier run on
  // the fallback path wrote the file with it.
  if (auto file_key = read_key_file(path.parent_path() / KEY_FILE); file_key && *file_key != key) {
    auto other = sqlite::Db::open(path);
    if (!other) return std::unexpected(other.error());
    if (other->key(*file_key) && other->exec(PROBE_SQL)) return Opened{std::move(*other), *file_key};
  }
  on_unreadable();
  if (auto moved = set_aside(path); !moved) return std::unexpected(moved.error());
  auto fresh = sqlite::Db::open(path);
  if (!fresh) return std::unexpected(fresh.error());
  if (auto keyed = fresh->key(key); !keyed) return std::unexpected(keyed.error());
  return Opened{std::move(*fresh), key};
}

}  // namespace detail

namespace {

constexpr const char* SCHEMA_BATCH_1 = R"sql(
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
  win_label TEXT PRIMARY KEY,
  data TEXT NOT NULL,
  updated_at INTEGER NOT NULL,
  orphan INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS history (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  url TEXT NOT NULL,
  title TEXT NOT NULL DEFAULT '',
  visited_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_history_url ON history(url);
CREATE INDEX IF NOT EXISTS idx_history_time ON history(visited_at DESC);
CREATE TABLE IF NOT EXISTS history_meta (
  url TEXT PRIMARY KEY,
  title TEXT NOT NULL DEFAULT '',
  favicon TEXT,
  visit_count INTEGER NOT NULL DEFAULT 0,
  last_visit INTEGER NOT NULL DEFAULT 0,
  typed_count INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS bookmarks (
  id TEXT PRIMARY KEY,
  parent_id TEXT,
  idx INTEGER NOT NULL DEFAULT 0,
  url TEXT,
  title TEXT NOT NULL,
  favicon TEXT,
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_bookmarks_url ON bookmarks(url);
CREATE TABLE IF NOT EXISTS downloads (
  id TEXT PRIMARY KEY,
  url TEXT NOT NULL,
  path TEXT NOT NULL,
  started_at INTEGER NOT NULL,
  finished_at INTEGER,
  success INTEGER
);
)sql";

constexpr const char* SCHEMA_BATCH_2 = R"sql(
CREATE TABLE IF NOT EXISTS research_projects (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  color TEXT NOT NULL DEFAULT 'indigo',
  description TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS research_pages (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id TEXT NOT NULL,
  url TEXT NOT NULL,
  title TEXT NOT NULL DEFAULT '',
  domain TEXT NOT NULL DEFAULT '',
  favicon TEXT,
  first_visited INTEGER NOT NULL,
  last_visited INTEGER NOT NULL,
  visit_count INTEGER NOT NULL DEFAULT 1,
  dwell_ms INTEGER NOT NULL DEFAULT 0,
  UNIQUE(project_id, url)
);
CREATE INDEX IF NOT EXISTS idx_rpages_project ON research_pages(project_id, last_visited DESC);
CREATE TABLE IF NOT EXISTS research_clippings (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL,
  page_url TEXT NOT NULL,
  page_title TEXT NOT NULL DEFAULT '',
  text TEXT NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_rclips_project ON research_clippings(project_id, created_at DESC);
)sql";

constexpr const char* SCHEMA_BATCH_3 =
    "CREATE VIRTUAL TABLE IF NOT EXISTS page_text USING fts5("
    "url UNINDEXED, title, body, visited_at UNINDEXED, tokenize = 'porter unicode61');";

constexpr const char* SCHEMA_BATCH_4 =
    "CREATE VIRTUAL TABLE IF NOT EXISTS highlight_text USING fts5("
    "id UNINDEXED, url UNINDEXED, title, text, context, favicon UNINDEXED, created_at UNINDEXED, "
    "tokenize = 'porter unicode61');";

// The full-text tables cannot index their `url` and `id` columns, so a lookup
// by URL or id would read every stored row. These side tables map each indexed
// URL and each highlight to its full-text row, and are kept in step with them
// in one transaction. A database made before them has them filled from its
// rows once, when they are first created.
constexpr const char* PAGE_TEXT_REFS =
    "BEGIN IMMEDIATE;"
    "CREATE TABLE IF NOT EXISTS page_text_ref(url TEXT PRIMARY KEY, rid INTEGER NOT NULL) WITHOUT ROWID;"
    "INSERT OR REPLACE INTO page_text_ref(url, rid) SELECT url, max(rowid) FROM page_text GROUP BY url;"
    "COMMIT;";

constexpr const char* HIGHLIGHT_REFS =
    "BEGIN IMMEDIATE;"
    "CREATE TABLE IF NOT EXISTS highlight_ref(id TEXT PRIMARY KEY, rid INTEGER NOT NULL, url TEXT NOT NULL) "
    "WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS idx_highlight_ref_url ON highlight_ref(url);"
    "INSERT OR REPLACE INTO highlight_ref(id, rid, url) SELECT id, rowid, url FROM highlight_text;"
    "COMMIT;";

// Creates the side table of a full-text table that exists without one.
void add_refs(sqlite::Db& conn, const char* fts_table, const char* ref_table, const char* make) {
  if (!detail::table_exists(conn, fts_table) || detail::table_exists(conn, ref_table)) return;
  if (auto made = conn.exec(make); !made && conn.in_transaction()) (void)conn.exec("ROLLBACK");
}

void warn_to_stderr(std::string_view text) {
  std::fprintf(stderr, "browser_lib: %.*s\n", static_cast<int>(text.size()), text.data());
}

// The one-shot channel between the key thread and `init`.
struct KeyChannel {
  std::mutex mutex;
  std::condition_variable ready;
  bool answered = false;
  bool receiver_gone = false;
  std::expected<std::string, NoKey> key = std::unexpected(NoKey::unavailable);
};

void start_key_thread(std::shared_ptr<KeyChannel> channel, std::shared_ptr<platform::Keychain> keychain) {
  auto body = [channel, keychain] {
    auto still_wanted = [&channel] {
      std::lock_guard guard(channel->mutex);
      return !channel->receiver_gone;
    };
    auto key = get_or_create_key(*keychain, still_wanted);
    std::lock_guard guard(channel->mutex);
    channel->key = std::move(key);
    channel->answered = true;
    channel->ready.notify_all();
  };
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error&) {
    std::fprintf(stderr, "failed to spawn thread\n");
    std::abort();
  }
}

std::expected<std::string, NoKey> wait_for_key(KeyChannel& channel, std::chrono::milliseconds wait) {
  std::unique_lock guard(channel.mutex);
  channel.ready.wait_for(guard, wait, [&channel] { return channel.answered; });
  channel.receiver_gone = true;  // a later answer is discarded
  if (!channel.answered) return std::unexpected(NoKey::unavailable);
  return std::move(channel.key);
}

Result<std::string> key_file_key(const std::filesystem::path& dir) {
  const auto file = dir / KEY_FILE;
  platform::narrow_to_owner(file);  // a key file of an older start may be readable by others
  if (auto key = detail::read_key_file(file)) return *key;
  std::string key = new_key();
  // A key the next start cannot read back would lose everything this run writes.
  if (auto written = detail::write_key_file(file, key); !written) return std::unexpected(written.error());
  return key;
}

}  // namespace

Result<std::unique_ptr<Storage>> init(const InitEnv& env) {
  KeyState& key_state = env.key_state ? *env.key_state : process_key_state();
  const auto warn = env.warn ? env.warn : std::function<void(std::string_view)>(warn_to_stderr);

  auto dir = env.data_dir ? Result<std::filesystem::path>(*env.data_dir) : platform::app_data_dir();
  if (!dir) return std::unexpected(dir.error());
  // It holds the key file, the database and the logs: owner only.
  if (auto made = platform::make_private_dir(*dir); !made) return std::unexpected(made.error());
  const auto db_path = *dir / DB_FILE;
  auto db = sqlite::Db::open(db_path);
  if (!db) return std::unexpected(db.error());

  const auto chosen_file = *dir / KEY_FILE_CHOSEN;
  std::error_code ec;
  const bool key_file_chosen = std::filesystem::exists(chosen_file, ec);
  std::optional<std::string> key;
  bool choose_key_file = false;
  if (!key_file_chosen) {
    auto channel = std::make_shared<KeyChannel>();
    start_key_thread(channel, env.keychain ? env.keychain : platform::secret_service_keychain());
    auto answer = wait_for_key(*channel, env.key_wait);
    if (answer) key = std::move(*answer);
    else choose_key_file = answer.error() == NoKey::no_keyring;
  }
  if (!key) {
    if (!key_file_chosen) warn("keychain unavailable or blocked; using key file fallback");
    KeyStateAccess::set_fallback(key_state);
    auto file_key = key_file_key(*dir);
    if (!file_key) return std::unexpected(file_key.error());
    key = std::move(*file_key);
    // Remembered only once the key file holds the key. When the note cannot be
    // written, the next start asks the keychain again (without a prompt).
    if (choose_key_file)
      (void)detail::write_key_file(chosen_file, "the database key is kept in " + std::string(KEY_FILE) +
                                                    ": the keychain had no unlocked default keyring for it\n");
  }
  KeyStateAccess::set_key(key_state, *key, false);

  auto opened = detail::apply_key_rules(std::move(*db), db_path, *key, [&warn] {
    warn("browser.db unreadable with current key; recreating");
  });
  if (!opened) return std::unexpected(opened.error());
  if (opened->used_key != *key) {
    // The key file opened what the applied key did not: it is the key of this run.
    KeyStateAccess::set_key(key_state, opened->used_key, true);
    KeyStateAccess::set_fallback(key_state);
  }
  sqlite::Db& conn = opened->db;
  if (auto wal = conn.exec("PRAGMA journal_mode=WAL;"); !wal) return std::unexpected(wal.error());
  for (const char* batch : {SCHEMA_BATCH_1, SCHEMA_BATCH_2})
    if (auto made = conn.exec(batch); !made) return std::unexpected(made.error());
  // Without the full-text tables the browser still works; their users report
  // the database's error later.
  (void)conn.exec(SCHEMA_BATCH_3);
  (void)conn.exec(SCHEMA_BATCH_4);
  add_refs(conn, "page_text", "page_text_ref", PAGE_TEXT_REFS);
  add_refs(conn, "highlight_text", "highlight_ref", HIGHLIGHT_REFS);
  // Pages are decrypted and checked on every read from the file: keep up to
  // 32 MiB of them in memory, so the history scans of the address bar do not
  // pay for it on every keystroke.
  (void)conn.exec("PRAGMA cache_size = -32768;");
  return std::make_unique<Storage>(std::move(conn));
}

}  // namespace browser_lib::storage
