// The syntax tree: deep copies and the diagnostic text form.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core_js/front/ast.h"
#include "core_js/front/parser.h"

namespace core_js::ast {
namespace {

TEST(AstTest, CopySharesNothing) {
  Expr target = Expr::Member{ident("a"), "b"};
  Expr copy = target;
  copy.as<Expr::Member>()->property = "c";
  std::get<Expr::Ident>(copy.as<Expr::Member>()->object->node).name = "z";
  EXPECT_EQ(debug_text(target), R"(Member { object: Ident("a"), property: "b" })");
  EXPECT_EQ(debug_text(copy), R"(Member { object: Ident("z"), property: "c" })");
}

// Nodes come from per-thread blocks (a tree this size spans several): a tree may
// outlive the thread that built it, die on another thread, be copied there, and
// its memory serves later trees.
TEST(AstTest, TreesOutliveAndCrossTheirThreads) {
  std::string source = "function f(a, b) { if (a) { return [a, b, {k: a + b}]; } }\n";
  for (int i = 0; i < 4000; ++i) source += "x" + std::to_string(i) + " = f(" + std::to_string(i) + ", 'v');\n";
  const auto expected = parser::parse_program(source);
  ASSERT_TRUE(expected.has_value());
  const std::string text = debug_text(*expected);

  std::vector<StmtList> built(4);
  std::vector<std::thread> threads;
  for (auto& tree : built) {
    threads.emplace_back([&tree, &source] { tree = *parser::parse_program(source); });
  }
  for (auto& t : threads) t.join();
  threads.clear();
  for (const auto& tree : built) EXPECT_EQ(debug_text(tree), text);

  // Copies made on other threads, then every original dropped on yet other threads.
  std::vector<StmtList> copies(built.size());
  for (std::size_t i = 0; i < built.size(); ++i) {
    threads.emplace_back([&, i] {
      copies[i] = built[i];
      built[i].clear();
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& tree : copies) EXPECT_EQ(debug_text(tree), text);
  copies.clear();

  // The freed memory serves a new tree on this thread.
  const auto again = parser::parse_program(source);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(debug_text(*again), text);
}

TEST(AstTest, DiagnosticForms) {
  struct Case {
    Stmt stmt;
    const char* text;
  };
  std::vector<Case> cases;
  cases.push_back({Stmt::ExprStmt{Expr::Binary{"+", number(1), number(0.5)}},
                   R"(ExprStmt(Binary { op: "+", left: Number(1.0), right: Number(0.5) }))"});
  cases.push_back({Stmt::Return{std::nullopt}, "Return(None)"});
  cases.push_back({Stmt::Break{std::string("outer")}, R"(Break(Some("outer")))"});
  cases.push_back({Stmt::Line{3}, "Line(3)"});
  cases.push_back({Stmt::VarDecl{"let", "x", Expr::BigIntLit{12}}, R"(VarDecl { kind: "let", name: "x", init: Some(BigIntLit(12)) })"});
  cases.push_back({Stmt::Import{{ImportSpec{"ns", std::nullopt}}, "m"},
                   R"(Import { specs: [ImportSpec { local: "ns", imported: None }], source: "m" })"});
  cases.push_back({Stmt::ExprStmt{Expr::Object{{{ObjKey::Spread{}, ident("o")}, {ObjKey::Static{"a"}, Expr::Null{}}}}},
                   R"(ExprStmt(Object([(Spread, Ident("o")), (Static("a"), Null)])))"});
  cases.push_back({Stmt::ExprStmt{str("a\"\\\n\t\r\x01")}, R"(ExprStmt(Str("a\"\\\n\t\r\u{1}")))"});
  for (const auto& c : cases) EXPECT_EQ(debug_text(c.stmt), c.text);
}

TEST(AstTest, NumberForms) {
  const std::pair<double, const char*> cases[] = {
      {1.0, "Number(1.0)"},       {1e16, "Number(1e16)"},     {1.5e-5, "Number(1.5e-5)"},
      {0.0001, "Number(0.0001)"}, {123.25, "Number(123.25)"}, {1e15, "Number(1000000000000000.0)"},
      {-0.0, "Number(-0.0)"},     {1.0 / 0.0, "Number(inf)"}, {1.2345e20, "Number(1.2345e20)"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(debug_text(number(v)), text);
}

}  // namespace
}  // namespace core_js::ast
