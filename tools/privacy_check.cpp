// privacy-check: the tab pages' privacy script and the tracker test from the
// command line.
//   privacy-check script CONFIG_JSON   prints the script built for the configuration
//   privacy-check list                 prints the tracker list, one entry per line
//   privacy-check test                 reads URLs one per line, prints true or false for each
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "browser_lib/ipc_json/ipc_json.h"
#include "browser_lib/tabs/privacy.h"

namespace privacy = browser_lib::privacy;

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "script" && argc == 3) {
    auto config = privacy::read_privacy_config(browser_lib::ipc_json::parse(argv[2]));
    if (!config) {
      std::fprintf(stderr, "privacy-check: %s\n", config.error().c_str());
      return 1;
    }
    std::cout << privacy::build_init_script(*config);
    return 0;
  }
  if (mode == "list" && argc == 2) {
    for (auto entry : privacy::tracker_list()) std::cout << entry << '\n';
    return 0;
  }
  if (mode == "test" && argc == 2) {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::cout << (privacy::is_tracker(line) ? "true\n" : "false\n");
    }
    return 0;
  }
  std::fprintf(stderr, "usage: privacy-check script CONFIG_JSON | list | test\n");
  return 2;
}
