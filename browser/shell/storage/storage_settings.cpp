// Settings, the saved window size, bookmarks and downloads.
#include <charconv>
#include <cmath>
#include <limits>

#include "browser_lib/platform/clock.h"
#include "storage_internal.h"

namespace browser_lib::storage {

using platform::clock::now_ms;
using sqlite::Stmt;

namespace {

// Reads and writes settings, the window size, bookmarks and downloads. The window size is itself a
// setting, kept as text such as 1280x800 and checked again when read, so a damaged value gives no
// size. The helpers read_setting and write_setting take a connection and leave locking to their
// callers. Bookmarks form a tree through parent_id, and a download is inserted at its start and
// updated by id at its end.
constexpr const char* SETTING_SET_SQL =
    "INSERT INTO settings(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";

// Has three outcomes: an error, an empty optional when the key has no row, or the stored text,
// which may itself be empty.
Result<std::optional<std::string>> read_setting(sqlite::Db& db, std::string_view key) {
  auto stmt = Stmt::prepare(db, "SELECT value FROM settings WHERE key = ?1");
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind(1, key);
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::string>();
  auto value = stmt->text(0);
  if (!value) return std::unexpected(value.error());
  return std::optional<std::string>(std::move(*value));
}

Result<void> write_setting(sqlite::Db& db, std::string_view key, std::string_view value) {
  return sqlite::run(db, SETTING_SET_SQL, [&](Stmt& s) { s.bind(1, key).bind(2, value); });
}

// Rounds half away from zero into a 64-bit integer, saturating at its ends.
std::int64_t round_saturating(double value) {
  const double rounded = std::round(value);
  // The literal 9223372036854775807.0 is rounded to 2^63, one more than the largest 64-bit
  // integer. Testing with >= therefore catches the first value whose cast would be undefined. NaN
  // fails both tests, so callers have to rule it out, as save_window_size does.
  if (rounded >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (rounded <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

// Accepts a number only when it fills the whole trimmed text: " 800 " gives 800, while "800px" and
// an empty text give nothing.
std::optional<double> parse_number(std::string_view text) {
  const std::string trimmed = detail::trim(text);
  if (trimmed.empty()) return std::nullopt;
  double value = 0;
  const char* end = trimmed.data() + trimmed.size();
  auto [ptr, ec] = std::from_chars(trimmed.data(), end, value, std::chars_format::general);
  // from_chars stops at the first character it cannot use and still reports success, so the end
  // position has to be checked as well.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// The finite test is needed because from_chars also reads inf and nan. Both limits, 200 and 20000,
// are allowed values.
bool window_side_ok(double value) { return std::isfinite(value) && value >= 200 && value <= 20000; }

}  // namespace

Result<std::optional<std::string>> setting_get(Storage& db, std::string_view key) {
  auto lock = db.lock();
  return read_setting(lock.db(), key);
}

Result<void> setting_set(Storage& db, std::string_view key, std::string_view value) {
  auto lock = db.lock();
  return write_setting(lock.db(), key, value);
}

void save_window_size(Storage* db, double width, double height) {
  // Sizes that are not finite or are below 200 are ignored, so the last good size stays stored.
  if (!std::isfinite(width) || !std::isfinite(height) || width < 200 || height < 200) return;
  if (!db) return;
  auto lock = db->lock();
  // Sides are rounded to whole numbers: 1279.5 by 719.6 is stored as 1280x720.
  const std::string value = std::to_string(round_saturating(width)) + "x" + std::to_string(round_saturating(height));
  (void)write_setting(lock.db(), "window_size", value);
}

std::optional<std::pair<double, double>> saved_window_size(Storage* db) {
  if (!db) return std::nullopt;
  std::optional<std::string> value;
  {
    // The lock covers the read alone; the value is moved out and parsed after the lock is
    // released.
    auto lock = db->lock();
    auto read = read_setting(lock.db(), "window_size");
    if (!read || !*read) return std::nullopt;
    value = std::move(*read);
  }
  return parse_window_size(*value);
}

// Returns both sides or nothing, so one bad side discards the pair.
std::optional<std::pair<double, double>> parse_window_size(std::string_view value) {
  // The text is split at the first x. In 1280x800x2 the second part is 800x2, which parse_number
  // refuses.
  const auto x = value.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  auto width = parse_number(value.substr(0, x));
  auto height = parse_number(value.substr(x + 1));
  if (!width || !height || !window_side_ok(*width) || !window_side_ok(*height)) return std::nullopt;
  return std::pair(*width, *height);
}

// Inserts a bookmark or overwrites the one with the same id. created_at is missing from the update
// list on purpose of the rule that moving or renaming keeps the first creation time.
Result<void> bookmark_put(Storage& db, std::string_view id, const std::optional<std::string>& parent_id,
                          std::int64_t idx, const std::optional<std::string>& url, std::string_view title,
                          const std::optional<std::string>& favicon) {
  // The time is taken before the lock, so waiting for another thread does not shift it.
  const std::int64_t now = now_ms();
  auto lock = db.lock();
  return sqlite::run(lock.db(),
                     "INSERT INTO bookmarks(id, parent_id, idx, url, title, favicon, created_at) "
                     "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(id) DO UPDATE SET "
                     "parent_id = excluded.parent_id, idx = excluded.idx, url = excluded.url, "
                     "title = excluded.title, favicon = excluded.favicon",
                     [&](Stmt& s) {
                       s.bind(1, id).bind(2, parent_id).bind(3, idx).bind(4, url).bind(5, title);
                       s.bind(6, favicon).bind(7, now);
                     });
}

Result<std::vector<BookmarkRow>> bookmarks_all(Storage& db) {
  auto lock = db.lock();
  // SQLite sorts NULL first, so rows without a parent lead, followed by groups of siblings in idx
  // order. This is not tree order: a child can come before its parent, and the reader must link
  // rows by id.
  auto stmt = Stmt::prepare(lock.db(),
                            "SELECT id, parent_id, idx, url, title, favicon, created_at FROM bookmarks "
                            "ORDER BY parent_id, idx");
  if (!stmt) return std::unexpected(stmt.error());
  return sqlite::collect<BookmarkRow>(*stmt, [](Stmt& s) {
    sqlite::Row r(s);
    return r.finish(BookmarkRow{r.text(0), r.optional_text(1), r.integer(2), r.optional_text(3), r.text(4),
                                r.optional_text(5), r.integer(6)});
  });
}

// With b inside a and c inside b, deleting a collects a, then b, then c, and removes all three.
// The walk starts from the id itself, not from a row, so children of an id that has no row are
// removed too.
Result<void> bookmark_delete(Storage& db, std::string_view id) {
  auto lock = db.lock();
  // The item and its whole subtree in one statement (UNION stops at a cycle).
  return sqlite::run(lock.db(),
                     "WITH RECURSIVE subtree(id) AS (SELECT ?1 UNION "
                     "SELECT b.id FROM bookmarks b JOIN subtree ON b.parent_id = subtree.id) "
                     "DELETE FROM bookmarks WHERE id IN subtree",
                     [&](Stmt& s) { s.bind(1, id); });
}

// Lists the newest downloads first. SQLite takes a negative limit as no limit.
Result<std::vector<DownloadRow>> downloads_list(Storage& db, std::int64_t limit) {
  auto lock = db.lock();
  auto stmt = Stmt::prepare(lock.db(),
                            "SELECT id, url, path, started_at, finished_at, success FROM downloads "
                            "ORDER BY started_at DESC LIMIT ?1");
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind(1, limit);
  return sqlite::collect<DownloadRow>(*stmt, [](Stmt& s) {
    sqlite::Row r(s);
    DownloadRow row{r.text(0), r.text(1), r.text(2), r.integer(3), r.optional_integer(4), std::nullopt};
    // NULL leaves success empty, meaning no outcome yet; a stored 0 becomes false and another
    // number true.
    if (auto success = r.optional_integer(5)) row.success = *success != 0;
    return r.finish(std::move(row));
  });
}

// Rows without a finish time stay, so that download_finished can still find the row of a running
// download.
Result<void> downloads_clear(Storage& db) {
  auto lock = db.lock();
  return lock.db().exec("DELETE FROM downloads WHERE finished_at IS NOT NULL");
}

// Names neither finished_at nor success, which are filled in by download_finished.
Result<void> download_started(Storage& db, std::string_view id, std::string_view url, std::string_view path) {
  const std::int64_t now = now_ms();
  auto lock = db.lock();
  return sqlite::run(lock.db(), "INSERT INTO downloads(id, url, path, started_at) VALUES(?1, ?2, ?3, ?4)",
                     [&](Stmt& s) { s.bind(1, id).bind(2, url).bind(3, path).bind(4, now); });
}

// Records the outcome and the finish time. An absent path is bound as NULL and COALESCE then keeps
// the path stored at the start. An unknown id updates no row and is not an error.
Result<void> download_finished(Storage& db, std::string_view id, const std::optional<std::string>& path,
                               bool success) {
  const std::int64_t now = now_ms();
  auto lock = db.lock();
  return sqlite::run(lock.db(),
                     "UPDATE downloads SET finished_at = ?2, success = ?3, path = COALESCE(?4, path) "
                     "WHERE id = ?1",
                     [&](Stmt& s) {
                       // The parameter numbers follow the SQL text, where ?1 is the id in the
                       // WHERE clause and ?4 the optional path.
                       s.bind(1, id).bind(2, now).bind(3, std::int64_t{success ? 1 : 0}).bind(4, path);
                     });
}

}  // namespace browser_lib::storage
