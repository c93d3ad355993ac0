/*
 * Keeps one text value per origin and kind in its own SQLite file, so a later write to the same
 * pair replaces the earlier one. A backend comes from open, which opens the file, applies the
 * storage key rules and creates the table before any object exists; load and store then rely on
 * that table being there. Neither takes a lock here.
 */
#include "browser_lib/storage/engine_storage.h"

#include <cstdio>

#include "storage_internal.h"

namespace browser_lib::engine_storage {

using sqlite::Stmt;

namespace {
constexpr const char* TABLE_SQL =
    "CREATE TABLE IF NOT EXISTS engine_storage ("
    "origin TEXT NOT NULL, kind TEXT NOT NULL, data TEXT NOT NULL, "
    "updated_at INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (origin, kind))";
}  // namespace

SqliteBackend::SqliteBackend(std::unique_ptr<sqlite::Db> db) : db_(std::move(db)) {}
SqliteBackend::~SqliteBackend() = default;

// Gives nullptr if the file cannot be opened, the key rules fail or the table cannot be created.
// The warning goes to stderr when the caller passed an empty function.
std::unique_ptr<SqliteBackend> SqliteBackend::open(const std::filesystem::path& path, std::string_view key,
                                                   const std::function<void(std::string_view)>& warn) {
  auto db = sqlite::Db::open(path);
  if (!db) return nullptr;
  auto opened = storage::detail::apply_key_rules(std::move(*db), path, std::string(key), [&warn] {
    constexpr std::string_view TEXT = "engine-sites.db unreadable with current key; recreating";
    if (warn) warn(TEXT);
    else std::fprintf(stderr, "browser_lib: %.*s\n", static_cast<int>(TEXT.size()), TEXT.data());
  });
  if (!opened || !opened->db.exec(TABLE_SQL)) return nullptr;
  return std::unique_ptr<SqliteBackend>(new SqliteBackend(std::make_unique<sqlite::Db>(std::move(opened->db))));
}

// A missing row, a failed statement and a non-text value all come back as nullopt, so a caller
// cannot tell them apart.
std::optional<std::string> SqliteBackend::load(std::string_view origin, std::string_view kind) {
  auto stmt = Stmt::prepare(*db_, "SELECT data FROM engine_storage WHERE origin = ?1 AND kind = ?2");
  if (!stmt) return std::nullopt;
  stmt->bind(1, origin).bind(2, kind);
  auto row = stmt->step();
  if (!row || !*row) return std::nullopt;
  auto data = stmt->text(0);
  if (!data) return std::nullopt;
  return std::move(*data);
}

// The primary key on origin and kind turns a second insert into an update. The time is in whole
// seconds.
void SqliteBackend::store(std::string_view origin, std::string_view kind, std::string_view data) {
  (void)sqlite::run(*db_,
                    "INSERT INTO engine_storage(origin, kind, data, updated_at) "
                    "VALUES(?1, ?2, ?3, CAST(strftime('%s', 'now') AS INTEGER)) "
                    "ON CONFLICT(origin, kind) DO UPDATE SET data = excluded.data, updated_at = excluded.updated_at",
                    [&](Stmt& s) { s.bind(1, origin).bind(2, kind).bind(3, data); });
}

}  // namespace browser_lib::engine_storage
