#pragma once
// What the value layer and the standard library ask of the layers built on
// them. The language layers never call the DOM bindings or the event loop
// directly: they call through this table, which those layers fill in, and the
// gathered core_js library installs every entry before main. Each entry starts
// with the answer of a thread that has no such layer.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_js/values/value_repr.h"

namespace core_js::vm {

using value_repr::Value;

struct ValueHooks {
  // The interface name of an element's tag ("HTMLDivElement"); none for tags
  // without one of their own.
  std::optional<std::string_view> (*tag_interface)(std::string_view tag);
  // The class names of an element, in order, each once.
  std::vector<std::string> (*class_set)(const core_dom::Document& doc, core_dom::NodeId node);
  // Member reads on host values (DOM nodes, inline styles, class lists, data
  // sets, canvas contexts), without running script.
  Value (*host_member)(const Value& v, std::string_view name);
  // Appends a job (callback, argument, promise) to the thread's microtask queue.
  void (*queue_microtask_job)(Value callback, Value argument, Value promise);
  // The 2D canvas context's method of that name; null for any other name.
  value_repr::NativeFn (*canvas_context_native)(std::string_view name);
  // The entries of a data set (DOMStringMap), keyed by their script names.
  std::vector<std::pair<std::string, std::string>> (*dataset_entries)(const Value& dataset);
};

// The process-wide table; filled before main, read-only afterwards.
ValueHooks& value_hooks();

}  // namespace core_js::vm
