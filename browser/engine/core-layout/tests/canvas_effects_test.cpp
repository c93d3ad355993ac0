// Canvas replay: paints (gradients, patterns), clipping, the extra path
// shapes, stroke styles, compositing, shadows and written pixels.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core_layout/canvas.h"
#include "layout_test_util.h"

namespace canvas_effects {

using namespace core_layout::canvas;

using Px = std::array<int, 4>;
constexpr float PI = std::numbers::pi_v<float>;
constexpr Px RED{255, 0, 0, 255};
constexpr Px BLUE{0, 0, 255, 255};
constexpr Px NONE{0, 0, 0, 0};

struct Picture {
  std::uint32_t w, h;
  std::vector<std::uint8_t> px;
  Px at(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* p = px.data() + (static_cast<std::size_t>(y) * w + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
};

Picture run(const std::vector<CanvasOp>& ops, std::uint32_t w, std::uint32_t h, const ImageLookup& images = {}) {
  layout_test::RecordingText text;
  return {w, h, rasterize_canvas(ops, w, h, text, images)};
}

// Each channel within `tolerance` of the wanted value.
::testing::AssertionResult near(const Px& got, const Px& want, int tolerance = 3) {
  for (int i = 0; i < 4; ++i)
    if (std::abs(got[i] - want[i]) > tolerance)
      return ::testing::AssertionFailure() << "got {" << got[0] << ", " << got[1] << ", " << got[2] << ", " << got[3]
                                           << "} want {" << want[0] << ", " << want[1] << ", " << want[2] << ", "
                                           << want[3] << "}";
  return ::testing::AssertionSuccess();
}

SharedPaint gradient(Paint::Kind kind, std::array<float, 6> geometry, std::vector<ColorStop> stops) {
  auto p = std::make_shared<Paint>();
  p->kind = kind;
  p->geometry = geometry;
  p->stops = std::move(stops);
  return p;
}

constexpr std::uint32_t OPAQUE_RED = 0xFF0000FFu, OPAQUE_BLUE = 0xFFFF0000u, OPAQUE_LIME = 0xFF00FF00u;

SetState state(StateKey key, std::string text) { return SetState{key, 0, std::move(text), {}}; }
SetState state(StateKey key, float number) { return SetState{key, number, {}, {}}; }


TEST(CanvasPaint, LinearRadialAndConicGradients) {
  // Red to blue left to right over 100 pixels: interpolated unpremultiplied.
  auto linear = gradient(Paint::Kind::Linear, {0, 0, 100, 0}, {{0, OPAQUE_RED}, {1, OPAQUE_BLUE}});
  Picture p = run({FillStyle{"", linear}, FillRect{0, 0, 100, 2}}, 100, 2);
  EXPECT_TRUE(near(p.at(0, 0), RED, 4));
  EXPECT_TRUE(near(p.at(99, 1), BLUE, 4));
  EXPECT_TRUE(near(p.at(49, 0), {129, 0, 126, 255}, 4));
  // The gradient lives in user space: under translate(50) the ramp starts at x = 50.
  p = run({Translate{50, 0}, FillStyle{"", linear}, FillRect{-50, 0, 100, 1}}, 100, 1);
  EXPECT_TRUE(near(p.at(10, 0), RED, 1));
  EXPECT_TRUE(near(p.at(99, 0), {129, 0, 126, 255}, 4));
  // A hard stop: two stops at one offset.
  auto hard = gradient(Paint::Kind::Linear, {0, 0, 10, 0},
                       {{0, OPAQUE_RED}, {0.5f, OPAQUE_RED}, {0.5f, OPAQUE_LIME}, {1, OPAQUE_LIME}});
  p = run({FillStyle{"", hard}, FillRect{0, 0, 10, 1}}, 10, 1);
  EXPECT_EQ(p.at(3, 0), RED);
  EXPECT_EQ(p.at(6, 0), (Px{0, 255, 0, 255}));
  // Radial: red at the centre out to blue at radius 10, padded beyond.
  auto radial = gradient(Paint::Kind::Radial, {10, 10, 0, 10, 10, 10}, {{0, OPAQUE_RED}, {1, OPAQUE_BLUE}});
  p = run({FillStyle{"", radial}, FillRect{0, 0, 20, 20}}, 20, 20);
  EXPECT_TRUE(near(p.at(10, 10), {243, 0, 12, 255}, 6));
  EXPECT_EQ(p.at(0, 0), BLUE);
  EXPECT_TRUE(near(p.at(15, 10), {115, 0, 140, 255}, 4));
  // Conic from angle 0: red to blue clockwise from the right.
  auto conic = gradient(Paint::Kind::Conic, {0, 10, 10}, {{0, OPAQUE_RED}, {1, OPAQUE_BLUE}});
  p = run({FillStyle{"", conic}, FillRect{0, 0, 20, 20}}, 20, 20);
  EXPECT_TRUE(near(p.at(19, 10), RED, 12));
  EXPECT_TRUE(near(p.at(10, 19), {191, 0, 64, 255}, 12));
  EXPECT_TRUE(near(p.at(0, 10), {128, 0, 127, 255}, 12));
  // Degenerate gradients and gradients without stops paint nothing.
  for (const SharedPaint& none :
       {gradient(Paint::Kind::Linear, {5, 5, 5, 5}, {{0, OPAQUE_RED}}), gradient(Paint::Kind::Linear, {0, 0, 9, 0}, {}),
        gradient(Paint::Kind::Radial, {5, 5, 2, 5, 5, 2}, {{0, OPAQUE_RED}})})
    EXPECT_EQ(run({FillStyle{"", none}, FillRect{0, 0, 4, 4}}, 4, 4).px, std::vector<std::uint8_t>(64, 0));
  // A gradient stroke; a colour assigned later replaces the paint.
  p = run({StrokeStyle{"", linear}, LineWidth{4}, MoveTo{0, 5}, LineTo{100, 5}, Stroke{}, FillStyle{"", linear},
           FillStyle{"lime"}, FillRect{0, 0, 1, 1}},
          100, 10);
  EXPECT_TRUE(near(p.at(99, 5), BLUE, 4));
  EXPECT_EQ(p.at(0, 0), (Px{0, 255, 0, 255}));
}

TEST(CanvasPaint, PatternsRepeatAsAsked) {
  // A 2 x 2 pattern: red, blue / blue, red.
  auto px = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{
      255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255});
  auto pattern = [&](bool rx, bool ry) {
    auto p = std::make_shared<Paint>();
    p->kind = Paint::Kind::Pattern;
    p->pixels = px, p->width = 2, p->height = 2, p->repeat_x = rx, p->repeat_y = ry;
    return p;
  };
  const SetState nearest = state(StateKey::ImageSmoothing, 0.0f);
  Picture p = run({nearest, FillStyle{"", pattern(true, true)}, FillRect{0, 0, 6, 6}}, 6, 6);
  EXPECT_EQ(p.at(0, 0), RED);
  EXPECT_EQ(p.at(5, 0), BLUE);
  EXPECT_EQ(p.at(4, 4), RED);
  p = run({nearest, FillStyle{"", pattern(false, false)}, FillRect{0, 0, 6, 6}}, 6, 6);
  EXPECT_EQ(p.at(1, 1), RED);
  EXPECT_EQ(p.at(2, 0), NONE);
  EXPECT_EQ(p.at(0, 2), NONE);
  p = run({nearest, FillStyle{"", pattern(true, false)}, FillRect{0, 0, 6, 6}}, 6, 6);
  EXPECT_EQ(p.at(4, 1), BLUE);
  EXPECT_EQ(p.at(4, 3), NONE);
  p = run({nearest, FillStyle{"", pattern(false, true)}, FillRect{0, 0, 6, 6}}, 6, 6);
  EXPECT_EQ(p.at(1, 4), BLUE);
  EXPECT_EQ(p.at(3, 4), NONE);
  // A pattern of an element is looked up at replay; a missing one paints nothing.
  auto by_node = std::make_shared<Paint>();
  by_node->kind = Paint::Kind::Pattern;
  by_node->node = 4;
  ImageLookup lookup = [&](std::size_t node) -> std::optional<CanvasImage> {
    if (node != 4) return std::nullopt;
    return CanvasImage{2, 2, px};
  };
  p = run({nearest, FillStyle{"", by_node}, FillRect{0, 0, 4, 4}}, 4, 4, lookup);
  EXPECT_EQ(p.at(2, 3), BLUE);
  EXPECT_EQ(run({FillStyle{"", by_node}, FillRect{0, 0, 4, 4}}, 4, 4).px, std::vector<std::uint8_t>(64, 0));
}

TEST(CanvasPaint, ClipFollowsThePathTheRuleAndTheSavedState) {
  // clip() to a rect, then a full fill only lands inside; restore() lifts it.
  Picture p = run({Save{}, AddRect{2, 2, 4, 4}, Clip{}, FillStyle{"red"}, FillRect{0, 0, 10, 10}, Restore{},
                   BeginPath{}, FillStyle{"blue"}, FillRect{8, 8, 2, 2}},
                  10, 10);
  EXPECT_EQ(p.at(3, 3), RED);
  EXPECT_EQ(p.at(1, 1), NONE);
  EXPECT_EQ(p.at(7, 3), NONE);
  EXPECT_EQ(p.at(9, 9), BLUE);
  // Even-odd: a square inside a square leaves a hole; non-zero does not
  // when both go the same way round.
  const std::vector<CanvasOp> squares{AddRect{0, 0, 10, 10}, AddRect{3, 3, 4, 4}};
  auto clipped = [&](bool even_odd) {
    std::vector<CanvasOp> ops = squares;
    ops.push_back(Clip{even_odd});
    ops.push_back(FillRect{0, 0, 10, 10});
    return run(ops, 10, 10);
  };
  EXPECT_EQ(clipped(true).at(5, 5), NONE);
  EXPECT_EQ(clipped(true).at(1, 1)[3], 255);
  EXPECT_EQ(clipped(false).at(5, 5)[3], 255);
  // Clips intersect.
  p = run({AddRect{0, 0, 6, 10}, Clip{}, BeginPath{}, AddRect{4, 0, 6, 10}, Clip{}, FillRect{0, 0, 10, 10}}, 10, 10);
  EXPECT_EQ(p.at(3, 5), NONE);
  EXPECT_EQ(p.at(5, 5)[3], 255);
  EXPECT_EQ(p.at(7, 5), NONE);
  // Fill with the even-odd rule.
  std::vector<CanvasOp> ops = squares;
  ops.push_back(Fill{true});
  EXPECT_EQ(run(ops, 10, 10).at(5, 5), NONE);
}

TEST(CanvasPaint, ArcToEllipseRoundRectAndReset) {
  // arcTo rounds the corner of an L: the corner pixel stays empty, the
  // straight parts are drawn.
  Picture p = run({LineWidth{2}, MoveTo{0, 2}, ArcTo{18, 2, 18, 20, 8}, LineTo{18, 20}, Stroke{}}, 20, 20);
  EXPECT_EQ(p.at(17, 2), NONE);
  EXPECT_EQ(p.at(5, 2)[3], 255);
  EXPECT_EQ(p.at(18, 15)[3], 255);
  EXPECT_GT(p.at(15, 4)[3], 100);  // on the arc: centre (10, 10), radius 8
  // A wide ellipse rotated a quarter turn is tall.
  p = run({Ellipse{10, 10, 9, 3, PI / 2, 0, 2 * PI, false}, Fill{}}, 20, 20);
  EXPECT_EQ(p.at(10, 2)[3], 255);
  EXPECT_EQ(p.at(3, 10), NONE);
  EXPECT_EQ(p.at(10, 10)[3], 255);
  // roundRect: the corners are cut, the middle of each side is filled.
  p = run({RoundRect{0, 0, 20, 20, {6, 6, 6, 6, 6, 6, 6, 6}}, Fill{}}, 20, 20);
  EXPECT_EQ(p.at(0, 0), NONE);
  EXPECT_EQ(p.at(19, 19), NONE);
  EXPECT_EQ(p.at(10, 0)[3], 255);
  EXPECT_EQ(p.at(0, 10)[3], 255);
  // Radii that do not fit are scaled down together: a circle.
  p = run({RoundRect{0, 0, 20, 20, {50, 50, 50, 50, 50, 50, 50, 50}}, Fill{}}, 20, 20);
  EXPECT_LT(p.at(2, 2)[3], 8);
  EXPECT_EQ(p.at(10, 1)[3], 255);
  // reset() clears the pixels and the state.
  p = run({FillStyle{"red"}, Translate{5, 0}, FillRect{0, 0, 5, 5}, Reset{}, FillRect{0, 0, 1, 1}}, 10, 5);
  EXPECT_EQ(p.at(0, 0), (Px{0, 0, 0, 255}));
  EXPECT_EQ(p.at(6, 1), NONE);
  EXPECT_EQ(transform_after({{Translate{5, 0}, Save{}, Scale{2, 3}}}), (std::array<float, 6>{2, 0, 0, 3, 5, 0}));
  EXPECT_EQ(transform_after({{Translate{5, 0}, Save{}, Scale{2, 3}, Restore{}}}),
            (std::array<float, 6>{1, 0, 0, 1, 5, 0}));
  EXPECT_EQ(transform_after({{Rotate{NAN}, Translate{1, 2}, Reset{}}}), (std::array<float, 6>{1, 0, 0, 1, 0, 0}));
}

TEST(CanvasPaint, CapsJoinsMiterLimitAndDashes) {
  auto line = [](const char* cap) {
    return run({state(StateKey::LineCap, cap), LineWidth{4}, MoveTo{5, 5}, LineTo{15, 5}, Stroke{}}, 20, 10);
  };
  // Butt ends at the end points; square and round reach half the width beyond.
  EXPECT_EQ(line("butt").at(16, 5), NONE);
  EXPECT_EQ(line("square").at(16, 5)[3], 255);
  EXPECT_EQ(line("square").at(16, 3)[3], 255);
  EXPECT_GT(line("round").at(16, 5)[3], 200);
  EXPECT_LT(line("round").at(16, 3)[3], 128);
  // A right angle: the miter fills the outer corner square, bevel cuts it.
  auto corner = [](std::vector<CanvasOp> extra) {
    std::vector<CanvasOp> ops = std::move(extra);
    for (CanvasOp op : {CanvasOp{LineWidth{6}}, CanvasOp{MoveTo{2, 10}}, CanvasOp{LineTo{10, 10}},
                        CanvasOp{LineTo{10, 19}}, CanvasOp{Stroke{}}})
      ops.push_back(op);
    return run(ops, 20, 20);
  };
  EXPECT_EQ(corner({}).at(12, 7)[3], 255);
  EXPECT_EQ(corner({state(StateKey::LineJoin, "bevel")}).at(12, 7), NONE);
  EXPECT_LT(corner({state(StateKey::LineJoin, "round")}).at(12, 7)[3], 200);
  // The miter of a right angle is sqrt(2) long: a limit of 1.2 turns it into a bevel.
  EXPECT_EQ(corner({state(StateKey::MiterLimit, 1.2f)}).at(12, 7), NONE);
  // Dashes of 2 on, 2 off along a horizontal line; an offset of 2 swaps them.
  auto dashed = [](float offset) {
    return run({SetState{StateKey::LineDash, 0, {}, {2, 2}}, state(StateKey::LineDashOffset, offset), LineWidth{2},
                MoveTo{0, 2}, LineTo{12, 2}, Stroke{}},
               12, 4);
  };
  Picture p = dashed(0);
  EXPECT_EQ(p.at(0, 2)[3], 255);
  EXPECT_EQ(p.at(2, 2), NONE);
  EXPECT_EQ(p.at(4, 2)[3], 255);
  p = dashed(2);
  EXPECT_EQ(p.at(0, 2), NONE);
  EXPECT_EQ(p.at(2, 2)[3], 255);
  // An odd list is repeated: [1, 2] acts as [1, 2, 1, 2]; a bad list is ignored.
  p = run({SetState{StateKey::LineDash, 0, {}, {3}}, SetState{StateKey::LineDash, 0, {}, {1, -1}}, LineWidth{2},
           MoveTo{0, 2}, LineTo{12, 2}, Stroke{}},
          12, 4);
  EXPECT_EQ(p.at(1, 2)[3], 255);
  EXPECT_EQ(p.at(4, 2), NONE);
  EXPECT_EQ(p.at(7, 2)[3], 255);
}

TEST(CanvasPaint, EveryCompositeOperation) {
  // Half-transparent red drawn over the left half of opaque blue: the result
  // on the overlap and on the part of the canvas the source does not cover
  // (the values headless Chromium reads back for the same drawing).
  struct Case {
    const char* op;
    Px overlap, outside;
  };
  const Case CASES[] = {
      {"source-over", {128, 0, 127, 255}, BLUE},       {"source-in", {255, 0, 0, 128}, NONE},
      {"source-out", NONE, NONE},                      {"source-atop", {128, 0, 127, 255}, BLUE},
      {"destination-over", BLUE, BLUE},                {"destination-in", {0, 0, 255, 128}, NONE},
      {"destination-out", {0, 0, 255, 127}, BLUE},     {"destination-atop", {0, 0, 255, 128}, NONE},
      {"lighter", {128, 0, 255, 255}, BLUE},           {"copy", {255, 0, 0, 128}, NONE},
      {"xor", {0, 0, 255, 127}, BLUE},                 {"clear", NONE, BLUE},
      {"multiply", {0, 0, 127, 255}, BLUE},            {"screen", {128, 0, 255, 255}, BLUE},
      {"overlay", {0, 0, 255, 255}, BLUE},             {"darken", {0, 0, 127, 255}, BLUE},
      {"lighten", {128, 0, 255, 255}, BLUE},           {"color-dodge", {0, 0, 255, 255}, BLUE},
      {"color-burn", BLUE, BLUE},          {"hard-light", {128, 0, 127, 255}, BLUE},
      {"soft-light", {0, 0, 255, 255}, BLUE},          {"difference", {128, 0, 255, 255}, BLUE},
      {"exclusion", {128, 0, 255, 255}, BLUE},         {"hue", {47, 0, 127, 255}, BLUE},
      {"saturation", BLUE, BLUE},                      {"color", {47, 0, 127, 255}, BLUE},
      {"luminosity", {27, 27, 255, 255}, BLUE},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.op);
    const Picture p = run({FillStyle{"blue"}, FillRect{0, 0, 4, 2}, state(StateKey::Composite, c.op),
                           FillStyle{"rgba(255, 0, 0, 0.5)"}, FillRect{0, 0, 2, 2}},
                          4, 2);
    EXPECT_TRUE(near(p.at(0, 0), c.overlap, 10));
    EXPECT_TRUE(near(p.at(3, 1), c.outside, 1));
  }
  // An unknown name keeps the operation.
  const Picture p = run({FillStyle{"blue"}, FillRect{0, 0, 2, 1}, state(StateKey::Composite, "copy"),
                         state(StateKey::Composite, "nonsense"), FillStyle{"red"}, FillRect{0, 0, 1, 1}},
                        2, 1);
  EXPECT_EQ(p.at(1, 0), NONE);
}

TEST(CanvasPaint, GlobalAlphaOnShapesStrokesAndImages) {
  auto img = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0, 255, 0, 255});
  const Picture p = run({GlobalAlpha{0.25f}, FillRect{0, 0, 1, 1}, LineWidth{2}, MoveTo{1, 0}, LineTo{1, 2},
                         StrokeStyle{"red"}, Stroke{}, DrawImage{img, 1, 1, 0, 0, {}, {}, 2, 0, {}, {}}},
                        3, 2);
  EXPECT_EQ(p.at(0, 1), (Px{255, 0, 0, 64}));
  EXPECT_EQ(p.at(2, 0), (Px{0, 255, 0, 64}));
}

