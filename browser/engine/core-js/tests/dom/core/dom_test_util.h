#pragma once
// Helpers of the DOM binding tests: a page loaded from markup, a script run in
// it and the console lines it printed.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core_html/parser.h"
#include "core_js/dom/core.h"
#include "core_js/host/console.h"
#include "core_js/session/event_loop.h"
#include "core_js/session/session.h"

namespace dom_test {

namespace vm = core_js::vm;
using core_js::Value;

// Helpers the scripts share: element creation without the interpreter's own
// createElement, and a one-line summary of a value.
inline const std::string PRELUDE =
    "function el(tag){ return document.createElementNS(null, tag); }"
    "function tx(s){ return document.createTextNode(s); }";

// Loads the page with `script` as its only script; the console lines in order.
inline std::vector<std::string> run_page(std::string_view html, const std::string& script) {
  std::vector<vm::PageScript> page{{std::nullopt, PRELUDE + script}};
  vm::Session session = vm::Session::load_scripts(vm::DocHandle::make(core_html::parse(html)), std::move(page));
  std::vector<std::string> texts;
  for (const auto& line : vm::console_snapshot()) texts.push_back(line.text);
  return texts;
}

// The console lines joined with "|".
inline std::string run(std::string_view html, const std::string& script) {
  std::string out;
  for (const std::string& line : run_page(html, script)) {
    if (!out.empty()) out += '|';
    out += line;
  }
  return out;
}

inline const char* const EMPTY_PAGE = "<html><head></head><body></body></html>";

inline std::string run(const std::string& script) { return run(EMPTY_PAGE, script); }

// One table row: a page, a script and the console lines it must print.
struct PageCase {
  const char* name;
  const char* html;
  const char* script;
  const char* expected;
};

// The tables of each topic instantiate this with their rows.
class PageCases : public ::testing::TestWithParam<PageCase> {};

inline void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

}  // namespace dom_test
