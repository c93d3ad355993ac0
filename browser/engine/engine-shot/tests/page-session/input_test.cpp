// Input to a page session: clicks with and without a base URL, form values,
// keys, scrolling, resizing, script work and the media playhead.
#include <gtest/gtest.h>

#include "core_js/session/session.h"
#include "core_js/host/page_state.h"
#include "session_fixtures.h"

namespace {

using engine_shot::PageSession;
using session_test::load;

// A text-free block link at (0,0)-(200,50), a plain block below it at
// (0,50)-(200,100); clicks are counted by script, the link's default is cancelled.
const std::string INPUT_LINK_PAGE =
    "<style>body{margin:0} a,div{display:block;width:200px;height:50px}</style>"
    "<a id=l href='next.html?q=1#f'></a><div id=plain></div>"
    "<script>window.clicks = []; document.addEventListener('click', function(e) {"
    " clicks.push(e.target.id); e.preventDefault(); });</script>";

// click() returns the link's target as a navigation for its caller, and does so even though the
// page's own listener calls preventDefault.
TEST(InputClick, RelativeHrefBecomesAbsoluteAgainstTheBaseEvenWhenCancelled) {
  PageSession page = load(INPUT_LINK_PAGE);
  // The base is set after loading, so the href is resolved at the time of the click. Its last path
  // segment is replaced: /dir/page.html and next.html?q=1#f give /dir/next.html?q=1#f.
  page.base_url = core_url::Url::parse("http://example.test/dir/page.html");
  EXPECT_EQ(page.click(10, 10), "http://example.test/dir/next.html?q=1#f");
  // The script's own record shows that the event reached the link as its target, apart from what
  // click() returned.
  EXPECT_EQ(page.eval_repl("clicks.join()"), "l");
  // A plain element: delivered, nothing to navigate to.
  EXPECT_EQ(page.click(10, 60), std::nullopt);
  EXPECT_EQ(page.eval_repl("clicks.join()"), "l,plain");
  // Over nothing: nothing delivered.
  EXPECT_EQ(page.click(10, 5000), std::nullopt);
  EXPECT_EQ(page.eval_repl("clicks.length"), "2");
}

TEST(InputClick, WithoutABaseTheHrefStaysAsWritten) {
  PageSession page = load(INPUT_LINK_PAGE);
  // Half a pixel inside the right and bottom edges of the 200 by 50 link, so still a hit.
  EXPECT_EQ(page.click(199.5f, 49.5f), "next.html?q=1#f");
  // Right and bottom edges are outside the link.
  EXPECT_EQ(page.click(10, 50), std::nullopt);
}

// The bracket of the IPv6 host is not closed, so the address cannot be parsed. With a base set,
// that means no navigation, and the raw text is not handed back as it is when there is no base.
TEST(InputClick, UnparsableHrefGivesNoNavigation) {
  PageSession page = load("<style>body{margin:0} a{display:block;width:100px;height:40px}</style>"
                          "<a href='http://[::1'></a>");
  page.base_url = core_url::Url::parse("http://example.test/");
  EXPECT_EQ(page.click(5, 5), std::nullopt);
}

// The handler asks for layout in the middle of a click and then alters the page, so the rectangles
// must be available before the event is delivered.
TEST(InputClick, ScriptSeesLayoutRectanglesAndItsChangesRepaint) {
  PageSession page = load("<style>body{margin:0} #b{width:120px;height:30px}</style><div id=b></div>"
                          "<script>document.getElementById('b').onclick = function() {"
                          " window.w = this.getBoundingClientRect().width; this.textContent = 'hit'; };</script>");
  // Taken before the click so that the change of text made by the handler shows up as a different
  // generation.
  const auto before = page.paint_generation();
  EXPECT_EQ(page.click(5, 5), std::nullopt);
  // The width from the style sheet, read inside the handler; without layout at that moment the
  // script would not have seen 120.
  EXPECT_EQ(page.eval_repl("w"), "120");
  EXPECT_NE(page.paint_generation(), before);
}

// The order matters to scripts: the value is in place before "input" fires, so the listener
// already reads "hello", and "change" follows it.
TEST(InputSetValue, SetsTheFieldUnderThePointAndFiresItsEvents) {
  PageSession page = load("<style>body{margin:0} input{display:block;width:150px;height:30px}</style>"
                          "<input id=f><script>window.log = [];"
                          " var f = document.getElementById('f');"
                          " f.addEventListener('input', function() { log.push('input:' + f.value); });"
                          " f.addEventListener('change', function() { log.push('change'); });</script>");
  page.set_value("hello", 10, 10);
  EXPECT_EQ(page.eval_repl("document.getElementById('f').value"), "hello");
  EXPECT_EQ(page.eval_repl("log.join()"), "input:hello,change");
  // No field lies at y 4000, so the call leaves the first field's value alone.
  page.set_value("elsewhere", 10, 4000);
  EXPECT_EQ(page.eval_repl("document.getElementById('f').value"), "hello");
}

// The argument is the vertical offset itself. The listener turns the marker from -1 into 1, so a
// missing event would be noticed.
TEST(InputScroll, SetsTheScrollOffsetAndFiresScroll) {
  PageSession page = load("<div style='height:3000px'></div>"
                          "<script>window.seen = -1; document.addEventListener('scroll', function() { seen = 1; });</script>");
  page.scroll(250);
  EXPECT_EQ(page.eval_repl("seen"), "1");
  // The registries are reached without naming a page, and the pair is horizontal then vertical.
  EXPECT_EQ(core_js::vm::page_registries().SCROLL, (std::pair<float, float>{0, 250}));
}

TEST(InputResize, SetsTheWidthAndTheScriptViewport) {
  PageSession page = load("<script>window.sizes = []; document.addEventListener('resize', function() {"
                          " sizes.push('r'); });</script>",
                          "", 400);
  // One resize must give exactly one event, hence a single "r" in the list. The page was loaded
  // 400 wide, so 640 is a real change.
  page.resize(640, 480);
  EXPECT_EQ(page.width, 640u);
  EXPECT_EQ(page.eval_repl("sizes.join()"), "r");
  // Scripts take the viewport from here, so it has to follow the session's width along with the
  // new height.
  EXPECT_EQ(core_js::vm::page_registries().VIEWPORT, (std::pair<float, float>{640, 480}));
  page.resize(0, 0);  // no lower bound here
  EXPECT_EQ(page.width, 0u);
}

TEST(InputKey, TypesIntoTheFieldAClickFocused) {
  PageSession page = load("<style>body{margin:0} input{display:block;width:150px;height:30px}</style>"
                          "<input id=f><script>window.keys = [];"
                          " document.addEventListener('keydown', function(e) { keys.push(e.key); });</script>");
  // Without a focused element the key is dropped altogether: not even the document's keydown
  // listener hears it.
  page.key("z");  // nothing focused yet
  EXPECT_EQ(page.eval_repl("keys.length"), "0");
  // The click is made for its side effect, moving focus into the field; there is no link, so no
  // navigation comes back.
  EXPECT_EQ(page.click(10, 10), std::nullopt);
  page.key("a");
  page.key("b");
  EXPECT_EQ(page.eval_repl("keys.join()"), "a,b");
  // Each key does two things, as it fires keydown and adds its character to the focused field's
  // value.
  EXPECT_EQ(page.eval_repl("document.getElementById('f').value"), "ab");
}

// A timer with zero delay still needs a turn of the loop, and pump() is what gives it one.
TEST(InputPump, RunsTimers) {
  PageSession page = load("<script>window.fired = 0; setTimeout(function() { fired = 1; }, 0);</script>");
  page.pump();
  EXPECT_EQ(page.eval_repl("fired"), "1");
}

core_video::VideoImage shade(double time_ms, std::uint8_t value) {
  // Four by three pixels of four bytes each make 48 equal bytes, so reading any one byte tells
  // which frame is shown.
  return core_video::VideoImage{std::vector<std::uint8_t>(4 * 3 * 4, value), time_ms, 4, 3};
}

// With no videos advance() leaves the dirty flag as it finds it, clear or set. Clearing it would
// lose a repaint that something else asked for.
TEST(InputAdvance, WithoutVideosNothingChanges) {
  PageSession page = load("<p>x</p>");
  EXPECT_FALSE(page.advance(1000));
  EXPECT_FALSE(page.dirty);
  page.dirty = true;
  EXPECT_FALSE(page.advance(1000));
  EXPECT_TRUE(page.dirty);
  EXPECT_TRUE(page.images.empty());
}

TEST(InputAdvance, ReplacesVideoPicturesByTheFrameAtThePlayhead) {
  PageSession page = load("<video id=v></video><img id=i>");
  // An ordinary picture, one pixel of four bytes with value 7. It must survive the calls to
  // advance().
  page.images[99] = core_layout::Image{1, 1, std::make_shared<const std::vector<std::uint8_t>>(4, 7)};
  // Videos are paired with the key of their picture in page.images, so the keys 5 and 6 need not
  // belong to the elements of this page. The second timeline is deliberately empty.
  page.videos.emplace_back(5, core_video::playback::VideoTimeline({shade(0, 10), shade(100, 20), shade(200, 30)}));
  page.videos.emplace_back(6, core_video::playback::VideoTimeline({}));
  // At 150 ms the frame in force is the latest one already started, that of 100 ms with value 20,
  // and not the one due at 200 ms.
  EXPECT_TRUE(page.advance(150));
  EXPECT_TRUE(page.dirty);
  ASSERT_TRUE(page.images.contains(5));
  EXPECT_EQ(page.images.at(5).width, 4u);
  EXPECT_EQ(page.images.at(5).height, 3u);
  EXPECT_EQ((*page.images.at(5).pixels)[0], 20);
  EXPECT_FALSE(page.images.contains(6));  // a timeline without frames shows nothing
  EXPECT_EQ((*page.images.at(99).pixels)[0], 7);
  // A playhead before the first frame shows that first frame, value 10, instead of removing the
  // picture.
  page.advance(-5);
  EXPECT_EQ((*page.images.at(5).pixels)[0], 10);
}

}  // namespace

