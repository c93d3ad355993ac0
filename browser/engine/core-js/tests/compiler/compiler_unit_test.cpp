// The compiler's contracts that a listing of a parsed script cannot show: trees
// the parser never builds, function definitions, chunk bookkeeping, hoisting
// collectors and the bounds on hostile input.
#include <gtest/gtest.h>

#include <string>

#include "compile_helpers.h"
#include "core_base/stack_thread.h"

namespace {

using namespace core_js;
using ast::Expr;
using ast::Stmt;
using compiler_test::compile_source;
using compiler_test::op_texts;
using vm::Chunk;
using vm::OpCode;

std::vector<std::string> expr_ops(const Expr& e, bool in_with = false) {
  Chunk chunk;
  chunk.in_with = in_with;
  vm::compile_expr(chunk, e);
  return op_texts(chunk);
}

using Ops = std::vector<std::string>;

TEST(ExpressionCompiler, DegenerateTrees) {
  // An empty sequence is the one expression that leaves nothing.
  EXPECT_EQ(expr_ops(Expr::Seq{}), Ops{});
  ast::ExprList one;
  one.push_back(ast::ident("a"));
  EXPECT_EQ(expr_ops(Expr::Seq{one}), expr_ops(ast::ident("a")));
  // An operator text that names no operator drops both operands.
  EXPECT_EQ(expr_ops(Expr::Binary{"<=>", ast::ident("a"), ast::number(1)}),
            (Ops{"Load(\"a\", 0)", "PushNum(1)", "Pop", "Pop", "PushUndef"}));
  // Unknown unary operators, and updates of something that is no name, member or
  // index, yield the operand.
  EXPECT_EQ(expr_ops(Expr::Unary{"@", ast::ident("a")}), Ops{"Load(\"a\", 0)"});
  EXPECT_EQ(expr_ops(Expr::Unary{"await!", ast::ident("a")}), Ops{"Load(\"a\", 0)"});
  EXPECT_EQ(expr_ops(Expr::Update{"++", false, Expr::Call{ast::ident("f"), {}}}),
            (Ops{"Load(\"f\", 0)", "Call(0, \"f\")"}));
  // Any update text but exactly "++" steps by -1.
  EXPECT_EQ(expr_ops(Expr::Update{"+=", true, ast::ident("x")}),
            (Ops{"Load(\"x\", 0)", "ToNum(numeric, -1)", "Store(\"x\", 0)"}));
  // A spread outside a list compiles to its operand.
  EXPECT_EQ(expr_ops(Expr::Spread{ast::ident("s")}), Ops{"Load(\"s\", 0)"});
}

TEST(ExpressionCompiler, OptionalChainWorkedExample) {
  // a?.b.c(x): one guard, the method call by Dup and GetMember, one shared PushUndef.
  EXPECT_EQ(compiler_test::listing_of("a?.b.c(x)"),
            "0 Load(\"a\", 0)\n"
            "1 Dup\n"
            "2 JumpIfNotNullish(6)\n"
            "3 Pop\n"
            "4 Pop\n"
            "5 Jump(13)\n"
            "6 Pop\n"
            "7 GetMember(\"b\")\n"
            "8 Dup\n"
            "9 GetMember(\"c\")\n"
            "10 Load(\"x\", 0)\n"
            "11 CallMethod(1, \"expression.c\")\n"
            "12 Jump(14)\n"
            "13 PushUndef\n");
}

TEST(OpListing, OperandForms) {
  EXPECT_EQ(compiler_test::listing_of(
                "(function () {})(); 123456789012345678901234567890n; \"a\\\"b\\n\"; /x\\/y/gi; 1e21; new (f())()"),
            "0 Jump(3)\n"
            "1 PushUndef\n"
            "2 Return\n"
            "3 MakeFunction(\"\", entry=1, [])\n"
            "4 Call(0, -)\n"
            "5 PopCompletion\n"
            "6 PushBigInt(123456789012345678901234567890)\n"
            "7 PopCompletion\n"
            "8 PushStr(\"a\\\"b\\n\")\n"
            "9 PopCompletion\n"
            "10 PushRegex(/x\\/y/gi)\n"
            "11 PopCompletion\n"
            "12 PushNum(1e+21)\n"
            "13 PopCompletion\n"
            "14 Load(\"f\", 0)\n"
            "15 Call(0, \"f\")\n"
            "16 New(0, \"f(...)\")\n");
}

TEST(ExpressionCompiler, AwaitAndIterArr) {
  EXPECT_EQ(expr_ops(Expr::Await{Expr::IterArr{ast::ident("x")}}), (Ops{"Load(\"x\", 0)", "IterArr", "Await"}));
  EXPECT_EQ(op_texts(compile_source("async function f() { await x; debugger; }")),
            (Ops{"LoadOrUndefined(\"f\", 0)", "Declare(\"f\")", "Jump(9)", "Load(\"x\", 0)", "Await", "Pop", "Debugger",
                 "PushUndef", "Return", "MakeFunction(\"f\", entry=3, [])", "Declare(\"f\")"}));
}

TEST(ExpressionCompiler, VariableOpsInsideWithBodiesAreNeverCached) {
  const Expr assign = Expr::Assign{"x", Expr::Unary{"typeof", ast::ident("y")}};
  EXPECT_EQ(expr_ops(assign, true),
            (Ops{"LoadOrUndefined(\"y\", -2)", "Typeof", "Store(\"x\", -2)"}));
  EXPECT_EQ(expr_ops(assign, false), (Ops{"LoadOrUndefined(\"y\", 0)", "Typeof", "Store(\"x\", 0)"}));
}

TEST(ExpressionCompiler, UpdateTargetPartsRunAgainAtEachUse) {
  // o[f()]++ evaluates o and f() three times, ++o[f()] twice.
  auto calls_of_f = [](std::string_view source) {
    int n = 0;
    for (const auto& text : op_texts(compile_source(source))) n += text == "Call(0, \"f\")";
    return n;
  };
  EXPECT_EQ(calls_of_f("o[f()]++"), 3);
  EXPECT_EQ(calls_of_f("++o[f()]"), 2);
}

const vm::FnDef& only_function(const Chunk& chunk) {
  for (const auto& op : chunk.ops)
    if (op.code() == OpCode::MakeFunction) return op.fn_def().frozen();
  ADD_FAILURE() << "no MakeFunction";
  static const vm::FnDefRc none = vm::FnDef::make({}, 0, {}, {});
  return none.frozen();
}

TEST(FunctionCompiler, DefinitionFields) {
  struct Case {
    const char* source;
    bool sloppy;
    bool is_async, is_arrow, is_generator;
    const char* name;
  };
  const Case cases[] = {
      {"(function () { 'use strict'; })", false, false, false, false, ""},
      {"(function () {\n'a';\n'use strict'; x })", false, false, false, false, ""},
      {"(function () { x; 'use strict' })", true, false, false, false, ""},
      {"(function () { 'use strict ' })", true, false, false, false, ""},
      {"(function () {})", true, false, false, false, ""},
      {"(function (a = 1) { return a })", true, false, false, false, ""},
      {"(async () => 1)", true, true, true, false, ""},
      {"var g = function* () {}", true, false, false, true, "g"},
      {"let h = async function () {}", true, true, false, false, "h"},
      {"function k() {}", true, false, false, false, "k"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const Chunk chunk = compile_source(c.source);
    const vm::FnDef& def = only_function(chunk);
    EXPECT_EQ(def.sloppy, c.sloppy);
    EXPECT_EQ(def.is_async, c.is_async);
    EXPECT_EQ(def.is_arrow, c.is_arrow);
    EXPECT_EQ(def.is_generator, c.is_generator);
    EXPECT_EQ(def.name.view(), c.name);
    EXPECT_FALSE(def.code);
    EXPECT_EQ(def.hot, 0u);
    // The body starts right after the skip jump, which lands after the implicit return.
    ASSERT_GE(def.entry, 1u);
    const auto& skip = chunk.ops[def.entry - 1];
    ASSERT_EQ(skip.code(), OpCode::Jump);
    EXPECT_EQ(chunk.ops[skip.target()].code(), OpCode::MakeFunction);
    EXPECT_EQ(chunk.ops[skip.target() - 1].code(), OpCode::Return);
    EXPECT_EQ(chunk.ops[skip.target() - 2].code(), OpCode::PushUndef);
  }
}

TEST(FunctionCompiler, ParametersKeepTheirMarkerInTheDefinition) {
  const Chunk chunk = compile_source("(function (a, ...rest) {})");
  const vm::FnDef& def = only_function(chunk);
  ASSERT_EQ(def.params.frozen().size(), 2u);
  EXPECT_EQ(def.params.frozen()[1], std::string(vm::REST_MARKER) + "rest");
  EXPECT_EQ(vm::param_name(def.params.frozen()[1]), "rest");
  EXPECT_EQ(vm::param_name("a"), "a");
}

TEST(StatementCompiler, BookkeepingIsRestored) {
  auto program = parser::parse_program(
      "L: for (;;) { with (o) { try { switch (x) { case 1: break L; } } finally { continue; } } }");
  ASSERT_TRUE(program);
  Chunk chunk;
  vm::LoopStack loops(2);  // entries of enclosing code are left alone
  for (const Stmt& s : *program) vm::compile_stmt(chunk, s, loops);
  EXPECT_EQ(loops.size(), 2u);
  EXPECT_TRUE(loops[0].breaks.empty() && loops[1].continues.empty());
  EXPECT_EQ(chunk.scope_depth, 0u);
  EXPECT_EQ(chunk.handler_depth, 0u);
  EXPECT_EQ(chunk.finally_depth, 0u);
  EXPECT_FALSE(chunk.in_with);
  EXPECT_FALSE(chunk.pending_label);
  EXPECT_TRUE(vm::verify_stack(chunk.ops));
}

TEST(StatementCompiler, LineMarkersPointAtTheNextOp) {
  Chunk chunk;
  vm::LoopStack loops;
  vm::compile_stmt(chunk, Stmt::Line{3}, loops);
  vm::compile_stmt(chunk, Stmt::Line{4}, loops);
  vm::compile_stmt(chunk, Stmt::ExprStmt{ast::ident("a")}, loops);
  vm::compile_stmt(chunk, Stmt::Line{5}, loops);
  const std::vector<std::pair<std::size_t, std::uint32_t>> expected{{0, 3}, {0, 4}, {2, 5}};
  EXPECT_EQ(chunk.line_table, expected);
}

TEST(StatementCompiler, ABreakInsideAFunctionNeverReachesTheLoopsAroundIt) {
  EXPECT_EQ(op_texts(compile_source("while (a) { (function () { break; }); }")),
            (Ops{"ClearCompletion", "Load(\"a\", 0)", "JumpIfFalse(10)", "Pop", "Jump(7)", "PushUndef", "Return",
                 "MakeFunction(\"\", entry=5, [])", "PopCompletion", "Jump(1)", "Pop"}));
  // The function body is PushUndef, Return: the break compiled to nothing.
}

TEST(StatementCompiler, SwitchCaseTestsAndHoisting) {
  // let at the top of a clause and functions anywhere in the clauses are bound in
  // the switch scope (functions first; a clause's let starts uninitialised, as
  // a later case can be entered past it); a nested let is not. The function of
  // sloppy code also binds a var of the script.
  const auto ops = op_texts(compile_source("switch (x) { case '1': let a; { let b; } function f() {} }"));
  const Ops head{"LoadOrUndefined(\"f\", 0)", "Declare(\"f\")",  "ClearCompletion",      "Load(\"x\", 0)",
                 "PushScope",                "PushUndef",        "DeclareLet(\"f\")",    "Load(\"__tdz_hole\", 0)",
                 "Call(0, -)",               "DeclareLet(\"a\")", "Dup",                  "PushStr(\"1\")"};
  ASSERT_GE(ops.size(), head.size());
  EXPECT_EQ(Ops(ops.begin(), ops.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
}

// ---------------------------------------------------------------------------
// Hoisting collectors

std::vector<std::string> var_names(std::string_view source) {
  auto program = parser::parse_program(source);
  EXPECT_TRUE(program);
  vm::NameList names;
  for (const Stmt& s : *program) vm::collect_var_in_stmt(s, names);
  return {names.names().begin(), names.names().end()};
}

std::vector<std::string> lexical_names(std::string_view source) {
  auto program = parser::parse_program(source);
  EXPECT_TRUE(program);
  vm::NameList names;
  for (const Stmt& s : *program) vm::collect_lexical_in_stmt(s, names, false);
  return {names.names().begin(), names.names().end()};
}

using Names = std::vector<std::string>;

TEST(Hoisting, VarCollector) {
  EXPECT_EQ(var_names("var x; var x = 1; if (a) { var x; var y; }"), (Names{"x", "y"}));
  EXPECT_EQ(var_names("switch (a) { case 1: var s; } try { var t } catch (e) { var c } finally { var f }"),
            (Names{"s", "t", "c", "f"}));
  EXPECT_EQ(var_names("L: var l; with (o) { var w } for (var i; ;) { var b }  do { var d } while (0)"),
            (Names{"l", "w", "i", "b", "d"}));
  // Not under export, never inside functions, never let or const.
  EXPECT_EQ(var_names("export var e = 1; function f() { var inner } let a; const b = 1"), Names{});
}

TEST(Hoisting, LexicalCollector) {
  EXPECT_EQ(lexical_names("let a; const b = 1; var c; { let d; function e() {} }"), (Names{"a", "b", "e"}));
  EXPECT_EQ(lexical_names("if (x) { function f() {} } else function g() {}\nfor (let i;;) { function h() {} }"),
            (Names{"f", "g", "h"}));
  // Switch and with bodies are entered for their block-level functions only.
  EXPECT_EQ(lexical_names("switch (x) { case 1: function s() {} } with (o) { function w() {} }"), (Names{"s", "w"}));
  EXPECT_EQ(lexical_names("switch (x) { case 1: let s; } with (o) { let w; }"), Names{});
  EXPECT_EQ(lexical_names("try { function t() {} } catch (e) { let c } finally { function f() {} }"),
            (Names{"t", "f"}));
}

TEST(Hoisting, ScriptTopOrderAndNoOpsWithoutDeclarations) {
  EXPECT_EQ(op_texts(compile_source("f(); a = 1;")),
            (Ops{"Load(\"f\", 0)", "Call(0, \"f\")", "PopCompletion", "PushNum(1)", "Store(\"a\", 0)"}));
  // var names, then function names, then the compiled functions (the later one
  // wins). A top-level let or const stays unbound until its declaration runs, so
  // a use before it throws a ReferenceError.
  const auto ops = op_texts(compile_source("function f() {} let l; var v; function f() {}"));
  const Ops head{"LoadOrUndefined(\"v\", 0)", "Declare(\"v\")", "LoadOrUndefined(\"f\", 0)", "Declare(\"f\")", "Jump(7)"};
  EXPECT_EQ(Ops(ops.begin(), ops.begin() + 5), head);
  EXPECT_EQ(ops[7], "MakeFunction(\"f\", entry=5, [])");
  // A top-level function is bound like a var: a property of the global object.
  EXPECT_EQ(ops[8], "Declare(\"f\")");
  EXPECT_EQ(ops[13], "Declare(\"f\")");
}

// ---------------------------------------------------------------------------
// Hostile input

TEST(CompilerBounds, FinallyCopiesStayBoundedAndThrowBeyondTheirLimit) {
  // Every break in every finally block runs copies of all finally blocks outside
  // it: unbounded, this doubles with each level.
  std::string source = "for (;;) {";
  const int levels = 24;
  for (int i = 0; i < levels; ++i) source += "try {";
  source += "break;";
  for (int i = 0; i < levels; ++i) source += "} finally { f(); if (a) break; if (b) continue; }";
  source += "}";
  const Chunk chunk = compile_source(source);
  EXPECT_LT(chunk.ops.size(), std::size_t{1} << 20);
  EXPECT_TRUE(vm::verify_stack(chunk.ops));
  bool throws_limit = false;
  for (const auto& op : chunk.ops)
    throws_limit = throws_limit || (op.code() == OpCode::PushStr &&
                                    op.str() == "finally blocks too large to run at this break or continue");
  EXPECT_TRUE(throws_limit);
}

// Trees as deep as the parser lets through (built directly: the parser's own frames
// are not under test here) compile and pass the stack check. The compile runs on a
// 256 MB stack, as the parser's own depth tests do: a plain build compiles these
// within the main thread's 8 MB, sanitizer builds have far larger frames.
constexpr int DEEP = static_cast<int>(parser::MAX_NESTING);

// One-element lists built by moving (a braced list would copy the whole subtree).
ast::StmtList one_stmt(Stmt s) {
  ast::StmtList list;
  list.push_back(std::move(s));
  return list;
}
ast::ExprList one_expr(Expr e) {
  ast::ExprList list;
  list.push_back(std::move(e));
  return list;
}

void check_deep(const ast::StmtList& program) {
  ASSERT_TRUE(core_base::run_with_stack(256u << 20, [&] {
    const Chunk chunk = vm::compile_script(program);
    auto checked = vm::verify_stack(chunk.ops);
    EXPECT_TRUE(checked) << (checked ? "" : checked.error());
  }));
}

TEST(CompilerBounds, DeepNestingCompiles) {
  {
    Stmt s = Stmt::ExprStmt{ast::ident("x")};
    for (int i = 0; i < DEEP; ++i) s = Stmt::Block{one_stmt(std::move(s))};
    check_deep(one_stmt(std::move(s)));
  }
  {
    Expr e = ast::ident("x");
    for (int i = 0; i < DEEP; ++i) e = Expr::Array{one_expr(std::move(e))};
    check_deep(one_stmt(Stmt::ExprStmt{std::move(e)}));
  }
  {
    Expr e = ast::ident("x");
    for (int i = 0; i < DEEP; ++i) e = Expr::Member{Expr::OptionalCall{std::move(e), {}}, "m"};
    check_deep(one_stmt(Stmt::ExprStmt{std::move(e)}));
  }
  {
    Expr e = ast::ident("x");
    for (int i = 0; i < DEEP; ++i)
      e = Expr::Function{{}, one_stmt(Stmt::ExprStmt{std::move(e)}), false, false};
    check_deep(one_stmt(Stmt::ExprStmt{std::move(e)}));
  }
  {
    // Loops in try statements, the break leaving every one of them.
    Stmt s = Stmt::Break{std::nullopt};
    for (int i = 0; i < DEEP / 2; ++i) {
      Stmt loop = Stmt::For{std::nullopt, std::nullopt, std::nullopt, std::move(s)};
      s = Stmt::Try{one_stmt(std::move(loop)), std::nullopt, std::nullopt, one_stmt(Stmt::Break{std::nullopt})};
    }
    check_deep(one_stmt(Stmt::For{std::nullopt, std::nullopt, std::nullopt, std::move(s)}));
  }
}

}  // namespace
