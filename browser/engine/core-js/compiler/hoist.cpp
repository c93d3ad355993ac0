// Declaration hoisting: before a script, function body, block or switch runs, the
// names it declares are bound to undefined and its function declarations to their
// functions. The collectors never enter function bodies.
#include <algorithm>
#include <type_traits>
#include <variant>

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
    names.add(fd->name);
  } else if (const auto* gd = stmt.as<Stmt::GeneratorDecl>()) {
    names.add(gd->name);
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
  }
  // Switch and With bodies are not entered: a switch hoists its own clauses.
}

namespace {

bool eval_in_expr(const ast::Expr& e);
bool eval_in_stmt(const Stmt& s);

bool eval_in_exprs(const ast::ExprList& list) { return std::any_of(list.begin(), list.end(), eval_in_expr); }

bool eval_in_stmts(const ast::StmtList& list) { return std::any_of(list.begin(), list.end(), eval_in_stmt); }

bool eval_in_expr(const ast::Expr& e) {
  using ast::Expr;
  return std::visit(
      [](const auto& raw) -> bool {
        const auto& n = ast::unbox(raw);
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, Expr::Call> || std::is_same_v<N, Expr::OptionalCall>) {
          const auto* id = n.callee->template as<Expr::Ident>();
          return (id && id->name == "eval") || eval_in_expr(*n.callee) || eval_in_exprs(n.args);
        } else if constexpr (std::is_same_v<N, Expr::New>) {
          return eval_in_expr(*n.callee) || eval_in_exprs(n.args);
        } else if constexpr (std::is_same_v<N, Expr::Seq> || std::is_same_v<N, Expr::Array>) {
          return eval_in_exprs(n.items);
        } else if constexpr (std::is_same_v<N, Expr::Unary> || std::is_same_v<N, Expr::IterArr> ||
                             std::is_same_v<N, Expr::Await> || std::is_same_v<N, Expr::Spread>) {
          return eval_in_expr(*n.expr);
        } else if constexpr (std::is_same_v<N, Expr::Binary> || std::is_same_v<N, Expr::Logical>) {
          return eval_in_expr(*n.left) || eval_in_expr(*n.right);
        } else if constexpr (std::is_same_v<N, Expr::Assign>) {
          return eval_in_expr(*n.value);
        } else if constexpr (std::is_same_v<N, Expr::Conditional>) {
          return eval_in_expr(*n.test) || eval_in_expr(*n.cons) || eval_in_expr(*n.alt);
        } else if constexpr (std::is_same_v<N, Expr::Member> || std::is_same_v<N, Expr::OptionalMember>) {
          return eval_in_expr(*n.object);
        } else if constexpr (std::is_same_v<N, Expr::Index> || std::is_same_v<N, Expr::OptionalIndex>) {
          return eval_in_expr(*n.object) || eval_in_expr(*n.index);
        } else if constexpr (std::is_same_v<N, Expr::AssignMember>) {
          return eval_in_expr(*n.object) || eval_in_expr(*n.value);
        } else if constexpr (std::is_same_v<N, Expr::AssignIndex>) {
          return eval_in_expr(*n.object) || eval_in_expr(*n.index) || eval_in_expr(*n.value);
        } else if constexpr (std::is_same_v<N, Expr::Object>) {
          for (const auto& [key, value] : n.props) {
            const auto* k = key.template as<ast::ObjKey::Computed>();
            if ((k && eval_in_expr(*k->expr)) || eval_in_expr(value)) return true;
          }
          return false;
        } else if constexpr (std::is_same_v<N, Expr::Yield>) {
          return n.arg && eval_in_expr(**n.arg);
        } else if constexpr (std::is_same_v<N, Expr::Update>) {
          return eval_in_expr(*n.target);
        } else {
          // Leaves, and functions: an eval in a nested function runs in that
          // function's scopes.
          static_assert(std::is_same_v<N, Expr::Number> || std::is_same_v<N, Expr::BigIntLit> ||
                        std::is_same_v<N, Expr::RegexLit> || std::is_same_v<N, Expr::Str> ||
                        std::is_same_v<N, Expr::Bool> || std::is_same_v<N, Expr::Null> ||
                        std::is_same_v<N, Expr::Undefined> || std::is_same_v<N, Expr::Ident> ||
                        std::is_same_v<N, Expr::Function> || std::is_same_v<N, Expr::Generator>);
          return false;
        }
      },
      e.node);
}

