/*
 * Checks how a call target is put into words. expr_of parses a source fragment into an expression,
 * and the tests compare the description, the short name hint and the identifier check with exact
 * expected results.
 */
#include <gtest/gtest.h>

#include "core_js/front/parser.h"
#include "core_js/compiler/compiler.h"
#include "values_test_util.h"

namespace core_js::test {
namespace {

ast::Expr expr_of(std::string_view source) {
  // The added semicolon makes the fragment a complete statement; the first expression statement
  // found supplies the result.
  auto program = parser::parse_program(std::string(source) + ";");
  EXPECT_TRUE(program.has_value()) << source;
  for (const ast::Stmt& s : *program)
    if (const auto* e = s.as<ast::Stmt::ExprStmt>()) return e->expr;
  ADD_FAILURE() << "no expression in " << source;
  return ast::Expr(ast::Expr::Undefined{});
}

TEST(CalleeText, Describe) {
  struct Case {
    std::string source, text;
  };
  // A quoted key that reads as an identifier prints in dot form, so a["x"] gives a.x, while "x y"
  // keeps its brackets. Computed parts such as i + 1 shrink to the word expression.
  const Case cases[] = {
      {"a.b.c(x).d", "a.b.c(...).d"},
      {"a[0]", "a[0]"},
      {"a[0.5]", "a[0.5]"},
      {"a[\"x\"]", "a.x"},
      {"a[\"x y\"]", "a[\"x y\"]"},
      {"a[i]", "a[i]"},
      {"a[i + 1]", "a[expression]"},
      {"a[b.c]", "a[b.c]"},
      {"(f || g)", "expression"},
      {"f()()", "f(...)(...)"},
      {"(f || g).x", "expression.x"},
  };
  for (const Case& c : cases) EXPECT_EQ(vm::describe_callee(expr_of(c.source)), c.text) << c.source;
}

TEST(CalleeText, Hint) {
  EXPECT_EQ(vm::callee_hint(expr_of("a.b"))->view(), "b");
  EXPECT_EQ(vm::callee_hint(expr_of("(0, f)"))->view(), "f");
  EXPECT_EQ(vm::callee_hint(expr_of("f"))->view(), "f");
  EXPECT_EQ(vm::callee_hint(expr_of("a?.b"))->view(), "b");
  EXPECT_FALSE(vm::callee_hint(expr_of("f()")));
  EXPECT_FALSE(vm::callee_hint(expr_of("a[0]")));
}

TEST(CalleeText, IdentifierLike) {
  // Non-ASCII digits are accepted even in first place, unlike the ASCII 1 in 1x.
  for (std::string_view yes : {"_x1", "$", "\xC3\xA9", "a\xD9\xA1", "\xD9\xA1x"}) EXPECT_TRUE(vm::is_identifier_like(yes)) << yes;
  for (std::string_view no : {"1x", "", "a-b", "a b", "\xE2\x80\x94"}) EXPECT_FALSE(vm::is_identifier_like(no)) << no;
}

}  // namespace
}  // namespace core_js::test
