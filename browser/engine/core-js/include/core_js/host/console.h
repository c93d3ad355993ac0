#pragma once
// The console buffer of a script thread: every console call, and the engine's own
// script-visible messages, become lines of a bounded per-thread list.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_js/values/value_repr.h"

namespace core_js::vm {

using value_repr::NativeResult;
using value_repr::Value;

// Levels: debug 0, log 1, info 2, warn 3, error 4.
struct ConsoleLine {
  std::string text;
  std::uint8_t level = 1;
  friend bool operator==(const ConsoleLine&, const ConsoleLine&) = default;
};

// Lines kept per thread; the oldest goes first.
inline constexpr std::size_t CONSOLE_CAP = 2000;

// Appends a line to the thread's buffer (CONSOLE_OUT), dropping the oldest line
// when it already holds CONSOLE_CAP.
void push_console_line(std::uint8_t level, std::string text);
// A copy of the buffer, oldest first.
std::vector<ConsoleLine> console_snapshot();
void clear_console();
// Forgets the recorded console calls (when a page starts).
void clear_console_calls();
// How many console calls the thread holds, and forgetting those recorded after
// the first `count`: a stand-alone evaluation leaves the thread's list (its
// page's calls) as it found it.
std::size_t console_call_count();
void drop_console_calls_from(std::size_t count);
// The console calls made since the last take (and since the page started), as
// an array of {type, args}: "log", "info", "debug", "warning", "error" or
// "assert" (its arguments after the condition), each with the values passed.
NativeResult take_console_calls(const Value& self, std::span<const Value> args);

// The console line of an uncaught thrown value of a script run: "Uncaught "
// with the name and message (else the display text), the source in
// parentheses when given, and the stack lines after the first.
std::string uncaught_line(const Value& thrown, const std::optional<std::string>& source);
// Where the step or heap limit stopped the script that threw `thrown`:
// "\n    at {script}:{line}" when the limit's error knows it, else "".
std::string limit_where(const Value& thrown);

// The argument texts joined by one space (no format directives).
std::string console_text(std::span<const Value> args);

// The natives of the `console` object.
NativeResult console_log(const Value& this_value, std::span<const Value> args);
NativeResult console_info(const Value& this_value, std::span<const Value> args);
NativeResult console_debug(const Value& this_value, std::span<const Value> args);
NativeResult console_warn(const Value& this_value, std::span<const Value> args);
NativeResult console_error(const Value& this_value, std::span<const Value> args);
NativeResult console_assert(const Value& this_value, std::span<const Value> args);
// A new console object with its eleven members in order.
Value make_console();

}  // namespace core_js::vm
