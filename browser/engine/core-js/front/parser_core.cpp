// Parser state, token cursor, program entry and error context.
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <variant>

#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_js/front/native_stack.h"
#include "core_js/front/number_text.h"
#include "core_js/front/parser.h"
#include "parser_internal.h"

namespace core_js::parser {

namespace {

// One token of the error context.
void append_context_token(std::string& out, const Token& t) {
  if (const auto* id = t.as<Token::Identifier>()) {
    out += id->text;
  } else if (const auto* k = t.as<Token::Keyword>()) {
    out += k->text;
  } else if (const auto* p = t.as<Token::Punctuator>()) {
    out += p->text;
  } else if (const auto* n = t.as<Token::Number>()) {
    out += plain_number_text(n->value);
  } else if (const auto* s = t.as<Token::String>()) {
    out += '\'';
    std::size_t i = 0, count = 0;
    while (i < s->value.size() && count < 12) {
      core_base::decode_utf8_at(s->value, i);
      ++count;
    }
    out.append(s->value, 0, i);
    out += '\'';
  } else {
    lexer::append_debug(out, t);
  }
}

std::string error_context(const std::vector<Token>& tokens, std::size_t p) {
  const std::size_t n = tokens.size();
  const std::size_t from = p > 12 ? p - 12 : 0;
  const std::size_t to = std::min(p + 4, n);
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i == p) out += " >>>";
    out += ' ';
    append_context_token(out, tokens[i]);
  }
  return std::string(core_base::trim_white_space(out));
}

}  // namespace

std::string plain_number_text(double v) { return number_text(v); }

Parser::Parser(lexer::Lexed lexed)
    : tokens(std::move(lexed.tokens)),
      newline_before(std::move(lexed.newline_before)),
      lines(std::move(lexed.lines)),
      arrow_parens(std::move(lexed.arrow_parens)),
      own_source(std::move(lexed.own_source)) {
  if (tokens.empty() || !tokens.back().is<Token::Eof>()) tokens.emplace_back(Token::Eof{});
}

namespace {

// Drops the whole pages inside [from, to) from memory; they read as zeros when
// touched again. `from_released` says that the bytes just before `from` (in
// the same page) were released before, so that its page may go too.
void drop_pages(const void* from, const void* to, bool from_released) {
  constexpr std::uintptr_t PAGE = 4096;
  const auto a = reinterpret_cast<std::uintptr_t>(from);
  const auto b = reinterpret_cast<std::uintptr_t>(to) & ~(PAGE - 1);
  const auto start = from_released ? a & ~(PAGE - 1) : (a + PAGE - 1) & ~(PAGE - 1);
  if (b > start) madvise(reinterpret_cast<void*>(start), b - start, MADV_DONTNEED);
}

}  // namespace

void Parser::release_tokens_before(std::size_t end) {
  // In steps of at least this many tokens, so that the system is called rarely.
  constexpr std::size_t STEP = 16384;
  end = std::min(end, tokens.size());
  if (end < released_tokens + STEP) return;
  // An empty identifier is all zero bytes (index 0, an empty view): once every
  // released token is one, with its boxed payload freed, dropping the pages
  // changes no token's value.
  static_assert(std::is_same_v<std::variant_alternative_t<0, Token::Variant>, Token::Identifier>);
  for (std::size_t i = released_tokens; i < end; ++i) tokens[i] = Token(Token::Identifier{});
  const bool after_first = released_tokens > 0;
  drop_pages(tokens.data() + released_tokens, tokens.data() + end, after_first);
  if (end <= lines.size()) drop_pages(lines.data() + released_tokens, lines.data() + end, after_first);
  if (end <= newline_before.size())
    drop_pages(newline_before.data() + released_tokens, newline_before.data() + end, after_first);
  released_tokens = end;
}

Token Parser::advance() {
  const Token& t = peek();
  ++pos;
  return t;
}

Result<void> Parser::expect_punct(char c) {
  if (peek().is_punct(std::string_view(&c, 1))) {
    ++pos;
    return {};
  }
  return fail("expected '" + std::string(1, c) + "', found " + lexer::debug_text(peek()));
}

// ECMAScript 12.10.1: a statement ends at ";", or by automatic insertion before
// "}", at the end of the input or before a line break; anything else on the same
// line is a syntax error.
Result<void> Parser::end_statement() {
  if (eat_punct(";")) return {};
  const Token& t = peek();
  if (t.is<Token::Eof>() || t.is_punct("}") || line_break_before()) return {};
  return fail("expected ';', found " + lexer::debug_text(t));
}

bool Parser::eat_keyword_or_ident(std::string_view w) {
  if (!peek().is_word(w)) return false;
  ++pos;
  return true;
}

