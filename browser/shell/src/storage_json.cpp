// The JSON records the user interface receives, keys in its order.
#include <nlohmann/json.hpp>

#include "browser_lib/research.h"
#include "browser_lib/storage.h"

namespace browser_lib {

namespace {
// An empty optional becomes JSON null, so its key still appears in the record instead of being
// left out. Both branches name ordered_json because the conditional operator needs one common
// type.
template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}
}  // namespace

namespace storage {

// nlohmann finds to_json by argument-dependent lookup, so each overload has to stay in the
// namespace of the type it converts.
void to_json(nlohmann::ordered_json& out, const BookmarkRow& row) {
  // The braces become an object only because every inner pair starts with a string; one entry
  // breaking that shape would turn the whole record into an array. ordered_json keeps the pairs in
  // the order written here.
  out = {{"id", row.id},       {"parentId", or_null(row.parent_id)}, {"idx", row.idx},
         {"url", or_null(row.url)}, {"title", row.title},            {"favicon", or_null(row.favicon)},
         {"createdAt", row.created_at}};
}

// A row with neither optional set ends in "finishedAt":null,"success":null, so a null success is
// distinct from false.
void to_json(nlohmann::ordered_json& out, const DownloadRow& row) {
  out = {{"id", row.id},
         {"url", row.url},
         {"path", row.path},
         {"startedAt", row.started_at},
         {"finishedAt", or_null(row.finished_at)},
         {"success", or_null(row.success)}};
}

// Unlike the camelCase keys of the other records, orphan_count is sent in snake case; the key is
// part of what the receiver reads.
void to_json(nlohmann::ordered_json& out, const SessionBootstrap& result) {
  out = {{"data", or_null(result.data)}, {"orphan_count", result.orphan_count}};
}

// Carries a visit count and last visit for a URL, with no id, whereas HistoryVisit below has an id
// and a single visit time.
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

}  // namespace storage

namespace research {

void to_json(nlohmann::ordered_json& out, const Project& project) {
  out = {{"id", project.id},
         {"name", project.name},
         {"color", project.color},
         {"description", project.description},
         {"createdAt", project.created_at},
         {"pageCount", project.page_count},
         {"clipCount", project.clip_count}};
}

// Only the favicon can be null here; the other values are written directly.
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
  // Starting from an empty object drops whatever out held before; pages is then inserted ahead of
  // clippings, which fixes their order in the output.
  out = nlohmann::ordered_json::object();
  out["pages"] = data.pages;
  out["clippings"] = data.clippings;
}

}  // namespace research

}  // namespace browser_lib