TEST(CanvasPaint, ShadowsFollowShapesStrokesAndImages) {
  // A sharp shadow 5 pixels right and down.
  Picture p = run({state(StateKey::ShadowColor, "blue"), state(StateKey::ShadowOffsetX, 5.0f),
                   state(StateKey::ShadowOffsetY, 5.0f), FillStyle{"red"}, FillRect{0, 0, 5, 5}},
                  12, 12);
  EXPECT_EQ(p.at(2, 2), RED);
  EXPECT_EQ(p.at(7, 7), BLUE);
  EXPECT_EQ(p.at(11, 11), NONE);
  // Offsets are not transformed; the shadow lies under the shape.
  p = run({state(StateKey::ShadowColor, "blue"), state(StateKey::ShadowOffsetX, 2.0f), Scale{2, 2},
           FillStyle{"red"}, FillRect{0, 0, 2, 2}},
          8, 4);
  EXPECT_EQ(p.at(3, 1), RED);
  EXPECT_EQ(p.at(5, 1), BLUE);
  EXPECT_EQ(p.at(6, 1), NONE);
  // A blurred shadow fades out around the offset shape.
  p = run({state(StateKey::ShadowColor, "black"), state(StateKey::ShadowBlur, 6.0f),
           state(StateKey::ShadowOffsetX, 20.0f), FillStyle{"red"}, FillRect{5, 5, 10, 10}},
          40, 20);
  EXPECT_GT(p.at(30, 10)[3], 200);
  EXPECT_GT(p.at(36, 10)[3], 0);
  EXPECT_LT(p.at(36, 10)[3], 128);
  EXPECT_LT(p.at(39, 10)[3], 40);
  // The shadow of a stroke and of an image; a transparent shadow colour draws none.
  auto img = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0, 255, 0, 255});
  p = run({state(StateKey::ShadowColor, "blue"), state(StateKey::ShadowOffsetY, 3.0f), LineWidth{2}, MoveTo{0, 1},
           LineTo{4, 1}, Stroke{}, DrawImage{img, 1, 1, 0, 0, {}, {}, 5, 0, {}, {}},
           state(StateKey::ShadowColor, "transparent"), FillRect{7, 0, 1, 1}},
          8, 5);
  EXPECT_EQ(p.at(2, 4), BLUE);
  EXPECT_EQ(p.at(5, 3), BLUE);
  EXPECT_EQ(p.at(7, 3), NONE);
}