Result<std::string> Parser::ident() {
  const Token& t = peek();
  ++pos;
  if (const auto* id = t.as<Token::Identifier>()) {
    if (is_reserved_word(id->text)) return fail("Keyword must not contain escaped characters");
    return std::string(id->text);
  }
  if (t.is_keyword("async")) return std::string("async");
  // Sloppy code outside generators may bind `yield`, and sloppy code `let`.
  if (t.is_keyword("yield") && !strict && !in_generator && !yield_is_error) return std::string("yield");
  if (t.is_keyword("let") && !strict) return std::string("let");
  // `undefined` is no reserved word of the language and real libraries bind it
  // (`var undefined;`, `function (window, undefined)`); reads still give the
  // undefined value.
  if (t.is_keyword("undefined")) return std::string("undefined");
  return fail("expected identifier, got " + lexer::debug_text(t));
}

namespace {

// Stack kept free below the parser for what runs after it returns (destructors,
// error texts) and for the frames between two checks: a quarter of the stack, at
// most 512 KB.
constexpr std::size_t STACK_RESERVE = 512 * 1024;

}  // namespace

Result<void> Parser::enter() {
  if (depth >= MAX_NESTING) return fail("nesting too deep");
  if (stack_floor == 0) stack_floor = native_stack_floor(STACK_RESERVE);
  if (below_stack_floor(stack_floor)) return fail("nesting too deep");
  ++depth;
  return {};
}

Result<StmtList> Parser::block_body() {
  StmtList list;
  while (true) {
    const Token& t = peek();
    if (t.is_punct(";")) {
      ++pos;
      continue;
    }
    if (t.is_punct("}")) {
      ++pos;
      return list;
    }
    if (t.is<Token::Eof>()) return fail("expected '}', found Eof");
    const std::uint32_t line = pos < lines.size() ? lines[pos] : 0;
    TRY(Stmt s, statement());
    // Room for two statements and their line markers at once: most blocks are
    // short, and growing from one entry moves the first statements three times.
    if (list.empty()) list.reserve(4);
    if (line != 0) list.push_back(Stmt::Line{line});
    list.push_back(std::move(s));
  }
}

// Sets a program parser's strictness from the source's "use strict" directive.
static void read_strictness(Parser& p, std::string_view source) {
  p.plain_use_strict = source.find("\"use strict\"") != std::string_view::npos ||
                       source.find("'use strict'") != std::string_view::npos;
  p.strict = p.directive_use_strict(0);
}

Result<StmtList> parse_program(std::string_view source, bool strict) {
  Parser p(lexer::tokenize_pos(source));
  read_strictness(p, source);
  p.strict = p.strict || strict;
  StmtList list;
  while (!p.peek().is<Token::Eof>()) {
    if (p.peek().is_punct(";")) {
      ++p.pos;
      continue;
    }
    const std::uint32_t line = p.pos < p.lines.size() ? p.lines[p.pos] : 0;
    auto s = p.statement();
    if (!s) return std::unexpected(s.error() + " (near: " + error_context(p.tokens, p.pos) + ")");
    if (line != 0) list.push_back(Stmt::Line{line});
    list.push_back(std::move(*s));
  }
  if (auto error = declaration_error(list)) return std::unexpected(std::move(*error));
  if (!p.strict) mark_block_functions(list, {});
  return list;
}

Result<void> parse_program_each(std::string_view source, ProgramSink& sink) {
  Parser p(lexer::tokenize_pos(source));
  read_strictness(p, source);
  sink.begin(p.tokens.size());
  ProgramDeclarations declarations;
  std::vector<std::string> top_lexicals;
  while (!p.peek().is<Token::Eof>()) {
    if (p.peek().is_punct(";")) {
      ++p.pos;
      continue;
    }
    const std::uint32_t line = p.pos < p.lines.size() ? p.lines[p.pos] : 0;
    auto s = p.statement();
    if (!s) return std::unexpected(s.error() + " (near: " + error_context(p.tokens, p.pos) + ")");
    declarations.add(*s);
    // The program's let, const and class names before this statement stop
    // the vars of its block-level functions (those after it go unseen).
    if (!p.strict) mark_block_functions(*s, top_lexicals);
    add_lexical_names(*s, top_lexicals);
    if (line != 0) sink.take(Stmt::Line{line});
    sink.take(std::move(*s));
    // The tokens of the statements before this one are never read again (an
    // error's context reaches 12 tokens back).
    p.release_tokens_before(p.pos > 64 ? p.pos - 64 : 0);
  }
  if (auto error = declarations.finish()) return std::unexpected(std::move(*error));
  return {};
}

std::vector<std::string> declared_names(const Stmt& stmt) {
  std::vector<std::string> names;
  if (const auto* v = stmt.as<Stmt::VarDecl>()) {
    names.push_back(v->name);
  } else if (const auto* seq = stmt.as<Stmt::VarSeq>()) {
    for (const Stmt& s : seq->items) {
      for (std::string& n : declared_names(s)) names.push_back(std::move(n));
    }
  } else if (const auto* f = stmt.as<Stmt::FunctionDecl>()) {
    names.push_back(f->name);
  } else if (const auto* g = stmt.as<Stmt::GeneratorDecl>()) {
    names.push_back(g->name);
  }
  return names;
}

}  // namespace core_js::parser
