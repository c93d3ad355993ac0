#pragma once
// Small emit helpers shared by the compilers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "core_js/compiler/compiler.h"
#include "core_js/front/huge_pages.h"
#include "core_js/front/parser.h"

namespace core_js::vm::compile_detail {

// Appends the op (Chunk::emit). The op list grows four-fold, so that a big script's
// ops are moved about a third of a time each on average instead of once, and a large
// list is advised onto huge pages as it grows: a big script's list runs to tens of
// megabytes, written once, and faulting it in 4 KB pages costs more than compiling
// it. Capacity past the last op is never touched, so it costs address space only.
inline std::size_t emit(Chunk& chunk, Op&& op) {
  std::vector<Op>& ops = chunk.ops;
  if (ops.size() == ops.capacity()) [[unlikely]] {
    constexpr std::size_t ADVISED_FROM = (std::size_t{4} << 20) / sizeof(Op);
    const std::size_t capacity = std::max<std::size_t>(4 * ops.capacity(), 64);
    std::vector<Op> grown;
    grown.reserve(capacity);
    // Advised before the ops move over, so that the move faults in huge pages too.
    if (capacity >= ADVISED_FROM) advise_huge_pages(grown.data(), capacity * sizeof(Op));
    std::move(ops.begin(), ops.end(), std::back_inserter(grown));
    ops.swap(grown);
  }
  // Only a with body changes an op on its way in (Chunk::emit); elsewhere the op
  // is appended here, without a call.
  if (chunk.in_with) return chunk.emit(std::move(op));
  ops.push_back(std::move(op));
  return ops.size() - 1;
}

inline std::size_t emit_simple(Chunk& chunk, OpCode code) { return emit(chunk, Op::simple(code)); }

// A forward jump (Jump, JumpIfFalse, JumpIfNotNullish, PushHandler, PushFinally)
// with target 0, to be patched once the target is known.
inline std::size_t emit_forward(Chunk& chunk, OpCode code) { return emit(chunk, Op::jump(code, 0)); }

// Overwrites the op at `at` with the same variant carrying `target`.
inline void patch(Chunk& chunk, std::size_t at, std::size_t target) {
  chunk.ops[at] = Op::jump(chunk.ops[at].code(), target);
}
inline void patch_here(Chunk& chunk, std::size_t at) { patch(chunk, at, chunk.ops.size()); }

// The text of an op (a name, a string, a callee text). While compile_script runs,
// equal texts mostly share one RcStr: a big script names the same few thousand
// texts in hundreds of thousands of ops. Otherwise each call makes a new RcStr.
RcStr op_text(std::string_view text);

// Makes op_text share equal texts on this thread while it lives: a direct-mapped
// cache of recent texts by hash (a text that misses gets a new RcStr and takes
// the slot), cheaper than a full table and nearly as good for names.
class SharedOpTexts {
 public:
  SharedOpTexts();
  SharedOpTexts(const SharedOpTexts&) = delete;
  SharedOpTexts& operator=(const SharedOpTexts&) = delete;
  ~SharedOpTexts();

  RcStr get(std::string_view text);

