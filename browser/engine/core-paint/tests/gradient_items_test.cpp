// Gradient items, the interpolation-space rewrite, radial geometry and the
// background and clip length readers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core_paint/gradient.h"

using namespace core_paint;

namespace {

// Width and height differ, so dividing by the wrong side shows up in the fractions below, and the
// non-zero origin shows up if it leaks into them.
const Rect R200{10, 20, 200, 100};
const Radii RAD = Radii::all(4);

// The item's payload (kept alive for the test's duration).
template <class T>
const T& as(std::optional<DisplayItem> item) {
  // Each item has its own heap block, so growing the vector moves only the pointers. References
  // returned earlier stay valid, which tests holding a, b and c at once rely on.
  static std::vector<std::unique_ptr<DisplayItem>> keep;
  EXPECT_TRUE(item.has_value());
  // EXPECT_TRUE does not stop the helper, which has to return a reference. A default T keeps the
  // test running after the recorded failure instead of dereferencing an empty optional.
  if (!item) item = DisplayItem(T{});
  keep.push_back(std::make_unique<DisplayItem>(std::move(*item)));
  return std::get<T>(keep.back()->v);
}

}  // namespace

TEST(GradientItems, Linear) {
  const auto& g = as<LinearGradient>(build_gradient_item("linear-gradient(red, blue)", R200, RAD));
  // No direction is written, so the angle is the default of 180, top to bottom.
  EXPECT_EQ(g.angle, 180);
  ASSERT_EQ(g.stops.size(), 2u);
  EXPECT_EQ(g.stops[0].pos, 0);
  EXPECT_EQ(g.stops[1].pos, 1);
  EXPECT_EQ(g.rect, R200);
  EXPECT_EQ(g.radius, RAD);
}

TEST(GradientItems, RepeatingLinear) {
  const auto& a = as<LinearGradient>(build_gradient_item("repeating-linear-gradient(red 0%, blue 25%)", R200, RAD));
  // The period is 0.25 and the pair is copied for k = -1 .. 5, which makes 7 x 2 stops. The last
  // one is 5 x 0.25 + 0.25 = 1.5.
  ASSERT_EQ(a.stops.size(), 14u);
  EXPECT_FLOAT_EQ(a.stops.front().pos, -0.25f);
  EXPECT_FLOAT_EQ(a.stops.back().pos, 1.5f);

  const auto& b =
      as<LinearGradient>(build_gradient_item("repeating-linear-gradient(to right, red 0px, blue 20px)", R200, RAD));
  EXPECT_EQ(b.angle, 90);
  // L = 200 within rounding, so the pair sits at 0 and 0.1.
  bool found = false;
  // The pair is searched for by value because rounding in L could change the number of copies
  // before it. The colour check matters: the blue stop of the preceding copy also falls at about
  // 0.
  for (std::size_t i = 0; i + 1 < b.stops.size(); ++i) {
    if (b.stops[i].pos == 0.0f && b.stops[i].color.r == 255) {
      EXPECT_NEAR(b.stops[i + 1].pos, 0.1f, 1e-6f);
      found = true;
    }
  }
  // Without this, a list that lacks the pair would pass, since the check inside the loop would not
  // run.
  EXPECT_TRUE(found);

  const auto& c = as<LinearGradient>(build_gradient_item("repeating-linear-gradient(90deg, red 0, blue 50%)", R200, RAD));
  ASSERT_EQ(c.stops.size(), 10u);  // k = -1 .. 3
  // The period is 0.5, so the five copies run from -1 x 0.5 to 3 x 0.5 + 0.5 = 2.
  EXPECT_FLOAT_EQ(c.stops.front().pos, -0.5f);
  EXPECT_FLOAT_EQ(c.stops.back().pos, 2.0f);
}

