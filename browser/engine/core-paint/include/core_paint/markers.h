#pragma once
// List marker texts for a counter value and a list-style-type name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core_paint {

// The marker of a counter value: decimal, decimal-leading-zero, lower/upper
// alpha and latin, lower/upper roman followed by "."; any other name goes to
// the cascade's counter-style rules. Nothing for 0 or an unknown name.
std::optional<std::string> format_list_marker(std::uint64_t value, std::string_view style);
// Bijective base 26: 1 a, 26 z, 27 aa.
std::string alpha_marker(std::uint64_t value, bool upper);
// Roman numerals below 4000, decimal digits from 4000 on.
std::string roman_marker(std::uint64_t value, bool upper);

}  // namespace core_paint
