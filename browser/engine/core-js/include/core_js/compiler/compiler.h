#pragma once
// The bytecode compiler: expressions, statements, functions and declaration
// hoisting, each appending to one Chunk (every function's code lies inline in the
// chunk of its script), plus the op listing and the stack check that read the
// result without running it.
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core_js/front/ast.h"
#include "core_js/values/vm.h"

namespace core_js::vm {

// The short callee name stored with a call: an identifier, a member's property
// name, the last item of a comma expression; nothing otherwise.
std::optional<RcStr> callee_hint(const ast::Expr& e);
// The source-like text of a callee for error messages ("a.b(...).c", "a[0]").
std::string describe_callee(const ast::Expr& e);

// One entry of the loop stack: an enclosing loop, switch or labelled statement
// (a jump target), or an open try statement with a finally block (never a target;
// a break or continue that leaves it runs a copy of that block first).
struct LoopCtx {
  std::vector<std::size_t> breaks;     // Jump placeholders patched when the entry closes
  std::vector<std::size_t> continues;  // likewise, loops only
  std::optional<std::string> label;
  // The chunk's depths when the entry was opened.
  std::size_t scope_depth = 0;
  std::size_t handler_depth = 0;
  std::size_t finally_depth = 0;
  bool is_loop = false;
  // A switch: its discriminant stays on the value stack while its clauses run, so a
  // jump that leaves the switch other than through its end pops it.
  bool holds_discriminant = false;
  // An open try statement: its finally block, and the chunk's `in_with` at the try.
  const ast::StmtList* finally_block = nullptr;
  bool in_with = false;

  bool is_target() const { return finally_block == nullptr; }
};
using LoopStack = std::vector<LoopCtx>;

// A name list: first-seen order, no duplicates (texts compared byte for byte).
class NameList {
 public:
  // The list keeps a view of `name`: the text must outlive it (the collectors add
  // names of the tree, which outlives its compilation).
  void add(std::string_view name);
  const std::vector<std::string_view>& names() const { return names_; }