namespace {

// A cache built at the old width must not outlive a resize, or the next band would still be 300
// wide.
TEST(InputResize, NextFrameIsBuiltAtTheNewWidth) {
  PageSession page = load("<div style='height:100px;background:#123456'></div>", "", 300);
  // Painting first makes a cache at the old width, so the resize has something out of date to
  // replace.
  EXPECT_EQ(page.paint_band(100, 0).frame.width, 300u);
  page.resize(520, 400);
  ASSERT_TRUE(page.cache);
  EXPECT_EQ(page.cache->width, 520u);  // handing the rectangles rebuilt it
  const auto band = page.paint_band(100, 0);
  EXPECT_EQ(band.frame.width, 520u);
  EXPECT_EQ(page.paint().width, 520u);
  // Script geometry follows the new width too, also when the layout hook
  // lays the page out again after a change.
  page.eval_repl("document.body.appendChild(document.createElement('p'))");
  // The body keeps its default margin of 8 pixels on both sides: 520 - 16 = 504.
  EXPECT_EQ(page.eval_repl("document.querySelector('div').getBoundingClientRect().width"), "504");
}

TEST(InputHover, RepaintMarksTheGenerationDirty) {
  PageSession page = load("<style>body{margin:0} a{display:block;height:40px} a:hover{color:red}</style>"
                          "<a href=x>link</a><p>text</p>");
  page.ensure_cache();
  const auto before = page.paint_generation();
  // ensure_cache() has just built the picture, so the generation starts clean and the later flag
  // can come from the hover alone.
  EXPECT_FALSE(before.dirty);
  EXPECT_TRUE(page.hover(5, 5));
  EXPECT_TRUE(page.paint_generation().dirty);
  // The flag takes part in the comparison, so a caller that compares generations notices the
  // pending repaint before it is built.
  EXPECT_NE(page.paint_generation(), before);
}

// Sheets a click handler or console input links are fetched against the base URL,
// once each.
TEST(InputSheets, ClickAndPumpFetchTheSheetsScriptsLinked) {
  session_test::TempDir dir;
  session_test::write_file(dir / "a.css", "p{color:red}");
  session_test::write_file(dir / "b.css", "i{color:blue}");
  session_test::Server server(dir.path());
  // Stop here if the server did not start, as every expectation below depends on its replies.
  ASSERT_TRUE(server.running());
  PageSession page = load("<style>body{margin:0} #b{height:40px}</style><div id=b></div><script>"
                          "function link(href) { var l = document.createElement('link'); l.setAttribute('rel', 'stylesheet');"
                          " l.setAttribute('href', href); document.head.appendChild(l); }"
                          "document.getElementById('b').onclick = function() { link('files/a.css'); };</script>");
  // The base ends in a slash so that 'files/a.css' is resolved below the server's root. It is set
  // before the click because the link is inserted, and fetched, during that click.
  page.base_url = core_url::Url::parse(server.base() + "/");
  EXPECT_EQ(page.click(5, 5), std::nullopt);
  // The sheet is already there when click() returns. Fetched text is appended with a newline after
  // it, and the page's own style element is not part of this string.
  EXPECT_EQ(page.css, "p{color:red}\n");
  EXPECT_EQ(page.sheet_hrefs, (std::vector<std::string>{server.file("a.css")}));
  page.eval_repl("link('files/b.css')");  // console input fetches nothing itself
  // The link element is in the document by now, but its sheet is not yet known to the session; the
  // next pump() finds it.
  EXPECT_EQ(page.sheet_hrefs.size(), 1u);
  page.pump();
  EXPECT_EQ(page.css, "p{color:red}\ni{color:blue}\n");
  // Both calls look through the links again. Addresses already listed are skipped, so the list
  // stays at two and the server counts two requests.
  page.pump();
  page.sync_stylesheets();
  EXPECT_EQ(page.sheet_hrefs.size(), 2u);
  EXPECT_EQ(server.requests(), 2);
}

}  // namespace
