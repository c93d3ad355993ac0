#pragma once
// The interpreter: runs a function of an instance over its pre-decoded body.
// Failures are messages beginning "wasm: " passed up unchanged (the step
// budget's message excepted, which is the script engine's own).
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "core_js/values/task_budget.h"
#include "core_js/wasm/wasm.h"

namespace core_js::wasm::exec {

template <class T>
using Result = std::expected<T, std::string>;

// Answers a call of an imported function: (function index, arguments).
using ImportFn = std::function<Result<std::vector<Val>>(std::uint32_t, std::vector<Val>)>;

// The script engine's step counter, charged per taken backward branch and per
// call; passing the limit ends the call with STEP_LIMIT_MESSAGE, unless the
// task's budget, when given, lets the task go on (the limit is then its mark).
struct Budget {
  std::uint64_t* steps = nullptr;
  std::uint64_t limit = 0;
  vm::TaskBudget* task = nullptr;
};

// The label of an open block, loop or if.
enum class LabelKind : std::uint8_t { Block, Loop, If };
struct Label {
  std::size_t height = 0;
  std::size_t continuation = 0;
  std::size_t end = 0;
  std::uint32_t arity = 0;
  LabelKind kind = LabelKind::Block;
};

// Answers a call_indirect of a table slot that holds another instance's
// function: the embedder finds the instance by the reference's owner. The
// thread's answer; while none is set such calls trap.
using ForeignFn = std::function<Result<std::vector<Val>>(const FuncRef&, std::vector<Val>)>;
ForeignFn& foreign_calls();
// Sets the thread's answer for its lifetime and restores the one before.
class ForeignScope {
 public:
  explicit ForeignScope(ForeignFn fn) : saved_(std::move(foreign_calls())) { foreign_calls() = std::move(fn); }
  ~ForeignScope() { foreign_calls() = std::move(saved_); }
  ForeignScope(const ForeignScope&) = delete;
  ForeignScope& operator=(const ForeignScope&) = delete;

 private:
  ForeignFn saved_;
};

Result<std::vector<Val>> call(Instance& inst, std::uint32_t func_index, std::vector<Val> args, const ImportFn& imports,
                              Budget budget = {});
Result<FuncType> sig_of(const Instance& inst, std::uint32_t func_index);
// Unwinds both stacks for a branch of that depth; the index to continue at.
Result<std::size_t> do_branch(std::vector<Label>& labels, std::vector<Val>& stack, std::uint32_t depth);
Result<Val> pop(std::vector<Val>& stack);
// Pops the address and gives the effective address (address + offset in 64 bits).
Result<std::uint64_t> mem_op(std::vector<Val>& stack, std::uint32_t offset);
// One numeric instruction, 0x45 to 0xC4.
Result<void> num_op(std::vector<Val>& stack, std::uint8_t opcode);

// Operand readings of the lenient interpreter.
std::uint32_t as_i32(const Val& v);
std::uint64_t as_i64(const Val& v);
std::uint32_t as_f32_bits(const Val& v);
std::uint64_t as_f64_bits(const Val& v);

}  // namespace core_js::wasm::exec
