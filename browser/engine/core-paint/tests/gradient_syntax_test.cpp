// Gradient syntax: splitters, the function finder, the first argument and the
// linear, radial and conic parsers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_paint/gradient.h"

using namespace core_paint;

namespace {

using Strs = std::vector<std::string>;

// Flattens stops to one string so that the tables below can state a whole expected list as a
// literal. %g prints six significant digits, which hides float noise: 0.8f reads 0.8, and 1 / (2
// pi) reads 0.159155.
std::string stops_text(const Stops& s) {
  std::string out;
  for (const auto& g : s) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%g %d,%d,%d,%d)", g.pos, g.color.r, g.color.g, g.color.b, g.color.a);
    out += buf;
  }
  return out;
}

}  // namespace

TEST(GradientSyntax, Splitters) {
  // The splitters differ in the last piece: this one drops it when it is blank, while
  // split_gradient_args drops it just when it is empty and keeps " ". Commas inside parentheses do
  // not split, and earlier pieces keep their blanks.
  EXPECT_EQ(split_top_level_commas("a, b(c, d) ,e, "), (Strs{"a", " b(c, d) ", "e"}));
  EXPECT_EQ(split_gradient_args("a, b(c, d) ,e, "), (Strs{"a", " b(c, d) ", "e", " "}));
  EXPECT_EQ(split_gradient_args("a,b,"), (Strs{"a", "b"}));
  EXPECT_EQ(split_gradient_args(""), Strs{});
  EXPECT_EQ(split_top_level_commas(""), Strs{});
  // An empty piece in the middle is kept by both, which lets a parser notice a missing stop.
  EXPECT_EQ(split_gradient_args("a,,b"), (Strs{"a", "", "b"}));
  EXPECT_EQ(split_top_level_commas("a,,b"), (Strs{"a", "", "b"}));
  // Unclosed parentheses keep the rest as one piece; a stray ")" makes the
  // depth negative so later commas do not split.
  EXPECT_EQ(split_top_level_commas("f(a, b, c"), (Strs{"f(a, b, c"}));
  EXPECT_EQ(split_top_level_commas("a), b, c"), (Strs{"a), b, c"}));
}

TEST(GradientSyntax, ExtractAndFirstArg) {
  // The end is found by matching parentheses, so the ")" of rgb() does not cut the text short.
  // What precedes and follows the function is left out.
  EXPECT_EQ(extract_gradient_fn("url(a.png), repeating-linear-gradient(red, rgb(0 0 255)) fixed"),
            "repeating-linear-gradient(red, rgb(0 0 255))");
  EXPECT_EQ(extract_gradient_fn("-webkit-linear-gradient(red, blue) x"), "-webkit-linear-gradient(red, blue)");
  // Without the matching parenthesis there is no function to return.
  EXPECT_FALSE(extract_gradient_fn("linear-gradient(red, blue"));
  EXPECT_FALSE(extract_gradient_fn("url(a.png)"));
  EXPECT_EQ(gradient_first_arg("radial-gradient(circle at 10% 20%, red, blue)"), "circle at 10% 20%");
  // The argument comes back with its blanks, and the closing parenthesis is not needed here,
  // unlike in extract_gradient_fn.
  EXPECT_EQ(gradient_first_arg("f( a , b"), " a ");
  EXPECT_EQ(gradient_first_arg("no parens"), "");
  EXPECT_EQ(gradient_first_arg("f()"), "");
}

