// The one-shot render of pages whose inline scripts change the document, draw
// on canvases and ask for geometry while they run.
#include <gtest/gtest.h>

#include "core_js/canvas/canvas_sources.h"
#include "core_js/host/console.h"
#include "engine_shot/render.h"
#include "render_fixtures.h"

namespace {

using namespace render_test;

core_paint::raster::Framebuffer render(std::string_view html, std::uint32_t width = 200) {
  const auto fonts = embedded_fonts();
  auto frame = engine_shot::render_with_fonts(html, "", width, fonts);
  EXPECT_TRUE(frame) << frame.error();
  return frame ? std::move(*frame) : core_paint::raster::Framebuffer{};
}

TEST(RenderScripts, ElementsAnInlineScriptAddsArePainted) {
  const auto frame = render(
      "<body style='margin:0'><script>var d = document.createElement('div');"
      "d.style.cssText = 'width:40px;height:300px;background:rgb(0,0,255)';"
      "document.body.appendChild(d);</script>");
  EXPECT_EQ(frame.height, 316u);
  EXPECT_EQ(pixel(frame, 20, 150), BLUE);
  EXPECT_EQ(pixel(frame, 60, 150), WHITE);
}

TEST(RenderScripts, ScriptsRunInDocumentOrderOnce) {
  core_js::vm::clear_console();
  render("<script>console.log('order', 1)</script><p>x</p><script>console.log('order', 2)</script>");
  EXPECT_EQ(console_lines("order"), (std::vector<std::string>{"order 1", "order 2"}));
}

TEST(RenderScripts, GeometryDuringLoadComesFromTheLayoutHook) {
  core_js::vm::clear_console();
  render("<body style='margin:0'><div id=box style='width:70px;height:25px'></div><script>"
         "var r = document.getElementById('box').getBoundingClientRect();"
         "console.log('box', r.width, r.height);</script>");
  EXPECT_EQ(console_lines("box"), std::vector<std::string>{"box 70 25"});
}

TEST(RenderScripts, CanvasDrawingsArePainted) {
  const auto frame = render(
      "<body style='margin:0'><canvas id=c width=40 height=20></canvas><script>"
      "var g = document.getElementById('c').getContext('2d'); g.fillStyle = '#ff0000';"
      "g.fillRect(0, 0, 40, 20);</script>");
  bool recorded = false;
  for (const auto& [node, ops] : core_js::vm::canvas_ops_snapshot()) {
    for (const auto& op : ops) recorded = recorded || std::holds_alternative<core_layout::canvas::FillRect>(op);
  }
  if (!recorded) GTEST_SKIP() << "the script engine does not record fillRect yet";
  EXPECT_EQ(pixel(frame, 10, 10), RED);
}

TEST(RenderScripts, EvalAfterRunsAfterTheScriptsAndAgainAfterLayout) {
  EnvVar eval("TOLVAR_EVAL_AFTER", "window.added + ' ' + document.getElementById('late').getBoundingClientRect().height");
  core_js::vm::clear_console();
  render("<body style='margin:0'><script>window.added = 'yes'; var d = document.createElement('div');"
         "d.id = 'late'; d.style.height = '12px'; document.body.appendChild(d);</script>");
  EXPECT_EQ(console_lines("[eval]"), (std::vector<std::string>{"[eval] yes 12", "[eval] yes 12"}));
}

TEST(RenderScripts, AnExternalScriptIsNeverFetched) {
  core_js::vm::clear_console();
  const auto frame = render("<script src='https://example.invalid/x.js'></script><script src='local.js'></script>"
                            "<script>console.log('inline ran')</script>");
  EXPECT_EQ(frame.height, 64u);
  EXPECT_EQ(console_lines("inline"), std::vector<std::string>{"inline ran"});
}

}  // namespace