 private:
  static constexpr std::size_t LINEAR_LIMIT = 16;
  std::vector<std::string_view> names_;
  std::unordered_set<std::string_view> seen_;  // filled once names_ reaches LINEAR_LIMIT
};

// ---------------------------------------------------------------------------
// Expressions. Each leaves exactly one value on the stack (an empty sequence
// leaves none).
void compile_expr(Chunk& chunk, const ast::Expr& e);
// An argument list holding a spread: the arguments as one array (MakeArraySpread).
void compile_args_array(Chunk& chunk, const ast::ExprList& args);
// A member/index/call chain holding an optional link: a short circuit anywhere
// skips the rest of the chain and leaves undefined.
void compile_optional_chain(Chunk& chunk, const ast::Expr& e);
// One link of such a chain; short-circuit jumps are appended to `exits`.
void compile_chain_link(Chunk& chunk, const ast::Expr& e, std::vector<std::size_t>& exits);
// The nullish test of one optional link, on the value on top of the stack.
void guard(Chunk& chunk, std::vector<std::size_t>& exits);
enum class CallLink : bool { Plain, Optional };
void compile_call_on_chain(Chunk& chunk, const ast::Expr& callee, const ast::ExprList& args,
                           std::vector<std::size_t>& exits, CallLink link);

// ---------------------------------------------------------------------------
// Statements: appends the statement's ops; leaves the chunk's depths, pending
// label, `in_with` and the loop stack as it found them.
void compile_stmt(Chunk& chunk, const ast::Stmt& stmt, LoopStack& loops);

// ---------------------------------------------------------------------------
// Functions: the body inline behind a Jump that skips it, then MakeFunction.
struct FunctionParts {
  const std::vector<std::string>& params;  // a rest parameter keeps its marker
  const ast::StmtList& body;
  bool is_async = false;
  bool is_arrow = false;
  bool is_generator = false;
  std::string_view name;  // "" for anonymous functions
  bool strict = false;    // a class part
};
void compile_function_full(Chunk& chunk, const FunctionParts& fn);
// A parameter text without the rest marker.
std::string_view param_name(std::string_view param);
// True unless the body's directive prologue holds "use strict" (line markers are
// passed over).
bool is_sloppy_body(const ast::StmtList& body);

// ---------------------------------------------------------------------------
// Declaration hoisting.
void collect_var_in_stmt(const ast::Stmt& stmt, NameList& names);
// The let, const, class and function names of `stmt` at the top of its list,
// and (the top of a function, script or eval code) the var names of the sloppy
// block-level functions nested in it (ast::Stmt::FunctionDecl::annex_b).
void collect_lexical_in_stmt(const ast::Stmt& stmt, NameList& names, bool nested);
// The names `stmt` declares at the top of a block's list, nothing nested.
void collect_own_lexical_in_stmt(const ast::Stmt& stmt, NameList& names);
// Top of a script: var names, then emit_lexical_hoist.
void emit_hoist(Chunk& chunk, const ast::StmtList& stmts);
// let/const and function names as undefined (unless excluded), then the list's own
// function declarations compiled and bound, each by `function_op`: DeclareLet in
// the current scope, or Declare as a var (a script's or eval code's functions,
// which are properties of the global object like its vars).
// The scope a hoisting is for: a block binds only its own names, the top of a
// function, script or eval code also the vars of nested block-level functions.
enum class HoistScope : std::uint8_t { Top, Block };
void emit_lexical_hoist(Chunk& chunk, const ast::StmtList& stmts, std::span<const std::string_view> excluded,
                        OpCode function_op = OpCode::DeclareLet, HoistScope scope = HoistScope::Top);
// The parts of the hoisting above: a script's var names (each keeps the value
// a binding of that name already has), let/const and function names as
// undefined (unless excluded), and the list's own function declarations
// compiled and bound by `function_op`.
void emit_var_names(Chunk& chunk, const NameList& names);
// The top-level let, const and class names of a script, marked as not yet
// initialised in the global table (a read throws "Cannot access ...").
void emit_lexicals_pending(Chunk& chunk, const NameList& names);
// Names in `uninitialised` are bound to the uninitialised marker instead.
void emit_lexical_names(Chunk& chunk, const NameList& names, std::span<const std::string_view> excluded,
                        std::span<const std::string> uninitialised = {});
// The let and const names a list declares at its top (a class declaration's too).
void collect_let_const_in_list(const ast::StmtList& list, NameList& names);
void collect_let_const_in_stmt(const ast::Stmt& stmt, NameList& names);
void emit_function_hoist(Chunk& chunk, const ast::StmtList& stmts, OpCode function_op);

// A whole script as a stand-alone evaluation compiles it: emit_hoist, the
// statements without function declarations, the last expression statement
// without PopCompletion so that its value ends on the stack.
Chunk compile_script(const ast::StmtList& program);

// Parses and compiles a whole script in step, to the same effect as
// compile_script over parse_program's list: each top-level statement is
// compiled and dropped as soon as it is parsed, so that a large script's
// syntax tree never exists whole. The hoisting, which needs every statement,
// comes last in the chunk: op 0 jumps to it and it jumps back to the first
// statement. The error is parse_program's.
std::expected<Chunk, std::string> compile_source(std::string_view source);

// ---------------------------------------------------------------------------
// Op listing: "Load(\"a\", 0)", "Jump(13)", "CallMethod(1, \"a.c\")", ...
std::string op_listing_text(const Op& op);
// One op a line: its index, a space, its listing text.
std::string op_listing(std::span<const Op> ops);

// Stack check: from index 0 and from every function entry (height 0), along
// fall-through, jump, handler (height at the push + 1) and finally (height at the
// push) edges, every op is reached with one height, never pops below zero, and
// every target lies in the list (or just past it, the end). The error is the first
// violation found, e.g. "op 12 Jump: reached with heights 1 and 0".
std::expected<void, std::string> verify_stack(std::span<const Op> ops);

}  // namespace core_js::vm
