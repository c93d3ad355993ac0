#pragma once
// Helpers of the interpreter tests: a small builder for hand-made op lists,
// compiled snippets run in a caller's Vm, and a thread with a large stack for the
// tests that nest runs deeply.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/stack_thread.h"
#include "core_js/compiler/compiler.h"
#include "core_js/front/parser.h"
#include "core_js/session/standalone.h"

namespace interp_test {

using core_js::Value;
using core_js::env::Env;
using core_js::vm::ExecResult;
using core_js::vm::FnDef;
using core_js::vm::Op;
using core_js::vm::OpCode;
using core_js::vm::RcStr;
using core_js::vm::Vm;

// Appends ops and hands out their positions; forward targets are patched later.
class OpBuilder {
 public:
  std::size_t here() const { return ops_.size(); }
  std::size_t add(Op op) {
    ops_.push_back(std::move(op));
    return ops_.size() - 1;
  }
  std::size_t op(OpCode c) { return add(Op::simple(c)); }
  std::size_t num(double d) { return add(Op::push_num(d)); }
  std::size_t str(std::string_view s) { return add(Op::push_str(RcStr(s))); }
  std::size_t load(std::string_view name, std::int32_t slot = 0) {
    return add(Op::variable(OpCode::Load, RcStr(name), slot));
  }
  std::size_t store(std::string_view name, std::int32_t slot = 0) {
    return add(Op::variable(OpCode::Store, RcStr(name), slot));
  }
  std::size_t declare(std::string_view name) { return add(Op::named(OpCode::Declare, RcStr(name))); }
  std::size_t jump(OpCode c, std::size_t target = 0) { return add(Op::jump(c, target)); }
  std::size_t call(std::size_t argc, const char* hint = nullptr) {
    return add(Op::call(OpCode::Call, argc, hint ? std::optional<RcStr>(RcStr(hint)) : std::nullopt));
  }
  std::size_t new_op(std::size_t argc, const char* hint) { return add(Op::new_op(argc, RcStr(hint))); }
  // MakeFunction for a body at `entry`.
  std::size_t function(std::size_t entry, std::vector<std::string> params = {}, FnDef::Flags flags = {},
                       std::string_view name = "f") {
    return add(Op::make_function(FnDef::make(std::move(params), entry, RcStr(name), flags)));
  }
  // Points the jump, handler or finally op at `index` to `target`.
  void patch(std::size_t index, std::size_t target) { ops_[index] = Op::jump(ops_[index].code(), target); }
  void patch_here(std::size_t index) { patch(index, here()); }
  const std::vector<Op>& ops() const { return ops_; }

 private:
  std::vector<Op> ops_;
};

inline std::string text(const ExecResult& r) {
  return r ? r->display_string() : "thrown " + r.error().display_string();
}

// A snippet compiled as a stand-alone script and run in `vm`; the chunk is kept
// with the runner so that functions made by it stay callable.
class Snippets {
 public:
  Snippets() { vm.globals = core_js::vm::make_globals(); }
  ~Snippets() {
    vm.globals.clear();
    chunks_.clear();
    core_js::value_repr::collect_cycles();
  }
  Snippets(const Snippets&) = delete;
  Snippets& operator=(const Snippets&) = delete;
  ExecResult run(std::string_view source) {
    auto program = core_js::parser::parse_program(source);
    if (!program) return std::unexpected(Value::string(program.error()));
    chunks_.push_back(std::make_unique<core_js::vm::Chunk>(core_js::vm::compile_script(*program)));
    return vm.exec(chunks_.back()->ops, 0, {}, Env::root());
  }
  std::string eval(std::string_view source) { return text(run(source)); }
  std::span<const Op> last_ops() const { return chunks_.back()->ops; }

  Vm vm;

 private:
  std::vector<std::unique_ptr<core_js::vm::Chunk>> chunks_;
};

// The result text of a fresh stand-alone evaluation.
inline std::string eval_text(std::string_view source) {
  auto r = core_js::vm::compile_and_run(source);
  return r ? r->display_string() : r.error();
}

struct EvalCase {
  const char* source;
  const char* expected;
};
inline void expect_results(std::span<const EvalCase> cases) {
  for (const auto& c : cases) EXPECT_EQ(eval_text(c.source), c.expected) << c.source;
}

// Runs `fn` on a thread with a 512 MiB stack (deep nesting under the sanitizers).
inline void on_large_stack(const std::function<void()>& fn) {
  ASSERT_TRUE(core_base::run_with_stack(std::size_t{512} << 20, fn));
}

}  // namespace interp_test
