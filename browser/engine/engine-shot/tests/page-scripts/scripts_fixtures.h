#pragma once
// Shared pieces of the page-script tests: documents from markup, assembly
// with standard error captured, and pages run in a script session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_html/parser.h"
#include "core_js/host/console.h"
#include "core_js/session/session.h"
#include "core_js/host/page_state.h"
#include "engine_shot/scripts.h"
#include "../page-resources/fixtures.h"

namespace page_scripts_test {

namespace vm = core_js::vm;

inline std::optional<core_url::Url> base_url(const std::string& text) { return core_url::Url::parse(text); }

// The assembled scripts and what assembly wrote to standard error.
struct Assembled {
  std::vector<vm::PageScript> scripts;
  std::string err;

  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& s : scripts) out.push_back(s.text);
    return out;
  }
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const auto& s : scripts) out.push_back(s.source.value_or("-"));
    return out;
  }
};

inline Assembled assemble(const std::string& html, const std::optional<core_url::Url>& base,
                          const engine_shot::HeaderPolicies& headers = {}) {
  const core_dom::Document doc = core_html::parse(html);
  testing::internal::CaptureStderr();
  auto scripts = engine_shot::assemble_page_scripts(doc, base, headers);
  return {std::move(scripts), testing::internal::GetCapturedStderr()};
}

inline Assembled assemble_with(const std::string& html, const std::optional<core_url::Url>& base,
                               const engine_shot::FetchContext& ctx) {
  const core_dom::Document doc = core_html::parse(html);
  testing::internal::CaptureStderr();
  auto scripts = engine_shot::assemble_page_scripts(doc, base, {}, ctx);
  return {std::move(scripts), testing::internal::GetCapturedStderr()};
}

// Runs the scripts in a session of an empty page at `url`, lets it settle,
// and returns its console texts.
inline std::vector<std::string> run_page(std::vector<vm::PageScript> scripts, const std::string& url) {
  vm::set_document_url(url);
  vm::Session session = vm::Session::load_scripts(vm::DocHandle::make(core_html::parse("")), std::move(scripts));
  session.pump();
  std::vector<std::string> texts;
  for (const auto& line : vm::console_snapshot()) texts.push_back(line.text);
  return texts;
}

// The page-resource tests' python3 server (resource_server.py) over `root`:
// /files/NAME, /slow/MS/NAME, /status/CODE and /stats.
class ScriptServer {
 public:
  explicit ScriptServer(const std::string& root)
      : process_({"/usr/bin/python3", std::string(TOLVAR_TEST_DIR) + "/../page-resources/resource_server.py", root}) {
    port = static_cast<std::uint16_t>(std::atoi(process_.first_line().c_str()));
  }
  std::uint16_t port = 0;
  bool running() const { return process_.running() && port != 0; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
  std::string file(const std::string& name) const { return base() + "/files/" + name; }
  // How often the path was requested.
  int requests(const std::string& path) const {
    core_net::cookie::CookieJar jar;
    core_net::cache::HttpCache cache;
    const auto body = engine_shot::fetch_resource_ref(*core_url::Url::parse(base() + "/stats"), jar, cache, {});
    const std::string text = body ? page_resources_test::as_text(*body) : "";
    const std::string key = "requests " + path + " ";
    const std::size_t at = text.find(key);
    return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + key.size());
  }

 private:
  page_resources_test::Process process_;
};

}  // namespace page_scripts_test
