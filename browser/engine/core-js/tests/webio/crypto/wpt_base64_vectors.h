#pragma once
// The WPT forgiving-base64 vectors and the departures list of the lenient
// decoder (base64_departures.txt beside this file): [input, bytes or null]
// pairs, and input -> reason for every refused input the decoder accepts.
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace wpt_base64 {

struct Vectors {
  nlohmann::json cases;
  std::map<std::string, std::string> departures;
};

// None when the shared vectors are not present.
inline std::optional<Vectors> load() {
  std::ifstream vectors(std::string(TOLVAR_SHARED_DIR) + "/conformance/wpt-webio/base64.json");
  if (!vectors) return std::nullopt;
  Vectors out{nlohmann::json::parse(vectors), {}};
  // Both test groups that use the list sit beside tests/crypto.
  std::ifstream listed(std::string(TOLVAR_TEST_DIR) + "/../crypto/base64_departures.txt");
  for (std::string line; std::getline(listed, line);) {
    if (line.empty() || line[0] == '#') continue;
    const auto entry = nlohmann::json::parse(line);
    out.departures[entry[0].get<std::string>()] = entry[1].get<std::string>();
  }
  return out;
}

}  // namespace wpt_base64
