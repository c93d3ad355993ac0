#pragma once
// The update check's answer.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace browser_lib::updates {

struct UpdateInfo {
  std::string version;
  std::string notes;
  std::string url;
  std::string macos;
  std::string windows;
};

void to_json(nlohmann::ordered_json& out, const UpdateInfo& info);

// Bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// The version document: one JSON value; members that are not strings take
// their defaults (`url`: `site` + "/browser/").
std::expected<UpdateInfo, std::string> read_update_document(std::string_view bytes, const std::string& site);
// GETs the site's "/api/browser/version/" and reads it.
std::expected<UpdateInfo, std::string> check_browser_update();

}  // namespace browser_lib::updates
