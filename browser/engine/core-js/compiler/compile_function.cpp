// Function compilation: a function's code lies inline in the chunk of its script,
// behind a Jump that skips it; MakeFunction at the definition records its entry.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <utility>

#include "core_js/compiler/compiler.h"
#include "core_js/front/parser.h"
#include "compile_internal.h"

namespace core_js::vm {

using namespace compile_detail;
using ast::Stmt;

std::string_view param_name(std::string_view param) {
  if (param.starts_with(REST_MARKER)) param.remove_prefix(REST_MARKER.size());
  return param;
}

bool is_sloppy_body(const ast::StmtList& body) {
  for (const Stmt& s : body) {
    if (s.is<Stmt::Line>()) continue;
    const auto* es = s.as<Stmt::ExprStmt>();
    const auto* directive = es ? es->expr.as<ast::Expr::Str>() : nullptr;
    if (!directive) return true;
    if (directive->value == "use strict") return false;
  }
  return true;
}

namespace {

// A direct eval may declare names in the scope of the function that runs it, after
// name ops of that function (or of functions nested in it) cached a resolution
// that skips the new binding; such a body walks its scopes on every access. Kept
// out of line so that it adds nothing to the frame of the recursive compile.
[[gnu::noinline]] void disable_scope_caches_under_eval(Chunk& chunk, std::size_t body_start) {
  const auto body = std::span<Op>(chunk.ops).subspan(body_start);
  if (std::none_of(body.begin(), body.end(), [](const Op& op) { return op.code() == OpCode::DirectEval; })) return;
  for (Op& op : body) {
    const OpCode c = op.code();
    if (c == OpCode::Load || c == OpCode::LoadOrUndefined || c == OpCode::Store) op.set_slot(-2);
  }
}

// A forward jump that lands on a jump which goes on forward, and a JumpIfFalse
// that lands on a JumpIfFalse (the tested value is still on top, so the second
// one jumps too, as after `a && b` in a condition), go straight to the last
// target. Only forward targets are taken, so no new backward jump appears, and a
// jump that begins a source line (a break, a continue) is kept, so that a pause
// on that line still comes.
[[gnu::noinline]] void thread_jumps(Chunk& chunk, std::size_t body_start) {
  std::vector<Op>& ops = chunk.ops;
  const std::size_t end = ops.size();
  const auto& lines = chunk.line_table;
  auto begins_line = [&](std::size_t at) {
    auto it = std::lower_bound(lines.begin(), lines.end(), at, [](const auto& e, std::size_t v) { return e.first < v; });
    return it != lines.end() && it->first == at;
  };
  for (std::size_t i = body_start; i < end; ++i) {
    const OpCode code = ops[i].code();
    if (code != OpCode::Jump && code != OpCode::JumpIfFalse) continue;
    std::size_t target = ops[i].target();
    for (int hops = 0; hops < 8 && target > i && target < end; ++hops) {
      const Op& next = ops[target];
      const bool follows = next.code() == OpCode::Jump || (code == OpCode::JumpIfFalse && next.code() == code);
      if (!follows || next.target() <= i || begins_line(target)) break;
      target = next.target();
    }
    if (target != ops[i].target()) patch(chunk, i, target);
  }
}

// Whether a generator body starts with a parameter prologue (it ends with the
// operand-less `yield*` the parser puts there).
bool has_parameter_prologue(const ast::StmtList& body) {
  for (const Stmt& s : body) {
    const auto* es = s.as<Stmt::ExprStmt>();
    const auto* y = es ? es->expr.as<ast::Expr::Yield>() : nullptr;
    if (y && y->delegate && !y->arg) return true;
  }
  return false;
}

}  // namespace

void compile_function_full(Chunk& chunk, const FunctionParts& fn) {
  const std::size_t skip = emit_forward(chunk, OpCode::Jump);
  // A label waiting for its loop belongs to the enclosing code, never to a loop of
  // this body (the body may sit in a loop's head, before the loop takes its label).
  std::optional<std::string> outer_label = std::move(chunk.pending_label);
  chunk.pending_label.reset();
  LoopStack loops;
  const BodyFacts outer_facts = body_facts();
  body_facts() = {.in_function = true,
                  .eval = holds_direct_eval(fn.body) ? BodyFacts::Eval::Present : BodyFacts::Eval::Absent,
                  .async_generator = fn.is_async && fn.is_generator};
  const bool outer_strict = chunk.strict;
  chunk.strict = outer_strict || fn.strict || !is_sloppy_body(fn.body);

  // Parameters are compared without the rest marker, so that `var a` beside `...a`
  // keeps the array of remaining arguments.
  std::vector<std::string_view> plain_params;
  plain_params.reserve(fn.params.size());
  for (const std::string& p : fn.params) plain_params.emplace_back(param_name(p));

  NameList vars;
  for (const Stmt& s : fn.body) collect_var_in_stmt(s, vars);
  for (const std::string_view name : vars.names()) {
    if (std::find(plain_params.begin(), plain_params.end(), name) != plain_params.end()) continue;
    // `var arguments` names the arguments object a non-arrow function already
    // has: the declaration keeps it, as a parameter's name keeps its value.
    if (!fn.is_arrow && name == "arguments") continue;
    emit_simple(chunk, OpCode::PushUndef);
    emit_named(chunk, OpCode::Declare, name);
  }
  // The function's own names hide any const of the code around it.
  std::vector<std::string_view> own_names(plain_params);
  for (const std::string_view name : vars.names()) own_names.push_back(name);
  if (!fn.name.empty()) own_names.push_back(fn.name);
  own_names.push_back("arguments");
  LexicalFrameGuard frame(&fn.body, own_names, true);
  emit_lexical_hoist(chunk, fn.body, plain_params);
  for (const Stmt& s : fn.body) {
    if (s.is<Stmt::FunctionDecl>() || s.is<Stmt::GeneratorDecl>()) continue;
    compile_stmt(chunk, s, loops);
  }
  emit_simple(chunk, OpCode::PushUndef);
  emit_simple(chunk, OpCode::Return);
  patch_here(chunk, skip);
  disable_scope_caches_under_eval(chunk, skip + 1);
  thread_jumps(chunk, skip + 1);
  chunk.strict = outer_strict;
  body_facts() = outer_facts;

  chunk.pending_label = std::move(outer_label);
  FnDef::Flags flags{.is_async = fn.is_async, .is_generator = fn.is_generator, .is_arrow = fn.is_arrow,
                     .sloppy = is_sloppy_body(fn.body),
                     .params_first = fn.is_generator && has_parameter_prologue(fn.body)};
  emit(chunk, Op::make_function(FnDef::make(fn.params, skip + 1, op_text(fn.name), flags)));
}

namespace compile_detail {

namespace {
thread_local SharedOpTexts* t_shared_texts = nullptr;
thread_local BodyFacts t_body_facts;
}  // namespace

BodyFacts& body_facts() { return t_body_facts; }

namespace {

// A quick hash of a short text: its length and its first and last eight bytes.
std::uint64_t text_hash(std::string_view text) {
  std::uint64_t head = 0, tail = 0;
  const std::size_t n = text.size();
  std::memcpy(&head, text.data(), std::min<std::size_t>(n, 8));
  if (n > 8) std::memcpy(&tail, text.data() + n - std::min<std::size_t>(n - 8, 8), std::min<std::size_t>(n - 8, 8));
  std::uint64_t h = (head ^ (tail * 0x9E3779B97F4A7C15ull) ^ n) * 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 29);
}

}  // namespace

SharedOpTexts::SharedOpTexts() : slots_(SLOTS), outer_(std::exchange(t_shared_texts, this)) {}
SharedOpTexts::~SharedOpTexts() { t_shared_texts = outer_; }

RcStr SharedOpTexts::get(std::string_view text) {
  RcStr& slot = slots_[text_hash(text) & (SLOTS - 1)];
  if (slot.view() != text) slot = RcStr(text);
  return slot;
}

RcStr op_text(std::string_view text) {
  if (t_shared_texts && !text.empty()) return t_shared_texts->get(text);
  return RcStr(text);
}

}  // namespace compile_detail

