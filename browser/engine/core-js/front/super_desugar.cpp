/*
 * Rewrites JavaScript `super` property reads and method calls, in place in the syntax tree, into
 * plain reads and calls on an ordinary object expression. That target is built from a dotted path
 * and copied into each rewritten spot. `rw` and `rw_stmt` recurse into each other through
 * expressions, statements and function bodies, and `rw` tries the `super` forms before it descends
 * generically. A second, read-only walk with the same shape answers whether a body holds anything
 * to rewrite, so a change to one walk usually needs the same change in the other.
 */
#include "core_js/front/super_desugar.h"

#include <string>

namespace core_js::super_desugar {

using ast::Expr;
using ast::Stmt;

namespace {

// The tree holds `super` as an ordinary identifier node, so the name is the only thing to test.
// Any other node kind gives false.
bool is_super(const Expr& e) {
  const auto* id = e.as<Expr::Ident>();
  return id && id->name == "super";
}

// Also serves call arguments and array items. `target` is only read, so one object can serve the
// whole walk, but it must not live inside the tree being rewritten.
void rw_list(std::vector<Expr>& list, const Expr& target) {
  for (Expr& e : list) rw(e, target);
}

void rw_body(ast::StmtList& body, const Expr& target) {
  for (Stmt& s : body) rw_stmt(s, target);
}

// `this` followed by the arguments, for target.m.call(this, ...).
std::vector<Expr> this_and(std::vector<Expr> args) {
  // A call through `.call` takes the receiver first, so the arguments shift by one: `(a, b)`
  // becomes `(this, a, b)`, and an empty list becomes just `(this)`.
  std::vector<Expr> out;
  out.reserve(args.size() + 1);
  out.push_back(ast::ident("this"));
  for (Expr& a : args) out.push_back(std::move(a));
  return out;
}

// Replacements of the four super forms; false when `e` is none of them.
bool rewrite_form(Expr& e, const Expr& target) {
  // True means `e` is finished, including its index and arguments, so the caller must not descend
  // again. The index is rewritten before the object is replaced: with target `A.prototype`,
  // `super[super.k]` becomes `A.prototype[A.prototype.k]`.
  if (auto* ix = e.as<Expr::Index>(); ix && is_super(*ix->object)) {
    rw(*ix->index, target);
    ix->object = target;
    return true;
  }
  if (auto* m = e.as<Expr::Member>(); m && is_super(*m->object)) {
    // Only the object changes; the property name stays. `target` is const, so it is copied here
    // and remains usable for the next match.
    m->object = target;
    return true;
  }
  // The call forms must be recognised at the call node. If the walk went straight to the callee,
  // `super.m(x)` would become `A.prototype.m(x)` and run with the prototype as `this` instead of
  // the current receiver.
  auto* call = e.as<Expr::Call>();
  if (!call) return false;
  if (auto* ix = call->callee->as<Expr::Index>(); ix && is_super(*ix->object)) {
    rw(*ix->index, target);
    rw_list(call->args, target);
    // The callee is built from copies while the old call is still intact, because `call` and `ix`
    // point into `e` and dangle once `e` is assigned. With target `T`, `super[k](x)` becomes
    // `T[k].call(this, x)`.
    Expr fn = Expr::Member{Expr::Index{target, *ix->index}, "call"};
    e = Expr::Call{std::move(fn), this_and(std::move(call->args))};
    return true;
  }
  if (auto* m = call->callee->as<Expr::Member>(); m && is_super(*m->object)) {
    // Arguments are rewritten before they are moved into the new node, as the caller stops after a
    // match. So `super.a(super.b)` becomes `T.a.call(this, T.b)`.
    rw_list(call->args, target);
    Expr fn = Expr::Member{Expr::Member{target, m->property}, "call"};
    e = Expr::Call{std::move(fn), this_and(std::move(call->args))};
    return true;
  }
  // A direct `super(...)` call ends up here, since its callee is the bare identifier and neither a
  // member nor an index read. It keeps its `super` callee, while its arguments are still walked by
  // `rw`.
  return false;
}

}  // namespace

// Builds a left-nested member chain, so `A.prototype` becomes the member `prototype` of identifier
// `A`. A path without a dot yields a single identifier, because `substr` with `npos` takes the
// whole string.
Expr super_target(std::string_view path) {
  std::size_t dot = path.find('.');
  Expr e = ast::ident(std::string(path.substr(0, dot)));
  while (dot != std::string_view::npos) {
    const std::size_t next = path.find('.', dot + 1);
    // For `a.b.c` the first pass has dot 1 and next 3, so the length is 3 - 1 - 1 = 1, giving `b`.
    // On the last segment `npos` is passed on as the length and takes the rest.
    e = Expr::Member{std::move(e), std::string(path.substr(dot + 1, next == std::string_view::npos ? next : next - dot - 1))};
    dot = next;
  }
  return e;
}

// Rewrites one expression and everything it reaches below it. The `super` forms go first, so the
// generic branches only see nodes that are not themselves a match.
void rw(Expr& e, const Expr& target) {
  if (rewrite_form(e, target)) return;
  std::visit(
      [&](auto& raw) {
        // `T` is decayed because `v` is a reference; without that no `is_same_v` test would match.
        // There is no final else, so a node kind without a branch compiles and is silently left
        // alone.
        auto& v = ast::unbox(raw);
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Expr::Seq> || std::is_same_v<T, Expr::Array>) {
          rw_list(v.items, target);
        } else if constexpr (std::is_same_v<T, Expr::Unary> || std::is_same_v<T, Expr::IterArr> ||
                             std::is_same_v<T, Expr::Await> || std::is_same_v<T, Expr::Spread>) {
          rw(*v.expr, target);
        } else if constexpr (std::is_same_v<T, Expr::Assign>) {
          rw(*v.value, target);
        } else if constexpr (std::is_same_v<T, Expr::Update>) {
          // The operand is an expression of its own, so `super.n++` becomes `T.n++` through the
          // member form.
          rw(*v.target, target);
        } else if constexpr (std::is_same_v<T, Expr::Member> || std::is_same_v<T, Expr::OptionalMember>) {
          // Reached when the object is not `super` itself, as in `super.a.b`: the recursion turns
          // the inner read into `T.a`, giving `T.a.b`.
          rw(*v.object, target);
        } else if constexpr (std::is_same_v<T, Expr::Binary> || std::is_same_v<T, Expr::Logical>) {
          rw(*v.left, target);
          rw(*v.right, target);
        } else if constexpr (std::is_same_v<T, Expr::AssignMember>) {
          rw(*v.object, target);
          rw(*v.value, target);
        } else if constexpr (std::is_same_v<T, Expr::Conditional>) {
          rw(*v.test, target);
          rw(*v.cons, target);
          rw(*v.alt, target);
        } else if constexpr (std::is_same_v<T, Expr::AssignIndex>) {
          rw(*v.object, target);
          rw(*v.index, target);
          rw(*v.value, target);
        } else if constexpr (std::is_same_v<T, Expr::Call> || std::is_same_v<T, Expr::New> ||
                             std::is_same_v<T, Expr::OptionalCall>) {
          // `super.a.b(x)` takes this branch and becomes `T.a.b(x)` without `.call`, since its
          // receiver is the value of `super.a` and not `this`.
          rw(*v.callee, target);
          rw_list(v.args, target);
        } else if constexpr (std::is_same_v<T, Expr::Index> || std::is_same_v<T, Expr::OptionalIndex>) {
          rw(*v.object, target);
          rw(*v.index, target);
        } else if constexpr (std::is_same_v<T, Expr::Object>) {
          for (auto& [key, value] : v.props) {
            // Only computed keys carry an expression. The `template` keyword is required because
            // the type of `key` depends on the generic lambda's parameter.
            if (auto* c = key.template as<ast::ObjKey::Computed>()) rw(*c->expr, target);
            rw(value, target);
          }
        } else if constexpr (std::is_same_v<T, Expr::Function> || std::is_same_v<T, Expr::Generator>) {
          // Nested function bodies are entered too and get the same target as the code around
          // them.
          rw_body(v.body, target);
        } else if constexpr (std::is_same_v<T, Expr::Yield>) {
          if (v.arg) rw(**v.arg, target);
        }
      },
      e.node);
}

