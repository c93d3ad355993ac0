// Parser cursor operations, declared names, the `undefined` binding name on
// whole libraries' idioms, and the super rewriter's building blocks.
#include <gtest/gtest.h>

#include "core_js/front/super_desugar.h"
#include "front_test_util.h"

namespace core_js::parser {
namespace {

// Drives the parser at two levels. Some tests step a cursor by hand over tokens from tokenize_pos,
// where each call moves or keeps `pos` and so decides what the next call sees. Others parse whole
// programs and compare the debug text of the tree or the names a statement declares. The super
// tests build a target expression from dotted text and let rw_stmt put it into a parsed statement
// in place of `super`.
Parser parser_for(std::string_view src) { return Parser(lexer::tokenize_pos(src)); }

TEST(ParserCoreTest, CursorPastTheEndReadsEof) {
  Parser p = parser_for("a");
  EXPECT_TRUE(p.advance().is<Token::Identifier>());
  EXPECT_TRUE(p.advance().is<Token::Eof>());
  EXPECT_TRUE(p.advance().is<Token::Eof>());
  // The source has two tokens, the name and Eof, yet three advances give 3: `pos` is not clamped
  // to the token count, so reading at or beyond it has to yield Eof.
  EXPECT_EQ(p.pos, 3u);
  EXPECT_TRUE(p.peek().is<Token::Eof>());
  EXPECT_TRUE(p.peek_at(7).is<Token::Eof>());
}

TEST(ParserCoreTest, PunctuatorAndKeywordTests) {
  Parser p = parser_for("=> ... ; in");
  // Punctuators match as whole tokens, so '=' does not accept "=>". A failed expect consumes
  // nothing, which is why the second call reports the same token and `pos` is still 0.
  EXPECT_FALSE(p.expect_punct('=').has_value());
  EXPECT_EQ(p.expect_punct('=').error(), R"(expected '=', found Punctuator("=>"))");
  EXPECT_EQ(p.pos, 0u);
  EXPECT_TRUE(p.eat_punct("=>"));
  EXPECT_FALSE(p.eat_punct("."));
  EXPECT_TRUE(p.eat_punct("..."));
  EXPECT_TRUE(p.expect_punct(';').has_value());
  EXPECT_TRUE(p.is_keyword("in"));
  EXPECT_TRUE(p.eat_keyword_or_ident("in"));
}

// Of the keywords, ident takes async and undefined anywhere, and yield and let
// in sloppy code (yield only outside generators).
TEST(ParserCoreTest, IdentAcceptsAsyncAndUndefinedAndSloppyYieldAndLet) {
  Parser p = parser_for("async undefined yield let x");
  EXPECT_EQ(p.ident().value(), "async");
  EXPECT_EQ(p.ident().value(), "undefined");
  EXPECT_EQ(p.ident().value(), "yield");
  EXPECT_EQ(p.ident().value(), "let");
  EXPECT_EQ(p.ident().value(), "x");

  Parser strict = parser_for("yield let");
  strict.strict = true;
  EXPECT_EQ(strict.ident().error(), R"(expected identifier, got Keyword("yield"))");
  // Unlike expect_punct, a failing ident has already moved past the token, so the next call
  // reports `let` rather than `yield` again.
  EXPECT_EQ(strict.pos, 1u);
  EXPECT_EQ(strict.ident().error(), R"(expected identifier, got Keyword("let"))");

  Parser generator = parser_for("yield");
  generator.in_generator = true;
  EXPECT_EQ(generator.ident().error(), R"(expected identifier, got Keyword("yield"))");
}

TEST(ParserCoreTest, DeclaredNames) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"var a, b = 1", {"a", "b"}},
      {"let c", {"c"}},
      {"x = 1", {}},
      {"function f() {}", {"f"}},
      {"function* g() {}", {"g"}},
      {"class A extends B { static s = 1 }", {"A"}},
      {"const {a, b} = o", {"__destr1", "a", "b"}},
  };
  for (const auto& [src, names] : cases) {
    auto program = parse_program(src);
    ASSERT_TRUE(program.has_value()) << src;
    // Index 0 holds the Line marker, so the statement itself is at 1. The destructuring case lists
    // its generated temporary `__destr1` ahead of the names from the pattern.
    EXPECT_EQ(declared_names(program->at(1)), names) << src;
  }
}

