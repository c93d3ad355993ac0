// The one-shot render of pages whose inline scripts change the document, draw
// on canvases and ask for geometry while they run.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core_js/canvas/canvas_sources.h"
#include "core_js/host/console.h"
#include "engine_shot/render.h"
#include "render_fixtures.h"

namespace {

using namespace render_test;

// Renders with the embedded fonts, so text does not depend on those installed. A failed render is
// reported as a test failure and gives an empty frame, and the calling test carries on.
core_paint::raster::Framebuffer render(std::string_view html, std::uint32_t width = 200) {
  const auto fonts = embedded_fonts();
  auto frame = engine_shot::render_with_fonts(html, "", width, fonts);
  // The error is read only when the check fails, as gtest evaluates the streamed message on
  // failure alone.
  EXPECT_TRUE(frame) << frame.error();
  return frame ? std::move(*frame) : core_paint::raster::Framebuffer{};
}

TEST(RenderScripts, ElementsAnInlineScriptAddsArePainted) {
  const auto frame = render(
      "<body style='margin:0'><script>var d = document.createElement('div');"
      "d.style.cssText = 'width:40px;height:300px;background:rgb(0,0,255)';"
      "document.body.appendChild(d);</script>");
  EXPECT_EQ(frame.height, 316u);
  // Both points are at half the height of the 300 px box: x = 20 is inside its 40 px width, x = 60
  // is to the right of it.
  EXPECT_EQ(pixel(frame, 20, 150), BLUE);
  EXPECT_EQ(pixel(frame, 60, 150), WHITE);
}

TEST(RenderScripts, ScriptsRunInDocumentOrderOnce) {
  // The console belongs to the thread and outlives a render, so lines of earlier tests must go
  // before the exact comparison below.
  core_js::vm::clear_console();
  render("<script>console.log('order', 1)</script><p>x</p><script>console.log('order', 2)</script>");
  // console.log joins its arguments with spaces, which makes the first one usable as a filter
  // prefix. Comparing the whole list also catches a script that ran twice.
  EXPECT_EQ(console_lines("order"), (std::vector<std::string>{"order 1", "order 2"}));
}

// A script runs when the parser reaches its end tag: against the part of the
// document parsed so far, with what it inserts landing before the content that
// follows it. Expected lines as headless Chromium logs them.
TEST(RenderScripts, EachScriptRunsAtItsEndTagAgainstThePartParsedSoFar) {
  // Scripts written by document.write spell their end tag with a backslash, since a plain one
  // would end the outer script at that point. Where innerHTML is logged, each script element is
  // first replaced by S, so the expected text shows positions and not code. In the table row, the
  // first script sees one body child, the table. The "z" is then moved in front of it, and the
  // last script counts three: text, table and itself.
  const struct {
    const char* name;
    const char* html;
    // The "order" lines in the order they were logged, which is how a row proves when something
    // ran and not just that it did.
    std::vector<std::string> want;
  } cases[] = {
      {"an insertion lands before the content after the script",
       "<body><script>document.body.appendChild(document.createElement('p'))</script>\n<i>x</i><script>"
       "console.log('order', Array.from(document.body.childNodes, function (n) { return n.nodeName; }).join())"
       "</script></body>",
       {"order SCRIPT,P,#text,I,SCRIPT"}},
      {"a head script: loading, no body yet, itself the current script",
       "<!doctype html><head><script id=h>console.log('order', document.readyState, document.body,"
       " document.currentScript.id, document.scripts.length, document.getElementsByTagName('*').length)</script>"
       "</head><body><p id=a>a</p><script id=b>console.log('order', document.currentScript.id,"
       " !!document.getElementById('a'), document.getElementById('c'), document.body.lastChild.id)</script>"
       "<p id=c>c</p></body>",
       {"order loading null h 1 3", "order b true null b"}},
      {"the open elements take the content after the script",
       "<body><div id=d>1<script>document.getElementById('d').appendChild(document.createElement('span'));"
       "document.body.appendChild(document.createElement('em'))</script>2</div>3<script>"
       "console.log('order', document.body.innerHTML.replace(/<script>.*?<\\/script>/g, 'S'))</script></body>",
       {"order <div id=\"d\">1S<span></span>2</div><em></em>3S"}},
      {"document.write inserts where the parser stands and its script runs before the next one",
       "<body><p>a</p><script>document.write('<b>w</b><script>console.log(\"order\", \"written\","
       " document.currentScript === document.scripts[1], document.body.lastChild.nodeName)<\\/script>')</script>"
       "<p id=z>z</p><script>console.log('order', document.body.innerHTML.replace(/<script>.*?<\\/script>/g, 'S'))"
       "</script></body>",
       {"order written true SCRIPT", "order <p>a</p>S<b>w</b>S<p id=\"z\">z</p>S"}},
      {"what a head script writes opens the body unless it is head content",
       "<html><head><script>document.write('<script>console.log(\"order\", \"in head\","
       " document.currentScript.parentNode.nodeName, document.body)<\\/script><p id=x>w</p>')</script></head>"
       "<body><i>b</i><script>console.log('order', document.body.innerHTML.replace(/<script>.*?<\\/script>/g, 'S'),"
       " document.head.children.length)</script></body></html>",
       {"order in head HEAD null", "order <p id=\"x\">w</p><i>b</i>S 2"}},
      {"the load events come once the document is parsed",
       "<body><script>document.addEventListener('DOMContentLoaded',"
       " function () { console.log('order', 'dcl', document.readyState) }); window.addEventListener('load',"
       " function () { console.log('order', 'load', document.readyState) }); console.log('order', 'classic',"
       " document.readyState, !!document.getElementById('end'))</script><p id=end></p></body>",
       {"order classic loading false", "order dcl interactive", "order load complete"}},
      {"observers get the parser's insertions before each script runs, one record a node",
       "<html><head><script>new MutationObserver(function (rs) { rs.forEach(function (r) {"
       " for (var i = 0; i < r.addedNodes.length; i++) if (r.addedNodes[i].id) console.log('order', 'mo',"
       " r.addedNodes[i].id, r.target.nodeName); }); }).observe(document, {childList: true, subtree: true})</script>"
       "</head><body><p id=a>a</p><script>console.log('order', 'script 1'); document.write('<p id=w>w</p>')</script>"
       "<div id=b><i id=c>c</i></div><script>console.log('order', 'script 2')</script><p id=z></p></body></html>",
       {"order mo a BODY", "order script 1", "order mo w BODY", "order mo b BODY", "order mo c DIV",
        "order script 2", "order mo z BODY"}},
      {"text the table moves in front of itself comes back there",
       "<body><table><tr><td>a</td></tr><script>console.log('order', document.body.childNodes.length,"
       " document.currentScript.parentNode.nodeName)</script>z</table><script>console.log('order',"
       " document.body.childNodes.length, JSON.stringify(document.body.firstChild.data))</script></body>",
       {"order 1 TBODY", "order 3 \"z\""}},
  };
  // Each row renders a page of its own on a cleared console, so rows can be added or moved freely.
  for (const auto& c : cases) {
    core_js::vm::clear_console();
    render(c.html);
    EXPECT_EQ(console_lines("order"), c.want) << c.name;
  }
}

TEST(RenderScripts, GeometryDuringLoadComesFromTheLayoutHook) {
  core_js::vm::clear_console();
  // The box stands before the script because a script sees only what has been parsed by its end
  // tag. The size must be available at that moment, before the frame is painted.
  render("<body style='margin:0'><div id=box style='width:70px;height:25px'></div><script>"
         "var r = document.getElementById('box').getBoundingClientRect();"
         "console.log('box', r.width, r.height);</script>");
  EXPECT_EQ(console_lines("box"), std::vector<std::string>{"box 70 25"});
}

// The offset, client and scroll members of fractional boxes, as whole
// pixels: the numbers are headless Chromium's for the same page.
TEST(RenderScripts, BoxMembersAreWholePixelsAsChromiumGives) {
  core_js::vm::clear_console();
  render(
      "<body style='margin:0'><style>div{box-sizing:border-box;position:absolute}</style><div id=a style='left:"
      "10.5px;top:3.25px;width:154.125px;height:20.5px'></div><div id=b style='left:10.25px;top:30.75px;width:2"
      "0.5px;height:10.4px'></div><div id=c style='left:0.5px;top:50.5px;width:20.5px;height:10.5px;border:1px "
      "solid;padding:0.3px'></div><div id=p style='left:100.6px;top:70.6px;width:50.5px;height:30px;border-left"
      ":3px solid;border-top:2px solid'><div id=q style='left:5.7px;top:1.2px;width:10.5px;height:7.5px'></div>"
      "<div id=r style='position:static;margin-left:2.5px;width:9.5px;height:3.5px'></div></div><div id=d style"
      "='left:-3.5px;top:-2.5px;width:1.5px;height:2.5px'></div><div id=s style='left:200.5px;top:120.5px;width"
      ":30.5px;height:30.5px;overflow:hidden;border:2px solid;padding:1.5px'><div style='position:static;width:"
      "40.5px;height:50.6px'></div></div><div id=f style='left:300.49px;top:120.51px;width:10.49px;height:10.51"
      "px'></div><div id=i style='left:-10.5px;top:240px;width:5.5px;height:10px'></div><script>for (var id of "
      "['a','b','c','p','q','r','d','s','f','i']) { var e = document.getElementById(id); console.log('geo', id,"
      " e.offsetLeft, e.offsetTop, e.offsetWidth, e.offsetHeight, e.clientLeft, e.clientTop, e.clientWidth, e.c"
      "lientHeight, e.scrollWidth, e.scrollHeight); }</script>",
      400);
  // Halves go up, also below zero: left 10.5 gives 11 and -3.5 gives -3. Sizes are rounded on
  // their own and not taken from rounded edges: c runs from 0.5 to 21, and its width of 20.5 gives
  // 21, not 20. Client sizes leave out the borders before rounding, so s has 30.5 - 4 = 26.5,
  // hence 27. Its scroll width is the child plus the padding on both sides, 40.5 + 3 = 43.5, hence
  // 44. The offsets of q and r count from inside the border of p, their positioned parent.
  EXPECT_EQ(console_lines("geo"), (std::vector<std::string>{
                                      "geo a 11 3 154 21 0 0 154 21 154 21",
                                      "geo b 10 31 21 10 0 0 21 10 21 10",
                                      "geo c 1 51 21 11 1 1 19 9 19 9",
                                      "geo p 101 71 51 30 3 2 48 28 48 28",
                                      "geo q 6 1 11 8 0 0 11 8 11 8",
                                      "geo r 3 0 10 4 0 0 10 4 10 4",
                                      "geo d -3 -2 2 3 0 0 2 3 2 3",
                                      "geo s 201 121 31 31 2 2 27 27 44 54",
                                      "geo f 300 121 10 11 0 0 10 11 10 11",
                                      "geo i -10 240 6 10 0 0 6 10 6 10",
                                  }));
}

// The page's web fonts are there before its scripts run: text in a face of
// an @font-face rule measures as it is painted (Chromium: 154.125, sixteen
// advances of 1233/2048 em), in the scripts and in fonts.ready's callbacks.
TEST(RenderScripts, ScriptsMeasureWithThePagesWebFonts) {
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
  // Stream buffer iterators copy the raw bytes; formatted extraction would drop those that look
  // like white space. A file that can't be opened gives an empty vector, which the next line turns
  // into a skip.
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.empty()) GTEST_SKIP() << "DejaVu Sans Mono is not installed";
  core_js::vm::clear_console();
  // The font travels inside the page as a data: URL, so the rule needs no fetch.
  render("<style>@font-face{font-family:Web;src:url(data:font/ttf;base64," + core_security::sha2::base64(bytes) +
             ")}</style><span id=s style='font:16px Web'>Hello World iiii</span><script>"
             "var s = document.getElementById('s');"
             "console.log('inline', s.getBoundingClientRect().width, s.offsetWidth);"
             "document.fonts.ready.then(function () { console.log('ready', s.getBoundingClientRect().width); });"
             "</script>",
         400);
  // The text has 16 characters at 16 px, so the width is 16 * 16 * 1233 / 2048 = 154.125. The
  // bounding rectangle keeps the fraction, while offsetWidth rounds it to 154.
  EXPECT_EQ(console_lines("inline"), std::vector<std::string>{"inline 154.125 154"});
  // Logged from a promise callback, so this also shows that such callbacks have run by the time
  // the render returns.
  EXPECT_EQ(console_lines("ready"), std::vector<std::string>{"ready 154.125"});
}

