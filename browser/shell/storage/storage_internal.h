#pragma once
// Helpers the storage modules share: the key file, setting aside unreadable
// database files, and opening an encrypted file with the key rules both shell
// databases follow.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "browser_lib/storage/storage.h"
#include "browser_lib/storage/sqlite_db.h"

namespace browser_lib::storage::detail {

inline constexpr const char* PROBE_SQL = "SELECT count(*) FROM sqlite_master;";

std::string trim(std::string_view text);
// Whether the schema has a table of that name (true when the schema cannot be
// read, so callers never treat an unreadable database as an empty one).
bool table_exists(sqlite::Db& db, const char* name);

// Runs `body` inside a savepoint: released when it succeeds, rolled back to
// (nothing kept) when it fails.
Result<void> in_savepoint(sqlite::Db& db, const std::function<Result<void>()>& body);

// Removes the indexed reading of `url` (or of every URL no longer in the
// history, or of every URL), with its row in `page_text_ref`.
Result<void> forget_page_text_of(sqlite::Db& db, std::string_view url);
Result<void> forget_page_text_not_in_history(sqlite::Db& db);
Result<void> forget_all_page_text(sqlite::Db& db);
// The trimmed text of the key file, or nullopt when it is missing, unreadable or blank.
std::optional<std::string> read_key_file(const std::filesystem::path& file);
// Writes the key through a new owner-only temporary file that is synced and
// renamed over the name, so the name always holds a whole key or nothing.
Result<void> write_key_file(const std::filesystem::path& file, std::string_view key);
// Renames the database file with its -wal, -shm and -journal files to
// "<name>.unreadable-<ms>" (plus their suffixes), logs first so a new file never
// meets the old log. Nothing is removed.
Result<void> set_aside(const std::filesystem::path& db_file);

// The key rules of both databases, on a freshly opened file: apply `key` and
// probe; when the file does not read with it, try once the key file beside it
// (when that holds another key); otherwise report it through `on_unreadable`,
// set the file aside and open a new, empty one with `key` (not probed again).
// `used_key` tells which key the connection now has.
struct Opened {
  sqlite::Db db;
  std::string used_key;
};
Result<Opened> apply_key_rules(sqlite::Db db, const std::filesystem::path& path, const std::string& key,
                               const std::function<void()>& on_unreadable);

}  // namespace browser_lib::storage::detail
