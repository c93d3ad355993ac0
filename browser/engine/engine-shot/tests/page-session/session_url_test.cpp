// Page sessions loaded by URL from a loopback server: what the session takes
// from the resource stage, texture sources, Media Source media and their
// audio, clicks against a base URL, and sheets added after the load.
#include <gtest/gtest.h>

#include "core_css/cascade.h"
#include "core_js/media/media_source.h"
#include "core_js/gl/texture_sources.h"
#include "core_js/webio/text_codec.h"
#include "core_js/session/session.h"
#include "core_js/host/page_state.h"
#include "core_paint/png.h"
#include "engine_shot/media.h"
#include "engine_shot/styles.h"
#include "session_fixtures.h"

#ifdef MEDIA_CLIP_DIR
#include "media_test_support.h"
#endif

namespace {

using engine_shot::PageSession;
using session_test::fonts;

// Fills all four channels with the same shade, alpha included, so every byte of the decoded
// picture can be predicted. The width is widened before multiplying. A failed encode gives an
// empty string.
std::string png_of(std::uint32_t width, std::uint32_t height, std::uint8_t shade) {
  const std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, shade);
  const auto png = core_paint::png::encode_rgba(width, height, rgba);
  return png ? std::string(png->begin(), png->end()) : std::string();
}

// A PNG of one colour.
std::string solid_png(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> rgba) {
  std::vector<std::uint8_t> pixels;
  for (std::uint32_t i = 0; i < width * height; ++i) pixels.insert(pixels.end(), rgba.begin(), rgba.end());
  const auto png = core_paint::png::encode_rgba(width, height, pixels);
  return png ? std::string(png->begin(), png->end()) : std::string();
}

// Packs three bytes into 24 bits and writes them as four digits of 6 bits. The letter M alone is
// 0x4D, which gives the values 19 and 16, so T and Q, and then two padding signs.
std::string base64(std::string_view bytes) {
  static constexpr char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The cast to an unsigned byte comes first; where char is signed, a PNG byte of 0x80 or above
    // would otherwise spread its sign over the upper bits.
    std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<std::uint8_t>(bytes[i + 2]);
    out += DIGITS[(v >> 18) & 63];
    out += DIGITS[(v >> 12) & 63];
    // One byte left over ends in two padding signs, two bytes left over in one.
    out += i + 1 < bytes.size() ? DIGITS[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? DIGITS[v & 63] : '=';
  }
  return out;
}

// Gives each test its own folder and server: put writes a file, open loads it by URL as a session.
// The Media Source registry outlives a single test, so it is cleared on both sides of each one to
// keep media from reaching the next page.
class SessionUrl : public testing::Test {
 protected:
  // A failed assertion here makes the test body be skipped, so no test runs against a server that
  // did not start.
  void SetUp() override {
    ASSERT_TRUE(server_.running());
    core_js::mse::registry().clear();
  }
  void TearDown() override { core_js::mse::registry().clear(); }
  void put(const std::string& name, std::string_view bytes) { session_test::write_file(dir_ / name, bytes); }
  // Unlike the shared load helper, which aborts, this records the stage's error as a test failure
  // and returns nothing. The caller must check the result before using it.
  std::optional<PageSession> open(const std::string& name, std::uint32_t width = 400) {
    auto page = PageSession::load_url(server_.file(name), width, fonts());
    if (!page) {
      ADD_FAILURE() << page.error();
      return std::nullopt;
    }
    return std::move(*page);
  }
  // The folder must be declared before the server, which takes its path when it is built.
  // Destruction runs the other way round, so the server goes first.
  session_test::TempDir dir_;
  session_test::Server server_{dir_.path()};
};

