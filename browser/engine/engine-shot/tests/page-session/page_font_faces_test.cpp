// The page's own @font-face rules as document.fonts shows them, the widths
// scripts read for text in web fonts (the same as the painted page's), and
// canvas measureText in italic faces. Expected values are headless
// Chromium's for the same pages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core_js/webio/text_codec.h"
#include "session_fixtures.h"

namespace page_font_faces_test {

using session_test::by_id;
using session_test::load;

constexpr const char* FONT_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

std::string font_base64() {
  std::ifstream in(FONT_FILE, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return bytes.empty() ? std::string() : core_js::text_codec::encode_base64(bytes);
}

std::string rules(const std::string& b64) {
  return "<style>@font-face{font-family:Used;src:url(data:font/ttf;base64," + b64 +
         ")}\n@font-face{font-family:Unused;src:url(data:font/ttf;base64," + b64 +
         ");font-weight:700;font-style:italic}\n@font-face{font-family:Broken;src:url(data:font/ttf;base64,AAAA)}"
         "</style>";
}

constexpr const char* LIST =
    "Array.from(document.fonts).map(function (f) { return f.family + '/' + f.style + '/' + f.weight + '/' + "
    "f.status; }).join(' ')";

float cached_width(engine_shot::PageSession& page, std::string_view id) {
  page.ensure_cache();
  const auto node = by_id(*page.session.doc.borrow(), id);
  if (!node || !page.cache) return -1;
  const auto it = page.cache->rects.find(node->index);
  return it == page.cache->rects.end() ? -1 : it->second.width;
}

// The rules are members from the start, unloaded until text needs them; the
// face the page's text uses is loaded once the page is laid out, and asking
// for the others loads the one that has a font and fails the one that has none.
TEST(PageFontFaces, RulesAreMembersWithTheirState) {
  const std::string b64 = font_base64();
  if (b64.empty()) GTEST_SKIP() << FONT_FILE << " is not installed";
  engine_shot::PageSession page =
      load(rules(b64) + "<span id=s style='font:16px Used'>Hello World iiii</span><script>var early = " + LIST +
           ", size = document.fonts.size;</script>");
  EXPECT_EQ(page.eval_repl("early"),
            "Used/normal/normal/unloaded Unused/italic/700/unloaded Broken/normal/normal/unloaded");
  EXPECT_EQ(page.eval_repl("size"), "3");
  page.ensure_cache();
  EXPECT_EQ(page.eval_repl(LIST), "Used/normal/normal/loaded Unused/italic/700/unloaded Broken/normal/normal/unloaded");
  EXPECT_EQ(page.eval_repl("[document.fonts.check('16px Used'), document.fonts.check('16px Unused'),"
                           " document.fonts.check('16px Broken'), document.fonts.check('16px Nope')].join()"),
            "true,false,false,true");
  page.eval_repl("var said = [];"
                 "document.fonts.load('bold italic 16px Unused').then(function (a) { said.push('unused ' + a.length + "
                 "' ' + a[0].status); });"
                 "document.fonts.load('16px Broken').then(function () { said.push('broken loaded'); },"
                 " function (e) { said.push('broken ' + e.name); });"
                 "var same = Array.from(document.fonts)[0] === Array.from(document.fonts)[0];");
  for (int i = 0; i < 5; ++i) page.pump();
  EXPECT_EQ(page.eval_repl("said.sort().join('|')"), "broken NetworkError|unused 1 loaded");
  EXPECT_EQ(page.eval_repl("same"), "true");
  EXPECT_EQ(page.eval_repl(LIST), "Used/normal/normal/loaded Unused/italic/700/loaded Broken/normal/normal/error");
  EXPECT_EQ(page.eval_repl("document.fonts.status"), "loaded");
}

// The page's own faces settle at its load event: the face its text uses
// loads, the one whose source holds no font fails, and the set's events carry
// them. Chromium, on a served page with a good and a 404 font, gives the same
// lines (its "loading" comes as the inline script's layout starts the loads;
// here reading "ready" starts the period).
TEST(PageFontFaces, LoadEventsCarryTheFacesTheTextNeeds) {
  const std::string b64 = font_base64();
  if (b64.empty()) GTEST_SKIP() << FONT_FILE << " is not installed";
  engine_shot::PageSession page = load(
      "<style>@font-face{font-family:Good;src:url(data:font/ttf;base64," + b64 +
      ")}\n@font-face{font-family:Bad;src:url(data:font/ttf;base64,AAAA)}</style>"
      "<span style='font:40px Good,monospace'>Hello wide world</span><br>"
      "<span style='font:40px Bad,monospace'>Hello wide world</span><script>var log = [], s = document.fonts;"
      "function names(e) { return '[' + e.fontfaces.map(function (f) { return f.family + ':' + f.status; }).join() + ']'; }"
      "['loading', 'loadingdone', 'loadingerror'].forEach(function (t) {"
      " s.addEventListener(t, function (e) { log.push(t + ' ' + names(e) + ' ' + s.status); }); });"
      "log.push('inline ' + s.status);"
      "s.ready.then(function () { log.push('ready ' + s.status); });"
      "addEventListener('load', function () { log.push('load ' + s.status + ' ' +"
      " Array.from(s).map(function (f) { return f.family + ':' + f.status; }).join()); });</script>");
  for (int i = 0; i < 5; ++i) page.pump();
  EXPECT_EQ(page.eval_repl("log.join('|')"),
            "inline loaded|loading [] loading|load loading Good:loaded,Bad:error|loadingdone [Good:loaded] loaded|"
            "loadingerror [Bad:error] loaded|ready loaded");
}

// A style element a script adds brings its rule into the set, and its face
// lays out the text in its family (Chromium: offsetWidth 154).
TEST(PageFontFaces, AddedStyleElementsJoin) {
  const std::string b64 = font_base64();
  if (b64.empty()) GTEST_SKIP() << FONT_FILE << " is not installed";
  engine_shot::PageSession page = load("<p>text</p>");
  EXPECT_EQ(page.eval_repl("document.fonts.size"), "0");
  page.eval_repl("var s = document.createElement('style');"
                 "s.textContent = '@font-face{font-family:Added;src:url(data:font/ttf;base64," + b64 +
                 ")}'; document.head.appendChild(s);");
  EXPECT_EQ(page.eval_repl(LIST), "Added/normal/normal/unloaded");
  page.eval_repl("var t = document.createElement('span'); t.id = 't'; t.style.font = '16px Added';"
                 "t.textContent = 'Hello World iiii'; document.body.appendChild(t);");
  EXPECT_NEAR(std::strtod(page.eval_repl("t.getBoundingClientRect().width").c_str(), nullptr), 154.1, 0.5);
  EXPECT_NEAR(cached_width(page, "t"), 154.1f, 0.5f);
  EXPECT_EQ(page.eval_repl(LIST), "Added/normal/normal/loaded");
}

// What a script reads of text in a web font is what the page lays out and
// paints: offsetWidth, getBoundingClientRect and canvas measureText.
TEST(PageFontFaces, ScriptWidthsAreThePaintedOnes) {
  const std::string b64 = font_base64();
  if (b64.empty()) GTEST_SKIP() << FONT_FILE << " is not installed";
  engine_shot::PageSession page =
      load(rules(b64) +
           "<span id=s style='font:16px Used'>Hello World iiii</span><script>"
           "var s = document.getElementById('s'), box = s.getBoundingClientRect(), off = s.offsetWidth;"
           "var c = document.createElement('canvas').getContext('2d'); c.font = '16px Used';"
           "var m = c.measureText('Hello World iiii').width;</script>");
  const float painted = cached_width(page, "s");
  // Chromium: 16 advances of 1233/2048 em.
  EXPECT_NEAR(painted, 154.1f, 0.5f);
  // offsetWidth is the width in whole pixels (Chromium: 154).
  EXPECT_EQ(std::strtod(page.eval_repl("off").c_str(), nullptr), std::floor(painted + 0.5f));
  EXPECT_NEAR(std::strtod(page.eval_repl("box.width").c_str(), nullptr), painted, 0.01);
  EXPECT_NEAR(std::strtod(page.eval_repl("m").c_str(), nullptr), 154.125, 0.01);
}

// The same for a face named by local(), and a FontFace of a local() name that
// no installed font has fails to load.
TEST(PageFontFaces, LocalFacesMeasureAsPainted) {
  if (font_base64().empty()) GTEST_SKIP() << FONT_FILE << " is not installed";
  engine_shot::PageSession page = load(
      "<style>@font-face{font-family:Loc;src:local('DejaVu Sans Mono')}</style>"
      "<span id=s style='font:16px Loc'>Hello World iiii</span><script>"
      "var w = document.getElementById('s').getBoundingClientRect().width, said = [];"
      "new FontFace('None', 'local(\"No Such Font Anywhere\")').load().catch(function (e) { said.push(e.name); });"
      "new FontFace('Mono', 'local(\"DejaVu Sans Mono\")').load().then(function (f) { said.push(f.status); });"
      "</script>");
  for (int i = 0; i < 5; ++i) page.pump();
  EXPECT_NEAR(cached_width(page, "s"), 154.1f, 0.5f);
  EXPECT_NEAR(std::strtod(page.eval_repl("w").c_str(), nullptr), cached_width(page, "s"), 0.01);
  EXPECT_EQ(page.eval_repl("said.sort().join()"), "NetworkError,loaded");
}

// measureText of italic and oblique fonts measures the italic face.
TEST(PageFontFaces, MeasureTextMeasuresItalicFaces) {
  auto page = engine_shot::PageSession::load(
      "<script>var c = document.createElement('canvas').getContext('2d');"
      "function m(font, text) { c.font = font; var r = c.measureText(text);"
      " return [r.width, r.actualBoundingBoxLeft, r.actualBoundingBoxRight, r.actualBoundingBoxAscent,"
      " r.actualBoundingBoxDescent].map(function (v) { return Math.round(v * 1000) / 1000; }).join(' '); }</script>",
      "", 400, engine_shot::system_fonts::generic_chain());
  ASSERT_TRUE(page.has_value());
  struct Case {
    const char* font;
    const char* text;
    double width;
    double left, right, ascent, descent;
  };
  // Chromium's answers with Debian's Liberation fonts.
  const Case cases[] = {
      {"16px serif", "Hello World", 79.141, 0, 79.141, 12, 0},
      {"italic 16px serif", "Hello World", 78.078, 1, 79.078, 12, 0},
      {"oblique 16px serif", "Hello World", 78.078, 1, 79.078, 12, 0},
      {"bold italic 16px serif", "Hello World", 80.148, 1, 81.148, 12, 0},
      {"italic 16px serif", "fij", 13.336, 0, 13.891, 12, 4},
      {"italic 20px sans-serif", "Hello World", 103.359, 0, 104.236, 15, 0},
  };
  for (const Case& c : cases) {
    const std::string got = page->eval_repl(std::string("m('") + c.font + "', '" + c.text + "')");
    double v[5] = {};
    std::sscanf(got.c_str(), "%lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4]);
    const std::string what = std::string(c.font) + " " + c.text + ": " + got;
    EXPECT_NEAR(v[0], c.width, 0.01) << what;
    EXPECT_NEAR(v[1], c.left, 1.0) << what;
    EXPECT_NEAR(v[2], c.right, 1.0) << what;
    EXPECT_NEAR(v[3], c.ascent, 1.0) << what;
    EXPECT_NEAR(v[4], c.descent, 1.0) << what;
  }
}

}  // namespace page_font_faces_test
