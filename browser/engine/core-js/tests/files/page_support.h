#pragma once
// Runs a script as the only script of a page and returns its console lines,
// joined by "|" so a table of cases reads on one line each.
#include <string>
#include <vector>

#include "core_html/lib.h"
#include "core_js/vm_console.h"
#include "core_js/vm_session.h"

namespace files_test {

inline std::string page_output(std::string script) {
  namespace vm = core_js::vm;
  vm::clear_console();
  vm::Session s = vm::Session::load_scripts(vm::DocHandle::make(core_html::parse("<body></body>")),
                                            {vm::PageScript{std::nullopt, std::move(script)}});
  std::string out;
  for (const auto& line : vm::console_snapshot()) {
    if (!out.empty()) out += '|';
    out += line.text;
  }
  vm::clear_console();
  return out;
}

struct Case {
  const char* script;
  const char* expected;
};

}  // namespace files_test