TEST(GradientSyntax, Linear) {
  struct Case {
    const char* text;
    float angle;
    const char* stops;  // nullptr: absent
  };
  // An unknown direction, or one with a doubled blank, is consumed and gives 180. 0.25turn is not
  // read as an angle, so it is taken for a stop and the whole text fails. Pixel positions and
  // double positions are refused here, though parse_color_stops accepts them. Missing positions
  // are spread evenly, and a falling pair such as 0.5, 0.2 is kept as written.
  const Case cases[] = {
      {"linear-gradient(45DEG, red, blue)", 45, "(0 255,0,0,255)(1 0,0,255,255)"},
      {"linear-gradient(to Right, red, blue)", 90, "(0 255,0,0,255)(1 0,0,255,255)"},
      {"linear-gradient(to bottom, red, blue)", 180, "(0 255,0,0,255)(1 0,0,255,255)"},
      {"linear-gradient(to sideways, red, blue)", 180, "(0 255,0,0,255)(1 0,0,255,255)"},
      {"linear-gradient(to left top, red, blue)", 315, "(0 255,0,0,255)(1 0,0,255,255)"},
      {"linear-gradient(to top  right, red, blue)", 180, "(0 255,0,0,255)(1 0,0,255,255)"},
      {"linear-gradient(0.25turn, red, blue)", 0, nullptr},
      {"linear-gradient(red, green, blue)", 180, "(0 255,0,0,255)(0.5 0,128,0,255)(1 0,0,255,255)"},
      {"linear-gradient(red, green 80%, blue)", 180, "(0 255,0,0,255)(0.8 0,128,0,255)(1 0,0,255,255)"},
      {"linear-gradient(red 50%, blue 20%)", 180, "(0.5 255,0,0,255)(0.2 0,0,255,255)"},
      {"linear-gradient(red 10px, blue)", 0, nullptr},
      {"linear-gradient(red 10% 20%, blue)", 0, nullptr},
      {"linear-gradient(red)", 0, nullptr},
      {"linear-gradient()", 0, nullptr},
      {"linear-gradient(red, blue", 0, nullptr},
      {"LINEAR-GRADIENT(red, blue)", 0, nullptr},
      {"linear-gradient(xdeg, red, blue)", 180, "(0 255,0,0,255)(1 0,0,255,255)"},
      {"linear-gradient(red, rgb(0 0 255) 100%)", 180, "(0 255,0,0,255)(1 0,0,255,255)"},
  };
  for (const Case& c : cases) {
    auto got = parse_linear_gradient(c.text);
    // A row without stops expects a refusal. Skipping the rest keeps the empty result from being
    // dereferenced.
    if (!c.stops) {
      EXPECT_FALSE(got.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(got->first, c.angle) << c.text;
    EXPECT_EQ(stops_text(got->second), c.stops) << c.text;
  }
}

TEST(GradientSyntax, LinearHintAfterDirection) {
  // The direction counts as the first colour stop of the hint expansion:
  // red's percentage is filled as 0.5 and the hint clamps to 0.001.
  auto got = parse_linear_gradient("linear-gradient(to right, red, 30%, blue)");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->first, 90);
  // Red, 15 generated stops and blue; the direction itself is not a stop.
  ASSERT_EQ(got->second.size(), 17u);
  // The 0.5 is used only to place the generated stops. Red has no written position, so it still
  // resolves to 0.
  EXPECT_EQ(got->second.front().pos, 0.0f);
  EXPECT_EQ(got->second.front().color, (Color{255, 0, 0, 255}));
  EXPECT_EQ(got->second.back().pos, 1.0f);
  EXPECT_EQ(got->second.back().color, (Color{0, 0, 255, 255}));
  // The generated stops sit at 0.5 + k / 16 * 0.5, weighted by t^e with
  // e = ln 0.5 / ln 0.001 (about 0.1).
  EXPECT_FLOAT_EQ(got->second[1].pos, 0.53125f);
  // The weight is 0.0625 ^ 0.1003, about 0.757, so blue is 0.757 x 255 = 193 and red the remaining
  // 62.
  EXPECT_EQ(got->second[1].color, (Color{62, 0, 193, 255}));
}

TEST(GradientSyntax, Radial) {
  struct Case {
    const char* text;
    const char* stops;
  };
  // Only stops are returned; shape and size are the business of radial_geometry. A first argument
  // such as "40px 20px" is therefore skipped, not taken for a stop. The 50% hint becomes a single
  // stop of the halved colour, 127. The repeating form is refused here, while build_gradient_item
  // accepts it, and one bad colour rejects the whole list.
  const Case cases[] = {
      {"radial-gradient(circle, red, blue)", "(0 255,0,0,255)(1 0,0,255,255)"},
      {"radial-gradient(red, blue)", "(0 255,0,0,255)(1 0,0,255,255)"},
      {"radial-gradient(red 10%, blue)", "(0.1 255,0,0,255)(1 0,0,255,255)"},
      {"radial-gradient(40px 20px, red, blue)", "(0 255,0,0,255)(1 0,0,255,255)"},
      {"radial-gradient(red, 50%, blue)", "(0 255,0,0,255)(0.5 127,0,127,255)(1 0,0,255,255)"},
      {"radial-gradient(red)", nullptr},
      {"repeating-radial-gradient(red, blue)", nullptr},
      {"radial-gradient(circle, red, nocolor)", nullptr},
  };
  for (const Case& c : cases) {
    auto got = parse_radial_gradient(c.text);
    if (!c.stops) {
      EXPECT_FALSE(got.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(stops_text(*got), c.stops) << c.text;
  }
}

TEST(GradientSyntax, Conic) {
  struct Case {
    const char* text;
    float start;
    const char* stops;
  };
  // Stop positions are fractions of a turn: 1rad is 1 / (2 pi) = 0.159155, and both 90 and 100grad
  // are 0.25. A stop may have two positions, which yields two stops of the same colour, but three
  // are refused. The start angle is stricter: "from 0.25turn" leaves it at 0 while the stops are
  // still read. An empty argument between commas rejects the text.
  const Case cases[] = {
      {"conic-gradient(from 90deg, red, blue)", 90, "(0 255,0,0,255)(1 0,0,255,255)"},
      {"conic-gradient(from 0.25turn, red, blue)", 0, "(0 255,0,0,255)(1 0,0,255,255)"},
      {"conic-gradient(red 0.25turn, blue 1rad 2rad)", 0,
       "(0.25 255,0,0,255)(0.159155 0,0,255,255)(0.31831 0,0,255,255)"},
      {"conic-gradient(rgb(0 0 0) 50%, white)", 0, "(0.5 0,0,0,255)(1 255,255,255,255)"},
      {"conic-gradient(at 20% 30%, red 90, blue 100grad)", 0, "(0.25 255,0,0,255)(0.25 0,0,255,255)"},
      {"conic-gradient(from 45deg at 10px 20px, red, blue)", 45, "(0 255,0,0,255)(1 0,0,255,255)"},
      {"conic-gradient(red rad, blue)", 0, nullptr},  // "rad" never parses, "red rad" is no colour
      {"conic-gradient(red 1% 2% 3%, blue)", 0, nullptr},
      {"conic-gradient(red)", 0, nullptr},
      {"conic-gradient(red, , blue)", 0, nullptr},
  };
  for (const Case& c : cases) {
    auto got = parse_conic_gradient(c.text);
    if (!c.stops) {
      EXPECT_FALSE(got.has_value()) << c.text;
      continue;
    }
    // A fatal check, because the lines after it read through `got`; a failure also ends the test
    // before the remaining rows.
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(got->first, c.start) << c.text;
    EXPECT_EQ(stops_text(got->second), c.stops) << c.text;
  }
}
