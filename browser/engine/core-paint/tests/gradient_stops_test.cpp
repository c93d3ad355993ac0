// Colour hints, repeating stop reading and stop resolution.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core_paint/gradient.h"

using namespace core_paint;

namespace {

using Strs = std::vector<std::string>;
using K = StopPosition::Kind;

const Color STOP_RED{255, 0, 0, 255};
const Color STOP_BLUE{0, 0, 255, 255};
const Color STOP_GREEN{0, 128, 0, 255};

ColorStop stop(K k, float v, Color c) { return ColorStop{StopPosition{k, v}, c}; }

}  // namespace

TEST(GradientHints, FifteenStopsForAnOffCentreHint) {
  const Strs in{"red", "20%", "blue"};
  const Strs out = expand_color_hints(in);
  ASSERT_EQ(out.size(), 17u);
  EXPECT_EQ(out[0], "red");
  EXPECT_EQ(out[1], "rgb(178, 0, 77) 6.25%");
  EXPECT_EQ(out[2], "rgb(151, 0, 104) 12.5%");
  EXPECT_EQ(out[15], "rgb(7, 0, 248) 93.75%");
  EXPECT_EQ(out[16], "blue");
}

TEST(GradientHints, SingleStopCases) {
  EXPECT_EQ(expand_color_hints(Strs{"red", "50%", "blue"}), (Strs{"red", "rgb(127, 0, 127) 50%", "blue"}));
  // A length anywhere sets the absolute flag: the hint becomes one stop.
  EXPECT_EQ(expand_color_hints(Strs{"red 0px", "30%", "blue 100px"}),
            (Strs{"red 0px", "rgb(127, 0, 127) 30%", "blue 100px"}));
  // A hint in px takes the midpoint of its neighbours' percentages.
  EXPECT_EQ(expand_color_hints(Strs{"red", " 10px ", "blue"}), (Strs{"red", "rgb(127, 0, 127) 10px", "blue"}));
  // Equal neighbours (d = 0).
  EXPECT_EQ(expand_color_hints(Strs{"red 40%", "45%", "blue 40%"}),
            (Strs{"red 40%", "rgb(127, 0, 127) 45%", "blue 40%"}));
  // Generated stops are opaque whatever the neighbours' alpha.
  const Strs a = expand_color_hints(Strs{"rgba(255, 0, 0, 0.5)", "50%", "blue"});
  EXPECT_EQ(a[1], "rgb(127, 0, 127) 50%");
}

TEST(GradientHints, LeftAlone) {
  EXPECT_EQ(expand_color_hints(Strs{"30%", "red", "blue"}), (Strs{"30%", "red", "blue"}));
  EXPECT_EQ(expand_color_hints(Strs{"red", "blue", "30%"}), (Strs{"red", "blue", "30%"}));
  EXPECT_EQ(expand_color_hints(Strs{"red", "blue"}), (Strs{"red", "blue"}));
  EXPECT_EQ(expand_color_hints(Strs{"10%", "20%"}), (Strs{"10%", "20%"}));
  // A neighbour whose colour fails keeps the hint as written.
  EXPECT_EQ(expand_color_hints(Strs{"nocolor", "30%", "blue"}), (Strs{"nocolor", "30%", "blue"}));
  EXPECT_EQ(expand_color_hints(Strs{}), Strs{});
}

TEST(GradientStops, Parse) {
  auto a = parse_color_stops(Strs{"red 10% 20%", "blue"}, false);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, (std::vector<ColorStop>{stop(K::Fraction, 0.1f, STOP_RED), stop(K::Fraction, 0.2f, STOP_RED), stop(K::Auto, 0, STOP_BLUE)}));
  auto b = parse_color_stops(Strs{"rgb(0 0 0) 0", "white 5px"}, false);
  ASSERT_TRUE(b);
  EXPECT_EQ((*b)[0], stop(K::Px, 0, (Color{0, 0, 0, 255})));
  EXPECT_EQ((*b)[1], stop(K::Px, 5, (Color{255, 255, 255, 255})));
  EXPECT_FALSE(parse_color_stops(Strs{"red 5", "blue"}, false));
  EXPECT_FALSE(parse_color_stops(Strs{"red"}, false));
  EXPECT_FALSE(parse_color_stops(Strs{"10%", "blue"}, false));
  auto single = parse_color_stops(Strs{"red 10px 20px"}, false);
  ASSERT_TRUE(single);
  EXPECT_EQ(single->size(), 2u);
  // Blank texts contribute nothing.
  auto blank = parse_color_stops(Strs{" ", "red", "blue"}, false);
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->size(), 2u);
}