TEST_F(SessionUrl, TakesTheFetchedPage) {
  put("a.css", "p{color:red}");
  // The base moves relative addresses into sub/, and ../a.css leads back out to the file beside
  // the page. Without the base the same link would point above the files folder.
  put("page.html",
      "<base href='sub/'><link rel=stylesheet href='../a.css'><style>i{}</style>"
      "<p id=p>x</p><script>document.getElementById('p').textContent = location.href</script>");
  auto page_loaded = open("page.html", 321);
  ASSERT_TRUE(page_loaded);
  PageSession& page = *page_loaded;
  ASSERT_TRUE(page.base_url);
  EXPECT_EQ(page.base_url->href(), server_.file("sub/"));
  // Holds the linked sheet plus one newline. The page's own style element is not part of this
  // text.
  EXPECT_EQ(page.css, "p{color:red}\n");
  EXPECT_EQ(page.sheet_hrefs, (std::vector<std::string>{server_.file("a.css")}));
  // The base element changes how links resolve but not the document's own address, which
  // location.href reports as well.
  EXPECT_EQ(core_js::vm::document_url(), server_.file("page.html"));
  EXPECT_EQ(core_js::vm::page_registries().EXTERNAL_CSS, "p{color:red}\n");
  EXPECT_EQ(page.eval_repl("document.getElementById('p').textContent"), server_.file("page.html"));
  EXPECT_EQ(page.width, 321u);
  ASSERT_TRUE(page.audio);
  EXPECT_TRUE(page.audio->empty());
  EXPECT_EQ(page.audio_channels, 2u);
  EXPECT_FALSE(page.cache);
}

TEST_F(SessionUrl, FailedFetchGivesTheStageError) {
  // Nothing is expected to listen on this port, so the connection fails. The message just has to
  // be there; its wording is left open.
  const auto page = PageSession::load_url("http://127.0.0.1:1/nothing.html", 300, fonts());
  ASSERT_FALSE(page);
  EXPECT_FALSE(page.error().empty());
  const auto bad = PageSession::load_url("::", 300, fonts());
  ASSERT_FALSE(bad);
  // With usable fonts the load gets as far as the URL, and the message quotes the text it was
  // given.
  EXPECT_EQ(bad.error(), "bad url \"::\"");
}

// Texture sources: every fetched image when the page has a canvas (tag in any
// case), none without; the previous page's never survive.
TEST_F(SessionUrl, TextureSourcesOnlyForPagesWithACanvas) {
  // Three different sizes and shades, so a picture filed under the wrong node would show.
  put("a.png", png_of(2, 3, 10));
  put("b.png", png_of(4, 1, 20));
  put("c.png", png_of(1, 1, 30));
  const std::string images = "<img id=a src=a.png><img id=b src=b.png><img id=c src=c.png>";
  put("canvas.html", "<CANVAS></CANVAS>" + images);
  put("plain.html", images);

  // An id far above the node numbers of these small pages, so the new page cannot overwrite the
  // entry by chance. It can go away just by being cleared.
  core_js::vm::set_texture_image_source(100000, 1, 1, {1, 2, 3, 4});
  auto with_loaded = open("canvas.html");
  ASSERT_TRUE(with_loaded);
  PageSession& with = *with_loaded;
  const auto& sources = core_js::vm::texture_image_sources();
  ASSERT_EQ(sources.size(), 3u);
  EXPECT_FALSE(sources.contains(100000));
  const auto doc = with.session.doc.borrow();
  const auto a = session_test::by_id(*doc, "a")->index;
  ASSERT_TRUE(sources.contains(a));
  EXPECT_EQ(sources.at(a).width, 2u);
  EXPECT_EQ(sources.at(a).height, 3u);
  // Sources are filed under the image's node index, and their bytes match the session's own
  // decoded picture.
  EXPECT_EQ(*sources.at(a).rgba, *with.images.at(a).pixels);

  // Planted again, so the empty registry below proves two things: the old entry was cleared, and
  // the three images of the plain page were not registered.
  core_js::vm::set_texture_image_source(100000, 1, 1, {1, 2, 3, 4});
  auto without_loaded = open("plain.html");
  ASSERT_TRUE(without_loaded);
  PageSession& without = *without_loaded;
  EXPECT_EQ(without.images.size(), 3u);
  EXPECT_TRUE(core_js::vm::texture_image_sources().empty());
}

