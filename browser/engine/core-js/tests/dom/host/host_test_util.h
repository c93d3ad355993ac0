#pragma once
// Pages of the host tests: a parsed document with a page session, script globals
// bound to its nodes and host values, listener records and the console texts.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core_html/parser.h"
#include "core_js/host/console.h"
#include "core_js/session/event_loop.h"
#include "core_js/session/session.h"
#include "core_js/session/standalone.h"
#include "core_js/builtins/member_access.h"
#include "core_js/host/page_state.h"
#include "../../session/event_loop/loop_test_util.h"

namespace host_test {

namespace vm = core_js::vm;
using core_js::Value;

struct Page {
  vm::Session session;

  explicit Page(std::string_view html)
      : session(vm::Session::load_scripts(vm::DocHandle::make(core_html::parse(html)), {})) {}

  // The first element with this id attribute (pre-order); the root when none.
  core_dom::NodeId id(std::string_view wanted) const { return loop_test::by_id(session, wanted); }
  Value node(std::string_view wanted) const { return Value::dom(session.doc, id(wanted)); }
  // Binds the script global `name` to a value.
  void bind(std::string_view name, Value v) { session.vm.globals.insert_or_assign(std::string(name), std::move(v)); }
  Value global(std::string_view name) const {
    auto it = session.vm.globals.find(name);
    return it == session.vm.globals.end() ? Value() : it->second;
  }
  void run(std::string text) { session.run_script(vm::RunEntry{std::move(text), std::nullopt, vm::RunKind::Page}); }
  // Registers the script function `fn` as a listener record of the element.
  // `options` gives the capture and once flags as addEventListener's third argument does.
  void listen(std::string_view element, std::string_view type, std::string_view fn, Value options = Value()) {
    const bool object = options.is_object();
    const bool capture = object ? vm::get_member(options, "capture").truthy() : options.truthy();
    const bool once = object && vm::get_member(options, "once").truthy();
    vm::page_registries().EVENT_LISTENERS.push_back(
        {std::string(type), id(element), global(fn), std::move(options), 0, once, capture});
  }
  std::optional<std::string> attr(std::string_view element, std::string_view name) const {
    auto doc = session.doc.borrow();
    auto a = doc->get_attribute(id(element), name);
    return a ? std::optional<std::string>(std::string(*a)) : std::nullopt;
  }
};

inline std::vector<std::string> console_texts() {
  std::vector<std::string> texts;
  for (const auto& line : vm::console_snapshot()) texts.push_back(line.text);
  return texts;
}

inline Value once_options() { return vm::make_object(vm::BorrowedPairs{{"once", Value::boolean(true)}}); }

}  // namespace host_test
