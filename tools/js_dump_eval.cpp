// js-dump --eval FILE...: evaluates each file stand-alone; one line per file: the
// path, a tab, then the display text of the result or the error text (line breaks
// written \n).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "core_js/session/standalone.h"

std::string escape_line_breaks(std::string_view text);

int js_dump_eval(int count, char** paths) {
  for (int i = 0; i < count; ++i) {
    std::ifstream in(paths[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "js-dump: cannot read %s\n", paths[i]);
      return 2;
    }
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto result = core_js::vm::compile_and_run(source);
    const std::string text = result ? result->display_string() : result.error();
    std::printf("%s\t%s\n", paths[i], escape_line_breaks(text).c_str());
    std::fflush(stdout);
  }
  return 0;
}
