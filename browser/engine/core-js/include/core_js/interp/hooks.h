#pragma once
// What the interpreter asks of the layers built on it: member writes on host
// values, the DOM intrinsics, the window's own names, the Blob brand and the
// waits of a blocking await. The interpreter never calls the DOM bindings, the
// Web APIs or the event loop directly; those layers fill this table and the
// gathered core_js library installs every entry before main. Each entry starts
// with the answer of a thread that has no such layer.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core_js/interp/exec.h"

namespace core_js::vm {

struct InterpreterHooks {
  // `receiver.name = value` and `receiver[key] = value` on a DOM node, a style
  // declaration, a data set or a canvas context. Never throws.
  void (*host_set_member)(Vm& vm, std::span<const Op> ops, const Value& receiver, std::string_view name,
                          const Value& value);
  void (*host_set_index)(Vm& vm, std::span<const Op> ops, const Value& receiver, std::string_view key,
                         const Value& value);
  // The error a data-set key throws when "data-" and its attribute form is not
  // a valid attribute name; none when it is.
  std::optional<Value> (*data_key_error)(std::string_view key);
  // The DOM, event and stream intrinsics (ids 29-37).
  ExecResult (*dom_intrinsic)(Vm& vm, std::span<const Op> ops, Hof id, Value this_value,
                              std::span<const Value> args);
  // A bare name read on a page whose global object is its window node: the
  // node's expando of that name, else the window's live value; none otherwise.
  std::optional<Value> (*window_value)(const Value& window, std::string_view name);
  // The window's named element (or elements, or frame window) of that name,
  // whatever members the window has; none otherwise.
  std::optional<Value> (*named_window_value)(const Value& window, std::string_view name);
  // Whether a value is a Blob (the brand `instanceof Blob` tests).
  bool (*is_blob)(const Value& v);
  // The waits of a blocking await: one microtask drain and one timer drain of
  // the thread's event loop.
  void (*drain_microtasks)(Vm& vm, std::span<const Op> ops);
  void (*drain_timers)(Vm& vm, std::span<const Op> ops);
  // Where op `ip` of `ops` stands in the page's scripts ("URL:LINE"), for the
  // errors of the step and heap limits; none when it is not a page script's.
  std::optional<std::string> (*code_location)(std::span<const Op> ops, std::size_t ip);
  // `delete dataset.name`: removes the matching data-* attribute.
  void (*dataset_delete)(const Value& dataset, std::string_view name);
};

// The process-wide table; filled before main, read-only afterwards.
InterpreterHooks& interpreter_hooks();

}  // namespace core_js::vm