// Statement half of the walk. Visiting order within a statement does not affect the result, since
// each rewrite depends only on its own node and the unchanging target.
void rw_stmt(Stmt& s, const Expr& target) {
  std::visit(
      [&](auto& raw) {
        auto& v = ast::unbox(raw);
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Stmt::Labeled>) {
          rw_stmt(*v.body, target);
        } else if constexpr (std::is_same_v<T, Stmt::VarDecl>) {
          if (v.init) rw(*v.init, target);
        } else if constexpr (std::is_same_v<T, Stmt::VarSeq> || std::is_same_v<T, Stmt::Block>) {
          rw_body(v.items, target);
        } else if constexpr (std::is_same_v<T, Stmt::ExprStmt>) {
          rw(v.expr, target);
        } else if constexpr (std::is_same_v<T, Stmt::Throw>) {
          rw(v.arg, target);
        } else if constexpr (std::is_same_v<T, Stmt::Return>) {
          if (v.arg) rw(*v.arg, target);
        } else if constexpr (std::is_same_v<T, Stmt::If>) {
          rw(v.test, target);
          rw_stmt(*v.cons, target);
          if (v.alt) rw_stmt(**v.alt, target);
        } else if constexpr (std::is_same_v<T, Stmt::While>) {
          rw(v.test, target);
          rw_stmt(*v.body, target);
        } else if constexpr (std::is_same_v<T, Stmt::DoWhile>) {
          rw(v.test, target);
          rw_stmt(*v.body, target);
        } else if constexpr (std::is_same_v<T, Stmt::For>) {
          // The initialiser is a statement, not an expression, so that it can hold a declaration.
          // All three header parts may be absent, as in `for (;;)`.
          if (v.init) rw_stmt(**v.init, target);
          if (v.test) rw(*v.test, target);
          if (v.update) rw(*v.update, target);
          rw_stmt(*v.body, target);
        } else if constexpr (std::is_same_v<T, Stmt::FunctionDecl> || std::is_same_v<T, Stmt::GeneratorDecl>) {
          rw_body(v.body, target);
        } else if constexpr (std::is_same_v<T, Stmt::Export>) {
          if (v.decl) rw_stmt(**v.decl, target);
        } else if constexpr (std::is_same_v<T, Stmt::Switch>) {
          rw(v.disc, target);
          for (auto& [test, body] : v.clauses) {
            // A clause may have no test, as `default` does, but its body still has to be walked.
            if (test) rw(*test, target);
            rw_body(body, target);
          }
        } else if constexpr (std::is_same_v<T, Stmt::With>) {
          rw(v.object, target);
          rw_stmt(*v.body, target);
        } else if constexpr (std::is_same_v<T, Stmt::Try>) {
          rw_body(v.block, target);
          if (v.catch_block) rw_body(*v.catch_block, target);
          if (v.finally_block) rw_body(*v.finally_block, target);
        }
      },
      s.node);
}

