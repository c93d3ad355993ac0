/*
 * Renders small markup strings to pixels and checks chosen pixels, frame heights, errors and the
 * state a render leaves behind. Page cases go through render_page, which supplies the embedded
 * fonts and reports a failed render; the font-failure case calls the renderer directly. Pages
 * whose pixels are probed set the body margin to 0, so a coordinate equals an offset inside the
 * boxes. Canvas registries and the console live outside the returned frame, so the tests that
 * depend on them clear them before rendering.
 */
#include "engine_shot/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core_html/parser.h"
#include "core_js/canvas/canvas_state.h"
#include "core_js/host/console.h"
#include "engine_shot/layout_hook.h"
#include "render_fixtures.h"

namespace {

using namespace render_test;

core_paint::raster::Framebuffer render_page(std::string_view html, std::string_view css = "", std::uint32_t width = 200) {
  const auto fonts = embedded_fonts();
  auto frame = engine_shot::render_with_fonts(html, css, width, fonts);
  // The check is non-fatal because gtest's ASSERT macros cannot be used in a function that returns
  // a value. The streamed error() is evaluated only when the check fails, so a successful result
  // is never asked for its error.
  EXPECT_TRUE(frame) << frame.error();
  // After a failure the caller gets a default frame and keeps running, so its own expectations
  // have to cope with one.
  return frame ? std::move(*frame) : core_paint::raster::Framebuffer{};
}

TEST(Render, HeightIsTheRoundedUpBottomPlus16Within64And20000) {
  struct Case {
    float bottom;
    std::uint32_t height;
  };
  // The bottom is rounded up, 16 is added, and the sum is clamped: 48.5 gives 49 + 16 = 65, and
  // 1000.2 gives 1001 + 16 = 1017. 48 lands exactly on the minimum of 64 and 19984 exactly on the
  // maximum of 20000. Infinity takes the maximum, while NaN, which compares false with everything,
  // must still come out as 64.
  for (const Case& c : {Case{0, 64}, Case{-50, 64}, Case{48, 64}, Case{48.5f, 65}, Case{1000.2f, 1017},
                        Case{19984, 20000}, Case{30000, 20000}, Case{std::numeric_limits<float>::infinity(), 20000},
                        Case{std::numeric_limits<float>::quiet_NaN(), 64}}) {
    EXPECT_EQ(engine_shot::render_height(c.bottom), c.height) << c.bottom;
  }
}

TEST(Render, PageHeightsOfEmptyTallAndOverlongPages) {
  struct Case {
    std::string html;
    std::uint32_t height;
  };
  // Heights follow the same rule, so a 100px box gives 116. Hidden on the x axis alone makes a
  // visible y axis compute to auto, which clips; clip on x leaves y visible, hence 2000 + 16 =
  // 2016. In the last case the body's overflow applies to the viewport instead of the body box, so
  // the 1000px child counts.
  for (const Case& c : {Case{"", 64}, Case{"<body style='margin:0'><div style='height:1000.2px'></div>", 1017},
                        Case{"<body style='margin:0'><div style='height:30000px'></div>", 20000},
                        // What overflow clips does not make the page taller (chromium's
                        // scroll heights: 100, 100, 100, 2000, 100, 100, 1000).
                        Case{"<body style='margin:0'><div style='height:100px;overflow:hidden'><div "
                             "style='height:2000px'></div></div>", 116},
                        Case{"<body style='margin:0'><div style='height:100px;overflow-x:hidden'><div "
                             "style='height:2000px'></div></div>", 116},
                        Case{"<body style='margin:0'><div style='height:100px;overflow:auto'><div "
                             "style='height:2000px'></div></div>", 116},
                        Case{"<body style='margin:0'><div style='height:100px;overflow-x:clip'><div "
                             "style='height:2000px'></div></div>", 2016},
                        Case{"<body style='margin:0'><div style='height:100px;overflow:visible clip'><div "
                             "style='height:2000px'></div></div>", 116},
                        Case{"<body style='margin:0'><div style='height:100px;overflow:hidden'><div "
                             "style='position:absolute;top:0;height:500px;width:10px'></div></div>", 116},
                        Case{"<body style='margin:0;overflow:hidden;height:100px'><div style='height:1000px'></div>",
                             1016}}) {
    const auto frame = render_page(c.html);
    EXPECT_EQ(frame.width, 200u) << c.html;
    EXPECT_EQ(frame.height, c.height) << c.html;
    // Four bytes per pixel with no row padding. Widening the width to size_t first keeps the
    // product from being computed in 32 bits.
    EXPECT_EQ(frame.pixels.size(), std::size_t{frame.width} * frame.height * 4) << c.html;
  }
}

TEST(Render, FailsOnlyWithoutAParsableFont) {
  // One font of meaningless bytes and one empty font: neither parses, so the render has nothing to
  // draw text with.
  const std::vector<std::vector<std::uint8_t>> junk{{1, 2, 3}, {}};
  const auto frame = engine_shot::render_with_fonts_opt("<p>text</p>", "", 100, junk);
  ASSERT_FALSE(frame);
  EXPECT_EQ(frame.error(), "no parsable fonts");
  // A bad entry ahead of a good one is skipped and does not fail the render.
  std::vector<std::vector<std::uint8_t>> some_junk{{1, 2, 3}, engine_shot::mono_font()};
  EXPECT_TRUE(engine_shot::render_with_fonts_opt("<p>text</p>", "", 100, some_junk));
}

TEST(Render, ExtraStyleWinsTiesWithTheDocumentsOwn) {
  const std::string html = "<style>div{background:red}</style><body style='margin:0'><div style='height:20px'></div>";
  EXPECT_EQ(pixel(render_page(html), 5, 5), RED);
  // Both rules have the same specificity, so the later one wins: the css argument has to come
  // after the page's own style element in the cascade.
  EXPECT_EQ(pixel(render_page(html, "div{background:blue}"), 5, 5), BLUE);
}

TEST(Render, OnlyDataImagesAreLoaded) {
  const std::string png = png_data_url(40, 30, BLUE);
  const auto frame = render_page("<body style='margin:0'><img src='" + png + "'><br><img src='https://example.invalid/x.png'>"
                            "<img src='relative.png'>");
  // The 40 x 30 image covers x 0 to 39 and y 0 to 29, so this is its last pixel and the next probe
  // is the first one to its right. The row at y 40 lies below the image, where the two unloaded
  // ones would be.
  EXPECT_EQ(pixel(frame, 39, 29), BLUE);
  EXPECT_EQ(pixel(frame, 40, 29), WHITE);
  EXPECT_EQ(pixel(frame, 20, 40), WHITE);
}

TEST(Render, DataSvgImagesGoThroughTheSvgPath) {
  const auto frame = render_page(
      "<body style='margin:0'><img src=\"data:image/svg+xml,<svg xmlns='http://www.w3.org/2000/svg' width='30' "
      "height='20'><rect width='30' height='20' fill='blue'/></svg>\">");
  EXPECT_EQ(pixel(frame, 15, 10), BLUE);
  EXPECT_EQ(pixel(frame, 35, 10), WHITE);
}

TEST(Render, DataBackgroundsAndMasksArePainted) {
  const std::string png = png_data_url(4, 4, RED);
  const auto frame = render_page("<body style='margin:0'><div style=\"height:20px;background-image:url('" + png +
                            "')\"></div><div style=\"height:20px;background-image:url('https://example.invalid/b.png')"
                            ";background-color:blue\"></div>");
  // The tile is only 4 x 4, so red at (10, 10) also shows that it repeats.
  EXPECT_EQ(pixel(frame, 10, 10), RED);
  // The second box spans y 20 to 39. Its remote image is not loaded, yet the background colour is
  // still painted.
  EXPECT_EQ(pixel(frame, 10, 30), BLUE);
}

// 8192 x 4096, decoded at 5/8 of each side: the page sees the declared size,
// and the pixels are stretched over it.
TEST(Render, AScaledJpegLaysOutAndTilesAtItsDeclaredSize) {
  const std::string jpeg = two_tone_jpeg_data_url(8192, 4096);
  const auto frame = render_page("<body style='margin:0'><img src='" + jpeg + "'>", "", 64);
  ASSERT_EQ(frame.height, 4096u + 16u);
  EXPECT_EQ(pixel(frame, 63, 4095), GREY);
  EXPECT_EQ(pixel(frame, 63, 4096), WHITE);
  // Shifted 3000px left, the grey half (to x = 4096) still fills the box.
  const auto shifted = render_page("<body style='margin:0'><div style=\"height:20px;background:url('" + jpeg +
                                   "') -3000px 0 no-repeat\"></div>");
  // Pixel 10 shows image column 3010 and pixel 199 column 3199, both left of 4096. At the decoded
  // width of 5120 the grey half would end at 2560 and both probes would miss it.
  EXPECT_EQ(pixel(shifted, 10, 10), GREY);
  EXPECT_EQ(pixel(shifted, 199, 19), GREY);
}

TEST(Render, InlineSvgIsPainted) {
  const auto frame = render_page("<body style='margin:0'><svg width='50' height='40'><rect width='50' height='40' "
                            "fill='red'/></svg>");
  EXPECT_EQ(pixel(frame, 25, 20), RED);
}

TEST(Render, CanvasDrawingsLeftOnTheThreadAreNotPaintedWithoutScripts) {
  const std::string html = "<body style='margin:0'><canvas width=40 height=20></canvas>";
  const auto doc = core_html::parse(html);
  std::optional<core_dom::NodeId> canvas;
  // The id found in this parse is used for the page that render_page parses again, so the test
  // relies on equal markup giving equal node ids.
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const auto* el = doc.element(core_dom::NodeId{i});
    if (el && el->tag == "canvas") canvas = core_dom::NodeId{i};
  }
  ASSERT_TRUE(canvas);
  core_js::vm::canvas_registries() = {};
  core_js::vm::canvas_ops_push(*canvas, core_layout::canvas::FillStyle{"#ff0000"});
  core_js::vm::canvas_ops_push(*canvas, core_layout::canvas::FillRect{0, 0, 40, 20});
  // A non-fatal check, so the reset below still runs on failure and the red drawing is not left
  // for later tests.
  EXPECT_NE(pixel(render_page(html), 10, 10), RED);
  core_js::vm::canvas_registries() = {};
}

