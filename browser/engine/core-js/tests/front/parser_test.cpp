// The parser and its lowerings, as the tree's diagnostic text of each program
// (top-level line markers left out) or the exact error text with its context.
// Groups follow the parser's parts: program entry and error context, statements,
// modules, expressions, patterns, for-of/for-in, functions, the `undefined`
// binding name, classes, derived classes, `super` and literals.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "front_test_util.h"

namespace core_js::parser {
namespace {

using front_test::program_of;

// Pairs one program with the complete text program_of must return for it: the debug form of each
// top-level statement, separated by newlines, or a single line that starts with `error:`. Nothing
// is matched loosely, so a renamed node field, a shifted number in a temporary's name or a `>>>`
// that moved by one token makes a row fail. The program `a; b` expects two ExprStmt lines, while
// the empty program and `;;;` expect empty text, because neither yields a statement.
struct Case {
  const char* src;
  // Written as a raw string with `~` as delimiter. The delimiter is needed because expected texts
  // contain `)"`, for instance in `Punctuator(")")`, which would end an undelimited raw string
  // early. Everything between the parentheses counts, line breaks included, so the second
  // statement of a two-statement expectation has to start in the first column. Backslashes stay as
  // they are too: `\0rest:` in a parameter list is a backslash followed by the digit 0, the
  // printed form of the name.
  const char* expected;
};

// An error text closes with a window on the tokens around the parser's position: up to twelve
// before it, `>>>`, and up to four from there on. In the long sum the window opens at `+ f`,
// twelve tokens before the stray `)`, and closes at `w`, leaving out `x y z`. Outside template
// substitutions, an "expected ..., found" error has only looked at the offending token, which
// stands after `>>>`; an "expected ..., got" error has already taken it, so it stands before.
TEST(ParserTest, ProgramAndErrors) {
  // The window prints token values, not source text: `1e21` appears as `1e+21`, `0x10` as `16`,
  // and the seventeen-letter string is cut to its first twelve letters. `f(a` still shows `>>>`
  // because the parser only looked at Eof, whereas `a.` and the unfinished sum tried to read past
  // the last token, so no marker is left to print. The remaining rows set names against modes:
  // `yield`, `arguments` and `let` work as ordinary names in sloppy code, but `const let` is
  // refused there as well.
  const Case cases[] = {
      {"",
       R"~()~"},
      {";;;",
       R"~()~"},
      {";;x;",
       R"~(ExprStmt(Ident("x")))~"},
      {"{\n\n x }",
       R"~(Block([Line(3), ExprStmt(Ident("x"))]))~"},
      {"f(a",
       R"~(error: expected ')', found Eof (near: f ( a >>> Eof))~"},
      {"a.",
       R"~(error: expected property name, got Eof (near: a . Eof))~"},
      {"x = 'abcdefghijklmnopq' +",
       R"~(error: unexpected end of input (near: x = 'abcdefghijkl' + Eof))~"},
      {"a + b + c + d + e + f + g + h + i + j + k ) u v w x y z",
       R"~(error: expected ';', found Punctuator(")") (near: + f + g + h + i + j + k >>> ) u v w))~"},
      {"1e21; 2.5; 0x10; 1n )",
       R"~(error: expected ';', found Punctuator(")") (near: 1e+21 ; 2.5 ; 16 ; BigInt(1) >>> ) Eof))~"},
      {"x = /re/g )",
       R"~(error: expected ';', found Punctuator(")") (near: x = Regex("re", "g") >>> ) Eof))~"},
      {"yield",
       R"~(ExprStmt(Ident("yield")))~"},
      {"var yield",
       R"~(VarDecl { kind: "var", name: "yield", init: None })~"},
      {"'use strict'; try {} catch (eval) {}",
       R"~(error: unexpected eval or arguments in strict mode (near: 'use strict' ; try { } catch ( eval >>> ) { } Eof))~"},
      {"try {} catch (arguments) {}",
       R"~(Try { block: [], catch_param: Some("arguments"), catch_block: Some([]), finally_block: None })~"},
      {"const let = 1",
       R"~(error: let is disallowed as a lexically bound name (near: const let >>> = 1 Eof))~"},
      {"var async = 1",
       R"~(VarDecl { kind: "var", name: "async", init: Some(Number(1.0)) })~"},
      {"x = let",
       R"~(ExprStmt(Assign { name: "x", value: Ident("let") }))~"},
      {"'use strict'; x = let",
       R"~(error: unexpected keyword 'let' in expression (near: 'use strict' ; x = let >>> Eof))~"},
  };
  // EXPECT_EQ does not stop the test, so one run lists every row that differs. The rows have no
  // names of their own, which is why the source is streamed into the message: it is what tells the
  // reader which row failed. googletest evaluates the streamed part only for a failing row.
  for (const auto& c : cases) EXPECT_EQ(program_of(c.src), c.expected) << c.src;
}

// parse_program_each hands over, one by one, the statements (line markers
// included) parse_program returns, and fails with the same text.
class CollectingSink final : public ProgramSink {
 public:
  // Called by the parser to announce a program before its statements arrive. The comparison test
  // demands exactly one call for each source, including the empty program and sources that end in
  // an error such as `f(a`, so an implementation may not skip the announcement when there is
  // nothing to hand over or when parsing fails.
  void begin(std::size_t token_count) override {
    // Counts instead of setting a flag, so that a second announcement for the same program shows
    // up as 2 in the test rather than passing unnoticed.
    ++begun;
    tokens = token_count;
  }
  // Renders each statement as it arrives, so the sink needs no list of trees and the text records
  // the order of the calls. The separator is chosen before anything is appended: text is empty for
  // the first statement and gets nothing, and every later one is preceded by a newline, so
  // statements A and B give "A", newline, "B" without a trailing break. The compound assignment
  // yields text itself, which append_debug then extends in place.
  void take(ast::Stmt&& stmt) override { ast::append_debug(text += text.empty() ? "" : "\n", stmt); }
  // Starts at 0 for each sink, so a parse that never announces its program is told apart from one
  // that announces it once.
  int begun = 0;
  std::size_t tokens = 0;
  // Grows over the whole parse and is never cleared, which is why each source needs a sink of its
  // own. After a failed parse it can hold the statements handed over before the error; the test
  // does not look at it in that case.
  std::string text;
};

// A program long enough that the tokens of its first statements are released
// while the later ones are parsed: strings, templates and regular expressions
// (whose tokens hold their payloads apart) throughout, an error at the end.
std::string long_program(bool with_error) {
  // Collects the program as one string with one statement to a line. Because nothing in it is
  // random, the same flag always yields the same text, so a difference between the two parsing
  // functions can be reproduced.
  std::string src;
  // Six thousand rounds give 6000 variable declarations and, from the condition below, 6
  // functions: 6006 statements, or 6007 with the failing one. Each declaration alone has about
  // eleven tokens, so the program runs to well over sixty thousand. Lowering the count risks a
  // program short enough that no token is released before the end, and the test would then pass
  // without having exercised that path.
  for (int i = 0; i < 6000; ++i) {
    // The round number goes into the variable's name and into all three literals of its line. A
    // payload looked up in the wrong place therefore changes the text: if round 7 received the
    // string of round 8, its statement would show `s8` beside the name `v7`. With identical
    // literals in every round such a mix-up could not be seen.
    const std::string n = std::to_string(i);
    // Round 7 writes: var v7 = 's7' + `t${7}` + /r7/g.source; which puts a string, a template and
    // a regular expression into one statement. The slash follows a `+`, where an operand is due,
    // so it has to open a regular expression and not a division. The `.source` after the flag
    // checks that the literal ends where it should and can be continued like any other expression.
    src += "var v" + n + " = 's" + n + "' + `t${" + n + "}` + /r" + n + "/g.source;\n";
    // True for rounds 0, 1000, 2000, 3000, 4000 and 5000. These functions place nested statements,
    // an array, an object literal and strings in both quote styles between the flat declarations,
    // so statements of quite different token lengths lie spread along the program. Their names
    // `f0` to `f5000` cannot clash with the `v` names.
    if (i % 1000 == 0) src += "function f" + n + "(a) { return a ? [a, 'x'] : {k: \"y\"}; }\n";
  }
  // ECMAScript does not allow a `let` for a name that a `var` of the same scope already declares,
  // and `v5` was declared in the sixth round, right at the start. To notice the clash the parser
  // must still know that name some six thousand statements later, when the declaration itself has
  // long been handed over. Choosing a name that no round declares would turn this into a valid
  // program and lose the late error.
  if (with_error) src += "let v5 = 1;\n";
  return src;
}

// Runs every source through both entry points and holds them to each other, not to a fixed text.
// The whole-program result serves as the reference: first the outcomes must agree, then the single
// announcement is checked, and after that either the error texts or the rendered statements are
// compared. The test thus stays valid when the debug format changes, but it cannot tell when both
// functions go wrong in the same way; the tables of the other tests are there for that.
TEST(ParserTest, StatementByStatementMatchesTheWholeProgram) {
  // Two variants of the same long program, which differ only in the last line. The first shows
  // that thousands of statements come through intact, the second that a failure after them is
  // still reported with the same text.
  const std::string long_ok = long_program(false), long_error = long_program(true);
  // Beside the long programs stand the short edge cases: no statement at all, empty statements
  // around one real one, a directive and blank lines that shift the Line markers, a class and
  // patterns that lower to several nodes, and a program cut off in a call. The last sources
  // declare a name twice in different scopes, or put `var` and `let` in scopes where they may
  // coexist. The one with `e` and `f` holds two clashes, so both functions must also agree on
  // which of them to report.
  for (const std::string& src : std::initializer_list<std::string>{long_ok, long_error, "", ";;x;", "'use strict';\nvar a = 1;\n\nfunction f(b) { return a + b }\nf(2)",
                          "class A { m() { return 1 } }\nlet [p, q] = [1, 2];\nfor (const k of [p]) q += k;",
                          "var a; { let b; } function g() { let c; var d; }", "x\ny\n(z)", "f(a", "let a; let a;",
                          "var a; let a;", "{ let e; let e; } let f; let f;", "let c; function c() {}",
                          "function h(p) { let p; }"}) {
    // A new sink for each source: its counter and text only grow, so a shared one would report 2
    // announcements for the second source and put the first program's statements in front of its
    // own.
    CollectingSink sink;
    // The trees have gone to the sink by the time this returns; the result is only asked whether
    // parsing succeeded and, if not, for its error text.
    const auto each = parse_program_each(src, sink);
    // Parses the same source a second time from the beginning. Nothing is carried over from the
    // call before, which lets this result act as an independent reference.
    const auto whole = parse_program(src);
    // The fatal form is needed here. The code below reads the error of one result or the value of
    // the other on the strength of `whole` alone, which is only meaningful while both have the
    // same outcome. A mismatch therefore ends the test at once, and the sources after it are not
    // tried.
    ASSERT_EQ(each.has_value(), whole.has_value()) << src;
    // Placed before the branch on purpose of order: it applies to failing sources as well as to
    // successful ones, and a count of 0 or 2 is reported without keeping the later comparisons
    // from running.
    EXPECT_EQ(sink.begun, 1) << src;
    if (!whole) {
      // Compares the full text, token window included. For the long failing program this also
      // means that the tokens near the error must still be there to print, although those of the
      // first statements have been released.
      EXPECT_EQ(each.error(), whole.error()) << src;
      // Skips the comparison of statements, because a failed `whole` has no list to compare with.
      // What the sink took before the error is deliberately left out of account: a caller of
      // parse_program_each can have received statements from a program that turns out to be
      // invalid.
      continue;
    }
    // Builds the reference text from the finished list and compares it with what the sink
    // gathered. Since both sides go through append_debug, a difference means a statement that is
    // absent, doubled, out of order or changed on its way to the sink, Line markers included. The
    // empty list is answered with an empty string, which is what an untouched sink holds, as for
    // the source "".
    EXPECT_EQ(sink.text, whole->empty() ? "" : [&] {
      std::string out;
      // Applies the same separator rule as the sink's take(): no newline before the first
      // statement, one before each later one. The two have to stay alike, because a trailing
      // newline on one side alone would make every non-empty source fail.
      for (const auto& s : *whole) ast::append_debug(out += out.empty() ? "" : "\n", s);
      return out;
    }()) << src;
  }
}