TEST(GradientStops, ParseConic) {
  auto a = parse_color_stops(Strs{"red 90deg", "blue 180"}, true);
  ASSERT_TRUE(a);
  EXPECT_EQ((*a)[0], stop(K::Fraction, 0.25f, STOP_RED));
  EXPECT_EQ((*a)[1], stop(K::Fraction, 0.5f, STOP_BLUE));
  EXPECT_FALSE(parse_color_stops(Strs{"green 0.5turn", "blue"}, true));
}

TEST(GradientStops, Resolve) {
  const auto s = resolve_stops(std::vector<ColorStop>{stop(K::Fraction, 0.2f, STOP_RED), stop(K::Fraction, 0.4f, STOP_BLUE)}, 100);
  ASSERT_EQ(s.size(), 16u);
  EXPECT_FLOAT_EQ(s.front().pos, -0.2f);
  EXPECT_EQ(s.front().color, STOP_RED);
  EXPECT_FLOAT_EQ(s.back().pos, 1.4f);
  EXPECT_EQ(s.back().color, STOP_BLUE);

  // Px positions against L, a missing one in between interpolated; k = -1 .. 2.
  const auto t = resolve_stops(std::vector<ColorStop>{stop(K::Px, 50, STOP_RED), stop(K::Auto, 0, STOP_GREEN), stop(K::Px, 150, STOP_BLUE)}, 200);
  // Period 0.5, k = -2 .. 3; equal positions keep their order of appending.
  ASSERT_EQ(t.size(), 18u);
  EXPECT_FLOAT_EQ(t[6].pos, 0.25f);
  EXPECT_EQ(t[6].color, STOP_RED);
  EXPECT_FLOAT_EQ(t[7].pos, 0.5f);
  EXPECT_EQ(t[7].color, STOP_GREEN);
  EXPECT_FLOAT_EQ(t[8].pos, 0.75f);
  EXPECT_EQ(t[8].color, STOP_BLUE);
  EXPECT_EQ(t[9].color, STOP_RED);

  // A decreasing list keeps both positions; the period becomes 0.0001.
  const auto u = resolve_stops(std::vector<ColorStop>{stop(K::Fraction, 0.5f, STOP_RED), stop(K::Fraction, 0.2f, STOP_BLUE)}, 1);
  EXPECT_GT(u.size(), 20000u);
  for (std::size_t i = 1; i < u.size(); ++i) EXPECT_LE(u[i - 1].pos, u[i].pos);
}

TEST(GradientStops, ResolveBounds) {
  // A first position too far away for 32-bit bounds gives an empty list.
  const auto far = resolve_stops(std::vector<ColorStop>{stop(K::Fraction, 1e30f, STOP_RED), stop(K::Auto, 0, STOP_BLUE)}, 1);
  EXPECT_TRUE(far.empty());
  const auto nan = resolve_stops(
      std::vector<ColorStop>{stop(K::Fraction, std::numeric_limits<float>::quiet_NaN(), STOP_RED), stop(K::Fraction, 1, STOP_BLUE)}, 1);
  EXPECT_FALSE(nan.empty());
  // Many stops with the smallest period would repeat past the bound.
  std::vector<ColorStop> many;
  for (int i = 0; i < 1000; ++i) many.push_back(stop(K::Fraction, 0.0f, STOP_RED));
  EXPECT_TRUE(resolve_stops(many, 1).empty());
}
