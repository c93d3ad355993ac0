// The statement compiler: one recursive pass, a fixed op pattern per statement
// kind, forward jumps patched in place, break and continue resolved through the
// caller's loop stack.
#include <algorithm>
#include <iterator>
#include <utility>

#include "core_js/compiler/compiler.h"
#include "compile_internal.h"

namespace core_js::vm {

using namespace compile_detail;
using ast::Expr;
using ast::Stmt;

namespace {

// A break or continue that leaves try statements runs a compiled copy of each
// finally block it leaves. Copies inside copies, and the ops all copies of one
// script add, are bounded so that hostile nesting cannot blow up the chunk or the
// stack; a jump beyond the bounds throws when it runs.
constexpr int MAX_COPY_NESTING = 4;
constexpr std::size_t MAX_COPIED_OPS = std::size_t{1} << 18;
constexpr std::string_view COPY_LIMIT_TEXT = "finally blocks too large to run at this break or continue";

struct CopyBudget {
  const Chunk* chunk = nullptr;
  std::size_t copied = 0;       // ops emitted by finished outermost copies
  std::size_t open_start = 0;   // ops.size() when the outermost open copy began
  int nesting = 0;
};
thread_local CopyBudget COPY_BUDGET;

// The budget of the chunk being compiled: a new script (begin_script), another
// chunk, or a chunk shorter than at the last copy (a new one in the same place)
// starts afresh.
CopyBudget& budget_for(const Chunk& chunk) {
  CopyBudget& b = COPY_BUDGET;
  if (b.nesting == 0 && (b.chunk != &chunk || chunk.ops.size() < b.open_start)) b = CopyBudget{&chunk, 0, 0, 0};
  return b;
}

bool copy_allowed(const Chunk& chunk) {
  const CopyBudget& b = budget_for(chunk);
  const std::size_t open = b.nesting > 0 ? chunk.ops.size() - b.open_start : 0;
  return b.nesting < MAX_COPY_NESTING && b.copied + open < MAX_COPIED_OPS;
}

// ---------------------------------------------------------------------------

void emit_repeat(Chunk& chunk, OpCode code, std::size_t from, std::size_t to) {
  for (std::size_t i = to; i < from; ++i) emit_simple(chunk, code);
}

void compile_list(Chunk& chunk, const ast::StmtList& list, LoopStack& loops) {
  for (const Stmt& s : list) compile_stmt(chunk, s, loops);
}

// A loop or switch context takes the label waiting for it.
LoopCtx open_context(Chunk& chunk, bool is_loop) {
  LoopCtx ctx;
  ctx.label = std::move(chunk.pending_label);
  chunk.pending_label.reset();
  ctx.scope_depth = chunk.scope_depth;
  ctx.handler_depth = chunk.handler_depth;
  ctx.finally_depth = chunk.finally_depth;
  ctx.is_loop = is_loop;
  return ctx;
}

// Runs the body with the context pushed, then returns it popped.
template <typename Body>
LoopCtx with_context(LoopStack& loops, LoopCtx ctx, Body&& body) {
  loops.push_back(std::move(ctx));
  body();
  LoopCtx done = std::move(loops.back());
  loops.pop_back();
  return done;
}

void patch_all(Chunk& chunk, const std::vector<std::size_t>& jumps, std::size_t target) {
  for (std::size_t at : jumps) patch(chunk, at, target);
}

void scope_in(Chunk& chunk) {
  emit_simple(chunk, OpCode::PushScope);
  ++chunk.scope_depth;
}
void scope_out(Chunk& chunk) {
  emit_simple(chunk, OpCode::PopScope);
  --chunk.scope_depth;
}

// A statement list needs a scope of its own when it declares a name lexically
// (let, const, a function), or may run a direct eval, whose declarations land in
// the scope that runs it. Any other list runs in the scope around it, which saves
// making a scope at every pass through a loop body.
bool may_run_eval(const ast::StmtList& list) {
  return body_facts().eval != BodyFacts::Eval::Absent && holds_direct_eval(list);
}
bool declares_lexically(const ast::StmtList& list) {
  NameList names;
  for (const Stmt& s : list) {
    collect_own_lexical_in_stmt(s, names);
    if (!names.names().empty()) return true;
  }
  return false;
}
bool needs_scope(const ast::StmtList& list) { return declares_lexically(list) || may_run_eval(list); }

// The completion value is read only from scripts and eval code: a function's
// statements (and a finally block's) neither clear nor set it.
void clear_completion(Chunk& chunk) {
  if (completion_is_read()) emit_simple(chunk, OpCode::ClearCompletion);
}

// ---------------------------------------------------------------------------
// break and continue

// The compiled copy of an open try's finally block at a jump site: compiled at the
// try's depths with only the loop-stack entries outside that try visible.
void compile_finally_copy(Chunk& chunk, LoopStack& loops, std::size_t entry_index) {
  const LoopCtx& entry = loops[entry_index];
  const ast::StmtList& block = *entry.finally_block;
  const std::size_t scope = chunk.scope_depth, handler = chunk.handler_depth, fin = chunk.finally_depth;
  const bool in_with = chunk.in_with;
  chunk.scope_depth = entry.scope_depth;
  chunk.handler_depth = entry.handler_depth;
  chunk.finally_depth = entry.finally_depth;
  chunk.in_with = entry.in_with;
  LoopStack inner(std::make_move_iterator(loops.begin() + static_cast<std::ptrdiff_t>(entry_index)),
                  std::make_move_iterator(loops.end()));
  loops.erase(loops.begin() + static_cast<std::ptrdiff_t>(entry_index), loops.end());

  CopyBudget& b = budget_for(chunk);
  if (b.nesting++ == 0) b.open_start = chunk.ops.size();
  compile_list(chunk, block, loops);
  if (--b.nesting == 0) b.copied += chunk.ops.size() - b.open_start;

  loops.insert(loops.end(), std::make_move_iterator(inner.begin()), std::make_move_iterator(inner.end()));
  chunk.scope_depth = scope;
  chunk.handler_depth = handler;
  chunk.finally_depth = fin;
  chunk.in_with = in_with;
}

// Leaves every entry above `target`, innermost first: a switch's discriminant is
// popped; an open try is left down to its depths, its finally record dropped and a
// copy of its finally block run. Then the rest of the unwinding and the jump, whose
// index is returned (nothing when the copies are over their bounds).
std::optional<std::size_t> emit_jump_out(Chunk& chunk, LoopStack& loops, std::size_t target) {
  std::size_t handler = chunk.handler_depth, fin = chunk.finally_depth, scope = chunk.scope_depth;
  for (std::size_t i = loops.size(); i-- > target + 1;) {
    const LoopCtx& e = loops[i];
    if (e.holds_discriminant) emit_simple(chunk, OpCode::Pop);
    if (e.is_target()) continue;
    emit_repeat(chunk, OpCode::PopHandler, handler, e.handler_depth);
    emit_repeat(chunk, OpCode::PopScope, scope, e.scope_depth);
    emit_simple(chunk, OpCode::PopFinally);
    if (!copy_allowed(chunk)) {
      emit(chunk, Op::push_str(RcStr(COPY_LIMIT_TEXT)));
      emit_simple(chunk, OpCode::Throw);
      return std::nullopt;
    }
    handler = e.handler_depth, fin = e.finally_depth, scope = e.scope_depth;
    compile_finally_copy(chunk, loops, i);
  }
  const LoopCtx& t = loops[target];
  emit_repeat(chunk, OpCode::PopHandler, handler, t.handler_depth);
  emit_repeat(chunk, OpCode::PopFinally, fin, t.finally_depth);
  emit_repeat(chunk, OpCode::PopScope, scope, t.scope_depth);
  return emit_forward(chunk, OpCode::Jump);
}

std::optional<std::size_t> find_target(const LoopStack& loops, const std::optional<std::string>& label,
                                       bool loops_only) {
  for (std::size_t i = loops.size(); i-- > 0;) {
    const LoopCtx& c = loops[i];
    if (!c.is_target() || (loops_only && !c.is_loop)) continue;
    if (!label || c.label == *label) return i;
  }
  return std::nullopt;
}

void compile_break(Chunk& chunk, const Stmt::Break& b, LoopStack& loops) {
  auto target = find_target(loops, b.label, false);
  if (!target) return;
  if (auto at = emit_jump_out(chunk, loops, *target)) loops[*target].breaks.push_back(*at);
}

void compile_continue(Chunk& chunk, const Stmt::Continue& c, LoopStack& loops) {
  auto target = find_target(loops, c.label, true);
  if (!target) return;
  if (auto at = emit_jump_out(chunk, loops, *target)) loops[*target].continues.push_back(*at);
}

// ---------------------------------------------------------------------------
// Loops

bool is_loop_or_switch(const Stmt& s) {
  return s.is<Stmt::While>() || s.is<Stmt::DoWhile>() || s.is<Stmt::For>() || s.is<Stmt::Switch>();
}

// The block a for-of or for-in loop is lowered to: the var declaration of the
// iterated keys or of the iteration record first, then the counting for loop or
// the declarations and the try statement that hold the stepping loop.
bool is_lowered_for_each(const Stmt& s) {
  const auto* b = s.as<Stmt::Block>();
  if (!b || b->items.size() < 2) return false;
  const auto* d = b->items[0].as<Stmt::VarDecl>();
  return d && d->kind == "var" && (d->name.starts_with("__fe_iter") || d->name.starts_with("__fe_piter"));
}

void compile_labeled(Chunk& chunk, const Stmt::Labeled& l, LoopStack& loops) {
  // A labelled loop or switch takes the label when it opens its context; so does the
  // loop of a lowered for-of/for-in, so that `continue label` reaches it.
  if (is_loop_or_switch(*l.body) || is_lowered_for_each(*l.body)) {
    chunk.pending_label = l.label;
    compile_stmt(chunk, *l.body, loops);
    chunk.pending_label.reset();
    return;
  }
  LoopCtx ctx;
  ctx.label = l.label;
  ctx.scope_depth = chunk.scope_depth;
  ctx.handler_depth = chunk.handler_depth;
  ctx.finally_depth = chunk.finally_depth;
  LoopCtx done = with_context(loops, std::move(ctx), [&] { compile_stmt(chunk, *l.body, loops); });
  patch_all(chunk, done.breaks, chunk.ops.size());
}

void compile_while(Chunk& chunk, const Stmt::While& w, LoopStack& loops) {
  clear_completion(chunk);
  const std::size_t start = chunk.ops.size();
  compile_expr(chunk, w.test);
  const std::size_t to_exit = emit_forward(chunk, OpCode::JumpIfFalse);
  emit_simple(chunk, OpCode::Pop);
  LoopCtx done = with_context(loops, open_context(chunk, true), [&] { compile_stmt(chunk, *w.body, loops); });
  emit(chunk, Op::jump(OpCode::Jump, start));
  patch_here(chunk, to_exit);
  emit_simple(chunk, OpCode::Pop);
  patch_all(chunk, done.breaks, chunk.ops.size());
  patch_all(chunk, done.continues, start);
}

void compile_do_while(Chunk& chunk, const Stmt::DoWhile& d, LoopStack& loops) {
  clear_completion(chunk);
  const std::size_t start = chunk.ops.size();
  LoopCtx done = with_context(loops, open_context(chunk, true), [&] { compile_stmt(chunk, *d.body, loops); });
  const std::size_t again = chunk.ops.size();
  compile_expr(chunk, d.test);
  const std::size_t to_exit = emit_forward(chunk, OpCode::JumpIfFalse);
  emit_simple(chunk, OpCode::Pop);
  emit(chunk, Op::jump(OpCode::Jump, start));
  patch_here(chunk, to_exit);
  emit_simple(chunk, OpCode::Pop);
  patch_all(chunk, done.breaks, chunk.ops.size());
  patch_all(chunk, done.continues, again);
}

bool is_lexical_decl(const Stmt& s) {
  const auto* d = s.as<Stmt::VarDecl>();
  return d && (d->kind == "let" || d->kind == "const");
}

// One scope for the whole loop when its init declares let or const.
bool for_init_needs_scope(const Stmt& init) {
  if (is_lexical_decl(init)) return true;
  const auto* seq = init.as<Stmt::VarSeq>();
  return seq && std::any_of(seq->items.begin(), seq->items.end(), is_lexical_decl);
}

// The let names a loop's init declares (const ones never change, so any scope
// of the loop may hold them).
std::vector<std::string> for_let_names(const Stmt& init) {
  std::vector<std::string> names;
  auto take = [&](const Stmt& s) {
    if (const auto* d = s.as<Stmt::VarDecl>(); d && d->kind == "let") names.push_back(d->name);
  };
  take(init);
  if (const auto* seq = init.as<Stmt::VarSeq>()) {
    for (const Stmt& s : seq->items) take(s);
  }
  return names;
}

// Whether a loop's body or update makes functions, which may keep the scope of
// the iteration that made them.
bool makes_closures(const Stmt::For& f) {
  auto has = [](const std::string& text) {
    return text.find("Function {") != std::string::npos || text.find("Generator {") != std::string::npos;
  };
  return has(ast::debug_text(*f.body)) || (f.update && has(ast::debug_text(*f.update)));
}

void compile_for(Chunk& chunk, const Stmt::For& f, LoopStack& loops) {
  clear_completion(chunk);
  const bool scoped = f.init && for_init_needs_scope(**f.init);
  // Each iteration has its own let bindings: functions made in one iteration
  // keep that iteration's values. Before the update the bindings are copied
  // into a fresh scope (only when the loop makes functions; otherwise no one
  // can tell the scopes apart).
  std::vector<std::string> per_iteration;
  if (scoped && makes_closures(f)) per_iteration = for_let_names(**f.init);
  if (scoped) scope_in(chunk);
  LexicalFrameGuard frame(nullptr);
  // An expression in the head is no statement of its own: its value is not the loop's.
  if (f.init) {
    if (const auto* init = std::get_if<Stmt::ExprStmt>(&(*f.init)->node)) {
      compile_discarded(chunk, init->expr);
      emit_simple(chunk, OpCode::Pop);
    } else {
      compile_stmt(chunk, **f.init, loops);
    }
  }
  const std::size_t start = chunk.ops.size();
  std::optional<std::size_t> to_exit;
  if (f.test) {
    compile_expr(chunk, *f.test);
    to_exit = emit_forward(chunk, OpCode::JumpIfFalse);
    emit_simple(chunk, OpCode::Pop);
  }
  LoopCtx done = with_context(loops, open_context(chunk, true), [&] { compile_stmt(chunk, *f.body, loops); });
  const std::size_t next = chunk.ops.size();
  if (!per_iteration.empty()) {
    for (const std::string& name : per_iteration) emit_variable(chunk, OpCode::Load, name);
    emit_simple(chunk, OpCode::PopScope);
    emit_simple(chunk, OpCode::PushScope);
    for (auto it = per_iteration.rbegin(); it != per_iteration.rend(); ++it) emit_named(chunk, OpCode::DeclareLet, *it);
  }
  if (f.update) {
    compile_discarded(chunk, *f.update);
    emit_simple(chunk, OpCode::Pop);
  }
  emit(chunk, Op::jump(OpCode::Jump, start));
  if (to_exit) {
    patch_here(chunk, *to_exit);
    emit_simple(chunk, OpCode::Pop);
  }
  patch_all(chunk, done.breaks, chunk.ops.size());
  patch_all(chunk, done.continues, next);
  if (scoped) scope_out(chunk);
}

// ---------------------------------------------------------------------------
// switch: the discriminant stays on the stack while the clauses run; the clause
// bodies are contiguous, so control falls through from one into the next.

void compile_switch(Chunk& chunk, const Stmt::Switch& sw, LoopStack& loops) {
  clear_completion(chunk);
  compile_expr(chunk, sw.disc);
  NameList names;
  for (const auto& clause : sw.clauses)
    for (const Stmt& s : clause.second) collect_own_lexical_in_stmt(s, names);
  const bool scoped = !names.names().empty() || (body_facts().eval != BodyFacts::Eval::Absent &&
                                                 std::any_of(sw.clauses.begin(), sw.clauses.end(), [](const auto& c) {
                                                   return (c.first && holds_direct_eval(*c.first)) ||
                                                          holds_direct_eval(c.second);
                                                 }));
  if (scoped) scope_in(chunk);
  LexicalFrameGuard frame(nullptr, names.names());
  // A clause may be entered past a let or const of an earlier one: all of them
  // start uninitialised and every use is checked.
  NameList lets;
  for (const auto& clause : sw.clauses)
    for (const Stmt& s : clause.second) collect_let_const_in_stmt(s, lets);
  for (const std::string_view name : lets.names()) lexical_frames().back().checked.emplace_back(name);
  emit_lexical_names(chunk, names, {}, lexical_frames().back().checked);

  std::vector<std::optional<std::size_t>> case_jumps(sw.clauses.size());
  std::optional<std::size_t> default_clause;
  for (std::size_t i = 0; i < sw.clauses.size(); ++i) {
    const auto& test = sw.clauses[i].first;
    if (!test) {
      default_clause = i;  // the last default counts
      continue;
    }
    emit_simple(chunk, OpCode::Dup);
    compile_expr(chunk, *test);
    emit(chunk, Op::bin(BinOp::StrictEq));
    const std::size_t to_next = emit_forward(chunk, OpCode::JumpIfFalse);
    emit_simple(chunk, OpCode::Pop);
    case_jumps[i] = emit_forward(chunk, OpCode::Jump);
    patch_here(chunk, to_next);
    emit_simple(chunk, OpCode::Pop);
  }
  const std::size_t fallback = emit_forward(chunk, OpCode::Jump);

  std::vector<std::size_t> starts(sw.clauses.size());
  LoopCtx ctx = open_context(chunk, false);
  ctx.holds_discriminant = true;
  LoopCtx done = with_context(loops, std::move(ctx), [&] {
    for (std::size_t i = 0; i < sw.clauses.size(); ++i) {
      starts[i] = chunk.ops.size();
      compile_list(chunk, sw.clauses[i].second, loops);
    }
  });
  const std::size_t end = chunk.ops.size();
  emit_simple(chunk, OpCode::Pop);
  if (scoped) scope_out(chunk);

  for (std::size_t i = 0; i < sw.clauses.size(); ++i)
    if (case_jumps[i]) patch(chunk, *case_jumps[i], starts[i]);
  patch(chunk, fallback, default_clause ? starts[*default_clause] : end);
  patch_all(chunk, done.breaks, end);
}

// ---------------------------------------------------------------------------
// try

// The catch binding: the thrown value the handler left on the stack.
void bind_catch(Chunk& chunk, const Stmt::Try& t) {
  if (t.catch_param) emit_named(chunk, OpCode::DeclareLet, *t.catch_param);
  else emit_simple(chunk, OpCode::Pop);
}

void compile_block(Chunk& chunk, const ast::StmtList& items, LoopStack& loops);

// A try block: a block, whose declarations are hoisted as any block's.
void compile_scoped_list(Chunk& chunk, const ast::StmtList& list, LoopStack& loops) {
  compile_block(chunk, list, loops);
}

// A catch clause binds its parameter in a scope of its own.
bool catch_needs_scope(const Stmt::Try& t) { return t.catch_param || needs_scope(*t.catch_block); }

void compile_try_catch(Chunk& chunk, const Stmt::Try& t, LoopStack& loops) {
  const std::size_t to_handler = emit_forward(chunk, OpCode::PushHandler);
  ++chunk.handler_depth;
  compile_scoped_list(chunk, t.block, loops);
  emit_simple(chunk, OpCode::PopHandler);
  --chunk.handler_depth;
  const std::size_t to_end = emit_forward(chunk, OpCode::Jump);
  patch_here(chunk, to_handler);
  const bool scoped = catch_needs_scope(t);
  if (scoped) scope_in(chunk);
  const std::string_view param = t.catch_param ? std::string_view(*t.catch_param) : std::string_view();
  LexicalFrameGuard frame(&*t.catch_block, std::span<const std::string_view>(&param, t.catch_param ? 1 : 0));
  bind_catch(chunk, t);
  compile_list(chunk, *t.catch_block, loops);
  if (scoped) scope_out(chunk);
  patch_here(chunk, to_end);
}

void compile_try_finally(Chunk& chunk, const Stmt::Try& t, LoopStack& loops) {
  LoopCtx region;
  region.scope_depth = chunk.scope_depth;
  region.handler_depth = chunk.handler_depth;
  region.finally_depth = chunk.finally_depth;
  region.finally_block = &*t.finally_block;
  region.in_with = chunk.in_with;
  loops.push_back(std::move(region));

  const std::size_t to_body = emit_forward(chunk, OpCode::PushFinally);
  ++chunk.finally_depth;
  const std::size_t to_handler = emit_forward(chunk, OpCode::PushHandler);
  ++chunk.handler_depth;
  compile_scoped_list(chunk, t.block, loops);
  emit_simple(chunk, OpCode::PopHandler);
  --chunk.handler_depth;
  std::vector<std::size_t> to_enter{emit_forward(chunk, OpCode::Jump)};
  patch_here(chunk, to_handler);
  if (!t.catch_block) {
    emit_simple(chunk, OpCode::SetPendingThrow);
    to_enter.push_back(emit_forward(chunk, OpCode::Jump));
  } else {
    const bool scoped = catch_needs_scope(t);
    if (scoped) scope_in(chunk);
    const std::string_view param = t.catch_param ? std::string_view(*t.catch_param) : std::string_view();
    LexicalFrameGuard frame(&*t.catch_block, std::span<const std::string_view>(&param, t.catch_param ? 1 : 0));
    bind_catch(chunk, t);
    const std::size_t to_rethrow = emit_forward(chunk, OpCode::PushHandler);
    ++chunk.handler_depth;
    compile_list(chunk, *t.catch_block, loops);
    emit_simple(chunk, OpCode::PopHandler);
    --chunk.handler_depth;
    if (scoped) scope_out(chunk);
    to_enter.push_back(emit_forward(chunk, OpCode::Jump));
    patch_here(chunk, to_rethrow);
    emit_simple(chunk, OpCode::SetPendingThrow);
    if (scoped) emit_simple(chunk, OpCode::PopScope);
    to_enter.push_back(emit_forward(chunk, OpCode::Jump));
  }
  --chunk.finally_depth;
  loops.pop_back();
  patch_all(chunk, to_enter, chunk.ops.size());
  emit_simple(chunk, OpCode::PopFinally);
  patch_here(chunk, to_body);
  const bool outer_finally = std::exchange(body_facts().in_finally, true);
  compile_list(chunk, *t.finally_block, loops);
  body_facts().in_finally = outer_finally;
  emit_simple(chunk, OpCode::EndFinally);
}

void compile_try(Chunk& chunk, const Stmt::Try& t, LoopStack& loops) {
  if (t.finally_block) compile_try_finally(chunk, t, loops);
  else if (t.catch_block) compile_try_catch(chunk, t, loops);
  else internal_error("try requires catch or finally");
}

// ---------------------------------------------------------------------------
// Declarations and modules

void compile_var_decl(Chunk& chunk, const Stmt::VarDecl& d) {
  if (d.kind == "var" && !d.init) return;  // hoisted already
  if (!d.init) {
    emit_simple(chunk, OpCode::PushUndef);
  } else if (is_anonymous_class(*d.init)) {
    compile_named_value(chunk, *d.init, d.name);
  } else if (const auto* f = d.init->as<Expr::Function>()) {
    // The constructor of an anonymous class is named by where the class is stored.
    const std::string name = !f->name.empty()              ? f->name
                             : d.name.starts_with("__clsx") ? take_class_name_hint()
                                                            : d.name;
    compile_function_full(chunk, {.params = f->params, .body = f->body, .is_async = f->is_async,
                                  .is_arrow = f->is_arrow, .is_generator = false, .name = name, .strict = f->strict});
  } else if (const auto* g = d.init->as<Expr::Generator>()) {
    compile_function_full(chunk, {.params = g->params, .body = g->body, .is_async = g->is_async,
                                  .is_arrow = false, .is_generator = true,
                                  .name = g->name.empty() ? d.name : g->name, .strict = g->strict});
  } else if (d.init->is<Expr::Conditional>() && !d.name.starts_with("__")) {
    compile_named_value(chunk, *d.init, d.name);
  } else {
    compile_expr(chunk, *d.init);
  }
  emit_named(chunk, d.kind == "var" ? OpCode::Declare : OpCode::DeclareLet, d.name);
  if (d.kind != "var") note_lexical(d.name, d.kind == "const");
}

Expr module_call(std::string_view function, ast::ExprList args) {
  return Expr::Call{ast::ident(std::string(function)), std::move(args)};
}

void compile_import(Chunk& chunk, const Stmt::Import& im, LoopStack& loops) {
  if (im.specs.empty()) {
    ast::ExprList args;
    args.push_back(ast::str(im.source));
    args.push_back(Expr::Null{});
    compile_stmt(chunk, Stmt::ExprStmt{module_call("__module_get__", std::move(args))}, loops);
    return;
  }
  for (const ast::ImportSpec& item : im.specs) {
    ast::ExprList args;
    args.push_back(ast::str(im.source));
    if (item.imported) args.push_back(ast::str(*item.imported));
    else args.push_back(Expr::Null{});
    compile_stmt(chunk, Stmt::VarDecl{"const", item.local, module_call("__module_get__", std::move(args))}, loops);
  }
}

void compile_export(Chunk& chunk, const Stmt::Export& ex, LoopStack& loops) {
  // An exported function declaration was bound when its scope was entered.
  if (ex.decl && !(*ex.decl)->is<Stmt::FunctionDecl>() && !(*ex.decl)->is<Stmt::GeneratorDecl>())
    compile_stmt(chunk, **ex.decl, loops);
  for (const auto& [exported, local] : ex.names) {
    ast::ExprList args;
    args.push_back(ast::str(exported));
    args.push_back(ast::ident(local));
    compile_stmt(chunk, Stmt::ExprStmt{module_call("__module_set__", std::move(args))}, loops);
  }
}

void compile_function_decl(Chunk& chunk, const std::string& name, const std::vector<std::string>& params,
                           const ast::StmtList& body, bool is_async, bool is_generator, bool strict = false) {
  compile_function_full(chunk, {.params = params, .body = body, .is_async = is_async, .is_arrow = false,
                                .is_generator = is_generator, .name = name, .strict = strict});
  emit_named(chunk, OpCode::DeclareLet, name);
}

// Whether `s` is a block-level function of sloppy code whose evaluation also
// sets the var of its name (ECMAScript B.3.2.1 and B.3.2.2).
bool sets_var_when_evaluated(const Chunk& chunk, const Stmt& s) {
  const auto* f = s.as<Stmt::FunctionDecl>();
  return f && f->annex_b && !chunk.strict;
}

// The evaluation of such a declaration: the function its block bound is
// copied to the var of the enclosing function or script.
void copy_to_var(Chunk& chunk, const std::string& name) {
  emit_variable(chunk, OpCode::Load, name);
  emit_named(chunk, OpCode::Declare, name);
}

// The body of an if or else that is a function declaration (sloppy code): a
// block of its own binds the function (B.3.3).
void compile_if_body(Chunk& chunk, const Stmt& body, LoopStack& loops) {
  const auto* f = body.as<Stmt::FunctionDecl>();
  if (!f) return compile_stmt(chunk, body, loops);
  scope_in(chunk);
  compile_function_decl(chunk, f->name, f->params, f->body, f->is_async, false, f->strict);
  if (sets_var_when_evaluated(chunk, body)) copy_to_var(chunk, f->name);
  scope_out(chunk);
}

void compile_block(Chunk& chunk, const ast::StmtList& items, LoopStack& loops) {
  if (!needs_scope(items)) {
    compile_list(chunk, items, loops);
    return;
  }
  scope_in(chunk);
  LexicalFrameGuard frame(&items, {}, true);
  emit_lexical_hoist(chunk, items, {}, OpCode::DeclareLet, HoistScope::Block);
  for (const Stmt& s : items) {
    if (sets_var_when_evaluated(chunk, s)) copy_to_var(chunk, s.as<Stmt::FunctionDecl>()->name);
    else if (!s.is<Stmt::FunctionDecl>() && !s.is<Stmt::GeneratorDecl>()) compile_stmt(chunk, s, loops);
  }
  scope_out(chunk);
}

void compile_if(Chunk& chunk, const Stmt::If& i, LoopStack& loops) {
  clear_completion(chunk);
  compile_expr(chunk, i.test);
  const std::size_t to_else = emit_forward(chunk, OpCode::JumpIfFalse);
  emit_simple(chunk, OpCode::Pop);
  compile_if_body(chunk, *i.cons, loops);
  const std::size_t to_end = emit_forward(chunk, OpCode::Jump);
  patch_here(chunk, to_else);
  emit_simple(chunk, OpCode::Pop);
  if (i.alt) compile_if_body(chunk, **i.alt, loops);
  patch_here(chunk, to_end);
}

void compile_with(Chunk& chunk, const Stmt::With& w, LoopStack& loops) {
  clear_completion(chunk);
  compile_expr(chunk, w.object);
  emit_simple(chunk, OpCode::EnterWith);
  ++chunk.scope_depth;
  const bool outer = chunk.in_with;
  chunk.in_with = true;
  compile_stmt(chunk, *w.body, loops);
  chunk.in_with = outer;
  scope_out(chunk);
}

}  // namespace

namespace compile_detail {

void begin_script(const Chunk& chunk) {
  if (COPY_BUDGET.nesting == 0) {
    COPY_BUDGET = CopyBudget{&chunk, 0, 0, 0};
    lexical_frames().assign(1, LexicalFrame{});
  }
}

std::vector<LexicalFrame>& lexical_frames() {
  thread_local std::vector<LexicalFrame> FRAMES;
  return FRAMES;
}

namespace {
void add_top_lexicals(LexicalFrame& frame, const Stmt& s) {
  if (const auto* d = s.as<Stmt::VarDecl>()) {
    if (d->kind != "var") frame.names.emplace_back(d->name, d->kind == "const");
  } else if (const auto* seq = s.as<Stmt::VarSeq>()) {
    for (const Stmt& item : seq->items) add_top_lexicals(frame, item);
  } else if (const auto* f = s.as<Stmt::FunctionDecl>()) {
    frame.names.emplace_back(f->name, false);
  } else if (const auto* g = s.as<Stmt::GeneratorDecl>()) {
    frame.names.emplace_back(g->name, false);
  } else if (const auto* ex = s.as<Stmt::Export>(); ex && ex->decl) {
    add_top_lexicals(frame, **ex->decl);
  }
}
}  // namespace

LexicalFrameGuard::LexicalFrameGuard(const ast::StmtList* list, std::span<const std::string_view> more,
                                     bool checks) {
  LexicalFrame frame;
  for (std::string_view name : more) frame.names.emplace_back(std::string(name), false);
  if (list) {
    for (const Stmt& s : *list) add_top_lexicals(frame, s);
  }
  if (list && checks) frame.checked = parser::lexicals_reached_early(*list);
  lexical_frames().push_back(std::move(frame));
}

LexicalFrameGuard::~LexicalFrameGuard() {
  if (!lexical_frames().empty()) lexical_frames().pop_back();
}

void note_lexical(std::string_view name, bool is_const) {
  if (lexical_frames().empty()) return;
  lexical_frames().back().names.emplace_back(std::string(name), is_const);
}

bool is_const_binding(const Chunk& chunk, std::string_view name) {
  if (chunk.in_with) return false;
  const auto& frames = lexical_frames();
  for (auto f = frames.rbegin(); f != frames.rend(); ++f) {
    for (const auto& [n, is_const] : f->names) {
      if (n == name) return is_const;
    }
  }
  return false;
}

bool needs_init_check(const Chunk&, std::string_view name) {
  const auto& frames = lexical_frames();
  for (auto f = frames.rbegin(); f != frames.rend(); ++f) {
    if (std::find(f->checked.begin(), f->checked.end(), name) != f->checked.end()) return true;
    for (const auto& entry : f->names) {
      if (entry.first == name) return false;
    }
  }
  return false;
}

void compile_checked_read(Chunk& chunk, std::string_view name, OpCode load) {
  emit_variable(chunk, OpCode::Load, "__tdz_check");
  emit_variable(chunk, load, name);
  emit(chunk, Op::push_str(op_text(name)));
  emit(chunk, Op::call(OpCode::Call, 2, std::nullopt));
}

void compile_const_assignment(Chunk& chunk, std::string_view name) {
  ast::ExprList args;
  args.push_back(ast::str(std::string(name)));
  compile_expr(chunk, Expr::Call{ast::ident("__const_assign"), std::move(args)});
}

}  // namespace compile_detail

void compile_stmt(Chunk& chunk, const Stmt& stmt, LoopStack& loops) {
  std::visit(
      [&](const auto& raw) {
        const auto& n = ast::unbox(raw);
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, Stmt::Labeled>) {
          compile_labeled(chunk, n, loops);
        } else if constexpr (std::is_same_v<N, Stmt::VarDecl>) {
          compile_var_decl(chunk, n);
        } else if constexpr (std::is_same_v<N, Stmt::VarSeq>) {
          compile_list(chunk, n.items, loops);
        } else if constexpr (std::is_same_v<N, Stmt::ExprStmt>) {
          if (!completion_is_read()) {
            compile_discarded(chunk, n.expr);
            emit_simple(chunk, OpCode::Pop);
          } else {
            compile_expr(chunk, n.expr);
            emit_simple(chunk, OpCode::PopCompletion);
          }
        } else if constexpr (std::is_same_v<N, Stmt::Block>) {
          compile_block(chunk, n.items, loops);
        } else if constexpr (std::is_same_v<N, Stmt::If>) {
          compile_if(chunk, n, loops);
        } else if constexpr (std::is_same_v<N, Stmt::While>) {
          compile_while(chunk, n, loops);
        } else if constexpr (std::is_same_v<N, Stmt::DoWhile>) {
          compile_do_while(chunk, n, loops);
        } else if constexpr (std::is_same_v<N, Stmt::For>) {
          compile_for(chunk, n, loops);
        } else if constexpr (std::is_same_v<N, Stmt::FunctionDecl>) {
          // (a function of a switch clause, bound where it stands)
          compile_function_decl(chunk, n.name, n.params, n.body, n.is_async, false, n.strict);
          if (sets_var_when_evaluated(chunk, stmt)) copy_to_var(chunk, n.name);
        } else if constexpr (std::is_same_v<N, Stmt::GeneratorDecl>) {
          compile_function_decl(chunk, n.name, n.params, n.body, n.is_async, true);
        } else if constexpr (std::is_same_v<N, Stmt::Import>) {
          compile_import(chunk, n, loops);
        } else if constexpr (std::is_same_v<N, Stmt::Export>) {
          compile_export(chunk, n, loops);
        } else if constexpr (std::is_same_v<N, Stmt::ExportAll>) {
          ast::ExprList args;
          args.push_back(ast::str(n.source));
          compile_stmt(chunk, Stmt::ExprStmt{module_call("__module_star__", std::move(args))}, loops);
        } else if constexpr (std::is_same_v<N, Stmt::Switch>) {
          compile_switch(chunk, n, loops);
        } else if constexpr (std::is_same_v<N, Stmt::Return>) {
          if (n.arg) compile_expr(chunk, *n.arg);
          else emit_simple(chunk, OpCode::PushUndef);
          emit_simple(chunk, OpCode::Return);
        } else if constexpr (std::is_same_v<N, Stmt::Break>) {
          compile_break(chunk, n, loops);
        } else if constexpr (std::is_same_v<N, Stmt::Continue>) {
          compile_continue(chunk, n, loops);
        } else if constexpr (std::is_same_v<N, Stmt::Throw>) {
          compile_expr(chunk, n.arg);
          emit_simple(chunk, OpCode::Throw);
        } else if constexpr (std::is_same_v<N, Stmt::With>) {
          compile_with(chunk, n, loops);
        } else if constexpr (std::is_same_v<N, Stmt::Try>) {
          compile_try(chunk, n, loops);
        } else if constexpr (std::is_same_v<N, Stmt::Debugger>) {
          emit_simple(chunk, OpCode::Debugger);
        } else if constexpr (std::is_same_v<N, Stmt::Line>) {
          chunk.line_table.emplace_back(chunk.ops.size(), n.line);
        } else {
          static_assert(std::is_same_v<N, Stmt::Empty>);
        }
      },
      stmt.node);
}

}  // namespace core_js::vm
