// The JSON records the user interface receives, keys in its order.
#include <nlohmann/json.hpp>

#include "browser_lib/ipc_json/ipc_json.h"
#include "browser_lib/storage/research.h"
#include "browser_lib/storage/storage.h"

namespace browser_lib {

namespace {
// Converts storage and research records into JSON objects whose keys keep the order written here,
// because ordered_json preserves insertion order. The converters are to_json overloads placed in
// the namespace of the record they take, so nlohmann finds them by argument-dependent lookup, also
// when a vector of records is assigned to a key. Flat records are written as one initializer list,
// while those that carry lists start as an empty object and are filled key by key. Absent optional
// values pass through or_null, which keeps the key and gives it null.
template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  // Both branches are spelled as ordered_json because the conditional operator needs one common
  // type. An optional holding an empty string, 0 or false still yields that value; an empty
  // optional alone yields null.
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}
}  // namespace

namespace storage {

void to_json(nlohmann::ordered_json& out, const BookmarkRow& row) {
  // nlohmann turns an initializer list into an object when each element is a two-element list
  // starting with a string. One entry of another shape would make the whole result an array.
  out = {{"id", row.id},       {"parentId", or_null(row.parent_id)}, {"idx", row.idx},
         {"url", or_null(row.url)}, {"title", row.title},            {"favicon", or_null(row.favicon)},
         {"createdAt", row.created_at}};
}

// success has three states: null while no outcome is recorded, then true or false.
// download_finished sets it in the same update as finished_at.
void to_json(nlohmann::ordered_json& out, const DownloadRow& row) {
  out = {{"id", row.id},
         {"url", row.url},
         {"path", row.path},
         {"startedAt", row.started_at},
         {"finishedAt", or_null(row.finished_at)},
         {"success", or_null(row.success)}};
}

// data is the saved session text, so it goes out as a string that itself holds JSON and the
// receiver has to parse it again. orphan_count is spelled with an underscore, unlike the camelCase
// keys of the other records.
void to_json(nlohmann::ordered_json& out, const SessionBootstrap& result) {
  out = {{"data", or_null(result.data)}, {"orphan_count", result.orphan_count}};
}

// Also used for the topPages entries of HistoryStats, so a key changed here changes there too.
void to_json(nlohmann::ordered_json& out, const HistoryMatch& row) {
  out = {{"url", row.url},
         {"title", row.title},
         {"favicon", or_null(row.favicon)},
         {"visitCount", row.visit_count},
         {"lastVisit", row.last_visit}};
}

void to_json(nlohmann::ordered_json& out, const HistoryVisit& row) {
  out = {{"id", row.id},
         {"url", row.url},
         {"title", row.title},
         {"favicon", or_null(row.favicon)},
         {"visitedAt", row.visited_at}};
}

void to_json(nlohmann::ordered_json& out, const DayCount& row) {
  out = {{"day", row.day}, {"count", row.count}};
}

void to_json(nlohmann::ordered_json& out, const DomainStat& row) {
  out = {{"domain", row.domain}, {"count", row.count}, {"favicon", or_null(row.favicon)}};
}

void to_json(nlohmann::ordered_json& out, const HistoryStats& stats) {
  // Assigning a new key appends it, so moving one of these lines moves the key in the output.
  out = nlohmann::ordered_json::object();
  out["totalVisits"] = stats.total_visits;
  out["uniquePages"] = stats.unique_pages;
  out["uniqueDomains"] = stats.unique_domains;
  out["firstVisit"] = stats.first_visit;
  out["visitsToday"] = stats.visits_today;
  out["visits7d"] = stats.visits_7d;
  out["visits30d"] = stats.visits_30d;
  out["perHour"] = stats.per_hour;
  out["perWeekday"] = stats.per_weekday;
  // The lists of records are converted element by element through the overloads in this namespace.
  // An empty list becomes [] and not null.
  out["perDay"] = stats.per_day;
  out["topDomains"] = stats.top_domains;
  out["topPages"] = stats.top_pages;
  // busiestHour and busiestWeekday are -1 when there are no visits to count; that number is sent
  // as it is, not as null.
  out["busiestHour"] = stats.busiest_hour;
  out["busiestWeekday"] = stats.busiest_weekday;
  out["peakDay"] = stats.peak_day;
}

void to_json(nlohmann::ordered_json& out, const AskAnswer& answer) {
  out = {{"text", answer.text}, {"url", answer.url}, {"title", answer.title}};
}

void to_json(nlohmann::ordered_json& out, const AskSource& source) {
  out = {{"url", source.url},          {"title", source.title},         {"snippet", source.snippet},
         {"favicon", or_null(source.favicon)}, {"visitedAt", source.visited_at}, {"highlight", source.highlight}};
}

void to_json(nlohmann::ordered_json& out, const AskResult& result) {
  out = nlohmann::ordered_json::object();
  out["answer"] = result.answer;
  out["sources"] = result.sources;
  out["terms"] = result.terms;
}

void to_json(nlohmann::ordered_json& out, const PageChangeSnippet& snippet) {
  out = {{"removed", snippet.removed},
         {"added", snippet.added},
         {"contextBefore", snippet.context_before},
         {"contextAfter", snippet.context_after}};
}

void to_json(nlohmann::ordered_json& out, const PageChanges& changes) {
  out = nlohmann::ordered_json::object();
  out["addedWords"] = changes.added_words;
  out["removedWords"] = changes.removed_words;
  // Plain assignment would widen a float to double, and 0.1f would then print as
  // 0.10000000149011612, so the ratio goes through ipc_json::f32.
  out["changedRatio"] = ipc_json::f32(changes.changed_ratio);
  // This is the visit time of the stored copy the new text was compared with, not the time of the
  // new reading.
  out["previousReadAt"] = changes.previous_read_at;
  out["snippets"] = changes.snippets;
}

// snippet already contains the single angle quotes around matched terms and the ellipsis that the
// query in rewind_search inserts. They are plain characters, not markup.
void to_json(nlohmann::ordered_json& out, const RewindHit& hit) {
  out = {{"url", hit.url},
         {"title", hit.title},
         {"snippet", hit.snippet},
         {"favicon", or_null(hit.favicon)},
         {"visitedAt", hit.visited_at}};
}

void to_json(nlohmann::ordered_json& out, const Highlight& highlight) {
  out = {{"id", highlight.id},         {"url", highlight.url},
         {"title", highlight.title},   {"text", highlight.text},
         {"context", highlight.context}, {"favicon", or_null(highlight.favicon)},
         {"createdAt", highlight.created_at}};
}

}  // namespace storage

