// Browsing statistics: one consistent snapshot of `history` and `history_meta`
// under the database lock, with local times from the database engine's
// local-time functions (the machine's time zone).
#include <algorithm>
#include <map>

#include "browser_lib/platform/clock.h"
#include "storage_internal.h"

namespace browser_lib::storage {

using platform::clock::now_ms;
using sqlite::Stmt;

namespace {

// Builds one HistoryStats while holding the database lock, with its time limits all derived from a
// single clock reading. Single totals go through count_or_zero, where a failure becomes 0, whereas
// a list query that cannot be prepared fails the whole call. Visits are grouped by local hour,
// weekday and day in SQL, while domains are grouped in code because they have to be cut out of the
// urls. The busiest hour and weekday come last, since they are picked from the slots filled
// before.
constexpr std::int64_t DAY_MS = 86'400'000;
constexpr std::int64_t WEEK_MS = 7 * DAY_MS;
// 30 days are 2,592,000,000 ms, more than a signed 32-bit integer holds, so these constants have
// to stay 64-bit.
constexpr std::int64_t MONTH_MS = 30 * DAY_MS;
constexpr std::size_t TOP_DOMAINS = 12;

// One integer of a one-row statement, or 0 when anything fails.
std::int64_t count_or_zero(sqlite::Db& db, const char* sql, std::optional<std::int64_t> param = std::nullopt) {
  auto stmt = Stmt::prepare(db, sql);
  if (!stmt) return 0;
  if (param) stmt->bind(1, *param);
  auto row = stmt->step();
  if (!row || !*row) return 0;
  return stmt->integer(0).value_or(0);
}

std::int64_t start_of_today(sqlite::Db& db, std::int64_t now) {
  // The modifiers work from left to right: seconds to local time, back to local midnight, then to
  // UTC. At 00:30 in a UTC+2 zone the clock is 22:30 UTC, and the result is 22:00 UTC, half an
  // hour earlier. Multiplying by 1000 returns to milliseconds.
  auto stmt = Stmt::prepare(db,
                            "SELECT CAST(strftime('%s', ?1 / 1000, 'unixepoch', 'localtime', 'start of day', 'utc') "
                            "AS INTEGER) * 1000");
  if (stmt) {
    stmt->bind(1, now);
    auto row = stmt->step();
    if (row && *row)
      if (auto start = stmt->integer(0)) return *start;
  }
  // If the query fails, the day starts at UTC midnight: integer division drops the part of the day
  // already passed.
  return now / DAY_MS * DAY_MS;
}

// Fills `slots` from (index, count) rows; indexes outside the slots are skipped.
Result<void> fill_slots(sqlite::Db& db, const char* field, std::vector<std::int64_t>& slots) {
  // field is pasted into the SQL, so it must be a fixed format from the code. %H gives 0 to 23 and
  // %w gives 0 for Sunday to 6 for Saturday.
  const std::string sql = std::string("SELECT CAST(strftime('") + field +
                          "', visited_at/1000, 'unixepoch', 'localtime') AS INTEGER), COUNT(*) FROM history GROUP BY 1";
  auto stmt = Stmt::prepare(db, sql.c_str());
  if (!stmt) return std::unexpected(stmt.error());
  for (;;) {
    auto more = stmt->step();
    if (!more || !*more) return {};
    auto index = stmt->integer(0);
    auto count = stmt->integer(1);
    // Hours or weekdays without visits return no row and keep the 0 set by the caller, which has
    // to size slots beforehand.
    if (index && count && *index >= 0 && *index < static_cast<std::int64_t>(slots.size()))
      slots[static_cast<std::size_t>(*index)] = *count;
  }
}

// Days without visits are absent from the map; fill_days adds them with 0.
Result<std::map<std::string, std::int64_t>> day_counts(sqlite::Db& db, std::int64_t since) {
  auto stmt = Stmt::prepare(db,
                            "SELECT strftime('%Y-%m-%d', visited_at/1000, 'unixepoch', 'localtime') AS d, COUNT(*) "
                            "FROM history WHERE visited_at >= ?1 GROUP BY d");
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind(1, since);
  if (auto bound = stmt->bind_status(); !bound) return std::unexpected(bound.error());
  std::map<std::string, std::int64_t> days;
  for (;;) {
    auto more = stmt->step();
    if (!more || !*more) return days;
    auto day = stmt->text(0);
    auto count = stmt->integer(1);
    if (day && count) days[*day] = *count;
  }
}

// The format has to match the one in day_counts, because the label is the key for looking up the
// count. If they differed, each day would show 0.
std::string day_label(sqlite::Db& db, std::int64_t t) {
  auto stmt = Stmt::prepare(db, "SELECT strftime('%Y-%m-%d', ?1/1000, 'unixepoch', 'localtime')");
  if (!stmt) return "";
  stmt->bind(1, t);
  auto row = stmt->step();
  if (!row || !*row) return "";
  return stmt->text(0).value_or("");
}

void fill_days(sqlite::Db& db, std::int64_t now, const std::map<std::string, std::int64_t>& days, HistoryStats& s) {
  // Counting down from 29 to 0 gives 30 entries, the oldest first and today last.
  for (std::int64_t k = 29; k >= 0; --k) {
    DayCount day{day_label(db, now - k * DAY_MS), 0};
    // The 30-day limit of day_counts can fall in the middle of a thirty-first calendar day. That
    // partial day has no label here and is left out.
    if (auto found = days.find(day.day); found != days.end()) day.count = found->second;
    // The strict comparison keeps the earliest of several equal days. The copy has to be taken
    // before day is moved into the list.
    if (day.count > s.peak_day.count) s.peak_day = day;
    s.per_day.push_back(std::move(day));
  }
}

Result<std::vector<HistoryMatch>> top_pages(sqlite::Db& db) {
  auto stmt = Stmt::prepare(db,
                            "SELECT url, title, favicon, visit_count, last_visit FROM history_meta "
                            "ORDER BY visit_count DESC LIMIT 8");
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<HistoryMatch> pages;
  for (;;) {
    auto more = stmt->step();
    if (!more || !*more) return pages;
    sqlite::Row r(*stmt);
    auto page = r.finish(HistoryMatch{r.text(0), r.text(1), r.optional_text(2), r.integer(3), r.integer(4)});
    // A row that cannot be read is skipped, so fewer than 8 pages may come back.
    if (page) pages.push_back(std::move(*page));
  }
}

// The domain a history URL counts toward, or "" when it counts toward none.
std::string stats_domain(std::string_view url) {
  std::string_view rest = url;
  if (auto scheme = url.find("://"); scheme != std::string_view::npos) rest = url.substr(scheme + 3);
  if (rest.starts_with("tolvar") || url.starts_with("tolvar:")) return "";
  // The path is cut off before the search for @, so an @ inside a path is not taken for the end of
  // a user name.
  std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
  host = host.substr(0, host.find(':'));
  if (host.starts_with("www.")) host.remove_prefix(4);
  // A host without a dot, such as localhost, counts toward no domain.
  if (host.empty() || host.find('.') == std::string_view::npos) return "";
  return std::string(host);
}

Result<void> fill_domains(sqlite::Db& db, HistoryStats& s) {
  auto stmt = Stmt::prepare(db, "SELECT url, visit_count, favicon FROM history_meta");
  if (!stmt) return std::unexpected(stmt.error());
  std::map<std::string, DomainStat> domains;
  for (;;) {
    auto more = stmt->step();
    if (!more || !*more) break;
    sqlite::Row r(*stmt);
    auto url = r.text(0);
    auto count = r.integer(1);
    auto favicon = r.optional_text(2);
    // The values above are used only after finish has confirmed that the whole row could be read.
    if (!r.finish(0)) continue;
    std::string domain = stats_domain(url);
    if (domain.empty()) continue;
    // try_emplace leaves an existing entry alone, so later pages of a domain add to the count
    // already there.
    auto [entry, fresh] = domains.try_emplace(domain, DomainStat{domain, 0, std::nullopt});
    entry->second.count += count;
    // The first favicon found among the pages of a domain is kept.
    if (!entry->second.favicon) entry->second.favicon = std::move(favicon);
  }
  // Set before the list is cut to TOP_DOMAINS, so it counts all the domains found.
  s.unique_domains = static_cast<std::int64_t>(domains.size());
  for (auto& [name, stat] : domains) s.top_domains.push_back(std::move(stat));
  // The map hands domains over in alphabetical order, and the stable sort keeps that order among
  // equal counts.
  std::stable_sort(s.top_domains.begin(), s.top_domains.end(),
                   [](const DomainStat& a, const DomainStat& b) { return a.count > b.count; });
  if (s.top_domains.size() > TOP_DOMAINS) s.top_domains.resize(TOP_DOMAINS);
  return {};
}

// Returns the index of the largest slot, or -1 when no slot is above 0. On a tie the later slot
// wins because of >=: 0, 3, 3 gives 2.
std::int64_t busiest(const std::vector<std::int64_t>& slots) {
  std::int64_t best = -1;
  std::int64_t best_count = 0;
  for (std::size_t i = 0; i < slots.size(); ++i)
    if (best < 0 || slots[i] >= best_count) best = static_cast<std::int64_t>(i), best_count = slots[i];
  return best_count > 0 ? best : -1;
}

}  // namespace

Result<HistoryStats> history_stats(Storage& db) {
  auto lock = db.lock();
  sqlite::Db& conn = lock.db();
  const std::int64_t now = now_ms();
  HistoryStats s;
  // The slots need their final size here, as fill_slots ignores indexes beyond it.
  s.per_hour.assign(24, 0);
  s.per_weekday.assign(7, 0);
  s.total_visits = count_or_zero(conn, "SELECT COUNT(*) FROM history");
  s.unique_pages = count_or_zero(conn, "SELECT COUNT(*) FROM history_meta");
  s.first_visit = count_or_zero(conn, "SELECT COALESCE(MIN(visited_at), 0) FROM history");
  const std::int64_t today = start_of_today(conn, now);
  constexpr const char* SINCE = "SELECT COUNT(*) FROM history WHERE visited_at >= ?1";
  // Today starts at local midnight, whereas the 7-day and 30-day figures go back an exact number
  // of milliseconds from now.
  s.visits_today = count_or_zero(conn, SINCE, today);
  s.visits_7d = count_or_zero(conn, SINCE, now - WEEK_MS);
  s.visits_30d = count_or_zero(conn, SINCE, now - MONTH_MS);
  if (auto hours = fill_slots(conn, "%H", s.per_hour); !hours) return std::unexpected(hours.error());
  if (auto weekdays = fill_slots(conn, "%w", s.per_weekday); !weekdays) return std::unexpected(weekdays.error());
  auto days = day_counts(conn, now - MONTH_MS);
  if (!days) return std::unexpected(days.error());
  fill_days(conn, now, *days, s);
  auto pages = top_pages(conn);
  if (!pages) return std::unexpected(pages.error());
  s.top_pages = std::move(*pages);
  if (auto domains = fill_domains(conn, s); !domains) return std::unexpected(domains.error());
  s.busiest_hour = busiest(s.per_hour);
  s.busiest_weekday = busiest(s.per_weekday);
  return s;
}

}  // namespace browser_lib::storage
