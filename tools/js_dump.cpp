// js-dump: the JavaScript front end's view of source files.
//
//   js-dump --tokens FILE     one token a line: its line, a space, 0 or 1 for the
//                             line-break flag, a space, its debug text (Eof included)
//   js-dump --ast FILE        the parsed program's diagnostic form, one top-level
//                             statement a line (a parse error goes to standard error)
//   js-dump --check FILE...   one line per file: the path, a tab, then "ok" or the
//                             parse error (line breaks written \n)
//
//   js-dump --ops FILE, --verify FILE...   the compiler's view (js_dump_compile.cpp)
//   js-dump --eval FILE...    stand-alone evaluation of each file (js_dump_eval.cpp)
//
// The exit status is 0 unless the tool itself fails (usage, unreadable file), or
// for --ast, the file does not parse.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "core_js/front/lexer.h"
#include "core_js/front/parser.h"

int js_dump_ops(const std::string& source);
int js_dump_verify(int count, char** paths);
int js_dump_eval(int count, char** paths);

namespace {

std::optional<std::string> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int usage() {
  std::fputs("usage: js-dump --tokens FILE | --ast FILE | --check FILE...\n", stderr);
  return 2;
}

int dump_tokens(const std::string& source) {
  const auto lexed = core_js::lexer::tokenize_pos(source);
  std::string out;
  for (std::size_t i = 0; i < lexed.tokens.size(); ++i) {
    out += std::to_string(lexed.lines[i]);
    out += lexed.newline_before[i] ? " 1 " : " 0 ";
    core_js::lexer::append_debug(out, lexed.tokens[i]);
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

int dump_ast(const std::string& source) {
  const auto program = core_js::parser::parse_program(source);
  if (!program) {
    std::fprintf(stderr, "%s\n", program.error().c_str());
    return 1;
  }
  std::string out;
  for (const auto& s : *program) {
    core_js::ast::append_debug(out, s);
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

// Line breaks written \n, so that a verdict stays on one line (also --eval).
std::string escape_line_breaks(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string_view mode = argv[1];
  if (mode == "--check") {
    for (int i = 2; i < argc; ++i) {
      const auto source = read_file(argv[i]);
      if (!source) {
        std::fprintf(stderr, "js-dump: cannot read %s\n", argv[i]);
        return 2;
      }
      const auto program = core_js::parser::parse_program(*source);
      const std::string verdict = program ? "ok" : escape_line_breaks(program.error());
      std::printf("%s\t%s\n", argv[i], verdict.c_str());
    }
    return 0;
  }
  if (mode == "--verify") return js_dump_verify(argc - 2, argv + 2);
  if (mode == "--eval") return js_dump_eval(argc - 2, argv + 2);
  if (argc != 3) return usage();
  const auto source = read_file(argv[2]);
  if (!source) {
    std::fprintf(stderr, "js-dump: cannot read %s\n", argv[2]);
    return 2;
  }
  if (mode == "--tokens") return dump_tokens(*source);
  if (mode == "--ast") return dump_ast(*source);
  if (mode == "--ops") return js_dump_ops(*source);
  return usage();
}