namespace research {

// The overloads for research records have to stay in this namespace: argument-dependent lookup
// starts from the namespace of the record, so the library would not find them in storage.
void to_json(nlohmann::ordered_json& out, const Project& project) {
  out = {{"id", project.id},
         {"name", project.name},
         {"color", project.color},
         {"description", project.description},
         {"createdAt", project.created_at},
         {"pageCount", project.page_count},
         {"clipCount", project.clip_count}};
}

void to_json(nlohmann::ordered_json& out, const ResearchPage& page) {
  out = {{"id", page.id},
         {"url", page.url},
         {"title", page.title},
         {"domain", page.domain},
         {"favicon", or_null(page.favicon)},
         {"firstVisited", page.first_visited},
         {"lastVisited", page.last_visited},
         {"visitCount", page.visit_count},
         {"dwellMs", page.dwell_ms}};
}

void to_json(nlohmann::ordered_json& out, const Clipping& clipping) {
  out = {{"id", clipping.id},           {"pageUrl", clipping.page_url}, {"pageTitle", clipping.page_title},
         {"text", clipping.text},       {"note", clipping.note},        {"createdAt", clipping.created_at}};
}

void to_json(nlohmann::ordered_json& out, const ProjectData& data) {
  // Both keys are written even for a project without content, each then holding [].
  out = nlohmann::ordered_json::object();
  out["pages"] = data.pages;
  out["clippings"] = data.clippings;
}

}  // namespace research

}  // namespace browser_lib