TEST(GradientItems, Radial) {
  const auto& a = as<RadialGradient>(build_gradient_item("radial-gradient(circle at 25% 50%, red, blue)", R200, RAD));
  EXPECT_FLOAT_EQ(a.center.x, 0.25f);
  EXPECT_FLOAT_EQ(a.center.y, 0.5f);
  // The centre is at (50, 50) px and the farthest corner is 150 px across and 50 px down, so the
  // radius is sqrt(25000) = 158.11 px. Dividing by 200 and by 100 gives the two extents.
  EXPECT_NEAR(a.extent.x, 0.7905694f, 1e-6f);
  EXPECT_NEAR(a.extent.y, 1.5811388f, 1e-6f);

  const auto& b = as<RadialGradient>(build_gradient_item("radial-gradient(red, blue)", R200, RAD));
  // The default reaches the farthest corner as an ellipse: half of each side times the square root
  // of 2.
  EXPECT_FLOAT_EQ(b.extent.x, 0.70710677f);
  EXPECT_FLOAT_EQ(b.extent.y, 0.70710677f);

  const auto& c = as<RadialGradient>(build_gradient_item("radial-gradient(closest-side, red, blue)", R200, RAD));
  EXPECT_FLOAT_EQ(c.extent.x, 0.5f);
  EXPECT_FLOAT_EQ(c.extent.y, 0.5f);

  // A box without width cannot turn lengths into fractions, so centre and extent fall back to 0.5
  // even though the text says 0% 0%.
  const auto& d = as<RadialGradient>(build_gradient_item("radial-gradient(at 0% 0%, red, blue)", Rect{0, 0, 0, 50}, RAD));
  EXPECT_EQ(d.center.x, 0.5f);
  EXPECT_EQ(d.extent.x, 0.5f);

  const auto& e = as<RadialGradient>(build_gradient_item("repeating-radial-gradient(red, blue)", R200, RAD));
  EXPECT_EQ(e.stops.size(), 8u);  // period 1, k = -1 .. 2
}

TEST(GradientItems, Conic) {
  const auto& a = as<ConicGradient>(
      build_gradient_item("conic-gradient(from 45deg at 10px 20px, red, blue)", Rect{0, 0, 100, 100}, RAD));
  EXPECT_EQ(a.from_deg, 45);
  EXPECT_FLOAT_EQ(a.center.x, 0.1f);
  EXPECT_FLOAT_EQ(a.center.y, 0.2f);
  const auto& b = as<ConicGradient>(build_gradient_item("repeating-conic-gradient(red 0deg, blue 90deg)", R200, RAD));
  ASSERT_EQ(b.stops.size(), 14u);  // k = -1 .. 5
  // Entries 0 and 1 belong to the copy k = -1, so 2 and 3 are the pair as written, with 90deg
  // being 0.25 of a turn.
  EXPECT_FLOAT_EQ(b.stops[2].pos, 0.0f);
  EXPECT_FLOAT_EQ(b.stops[3].pos, 0.25f);
  const auto& c =
      as<ConicGradient>(build_gradient_item("repeating-conic-gradient(from 90deg, red 0deg, blue 90deg)", R200, RAD));
  EXPECT_EQ(c.from_deg, 90);
}

// The builder refuses prefixed names even though extract_gradient_fn returns them. Upper-case
// names, lists with fewer than two stops and an unclosed parenthesis also yield no item.
TEST(GradientItems, NoItem) {
  for (const char* t : {"url(a.png)", "red", "-webkit-linear-gradient(red, blue)", "LINEAR-GRADIENT(red, blue)",
                        "repeating-linear-gradient(red)", "radial-gradient(red)", "conic-gradient()",
                        "repeating-linear-gradient(red 0%, blue 25%", "-webkit-repeating-linear-gradient(red, blue)"}) {
    EXPECT_FALSE(build_gradient_item(t, R200, RAD).has_value()) << t;
  }
}

TEST(GradientItems, InterpolationRewrite) {
  const std::string r = rewrite_interpolation_space("linear-gradient(in oklab to right, red, blue)");
  EXPECT_TRUE(r.starts_with("linear-gradient(to right, rgba(255, 0, 0, 1), rgba(")) << r;
  EXPECT_TRUE(r.ends_with(", rgba(0, 0, 255, 1))")) << r;
  // 16 is the length of "linear-gradient(", and 17 also takes off the final ")". The 18 arguments
  // are the direction and 17 colour stops.
  EXPECT_EQ(split_gradient_args(r.substr(16, r.size() - 17)).size(), 18u);
  // With no space named after "in", or with just one stop, there is nothing to interpolate and the
  // text comes back as it was.
  EXPECT_EQ(rewrite_interpolation_space("linear-gradient(in, red, blue)"), "linear-gradient(in, red, blue)");
  EXPECT_EQ(rewrite_interpolation_space("linear-gradient(in oklab, red)"), "linear-gradient(in oklab, red)");
  // The outer blanks are dropped, and the first and last generated stops keep the written
  // positions.
  const std::string p = rewrite_interpolation_space(" linear-gradient(in srgb, red 10%, blue 90%) ");
  EXPECT_TRUE(p.starts_with("linear-gradient(rgba(255, 0, 0, 1) 10%, rgba(")) << p;
  EXPECT_TRUE(p.ends_with("rgba(0, 0, 255, 1) 90%)")) << p;
  // The mid stop of an srgb mix is the plain average; half alpha prints as the
  // shortest decimal of 128 / 255.
  const std::string h = rewrite_interpolation_space("linear-gradient(in srgb, #ff000080, blue)");
  EXPECT_NE(h.find("rgba(255, 0, 0, 0.5019608)"), std::string::npos) << h;
  // Alpha is (0.5019608 + 1) / 2, and 127.5 rounds up to 128. The colour channels are averaged
  // without weighting by alpha.
  EXPECT_NE(h.find("rgba(128, 0, 128, 0.7509804)"), std::string::npos) << h;
  // Through the item builder: 17 stops placed by index.
  const auto& g = as<LinearGradient>(build_gradient_item("linear-gradient(in oklch, red, blue)", R200, RAD));
  ASSERT_EQ(g.stops.size(), 17u);
  EXPECT_FLOAT_EQ(g.stops[8].pos, 0.5f);
  EXPECT_GT(g.stops[8].color.r, 150);  // the short way round: magenta
  EXPECT_GT(g.stops[8].color.b, 150);
  // A bad colour or a stop without words leaves the text unchanged.
  EXPECT_EQ(rewrite_interpolation_space("linear-gradient(in srgb, red, nocolor)"),
            "linear-gradient(in srgb, red, nocolor)");
  EXPECT_EQ(rewrite_interpolation_space("linear-gradient(in srgb, red, , blue)"),
            "linear-gradient(in srgb, red, , blue)");
  // The closing parenthesis comes before the opening one, so there is no argument list to rewrite.
  EXPECT_EQ(rewrite_interpolation_space("a) b("), "a) b(");
}

