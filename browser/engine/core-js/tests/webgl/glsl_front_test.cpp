// The shader language front end: tokens and their debug forms, the parser's
// trees and messages, and the top level of compile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_js/gl/glsl.h"

namespace {

namespace glsl = core_js::gl::glsl;

// Joins the debug forms with single spaces, so one string comparison checks kind, text and order
// together. A source with nothing but comments and directives gives an empty string, which is
// distinct from a failure because errors carry a prefix.
std::string tokens(std::string_view src) {
  auto toks = glsl::tokenize(src);
  if (!toks) return "error: " + toks.error();
  std::string out;
  // The separator depends on whether anything has been written yet, so there is no space at either
  // end.
  for (const auto& t : *toks) out += (out.empty() ? "" : " ") + glsl::tok_debug(t);
  return out;
}

// Checks where the tokenizer ends one token and starts the next, and how literals are read.
TEST(GlslTokens, Table) {
  struct Case {
    std::string_view src, want;
  };
  // One f or F suffix is absorbed, so 1.0ff leaves an identifier f. Known two-character operators
  // are taken whole, while << is not among them and gives two '<' tokens. There is no hex or
  // octal: 0x1F is 0 followed by x1F, and 010 is ten. An unclosed comment runs to the end of the
  // source. A lone byte C3 is read as the code point U+00C3 and printed in UTF-8 as the two bytes
  // C3 83.
  const Case cases[] = {
      {"1.0f 1f 1F", "Num(1.0) Num(1.0) Num(1.0)"},
      {"2.5e-3", "Num(0.0025)"},
      {"1e", "error: bad number 1e"},
      {"1.2.3", "error: bad number 1.2.3"},
      {"1.0ff", "Num(1.0) Ident(\"f\")"},
      {"99999999999999999999", "error: bad int 99999999999999999999"},
      {"3000000000", "IntNum(3000000000)"},
      {"v.xy", "Ident(\"v\") Punct('.') Ident(\"xy\")"},
      {".5", "Num(0.5)"},
      {"a<=b", "Ident(\"a\") Op(\"<=\") Ident(\"b\")"},
      {"a<<b", "Ident(\"a\") Punct('<') Punct('<') Ident(\"b\")"},
      {"a=-b", "Ident(\"a\") Punct('=') Punct('-') Ident(\"b\")"},
      {"x # anything\ny", "Ident(\"x\") Ident(\"y\")"},
      {"x # no line feed", "Ident(\"x\")"},
      {"/* a */b", "Ident(\"b\")"},
      {"a/*", "Ident(\"a\")"},
      {"a // c", "Ident(\"a\")"},
      {"#version 100\n// c\n/* d */", ""},
      {"0x1F", "IntNum(0) Ident(\"x1F\")"},
      {"010", "IntNum(10)"},
      {"a\vb", "Ident(\"a\") Punct('\\u{b}') Ident(\"b\")"},
      {"\xC3", "Punct('\xC3\x83')"},
      {"'", "Punct('\\'')"},
      {"1e20 1e-7 123456.5", "Num(1e20) Num(1e-7) Num(123456.5)"},
      {"i++ --j && || != == >= *= /= += -=",
       "Ident(\"i\") Op(\"++\") Op(\"--\") Ident(\"j\") Op(\"&&\") Op(\"||\") Op(\"!=\") Op(\"==\") Op(\">=\") "
       "Op(\"*=\") Op(\"/=\") Op(\"+=\") Op(\"-=\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(c.src), c.want) << c.src;
}

// A compact text of a tree, for comparisons.
std::string expr_text(const glsl::Expr& e) {
  using K = glsl::Expr::Kind;
  // Puts a space before each child instead of between them, so a node without children closes
  // directly, as in "(call f)".
  auto kids = [&] {
    std::string out;
    for (const auto& k : e.kids) out += " " + expr_text(k);
    return out;
  };
  switch (e.kind) {
    case K::Float: {
      char buf[32];
      // %g drops trailing zeros, so the literal 1.0 prints as F1, while an integer literal 1
      // prints as I1.
      std::snprintf(buf, sizeof buf, "%g", static_cast<double>(e.f));
      return std::string("F") + buf;
    }
    case K::Int: return "I" + std::to_string(e.i);
    case K::Var: return e.text;
    case K::Member: return "(. " + expr_text(e.kids[0]) + " " + e.text + ")";
    case K::Call: return "(call " + e.text + kids() + ")";
    // The u keeps a negation apart from a subtraction: "(u- a)" against "(- a b)".
    case K::Unary: return "(u" + e.text + kids() + ")";
    case K::Infix: return "(" + e.text + kids() + ")";
    case K::Ternary: return "(?" + kids() + ")";
    case K::Index: return "([]" + kids() + ")";
  }
  return "?";
}

// Declared ahead because list_text and stmt_text call each other for nested bodies.
std::string stmt_text(const glsl::Stmt& s);

std::string list_text(const std::vector<glsl::Stmt>& list) {
  std::string out = "{";
  // A size above 1 means something follows the opening brace, so the first statement gets no
  // leading space.
  for (const auto& s : list) out += (out.size() > 1 ? " " : "") + stmt_text(s);
  return out + "}";
}

// Shows how a statement stores its parts: conditions and operands are in exprs, nested statements
// in body and else_body, and a loop's first and last clause in clauses. Reading a slot the kind
// does not fill would be out of range.
std::string stmt_text(const glsl::Stmt& s) {
  using K = glsl::Stmt::Kind;
  switch (s.kind) {
    case K::DeclInit: return "(decl " + s.name + " " + expr_text(s.exprs[0]) + ")";
    case K::Decl: return "(decl " + s.name + ")";
    // text holds the operator, exprs[0] the target and exprs[1] the value. x++ has no form of its
    // own and arrives here as "(+= x F1)".
    case K::Assign: return "(" + s.text + " " + expr_text(s.exprs[0]) + " " + expr_text(s.exprs[1]) + ")";
    case K::ExprStmt: return "(expr " + expr_text(s.exprs[0]) + ")";
    // The else list is printed even when empty, so an if without else ends in {}.
    case K::If: return "(if " + expr_text(s.exprs[0]) + " " + list_text(s.body) + " " + list_text(s.else_body) + ")";
    case K::For:
      // The order is that of the source: first clause, condition, step, body. The condition is an
      // expression, whereas the two clauses are statements.
      return "(for " + stmt_text(s.clauses[0]) + " " + expr_text(s.exprs[0]) + " " + stmt_text(s.clauses[1]) + " " +
             list_text(s.body) + ")";
    case K::While: return "(while " + expr_text(s.exprs[0]) + " " + list_text(s.body) + ")";
    case K::ArrayDecl: return "(array " + s.name + " " + s.text + " " + std::to_string(s.count) + ")";
    // has_value must be tested before exprs[0] is read, because a bare return has no expression.
    // discard produces the same node and also prints as "(return)".
    case K::Return: return s.has_value ? "(return " + expr_text(s.exprs[0]) + ")" : "(return)";
    case K::Block: return "(block " + list_text(s.body) + ")";
    case K::Break: return "(break)";
    case K::Continue: return "(continue)";
  }
  return "?";
}

// The main body of `void main() { BODY }`, or the error.
std::string body(std::string_view src) {
  auto shader = glsl::compile("void main() {" + std::string(src) + "}");
  if (!shader) return "error: " + shader.error();
  return list_text(shader->main);
}

// Wraps snippets in main and compares the tree or the first error, so precedence, grouping and the
// rewriting of short forms show up in the text.
TEST(GlslParser, StatementsAndExpressions) {
  struct Case {
    std::string_view src, want;
  };
  // a - b - c groups to the left, while a chained conditional groups to the right. Comparison
  // binds tighter than ==, and unary minus tighter than *. An else if becomes an if nested in the
  // else list. The literal 3000000000 passes the tokenizer but wraps to 32 bits in the tree:
  // 3000000000 - 4294967296 = -1294967296. A size of 2.5 is cut to 2, whereas -1 or a name is
  // rejected.
  const Case cases[] = {
      {"x++;", "{(+= x F1)}"},
      {"++x;", "{(+= x F1)}"},
      {"x += 1.0;", "{(+= x F1)}"},
      {"x--; --x;", "{(-= x F1) (-= x F1)}"},
      {"discard; return;", "{(return) (return)}"},
      {"float a[2.5];", "{(array a float 2)}"},
      {"if (a) b = 1.0; else if (c) b = 2.0;", "{(if a {(= b F1)} {(if c {(= b F2)} {})})}"},
      {"x = a - b - c;", "{(= x (- (- a b) c))}"},
      {"x = - - a;", "{(= x (u- (u- a)))}"},
      {"x = a < b == c < d;", "{(= x (== (< a b) (< c d)))}"},
      {"x = a || b ? c : d;", "{(= x (? (|| a b) c d))}"},
      {"x = a ? b : c ? d : e;", "{(= x (? a b (? c d e)))}"},
      {"x = -a * b;", "{(= x (* (u- a) b))}"},
      {"x = m[1][2].x + f(a).xy;", "{(= x (+ (. ([] ([] m I1) I2) x) (. (call f a) xy)))}"},
      {"highp vec4 c = vec4(0.0); vec4 d;", "{(decl c (call vec4 F0)) (decl d)}"},
      {"for (int i = 0; i < 3; i++) { }", "{(for (decl i I0) (< i I3) (+= i F1) {})}"},
      {"for (i = 0; i < 3; i += 2) x = 1;", "{(for (= i I0) (< i I3) (+= i I2) {(= x I1)})}"},
      {"while (x) { break; continue; }", "{(while x {(break) (continue)})}"},
      {"{ x = 1; }", "{(block {(= x I1)})}"},
      {"x = 3000000000;", "{(= x I-1294967296)}"},
      {"f();", "{(expr (call f))}"},
      {"float a[-1];", "error: array size must be a non-negative integer literal"},
      {"float a[N];", "error: array size must be a non-negative integer literal"},
      {"float a[2] = 1.0;", "error: array initialisers (TYPE[](...)) are not supported yet"},
      {"float a, b;", "error: expected ';', found Some(Punct(','))"},
      {"for (;;) {}", "error: unexpected token Some(Punct(';')) in expression"},
      {"for (int i; i < 3; i++) {}", "error: expected '=', found Some(Punct(';'))"},
      {"f(a b);", "error: expected ')', found Some(Ident(\"b\"))"},
      {"f(a,);", "error: unexpected token Some(Punct(')')) in expression"},
      {"a = b = c;", "error: expected ';', found Some(Punct('='))"},
      {"x = !a;", "error: unexpected token Some(Punct('!')) in expression"},
      {"x = a % b;", "error: expected ';', found Some(Punct('%'))"},
      {"const float k = 1.0;", "error: expected ';', found Some(Ident(\"float\"))"},
      {";", "error: unexpected token Some(Punct(';')) in expression"},
      {"vec4(1.0);", "error: expected identifier, found Some(Punct('('))"},
      {"x = (a;", "error: expected ')', found Some(Punct(';'))"},
  };
  for (const Case& c : cases) EXPECT_EQ(body(c.src), c.want) << c.src;
}

std::string compile_error(std::string_view src) {
  auto shader = glsl::compile(src);
  // One branch is a literal and the other a std::string, so the conditional yields a std::string
  // in both cases.
  return shader ? "ok" : shader.error();
}

// Pins the exact wording of messages for constructs outside function bodies, along with sources
// that are accepted.
TEST(GlslCompile, TopLevelMessages) {
  struct Case {
    std::string_view src, want;
  };
  // "found None" means the source ended where a token was required. A function must have a body,
  // so a prototype fails at its semicolon, and a stray semicolon after main is rejected too. The
  // comma between parameters is optional: "float a float b" compiles.
  const Case cases[] = {
      {"", "ok"},
      {"#version 100\n#ifdef GL_ES\nprecision mediump float;\n#endif\nvoid main() {}", "ok"},
      {"void main() {};", "unsupported top-level construct near Punct(';')"},
      {"struct S { float a; };", "unsupported top-level construct near Ident(\"struct\")"},
      {"uniform samplerCube env;", "expected a type, found Some(Ident(\"samplerCube\"))"},
      {"uniform vec5 a;", "expected a type, found Some(Ident(\"vec5\"))"},
      {"uniform", "expected a type, found None"},
      {"float g = 1.0;", "expected '(', found Some(Punct('='))"},
      {"float f(float x);", "expected '{', found Some(Punct(';'))"},
      {"float f(const float x) { return x; }", "expected a type, found Some(Ident(\"const\"))"},
      {"float f(float x[2]) { return x; }", "expected a type, found Some(Punct('['))"},
      {"void main() {", "unterminated block"},
      {"uniform vec4 c", "unterminated global decl"},
      {"void main() { return", "unexpected token None in expression"},
      {"void f(", "expected a type, found None"},
      {"float f(float a float b) { return a + b; }", "ok"},
      {"precision highp;", "expected ';', found None"},
      {"void main() { x = 1e; }", "bad number 1e"},
      {"12", "unsupported top-level construct near IntNum(12)"},
      {"1.5", "unsupported top-level construct near Num(1.5)"},
  };
  for (const Case& c : cases) EXPECT_EQ(compile_error(c.src), c.want) << c.src;
}

TEST(GlslCompile, GlobalsAndFunctions) {
  // Mixes qualifiers, arrays, initialisers, two functions of the same name and two definitions of
  // main, so one compile shows what is kept of each.
  auto s = glsl::compile(
      "attribute vec3 pos; uniform vec4 a, b; uniform float w[4]; uniform vec4 c = vec4(1.0);"
      "varying highp vec2 uv; const float PI = 3.14159;"
      "void main() { x = 1.0; } float f(in float a, out vec2 b) { return a; } float f() { return 2.0; }"
      "void main(void) { y = 2.0; }");
  // The assertions below read through s, so the test has to stop here if compilation failed; the
  // message is printed with it.
  ASSERT_TRUE(s) << s.error();
  ASSERT_EQ(s->attributes.size(), 1u);
  // The pairs hold the type first and the name second.
  EXPECT_EQ(s->attributes[0], (std::pair<std::string, std::string>{"vec3", "pos"}));
  ASSERT_EQ(s->uniforms.size(), 3u);
  EXPECT_EQ(s->uniforms[0].second, "a");
  EXPECT_EQ(s->uniforms[1].second, "w");
  EXPECT_EQ(s->uniforms[2].second, "c");
  ASSERT_EQ(s->varyings.size(), 1u);
  // The precision word highp is not kept as part of the type.
  EXPECT_EQ(s->varyings[0].first, "vec2");
  // Functions sharing a name are both kept, and main is stored apart from this list.
  ASSERT_EQ(s->functions.size(), 2u);
  // The in and out qualifiers are dropped: names and types are two parallel lists, matched by
  // position.
  EXPECT_EQ(s->functions[0].params, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(s->functions[0].param_types, (std::vector<std::string>{"float", "vec2"}));
  EXPECT_EQ(s->functions[0].ret, "float");
  // The later main wins: only the assignment to y is left, and the one to x from the first body is
  // gone.
  EXPECT_EQ(list_text(s->main), "{(= y F2)}");
}

// Sources nested far beyond reason must come back as an error, not overflow the stack. Two limits
// are involved: 512 levels for nested parentheses, signs and blocks, and 256 for the depth of a
// finished expression tree.
TEST(GlslCompile, DeepNestingIsAnError) {
  EXPECT_EQ(compile_error("void main() { x = " + std::string(200000, '(') + "1.0; }"),
            "nesting deeper than 512 levels");
  EXPECT_EQ(compile_error("void main() { x = " + [] {
              std::string minus;
              // The space after each minus matters: without it the tokenizer would pair them into
              // -- operators and a different path would be tested.
              for (int k = 0; k < 100000; ++k) minus += "- ";
              return minus;
            }() + "1.0; }"),
            "nesting deeper than 512 levels");
  EXPECT_EQ(compile_error("void main() " + std::string(100000, '{')), "nesting deeper than 512 levels");
  std::string chain = "void main() { x = a";
  // Each +a takes the whole tree so far as its left child, so the tree gets one level deeper per
  // term although the source has no nesting at all. Long chains therefore need the limit on tree
  // depth.
  for (int k = 0; k < 100000; ++k) chain += "+a";
  EXPECT_EQ(compile_error(chain + "; }"), "expression nested deeper than 256 levels");
  std::string members = "void main() { x = v";
  // Member access builds the same kind of chain, each .x wrapping the expression before it.
  for (int k = 0; k < 100000; ++k) members += ".x";
  EXPECT_EQ(compile_error(members + "; }"), "expression nested deeper than 256 levels");
  // A hundred pairs are within both limits, which shows that ordinary nesting still compiles.
  EXPECT_EQ(compile_error("void main() { x = " + std::string(100, '(') + "1.0" + std::string(100, ')') + "; }"), "ok");
}

// Guards the value semantics of the tree: a copied shader must own its nested statements and
// expressions.
TEST(GlslCompile, CopiesAreDeep) {
  auto s = glsl::compile("void main() { if (a) { x = f(b[1]); } }");
  ASSERT_TRUE(s);
  glsl::Shader copy = *s;
  // Destroys the original nodes before the copy is read. The source nests an if, an assignment, a
  // call and an index, so a child shared at one of these levels would be lost or dangling in the
  // comparison below.
  s->main.clear();
  EXPECT_EQ(list_text(copy.main), "{(if a {(= x (call f ([] b I1)))} {})}");
}

}  // namespace
