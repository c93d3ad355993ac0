#pragma once
// Helpers of the event-loop tests: pages loaded from snippets, their console
// texts, script globals, listener records and a fake clock and fake host sources
// so that settling waits run instantly.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core_html/parser.h"
#include "core_js/host/console.h"
#include "core_js/session/event_loop.h"
#include "core_js/session/session.h"
#include "core_js/session/standalone.h"
#include "core_js/host/event_queues.h"
#include "core_js/host/page_state.h"

namespace loop_test {

namespace vm = core_js::vm;
using core_js::Value;

inline std::vector<std::string> console_texts() {
  std::vector<std::string> texts;
  for (const auto& line : vm::console_snapshot()) texts.push_back(line.text);
  return texts;
}

inline vm::Session load(std::vector<std::string> scripts, std::string_view html = "<body></body>") {
  std::vector<vm::PageScript> page;
  for (std::string& s : scripts) page.push_back({std::nullopt, std::move(s)});
  return vm::Session::load_scripts(vm::DocHandle::make(core_html::parse(html)), std::move(page));
}

// Runs one more script in the page (and its drain).
inline void run(vm::Session& session, std::string text) {
  session.run_script(vm::RunEntry{std::move(text), std::nullopt, vm::RunKind::Page});
}

inline Value global(const vm::Session& session, std::string_view name) {
  auto it = session.vm.globals.find(name);
  return it == session.vm.globals.end() ? Value() : it->second;
}

// The first element with this id attribute (pre-order), or the root.
inline core_dom::NodeId by_id(const vm::Session& session, std::string_view id) {
  auto doc = session.doc.borrow();
  std::vector<core_dom::NodeId> stack{doc->root()};
  while (!stack.empty()) {
    const core_dom::NodeId node = stack.back();
    stack.pop_back();
    if (auto a = doc->get_attribute(node, "id"); a && *a == id) return node;
    const auto& children = doc->node(node).children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return doc->root();
}

// Registers the script global `fn` as a listener of the node for the type.
inline void listen(vm::Session& session, core_dom::NodeId node, std::string_view type, std::string_view fn) {
  vm::page_registries().EVENT_LISTENERS.push_back({std::string(type), node, global(session, fn), Value()});
}

// A clock that only moves when slept on (or advanced by a source).
struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  std::chrono::milliseconds slept{0};
  int sleeps = 0;
  void install() {
    vm::loop_clock() = vm::LoopClock{[this] { return now; },
                                     [this](std::chrono::milliseconds ms) {
                                       now += ms;
                                       slept += ms;
                                       ++sleeps;
                                     }};
  }
  std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
  }
};

inline void restore_real_clock_and_sources() {
  vm::loop_clock() = vm::LoopClock{[] { return std::chrono::steady_clock::now(); },
                                   [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }};
  vm::host_sources() = {};
  vm::clear_console();
}

}  // namespace loop_test
