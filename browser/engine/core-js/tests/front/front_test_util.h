#pragma once
// Shared helpers of the front-end tests: tokens, trees and errors as texts.
#include <string>
#include <string_view>

#include "core_js/front/ast.h"
#include "core_js/front/lexer.h"
#include "core_js/front/parser.h"

namespace core_js::front_test {

// The debug texts of all tokens but Eof, joined by ", ".
inline std::string tokens_of(std::string_view src) {
  const lexer::Lexed lexed = lexer::tokenize(src);
  const auto& tokens = lexed.tokens;
  std::string out;
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (i) out += ", ";
    lexer::append_debug(out, tokens[i]);
  }
  return out;
}

// The program's top-level statements without their line markers, one per line,
// or "error: " and the error text.
inline std::string program_of(std::string_view src) {
  const auto program = parser::parse_program(src);
  if (!program) return "error: " + program.error();
  std::string out;
  for (const auto& s : *program) {
    if (s.is<ast::Stmt::Line>()) continue;
    if (!out.empty()) out += '\n';
    ast::append_debug(out, s);
  }
  return out;
}

// The error text of a source that must not parse ("" when it parses).
inline std::string error_of(std::string_view src) {
  const auto program = parser::parse_program(src);
  return program ? std::string() : program.error();
}

}  // namespace core_js::front_test
