// The compiler's part of js_parse_fuzz: every input that parses is also compiled
// and its op list put through the stack check; a violation ends the process.
#include <cstdio>
#include <cstdlib>

#include "core_js/compiler/compiler.h"

void js_fuzz_compile_check(const core_js::ast::StmtList& program) {
  const core_js::vm::Chunk chunk = core_js::vm::compile_script(program);
  if (auto checked = core_js::vm::verify_stack(chunk.ops); !checked) {
    std::fprintf(stderr, "js_parse_fuzz: stack check: %s\n", checked.error().c_str());
    std::abort();
  }
}
