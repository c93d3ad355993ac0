#pragma once
// The shell's encrypted browser database `browser.db`: its key (keychain, or the
// key file `.dbkey` as a fallback), its opening and schema, the one shared
// connection `Storage`, and the storage operations the user interface calls by
// name: settings, the saved window size, bookmarks, downloads, window sessions
// and history. Every operation holds the `Storage` mutex for its whole run and
// binds every value as an SQL parameter; a database failure is the error text.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace browser_lib::platform {
class Keychain;
}

namespace browser_lib::sqlite {
class Db;
}

namespace browser_lib::storage {

using Error = std::string;
template <typename T>
using Result = std::expected<T, Error>;

// The keychain account of the database key (its service is the application identifier).
inline constexpr std::string_view KEY_ACCOUNT = "db-key";
inline constexpr const char* DB_FILE = "browser.db";
inline constexpr const char* KEY_FILE = ".dbkey";
inline constexpr const char* ENGINE_DB_FILE = "engine-sites.db";
// Beside the key file: the keychain had no keyring to hold a new key without
// asking the user, so the key file is the key's home. Later starts read the
// key file at once and never ask the keychain.
inline constexpr const char* KEY_FILE_CHOSEN = ".dbkey-chosen";

// ---- Key state -------------------------------------------------------------

// `DB_KEY` (the key in use, set by `init` before the key is applied) and
// `KEY_FALLBACK` (true once `init` took the key-file path). The process has one
// (`process_key_state`); tests hand `init` their own.
class KeyState {
 public:
  std::optional<std::string> db_key() const;
  bool key_fallback() const;

 private:
  friend struct KeyStateAccess;
  mutable std::mutex mutex_;
  std::optional<std::string> db_key_;
  bool key_fallback_ = false;
};

KeyState& process_key_state();
// The IPC command `db_key_is_fallback`: the process's `KEY_FALLBACK`.
bool db_key_is_fallback();

// ---- The connection ----------------------------------------------------------

// The browser database connection behind one mutex.
class Storage {
 public:
  explicit Storage(sqlite::Db db);
  ~Storage();
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;

  // Holds the mutex for one operation and gives access to the connection.
  class Lock {
   public:
    explicit Lock(Storage& storage) : guard_(storage.mutex_), db_(*storage.db_) {}
    sqlite::Db& db() { return db_; }

   private:
    std::unique_lock<std::mutex> guard_;
    sqlite::Db& db_;
  };
  Lock lock() { return Lock(*this); }

