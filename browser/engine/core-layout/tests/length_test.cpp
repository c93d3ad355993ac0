/*
 * Checks how CSS text becomes pixel lengths: single lengths, percentages, calc expressions, then
 * the edges, borders, font sizes, ratios and widths read from a computed style. The functions
 * under test read the viewport and root font size from one shared layout state, so the fixture
 * sets these before a test body runs and puts them back afterwards. Table tests go through rows of
 * input, bases and wanted result, where an empty optional means the text is refused. The input
 * text doubles as the failure message.
 */
#include "core_layout/length.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <utility>

#include "core_css/computed_style.h"
#include "../src/layout_internal.h"

namespace {

using namespace core_layout;
using core_css::cascade::ComputedStyle;

// Stores the pairs under their names as written and expands no shorthand. SideProp and Edge depend
// on this: a style given "margin" has no "margin-top" unless the test adds one.
ComputedStyle style(std::initializer_list<std::pair<const char*, const char*>> props) {
  ComputedStyle s;
  for (const auto& [k, v] : props) s.props[k] = v;
  return s;
}

struct Lengths : ::testing::Test {
  void SetUp() override {
    // The sides differ so that a mix-up of viewport units shows: 10vw is 80 but 10vh is 60, and
    // vmin and vmax pick 600 and 800.
    core_layout::layout_state().viewport = Viewport{800, 600};
    core_layout::layout_state().root_font_size = 16;
  }
  // Some tests set another root font size, and the state outlives the fixture object, so it is put
  // back for whatever runs next in the process.
  void TearDown() override { SetUp(); }
};

using Opt = std::optional<float>;

// The function must return void because a failed ASSERT_TRUE returns from it. That return skips
// the dereference of an empty optional and ends this one comparison, so the remaining rows of a
// table still run.
void expect_opt(Opt got, Opt want, const char* what) {
  if (!want) {
    EXPECT_EQ(got, std::nullopt) << what;
  } else {
    ASSERT_TRUE(got.has_value()) << what;
    EXPECT_FLOAT_EQ(*got, *want) << what;
  }
}

// A bare number is refused unless it is zero. Space before the unit and an uppercase PX are
// accepted, but "10Em" and "10VW" are not. Both ex and ch count as half the font size: 2ch at 10
// px is 10. Math functions and percentages give nothing here and are covered by ResolveLen.
TEST_F(Lengths, ParseLenTable) {
  // Differs from the 16 px font of most rows, so 2rem gives 40 and would give 32 if the element's
  // font size were used by mistake.
  core_layout::layout_state().root_font_size = 20;
  struct Case {
    const char* text;
    float font;
    Opt want;
  } cases[] = {
      {"0", 16, 0.0f},        {"-0", 16, 0.0f},       {"5", 16, {}},          {"10 px", 16, 10.0f},
      {"10PX", 16, 10.0f},    {"10Em", 16, {}},       {"2ex", 16, 16.0f},     {"2ch", 10, 10.0f},
      {"1e1px", 16, 10.0f},   {"auto", 16, {}},       {"", 16, {}},           {" 1.5em ", 10, 15.0f},
      {"2rem", 16, 40.0f},    {"1in", 16, 96.0f},     {"12pt", 16, 16.0f},    {"1pc", 16, 16.0f},
      {"2.54cm", 16, 96.0f},  {"4Q", 16, 96.0f / 25.4f}, {"10vw", 16, 80.0f}, {"10vh", 16, 60.0f},
      {"10vmin", 16, 60.0f},  {"10vmax", 16, 80.0f},  {"10VW", 16, {}},       {"abcpx", 16, {}},
      {"rem", 16, {}},        {"px", 16, {}},         {"10%", 16, {}},        {"calc(1px)", 16, {}},
      {".5px", 16, 0.5f},     {"5.px", 16, 5.0f},     {"+3px", 16, 3.0f},     {"nan", 16, {}},
  };
  for (const auto& c : cases) expect_opt(parse_len(c.text, c.font), c.want, c.text);
  // An infinite length clamps to the largest one layout uses.
  auto inf = parse_len("infpx", 16);
  ASSERT_TRUE(inf);
  EXPECT_EQ(*inf, core_layout::MAX_LENGTH_PX);
}

// Adds percentages and math functions to plain lengths. The last argument is the percentage base:
// calc(50% - 10px) of 200 is 100 - 10 = 90. Function names must be lowercase and unprefixed.
TEST_F(Lengths, ResolveLen) {
  expect_opt(resolve_len("50%", 16, 300), 150.0f, "50%");
  expect_opt(resolve_len("calc(50% - 10px)", 16, 200), 90.0f, "calc");
  expect_opt(resolve_len("CALC(10px)", 16, 200), {}, "CALC");
  expect_opt(resolve_len("-webkit-calc(10px)", 16, 200), {}, "-webkit-calc");
  // The font size of 4 makes 2em the smaller argument: 8 against 10. The base of 0 plays no part
  // as there is no percentage.
  expect_opt(resolve_len(" min(10px, 2em) ", 4, 0), 8.0f, "min");
  expect_opt(resolve_len("x%", 16, 100), {}, "x%");
  expect_opt(resolve_len("12px", 16, 100), 12.0f, "px");
}

// The flag tells whether the base height is definite. Without a definite base a plain percentage
// gives nothing.
TEST_F(Lengths, ResolveHeight) {
  expect_opt(resolve_height("50%", 16, 400, false), {}, "indefinite %");
  expect_opt(resolve_height("50%", 16, 400, true), 200.0f, "definite %");
  // Inside calc, a percentage with no definite base is taken of the viewport height instead: 50%
  // of 600 is 300, not 50% of the 400 passed in.
  expect_opt(resolve_height("calc(50%)", 16, 400, false), 300.0f, "calc % indefinite");
  expect_opt(resolve_height("calc(50%)", 16, 400, true), 200.0f, "calc % definite");
  expect_opt(resolve_height(std::nullopt, 16, 400, true), {}, "none");
  expect_opt(resolve_height("  ", 16, 400, true), {}, "empty");
  expect_opt(resolve_height("auto", 16, 400, true), {}, "auto");
  expect_opt(resolve_height("2em", 10, 400, true), 20.0f, "em");
}

// The whole text must be one expression: "calc(10px) + 5px" is 15, but "calc(1px) 2px" is refused.
// A minus after a value subtracts even when it touches the number, so "10px -5px" is 5, while a
// minus before a bracket is refused. Equal operators group from the left: 12 / 2 / 3 is 2. In
// clamp the lower bound wins over the upper, so clamp(100px, 50px, 80px) is 100. Units become
// pixels before the arithmetic, which is why 2px*3px gives 6.
TEST_F(Lengths, EvalCalcTable) {
  core_layout::layout_state().root_font_size = 10;
  struct Case {
    const char* text;
    Opt want;
  } cases[] = {
      {"10px+5px", 15.0f},
      {"10 px", {}},
      {"min(10px, calc(5px + 2px))", 7.0f},
      {"clamp(100px, 50px, 80px)", 100.0f},
      {"clamp(1px, 2px)", {}},
      {"clamp(1px, 5px, 10px)", 5.0f},
      {"1px/0", {}},
      {"1px/0.0", {}},
      {"1px/-0", {}},
      {"-(5px)", {}},
      {"2*-3px", -6.0f},
      {"5", 5.0f},
      {"2ch", {}},
      {"2ex", {}},
      {"2PX", {}},
      {"10px 20px", {}},
      {"calc(1px) 2px", {}},
      {"calc(10px) + 5px", 15.0f},
      {"calc(10px -5px)", 5.0f},
      {"calc( 2 * (3px + 1px) )", 8.0f},
      {"calc(2px*3px)", 6.0f},
      {"calc(10px - 2px - 3px)", 5.0f},
      {"calc(12px / 2 / 3)", 2.0f},
      {"calc(2em)", 20.0f},
      {"calc(1rem)", 10.0f},
      {"calc(50%)", 50.0f},
      {"calc(10vw)", 80.0f},
      {"calc(10vh)", 60.0f},
      {"calc(10vmin + 10vmax)", 140.0f},
      {"calc(1in)", 96.0f},
      {"calc(1q)", 96.0f / 101.6f},
      {"calc(1Q)", 96.0f / 101.6f},
      {"calc(1IN)", {}},
      {"1e3px", {}},
      {"calc(1..2px)", {}},
      {"calc(.px)", {}},
      {"var(--x)", {}},
      {"calc(attr(x))", {}},
      {"MIN(1px, 2px)", {}},
      {"min()", {}},
      {"min(1px,)", {}},
      {"max(1px, 3px, 2px)", 3.0f},
      {"min(3px)", 3.0f},
      {"calc(1px", {}},
      {"calc(1px))", {}},
      {"calc(1px +)", {}},
      {"calc", {}},
      {"calc(#1px)", {}},
      {"", {}},
      {"+5px", 5.0f},
      {"-.5px", -0.5f},
      {"1 + + 2", {}},
  };
  for (const auto& c : cases) expect_opt(eval_calc(c.text, 10.0f, 100.0f), c.want, c.text);
  // The bases given to eval_calc remain in the shared state after it returns, even though the last
  // row of the table is refused.
  EXPECT_EQ(core_layout::layout_state().calc_ctx.em_base, 10.0f);
  EXPECT_EQ(core_layout::layout_state().calc_ctx.percent_base, 100.0f);
}

TEST_F(Lengths, EvalCalcNotANumberOperands) {
  // min/max ignore an argument that is not a number unless all are.
  expect_opt(eval_calc("min(nan, 3px)", 16, 0), {}, "nan is no number token");
  // A divisor between 0 and 1 is valid: 1 / 0.5 is 2. The table above covers the zero divisors,
  // which give nothing.
  auto r = eval_calc("calc(1px/0.5)", 16, 0);
  expect_opt(r, 2.0f, "division");
}

// The first text is balanced and otherwise valid, so its depth is the reason it is refused. Fifty
// brackets must still evaluate, which puts the accepted depth at 50 or more and below 100,000.
TEST_F(Lengths, EvalCalcDeepNestingGivesNothing) {
  std::string deep(100000, '(');
  deep += "1px";
  deep += std::string(100000, ')');
  EXPECT_EQ(eval_calc(deep, 16, 0), std::nullopt);
  std::string ok = std::string(50, '(') + "1px" + std::string(50, ')');
  expect_opt(eval_calc(ok, 16, 0), 1.0f, "50 levels");
  std::string nested_calc;
  for (int i = 0; i < 100000; ++i) nested_calc += "calc(";
  EXPECT_EQ(eval_calc(nested_calc, 16, 0), std::nullopt);
}

// The side goes at the end of a plain name (margin-top) but in the middle of a border name:
// "border-style" with "left" looks up border-left-style.
TEST_F(Lengths, SideProp) {
  auto s = style({{"margin-top", "1px"}, {"border-left-style", "solid"}, {"inset-left", "3px"}, {"margin", "9px"}});
  EXPECT_EQ(side_prop(s, "margin", "top"), "1px");
  EXPECT_EQ(side_prop(s, "margin", "left"), std::nullopt);  // no shorthand fallback
  EXPECT_EQ(side_prop(s, "border-style", "left"), "solid");
  EXPECT_EQ(side_prop(s, "inset", "left"), "3px");
}

// Negative padding becomes 0 while a negative margin is kept. A longhand is used before the
// shorthand: margin-left of 10% of 300 is 30, though margin says 4px. A missing style counts as 0.
TEST_F(Lengths, Edge) {
  auto s = style({{"padding-top", "-5px"}, {"padding", "5px 10px"}, {"margin-left", "10%"}, {"margin", "4px"}});
  EXPECT_EQ(edge(&s, "padding", "top", 16, 100), 0.0f);
  EXPECT_EQ(edge(&s, "padding", "left", 16, 100), 0.0f);  // two-value shorthand without longhand
  EXPECT_EQ(edge(&s, "margin", "left", 16, 300), 30.0f);
  EXPECT_EQ(edge(&s, "margin", "top", 16, 300), 4.0f);  // the single-length shorthand value
  EXPECT_EQ(edge(nullptr, "margin", "top", 16, 300), 0.0f);
  auto neg = style({{"margin-top", "-5px"}});
  EXPECT_EQ(edge(&neg, "margin", "top", 16, 0), -5.0f);
}

// The style decides first: none, hidden (spaces around it ignored) or no style at all gives 0
// whatever the width says. A visible border with no width, or with thin, is 3 px.
TEST_F(Lengths, BorderWidth) {
  auto solid = style({{"border-top-style", "solid"}});
  EXPECT_EQ(border_width(&solid, "top", 16), 3.0f);
  auto thin = style({{"border-top-style", "solid"}, {"border-top-width", "thin"}});
  EXPECT_EQ(border_width(&thin, "top", 16), 3.0f);
  auto none = style({{"border-top-style", "none"}, {"border-top-width", "10px"}});
  EXPECT_EQ(border_width(&none, "top", 16), 0.0f);
  auto hidden = style({{"border-top-style", " hidden "}, {"border-top-width", "10px"}});
  EXPECT_EQ(border_width(&hidden, "top", 16), 0.0f);
  auto em = style({{"border-top-style", "dashed"}, {"border-top-width", "0.5em"}});
  EXPECT_EQ(border_width(&em, "top", 10), 5.0f);
  // The style sets the top side alone, so the left border has no style and no width.
  EXPECT_EQ(border_width(&em, "left", 10), 0.0f);
  EXPECT_EQ(border_width(nullptr, "top", 10), 0.0f);
}

// Relative values use the parent size: larger is 20 x 1.2 = 24, and calc(1em + 2px) with a parent
// of 10 is 12. Keywords are fixed sizes, so medium is 16 under a parent and root of 20. Text that
// cannot be read keeps the parent size.
TEST_F(Lengths, ResolveFontSizeTable) {
  core_layout::layout_state().root_font_size = 20;
  struct Case {
    const char* v;
    float parent;
    float want;
  } cases[] = {
      {"xx-small", 20, 9},  {"x-small", 20, 10}, {"small", 20, 13},    {"medium", 20, 16},  {"large", 20, 18},
      {"x-large", 20, 24},  {"xx-large", 20, 32}, {"larger", 20, 24},  {"smaller", 10, 8.3f}, {"5vh", 20, 20},
      {"150%", 10, 15},     {"0.0", 20, 20},      {"0", 20, 0},        {"", 20, 20},        {"  ", 20, 20},
      {"10vw", 20, 80},     {"12px", 20, 12},     {"12PT", 20, 16},    {"2rem", 20, 40},    {"2em", 7, 14},
      {"abcpx", 20, 20},    {"xem", 20, 20},      {"calc(1em + 2px)", 10, 12}, {"calc(50%)", 10, 5},
      {"calc(bad)", 10, 10}, {"5", 20, 20},       {"%", 20, 20},       {"ex", 20, 20},      {"2ex", 20, 20},
      {"Medium", 20, 20},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(resolve_font_size(c.v, c.parent), c.want) << c.v;
  EXPECT_EQ(resolve_font_size(std::nullopt, 17), 17.0f);
}

// Accepts one number or two around a single slash. The ratio must be positive, so "0/1" and "-2"
// give nothing.
TEST_F(Lengths, ParseAspectRatio) {
  expect_opt(parse_aspect_ratio("16 / 9"), 16.0f / 9.0f, "16/9");
  expect_opt(parse_aspect_ratio("0/1"), {}, "0/1");
  expect_opt(parse_aspect_ratio("1.5"), 1.5f, "1.5");
  expect_opt(parse_aspect_ratio("auto"), {}, "auto");
  expect_opt(parse_aspect_ratio("1/x"), {}, "1/x");
  expect_opt(parse_aspect_ratio("-2"), {}, "-2");
  expect_opt(parse_aspect_ratio("4/3/2"), {}, "4/3/2");
}

// Finds a width without knowing the containing block, so a plain percentage gives nothing and one
// inside calc adds 0: calc(50% + 10px) is 10. Zero, negative and infinite widths are refused, but
// a bare 50 is read as pixels.
TEST_F(Lengths, DefiniteWidth) {
  expect_opt(definite_width(style({{"width", "0px"}})), {}, "0px");
  expect_opt(definite_width(style({{"width", "10em"}, {"font-size", "12px"}})), 120.0f, "10em");
  // The font size is itself relative here, and the em of the width is then 16 px: 10 x 16 = 160,
  // not 10 x 24.
  expect_opt(definite_width(style({{"width", "10em"}, {"font-size", "1.5em"}})), 160.0f, "em font");
  expect_opt(definite_width(style({{"width", "50%"}})), {}, "50%");
  expect_opt(definite_width(style({{"width", "calc(50% + 10px)"}})), 10.0f, "calc");
  expect_opt(definite_width(style({{"width", "50"}})), 50.0f, "bare");
  expect_opt(definite_width(style({{"width", "auto"}})), {}, "auto");
  expect_opt(definite_width(style({{"width", "-5px"}})), {}, "negative");
  expect_opt(definite_width(style({})), {}, "absent");
  expect_opt(definite_width(style({{"width", "inf"}})), {}, "inf");
}

}  // namespace