// Only pictures of the page's origin (or data: URLs) give their pixels to
// texture uploads; another origin's picture keeps its size and no bytes.
TEST_F(SessionUrl, TextureSourcesOfOtherOriginsHaveNoBytes) {
  put("a.png", png_of(2, 1, 10));
  // Swaps the 9 characters of the numeric address for a host name. The same server answers, but
  // the differing host makes it another origin.
  std::string other = server_.file("a.png");
  other.replace(other.find("127.0.0.1"), 9, "localhost");
  const auto png = png_of(1, 1, 40);
  put("canvas.html", "<canvas></canvas><img id=same src=a.png><img id=other src='" + other +
                         "'><img id=inline src='data:image/png;base64," +
                         core_js::text_codec::encode_base64(std::vector<std::uint8_t>(png.begin(), png.end())) + "'>");
  auto loaded = open("canvas.html");
  ASSERT_TRUE(loaded);
  const auto doc = loaded->session.doc.borrow();
  const auto& sources = core_js::vm::texture_image_sources();
  const auto id = [&](std::string_view name) { return session_test::by_id(*doc, name)->index; };
  ASSERT_TRUE(sources.contains(id("same")));
  // 2 by 1 pixels of 4 bytes each, so 8 bytes.
  EXPECT_EQ(sources.at(id("same")).rgba->size(), 2u * 1 * 4);
  // The picture did load and is there for painting. What is held back is its bytes as a texture
  // source.
  ASSERT_TRUE(loaded->images.contains(id("other")));
  ASSERT_TRUE(sources.contains(id("other")));
  EXPECT_EQ(sources.at(id("other")).width, 2u);
  EXPECT_TRUE(sources.at(id("other")).rgba->empty());
  ASSERT_TRUE(sources.contains(id("inline")));
  // An inline picture counts as the page's own: one pixel, four bytes of shade 40.
  EXPECT_EQ(*sources.at(id("inline")).rgba, std::vector<std::uint8_t>(4, 40));
}

