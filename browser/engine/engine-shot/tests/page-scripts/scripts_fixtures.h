#pragma once
// Shared pieces of the page-script tests: documents from markup, assembly
// with standard error captured, and pages run in a script session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_html/lib.h"
#include "core_js/vm_console.h"
#include "core_js/vm_session.h"
#include "engine_shot/scripts.h"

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

}  // namespace page_scripts_test
