#pragma once
// Value readers: the one place where the text of a computed value (or of a
// presentational attribute) is read as a number, a length with a unit, a
// percentage, a colour or a keyword. Every library reads values through these
// functions instead of repeating `ends_with("px")` at each use site.
//
// Where two callers need readers that accept different input, the readers
// have different names side by side here, and each comment says exactly what
// it accepts. None of them reports an error: text that does not read gives no
// value and the caller falls back. White space below means Unicode white
// space as core_base::trim_white_space removes it.
//
// Resolving a length against a viewport, a root font size or a percentage
// base is layout's work (core_layout/length.h); the readers here turn text
// into numbers in the units the text names.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

namespace core_css::values {

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------

// The CSS number reader. Reads the whole text as a decimal number: optional
// sign, digits with an optional fraction (or a fraction alone: ".5"),
// optional exponent ("1e3", "1E-2"); or the words inf, infinity, nan in any
// letter case, after an optional sign. No white space is trimmed. A value
// beyond the float range reads as infinity (with its sign), one too small as
// zero. Accepts "1." (digits on one side of the point suffice); rejects "",
// "+", ".", "1e", "0x10", "1,5", " 1", "1px".
std::optional<float> parse_number(std::string_view text);
// The same reading in double precision.
std::optional<double> parse_number_f64(std::string_view text);

// The plain number reader for SVG attributes and path data: the syntax of
// parse_number without the words inf, infinity and nan (they give nothing).
// Out-of-range values read as infinity or zero, as parse_number.
std::optional<float> parse_plain_number(std::string_view text);

// ---------------------------------------------------------------------------
// Dimensions: a number followed by a unit
// ---------------------------------------------------------------------------

// The loose dimension reader of computed values: `text` ends with `unit`
// (compared exactly, case-sensitive) and the text before the unit, with white
// space trimmed on both sides, reads as parse_number. Accepts "12px", "12 px",
// " -1.5e1px" for unit "px"; rejects "px", "12", "12PX", "12px " (no trimming
// after the unit: trim first). With unit "%" it reads percentages: "50%" -> 50.
std::optional<float> number_before_unit(std::string_view text, std::string_view unit);

// The strict dimension reader: `text` ends with `unit` (exactly) and the text
// before it reads as parse_number with no white space at all. Accepts "12px";
// rejects "12 px", " 12px", "px".
std::optional<float> number_then_unit(std::string_view text, std::string_view unit);

// The tolerant pixel reader of width/height attributes and the like: `text`,
// with white space trimmed, minus every trailing "px" ("10px" -> 10,
// "10pxpx" -> 10, "10" -> 10) reads as parse_number. Rejects "px", "10 px".
std::optional<float> number_dropping_px(std::string_view text);

// The origin reader of transform-origin and perspective-origin words: "n%"
// is n / 100 * percent_base, "npx" is n, "nem" is n * em, a bare number is
// px. No white space anywhere ("5 px" and " 5px" give nothing); any other unit
// (rem, vw, in) and calc() give nothing.
std::optional<float> origin_length(std::string_view text, float percent_base, float em);

// Converts a number in an absolute unit (px, in, pc, pt, cm, mm, q, Q) to px.
// Any other unit (also "PX": the unit must already be lowercase, except Q)
// gives nothing.
std::optional<float> absolute_unit_px(std::string_view unit, float number);
// Reads a number followed by an absolute unit (case-insensitive: "1IN") as px.
// The text is trimmed; the unit is the run of ASCII letters and "%" at its
// end; white space between number and unit is allowed ("1 in"). A unitless
// number or a relative unit (em, %, vw) gives nothing.
std::optional<float> parse_absolute_len(std::string_view text);

// ---------------------------------------------------------------------------
// Keywords
// ---------------------------------------------------------------------------

// The value of the first entry whose name equals `text` exactly (no trimming,
// case-sensitive: computed values are already lowercase), or nothing.
template <class T>
std::optional<T> keyword(std::string_view text, std::initializer_list<std::pair<std::string_view, T>> table) {
  for (const auto& [name, value] : table) {
    if (name == text) return value;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Colours
// ---------------------------------------------------------------------------

// The colour reader of canvas fillStyle/strokeStyle strings. The text is
// trimmed; the keyword and function names are case-insensitive. Accepts
// #rgb, #rgba, #rrggbb, #rrggbbaa (a '+' in the high digit of a pair reads as
// 0: "#+f0000" is red 15), rgb()/rgba() and hsl()/hsla() with components
// split at ",", "/" and spaces (at most four; unreadable components read as
// 0, an unreadable alpha as 1; alpha clamped to 0..1; channels rounded to the
// nearest byte, "n%" is n * 2.55), and 28 names: the 16 basic colours,
// gray/grey, cyan, magenta, pink, gold, brown, orange, darkgray/darkgrey,
// lightgray/lightgrey and transparent. Packed: red in bits 0-7, green 8-15,
// blue 16-23, alpha 24-31.
std::optional<std::uint32_t> parse_canvas_color(std::string_view text);

}  // namespace core_css::values
