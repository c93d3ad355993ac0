// The per-thread console buffer, the host's operations on it and the natives of
// the `console` object.
#include "core_js/host/console.h"

#include <deque>

#include "core_js/front/text_units.h"
#include "core_js/values/vm.h"
#include "core_js/builtins/promise.h"
#include "core_js/builtins/member_access.h"

namespace core_js::vm {

namespace {

// Keeps two separate records for each thread: finished text lines for the host and raw calls with
// their argument values. A console native records the call first, then formats the arguments and
// pushes the line. Both records are bounded, but a full line buffer drops its oldest entry while a
// full call buffer refuses new ones. Clearing or taking one leaves the other as it was.
std::deque<ConsoleLine>& console_out() {
  thread_local std::deque<ConsoleLine> CONSOLE_OUT;
  return CONSOLE_OUT;
}

// The console calls of the page with their arguments as passed, for the
// DevTools server's Runtime.consoleAPICalled (taken by take_console_calls).
// Bounded, so a page nobody automates cannot grow it without end; emptied
// when a page starts (the shell empties the text buffer more often).
struct ConsoleCall {
  // Not owned: it must point at text that outlives the entry, as the string literals passed in
  // this code do.
  std::string_view type;
  std::vector<Value> args;
};
constexpr std::size_t CONSOLE_CALL_CAP = 1000;

std::vector<ConsoleCall>& console_calls() {
  thread_local std::vector<ConsoleCall> CALLS;
  return CALLS;
}

void record_call(std::string_view type, std::span<const Value> args) {
  auto& calls = console_calls();
  // The arguments are copied because the span belongs to the caller; the copies keep the values
  // until the calls are taken, dropped or cleared.
  if (calls.size() < CONSOLE_CALL_CAP) calls.push_back(ConsoleCall{type, {args.begin(), args.end()}});
}

NativeResult log_at(std::uint8_t level, std::span<const Value> args) {
  static constexpr std::string_view TYPES[] = {"debug", "log", "info", "warning", "error"};
  // Level 3 is recorded as "warning". A level past the table is recorded as "log", though the text
  // line keeps the number it was given.
  record_call(TYPES[level < std::size(TYPES) ? level : 1], args);
  push_console_line(level, console_text(args));
  return Value();
}

}  // namespace

void push_console_line(std::uint8_t level, std::string text) {
  // The line leaves the engine as UTF-8: each lone surrogate becomes U+FFFD.
  if (text_units::has_lone_surrogate(text)) text = text_units::well_formed(text);
  auto& out = console_out();
  // Evicting before the push keeps the buffer at CONSOLE_CAP lines at most.
  if (out.size() >= CONSOLE_CAP) out.pop_front();
  out.push_back(ConsoleLine{std::move(text), level});
}

std::vector<ConsoleLine> console_snapshot() {
  const auto& out = console_out();
  return {out.begin(), out.end()};
}

void clear_console() { console_out().clear(); }

void clear_console_calls() { console_calls().clear(); }

std::size_t console_call_count() { return console_calls().size(); }

// Rolls back to a count taken earlier with console_call_count: with 5 calls and count 3, the last
// two go. A count at or above the current size changes nothing.
void drop_console_calls_from(std::size_t count) {
  auto& calls = console_calls();
  if (count < calls.size()) calls.resize(count);
}

// Hands over the calls in the order they were made and empties the buffer, so each call is
// delivered once. The argument vectors are moved out, which is why the entries must be cleared
// afterwards.
NativeResult take_console_calls(const Value&, std::span<const Value>) {
  std::vector<Value> out;
  for (ConsoleCall& call : console_calls())
    out.push_back(make_object(BorrowedPairs{{"type", Value::string(call.type)}, {"args", Value::array(std::move(call.args))}}));
  console_calls().clear();
  return Value::array(std::move(out));
}

std::string uncaught_line(const Value& thrown, const std::optional<std::string>& source) {
  const Value name = get_member(thrown, "name");
  const Value message = get_member(thrown, "message");
  // Both must be strings to form "name: message"; anything else thrown, such as a number, is shown
  // by its display text.
  std::string text = name.is_str() && message.is_str()
                         ? std::string(name.str().view()) + ": " + std::string(message.str().view())
                         : thrown.display_string();
  std::string line = "Uncaught " + text;
  if (source) line += " (in " + *source + ")";
  const Value stack = get_member(thrown, "stack");
  if (stack.is_str()) {
    const std::string_view s = stack.str().view();
    // Skips the stack's first line, since the headline built above takes its place; the newline
    // itself is kept. The stack "TypeError: x\n at f" adds just "\n at f", and a stack of one line
    // adds nothing.
    if (auto lf = s.find('\n'); lf != std::string_view::npos) line += s.substr(lf);
  }
  return line;
}

// Gives a line ready to append, with its own leading newline, or an empty string when the thrown
// value has no string under `__where__`.
std::string limit_where(const Value& thrown) {
  if (!thrown.is_object()) return "";
  const Value where = get_member(thrown, "__where__");
  return where.is_str() ? "\n    at " + std::string(where.str().view()) : "";
}

std::string console_text(std::span<const Value> args) {
  std::string text;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) text += ' ';
    args[i].display(text);
  }
  return text;
}

NativeResult console_log(const Value&, std::span<const Value> args) { return log_at(1, args); }
NativeResult console_info(const Value&, std::span<const Value> args) { return log_at(2, args); }
NativeResult console_debug(const Value&, std::span<const Value> args) { return log_at(0, args); }
NativeResult console_warn(const Value&, std::span<const Value> args) { return log_at(3, args); }
NativeResult console_error(const Value&, std::span<const Value> args) { return log_at(4, args); }

// A call without arguments counts as a failed assertion. A passing one leaves no trace in either
// buffer.
NativeResult console_assert(const Value&, std::span<const Value> args) {
  if (!args.empty() && args[0].truthy()) return Value();
  // The condition is left out of the recorded arguments. An empty span is passed as it is, because
  // subspan(1) on it would be out of range.
  record_call("assert", args.empty() ? args : args.subspan(1));
  std::string text = "Assertion failed";
  if (args.size() > 1) text += ": " + console_text(args.subspan(1));
  push_console_line(4, std::move(text));
  return Value();
}

Value make_console() {
  // Several names share a native and are recorded under its type: dir, table and group arrive as
  // "log".
  return make_object(BorrowedPairs{
      {"log", Value::native(&console_log)},
      {"info", Value::native(&console_info)},
      {"debug", Value::native(&console_debug)},
      {"warn", Value::native(&console_warn)},
      {"error", Value::native(&console_error)},
      {"trace", Value::native(&console_error)},
      {"dir", Value::native(&console_log)},
      {"table", Value::native(&console_log)},
      {"group", Value::native(&console_log)},
      {"groupEnd", Value::native(&noop_native)},
      {"assert", Value::native(&console_assert)},
  });
}

}  // namespace core_js::vm
