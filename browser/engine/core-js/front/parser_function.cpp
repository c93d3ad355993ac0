// Function parameter lists (defaults and patterns lowered into a prologue) and
// generator-aware bodies.
#include <algorithm>

#include "parser_internal.h"

namespace core_js::parser {

namespace {

// if (x === undefined) x = e;
Stmt default_test(const std::string& x, Expr e) {
  Expr test = Expr::Binary{"===", ast::ident(x), Expr::Undefined{}};
  Stmt assign = Stmt::ExprStmt{Expr::Assign{x, std::move(e)}};
  return Stmt::If{std::move(test), std::move(assign), std::nullopt};
}

// t = IterArr(t), reading `take` as IterArr does.
Stmt array_conversion(const std::string& t, std::uint32_t take) {
  return Stmt::ExprStmt{Expr::Assign{t, iter_arr(ast::ident(t), take)}};
}

std::string rest_entry(const std::string& name) { return std::string("\0rest:", 6) + name; }

bool has_duplicate(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return std::adjacent_find(names.begin(), names.end()) != names.end();
}

}  // namespace

// Whether the directive prologue that starts at token `i` has "use strict".
// A directive is a string that is a whole statement: ";", "}", the end or a line
// break follows it.
bool Parser::directive_use_strict(std::size_t i) const {
  if (!plain_use_strict) return false;
  while (i < tokens.size()) {
    const auto* s = tokens[i].as<Token::String>();
    if (!s) return false;
    const std::size_t next = i + 1;
    const bool whole = next >= tokens.size() || tokens[next].is_punct(";") || tokens[next].is_punct("}") ||
                       tokens[next].is<Token::Eof>() || (next < newline_before.size() && newline_before[next]);
    if (!whole) return false;
    if (s->value == "use strict") return true;
    i = next;
    if (i < tokens.size() && tokens[i].is_punct(";")) ++i;
  }
  return false;
}

Result<ParamList> Parser::param_list(bool unique) {
  ParamList out;
  // The bound names, and whether the list is simple (plain names only).
  std::vector<std::string> names;
  bool simple = true;
  if (!is_punct(")")) {
    while (true) {
      if (is_punct("{") || is_punct("[")) {
        const bool is_object = is_punct("{");
        std::string temp = pos_name("__param", pos);
        TRY(StmtList bindings, parse_pattern("var", temp, is_object));
        const std::uint32_t take = last_pattern_take;
        simple = false;
        for (const Stmt& b : bindings)
          for (std::string& n : declared_names(b)) names.push_back(std::move(n));
        out.params.push_back(temp);
        if (eat_punct("=")) {
          TRY(Expr e, expression(2));
          out.prologue.push_back(default_test(temp, std::move(e)));
        }
        if (!is_object) out.prologue.push_back(array_conversion(temp, take));
        for (Stmt& s : bindings) out.prologue.push_back(std::move(s));
      } else if (eat_punct("...")) {
        simple = false;
        if (is_punct("{") || is_punct("[")) {
          std::string temp = pos_name("__rest", pos);
          out.params.push_back(rest_entry(temp));
          TRY(StmtList bindings, parse_pattern("var", temp, is_punct("{")));
          for (const Stmt& b : bindings)
            for (std::string& n : declared_names(b)) names.push_back(std::move(n));
          for (Stmt& s : bindings) out.prologue.push_back(std::move(s));
        } else {
          TRY(std::string name, ident());
          names.push_back(name);
          out.params.push_back(rest_entry(name));
        }
        break;
      } else {
        TRY(std::string name, ident());
        names.push_back(name);
        out.params.push_back(name);
        if (is_punct("=")) simple = false;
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
  // Early errors of the list against its body: "use strict" needs a simple list;
  // names repeat only in a simple list of a non-strict, non-arrow, non-method function.
  const bool arrow = is_punct("=>");
  const bool strict_body = is_punct("{") ? directive_use_strict(pos + 1)
                                         : arrow && peek_at(1).is_punct("{") && directive_use_strict(pos + 2);
  if (strict_body && !simple) return fail("\"use strict\" in a function with a non-simple parameter list");
  if ((!simple || unique || arrow || strict_body) && has_duplicate(std::move(names)))
    return fail("duplicate parameter name");
  return out;
}

Result<ParamList> Parser::params_of(bool is_generator, bool unique) {
  const bool saved = yield_is_error;
  yield_is_error = is_generator;
  auto params = param_list(unique);
  yield_is_error = saved;
  return params;
}

Result<StmtList> Parser::generator_aware_body(bool is_generator, const ParamList& params) {
  const bool saved_yield_error = yield_is_error;
  yield_is_error = false;
  const bool saved_strict = strict;
  strict = strict || directive_use_strict(pos);
  const bool saved = in_generator;
  in_generator = is_generator;
  auto body = block_body();
  if (body && !strict) {
    std::vector<std::string> names = params.params;
    for (const Stmt& s : params.prologue)
      for (std::string& n : declared_names(s)) names.push_back(std::move(n));
    mark_block_functions(*body, names);
  }
  in_generator = saved;
  strict = saved_strict;
  yield_is_error = saved_yield_error;
  return body;
}

}  // namespace core_js::parser
