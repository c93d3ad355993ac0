// js-run: runs a classic script through the stand-alone evaluation path.
//
//   js-run FILE.js
//   js-run -e TEXT
//   js-run --html PAGE.html FILE.js
//   js-run --html PAGE.html -e TEXT
//   js-run --batch [--timeout SECONDS] [--html PAGE.html]   (batch_mode.h: FILE.js per input line)
//   js-run [--time-limit SECONDS] [--step-limit STEPS] ...
//
// A script runs without limits unless asked: --time-limit stops each task (the
// script, each timer callback, each microtask drain) after that much
// wall-clock time, --step-limit after that many interpreter steps (counted the
// same way by every tier); a stopped task ends with "Uncaught Error: execution
// time limit exceeded" (or "step limit"), which the script cannot catch.
//
// With --html the page is parsed into a document first, and `window`, `document`
// and `self` are bound to its document node as a page session binds them.
//
// Two runner-only globals: print(...) and console.log(...) write the display
// texts of their arguments, joined by one space, and a newline to standard
// output at once. Exit 0 when the script completes; an uncaught throw prints
// "Uncaught " and the value's display text on standard error (exit 1); a syntax
// error prints the parser's message there (exit 2). The script runs on a thread
// with a large stack, so that the interpreter's own nesting limits, not the
// native stack, end deep recursion.
#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "batch_mode.h"
#include "core_base/stack_thread.h"
#include "core_html/parser.h"
#include "core_js/front/text_units.h"
#include "core_js/host/console.h"
#include "core_js/session/session.h"
#include "core_js/session/standalone.h"

namespace {

using core_js::Value;
using core_js::vm::NativeResult;

constexpr std::size_t RUN_STACK_BYTES = std::size_t{1} << 30;

NativeResult print(const Value&, std::span<const Value> args) {
  std::string line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) line += ' ';
    args[i].display(line);
  }
  line += '\n';
  // Output is UTF-8: each lone surrogate is written as U+FFFD.
  if (core_js::text_units::has_lone_surrogate(line)) line = core_js::text_units::well_formed(line);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  return Value();
}

// The document of --html, when given; read by the globals hook.
std::optional<core_js::vm::DocHandle>& page_document() {
  static std::optional<core_js::vm::DocHandle> DOCUMENT;
  return DOCUMENT;
}

void add_runner_globals(core_js::vm::Globals& globals) {
  if (const auto& doc = page_document()) {
    const core_dom::NodeId root = doc->borrow()->root();
    for (std::string_view name : {"window", "document", "self"})
      globals.insert_or_assign(std::string(name), Value::dom(*doc, root));
  }
  globals.insert_or_assign("print", Value::native(&print));
  globals.insert_or_assign("console",
                           core_js::vm::make_object(core_js::vm::BorrowedPairs{{"log", Value::native(&print)}}));
}

// The exit code of a run's result, with an error's text written to standard
// error. The evaluation path reports an uncaught throw as "Uncaught ..." and a
// syntax error as the parser's message.
int report(const std::expected<core_js::Value, std::string>& result) {
  // A promise rejected with no handler is reported on standard error as node
  // does, and like an uncaught throw ends the run with 1.
  bool unhandled = false;
  for (const core_js::vm::ConsoleLine& line : core_js::vm::console_snapshot()) {
    if (line.level != 4 || !line.text.starts_with("Uncaught (in promise) ")) continue;
    std::fprintf(stderr, "%s\n", line.text.c_str());
    unhandled = true;
  }
  core_js::vm::clear_console();
  if (result) return unhandled ? 1 : 0;
  std::fprintf(stderr, "%s\n", result.error().c_str());
  return std::string_view(result.error()).starts_with("Uncaught ") ? 1 : 2;
}

// Whether this process runs one script and ends with it (not a batch worker,
// whose later runs need the engine's state let go after each).
bool& exit_after_run() {
  static bool EXIT = false;
  return EXIT;
}