 private:
  std::mutex mutex_;
  std::unique_ptr<sqlite::Db> db_;
};

// What `init` needs of its surroundings; the defaults are the real ones.
struct InitEnv {
  // The application data directory; unset: resolved by the platform layer.
  std::optional<std::filesystem::path> data_dir;
  // unset: the desktop's Secret Service.
  std::shared_ptr<platform::Keychain> keychain;
  std::chrono::milliseconds key_wait{4000};
  KeyState* key_state = nullptr;  // null: the process's
  // Warnings (default: one line on standard error).
  std::function<void(std::string_view)> warn;
};

// Opens `browser.db` with its key, creating the schema; the error ends start-up.
Result<std::unique_ptr<Storage>> init(const InitEnv& env = {});

// Why the key thread gave no key.
enum class NoKey {
  // The keychain failed, or the new key was not stored: the key file serves this start.
  unavailable,
  // No item, and no keyring that takes a new one without asking the user: the
  // key file serves this start and every later one.
  no_keyring,
};

// The body of the key thread: the keychain's key, or a new key stored in the
// keychain when it has no such item and its default keyring takes the item
// without asking the user. `still_wanted` is asked just before a new key is
// stored: after the waiting side has given up nothing is stored.
std::expected<std::string, NoKey> get_or_create_key(platform::Keychain& keychain,
                                                    const std::function<bool()>& still_wanted);

// 32 bytes of the secure random source as 64 lower-case hexadecimal characters.
std::string new_key();

// ---- Settings, window size, bookmarks, downloads -----------------------------

struct BookmarkRow {
  std::string id;
  std::optional<std::string> parent_id;
  std::int64_t idx = 0;
  std::optional<std::string> url;
  std::string title;
  std::optional<std::string> favicon;
  std::int64_t created_at = 0;
};

struct DownloadRow {
  std::string id;
  std::string url;
  std::string path;
  std::int64_t started_at = 0;
  std::optional<std::int64_t> finished_at;
  std::optional<bool> success;
};

Result<std::optional<std::string>> setting_get(Storage& db, std::string_view key);
Result<void> setting_set(Storage& db, std::string_view key, std::string_view value);

// The main window's size in logical pixels under the setting "window_size".
// `db` is null while start-up has not opened the database.
void save_window_size(Storage* db, double width, double height);
std::optional<std::pair<double, double>> saved_window_size(Storage* db);
// The parsing half of `saved_window_size`, on the stored text.
std::optional<std::pair<double, double>> parse_window_size(std::string_view value);

Result<void> bookmark_put(Storage& db, std::string_view id, const std::optional<std::string>& parent_id,
                          std::int64_t idx, const std::optional<std::string>& url, std::string_view title,
                          const std::optional<std::string>& favicon);
Result<std::vector<BookmarkRow>> bookmarks_all(Storage& db);
// Deletes the item and, for a folder, everything below it.
Result<void> bookmark_delete(Storage& db, std::string_view id);

Result<std::vector<DownloadRow>> downloads_list(Storage& db, std::int64_t limit);
Result<void> downloads_clear(Storage& db);
Result<void> download_started(Storage& db, std::string_view id, std::string_view url, std::string_view path);
Result<void> download_finished(Storage& db, std::string_view id, const std::optional<std::string>& path,
                               bool success);

// ---- Window sessions ------------------------------------------------------------

struct SessionBootstrap {
  std::optional<std::string> data;
  std::int64_t orphan_count = 0;
};

// A session the user interface need not restore: not JSON, no tabs, or only
// new-tab pages.
bool session_is_empty(std::string_view data);

Result<void> session_save(Storage& db, std::string_view win_label, std::string_view data);
Result<void> session_delete(Storage& db, std::string_view win_label);
Result<SessionBootstrap> session_bootstrap(Storage& db);
Result<std::optional<std::string>> session_claim_orphan(Storage& db, std::string_view win_label);

// ---- History ------------------------------------------------------------------------

struct HistoryMatch {
  std::string url;
  std::string title;
  std::optional<std::string> favicon;
  std::int64_t visit_count = 0;
  std::int64_t last_visit = 0;
};

struct HistoryVisit {
  std::int64_t id = 0;
  std::string url;
  std::string title;
  std::optional<std::string> favicon;
  std::int64_t visited_at = 0;
};

// The LIKE pattern of a user's text: "%" escaped with a backslash, wrapped in "%".
std::string like_pattern(std::string_view query);

Result<void> history_add(Storage& db, std::string_view url, std::string_view title,
                         const std::optional<std::string>& favicon);
Result<void> history_mark_typed(Storage& db, std::string_view url);
Result<void> history_update_meta(Storage& db, std::string_view url, const std::optional<std::string>& title,
                                 const std::optional<std::string>& favicon);
Result<std::vector<HistoryMatch>> history_top(Storage& db, std::int64_t limit);
Result<std::vector<HistoryMatch>> history_search(Storage& db, std::string_view query, std::int64_t limit);
Result<std::vector<HistoryVisit>> history_recent(Storage& db, std::int64_t limit, std::int64_t offset,
                                                 const std::optional<std::string>& query);
Result<void> history_delete_visit(Storage& db, std::int64_t id);
Result<void> history_delete_url(Storage& db, std::string_view url);
Result<void> history_clear(Storage& db, std::optional<std::int64_t> since_ms);

// ---- Statistics and reading answers --------------------------------------------------

struct DayCount {
  std::string day;
  std::int64_t count = 0;
};

struct DomainStat {
  std::string domain;
  std::int64_t count = 0;
  std::optional<std::string> favicon;
};

// Browsing statistics over the stored history.
struct HistoryStats {
  std::int64_t total_visits = 0;
  std::int64_t unique_pages = 0;
  std::int64_t unique_domains = 0;
  std::int64_t first_visit = 0;
  std::int64_t visits_today = 0;
  std::int64_t visits_7d = 0;
  std::int64_t visits_30d = 0;
  std::vector<std::int64_t> per_hour;
  std::vector<std::int64_t> per_weekday;
  std::vector<DayCount> per_day;
  std::vector<DomainStat> top_domains;
  std::vector<HistoryMatch> top_pages;
  std::int64_t busiest_hour = -1;     // -1: no visits
  std::int64_t busiest_weekday = -1;  // -1: no visits
  DayCount peak_day;                  // day "" and count 0 when no day has a visit
};

struct AskAnswer {
  std::string text;
  std::string url;
  std::string title;
};

struct AskSource {
  std::string url;
  std::string title;
  std::string snippet;
  std::optional<std::string> favicon;
  std::int64_t visited_at = 0;
  bool highlight = false;
};

// A question answered from the page-text and highlight indexes.
struct AskResult {
  std::vector<AskAnswer> answer;  // 0 to 4 passages, best first
  std::vector<AskSource> sources;
  std::vector<std::string> terms;
};

// Counts browsing over the stored history: totals, local hours, weekdays and
// the last thirty local days, the busiest ones, top domains and pages.
Result<HistoryStats> history_stats(Storage& db);

// The answer to a plain-words question from the indexed page texts and the
// highlights: up to four passages, every page and highlight consulted, the
// search terms. Never fails; `ask_over` runs on a connection already locked.
AskResult ask_reading(Storage& db, std::string_view question);
AskResult ask_over(sqlite::Db& db, std::string_view question);
// The sentences of a page body: each ends at ".", "!" or "?" followed by white
// space or the end (not after an abbreviation or a number) and is longer than
// 20 bytes once trimmed; a shorter piece starts the next sentence.
std::vector<std::string> ask_sentences(std::string_view body);
// 0.5 × the sum of min(w(j), w(j + 1)) over adjacent term pairs whose terms
// occur in two adjacent words of `lowered` (first such pair per term pair).
double phrase_bonus(std::string_view lowered, const std::vector<std::string>& terms,
                    const std::vector<double>& weights);

// ---- Page-text index, rewind search and highlights -------------------------------------

// A user's query as a full-text match expression: pieces between characters
// that are neither alphabetic nor numeric, lower-cased, each in double quotes,
// joined by one space (every term required). Empty when there is no piece.
std::string fts_query(std::string_view query);

struct PageChangeSnippet {
  std::string removed;
  std::string added;
  std::string context_before;
  std::string context_after;
};

// What changed since the previous reading of a page.
struct PageChanges {
  std::size_t added_words = 0;
  std::size_t removed_words = 0;
  float changed_ratio = 0;
  std::int64_t previous_read_at = 0;
  std::vector<PageChangeSnippet> snippets;  // at most 6, largest first
};

struct RewindHit {
  std::string url;
  std::string title;
  std::string snippet;
  std::optional<std::string> favicon;
  std::int64_t visited_at = 0;
};

struct Highlight {
  std::string id;
  std::string url;
  std::string title;
  std::string text;
  std::string context;
  std::optional<std::string> favicon;
  std::int64_t created_at = 0;
};

// Bodies are kept to their first 200,000 characters; highlight texts to 5,000,
// contexts to 1,200.
inline constexpr std::size_t PAGE_TEXT_CHARS = 200000;
inline constexpr std::size_t HIGHLIGHT_TEXT_CHARS = 5000;
inline constexpr std::size_t HIGHLIGHT_CONTEXT_CHARS = 1200;

// Stores the page's text (one row per URL) and answers what changed since the
// previous reading when enough did (12 words and 2 %). Never fails.
std::optional<PageChanges> index_page_text(Storage& db, std::string_view url, std::string_view title,
                                           std::string_view body);
Result<std::vector<RewindHit>> rewind_search(Storage& db, std::string_view query, std::int64_t limit);
void rewind_delete(Storage& db, std::string_view url);

// The id of the new highlight, or of the stored one with the same URL and text.
Result<std::string> highlight_save(Storage& db, std::string_view url, std::string_view title, std::string_view text,
                                   std::string_view context, const std::optional<std::string>& favicon);
Result<std::vector<Highlight>> highlight_list(Storage& db, const std::optional<std::string>& query,
                                              std::int64_t limit);
void highlight_delete(Storage& db, std::string_view id);

// ---- JSON records (keys in the user interface's order) ---------------------------------

void to_json(nlohmann::ordered_json& out, const BookmarkRow& row);
void to_json(nlohmann::ordered_json& out, const DownloadRow& row);
void to_json(nlohmann::ordered_json& out, const SessionBootstrap& result);
void to_json(nlohmann::ordered_json& out, const HistoryMatch& row);
void to_json(nlohmann::ordered_json& out, const HistoryVisit& row);
void to_json(nlohmann::ordered_json& out, const DayCount& row);
void to_json(nlohmann::ordered_json& out, const DomainStat& row);
void to_json(nlohmann::ordered_json& out, const HistoryStats& stats);
void to_json(nlohmann::ordered_json& out, const AskAnswer& answer);
void to_json(nlohmann::ordered_json& out, const AskSource& source);
void to_json(nlohmann::ordered_json& out, const AskResult& result);
void to_json(nlohmann::ordered_json& out, const PageChangeSnippet& snippet);
void to_json(nlohmann::ordered_json& out, const PageChanges& changes);
void to_json(nlohmann::ordered_json& out, const RewindHit& hit);
void to_json(nlohmann::ordered_json& out, const Highlight& highlight);

}  // namespace browser_lib::storage
