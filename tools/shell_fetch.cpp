// shell-fetch: the shell's network services from the command line.
//   shell-fetch [--ca PEM] [--site ORIGIN] feed URL | feeds URL... | update | report JSON
// Prints the answer as JSON, or the error text with exit status 1. --ca adds a
// root certificate for this run and --site replaces the product's web site.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser_lib/news.h"
#include "browser_lib/updates.h"

namespace {

int usage() {
  std::fputs("usage: shell-fetch [--ca PEM] [--site ORIGIN] feed URL | feeds URL... | update | report JSON\n", stderr);
  return 2;
}

int fail(const std::string& text) {
  std::cout << text << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace browser_lib;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::size_t i = 0;
  while (i + 1 < args.size() && args[i].starts_with("--")) {
    if (args[i] == "--ca") {
      std::ifstream in(args[i + 1], std::ios::binary);
      if (!in) return fail("cannot read " + args[i + 1]);
      std::stringstream pem;
      pem << in.rdbuf();
      news::add_test_roots(pem.str());
    } else if (args[i] == "--site") {
      news::set_site(args[i + 1]);
    } else {
      return usage();
    }
    i += 2;
  }
  if (i >= args.size()) return usage();
  const std::string command = args[i++];
  const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  if (command == "feed" && rest.size() == 1) {
    std::cout << nlohmann::ordered_json(news::fetch_feed(rest[0])).dump() << "\n";
    return 0;
  }
  if (command == "feeds") {
    std::cout << nlohmann::ordered_json(news::fetch_feeds(rest)).dump() << "\n";
    return 0;
  }
  if (command == "update" && rest.empty()) {
    auto info = updates::check_browser_update();
    if (!info) return fail(info.error());
    std::cout << nlohmann::ordered_json(*info).dump() << "\n";
    return 0;
  }
  if (command == "report" && rest.size() == 1) {
    auto payload = nlohmann::ordered_json::parse(rest[0], nullptr, false);
    if (payload.is_discarded()) return fail("invalid JSON payload");
    auto sent = news::report_browser_stats(payload);
    if (!sent) return fail(sent.error());
    std::cout << "null\n";
    return 0;
  }
  return usage();
}
