// The typed per-box style record: every length it keeps resolves exactly as
// the text does through length.h, and the keywords read as the style says.
#include "core_layout/box_style.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

#include "core_css/computed_style.h"
#include "core_layout/layout_box.h"
#include "core_layout/length.h"
#include "core_layout/style_map.h"

namespace {

using core_css::cascade::ComputedStyle;
using core_layout::BoxLength;
using Kind = core_layout::BoxLength::Kind;

// Builds a style from name and value pairs; a name given twice keeps its last value.
ComputedStyle style_of(std::initializer_list<std::pair<std::string, std::string>> props) {
  ComputedStyle s;
  for (const auto& [name, value] : props) s.props.insert_or_assign(name, value);
  return s;
}

// Length texts of every shape resolve_len and parse_len tell apart.
constexpr std::string_view LENGTHS[] = {
    "0",      "+0",     "-0.0",   "5",        "12px",     " 12px ",  "12 px",   "-3.5px", "1e1px",
    "12PX",   "px",     "xpx",    "1in",      "2.54cm",   "6pc",     "72pt",    "1IN",    "50%",
    " 50 %",  "%",      "x%",     "2em",      "2rem",     "xrem",    "rem",     "3ex",    "3ch",
    "10vw",   "10vh",   "10vmin", "10vmax",   "1e40px",   "-1e40px", "nanpx",   "infpx",  "auto",
    "none",   "",       "calc(1px + 2px)",    "min(1px, 2px)",       "12px 4px", "1r em",  "1.5e+1em",
};

TEST(BoxStyle, LengthsResolveAsTheirText) {
  // The viewport sides differ, and the root font size of 20 differs from the size of 10 passed
  // below, so a mix-up of units shows: 10vw is 100 but 10vh is 50, and 2em is 20 but 2rem is 40.
  core_layout::set_viewport({1000.0f, 500.0f});
  core_layout::set_root_font_size(20.0f);
  for (std::string_view text : LENGTHS) {
    const BoxLength l = core_layout::read_box_length(text);
    // Skipping here leaves out the check without a percentage base as well as the two with one.
    if (l.kind == Kind::Expression) continue;  // the caller evaluates the text
    // A base of 0 and one of 300 make 50% come to 0 and 150, so a record that dropped the base or
    // stored a resolved percentage would fail one of the two rounds.
    for (float pb : {0.0f, 300.0f}) {
      const auto want = core_layout::resolve_len(text, 10.0f, pb);
      const auto got = core_layout::resolve_box_length(l, 10.0f, pb);
      // Whether a value exists is settled first and ends the test on a mismatch, so the
      // dereferences below find both values present.
      ASSERT_EQ(got.has_value(), want.has_value()) << text;
      if (want) {
        EXPECT_EQ(*got, *want) << text;
      }
    }
    // The optionals are compared whole: a text that parse_len rejects must give no value through
    // the record either.
    EXPECT_EQ(core_layout::resolve_box_length_no_percent(l, 10.0f), core_layout::parse_len(text, 10.0f)) << text;
  }
  // Both settings outlive this test, so they are put back for the tests that run after it in the
  // same process.
  core_layout::set_viewport({});
  core_layout::set_root_font_size(16.0f);
}

TEST(BoxStyle, LengthKindsTable) {
  // Absolute units are turned into pixels when read, so 1in becomes Px 96, while relative units
  // keep their number and kind. A bare 0 is a length but a bare 5 is Invalid, and ch shares the Ex
  // kind.
  const std::pair<std::string_view, BoxLength> cases[] = {
      {"auto", {Kind::Auto, 0}},        {"none", {Kind::None, 0}},          {"calc(1px)", {Kind::Expression, 0}},
      {"clamp(1px, 2px, 3px)", {Kind::Expression, 0}},                      {"12px", {Kind::Px, 12}},
      {"1in", {Kind::Px, 96}},          {"0", {Kind::Px, 0}},               {"5", {Kind::Invalid, 0}},
      {"50%", {Kind::Percent, 50}},     {"2em", {Kind::Em, 2}},             {"2rem", {Kind::Rem, 2}},
      {"3ch", {Kind::Ex, 3}},           {"4vmin", {Kind::Vmin, 4}},         {"4vmax", {Kind::Vmax, 4}},
      {"bogus", {Kind::Invalid, 0}},    {"", {Kind::Invalid, 0}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(core_layout::read_box_length(text), want) << text;
}

TEST(BoxStyle, KeywordsAndDefaults) {
  // Each keyword differs from what a style without that property gives, so a field that was never
  // filled in cannot pass by luck.
  const auto s = core_layout::build_box_style(style_of({{"display", "inline-flex"},
                                                        {"position", "sticky"},
                                                        {"float", "right"},
                                                        {"box-sizing", "border-box"},
                                                        {"flex-direction", "column-reverse"},
                                                        {"width", "50%"},
                                                        {"max-height", "none"}}));
  EXPECT_EQ(s.display, core_layout::BoxDisplay::InlineFlex);
  EXPECT_EQ(s.position, core_layout::BoxPosition::Sticky);
  EXPECT_EQ(s.float_side, core_layout::BoxFloat::Right);
  EXPECT_EQ(s.box_sizing, core_layout::BoxSizing::BorderBox);
  EXPECT_EQ(s.flex_direction, core_layout::FlexDirection::ColumnReverse);
  EXPECT_EQ(s.width, (BoxLength{Kind::Percent, 50}));
  EXPECT_EQ(s.max_height.kind, Kind::None);
  // A property the style does not mention reads as Absent, which is kept apart from Auto, None and
  // Invalid.
  EXPECT_EQ(s.height.kind, Kind::Absent);

  const auto empty = core_layout::build_box_style(ComputedStyle{});
  EXPECT_EQ(empty.display, core_layout::BoxDisplay::Inline);  // ComputedStyle::display()'s default
  EXPECT_EQ(empty.position, core_layout::BoxPosition::Static);
  // The mask holds one bit for each side without a border; with no border style given, all four
  // bits are set.
  EXPECT_EQ(empty.borderless_sides, 0b1111);
  // The two fallbacks differ: a display value without an enumerator of its own becomes Other,
  // while an unknown position becomes Static.
  EXPECT_EQ(core_layout::build_box_style(style_of({{"display", "table-cell"}})).display,
            core_layout::BoxDisplay::Other);
  EXPECT_EQ(core_layout::build_box_style(style_of({{"position", "bogus"}})).position,
            core_layout::BoxPosition::Static);
}

TEST(BoxStyle, EdgesAndBordersAsLengthH) {
  // These mix shorthands with longhands in either order, and add auto, negative, percentage and
  // expression values, border styles that draw nothing, and a border style without a width. No
  // results are written down, because the text-based functions of length.h supply the expected
  // values.
  const ComputedStyle styles[] = {
      style_of({{"margin", "10px"}, {"margin-left", "auto"}, {"padding-top", "-4px"}, {"padding", "5%"}}),
      style_of({{"margin-top", "2em"}, {"margin", "1px 2px"}, {"padding-right", "calc(1px)"}}),
      style_of({{"border-top-style", "solid"}, {"border-top-width", "2em"}, {"border-right-style", "hidden"},
                {"border-right-width", "9px"}, {"border-bottom-style", "dashed"},
                {"border-left-style", "solid"}, {"border-left-width", "50%"}}),
      style_of({{"border-top-style", " none "}, {"border-bottom-style", "double"},
                {"border-bottom-width", "thick"}}),
  };
  constexpr std::string_view SIDES[] = {"top", "right", "bottom", "left"};
  // The order of SIDES has to match both the Side enumerators and the indices of record.padding,
  // since the same i selects all three.
  for (std::size_t k = 0; k < std::size(styles); ++k) {
    const auto record = core_layout::build_box_style(styles[k]);
    for (int i = 0; i < 4; ++i) {
      const auto side = static_cast<core_layout::Side>(i);
      // With a font size of 8 and a percentage base of 200, 2em comes to 16 and 5% to 10.
      EXPECT_EQ(core_layout::margin_px(record, side, 8.0f, 200.0f),
                core_layout::edge(&styles[k], "margin", SIDES[i], 8.0f, 200.0f))
          << k << SIDES[i];
      // Border widths take no percentage base, unlike margins and paddings, so the 50% width in
      // the third style is compared without one.
      EXPECT_EQ(core_layout::border_px(record, side, 8.0f), core_layout::border_width(&styles[k], SIDES[i], 8.0f))
          << k << SIDES[i];
      // Expressions are left to the caller: compare the others only.
      if (record.padding[i].kind != Kind::Expression) {
        EXPECT_EQ(core_layout::padding_px(record, side, 8.0f, 200.0f),
                  core_layout::edge(&styles[k], "padding", SIDES[i], 8.0f, 200.0f))
            << k << SIDES[i];
      }
    }
  }
}

// The first lookup builds the record and stores it in the box; later lookups return the same
// pointer without looking at the map. Code that changes a style therefore has to clear box_style
// before the new values can show.
TEST(BoxStyle, BuiltOnceAndKeptOnTheBox) {
  core_layout::StyleMap map;
  map[7] = style_of({{"width", "10px"}});
  core_layout::LayoutBox box;
  box.node = 7;
  const core_layout::BoxStyle* first = core_layout::box_style_record(box, map);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->width, (BoxLength{Kind::Px, 10}));
  map[7] = style_of({{"width", "20px"}});
  EXPECT_EQ(core_layout::box_style_record(box, map), first);  // not read again
  box.box_style = std::nullopt;
  EXPECT_EQ(core_layout::box_style_record(box, map)->width, (BoxLength{Kind::Px, 20}));
  // A copy of the box carries the record; a box without a style has none.
  const core_layout::LayoutBox copy = box;
  EXPECT_TRUE(copy.box_style.has_value());
  core_layout::LayoutBox anonymous;
  // A box with no node to look up yields a null pointer, so callers have to test the result before
  // using it.
  EXPECT_EQ(core_layout::box_style_record(anonymous, map), nullptr);
  // The record is held by the box and copied with it, so a larger record makes box trees larger;
  // this limit makes such growth a deliberate choice.
  EXPECT_LE(sizeof(core_layout::BoxStyle), 216u);
}

}  // namespace
