#pragma once
// Helpers of the window-object tests: a page at a given address, loaded from
// markup with one script, and the console lines it printed.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core_html/parser.h"
#include "core_js/dom/window.h"
#include "core_js/host/console.h"
#include "core_js/session/session.h"
#include "core_js/host/page_state.h"

namespace window_test {

namespace vm = core_js::vm;
using core_js::Value;

inline std::string joined() {
  std::string out;
  for (const auto& line : vm::console_snapshot()) {
    if (!out.empty()) out += '|';
    out += line.text;
  }
  return out;
}

// Loads `html` at `url` with `script` as its only inline script.
inline vm::Session load(std::string_view url, std::string_view html, std::string_view script,
                        std::optional<std::string> source = std::nullopt) {
  vm::set_document_url(url);
  std::vector<vm::PageScript> page{{std::move(source), std::string(script)}};
  return vm::Session::load_scripts(vm::DocHandle::make(core_html::parse(html)), std::move(page));
}

// The console lines of the page joined with "|".
inline std::string run(std::string_view url, std::string_view html, std::string_view script) {
  vm::Session session = load(url, html, script);
  return joined();
}

// Runs one more script in a loaded page; the console lines it added.
inline std::string run_more(vm::Session& session, std::string_view script) {
  const std::size_t before = vm::console_snapshot().size();
  session.run_script(vm::RunEntry{std::string(script), std::nullopt, vm::RunKind::Page});
  std::string out;
  const auto lines = vm::console_snapshot();
  for (std::size_t i = before; i < lines.size(); ++i) {
    if (!out.empty()) out += '|';
    out += lines[i].text;
  }
  return out;
}

struct Case {
  const char* name;
  const char* url;
  const char* html;
  const char* script;
  const char* expected;
};

class Cases : public ::testing::TestWithParam<Case> {};

inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

inline void check(const Case& c) { EXPECT_EQ(run(c.url, c.html, c.script), c.expected) << c.script; }

}  // namespace window_test
