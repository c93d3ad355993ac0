// History: one row per visit in `history`, one summary row per URL in
// `history_meta`, ranked by visits, typed navigations and age.
#include "browser_lib/platform/clock.h"
#include "storage_internal.h"

namespace browser_lib::storage {

using platform::clock::now_ms;
using sqlite::Stmt;

namespace {

// Records and queries browsing through SQL, with each operation holding the storage lock while it
// uses the connection. history_add writes both tables under one timestamp; history_mark_typed and
// history_update_meta then adjust what is stored for a URL. history_top and history_search order
// summary rows by the same score and share read_matches, while history_recent lists single visits.
// Removing a URL or clearing a period also drops the indexed page text, and forget_page_text
// decides whether a failure there counts.
constexpr const char* MATCH_COLUMNS = "SELECT url, title, favicon, visit_count, last_visit, ";

// Columns are read by position, so the indexes here must follow the order in MATCH_COLUMNS. The
// score is column 5 and is not read, as it serves the sorting alone.
Result<std::vector<HistoryMatch>> read_matches(Stmt& stmt) {
  return sqlite::collect<HistoryMatch>(stmt, [](Stmt& s) {
    sqlite::Row r(s);
    return r.finish(HistoryMatch{r.text(0), r.text(1), r.optional_text(2), r.integer(3), r.integer(4)});
  });
}

// The indexed page text goes with the forgotten URLs. A database without the
// full-text table has nothing to forget; any other failure is reported, or a
// clear would claim success while the pages' text stays.
Result<void> forget_page_text(sqlite::Db& db, Result<void> outcome) {
  // An unreadable schema makes table_exists return true, so in that case the error is still passed
  // on.
  if (outcome || !detail::table_exists(db, "page_text")) return {};
  return outcome;
}

}  // namespace

// Wraps the query in wildcards for a substring match. An empty query gives "%%", which matches any
// text. The statement using the pattern must declare ESCAPE '\', or the added backslashes would
// count as ordinary characters.
std::string like_pattern(std::string_view query) {
  std::string pattern = "%";
  for (char c : query) {
    if (c == '%') pattern += '\\';
    pattern += c;
  }
  pattern += '%';
  return pattern;
}

Result<void> history_add(Storage& db, std::string_view url, std::string_view title,
                         const std::optional<std::string>& favicon) {
  // Both rows get this one value, so last_visit equals the visited_at of the newest visit.
  const std::int64_t now = now_ms();
  auto lock = db.lock();
  auto visit = sqlite::run(lock.db(), "INSERT INTO history(url, title, visited_at) VALUES(?1, ?2, ?3)",
                           [&](Stmt& s) { s.bind(1, url).bind(2, title).bind(3, now); });
  if (!visit) return visit;
  // On a known URL, an empty title or a missing favicon keeps the stored one, and typed_count is
  // left alone.
  return sqlite::run(lock.db(),
                     "INSERT INTO history_meta(url, title, favicon, visit_count, last_visit) "
                     "VALUES(?1, ?2, ?3, 1, ?4) ON CONFLICT(url) DO UPDATE SET "
                     "title = CASE WHEN excluded.title != '' THEN excluded.title ELSE title END, "
                     "favicon = COALESCE(excluded.favicon, favicon), "
                     "visit_count = visit_count + 1, last_visit = excluded.last_visit",
                     [&](Stmt& s) { s.bind(1, url).bind(2, title).bind(3, favicon).bind(4, now); });
}

// A URL not yet summarised gets a row with visit_count 0, so a history_add that follows raises it
// to 1 and does not count the visit twice. For a known URL last_visit stays as it is.
Result<void> history_mark_typed(Storage& db, std::string_view url) {
  const std::int64_t now = now_ms();
  auto lock = db.lock();
  return sqlite::run(lock.db(),
                     "INSERT INTO history_meta(url, typed_count, last_visit) VALUES(?1, 1, ?2) "
                     "ON CONFLICT(url) DO UPDATE SET typed_count = typed_count + 1",
                     [&](Stmt& s) { s.bind(1, url).bind(2, now); });
}

Result<void> history_update_meta(Storage& db, std::string_view url, const std::optional<std::string>& title,
                                 const std::optional<std::string>& favicon) {
  auto lock = db.lock();
  // An absent title or favicon is bound as NULL, and COALESCE then keeps the stored value. This is
  // an update without an insert, so a URL with no summary row gains none.
  auto meta = sqlite::run(lock.db(),
                          "UPDATE history_meta SET title = COALESCE(?2, title), favicon = COALESCE(?3, favicon) "
                          "WHERE url = ?1",
                          [&](Stmt& s) { s.bind(1, url).bind(2, title).bind(3, favicon); });
  if (!meta || !title || title->empty()) return meta;
  // A page's title usually arrives after its visit was recorded: it names that
  // visit too (the URL's latest), so the history list shows it.
  return sqlite::run(lock.db(),
                     "UPDATE history SET title = ?2 WHERE id = (SELECT MAX(id) FROM history WHERE url = ?1)",
                     [&](Stmt& s) { s.bind(1, url).bind(2, *title); });
}

// The score is (visits + 3 * typed) / (age in days + 1). With 4 visits, 2 of them typed, and the
// last one a day ago, it is (4 + 6) / 2 = 5. The divisor 86400000.0 is the milliseconds in a day,
// written as a real number so that part of a day counts too.
Result<std::vector<HistoryMatch>> history_top(Storage& db, std::int64_t limit) {
  const std::int64_t now = now_ms();
  auto lock = db.lock();
  auto stmt = Stmt::prepare(
      lock.db(), (std::string(MATCH_COLUMNS) +
                  "(visit_count + typed_count * 3.0) * (1.0 / ((?2 - last_visit) / 86400000.0 + 1.0)) AS score "
                  "FROM history_meta ORDER BY score DESC LIMIT ?1")
                     .c_str());
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind(1, limit).bind(2, now);
  return read_matches(*stmt);
}

Result<std::vector<HistoryMatch>> history_search(Storage& db, std::string_view query, std::int64_t limit) {
  const std::int64_t now = now_ms();
  auto lock = db.lock();
  // The score must stay the same as in history_top, but the time is parameter 3 here because the
  // pattern and the limit take the first two.
  auto stmt = Stmt::prepare(
      lock.db(), (std::string(MATCH_COLUMNS) +
                  "(visit_count + typed_count * 3.0) * (1.0 / ((?3 - last_visit) / 86400000.0 + 1.0)) AS score "
                  "FROM history_meta WHERE url LIKE ?1 ESCAPE '\\' OR title LIKE ?1 ESCAPE '\\' "
                  "ORDER BY score DESC LIMIT ?2")
                     .c_str());
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind(1, like_pattern(query)).bind(2, limit).bind(3, now);
  return read_matches(*stmt);
}

Result<std::vector<HistoryVisit>> history_recent(Storage& db, std::int64_t limit, std::int64_t offset,
                                                 const std::optional<std::string>& query) {
  auto lock = db.lock();
  // The LEFT JOIN keeps visits whose URL has no summary row, with no favicon. As url is the
  // primary key of history_meta, the join cannot list a visit twice.
  auto stmt = Stmt::prepare(lock.db(),
                            "SELECT h.id, h.url, h.title, m.favicon, h.visited_at FROM history h "
                            "LEFT JOIN history_meta m ON m.url = h.url "
                            "WHERE h.url LIKE ?3 ESCAPE '\\' OR h.title LIKE ?3 ESCAPE '\\' "
                            "ORDER BY h.visited_at DESC LIMIT ?1 OFFSET ?2");
  if (!stmt) return std::unexpected(stmt.error());
  // Without a query the pattern becomes "%%", so the filter lets all visits through.
  stmt->bind(1, limit).bind(2, offset).bind(3, like_pattern(query.value_or("")));
  return sqlite::collect<HistoryVisit>(*stmt, [](Stmt& s) {
    sqlite::Row r(s);
    return r.finish(HistoryVisit{r.integer(0), r.text(1), r.text(2), r.optional_text(3), r.integer(4)});
  });
}

// Removes one row of the list; the URL's summary row and its page text stay.
Result<void> history_delete_visit(Storage& db, std::int64_t id) {
  auto lock = db.lock();
  return sqlite::run(lock.db(), "DELETE FROM history WHERE id = ?1", [&](Stmt& s) { s.bind(1, id); });
}

Result<void> history_delete_url(Storage& db, std::string_view url) {
  auto lock = db.lock();
  auto by_url = [&](Stmt& s) { s.bind(1, url); };
  if (auto gone = sqlite::run(lock.db(), "DELETE FROM history WHERE url = ?1", by_url); !gone) return gone;
  if (auto gone = sqlite::run(lock.db(), "DELETE FROM history_meta WHERE url = ?1", by_url); !gone) return gone;
  // The removal runs first, as the argument, and forget_page_text then judges its result.
  return forget_page_text(lock.db(), detail::forget_page_text_of(lock.db(), url));
}

// Without since_ms everything goes; otherwise visits from that moment on, the moment itself
// included.
Result<void> history_clear(Storage& db, std::optional<std::int64_t> since_ms) {
  auto lock = db.lock();
  sqlite::Db& conn = lock.db();
  if (!since_ms) {
    if (auto gone = conn.exec("DELETE FROM history"); !gone) return gone;
    if (auto gone = conn.exec("DELETE FROM history_meta"); !gone) return gone;
    return forget_page_text(conn, detail::forget_all_page_text(conn));
  }
  if (auto gone = sqlite::run(conn, "DELETE FROM history WHERE visited_at >= ?1", [&](Stmt& s) { s.bind(1, *since_ms); });
      !gone)
    return gone;
  // Must follow the deletion of the visits, since it looks for URLs that have none left. With
  // visits at 1000 and 5000 and a since_ms of 4000, the URL keeps its summary row; with the 5000
  // visit alone, it loses it.
  if (auto gone = conn.exec("DELETE FROM history_meta WHERE url NOT IN (SELECT DISTINCT url FROM history)"); !gone)
    return gone;
  // Also depends on the visits being gone already, as it compares the indexed pages with what
  // history still holds.
  return forget_page_text(conn, detail::forget_page_text_not_in_history(conn));
}

}  // namespace browser_lib::storage
