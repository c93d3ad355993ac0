#pragma once
// Page-defined counter styles (@counter-style) and list-marker text for them.
// The cascade records the page's rules per thread; painting asks for markers
// of list-style types it does not format itself.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace core_css::cascade {

struct CounterStyle {
  std::string system;  // first word of "system", ASCII-lowercased
  std::vector<std::string> symbols;
  std::vector<std::pair<std::int64_t, std::string>> additive_symbols;
  std::string suffix = ".";
  std::string prefix;
  std::int64_t first_value = 1;

  bool operator==(const CounterStyle&) const = default;
};

using CounterStyleMap = std::unordered_map<std::string, CounterStyle>;

// A representation longer than this many code points, or one that repeats a
// symbol more than this many times, is written in decimal instead.
inline constexpr std::size_t MAX_COUNTER_CODE_POINTS = 1000;
inline constexpr std::uint64_t MAX_COUNTER_REPETITIONS = 60;

// Decodes one token: surrounding matching quotes dropped, backslash escapes
// resolved.
std::string counter_token(std::string_view token);

// Parses the descriptors of one @counter-style block (the text inside braces).
CounterStyle parse_counter_style(std::string_view block);

// Every @counter-style rule of a comment-free style-sheet text, by name (case
// kept; a later rule of the same name replaces an earlier one).
CounterStyleMap collect_counter_styles(std::string_view css);

// Formats a counter value with a counter style (prefix, representation, suffix).
std::string format_counter(const CounterStyle& style, std::int64_t value);

// Replaces the per-thread map that counter_style_marker reads.
void set_counter_styles(CounterStyleMap styles);

// The marker text for `value` in the counter style named exactly `name` that
// the last cascade on this thread recorded, or nothing.
std::optional<std::string> counter_style_marker(std::string_view name, std::int64_t value);

}  // namespace core_css::cascade
