#pragma once
// Research projects: named, coloured collections of the pages read while
// researching a topic (with visit counts and reading time) and of text
// clippings taken from them, with filtering and a Markdown export. Every
// operation holds the `Storage` mutex for its whole run.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "browser_lib/storage/storage.h"

namespace browser_lib::research {

using storage::Result;
using storage::Storage;

struct Project {
  std::string id;
  std::string name;
  std::string color;
  std::string description;
  std::int64_t created_at = 0;
  std::int64_t page_count = 0;
  std::int64_t clip_count = 0;
};

struct ResearchPage {
  std::int64_t id = 0;
  std::string url;
  std::string title;
  std::string domain;
  std::optional<std::string> favicon;
  std::int64_t first_visited = 0;
  std::int64_t last_visited = 0;
  std::int64_t visit_count = 0;
  std::int64_t dwell_ms = 0;
};

struct Clipping {
  std::string id;
  std::string page_url;
  std::string page_title;
  std::string text;
  std::string note;
  std::int64_t created_at = 0;
};

struct ProjectData {
  std::vector<ResearchPage> pages;
  std::vector<Clipping> clippings;
};

Result<std::vector<Project>> research_list_projects(Storage& db);
Result<void> research_create_project(Storage& db, std::string_view id, std::string_view name,
                                     std::string_view color);
Result<void> research_rename_project(Storage& db, std::string_view id, std::string_view name,
                                     std::string_view description);
Result<void> research_delete_project(Storage& db, std::string_view id);
Result<void> research_capture(Storage& db, std::string_view project_id, std::string_view url,
                              std::string_view title, std::string_view domain,
                              const std::optional<std::string>& favicon);
Result<void> research_bump_dwell(Storage& db, std::string_view project_id, std::string_view url,
                                 std::int64_t dwell_ms);
Result<void> research_delete_page(Storage& db, std::int64_t id);
Result<void> research_add_clipping(Storage& db, std::string_view id, std::string_view project_id,
                                   std::string_view page_url, std::string_view page_title, std::string_view text,
                                   std::string_view note);
Result<void> research_delete_clipping(Storage& db, std::string_view id);
Result<ProjectData> research_project_data(Storage& db, std::string_view project_id,
                                          const std::optional<std::string>& query);
Result<std::string> research_export_markdown(Storage& db, std::string_view project_id);

// The project's pages (newest visit first) and clippings (newest first), kept
// when the query is absent or empty or matches, on a connection already locked.
Result<std::vector<ResearchPage>> load_pages(Storage::Lock& lock, std::string_view project_id,
                                             const std::optional<std::string>& query);
Result<std::vector<Clipping>> load_clippings(Storage::Lock& lock, std::string_view project_id,
                                             const std::optional<std::string>& query);

void to_json(nlohmann::ordered_json& out, const Project& project);
void to_json(nlohmann::ordered_json& out, const ResearchPage& page);
void to_json(nlohmann::ordered_json& out, const Clipping& clipping);
void to_json(nlohmann::ordered_json& out, const ProjectData& data);

}  // namespace browser_lib::research
