#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "core_layout/canvas.h"
#include "layout_test_util.h"

using namespace core_layout::canvas;

namespace {

using Px = std::array<int, 4>;

constexpr float PI = std::numbers::pi_v<float>;

// Text calls are recorded and mark their anchor pixel in the text colour;
// a text is half its size wide per byte.
using layout_test::RecordingText;
const RecordingText::Options MARKING{.mark_anchor = true, .advance = 0.5f};

std::vector<std::uint8_t> run(const std::vector<CanvasOp>& ops, std::uint32_t w, std::uint32_t h,
                              const ImageLookup& images = {}) {
  RecordingText text(MARKING);
  return rasterize_canvas(ops, w, h, text, images);
}

Px at(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = px.data() + (static_cast<std::size_t>(y) * w + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

SharedPixels pixels(std::vector<std::uint8_t> v) { return std::make_shared<const std::vector<std::uint8_t>>(std::move(v)); }

DrawImage image_op(SharedPixels px, std::uint32_t w, std::uint32_t h, float dx, float dy, std::optional<float> dw,
                   std::optional<float> dh, float sx = 0, float sy = 0, std::optional<float> sw = {},
                   std::optional<float> sh = {}) {
  return DrawImage{std::move(px), w, h, sx, sy, sw, sh, dx, dy, dw, dh};
}

struct Probe {
  std::uint32_t x, y;
  Px want;
};

struct Golden {
  const char* name;
  std::uint32_t w, h;
  std::vector<CanvasOp> ops;
  std::vector<Probe> probes;
  std::uint64_t checksum;
};

constexpr Px RED{255, 0, 0, 255};
constexpr Px BLUE{0, 0, 255, 255};
constexpr Px BLACK{0, 0, 0, 255};
constexpr Px NONE{0, 0, 0, 0};

std::vector<Golden> goldens() {
  std::vector<Golden> g;
  g.push_back({"fill_rect_full", 10, 10,
               {FillStyle{"red"}, FillRect{0, 0, 10, 10}},
               {{0, 0, RED}, {9, 0, RED}, {0, 9, RED}, {9, 9, RED}},
               0x501e527afb7e565dull});
  g.push_back({"fill_rect_half_pixel", 10, 10,
               {FillStyle{"#f00"}, FillRect{0.5f, 0, 10, 10}},
               {{0, 0, {255, 0, 0, 128}}, {0, 9, {255, 0, 0, 128}}, {1, 0, RED}, {9, 9, RED}},
               0xc303c9d0507a0bc5ull});
  g.push_back({"global_alpha_rounds", 4, 4,
               {GlobalAlpha{0.5f}, FillStyle{"blue"}, FillRect{0, 0, 4, 4}},
               {{0, 0, {0, 0, 255, 128}}, {3, 3, {0, 0, 255, 128}}},
               0xf60e9006ea3befa5ull});
  g.push_back({"stroke_line", 10, 10,
               {MoveTo{0, 5}, LineTo{10, 5}, LineWidth{2}, Stroke{}},
               {{0, 4, BLACK}, {9, 5, BLACK}, {5, 3, NONE}, {5, 6, NONE}},
               0xf68ad814300e7345ull});
  g.push_back({"arc_fill_circle", 20, 20,
               {FillStyle{"#00ff00"}, Arc{10, 10, 8, 0, 2 * PI, false}, Fill{}},
               {{10, 10, {0, 255, 0, 255}}, {3, 10, {0, 255, 0, 255}}, {0, 0, NONE}, {17, 17, NONE}},
               0x76088e7acc3dde45ull});
  g.push_back({"translate_scale", 8, 8,
               {Translate{2, 3}, Scale{2, 2}, FillRect{0, 0, 1, 1}},
               {{2, 3, BLACK}, {3, 4, BLACK}, {4, 3, NONE}, {1, 3, NONE}, {2, 5, NONE}},
               0xe6e0bd00723a3685ull});
  g.push_back({"rotate_quarter_turn", 10, 10,
               {Rotate{PI / 2}, FillStyle{"teal"}, FillRect{0, -10, 5, 10}},
               {{5, 2, {0, 128, 128, 255}}, {0, 0, {0, 128, 128, 255}}, {9, 4, {0, 128, 128, 255}}, {5, 7, NONE}},
               0xb5f5c9100789e895ull});
  g.push_back({"save_restore_colour", 2, 2,
               {FillStyle{"red"}, Save{}, FillStyle{"blue"}, Restore{}, Restore{}, FillRect{0, 0, 2, 2}},
               {{0, 0, RED}, {1, 1, RED}},
               0xbcc941082279871dull});
  g.push_back({"close_path_strokes_closing_edge", 10, 10,
               {MoveTo{1, 1}, LineTo{9, 1}, LineTo{9, 9}, ClosePath{}, Stroke{}},
               {{5, 5, {0, 0, 0, 233}}, {3, 3, {0, 0, 0, 233}}, {2, 7, NONE}},
               0xd574f456de8a7d18ull});
  g.push_back({"rect_stroke_closing_edge", 10, 10,
               {AddRect{2, 2, 6, 6}, Stroke{}},
               {{1, 5, {0, 0, 0, 128}}, {2, 5, {0, 0, 0, 128}}, {5, 1, {0, 0, 0, 128}}, {5, 5, NONE}},
               0xe6e5b0fbaecb7445ull});
  g.push_back({"clear_rect", 10, 10,
               {FillStyle{"red"}, FillRect{0, 0, 10, 10}, ClearRect{2, 2, 3, 3}},
               {{2, 2, NONE}, {4, 4, NONE}, {5, 5, RED}, {1, 1, RED}},
               0x53b924d7b07cf0cfull});
  // clearRect under a rotation clears the rotated square (a diamond), not its box.
  g.push_back({"clear_rect_rotated_square", 20, 20,
               {FillStyle{"red"}, FillRect{0, 0, 20, 20}, Translate{10, 10}, Rotate{PI / 4}, ClearRect{-2, -2, 4, 4}},
               {{9, 9, NONE}, {10, 10, NONE}, {7, 7, RED}, {12, 12, RED}, {6, 6, RED}},
               0x5bfd5b6ae2eed105ull});
  g.push_back({"draw_image_1x1_to_4x4", 4, 4,
               {image_op(pixels({0, 0, 255, 255}), 1, 1, 0, 0, 4, 4)},
               {{0, 0, BLUE}, {3, 0, BLUE}, {0, 3, BLUE}, {3, 3, BLUE}},
               0x10e65762d0e55085ull});
  // A source rectangle reaching past the image draws only the part on the image.
  g.push_back({"draw_image_source_clipped_to_image", 4, 2,
               {image_op(pixels({255, 0, 0, 255, 0, 0, 255, 255}), 2, 1, 0, 0, 4, 1, 1, 0, 4, 1),
                image_op(pixels({255, 0, 0, 255, 0, 0, 255, 255}), 2, 1, 0, 1, 4, 1, -2, 0, 2, 1)},
               {{0, 0, BLUE}, {1, 0, NONE}, {3, 0, NONE}, {0, 1, NONE}, {3, 1, NONE}},
               0x6c1c22643f89fbbbull});
  g.push_back({"quadratic_and_bezier", 20, 20,
               {LineWidth{2}, StrokeStyle{"navy"}, MoveTo{2, 16}, QuadraticCurveTo{10, 0, 18, 16}, Stroke{},
                BeginPath{}, FillStyle{"orange"}, MoveTo{2, 18}, BezierCurveTo{6, 10, 14, 10, 18, 18}, Fill{}},
               {{10, 7, {0, 0, 128, 223}}, {10, 8, {0, 0, 128, 255}}, {10, 10, NONE}, {10, 13, {255, 165, 0, 255}},
                {10, 5, NONE}},
               0x7cb1fa9c80367b21ull});
  g.push_back({"arc_anticlockwise_long_way", 10, 10,
               {Arc{5, 5, 4, 0, PI / 2, true}, Fill{}},
               {{7, 7, NONE}, {8, 8, NONE}, {2, 2, {0, 0, 0, 227}}, {7, 3, BLACK}, {2, 7, {0, 0, 0, 233}}, {7, 6, {0, 0, 0, 128}}},
               0xeae72eae500b59f3ull});
  g.push_back({"two_point_fill_then_stroke", 10, 10,
               {MoveTo{1, 5}, LineTo{9, 5}, Fill{}, Stroke{}},
               {{5, 4, {0, 0, 0, 128}}, {5, 5, {0, 0, 0, 128}}, {5, 3, NONE}},
               0xda5ecc6366a47265ull});
  g.push_back({"global_alpha_outside_0_to_1_is_ignored", 2, 2,
               {GlobalAlpha{0.5f}, image_op(pixels({255, 0, 0, 255}), 1, 1, 0, 0, 1, 1), FillStyle{"blue"},
                FillRect{1, 0, 1, 1}, GlobalAlpha{2}, image_op(pixels({0, 255, 0, 100}), 1, 1, 0, 1, 1, 1),
                FillStyle{"rgba(0, 255, 0, 0.5)"}, FillRect{1, 1, 1, 1}},
               {{0, 0, {255, 0, 0, 128}}, {1, 0, {0, 0, 255, 128}}, {0, 1, {0, 255, 0, 50}}, {1, 1, {0, 255, 0, 64}}},
               0xc431b2ae8ecba357ull});
  return g;
}

}  // namespace

TEST(CanvasReplay, GoldenPixels) {
  for (const Golden& g : goldens()) {
    SCOPED_TRACE(g.name);
    auto px = run(g.ops, g.w, g.h);
    ASSERT_EQ(px.size(), std::size_t(g.w) * g.h * 4);
    for (const Probe& p : g.probes) EXPECT_EQ(at(px, g.w, p.x, p.y), p.want) << "at " << p.x << "," << p.y;
    EXPECT_EQ(fnv1a(px), g.checksum) << std::hex << "0x" << fnv1a(px);
  }
}

TEST(CanvasReplay, SizesClamp) {
  EXPECT_EQ(run({}, 3, 2), std::vector<std::uint8_t>(3 * 2 * 4, 0));
  EXPECT_EQ(run({}, 0, 0), std::vector<std::uint8_t>(4, 0));
  EXPECT_EQ(run({FillRect{0, 0, 1, 1}}, 5000, 1).size(), 4096u * 4);
}

TEST(CanvasReplay, TextDrawnInOrderWithTheStyle) {
  RecordingText text(MARKING);
  std::vector<CanvasOp> ops{FillStyle{"rgba(255, 0, 0, 1)"},
                            GlobalAlpha{0.5f},
                            Font{"serif", 12},
                            TextAlign{"center"},
                            Translate{2, 1},
                            Scale{2, 2},
                            FillText{"hi", 1, 2},
                            StrokeStyle{"lime"},
                            StrokeText{"yo", 0, 0},
                            SetTransform{1, 0, 0, 1, 0, 0},
                            GlobalAlpha{1},
                            FillStyle{"blue"},
                            FillRect{5, 0, 5, 10},
                            SetState{StateKey::TextBaseline, 0, "top", {}},
                            FillText{"top", 0, 0}};
  auto px = rasterize_canvas(ops, 10, 10, text, {});
  ASSERT_EQ(text.calls.size(), 3u);
  const auto& c = text.calls[0];
  EXPECT_EQ(c.text, "hi");
  EXPECT_FLOAT_EQ(c.x, 4);
  EXPECT_FLOAT_EQ(c.y, 5);
  EXPECT_FLOAT_EQ(c.size, 24);
  // The renderer draws opaque glyphs; the global alpha applies when the text is composited.
  EXPECT_EQ(c.color, (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(c.align, "center");
  EXPECT_EQ(c.family, "serif");
  // strokeText paints with the stroke style.
  EXPECT_EQ(text.calls[1].text, "yo");
  EXPECT_EQ(text.calls[1].color, (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
  EXPECT_FLOAT_EQ(text.calls[1].x, 2);
  EXPECT_EQ(at(px, 10, 4, 5), (Px{255, 0, 0, 128}));
  // A later shape covers earlier text: the anchor at (2, 1) lies under nothing,
  // the one at (4, 5) too, and a text anchored inside the blue band would be hidden.
  EXPECT_EQ(at(px, 10, 2, 1), (Px{0, 255, 0, 128}));
  EXPECT_EQ(at(px, 10, 5, 5), BLUE);
  // textBaseline "top" moves the alphabetic baseline down by the ascent.
  EXPECT_FLOAT_EQ(text.calls[2].y, 9.6f);
}

TEST(CanvasReplay, LaterShapesCoverEarlierText) {
  RecordingText text(MARKING);
  auto px = rasterize_canvas({{FillText{"a", 1, 1}, FillStyle{"blue"}, FillRect{0, 0, 4, 4}}}, 4, 4, text, {});
  EXPECT_EQ(at(px, 4, 1, 1), BLUE);
}

TEST(CanvasReplay, DefaultTextState) {
  RecordingText text(MARKING);
  std::vector<CanvasOp> ops{FillText{"a", 0, 0}};
  rasterize_canvas(ops, 4, 4, text, {});
  ASSERT_EQ(text.calls.size(), 1u);
  EXPECT_EQ(text.calls[0].family, "sans-serif");
  EXPECT_EQ(text.calls[0].align, "start");
  EXPECT_FLOAT_EQ(text.calls[0].size, 10);
  EXPECT_EQ(text.calls[0].color, (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
}

TEST(CanvasReplay, ArcsAreRoundAtTheirDeviceSize) {
  // arc(0, 0, 1, 0, 2pi) under scale(40) is a circle of radius 40: a point 37
  // px out at 30 degrees is inside, one 41 px out is not.
  std::vector<CanvasOp> ops{Translate{50, 50}, Scale{40, 40}, Arc{0, 0, 1, 0, 2 * PI, false}, Fill{}};
  auto px = run(ops, 100, 100);
  const float c30 = std::cos(PI / 6) * 37, s30 = std::sin(PI / 6) * 37;
  EXPECT_EQ(at(px, 100, static_cast<std::uint32_t>(50 + c30), static_cast<std::uint32_t>(50 + s30))[3], 255);
  EXPECT_EQ(at(px, 100, 91, 50)[3], 0);
  EXPECT_EQ(at(px, 100, 88, 50)[3], 255);
  // The same circle drawn at its real radius paints the same pixels.
  std::vector<CanvasOp> big{Translate{50, 50}, Arc{0, 0, 40, 0, 2 * PI, false}, Fill{}};
  const auto bp = run(big, 100, 100);
  int differ = 0;
  for (std::size_t i = 3; i < px.size(); i += 4) differ += std::abs(px[i] - bp[i]) > 8;
  EXPECT_EQ(differ, 0);
}

TEST(CanvasReplay, StylesAndStateEdges) {
  // A gradient's string form does not parse: the colour stays.
  auto px = run({FillStyle{"red"}, FillStyle{"[object CanvasGradient]"}, Restore{}, FillRect{0, 0, 2, 2}}, 2, 2);
  EXPECT_EQ(at(px, 2, 0, 0), RED);
  // Negative line widths still give a 0.7 device pixel line.
  px = run({LineWidth{-5}, MoveTo{0, 1.2f}, LineTo{4, 1.2f}, Stroke{}}, 4, 4);
  int painted = 0;
  for (std::size_t i = 3; i < px.size(); i += 4) painted += px[i] != 0;
  EXPECT_GT(painted, 0);
  // beginPath discards the path: a later fill paints nothing.
  px = run({AddRect{0, 0, 2, 2}, BeginPath{}, Fill{}}, 2, 2);
  EXPECT_EQ(px, std::vector<std::uint8_t>(16, 0));
  // Transform multiplies on the right; setTransform replaces.
  px = run({Translate{1, 0}, Transform{1, 0, 0, 1, 1, 0}, FillRect{0, 0, 1, 1}, SetTransform{1, 0, 0, 1, 0, 1},
            FillRect{0, 0, 1, 1}},
           3, 2);
  EXPECT_EQ(at(px, 3, 2, 0), BLACK);
  EXPECT_EQ(at(px, 3, 0, 1), BLACK);
  EXPECT_EQ(at(px, 3, 0, 0), NONE);
}

TEST(CanvasReplay, ClosedContoursStrokeTheirClosingEdge) {
  // The closing edge from (9, 9) back to (1, 1) is stroked after closePath();
  // the same path left open has no diagonal.
  std::vector<CanvasOp> closed{MoveTo{1, 1}, LineTo{9, 1}, LineTo{9, 9}, ClosePath{}, Stroke{}};
  std::vector<CanvasOp> open{MoveTo{1, 1}, LineTo{9, 1}, LineTo{9, 9}, Stroke{}};
  EXPECT_GT(at(run(closed, 10, 10), 10, 5, 5)[3], 200);
  EXPECT_EQ(at(run(open, 10, 10), 10, 5, 5), NONE);
  // A subpath finished by moveTo stays open.
  std::vector<CanvasOp> moved{MoveTo{1, 1}, LineTo{9, 1}, LineTo{9, 9}, MoveTo{0, 0}, Stroke{}};
  EXPECT_EQ(at(run(moved, 10, 10), 10, 5, 5), NONE);
  // rect() gets all four sides; strokeRect always had them.
  auto r = run({AddRect{2, 2, 6, 6}, Stroke{}}, 10, 10);
  auto sr = run({StrokeRect{2, 2, 6, 6}}, 10, 10);
  EXPECT_EQ(r, sr);
}

TEST(CanvasReplay, DrawElementUsesLookup) {
  auto img = pixels({0, 255, 0, 255, 0, 0, 255, 255, 255, 0, 0, 255, 255, 255, 255, 255});
  int calls = 0;
  ImageLookup lookup = [&](std::size_t node) -> std::optional<CanvasImage> {
    ++calls;
    if (node != 7) return std::nullopt;
    return CanvasImage{2, 2, img};
  };
  std::vector<CanvasOp> ops{DrawElement{3, 0, 0, {}, {}, 0, 0, {}, {}}, DrawElement{7, 0, 0, {}, {}, 1, 1, {}, {}}};
  auto px = run(ops, 3, 3, lookup);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(at(px, 3, 0, 0), NONE);
  EXPECT_EQ(at(px, 3, 1, 1), (Px{0, 255, 0, 255}));
  EXPECT_EQ(at(px, 3, 2, 1), BLUE);
  EXPECT_EQ(at(px, 3, 1, 2), RED);
  EXPECT_EQ(at(px, 3, 2, 2), (Px{255, 255, 255, 255}));
  // No lookup at all, and an image whose pixel list is short, draw nothing.
  EXPECT_EQ(run(ops, 3, 3), std::vector<std::uint8_t>(36, 0));
  auto short_list = run({image_op(pixels({1, 2, 3}), 2, 2, 0, 0, {}, {})}, 2, 2);
  EXPECT_EQ(short_list, std::vector<std::uint8_t>(16, 0));
  // A zero-area destination draws nothing.
  EXPECT_EQ(run({image_op(img, 2, 2, 0, 0, 0, 2)}, 2, 2), std::vector<std::uint8_t>(16, 0));
}

TEST(CanvasReplay, DrawElementOfAScaledPictureWorksInNaturalUnits) {
  // A 16 x 8 picture held as 2 x 1 pixels, green then blue.
  auto img = pixels({0, 255, 0, 255, 0, 0, 255, 255});
  ImageLookup lookup = [&](std::size_t) -> std::optional<CanvasImage> { return CanvasImage{2, 1, img, 16, 8}; };
  // Drawn whole, at its natural size: green up to x = 8, blue from there
  // (nearest-pixel sampling keeps the two colours apart).
  const SetState nearest{StateKey::ImageSmoothing, 0, {}, {}};
  auto whole = run({nearest, DrawElement{1, 0, 0, {}, {}, 0, 0, {}, {}}}, 20, 10, lookup);
  EXPECT_EQ(at(whole, 20, 7, 7), (Px{0, 255, 0, 255}));
  EXPECT_EQ(at(whole, 20, 8, 0), BLUE);
  EXPECT_EQ(at(whole, 20, 15, 7), BLUE);
  EXPECT_EQ(at(whole, 20, 16, 0), NONE);
  EXPECT_EQ(at(whole, 20, 0, 8), NONE);
  // The left half by its natural source rectangle is all green; the right
  // half at its source size is 8 x 8 of blue.
  auto left = run({nearest, DrawElement{1, 0, 0, 8.0f, 8.0f, 0, 0, 4.0f, 4.0f}}, 4, 4, lookup);
  EXPECT_EQ(left, run({FillStyle{"#0f0"}, FillRect{0, 0, 4, 4}}, 4, 4));
  auto right = run({nearest, DrawElement{1, 8, 0, 8.0f, 8.0f, 0, 0, {}, {}}}, 10, 10, lookup);
  EXPECT_EQ(at(right, 10, 0, 0), BLUE);
  EXPECT_EQ(at(right, 10, 7, 7), BLUE);
  EXPECT_EQ(at(right, 10, 8, 8), NONE);
}

TEST(CanvasReplay, HostileNumbersFinish) {
  std::vector<CanvasOp> ops{Scale{NAN, 1e30f},  Arc{0, 0, INFINITY, 0, 1e30f, false}, Fill{},
                            Stroke{},           SetTransform{1e30f, 0, 0, 1e30f, -1e30f, 1e30f},
                            FillRect{0, 0, 1, 1}, ClearRect{-1e30f, -1e30f, 2e30f, 2e30f},
                            image_op(pixels({1, 2, 3, 4}), 1, 1, 0, 0, 1e30f, 1e30f),
                            LineWidth{INFINITY}, StrokeRect{0, 0, 1, 1}, BezierCurveTo{NAN, 0, 0, NAN, 1, 1},
                            QuadraticCurveTo{1, 1, INFINITY, -INFINITY}, Stroke{}, Fill{},
                            SetState{StateKey::ShadowColor, 0, "black", {}}, SetState{StateKey::ShadowBlur, 1e30f, {}, {}},
                            SetState{StateKey::ShadowOffsetX, -1e30f, {}, {}}, SetState{StateKey::LineDash, 0, {}, {1e-30f, 1e-30f}},
                            SetTransform{1, 0, 0, 1, 0, 0}, FillRect{0, 0, 4, 4}, StrokeRect{0, 0, 8, 8},
                            Ellipse{0, 0, 1e30f, 1, 0, 0, 1e30f, false}, ArcTo{0, 0, 1e30f, 1, 1e30f}, Stroke{},
                            RoundRect{0, 0, 1e30f, -1e30f, {1e30f, 1, 1, 1, 1, 1, 1, 1}}, Clip{}, Fill{}};
  auto px = run(ops, 16, 16);
  EXPECT_EQ(px.size(), 16u * 16 * 4);
}

namespace {

// A renderer whose every character is a square of the font size standing on
// the baseline and one size wide; it records the weights it is asked for.
class SquareText final : public RecordingText {
 public:
  std::vector<TextStyle> styles;
  int outlines = 0;
  SquareText() : RecordingText(MARKING) {}
  void fill_styled_text(std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                        std::string_view text, float x, float y, float size, std::array<std::uint8_t, 4> color,
                        std::string_view align, std::string_view family, TextStyle style) override {
    styles.push_back(style);
    fill_text(pixels, width, height, text, x, y, size, color, align, family);
  }
  std::optional<TextOutline> text_outline(std::string_view text, std::string_view, float size,
                                          TextStyle style) override {
    ++outlines;
    styles.push_back(style);
    TextOutline out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const float x = size * static_cast<float>(i);
      out.contours.push_back({{x, 0}, {x + size, 0}, {x + size, -size}, {x, -size}});
    }
    out.advance = size * static_cast<float>(text.size());
    return out;
  }
};

}  // namespace

// Stroked text follows the glyph outlines (a ring, its inside left clear);
// rotated text is placed by the transform from the outlines; upright filled
// text goes to the renderer's glyphs with the font's weight.
TEST(CanvasReplay, StrokedAndTurnedTextDrawTheGlyphOutlines) {
  SquareText text;
  std::vector<CanvasOp> ops{Font{"sans-serif", 10, 700, false}, StrokeStyle{"blue"}, LineWidth{2},
                            StrokeText{"a", 5, 15}};
  auto px = rasterize_canvas(ops, 20, 20, text, {});
  EXPECT_EQ(text.calls.size(), 0u);
  EXPECT_EQ(at(px, 20, 5, 10), BLUE);               // on the left edge
  EXPECT_EQ(at(px, 20, 10, 10), (Px{0, 0, 0, 0}));  // inside the ring
  EXPECT_EQ(at(px, 20, 10, 5), BLUE);               // on the top edge

  // A quarter turn: the square of "a" at (0, 0) reaches from the anchor along
  // +y (its advance) and along +x (its height above the baseline).
  SquareText turned;
  std::vector<CanvasOp> turn{Font{"serif", 6}, Translate{10, 4}, Rotate{PI / 2}, FillText{"a", 0, 0}};
  px = rasterize_canvas(turn, 20, 20, turned, {});
  EXPECT_EQ(turned.calls.size(), 0u);
  EXPECT_EQ(at(px, 20, 13, 7), BLACK);
  EXPECT_EQ(at(px, 20, 7, 7), (Px{0, 0, 0, 0}));

  SquareText upright;
  rasterize_canvas({{Font{"serif", 6, 600, true}, Scale{2, 2}, FillText{"a", 1, 8}}}, 20, 20, upright, {});
  ASSERT_EQ(upright.calls.size(), 1u);
  EXPECT_EQ(upright.outlines, 0);
  ASSERT_EQ(upright.styles.size(), 1u);
  EXPECT_EQ(upright.styles[0].weight, 600);
  EXPECT_TRUE(upright.styles[0].italic);
}