TEST(ParserCoreTest, LinesMarkEveryStatementOfALIst) {
  EXPECT_EQ(ast::debug_text(parse_program("a;\n\nb;\nfunction f() {\n  c;\n}").value()),
            R"~([Line(1), ExprStmt(Ident("a")), Line(3), ExprStmt(Ident("b")), Line(4), FunctionDecl { name: "f", params: [], body: [Line(5), ExprStmt(Ident("c"))], is_async: false }])~");
}

TEST(ParserCoreTest, UndefinedAsABindingNameInLibraryIdioms) {
  const char* src =
      "(function (window, undefined) {\n"
      "  var undefined;\n"
      "  function isUndefined(value) { return value === undefined; }\n"
      "  window.isUndefined = isUndefined;\n"
      "})(this);\n";
  auto program = parse_program(src);
  ASSERT_TRUE(program.has_value()) << program.error();
  EXPECT_NE(ast::debug_text(*program).find(R"(params: ["window", "undefined"])"), std::string::npos);
  // Even with a parameter and a `var` of that name in scope, reading `undefined` in an expression
  // gives the Undefined node, not an Ident.
  EXPECT_NE(ast::debug_text(*program).find(R"(right: Undefined)"), std::string::npos);
}

TEST(SuperDesugarTest, Targets) {
  EXPECT_EQ(ast::debug_text(super_desugar::super_target("D.__staticbase__")),
            R"(Member { object: Ident("D"), property: "__staticbase__" })");
  EXPECT_EQ(ast::debug_text(super_desugar::super_target("__super42")), R"(Ident("__super42"))");
  // Dots nest to the left, so `a.b` becomes the object of the `c` member.
  EXPECT_EQ(ast::debug_text(super_desugar::super_target("a.b.c")),
            R"(Member { object: Member { object: Ident("a"), property: "b" }, property: "c" })");
  EXPECT_EQ(ast::debug_text(super_desugar::super_target("")), R"(Ident(""))");
}

TEST(SuperDesugarTest, RewritesUseSeparateCopiesOfTheTarget) {
  auto program = parse_program("super[super.k](super.y)").value();
  super_desugar::rw_stmt(program[1], super_desugar::super_target("t"));
  // A call through super turns into `t[t.k].call(this, t.y)`: `this` is passed explicitly, since a
  // plain call on `t` would make `t` the receiver. The original first argument therefore moves to
  // args[1].
  EXPECT_EQ(ast::debug_text(program[1]),
            R"~(ExprStmt(Call { callee: Member { object: Index { object: Ident("t"), index: Member { object: Ident("t"), property: "k" } }, property: "call" }, args: [Ident("this"), Member { object: Ident("t"), property: "y" }] }))~");
  // Changing one inserted target leaves the others alone.
  auto& call = *program[1].as<ast::Stmt::ExprStmt>()->expr.as<ast::Expr::Call>();
  auto& index = *call.callee->as<ast::Expr::Member>()->object->as<ast::Expr::Index>();
  index.object->as<ast::Expr::Ident>()->name = "changed";
  EXPECT_EQ(ast::debug_text(call.args[1]), R"(Member { object: Ident("t"), property: "y" })");
}

TEST(SuperDesugarTest, MentionsSuperIgnoresCallsAndBareSuper) {
  EXPECT_FALSE(super_desugar::mentions_super(parse_program("super(); super; x = super").value()));
  // The search descends through the `if` block, the call's arguments and the arrow's body; the
  // next case finds an indexed use in a `case` label.
  EXPECT_TRUE(super_desugar::mentions_super(parse_program("if (a) { f(() => super.x); }").value()));
  EXPECT_TRUE(super_desugar::mentions_super(parse_program("switch (a) { case super[k]: }").value()));
  EXPECT_FALSE(super_desugar::mentions_super(parse_program("super?.x").value()));
}

}  // namespace
}  // namespace core_js::parser
