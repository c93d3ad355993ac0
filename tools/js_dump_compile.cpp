// The compiler modes of js-dump:
//
//   js-dump --ops FILE        the script compiled as a stand-alone evaluation
//                             compiles it, one op a line ("0 Load(\"a\", 0)")
//   js-dump --verify FILE...  one line per file: the path, a tab, then "ok", the
//                             first stack-check violation, or "not parsed: " and
//                             the parse error
//
// --ops exits 1 when the file does not parse; --verify exits 1 when any file that
// parses fails the stack check.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "core_js/compiler/compiler.h"
#include "core_js/front/parser.h"

namespace {

std::optional<std::string> read_source(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
}

}  // namespace

int js_dump_ops(const std::string& source) {
  const auto program = core_js::parser::parse_program(source);
  if (!program) {
    std::fprintf(stderr, "%s\n", program.error().c_str());
    return 1;
  }
  const core_js::vm::Chunk chunk = core_js::vm::compile_script(*program);
  const std::string out = core_js::vm::op_listing(chunk.ops);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

int js_dump_verify(int count, char** paths) {
  int status = 0;
  for (int i = 0; i < count; ++i) {
    const auto source = read_source(paths[i]);
    if (!source) {
      std::fprintf(stderr, "js-dump: cannot read %s\n", paths[i]);
      return 2;
    }
    const auto program = core_js::parser::parse_program(*source);
    std::string verdict;
    if (!program) {
      verdict = "not parsed: " + one_line(program.error());
    } else {
      const core_js::vm::Chunk chunk = core_js::vm::compile_script(*program);
      const auto checked = core_js::vm::verify_stack(chunk.ops);
      verdict = checked ? "ok" : checked.error();
      if (!checked) status = 1;
    }
    std::printf("%s\t%s\n", paths[i], verdict.c_str());
  }
  return status;
}