// The temporary target lives until the end of the full expression, so the reference passed down
// stays valid for the whole walk.
void rewrite_super_in_expr(Expr& e, std::string_view path) { rw(e, super_target(path)); }

namespace {

// Declared ahead because statements, bodies and expressions call each other in a cycle.
bool expr_mentions(const Expr& e);

bool body_mentions(const ast::StmtList& body);

// Mirrors `rw_stmt` branch by branch without changing the tree, and stops at the first hit.
bool stmt_mentions(const Stmt& s) {
  return std::visit(
      [&](const auto& raw) -> bool {
        const auto& v = ast::unbox(raw);
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Stmt::Labeled>) {
          return stmt_mentions(*v.body);
        } else if constexpr (std::is_same_v<T, Stmt::VarDecl>) {
          return v.init && expr_mentions(*v.init);
        } else if constexpr (std::is_same_v<T, Stmt::VarSeq> || std::is_same_v<T, Stmt::Block>) {
          return body_mentions(v.items);
        } else if constexpr (std::is_same_v<T, Stmt::ExprStmt>) {
          return expr_mentions(v.expr);
        } else if constexpr (std::is_same_v<T, Stmt::Throw>) {
          return expr_mentions(v.arg);
        } else if constexpr (std::is_same_v<T, Stmt::Return>) {
          return v.arg && expr_mentions(*v.arg);
        } else if constexpr (std::is_same_v<T, Stmt::If>) {
          return expr_mentions(v.test) || stmt_mentions(*v.cons) || (v.alt && stmt_mentions(**v.alt));
        } else if constexpr (std::is_same_v<T, Stmt::While> || std::is_same_v<T, Stmt::DoWhile>) {
          return expr_mentions(v.test) || stmt_mentions(*v.body);
        } else if constexpr (std::is_same_v<T, Stmt::For>) {
          return (v.init && stmt_mentions(**v.init)) || (v.test && expr_mentions(*v.test)) ||
                 (v.update && expr_mentions(*v.update)) || stmt_mentions(*v.body);
        } else if constexpr (std::is_same_v<T, Stmt::FunctionDecl> || std::is_same_v<T, Stmt::GeneratorDecl>) {
          return body_mentions(v.body);
        } else if constexpr (std::is_same_v<T, Stmt::Export>) {
          return v.decl && stmt_mentions(**v.decl);
        } else if constexpr (std::is_same_v<T, Stmt::Switch>) {
          if (expr_mentions(v.disc)) return true;
          for (const auto& [test, body] : v.clauses) {
            if ((test && expr_mentions(*test)) || body_mentions(body)) return true;
          }
          return false;
        } else if constexpr (std::is_same_v<T, Stmt::With>) {
          return expr_mentions(v.object) || stmt_mentions(*v.body);
        } else if constexpr (std::is_same_v<T, Stmt::Try>) {
          return body_mentions(v.block) || (v.catch_block && body_mentions(*v.catch_block)) ||
                 (v.finally_block && body_mentions(*v.finally_block));
        } else {
          // Unlike the rewriting walk, this one must return a value, so statement kinds without a
          // branch count as holding no match.
          return false;
        }
      },
      s.node);
}