// Images a script makes with `new Image()` or createElement and whose src it
// sets load (a data: URL and a loopback URL), fire load or error, set
// complete and the natural size, and can be drawn on a canvas in onload.
TEST_F(SessionUrl, ScriptImagesLoadAndDrawOnACanvas) {
  // The two pictures differ in both size and colour, so neither the log entries nor the drawn
  // squares can be mistaken for each other.
  put("pic.png", solid_png(3, 2, {0, 0, 255, 255}));
  const std::string data = "data:image/png;base64," + base64(solid_png(4, 5, {255, 0, 0, 255}));
  put("page.html",
      "<body style='margin:0'><canvas id=c width=40 height=10></canvas><script>"
      "var log = []; var ctx = document.getElementById('c').getContext('2d');"
      "var a = new Image();"
      "log.push('new ' + a.complete + ' ' + a.naturalWidth + ' ' + a.width + ' ' + a.tagName);"
      "a.onload = function () { log.push('a ' + a.naturalWidth + 'x' + a.naturalHeight + ' ' + a.complete +"
      "  ' ' + a.width); ctx.drawImage(a, 0, 0, 10, 10); };"
      "a.src = '" + data + "'; log.push('started ' + a.complete);"
      "var b = new Image(7);"
      "b.addEventListener('load', function () { log.push('b ' + b.naturalWidth + 'x' + b.naturalHeight + ' ' +"
      "  b.width + ' ' + b.height); ctx.drawImage(b, 20, 0, 10, 10); });"
      "b.src = 'pic.png';"
      "var c = document.createElement('img');"
      "c.onerror = function () { log.push('c error ' + c.complete + ' ' + c.naturalWidth); };"
      "c.src = 'missing.png';"
      "</script>");
  auto page = open("page.html", 100);
  ASSERT_TRUE(page);
  // Lets work still pending after the load run, so that the log and the canvas are complete before
  // they are read.
  page->pump();
  const std::string log = page->eval_repl("log.join(' | ')");
  // An image without a src counts as complete with size 0. Setting the src turns complete to false
  // at once, even for a data: URL, so the load event always comes after the script has gone on.
  // Each picture's entry is searched for separately, as the order between pictures is not fixed.
  EXPECT_NE(log.find("new true 0 0 IMG | started false"), std::string::npos) << log;
  // No width was given, so width falls back to the natural 4.
  EXPECT_NE(log.find("a 4x5 true 4"), std::string::npos) << log;
  // The constructor's 7 sets the width alone: the natural size stays 3x2, and the height is the
  // natural 2, not scaled to match.
  EXPECT_NE(log.find("b 3x2 7 2"), std::string::npos) << log;
  // A failed load also ends as complete; the natural width of 0 is what tells it from a success.
  EXPECT_NE(log.find("c error true 0"), std::string::npos) << log;
  const auto frame = page->paint();
  // Makes sure that x 25 lies within a row before pixels are picked out by index.
  ASSERT_GE(frame.width, 40u);
  auto pixel = [&](std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (static_cast<std::size_t>(y) * frame.width + x) * 4;
    return std::to_string(frame.pixels[at]) + " " + std::to_string(frame.pixels[at + 1]) + " " +
           std::to_string(frame.pixels[at + 2]);
  };
  // The red picture at 0, the blue one at 20.
  EXPECT_EQ(pixel(5, 5), "255 0 0");
  EXPECT_EQ(pixel(25, 5), "0 0 255");
}

TEST_F(SessionUrl, ClickResolvesAgainstTheDocumentBaseEvenWhenCancelled) {
  // Three links of 40 px each are stacked from the top, so y 5, 45 and 85 hit one each. The script
  // cancels every click, yet the address must still be returned.
  put("dir/page.html",
      "<base href='http://example.test/base/'><style>body{margin:0} a{display:block;height:40px}</style>"
      "<a href='next.html#x'></a><a href='#frag'></a><a href='http://[bad'></a>"
      "<script>document.addEventListener('click', function(e) { e.preventDefault(); });</script>");
  auto page_loaded = open("dir/page.html");
  ASSERT_TRUE(page_loaded);
  PageSession& page = *page_loaded;
  EXPECT_EQ(page.click(5, 5), "http://example.test/base/next.html#x");
  // A bare fragment also resolves against the base element, so it points to another document and
  // not into this page.
  EXPECT_EQ(page.click(5, 45), "http://example.test/base/#frag");
  // The unclosed bracket makes this address unparsable, so the click has no target.
  EXPECT_EQ(page.click(5, 85), std::nullopt);
  const auto links = page.link_regions();
  // The link with the unparsable address is left out here as well: three links, two regions.
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].href, "http://example.test/base/next.html#x");
}

TEST_F(SessionUrl, SheetsScriptsAddAreFetchedOnceAtLoadAndLater) {
  put("a.css", "p{color:red}");
  put("b.css", "i{color:blue}");
  // The script defines a helper that adds a link element and uses it once during the load. The
  // helper stays global, so the test can call it again later.
  put("page.html",
      "<script>function link(h) { var l = document.createElement('link'); l.setAttribute('rel', 'stylesheet');"
      " l.setAttribute('href', h); document.head.appendChild(l); } link('a.css');</script>");
  auto page_loaded = open("page.html");
  ASSERT_TRUE(page_loaded);
  PageSession& page = *page_loaded;
  // The sheet is already in place without a pump: links added by the page's own script are picked
  // up as part of the load.
  EXPECT_EQ(page.css, "p{color:red}\n");
  EXPECT_EQ(page.sheet_hrefs, (std::vector<std::string>{server_.file("a.css")}));
  const auto before = page.paint_generation();
  // One new sheet and one repeat. The second link to a.css resolves to an address already taken,
  // so its text must not be added again.
  page.eval_repl("link('b.css'); link('a.css')");
  page.pump();
  EXPECT_EQ(page.css, "p{color:red}\ni{color:blue}\n");
  // The text grows from 13 to 27 characters, which is how a late sheet makes an earlier painting
  // count as out of date.
  EXPECT_NE(page.paint_generation().css_len, before.css_len);
}

