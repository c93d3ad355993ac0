// url-parse: reads JSON lines, each `[input]` or `[input, base]`, and writes one
// JSON line per input with the URL's parts, or {"failure": true} when the input
// (or its base) is not a valid URL. A line that is not such an array gets
// {"error": "..."}.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "core_url/url.h"

namespace {

nlohmann::json describe(const core_url::Url& url) {
  return {
      {"href", url.href()},         {"origin", url.origin()},     {"protocol", url.protocol()},
      {"username", url.username},   {"password", url.password},   {"host", url.host_str()},
      {"hostname", url.hostname()}, {"port", url.port_str()},     {"pathname", url.pathname()},
      {"search", url.search()},     {"hash", url.hash()},
  };
}

nlohmann::json answer(const std::string& line) {
  auto args = nlohmann::json::parse(line, nullptr, false);
  if (args.is_discarded() || !args.is_array() || args.empty() || args.size() > 2 ||
      !args[0].is_string() || (args.size() == 2 && !args[1].is_string()))
    return {{"error", "expected [input] or [input, base]"}};
  std::optional<core_url::Url> base;
  if (args.size() == 2) {
    base = core_url::Url::parse(args[1].get<std::string>());
    if (!base) return {{"failure", true}};
  }
  auto url = core_url::Url::parse(args[0].get<std::string>(), base ? &*base : nullptr);
  if (!url) return {{"failure", true}};
  return describe(*url);
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    std::cout << answer(line).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
              << '\n';
  }
  return 0;
}
