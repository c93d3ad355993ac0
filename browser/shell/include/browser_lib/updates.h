/*
 * Declares the plain record of strings that answers an update check, and its conversion to
 * key-ordered JSON.
 */
#pragma once
// The update check's answer.
#include <string>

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

}  // namespace browser_lib::updates
