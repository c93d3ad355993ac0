// Research projects, their pages and clippings, and the Markdown export.
#include "browser_lib/storage/research.h"

#include "browser_lib/platform/clock.h"
#include "storage_internal.h"

namespace browser_lib::research {

using platform::clock::now_ms;
using sqlite::Stmt;

namespace {

// The text filter: "%%" (no query, or an empty one) keeps every row.
std::string filter_pattern(const std::optional<std::string>& query) {
  // A missing query becomes an empty one here, so both reach the SQL as the same pattern.
  return storage::like_pattern(query.value_or(""));
}

// Link text for the export: a page saved without a title shows its address rather than an empty
// pair of brackets.
std::string label_or_url(const std::string& label, const std::string& url) { return label.empty() ? url : label; }

}  // namespace

// The counts come from subqueries per project rather than joins, so a project with no pages or
// clippings is still listed with zeros, and pages do not multiply the clipping count.
Result<std::vector<Project>> research_list_projects(Storage& db) {
  auto lock = db.lock();
  auto stmt = Stmt::prepare(lock.db(),
                            "SELECT p.id, p.name, p.color, p.description, p.created_at, "
                            "(SELECT count(*) FROM research_pages rp WHERE rp.project_id = p.id), "
                            "(SELECT count(*) FROM research_clippings rc WHERE rc.project_id = p.id) "
                            "FROM research_projects p ORDER BY p.created_at DESC");
  if (!stmt) return std::unexpected(stmt.error());
  return sqlite::collect<Project>(*stmt, [](Stmt& s) {
    sqlite::Row r(s);
    // The fields are filled by position, so the column order of the SELECT and the member order of
    // Project must change together.
    return r.finish(Project{r.text(0), r.text(1), r.text(2), r.text(3), r.integer(4), r.integer(5), r.integer(6)});
  });
}

Result<void> research_create_project(Storage& db, std::string_view id, std::string_view name,
                                     std::string_view color) {
  // The time is read before the lock is taken, so waiting for the lock does not shift it.
  const std::int64_t now = now_ms();
  auto lock = db.lock();
  return sqlite::run(lock.db(), "INSERT INTO research_projects(id, name, color, created_at) VALUES(?1, ?2, ?3, ?4)",
                     [&](Stmt& s) { s.bind(1, id).bind(2, name).bind(3, color).bind(4, now); });
}

// Name and description are both overwritten, so a caller changing one must pass the current value
// of the other. An unknown id matches no row, which SQL does not treat as an error.
Result<void> research_rename_project(Storage& db, std::string_view id, std::string_view name,
                                     std::string_view description) {
  auto lock = db.lock();
  return sqlite::run(lock.db(), "UPDATE research_projects SET name = ?2, description = ?3 WHERE id = ?1",
                     [&](Stmt& s) { s.bind(1, id).bind(2, name).bind(3, description); });
}

Result<void> research_delete_project(Storage& db, std::string_view id) {
  auto lock = db.lock();
  auto by_id = [&](Stmt& s) { s.bind(1, id); };
  // The project row goes last. If an earlier delete fails, the loop stops with the project still
  // listed, and the call can be repeated because deleting rows that are already gone does no harm.
  for (const char* sql : {"DELETE FROM research_pages WHERE project_id = ?1",
                          "DELETE FROM research_clippings WHERE project_id = ?1",
                          "DELETE FROM research_projects WHERE id = ?1"})
    if (auto gone = sqlite::run(lock.db(), sql, by_id); !gone) return gone;
  return {};
}

// Inserts the page on its first capture and updates it after that. A first capture at time 100
// stores both visit times as 100 and a count of 1; a second at 250 leaves the first visit at 100,
// sets the last to 250 and the count to 2. Domain and dwell time keep their stored values. An
// empty title or a missing favicon does not wipe out an earlier one.
Result<void> research_capture(Storage& db, std::string_view project_id, std::string_view url,
                              std::string_view title, std::string_view domain,
                              const std::optional<std::string>& favicon) {
  const std::int64_t now = now_ms();
  auto lock = db.lock();
  return sqlite::run(lock.db(),
                     "INSERT INTO research_pages(project_id, url, title, domain, favicon, first_visited, "
                     "last_visited, visit_count, dwell_ms) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?6, 1, 0) "
                     "ON CONFLICT(project_id, url) DO UPDATE SET "
                     "title = CASE WHEN excluded.title != '' THEN excluded.title ELSE title END, "
                     "favicon = COALESCE(excluded.favicon, favicon), last_visited = excluded.last_visited, "
                     "visit_count = visit_count + 1",
                     [&](Stmt& s) {
                       s.bind(1, project_id).bind(2, url).bind(3, title).bind(4, domain).bind(5, favicon);
                       // Parameter 6 appears twice in the VALUES list, so this one bind sets both
                       // the first and the last visit.
                       s.bind(6, now);
                     });
}

// Adds to a page that was captured earlier. It does not create one, so time for an address not in
// the project changes nothing.
Result<void> research_bump_dwell(Storage& db, std::string_view project_id, std::string_view url,
                                 std::int64_t dwell_ms) {
  // Zero and negative times are dropped before the lock is taken, so the stored total cannot
  // shrink.
  if (dwell_ms <= 0) return {};
  auto lock = db.lock();
  return sqlite::run(lock.db(), "UPDATE research_pages SET dwell_ms = dwell_ms + ?3 WHERE project_id = ?1 AND url = ?2",
                     [&](Stmt& s) { s.bind(1, project_id).bind(2, url).bind(3, dwell_ms); });
}

Result<void> research_delete_page(Storage& db, std::int64_t id) {
  auto lock = db.lock();
  return sqlite::run(lock.db(), "DELETE FROM research_pages WHERE id = ?1", [&](Stmt& s) { s.bind(1, id); });
}

// A plain insert with no conflict clause: the caller supplies the id, and a clash with a unique
// key is returned as an error instead of replacing the old clipping.
Result<void> research_add_clipping(Storage& db, std::string_view id, std::string_view project_id,
                                   std::string_view page_url, std::string_view page_title, std::string_view text,
                                   std::string_view note) {
  const std::int64_t now = now_ms();
  auto lock = db.lock();
  return sqlite::run(lock.db(),
                     "INSERT INTO research_clippings(id, project_id, page_url, page_title, text, note, created_at) "
                     "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                     [&](Stmt& s) {
                       s.bind(1, id).bind(2, project_id).bind(3, page_url).bind(4, page_title).bind(5, text);
                       s.bind(6, note).bind(7, now);
                     });
}

