#pragma once
// The typed per-box style record: the properties layout reads on every pass
// (display, position, float, box-sizing, flex-direction and the box lengths),
// read once from a box's computed style by the core_css value readers, so
// that layout passes resolve numbers instead of parsing text again.
//
// A length keeps its unit: percentages, font- and viewport-relative units are
// resolved when layout knows the basis (resolve_box_length gives exactly what
// resolve_len gives for the text). calc()/min()/max()/clamp() are kept as
// Kind::Expression: the caller evaluates the style's text for those.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace core_css::cascade {
struct ComputedStyle;
}

namespace core_layout {

struct LayoutBox;
class StyleMapRef;

// One length-valued property as the style gives it. 8 bytes.
struct BoxLength {
  enum class Kind : std::uint8_t {
    Absent,      // the style has no value
    Invalid,     // text that reads as no length (layout falls back)
    Auto,        // "auto"
    None,        // "none" (max-width, max-height)
    Expression,  // calc(), min(), max(), clamp(): evaluate the text
    Px,          // px and the absolute units, already in px; also "0"
    Percent,     // n %
    Em,
    Rem,
    Ex,          // ex and ch: half an em each
    Vw,
    Vh,
    Vmin,
    Vmax,
  };
  Kind kind = Kind::Absent;
  float number = 0.0f;  // in the unit `kind` names

  bool operator==(const BoxLength&) const = default;
};

enum class BoxDisplay : std::uint8_t {
  Other,  // any display value not listed
  Block,
  Inline,
  InlineBlock,
  Flex,
  InlineFlex,
  Grid,
  InlineGrid,
  Table,
  ListItem,
  FlowRoot,
  Contents,
  None,
};
enum class BoxPosition : std::uint8_t { Static, Relative, Absolute, Fixed, Sticky };
enum class BoxFloat : std::uint8_t { None, Left, Right };
enum class BoxSizing : std::uint8_t { ContentBox, BorderBox };
enum class FlexDirection : std::uint8_t { Row, RowReverse, Column, ColumnReverse };

// Sides in the order top, right, bottom, left.
enum class Side : std::uint8_t { Top, Right, Bottom, Left };

struct BoxStyle {
  BoxDisplay display = BoxDisplay::Inline;  // ComputedStyle::display(): "inline" when absent
  BoxPosition position = BoxPosition::Static;
  BoxFloat float_side = BoxFloat::None;
  BoxSizing box_sizing = BoxSizing::ContentBox;
  FlexDirection flex_direction = FlexDirection::Row;
  // Border sides whose border-style is absent, empty, "none" or "hidden"
  // (bit i for Side i): their used width is 0.
  std::uint8_t borderless_sides = 0;

  BoxLength width, height, min_width, min_height, max_width, max_height;
  // The longhands (margin-top ...) and the shorthand ("margin") as given:
  // edge() reads the longhand and falls back to the shorthand.
  std::array<BoxLength, 4> margin;
  std::array<BoxLength, 4> padding;
  BoxLength margin_all, padding_all;
  std::array<BoxLength, 4> border_width;  // border-top-width ...

  bool operator==(const BoxStyle&) const = default;
};

// Reads one length value (already trimmed or not) the way resolve_len reads
// it: "auto", "none", expressions, percentages, and every unit resolve_len
// knows. Text it cannot read is Kind::Invalid.
BoxLength read_box_length(std::string_view text);

// The px value of `length` as resolve_len(text, font_size, percent_base)
// gives it for the text it was read from (clamped to MAX_LENGTH_PX; nothing
// for Absent, Invalid, Auto, None and Expression). Viewport and rem units use
// the thread's viewport and root font size at the time of the call.
std::optional<float> resolve_box_length(BoxLength length, float font_size, float percent_base);
// As parse_len (no percentages, no expressions) for the text it was read from.
std::optional<float> resolve_box_length_no_percent(BoxLength length, float font_size);

// Builds the record from a box's computed style.
BoxStyle build_box_style(const core_css::cascade::ComputedStyle& style);

// What edge(style, "margin"/"padding", side, font_size, percent_base) gives.
float margin_px(const BoxStyle& s, Side side, float font_size, float percent_base);
float padding_px(const BoxStyle& s, Side side, float font_size, float percent_base);
// What border_width(style, side, font_size) gives.
float border_px(const BoxStyle& s, Side side, float font_size);

// The box's record, built from its style on first use and kept on the box
// (LayoutBox::box_style) for later passes; nullptr when the box has no style
// in `styles`. A box whose style changes must drop the record
// (box.box_style = std::nullopt).
const BoxStyle* box_style_record(LayoutBox& box, StyleMapRef styles);

}  // namespace core_layout
