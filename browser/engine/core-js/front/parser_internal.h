#pragma once
// Helpers shared by the parser's source files.
#include <cstring>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core_js/front/parser.h"

namespace core_js::parser {

// The IterArr `take` for an array pattern written as an expression.
std::uint32_t array_pattern_take(const Expr& pattern);

// IterArr of `value` for a pattern that reads `take` - 1 values (0: every value):
// the value goes as the first argument of a call of the marker name
// ITER_TAKE_MARKER, whose second argument is `take`, and the compiler emits the
// counted instruction for it.
inline Expr iter_arr(Expr value, std::uint32_t take) {
  if (take == 0) return Expr::IterArr{std::move(value)};
  std::vector<Expr> args;
  args.push_back(std::move(value));
  args.push_back(Expr::Number{static_cast<double>(take)});
  return Expr::IterArr{Expr::Call{Expr::Ident{ITER_TAKE_MARKER}, std::move(args)}};
}

inline std::unexpected<std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

// The first early error of the declarations of a parsed program (a name declared
// twice where that is not allowed; parser_early.cpp), or nothing.
std::optional<std::string> declaration_error(const StmtList& program);

// The names of a program's own scope that its declaration checks compare,
// copied out of statements that may be gone by the time the program ends.
struct ProgramNames {
  std::vector<std::string> lexical;    // let and const, in order
  std::vector<std::string> functions;  // function and generator declarations
  std::vector<std::string> vars;       // var declarations outside functions
};

// The same checks as declaration_error, made one top-level statement at a time
// while the program is parsed: `add` checks what lies inside the statement and
// keeps its names, `finish` compares the names of the whole program and
// answers the error declaration_error would give for the whole program.
class ProgramDeclarations {
 public:
  void add(const Stmt& s);
  std::optional<std::string> finish();