 private:
  static constexpr std::size_t SLOTS = 4096;
  std::vector<RcStr> slots_;
  SharedOpTexts* outer_;
};

// The callee text of a CallMethod or New (describe_callee) and the callee hint of a
// Call (callee_hint), through op_text.
RcStr callee_text(const ast::Expr& callee);
std::optional<RcStr> callee_hint_op_text(const ast::Expr& callee);

inline void emit_variable(Chunk& chunk, OpCode code, std::string_view name) {
  emit(chunk, Op::variable(code, op_text(name), 0));
}
inline void emit_named(Chunk& chunk, OpCode code, std::string_view name) {
  emit(chunk, Op::named(code, op_text(name)));
}

// What is known of the body being compiled. compile_function_full sets it for
// each function body and puts back the outer one after; outside any function
// (scripts, eval code) it holds the defaults.
struct BodyFacts {
  // A function's body: the completion value of its statements is never read.
  bool in_function = false;
  // Whether the body holds a direct eval outside its nested functions: known
  // for a function body, looked for block by block elsewhere.
  enum class Eval : std::uint8_t { Unknown, Absent, Present } eval = Eval::Unknown;
  // An async generator's body: yield* awaits the delegate's results.
  bool async_generator = false;
  // A finally block being compiled: when it ends normally, the completion value
  // stays the one its try (or catch) left.
  bool in_finally = false;
};
BodyFacts& body_facts();

// Whether the statements being compiled set and clear the completion value.
inline bool completion_is_read() { return !body_facts().in_function && !body_facts().in_finally; }

// Whether the code holds a call of the name `eval` (a direct eval, or any call
// that might be one), not counting the bodies of functions defined in it.
inline bool holds_direct_eval(const ast::StmtList& list) {
  return parser::code_uses(list, parser::CodeUse::DirectEval);
}
inline bool holds_direct_eval(const ast::Expr& e) { return parser::code_uses(e, parser::CodeUse::DirectEval); }

// An expression whose value the caller drops at once: as compile_expr, but an
// update keeps no old value (`i++` compiles as `++i`). Leaves one value.
void compile_discarded(Chunk& chunk, const ast::Expr& e);

// The names the scopes being compiled bind, innermost scope last, each with
// whether it is a const binding. An assignment to a name whose innermost binding
// here is const throws a TypeError when it runs. Names the compiler cannot see
// bound (eval code, with objects) are never taken for const.
struct LexicalFrame {
  std::vector<std::pair<std::string, bool>> names;
  // The let and const names of the frame that code may reach before their
  // declaration runs (parser::lexicals_reached_early): bound to the
  // uninitialised marker when the scope is entered, and checked at each use.
  std::vector<std::string> checked;
};
std::vector<LexicalFrame>& lexical_frames();
// Opens a frame holding the let, const, class and function names `list` declares
// at its top level (and `more`, none of them const); closed by the destructor.
// With `checks` (a scope whose names emit_lexical_hoist binds on entry, opened
// before it) the frame also finds the names to check (LexicalFrame::checked).
class LexicalFrameGuard {
 public:
  explicit LexicalFrameGuard(const ast::StmtList* list, std::span<const std::string_view> more = {},
                             bool checks = false);
  ~LexicalFrameGuard();
  LexicalFrameGuard(const LexicalFrameGuard&) = delete;
  LexicalFrameGuard& operator=(const LexicalFrameGuard&) = delete;
};
// Notes a declaration compiled in the innermost frame.
void note_lexical(std::string_view name, bool is_const);
bool is_const_binding(const Chunk& chunk, std::string_view name);
// Whether a use of `name` here reads the binding of a frame that marks it as
// possibly uninitialised (LexicalFrame::checked).
bool needs_init_check(const Chunk& chunk, std::string_view name);

// Compiles the read of `name` followed by the uninitialised-binding check
// (leaves the value).
void compile_checked_read(Chunk& chunk, std::string_view name, OpCode load);
// Compiles the throw of an assignment to the const `name` (leaves one value).
void compile_const_assignment(Chunk& chunk, std::string_view name);

// Whether the expression is the lowering of an anonymous class expression; such
// a class takes its name from the binding or key it is stored under.
bool is_anonymous_class(const ast::Expr& value);
// The name handed to the anonymous class being compiled ("" when none); taken once.
std::string take_class_name_hint();
// An anonymous function, generator or class compiled under `name`.
void compile_named_value(Chunk& chunk, const ast::Expr& value, std::string_view name);
// A conditional; the default of a pattern element names its function or class
// `name` (empty: no name).
void compile_conditional(Chunk& chunk, const ast::Expr::Conditional& c, std::string_view name = {});

// A script's compilation starts (emit_hoist): resets the per-thread count of ops
// emitted for finally copies at break and continue.
void begin_script(const Chunk& chunk);

// Stops the process on a tree the parser never produces.
[[noreturn]] void internal_error(std::string_view what);

}  // namespace core_js::vm::compile_detail
