#include "core_js/regex.h"

#include <cstddef>

namespace core_js::regex {

namespace {

// Checks the bracket structure of a pattern: groups must close, a ")" must have
// an open group, a character class must end with "]". Escaped characters never
// count; inside a class only "]" ends it.
std::expected<void, std::string> check_structure(std::string_view p) {
  std::size_t depth = 0;
  std::size_t i = 0;
  while (i < p.size()) {
    char c = p[i];
    if (c == '\\') {
      i += 2;
      continue;
    }
    if (c == '[') {
      ++i;
      while (true) {
        if (i >= p.size()) return std::unexpected(std::string("unclosed character class"));
        if (p[i] == '\\') {
          i += 2;
          continue;
        }
        if (p[i] == ']') break;
        ++i;
      }
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth == 0) return std::unexpected(std::string("unexpected ')' in pattern"));
      --depth;
    }
    ++i;
  }
  if (depth > 0) return std::unexpected(std::string("unclosed group"));
  return {};
}

}  // namespace

std::expected<Regex, std::string> Regex::parse(std::string_view pattern, std::string_view flags) {
  if (auto ok = check_structure(pattern); !ok) return std::unexpected(ok.error());
  Regex re;
  re.source = std::string(pattern);
  re.flags = std::string(flags);
  auto has = [&](char f) { return flags.find(f) != std::string_view::npos; };
  re.ignore_case = has('i');
  re.multiline = has('m');
  re.dot_all = has('s');
  re.global = has('g');
  re.sticky = has('y');
  re.unicode = has('u');
  return re;
}

}  // namespace core_js::regex
