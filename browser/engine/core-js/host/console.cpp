// The per-thread console buffer, the host's operations on it and the natives of
// the `console` object.
#include "core_js/host/console.h"

#include <deque>

#include "core_js/values/vm.h"
#include "core_js/session/standalone.h"
#include "core_js/builtins/promise.h"

namespace core_js::vm {

namespace {

std::deque<ConsoleLine>& console_out() {
  thread_local std::deque<ConsoleLine> CONSOLE_OUT;
  return CONSOLE_OUT;
}

NativeResult log_at(std::uint8_t level, std::span<const Value> args) {
  push_console_line(level, console_text(args));
  return Value();
}

}  // namespace

void push_console_line(std::uint8_t level, std::string text) {
  auto& out = console_out();
  if (out.size() >= CONSOLE_CAP) out.pop_front();
  out.push_back(ConsoleLine{std::move(text), level});
}

std::vector<ConsoleLine> console_snapshot() {
  const auto& out = console_out();
  return {out.begin(), out.end()};
}

void clear_console() { console_out().clear(); }

EvalOutput eval_with_output(std::string_view source) {
  clear_console();
  EvalOutput output{compile_and_run(source), {}};
  for (ConsoleLine& line : console_out()) output.lines.push_back(std::move(line.text));
  clear_console();
  return output;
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

NativeResult console_assert(const Value&, std::span<const Value> args) {
  if (!args.empty() && args[0].truthy()) return Value();
  std::string text = "Assertion failed";
  if (args.size() > 1) text += ": " + console_text(args.subspan(1));
  push_console_line(4, std::move(text));
  return Value();
}

Value make_console() {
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