 private:
  ProgramNames names_;
  std::optional<std::string> inner_error_;  // the first found inside a statement
};

#define PARSER_CONCAT_INNER(a, b) a##b
#define PARSER_CONCAT(a, b) PARSER_CONCAT_INNER(a, b)
// Evaluates a Result; on error returns the error text unchanged, otherwise
// moves the value into `decl`.
#define TRY(decl, expr)                                                              \
  auto PARSER_CONCAT(try_, __LINE__) = (expr);                                       \
  if (!PARSER_CONCAT(try_, __LINE__))                                                \
    return std::unexpected(std::move(PARSER_CONCAT(try_, __LINE__).error()));        \
  decl = std::move(*PARSER_CONCAT(try_, __LINE__))
#define TRY_VOID(expr)                                                               \
  do {                                                                               \
    auto try_void_result = (expr);                                                   \
    if (!try_void_result) return std::unexpected(std::move(try_void_result.error())); \
  } while (0)

// Leaves one nesting level when it goes out of scope (after a successful enter()).
class DepthGuard {
 public:
  explicit DepthGuard(Parser& p) : p_(p) {}
  ~DepthGuard() { --p_.depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  Parser& p_;
};

// Whether `t` is a one-character punctuator among `list`.
inline bool is_one_char_punct(const lexer::Token& t, std::initializer_list<const char*> list) {
  const auto* p = t.as<lexer::Token::Punctuator>();
  if (!p || p->text.size() != 1) return false;
  for (const char* s : list) {
    if (p->text[0] == s[0] && s[0] != 0 && s[1] == 0) return true;
  }
  return false;
}

// The text of an Identifier, Keyword or String token (a property or member
// name), or null for any other token.
inline std::optional<std::string_view> name_text(const lexer::Token& t) {
  if (const auto* id = t.as<lexer::Token::Identifier>()) return id->text;
  if (const auto* k = t.as<lexer::Token::Keyword>()) return k->text;
  if (const auto* s = t.as<lexer::Token::String>()) return s->value;
  return std::nullopt;
}

// Whether `text` is exactly the literal `lit`. Always inlined, so that a test
// against a literal compiles to a length check and a few loads.
template <std::size_t N>
[[gnu::always_inline]] inline bool text_is(std::string_view text, const char (&lit)[N]) {
  return text.size() == N - 1 && std::memcmp(text.data(), lit, N - 1) == 0;
}

// Whether an Identifier token's text is a reserved word that the lexer reads
// as a keyword when it is spelled plainly: spelled with escapes ("v\\u0061r")
// it is an Identifier, which can name no binding or reference (yield and await
// so spelled are refused everywhere, not only where they are keywords).
inline bool is_reserved_word(std::string_view text) {
  static constexpr std::string_view RESERVED[] = {
      "break", "case",   "catch", "class",      "const", "continue", "default", "delete", "do",
      "else",  "export", "extends", "false",     "finally", "for",    "function", "if",     "import",
      "in",    "instanceof", "new", "null",      "return", "super",   "switch",   "this",   "throw",
      "true",  "try",    "typeof", "var",        "void",  "while", "yield", "await"};
  if (text.size() < 2 || text.size() > 10 || text[0] < 'a' || text[0] > 'y') return false;
  for (std::string_view w : RESERVED)
    if (w == text) return true;
  return false;
}

// Marks the block-level function declarations of a sloppy function body that
// also bind a var of the function (Stmt::FunctionDecl::annex_b; block_functions.cpp):
// those whose name no parameter of `params` (a rest one with its marker), no
// let, const or class of the body and no declaration of a block around them takes.
void mark_block_functions(StmtList& body, std::span<const std::string> params);
// The same for the blocks in a top-level statement of a sloppy script whose
// top-level let, const and class names include `top_lexicals`.
void mark_block_functions(Stmt& top_statement, std::span<const std::string> top_lexicals);

// Appends the let, const and class names `s` declares at the top of its list.
void add_lexical_names(const Stmt& s, std::vector<std::string>& out);

// A parameter's name without the rest marker.
inline std::string_view param_text(std::string_view param) {
  constexpr std::string_view REST{"\0rest:", 6};
  return param.starts_with(REST) ? param.substr(REST.size()) : param;
}

// Whether the property name token `t` may stand alone as a shorthand property
// (`{x}`, `{x = 1}`): an identifier reference, so neither a string or number
// nor a reserved word, spelled plainly or with escapes (`{bre\u0061k}`);
// yield and await, names outside generators and async functions, pass.
inline bool shorthand_name_allowed(const lexer::Token& t) {
  if (const auto* id = t.as<lexer::Token::Identifier>()) return !is_reserved_word(id->text) && id->text != "enum";
  if (const auto* k = t.as<lexer::Token::Keyword>())
    return !is_reserved_word(k->text) || k->text == "yield" || k->text == "await";
  return false;
}
// Strict code reserves let and yield, as shorthand names too.
inline bool shorthand_name_allowed(const lexer::Token& t, bool strict) {
  if (strict && (t.is_keyword("let") || t.is_keyword("yield"))) return false;
  return shorthand_name_allowed(t);
}

inline std::string pos_name(const char* prefix, std::size_t pos) { return prefix + std::to_string(pos); }

// Prepends the prologue to a function body.
// A generator's parameters are bound when it is called, before its generator
// object exists (a default that throws throws from the call): its prologue ends
// with `yield*` without operand, which no source can write. The compiler makes
// it a yield that the call runs to, so the body proper waits for the first next().
inline ast::StmtList with_prologue(ast::StmtList prologue, ast::StmtList body, bool generator = false) {
  if (prologue.empty()) return body;
  if (generator) prologue.push_back(ast::Stmt::ExprStmt{ast::Expr::Yield{std::nullopt, true}});
  prologue.reserve(prologue.size() + body.size());
  for (auto& s : body) prologue.push_back(std::move(s));
  return prologue;
}

}  // namespace core_js::parser
