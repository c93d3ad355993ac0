#pragma once
// Compiled regular expressions: the pattern and flags texts, the flag booleans,
// and the syntax check that literals and the RegExp constructor go through.
#include <expected>
#include <string>
#include <string_view>

namespace core_js::regex {

struct Regex {
  std::string source;  // the pattern text exactly as given
  std::string flags;   // the flags text exactly as given
  bool ignore_case = false;  // "i"
  bool multiline = false;    // "m"
  bool dot_all = false;      // "s"
  bool global = false;       // "g"
  bool sticky = false;       // "y"
  bool unicode = false;      // "u"

  // Compiles a pattern; the error is a message such as "unclosed group",
  // "unexpected ')' in pattern" or "unclosed character class".
  static std::expected<Regex, std::string> parse(std::string_view pattern, std::string_view flags);
};

}  // namespace core_js::regex