Result<void> research_delete_clipping(Storage& db, std::string_view id) {
  auto lock = db.lock();
  return sqlite::run(lock.db(), "DELETE FROM research_clippings WHERE id = ?1", [&](Stmt& s) { s.bind(1, id); });
}

// Takes a lock the caller already holds, not the Storage, so that pages and clippings can be read
// under one lock. Rows come newest visit first, an order the export keeps.
Result<std::vector<ResearchPage>> load_pages(Storage::Lock& lock, std::string_view project_id,
                                             const std::optional<std::string>& query) {
  // The first test in the brackets lets an unfiltered load skip the LIKE comparisons. ESCAPE makes
  // a backslash in the pattern take the next character literally, so a quoted % or _ is matched as
  // itself.
  auto stmt = Stmt::prepare(lock.db(),
                            "SELECT id, url, title, domain, favicon, first_visited, last_visited, visit_count, "
                            "dwell_ms FROM research_pages WHERE project_id = ?1 AND (?2 = '%%' OR "
                            "url LIKE ?2 ESCAPE '\\' OR title LIKE ?2 ESCAPE '\\') ORDER BY last_visited DESC");
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind(1, project_id).bind(2, filter_pattern(query));
  return sqlite::collect<ResearchPage>(*stmt, [](Stmt& s) {
    sqlite::Row r(s);
    return r.finish(ResearchPage{r.integer(0), r.text(1), r.text(2), r.text(3), r.optional_text(4), r.integer(5),
                                 r.integer(6), r.integer(7), r.integer(8)});
  });
}