bool eval_in_stmt(const Stmt& s) {
  return std::visit(
      [](const auto& raw) -> bool {
        const auto& n = ast::unbox(raw);
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, Stmt::ExprStmt>) {
          return eval_in_expr(n.expr);
        } else if constexpr (std::is_same_v<N, Stmt::Labeled>) {
          return eval_in_stmt(*n.body);
        } else if constexpr (std::is_same_v<N, Stmt::VarDecl>) {
          return n.init && eval_in_expr(*n.init);
        } else if constexpr (std::is_same_v<N, Stmt::VarSeq> || std::is_same_v<N, Stmt::Block>) {
          return eval_in_stmts(n.items);
        } else if constexpr (std::is_same_v<N, Stmt::If>) {
          return eval_in_expr(n.test) || eval_in_stmt(*n.cons) || (n.alt && eval_in_stmt(**n.alt));
        } else if constexpr (std::is_same_v<N, Stmt::While> || std::is_same_v<N, Stmt::DoWhile>) {
          return eval_in_expr(n.test) || eval_in_stmt(*n.body);
        } else if constexpr (std::is_same_v<N, Stmt::For>) {
          return (n.init && eval_in_stmt(**n.init)) || (n.test && eval_in_expr(*n.test)) ||
                 (n.update && eval_in_expr(*n.update)) || eval_in_stmt(*n.body);
        } else if constexpr (std::is_same_v<N, Stmt::Export>) {
          return n.decl && eval_in_stmt(**n.decl);
        } else if constexpr (std::is_same_v<N, Stmt::Switch>) {
          if (eval_in_expr(n.disc)) return true;
          for (const auto& [test, body] : n.clauses)
            if ((test && eval_in_expr(*test)) || eval_in_stmts(body)) return true;
          return false;
        } else if constexpr (std::is_same_v<N, Stmt::Return>) {
          return n.arg && eval_in_expr(*n.arg);
        } else if constexpr (std::is_same_v<N, Stmt::Throw>) {
          return eval_in_expr(n.arg);
        } else if constexpr (std::is_same_v<N, Stmt::With>) {
          return eval_in_expr(n.object) || eval_in_stmt(*n.body);
        } else if constexpr (std::is_same_v<N, Stmt::Try>) {
          return eval_in_stmts(n.block) || (n.catch_block && eval_in_stmts(*n.catch_block)) ||
                 (n.finally_block && eval_in_stmts(*n.finally_block));
        } else {
          static_assert(std::is_same_v<N, Stmt::FunctionDecl> || std::is_same_v<N, Stmt::GeneratorDecl> ||
                        std::is_same_v<N, Stmt::Import> || std::is_same_v<N, Stmt::ExportAll> ||
                        std::is_same_v<N, Stmt::Break> || std::is_same_v<N, Stmt::Continue> ||
                        std::is_same_v<N, Stmt::Debugger> || std::is_same_v<N, Stmt::Line> ||
                        std::is_same_v<N, Stmt::Empty>);
          return false;
        }
      },
      s.node);
}

}  // namespace

namespace compile_detail {

bool holds_direct_eval(const ast::StmtList& list) { return eval_in_stmts(list); }
bool holds_direct_eval(const ast::Expr& e) { return eval_in_expr(e); }

}  // namespace compile_detail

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

void emit_var_names(Chunk& chunk, const NameList& names) {
  for (const std::string_view name : names.names()) {
    emit_variable(chunk, OpCode::LoadOrUndefined, name);
    emit_named(chunk, OpCode::Declare, name);
  }
}

void emit_lexical_names(Chunk& chunk, const NameList& names, std::span<const std::string_view> excluded) {
  for (const std::string_view name : names.names()) {
    if (std::find(excluded.begin(), excluded.end(), name) != excluded.end()) continue;
    emit_simple(chunk, OpCode::PushUndef);
    emit_named(chunk, OpCode::DeclareLet, name);
  }
}

void emit_lexical_hoist(Chunk& chunk, const ast::StmtList& stmts, std::span<const std::string_view> excluded,
                        OpCode function_op) {
  NameList names;
  collect_lexical_in_list(stmts, names, false);
  emit_lexical_names(chunk, names, excluded);
  emit_function_hoist(chunk, stmts, function_op);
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