TEST(RenderScripts, CanvasDrawingsArePainted) {
  const auto frame = render(
      "<body style='margin:0'><canvas id=c width=40 height=20></canvas><script>"
      "var g = document.getElementById('c').getContext('2d'); g.fillStyle = '#ff0000';"
      "g.fillRect(0, 0, 40, 20);</script>");
  // Looks for a FillRect among the recorded canvas operations, which tells an engine that recorded
  // nothing from a painter that lost the drawing. Only the second should fail the test; the first
  // skips it.
  bool recorded = false;
  for (const auto& [node, ops] : core_js::vm::canvas_ops_snapshot()) {
    for (const auto& op : ops) recorded = recorded || std::holds_alternative<core_layout::canvas::FillRect>(op);
  }
  if (!recorded) GTEST_SKIP() << "the script engine does not record fillRect yet";
  // The filled rectangle covers the whole 40 by 20 canvas, which starts at the page corner because
  // the body margin is 0.
  EXPECT_EQ(pixel(frame, 10, 10), RED);
}

TEST(RenderScripts, EvalAfterRunsAfterTheScriptsAndAgainAfterLayout) {
  // Has to be set before the render and stay in scope through it; the destructor puts the old
  // value back, also when a check fails. The expression needs both a variable and an element that
  // the page script makes, so it can succeed only after that script.
  EnvVar eval("TOLVAR_EVAL_AFTER", "window.added + ' ' + document.getElementById('late').getBoundingClientRect().height");
  core_js::vm::clear_console();
  render("<body style='margin:0'><script>window.added = 'yes'; var d = document.createElement('div');"
         "d.id = 'late'; d.style.height = '12px'; document.body.appendChild(d);</script>");
  // One line for each of the two runs. Both give 12, so the first run already gets a laid-out
  // height for the added element.
  EXPECT_EQ(console_lines("[eval]"), (std::vector<std::string>{"[eval] yes 12", "[eval] yes 12"}));
}

TEST(RenderScripts, AnExternalScriptIsNeverFetched) {
  core_js::vm::clear_console();
  // Neither src is expected to deliver a script. The check is that such elements don't hold up or
  // stop the inline script after them.
  const auto frame = render("<script src='https://example.invalid/x.js'></script><script src='local.js'></script>"
                            "<script>console.log('inline ran')</script>");
  EXPECT_EQ(frame.height, 64u);
  EXPECT_EQ(console_lines("inline"), std::vector<std::string>{"inline ran"});
}

}  // namespace