TEST(GradientItems, Lengths) {
  // "auto", an absent value and unreadable text give no value, which keeps them distinct from a
  // length of 0. Percentages are taken of the second argument, and a bare number counts as pixels.
  EXPECT_FALSE(bg_len("auto", 300));
  EXPECT_FALSE(bg_len(std::nullopt, 300));
  EXPECT_EQ(bg_len("50%", 300), 150.0f);
  EXPECT_EQ(bg_len("12", 300), 12.0f);
  EXPECT_EQ(bg_len(" 7px ", 300), 7.0f);
  EXPECT_FALSE(bg_len("abc", 300));

  // Keywords and percentages act on the free space, 300 - 100 = 200, so 25% is 50. A keyword of
  // the other axis gives 0, as does unreadable text, where bg_len gives no value.
  EXPECT_EQ(bg_pos("right", true, 300, 100), 200.0f);
  EXPECT_EQ(bg_pos("right", false, 300, 100), 0.0f);
  EXPECT_EQ(bg_pos("bottom", false, 300, 100), 200.0f);
  EXPECT_EQ(bg_pos("center", true, 300, 100), 100.0f);
  EXPECT_EQ(bg_pos("center", false, 300, 100), 100.0f);
  EXPECT_EQ(bg_pos("25%", true, 300, 100), 50.0f);
  EXPECT_EQ(bg_pos("12px", true, 300, 100), 12.0f);
  EXPECT_EQ(bg_pos("bad", true, 300, 100), 0.0f);

  // The second argument is the base for percentages and the third is the size of one em: 2 x 16 =
  // 32. A unit without a number gives no value.
  EXPECT_EQ(clip_len("2em", 80, 16), 32.0f);
  EXPECT_EQ(clip_len("50%", 80, 16), 40.0f);
  EXPECT_FALSE(clip_len("em", 80, 16));
  EXPECT_FALSE(clip_len("", 80, 16));
  EXPECT_EQ(clip_len("7", 80, 16), 7.0f);
}

TEST(GradientItems, RadialGeometryKeywords) {
  // The result holds the centre x and y, then the radii x and y, as fractions of the box's width
  // and height.
  auto g = radial_geometry("circle farthest-side at left top", 200, 100);
  EXPECT_FLOAT_EQ(g[0], 0.0f);
  EXPECT_FLOAT_EQ(g[1], 0.0f);
  EXPECT_FLOAT_EQ(g[2], 1.0f);  // max(far x 200, far y 100) / 200
  EXPECT_FLOAT_EQ(g[3], 2.0f);
  // "at top" reads top as a horizontal word: the centre stays in the middle.
  g = radial_geometry("at top", 200, 100);
  EXPECT_FLOAT_EQ(g[0], 0.5f);
  EXPECT_FLOAT_EQ(g[1], 0.5f);
  g = radial_geometry("ellipse closest-corner at 10px 10px", 200, 100);
  // The nearest sides are 10 px away on both axes, and the square root of 2 carries the ellipse
  // through the corner.
  EXPECT_FLOAT_EQ(g[2], 10.0f * 1.4142135f / 200.0f);
  g = radial_geometry("ellipse closest-side at 0 0", 200, 100);  // "0" is no keyword or unit: centre
  EXPECT_FLOAT_EQ(g[0], 0.5f);
}