Chunk compile_script(const ast::StmtList& program) {
  SharedOpTexts shared_texts;
  Chunk chunk;
  chunk.strict = !is_sloppy_body(program);
  LoopStack loops;
  emit_hoist(chunk, program);
  // Until its declaration runs, a read of a top-level let, const or class
  // throws "Cannot access ... before initialization".
  NameList lets;
  collect_let_const_in_list(program, lets);
  emit_lexicals_pending(chunk, lets);
  for (std::size_t i = 0; i < program.size(); ++i) {
    const Stmt& s = program[i];
    if (s.is<Stmt::FunctionDecl>() || s.is<Stmt::GeneratorDecl>()) continue;
    const auto* es = s.as<Stmt::ExprStmt>();
    if (es && i + 1 == program.size()) compile_expr(chunk, es->expr);
    else compile_stmt(chunk, s, loops);
  }
  return chunk;
}

}  // namespace core_js::vm

namespace core_js::vm {

namespace {

// The compiler side of compile_source: takes the statements as the parser
// makes them and compiles each in turn, as compile_script compiles its list.
class ScriptStream final : public parser::ProgramSink {
 public:
  explicit ScriptStream(Chunk& chunk) : chunk_(chunk) {}

  void begin(std::size_t token_count) override {
    // A script compiles to about one op a token: reserved at once, so that the
    // list is not copied while it grows (only the part written is ever touched).
    const std::size_t expected = token_count + token_count / 2 + 64;
    chunk_.ops.reserve(expected);
    if (expected * sizeof(Op) >= (std::size_t{4} << 20)) advise_huge_pages(chunk_.ops.data(), expected * sizeof(Op));
    begin_script(chunk_);
    to_hoist_ = emit_forward(chunk_, OpCode::Jump);
    first_statement_ = chunk_.ops.size();
  }

