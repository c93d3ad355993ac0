// js-dump --eval FILE...: evaluates each file stand-alone; one line per file: the
// path, a tab, then the display text of the result or the error text (line breaks
// written \n).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "core_js/vm_standalone.h"

namespace {

std::string one_line(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

}  // namespace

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
    std::printf("%s\t%s\n", paths[i], one_line(text).c_str());
    std::fflush(stdout);
  }
  return 0;
}
