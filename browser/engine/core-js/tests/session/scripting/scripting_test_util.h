#pragma once
// Helpers of the scripting tests: a page session over parsed markup, the
// console texts it printed, and the script elements of its document.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core_html/parser.h"
#include "core_js/host/console.h"
#include "core_js/session/debugger.h"
#include "core_js/session/session.h"
#include "core_js/interp/debugger.h"

namespace scripting_test {

namespace vm = core_js::vm;
using core_js::Value;

inline vm::Session load(std::string_view html, std::vector<vm::PageScript> scripts = {}) {
  return vm::Session::load_scripts(vm::DocHandle::make(core_html::parse(html)), std::move(scripts));
}

inline std::vector<std::string> console_texts() {
  std::vector<std::string> out;
  for (const vm::ConsoleLine& line : vm::console_snapshot()) out.push_back(line.text);
  return out;
}

// The element nodes of a tag in document order (iterative walk).
inline std::vector<core_dom::NodeId> elements(const vm::DocHandle& doc, std::string_view tag) {
  std::vector<core_dom::NodeId> out;
  auto d = doc.borrow();
  std::vector<core_dom::NodeId> stack{d->root()};
  while (!stack.empty()) {
    const core_dom::NodeId node = stack.back();
    stack.pop_back();
    const auto& children = d->node(node).children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    if (const auto* e = d->element(node); e && e->tag == tag) out.push_back(node);
  }
  return out;
}

// The result text of console input, or "error: " and its error text.
inline std::string repl(vm::Session& session, std::string_view source) {
  auto r = session.eval_repl(source);
  return r ? *r : "error: " + r.error();
}

// Every debugger switch back to its start: detached, off, no breakpoints.
inline void reset_debugger() {
  vm::debug_clear_breakpoints();
  vm::debug_set_interactive(false);
  vm::debug_set_enabled(false);
  vm::debug_set_pause_on_exceptions("");
  vm::debug_resume();
  vm::debug_attach(false);
  vm::set_step_gate_clock({});
  vm::debugger_registries().STEP = {};
  vm::debugger_registries().DEBUG_STATE.hits = 0;
}

}  // namespace scripting_test
