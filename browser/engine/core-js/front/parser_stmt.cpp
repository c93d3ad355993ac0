// The statement parser, declarations and the for-of / for-in lowering.
#include "parser_internal.h"

namespace core_js::parser {

Result<Stmt> Parser::nested_statement() {
  TRY_VOID(enter());
  DepthGuard guard(*this);
  return statement();
}

// The body of if, else, a loop, with or a label: a statement, never a lexical
// declaration (let, const, class, async functions and generators); a function
// declaration only in if and label bodies (outside strict code, as browsers take it).
Result<Stmt> Parser::body_statement(bool function_allowed) {
  const Token& t = peek();
  const Token& next = peek_at(1);
  const bool next_on_same_line = pos + 1 >= newline_before.size() || !newline_before[pos + 1];
  bool declaration = t.is_keyword("const") || t.is_keyword("class");
  // `let [` starts no expression statement; `let x` on one line is a declaration.
  if (t.is_keyword("let"))
    declaration = next.is_punct("[") || (next_on_same_line && (next.is<Token::Identifier>() || next.is_punct("{")));
  if (t.is_keyword("async") && next.is_keyword("function") && next_on_same_line) declaration = true;
  if (t.is_keyword("function")) declaration = !function_allowed || next.is_punct("*");
  if (declaration) return fail("a declaration is not allowed as the body of a statement: " + lexer::debug_text(t));
  // `let` then a line break: the identifier `let` as a statement of its own.
  if (t.is_keyword("let") && !next_on_same_line && next.is<Token::Identifier>()) {
    ++pos;
    return Stmt::ExprStmt{ast::ident("let")};
  }
  return nested_statement();
}

Result<Stmt> Parser::expression_statement() {
  TRY(Expr e, expression_seq());
  TRY_VOID(end_statement());
  return Stmt::ExprStmt{std::move(e)};
}

Result<Stmt> Parser::statement() {
  const Token& t = peek();
  if (const auto* id = t.as<Token::Identifier>()) {
    const Token& next = peek_at(1);
    if (id->text == "debugger" && !is_one_char_punct(next, {"(", ".", "=", "["})) {
      ++pos;
      TRY_VOID(end_statement());
      return Stmt::Debugger{};
    }
    if (id->text == "with" && next.is_punct("(")) return with_statement();
    if (next.is_punct(":")) return labeled_statement();
    return expression_statement();
  }
  if (t.is_punct("{")) return block_statement();
  if (t.is_punct(";")) {
    ++pos;
    return Stmt::Empty{};
  }
  const auto* kw = t.as<Token::Keyword>();
  if (!kw) return expression_statement();
  const std::string_view k = kw->text;
  if (text_is(k, "var") || text_is(k, "const")) return declaration_statement();
  if (text_is(k, "let")) {
    const Token& next = peek_at(1);
    const bool binding = next.is<Token::Identifier>() || next.is_keyword("undefined") || next.is_punct("[") ||
                         (next.is_punct("{") && brace_group_followed_by_eq(pos + 1));
    if (binding) return declaration_statement();
    ++pos;
    TRY_VOID(end_statement());
    return Stmt::ExprStmt{ast::ident("let")};
  }
  if (text_is(k, "if")) return if_statement();
  if (text_is(k, "while")) return while_statement();
  if (text_is(k, "do")) return do_statement();
  if (text_is(k, "for")) return for_statement();
  if (text_is(k, "try")) return try_statement();
  if (text_is(k, "switch")) return switch_statement();
  if (text_is(k, "class")) return class_declaration();
  if (text_is(k, "function")) return function_declaration(false);
  if (text_is(k, "async") && peek_at(1).is_keyword("function")) {
    ++pos;
    return function_declaration(true);
  }
  if (text_is(k, "throw")) return throw_statement();
  if (text_is(k, "return")) return return_statement();
  if (text_is(k, "break") || text_is(k, "continue")) return jump_statement(text_is(k, "break"));
  if (text_is(k, "import") && !is_one_char_punct(peek_at(1), {".", "("})) return import_decl();
  if (text_is(k, "export")) return export_decl();
  return expression_statement();
}

Result<Stmt> Parser::declaration_statement() {
  TRY(Stmt s, var_decl());
  TRY_VOID(end_statement());
  return s;
}

Result<Stmt> Parser::block_statement() {
  TRY_VOID(enter());
  DepthGuard guard(*this);
  ++pos;
  TRY(StmtList items, block_body());
  return Stmt::Block{std::move(items)};
}

Result<Stmt> Parser::with_statement() {
  if (strict) return fail("strict mode code may not include a with statement");
  ++pos;
  TRY_VOID(expect_punct('('));
  TRY(Expr object, expression_seq());
  TRY_VOID(expect_punct(')'));
  TRY(Stmt body, body_statement(false));
  return Stmt::With{std::move(object), std::move(body)};
}

Result<Stmt> Parser::labeled_statement() {
  std::string label(peek().as<Token::Identifier>()->text);
  if (is_reserved_word(label)) return fail("Keyword must not contain escaped characters");
  ++pos;
  TRY_VOID(expect_punct(':'));
  TRY(Stmt body, body_statement(true));
  return Stmt::Labeled{std::move(label), std::move(body)};
}

Result<Stmt> Parser::if_statement() {
  ++pos;
  TRY_VOID(expect_punct('('));
  TRY(Expr test, expression_seq());
  TRY_VOID(expect_punct(')'));
  TRY(Stmt cons, body_statement(true));
  std::optional<ast::Box<Stmt>> alt;
  if (is_keyword("else")) {
    ++pos;
    TRY(Stmt a, body_statement(true));
    alt = std::move(a);
  }
  return Stmt::If{std::move(test), std::move(cons), std::move(alt)};
}

Result<Stmt> Parser::while_statement() {
  ++pos;
  TRY_VOID(expect_punct('('));
  TRY(Expr test, expression_seq());
  TRY_VOID(expect_punct(')'));
  TRY(Stmt body, body_statement(false));
  return Stmt::While{std::move(test), std::move(body)};
}

Result<Stmt> Parser::do_statement() {
  ++pos;
  TRY(Stmt body, body_statement(false));
  if (!is_keyword("while")) return fail("expected 'while' after do-body");
  ++pos;
  TRY_VOID(expect_punct('('));
  TRY(Expr test, expression_seq());
  TRY_VOID(expect_punct(')'));
  eat_punct(";");
  return Stmt::DoWhile{std::move(body), std::move(test)};
}

Result<Stmt> Parser::throw_statement() {
  ++pos;
  TRY(Expr arg, expression_seq());
  TRY_VOID(end_statement());
  return Stmt::Throw{std::move(arg)};
}

Result<Stmt> Parser::return_statement() {
  ++pos;
  std::optional<Expr> arg;
  const Token& cur = peek();
  const bool newline = pos < newline_before.size() && newline_before[pos];
  if (!cur.is<Token::Eof>() && !cur.is_punct(";") && !cur.is_punct("}") && !newline) {
    TRY(Expr e, expression_seq());
    arg = std::move(e);
  }
  TRY_VOID(end_statement());
  return Stmt::Return{std::move(arg)};
}

Result<Stmt> Parser::jump_statement(bool is_break) {
  ++pos;
  std::optional<std::string> label;
  const bool newline = pos < newline_before.size() && newline_before[pos];
  if (const auto* id = peek().as<Token::Identifier>(); id && !newline) {
    label = id->text;
    ++pos;
  }
  TRY_VOID(end_statement());
  if (is_break) return Stmt::Break{std::move(label)};
  return Stmt::Continue{std::move(label)};
}

Result<Stmt> Parser::var_decl() {
  const Token& t = peek();
  ++pos;
  const auto* kw = t.as<Token::Keyword>();
  if (!kw) return fail("expected declaration keyword, got " + lexer::debug_text(t));
  const std::string kind(kw->text);
  StmtList list;
  while (true) {
    if (is_punct("[") || is_punct("{")) {
      const bool is_object = is_punct("{");
      std::string temp = pos_name("__destr", pos);
      TRY(StmtList bindings, parse_pattern(kind, temp, is_object));
      const std::uint32_t take = last_pattern_take;
      if (!is_punct("=")) return fail("expected '=', found " + lexer::debug_text(peek()));
      ++pos;
      TRY(Expr init, expression(2));
      if (!is_object) init = iter_arr(std::move(init), take);
      list.push_back(Stmt::VarDecl{kind, std::move(temp), std::move(init)});
      for (Stmt& s : bindings) list.push_back(std::move(s));
    } else {
      TRY(std::string name, ident());
      if (name == "let" && kind != "var") return fail("let is disallowed as a lexically bound name");
      std::optional<Expr> init;
      if (eat_punct("=")) {
        TRY(Expr e, expression(2));
        init = std::move(e);
      }
      list.push_back(Stmt::VarDecl{kind, std::move(name), std::move(init)});
    }
    if (!eat_punct(",")) break;
  }
  if (list.size() == 1) return std::move(list[0]);
  return Stmt::VarSeq{std::move(list)};
}

Result<Stmt> Parser::for_statement() {
  ++pos;  // for
  bool is_await = false;
  if (is_keyword("await")) {
    ++pos;
    is_await = true;
  }
  TRY_VOID(expect_punct('('));
  const std::size_t restart = pos;
  std::optional<std::string> kind;
  // In sloppy code `for (let in o)` assigns to a variable named let.
  const bool let_is_name = is_keyword("let") && !strict && peek_at(1).is_keyword("in");
  if ((is_keyword("let") && !let_is_name) || is_keyword("const") || is_keyword("var")) {
    kind = peek().as<Token::Keyword>()->text;
    ++pos;
  }
  if (!kind) {
    // A head without a declaration assigns each key or value to an existing
    // target: a name, a member, an element or a destructuring pattern.
    if (std::optional<Result<Stmt>> loop = for_each_assigning(is_await)) return std::move(*loop);
    pos = restart;
  }
  if ((is_punct("[") || is_punct("{")) && pattern_followed_by_of_or_in()) {
    std::string element = pos_name("__fe_el", pos);
    TRY(StmtList bindings, parse_pattern(kind.value_or("var"), element, is_punct("{")));
    const bool is_of = peek().is_word("of");
    ++pos;
    TRY(Expr right, expression_seq());
    TRY_VOID(expect_punct(')'));
    TRY(Stmt body, body_statement(false));
    return desugar_for_each_pattern(pos, std::move(element), std::move(bindings), std::move(right), is_of, is_await,
                                    std::move(body));
  }
  const Token& var = peek();
  const Token& word = peek_at(1);
  const bool sloppy_yield = var.is_keyword("yield") && !strict && !in_generator;
  if ((var.is<Token::Identifier>() || var.is_keyword("undefined") || sloppy_yield) &&
      (word.is_word("of") || word.is_word("in"))) {
    TRY(std::string name, ident());
    const bool is_of = peek().is_word("of");
    ++pos;
    TRY(Expr right, expression_seq());
    TRY_VOID(expect_punct(')'));
    TRY(Stmt body, body_statement(false));
    return desugar_for_each(pos, kind.value_or("var"), std::move(name), std::move(right), is_of, is_await,
                            std::move(body));
  }
  pos = restart;
  std::optional<ast::Box<Stmt>> init;
  if (is_keyword("let") || is_keyword("const") || is_keyword("var")) {
    TRY(Stmt s, var_decl());
    init = std::move(s);
  } else if (!is_punct(";")) {
    TRY(Expr e, expression_seq());
    init = Stmt{Stmt::ExprStmt{std::move(e)}};
  }
  TRY_VOID(expect_punct(';'));
  std::optional<Expr> test;
  if (!is_punct(";")) {
    TRY(Expr e, expression_seq());
    test = std::move(e);
  }
  TRY_VOID(expect_punct(';'));
  std::optional<Expr> update;
  if (!is_punct(")")) {
    TRY(Expr e, expression_seq());
    update = std::move(e);
  }
  TRY_VOID(expect_punct(')'));
  TRY(Stmt body, body_statement(false));
  return Stmt::For{std::move(init), std::move(test), std::move(update), std::move(body)};
}

Result<Stmt> Parser::switch_statement() {
  TRY_VOID(enter());
  DepthGuard guard(*this);
  ++pos;
  TRY_VOID(expect_punct('('));
  TRY(Expr disc, expression_seq());
  TRY_VOID(expect_punct(')'));
  TRY_VOID(expect_punct('{'));
  std::vector<std::pair<std::optional<Expr>, StmtList>> clauses;
  while (!is_punct("}") && !peek().is<Token::Eof>()) {
    std::optional<Expr> test;
    if (is_keyword("case")) {
      ++pos;
      TRY(Expr e, expression_seq());
      test = std::move(e);
      TRY_VOID(expect_punct(':'));
    } else if (is_keyword("default")) {
      ++pos;
      TRY_VOID(expect_punct(':'));
    } else {
      return fail("expected 'case' or 'default' in switch, found " + lexer::debug_text(peek()));
    }
    StmtList body;
    while (!is_keyword("case") && !is_keyword("default") && !is_punct("}") && !peek().is<Token::Eof>()) {
      if (eat_punct(";")) continue;
      TRY(Stmt s, statement());
      body.push_back(std::move(s));
    }
    clauses.emplace_back(std::move(test), std::move(body));
  }
  TRY_VOID(expect_punct('}'));
  return Stmt::Switch{std::move(disc), std::move(clauses)};
}

Result<Stmt> Parser::try_statement() {
  TRY_VOID(enter());
  DepthGuard guard(*this);
  ++pos;
  TRY_VOID(expect_punct('{'));
  TRY(StmtList block, block_body());
  std::optional<std::string> param;
  std::optional<StmtList> catch_block, finally_block;
  if (is_keyword("catch")) {
    ++pos;
    // A pattern parameter catches into a temporary; its bindings are let
    // declarations at the top of the catch block, so that the block's own
    // declarations of the same names are early errors, as they are for the
    // parameter's names.
    StmtList bindings;
    if (eat_punct("(")) {
      if (is_punct("[") || is_punct("{")) {
        const bool is_object = is_punct("{");
        std::string temp = pos_name("__catch", pos);
        TRY(StmtList b, parse_pattern("let", temp, is_object));
        if (!is_object)
          bindings.push_back(Stmt::ExprStmt{Expr::Assign{temp, iter_arr(ast::ident(temp), last_pattern_take)}});
        for (Stmt& st : b) bindings.push_back(std::move(st));
        param = std::move(temp);
      } else {
        TRY(std::string name, ident());
        if (strict && (name == "eval" || name == "arguments"))
          return fail("unexpected eval or arguments in strict mode");
        param = std::move(name);
      }
      TRY_VOID(expect_punct(')'));
    }
    TRY_VOID(expect_punct('{'));
    TRY(StmtList c, block_body());
    catch_block = with_prologue(std::move(bindings), std::move(c));
  }
  if (is_keyword("finally")) {
    ++pos;
    TRY_VOID(expect_punct('{'));
    TRY(StmtList f, block_body());
    finally_block = std::move(f);
  }
  if (!catch_block && !finally_block) return fail("try must be followed by catch or finally");
  return Stmt::Try{std::move(block), std::move(param), std::move(catch_block), std::move(finally_block)};
}

Result<Stmt> Parser::function_declaration(bool is_async, std::string_view anonymous_name) {
  TRY_VOID(enter());
  DepthGuard guard(*this);
  ++pos;  // function
  const bool is_generator = eat_punct("*");
  std::string name(anonymous_name);
  if (anonymous_name.empty() || !is_punct("(")) {
    TRY(std::string given, ident());
    name = std::move(given);
  }
  TRY_VOID(expect_punct('('));
  TRY(ParamList params, params_of(is_generator));
  TRY_VOID(expect_punct('{'));
  TRY(StmtList body, generator_aware_body(is_generator, params));
  body = with_prologue(std::move(params.prologue), std::move(body), is_generator);
  if (is_generator) return Stmt::GeneratorDecl{std::move(name), std::move(params.params), std::move(body), is_async};
  return Stmt::FunctionDecl{std::move(name), std::move(params.params), std::move(body), is_async};
}

std::string Parser::fe_suffix(std::size_t n) {
  if (n != fe_last_end) {
    fe_last_end = n;
    fe_same_end = 0;
    return "";
  }
  ++fe_same_end;
  return "_" + std::to_string(fe_same_end);
}

namespace {

// The names of a for-await loop's iterator and step result.
std::string await_iterator(const std::string& array) { return array + "_ai"; }
std::string await_step(const std::string& array) { return array + "_as"; }

// for await (... of S) over an async iterable (one with a Symbol.asyncIterator
// method), one awaited next() per step; any other value has its items spread
// first, and each step takes the turns of an awaited next() of a wrapped sync
// iterator (two for an item and two for the end):
// { var A0 = S; var I = A0 != null && A0[Symbol.asyncIterator] ? A0[Symbol.asyncIterator]() : null;
//   var A = I ? null : [...A0];
//   for (var X = 0; ; X++) { var R = I ? await I.next() : null;
//     if (I ? R.done : X >= A.length && (await await null, true)) break;
//     per-iteration (the element is I ? R.value : await await A[X]) } }
Stmt for_await_loop(const std::string& array, const std::string& counter, Expr right, StmtList per_iteration_head,
                    Stmt body) {
  const std::string source = array + "_src", it = await_iterator(array), step = await_step(array);
  auto async_method = [&] { return Expr{Expr::Index{ast::ident(source), Expr::Member{ast::ident("Symbol"), "asyncIterator"}}}; };
  Expr has_method = Expr::Logical{"&&", Expr::Binary{"!=", ast::ident(source), Expr::Null{}}, async_method()};
  Expr iterator = Expr::Conditional{std::move(has_method), Expr::Call{async_method(), {}}, Expr::Null{}};
  Expr items = Expr::Conditional{ast::ident(it), Expr::Null{}, Expr::Array{{Expr::Spread{ast::ident(source)}}}};
  Expr next = Expr::Conditional{ast::ident(it), Expr::Await{Expr::Call{Expr::Member{ast::ident(it), "next"}, {}}},
                                Expr::Null{}};
  Expr at_end = Expr::Binary{">=", ast::ident(counter), Expr::Member{ast::ident(array), "length"}};
  Expr end_turn = Expr::Seq{{Expr{Expr::Await{Expr{Expr::Await{Expr::Null{}}}}}, Expr{Expr::Bool{true}}}};
  Expr finished = Expr::Conditional{ast::ident(it), Expr::Member{ast::ident(step), "done"},
                                    Expr::Logical{"&&", std::move(at_end), std::move(end_turn)}};
  StmtList iteration;
  iteration.push_back(Stmt::VarDecl{"var", step, std::move(next)});
  iteration.push_back(Stmt::If{std::move(finished), Stmt{Stmt::Break{std::nullopt}}, std::nullopt});
  for (Stmt& s : per_iteration_head) iteration.push_back(std::move(s));
  iteration.push_back(std::move(body));
  Stmt loop = Stmt::For{
      Stmt{Stmt::VarDecl{"var", counter, ast::number(0)}},
      std::nullopt,
      Expr{Expr::Update{"++", false, ast::ident(counter)}},
      Stmt{Stmt::Block{std::move(iteration)}},
  };
  StmtList block;
  block.push_back(Stmt::VarDecl{"var", source, std::move(right)});
  block.push_back(Stmt::VarDecl{"var", it, std::move(iterator)});
  block.push_back(Stmt::VarDecl{"var", array, std::move(items)});
  block.push_back(std::move(loop));
  return Stmt::Block{std::move(block)};
}

Expr call_of(const char* name, std::vector<Expr> args) { return Expr::Call{ast::ident(name), std::move(args)}; }

// for (... of S) drives S's iterator one step per turn and closes it when the
// loop is left early. __forof_open gives a plain array whose @@iterator is the
// built-in one back as it is, to be read in place through A at index N, its
// length read at each step as the array iterator reads it; for any other
// iterable it gives the iteration record R of its iterator (A is then R[4], an
// empty array), stepped through __forof_step, which answers R itself once done.
// D is set when the loop ran to its end; V is the value of the step. The
// element is read at the head of the body, after the test, so that the test
// writes nothing on the array's path (the tiers leave a loop at its test only
// before any write of the iteration):
// { var S' = S, R = __forof_open(S'), A = R === S' ? R : R[4], N = 0, D = false, V = 0;
//   try { for (; N < A.length || (V = __forof_step(R)) !== R || !(D = true); N++) {
//           <element> = N < A.length ? A[N] : V; ... } }
//   catch (E) { __forof_close(R, N, E); }            // closes quietly, throws E again
//   finally { var C = D ? 0 : __forof_close(R, N); } } // closes after break, return, continue outer
// A record whose iterator threw is not closed either. The closing call stands
// in a declaration so that it leaves the completion value alone.
Stmt for_of_loop(const std::string& record, const std::string& value, Expr right, StmtList per_iteration_head,
                 Stmt body) {
  const std::string source = value + "_s", array = value + "_a", index = value + "_n", done = value + "_d",
                    error = value + "_e";
  auto args = [](std::initializer_list<std::string_view> names) {
    std::vector<Expr> list;
    for (std::string_view n : names) list.push_back(ast::ident(std::string(n)));
    return list;
  };
  StmtList iteration = std::move(per_iteration_head);
  iteration.push_back(std::move(body));
  Expr in_place = Expr::Binary{"<", ast::ident(index), Expr::Member{ast::ident(array), "length"}};
  Expr stepped = Expr::Binary{"!==", Expr::Assign{value, call_of("__forof_step", args({record}))}, ast::ident(record)};
  Expr ended = Expr::Unary{"!", Expr::Assign{done, Expr::Bool{true}}};
  Expr step = Expr::Logical{"||", std::move(stepped), std::move(ended)};
  Expr test = Expr::Logical{"||", std::move(in_place), std::move(step)};
  Expr advance = Expr::Update{"++", false, ast::ident(index)};
  Stmt loop = Stmt::For{std::nullopt, std::move(test), std::move(advance), Stmt{Stmt::Block{std::move(iteration)}}};
  StmtList try_block, catch_block, finally_block;
  try_block.push_back(std::move(loop));
  catch_block.push_back(Stmt::ExprStmt{call_of("__forof_close", args({record, index, error}))});
  Expr close = Expr::Conditional{ast::ident(done), ast::number(0), call_of("__forof_close", args({record, index}))};
  finally_block.push_back(Stmt::VarDecl{"var", value + "_c", std::move(close)});
  Expr in_place_array = Expr::Conditional{Expr::Binary{"===", ast::ident(record), ast::ident(source)},
                                          ast::ident(record), Expr::Index{ast::ident(record), ast::number(4)}};
  StmtList block;
  block.push_back(Stmt::VarDecl{"var", record, std::nullopt});
  block.push_back(Stmt::VarDecl{"var", source, std::move(right)});
  block.push_back(Stmt::VarDecl{"var", record, call_of("__forof_open", args({source}))});
  block.push_back(Stmt::VarDecl{"var", array, std::move(in_place_array)});
  block.push_back(Stmt::VarDecl{"var", index, ast::number(0)});
  block.push_back(Stmt::VarDecl{"var", done, Expr::Bool{false}});
  block.push_back(Stmt::VarDecl{"var", value, ast::number(0)});
  block.push_back(Stmt::Try{std::move(try_block), error, std::move(catch_block), std::move(finally_block)});
  return Stmt::Block{std::move(block)};
}

// for-in: { var A = __forin_keys(S); for (var X = 0; X < A.length; X++) { per-iteration } }
Stmt for_each_loop(const std::string& array, const std::string& counter, Expr right, bool is_of, bool is_await,
                   StmtList per_iteration_head, Stmt body) {
  if (is_of && is_await)
    return for_await_loop(array, counter, std::move(right), std::move(per_iteration_head), std::move(body));
  if (is_of) return for_of_loop(array, counter, std::move(right), std::move(per_iteration_head), std::move(body));
  Expr source = Expr{Expr::Call{ast::ident("__forin_keys"), {std::move(right)}}};
  StmtList iteration = std::move(per_iteration_head);
  iteration.push_back(std::move(body));
  Stmt loop = Stmt::For{
      Stmt{Stmt::VarDecl{"var", counter, ast::number(0)}},
      Expr{Expr::Binary{"<", ast::ident(counter), Expr::Member{ast::ident(array), "length"}}},
      Expr{Expr::Update{"++", false, ast::ident(counter)}},
      Stmt{Stmt::Block{std::move(iteration)}},
  };
  StmtList block;
  block.push_back(Stmt::VarDecl{"var", array, std::move(source)});
  block.push_back(std::move(loop));
  return Stmt::Block{std::move(block)};
}

Expr element_read(const std::string& array, const std::string& counter, bool is_await, bool is_of) {
  // The element in place, else the value of the step (for_of_loop).
  if (is_of && !is_await)
    return Expr::Conditional{
        Expr::Binary{"<", ast::ident(counter + "_n"), Expr::Member{ast::ident(counter + "_a"), "length"}},
        Expr::Index{ast::ident(counter + "_a"), ast::ident(counter + "_n")}, ast::ident(counter)};
  Expr e = Expr::Index{ast::ident(array), ast::ident(counter)};
  if (is_await && is_of)
    return Expr::Conditional{ast::ident(await_iterator(array)), Expr::Member{ast::ident(await_step(array)), "value"},
                             Expr::Await{Expr{Expr::Await{std::move(e)}}}};
  if (is_await) return Expr::Await{std::move(e)};
  return e;
}

}  // namespace

Stmt Parser::desugar_for_each(std::size_t n, std::string kind, std::string name, Expr right, bool is_of, bool is_await,
                              Stmt body) {
  const std::string suffix = std::to_string(n) + fe_suffix(n);
  const std::string array = "__fe_iter" + suffix, counter = "__fe_i" + suffix;
  StmtList head;
  head.push_back(Stmt::VarDecl{std::move(kind), std::move(name), element_read(array, counter, is_await, is_of)});
  return for_each_loop(array, counter, std::move(right), is_of, is_await, std::move(head), std::move(body));
}

Stmt Parser::desugar_for_each_pattern(std::size_t n, std::string element_name, StmtList bindings, Expr right,
                                      bool is_of, bool is_await, Stmt body) {
  const std::string suffix = std::to_string(n) + fe_suffix(n);
  const std::string array = "__fe_piter" + suffix, counter = "__fe_pi" + suffix;
  StmtList head;
  head.push_back(Stmt::VarDecl{"var", std::move(element_name), element_read(array, counter, is_await, is_of)});
  for (Stmt& s : bindings) head.push_back(std::move(s));
  return for_each_loop(array, counter, std::move(right), is_of, is_await, std::move(head), std::move(body));
}

namespace {
// Whether every target of a destructuring pattern is a plain name (so that the
// pattern is a binding pattern too).
bool names_only(const Expr& e) {
  if (e.is<Expr::Ident>()) return true;
  if (const auto* a = e.as<Expr::Assign>()) return !a->name.empty();
  if (const auto* sp = e.as<Expr::Spread>()) return names_only(*sp->expr);
  if (const auto* arr = e.as<Expr::Array>()) {
    for (const Expr& item : arr->items)
      if (!item.is<Expr::Undefined>() && !names_only(item)) return false;
    return true;
  }
  if (const auto* obj = e.as<Expr::Object>()) {
    for (const auto& prop : obj->props)
      if (!names_only(prop.second)) return false;
    return true;
  }
  return false;
}
}  // namespace

std::optional<Result<Stmt>> Parser::for_each_assigning(bool is_await) {
  if (is_punct("(") || is_punct(";")) return std::nullopt;
  const std::size_t head_pos = pos;
  Result<Expr> target = prefix();
  if (!target) return std::nullopt;
  if (!postfix(*target)) return std::nullopt;
  if (!peek().is_word("of") && !peek().is_word("in")) return std::nullopt;
  const bool simple = target->is<Expr::Ident>() || target->is<Expr::Member>() || target->is<Expr::Index>();
  if (!simple && !target->is<Expr::Array>() && !target->is<Expr::Object>())
    return Result<Stmt>(fail("invalid left-hand side in for-" + std::string(peek().is_word("of") ? "of" : "in")));
  // A pattern of names only has the early errors of a binding pattern.
  if ((target->is<Expr::Array>() || target->is<Expr::Object>()) && names_only(*target)) {
    const std::size_t after = pos;
    pos = head_pos;
    Result<StmtList> checked = parse_pattern("var", pos_name("__fe_chk", head_pos), is_punct("{"));
    if (!checked) return Result<Stmt>(std::unexpected(checked.error()));
    pos = after;
  }
  // A rest element ends its pattern and takes no initializer.
  if (const auto* arr = target->as<Expr::Array>()) {
    for (std::size_t j = 0; j < arr->items.size(); ++j) {
      const auto* rest = arr->items[j].as<Expr::Spread>();
      if (rest && (j + 1 != arr->items.size() || rest->expr->is<Expr::Assign>()))
        return Result<Stmt>(fail("Rest element must be last element"));
    }
  } else if (const auto* obj = target->as<Expr::Object>()) {
    for (std::size_t j = 0; j < obj->props.size(); ++j) {
      const auto& key = obj->props[j].first;
      if (!key.is<ast::ObjKey::Static>() && !key.is<ast::ObjKey::Computed>() && j + 1 != obj->props.size())
        return Result<Stmt>(fail("Rest element must be last element"));
    }
  }
  const bool is_of = peek().is_word("of");
  // The store is built here, where the position names its temporaries apart
  // from those of loops nested in the body.
  const std::string element = pos_name("__fe_ael", pos);
  Result<Expr> store = assignment("=", std::move(*target), ast::ident(element));
  if (!store) return Result<Stmt>(std::unexpected(store.error()));
  ++pos;
  Result<Expr> right = expression_seq();
  if (!right) return Result<Stmt>(std::unexpected(right.error()));
  if (Result<void> closed = expect_punct(')'); !closed) return Result<Stmt>(std::unexpected(closed.error()));
  Result<Stmt> body = body_statement(false);
  if (!body) return body;
  const std::size_t n = pos;
  const std::string suffix = std::to_string(n) + fe_suffix(n);
  const std::string array = "__fe_aiter" + suffix, counter = "__fe_ai" + suffix;
  StmtList head;
  head.push_back(Stmt::VarDecl{"var", element, element_read(array, counter, is_await, is_of)});
  // The store gives no completion value of its own (void).
  head.push_back(Stmt::ExprStmt{Expr::Unary{"void", std::move(*store)}});
  return Result<Stmt>(
      for_each_loop(array, counter, std::move(*right), is_of, is_await, std::move(head), std::move(*body)));
}

}  // namespace core_js::parser