// A single run ends the process as soon as its result is known: letting go of
// every value, reclaiming their cycles and emptying the thread's tables cost
// about a third of the instructions of a short script, and the exit frees the
// memory all the same. The output is flushed first, so it is what a full
// teardown would leave. Sanitizer builds tear down as usual, so that the leak
// checker still sees what the run left behind.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool EXIT_BEFORE_TEARDOWN = false;
#else
constexpr bool EXIT_BEFORE_TEARDOWN = true;
#endif

void exit_with_result(const std::expected<core_js::Value, std::string>& result) {
  const int code = report(result);
  std::fflush(nullptr);
  std::_Exit(code);
}

// Runs the script and gives the exit code.
int run_script(const std::string& source) {
  const core_js::vm::ResultHook end =
      EXIT_BEFORE_TEARDOWN && exit_after_run() ? &exit_with_result : nullptr;
  // The WebAssembly object of pages, made by the same built-in prelude, for the
  // scripts that name it (the others skip compiling it). The prelude goes in
  // front of the source as one line, so the script's line numbers stay.
  if (source.find("WebAssembly") != std::string::npos) {
    std::string prelude(core_js::vm::builtin_preludes()[0]);
    for (char& c : prelude)
      if (c == '\n') c = ' ';
    return report(core_js::vm::compile_and_run(prelude + source, &add_runner_globals, end));
  }
  return report(core_js::vm::compile_and_run(source, &add_runner_globals, end));
}

int usage() {
  std::fputs("usage: js-run [--time-limit SECONDS] [--step-limit STEPS] [--html PAGE.html] FILE.js | ... -e TEXT\n",
             stderr);
  return 2;
}

// A positive decimal number (seconds may have a fraction); nothing otherwise.
std::optional<double> positive_number(std::string_view text, bool whole) {
  std::string s(text);
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (s.empty() || end != s.c_str() + s.size() || !(v > 0) || v > 1e15) return std::nullopt;
  if (whole && v != static_cast<double>(static_cast<std::uint64_t>(v))) return std::nullopt;
  return v;
}

bool read_file(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "js-run: cannot read %s\n", path);
    return false;
  }
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

namespace {

int tool_main(int argc, char** argv) {
  std::span<char*> args(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
  core_js::vm::TaskLimits limits = core_js::vm::TaskLimits::none();
  while (args.size() >= 2 && (std::string_view(args[0]) == "--time-limit" || std::string_view(args[0]) == "--step-limit")) {
    const bool time = std::string_view(args[0]) == "--time-limit";
    const std::optional<double> v = positive_number(args[1], !time);
    if (!v) {
      std::fprintf(stderr, "js-run: %s needs a positive %s, not '%s'\n", args[0], time ? "number of seconds" : "whole number",
                   args[1]);
      return 2;
    }
    if (time) limits.time = std::chrono::nanoseconds(static_cast<std::int64_t>(*v * 1e9));
    else limits.steps = static_cast<std::uint64_t>(*v);
    args = args.subspan(2);
  }
  if (args.size() >= 2 && std::string_view(args[0]) == "--html") {
    std::string html;
    if (!read_file(args[1], html)) return 2;
    page_document() = core_js::vm::DocHandle::make(core_html::parse(html));
    args = args.subspan(2);
  }
  std::string source;
  if (args.size() == 2 && std::string_view(args[0]) == "-e") {
    source = args[1];
  } else if (args.size() == 1) {
    if (!read_file(args[0], source)) return 2;
  } else {
    return usage();
  }
  int exit_code = 2;
  if (!core_base::run_with_stack(RUN_STACK_BYTES, [&] {
        // New interpreters of the script thread take these limits.
        core_js::vm::thread_task_limits() = limits;
        exit_code = run_script(source);
      })) {
    std::fputs("js-run: cannot start the script thread\n", stderr);
    return 2;
  }
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  // One malloc arena for the process: the script thread then allocates from
  // the main heap, which grows in large steps, instead of an arena of its own
  // that grows a page range at a time with a system call each (some hundreds
  // in a short script). The main thread only waits while the script runs.
  mallopt(M_ARENA_MAX, 1);
  if (tool_batch::requested(argc, argv)) return tool_batch::serve(argc, argv, &tool_main);
  exit_after_run() = true;
  return tool_main(argc, argv);
}
