/*
 * Renders small SVG documents and checks the pixels, the image sizes and the recorded text calls
 * that come out. The golden table pairs file names with probes and a checksum; the parameterised
 * test loads each file through render_file, compares the probed pixels and then hashes the whole
 * buffer. The other tests write their markup inline and use render, or parse it and call rasterize
 * or rasterize_with_text, the latter with a RecordingText that collects the calls. Many probes sit
 * on both sides of an edge, so that a shift by one pixel fails.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core_layout/canvas.h"
#include "layout_test_util.h"
#include "svg_files_util.h"

using namespace core_layout::svg;
using namespace svg_test;

namespace {

// One expected pixel, in output pixels from the top left. The colour has straight alpha:
// half-transparent red is 255, 0, 0, 127 and not 127, 0, 0, 127.
struct Probe {
  std::uint32_t x, y;
  Px want;
};

// A file name without its extension, which also becomes the test name, so it must be unique and
// hold only letters, digits and underscores. The probes say where a picture went wrong; the
// checksum notices a change in any other pixel.
struct Golden {
  const char* file;
  std::vector<Probe> probes;
  std::uint64_t checksum;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Golden.
// Without it a failing parameter is printed as raw bytes.
void PrintTo(const Golden& g, std::ostream* os) { *os << g.file; }

// An untouched pixel: colour and alpha are both zero, so a transparent pixel that kept some colour
// would not match.
constexpr Px NONE{0, 0, 0, 0};
constexpr Px SVG_RED{255, 0, 0, 255};
constexpr Px SVG_BLUE{0, 0, 255, 255};
constexpr Px BLACK{0, 0, 0, 255};
constexpr Px PURPLE{128, 0, 128, 255};

const std::vector<Golden>& goldens() {
  // Built on the first call and kept, so the returned reference stays valid. In rect_basic the
  // probes at x 23 and x 24 pin the right edge between these two columns. The two star rows share
  // their probe points and differ only at the centre (20, 20), which evenodd leaves empty and
  // nonzero fills.
  static const std::vector<Golden> g = {
      {"rect_basic", {{10, 10, SVG_RED}, {23, 15, SVG_RED}, {2, 2, NONE}, {24, 10, NONE}, {10, 16, NONE}}, 0x5a4078727162fe45ull},
      {"viewbox_meet", {{15, 16, NONE}, {16, 16, SVG_BLUE}, {47, 0, SVG_BLUE}, {48, 0, NONE}, {30, 16, {255, 255, 0, 255}}}, 0x5efd9b08a6977925ull},
      {"circle_fill", {{16, 16, {0, 128, 0, 255}}, {16, 5, {0, 128, 0, 255}}, {1, 1, NONE}}, 0xab283d849e118285ull},
      {"ellipse_stroke", {{20, 12, {255, 255, 0, 255}}, {20, 4, {0, 0, 128, 255}}, {0, 0, NONE}}, 0xa74a6e1b61db8fa5ull},
      {"rounded_rect", {{16, 16, {0, 128, 128, 255}}, {16, 2, {0, 128, 128, 255}}, {2, 2, NONE}}, 0x6cac341db9fec2c5ull},
      {"star_evenodd", {{20, 20, NONE}, {20, 6, PURPLE}, {0, 39, NONE}}, 0x2003f120372b2e15ull},
      {"star_nonzero", {{20, 20, PURPLE}, {20, 6, PURPLE}, {0, 39, NONE}}, 0xb189f1fabf432905ull},
      {"path_hole", {{5, 5, {128, 0, 0, 255}}, {16, 16, NONE}, {26, 26, {128, 0, 0, 255}}}, 0x9d4e4f5e44207f25ull},
      {"line_stroke", {{8, 15, BLACK}, {8, 13, NONE}, {10, 10, SVG_RED}, {20, 4, NONE}}, 0x1c77cc008cfe7641ull},
      {"polyline_open", {{16, 20, NONE}, {10, 16, SVG_BLUE}}, 0x59948f3bdec30f61ull},
      {"rect_outline", {{5, 16, {0, 128, 0, 255}}, {16, 16, NONE}, {0, 0, NONE}}, 0x13f86b4ede5b6da5ull},
      {"dashed_line", {{3, 8, BLACK}, {6, 8, NONE}, {7, 8, NONE}, {10, 8, BLACK}, {3, 5, NONE}}, 0x87d060dc7e956ea5ull},
      {"round_caps", {{20, 12, {255, 165, 0, 255}}, {4, 12, {255, 165, 0, 255}}, {1, 12, NONE}}, 0x92a0df9845d13975ull},
      {"group_opacity", {{5, 5, {255, 0, 0, 127}}, {25, 25, {0, 0, 255, 63}}}, 0xdb9f917c96667985ull},
      {"fill_opacity", {{16, 16, {192, 192, 192, 255}}, {2, 2, {255, 255, 255, 255}}}, 0x0ca9927d66004825ull},
      {"linear_gradient", {{0, 8, {253, 0, 2, 255}}, {63, 8, {2, 0, 253, 255}}}, 0x514c5b83902e5325ull},
      {"linear_gradient_user", {{16, 4, {255, 255, 0, 255}}, {16, 60, {0, 0, 128, 255}}}, 0xdc722e89eead3725ull},
      {"radial_gradient", {{0, 0, NONE}}, 0x4d9a6bab3335b515ull},
      {"gradient_single_stop", {{16, 16, {255, 0, 255, 255}}, {2, 2, NONE}}, 0x43abde138d426925ull},
      {"use_group", {{6, 6, SVG_RED}, {18, 8, SVG_BLUE}, {22, 22, SVG_RED}, {34, 24, SVG_BLUE}, {2, 2, NONE}}, 0x8210300933d8f8f5ull},
      {"use_symbol_viewbox", {{24, 12, BLACK}, {24, 44, NONE}, {4, 4, NONE}}, 0x2d1f6e6b61667625ull},
      {"defs_not_drawn", {{14, 14, {0, 255, 0, 255}}, {2, 2, NONE}}, 0x6be4f01744ff4125ull},
      {"nested_svg_clip", {{12, 12, SVG_RED}, {20, 20, SVG_RED}, {8, 20, NONE}, {31, 20, NONE}}, 0x275cc7e7c90de105ull},
      {"nested_svg_viewbox", {{13, 10, SVG_BLUE}, {27, 19, SVG_BLUE}, {10, 10, NONE}, {20, 21, NONE}}, 0x76a50cb74e637125ull},
      {"group_transform", {{20, 15, PURPLE}, {10, 6, NONE}}, 0x057be22f95ca8458ull},
      {"style_sheet", {{8, 8, SVG_RED}, {24, 24, SVG_BLUE}, {17, 24, BLACK}}, 0xcf01330bbaaf6ffdull},
      {"style_attribute", {{16, 16, {0, 0, 128, 255}}}, 0xbcb33e77a790c925ull},
      {"current_color", {{8, 16, {255, 165, 0, 255}}, {20, 16, {0, 128, 128, 255}}}, 0x59cda899f640e7e5ull},
      {"square_caps", {{7, 12, BLACK}, {4, 12, NONE}, {20, 9, BLACK}}, 0x19dcc487212f7405ull},
      {"arc_path", {{24, 20, {128, 0, 0, 255}}, {2, 2, NONE}}, 0xbb9f700b40610905ull},
      {"curves_path", {{24, 24, {192, 192, 192, 255}}, {24, 40, NONE}}, 0x43808e9e441c9075ull},
      {"text_label", {{10, 16, {255, 255, 255, 255}}, {30, 16, {255, 255, 255, 255}}}, 0x9c50825ef0adc325ull},
      {"use_cycle", {{5, 5, SVG_RED}, {17, 5, NONE}, {24, 24, SVG_BLUE}}, 0x4d2d0c7506efe91dull},
  };
  return g;
}

// Records text calls; draws nothing and measures every text zero wide.
using layout_test::RecordingText;

}  // namespace

// One test per file of tests/svg_files with probes, named after the file.
class SvgGolden : public ::testing::TestWithParam<Golden> {};

TEST_P(SvgGolden, ProbesAndChecksum) {
  const Golden& g = GetParam();
  Rendered r = render_file(g.file);
  // Checked first and fatally, because the probes below index into this buffer. The cast makes the
  // product a size_t before the multiplications.
  ASSERT_EQ(r.image.pixels.size(), std::size_t(r.image.width) * r.image.height * 4);
  for (const Probe& p : g.probes) EXPECT_EQ(px(r.image, p.x, p.y), p.want) << "at " << p.x << "," << p.y;
  // The hash covers the pixel bytes only, not width and height. On a mismatch the message gives
  // the actual value in hex, the notation of the table.
  EXPECT_EQ(fnv1a(r.image.pixels), g.checksum) << std::hex << "0x" << fnv1a(r.image.pixels);
}

INSTANTIATE_TEST_SUITE_P(Files, SvgGolden, ::testing::ValuesIn(goldens()),
                         [](const auto& info) { return std::string(info.param.file); });

// Sides are held to 1 through 4096: 0, -3 and NaN give 1, while 5000 and infinity give 4096. The
// fraction in 2.5 is not cut off but gives 3.
TEST(SvgRender, ImageSize) {
  const char* m = "<svg><rect width=1 height=1 /></svg>";
  auto a = render(m, 0, 0);
  EXPECT_EQ(a.width, 1u);
  EXPECT_EQ(a.height, 1u);
  auto b = render(m, 5000, 10);
  EXPECT_EQ(b.width, 4096u);
  EXPECT_EQ(b.height, 10u);
  auto c = render(m, 2.5f, -3);
  EXPECT_EQ(c.width, 3u);
  EXPECT_EQ(c.height, 1u);
  auto d = render(m, NAN, INFINITY);
  EXPECT_EQ(d.width, 1u);
  EXPECT_EQ(d.height, 4096u);
}

TEST(SvgRender, ViewBoxRules) {
  auto doc = parse(
      "<svg id=a viewBox='0 0 10'></svg><svg id=b viewBox='0 0 0 10'></svg>"
      "<svg id=c viewbox='1,2,3,4,5'></svg><svg id=d VIEWBOX='1 2 3 4'></svg>");
  // Three numbers are too few, and a width of 0 is refused, as it would leave no scale to compute.
  EXPECT_FALSE(viewbox_of(doc, by_id(doc, "a")));
  EXPECT_FALSE(viewbox_of(doc, by_id(doc, "b")));
  // Commas separate as well as spaces, and a fifth number is ignored: the height is the fourth
  // one, 4.
  auto c = viewbox_of(doc, by_id(doc, "c"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->min_x, 1);
  EXPECT_EQ(c->height, 4);
  // The case of the attribute name makes no difference after parsing.
  EXPECT_TRUE(viewbox_of(doc, by_id(doc, "d")));
  // Without a view box the user unit is one output pixel.
  auto img = render("<svg><rect x=2 y=2 width=3 height=3 fill=red /></svg>", 8, 8);
  // The rect spans 2 to 2 + 3 = 5, so pixels 2, 3 and 4 are filled and pixel 5 is the first one
  // outside.
  EXPECT_EQ(px(img, 2, 2), SVG_RED);
  EXPECT_EQ(px(img, 4, 4), SVG_RED);
  EXPECT_EQ(px(img, 5, 5), NONE);
  // A viewBox 0 0 10 10 at 100 x 50: 25 empty pixels each side.
  img = render("<svg viewBox='0 0 10 10'><rect width=10 height=10 fill=red /></svg>", 100, 50);
  // The scale is the smaller of 100 / 10 and 50 / 10, so 5. The drawing is 50 wide and starts at
  // (100 - 50) / 2 = 25, which fills columns 25 to 74.
  EXPECT_EQ(px(img, 24, 25), NONE);
  EXPECT_EQ(px(img, 25, 25), SVG_RED);
  EXPECT_EQ(px(img, 74, 49), SVG_RED);
  EXPECT_EQ(px(img, 75, 25), NONE);
}

TEST(SvgRender, UseEdges) {
  // The g's own transform plays no part; x 5 translates the children.
  auto img = render(
      "<svg><defs><g id=g transform='scale(2)'><rect width=2 height=2 fill=red /></g></defs>"
      "<use href='#g' x=5 /></svg>",
      10, 10);
  EXPECT_EQ(px(img, 5, 0), SVG_RED);
  EXPECT_EQ(px(img, 6, 1), SVG_RED);
  // The rect stays 2 wide and covers columns 5 and 6. With scale(2) applied it would be 4 wide and
  // column 7 would be red.
  EXPECT_EQ(px(img, 7, 0), NONE);
  // A use of a missing id draws nothing.
  img = render("<svg><use href='#none' /></svg>", 4, 4);
  // 4 x 4 pixels of 4 bytes, all still zero.
  EXPECT_EQ(img.pixels, std::vector<std::uint8_t>(64, 0));
}

TEST(SvgRender, UseCyclesAndAmplificationAreBounded) {
  // Mend: uses of themselves, of an ancestor, and mutual cycles through two
  // uses are refused; the rest of the drawing stays.
  auto img = render(
      "<svg><g id=a><rect width=2 height=2 fill=red /><use href='#a' x=3 /></g>"
      "<use id=u href='#u' /><g id=b><use href='#c' /></g><g id=c><use href='#b' />"
      "<rect x=6 width=2 height=2 fill=blue /></g><symbol id=s><use href='#s' /></symbol><use href='#s' /></svg>",
      10, 4);
  EXPECT_EQ(px(img, 0, 0), SVG_RED);
  // The use inside a refers to its own ancestor. Had it been followed even once, a red copy would
  // start at x 3.
  EXPECT_EQ(px(img, 3, 0), NONE);
  // The blue rect sits in c, behind the refused use of b, which shows that refusing one use does
  // not stop its siblings.
  EXPECT_EQ(px(img, 6, 0), SVG_BLUE);
  // Ten levels of ten uses each (10^10 draws unbounded) finish.
  std::string m = "<svg><defs><rect id=l0 width=1 height=1 fill=red />";
  // Each level holds ten uses of the level below, so the text grows linearly while the number of
  // draws grows tenfold per level.
  for (int i = 1; i <= 10; ++i) {
    m += "<g id=l" + std::to_string(i) + ">";
    for (int k = 0; k < 10; ++k) m += "<use href='#l" + std::to_string(i - 1) + "' />";
    m += "</g>";
  }
  m += "</defs><use href='#l10' /></svg>";
  img = render(m, 4, 4);
  // All copies land on the same pixel. The check therefore holds however many of them are drawn
  // before a limit stops the work, as long as one is.
  EXPECT_EQ(px(img, 0, 0), SVG_RED);
}

TEST(SvgRender, DeepNestingIsBounded) {
  std::string m = "<svg>";
  // The groups are left open, so the rect and the text end up inside all 5000 of them.
  for (int i = 0; i < 5000; ++i) m += "<g>";
  m += "<rect width=4 height=4 fill=red /><text>deep</text>";
  m += "</svg>";
  core_dom::Document doc = parse(m);
  RecordingText text;
  auto img = rasterize_with_text(doc, find(doc, "svg"), 0xFF000000u, &text, 4, 4);
  ASSERT_TRUE(img);
  EXPECT_EQ(px(*img, 0, 0), NONE);  // deeper than the drawing bound
  // The text pass is bounded by depth too, not just the shapes.
  EXPECT_TRUE(text.calls.empty());
  // Within the bound it is drawn.
  m = "<svg>";
  // The two halves only place the bound between 100 and 5000 levels; the exact value can change
  // without failing here.
  for (int i = 0; i < 100; ++i) m += "<g>";
  m += "<rect width=4 height=4 fill=red /></svg>";
  EXPECT_EQ(px(render(m, 4, 4), 0, 0), SVG_RED);
}

TEST(SvgRender, TextPass) {
  core_dom::Document doc = parse(
      "<svg viewBox='0 0 50 50'><defs><text x=1 y=2>in defs</text></defs>"
      "<g transform='translate(100 0)' fill=red><text x=10 y=20 font-size=8px text-anchor=middle "
      "font-family=serif> two\n words <tspan>child</tspan></text></g>"
      "<text fill='url(#nothing)'>  </text><text fill='url(#g)' text-anchor=end>grad</text>"
      "<linearGradient id=g><stop offset=0 stop-color=red /></linearGradient></svg>");
  RecordingText text;
  auto img = rasterize_with_text(doc, find(doc, "svg"), 0xFF000000u, &text, 100, 100);
  ASSERT_TRUE(img);
  // The four calls are the text in defs, the group's text, its tspan as a call of its own, and the
  // gradient text. The count is fatal because the checks below index into the list.
  ASSERT_EQ(text.calls.size(), 4u);
  EXPECT_EQ(text.calls[0].text, "in defs");
  EXPECT_FLOAT_EQ(text.calls[0].x, 2);  // scale 2 in output pixels
  EXPECT_FLOAT_EQ(text.calls[0].y, 4);
  const auto& t = text.calls[1];
  // Leading and trailing white space is dropped and the line break with its space becomes a single
  // space.
  EXPECT_EQ(t.text, "two words");
  // The view box gives 10 * 2 = 20. With the group's translate(100 0) it would be (10 + 100) * 2 =
  // 220.
  EXPECT_FLOAT_EQ(t.x, 20);  // the group's transform is not applied to text
  EXPECT_FLOAT_EQ(t.y, 40);
  EXPECT_FLOAT_EQ(t.size, 16);
  EXPECT_EQ(t.align, "center");
  EXPECT_EQ(t.family, "serif");
  // The red comes from the fill of the group, so paint is inherited even though the transform is
  // not applied.
  EXPECT_EQ(t.color, (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  // A tspan without x and y is drawn at (0, 0) in user units.
  EXPECT_EQ(text.calls[2].text, "child");
  EXPECT_FLOAT_EQ(text.calls[2].x, 0);
  // The font-size of 8px on the enclosing text does not reach the tspan, or this would be 16.
  EXPECT_FLOAT_EQ(text.calls[2].size, 32);  // 16 by default, times 2
  // White-space-only text draws nothing; a gradient fill draws black.
  EXPECT_EQ(text.calls[3].text, "grad");
  EXPECT_EQ(text.calls[3].color, (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
  EXPECT_EQ(text.calls[3].align, "right");
  // rasterize draws no text at all.
  auto plain = rasterize(doc, find(doc, "svg"), 0xFF000000u, 100, 100);
  // The recorder draws nothing, so equal buffers also show that passing a text object does not
  // disturb the pixels.
  EXPECT_EQ(plain->pixels, img->pixels);
}

TEST(SvgRender, ShapeRules) {
  // Each element lacks something it needs: a height, a positive size, a readable radius (10em does
  // not parse), an ry, points, path data, a stroke or a stroke width. None may leave a mark.
  auto a = render(
      "<svg><rect x=1 y=1 width=4 fill=red /><rect x=1 y=1 width=0 height=4 fill=red />"
      "<circle r=0 fill=red /><circle r=-1 fill=red /><circle cx=5 cy=5 r=10em fill=red />"
      "<ellipse rx=2 fill=red /><polygon fill=red /><path fill=red /><line x2=10 y2=10 />"
      "<line x2=10 y2=10 stroke=red stroke-width=0 /></svg>",
      8, 8);
  EXPECT_EQ(a.pixels, std::vector<std::uint8_t>(8 * 8 * 4, 0));
  // rx alone gives ry the same value; rx beyond half the width is reduced.
  core_dom::Document doc = parse("<svg><rect width=10 height=10 rx=50 fill=red /></svg>");
  auto img = rasterize(doc, find(doc, "svg"), 0xFF000000u, 10, 10);
  // The radius of 50 is cut to 5, which turns the square into a circle around (5, 5). Even the
  // inner corner of pixel (0, 0), at (1, 1), is about 5.66 away and so outside.
  EXPECT_EQ(px(*img, 0, 0), NONE);
  EXPECT_EQ(px(*img, 5, 5), SVG_RED);
  EXPECT_EQ(px(*img, 5, 0)[3], 255);
  // A path without Z is stroked open; with Z closed.
  auto open = render("<svg><path d='M1 1 L9 1 L9 9' fill=none stroke=red stroke-width=2 /></svg>", 10, 10);
  auto closed = render("<svg><path d='M1 1 L9 1 L9 9 Z' fill=none stroke=red stroke-width=2 /></svg>", 10, 10);
  // The closing edge from (9, 9) back to (1, 1) runs through (5, 5), and with fill none nothing
  // else can colour that pixel.
  EXPECT_EQ(px(open, 5, 5), NONE);
  EXPECT_EQ(px(closed, 5, 5), SVG_RED);
}

TEST(SvgRender, GradientPaintEdges) {
  // A radial gradient with r 0 acts as r 0.001: beyond the centre it is the
  // last stop colour; fill-opacity does not touch a gradient.
  auto img = render(
      "<svg><radialGradient id=r r=0><stop offset=0 stop-color=red /><stop offset=1 stop-color=blue />"
      "</radialGradient><rect width=8 height=8 fill='url(#r)' fill-opacity=0.1 /></svg>",
      8, 8);
  // Full alpha is the second half of this check: a fill-opacity of 0.1 applied to the gradient
  // would leave the pixel almost transparent.
  EXPECT_EQ(px(img, 1, 1), SVG_BLUE);
  // Stops red at 0 and blue at 1: the middle is about (128, 0, 128).
  img = render(
      "<svg><linearGradient id=g gradientUnits=userSpaceOnUse x2=2><stop offset=0 stop-color=red />"
      "<stop offset=1 stop-color=blue /></linearGradient><rect width=2 height=1 fill='url(#g)' /></svg>",
      2, 1);
  // Canvas pixels at u = 0.25, 0.75 (left) and 1.25, 1.75 (right), each channel
  // averaged by the box filter.
  EXPECT_EQ(px(img, 0, 0), (Px{(223 + 159) / 2, 0, (32 + 96) / 2, 255}));
  // A gradient-filled shape in a nested svg clip is clipped.
  img = render(
      "<svg><linearGradient id=g><stop stop-color=lime /></linearGradient>"
      "<svg x=2 y=2 width=2 height=2><rect x=-10 y=-10 width=50 height=50 fill='url(#g)' /></svg></svg>",
      8, 8);
  // The nested svg covers pixels 2 and 3 in both directions. The rect reaches far past it on all
  // sides, so only the clip can keep (1, 1) and (4, 4) empty.
  EXPECT_EQ(px(img, 1, 1), NONE);
  EXPECT_EQ(px(img, 2, 2), (Px{0, 255, 0, 255}));
  EXPECT_EQ(px(img, 4, 4), NONE);
}
