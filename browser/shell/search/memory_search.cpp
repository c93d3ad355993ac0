// The weighted memory search: full-text candidates from the page-text index,
// each scored in single precision on relevance (bm25), recency (halving every
// 14 days), engagement (visits, typed visits, highlights) and site affinity.
#include "browser_lib/search/memory_search.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>

#include "browser_lib/platform/clock.h"
#include "browser_lib/storage/sqlite_db.h"

namespace browser_lib::memory_search {

using sqlite::Stmt;

namespace {

// Order is relevance, recency, engagement, affinity, and the four add up to 1.
constexpr Weights DEFAULT_WEIGHTS{0.55f, 0.20f, 0.17f, 0.08f};
constexpr float WEIGHT_EPSILON = 1.1920929e-7f;
constexpr float DAY_MS = 86'400'000.0f;
constexpr float HALF_LIFE_DAYS = 14.0f;

// Fetches more rows than wanted, because filters and re-scoring run after the SQL LIMIT. Eight per
// hit, held between 40 and 400: a limit of 3 gives 40, 10 gives 80, 60 gives 400.
std::int64_t candidate_count(std::int64_t limit) {
  if (limit <= 5) return 40;
  if (limit >= 50) return 400;
  return 8 * limit;
}

// A failed read gives 0, which makes memory_search skip the per-site sums and leaves affinity at 0
// for every hit.
std::int64_t total_visits(sqlite::Db& db) {
  auto stmt = Stmt::prepare(db, "SELECT COALESCE(SUM(visit_count), 0) FROM history_meta");
  if (!stmt) return 0;
  auto row = stmt->step();
  if (!row || !*row) return 0;
  return stmt->integer(0).value_or(0);
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // Two addends overflow only when they share a sign, so the sign of b alone tells which end to
  // stop at.
  return b > 0 ? INT64_MAX : INT64_MIN;
}

std::unordered_map<std::string, std::int64_t> site_visits(sqlite::Db& db) {
  std::unordered_map<std::string, std::int64_t> sites;
  auto stmt = Stmt::prepare(db, "SELECT url, visit_count FROM history_meta");
  if (!stmt) return sites;
  for (;;) {
    auto more = stmt->step();
    if (!more || !*more) return sites;
    auto url = stmt->text(0);
    if (!url) continue;
    auto& sum = sites[host_of(*url)];
    sum = saturating_add(sum, stmt->integer(1).value_or(0));
  }
}

// Column numbers follow the SELECT in memory_search. A row without url, title, snippet or visit
// time is skipped; the other columns fall back to 0 or no favicon, as the LEFT JOIN may find no
// history row.
std::vector<search_conn::Row> read_candidates(Stmt& stmt) {
  std::vector<search_conn::Row> rows;
  for (;;) {
    auto more = stmt.step();
    if (!more || !*more) return rows;
    auto url = stmt.text(0);
    auto title = stmt.text(1);
    auto snip = stmt.text(2);
    auto visited_at = stmt.integer(3);
    if (!url || !title || !snip || !visited_at) continue;
    rows.push_back(search_conn::Row{std::move(*url), std::move(*title), std::move(*snip), *visited_at,
                                    stmt.real(4).value_or(0), stmt.optional_text(5).value_or(std::nullopt),
                                    stmt.integer(6).value_or(0), stmt.integer(7).value_or(0)});
  }
}

std::int64_t highlight_count(sqlite::Db& db, const std::string& url) {
  auto stmt = Stmt::prepare(db, "SELECT COUNT(*) FROM highlight_ref WHERE url = ?1");
  if (!stmt) return 0;
  stmt->bind(1, url);
  auto row = stmt->step();
  if (!row || !*row) return 0;
  return stmt->integer(0).value_or(0);
}

Weights normalised(const std::optional<Weights>& given) {
  if (!given) return DEFAULT_WEIGHTS;
  const Weights& w = *given;
  const float sum = ((w.relevance + w.recency) + w.engagement) + w.affinity;
  // Negated so that a NaN sum also takes the defaults, along with zero, tiny and negative sums.
  // Otherwise weights 2, 1, 1, 0 become 0.5, 0.25, 0.25, 0.
  if (!(sum > WEIGHT_EPSILON)) return DEFAULT_WEIGHTS;
  return Weights{w.relevance / sum, w.recency / sum, w.engagement / sum, w.affinity / sum};
}

float recency_of(std::int64_t now, std::int64_t visited_at) {
  std::int64_t age = 0;
  // A far-negative visited_at counts as the oldest possible; overflow the other way becomes a
  // negative age and scores 1 below.
  if (__builtin_sub_overflow(now, visited_at, &age)) age = visited_at < 0 ? INT64_MAX : INT64_MIN;
  if (age <= 0) return 1.0f;
  // An age of 14 days gives 2^-1 = 0.5, and 28 days gives 0.25.
  return std::pow(2.0f, static_cast<float>(age) / DAY_MS / -HALF_LIFE_DAYS);
}

// Rises from 0 towards factor and reaches half of it at count == k. With k 4 and factor 0.45, 4
// visits give 0.225 and 12 give 0.3375.
float share(std::int64_t count, float k, float factor) {
  if (count < 1) return 0;
  const float c = static_cast<float>(count);
  return factor * c / (c + k);
}

float engagement_of(std::int64_t visits, std::int64_t typed, std::int64_t highlights) {
  const float sum = share(visits, 4, 0.45f) + share(typed, 2, 0.30f) + share(highlights, 2, 0.25f);
  return std::clamp(sum, 0.0f, 1.0f);
}

// The square root lifts small shares: 4 visits out of 100 score 0.2. Flooring at 0 first keeps a
// negative site sum from turning into NaN.
float affinity_of(std::int64_t total, std::int64_t site) {
  if (total <= 0) return 0;
  const float quotient = std::max(static_cast<float>(site) / static_cast<float>(total), 0.0f);
  return std::min(std::sqrt(quotient), 1.0f);
}

// Names the dimension that adds most to the score. The strict comparison gives ties to the earlier
// name, so four zeros answer "relevance".
const char* why_of(const Dims& d, const Weights& w) {
  const float values[] = {w.relevance * d.relevance, w.recency * d.recency, w.engagement * d.engagement,
                          w.affinity * d.affinity};
  static constexpr const char* NAMES[] = {"relevance", "recency", "engagement", "affinity"};
  std::size_t best = 0;
  for (std::size_t i = 1; i < 4; ++i)
    if (values[i] > values[best]) best = i;
  return NAMES[best];
}

// IEEE 754 totalOrder as a signed integer key.
std::int32_t total_order_key(float f) {
  const auto bits = std::bit_cast<std::int32_t>(f);
  // For a negative float the arithmetic shift yields all ones, so its 31 magnitude bits flip and
  // larger magnitudes sort lower. Other values keep their bits. NaN gets a fixed place too, which
  // a plain float comparison would not give the sort.
  return bits ^ ((bits >> 31) & 0x7fffffff);
}

// Inputs shared by all candidates of one search. The references borrow from memory_search's locals
// and arguments, so a Context must not outlive that call.
struct Context {
  sqlite::Db& db;
  std::int64_t now;
  std::int64_t total;
  const std::unordered_map<std::string, std::int64_t>& sites;
  Weights weights;
  const Filters& filters;
};

// The host and date filters run before the highlight query, which costs one SQL statement per row.
// On a hit the strings are moved out, leaving the row spent.
std::optional<MemoryHit> score(const Context& c, search_conn::Row& row) {
  std::string host = host_of(row.url);
  if (c.filters.host && host_of(*c.filters.host) != host) return std::nullopt;
  if (c.filters.since && row.visited_at < *c.filters.since) return std::nullopt;
  if (c.filters.until && row.visited_at > *c.filters.until) return std::nullopt;
  const std::int64_t highlights = highlight_count(c.db, row.url);
  if (c.filters.highlighted_only.value_or(false) && highlights == 0) return std::nullopt;

  Dims d;
  // bm25 is lower for better matches, so it is negated; r / (r + 4) then maps it into 0 to 1. A bm
  // of -4 gives 0.5, and -12 gives 0.75.
  const float r = static_cast<float>(std::max(-row.bm, 0.0));
  d.relevance = r / (r + 4.0f);
  d.recency = recency_of(c.now, row.visited_at);
  d.engagement = engagement_of(row.visit_count, row.typed_count, highlights);
  auto site = c.sites.find(host);
  d.affinity = affinity_of(c.total, site == c.sites.end() ? 0 : site->second);
  const Weights& w = c.weights;
  // Float addition is not associative: regrouping these terms can change the last bits and so the
  // order of close hits.
  const float s = w.affinity * d.affinity + (w.engagement * d.engagement + (w.recency * d.recency + w.relevance * d.relevance));
  return MemoryHit{std::move(row.url), std::move(row.title), std::move(row.snip), std::move(row.favicon),
                   row.visited_at,     std::move(host),      s,                    d,
                   why_of(d, w)};
}

}  // namespace

std::string host_of(std::string_view url) {
  std::string_view rest = url;
  if (auto scheme = rest.find("://"); scheme != std::string_view::npos) rest = rest.substr(scheme + 3);
  // The path and query go first, since an "@" or ":" inside them would mislead the two cuts below.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  rest = rest.substr(0, rest.find(':'));
  while (rest.starts_with("www.")) rest.remove_prefix(4);
  std::string host(rest);
  for (char& ch : host)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  return host;
}

storage::Result<std::vector<MemoryHit>> memory_search(storage::Storage& db, std::string_view query, std::int64_t limit,
                                                      const std::optional<Weights>& weights,
                                                      const std::optional<Filters>& filters) {
  // Declared first so that it is released last, after the statement and context that use its
  // connection.
  auto lock = db.lock();
  const Filters no_filters;
  const std::int64_t now = platform::clock::now_ms();
  const std::string expression = storage::fts_query(query);
  if (expression.empty()) return std::vector<MemoryHit>{};
  sqlite::Db& conn = lock.db();
  const std::int64_t total = total_visits(conn);

  // The LIMIT keeps the best text matches only, so the other dimensions reorder that set but
  // cannot bring in a page from outside it.
  auto stmt = Stmt::prepare(conn,
                            "SELECT p.url, p.title, snippet(page_text, 2, '\u2039', '\u203a', '\u2026', 14) AS snip, "
                            "p.visited_at, bm25(page_text) AS bm, m.favicon, m.visit_count, m.typed_count "
                            "FROM page_text p LEFT JOIN history_meta m ON m.url = p.url "
                            "WHERE page_text MATCH ?1 ORDER BY rank LIMIT ?2");
  if (!stmt) return std::vector<MemoryHit>{};
  stmt->bind(1, expression).bind(2, candidate_count(limit));
  if (auto bound = stmt->bind_status(); !bound) return std::unexpected(bound.error());
  std::vector<search_conn::Row> rows = read_candidates(*stmt);

  const auto sites = total > 0 ? site_visits(conn) : std::unordered_map<std::string, std::int64_t>{};
  const Context context{conn, now, total, sites, normalised(weights), filters ? *filters : no_filters};
  std::vector<MemoryHit> hits;
  for (auto& row : rows)
    if (auto hit = score(context, row)) hits.push_back(std::move(*hit));
  // Highest score first; the stable sort leaves equal scores in the text-rank order of the query.
  std::stable_sort(hits.begin(), hits.end(), [](const MemoryHit& a, const MemoryHit& b) {
    return total_order_key(a.score) > total_order_key(b.score);
  });
  // Tested before the cast below, where a negative limit would become a huge unsigned number and
  // cut nothing.
  if (limit <= 0) hits.clear();
  else if (hits.size() > static_cast<std::uint64_t>(limit)) hits.resize(static_cast<std::size_t>(limit));
  return hits;
}

void to_json(ipc_json::Json& out, const Dims& dims) {
  out = ipc_json::Json::object();
  out["relevance"] = ipc_json::f32(dims.relevance);
  out["recency"] = ipc_json::f32(dims.recency);
  out["engagement"] = ipc_json::f32(dims.engagement);
  out["affinity"] = ipc_json::f32(dims.affinity);
}

void to_json(ipc_json::Json& out, const MemoryHit& hit) {
  out = ipc_json::Json::object();
  out["url"] = hit.url;
  out["title"] = hit.title;
  out["snippet"] = hit.snippet;
  out["favicon"] = ipc_json::or_null(hit.favicon);
  out["visitedAt"] = hit.visited_at;
  out["host"] = hit.host;
  out["score"] = ipc_json::f32(hit.score);
  out["dims"] = hit.dims;
  out["why"] = hit.why;
}

}  // namespace browser_lib::memory_search
