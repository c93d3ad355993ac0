// The page-text index with its change reports, the rewind full-text search and
// the highlights: two full-text tables searched with match expressions built
// only from quoted letter-and-digit terms.
#include <array>

#include "browser_lib/platform/clock.h"
#include "browser_lib/platform/random.h"
#include "core_base/text.h"
#include "core_diff/summarize.h"
#include "search_text.h"
#include "storage_internal.h"

namespace browser_lib::storage {

using platform::clock::now_ms;
using sqlite::Stmt;

namespace {

// Keeps one searchable copy of the text of each page and a set of saved highlights, both in
// full-text tables. A companion table maps a url or id to the rowid of its text row, so the two
// rows are inserted and deleted together inside a savepoint. Indexing reads the earlier copy,
// compares it with the new text, replaces it and returns the change report. Searches pass user
// text through fts_query first. Functions that take a Storage hold its lock while they use the
// database; those in detail take a connection and can run under a lock already held.
constexpr std::size_t MAX_SNIPPETS = 6;
// A change is reported when it reaches both limits. 12 changed words at a ratio of 0.02 are
// reported; 11 words at 0.5 are not, nor are 40 words at 0.01 in a very long page.
constexpr std::size_t MIN_CHANGED_WORDS = 12;
constexpr float MIN_CHANGED_RATIO = 0.02f;

// The copy of a page stored by the last indexing, already cut to PAGE_TEXT_CHARS when it was
// written.
struct Previous {
  std::string body;
  std::int64_t visited_at = 0;
};

// Finds the row by rowid through page_text_ref, since a full-text table has no ordinary index on
// url. The second url test rejects a rowid that belongs to another page. A failed prepare, step or
// read counts as no earlier reading, so the page is then indexed without a change report.
std::optional<Previous> previous_reading(sqlite::Db& db, std::string_view url) {
  auto stmt = Stmt::prepare(db,
                            "SELECT body, visited_at FROM page_text "
                            "WHERE rowid = (SELECT rid FROM page_text_ref WHERE url = ?1) AND url = ?1");
  if (!stmt) return std::nullopt;
  stmt->bind(1, url);
  auto row = stmt->step();
  if (!row || !*row) return std::nullopt;
  sqlite::Row r(*stmt);
  auto previous = r.finish(Previous{r.text(0), r.integer(1)});
  if (!previous) return std::nullopt;
  return std::move(*previous);
}

std::optional<PageChanges> changes_between(const Previous& previous, std::string_view body) {
  // Equal text returns before the diff runs, so rereading an unchanged page costs one string
  // comparison.
  if (previous.body == body) return std::nullopt;
  auto summary = core_diff::summarize(previous.body, body, MAX_SNIPPETS);
  // Added and removed words are summed, so replacing 6 words by 6 others reaches the limit of 12.
  if (summary.added_words + summary.removed_words < MIN_CHANGED_WORDS) return std::nullopt;
  if (summary.changed_ratio < MIN_CHANGED_RATIO) return std::nullopt;
  PageChanges changes{summary.added_words, summary.removed_words, summary.changed_ratio, previous.visited_at, {}};
  for (auto& s : summary.snippets)
    changes.snippets.push_back({std::move(s.removed), std::move(s.added), std::move(s.context_before),
                                std::move(s.context_after)});
  return changes;
}

// Reads rows through `read` (returning Result<T>) until the end: a row that
// cannot be read is skipped, a stepping failure ends the list.
template <typename T, typename Reader>
std::vector<T> read_rows(Stmt& stmt, Reader&& read) {
  std::vector<T> rows;
  for (;;) {
    auto more = stmt.step();
    if (!more || !*more) return rows;
    auto row = read(stmt);
    if (row) rows.push_back(std::move(*row));
  }
}

// Column numbers follow the SELECT in rewind_search. The favicon comes from a LEFT JOIN and is
// NULL when history_meta has no row for the url, hence optional_text.
Result<RewindHit> read_hit(Stmt& s) {
  sqlite::Row r(s);
  return r.finish(RewindHit{r.text(0), r.text(1), r.text(2), r.optional_text(3), r.integer(4)});
}

// Column numbers follow COLUMNS in highlight_list; a column moved or added there has to be changed
// here too.
Result<Highlight> read_highlight(Stmt& s) {
  sqlite::Row r(s);
  return r.finish(Highlight{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.optional_text(5), r.integer(6)});
}

// Makes a 32-character lowercase hexadecimal id from 16 random bytes.
std::string new_highlight_id() {
  std::array<unsigned char, 16> bytes{};
  platform::random::fill(bytes);
  static constexpr char HEX[] = "0123456789abcdef";
  std::string id;
  for (unsigned char byte : bytes) {
    // The high four bits come first: byte 0xA7 appends a and then 7.
    id.push_back(HEX[byte >> 4]);
    id.push_back(HEX[byte & 0xf]);
  }
  return id;
}

}  // namespace

// Builds a full-text expression in which all terms must match, because FTS5 joins terms separated
// by spaces with an implicit AND. The pieces Foo and OR become "foo" "or"; the quotes make OR a
// word to look for and not an operator. Text without any piece gives an empty string, which
// callers must handle before using MATCH.
std::string fts_query(std::string_view query) {
  std::string expression;
  for (std::string_view piece : search_text::alnum_pieces(query)) {
    if (!expression.empty()) expression += ' ';
    expression += '"';
    expression += search_text::lower(piece);
    expression += '"';
  }
  return expression;
}

std::optional<PageChanges> index_page_text(Storage& db, std::string_view url, std::string_view title,
                                           std::string_view body) {
  auto lock = db.lock();
  // The cut comes before the comparison because the stored copy was cut the same way. Comparing
  // the full body would report the tail of a long page as added on each reading.
  const std::string_view kept = search_text::cut_chars(body, PAGE_TEXT_CHARS);
  std::optional<PageChanges> changes;
  // The earlier copy has to be read here, before the savepoint below deletes it.
  if (auto previous = previous_reading(lock.db(), url)) changes = changes_between(*previous, kept);
  const std::int64_t now = now_ms();
  sqlite::Db& conn = lock.db();
  (void)detail::in_savepoint(conn, [&]() -> Result<void> {
    // Removing the old rows first keeps a single text row per url. The callee opens its own
    // savepoint, which SQLite allows to nest inside this one.
    if (auto gone = detail::forget_page_text_of(conn, url); !gone) return gone;
    auto added = sqlite::run(conn, "INSERT INTO page_text(url, title, body, visited_at) VALUES(?1, ?2, ?3, ?4)",
                             [&](Stmt& s) { s.bind(1, url).bind(2, title).bind(3, kept).bind(4, now); });
    if (!added) return added;
    // last_insert_rowid() is the rowid of the page_text row added just above, so no other insert
    // may come between the two statements.
    return sqlite::run(conn, "INSERT INTO page_text_ref(url, rid) VALUES(?1, last_insert_rowid())",
                       [&](Stmt& s) { s.bind(1, url); });
  });
  return changes;
}

Result<std::vector<RewindHit>> rewind_search(Storage& db, std::string_view query, std::int64_t limit) {
  const std::string expression = fts_query(query);
  // A query without usable terms finds nothing, and the answer is given before the lock is taken.
  if (expression.empty()) return std::vector<RewindHit>{};
  auto lock = db.lock();
  // Column 2 of page_text is body, counting url as 0 and title as 1, so the excerpt of at most 14
  // tokens comes from the page text even when the match is in the title. Ascending rank puts the
  // best match first.
  auto stmt = Stmt::prepare(lock.db(),
                            "SELECT p.url, p.title, snippet(page_text, 2, '\u2039', '\u203a', '\u2026', 14) AS snip, "
                            "m.favicon, p.visited_at FROM page_text p LEFT JOIN history_meta m ON m.url = p.url "
                            "WHERE page_text MATCH ?1 ORDER BY rank LIMIT ?2");
  // A statement that cannot be prepared gives an empty list, whereas a failed bind below is
  // returned as an error.
  if (!stmt) return std::vector<RewindHit>{};
  stmt->bind(1, expression).bind(2, limit);
  if (auto bound = stmt->bind_status(); !bound) return std::unexpected(bound.error());
  return read_rows<RewindHit>(*stmt, read_hit);
}

void rewind_delete(Storage& db, std::string_view url) {
  auto lock = db.lock();
  (void)detail::forget_page_text_of(lock.db(), url);
}

namespace detail {

// Removes the text row and the companion row of one url; an unknown url deletes nothing and is no
// error.
Result<void> forget_page_text_of(sqlite::Db& db, std::string_view url) {
  return in_savepoint(db, [&]() -> Result<void> {
    auto by_url = [&](Stmt& s) { s.bind(1, url); };
    // The text goes first because its rowid is known only through page_text_ref. In the opposite
    // order the subquery would find nothing and the text would stay searchable.
    if (auto gone = sqlite::run(db, "DELETE FROM page_text WHERE rowid IN (SELECT rid FROM page_text_ref WHERE url = ?1)",
                                by_url);
        !gone)
      return gone;
    return sqlite::run(db, "DELETE FROM page_text_ref WHERE url = ?1", by_url);
  });
}

// Drops the text of pages whose url no longer has a row in history, so it takes effect once the
// history rows are gone. The text is again deleted before the companion rows that lead to it.
Result<void> forget_page_text_not_in_history(sqlite::Db& db) {
  return in_savepoint(db, [&]() -> Result<void> {
    if (auto gone = db.exec("DELETE FROM page_text WHERE rowid IN (SELECT rid FROM page_text_ref "
                            "WHERE url NOT IN (SELECT DISTINCT url FROM history))");
        !gone)
      return gone;
    return db.exec("DELETE FROM page_text_ref WHERE url NOT IN (SELECT DISTINCT url FROM history)");
  });
}

// Both tables are emptied in one savepoint, so no companion row is left pointing at a rowid that a
// later page may receive.
Result<void> forget_all_page_text(sqlite::Db& db) {
  return in_savepoint(db, [&]() -> Result<void> {
    if (auto gone = db.exec("DELETE FROM page_text"); !gone) return gone;
    return db.exec("DELETE FROM page_text_ref");
  });
}

}  // namespace detail

// Saves a selection once per url and text and returns its id. The lock is held from the lookup to
// the insert, so two calls on the same Storage cannot both miss and store the same highlight
// twice.
Result<std::string> highlight_save(Storage& db, std::string_view url, std::string_view title, std::string_view text,
                                   std::string_view context, const std::optional<std::string>& favicon) {
  auto lock = db.lock();
  // Trimming before the test makes a selection of white space alone count as empty.
  const std::string_view trimmed = core_base::trim_white_space(text);
  if (trimmed.empty()) return std::unexpected(std::string("nothing selected"));
  // The lookup below compares with stored text, which was trimmed and cut in this way. Looking up
  // the uncut text would never find a highlight longer than the limit.
  const std::string_view kept = search_text::cut_chars(trimmed, HIGHLIGHT_TEXT_CHARS);
  const std::string_view kept_context = search_text::cut_chars(context, HIGHLIGHT_CONTEXT_CHARS);

  auto lookup = Stmt::prepare(lock.db(),
                              "SELECT h.id FROM highlight_ref r JOIN highlight_text h ON h.rowid = r.rid "
                              "WHERE r.url = ?1 AND h.id = r.id AND h.text = ?2 LIMIT 1");
  if (!lookup) return std::unexpected(lookup.error());
  lookup->bind(1, url).bind(2, kept);
  auto found = lookup->step();
  if (!found) return std::unexpected(found.error());
  // Saving the same text again returns the existing id and leaves the title, context, favicon and
  // time of the first save unchanged.
  if (*found) return lookup->text(0);

  const std::string id = new_highlight_id();
  const std::int64_t now = now_ms();
  sqlite::Db& conn = lock.db();
  auto inserted = detail::in_savepoint(conn, [&]() -> Result<void> {
    auto added = sqlite::run(conn,
                             "INSERT INTO highlight_text(id, url, title, text, context, favicon, created_at) "
                             "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                             [&](Stmt& s) {
                               s.bind(1, id).bind(2, url).bind(3, title).bind(4, kept).bind(5, kept_context);
                               s.bind(6, favicon).bind(7, now);
                             });
    if (!added) return added;
    // The companion row takes the rowid of the highlight_text row just inserted, so this has to be
    // the next insert on the connection.
    return sqlite::run(conn, "INSERT INTO highlight_ref(id, rid, url) VALUES(?1, last_insert_rowid(), ?2)",
                       [&](Stmt& s) { s.bind(1, id).bind(2, url); });
  });
  if (!inserted) return std::unexpected(inserted.error());
  return id;
}