// An empty body gives false.
bool body_mentions(const ast::StmtList& body) {
  for (const Stmt& s : body) {
    if (stmt_mentions(s)) return true;
  }
  return false;
}

bool list_mentions(const std::vector<Expr>& list) {
  for (const Expr& e : list) {
    if (expr_mentions(e)) return true;
  }
  return false;
}

// Whether `rw` would rewrite something in `e`: every rewritten form contains a
// member or index read whose object is `super`, and `rw` reaches every
// sub-expression, so that is the whole test.
bool expr_mentions(const Expr& e) {
  return std::visit(
      [&](const auto& raw) -> bool {
        const auto& v = ast::unbox(raw);
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Expr::Seq> || std::is_same_v<T, Expr::Array>) {
          return list_mentions(v.items);
        } else if constexpr (std::is_same_v<T, Expr::Unary> || std::is_same_v<T, Expr::IterArr> ||
                             std::is_same_v<T, Expr::Await> || std::is_same_v<T, Expr::Spread>) {
          return expr_mentions(*v.expr);
        } else if constexpr (std::is_same_v<T, Expr::Assign>) {
          return expr_mentions(*v.value);
        } else if constexpr (std::is_same_v<T, Expr::Update>) {
          return expr_mentions(*v.target);
        } else if constexpr (std::is_same_v<T, Expr::Member>) {
          // The direct test is needed because the recursion alone would see only a bare identifier
          // and report false.
          return is_super(*v.object) || expr_mentions(*v.object);
        } else if constexpr (std::is_same_v<T, Expr::OptionalMember>) {
          // No `super` test here, matching `rewrite_form`, which does not match optional reads
          // either.
          return expr_mentions(*v.object);
        } else if constexpr (std::is_same_v<T, Expr::Binary> || std::is_same_v<T, Expr::Logical>) {
          return expr_mentions(*v.left) || expr_mentions(*v.right);
        } else if constexpr (std::is_same_v<T, Expr::AssignMember>) {
          return expr_mentions(*v.object) || expr_mentions(*v.value);
        } else if constexpr (std::is_same_v<T, Expr::Conditional>) {
          return expr_mentions(*v.test) || expr_mentions(*v.cons) || expr_mentions(*v.alt);
        } else if constexpr (std::is_same_v<T, Expr::AssignIndex>) {
          return expr_mentions(*v.object) || expr_mentions(*v.index) || expr_mentions(*v.value);
        } else if constexpr (std::is_same_v<T, Expr::Call> || std::is_same_v<T, Expr::New> ||
                             std::is_same_v<T, Expr::OptionalCall>) {
          // Call forms need no test of their own: the callee of `super.m(x)` is a member read on
          // `super`, which the recursion finds. A direct `super(x)` gives false unless an argument
          // matches.
          return expr_mentions(*v.callee) || list_mentions(v.args);
        } else if constexpr (std::is_same_v<T, Expr::Index>) {
          return is_super(*v.object) || expr_mentions(*v.object) || expr_mentions(*v.index);
        } else if constexpr (std::is_same_v<T, Expr::OptionalIndex>) {
          return expr_mentions(*v.object) || expr_mentions(*v.index);
        } else if constexpr (std::is_same_v<T, Expr::Object>) {
          for (const auto& [key, value] : v.props) {
            const auto* c = key.template as<ast::ObjKey::Computed>();
            if ((c && expr_mentions(*c->expr)) || expr_mentions(value)) return true;
          }
          return false;
        } else if constexpr (std::is_same_v<T, Expr::Function> || std::is_same_v<T, Expr::Generator>) {
          return body_mentions(v.body);
        } else if constexpr (std::is_same_v<T, Expr::Yield>) {
          return v.arg && expr_mentions(**v.arg);
        } else {
          // Identifiers land here, including a bare `super`, which `rw` leaves unchanged as well.
          return false;
        }
      },
      e.node);
}

}  // namespace

// Public entry to the read-only walk. True means that running `rw_stmt` over the same statements
// would change at least one node.
bool mentions_super(const ast::StmtList& body) { return body_mentions(body); }

}  // namespace core_js::super_desugar