TEST(CanvasPaint, PutImageDataWritesPixelsAsTheyAre) {
  // 2 x 2: red, half-transparent green / blue, transparent.
  auto data = std::make_shared<const std::vector<std::uint8_t>>(
      std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 9, 9, 9, 0});
  // Neither the transform, the global alpha, the clip nor the operator apply.
  Picture p = run({FillStyle{"lime"}, FillRect{0, 0, 4, 4}, Translate{1, 1}, GlobalAlpha{0.5f},
                   state(StateKey::Composite, "xor"), AddRect{0, 0, 1, 1}, Clip{},
                   PutImageData{data, 2, 2, 1, 1, 0, 0, 2, 2}},
                  4, 4);
  EXPECT_EQ(p.at(1, 1), RED);
  EXPECT_EQ(p.at(2, 1), (Px{0, 255, 0, 128}));
  EXPECT_EQ(p.at(1, 2), BLUE);
  EXPECT_EQ(p.at(2, 2), NONE);
  EXPECT_EQ(p.at(0, 0), (Px{0, 255, 0, 255}));
  // The dirty rectangle (negative sizes count from the other side) limits the write.
  p = run({PutImageData{data, 2, 2, 0, 0, 1, 1, -1, -1}}, 2, 2);
  EXPECT_EQ(p.at(0, 0), RED);
  EXPECT_EQ(p.at(1, 0), NONE);
  EXPECT_EQ(p.at(0, 1), NONE);
  p = run({PutImageData{data, 2, 2, 0, 0, 1, 0, 1, 1}}, 2, 2);
  EXPECT_EQ(p.at(1, 0), (Px{0, 255, 0, 128}));
  EXPECT_EQ(p.at(0, 0), NONE);
  // A write past the edges keeps to the canvas.
  p = run({PutImageData{data, 2, 2, -1, 1, 0, 0, 2, 2}}, 2, 2);
  EXPECT_EQ(p.at(0, 1), (Px{0, 255, 0, 128}));
  EXPECT_EQ(p.at(0, 0), NONE);
}

}  // namespace canvas_effects
