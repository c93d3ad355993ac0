#pragma once
// Shared helpers for the regular-expression tests: a match written as text.
#include <string>
#include <string_view>

#include "core_base/utf8.h"
#include "core_js/front/text_units.h"
#include "core_js/regex/regex.h"

namespace core_js::test {

// "start-end" followed by each capture in brackets ("unset" when absent), or
// "none" for no match, or "error: message" when the pattern fails to compile
// or the search gives up.
inline std::string describe_match(std::string_view pattern, std::string_view flags, std::string_view subject,
                                  std::uint64_t start = 0) {
  auto re = regex::Regex::parse(pattern, flags);
  if (!re) return "error: " + re.error();
  // The subject as script strings hold it: UTF-16 code units.
  std::u32string chars = text_units::to_unit_chars(subject);
  auto found = re->find_at_units(chars, start);
  if (!found) return "error: " + std::string(found.error());
  const auto& m = *found;
  if (!m) return "none";
  std::string out = std::to_string(m->start) + "-" + std::to_string(m->end);
  for (const regex::Span& c : m->captures) {
    out += " [";
    out += c ? text_units::from_chars(std::u32string_view(chars).substr(c->first, c->second - c->first)) : "unset";
    out += "]";
  }
  return out;
}

}  // namespace core_js::test
