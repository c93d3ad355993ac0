#pragma once
// Helpers shared by the RegExp, string and array natives.
#include <new>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "core_js/values/vm.h"

namespace core_js::vm {

// Argument i, or undefined when it is missing.
inline Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// An error object of the given constructor name with the message.
inline Value error_value(std::string_view kind, std::string_view message) {
  const Value text = Value::string(message);
  return make_error(kind, std::span<const Value>(&text, 1));
}

// Runs a native body (returning a std::expected with a thrown value as its
// error); an allocation that fails inside it becomes a thrown RangeError with
// the message, never the end of the process.
template <typename F>
auto guard_allocation(std::string_view message, F&& body) -> decltype(body()) {
  try {
    return std::forward<F>(body)();
  } catch (const std::bad_alloc&) {
    return std::unexpected(error_value("RangeError", message));
  } catch (const std::length_error&) {
    return std::unexpected(error_value("RangeError", message));
  }
}

}  // namespace core_js::vm
