#pragma once
// Helpers of the Web I/O tests: snippet tables run through the js-page tool
// (one page per table, each snippet's console lines compared with its expected
// text), and an interpreter kept alive between script runs so C++ can drive a
// stream reader's `read` with the script's own callbacks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core_js/compiler/compiler.h"
#include "core_js/front/parser.h"
#include "core_js/values/vm.h"
#include "core_js/interp/exec.h"
#include "core_js/session/standalone.h"
#include "core_js/host/event_queues.h"

namespace webio_test {

using core_js::Value;

struct Case {
  std::string_view script;
  std::string_view expected;  // the snippet's console lines joined by "\n"
};

// Shared helpers of every page: `show(p)` gives a settled promise's state and
// value (reads never wait, so tables look at promises synchronously).
inline constexpr std::string_view PAGE_PRELUDE = R"(
function show(p) {
  if (!p || typeof p !== "object" || !("_state" in p)) return "not a promise";
  var v = p._value;
  if (p._state === 2) return "rejected " + (v && v.name ? v.name + ": " + v.message : String(v));
  if (v && typeof v === "object" && "done" in v) return "fulfilled " + String(v.value) + "/" + v.done;
  return "fulfilled " + String(v);
}
)";

inline std::string run_command(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Runs every snippet of the table in one page (each in its own function, its
// throw caught and printed as "threw Name: message") and compares its lines
// (standard output only, as the js-page tool tests read it).
inline void check_page_cases(std::span<const Case> cases, std::string_view url = "https://page.example/dir/doc.html") {
  std::string page(PAGE_PRELUDE);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    page += "console.log('@@case " + std::to_string(i) + "');\ntry { (function () {\n";
    page += cases[i].script;
    page += "\n})(); } catch (e) { console.log('threw ' + (e && e.name ? e.name + ': ' + e.message : String(e))); }\n";
  }
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("webio-" + std::to_string(getpid()) + "-" +
                                      ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".js");
  std::ofstream(file, std::ios::binary) << page;
  // A page session frees no reference cycles when it ends, and a stream and its
  // controller refer to each other by design: under a leak checker the tool's
  // exit report would cut its buffered output, so the check is off for the tool
  // (the C++ tables, which collect cycles, keep it).
  const std::string out = run_command("ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" " +
                                      std::string(JS_PAGE_TOOL) + " --url '" + std::string(url) + "' " +
                                      file.string() + " 2>/dev/null");
  std::filesystem::remove(file);
  // Split the output at the case markers.
  std::vector<std::string> got(cases.size());
  std::optional<std::size_t> current;
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t nl = out.find('\n', at);
    if (nl == std::string::npos) nl = out.size();
    const std::string line = out.substr(at, nl - at);
    at = nl + 1;
    if (line.starts_with("@@case ")) {
      current = std::stoul(line.substr(7));
      continue;
    }
    if (!current || *current >= got.size()) {
      ADD_FAILURE() << "output outside a case: " << line;
      continue;
    }
    std::string& text = got[*current];
    if (!text.empty()) text += '\n';
    text += line;
  }
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], cases[i].expected) << cases[i].script;
}

// An interpreter with fresh globals whose top-level code stays alive, so that
// functions defined by `run` can be called later through `call`.
class ScriptHost {
 public:
  ScriptHost() {
    core_js::vm::reset_event_loop(core_js::vm::event_loop_registries());
    vm_.emplace();
    vm_->globals = core_js::vm::make_globals();
  }
  ~ScriptHost() {
    vm_.reset();
    core_js::vm::reset_event_loop(core_js::vm::event_loop_registries());
    core_js::value_repr::collect_cycles();
  }

  // Runs a script: its last expression's value, or the thrown value.
  core_js::vm::ExecResult run(std::string_view source) {
    auto program = core_js::parser::parse_program(source);
    if (!program) return std::unexpected(Value::string(program.error()));
    chunk_ = core_js::vm::compile_script(*program);
    return vm_->exec(chunk_.ops, 0, {}, core_js::env::Env::root());
  }

  core_js::vm::Globals& globals() { return vm_->globals; }

  core_js::vm::ExecResult call(const Value& callee, Value this_value, std::span<const Value> args) {
    return vm_->call(chunk_.ops, callee, std::move(this_value), args);
  }

 private:
  std::optional<core_js::vm::Vm> vm_;
  core_js::vm::Chunk chunk_;
};

}  // namespace webio_test
