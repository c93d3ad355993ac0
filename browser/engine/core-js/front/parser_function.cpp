// Function parameter lists (defaults and patterns lowered into a prologue) and
// generator-aware bodies.
#include "parser_internal.h"

namespace core_js::parser {

namespace {

// if (x === undefined) x = e;
Stmt default_test(const std::string& x, Expr e) {
  Expr test = Expr::Binary{"===", ast::ident(x), Expr::Undefined{}};
  Stmt assign = Stmt::ExprStmt{Expr::Assign{x, std::move(e)}};
  return Stmt::If{std::move(test), std::move(assign), std::nullopt};
}

// t = IterArr(t);
Stmt array_conversion(const std::string& t) { return Stmt::ExprStmt{Expr::Assign{t, Expr::IterArr{ast::ident(t)}}}; }

std::string rest_entry(const std::string& name) { return std::string("\0rest:", 6) + name; }

}  // namespace

Result<ParamList> Parser::param_list() {
  ParamList out;
  if (!is_punct(")")) {
    while (true) {
      if (is_punct("{") || is_punct("[")) {
        const bool is_object = is_punct("{");
        std::string temp = pos_name("__param", pos);
        TRY(StmtList bindings, parse_pattern("var", temp, is_object));
        out.params.push_back(temp);
        if (eat_punct("=")) {
          TRY(Expr e, expression(2));
          out.prologue.push_back(default_test(temp, std::move(e)));
        }
        if (!is_object) out.prologue.push_back(array_conversion(temp));
        for (Stmt& s : bindings) out.prologue.push_back(std::move(s));
      } else if (eat_punct("...")) {
        if (is_punct("{") || is_punct("[")) {
          std::string temp = pos_name("__rest", pos);
          out.params.push_back(rest_entry(temp));
          TRY(StmtList bindings, parse_pattern("var", temp, is_punct("{")));
          for (Stmt& s : bindings) out.prologue.push_back(std::move(s));
        } else {
          TRY(std::string name, ident());
          out.params.push_back(rest_entry(name));
        }
        break;
      } else {
        TRY(std::string name, ident());
        out.params.push_back(name);
        if (eat_punct("=")) {
          TRY(Expr e, expression(0));
          out.prologue.push_back(default_test(name, std::move(e)));
        }
      }
      if (!eat_punct(",")) break;
      if (is_punct(")")) break;
    }
  }
  if (!eat_punct(")")) return fail("expected ')', found " + lexer::debug_text(peek()));
  return out;
}

Result<StmtList> Parser::generator_aware_body(bool is_generator) {
  if (!is_generator) return block_body();
  const bool saved = in_generator;
  in_generator = true;
  auto body = block_body();
  in_generator = saved;
  return body;
}

}  // namespace core_js::parser