  void take(Stmt&& stmt) override {
    note_declarations(stmt);
    // The directive prologue decides strictness before anything is compiled
    // (is_sloppy_body): statements wait until a statement ends it.
    if (!strict_known_) {
      prologue_.push_back(std::move(stmt));
      const Stmt& s = prologue_.back();
      if (s.is<Stmt::Line>()) return;
      const auto* es = s.as<Stmt::ExprStmt>();
      const auto* directive = es ? es->expr.as<ast::Expr::Str>() : nullptr;
      if (directive && directive->value != "use strict") return;
      settle_strictness(directive != nullptr);
      return;
    }
    push(std::move(stmt));
  }

  // After the last statement: the last one (its value left on the stack when it
  // is an expression statement), then the hoisting.
  void finish() {
    if (!strict_known_) settle_strictness(false);
    if (held_) compile_held(true);
    const std::size_t to_end = emit_forward(chunk_, OpCode::Jump);
    patch_here(chunk_, to_hoist_);
    emit_var_names(chunk_, vars_);
    emit_lexical_names(chunk_, lexical_, {});
    emit_lexicals_pending(chunk_, lets_);
    emit_function_hoist(chunk_, functions_, OpCode::Declare);
    emit(chunk_, Op::jump(OpCode::Jump, first_statement_));
    patch_here(chunk_, to_end);
  }

 private:
  void settle_strictness(bool strict) {
    strict_known_ = true;
    chunk_.strict = strict;
    for (Stmt& s : prologue_) push(std::move(s));
    prologue_.clear();
  }

  // One statement behind: the last statement of the script compiles apart.
  void push(Stmt&& stmt) {
    if (held_) compile_held(false);
    held_.emplace(std::move(stmt));
  }

  void compile_held(bool last) {
    Stmt stmt = std::move(*held_);
    held_.reset();
    const auto* ex = stmt.as<Stmt::Export>();
    const Stmt& inner = ex && ex->decl ? **ex->decl : stmt;
    const bool hoisted = inner.is<Stmt::FunctionDecl>() || inner.is<Stmt::GeneratorDecl>();
    const auto* es = stmt.as<Stmt::ExprStmt>();
    if (stmt.is<Stmt::FunctionDecl>() || stmt.is<Stmt::GeneratorDecl>()) {
      // Compiled with the hoisting.
    } else if (es && last) {
      compile_expr(chunk_, es->expr);
    } else {
      compile_stmt(chunk_, stmt, loops_);
    }
    // A function declaration is kept for the hoisting; anything else is gone.
    if (hoisted) functions_.push_back(std::move(stmt));
  }

  // The names the hoisting declares, copied out of the statement.
  void note_declarations(const Stmt& stmt) {
    NameList found;
    collect_var_in_stmt(stmt, found);
    for (const std::string_view name : found.names()) vars_.add(keep(name));
    // A let or const name stays unbound until its declaration runs (as
    // emit_lexical_hoist leaves those of a script's top).
    NameList lexical, lets;
    collect_lexical_in_stmt(stmt, lexical, false);
    collect_let_const_in_stmt(stmt, lets);
    for (const std::string_view name : lexical.names()) {
      if (std::find(lets.names().begin(), lets.names().end(), name) == lets.names().end()) lexical_.add(keep(name));
    }
    for (const std::string_view name : lets.names()) lets_.add(keep(name));
  }

  std::string_view keep(std::string_view name) { return names_.emplace_back(name); }

  Chunk& chunk_;
  LoopStack loops_;
  std::size_t to_hoist_ = 0;
  std::size_t first_statement_ = 0;
  bool strict_known_ = false;
  ast::StmtList prologue_;
  std::optional<Stmt> held_;
  ast::StmtList functions_;
  std::deque<std::string> names_;  // the texts the two name lists view
  NameList vars_;
  NameList lexical_;
  NameList lets_;  // the let and const names, unbound until their declarations run
};

}  // namespace

std::expected<Chunk, std::string> compile_source(std::string_view source) {
  SharedOpTexts shared_texts;
  Chunk chunk;
  ScriptStream stream(chunk);
  auto parsed = parser::parse_program_each(source, stream);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  stream.finish();
  return chunk;
}

}  // namespace core_js::vm
