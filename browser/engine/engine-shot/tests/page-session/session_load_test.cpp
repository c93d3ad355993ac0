// Page sessions made from HTML text: the order of the load's first steps, the
// empty load, the thread state a load takes over (texture sources, document
// style text), the small queries and the owner-thread check.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "core_js/gl/texture_sources.h"
#include "core_js/session/session.h"
#include "core_js/host/page_state.h"
#include "session_fixtures.h"

namespace {

using engine_shot::PageSession;
using session_test::fonts;
using session_test::load;

// Three junk bytes and an empty buffer: the list has entries, yet none of them parses. This is a
// different road to the same error as the empty lists passed further down.
const std::vector<std::vector<std::uint8_t>> BAD_FONTS{{1, 2, 3}, {}};

// A 2 by 2 RGBA picture, so 2 * 2 * 4 = 16 bytes, each of them the shade, alpha included. The
// duration tests depend on the time alone; the shade just tells frames apart.
core_video::VideoImage frame(double time_ms, std::uint8_t shade) {
  return core_video::VideoImage{std::vector<std::uint8_t>(2 * 2 * 4, shade), time_ms, 2, 2};
}

TEST(SessionLoad, UnparsableFontsFailBeforeAnythingHappens) {
  session_test::TempDir dir;
  session_test::write_file(dir / "a.css", "b{color:red}");
  session_test::write_file(dir / "page.html", "<p>x</p>");
  session_test::Server server(dir.path());
  ASSERT_TRUE(server.running());
  // Marker values for the thread's page state. A load that gets past the font check replaces both,
  // so finding them untouched at the end shows that it stopped before that step.
  core_js::vm::set_document_url("http://before.test/");
  core_js::vm::set_document_css("before{}");

  // The HTML names a sheet and a web font on the server; neither is asked for.
  const std::string html = "<link rel=stylesheet href='" + server.file("a.css") +
                           "'><style>@font-face{font-family:x;src:url(" + server.file("f.ttf") +
                           ")}</style><script>document.title='ran'</script>";
  const auto from_text = PageSession::load(html, "", 300, BAD_FONTS);
  ASSERT_FALSE(from_text);
  EXPECT_EQ(from_text.error(), "no parsable fonts");
  const auto from_url = PageSession::load_url(server.file("page.html"), 300, BAD_FONTS);
  ASSERT_FALSE(from_url);
  EXPECT_EQ(from_url.error(), "no parsable fonts");
  // Both arguments are bad here. Getting the font message shows that the font list is checked
  // before the URL is parsed.
  const auto bad_url = PageSession::load_url("not a url", 300, {});
  ASSERT_FALSE(bad_url);
  EXPECT_EQ(bad_url.error(), "no parsable fonts");
  // This entry point takes fonts that are already parsed, so the failing input is an empty list
  // instead of bad bytes.
  const auto parsed_none = PageSession::load_url_parsed(server.file("page.html"), 300, engine_shot::FontList{});
  ASSERT_FALSE(parsed_none);
  EXPECT_EQ(parsed_none.error(), "no parsable fonts");

  // Zero covers the page as well as its sheet: load_url must fail before it asks for page.html.
  EXPECT_EQ(server.requests(), 0);
  EXPECT_EQ(core_js::vm::document_url(), "http://before.test/");
  EXPECT_EQ(core_js::vm::page_registries().EXTERNAL_CSS, "before{}");
}

TEST(SessionLoad, EmptyHtmlGivesABlankSession) {
  PageSession page = load("", "", 333);
  EXPECT_EQ(core_js::vm::document_url(), "about:blank");
  EXPECT_EQ(page.eval_repl("location.href"), "about:blank");
  EXPECT_FALSE(page.base_url);
  EXPECT_TRUE(page.videos.empty());
  ASSERT_TRUE(page.audio);
  EXPECT_TRUE(page.audio->empty());
  // Two channels is the value a page without sound keeps, so a reader of the count never meets
  // zero here.
  EXPECT_EQ(page.audio_channels, 2u);
  EXPECT_EQ(page.width, 333u);
  EXPECT_EQ(page.css, "");
  EXPECT_TRUE(page.sheet_hrefs.empty());
  EXPECT_TRUE(page.hover_chain.empty());
  EXPECT_TRUE(page.images.empty());
  EXPECT_FALSE(page.dirty);
  EXPECT_FALSE(page.cache);
  EXPECT_FALSE(page.tiles);
  EXPECT_EQ(page.video_duration_ms(), 0.0);
  EXPECT_FALSE(page.fonts.empty());
}

// The text is read straight after the load with no pump, so the script must have run during the
// load, with innerWidth already set to the session's width.
TEST(SessionLoad, ScriptsRunAndSeeTheViewport) {
  PageSession page = load("<div id=d></div><script>document.getElementById('d').textContent = 'w' + innerWidth</script>",
                          "", 420);
  EXPECT_EQ(page.eval_repl("document.getElementById('d').textContent"), "w420");
  EXPECT_EQ(page.eval_repl("1 + 2"), "3");
  // A failed evaluation still answers with some text; the wording is left open.
  EXPECT_NE(page.eval_repl("nosuchname"), "");
}

// A page made from text has no base URL: linked sheets, whether in the text
// or added by script, are never fetched.
TEST(SessionLoad, SyncStylesheetsNeverFetchesWithoutABase) {
  session_test::TempDir dir;
  session_test::write_file(dir / "a.css", "p{color:red}");
  session_test::Server server(dir.path());
  ASSERT_TRUE(server.running());
  PageSession page = load("<link rel=stylesheet href='" + server.file("a.css") + "'><p>x</p>", "i{}");
  // The query string gives this link an address of its own, so skipping it as a repeat of the
  // first link cannot explain a missing request. The closing 0 keeps the result a plain number.
  page.eval_repl("var l = document.createElement('link'); l.rel = 'stylesheet'; l.href = '" +
                 server.file("a.css?2") + "'; document.head.appendChild(l); 0");
  page.sync_stylesheets();
  page.pump();
  // The text given to load stays exactly as it was. A fetched sheet would have added its own text
  // and a newline.
  EXPECT_EQ(page.css, "i{}");
  EXPECT_TRUE(page.sheet_hrefs.empty());
  EXPECT_EQ(server.requests(), 0);
}

// The previous page's pictures must not stay texture sources (their node ids
// collide with the new page's), nor its style text readable by script.
TEST(SessionLoad, LoadTakesOverTextureSourcesAndDocumentStyleText) {
  // Stands for a picture of an earlier page: node id 3, one pixel, four bytes.
  core_js::vm::set_texture_image_source(3, 1, 1, {1, 2, 3, 4});
  core_js::vm::set_document_css("old{color:red}");
  // The page has a canvas, so sources may be registered, but its image has no src. Anything still
  // in the registry would be left over from before.
  PageSession page = load("<canvas></canvas><img id=i>", "b{color:blue}");
  EXPECT_TRUE(core_js::vm::texture_image_sources().empty());
  EXPECT_EQ(core_js::vm::page_registries().EXTERNAL_CSS, "b{color:blue}");

  // An empty style text must replace the old one too, not count as nothing to set. The first
  // session is still alive, so the text follows the latest load on this thread.
  PageSession second = load("<p>y</p>", "");
  EXPECT_EQ(core_js::vm::page_registries().EXTERNAL_CSS, "");
}

TEST(SessionLoad, TextureSourceRegistry) {
  core_js::vm::clear_texture_image_sources();
  core_js::vm::set_texture_image_source(7, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
  // A second picture under id 7 replaces the first, size and bytes together: three calls leave two
  // entries, and id 7 ends as 1 by 1 with 4 bytes.
  core_js::vm::set_texture_image_source(7, 1, 1, {9, 9, 9, 9});
  core_js::vm::set_texture_image_source(2, 1, 1, {0, 0, 0, 255});
  const auto& sources = core_js::vm::texture_image_sources();
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources.at(7).width, 1u);
  EXPECT_EQ(*sources.at(7).rgba, (std::vector<std::uint8_t>{9, 9, 9, 9}));
  // Per thread: another thread sees its own, empty, set.
  std::size_t other = 99;
  // The lookup has to happen inside the new thread to reach that thread's set. The start value 99
  // cannot pass for a result, and the join comes before the read of it.
  std::thread([&] { other = core_js::vm::texture_image_sources().size(); }).join();
  EXPECT_EQ(other, 0u);
  core_js::vm::clear_texture_image_sources();
  EXPECT_TRUE(core_js::vm::texture_image_sources().empty());
}

TEST(SessionLoad, VideoDurationIsTheLatestLastFrame) {
  PageSession page = load("<p>x</p>");
  page.videos.emplace_back(1, core_video::playback::VideoTimeline({}));
  EXPECT_EQ(page.video_duration_ms(), 0.0);
  page.videos.emplace_back(2, core_video::playback::VideoTimeline({frame(0, 1), frame(40, 2)}));
  page.videos.emplace_back(3, core_video::playback::VideoTimeline({frame(0, 1), frame(120.5, 2)}));
  EXPECT_EQ(page.video_duration_ms(), 120.5);
  // A last frame with a NaN time must not spoil the maximum: the answer stays 120.5 from the third
  // video.
  page.videos.emplace_back(4, core_video::playback::VideoTimeline(
                                  {frame(0, 1), frame(std::numeric_limits<double>::quiet_NaN(), 2)}));
  EXPECT_EQ(page.video_duration_ms(), 120.5);
}

// Changes one input at a time and compares the value before and after, so each field is shown to
// react by itself.
TEST(SessionLoad, PaintGenerationFollowsEpochStyleTextWidthAndDirty) {
  PageSession page = load("<div id=d>x</div>");
  const auto first = page.paint_generation();
  // Asking twice gives equal values: reading the generation does not move it.
  EXPECT_EQ(first, page.paint_generation());
  EXPECT_EQ(first.width, 400u);
  EXPECT_EQ(first.css_len, 0u);

  page.eval_repl("document.getElementById('d').textContent = 'changed'");
  const auto after_script = page.paint_generation();
  EXPECT_NE(after_script.epoch, first.epoch);

  page.css += "p{color:red}\n";  // what a newly arrived sheet does
  const auto after_sheet = page.paint_generation();
  // The appended rule is 12 characters plus the newline, so the length goes from 0 to 13.
  EXPECT_EQ(after_sheet.css_len, 13u);
  EXPECT_NE(after_sheet, after_script);

  page.resize(321, 200);
  const auto after_resize = page.paint_generation();
  EXPECT_EQ(after_resize.width, 321u);
  EXPECT_NE(after_resize.width, after_sheet.width);

  page.videos.emplace_back(1, core_video::playback::VideoTimeline({frame(0, 1)}));
  // Earlier steps may have left the flag set. Clearing it first makes the change caused by advance
  // visible.
  page.dirty = false;
  const auto before_advance = page.paint_generation();
  EXPECT_TRUE(page.advance(0));
  const auto after_advance = page.paint_generation();
  EXPECT_TRUE(after_advance.dirty);
  EXPECT_NE(after_advance, before_advance);
}

TEST(SessionLoadDeathTest, AnotherThreadAborts) {
  // This style starts the test program afresh for each death check instead of carrying on in a
  // forked copy, which matters because the checked statements start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  PageSession page = load("<p>x</p>");
  // Even a plain read is refused on a foreign thread. The abort happens in a child process, so the
  // session here survives for the second check.
  EXPECT_DEATH(
      {
        std::thread other([&] { (void)page.paint_generation(); });
        other.join();
      },
      "used from a thread other than the one that made it");
  EXPECT_DEATH(
      {
        std::thread other([&] { page.pump(); });
        other.join();
      },
      "used from a thread other than the one that made it");
}

}  // namespace
