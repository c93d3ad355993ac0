#pragma once
// Runs a script as the only script of a page and returns its console lines,
// joined by "|" so a table of cases reads on one line each.
#include <string>
#include <vector>

#include "core_html/parser.h"
#include "core_js/host/console.h"
#include "core_js/session/session.h"

namespace files_test {

inline std::vector<std::string> page_lines(std::string script) {
  namespace vm = core_js::vm;
  vm::clear_console();
  vm::Session s = vm::Session::load_scripts(vm::DocHandle::make(core_html::parse("<body></body>")),
                                            {vm::PageScript{std::nullopt, std::move(script)}});
  std::vector<std::string> lines;
  for (const auto& line : vm::console_snapshot()) lines.push_back(line.text);
  vm::clear_console();
  return lines;
}

inline std::string page_output(std::string script) {
  std::string out;
  for (const std::string& line : page_lines(std::move(script))) {
    if (!out.empty()) out += '|';
    out += line;
  }
  return out;
}

struct Case {
  const char* script;
  const char* expected;
};

}  // namespace files_test