// Lists the newest highlights first without a search, and the best matches first with one. A query
// with no letters or digits counts as no search and lists highlights, whereas rewind_search
// returns nothing for it.
Result<std::vector<Highlight>> highlight_list(Storage& db, const std::optional<std::string>& query,
                                              std::int64_t limit) {
  auto lock = db.lock();
  const std::string expression = query ? fts_query(*query) : std::string();
  constexpr const char* COLUMNS = "SELECT id, url, title, text, context, favicon, created_at FROM highlight_text ";
  auto stmt = expression.empty()
                  ? Stmt::prepare(lock.db(), (std::string(COLUMNS) + "ORDER BY created_at DESC LIMIT ?1").c_str())
                  : Stmt::prepare(lock.db(),
                                  (std::string(COLUMNS) + "WHERE highlight_text MATCH ?1 ORDER BY rank LIMIT ?2").c_str());
  if (!stmt) return std::vector<Highlight>{};
  // The limit is parameter 1 in the plain statement and 2 in the search, so this test must stay
  // the same as the one that chose the statement.
  if (expression.empty()) stmt->bind(1, limit);
  else stmt->bind(1, expression).bind(2, limit);
  if (auto bound = stmt->bind_status(); !bound) return std::unexpected(bound.error());
  return read_rows<Highlight>(*stmt, read_highlight);
}

void highlight_delete(Storage& db, std::string_view id) {
  auto lock = db.lock();
  sqlite::Db& conn = lock.db();
  (void)detail::in_savepoint(conn, [&]() -> Result<void> {
    auto by_id = [&](Stmt& s) { s.bind(1, id); };
    // The rowid is found through highlight_ref, so the text row must be deleted before the
    // companion row.
    if (auto gone = sqlite::run(conn, "DELETE FROM highlight_text WHERE rowid IN (SELECT rid FROM highlight_ref WHERE id = ?1)",
                                by_id);
        !gone)
      return gone;
    return sqlite::run(conn, "DELETE FROM highlight_ref WHERE id = ?1", by_id);
  });
}

}  // namespace browser_lib::storage