TEST(Render, WebFontsLoadFromDataUrlsOnly) {
  const auto mono = engine_shot::mono_font();
  const std::string face = "data:font/ttf;base64," + core_security::sha2::base64(mono);
  const std::string body = "<body style='margin:0'><p style=\"font-family:'Page Face';font-size:40px\">iiii</p>";
  const auto fallback = render_page(body);
  const auto inline_face = render_page("<style>@font-face{font-family:'Page Face';src:url(" + face + ")}</style>" + body);
  const auto remote_face = render_page(
      "<style>@font-face{font-family:'Page Face';src:url(https://example.invalid/face.ttf)}</style>" + body);
  // Hashes stand in for comparing whole frames. The inline face must change the picture, while the
  // remote one must leave it identical to a page with no font-face rule.
  EXPECT_NE(engine_shot::fnv1a_64(inline_face.pixels), engine_shot::fnv1a_64(fallback.pixels));
  EXPECT_EQ(engine_shot::fnv1a_64(remote_face.pixels), engine_shot::fnv1a_64(fallback.pixels));
}

TEST(Render, LeavesTheLayoutInputsOfThePageOnTheThread) {
  // The width differs from the helper's default of 200, so inputs left by an earlier default
  // render would not pass.
  const auto frame = render_page("<p>x</p>", "p{color:red}", 321);
  const auto inputs = engine_shot::layout_inputs();
  ASSERT_TRUE(inputs);
  EXPECT_EQ(inputs->css, "p{color:red}");
  EXPECT_EQ(inputs->width, 321u);
}

TEST(Render, EvalAfterOnAPageWithoutScriptsRunsTwice) {
  render_test::EnvVar eval("TOLVAR_EVAL_AFTER", "typeof document");
  // Cleared first, because the expectation compares the complete list of eval lines and older ones
  // would add to it.
  core_js::vm::clear_console();
  render_page("<p>no scripts</p>");
  EXPECT_EQ(console_lines("[eval]"), (std::vector<std::string>{"[eval] object", "[eval] object"}));
}

TEST(Render, EvalAfterSeesRealGeometryTheSecondTime) {
  render_test::EnvVar eval("TOLVAR_EVAL_AFTER", "document.getElementById('box').getBoundingClientRect().height");
  core_js::vm::clear_console();
  render_page("<body style='margin:0'><div id=box style='height:33px'></div>");
  // Both evaluations must report the declared 33px, so layout geometry has to be available to the
  // first one as well.
  EXPECT_EQ(console_lines("[eval]"), (std::vector<std::string>{"[eval] 33", "[eval] 33"}));
}

}  // namespace
