#pragma once
// Rewrites property reads and method calls on `super` (which the parser reads as
// the identifier "super") into reads through a target expression chosen by the
// context: a derived class's snapshot variable, its static base link, or an
// object literal's prototype.
#include <string_view>

#include "core_js/front/ast.h"

namespace core_js::super_desugar {

// The target for a dotted path: "a" gives Ident(a), "a.b.c" the member chain.
ast::Expr super_target(std::string_view path);

// super.x -> target.x, super[k] -> target[k], super.m(a) -> target.m.call(this, a),
// super[k](a) -> target[k].call(this, a), everywhere in the tree (nested
// functions included). Calls of `super` itself and assignment targets stay.
void rw(ast::Expr& e, const ast::Expr& target);
void rw_stmt(ast::Stmt& s, const ast::Expr& target);
void rewrite_super_in_expr(ast::Expr& e, std::string_view path);

// Whether rewriting any of the statements would change it.
bool mentions_super(const ast::StmtList& body);

}  // namespace core_js::super_desugar