// Statement forms, with weight on words that are keywords in one place and names in another.
// `debugger` and `with` are read as names when an `=` follows, and `debugger(x)` is a call. After
// `let`, a brace opens a pattern only if an `=` comes after its closing brace, even on the next
// line: `let {a: {b}}\n= o` declares `b`, while in `{ let\n{ x } }` the `let` is an expression
// ended by the line break and the braces form a block.
TEST(ParserTest, Statements) {
  // Numbers in generated names are token positions counted from 0. In `let {a: {b}}\n= o` the
  // outer pattern starts at token 1 and gives `__destr1`, the inner one at token 4 and gives
  // `__ds4`; the catch pattern in `try {} catch ({a}) {}` starts at token 5, hence `__catch5`.
  // Inserting one token before a pattern therefore renames its temporary. A statement list in
  // braces gets a Line marker before each statement, whereas an unbraced body and the clauses of a
  // switch get none.
  const Case cases[] = {
      {"debugger;",
       R"~(Debugger)~"},
      {"debugger = 1",
       R"~(ExprStmt(Assign { name: "debugger", value: Number(1.0) }))~"},
      {"debugger(x)",
       R"~(ExprStmt(Call { callee: Ident("debugger"), args: [Ident("x")] }))~"},
      {"with (o) f()",
       R"~(With { object: Ident("o"), body: ExprStmt(Call { callee: Ident("f"), args: [] }) })~"},
      {"with = 1",
       R"~(ExprStmt(Assign { name: "with", value: Number(1.0) }))~"},
      {"let = 5",
       R"~(error: expected ';', found Punctuator("=") (near: let >>> = 5 Eof))~"},
      {"let [a] = b",
       R"~(VarSeq([VarDecl { kind: "let", name: "__destr1", init: Some(IterArr(Call { callee: Ident("__iter_take__"), args: [Ident("b"), Number(2.0)] })) }, VarDecl { kind: "let", name: "a", init: Some(Index { object: Ident("__destr1"), index: Number(0.0) }) }]))~"},
      {"let {a} = b",
       R"~(VarSeq([VarDecl { kind: "let", name: "__destr1", init: Some(Ident("b")) }, VarDecl { kind: "let", name: "a", init: Some(Member { object: Ident("__destr1"), property: "a" }) }]))~"},
      {"let {a}",
       R"~(error: expected ';', found Punctuator("{") (near: let >>> { a } Eof))~"},
      {"let\nx",
       R"~(VarDecl { kind: "let", name: "x", init: None })~"},
      {"{ let\n{ let\n{ x } } }",
       R"~(Block([Line(1), ExprStmt(Ident("let")), Line(2), Block([Line(2), ExprStmt(Ident("let")), Line(3), Block([Line(3), ExprStmt(Ident("x"))])])]))~"},
      {"let {a: {b}}\n= o",
       R"~(VarSeq([VarDecl { kind: "let", name: "__destr1", init: Some(Ident("o")) }, VarDecl { kind: "let", name: "__ds4", init: Some(Member { object: Ident("__destr1"), property: "a" }) }, VarDecl { kind: "let", name: "b", init: Some(Member { object: Ident("__ds4"), property: "b" }) }]))~"},
      {"return\nx",
       R"~(Return(None)
ExprStmt(Ident("x")))~"},
      {"return x",
       R"~(Return(Some(Ident("x"))))~"},
      {"break\nlbl",
       R"~(Break(None)
ExprStmt(Ident("lbl")))~"},
      {"break outer;",
       R"~(error: Undefined label 'outer')~"},
      {"continue\nlbl",
       R"~(Continue(None)
ExprStmt(Ident("lbl")))~"},
      {"try {} catch {}",
       R"~(Try { block: [], catch_param: None, catch_block: Some([]), finally_block: None })~"},
      {"try {}",
       R"~(error: try must be followed by catch or finally (near: try { } >>> Eof))~"},
      {"try {} catch ({a}) {}",
       R"~(Try { block: [], catch_param: Some("__catch5"), catch_block: Some([VarDecl { kind: "let", name: "a", init: Some(Member { object: Ident("__catch5"), property: "a" }) }]), finally_block: None })~"},
      {"try { a } catch (e) { b } finally { c }",
       R"~(Try { block: [Line(1), ExprStmt(Ident("a"))], catch_param: Some("e"), catch_block: Some([Line(1), ExprStmt(Ident("b"))]), finally_block: Some([Line(1), ExprStmt(Ident("c"))]) })~"},
      {"if (a) b; else c;",
       R"~(If { test: Ident("a"), cons: ExprStmt(Ident("b")), alt: Some(ExprStmt(Ident("c"))) })~"},
      {"if (a) b; else if (c) d;",
       R"~(If { test: Ident("a"), cons: ExprStmt(Ident("b")), alt: Some(If { test: Ident("c"), cons: ExprStmt(Ident("d")), alt: None }) })~"},
      {"for (;;) x;",
       R"~(For { init: None, test: None, update: None, body: ExprStmt(Ident("x")) })~"},
      {"for (let i = 0, j; i < n; i++) ;",
       R"~(For { init: Some(VarSeq([VarDecl { kind: "let", name: "i", init: Some(Number(0.0)) }, VarDecl { kind: "let", name: "j", init: None }])), test: Some(Binary { op: "<", left: Ident("i"), right: Ident("n") }), update: Some(Update { op: "++", prefix: false, target: Ident("i") }), body: Empty })~"},
      {"for (let [k, v] of m) body",
       R"~(Block([VarDecl { kind: "var", name: "__fe_piter12", init: None }, VarDecl { kind: "var", name: "__fe_pi12_s", init: Some(Ident("m")) }, VarDecl { kind: "var", name: "__fe_piter12", init: Some(Call { callee: Ident("__forof_open"), args: [Ident("__fe_pi12_s")] }) }, VarDecl { kind: "var", name: "__fe_pi12_a", init: Some(Conditional { test: Binary { op: "===", left: Ident("__fe_piter12"), right: Ident("__fe_pi12_s") }, cons: Ident("__fe_piter12"), alt: Index { object: Ident("__fe_piter12"), index: Number(4.0) } }) }, VarDecl { kind: "var", name: "__fe_pi12_n", init: Some(Number(0.0)) }, VarDecl { kind: "var", name: "__fe_pi12_d", init: Some(Bool(false)) }, VarDecl { kind: "var", name: "__fe_pi12", init: Some(Number(0.0)) }, Try { block: [For { init: None, test: Some(Logical { op: "||", left: Binary { op: "<", left: Ident("__fe_pi12_n"), right: Member { object: Ident("__fe_pi12_a"), property: "length" } }, right: Logical { op: "||", left: Binary { op: "!==", left: Assign { name: "__fe_pi12", value: Call { callee: Ident("__forof_step"), args: [Ident("__fe_piter12")] } }, right: Ident("__fe_piter12") }, right: Unary { op: "!", expr: Assign { name: "__fe_pi12_d", value: Bool(true) } } } }), update: Some(Update { op: "++", prefix: false, target: Ident("__fe_pi12_n") }), body: Block([VarDecl { kind: "var", name: "__fe_el3", init: Some(Conditional { test: Binary { op: "<", left: Ident("__fe_pi12_n"), right: Member { object: Ident("__fe_pi12_a"), property: "length" } }, cons: Index { object: Ident("__fe_pi12_a"), index: Ident("__fe_pi12_n") }, alt: Ident("__fe_pi12") }) }, VarDecl { kind: "let", name: "k", init: Some(Index { object: Ident("__fe_el3"), index: Number(0.0) }) }, VarDecl { kind: "let", name: "v", init: Some(Index { object: Ident("__fe_el3"), index: Number(1.0) }) }, ExprStmt(Ident("body"))]) }], catch_param: Some("__fe_pi12_e"), catch_block: Some([ExprStmt(Call { callee: Ident("__forof_close"), args: [Ident("__fe_piter12"), Ident("__fe_pi12_n"), Ident("__fe_pi12_e")] })]), finally_block: Some([VarDecl { kind: "var", name: "__fe_pi12_c", init: Some(Conditional { test: Ident("__fe_pi12_d"), cons: Number(0.0), alt: Call { callee: Ident("__forof_close"), args: [Ident("__fe_piter12"), Ident("__fe_pi12_n")] } }) }]) }]))~"},
      {"for await (const x of y) f(x)",
       R"~(Block([VarDecl { kind: "var", name: "__fe_iter12_src", init: Some(Ident("y")) }, VarDecl { kind: "var", name: "__fe_iter12_ai", init: Some(Conditional { test: Logical { op: "&&", left: Binary { op: "!=", left: Ident("__fe_iter12_src"), right: Null }, right: Index { object: Ident("__fe_iter12_src"), index: Member { object: Ident("Symbol"), property: "asyncIterator" } } }, cons: Call { callee: Index { object: Ident("__fe_iter12_src"), index: Member { object: Ident("Symbol"), property: "asyncIterator" } }, args: [] }, alt: Null }) }, VarDecl { kind: "var", name: "__fe_iter12", init: Some(Conditional { test: Ident("__fe_iter12_ai"), cons: Null, alt: Array([Spread(Ident("__fe_iter12_src"))]) }) }, For { init: Some(VarDecl { kind: "var", name: "__fe_i12", init: Some(Number(0.0)) }), test: None, update: Some(Update { op: "++", prefix: false, target: Ident("__fe_i12") }), body: Block([VarDecl { kind: "var", name: "__fe_iter12_as", init: Some(Conditional { test: Ident("__fe_iter12_ai"), cons: Await(Call { callee: Member { object: Ident("__fe_iter12_ai"), property: "next" }, args: [] }), alt: Null }) }, If { test: Conditional { test: Ident("__fe_iter12_ai"), cons: Member { object: Ident("__fe_iter12_as"), property: "done" }, alt: Logical { op: "&&", left: Binary { op: ">=", left: Ident("__fe_i12"), right: Member { object: Ident("__fe_iter12"), property: "length" } }, right: Seq([Await(Await(Null)), Bool(true)]) } }, cons: Break(None), alt: None }, VarDecl { kind: "const", name: "x", init: Some(Conditional { test: Ident("__fe_iter12_ai"), cons: Member { object: Ident("__fe_iter12_as"), property: "value" }, alt: Await(Await(Index { object: Ident("__fe_iter12"), index: Ident("__fe_i12") })) }) }, ExprStmt(Call { callee: Ident("f"), args: [Ident("x")] })]) }]))~"},
      {"for await (;;) x;",
       R"~(For { init: None, test: None, update: None, body: ExprStmt(Ident("x")) })~"},
      {"for (x.y of z) ;",
       R"~(Block([VarDecl { kind: "var", name: "__fe_aiter9", init: None }, VarDecl { kind: "var", name: "__fe_ai9_s", init: Some(Ident("z")) }, VarDecl { kind: "var", name: "__fe_aiter9", init: Some(Call { callee: Ident("__forof_open"), args: [Ident("__fe_ai9_s")] }) }, VarDecl { kind: "var", name: "__fe_ai9_a", init: Some(Conditional { test: Binary { op: "===", left: Ident("__fe_aiter9"), right: Ident("__fe_ai9_s") }, cons: Ident("__fe_aiter9"), alt: Index { object: Ident("__fe_aiter9"), index: Number(4.0) } }) }, VarDecl { kind: "var", name: "__fe_ai9_n", init: Some(Number(0.0)) }, VarDecl { kind: "var", name: "__fe_ai9_d", init: Some(Bool(false)) }, VarDecl { kind: "var", name: "__fe_ai9", init: Some(Number(0.0)) }, Try { block: [For { init: None, test: Some(Logical { op: "||", left: Binary { op: "<", left: Ident("__fe_ai9_n"), right: Member { object: Ident("__fe_ai9_a"), property: "length" } }, right: Logical { op: "||", left: Binary { op: "!==", left: Assign { name: "__fe_ai9", value: Call { callee: Ident("__forof_step"), args: [Ident("__fe_aiter9")] } }, right: Ident("__fe_aiter9") }, right: Unary { op: "!", expr: Assign { name: "__fe_ai9_d", value: Bool(true) } } } }), update: Some(Update { op: "++", prefix: false, target: Ident("__fe_ai9_n") }), body: Block([VarDecl { kind: "var", name: "__fe_ael5", init: Some(Conditional { test: Binary { op: "<", left: Ident("__fe_ai9_n"), right: Member { object: Ident("__fe_ai9_a"), property: "length" } }, cons: Index { object: Ident("__fe_ai9_a"), index: Ident("__fe_ai9_n") }, alt: Ident("__fe_ai9") }) }, ExprStmt(Unary { op: "void", expr: AssignMember { object: Ident("x"), property: "y", value: Ident("__fe_ael5") } }), Empty]) }], catch_param: Some("__fe_ai9_e"), catch_block: Some([ExprStmt(Call { callee: Ident("__forof_close"), args: [Ident("__fe_aiter9"), Ident("__fe_ai9_n"), Ident("__fe_ai9_e")] })]), finally_block: Some([VarDecl { kind: "var", name: "__fe_ai9_c", init: Some(Conditional { test: Ident("__fe_ai9_d"), cons: Number(0.0), alt: Call { callee: Ident("__forof_close"), args: [Ident("__fe_aiter9"), Ident("__fe_ai9_n")] } }) }]) }]))~"},
      {"async function f() {}",
       R"~(FunctionDecl { name: "f", params: [], body: [], is_async: true })~"},
      {"async(x)",
       R"~(ExprStmt(Call { callee: Ident("async"), args: [Ident("x")] }))~"},
      {"function* g(a) { yield a; }",
       R"~(GeneratorDecl { name: "g", params: ["a"], body: [Line(1), ExprStmt(Yield { arg: Some(Ident("a")), delegate: false })], is_async: false })~"},
      {"class A extends B { static s = 1 }",
       R"~(VarSeq([VarDecl { kind: "let", name: "A", init: Some(Function { params: [], body: [VarDecl { kind: "var", name: "__this__", init: Some(Call { callee: Ident("__tdz_hole"), args: [] }) }, ExprStmt(Assign { name: "__this__", value: Conditional { test: Call { callee: Ident("__super_is_script"), args: [Ident("B")] }, cons: Call { callee: Ident("__super_result"), args: [Call { callee: Member { object: Ident("B"), property: "call" }, args: [Ident("this"), Spread(Ident("arguments"))] }, Ident("this")] }, alt: Call { callee: Ident("__super_adopt"), args: [New { callee: Ident("B"), args: [Spread(Ident("arguments"))] }, Ident("this")] } } }), ExprStmt(Call { callee: Member { object: AssignMember { object: Ident("__this__"), property: "__ctorchain__", value: Logical { op: "||", left: Member { object: Ident("__this__"), property: "__ctorchain__" }, right: Array([]) } }, property: "push" }, args: [Ident("B")] }), Return(Some(Ident("__this__")))], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("A"), Ident("B")] }), ExprStmt(Call { callee: Member { object: Function { params: [], body: [ExprStmt(Call { callee: Ident("__define_field"), args: [Ident("this"), Str("s"), Number(1.0)] })], is_async: false, is_arrow: false }, property: "call" }, args: [Ident("A")] })]))~"},
      {"class {}",
       R"~(VarSeq([VarDecl { kind: "let", name: "_class", init: Some(Function { params: [], body: [], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("_class")] })]))~"},
      {"switch (x) { case 1: ; case 2: }",
       R"~(Switch { disc: Ident("x"), clauses: [(Some(Number(1.0)), []), (Some(Number(2.0)), [])] })~"},
      {"switch (x) { default: a; case 1: b }",
       R"~(Switch { disc: Ident("x"), clauses: [(None, [ExprStmt(Ident("a"))]), (Some(Number(1.0)), [ExprStmt(Ident("b"))])] })~"},
      {"switch (x) { foo }",
       R"~(error: expected 'case' or 'default' in switch, found Identifier("foo") (near: switch ( x ) { >>> foo } Eof))~"},
      {"switch (x) { case 1: a",
       R"~(error: expected '}', found Eof (near: switch ( x ) { case 1 : a >>> Eof))~"},
      {"var a, b = 1",
       R"~(VarSeq([VarDecl { kind: "var", name: "a", init: None }, VarDecl { kind: "var", name: "b", init: Some(Number(1.0)) }]))~"},
      {"do x; while (y)",
       R"~(DoWhile { body: ExprStmt(Ident("x")), test: Ident("y") })~"},
      {"do x; y",
       R"~(error: expected 'while' after do-body (near: do x ; >>> y Eof))~"},
      {"a: b: c;",
       R"~(Labeled { label: "a", body: Labeled { label: "b", body: ExprStmt(Ident("c")) } })~"},
      {"a\n++b",
       R"~(ExprStmt(Ident("a"))
ExprStmt(Update { op: "++", prefix: true, target: Ident("b") }))~"},
      {"var = 1",
       R"~(error: expected identifier, got Punctuator("=") (near: var = >>> 1 Eof))~"},
  };
  // The rows also fix what a line break does after `return`, `break` and `continue`: the statement
  // ends there, so `return\nx` gives Return(None) and a separate expression statement. An unknown
  // label is reported without a token window, as in `Undefined label 'outer'`. An empty statement
  // disappears from a switch clause, so `case 1: ;` has an empty list, but as the body of a loop
  // it stays as Empty, because a loop node must have a body.
  for (const auto& c : cases) EXPECT_EQ(program_of(c.src), c.expected) << c.src;
}

// ECMAScript 12.10.1: a statement without ";" ends only before "}", at the end of
// the input or before a line break; postfix "++"/"--" never follows a line break.
TEST(ParserTest, AutomaticSemicolons) {
  const Case cases[] = {
      {"a b",
       R"~(error: expected ';', found Identifier("b") (near: a >>> b Eof))~"},
      {"var x = 1 2",
       R"~(error: expected ';', found Number(2.0) (near: var x = 1 >>> 2 Eof))~"},
      {"x y()",
       R"~(error: expected ';', found Identifier("y") (near: x >>> y ( ) Eof))~"},
      {"a = 1 b = 2",
       R"~(error: expected ';', found Identifier("b") (near: a = 1 >>> b = 2 Eof))~"},
      {"a /* no line break */ b",
       R"~(error: expected ';', found Identifier("b") (near: a >>> b Eof))~"},
      {"if (a) b else c",
       R"~(error: expected ';', found Keyword("else") (near: if ( a ) b >>> else c Eof))~"},
      {"throw a b",
       R"~(error: expected ';', found Identifier("b") (near: throw a >>> b Eof))~"},
      {"function f() { return a b }",
       R"~(error: expected ';', found Identifier("b") (near: function f ( ) { return a >>> b } Eof))~"},
      {"l: for (;;) { break l x }",
       R"~(error: expected ';', found Identifier("x") (near: l : for ( ; ; ) { break l >>> x } Eof))~"},
      {"debugger x",
       R"~(error: expected ';', found Identifier("x") (near: debugger >>> x Eof))~"},
      {"let x = 1 let y",
       R"~(error: expected ';', found Keyword("let") (near: let x = 1 >>> let y Eof))~"},
      {"class A { x y }",
       R"~(error: expected ';', found Identifier("y") (near: class A { x >>> y } Eof))~"},
      {"export default 1 2",
       R"~(error: expected ';', found Number(2.0) (near: export default 1 >>> 2 Eof))~"},
      {"a\nb",
       R"~(ExprStmt(Ident("a"))
ExprStmt(Ident("b")))~"},
      {"a /*\n*/ b",
       R"~(ExprStmt(Ident("a"))
ExprStmt(Ident("b")))~"},
      {"{ a } b",
       R"~(Block([Line(1), ExprStmt(Ident("a"))])
ExprStmt(Ident("b")))~"},
      {"do x; while (y) z",
       R"~(DoWhile { body: ExprStmt(Ident("x")), test: Ident("y") }
ExprStmt(Ident("z")))~"},
      {"a; b",
       R"~(ExprStmt(Ident("a"))
ExprStmt(Ident("b")))~"},
      {"a\n++\nb",
       R"~(ExprStmt(Ident("a"))
ExprStmt(Update { op: "++", prefix: true, target: Ident("b") }))~"},
      {"a++\nb",
       R"~(ExprStmt(Update { op: "++", prefix: false, target: Ident("a") })
ExprStmt(Ident("b")))~"},
      {"`${1, 2}`",
       R"~(ExprStmt(Binary { op: "+", left: Binary { op: "+", left: Str(""), right: Seq([Number(1.0), Number(2.0)]) }, right: Str("") }))~"},
      {"`${a b}`",
       R"~(error: expected '}' after template substitution, found Identifier("b") (near: Template(["", ""], ["", ""], ["a b"]) >>> Eof))~"},
  };
  // The failing rows place `>>>` directly before the token that should have been a semicolon,
  // because the check looks at that token without taking it. A substitution is the exception: `${a
  // b}` is parsed from the template's own token, so the message names `b` as the culprit, but the
  // window shows the enclosing program, with the whole template as one token made of its cooked
  // strings, raw strings and substitution sources.
  for (const auto& c : cases) EXPECT_EQ(program_of(c.src), c.expected) << c.src;
}

// Import and export forms and the names they carry. An ImportSpec maps a local name to the
// imported one: a default import asks for "default", a namespace import has None, and a quoted
// name such as 'a-b' is allowed on the imported side but not as the local binding. An Export lists
// pairs with the outside name first and the local name second, so `export { a as default, b }`
// gives ("default", "a") and ("b", "b").
TEST(ParserTest, Modules) {
  // A re-export is expressed through an import: `export { x as y } from 'm'` imports `x` and
  // exports it as ("y", "x"). `export * as ns` has no local name to use, so one is made from the
  // token position after the alias; `ns` is token 3, which gives `__ns_export4`. A
  // default-exported expression is stored in the constant `__default_export__`, while an anonymous
  // default function or class takes `default` itself as its name. Import attributes leave no trace
  // in the tree.
  const Case cases[] = {
      {"import 'm';",
       R"~(Import { specs: [], source: "m" })~"},
      {"import 'm' with { type: 'json' }",
       R"~(Import { specs: [], source: "m" })~"},
      {"import d, * as ns from 'm'",
       R"~(Import { specs: [ImportSpec { local: "d", imported: Some("default") }, ImportSpec { local: "ns", imported: None }], source: "m" })~"},
      {"import { default as x, 'a-b' as y, z } from 'm'",
       R"~(Import { specs: [ImportSpec { local: "x", imported: Some("default") }, ImportSpec { local: "y", imported: Some("a-b") }, ImportSpec { local: "z", imported: Some("z") }], source: "m" })~"},
      {"import { a as 's' } from 'm'",
       R"~(error: expected identifier, got String("s") (near: import { a as 's' >>> } from 'm' Eof))~"},
      {"import.meta",
       R"~(ExprStmt(Ident("__import_meta__")))~"},
      {"import('m')",
       R"~(ExprStmt(Call { callee: Ident("__dynamic_import__"), args: [Str("m")] }))~"},
      {"import * from 'm'",
       R"~(error: expected 'as' after '*' in import (near: import * >>> from 'm' Eof))~"},
      {"import x 'm'",
       R"~(error: expected 'from' in import declaration (near: import x >>> 'm' Eof))~"},
      {"import x from y",
       R"~(error: expected module specifier, found Identifier("y") (near: import x from >>> y Eof))~"},
      {"export { a as default, b };",
       R"~(Export { decl: None, names: [("default", "a"), ("b", "b")] })~"},
      {"export { x as y } from 'm'",
       R"~(Export { decl: Some(Import { specs: [ImportSpec { local: "x", imported: Some("x") }], source: "m" }), names: [("y", "x")] })~"},
      {"export * as ns from 'm'",
       R"~(Export { decl: Some(Import { specs: [ImportSpec { local: "__ns_export4", imported: None }], source: "m" }), names: [("ns", "__ns_export4")] })~"},
      {"export * as 'a b' from 'm'",
       R"~(Export { decl: Some(Import { specs: [ImportSpec { local: "__ns_export4", imported: None }], source: "m" }), names: [("a b", "__ns_export4")] })~"},
      {"export * 'm'",
       R"~(error: expected 'from' after 'export *' (near: export * >>> 'm' Eof))~"},
      {"export default 1 + 2;",
       R"~(Export { decl: Some(VarDecl { kind: "const", name: "__default_export__", init: Some(Binary { op: "+", left: Number(1.0), right: Number(2.0) }) }), names: [("default", "__default_export__")] })~"},
      {"export default class {}",
       R"~(Export { decl: Some(VarSeq([VarDecl { kind: "let", name: "default", init: Some(Function { params: [], body: [], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("default")] })])), names: [("default", "default")] })~"},
      {"export function* g() {}",
       R"~(Export { decl: Some(GeneratorDecl { name: "g", params: [], body: [], is_async: false }), names: [("g", "g")] })~"},
      {"export default function* g() {}",
       R"~(Export { decl: Some(GeneratorDecl { name: "g", params: [], body: [], is_async: false }), names: [("default", "g")] })~"},
      {"export const {a, b} = o;",
       R"~(Export { decl: Some(VarSeq([VarDecl { kind: "const", name: "__destr2", init: Some(Ident("o")) }, VarDecl { kind: "const", name: "a", init: Some(Member { object: Ident("__destr2"), property: "a" }) }, VarDecl { kind: "const", name: "b", init: Some(Member { object: Ident("__destr2"), property: "b" }) }])), names: [("__destr2", "__destr2"), ("a", "a"), ("b", "b")] })~"},
      {"import x from 'm' with { a: { b: 1 } }",
       R"~(Import { specs: [ImportSpec { local: "x", imported: Some("default") }], source: "m" })~"},
      {"import x from 'm' with { a: ",
       R"~(Import { specs: [ImportSpec { local: "x", imported: Some("default") }], source: "m" })~"},
      {"export default function () {}",
       R"~(Export { decl: Some(FunctionDecl { name: "default", params: [], body: [], is_async: false }), names: [("default", "default")] })~"},
      {"export default function* () {}",
       R"~(Export { decl: Some(GeneratorDecl { name: "default", params: [], body: [], is_async: false }), names: [("default", "default")] })~"},
      {"export default async function () {}",
       R"~(Export { decl: Some(FunctionDecl { name: "default", params: [], body: [], is_async: true }), names: [("default", "default")] })~"},
      {"export default async function f() {}",
       R"~(Export { decl: Some(FunctionDecl { name: "f", params: [], body: [], is_async: true }), names: [("default", "f")] })~"},
      {"function f() {}",
       R"~(FunctionDecl { name: "f", params: [], body: [], is_async: false })~"},
      {"function () {}",
       R"~(error: expected identifier, got Punctuator("(") (near: function ( >>> ) { } Eof))~"},
      {"export class A extends B {}",
       R"~(Export { decl: Some(VarSeq([VarDecl { kind: "let", name: "A", init: Some(Function { params: [], body: [VarDecl { kind: "var", name: "__this__", init: Some(Call { callee: Ident("__tdz_hole"), args: [] }) }, ExprStmt(Assign { name: "__this__", value: Conditional { test: Call { callee: Ident("__super_is_script"), args: [Ident("B")] }, cons: Call { callee: Ident("__super_result"), args: [Call { callee: Member { object: Ident("B"), property: "call" }, args: [Ident("this"), Spread(Ident("arguments"))] }, Ident("this")] }, alt: Call { callee: Ident("__super_adopt"), args: [New { callee: Ident("B"), args: [Spread(Ident("arguments"))] }, Ident("this")] } } }), ExprStmt(Call { callee: Member { object: AssignMember { object: Ident("__this__"), property: "__ctorchain__", value: Logical { op: "||", left: Member { object: Ident("__this__"), property: "__ctorchain__" }, right: Array([]) } }, property: "push" }, args: [Ident("B")] }), Return(Some(Ident("__this__")))], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("A"), Ident("B")] })])), names: [("A", "A")] })~"},
      {"export x;",
       R"~(Export { decl: Some(ExprStmt(Ident("x"))), names: [] })~"},
      {"import {a, b,} from 'm'",
       R"~(Import { specs: [ImportSpec { local: "a", imported: Some("a") }, ImportSpec { local: "b", imported: Some("b") }], source: "m" })~"},
      {"export {a,}",
       R"~(Export { decl: None, names: [("a", "a")] })~"},
  };
  // Anonymous functions are the point to watch when changing function parsing: `function () {}` is
  // an error as a statement of its own, yet accepted after `export default`, where the name is
  // filled in. A named default export keeps its own name inside, so `export default async function
  // f() {}` exports ("default", "f"). `import.meta` and `import(...)` begin with the same word as
  // an import declaration but lower to expressions, and the parser tells them apart by the token
  // that follows.
  for (const auto& c : cases) EXPECT_EQ(program_of(c.src), c.expected) << c.src;
}

// Operator precedence, assignment, functions as expressions, calls and member chains. `**` groups
// to the right and `-` to the left, so `a ** b ** c` nests in its right operand and `a - b - c` in
// its left. A unary operator may not stand directly before `**`: `-2 ** 2` fails, `(-2) ** 2` is
// accepted, and `++a ** 2` passes too, because an update is not one of the unary operators the
// rule names. On the right side, `2 ** -1` needs no parentheses.
TEST(ParserTest, Expressions) {
  const Case cases[] = {
      {"a ** b ** c",
       R"~(ExprStmt(Binary { op: "**", left: Ident("a"), right: Binary { op: "**", left: Ident("b"), right: Ident("c") } }))~"},
      {"-2 ** 2",
       R"~(error: Unary operator used immediately before exponentiation expression (near: - 2 >>> ** 2 Eof))~"},
      {"(-2) ** 2",
       R"~(ExprStmt(Binary { op: "**", left: Unary { op: "-", expr: Number(2.0) }, right: Number(2.0) }))~"},
      {"++a ** 2",
       R"~(ExprStmt(Binary { op: "**", left: Update { op: "++", prefix: true, target: Ident("a") }, right: Number(2.0) }))~"},
      {"a * b ** c",
       R"~(ExprStmt(Binary { op: "*", left: Ident("a"), right: Binary { op: "**", left: Ident("b"), right: Ident("c") } }))~"},
      {"2 ** -1",
       R"~(ExprStmt(Binary { op: "**", left: Number(2.0), right: Unary { op: "-", expr: Number(1.0) } }))~"},
      {"-a * b",
       R"~(ExprStmt(Binary { op: "*", left: Unary { op: "-", expr: Ident("a") }, right: Ident("b") }))~"},
      {"typeof a ** b",
       R"~(error: Unary operator used immediately before exponentiation expression (near: typeof a >>> ** b Eof))~"},
      {"a ? b : c ? d : e",
       R"~(ExprStmt(Conditional { test: Ident("a"), cons: Ident("b"), alt: Conditional { test: Ident("c"), cons: Ident("d"), alt: Ident("e") } }))~"},
      {"a = b ? c : d",
       R"~(ExprStmt(Assign { name: "a", value: Conditional { test: Ident("b"), cons: Ident("c"), alt: Ident("d") } }))~"},
      {"a || b ? c : d",
       R"~(ExprStmt(Conditional { test: Logical { op: "||", left: Ident("a"), right: Ident("b") }, cons: Ident("c"), alt: Ident("d") }))~"},
      {"a ?\? b || c",
       R"~(ExprStmt(Logical { op: "||", left: Logical { op: "??", left: Ident("a"), right: Ident("b") }, right: Ident("c") }))~"},
      {"a && b ?\? c",
       R"~(ExprStmt(Logical { op: "??", left: Logical { op: "&&", left: Ident("a"), right: Ident("b") }, right: Ident("c") }))~"},
      {"a = b = c",
       R"~(ExprStmt(Assign { name: "a", value: Assign { name: "b", value: Ident("c") } }))~"},
      {"a - b - c",
       R"~(ExprStmt(Binary { op: "-", left: Binary { op: "-", left: Ident("a"), right: Ident("b") }, right: Ident("c") }))~"},
      {"x += 1",
       R"~(ExprStmt(Assign { name: "x", value: Binary { op: "+", left: Ident("x"), right: Number(1.0) } }))~"},
      {"x **= 2",
       R"~(ExprStmt(Assign { name: "x", value: Binary { op: "**", left: Ident("x"), right: Number(2.0) } }))~"},
      {"x >>>= 1",
       R"~(ExprStmt(Assign { name: "x", value: Binary { op: ">>>", left: Ident("x"), right: Number(1.0) } }))~"},
      {"o[f()] += 1",
       R"~(ExprStmt(AssignIndex { object: Ident("o"), index: Call { callee: Ident("f"), args: [] }, value: Binary { op: "+", left: Index { object: Ident("o"), index: Call { callee: Ident("f"), args: [] } }, right: Number(1.0) } }))~"},
      {"o.p ||= v",
       R"~(ExprStmt(Logical { op: "||", left: Member { object: Ident("o"), property: "p" }, right: AssignMember { object: Ident("o"), property: "p", value: Ident("v") } }))~"},
      {"x ?\?= y",
       R"~(ExprStmt(Logical { op: "??", left: Ident("x"), right: Assign { name: "x", value: Ident("y") } }))~"},
      {"f() = 1",
       R"~(error: invalid assignment target (near: f ( ) = 1 >>> Eof))~"},
      {"a + b = c",
       R"~(error: invalid assignment target (near: a + b = c >>> Eof))~"},
      {"({a} += 1)",
       R"~(error: invalid assignment target (near: ( { a } += 1 >>> ) Eof))~"},
      {"[a, b] = [b, a]",
       R"~(ExprStmt(Seq([Assign { name: "__das11", value: IterArr(Call { callee: Ident("__iter_take__"), args: [Array([Ident("b"), Ident("a")]), Number(3.0)] }) }, Assign { name: "a", value: Index { object: Ident("__das11"), index: Number(0.0) } }, Assign { name: "b", value: Index { object: Ident("__das11"), index: Number(1.0) } }, Ident("__das11")])))~"},
      {"(function*(){ yield) })",
       R"~(error: expected ';', found Punctuator(")") (near: ( function * ( ) { yield >>> ) } ) Eof))~"},
      {"(function*(){ yield; })",
       R"~(ExprStmt(Generator { params: [], body: [Line(1), ExprStmt(Yield { arg: None, delegate: false })], is_async: false }))~"},
      {"(function*(){ yield\nx })",
       R"~(ExprStmt(Generator { params: [], body: [Line(1), ExprStmt(Yield { arg: None, delegate: false }), Line(2), ExprStmt(Ident("x"))], is_async: false }))~"},
      {"(function*(){ yield\n* x })",
       R"~(error: unexpected '*' in expression (near: ( function * ( ) { yield * >>> x } ) Eof))~"},
      {"(function*(){ yield 3 + yield 4 })",
       R"~(error: unexpected yield expression (near: ( function * ( ) { yield 3 + yield >>> 4 } ) Eof))~"},
      {"(function*(){ yield* a, b })",
       R"~(ExprStmt(Generator { params: [], body: [Line(1), ExprStmt(Seq([Yield { arg: Some(Ident("a")), delegate: true }, Ident("b")]))], is_async: false }))~"},
      {"(function*(){ function h() { yield 1; } })",
       R"~(error: expected ';', found Number(1.0) (near: ( function * ( ) { function h ( ) { yield >>> 1 ; } }))~"},
      {"(function*(){ var h = async function () { yield; }; })",
       R"~(ExprStmt(Generator { params: [], body: [Line(1), VarDecl { kind: "var", name: "h", init: Some(Function { params: [], body: [Line(1), ExprStmt(Ident("yield"))], is_async: true, is_arrow: false }) }], is_async: false }))~"},
      {"(function*(){ () => yield 1 })",
       R"~(error: expected ';', found Number(1.0) (near: ( function * ( ) { ( ) => yield >>> 1 } ) Eof))~"},
      {"async => 1",
       R"~(error: expected ';', found Punctuator("=>") (near: async >>> => 1 Eof))~"},
      {"async x => x",
       R"~(ExprStmt(Function { params: ["x"], body: [Return(Some(Ident("x")))], is_async: true, is_arrow: true }))~"},
      {"async (x) => x",
       R"~(ExprStmt(Function { params: ["x"], body: [Return(Some(Ident("x")))], is_async: true, is_arrow: true }))~"},
      {"x => y => x",
       R"~(ExprStmt(Function { params: ["x"], body: [Return(Some(Function { params: ["y"], body: [Return(Some(Ident("x")))], is_async: false, is_arrow: true }))], is_async: false, is_arrow: true }))~"},
      {"(a, b) => a + b",
       R"~(ExprStmt(Function { params: ["a", "b"], body: [Return(Some(Binary { op: "+", left: Ident("a"), right: Ident("b") }))], is_async: false, is_arrow: true }))~"},
      {"() => {}",
       R"~(ExprStmt(Function { params: [], body: [], is_async: false, is_arrow: true }))~"},
      {"(a)",
       R"~(ExprStmt(Ident("a")))~"},
      {"(a) = 1",
       R"~(ExprStmt(Assign { name: "a", value: Number(1.0) }))~"},
      {"(a, b)",
       R"~(ExprStmt(Seq([Ident("a"), Ident("b")])))~"},
      {"(a,)",
       R"~(error: unexpected ')' in expression (near: ( a , ) >>> Eof))~"},
      {"()",
       R"~(error: unexpected ')' in expression (near: ( ) >>> Eof))~"},
      {"() => ",
       R"~(error: unexpected end of input (near: ( ) => Eof))~"},
      {"(a) + 1 => 2",
       R"~(error: expected ';', found Punctuator("=>") (near: ( a ) + 1 >>> => 2 Eof))~"},
      {"new a.b.c",
       R"~(ExprStmt(New { callee: Member { object: Member { object: Ident("a"), property: "b" }, property: "c" }, args: [] }))~"},
      {"new a().b",
       R"~(ExprStmt(Member { object: New { callee: Ident("a"), args: [] }, property: "b" }))~"},
      {"new a.b()()",
       R"~(ExprStmt(Call { callee: New { callee: Member { object: Ident("a"), property: "b" }, args: [] }, args: [] }))~"},
      {"new a++",
       R"~(ExprStmt(New { callee: Update { op: "++", prefix: false, target: Ident("a") }, args: [] }))~"},
      {"new a[b](c)",
       R"~(ExprStmt(New { callee: Index { object: Ident("a"), index: Ident("b") }, args: [Ident("c")] }))~"},
      {"new.target",
       R"~(ExprStmt(Ident("__newtarget__")))~"},
      {"import.meta.url",
       R"~(ExprStmt(Member { object: Ident("__import_meta__"), property: "url" }))~"},
      {"import(s, opts)",
       R"~(ExprStmt(Call { callee: Ident("__dynamic_import__"), args: [Ident("s")] }))~"},
      {"import(s,)",
       R"~(ExprStmt(Call { callee: Ident("__dynamic_import__"), args: [Ident("s")] }))~"},
      {"o?.a.b",
       R"~(ExprStmt(Member { object: OptionalMember { object: Ident("o"), property: "a" }, property: "b" }))~"},
      {"o?.[k]",
       R"~(ExprStmt(OptionalIndex { object: Ident("o"), index: Ident("k") }))~"},
      {"f?.(a)",
       R"~(ExprStmt(OptionalCall { callee: Ident("f"), args: [Ident("a")] }))~"},
      {"o?.()",
       R"~(ExprStmt(OptionalCall { callee: Ident("o"), args: [] }))~"},
      {"#x in o",
       R"~(ExprStmt(Binary { op: "in", left: Str("__#x__"), right: Ident("o") }))~"},
      {"o.#x",
       R"~(ExprStmt(Member { object: Ident("o"), property: "__#x__" }))~"},
      {"o.default",
       R"~(ExprStmt(Member { object: Ident("o"), property: "default" }))~"},
      {"f(a, b,)",
       R"~(ExprStmt(Call { callee: Ident("f"), args: [Ident("a"), Ident("b")] }))~"},
      {"f(,)",
       R"~(error: unexpected ',' in expression (near: f ( , >>> ) Eof))~"},
      {"f(...a, b)",
       R"~(ExprStmt(Call { callee: Ident("f"), args: [Spread(Ident("a")), Ident("b")] }))~"},
      {"(function f() { return f; })",
       R"~(ExprStmt(Call { callee: Function { params: [], body: [VarDecl { kind: "var", name: "f", init: Some(Function { params: [], body: [Line(1), Return(Some(Ident("f")))], is_async: false, is_arrow: false, name: "f" }) }, Return(Some(Ident("f")))], is_async: false, is_arrow: false }, args: [] }))~"},
      {"(function f(f) { return f; })",
       R"~(ExprStmt(Function { params: ["f"], body: [Line(1), Return(Some(Ident("f")))], is_async: false, is_arrow: false, name: "f" }))~"},
      {"(function f() {})",
       R"~(ExprStmt(Function { params: [], body: [], is_async: false, is_arrow: false, name: "f" }))~"},
      {"(async function f() { f(); })",
       R"~(ExprStmt(Call { callee: Function { params: [], body: [VarDecl { kind: "var", name: "f", init: Some(Function { params: [], body: [Line(1), ExprStmt(Call { callee: Ident("f"), args: [] })], is_async: true, is_arrow: false, name: "f" }) }, Return(Some(Ident("f")))], is_async: false, is_arrow: false }, args: [] }))~"},
      {"new.foo",
       R"~(error: expected 'target' after new., got Identifier("foo") (near: new . foo >>> Eof))~"},
      {"o.1",
       R"~(error: expected ';', found Number(0.1) (near: o >>> 0.1 Eof))~"},
      {"o?.1",
       R"~(error: expected ':', found Eof (near: o ? 0.1 >>> Eof))~"},
      {"a ? b : c = d",
       R"~(ExprStmt(Conditional { test: Ident("a"), cons: Ident("b"), alt: Assign { name: "c", value: Ident("d") } }))~"},
      {"a in b instanceof c",
       R"~(ExprStmt(Binary { op: "instanceof", left: Binary { op: "in", left: Ident("a"), right: Ident("b") }, right: Ident("c") }))~"},
      {"void 0, delete a.b",
       R"~(ExprStmt(Seq([Unary { op: "void", expr: Number(0.0) }, Unary { op: "delete", expr: Member { object: Ident("a"), property: "b" } }])))~"},
      {"await x",
       R"~(ExprStmt(Await(Ident("x"))))~"},
      {"this.a; super.b",
       R"~(ExprStmt(Member { object: Ident("this"), property: "a" })
ExprStmt(Member { object: Ident("super"), property: "b" }))~"},
      {"++a.b",
       R"~(ExprStmt(Update { op: "++", prefix: true, target: Member { object: Ident("a"), property: "b" } }))~"},
      {"a\n--\nb",
       R"~(ExprStmt(Ident("a"))
ExprStmt(Update { op: "--", prefix: true, target: Ident("b") }))~"},
      {"x = async function* () { yield 1; }",
       R"~(ExprStmt(Assign { name: "x", value: Generator { params: [], body: [Line(1), ExprStmt(Yield { arg: Some(Number(1.0)), delegate: false })], is_async: true } }))~"},
      {"null; true; false; undefined",
       R"~(ExprStmt(Null)
ExprStmt(Bool(true))
ExprStmt(Bool(false))
ExprStmt(Undefined))~"},
      {"x = `a${b}`.length",
       R"~(ExprStmt(Assign { name: "x", value: Member { object: Binary { op: "+", left: Binary { op: "+", left: Str("a"), right: Ident("b") }, right: Str("") }, property: "length" } }))~"},
  };
  // Several rows depend on the enclosing function. `yield` is an operator only directly inside a
  // generator: a plain function, an async function or an arrow function nested in one reads it as
  // a name again. A named function expression that mentions itself is wrapped in a function that
  // declares the name and is called at once, so the name stays invisible outside; if a parameter
  // has the same name, or the body never uses it, no wrapper is made. `o?.1` is not optional
  // chaining, as `?.` before a digit is a `?` and the number 0.1.
  for (const auto& c : cases) EXPECT_EQ(program_of(c.src), c.expected) << c.src;
}

// Destructuring in declarations and in assignments. Both evaluate the right side once into a
// temporary and read each target from it, but a declaration becomes a VarSeq of declarations and
// may bind names alone, while an assignment becomes a Seq of stores that ends with the temporary
// as its value and may also store to members such as `o.x`. Targets that can be neither, like
// `f()` or `1`, are refused as invalid destructuring targets.
TEST(ParserTest, Patterns) {
  // Without a rest element the outer array pattern asks `__iter_take__` for one item more than it
  // has slots: `let [x, [y, z] = []]` has two and passes 3. With a rest element there is no limit,
  // and the rest is a slice from its own position: in `[a, , b, ...c]` the hole still counts, so
  // `b` is index 2 and `c` is slice(3). An object rest hands `__object_rest` the keys taken before
  // it, computed ones included, so that they can be left out.
  const Case cases[] = {
      {"const {a, b: c, ...r} = o",
       R"~(VarSeq([VarDecl { kind: "const", name: "__destr1", init: Some(Ident("o")) }, VarDecl { kind: "const", name: "a", init: Some(Member { object: Ident("__destr1"), property: "a" }) }, VarDecl { kind: "const", name: "c", init: Some(Member { object: Ident("__destr1"), property: "b" }) }, VarDecl { kind: "const", name: "r", init: Some(Call { callee: Ident("__object_rest"), args: [Ident("__destr1"), Array([Str("a"), Str("b")])] }) }]))~"},
      {"const {[k]: v, ...r} = o",
       R"~(VarSeq([VarDecl { kind: "const", name: "__destr1", init: Some(Ident("o")) }, VarDecl { kind: "const", name: "v", init: Some(Index { object: Ident("__destr1"), index: Ident("k") }) }, VarDecl { kind: "const", name: "r", init: Some(Call { callee: Ident("__object_rest"), args: [Ident("__destr1"), Array([Ident("k")])] }) }]))~"},
      {"let {a = 1} = o",
       R"~(VarSeq([VarDecl { kind: "let", name: "__destr1", init: Some(Ident("o")) }, VarDecl { kind: "let", name: "a", init: Some(Conditional { test: Binary { op: "===", left: Member { object: Ident("__destr1"), property: "a" }, right: Undefined }, cons: Number(1.0), alt: Member { object: Ident("__destr1"), property: "a" }, default_value: true }) }]))~"},
      {"let {\"a b\": x, 2: y} = o",
       R"~(VarSeq([VarDecl { kind: "let", name: "__destr1", init: Some(Ident("o")) }, VarDecl { kind: "let", name: "x", init: Some(Member { object: Ident("__destr1"), property: "a b" }) }, VarDecl { kind: "let", name: "y", init: Some(Member { object: Ident("__destr1"), property: "2" }) }]))~"},
      {"var [a, , b, ...c] = arr",
       R"~(VarSeq([VarDecl { kind: "var", name: "__destr1", init: Some(IterArr(Ident("arr"))) }, VarDecl { kind: "var", name: "a", init: Some(Index { object: Ident("__destr1"), index: Number(0.0) }) }, VarDecl { kind: "var", name: "b", init: Some(Index { object: Ident("__destr1"), index: Number(2.0) }) }, VarDecl { kind: "var", name: "c", init: Some(Call { callee: Member { object: Ident("__destr1"), property: "slice" }, args: [Number(3.0)] }) }]))~"},
      {"var [x, [y, z] = []] = arr",
       R"~(VarSeq([VarDecl { kind: "var", name: "__destr1", init: Some(IterArr(Call { callee: Ident("__iter_take__"), args: [Ident("arr"), Number(3.0)] })) }, VarDecl { kind: "var", name: "x", init: Some(Index { object: Ident("__destr1"), index: Number(0.0) }) }, VarDecl { kind: "var", name: "__ds4", init: Some(Conditional { test: Binary { op: "===", left: Index { object: Ident("__destr1"), index: Number(1.0) }, right: Undefined }, cons: Array([]), alt: Index { object: Ident("__destr1"), index: Number(1.0) }, default_value: true }) }, VarDecl { kind: "var", name: "y", init: Some(Index { object: Ident("__ds4"), index: Number(0.0) }) }, VarDecl { kind: "var", name: "z", init: Some(Index { object: Ident("__ds4"), index: Number(1.0) }) }]))~"},
      {"var {a: {b}} = o",
       R"~(VarSeq([VarDecl { kind: "var", name: "__destr1", init: Some(Ident("o")) }, VarDecl { kind: "var", name: "__ds4", init: Some(Member { object: Ident("__destr1"), property: "a" }) }, VarDecl { kind: "var", name: "b", init: Some(Member { object: Ident("__ds4"), property: "b" }) }]))~"},
      {"var [...[a, b]] = c",
       R"~(VarSeq([VarDecl { kind: "var", name: "__destr1", init: Some(IterArr(Ident("c"))) }, VarDecl { kind: "var", name: "__ds3", init: Some(Call { callee: Member { object: Ident("__destr1"), property: "slice" }, args: [Number(0.0)] }) }, VarDecl { kind: "var", name: "a", init: Some(Index { object: Ident("__ds3"), index: Number(0.0) }) }, VarDecl { kind: "var", name: "b", init: Some(Index { object: Ident("__ds3"), index: Number(1.0) }) }]))~"},
      {"const {a, ...r, b} = o",
       R"~(error: expected '}', found Punctuator(",") (near: const { a , ... r >>> , b } =))~"},
      {"var [...r, x] = a",
       R"~(error: expected ']', found Punctuator(",") (near: var [ ... r >>> , x ] =))~"},
      {"var {a} ",
       R"~(error: expected '=', found Eof (near: var { a } >>> Eof))~"},
      {"({a, b: {c}} = o)",
       R"~(ExprStmt(Seq([Assign { name: "__das12", value: Ident("o") }, Assign { name: "a", value: Member { object: Ident("__das12"), property: "a" } }, Assign { name: "__das12_2", value: Member { object: Ident("__das12"), property: "b" } }, Assign { name: "c", value: Member { object: Ident("__das12_2"), property: "c" } }, Ident("__das12")])))~"},
      {"[a = 1, o.x, ...rest] = v",
       R"~(ExprStmt(Seq([Assign { name: "__das14", value: IterArr(Ident("v")) }, Assign { name: "a", value: Conditional { test: Binary { op: "===", left: Index { object: Ident("__das14"), index: Number(0.0) }, right: Undefined }, cons: Number(1.0), alt: Index { object: Ident("__das14"), index: Number(0.0) }, default_value: true } }, AssignMember { object: Ident("o"), property: "x", value: Index { object: Ident("__das14"), index: Number(1.0) } }, Assign { name: "rest", value: Call { callee: Member { object: Ident("__das14"), property: "slice" }, args: [Number(2.0)] } }, Ident("__das14")])))~"},
      {"[f()] = v",
       R"~(error: invalid destructuring assignment target (near: [ f ( ) ] = v >>> Eof))~"},
      {"({a: 1} = o)",
       R"~(error: invalid destructuring assignment target (near: ( { a : 1 } = o >>> ) Eof))~"},
      {"[[a], {b}] = c",
       R"~(ExprStmt(Seq([Assign { name: "__das11", value: IterArr(Call { callee: Ident("__iter_take__"), args: [Ident("c"), Number(3.0)] }) }, Assign { name: "__das11_1", value: IterArr(Call { callee: Ident("__iter_take__"), args: [Index { object: Ident("__das11"), index: Number(0.0) }, Number(2.0)] }) }, Assign { name: "a", value: Index { object: Ident("__das11_1"), index: Number(0.0) } }, Assign { name: "__das11_3", value: Index { object: Ident("__das11"), index: Number(1.0) } }, Assign { name: "b", value: Member { object: Ident("__das11_3"), property: "b" } }, Ident("__das11")])))~"},
      {"({[k]: a, ...r} = o)",
       R"~(ExprStmt(Seq([Assign { name: "__das13", value: Ident("o") }, Assign { name: "a", value: Index { object: Ident("__das13"), index: Ident("k") } }, Assign { name: "r", value: Call { callee: Ident("__object_rest"), args: [Ident("__das13"), Array([Ident("k")])] } }, Ident("__das13")])))~"},
      {"for ({a} in o) ;",
       R"~(Block([VarDecl { kind: "var", name: "__fe_aiter9", init: Some(Call { callee: Ident("__forin_keys"), args: [Ident("o")] }) }, For { init: Some(VarDecl { kind: "var", name: "__fe_ai9", init: Some(Number(0.0)) }), test: Some(Binary { op: "<", left: Ident("__fe_ai9"), right: Member { object: Ident("__fe_aiter9"), property: "length" } }), update: Some(Update { op: "++", prefix: false, target: Ident("__fe_ai9") }), body: Block([VarDecl { kind: "var", name: "__fe_ael5", init: Some(Index { object: Ident("__fe_aiter9"), index: Ident("__fe_ai9") }) }, ExprStmt(Unary { op: "void", expr: Seq([Assign { name: "__das5", value: Ident("__fe_ael5") }, Assign { name: "a", value: Member { object: Ident("__das5"), property: "a" } }, Ident("__das5")]) }), Empty]) }]))~"},
      {"for ([a] = x; ;) ;",
       R"~(For { init: Some(ExprStmt(Seq([Assign { name: "__das7", value: IterArr(Call { callee: Ident("__iter_take__"), args: [Ident("x"), Number(2.0)] }) }, Assign { name: "a", value: Index { object: Ident("__das7"), index: Number(0.0) } }, Ident("__das7")]))), test: None, update: None, body: Empty })~"},
      {"var {1e21: a} = o",
       R"~(VarSeq([VarDecl { kind: "var", name: "__destr1", init: Some(Ident("o")) }, VarDecl { kind: "var", name: "a", init: Some(Member { object: Ident("__destr1"), property: "1e+21" }) }]))~"},
      {"var {if: a} = o",
       R"~(VarSeq([VarDecl { kind: "var", name: "__destr1", init: Some(Ident("o")) }, VarDecl { kind: "var", name: "a", init: Some(Member { object: Ident("__destr1"), property: "if" }) }]))~"},
      {"var {(: a} = o",
       R"~(error: expected property name in pattern, got Punctuator("(") (near: var { ( >>> : a } =))~"},
      {"var [a = 1, [b] = c] = d",
       R"~(VarSeq([VarDecl { kind: "var", name: "__destr1", init: Some(IterArr(Call { callee: Ident("__iter_take__"), args: [Ident("d"), Number(3.0)] })) }, VarDecl { kind: "var", name: "a", init: Some(Conditional { test: Binary { op: "===", left: Index { object: Ident("__destr1"), index: Number(0.0) }, right: Undefined }, cons: Number(1.0), alt: Index { object: Ident("__destr1"), index: Number(0.0) }, default_value: true }) }, VarDecl { kind: "var", name: "__ds6", init: Some(Conditional { test: Binary { op: "===", left: Index { object: Ident("__destr1"), index: Number(1.0) }, right: Undefined }, cons: Ident("c"), alt: Index { object: Ident("__destr1"), index: Number(1.0) }, default_value: true }) }, VarDecl { kind: "var", name: "b", init: Some(Index { object: Ident("__ds6"), index: Number(0.0) }) }]))~"},
  };
  // A default applies only to `undefined`: the value is compared with `===`, so null is kept, and
  // the Conditional carries `default_value: true` to mark where it comes from. Nested temporaries
  // in assignments are numbered by the stores already made: in `[[a], {b}] = c` one store precedes
  // the first inner pattern and three precede the second, giving `__das11_1` and `__das11_3`. Keys
  // become property strings in their JavaScript number form, so `1e21` is read as "1e+21".
  for (const auto& c : cases) EXPECT_EQ(program_of(c.src), c.expected) << c.src;
}

// Both loop kinds are lowered to a plain For inside a Block. for-in fetches a list from
// `__forin_keys` and walks it by index. for-of opens its source with `__forof_open`; if that
// returns the source itself, elements are read from it directly, otherwise from the array at index
// 4 of the returned state. Once the array is used up, `__forof_step` is asked for further values,
// and it signals the end by returning the state object itself.
TEST(ParserTest, ForEach) {
  // The loop test reads: index below length, or step result not the state, or not (done = true).
  // The last part runs only at the end of the sequence; it sets the `_d` flag and, being false,
  // stops the loop. A `break` leaves the flag false, and the finally block then calls
  // `__forof_close`; after a full run the flag is true and nothing is closed. Because the test
  // consults the array first, the element is taken from it while the index is in range and from
  // the last step result after that.
  const Case cases[] = {
      {"for (const x of [1, 2]) f(x)",
       R"~(Block([VarDecl { kind: "var", name: "__fe_iter15", init: None }, VarDecl { kind: "var", name: "__fe_i15_s", init: Some(Array([Number(1.0), Number(2.0)])) }, VarDecl { kind: "var", name: "__fe_iter15", init: Some(Call { callee: Ident("__forof_open"), args: [Ident("__fe_i15_s")] }) }, VarDecl { kind: "var", name: "__fe_i15_a", init: Some(Conditional { test: Binary { op: "===", left: Ident("__fe_iter15"), right: Ident("__fe_i15_s") }, cons: Ident("__fe_iter15"), alt: Index { object: Ident("__fe_iter15"), index: Number(4.0) } }) }, VarDecl { kind: "var", name: "__fe_i15_n", init: Some(Number(0.0)) }, VarDecl { kind: "var", name: "__fe_i15_d", init: Some(Bool(false)) }, VarDecl { kind: "var", name: "__fe_i15", init: Some(Number(0.0)) }, Try { block: [For { init: None, test: Some(Logical { op: "||", left: Binary { op: "<", left: Ident("__fe_i15_n"), right: Member { object: Ident("__fe_i15_a"), property: "length" } }, right: Logical { op: "||", left: Binary { op: "!==", left: Assign { name: "__fe_i15", value: Call { callee: Ident("__forof_step"), args: [Ident("__fe_iter15")] } }, right: Ident("__fe_iter15") }, right: Unary { op: "!", expr: Assign { name: "__fe_i15_d", value: Bool(true) } } } }), update: Some(Update { op: "++", prefix: false, target: Ident("__fe_i15_n") }), body: Block([VarDecl { kind: "const", name: "x", init: Some(Conditional { test: Binary { op: "<", left: Ident("__fe_i15_n"), right: Member { object: Ident("__fe_i15_a"), property: "length" } }, cons: Index { object: Ident("__fe_i15_a"), index: Ident("__fe_i15_n") }, alt: Ident("__fe_i15") }) }, ExprStmt(Call { callee: Ident("f"), args: [Ident("x")] })]) }], catch_param: Some("__fe_i15_e"), catch_block: Some([ExprStmt(Call { callee: Ident("__forof_close"), args: [Ident("__fe_iter15"), Ident("__fe_i15_n"), Ident("__fe_i15_e")] })]), finally_block: Some([VarDecl { kind: "var", name: "__fe_i15_c", init: Some(Conditional { test: Ident("__fe_i15_d"), cons: Number(0.0), alt: Call { callee: Ident("__forof_close"), args: [Ident("__fe_iter15"), Ident("__fe_i15_n")] } }) }]) }]))~"},
      {"for (k in o) ;",
       R"~(Block([VarDecl { kind: "var", name: "__fe_aiter7", init: Some(Call { callee: Ident("__forin_keys"), args: [Ident("o")] }) }, For { init: Some(VarDecl { kind: "var", name: "__fe_ai7", init: Some(Number(0.0)) }), test: Some(Binary { op: "<", left: Ident("__fe_ai7"), right: Member { object: Ident("__fe_aiter7"), property: "length" } }), update: Some(Update { op: "++", prefix: false, target: Ident("__fe_ai7") }), body: Block([VarDecl { kind: "var", name: "__fe_ael3", init: Some(Index { object: Ident("__fe_aiter7"), index: Ident("__fe_ai7") }) }, ExprStmt(Unary { op: "void", expr: Assign { name: "k", value: Ident("__fe_ael3") } }), Empty]) }]))~"},
      {"for await (k in o) ;",
       R"~(Block([VarDecl { kind: "var", name: "__fe_aiter8", init: Some(Call { callee: Ident("__forin_keys"), args: [Ident("o")] }) }, For { init: Some(VarDecl { kind: "var", name: "__fe_ai8", init: Some(Number(0.0)) }), test: Some(Binary { op: "<", left: Ident("__fe_ai8"), right: Member { object: Ident("__fe_aiter8"), property: "length" } }), update: Some(Update { op: "++", prefix: false, target: Ident("__fe_ai8") }), body: Block([VarDecl { kind: "var", name: "__fe_ael4", init: Some(Await(Index { object: Ident("__fe_aiter8"), index: Ident("__fe_ai8") })) }, ExprStmt(Unary { op: "void", expr: Assign { name: "k", value: Ident("__fe_ael4") } }), Empty]) }]))~"},
      {"for (x of a, b) ;",
       R"~(Block([VarDecl { kind: "var", name: "__fe_aiter9", init: None }, VarDecl { kind: "var", name: "__fe_ai9_s", init: Some(Seq([Ident("a"), Ident("b")])) }, VarDecl { kind: "var", name: "__fe_aiter9", init: Some(Call { callee: Ident("__forof_open"), args: [Ident("__fe_ai9_s")] }) }, VarDecl { kind: "var", name: "__fe_ai9_a", init: Some(Conditional { test: Binary { op: "===", left: Ident("__fe_aiter9"), right: Ident("__fe_ai9_s") }, cons: Ident("__fe_aiter9"), alt: Index { object: Ident("__fe_aiter9"), index: Number(4.0) } }) }, VarDecl { kind: "var", name: "__fe_ai9_n", init: Some(Number(0.0)) }, VarDecl { kind: "var", name: "__fe_ai9_d", init: Some(Bool(false)) }, VarDecl { kind: "var", name: "__fe_ai9", init: Some(Number(0.0)) }, Try { block: [For { init: None, test: Some(Logical { op: "||", left: Binary { op: "<", left: Ident("__fe_ai9_n"), right: Member { object: Ident("__fe_ai9_a"), property: "length" } }, right: Logical { op: "||", left: Binary { op: "!==", left: Assign { name: "__fe_ai9", value: Call { callee: Ident("__forof_step"), args: [Ident("__fe_aiter9")] } }, right: Ident("__fe_aiter9") }, right: Unary { op: "!", expr: Assign { name: "__fe_ai9_d", value: Bool(true) } } } }), update: Some(Update { op: "++", prefix: false, target: Ident("__fe_ai9_n") }), body: Block([VarDecl { kind: "var", name: "__fe_ael3", init: Some(Conditional { test: Binary { op: "<", left: Ident("__fe_ai9_n"), right: Member { object: Ident("__fe_ai9_a"), property: "length" } }, cons: Index { object: Ident("__fe_ai9_a"), index: Ident("__fe_ai9_n") }, alt: Ident("__fe_ai9") }) }, ExprStmt(Unary { op: "void", expr: Assign { name: "x", value: Ident("__fe_ael3") } }), Empty]) }], catch_param: Some("__fe_ai9_e"), catch_block: Some([ExprStmt(Call { callee: Ident("__forof_close"), args: [Ident("__fe_aiter9"), Ident("__fe_ai9_n"), Ident("__fe_ai9_e")] })]), finally_block: Some([VarDecl { kind: "var", name: "__fe_ai9_c", init: Some(Conditional { test: Ident("__fe_ai9_d"), cons: Number(0.0), alt: Call { callee: Ident("__forof_close"), args: [Ident("__fe_aiter9"), Ident("__fe_ai9_n")] } }) }]) }]))~"},
      {"for (a of x) for (b of y) f();",
       R"~(Block([VarDecl { kind: "var", name: "__fe_aiter16_1", init: None }, VarDecl { kind: "var", name: "__fe_ai16_1_s", init: Some(Ident("x")) }, VarDecl { kind: "var", name: "__fe_aiter16_1", init: Some(Call { callee: Ident("__forof_open"), args: [Ident("__fe_ai16_1_s")] }) }, VarDecl { kind: "var", name: "__fe_ai16_1_a", init: Some(Conditional { test: Binary { op: "===", left: Ident("__fe_aiter16_1"), right: Ident("__fe_ai16_1_s") }, cons: Ident("__fe_aiter16_1"), alt: Index { object: Ident("__fe_aiter16_1"), index: Number(4.0) } }) }, VarDecl { kind: "var", name: "__fe_ai16_1_n", init: Some(Number(0.0)) }, VarDecl { kind: "var", name: "__fe_ai16_1_d", init: Some(Bool(false)) }, VarDecl { kind: "var", name: "__fe_ai16_1", init: Some(Number(0.0)) }, Try { block: [For { init: None, test: Some(Logical { op: "||", left: Binary { op: "<", left: Ident("__fe_ai16_1_n"), right: Member { object: Ident("__fe_ai16_1_a"), property: "length" } }, right: Logical { op: "||", left: Binary { op: "!==", left: Assign { name: "__fe_ai16_1", value: Call { callee: Ident("__forof_step"), args: [Ident("__fe_aiter16_1")] } }, right: Ident("__fe_aiter16_1") }, right: Unary { op: "!", expr: Assign { name: "__fe_ai16_1_d", value: Bool(true) } } } }), update: Some(Update { op: "++", prefix: false, target: Ident("__fe_ai16_1_n") }), body: Block([VarDecl { kind: "var", name: "__fe_ael3", init: Some(Conditional { test: Binary { op: "<", left: Ident("__fe_ai16_1_n"), right: Member { object: Ident("__fe_ai16_1_a"), property: "length" } }, cons: Index { object: Ident("__fe_ai16_1_a"), index: Ident("__fe_ai16_1_n") }, alt: Ident("__fe_ai16_1") }) }, ExprStmt(Unary { op: "void", expr: Assign { name: "a", value: Ident("__fe_ael3") } }), Block([VarDecl { kind: "var", name: "__fe_aiter16", init: None }, VarDecl { kind: "var", name: "__fe_ai16_s", init: Some(Ident("y")) }, VarDecl { kind: "var", name: "__fe_aiter16", init: Some(Call { callee: Ident("__forof_open"), args: [Ident("__fe_ai16_s")] }) }, VarDecl { kind: "var", name: "__fe_ai16_a", init: Some(Conditional { test: Binary { op: "===", left: Ident("__fe_aiter16"), right: Ident("__fe_ai16_s") }, cons: Ident("__fe_aiter16"), alt: Index { object: Ident("__fe_aiter16"), index: Number(4.0) } }) }, VarDecl { kind: "var", name: "__fe_ai16_n", init: Some(Number(0.0)) }, VarDecl { kind: "var", name: "__fe_ai16_d", init: Some(Bool(false)) }, VarDecl { kind: "var", name: "__fe_ai16", init: Some(Number(0.0)) }, Try { block: [For { init: None, test: Some(Logical { op: "||", left: Binary { op: "<", left: Ident("__fe_ai16_n"), right: Member { object: Ident("__fe_ai16_a"), property: "length" } }, right: Logical { op: "||", left: Binary { op: "!==", left: Assign { name: "__fe_ai16", value: Call { callee: Ident("__forof_step"), args: [Ident("__fe_aiter16")] } }, right: Ident("__fe_aiter16") }, right: Unary { op: "!", expr: Assign { name: "__fe_ai16_d", value: Bool(true) } } } }), update: Some(Update { op: "++", prefix: false, target: Ident("__fe_ai16_n") }), body: Block([VarDecl { kind: "var", name: "__fe_ael9", init: Some(Conditional { test: Binary { op: "<", left: Ident("__fe_ai16_n"), right: Member { object: Ident("__fe_ai16_a"), property: "length" } }, cons: Index { object: Ident("__fe_ai16_a"), index: Ident("__fe_ai16_n") }, alt: Ident("__fe_ai16") }) }, ExprStmt(Unary { op: "void", expr: Assign { name: "b", value: Ident("__fe_ael9") } }), ExprStmt(Call { callee: Ident("f"), args: [] })]) }], catch_param: Some("__fe_ai16_e"), catch_block: Some([ExprStmt(Call { callee: Ident("__forof_close"), args: [Ident("__fe_aiter16"), Ident("__fe_ai16_n"), Ident("__fe_ai16_e")] })]), finally_block: Some([VarDecl { kind: "var", name: "__fe_ai16_c", init: Some(Conditional { test: Ident("__fe_ai16_d"), cons: Number(0.0), alt: Call { callee: Ident("__forof_close"), args: [Ident("__fe_aiter16"), Ident("__fe_ai16_n")] } }) }]) }])]) }], catch_param: Some("__fe_ai16_1_e"), catch_block: Some([ExprStmt(Call { callee: Ident("__forof_close"), args: [Ident("__fe_aiter16_1"), Ident("__fe_ai16_1_n"), Ident("__fe_ai16_1_e")] })]), finally_block: Some([VarDecl { kind: "var", name: "__fe_ai16_1_c", init: Some(Conditional { test: Ident("__fe_ai16_1_d"), cons: Number(0.0), alt: Call { callee: Ident("__forof_close"), args: [Ident("__fe_aiter16_1"), Ident("__fe_ai16_1_n")] } }) }]) }]))~"},
      {"for (a of x) if (c) for (b of y) f();",
       R"~(Block([VarDecl { kind: "var", name: "__fe_aiter20_1", init: None }, VarDecl { kind: "var", name: "__fe_ai20_1_s", init: Some(Ident("x")) }, VarDecl { kind: "var", name: "__fe_aiter20_1", init: Some(Call { callee: Ident("__forof_open"), args: [Ident("__fe_ai20_1_s")] }) }, VarDecl { kind: "var", name: "__fe_ai20_1_a", init: Some(Conditional { test: Binary { op: "===", left: Ident("__fe_aiter20_1"), right: Ident("__fe_ai20_1_s") }, cons: Ident("__fe_aiter20_1"), alt: Index { object: Ident("__fe_aiter20_1"), index: Number(4.0) } }) }, VarDecl { kind: "var", name: "__fe_ai20_1_n", init: Some(Number(0.0)) }, VarDecl { kind: "var", name: "__fe_ai20_1_d", init: Some(Bool(false)) }, VarDecl { kind: "var", name: "__fe_ai20_1", init: Some(Number(0.0)) }, Try { block: [For { init: None, test: Some(Logical { op: "||", left: Binary { op: "<", left: Ident("__fe_ai20_1_n"), right: Member { object: Ident("__fe_ai20_1_a"), property: "length" } }, right: Logical { op: "||", left: Binary { op: "!==", left: Assign { name: "__fe_ai20_1", value: Call { callee: Ident("__forof_step"), args: [Ident("__fe_aiter20_1")] } }, right: Ident("__fe_aiter20_1") }, right: Unary { op: "!", expr: Assign { name: "__fe_ai20_1_d", value: Bool(true) } } } }), update: Some(Update { op: "++", prefix: false, target: Ident("__fe_ai20_1_n") }), body: Block([VarDecl { kind: "var", name: "__fe_ael3", init: Some(Conditional { test: Binary { op: "<", left: Ident("__fe_ai20_1_n"), right: Member { object: Ident("__fe_ai20_1_a"), property: "length" } }, cons: Index { object: Ident("__fe_ai20_1_a"), index: Ident("__fe_ai20_1_n") }, alt: Ident("__fe_ai20_1") }) }, ExprStmt(Unary { op: "void", expr: Assign { name: "a", value: Ident("__fe_ael3") } }), If { test: Ident("c"), cons: Block([VarDecl { kind: "var", name: "__fe_aiter20", init: None }, VarDecl { kind: "var", name: "__fe_ai20_s", init: Some(Ident("y")) }, VarDecl { kind: "var", name: "__fe_aiter20", init: Some(Call { callee: Ident("__forof_open"), args: [Ident("__fe_ai20_s")] }) }, VarDecl { kind: "var", name: "__fe_ai20_a", init: Some(Conditional { test: Binary { op: "===", left: Ident("__fe_aiter20"), right: Ident("__fe_ai20_s") }, cons: Ident("__fe_aiter20"), alt: Index { object: Ident("__fe_aiter20"), index: Number(4.0) } }) }, VarDecl { kind: "var", name: "__fe_ai20_n", init: Some(Number(0.0)) }, VarDecl { kind: "var", name: "__fe_ai20_d", init: Some(Bool(false)) }, VarDecl { kind: "var", name: "__fe_ai20", init: Some(Number(0.0)) }, Try { block: [For { init: None, test: Some(Logical { op: "||", left: Binary { op: "<", left: Ident("__fe_ai20_n"), right: Member { object: Ident("__fe_ai20_a"), property: "length" } }, right: Logical { op: "||", left: Binary { op: "!==", left: Assign { name: "__fe_ai20", value: Call { callee: Ident("__forof_step"), args: [Ident("__fe_aiter20")] } }, right: Ident("__fe_aiter20") }, right: Unary { op: "!", expr: Assign { name: "__fe_ai20_d", value: Bool(true) } } } }), update: Some(Update { op: "++", prefix: false, target: Ident("__fe_ai20_n") }), body: Block([VarDecl { kind: "var", name: "__fe_ael13", init: Some(Conditional { test: Binary { op: "<", left: Ident("__fe_ai20_n"), right: Member { object: Ident("__fe_ai20_a"), property: "length" } }, cons: Index { object: Ident("__fe_ai20_a"), index: Ident("__fe_ai20_n") }, alt: Ident("__fe_ai20") }) }, ExprStmt(Unary { op: "void", expr: Assign { name: "b", value: Ident("__fe_ael13") } }), ExprStmt(Call { callee: Ident("f"), args: [] })]) }], catch_param: Some("__fe_ai20_e"), catch_block: Some([ExprStmt(Call { callee: Ident("__forof_close"), args: [Ident("__fe_aiter20"), Ident("__fe_ai20_n"), Ident("__fe_ai20_e")] })]), finally_block: Some([VarDecl { kind: "var", name: "__fe_ai20_c", init: Some(Conditional { test: Ident("__fe_ai20_d"), cons: Number(0.0), alt: Call { callee: Ident("__forof_close"), args: [Ident("__fe_aiter20"), Ident("__fe_ai20_n")] } }) }]) }]), alt: None }]) }], catch_param: Some("__fe_ai20_1_e"), catch_block: Some([ExprStmt(Call { callee: Ident("__forof_close"), args: [Ident("__fe_aiter20_1"), Ident("__fe_ai20_1_n"), Ident("__fe_ai20_1_e")] })]), finally_block: Some([VarDecl { kind: "var", name: "__fe_ai20_1_c", init: Some(Conditional { test: Ident("__fe_ai20_1_d"), cons: Number(0.0), alt: Call { callee: Ident("__forof_close"), args: [Ident("__fe_aiter20_1"), Ident("__fe_ai20_1_n")] } }) }]) }]))~"},
      {"for ([a, b] of x) for ({c} of y) ;",
       R"~(Block([VarDecl { kind: "var", name: "__fe_aiter19_1", init: None }, VarDecl { kind: "var", name: "__fe_ai19_1_s", init: Some(Ident("x")) }, VarDecl { kind: "var", name: "__fe_aiter19_1", init: Some(Call { callee: Ident("__forof_open"), args: [Ident("__fe_ai19_1_s")] }) }, VarDecl { kind: "var", name: "__fe_ai19_1_a", init: Some(Conditional { test: Binary { op: "===", left: Ident("__fe_aiter19_1"), right: Ident("__fe_ai19_1_s") }, cons: Ident("__fe_aiter19_1"), alt: Index { object: Ident("__fe_aiter19_1"), index: Number(4.0) } }) }, VarDecl { kind: "var", name: "__fe_ai19_1_n", init: Some(Number(0.0)) }, VarDecl { kind: "var", name: "__fe_ai19_1_d", init: Some(Bool(false)) }, VarDecl { kind: "var", name: "__fe_ai19_1", init: Some(Number(0.0)) }, Try { block: [For { init: None, test: Some(Logical { op: "||", left: Binary { op: "<", left: Ident("__fe_ai19_1_n"), right: Member { object: Ident("__fe_ai19_1_a"), property: "length" } }, right: Logical { op: "||", left: Binary { op: "!==", left: Assign { name: "__fe_ai19_1", value: Call { callee: Ident("__forof_step"), args: [Ident("__fe_aiter19_1")] } }, right: Ident("__fe_aiter19_1") }, right: Unary { op: "!", expr: Assign { name: "__fe_ai19_1_d", value: Bool(true) } } } }), update: Some(Update { op: "++", prefix: false, target: Ident("__fe_ai19_1_n") }), body: Block([VarDecl { kind: "var", name: "__fe_ael7", init: Some(Conditional { test: Binary { op: "<", left: Ident("__fe_ai19_1_n"), right: Member { object: Ident("__fe_ai19_1_a"), property: "length" } }, cons: Index { object: Ident("__fe_ai19_1_a"), index: Ident("__fe_ai19_1_n") }, alt: Ident("__fe_ai19_1") }) }, ExprStmt(Unary { op: "void", expr: Seq([Assign { name: "__das7", value: IterArr(Call { callee: Ident("__iter_take__"), args: [Ident("__fe_ael7"), Number(3.0)] }) }, Assign { name: "a", value: Index { object: Ident("__das7"), index: Number(0.0) } }, Assign { name: "b", value: Index { object: Ident("__das7"), index: Number(1.0) } }, Ident("__das7")]) }), Block([VarDecl { kind: "var", name: "__fe_aiter19", init: None }, VarDecl { kind: "var", name: "__fe_ai19_s", init: Some(Ident("y")) }, VarDecl { kind: "var", name: "__fe_aiter19", init: Some(Call { callee: Ident("__forof_open"), args: [Ident("__fe_ai19_s")] }) }, VarDecl { kind: "var", name: "__fe_ai19_a", init: Some(Conditional { test: Binary { op: "===", left: Ident("__fe_aiter19"), right: Ident("__fe_ai19_s") }, cons: Ident("__fe_aiter19"), alt: Index { object: Ident("__fe_aiter19"), index: Number(4.0) } }) }, VarDecl { kind: "var", name: "__fe_ai19_n", init: Some(Number(0.0)) }, VarDecl { kind: "var", name: "__fe_ai19_d", init: Some(Bool(false)) }, VarDecl { kind: "var", name: "__fe_ai19", init: Some(Number(0.0)) }, Try { block: [For { init: None, test: Some(Logical { op: "||", left: Binary { op: "<", left: Ident("__fe_ai19_n"), right: Member { object: Ident("__fe_ai19_a"), property: "length" } }, right: Logical { op: "||", left: Binary { op: "!==", left: Assign { name: "__fe_ai19", value: Call { callee: Ident("__forof_step"), args: [Ident("__fe_aiter19")] } }, right: Ident("__fe_aiter19") }, right: Unary { op: "!", expr: Assign { name: "__fe_ai19_d", value: Bool(true) } } } }), update: Some(Update { op: "++", prefix: false, target: Ident("__fe_ai19_n") }), body: Block([VarDecl { kind: "var", name: "__fe_ael15", init: Some(Conditional { test: Binary { op: "<", left: Ident("__fe_ai19_n"), right: Member { object: Ident("__fe_ai19_a"), property: "length" } }, cons: Index { object: Ident("__fe_ai19_a"), index: Ident("__fe_ai19_n") }, alt: Ident("__fe_ai19") }) }, ExprStmt(Unary { op: "void", expr: Seq([Assign { name: "__das15", value: Ident("__fe_ael15") }, Assign { name: "c", value: Member { object: Ident("__das15"), property: "c" } }, Ident("__das15")]) }), Empty]) }], catch_param: Some("__fe_ai19_e"), catch_block: Some([ExprStmt(Call { callee: Ident("__forof_close"), args: [Ident("__fe_aiter19"), Ident("__fe_ai19_n"), Ident("__fe_ai19_e")] })]), finally_block: Some([VarDecl { kind: "var", name: "__fe_ai19_c", init: Some(Conditional { test: Ident("__fe_ai19_d"), cons: Number(0.0), alt: Call { callee: Ident("__forof_close"), args: [Ident("__fe_aiter19"), Ident("__fe_ai19_n")] } }) }]) }])]) }], catch_param: Some("__fe_ai19_1_e"), catch_block: Some([ExprStmt(Call { callee: Ident("__forof_close"), args: [Ident("__fe_aiter19_1"), Ident("__fe_ai19_1_n"), Ident("__fe_ai19_1_e")] })]), finally_block: Some([VarDecl { kind: "var", name: "__fe_ai19_1_c", init: Some(Conditional { test: Ident("__fe_ai19_1_d"), cons: Number(0.0), alt: Call { callee: Ident("__forof_close"), args: [Ident("__fe_aiter19_1"), Ident("__fe_ai19_1_n")] } }) }]) }]))~"},
      {"for (let x of y) { break; }",
       R"~(Block([VarDecl { kind: "var", name: "__fe_iter11", init: None }, VarDecl { kind: "var", name: "__fe_i11_s", init: Some(Ident("y")) }, VarDecl { kind: "var", name: "__fe_iter11", init: Some(Call { callee: Ident("__forof_open"), args: [Ident("__fe_i11_s")] }) }, VarDecl { kind: "var", name: "__fe_i11_a", init: Some(Conditional { test: Binary { op: "===", left: Ident("__fe_iter11"), right: Ident("__fe_i11_s") }, cons: Ident("__fe_iter11"), alt: Index { object: Ident("__fe_iter11"), index: Number(4.0) } }) }, VarDecl { kind: "var", name: "__fe_i11_n", init: Some(Number(0.0)) }, VarDecl { kind: "var", name: "__fe_i11_d", init: Some(Bool(false)) }, VarDecl { kind: "var", name: "__fe_i11", init: Some(Number(0.0)) }, Try { block: [For { init: None, test: Some(Logical { op: "||", left: Binary { op: "<", left: Ident("__fe_i11_n"), right: Member { object: Ident("__fe_i11_a"), property: "length" } }, right: Logical { op: "||", left: Binary { op: "!==", left: Assign { name: "__fe_i11", value: Call { callee: Ident("__forof_step"), args: [Ident("__fe_iter11")] } }, right: Ident("__fe_iter11") }, right: Unary { op: "!", expr: Assign { name: "__fe_i11_d", value: Bool(true) } } } }), update: Some(Update { op: "++", prefix: false, target: Ident("__fe_i11_n") }), body: Block([VarDecl { kind: "let", name: "x", init: Some(Conditional { test: Binary { op: "<", left: Ident("__fe_i11_n"), right: Member { object: Ident("__fe_i11_a"), property: "length" } }, cons: Index { object: Ident("__fe_i11_a"), index: Ident("__fe_i11_n") }, alt: Ident("__fe_i11") }) }, Block([Line(1), Break(None)])]) }], catch_param: Some("__fe_i11_e"), catch_block: Some([ExprStmt(Call { callee: Ident("__forof_close"), args: [Ident("__fe_iter11"), Ident("__fe_i11_n"), Ident("__fe_i11_e")] })]), finally_block: Some([VarDecl { kind: "var", name: "__fe_i11_c", init: Some(Conditional { test: Ident("__fe_i11_d"), cons: Number(0.0), alt: Call { callee: Ident("__forof_close"), args: [Ident("__fe_iter11"), Ident("__fe_i11_n")] } }) }]) }]))~"},
      {"for (var {a, b} in o) ;",
       R"~(Block([VarDecl { kind: "var", name: "__fe_piter12", init: Some(Call { callee: Ident("__forin_keys"), args: [Ident("o")] }) }, For { init: Some(VarDecl { kind: "var", name: "__fe_pi12", init: Some(Number(0.0)) }), test: Some(Binary { op: "<", left: Ident("__fe_pi12"), right: Member { object: Ident("__fe_piter12"), property: "length" } }), update: Some(Update { op: "++", prefix: false, target: Ident("__fe_pi12") }), body: Block([VarDecl { kind: "var", name: "__fe_el3", init: Some(Index { object: Ident("__fe_piter12"), index: Ident("__fe_pi12") }) }, VarDecl { kind: "var", name: "a", init: Some(Member { object: Ident("__fe_el3"), property: "a" }) }, VarDecl { kind: "var", name: "b", init: Some(Member { object: Ident("__fe_el3"), property: "b" }) }, Empty]) }]))~"},
  };
  // A loop's temporaries are numbered by the token position after its body. In `for (a of x) for
  // (b of y) f();` both loops end at position 16; the inner one is finished first and gets `16`,
  // so the outer one has to be set apart as `16_1`. Without the suffix the two loops would share
  // index and state, since all of these are `var` declarations in one function. The element
  // variable is numbered by the position after its target, 3 and 9 here, and so differs by itself.
  for (const auto& c : cases) EXPECT_EQ(program_of(c.src), c.expected) << c.src;
}

// Parameter lists, defaults, rest parameters and arrow functions. A pattern cannot stand in the
// parameter list of the tree, so it is replaced by a name made from its token position: `function
// f({a})` has the pattern at token 3 and takes `__param3`, which the body then unpacks. A rest
// parameter is marked by a prefix in its name, as in `\0rest:rest`, and has to be the last one,
// without a trailing comma or a default.
TEST(ParserTest, Functions) {
  // Defaults turn into `if (p === undefined) p = value` at the head of the body, in parameter
  // order, so that in `f(a = 1, b = a)` the second default sees the finished `a`. For one
  // parameter the default comes before the unpacking: `([a] = [1])` first replaces a missing
  // `__param1`, then takes its items, then declares `a`. Moving the unpacking forward would read
  // from `undefined`. An arrow function with an expression body gets these steps followed by one
  // Return.
  const Case cases[] = {
      {"function f({a}) {}",
       R"~(FunctionDecl { name: "f", params: ["__param3"], body: [VarDecl { kind: "var", name: "a", init: Some(Member { object: Ident("__param3"), property: "a" }) }], is_async: false })~"},
      {"(a, {b, c} = {}, [d], ...rest) => 0",
       R"~(ExprStmt(Function { params: ["a", "__param3", "__param12", "\0rest:rest"], body: [If { test: Binary { op: "===", left: Ident("__param3"), right: Undefined }, cons: ExprStmt(Assign { name: "__param3", value: Object([]) }), alt: None }, VarDecl { kind: "var", name: "b", init: Some(Member { object: Ident("__param3"), property: "b" }) }, VarDecl { kind: "var", name: "c", init: Some(Member { object: Ident("__param3"), property: "c" }) }, ExprStmt(Assign { name: "__param12", value: IterArr(Call { callee: Ident("__iter_take__"), args: [Ident("__param12"), Number(2.0)] }) }), VarDecl { kind: "var", name: "d", init: Some(Index { object: Ident("__param12"), index: Number(0.0) }) }, Return(Some(Number(0.0)))], is_async: false, is_arrow: true }))~"},
      {"([a] = [1]) => a",
       R"~(ExprStmt(Function { params: ["__param1"], body: [If { test: Binary { op: "===", left: Ident("__param1"), right: Undefined }, cons: ExprStmt(Assign { name: "__param1", value: Array([Number(1.0)]) }), alt: None }, ExprStmt(Assign { name: "__param1", value: IterArr(Call { callee: Ident("__iter_take__"), args: [Ident("__param1"), Number(2.0)] }) }), VarDecl { kind: "var", name: "a", init: Some(Index { object: Ident("__param1"), index: Number(0.0) }) }, Return(Some(Ident("a")))], is_async: false, is_arrow: true }))~"},
      {"(...[x, y]) => 0",
       R"~(ExprStmt(Function { params: ["\0rest:__rest2"], body: [VarDecl { kind: "var", name: "x", init: Some(Index { object: Ident("__rest2"), index: Number(0.0) }) }, VarDecl { kind: "var", name: "y", init: Some(Index { object: Ident("__rest2"), index: Number(1.0) }) }, Return(Some(Number(0.0)))], is_async: false, is_arrow: true }))~"},
      {"(...{length}) => 0",
       R"~(ExprStmt(Function { params: ["\0rest:__rest2"], body: [VarDecl { kind: "var", name: "length", init: Some(Member { object: Ident("__rest2"), property: "length" }) }, Return(Some(Number(0.0)))], is_async: false, is_arrow: true }))~"},
      {"(a = (1, 2), b) => 0",
       R"~(ExprStmt(Function { params: ["a", "b"], body: [If { test: Binary { op: "===", left: Ident("a"), right: Undefined }, cons: ExprStmt(Assign { name: "a", value: Seq([Number(1.0), Number(2.0)]) }), alt: None }, Return(Some(Number(0.0)))], is_async: false, is_arrow: true }))~"},
      {"(...a, b) => 0",
       R"~(error: expected ')', found Punctuator(",") (near: ( ... a >>> , b ) =>))~"},
      {"(...a = 1) => 0",
       R"~(error: expected ')', found Punctuator("=") (near: ( ... a >>> = 1 ) =>))~"},
      {"(...a,) => 0",
       R"~(error: expected ')', found Punctuator(",") (near: ( ... a >>> , ) => 0))~"},
      {"(,) => 0",
       R"~(error: expected identifier, got Punctuator(",") (near: ( , >>> ) => 0 Eof))~"},
      {"(a,,b) => 0",
       R"~(error: expected identifier, got Punctuator(",") (near: ( a , , >>> b ) => 0))~"},
      {"(async) => 0",
       R"~(ExprStmt(Function { params: ["async"], body: [Return(Some(Number(0.0)))], is_async: false, is_arrow: true }))~"},
      {"(yield) => 0",
       R"~(ExprStmt(Function { params: ["yield"], body: [Return(Some(Number(0.0)))], is_async: false, is_arrow: true }))~"},
      {"'use strict'; (yield) => 0",
       R"~(error: expected identifier, got Keyword("yield") (near: 'use strict' ; ( yield >>> ) => 0 Eof))~"},
      {"(a, a) => 0",
       R"~(error: duplicate parameter name (near: ( a , a ) >>> => 0 Eof))~"},
      {"(a, b,) => 0",
       R"~(ExprStmt(Function { params: ["a", "b"], body: [Return(Some(Number(0.0)))], is_async: false, is_arrow: true }))~"},
      {"function f(a = 1, b = a) {}",
       R"~(FunctionDecl { name: "f", params: ["a", "b"], body: [If { test: Binary { op: "===", left: Ident("a"), right: Undefined }, cons: ExprStmt(Assign { name: "a", value: Number(1.0) }), alt: None }, If { test: Binary { op: "===", left: Ident("b"), right: Undefined }, cons: ExprStmt(Assign { name: "b", value: Ident("a") }), alt: None }], is_async: false })~"},
      {"var g = function f(n) { return n ? f(n - 1) : 0; };",
       R"~(VarDecl { kind: "var", name: "g", init: Some(Call { callee: Function { params: [], body: [VarDecl { kind: "var", name: "f", init: Some(Function { params: ["n"], body: [Line(1), Return(Some(Conditional { test: Ident("n"), cons: Call { callee: Ident("f"), args: [Binary { op: "-", left: Ident("n"), right: Number(1.0) }] }, alt: Number(0.0) }))], is_async: false, is_arrow: false, name: "f" }) }, Return(Some(Ident("f")))], is_async: false, is_arrow: false }, args: [] }) })~"},
      {"var g = async function f() { return f; };",
       R"~(VarDecl { kind: "var", name: "g", init: Some(Call { callee: Function { params: [], body: [VarDecl { kind: "var", name: "f", init: Some(Function { params: [], body: [Line(1), Return(Some(Ident("f")))], is_async: true, is_arrow: false, name: "f" }) }, Return(Some(Ident("f")))], is_async: false, is_arrow: false }, args: [] }) })~"},
      {"function () {}",
       R"~(error: expected identifier, got Punctuator("(") (near: function ( >>> ) { } Eof))~"},
      {"function f(1) {}",
       R"~(error: expected identifier, got Number(1.0) (near: function f ( 1 >>> ) { } Eof))~"},
      {"function f() { return }",
       R"~(FunctionDecl { name: "f", params: [], body: [Line(1), Return(None)], is_async: false })~"},
      {"x => x * 2",
       R"~(ExprStmt(Function { params: ["x"], body: [Return(Some(Binary { op: "*", left: Ident("x"), right: Number(2.0) }))], is_async: false, is_arrow: true }))~"},
      {"async x => await x",
       R"~(ExprStmt(Function { params: ["x"], body: [Return(Some(Await(Ident("x"))))], is_async: true, is_arrow: true }))~"},
      {"function f(a b) {}",
       R"~(error: expected ')', found Identifier("b") (near: function f ( a >>> b ) { }))~"},
  };
  // Parentheses are ambiguous until the arrow is seen, and the rows check that the right reading
  // wins: `(a, b,) => 0` allows the trailing comma that `(a, b,)` as an expression does not have,
  // and `(,)` before an arrow complains about a missing parameter name. An arrow function never
  // accepts a repeated name, even in sloppy code. The mode also decides about words: `yield` can
  // be a parameter of an arrow function, but after 'use strict' it is a keyword token and is
  // refused.
  for (const auto& c : cases) EXPECT_EQ(program_of(c.src), c.expected) << c.src;
}

// `undefined` is no reserved word in JavaScript, so it can be declared like any other name, and
// older libraries do so in their wrapper function's parameter list. The parser has to keep two
// roles apart: where a name is bound, it is the string "undefined"; where an expression is due, it
// becomes the Undefined node. The rows go through the places that can bind a name, among them
// variables, patterns, parameters, catch, loops and function names.
TEST(ParserTest, Undefined) {
  // The row `function f(a, undefined = 1)` shows both roles side by side: the default test
  // compares Ident("undefined"), the parameter, with the Undefined node, the value. If the binding
  // side were turned into the value node too, the test would compare the value with itself and
  // always apply the default. A use inside a function whose parameter is called `undefined` still
  // yields the value node, as in the `window` wrapper.
  const Case cases[] = {
      {"var undefined;",
       R"~(VarDecl { kind: "var", name: "undefined", init: None })~"},
      {"(function (window, undefined) { return undefined; })",
       R"~(ExprStmt(Function { params: ["window", "undefined"], body: [Line(1), Return(Some(Undefined))], is_async: false, is_arrow: false }))~"},
      {"var {undefined} = o",
       R"~(VarSeq([VarDecl { kind: "var", name: "__destr1", init: Some(Ident("o")) }, VarDecl { kind: "var", name: "undefined", init: Some(Member { object: Ident("__destr1"), property: "undefined" }) }]))~"},
      {"try {} catch (undefined) {}",
       R"~(Try { block: [], catch_param: Some("undefined"), catch_block: Some([]), finally_block: None })~"},
      {"function undefined() {}",
       R"~(FunctionDecl { name: "undefined", params: [], body: [], is_async: false })~"},
      {"let undefined = 1",
       R"~(VarDecl { kind: "let", name: "undefined", init: Some(Number(1.0)) })~"},
      {"const undefined = 1",
       R"~(VarDecl { kind: "const", name: "undefined", init: Some(Number(1.0)) })~"},
      {"for (var undefined in o) ;",
       R"~(Block([VarDecl { kind: "var", name: "__fe_iter8", init: Some(Call { callee: Ident("__forin_keys"), args: [Ident("o")] }) }, For { init: Some(VarDecl { kind: "var", name: "__fe_i8", init: Some(Number(0.0)) }), test: Some(Binary { op: "<", left: Ident("__fe_i8"), right: Member { object: Ident("__fe_iter8"), property: "length" } }), update: Some(Update { op: "++", prefix: false, target: Ident("__fe_i8") }), body: Block([VarDecl { kind: "var", name: "undefined", init: Some(Index { object: Ident("__fe_iter8"), index: Ident("__fe_i8") }) }, Empty]) }]))~"},
      {"var [undefined] = a",
       R"~(VarSeq([VarDecl { kind: "var", name: "__destr1", init: Some(IterArr(Call { callee: Ident("__iter_take__"), args: [Ident("a"), Number(2.0)] })) }, VarDecl { kind: "var", name: "undefined", init: Some(Index { object: Ident("__destr1"), index: Number(0.0) }) }]))~"},
      {"x = undefined",
       R"~(ExprStmt(Assign { name: "x", value: Undefined }))~"},
      {"(undefined) => undefined",
       R"~(ExprStmt(Function { params: ["undefined"], body: [Return(Some(Undefined))], is_async: false, is_arrow: true }))~"},
      {"function f(a, undefined = 1) {}",
       R"~(FunctionDecl { name: "f", params: ["a", "undefined"], body: [If { test: Binary { op: "===", left: Ident("undefined"), right: Undefined }, cons: ExprStmt(Assign { name: "undefined", value: Number(1.0) }), alt: None }], is_async: false })~"},
  };
  // Pattern rows need the name twice: `var {undefined} = o` reads the property "undefined" and
  // declares a variable of that name, so the shorthand key and its binding must both survive as
  // strings.
  for (const auto& c : cases) EXPECT_EQ(program_of(c.src), c.expected) << c.src;
}

// A class declaration becomes a `let` holding the constructor function, followed by calls that
// complete it: `__class_proto` first, then one `__class_member` for each method. The order
// matters, since members are added to a class that has already been set up. Instance fields are
// not separate calls but statements in the constructor, made with `__define_field` on `this`; they
// appear there even if the field stands after a method in the source, as in `1.5() {} 0x10 = 2`.
TEST(ParserTest, Classes) {
  // The last argument of `__class_member` tells the kind of member: 0 for a method, 1 for a
  // getter, 2 for a setter, with 4 added for a static one, so `static get w` is 4 + 1 = 5. Static
  // fields and static blocks each become a function invoked with `.call(A)`, which makes `this`
  // the class, and they keep their source order. A field without initializer is defined with
  // Undefined rather than left out, and a private name `#p` is stored as the property `__#p__`.
  const Case cases[] = {
      {"class A {}",
       R"~(VarSeq([VarDecl { kind: "let", name: "A", init: Some(Function { params: [], body: [], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("A")] })]))~"},
      {"(class {})",
       R"~(ExprStmt(Call { callee: Function { params: [], body: [VarDecl { kind: "var", name: "__clsx4", init: Some(Function { params: [], body: [], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("__clsx4")] }), Return(Some(Ident("__clsx4")))], is_async: false, is_arrow: false }, args: [] }))~"},
      {"class A { x = 1; m() { return this.x; } }",
       R"~(VarSeq([VarDecl { kind: "let", name: "A", init: Some(Function { params: [], body: [ExprStmt(Call { callee: Ident("__define_field"), args: [Ident("this"), Str("x"), Number(1.0)] })], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("A")] }), ExprStmt(Call { callee: Ident("__class_member"), args: [Ident("A"), Str("m"), Function { params: [], body: [Line(1), Return(Some(Member { object: Ident("this"), property: "x" }))], is_async: false, is_arrow: false }, Number(0.0)] })]))~"},
      {"class A { static s = 1; static { this.t = 2; } }",
       R"~(VarSeq([VarDecl { kind: "let", name: "A", init: Some(Function { params: [], body: [], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("A")] }), ExprStmt(Call { callee: Member { object: Function { params: [], body: [ExprStmt(Call { callee: Ident("__define_field"), args: [Ident("this"), Str("s"), Number(1.0)] })], is_async: false, is_arrow: false }, property: "call" }, args: [Ident("A")] }), ExprStmt(Call { callee: Member { object: Function { params: [], body: [Line(1), ExprStmt(AssignMember { object: Ident("this"), property: "t", value: Number(2.0) })], is_async: false, is_arrow: false }, property: "call" }, args: [Ident("A")] })]))~"},
      {"class A { get v() { return 1; } set v(x) {} static get w() {} }",
       R"~(VarSeq([VarDecl { kind: "let", name: "A", init: Some(Function { params: [], body: [], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("A")] }), ExprStmt(Call { callee: Ident("__class_member"), args: [Ident("A"), Str("v"), Function { params: [], body: [Line(1), Return(Some(Number(1.0)))], is_async: false, is_arrow: false }, Number(1.0)] }), ExprStmt(Call { callee: Ident("__class_member"), args: [Ident("A"), Str("v"), Function { params: ["x"], body: [], is_async: false, is_arrow: false }, Number(2.0)] }), ExprStmt(Call { callee: Ident("__class_member"), args: [Ident("A"), Str("w"), Function { params: [], body: [], is_async: false, is_arrow: false }, Number(5.0)] })]))~"},
      {"class A { [k]() {} static [j] = 2 }",
       R"~(VarSeq([VarDecl { kind: "let", name: "A", init: Some(Function { params: [], body: [], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("A")] }), ExprStmt(Call { callee: Ident("__class_member"), args: [Ident("A"), Ident("k"), Function { params: [], body: [], is_async: false, is_arrow: false }, Number(0.0)] }), ExprStmt(Call { callee: Member { object: Function { params: [], body: [ExprStmt(Call { callee: Ident("__define_field"), args: [Ident("this"), Ident("j"), Number(2.0)] })], is_async: false, is_arrow: false }, property: "call" }, args: [Ident("A")] })]))~"},
      {"class A { get [k]() {} }",
       R"~(VarSeq([VarDecl { kind: "let", name: "A", init: Some(Function { params: [], body: [], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("A")] }), ExprStmt(Call { callee: Ident("__class_member"), args: [Ident("A"), Ident("k"), Function { params: [], body: [], is_async: false, is_arrow: false }, Number(1.0)] })]))~"},
      {"class A { static() {} static; async() {} get() {} get; }",
       R"~(VarSeq([VarDecl { kind: "let", name: "A", init: Some(Function { params: [], body: [ExprStmt(Call { callee: Ident("__define_field"), args: [Ident("this"), Str("static"), Undefined] }), ExprStmt(Call { callee: Ident("__define_field"), args: [Ident("this"), Str("get"), Undefined] })], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("A")] }), ExprStmt(Call { callee: Ident("__class_member"), args: [Ident("A"), Str("static"), Function { params: [], body: [], is_async: false, is_arrow: false }, Number(0.0)] }), ExprStmt(Call { callee: Ident("__class_member"), args: [Ident("A"), Str("async"), Function { params: [], body: [], is_async: false, is_arrow: false }, Number(0.0)] }), ExprStmt(Call { callee: Ident("__class_member"), args: [Ident("A"), Str("get"), Function { params: [], body: [], is_async: false, is_arrow: false }, Number(0.0)] })]))~"},
      {"class A { 'constructor'() { this.a = 1; } }",
       R"~(VarSeq([VarDecl { kind: "let", name: "A", init: Some(Function { params: [], body: [Line(1), ExprStmt(AssignMember { object: Ident("this"), property: "a", value: Number(1.0) })], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("A")] })]))~"},
      {"class A { get constructor() { return 1; } }",
       R"~(error: Class constructor may not be an accessor (near: class A { get constructor ( ) { return 1 ; } >>> } Eof))~"},
      {"class A { constructor(a) { this.a = a; } constructor(b) {} }",
       R"~(error: A class may only have one constructor (near: . a = a ; } constructor ( b ) { } >>> } Eof))~"},
      {"class A { *constructor() {} }",
       R"~(error: Class constructor may not be a generator (near: class A { * constructor ( ) { } >>> } Eof))~"},
      {"class A { x; y }",
       R"~(VarSeq([VarDecl { kind: "let", name: "A", init: Some(Function { params: [], body: [ExprStmt(Call { callee: Ident("__define_field"), args: [Ident("this"), Str("x"), Undefined] }), ExprStmt(Call { callee: Ident("__define_field"), args: [Ident("this"), Str("y"), Undefined] })], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("A")] })]))~"},
      {"class A { 1.5() {} 0x10 = 2 }",
       R"~(VarSeq([VarDecl { kind: "let", name: "A", init: Some(Function { params: [], body: [ExprStmt(Call { callee: Ident("__define_field"), args: [Ident("this"), Str("16"), Number(2.0)] })], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("A")] }), ExprStmt(Call { callee: Ident("__class_member"), args: [Ident("A"), Str("1.5"), Function { params: [], body: [], is_async: false, is_arrow: false }, Number(0.0)] })]))~"},
      {"var K = class D { static m() {} }",
       R"~(VarDecl { kind: "var", name: "K", init: Some(Call { callee: Function { params: [], body: [VarDecl { kind: "var", name: "D", init: Some(Function { params: [], body: [], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("D")] }), ExprStmt(Call { callee: Ident("__class_member"), args: [Ident("D"), Str("m"), Function { params: [], body: [], is_async: false, is_arrow: false }, Number(4.0)] }), Return(Some(Ident("D")))], is_async: false, is_arrow: false }, args: [] }) })~"},
      {"var K = class { static m() {} }",
       R"~(VarDecl { kind: "var", name: "K", init: Some(Call { callee: Function { params: [], body: [VarDecl { kind: "var", name: "__clsx12", init: Some(Function { params: [], body: [], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("__clsx12")] }), ExprStmt(Call { callee: Ident("__class_member"), args: [Ident("__clsx12"), Str("m"), Function { params: [], body: [], is_async: false, is_arrow: false }, Number(4.0)] }), Return(Some(Ident("__clsx12")))], is_async: false, is_arrow: false }, args: [] }) })~"},
      {"class A { #p = 1; m() { return this.#p; } }",
       R"~(VarSeq([VarDecl { kind: "let", name: "A", init: Some(Function { params: [], body: [ExprStmt(AssignMember { object: Ident("this"), property: "__#p__", value: Number(1.0) })], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("A")] }), ExprStmt(Call { callee: Ident("__class_member"), args: [Ident("A"), Str("m"), Function { params: [], body: [Line(1), Return(Some(Member { object: Ident("this"), property: "__#p__" }))], is_async: false, is_arrow: false }, Number(0.0)] })]))~"},
      {"class A { x }",
       R"~(VarSeq([VarDecl { kind: "let", name: "A", init: Some(Function { params: [], body: [ExprStmt(Call { callee: Ident("__define_field"), args: [Ident("this"), Str("x"), Undefined] })], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("A")] })]))~"},
      {"class A { x",
       R"~(error: expected '}', found Eof (near: class A { x >>> Eof))~"},
      {"class A { static __static_block__ = 5 }",
       R"~(VarSeq([VarDecl { kind: "let", name: "A", init: Some(Function { params: [], body: [], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("A")] }), ExprStmt(Call { callee: Member { object: Function { params: [], body: [ExprStmt(Call { callee: Ident("__define_field"), args: [Ident("this"), Str("__static_block__"), Number(5.0)] })], is_async: false, is_arrow: false }, property: "call" }, args: [Ident("A")] })]))~"},
      {"class A { static\n m() {} }",
       R"~(VarSeq([VarDecl { kind: "let", name: "A", init: Some(Function { params: [], body: [], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("A")] }), ExprStmt(Call { callee: Ident("__class_member"), args: [Ident("A"), Str("m"), Function { params: [], body: [], is_async: false, is_arrow: false }, Number(4.0)] })]))~"},
      {"class A { get\n x() {} }",
       R"~(VarSeq([VarDecl { kind: "let", name: "A", init: Some(Function { params: [], body: [], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("A")] }), ExprStmt(Call { callee: Ident("__class_member"), args: [Ident("A"), Str("x"), Function { params: [], body: [], is_async: false, is_arrow: false }, Number(1.0)] })]))~"},
      {"class A { async\n m() {} }",
       R"~(VarSeq([VarDecl { kind: "let", name: "A", init: Some(Function { params: [], body: [], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("A")] }), ExprStmt(Call { callee: Ident("__class_member"), args: [Ident("A"), Str("m"), Function { params: [], body: [], is_async: true, is_arrow: false }, Number(0.0)] })]))~"},
      {"class A { (){} }",
       R"~(error: expected class member name, got Punctuator("(") (near: class A { ( >>> ) { } }))~"},
      {"class A { get 5() {} }",
       R"~(error: expected accessor name, got Number(5.0) (near: class A { get 5 >>> ( ) { }))~"},
      {"class A { get () {} }",
       R"~(VarSeq([VarDecl { kind: "let", name: "A", init: Some(Function { params: [], body: [], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("A")] }), ExprStmt(Call { callee: Ident("__class_member"), args: [Ident("A"), Str("get"), Function { params: [], body: [], is_async: false, is_arrow: false }, Number(0.0)] })]))~"},
      {"class A { async *g() { yield 1; } }",
       R"~(VarSeq([VarDecl { kind: "let", name: "A", init: Some(Function { params: [], body: [], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("A")] }), ExprStmt(Call { callee: Ident("__class_member"), args: [Ident("A"), Str("g"), Generator { params: [], body: [Line(1), ExprStmt(Yield { arg: Some(Number(1.0)), delegate: false })], is_async: true }, Number(0.0)] })]))~"},
      {"class A extends",
       R"~(error: unexpected end of input (near: class A extends Eof))~"},
      {"class A { m() }",
       R"~(error: expected '{', found Punctuator("}") (near: class A { m ( ) >>> } Eof))~"},
      {"class A { get [k] {} }",
       R"~(error: expected '(', found Punctuator("{") (near: class A { get [ k ] >>> { } } Eof))~"},
      {"class A { [k }",
       R"~(error: expected ']', found Punctuator("}") (near: class A { [ k >>> } Eof))~"},
      {"class A extends B.C() {}",
       R"~(VarSeq([VarDecl { kind: "let", name: "A", init: Some(Function { params: [], body: [VarDecl { kind: "var", name: "__this__", init: Some(Call { callee: Ident("__tdz_hole"), args: [] }) }, ExprStmt(Assign { name: "__this__", value: Conditional { test: Call { callee: Ident("__super_is_script"), args: [Call { callee: Member { object: Ident("B"), property: "C" }, args: [] }] }, cons: Call { callee: Ident("__super_result"), args: [Call { callee: Member { object: Call { callee: Member { object: Ident("B"), property: "C" }, args: [] }, property: "call" }, args: [Ident("this"), Spread(Ident("arguments"))] }, Ident("this")] }, alt: Call { callee: Ident("__super_adopt"), args: [New { callee: Call { callee: Member { object: Ident("B"), property: "C" }, args: [] }, args: [Spread(Ident("arguments"))] }, Ident("this")] } } }), ExprStmt(Call { callee: Member { object: AssignMember { object: Ident("__this__"), property: "__ctorchain__", value: Logical { op: "||", left: Member { object: Ident("__this__"), property: "__ctorchain__" }, right: Array([]) } }, property: "push" }, args: [Call { callee: Member { object: Ident("B"), property: "C" }, args: [] }] }), Return(Some(Ident("__this__")))], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("A"), Call { callee: Member { object: Ident("B"), property: "C" }, args: [] }] })]))~"},
      {"class A extends B ** 2 {}",
       R"~(VarSeq([VarDecl { kind: "let", name: "A", init: Some(Function { params: [], body: [VarDecl { kind: "var", name: "__this__", init: Some(Call { callee: Ident("__tdz_hole"), args: [] }) }, ExprStmt(Assign { name: "__this__", value: Conditional { test: Call { callee: Ident("__super_is_script"), args: [Binary { op: "**", left: Ident("B"), right: Number(2.0) }] }, cons: Call { callee: Ident("__super_result"), args: [Call { callee: Member { object: Binary { op: "**", left: Ident("B"), right: Number(2.0) }, property: "call" }, args: [Ident("this"), Spread(Ident("arguments"))] }, Ident("this")] }, alt: Call { callee: Ident("__super_adopt"), args: [New { callee: Binary { op: "**", left: Ident("B"), right: Number(2.0) }, args: [Spread(Ident("arguments"))] }, Ident("this")] } } }), ExprStmt(Call { callee: Member { object: AssignMember { object: Ident("__this__"), property: "__ctorchain__", value: Logical { op: "||", left: Member { object: Ident("__this__"), property: "__ctorchain__" }, right: Array([]) } }, property: "push" }, args: [Binary { op: "**", left: Ident("B"), right: Number(2.0) }] }), Return(Some(Ident("__this__")))], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("A"), Binary { op: "**", left: Ident("B"), right: Number(2.0) }] })]))~"},
      {"class A ;",
       R"~(error: expected '{', found Punctuator(";") (near: class A >>> ; Eof))~"},
  };
  // Words such as `static`, `get` and `async` are modifiers only if a member name follows; before
  // `(` or `;` they name the member themselves, so `static;` defines a field called "static". A
  // class expression is wrapped in a function that is called at once and returns the class. An
  // anonymous one needs a name inside it, taken from the token position after its body: in `(class
  // {})` that is 4, hence `__clsx4`. The quoted key 'constructor' counts as the constructor.
  for (const auto& c : cases) EXPECT_EQ(program_of(c.src), c.expected) << c.src;
}

// A derived constructor cannot use `this` until the parent has run, so the lowering keeps its own
// `__this__`, which begins as the value of `__tdz_hole()`. A `super(...)` call fills it in one of
// two ways: if `__super_is_script` holds for the parent, by calling it on the present `this`,
// otherwise by constructing it with `new` and passing the result to `__super_adopt`. After that
// the parent is pushed on the `__ctorchain__` list of the object, which is created if absent.
TEST(ParserTest, DerivedClasses) {
  // Fields are defined straight after the parent call, because they need the finished object and
  // must exist before the rest of the constructor runs. A class without a constructor forwards
  // `arguments` and returns `__this__`; a written one ends with `__derived_return`. Uses of `this`
  // that no plain `super()` statement precedes go through `__derived_this`, as in the row with
  // `this.x = a`, while those after it use `__this__` directly, as with `this.y = 2`.
  const Case cases[] = {
      {"class D extends B {}",
       R"~(VarSeq([VarDecl { kind: "let", name: "D", init: Some(Function { params: [], body: [VarDecl { kind: "var", name: "__this__", init: Some(Call { callee: Ident("__tdz_hole"), args: [] }) }, ExprStmt(Assign { name: "__this__", value: Conditional { test: Call { callee: Ident("__super_is_script"), args: [Ident("B")] }, cons: Call { callee: Ident("__super_result"), args: [Call { callee: Member { object: Ident("B"), property: "call" }, args: [Ident("this"), Spread(Ident("arguments"))] }, Ident("this")] }, alt: Call { callee: Ident("__super_adopt"), args: [New { callee: Ident("B"), args: [Spread(Ident("arguments"))] }, Ident("this")] } } }), ExprStmt(Call { callee: Member { object: AssignMember { object: Ident("__this__"), property: "__ctorchain__", value: Logical { op: "||", left: Member { object: Ident("__this__"), property: "__ctorchain__" }, right: Array([]) } }, property: "push" }, args: [Ident("B")] }), Return(Some(Ident("__this__")))], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("D"), Ident("B")] })]))~"},
      {"class D extends B { constructor(a) { this.x = a; } }",
       R"~(VarSeq([VarDecl { kind: "let", name: "D", init: Some(Function { params: ["a"], body: [VarDecl { kind: "var", name: "__this__", init: Some(Call { callee: Ident("__tdz_hole"), args: [] }) }, Line(1), ExprStmt(AssignMember { object: Call { callee: Ident("__derived_this"), args: [Ident("__this__")] }, property: "x", value: Ident("a") }), Return(Some(Call { callee: Ident("__derived_return"), args: [Undefined, Ident("__this__")] }))], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("D"), Ident("B")] })]))~"},
      {"class D extends B { constructor(a) { super(a, 1); this.y = 2; } m() { return super.m(); } }",
       R"~(VarSeq([VarDecl { kind: "let", name: "D", init: Some(Function { params: ["a"], body: [VarDecl { kind: "var", name: "__this__", init: Some(Call { callee: Ident("__tdz_hole"), args: [] }) }, Line(1), ExprStmt(Assign { name: "__this__", value: Conditional { test: Call { callee: Ident("__super_is_script"), args: [Ident("B")] }, cons: Call { callee: Ident("__super_result"), args: [Call { callee: Member { object: Ident("B"), property: "call" }, args: [Ident("this"), Ident("a"), Number(1.0)] }, Ident("this")] }, alt: Call { callee: Ident("__super_adopt"), args: [New { callee: Ident("B"), args: [Ident("a"), Number(1.0)] }, Ident("this")] } } }), ExprStmt(Call { callee: Member { object: AssignMember { object: Ident("__this__"), property: "__ctorchain__", value: Logical { op: "||", left: Member { object: Ident("__this__"), property: "__ctorchain__" }, right: Array([]) } }, property: "push" }, args: [Ident("B")] }), Line(1), ExprStmt(AssignMember { object: Ident("__this__"), property: "y", value: Number(2.0) }), Return(Some(Call { callee: Ident("__derived_return"), args: [Undefined, Ident("__this__")] }))], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("D"), Ident("B")] }), ExprStmt(Call { callee: Ident("__class_member"), args: [Ident("D"), Str("m"), Function { params: [], body: [Line(1), Return(Some(Call { callee: Member { object: Member { object: Call { callee: Member { object: Ident("Object"), property: "getPrototypeOf" }, args: [Member { object: Ident("D"), property: "prototype" }] }, property: "m" }, property: "call" }, args: [Ident("this")] }))], is_async: false, is_arrow: false }, Number(0.0)] })]))~"},
      {"class D extends B { constructor() { f(); super(); super(); } x = 1 }",
       R"~(VarSeq([VarDecl { kind: "let", name: "D", init: Some(Function { params: [], body: [VarDecl { kind: "var", name: "__this__", init: Some(Call { callee: Ident("__tdz_hole"), args: [] }) }, Line(1), ExprStmt(Call { callee: Ident("f"), args: [] }), Line(1), ExprStmt(Assign { name: "__this__", value: Conditional { test: Call { callee: Ident("__super_is_script"), args: [Ident("B")] }, cons: Call { callee: Ident("__super_result"), args: [Call { callee: Member { object: Ident("B"), property: "call" }, args: [Ident("this")] }, Ident("this")] }, alt: Call { callee: Ident("__super_adopt"), args: [New { callee: Ident("B"), args: [] }, Ident("this")] } } }), ExprStmt(Call { callee: Member { object: AssignMember { object: Ident("__this__"), property: "__ctorchain__", value: Logical { op: "||", left: Member { object: Ident("__this__"), property: "__ctorchain__" }, right: Array([]) } }, property: "push" }, args: [Ident("B")] }), ExprStmt(Call { callee: Ident("__define_field"), args: [Ident("__this__"), Str("x"), Number(1.0)] }), Line(1), ExprStmt(Seq([Assign { name: "__this__", value: Call { callee: Ident("__super_bind"), args: [Ident("__this__"), Conditional { test: Call { callee: Ident("__super_is_script"), args: [Ident("B")] }, cons: Call { callee: Ident("__super_result"), args: [Call { callee: Member { object: Ident("B"), property: "call" }, args: [Ident("this")] }, Ident("this")] }, alt: Call { callee: Ident("__super_adopt"), args: [New { callee: Ident("B"), args: [] }, Ident("this")] } }] } }, Call { callee: Function { params: [], body: [ExprStmt(Call { callee: Member { object: AssignMember { object: Ident("__this__"), property: "__ctorchain__", value: Logical { op: "||", left: Member { object: Ident("__this__"), property: "__ctorchain__" }, right: Array([]) } }, property: "push" }, args: [Ident("B")] }), ExprStmt(Call { callee: Ident("__define_field"), args: [Ident("__this__"), Str("x"), Number(1.0)] })], is_async: false, is_arrow: true }, args: [] }, Ident("__this__")])), Return(Some(Call { callee: Ident("__derived_return"), args: [Undefined, Ident("__this__")] }))], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("D"), Ident("B")] })]))~"},
      {"class D extends B { constructor() { super(a), f(); } }",
       R"~(VarSeq([VarDecl { kind: "let", name: "D", init: Some(Function { params: [], body: [VarDecl { kind: "var", name: "__this__", init: Some(Call { callee: Ident("__tdz_hole"), args: [] }) }, Line(1), ExprStmt(Assign { name: "__this__", value: Conditional { test: Call { callee: Ident("__super_is_script"), args: [Ident("B")] }, cons: Call { callee: Ident("__super_result"), args: [Call { callee: Member { object: Ident("B"), property: "call" }, args: [Ident("this"), Ident("a")] }, Ident("this")] }, alt: Call { callee: Ident("__super_adopt"), args: [New { callee: Ident("B"), args: [Ident("a")] }, Ident("this")] } } }), ExprStmt(Call { callee: Member { object: AssignMember { object: Ident("__this__"), property: "__ctorchain__", value: Logical { op: "||", left: Member { object: Ident("__this__"), property: "__ctorchain__" }, right: Array([]) } }, property: "push" }, args: [Ident("B")] }), ExprStmt(Call { callee: Ident("f"), args: [] }), Return(Some(Call { callee: Ident("__derived_return"), args: [Undefined, Ident("__this__")] }))], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("D"), Ident("B")] })]))~"},
      {"class D extends B { constructor() { super(a), f(), g(); } }",
       R"~(VarSeq([VarDecl { kind: "let", name: "D", init: Some(Function { params: [], body: [VarDecl { kind: "var", name: "__this__", init: Some(Call { callee: Ident("__tdz_hole"), args: [] }) }, Line(1), ExprStmt(Assign { name: "__this__", value: Conditional { test: Call { callee: Ident("__super_is_script"), args: [Ident("B")] }, cons: Call { callee: Ident("__super_result"), args: [Call { callee: Member { object: Ident("B"), property: "call" }, args: [Ident("this"), Ident("a")] }, Ident("this")] }, alt: Call { callee: Ident("__super_adopt"), args: [New { callee: Ident("B"), args: [Ident("a")] }, Ident("this")] } } }), ExprStmt(Call { callee: Member { object: AssignMember { object: Ident("__this__"), property: "__ctorchain__", value: Logical { op: "||", left: Member { object: Ident("__this__"), property: "__ctorchain__" }, right: Array([]) } }, property: "push" }, args: [Ident("B")] }), ExprStmt(Seq([Call { callee: Ident("f"), args: [] }, Call { callee: Ident("g"), args: [] }])), Return(Some(Call { callee: Ident("__derived_return"), args: [Undefined, Ident("__this__")] }))], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("D"), Ident("B")] })]))~"},
      {"class D extends B { constructor() { if (c) super(); else super(1); } }",
       R"~(VarSeq([VarDecl { kind: "let", name: "D", init: Some(Function { params: [], body: [VarDecl { kind: "var", name: "__this__", init: Some(Call { callee: Ident("__tdz_hole"), args: [] }) }, Line(1), If { test: Ident("c"), cons: ExprStmt(Seq([Assign { name: "__this__", value: Call { callee: Ident("__super_bind"), args: [Ident("__this__"), Conditional { test: Call { callee: Ident("__super_is_script"), args: [Ident("B")] }, cons: Call { callee: Ident("__super_result"), args: [Call { callee: Member { object: Ident("B"), property: "call" }, args: [Ident("this")] }, Ident("this")] }, alt: Call { callee: Ident("__super_adopt"), args: [New { callee: Ident("B"), args: [] }, Ident("this")] } }] } }, Call { callee: Function { params: [], body: [ExprStmt(Call { callee: Member { object: AssignMember { object: Ident("__this__"), property: "__ctorchain__", value: Logical { op: "||", left: Member { object: Ident("__this__"), property: "__ctorchain__" }, right: Array([]) } }, property: "push" }, args: [Ident("B")] })], is_async: false, is_arrow: true }, args: [] }, Ident("__this__")])), alt: Some(ExprStmt(Seq([Assign { name: "__this__", value: Call { callee: Ident("__super_bind"), args: [Ident("__this__"), Conditional { test: Call { callee: Ident("__super_is_script"), args: [Ident("B")] }, cons: Call { callee: Ident("__super_result"), args: [Call { callee: Member { object: Ident("B"), property: "call" }, args: [Ident("this"), Number(1.0)] }, Ident("this")] }, alt: Call { callee: Ident("__super_adopt"), args: [New { callee: Ident("B"), args: [Number(1.0)] }, Ident("this")] } }] } }, Call { callee: Function { params: [], body: [ExprStmt(Call { callee: Member { object: AssignMember { object: Ident("__this__"), property: "__ctorchain__", value: Logical { op: "||", left: Member { object: Ident("__this__"), property: "__ctorchain__" }, right: Array([]) } }, property: "push" }, args: [Ident("B")] })], is_async: false, is_arrow: true }, args: [] }, Ident("__this__")]))) }, Return(Some(Call { callee: Ident("__derived_return"), args: [Undefined, Ident("__this__")] }))], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("D"), Ident("B")] })]))~"},
      {"class D extends mixin(B) {}",
       R"~(VarSeq([VarDecl { kind: "let", name: "D", init: Some(Function { params: [], body: [VarDecl { kind: "var", name: "__this__", init: Some(Call { callee: Ident("__tdz_hole"), args: [] }) }, ExprStmt(Assign { name: "__this__", value: Conditional { test: Call { callee: Ident("__super_is_script"), args: [Call { callee: Ident("mixin"), args: [Ident("B")] }] }, cons: Call { callee: Ident("__super_result"), args: [Call { callee: Member { object: Call { callee: Ident("mixin"), args: [Ident("B")] }, property: "call" }, args: [Ident("this"), Spread(Ident("arguments"))] }, Ident("this")] }, alt: Call { callee: Ident("__super_adopt"), args: [New { callee: Call { callee: Ident("mixin"), args: [Ident("B")] }, args: [Spread(Ident("arguments"))] }, Ident("this")] } } }), ExprStmt(Call { callee: Member { object: AssignMember { object: Ident("__this__"), property: "__ctorchain__", value: Logical { op: "||", left: Member { object: Ident("__this__"), property: "__ctorchain__" }, right: Array([]) } }, property: "push" }, args: [Call { callee: Ident("mixin"), args: [Ident("B")] }] }), Return(Some(Ident("__this__")))], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("D"), Call { callee: Ident("mixin"), args: [Ident("B")] }] })]))~"},
      {"class D extends B { static s() { return super.s(); } }",
       R"~(VarSeq([VarDecl { kind: "let", name: "D", init: Some(Function { params: [], body: [VarDecl { kind: "var", name: "__this__", init: Some(Call { callee: Ident("__tdz_hole"), args: [] }) }, ExprStmt(Assign { name: "__this__", value: Conditional { test: Call { callee: Ident("__super_is_script"), args: [Ident("B")] }, cons: Call { callee: Ident("__super_result"), args: [Call { callee: Member { object: Ident("B"), property: "call" }, args: [Ident("this"), Spread(Ident("arguments"))] }, Ident("this")] }, alt: Call { callee: Ident("__super_adopt"), args: [New { callee: Ident("B"), args: [Spread(Ident("arguments"))] }, Ident("this")] } } }), ExprStmt(Call { callee: Member { object: AssignMember { object: Ident("__this__"), property: "__ctorchain__", value: Logical { op: "||", left: Member { object: Ident("__this__"), property: "__ctorchain__" }, right: Array([]) } }, property: "push" }, args: [Ident("B")] }), Return(Some(Ident("__this__")))], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("D"), Ident("B")] }), ExprStmt(Call { callee: Ident("__class_member"), args: [Ident("D"), Str("s"), Function { params: [], body: [Line(1), Return(Some(Call { callee: Member { object: Member { object: Call { callee: Member { object: Ident("Object"), property: "getPrototypeOf" }, args: [Ident("D")] }, property: "s" }, property: "call" }, args: [Ident("this")] }))], is_async: false, is_arrow: false }, Number(4.0)] })]))~"},
      {"(class D extends B { static s() { return super.s(); } })",
       R"~(ExprStmt(Call { callee: Function { params: [], body: [VarDecl { kind: "var", name: "D", init: Some(Function { params: [], body: [VarDecl { kind: "var", name: "__this__", init: Some(Call { callee: Ident("__tdz_hole"), args: [] }) }, ExprStmt(Assign { name: "__this__", value: Conditional { test: Call { callee: Ident("__super_is_script"), args: [Ident("B")] }, cons: Call { callee: Ident("__super_result"), args: [Call { callee: Member { object: Ident("B"), property: "call" }, args: [Ident("this"), Spread(Ident("arguments"))] }, Ident("this")] }, alt: Call { callee: Ident("__super_adopt"), args: [New { callee: Ident("B"), args: [Spread(Ident("arguments"))] }, Ident("this")] } } }), ExprStmt(Call { callee: Member { object: AssignMember { object: Ident("__this__"), property: "__ctorchain__", value: Logical { op: "||", left: Member { object: Ident("__this__"), property: "__ctorchain__" }, right: Array([]) } }, property: "push" }, args: [Ident("B")] }), Return(Some(Ident("__this__")))], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("D"), Ident("B")] }), ExprStmt(Call { callee: Ident("__class_member"), args: [Ident("D"), Str("s"), Function { params: [], body: [Line(1), Return(Some(Call { callee: Member { object: Member { object: Call { callee: Member { object: Ident("Object"), property: "getPrototypeOf" }, args: [Ident("D")] }, property: "s" }, property: "call" }, args: [Ident("this")] }))], is_async: false, is_arrow: false }, Number(4.0)] }), Return(Some(Ident("D")))], is_async: false, is_arrow: false }, args: [] }))~"},
      {"class D extends B { x = super.y; }",
       R"~(VarSeq([VarDecl { kind: "let", name: "D", init: Some(Function { params: [], body: [VarDecl { kind: "var", name: "__this__", init: Some(Call { callee: Ident("__tdz_hole"), args: [] }) }, ExprStmt(Assign { name: "__this__", value: Conditional { test: Call { callee: Ident("__super_is_script"), args: [Ident("B")] }, cons: Call { callee: Ident("__super_result"), args: [Call { callee: Member { object: Ident("B"), property: "call" }, args: [Ident("this"), Spread(Ident("arguments"))] }, Ident("this")] }, alt: Call { callee: Ident("__super_adopt"), args: [New { callee: Ident("B"), args: [Spread(Ident("arguments"))] }, Ident("this")] } } }), ExprStmt(Call { callee: Member { object: AssignMember { object: Ident("__this__"), property: "__ctorchain__", value: Logical { op: "||", left: Member { object: Ident("__this__"), property: "__ctorchain__" }, right: Array([]) } }, property: "push" }, args: [Ident("B")] }), ExprStmt(Call { callee: Ident("__define_field"), args: [Ident("__this__"), Str("x"), Member { object: Call { callee: Member { object: Ident("Object"), property: "getPrototypeOf" }, args: [Member { object: Ident("D"), property: "prototype" }] }, property: "y" }] }), Return(Some(Ident("__this__")))], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("D"), Ident("B")] })]))~"},
      {"class A { m() { return super.m(); } }",
       R"~(VarSeq([VarDecl { kind: "let", name: "A", init: Some(Function { params: [], body: [], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("A")] }), ExprStmt(Call { callee: Ident("__class_member"), args: [Ident("A"), Str("m"), Function { params: [], body: [Line(1), Return(Some(Call { callee: Member { object: Member { object: Call { callee: Member { object: Ident("Object"), property: "getPrototypeOf" }, args: [Member { object: Ident("A"), property: "prototype" }] }, property: "m" }, property: "call" }, args: [Ident("this")] }))], is_async: false, is_arrow: false }, Number(0.0)] })]))~"},
      {"(class extends B {})",
       R"~(ExprStmt(Call { callee: Function { params: [], body: [VarDecl { kind: "var", name: "__clsx6", init: Some(Function { params: [], body: [VarDecl { kind: "var", name: "__this__", init: Some(Call { callee: Ident("__tdz_hole"), args: [] }) }, ExprStmt(Assign { name: "__this__", value: Conditional { test: Call { callee: Ident("__super_is_script"), args: [Ident("B")] }, cons: Call { callee: Ident("__super_result"), args: [Call { callee: Member { object: Ident("B"), property: "call" }, args: [Ident("this"), Spread(Ident("arguments"))] }, Ident("this")] }, alt: Call { callee: Ident("__super_adopt"), args: [New { callee: Ident("B"), args: [Spread(Ident("arguments"))] }, Ident("this")] } } }), ExprStmt(Call { callee: Member { object: AssignMember { object: Ident("__this__"), property: "__ctorchain__", value: Logical { op: "||", left: Member { object: Ident("__this__"), property: "__ctorchain__" }, right: Array([]) } }, property: "push" }, args: [Ident("B")] }), Return(Some(Ident("__this__")))], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("__clsx6"), Ident("B")] }), Return(Some(Ident("__clsx6")))], is_async: false, is_arrow: false }, args: [] }))~"},
      {"class D extends B { static x = super.y; static { super.z(); } }",
       R"~(VarSeq([VarDecl { kind: "let", name: "D", init: Some(Function { params: [], body: [VarDecl { kind: "var", name: "__this__", init: Some(Call { callee: Ident("__tdz_hole"), args: [] }) }, ExprStmt(Assign { name: "__this__", value: Conditional { test: Call { callee: Ident("__super_is_script"), args: [Ident("B")] }, cons: Call { callee: Ident("__super_result"), args: [Call { callee: Member { object: Ident("B"), property: "call" }, args: [Ident("this"), Spread(Ident("arguments"))] }, Ident("this")] }, alt: Call { callee: Ident("__super_adopt"), args: [New { callee: Ident("B"), args: [Spread(Ident("arguments"))] }, Ident("this")] } } }), ExprStmt(Call { callee: Member { object: AssignMember { object: Ident("__this__"), property: "__ctorchain__", value: Logical { op: "||", left: Member { object: Ident("__this__"), property: "__ctorchain__" }, right: Array([]) } }, property: "push" }, args: [Ident("B")] }), Return(Some(Ident("__this__")))], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("D"), Ident("B")] }), ExprStmt(Call { callee: Member { object: Function { params: [], body: [ExprStmt(Call { callee: Ident("__define_field"), args: [Ident("this"), Str("x"), Member { object: Call { callee: Member { object: Ident("Object"), property: "getPrototypeOf" }, args: [Ident("D")] }, property: "y" }] })], is_async: false, is_arrow: false }, property: "call" }, args: [Ident("D")] }), ExprStmt(Call { callee: Member { object: Function { params: [], body: [Line(1), ExprStmt(Call { callee: Member { object: Member { object: Call { callee: Member { object: Ident("Object"), property: "getPrototypeOf" }, args: [Ident("D")] }, property: "z" }, property: "call" }, args: [Ident("this")] })], is_async: false, is_arrow: false }, property: "call" }, args: [Ident("D")] })]))~"},
  };
  // The short form of `super()`, a few statements in a row, is used for the first call that stands
  // as a statement of the constructor body; `super(a), f()` is split so that it qualifies too. Any
  // other call, such as a second one or one inside an `if`, must be a single expression: it goes
  // through `__super_bind` with the present `__this__`, runs the follow-up steps in an arrow
  // function called on the spot, and yields `__this__`. A new follow-up step belongs in both
  // forms.
  for (const auto& c : cases) EXPECT_EQ(program_of(c.src), c.expected) << c.src;
}

// Property access through `super`. In a method, `super.a` is read from
// `Object.getPrototypeOf(D.prototype)`, in a static member from `Object.getPrototypeOf(D)`, and
// the lookup is written out at each use, so it follows the prototype as it is at that moment. A
// call is given `.call(this, ...)`: without it the method would receive the prototype object as
// `this` in place of the instance. Nested uses are lowered as well, as in `super.m(super.n())`.
TEST(ParserTest, Super) {
  // An object literal has no name to start the lookup from, so if a method in it uses `super`, the
  // whole literal is stored in a temporary first and the method refers to that. In `({ m() {
  // return super.m(); } })` the literal ends at token 14, which gives `__ol15`, and the Seq
  // returns the temporary as the value of the expression. One such method is enough for the whole
  // literal; its neighbours, like `b()` in the row with `a` and `b`, keep their normal form.
  const Case cases[] = {
      {"class D extends B { m() { super.a.b; super[k](x); super.m(super.n()); } }",
       R"~(VarSeq([VarDecl { kind: "let", name: "D", init: Some(Function { params: [], body: [VarDecl { kind: "var", name: "__this__", init: Some(Call { callee: Ident("__tdz_hole"), args: [] }) }, ExprStmt(Assign { name: "__this__", value: Conditional { test: Call { callee: Ident("__super_is_script"), args: [Ident("B")] }, cons: Call { callee: Ident("__super_result"), args: [Call { callee: Member { object: Ident("B"), property: "call" }, args: [Ident("this"), Spread(Ident("arguments"))] }, Ident("this")] }, alt: Call { callee: Ident("__super_adopt"), args: [New { callee: Ident("B"), args: [Spread(Ident("arguments"))] }, Ident("this")] } } }), ExprStmt(Call { callee: Member { object: AssignMember { object: Ident("__this__"), property: "__ctorchain__", value: Logical { op: "||", left: Member { object: Ident("__this__"), property: "__ctorchain__" }, right: Array([]) } }, property: "push" }, args: [Ident("B")] }), Return(Some(Ident("__this__")))], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("D"), Ident("B")] }), ExprStmt(Call { callee: Ident("__class_member"), args: [Ident("D"), Str("m"), Function { params: [], body: [Line(1), ExprStmt(Member { object: Member { object: Call { callee: Member { object: Ident("Object"), property: "getPrototypeOf" }, args: [Member { object: Ident("D"), property: "prototype" }] }, property: "a" }, property: "b" }), Line(1), ExprStmt(Call { callee: Member { object: Index { object: Call { callee: Member { object: Ident("Object"), property: "getPrototypeOf" }, args: [Member { object: Ident("D"), property: "prototype" }] }, index: Ident("k") }, property: "call" }, args: [Ident("this"), Ident("x")] }), Line(1), ExprStmt(Call { callee: Member { object: Member { object: Call { callee: Member { object: Ident("Object"), property: "getPrototypeOf" }, args: [Member { object: Ident("D"), property: "prototype" }] }, property: "m" }, property: "call" }, args: [Ident("this"), Call { callee: Member { object: Member { object: Call { callee: Member { object: Ident("Object"), property: "getPrototypeOf" }, args: [Member { object: Ident("D"), property: "prototype" }] }, property: "n" }, property: "call" }, args: [Ident("this")] }] })], is_async: false, is_arrow: false }, Number(0.0)] })]))~"},
      {"class D extends B { m() { return [() => super.x, function () { return super.x; }]; } }",
       R"~(VarSeq([VarDecl { kind: "let", name: "D", init: Some(Function { params: [], body: [VarDecl { kind: "var", name: "__this__", init: Some(Call { callee: Ident("__tdz_hole"), args: [] }) }, ExprStmt(Assign { name: "__this__", value: Conditional { test: Call { callee: Ident("__super_is_script"), args: [Ident("B")] }, cons: Call { callee: Ident("__super_result"), args: [Call { callee: Member { object: Ident("B"), property: "call" }, args: [Ident("this"), Spread(Ident("arguments"))] }, Ident("this")] }, alt: Call { callee: Ident("__super_adopt"), args: [New { callee: Ident("B"), args: [Spread(Ident("arguments"))] }, Ident("this")] } } }), ExprStmt(Call { callee: Member { object: AssignMember { object: Ident("__this__"), property: "__ctorchain__", value: Logical { op: "||", left: Member { object: Ident("__this__"), property: "__ctorchain__" }, right: Array([]) } }, property: "push" }, args: [Ident("B")] }), Return(Some(Ident("__this__")))], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("D"), Ident("B")] }), ExprStmt(Call { callee: Ident("__class_member"), args: [Ident("D"), Str("m"), Function { params: [], body: [Line(1), Return(Some(Array([Function { params: [], body: [Return(Some(Member { object: Call { callee: Member { object: Ident("Object"), property: "getPrototypeOf" }, args: [Member { object: Ident("D"), property: "prototype" }] }, property: "x" }))], is_async: false, is_arrow: true }, Function { params: [], body: [Line(1), Return(Some(Member { object: Call { callee: Member { object: Ident("Object"), property: "getPrototypeOf" }, args: [Member { object: Ident("D"), property: "prototype" }] }, property: "x" }))], is_async: false, is_arrow: false }])))], is_async: false, is_arrow: false }, Number(0.0)] })]))~"},
      {"class D extends B { m() { super.x = 1; super.x += 1; super.x++; super.m?.(); new super.K(); super[super.y](x); } }",
       R"~(VarSeq([VarDecl { kind: "let", name: "D", init: Some(Function { params: [], body: [VarDecl { kind: "var", name: "__this__", init: Some(Call { callee: Ident("__tdz_hole"), args: [] }) }, ExprStmt(Assign { name: "__this__", value: Conditional { test: Call { callee: Ident("__super_is_script"), args: [Ident("B")] }, cons: Call { callee: Ident("__super_result"), args: [Call { callee: Member { object: Ident("B"), property: "call" }, args: [Ident("this"), Spread(Ident("arguments"))] }, Ident("this")] }, alt: Call { callee: Ident("__super_adopt"), args: [New { callee: Ident("B"), args: [Spread(Ident("arguments"))] }, Ident("this")] } } }), ExprStmt(Call { callee: Member { object: AssignMember { object: Ident("__this__"), property: "__ctorchain__", value: Logical { op: "||", left: Member { object: Ident("__this__"), property: "__ctorchain__" }, right: Array([]) } }, property: "push" }, args: [Ident("B")] }), Return(Some(Ident("__this__")))], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("D"), Ident("B")] }), ExprStmt(Call { callee: Ident("__class_member"), args: [Ident("D"), Str("m"), Function { params: [], body: [Line(1), ExprStmt(AssignMember { object: Ident("super"), property: "x", value: Number(1.0) }), Line(1), ExprStmt(AssignMember { object: Ident("super"), property: "x", value: Binary { op: "+=", left: Member { object: Call { callee: Member { object: Ident("Object"), property: "getPrototypeOf" }, args: [Member { object: Ident("D"), property: "prototype" }] }, property: "x" }, right: Number(1.0) } }), Line(1), ExprStmt(Update { op: "++", prefix: false, target: Member { object: Call { callee: Member { object: Ident("Object"), property: "getPrototypeOf" }, args: [Member { object: Ident("D"), property: "prototype" }] }, property: "x" } }), Line(1), ExprStmt(OptionalCall { callee: Member { object: Call { callee: Member { object: Ident("Object"), property: "getPrototypeOf" }, args: [Member { object: Ident("D"), property: "prototype" }] }, property: "m" }, args: [] }), Line(1), ExprStmt(New { callee: Member { object: Call { callee: Member { object: Ident("Object"), property: "getPrototypeOf" }, args: [Member { object: Ident("D"), property: "prototype" }] }, property: "K" }, args: [] }), Line(1), ExprStmt(Call { callee: Member { object: Index { object: Call { callee: Member { object: Ident("Object"), property: "getPrototypeOf" }, args: [Member { object: Ident("D"), property: "prototype" }] }, index: Member { object: Call { callee: Member { object: Ident("Object"), property: "getPrototypeOf" }, args: [Member { object: Ident("D"), property: "prototype" }] }, property: "y" } }, property: "call" }, args: [Ident("this"), Ident("x")] })], is_async: false, is_arrow: false }, Number(0.0)] })]))~"},
      {"class D extends B { m() { super; } }",
       R"~(VarSeq([VarDecl { kind: "let", name: "D", init: Some(Function { params: [], body: [VarDecl { kind: "var", name: "__this__", init: Some(Call { callee: Ident("__tdz_hole"), args: [] }) }, ExprStmt(Assign { name: "__this__", value: Conditional { test: Call { callee: Ident("__super_is_script"), args: [Ident("B")] }, cons: Call { callee: Ident("__super_result"), args: [Call { callee: Member { object: Ident("B"), property: "call" }, args: [Ident("this"), Spread(Ident("arguments"))] }, Ident("this")] }, alt: Call { callee: Ident("__super_adopt"), args: [New { callee: Ident("B"), args: [Spread(Ident("arguments"))] }, Ident("this")] } } }), ExprStmt(Call { callee: Member { object: AssignMember { object: Ident("__this__"), property: "__ctorchain__", value: Logical { op: "||", left: Member { object: Ident("__this__"), property: "__ctorchain__" }, right: Array([]) } }, property: "push" }, args: [Ident("B")] }), Return(Some(Ident("__this__")))], is_async: false, is_arrow: false }) }, ExprStmt(Call { callee: Ident("__class_proto"), args: [Ident("D"), Ident("B")] }), ExprStmt(Call { callee: Ident("__class_member"), args: [Ident("D"), Str("m"), Function { params: [], body: [Line(1), ExprStmt(Ident("super"))], is_async: false, is_arrow: false }, Number(0.0)] })]))~"},
      {"({ m() { return super.m(); } })",
       R"~(ExprStmt(Seq([Assign { name: "__ol15", value: Object([(Static("m"), Function { params: [], body: [Line(1), Return(Some(Call { callee: Member { object: Member { object: Call { callee: Member { object: Ident("Object"), property: "getPrototypeOf" }, args: [Ident("__ol15")] }, property: "m" }, property: "call" }, args: [Ident("this")] }))], is_async: false, is_arrow: false })]) }, Ident("__ol15")])))~"},
      {"({ m: () => super.x })",
       R"~(ExprStmt(Object([(Static("m"), Function { params: [], body: [Return(Some(Member { object: Ident("super"), property: "x" }))], is_async: false, is_arrow: true })])))~"},
      {"({ *g() { super.x; } })",
       R"~(ExprStmt(Object([(Static("g"), Generator { params: [], body: [Line(1), ExprStmt(Member { object: Ident("super"), property: "x" })], is_async: false })])))~"},
      {"({ a() { return super.a; }, b() { return 1; } })",
       R"~(ExprStmt(Seq([Assign { name: "__ol22", value: Object([(Static("a"), Function { params: [], body: [Line(1), Return(Some(Member { object: Call { callee: Member { object: Ident("Object"), property: "getPrototypeOf" }, args: [Ident("__ol22")] }, property: "a" }))], is_async: false, is_arrow: false }), (Static("b"), Function { params: [], body: [Line(1), Return(Some(Number(1.0)))], is_async: false, is_arrow: false })]) }, Ident("__ol22")])))~"},
      {"({ get a() { return super.a; } })",
       R"~(ExprStmt(Seq([Assign { name: "__ol14", value: Object([(Static("__get_a"), Function { params: [], body: [Line(1), Return(Some(Member { object: Call { callee: Member { object: Ident("Object"), property: "getPrototypeOf" }, args: [Ident("__ol14")] }, property: "a" }))], is_async: false, is_arrow: false }), (Static("__enum_a"), Bool(true))]) }, Ident("__ol14")])))~"},
  };
  // Arguments of a `super` call stay in their order behind the added `this`: `super[k](x)` becomes
  // a call with `this` and `x`. An accessor is treated like a method here, so `get a() { return
  // super.a; }` also brings in the temporary, beside the two entries that every named getter of a
  // literal has.
  for (const auto& c : cases) EXPECT_EQ(program_of(c.src), c.expected) << c.src;
}

// Array, object and template literals. A hole in an array is filled with Undefined, and one
// trailing comma adds nothing: `[,]` has one element, `[a,]` one, `[a,,b]` three. Object entries
// are Static, Computed or Spread and keep their source order, which decides which of two equal
// keys wins at run time. Numeric keys are turned into the string JavaScript would use, `1e21` into
// "1e+21".
TEST(ParserTest, Literals) {
  // Accessors are stored as ordinary entries with a marked key: `get x` gives `__get_x` plus
  // `__enum_x` set to true. With a computed key the name is known only at run time, so it is put
  // together there from the prefix and `__accessor_key(k)`. As in classes, `get`, `set` and
  // `async` are plain keys when no member name follows them, which the row `{async: 1, async() {},
  // get: 1, ...}` runs through. Duplicate keys are kept, not merged.
  const Case cases[] = {
      {"[,]",
       R"~(ExprStmt(Array([Undefined])))~"},
      {"[a,,b]",
       R"~(ExprStmt(Array([Ident("a"), Undefined, Ident("b")])))~"},
      {"[a,]",
       R"~(ExprStmt(Array([Ident("a")])))~"},
      {"[...xs, 1]",
       R"~(ExprStmt(Array([Spread(Ident("xs")), Number(1.0)])))~"},
      {"[a b]",
       R"~(error: expected ']', found Identifier("b") (near: [ a >>> b ] Eof))~"},
      {"({a, b: 1, [k]: 2, ...o, m() {}})",
       R"~(ExprStmt(Object([(Static("a"), Ident("a")), (Static("b"), Number(1.0)), (Computed(Ident("k")), Number(2.0)), (Spread, Ident("o")), (Static("m"), Function { params: [], body: [], is_async: false, is_arrow: false })])))~"},
      {"({async: 1, async() {}, get: 1, get() {}, set, get})",
       R"~(ExprStmt(Object([(Static("async"), Number(1.0)), (Static("async"), Function { params: [], body: [], is_async: false, is_arrow: false }), (Static("get"), Number(1.0)), (Static("get"), Function { params: [], body: [], is_async: false, is_arrow: false }), (Static("set"), Ident("set")), (Static("get"), Ident("get"))])))~"},
      {"({async m() {}, async *g() {}, *h() {}})",
       R"~(ExprStmt(Object([(Static("m"), Function { params: [], body: [], is_async: true, is_arrow: false }), (Static("g"), Generator { params: [], body: [], is_async: true }), (Static("h"), Generator { params: [], body: [], is_async: false })])))~"},
      {"({get x() {}, set [k](v) {}, get 1() {}})",
       R"~(ExprStmt(Object([(Static("__get_x"), Function { params: [], body: [], is_async: false, is_arrow: false }), (Static("__enum_x"), Bool(true)), (Computed(Binary { op: "+", left: Str("__set_"), right: Call { callee: Ident("__accessor_key"), args: [Ident("k")] } }), Function { params: ["v"], body: [], is_async: false, is_arrow: false }), (Static("__get_1"), Function { params: [], body: [], is_async: false, is_arrow: false }), (Static("__enum_1"), Bool(true))])))~"},
      {"({1: a, 1.5: b, \"a b\": c, 1e21: d})",
       R"~(ExprStmt(Object([(Static("1"), Ident("a")), (Static("1.5"), Ident("b")), (Static("a b"), Ident("c")), (Static("1e+21"), Ident("d"))])))~"},
      {"({a = 1, __proto__: p})",
       R"~(ExprStmt(Object([(Static("a"), Assign { name: "a", value: Number(1.0) }), (Static("__proto__"), Ident("p"))])))~"},
      {"({a b})",
       R"~(error: expected '}', found Identifier("b") (near: ( { a >>> b } ) Eof))~"},
      {"({get (x) {}})",
       R"~(ExprStmt(Object([(Static("get"), Function { params: ["x"], body: [], is_async: false, is_arrow: false })])))~"},
      {"({[k] 1})",
       R"~(error: expected ':', found Number(1.0) (near: ( { [ k ] >>> 1 } ) Eof))~"},
      {"({get x {}})",
       R"~(error: expected '(', found Punctuator("{") (near: ( { get x >>> { } } )))~"},
      {"({get (){}})",
       R"~(ExprStmt(Object([(Static("get"), Function { params: [], body: [], is_async: false, is_arrow: false })])))~"},
      {"({[a]: 1,})",
       R"~(ExprStmt(Object([(Computed(Ident("a")), Number(1.0))])))~"},
      {"({(: 1})",
       R"~(error: expected property key, got Punctuator("(") (near: ( { ( >>> : 1 } )))~"},
      {"({get ;})",
       R"~(error: expected accessor name, got Punctuator(";") (near: ( { get ; >>> } ) Eof))~"},
      {"`${a, b}`",
       R"~(ExprStmt(Binary { op: "+", left: Binary { op: "+", left: Str(""), right: Seq([Ident("a"), Ident("b")]) }, right: Str("") }))~"},
      {"`a${x}b`",
       R"~(ExprStmt(Binary { op: "+", left: Binary { op: "+", left: Str("a"), right: Ident("x") }, right: Str("b") }))~"},
      {"f`a${x}b${y}`",
       R"~(ExprStmt(Call { callee: Ident("f"), args: [Call { callee: Function { params: ["__tpl_q", "__tpl_r"], body: [ExprStmt(AssignMember { object: Ident("__tpl_q"), property: "raw", value: Ident("__tpl_r") }), Return(Some(Ident("__tpl_q")))], is_async: false, is_arrow: false }, args: [Array([Str("a"), Str("b"), Str("")]), Array([Str("a"), Str("b"), Str("")])] }, Ident("x"), Ident("y")] }))~"},
      {"f`\\u0041`",
       R"~(ExprStmt(Call { callee: Ident("f"), args: [Call { callee: Function { params: ["__tpl_q", "__tpl_r"], body: [ExprStmt(AssignMember { object: Ident("__tpl_q"), property: "raw", value: Ident("__tpl_r") }), Return(Some(Ident("__tpl_q")))], is_async: false, is_arrow: false }, args: [Array([Str("A")]), Array([Str("\\u0041")])] }] }))~"},
      {"`x`",
       R"~(ExprStmt(Str("x")))~"},
      {"`${yield}`",
       R"~(ExprStmt(Binary { op: "+", left: Binary { op: "+", left: Str(""), right: Ident("yield") }, right: Str("") }))~"},
      {"(function*(){ `${yield}` })",
       R"~(ExprStmt(Generator { params: [], body: [Line(1), ExprStmt(Binary { op: "+", left: Binary { op: "+", left: Str(""), right: Ident("yield") }, right: Str("") })], is_async: false }))~"},
      {"`${(}`",
       R"~(error: unexpected end of input (near: Template(["", ""], ["", ""], ["("]) >>> Eof))~"},
      {"`${\"\\n\"}`",
       R"~(ExprStmt(Binary { op: "+", left: Binary { op: "+", left: Str(""), right: Str("\n") }, right: Str("") }))~"},
      {"`${[a] = b}`",
       R"~(ExprStmt(Binary { op: "+", left: Binary { op: "+", left: Str(""), right: Seq([Assign { name: "__das5", value: IterArr(Call { callee: Ident("__iter_take__"), args: [Ident("b"), Number(2.0)] }) }, Assign { name: "a", value: Index { object: Ident("__das5"), index: Number(0.0) } }, Ident("__das5")]) }, right: Str("") }))~"},
      {"`a${`b${c}`}`",
       R"~(ExprStmt(Binary { op: "+", left: Binary { op: "+", left: Str("a"), right: Binary { op: "+", left: Binary { op: "+", left: Str("b"), right: Ident("c") }, right: Str("") } }, right: Str("") }))~"},
  };
  for (const auto& c : cases) EXPECT_EQ(program_of(c.src), c.expected) << c.src;
}
// Early errors of statement bodies and parameter lists, each program accepted or
// rejected as node's parser does: no lexical declaration as the body of if, a
// loop, with or a label (a plain function only in if and label bodies); no
// repeated parameter names in arrow functions, methods, non-simple lists or
// strict bodies; no "use strict" body with a non-simple list.
TEST(ParserTest, EarlyErrors) {
  // Holds a verdict instead of a text: these rows ask only whether a program is legal. The wording
  // of an error can therefore change without touching the table, but a row also passes if the
  // program is refused for some other reason than the one it was written for. Keeping each source
  // down to a single offence is what makes the verdict meaningful.
  struct Verdict {
    // Kept as small as the rule allows, so that most rejected sources have a legal neighbour in
    // the table that differs in one detail, such as `function f(a, a) {}` beside `function f(a, a
    // = 1) {}`.
    const char* src;
    // True if parse_program has to return a value. What the value contains is not looked at here;
    // the tree of these constructs belongs to the table tests.
    bool accepted;
  };
  // The line break after a word can turn a declaration into two statements. `if (x) let y = 1;` is
  // refused, but with a break after `let` the word is a name, a semicolon is inserted, and `y = 1`
  // stands outside the `if`; `async` before a break and `function` behaves the same way. Repeated
  // parameters survive only in a plain function with a simple list in sloppy code: one default,
  // rest, pattern, arrow, method or "use strict" body makes `a, a` an error.
  const Verdict cases[] = {
      {"if (x) let y = 1;", false},
      {"if (x) let\ny = 1;", true},
      {"if (x) let [a] = b;", false},
      {"while (x) const y = 1;", false},
      {"for (;;) class C {}", false},
      {"do function f() {} while (0);", false},
      {"if (x) function f() {}", true},
      {"l: function f() {}", true},
      {"while (x) function* g() {}", false},
      {"if (x) async function f() {}", false},
      {"if (x) async\nfunction f() {}", true},
      {"with (o) let x = 1;", false},
      {"for (var k in o) let x;", false},
      {"function f(a, a) {}", true},
      {"function f(a, a = 1) {}", false},
      {"function f(a, ...a) {}", false},
      {"function f([a], a) {}", false},
      {"function f(a = 1) { \"use strict\"; }", false},
      {"function f({a}) { \"use strict\"; }", false},
      {"function f(a) { \"use strict\"; }", true},
      {"(a, a) => 1", false},
      {"(a = 1) => { \"use strict\" }", false},
      {"x = { m(a, a) {} }", false},
      {"class C { m(a, a) {} }", false},
      {"function f(a, b) { \"use strict\"; }", true},
      {"function f(a, a) { \"use strict\"; }", false},
      {"x = function (a, [b, a]) {}", false},
      {"async function f(a, a) {}", true},
      {"x = { set s(v) {} }", true},
      {"x = { \"use strict\"() {} }", true},
      {"function f() { \"a\"; \"use strict\"; }", true},
      {"function f(...r) { \"use strict\" }", false},
  };
  // Only the outcome is compared, so a failing row shows two truth values and the source. To see
  // why a program was refused, its error text has to be fetched separately. Rows that expect
  // acceptance are as important as the others, since they catch a check that has become too
  // strict.
  for (const auto& c : cases) EXPECT_EQ(parse_program(c.src).has_value(), c.accepted) << c.src;
}

// Early errors of classes, private names, update and assignment targets,
// import() and rest elements, each program accepted or rejected as node's
// parser (`node --check`) does. References to private names outside every
// class are not checked (eval code run in a method may use the method's class's
// names), and a call stays an update or assignment target (browsers fail it
// only when it runs).
TEST(ParserTest, ClassTargetAndRestEarlyErrors) {
  // Same shape as the verdict type of the test before, declared locally once more so that each
  // table can be read and changed without regard to the others.
  struct Verdict {
    // Many sources begin with `if (0)`. That changes nothing for the verdict, as early errors are
    // raised while parsing, whether or not the code could ever run; a target such as `1++` is
    // refused even in a branch that is never taken.
    const char* src;
    // True where the program must parse, even if running it would fail. `f()++` is such a case:
    // accepted here, although the update cannot succeed at run time.
    bool accepted;
  };
  // Scope decides most of the class rows. An inner class may use the private names of the outer
  // one, but not the other way round, and a substitution in a template is checked like any other
  // code. `delete this.#a.b` passes because it deletes `b`, not the private name. `super()` is
  // allowed in an arrow function of a derived constructor, and in a computed key of a class nested
  // there, since both belong to that constructor; `arguments` in a field is refused through arrow
  // functions, yet allowed in a plain function, which has its own.
  const Verdict cases[] = {
      // Private names: declared once (a getter and a setter of one placement
      // may pair), referenced only inside a class that declares them, and never
      // deleted.
      {"class C { #x; m(){ return #x in this } }", true},
      {"class C { m(){ return #x in this } }", false},
      {"class C { #x; m(o){ return #x } }", false},
      {"class C { #x; m(){ class D { n(o){ return o.#x } } } }", true},
      {"class C { m(){ class D { #x } return this.#x } }", false},
      {"class C { #a; m(){ return `${this.#a}` } }", true},
      {"class C { #a; m(){ return `${this.#b}` } }", false},
      {"class C { #x; static m(o){ return o?.#x } }", true},
      {"class C { get #a(){} set #a(v){} }", true},
      {"class C { static get #a(){} static set #a(v){} }", true},
      {"class C { static get #a(){} set #a(v){} }", false},
      {"class C { #x; #x }", false},
      {"class C { #x(){} get #x(){} }", false},
      {"class C { get #x(){} get #x(){} }", false},
      {"class C { get #x(){} set #x(v){} set #x(v){} }", false},
      {"class C { static #x; #x }", false},
      {"class C { #constructor }", false},
      {"class C { '#x'(){} '#x'(){} }", true},
      {"class C { #a; m(){ delete this.#a } }", false},
      {"class C { #a; m(){ delete ((this.#a)) } }", false},
      {"class C { #a; m(){ delete this?.#a } }", false},
      {"class C { #a; m(){ delete this.#a.b } }", true},
      {"x = o => o.#y", true},
      // Constructors and the names `constructor` and `prototype`.
      {"class C { constructor(){} constructor(){} }", false},
      {"class C { constructor(){} ['constructor'](){} }", true},
      {"class C { constructor(){} static constructor(){} }", true},
      {"class C { get constructor(){} }", false},
      {"class C { *constructor(){} }", false},
      {"class C { async constructor(){} }", false},
      {"class C { constructor = 1 }", false},
      {"class C { 'constructor' }", false},
      {"class C { static constructor = 1 }", false},
      {"class C { static prototype(){} }", false},
      {"class C { static 'prototype' = 1 }", false},
      {"class C { static get prototype(){} }", false},
      {"class C { static async *prototype(){} }", false},
      {"class C { prototype(){} prototype = 1 }", true},
      {"class C { ['prototype'] = 1; static ['prototype'](){} }", true},
      // super(...) only in a derived constructor (arrow functions included);
      // `arguments` in no field initializer or static block.
      {"class C extends B { constructor(){ super() } }", true},
      {"class C extends B { constructor(){ (() => super())() } }", true},
      {"class C { constructor(){ super() } }", false},
      {"class C extends B { m(){ super() } }", false},
      {"class C extends B { static m(){ super() } }", false},
      {"class C extends B { x = super() }", false},
      {"class C extends B { x = () => super() }", false},
      {"class C extends B { x = super.y }", true},
      {"class C extends B { m(){ return super.m() } }", true},
      {"class C extends B { constructor(){ class D { [super()](){} } } }", true},
      {"class C { x = arguments }", false},
      {"class C { x = () => arguments }", false},
      {"class C { x = function(){ return arguments } }", true},
      {"class C { static { arguments } }", false},
      {"class C { static { var f = function(){ arguments } } }", true},
      {"class C { m(){ return arguments } }", true},
      // Update and assignment targets.
      {"if (0) x++", true},
      {"if (0) ++(a)", true},
      {"if (0) a.b--, a[0]++", true},
      {"if (0) f()++", true},
      {"if (0) ++f()", true},
      {"if (0) f()[0]++", true},
      {"if (0) (a)=1", true},
      {"if (0) this++", false},
      {"if (0) --this", false},
      {"if (0) this = 1", false},
      {"if (0) this += 1", false},
      {"function g(){ new.target = 1 }", false},
      {"function g(){ new.target++ }", false},
      {"if (0) (a, b)++", false},
      {"if (0) a?.b++", false},
      {"if (0) [a]++", false},
      {"if (0) 1++", false},
      {"if (0) ++1", false},
      {"if (0) new f()++", false},
      {"if (0) (function(){})++", false},
      {"if (0) x++\n++y", true},
      // import(): one specifier, no spread, not under new; import.meta only.
      {"if (0) import('x')", true},
      {"if (0) import('x', { with: {} })", true},
      {"if (0) import('')++", false},
      {"if (0) import()", false},
      {"if (0) import(...a)", false},
      {"if (0) new import('x')", false},
      {"if (0) typeof import.source", false},
      {"if (0) import.UNKNOWN('x')", false},
      // Rest elements take no initializer.
      {"var [...x] = []", true},
      {"var [a, ...[b]] = []", true},
      {"var [...x = []] = []", false},
      {"var [...[x] = []] = []", false},
      {"var [...{ length } = []] = []", false},
      {"function f([...[x] = []]) {}", false},
      {"for (let [...{ x } = []] of [[]]) {}", false},
      {"var [x = 1, ...y] = []", true},
      // Function declarations of one block share a name only when both are plain.
      {"{ function f(){} function f(){} }", true},
      {"{ async function f(){} function f(){} }", false},
      {"{ function* f(){} function f(){} }", false},
      {"{ function f(){} async function* f(){} }", false},
      {"switch (0) { case 1: function f(){} default: async function f(){} }", false},
      {"switch (0) { case 1: function f(){} default: function f(){} }", true},
      {"async function f(){} function f(){}", true},
      {"function g(){ function* f(){} function f(){} }", true},
  };
  // Goes on after a failing row, so a change to a shared check, such as the one for assignment
  // targets, shows all the rows it affects in a single run.
  for (const auto& c : cases) {
    // Kept in a variable because the next line uses it twice, for the verdict and for the message;
    // parsing again for the message would be wasted work.
    const auto result = parse_program(c.src);
    // The error text is read only if there is one: on a successful parse `result` holds a value
    // and has no error to ask for. With the text attached, a program refused against expectation
    // states the reason at once, while one accepted against expectation shows its source alone.
    EXPECT_EQ(result.has_value(), c.accepted) << c.src << (result ? "" : ": " + result.error());
  }
}

// Strict code, as node's parser takes it: a script or function whose directive
// prologue has "use strict" (a string that is a whole statement), what is
// nested in it, and every part of a class. It has no with statement, deletes
// no plain name and stores to neither eval nor arguments.
TEST(ParserTest, StrictModeEarlyErrors) {
  // Verdict type of this table, again without the expected message. The rows come from the rules
  // for strict code alone, so many sources appear a second time without the directive and with the
  // opposite verdict.
  struct Verdict {
    // Double quotes and backslashes of the JavaScript source are escaped for C++. This matters for
    // the directive rows: `'use\\x20strict'` reaches the parser with the escape still in it, and
    // that spelling is just what the row is about.
    const char* src;
    // A true value beside a "use strict" means that the directive is either harmless for this
    // code, no longer in force at that point, or not a directive at all.
    bool accepted;
  };
  // What makes a directive: the string must be a whole statement, so `"use strict" + 1` is none,
  // and it must be written without escapes, so `use\x20strict` is none although its value is
  // equal. Other strings may stand before it. Strictness covers nested functions and the rest of
  // its own function, then ends: a `with` after the closing brace is legal again. The ban on
  // storing to `eval` and `arguments` concerns the names only, not properties called so, and
  // numbers such as `017`, `08` and `09.5` are refused.
  const Verdict cases[] = {
      {"\"use strict\"; with (o) {}", false},
      {"function f(){ \"use strict\"; with (o) {} }", false},
      {"function f(){ \"use strict\"; } with (o) {}", true},
      {"\"use strict\"\nwith (o) {}", false},
      {"\"use strict\" + 1; with (o) {}", true},
      {"'use\\x20strict'; with (a) b = c;", true},
      {"function f(){ \"use\\x20strict\"; delete x }", true},
      {"\"a\"; \"use strict\"; delete x", false},
      {"class C { m(){ with (o) {} } }", false},
      {"class C extends (function(){ with (o) {} }) {}", false},
      {"(function(){ \"use strict\"; return () => { delete x } })", false},
      {"\"use strict\"; delete this", true},
      {"\"use strict\"; delete o.x", true},
      {"\"use strict\"; delete (x)", false},
      {"delete x", true},
      {"\"use strict\"; eval = 1", false},
      {"\"use strict\"; arguments++", false},
      {"\"use strict\"; --eval", false},
      {"\"use strict\"; eval += 1", false},
      {"eval = 1; arguments++", true},
      {"\"use strict\"; ({ eval: 1 }).eval = 2", true},
      {"\"use strict\"; var o = { eval: 1 }; o.arguments = 2", true},
      {"x = `${function(){ \"use strict\"; with (o) {} }}`", false},
      {"function f(){ \"use strict\" } function g(){ with (o) {} }", true},
      {"o => { \"use strict\"; with (o) {} }", false},
      {"o => { \"use strict\" }; with (o) {}", true},
      {"x = { m() { \"use strict\"; delete y } }", false},
      {"x = { get m() { \"use strict\"; delete y } }", false},
      {"x = { m() { \"use strict\" } }; delete y", true},
      {"async function f(){ \"use strict\"; with (o) {} }", false},
      {"function* g(){ \"use strict\"; eval = 1 }", false},
      {"function f(){ \"use strict\"; function g(){ with (o) {} } }", false},
      {"\"use strict\"; x = 017", false},
      {"\"use strict\"; x = 08", false},
      {"function f(){ \"use strict\"; return 09.5 }", false},
      {"x = 017 + 08 + 00", true},
      {"\"use strict\"; x = 0o17 + 0b1 + 0x1 + 0 + 0.5", true},
  };
  // The order of the rows has no influence: each source is parsed by itself, and strictness found
  // in one does not carry over to the next.
  for (const auto& c : cases) {
    // One parse for each row. The mode is derived from the source alone; no option is passed to
    // ask for strict code, so the directive itself has to be recognised.
    const auto result = parse_program(c.src);
    // The message adds the parser's reason when a program was refused. For this table it helps to
    // see whether the strict rule or some unrelated error struck, since the verdict alone does not
    // distinguish them.
    EXPECT_EQ(result.has_value(), c.accepted) << c.src << (result ? "" : ": " + result.error());
  }
}


// Early errors node reports for a script, beside their valid neighbours.
TEST(ParserTest, EarlyErrorsAsNodeReports) {
  // The flag has the opposite sense from the verdict tables above: true means that the program
  // must be refused. Only the `key: value` form of `__proto__` counts as a duplicate; a method, a
  // computed key or a destructuring target does not. A `yield` may not appear in a generator's own
  // parameters, though a nested function there is fine. Octal escapes are refused in a plain
  // template but allowed in a tagged one, and `\0` alone is no octal escape. Labels are not
  // visible through a function boundary.
  const struct {
    // Template rows double the backslash, so "`\\01`;" reaches the parser as an escape followed by
    // two digits and not as a control character that C++ has already put in.
    const char* src;
    // Rows copied here from a table with `accepted` need their flag turned round.
    bool error;
  } cases[] = {
      {"({ __proto__: 1, __proto__: 2 });", true},
      {"var o = { __proto__: 1, \"__proto__\": 2 };", true},
      {"({ __proto__: 1, __proto__() {} });", false},
      {"({ __proto__: 1, [\"__proto__\"]: 2 });", false},
      {"({ __proto__: a, __proto__: b } = {});", false},
      {"function* g(x = yield) {}", true},
      {"function* g2() { function* h(a = yield) {} }", true},
      {"function* g3(a = function () { return 1; }) {}", false},
      {"`\\01`;", true},
      {"`\\1`;", true},
      {"`\\0`;", false},
      {"tag`\\01`;", false},
      {"while (true) { break nolabel; }", true},
      {"while (true) { continue nolabel; }", true},
      {"x: while (true) { (function () { break x; }); }", true},
      {"lbl: { break lbl; }", false},
      {"a: while (true) { b: for (;;) { continue a; } }", false},
  };
  // Works on the text of program_of rather than on the result of parse_program, as the tables in
  // the first part do, so the message below can show a tree as well as an error.
  for (const auto& c : cases) {
    // Recognises failure by the prefix `error:`, which no tree can begin with, because a tree's
    // text starts with the name of a node, such as ExprStmt, or is empty. On a mismatch the source
    // is followed by the full text: the error if the program should have been accepted, or the
    // tree the parser built from code it should have refused. That second parse takes place only
    // for a failing row.
    EXPECT_EQ(program_of(c.src).starts_with("error:"), c.error) << c.src << " -> " << program_of(c.src);
  }
}

}  // namespace
}  // namespace core_js::parser
