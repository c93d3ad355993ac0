#pragma once
// Generated content: the boxes of ::before and ::after with the text of their
// `content`, CSS counters, the ::first-letter split, and the text that date and
// time inputs show. Runs while the box tree is built, on the rendering thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/fx_hash.h"
#include "core_dom/lib.h"
#include "core_layout/layout_box.h"
#include "core_layout/style_map.h"

namespace core_layout {

// Counter name -> stack of values, innermost last: the thread's COUNTERS table,
// emptied at the start of every box-tree build.
using CounterTable = core_base::FxStringMap<std::vector<std::int32_t>>;
CounterTable& counters();

// The counter names one element's counter-reset pushed; close_counters pops them
// when the element's subtree is finished.
using CounterGuard = std::vector<std::string>;

// Applies an element's counter-reset (default number 0) and counter-increment
// (default number 1). Absent, empty or "none" values do nothing.
void apply_counters(std::optional<std::string_view> reset, std::optional<std::string_view> increment,
                    CounterGuard& guard);
// Pops one value of each name in the guard (an empty stack is left alone) and
// empties the guard.
void close_counters(CounterGuard& guard);

// The box of ::before (kind 0) or ::after (kind 1) of an element, or none.
std::optional<LayoutBox> make_pseudo_box(const core_dom::Document& doc, core_dom::NodeId node, StyleMapRef styles,
                                         int kind);
// Evaluates a `content` value into one text.
// The most bytes one counters() value makes (a separator and one number more
// may pass it); the innermost instances past it are left out.
inline constexpr std::size_t MAX_COUNTERS_TEXT = 1024;
// Whether a counters() value was cut at MAX_COUNTERS_TEXT on this thread since
// the last call (which clears it).
bool take_counters_text_cut();

std::string resolve_content(const core_dom::Document& doc, core_dom::NodeId node, std::string_view content);

std::string format_counter(std::int32_t value, std::string_view style);
// Bijective base 26 from `first` ('a' or 'A'); plain decimal for v <= 0.
std::string alpha(std::int32_t value, char first);
// Subtractive roman numerals for 1..3999; plain decimal otherwise.
std::string roman(std::int32_t value, bool upper);

// Splits the first letter of the box's content into its own box keyed by
// `key` (the ::first-letter style key); true when a split was made. The
// search looks at no more than MAX_FIRST_LETTER_SEARCH boxes: every block of
// a nest searches its whole content, and a deep nest whose text gives no split
// (the innermost letter is already split off) was searched once per level.
inline constexpr std::size_t MAX_FIRST_LETTER_SEARCH = 1024;
bool split_first_letter(LayoutBox& box, std::uint64_t key);

// The text a date, time, week, month or datetime-local input shows for `value`,
// or none for other types.
std::optional<std::string> format_date_input(std::string_view type, std::string_view value);

}  // namespace core_layout