// Works like load_pages, but the filter looks at the clipped text, the note and the page title;
// the page address is not searched.
Result<std::vector<Clipping>> load_clippings(Storage::Lock& lock, std::string_view project_id,
                                             const std::optional<std::string>& query) {
  auto stmt = Stmt::prepare(lock.db(),
                            "SELECT id, page_url, page_title, text, note, created_at FROM research_clippings "
                            "WHERE project_id = ?1 AND (?2 = '%%' OR text LIKE ?2 ESCAPE '\\' OR "
                            "note LIKE ?2 ESCAPE '\\' OR page_title LIKE ?2 ESCAPE '\\') ORDER BY created_at DESC");
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind(1, project_id).bind(2, filter_pattern(query));
  return sqlite::collect<Clipping>(*stmt, [](Stmt& s) {
    sqlite::Row r(s);
    return r.finish(Clipping{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.integer(5)});
  });
}

// Both lists are read under one lock and with the same query, so they describe the same state. If
// either load fails the whole call fails, and no half-filled result is returned. An unknown
// project gives two empty lists, not an error.
Result<ProjectData> research_project_data(Storage& db, std::string_view project_id,
                                          const std::optional<std::string>& query) {
  auto lock = db.lock();
  auto pages = load_pages(lock, project_id, query);
  if (!pages) return std::unexpected(pages.error());
  auto clippings = load_clippings(lock, project_id, query);
  if (!clippings) return std::unexpected(clippings.error());
  return ProjectData{std::move(*pages), std::move(*clippings)};
}

namespace {

// Writes the clipping as a Markdown quote followed by its source. The text "a", newline, "b"
// becomes "> a" and "> b", then a bare ">" line that sets the source link apart as its own
// paragraph.
void write_clipping(std::string& out, const Clipping& clip) {
  out += "> ";
  for (char c : clip.text) {
    out += c;
    // Every line of the text needs its own marker, or a blank line inside the clipping would end
    // the quote.
    if (c == '\n') out += "> ";
  }
  out += "\n>\n";
  out += "> \u2014 [" + label_or_url(clip.page_title, clip.page_url) + "](" + clip.page_url + ")\n\n";
  // The note stands after the blank line that closes the quote, so it reads as the user's words
  // and not as part of the clipping.
  if (!clip.note.empty()) out += clip.note + "\n\n";
}

}  // namespace

// The lock is held from the name lookup to the end, so the counts in the heading agree with the
// lists below it.
Result<std::string> research_export_markdown(Storage& db, std::string_view project_id) {
  auto lock = db.lock();
  auto stmt = Stmt::prepare(lock.db(), "SELECT name FROM research_projects WHERE id = ?1");
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind(1, project_id);
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  // Unlike research_project_data, the export treats an unknown project as an error, since it has
  // no name for the heading.
  if (!*row) return std::unexpected(std::string("Query returned no rows"));
  auto name = stmt->text(0);
  if (!name) return std::unexpected(name.error());
  auto pages = load_pages(lock, project_id, std::nullopt);
  if (!pages) return std::unexpected(pages.error());
  auto clippings = load_clippings(lock, project_id, std::nullopt);
  if (!clippings) return std::unexpected(clippings.error());

  std::string out = "# " + *name + "\n\n";
  out += "_Tolvar Browser research project \u2014 " + std::to_string(pages->size()) + " pages, " +
         std::to_string(clippings->size()) + " clippings, exported locally._\n\n";
  // The clippings heading is left out when there are none, while the sources heading is written
  // even for an empty project.
  if (!clippings->empty()) {
    out += "## Clippings\n\n";
    for (const auto& clip : *clippings) write_clipping(out, clip);
  }
  out += "## Sources\n\n";
  for (const auto& page : *pages)
    out += "- [" + label_or_url(page.title, page.url) + "](" + page.url + ") \u2014 " +
           std::to_string(page.visit_count) + " visit(s)\n";
  return out;
}

}  // namespace browser_lib::research
