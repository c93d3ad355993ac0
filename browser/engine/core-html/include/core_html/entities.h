#pragma once
// Named character references and the code-point check for numeric references.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace core_html::entities {

struct NamedEntity {
  std::string_view name;   // e.g. "amp;" or the legacy "amp"
  std::string_view value;  // UTF-8 replacement text (one or two code points)
};

// The whole table, sorted by the bytes of the name.
std::span<const NamedEntity> named_table();

// Longest name in the table, in characters.
inline constexpr std::size_t MAX_NAME_LENGTH = 32;

// Exact, case-sensitive lookup of `name`; returns the replacement text.
std::optional<std::string_view> lookup(std::string_view name);

// The code point a numeric reference with value `code` stands for. Parse
// errors are appended to `errors` by their standard error codes.
char32_t numeric_to_char(std::uint32_t code, std::vector<std::string_view>& errors);

}  // namespace core_html::entities
