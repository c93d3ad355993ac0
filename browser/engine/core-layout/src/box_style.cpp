// The typed per-box style record and the resolution of its lengths.
#include "core_layout/box_style.h"

#include <cmath>
#include <string_view>

#include "core_css/computed_style.h"
#include "core_css/values.h"
#include "core_layout/layout_box.h"
#include "core_layout/length.h"
#include "core_layout/style_map.h"
#include "layout_internal.h"
#include "text_util.h"

namespace core_layout {

namespace values = core_css::values;
using core_css::cascade::ComputedStyle;
using Kind = BoxLength::Kind;

namespace {

// A missing number turns into Invalid, so a value that was written but can't be read stays
// distinct from one that was not set at all.
BoxLength with(Kind kind, std::optional<float> number) {
  if (!number) return BoxLength{Kind::Invalid, 0.0f};
  return BoxLength{kind, *number};
}

// Only the opening of the text is tested and the arguments are not evaluated. read_box_length
// stores such a value as Expression with number 0, and both resolvers then return nothing for it.
bool is_expression(std::string_view t) {
  return t.starts_with("calc(") || t.starts_with("min(") || t.starts_with("max(") || t.starts_with("clamp(");
}

// The units of parse_len after px and the absolute units, in its order:
// "rem" before the two-letter units (so "1rem" is not read as "1r" em).
BoxLength relative_length(std::string_view t) {
  if (t.size() >= 3 && t.ends_with("rem")) return with(Kind::Rem, values::number_before_unit(t, "rem"));
  if (t.size() < 2) return BoxLength{Kind::Invalid, 0.0f};
  const std::string_view unit2 = t.substr(t.size() - 2);
  // "ch" shares the Ex kind, so both resolve to half the font size: 4ch at a 16px font gives 16 *
  // 4 * 0.5 = 32.
  if (auto kind = values::keyword<Kind>(
          unit2, {{"em", Kind::Em}, {"ex", Kind::Ex}, {"ch", Kind::Ex}, {"vw", Kind::Vw}, {"vh", Kind::Vh}})) {
    return with(*kind, values::number_before_unit(t, unit2));
  }
  // "10vmin" gets this far because its last two letters, "in", are not in the table above. The
  // size test keeps the substr offset from wrapping below zero.
  if (t.size() >= 4) {
    const std::string_view unit4 = t.substr(t.size() - 4);
    if (auto kind = values::keyword<Kind>(unit4, {{"vmin", Kind::Vmin}, {"vmax", Kind::Vmax}})) {
      return with(*kind, values::number_before_unit(t, unit4));
    }
  }
  return BoxLength{Kind::Invalid, 0.0f};
}

// An unset property becomes a default BoxLength and not an Invalid one. border_px depends on
// telling an absent width apart.
BoxLength read_optional(std::optional<std::string_view> text) {
  return text ? read_box_length(*text) : BoxLength{};
}

// NaN counts as no value, which lets callers use their fallback instead of carrying NaN into sums.
// It can arise when a zero factor meets an infinite one.
std::optional<float> clamped(std::optional<float> v) {
  if (!v || std::isnan(*v)) return std::nullopt;
  return clamp_length(*v);
}

// Root font size and viewport are read from layout_state() on each call, so a stored length
// follows later changes to them. With a viewport 800 wide, 50vw gives 800 * 50 / 100 = 400.
std::optional<float> resolve_unclamped(BoxLength l, float font_size) {
  const float n = l.number;
  switch (l.kind) {
    case Kind::Px: return n;
    case Kind::Em: return font_size * n;
    case Kind::Rem: return n * layout_state().root_font_size;
    case Kind::Ex: return font_size * n * 0.5f;
    case Kind::Vw: return layout_state().viewport.width * n / 100.0f;
    case Kind::Vh: return layout_state().viewport.height * n / 100.0f;
    case Kind::Vmin: return n * detail::fmin_num(layout_state().viewport.width, layout_state().viewport.height) / 100.0f;
    case Kind::Vmax: return n * detail::fmax_num(layout_state().viewport.width, layout_state().viewport.height) / 100.0f;
    // Percent lands here together with Auto, None, Expression and Invalid. resolve_box_length
    // therefore has to handle percentages before calling this function.
    default: return std::nullopt;
  }
}

// The rows are margin, padding, border width and border style. The columns run top, right, bottom,
// left, and margin_px, padding_px and border_px index by the number of a Side, so that enum has to
// keep the same order.
constexpr std::string_view SIDE_NAMES[4][4] = {
    {"margin-top", "margin-right", "margin-bottom", "margin-left"},
    {"padding-top", "padding-right", "padding-bottom", "padding-left"},
    {"border-top-width", "border-right-width", "border-bottom-width", "border-left-width"},
    {"border-top-style", "border-right-style", "border-bottom-style", "border-left-style"},
};

// Bit s stands for column s of SIDE_NAMES. An unset or empty style counts as "none": with only
// border-top-style: solid, bits 1, 2 and 3 are set and the result is 14.
std::uint8_t borderless_sides(const ComputedStyle& style) {
  std::uint8_t bits = 0;
  for (int s = 0; s < 4; ++s) {
    const auto bs = style.get(SIDE_NAMES[3][s]);
    const std::string_view t = bs ? detail::trim(*bs) : std::string_view();
    if (!bs || t.empty() || t == "none" || t == "hidden") bits |= static_cast<std::uint8_t>(1u << s);
  }
  return bits;
}

// The fallback serves both an unset property and a keyword outside the table. That is why defaults
// such as "static" or "row" need no entry in the tables passed in.
template <class T>
T keyword_or(std::optional<std::string_view> text, T fallback,
             std::initializer_list<std::pair<std::string_view, T>> table) {
  if (!text) return fallback;
  return values::keyword<T>(detail::trim(*text), table).value_or(fallback);
}

// A keyword outside the table, such as "table-cell", becomes Other and is not mistaken for block
// or inline.
BoxDisplay read_display(std::string_view text) {
  return values::keyword<BoxDisplay>(detail::trim(text), {{"block", BoxDisplay::Block},
                                                          {"inline", BoxDisplay::Inline},
                                                          {"inline-block", BoxDisplay::InlineBlock},
                                                          {"flex", BoxDisplay::Flex},
                                                          {"inline-flex", BoxDisplay::InlineFlex},
                                                          {"grid", BoxDisplay::Grid},
                                                          {"inline-grid", BoxDisplay::InlineGrid},
                                                          {"table", BoxDisplay::Table},
                                                          {"list-item", BoxDisplay::ListItem},
                                                          {"flow-root", BoxDisplay::FlowRoot},
                                                          {"contents", BoxDisplay::Contents},
                                                          {"none", BoxDisplay::None}})
      .value_or(BoxDisplay::Other);
}

// The side's own value wins, and the shorthand is tried only when that one resolves to nothing.
// With padding-left unset and padding: 8px, the left edge is 8; if neither resolves, it is 0.
float edge_px(BoxLength longhand, BoxLength whole, float font_size, float percent_base) {
  std::optional<float> v = resolve_box_length(longhand, font_size, percent_base);
  if (!v) v = resolve_box_length(whole, font_size, percent_base);
  return v.value_or(0.0f);
}

}  // namespace

BoxLength read_box_length(std::string_view text) {
  const std::string_view t = detail::trim(text);
  if (t == "auto") return BoxLength{Kind::Auto, 0.0f};
  if (t == "none") return BoxLength{Kind::None, 0.0f};
  if (is_expression(t)) return BoxLength{Kind::Expression, 0.0f};
  if (t.ends_with("%")) return with(Kind::Percent, values::number_before_unit(t, "%"));
  // A bare number is a length only when it is zero: "0" becomes 0px, while "5" becomes Invalid.
  // Either way the stored number is 0.
  if (auto bare = values::parse_number(t)) return BoxLength{*bare == 0.0f ? Kind::Px : Kind::Invalid, 0.0f};
  if (auto px = values::number_before_unit(t, "px")) return BoxLength{Kind::Px, *px};
  if (auto abs = values::parse_absolute_len(t)) return BoxLength{Kind::Px, *abs};
  return relative_length(t);
}

// A percentage needs the caller's base: 50% of 300 gives 300 * 0.5 = 150. Every other kind ignores
// percent_base.
std::optional<float> resolve_box_length(BoxLength length, float font_size, float percent_base) {
  if (length.kind == Kind::Percent) return clamped(percent_base * (length.number / 100.0f));
  return clamped(resolve_unclamped(length, font_size));
}

// For properties where a percentage has no meaning, such as border widths. A Percent length yields
// nothing here, and the caller supplies its own default.
std::optional<float> resolve_box_length_no_percent(BoxLength length, float font_size) {
  return clamped(resolve_unclamped(length, font_size));
}

// Lengths are kept as a unit and a number, not as pixels, so one record serves any font size,
// percent base and viewport. The pixel values come later from the resolvers and the *_px
// functions.
BoxStyle build_box_style(const ComputedStyle& style) {
  BoxStyle s;
  s.display = read_display(style.display());
  s.position = keyword_or(style.get("position"), BoxPosition::Static,
                          {{"relative", BoxPosition::Relative},
                           {"absolute", BoxPosition::Absolute},
                           {"fixed", BoxPosition::Fixed},
                           {"sticky", BoxPosition::Sticky}});
  s.float_side = keyword_or(style.get("float"), BoxFloat::None, {{"left", BoxFloat::Left}, {"right", BoxFloat::Right}});
  s.box_sizing = keyword_or(style.get("box-sizing"), BoxSizing::ContentBox, {{"border-box", BoxSizing::BorderBox}});
  s.flex_direction = keyword_or(style.get("flex-direction"), FlexDirection::Row,
                                {{"row-reverse", FlexDirection::RowReverse},
                                 {"column", FlexDirection::Column},
                                 {"column-reverse", FlexDirection::ColumnReverse}});
  s.borderless_sides = borderless_sides(style);
  s.width = read_optional(style.get("width"));
  s.height = read_optional(style.get("height"));
  s.min_width = read_optional(style.get("min-width"));
  s.min_height = read_optional(style.get("min-height"));
  s.max_width = read_optional(style.get("max-width"));
  s.max_height = read_optional(style.get("max-height"));
  for (int i = 0; i < 4; ++i) {
    s.margin[i] = read_optional(style.get(SIDE_NAMES[0][i]));
    s.padding[i] = read_optional(style.get(SIDE_NAMES[1][i]));
    s.border_width[i] = read_optional(style.get(SIDE_NAMES[2][i]));
  }
  // The shorthand is kept beside the four sides as a single length, because edge_px consults it
  // when a side has no usable value.
  s.margin_all = read_optional(style.get("margin"));
  s.padding_all = read_optional(style.get("padding"));
  return s;
}

// The result may be negative, unlike that of padding_px.
float margin_px(const BoxStyle& s, Side side, float font_size, float percent_base) {
  const auto i = static_cast<std::size_t>(side);
  return edge_px(s.margin[i], s.margin_all, font_size, percent_base);
}

float padding_px(const BoxStyle& s, Side side, float font_size, float percent_base) {
  const auto i = static_cast<std::size_t>(side);
  // Negative padding is raised to 0 after the shorthand fallback has been applied.
  return std::fmax(edge_px(s.padding[i], s.padding_all, font_size, percent_base), 0.0f);
}

float border_px(const BoxStyle& s, Side side, float font_size) {
  const auto i = static_cast<std::size_t>(side);
  // The style is checked before the width: border-top-width: 5px without a border style still
  // gives 0.
  if ((s.borderless_sides >> i) & 1u) return 0.0f;
  // With a visible style but no usable width the border is 3px, the customary size of the CSS
  // keyword "medium".
  if (s.border_width[i].kind == Kind::Absent) return 3.0f;
  return resolve_box_length_no_percent(s.border_width[i], font_size).value_or(3.0f);
}

// Builds the record on first use and keeps it in the box. The pointer refers to storage inside
// that box, so it must not be used after the box is moved, destroyed or has its record reset. Null
// means the box has no style key or the map has no style for it; that outcome is not cached, so
// the next call looks again.
const BoxStyle* box_style_record(LayoutBox& box, StyleMapRef styles) {
  if (box.box_style) return &*box.box_style;
  const auto key = box.style_key();
  if (!key) return nullptr;
  const ComputedStyle* style = styles.get(*key);
  if (style == nullptr) return nullptr;
  box.box_style = build_box_style(*style);
  return &*box.box_style;
}

}  // namespace core_layout
