// Faces that scripts add to document.fonts (FontFace from bytes or from a src
// text) lay out and draw the page's text like the same face named by an
// @font-face rule; a face taken out again no longer does.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core_js/webio/text_codec.h"
#include "session_fixtures.h"

namespace {

using session_test::by_id;
using session_test::load;

constexpr const char* FONT_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

std::string font_base64() {
  std::ifstream in(FONT_FILE, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return bytes.empty() ? std::string() : core_js::text_codec::encode_base64(bytes);
}

const char* const SPAN = "<span id=s style='font:16px AddedFace'>Hello World iiii</span>";

float span_width(engine_shot::PageSession& page) {
  page.ensure_cache();
  const auto span = by_id(*page.session.doc.borrow(), "s");
  if (!span || !page.cache) return -1;
  const auto it = page.cache->rects.find(span->index);
  return it == page.cache->rects.end() ? -1 : it->second.width;
}

TEST(ScriptFonts, AddedFacesLayOutAndDrawTheirFamily) {
  const std::string b64 = font_base64();
  if (b64.empty()) GTEST_SKIP() << FONT_FILE << " is not installed";
  const std::string from_bytes =
      std::string(SPAN) + "<script>var b = atob('" + b64 +
      "'), u = new Uint8Array(b.length);"
      "for (var i = 0; i < b.length; i++) u[i] = b.charCodeAt(i);"
      "var face = new FontFace('AddedFace', u.buffer); document.fonts.add(face); var st = face.status;</script>";
  const std::string from_src = std::string(SPAN) +
                               "<script>var face = new FontFace('AddedFace', 'url(data:font/ttf;base64," + b64 +
                               ")'); document.fonts.add(face); face.load();</script>";
  const std::string by_rule = std::string("<style>@font-face{font-family:AddedFace;src:url(data:font/ttf;base64,") +
                              b64 + ")}</style>" + SPAN;

  // Each page is measured and drawn before the next loads (a load starts a
  // new script page on the thread, with an empty document.fonts).
  engine_shot::PageSession none = load(SPAN);
  const float none_width = span_width(none);
  const auto none_frame = none.paint();
  engine_shot::PageSession rule = load(by_rule);
  const float rule_width = span_width(rule);
  const auto want = rule.paint();
  engine_shot::PageSession src = load(from_src);
  EXPECT_EQ(src.eval_repl("face.status"), "loaded");
  const float src_width = span_width(src);
  EXPECT_TRUE(src.paint().pixels == want.pixels);
  engine_shot::PageSession bytes = load(from_bytes);
  EXPECT_EQ(bytes.eval_repl("st"), "loaded");
  const float bytes_width = span_width(bytes);
  EXPECT_TRUE(bytes.paint().pixels == want.pixels);
  EXPECT_FALSE(none_frame.pixels == want.pixels);

  // Chromium: offsetWidth 154 with the face (16 advances of 1233/2048 em).
  EXPECT_NEAR(rule_width, 154.1f, 0.5f);
  EXPECT_NEAR(src_width, 154.1f, 0.5f);
  EXPECT_NEAR(bytes_width, 154.1f, 0.5f);
  EXPECT_GT(std::abs(none_width - 154.1f), 5.0f);

  // Taken out of the set, the face no longer serves the family.
  bytes.eval_repl("document.fonts.delete(face)");
  EXPECT_FLOAT_EQ(span_width(bytes), none_width);
  EXPECT_TRUE(bytes.paint().pixels == none_frame.pixels);
}

// A page loaded later on the thread neither takes nor drops the faces of an
// earlier page.
TEST(ScriptFonts, AnEarlierPageKeepsItsFaces) {
  const std::string b64 = font_base64();
  if (b64.empty()) GTEST_SKIP() << FONT_FILE << " is not installed";
  engine_shot::PageSession added = load(std::string(SPAN) + "<script>document.fonts.add(new FontFace('AddedFace', "
                                                            "'url(data:font/ttf;base64," + b64 + ")'));</script>");
  const float added_width = span_width(added);
  engine_shot::PageSession later = load(SPAN);
  const float later_width = span_width(later);
  added.eval_repl("document.body.appendChild(document.createElement('p'))");
  EXPECT_NEAR(added_width, 154.1f, 0.5f);
  EXPECT_FLOAT_EQ(span_width(added), added_width);
  EXPECT_GT(std::abs(later_width - 154.1f), 5.0f);
}

// Canvas text in the family is drawn with the added face too.
TEST(ScriptFonts, CanvasTextUsesAddedFaces) {
  const std::string b64 = font_base64();
  if (b64.empty()) GTEST_SKIP() << FONT_FILE << " is not installed";
  const std::string draw =
      "<canvas id=c width=300 height=40></canvas><script>var x = document.getElementById('c').getContext('2d');"
      "x.font = '24px AddedFace'; x.fillText('Hello iiii', 4, 30);</script>";
  engine_shot::PageSession none = load(draw);
  const auto none_frame = none.paint();
  engine_shot::PageSession rule = load("<style>@font-face{font-family:AddedFace;src:url(data:font/ttf;base64," + b64 +
                                       ")}</style>" + draw);
  const auto want = rule.paint();
  engine_shot::PageSession added = load("<script>document.fonts.add(new FontFace('AddedFace', "
                                        "'url(data:font/ttf;base64," + b64 + ")'));</script>" + draw);
  EXPECT_TRUE(added.paint().pixels == want.pixels);
  EXPECT_FALSE(none_frame.pixels == want.pixels);
}

// A face whose bytes are no font, or a src that loads nothing, leaves the
// page as it was.
TEST(ScriptFonts, FacesThatFailChangeNothing) {
  engine_shot::PageSession none = load(SPAN);
  const float none_width = span_width(none);
  const auto none_frame = none.paint();
  engine_shot::PageSession bad = load(std::string(SPAN) +
                                      "<script>document.fonts.add(new FontFace('AddedFace', new Uint8Array(64)));"
                                      "document.fonts.add(new FontFace('AddedFace', 'url(data:font/ttf;base64,AAAA)'));"
                                      "</script>");
  EXPECT_FLOAT_EQ(span_width(bad), none_width);
  EXPECT_TRUE(bad.paint().pixels == none_frame.pixels);
}

}  // namespace