// Style elements and link sheets cascade in the order they stand in the
// document, an imported sheet in place of its @import rule; the painted
// styles and getComputedStyle agree. Expected colours are Chromium's.
TEST_F(SessionUrl, SheetsCascadeInDocumentOrder) {
  put("red.css", "p{color:rgb(255, 0, 0)}");
  put("blue.css", "p{color:rgb(0, 0, 255)}");
  put("imports.css", "@import url(blue.css);\np{color:rgb(0, 128, 0)}");
  put("only-import.css", "@import \"blue.css\";");
  // One arrangement of sheets: a name for the failure trace, the markup that goes before the
  // paragraph, and the colour that must win.
  struct Case {
    const char* name;
    const char* head;
    const char* want;
  };
  // Every rule uses the same plain selector, so specificity is equal and position alone decides.
  // In the case with both an import and own rules, the imported blue comes first and the sheet's
  // own green beats it.
  const Case cases[] = {
      {"link then style", "<link rel=stylesheet href=red.css><style>p{color:rgb(0, 128, 0)}</style>", "rgb(0, 128, 0)"},
      {"style then link", "<style>p{color:rgb(0, 128, 0)}</style><link rel=stylesheet href=red.css>", "rgb(255, 0, 0)"},
      {"two links", "<link rel=stylesheet href=red.css><link rel=stylesheet href=blue.css>", "rgb(0, 0, 255)"},
      {"two links reversed", "<link rel=stylesheet href=blue.css><link rel=stylesheet href=red.css>",
       "rgb(255, 0, 0)"},
      {"import before own rules", "<link rel=stylesheet href=imports.css>", "rgb(0, 128, 0)"},
      {"import after a style", "<style>p{color:rgb(0, 128, 0)}</style><link rel=stylesheet href=only-import.css>",
       "rgb(0, 0, 255)"},
      {"import before a style", "<link rel=stylesheet href=only-import.css><style>p{color:rgb(0, 128, 0)}</style>",
       "rgb(0, 128, 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round overwrites the same file and loads it as a new session, so no sheet carries over
    // from the case before.
    put("order.html", std::string(c.head) + "<p id=p>x</p>");
    auto page = open("order.html");
    ASSERT_TRUE(page);
    // First the script's view of the colour; below, the same question is put to the style text
    // that painting uses.
    EXPECT_EQ(page->eval_repl("getComputedStyle(document.getElementById('p')).color"), c.want);
    // Builds the complete style text from the live document, the fetched sheets and their spans.
    // The fetched text alone lacks the style elements and their place among the links.
    const std::string css = engine_shot::live_full_css(page->session.doc, page->css, page->sheet_spans);
    const auto doc = page->session.doc.borrow();
    const auto styles = core_css::cascade::cascade(*doc, css);
    // The p: the first element whose id attribute is "p".
    std::size_t p = 0;
    while (p < doc->size() && doc->get_attribute(core_dom::NodeId{p}, "id") != "p") ++p;
    // If no element had the id, the index would equal the document's size and find nothing, and
    // the next check would stop the test.
    const auto style = styles.find(p);
    ASSERT_NE(style, styles.end());
    EXPECT_EQ(style->second.get("color"), c.want);
  }
}

#ifdef MEDIA_CLIP_DIR
// An empty string means the clip is not available; the tests check for it and skip themselves.
std::string clip(const char* name) {
  const auto bytes = media_test::read_file(media_test::clip(name));
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Page markup whose script feeds the file `file` to a MediaSource attached to
// the element `id` through its object URL.
std::string media_source_script(const std::string& id, const std::string& file) {
  // The steps depend on each other: attaching the object URL opens the source, a buffer can be
  // added only once it is open, and the bytes are appended after the fetch. The listener may be
  // added after the src because the event arrives later. Both arguments are pasted into the script
  // as they are, so they must not contain quotes.
  return "<script>var ms = new MediaSource(); document.getElementById('" + id +
         "').src = URL.createObjectURL(ms); ms.addEventListener('sourceopen', function () {"
         " var sb = ms.addSourceBuffer('video/webm'); fetch('" + file +
         "').then(function (r) { return r.arrayBuffer(); }).then(function (b) { sb.appendBuffer(b); }); });</script>";
}

// A page without audio of its own takes the Media Source audio and its
// channel count; the Media Source video joins the videos.
TEST_F(SessionUrl, MediaSourceAudioWhenThePageHasNone) {
  const std::string mono = clip("vp8_opus.webm");
  if (mono.empty()) GTEST_SKIP() << "ffmpeg could not make the clips";
  put("mono.webm", mono);
  put("page.html", "<video id=v></video>" + media_source_script("v", "mono.webm"));
  auto page_loaded = open("page.html");
  ASSERT_TRUE(page_loaded);
  PageSession& page = *page_loaded;
  ASSERT_EQ(page.videos.size(), 1u);
  // Videos are keyed by the node index of their element, and the picture to draw is stored in
  // images under the same index.
  EXPECT_EQ(page.videos[0].first, session_test::by_id(*page.session.doc.borrow(), "v")->index);
  EXPECT_TRUE(page.images.contains(page.videos[0].first));
  EXPECT_FALSE(page.audio->empty());
  // One channel differs from the default of 2, so the count must have come from the clip.
  EXPECT_EQ(page.audio_channels, 1u);
  // A lower bound instead of an exact time, since the duration is the start of the last frame and
  // not the end of the clip.
  EXPECT_GT(page.video_duration_ms(), 900.0);
  EXPECT_TRUE(page.advance(500));
}

// A page with its own audio keeps it; the Media Source video still joins,
// after the fetched ones.
TEST_F(SessionUrl, PageAudioWinsOverMediaSourceAudio) {
  const std::string stereo = clip("vp9_opus.webm");
  const std::string mono = clip("vp8_opus.webm");
  if (stereo.empty() || mono.empty()) GTEST_SKIP() << "ffmpeg could not make the clips";
  put("av.webm", stereo);
  put("mono.webm", mono);
  // The Media Source element stands first in the document on purpose: the order checked below
  // cannot then be plain document order.
  put("page.html", "<video id=m></video><video id=f src='av.webm'></video>" + media_source_script("m", "mono.webm"));
  auto page_loaded = open("page.html");
  ASSERT_TRUE(page_loaded);
  PageSession& page = *page_loaded;
  const auto doc = page.session.doc.borrow();
  ASSERT_EQ(page.videos.size(), 2u);
  EXPECT_EQ(page.videos[0].first, session_test::by_id(*doc, "f")->index);
  EXPECT_EQ(page.videos[1].first, session_test::by_id(*doc, "m")->index);
  // Two is also the default, so this alone would not prove whose audio was kept; the sample count
  // below does.
  EXPECT_EQ(page.audio_channels, 2u);
  std::size_t samples = 0;
  // Decodes the page's own clip separately, up to the same time limit, and adds up its samples. An
  // equal size means the audio of the other clip was neither appended nor put in its place.
  for (const auto& chunk : core_video::decode_audio_up_to(bytes_of(stereo), engine_shot::MEDIA_TIME_LIMIT_MS)) {
    samples += chunk.samples.size();
  }
  EXPECT_EQ(page.audio->size(), samples);
}
#endif

}  // namespace
