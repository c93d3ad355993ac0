// Declaration hoisting: before a script, function body, block or switch runs, the
// names it declares are bound to undefined and its function declarations to their
// functions. The collectors never enter function bodies.
#include <algorithm>

#include "core_js/compiler/compiler.h"
#include "compile_internal.h"

namespace core_js::vm {

using namespace compile_detail;
using ast::Stmt;

void NameList::add(std::string_view name) {
  // Most lists stay short: searched in place, without a hash set, until they grow.
  if (names_.size() < LINEAR_LIMIT) {
    if (std::find(names_.begin(), names_.end(), name) == names_.end()) names_.push_back(name);
    return;
  }
  if (seen_.empty()) seen_.insert(names_.begin(), names_.end());
  auto [it, inserted] = seen_.emplace(name);
  if (inserted) names_.push_back(name);
}

namespace {

void collect_var_in_list(const ast::StmtList& list, NameList& names) {
  for (const Stmt& s : list) collect_var_in_stmt(s, names);
}

void collect_lexical_in_list(const ast::StmtList& list, NameList& names, bool nested) {
  for (const Stmt& s : list) collect_lexical_in_stmt(s, names, nested);
}

// Whether a statement can hold no declaration a collector looks for (the line
// markers and expression statements that make up most of a body).
bool declares_nothing(const Stmt& stmt) { return stmt.is<Stmt::Line>() || stmt.is<Stmt::ExprStmt>(); }

}  // namespace

void collect_var_in_stmt(const Stmt& stmt, NameList& names) {
  if (declares_nothing(stmt)) return;
  if (const auto* d = stmt.as<Stmt::VarDecl>()) {
    if (d->kind == "var") names.add(d->name);
  } else if (const auto* l = stmt.as<Stmt::Labeled>()) {
    collect_var_in_stmt(*l->body, names);
  } else if (const auto* seq = stmt.as<Stmt::VarSeq>()) {
    collect_var_in_list(seq->items, names);
  } else if (const auto* b = stmt.as<Stmt::Block>()) {
    collect_var_in_list(b->items, names);
  } else if (const auto* i = stmt.as<Stmt::If>()) {
    collect_var_in_stmt(*i->cons, names);
    if (i->alt) collect_var_in_stmt(**i->alt, names);
  } else if (const auto* w = stmt.as<Stmt::While>()) {
    collect_var_in_stmt(*w->body, names);
  } else if (const auto* dw = stmt.as<Stmt::DoWhile>()) {
    collect_var_in_stmt(*dw->body, names);
  } else if (const auto* wi = stmt.as<Stmt::With>()) {
    collect_var_in_stmt(*wi->body, names);
  } else if (const auto* f = stmt.as<Stmt::For>()) {
    if (f->init) collect_var_in_stmt(**f->init, names);
    collect_var_in_stmt(*f->body, names);
  } else if (const auto* sw = stmt.as<Stmt::Switch>()) {
    for (const auto& clause : sw->clauses) collect_var_in_list(clause.second, names);
  } else if (const auto* t = stmt.as<Stmt::Try>()) {
    collect_var_in_list(t->block, names);
    if (t->catch_block) collect_var_in_list(*t->catch_block, names);
    if (t->finally_block) collect_var_in_list(*t->finally_block, names);
  }
}

void collect_lexical_in_stmt(const Stmt& stmt, NameList& names, bool nested) {
  if (declares_nothing(stmt)) return;
  if (const auto* d = stmt.as<Stmt::VarDecl>()) {
    if (!nested && (d->kind == "let" || d->kind == "const")) names.add(d->name);
  } else if (const auto* fd = stmt.as<Stmt::FunctionDecl>()) {
    // A function of a nested block binds a name here only as a var of sloppy
    // code (B.3.2); `arguments` keeps the arguments object until it runs.
    if (!nested || (fd->annex_b && fd->name != "arguments")) names.add(fd->name);
  } else if (const auto* gd = stmt.as<Stmt::GeneratorDecl>()) {
    if (!nested) names.add(gd->name);
  } else if (const auto* l = stmt.as<Stmt::Labeled>()) {
    collect_lexical_in_stmt(*l->body, names, nested);
  } else if (const auto* seq = stmt.as<Stmt::VarSeq>()) {
    collect_lexical_in_list(seq->items, names, nested);
  } else if (const auto* b = stmt.as<Stmt::Block>()) {
    collect_lexical_in_list(b->items, names, true);
  } else if (const auto* i = stmt.as<Stmt::If>()) {
    collect_lexical_in_stmt(*i->cons, names, true);
    if (i->alt) collect_lexical_in_stmt(**i->alt, names, true);
  } else if (const auto* w = stmt.as<Stmt::While>()) {
    collect_lexical_in_stmt(*w->body, names, true);
  } else if (const auto* dw = stmt.as<Stmt::DoWhile>()) {
    collect_lexical_in_stmt(*dw->body, names, true);
  } else if (const auto* f = stmt.as<Stmt::For>()) {
    if (f->init) collect_lexical_in_stmt(**f->init, names, true);
    collect_lexical_in_stmt(*f->body, names, true);
  } else if (const auto* t = stmt.as<Stmt::Try>()) {
    collect_lexical_in_list(t->block, names, true);
    if (t->catch_block) collect_lexical_in_list(*t->catch_block, names, true);
    if (t->finally_block) collect_lexical_in_list(*t->finally_block, names, true);
  } else if (const auto* ex = stmt.as<Stmt::Export>(); ex && ex->decl) {
    collect_lexical_in_stmt(**ex->decl, names, nested);
  } else if (const auto* sw = stmt.as<Stmt::Switch>()) {
    // A switch binds its clauses' own names; only the vars of its block-level
    // functions reach out of it.
    for (const auto& clause : sw->clauses) collect_lexical_in_list(clause.second, names, true);
  } else if (const auto* wi = stmt.as<Stmt::With>()) {
    collect_lexical_in_stmt(*wi->body, names, true);
  }
}

void collect_own_lexical_in_stmt(const Stmt& stmt, NameList& names) {
  if (declares_nothing(stmt)) return;
  if (const auto* d = stmt.as<Stmt::VarDecl>()) {
    if (d->kind == "let" || d->kind == "const") names.add(d->name);
  } else if (const auto* fd = stmt.as<Stmt::FunctionDecl>()) {
    names.add(fd->name);
  } else if (const auto* gd = stmt.as<Stmt::GeneratorDecl>()) {
    names.add(gd->name);
  } else if (const auto* l = stmt.as<Stmt::Labeled>()) {
    collect_own_lexical_in_stmt(*l->body, names);
  } else if (const auto* seq = stmt.as<Stmt::VarSeq>()) {
    for (const Stmt& item : seq->items) collect_own_lexical_in_stmt(item, names);
  } else if (const auto* ex = stmt.as<Stmt::Export>(); ex && ex->decl) {
    collect_own_lexical_in_stmt(**ex->decl, names);
  }
}

void emit_hoist(Chunk& chunk, const ast::StmtList& stmts) {
  begin_script(chunk);
  NameList names;
  collect_var_in_list(stmts, names);
  // A var of a script keeps the value a binding of that name already has
  // (an earlier script's global, or the caller's variable for eval code), as
  // ECMAScript's declaration instantiation does; only an unbound name starts
  // undefined. `var dataLayer = dataLayer || []` in a second script relies on it.
  emit_var_names(chunk, names);
  emit_lexical_hoist(chunk, stmts, {}, OpCode::Declare);
}

void emit_lexicals_pending(Chunk& chunk, const NameList& names) {
  if (names.names().empty()) return;
  emit_variable(chunk, OpCode::Load, "__lexicals_pending");
  for (const std::string_view name : names.names()) emit(chunk, Op::push_str(op_text(name)));
  emit(chunk, Op::call(OpCode::Call, names.names().size(), std::nullopt));
  emit_simple(chunk, OpCode::Pop);
}

void emit_var_names(Chunk& chunk, const NameList& names) {
  for (const std::string_view name : names.names()) {
    emit_variable(chunk, OpCode::LoadOrUndefined, name);
    emit_named(chunk, OpCode::Declare, name);
  }
}

void emit_lexical_names(Chunk& chunk, const NameList& names, std::span<const std::string_view> excluded,
                        std::span<const std::string> uninitialised) {
  auto listed = [](const auto& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  for (const std::string_view name : names.names()) {
    if (listed(excluded, name) || listed(uninitialised, name)) continue;
    emit_simple(chunk, OpCode::PushUndef);
    emit_named(chunk, OpCode::DeclareLet, name);
  }
  // After the plain run (which a call sets up at once, calls.cpp), the names
  // code may reach before their declaration: bound to the uninitialised marker.
  for (const std::string& name : uninitialised) {
    if (listed(excluded, name)) continue;
    emit_variable(chunk, OpCode::Load, "__tdz_hole");
    emit(chunk, Op::call(OpCode::Call, 0, std::nullopt));
    emit_named(chunk, OpCode::DeclareLet, name);
  }
}

void emit_lexical_hoist(Chunk& chunk, const ast::StmtList& stmts, std::span<const std::string_view> excluded,
                        OpCode function_op, HoistScope scope) {
  NameList names;
  if (scope == HoistScope::Block) {
    for (const Stmt& s : stmts) collect_own_lexical_in_stmt(s, names);
  } else {
    collect_lexical_in_list(stmts, names, false);
  }
  if (function_op == OpCode::Declare) {
    // The top of a script: its let and const names stay unbound until their
    // declarations run, so that a use before one finds no binding and throws a
    // ReferenceError (the global table keeps no marker a later script could read).
    NameList lets;
    collect_let_const_in_list(stmts, lets);
    // The function names (a block's too) are var bindings of the script or
    // eval code: bound where its vars are (the global table, or the calling
    // function's scope for eval code run in a block), keeping a value the name
    // already has, so that a block around an eval does not shadow them.
    NameList kept;
    for (const std::string_view name : names.names())
      if (std::find(lets.names().begin(), lets.names().end(), name) == lets.names().end() &&
          std::find(excluded.begin(), excluded.end(), name) == excluded.end())
        kept.add(name);
    emit_var_names(chunk, kept);
  } else {
    // The frame of this scope is open (LexicalFrameGuard with checks).
    static const std::vector<std::string> NONE;
    const std::vector<std::string>& early = lexical_frames().empty() ? NONE : lexical_frames().back().checked;
    emit_lexical_names(chunk, names, excluded, early);
  }
  emit_function_hoist(chunk, stmts, function_op);
}

void collect_let_const_in_stmt(const Stmt& s, NameList& names) {
  const auto* ex = s.as<Stmt::Export>();
  const Stmt& inner = ex && ex->decl ? **ex->decl : s;
  if (const auto* d = inner.as<Stmt::VarDecl>()) {
    if (d->kind != "var") names.add(d->name);
  } else if (const auto* seq = inner.as<Stmt::VarSeq>()) {
    collect_let_const_in_list(seq->items, names);
  }
}

void collect_let_const_in_list(const ast::StmtList& list, NameList& names) {
  for (const Stmt& s : list) collect_let_const_in_stmt(s, names);
}

void emit_function_hoist(Chunk& chunk, const ast::StmtList& stmts, OpCode function_op) {
  for (const Stmt& item : stmts) {
    // An exported function declaration is hoisted like any other.
    const auto* ex = item.as<Stmt::Export>();
    const Stmt& s = ex && ex->decl ? **ex->decl : item;
    if (const auto* fd = s.as<Stmt::FunctionDecl>()) {
      compile_function_full(chunk, {.params = fd->params, .body = fd->body, .is_async = fd->is_async,
                                    .is_arrow = false, .is_generator = false, .name = fd->name, .strict = fd->strict});
      emit_named(chunk, function_op, fd->name);
    } else if (const auto* gd = s.as<Stmt::GeneratorDecl>()) {
      compile_function_full(chunk, {.params = gd->params, .body = gd->body, .is_async = gd->is_async,
                                    .is_arrow = false, .is_generator = true, .name = gd->name});
      emit_named(chunk, function_op, gd->name);
    }
  }
}

}  // namespace core_js::vm
