#pragma once
// Shared helpers of the compiler tests: compile a source text as a stand-alone
// script and read the result back as a listing.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core_js/compiler/compiler.h"
#include "core_js/front/parser.h"

namespace compiler_test {

inline core_js::vm::Chunk compile_source(std::string_view source) {
  auto program = core_js::parser::parse_program(source);
  EXPECT_TRUE(program.has_value()) << (program ? "" : program.error());
  if (!program) return {};
  return core_js::vm::compile_script(*program);
}

inline std::string listing_of(std::string_view source) {
  return core_js::vm::op_listing(compile_source(source).ops);
}

// The listing text of every op, without indexes.
inline std::vector<std::string> op_texts(const core_js::vm::Chunk& chunk) {
  std::vector<std::string> out;
  for (const auto& op : chunk.ops) out.push_back(core_js::vm::op_listing_text(op));
  return out;
}

}  // namespace compiler_test
