#pragma once
// Helpers of the generator, async and promise tests: a stand-alone evaluation
// whose `log(...)` calls are collected, including those made by microtasks that
// run after the script's last statement.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "core_js/compiler/compiler.h"
#include "core_js/front/parser.h"
#include "core_js/session/standalone.h"
#include "core_js/host/event_queues.h"

namespace gen_async_test {

using core_js::Value;

inline std::string& log_text() {
  thread_local std::string LOG;
  return LOG;
}

inline core_js::vm::NativeResult log_native(const Value&, std::span<const Value> args) {
  std::string& out = log_text();
  if (!out.empty()) out += ' ';
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ':';
    args[i].display(out);
  }
  return Value();
}

inline void add_log(core_js::vm::Globals& g) { g.insert_or_assign("log", Value::native(&log_native)); }

// The log of a script, its entries separated by spaces (the arguments of one
// entry by ':'), then " => " and the script's result text.
inline std::string run_logged(std::string_view source) {
  log_text().clear();
  auto r = core_js::vm::compile_and_run(source, &add_log);
  std::string out = log_text();
  out += " => ";
  out += r ? r->display_string() : r.error();
  return out;
}

// The result text of a stand-alone evaluation.
inline std::string eval_text(std::string_view source) {
  auto r = core_js::vm::compile_and_run(source, &add_log);
  return r ? r->display_string() : r.error();
}

struct Case {
  const char* source;
  const char* expected;
};

// The log of a script, " | ", the log of the microtasks drained after it, then
// " => " and the script's result text.
inline std::string run_drained(std::string_view source) {
  using namespace core_js::vm;
  log_text().clear();
  auto program = core_js::parser::parse_program(source);
  if (!program) return "syntax: " + program.error();
  const Chunk chunk = compile_script(*program);
  EventLoopRegistries& registries = event_loop_registries();
  EventLoopRegistries saved = std::move(registries);
  registries = EventLoopRegistries{};
  reset_event_loop(registries);
  std::string out;
  {
    Vm vm;
    vm.globals = make_globals();
    add_log(vm.globals);
    ExecResult r = vm.exec(chunk.ops, 0, {}, core_js::env::Env::root());
    const std::string result = r ? r->display_string() : "Uncaught " + r.error().display_string();
    out = log_text();
    log_text().clear();
    vm.drain_microtasks(chunk.ops);
    out += " | " + log_text() + " => " + result;
    vm.globals.clear();
  }
  registries = std::move(saved);
  core_js::value_repr::collect_cycles();
  return out;
}

inline void expect_drained(std::span<const Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(run_drained(c.source), c.expected) << c.source;
}

inline void expect_results(std::span<const Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(eval_text(c.source), c.expected) << c.source;
}

inline void expect_logs(std::span<const Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(run_logged(c.source), c.expected) << c.source;
}

}  // namespace gen_async_test
