#pragma once
// Shared pieces of the page-session tests: the embedded fonts, element lookup,
// and the page-resource tests' loopback server (resource_server.py) over a
// temporary folder, with its per-path request counts.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core_dom/lib.h"
#include "engine_shot/fetch.h"
#include "engine_shot/page_session.h"
#include "engine_shot/system_fonts.h"
#include "../page-resources/fixtures.h"
#include "loopback_servers.h"

namespace session_test {

using core_net_test::Process;
using core_net_test::TempDir;

inline std::vector<std::vector<std::uint8_t>> fonts() { return {engine_shot::test_font(), engine_shot::mono_font()}; }

inline engine_shot::PageSession load(std::string_view html, std::string_view css = "", std::uint32_t width = 400) {
  auto page = engine_shot::PageSession::load(html, css, width, fonts());
  if (!page) std::abort();
  return std::move(*page);
}

inline std::optional<core_dom::NodeId> by_id(const core_dom::Document& doc, std::string_view id) {
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const auto* element = doc.nodes()[i].kind.element();
    if (!element) continue;
    const auto it = element->attrs.find("id");
    if (it != element->attrs.end() && it->second == id) return core_dom::NodeId{i};
  }
  return std::nullopt;
}

using page_resources_test::command_output;
using page_resources_test::write_file;

// resource_server.py over `root`: /files/NAME serves ROOT/NAME; /stats counts
// the requests per path.
class Server {
 public:
  explicit Server(const std::string& root)
      : process_({"/usr/bin/python3", std::string(TOLVAR_TEST_DIR) + "/../page-resources/resource_server.py", root}) {
    port = static_cast<std::uint16_t>(std::atoi(process_.first_line().c_str()));
  }
  std::uint16_t port = 0;
  bool running() const { return process_.running() && port != 0; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
  std::string file(std::string_view name) const { return base() + "/files/" + std::string(name); }
  // Requests served so far (the stats request itself not counted).
  int requests() const {
    core_net::cookie::CookieJar jar;
    core_net::cache::HttpCache cache;
    const engine_shot::FetchContext ctx;
    const auto body = engine_shot::fetch_resource_ref(*core_url::Url::parse(base() + "/stats"), jar, cache, ctx);
    std::istringstream in(body ? std::string(body->begin(), body->end()) : "");
    int total = 0;
    for (std::string kind, key; in >> kind >> key;) {
      int n = 0;
      in >> n;
      if (kind == "requests" && key != "/stats") total += n;
    }
    return total;
  }

 private:
  Process process_;
};

}  // namespace session_test
