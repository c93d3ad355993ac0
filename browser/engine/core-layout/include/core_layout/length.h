#pragma once
// Lengths as layout reads them from computed styles: plain lengths with units,
// percentages, calc()/min()/max()/clamp() expressions, per-side box properties,
// border widths, font sizes and aspect ratios. Every function turns value text
// into CSS px (f32); text that does not parse gives no value and the caller
// falls back. They read the thread's viewport and root font size (set by the
// layout driver, or by set_viewport and set_root_font_size), and eval_calc
// records the bases of the expression it evaluates (calc_bases).
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace core_css::cascade {
struct ComputedStyle;
}

namespace core_layout {

// ---- per-thread values (set by the layout driver) ----
struct Viewport {
  float width = 800.0f;
  float height = 600.0f;
};
// Viewport size for vw, vh, vmin and vmax; (800, 600) until set.
Viewport viewport();
void set_viewport(Viewport v);
// Root element font size for rem; 16 until set.
float root_font_size();
void set_root_font_size(float px);

// The bases of the expression eval_calc is evaluating; written at the start of
// every evaluation and left in place afterwards. (16, 0) until then.
struct CalcCtx {
  float em_base = 16.0f;
  float percent_base = 0.0f;
};
CalcCtx calc_bases();

// One token of a calc() expression.
struct CalcToken {
  enum class Kind : std::uint8_t { Number, Length, Operator, Func, Comma, Open, Close };
  enum class Fn : std::uint8_t { Min, Max, Clamp };
  Kind kind = Kind::Number;
  float value = 0.0f;  // Number, Length (already px)
  char op = 0;         // Operator: '+', '-', '*', '/'
  Fn fn = Fn::Min;     // Func
};

// The largest length layout uses, in CSS px. A value that would be larger (or
// infinite) is clamped to it, and likewise below its negative, so that sums of
// box edges stay finite; a result that is not a number gives no value.
inline constexpr float MAX_LENGTH_PX = 1.0e30f;
// `v` clamped to [-MAX_LENGTH_PX, MAX_LENGTH_PX]; NaN stays NaN.
float clamp_length(float v);

// A length without percentages or expressions.
std::optional<float> parse_len(std::string_view text, float font_size);
// Lengths, percentages of `percent_base` and expressions.
std::optional<float> resolve_len(std::string_view text, float font_size, float percent_base);
// The narrower reader flex and gap values use: calc()/min()/max()/clamp(), a
// percentage of `percent_base`, px, absolute units, rem, em (of `font_base`) or
// the bare number "0"; the number before a unit must be finite and end in a
// digit or a point. Unlike resolve_len it takes no viewport or font-relative
// units other than em and rem, no other bare number, and does not clamp.
std::optional<float> flex_len(std::string_view text, float font_base, float percent_base);
// A height against a containing block of height `cb_height`, `definite` or not.
std::optional<float> resolve_height(std::optional<std::string_view> text, float font_size, float cb_height,
                                    bool definite);
// A calc(), min(), max() or clamp() expression (or a bare number or length).
std::optional<float> eval_calc(std::string_view text, float em_base, float percent_base);

// Recursive-descent pieces of eval_calc over a token list that is consumed from
// its end (the list is stored reversed: the next token is `tokens.back()`).
std::optional<float> calc_expr(std::vector<CalcToken>& tokens);
std::optional<float> calc_factor(std::vector<CalcToken>& tokens);

// The longhand of one side ("margin" + "top" -> "margin-top") read from the style.
std::optional<std::string_view> side_prop(const core_css::cascade::ComputedStyle& style, std::string_view base,
                                          std::string_view side);
// One side of margin, padding and the like; 0 when absent.
float edge(const core_css::cascade::ComputedStyle* style, std::string_view prop, std::string_view side,
           float font_size, float percent_base);
// The used width of one border side.
float border_width(const core_css::cascade::ComputedStyle* style, std::string_view side, float font_size);
// A font-size value against the parent's size.
float resolve_font_size(std::optional<std::string_view> value, float parent);
// "16 / 9", "1.5"; none for auto and non-positive parts.
std::optional<float> parse_aspect_ratio(std::string_view text);
// The width a style fixes without a containing block.
std::optional<float> definite_width(const core_css::cascade::ComputedStyle& style);

}  // namespace core_layout
