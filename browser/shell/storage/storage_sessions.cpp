// Window sessions: the user interface's JSON description of each browser
// window's tabs, kept per window label.
#include <nlohmann/json.hpp>

#include "browser_lib/platform/clock.h"
#include "storage_internal.h"

namespace browser_lib::storage {

using platform::clock::now_ms;
using sqlite::Stmt;

namespace {

// Stores the tabs of each window as one JSON text per window label, and sorts out at bootstrap
// which of them can be restored. session_bootstrap returns the session labelled main, or renames
// the newest row to main, then deletes other rows without a real tab, marks the remaining ones as
// orphans and counts the orphans. session_claim_orphan hands orphans out one per call, newest
// first, under the label of the claiming window. Bootstrap marks whatever row is not main, so it
// has to run before other windows save; session_save clears the mark on its own row.
constexpr std::string_view NEW_TAB_URL = "tolvar://newtab";

// A tab counts when it is an object with a string url other than the new tab page. A tab without a
// url, or with one of another type, does not count.
bool is_real_tab(const nlohmann::json& tab) {
  if (!tab.is_object()) return false;
  auto url = tab.find("url");
  // The order of the tests matters: the iterator is checked before it is used, and get_ref throws
  // if the value is not a string.
  return url != tab.end() && url->is_string() && url->get_ref<const std::string&>() != NEW_TAB_URL;
}

struct LabelledSession {
  std::string label;
  std::string data;
};

// The newest row of all, or of the orphans only.
Result<std::optional<LabelledSession>> newest_session(sqlite::Db& db, bool orphans_only) {
  auto stmt = Stmt::prepare(db, orphans_only ? "SELECT win_label, data FROM sessions WHERE orphan = 1 "
                                               "ORDER BY updated_at DESC LIMIT 1"
                                             : "SELECT win_label, data FROM sessions "
                                               "ORDER BY updated_at DESC LIMIT 1");
  if (!stmt) return std::unexpected(stmt.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  // An empty table is a success holding no session, so callers can tell it from a database error.
  if (!*row) return std::optional<LabelledSession>();
  sqlite::Row r(*stmt);
  auto found = r.finish(LabelledSession{r.text(0), r.text(1)});
  if (!found) return std::unexpected(found.error());
  return std::optional<LabelledSession>(std::move(*found));
}

// Labels of the other windows' rows whose sessions are empty, in reading order.
// Rows that cannot be read are skipped; a failing step ends the list.
std::vector<std::string> empty_other_sessions(Stmt& stmt) {
  // Labels are gathered and not deleted on the spot, so that the caller can close the reading
  // statement before it changes the table.
  std::vector<std::string> labels;
  for (;;) {
    auto more = stmt.step();
    if (!more || !*more) return labels;
    sqlite::Row r(stmt);
    auto row = r.finish(LabelledSession{r.text(0), r.text(1)});
    // A row that could not be read is not listed, and so is not deleted as empty.
    if (row && session_is_empty(row->data)) labels.push_back(std::move(row->label));
  }
}

// Moves the newest orphan to win_label. With orphans w2 and w3, w3 the newer, a call for w5
// removes w3 and stores its data under w5 with orphan 0; the next call gets w2. It neither begins
// nor commits a transaction and relies on session_claim_orphan for that.
Result<std::optional<std::string>> claim(sqlite::Db& db, std::string_view win_label, std::int64_t now) {
  auto orphan = newest_session(db, true);
  if (!orphan) return std::unexpected(orphan.error());
  if (!*orphan) return std::optional<std::string>();
  // These names refer into orphan, which therefore has to outlive the statements below.
  const auto& [old_label, data] = **orphan;
  // The delete precedes the insert because win_label may equal old_label; the other way round, the
  // row just written would be removed.
  if (auto gone = sqlite::run(db, "DELETE FROM sessions WHERE win_label = ?1", [&](Stmt& s) { s.bind(1, old_label); });
      !gone)
    return std::unexpected(gone.error());
  // A session already stored under win_label is overwritten by the claimed one.
  auto put = sqlite::run(db,
                         "INSERT INTO sessions(win_label, data, updated_at, orphan) VALUES(?1, ?2, ?3, 0) "
                         "ON CONFLICT(win_label) DO UPDATE SET data = excluded.data, "
                         "updated_at = excluded.updated_at, orphan = 0",
                         [&](Stmt& s) { s.bind(1, win_label).bind(2, data).bind(3, now); });
  if (!put) return std::unexpected(put.error());
  return std::optional<std::string>(data);
}

}  // namespace

// Tells whether a session has nothing worth restoring. A single tab on the new tab page is empty;
// one more tab with another url makes it not empty. Text that is not a JSON object with a filled
// tabs array is empty too, so bootstrap deletes such rows for windows other than main.
bool session_is_empty(std::string_view data) {
  // The last argument turns exceptions off, so malformed text gives a discarded value, tested on
  // the next line.
  const auto session = nlohmann::json::parse(data, nullptr, false);
  if (session.is_discarded() || !session.is_object()) return true;
  auto tabs = session.find("tabs");
  if (tabs == session.end() || !tabs->is_array() || tabs->empty()) return true;
  for (const auto& tab : *tabs)
    if (is_real_tab(tab)) return false;
  return true;
}

// Stores the text as given, without parsing it. The update also resets orphan to 0, so a window
// that saves is no longer up for claiming.
Result<void> session_save(Storage& db, std::string_view win_label, std::string_view data) {
  const std::int64_t now = now_ms();
  auto lock = db.lock();
  return sqlite::run(lock.db(),
                     "INSERT INTO sessions(win_label, data, updated_at, orphan) VALUES(?1, ?2, ?3, 0) "
                     "ON CONFLICT(win_label) DO UPDATE SET data = excluded.data, "
                     "updated_at = excluded.updated_at, orphan = 0",
                     [&](Stmt& s) { s.bind(1, win_label).bind(2, data).bind(3, now); });
}

Result<void> session_delete(Storage& db, std::string_view win_label) {
  auto lock = db.lock();
  return sqlite::run(lock.db(), "DELETE FROM sessions WHERE win_label = ?1",
                     [&](Stmt& s) { s.bind(1, win_label); });
}

Result<SessionBootstrap> session_bootstrap(Storage& storage) {
  auto lock = storage.lock();
  sqlite::Db& db = lock.db();
  SessionBootstrap result;
  {
    // The inner block ends this statement before the table is changed further down.
    auto main = Stmt::prepare(db, "SELECT data FROM sessions WHERE win_label = 'main'");
    if (!main) return std::unexpected(main.error());
    auto row = main->step();
    if (!row) return std::unexpected(row.error());
    if (*row) {
      auto data = main->text(0);
      if (!data) return std::unexpected(data.error());
      result.data = std::move(*data);
    }
  }
  if (!result.data) {
    // No main window's session: the newest row becomes it. It is renamed rather
    // than deleted, so a crash before the first save still finds its tabs.
    auto newest = newest_session(db, false);
    if (!newest) return std::unexpected(newest.error());
    if (*newest) {
      // The new label cannot clash with an existing main row, because this branch runs when the
      // lookup above found none.
      auto renamed = sqlite::run(db, "UPDATE sessions SET win_label = 'main' WHERE win_label = ?1",
                                 [&](Stmt& s) { s.bind(1, (*newest)->label); });
      if (!renamed) return std::unexpected(renamed.error());
      result.data = std::move((*newest)->data);
    }
  }
  std::vector<std::string> empty;
  {
    auto others = Stmt::prepare(db, "SELECT win_label, data FROM sessions WHERE win_label != 'main'");
    if (!others) return std::unexpected(others.error());
    empty = empty_other_sessions(*others);
  }
  // Empty sessions are deleted before the marking below, so they are not counted or offered as
  // orphans.
  for (const auto& label : empty)
    if (auto gone = sqlite::run(db, "DELETE FROM sessions WHERE win_label = ?1", [&](Stmt& s) { s.bind(1, label); });
        !gone)
      return std::unexpected(gone.error());
  if (auto marked = db.exec("UPDATE sessions SET orphan = 1 WHERE win_label != 'main'"); !marked)
    return std::unexpected(marked.error());
  // A count(*) query returns one row even for an empty table, so only a failed step is checked.
  auto count = Stmt::prepare(db, "SELECT count(*) FROM sessions WHERE orphan = 1");
  if (!count) return std::unexpected(count.error());
  auto row = count->step();
  if (!row) return std::unexpected(row.error());
  auto orphans = count->integer(0);
  if (!orphans) return std::unexpected(orphans.error());
  result.orphan_count = *orphans;
  return result;
}

Result<std::optional<std::string>> session_claim_orphan(Storage& storage, std::string_view win_label) {
  const std::int64_t now = now_ms();
  auto lock = storage.lock();
  sqlite::Db& db = lock.db();
  // One transaction covers the delete and the insert in claim. Without it, a failure between the
  // two would lose the session.
  if (auto begun = db.exec("BEGIN DEFERRED"); !begun) return std::unexpected(begun.error());
  auto claimed = claim(db, win_label, now);
  if (claimed) {
    // A claim that finds no orphan also commits and returns an empty optional. When the commit
    // fails, its error replaces the claimed session, so the caller does not restore tabs the
    // database did not hand over.
    if (auto committed = db.exec("COMMIT"); committed) return claimed;
    else claimed = std::unexpected(committed.error());
  }
  // SQLite ends the transaction by itself on some errors, and a ROLLBACK would then fail, so the
  // state is asked first.
  if (db.in_transaction()) (void)db.exec("ROLLBACK");
  return claimed;
}

}  // namespace browser_lib::storage
