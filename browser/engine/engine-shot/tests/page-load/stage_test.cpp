// The page resource stage against the python3 resource server on loopback:
// error pages, the order of link sheets, base URLs, CSP headers, file: pages,
// timing lines, and the iframe size rule and picture.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <tuple>

#include "core_css/cascade.h"
#include "core_html/parser.h"
#include "load_fixtures.h"

namespace {

using namespace page_load_test;
using Strings = std::vector<std::string>;

class Stage : public SiteTest {};

// The Referer of a navigation under the default policy
// (strict-origin-when-cross-origin).
TEST(NavigationReferer, FullToTheSameOriginTheOriginElsewhereNothingToHttpFromHttps) {
  // Each row is the page left, the page entered and the expected Referer, with nullptr for none.
  // The first row shows that credentials and fragment are dropped while path and query stay. In
  // the third, port 8080 against the default port makes another origin, so only the origin is
  // sent.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"http://u:p@a.test/x/y?q=1#frag", "http://a.test/z", "http://a.test/x/y?q=1"},
      {"http://a.test/x?q", "http://b.test/", "http://a.test/"},
      {"http://a.test:8080/x", "http://a.test/x", "http://a.test:8080/"},
      {"http://a.test/x", "https://a.test/x", "http://a.test/"},
      {"https://a.test/x", "https://a.test/y", "https://a.test/x"},
      {"https://a.test/x", "http://a.test/x", nullptr},
      {"file:///tmp/page.html", "http://a.test/", nullptr},
  };
  for (const auto& [from, to, expected] : cases) {
    auto referer = engine_shot::navigation_referer(*core_url::Url::parse(from), *core_url::Url::parse(to));
    // The null check comes first because a std::string must not be built from a null pointer.
    EXPECT_EQ(referer, expected ? std::optional<std::string>(expected) : std::nullopt) << from << " -> " << to;
  }
}

// An error status alone does not fail the load. With an empty body a small page is made up from
// the status and URL; with a body, that body is the document and no heading is added.
TEST_F(Stage, ErrorStatusWithoutBodyLoadsTheErrorPageAndWithBodyTheBody) {
  ASSERT_TRUE(server.running());
  // Reached through a redirect: the paragraph holds the final URL.
  auto missing = stage(server.base() + "/redirect/empty/404");
  const auto doc = missing.document.borrow();
  const auto h1 = elements(*doc, "h1");
  const auto p = elements(*doc, "p");
  ASSERT_EQ(h1.size(), 1u);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(text_of(*doc, h1[0]), "HTTP 404");
  EXPECT_EQ(text_of(*doc, p[0]), server.base() + "/empty/404");
  EXPECT_EQ(missing.page_url.href(), server.base() + "/empty/404");
  EXPECT_EQ(doc->get_attribute(elements(*doc, "body")[0], "style"), "font-family:sans-serif;padding:2em");

  auto failed = stage(server.base() + "/status/500");
  EXPECT_EQ(text_of(*failed.document.borrow(), failed.document.borrow()->root()), "error page body");
  EXPECT_TRUE(elements(*failed.document.borrow(), "h1").empty());
}

// Three failures at different points: the URL does not parse, nothing answers the connection, and
// the local file does not exist. Each comes back as an error text instead of a made-up page.
TEST_F(Stage, BadUrlAndUnreachableHostFailWithTheirTexts) {
  auto bad = engine_shot::fetch_page_resources("no scheme \"here\"", 800);
  ASSERT_FALSE(bad.has_value());
  // The text quotes the input and escapes the quotes inside it.
  EXPECT_EQ(bad.error(), "bad url \"no scheme \\\"here\\\"\"");
  const std::uint16_t closed = core_net_test::free_port();
  auto unreachable = engine_shot::fetch_page_resources("http://127.0.0.1:" + std::to_string(closed) + "/", 800);
  ASSERT_FALSE(unreachable.has_value());
  // Only the presence of a text is checked here, as its wording is not fixed by this test.
  EXPECT_FALSE(unreachable.error().empty());
  auto no_file = engine_shot::fetch_page_resources("file://" + (dir / "nothing.html"), 800);
  ASSERT_FALSE(no_file.has_value());
  EXPECT_TRUE(no_file.error().starts_with("cannot read ")) << no_file.error();
}

// Five links give four hrefs: the one that does not parse is left out, while the one that answers
// 404 stays listed but adds no CSS. The 400 ms delay makes a.css finish after the later sheets, so
// joining them in order of arrival would put .b before .a.
TEST_F(Stage, LinkSheetsKeepDocumentOrderAgainstCompletionOrder) {
  ASSERT_TRUE(server.running());
  put("a.css", ".a{color:red}");
  put("b.css", ".b{color:blue}");
  put("imp.css", ".imp{color:green}");
  put("c.css", "@import url(imp.css);\n.c{background:url(img.png)}");
  // The first sheet arrives last; the second fails; the third does not parse.
  put("page.html",
      "<link rel=stylesheet href=/slow/400/a.css><link rel=stylesheet href=/status/404>"
      "<link rel=stylesheet href='http://[bad'><link rel=stylesheet href=b.css>"
      "<link rel=stylesheet href=c.css>");
  auto page = stage(file("page.html"));
  EXPECT_EQ(page.sheet_hrefs, (Strings{server.base() + "/slow/400/a.css", server.base() + "/status/404",
                                       file("b.css"), file("c.css")}));
  // A loaded sheet is followed by a newline, the imported rule stands before the rule of the sheet
  // that imports it, and url(img.png) has become absolute against the address of c.css.
  EXPECT_EQ(page.external_css, ".a{color:red}\n.b{color:blue}\n.imp{color:green}\n.c{background:url(" +
                                   file("img.png") + ")}\n");
}

TEST_F(Stage, BaseIsTheFirstParsableBaseHrefElseTheFinalUrl) {
  ASSERT_TRUE(server.running());
  struct Case {
    const char* html;
    std::string base;
  };
  // In the first row the first base does not parse and the second has no href, so the third wins
  // after its spaces are trimmed, and the fourth is ignored. "/sub/dir/" then resolves against the
  // server's origin. The next two rows have no usable href and fall back to the page's own URL.
  const Case cases[] = {
      {"<BASE href='http://[bad'><base target=x><Base href='  /sub/dir/  '><base href=/other/>",
       server.base() + "/sub/dir/"},
      {"<base>", server.base() + "/files/p.html"},
      {"", server.base() + "/files/p.html"},
      {"<base href=https://example.test/b/>", "https://example.test/b/"},
  };
  for (const Case& c : cases) {
    // The same file is rewritten for each case, so the stage must see the new content on each
    // pass.
    put("p.html", std::string(c.html) + "<link rel=stylesheet href=s.css>");
    // Through a redirect: without a base, references resolve against the final URL.
    auto page = stage(server.base() + "/redirect/files/p.html");
    EXPECT_EQ(page.base_url.href(), c.base) << c.html;
    EXPECT_EQ(page.page_url.href(), file("p.html"));
    ASSERT_EQ(page.sheet_hrefs.size(), 1u);
    // With the base /sub/dir/ the sheet resolves to /sub/dir/s.css. The sheet file need not exist,
    // because failed sheets keep their place in sheet_hrefs.
    EXPECT_EQ(page.sheet_hrefs[0], core_url::Url::parse("s.css", *core_url::Url::parse(c.base))->href());
  }
  // document_base directly: tags in any case, hrefs trimmed.
  const auto page_url = *core_url::Url::parse("http://h.test/a/b.html");
  // The base directory of /a/b.html is /a/, so "../c/" climbs to the root and gives /c/.
  EXPECT_EQ(engine_shot::document_base(core_html::parse("<p><bAsE href=' ../c/ '>"), page_url).href(), "http://h.test/c/");
  EXPECT_EQ(engine_shot::document_base(core_html::parse("<p>"), page_url).href(), page_url.href());
}

// The page has one inline and one external script. Without a policy both are kept; script-src
// 'self' refuses the inline one and keeps s.js, which comes from the page's own origin.
TEST_F(Stage, ResponseCspHeadersGoToScriptAssembly) {
  ASSERT_TRUE(server.running());
  put("page.html", "<script>console.log('inline')</script><script src=s.js></script>");
  put("s.js", "console.log('external')");
  auto plain = stage(file("page.html"));
  EXPECT_EQ(plain.scripts.size(), 2u);
  testing::internal::CaptureStderr();
  // The header's name and value are part of the request path, with %20 for the space. The relative
  // s.js therefore resolves below the same prefix, which is why the expected source further down
  // repeats it.
  auto guarded = stage(server.base() + "/header/Content-Security-Policy/script-src%20'self'/page.html");
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(guarded.scripts.size(), 1u) << err;
  EXPECT_EQ(guarded.scripts[0].source, server.base() + "/header/Content-Security-Policy/script-src%20'self'/s.js");
  EXPECT_NE(err.find("[csp]"), std::string::npos) << err;
  // Report-only policies refuse nothing.
  testing::internal::CaptureStderr();
  auto reported = stage(server.base() + "/header/Content-Security-Policy-Report-Only/script-src%20'none'/page.html");
  // This call is needed to end the capture; its text is not checked.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(reported.scripts.size(), 2u);
}

// The page's file name holds a space, so the path must survive being turned into a URL and back
// before anything can be read. The sheet and the image are then found relative to it.
TEST_F(Stage, FilePageReadsItselfAndItsLocalFiles) {
  put("local/s.css", "p{color:red}");
  ASSERT_TRUE(core_net_test::run("convert -size 7x5 xc:orange PNG24:" + (dir / "site/local/i.png")));
  put("local/my page.html", "<link rel=stylesheet href=s.css><img src=i.png><p>x");
  auto page = stage("file://" + (dir / "site/local/my page.html"));
  EXPECT_EQ(page.page_url.scheme, "file");
  EXPECT_EQ(page.external_css, "p{color:red}\n");
  ASSERT_EQ(page.images.size(), 1u);
  // The 7 is the width of the 7x5 picture made above, so the image was read and decoded, not
  // merely listed.
  EXPECT_EQ(page.images.begin()->second.width, 7u);
  EXPECT_EQ(page.fetch_context.local_files, engine_shot::LocalFiles::Allowed);
}

// The sheet named by the page really exists on disk. Empty CSS therefore means that the read was
// refused, not that the file was missing; its href is still listed.
TEST_F(Stage, ServedPageMayNotReadLocalFiles) {
  ASSERT_TRUE(server.running());
  put("s.css", "p{color:red}");
  put("page.html", "<link rel=stylesheet href='file://" + (dir / "site/s.css") + "'>");
  auto page = stage(file("page.html"));
  EXPECT_EQ(page.external_css, "");
  EXPECT_EQ(page.sheet_hrefs.size(), 1u);
  EXPECT_EQ(page.fetch_context.local_files, engine_shot::LocalFiles::Denied);
  // Nor by declaring a file: base.
  put("based.html", "<base href='file://" + (dir / "site/") + "'><link rel=stylesheet href=s.css>");
  auto based = stage(file("based.html"));
  // The base does become a file: URL and the sheet resolves against it, yet the permission stays
  // Denied: it follows the URL the page was loaded from, not the base it declares.
  EXPECT_EQ(based.base_url.scheme, "file");
  EXPECT_EQ(based.sheet_hrefs, (Strings{"file://" + (dir / "site/s.css")}));
  EXPECT_EQ(based.external_css, "");
  EXPECT_EQ(based.fetch_context.local_files, engine_shot::LocalFiles::Denied);
}

// framed.html frames plain.html and itself. The outer stage prints six labels and its two frames
// five each, 16 in all. The framed copy of framed.html has iframes of its own, but no third level
// shows up in the expected list.
TEST_F(Stage, TimingLinesComeInStepOrderAndNestedStagesHaveNoIframeCascade) {
  ASSERT_TRUE(server.running());
  put("plain.html", "<p>plain");
  put("framed.html", "<iframe src=plain.html></iframe><iframe src=framed.html></iframe>");
  const ScopedEnv timing("TOLVAR_TIMING", "");
  testing::internal::CaptureStderr();
  stage(file("plain.html"));
  const std::string plain = testing::internal::GetCapturedStderr();
  const Strings steps{"page", "stylesheets", "scripts fetch", "web fonts", "images", "iframe cascade"};
  EXPECT_EQ(timing_labels(plain, "[timing]  fetch/"), steps) << plain;

  testing::internal::CaptureStderr();
  stage(file("framed.html"));
  const std::string framed = testing::internal::GetCapturedStderr();
  // Each nested stage prints its five steps inside the parent's iframe step
  // and no iframe cascade of its own.
  // The cascade line is printed before the frames are rendered.
  const Strings nested{"page", "stylesheets", "scripts fetch", "web fonts", "images"};
  Strings want = steps;
  // The nested labels follow the complete outer list because the frames are staged after the outer
  // cascade line has been printed.
  for (int frame = 0; frame < 2; ++frame) want.insert(want.end(), nested.begin(), nested.end());
  EXPECT_EQ(timing_labels(framed, "[timing]  fetch/"), want) << framed;
  // The depth must be back at zero after nested stages, or later loads on this thread would start
  // as if they were inside a frame.
  EXPECT_EQ(engine_shot::subframe_depth(), 0u);
}

TEST(IframeSize, UsedLengthThenAttributeThenDefaultWithinTheMaximum) {
  const core_dom::Document doc = core_html::parse(
      "<iframe style='width:640px;height:auto'></iframe>"
      "<iframe width=' 120pxpx ' height=+3.5e1></iframe>"
      "<iframe width=2.5 height=-7></iframe>"
      "<iframe width=nan height=1e30></iframe>"
      "<iframe width=99999999999 height=4294967296></iframe>"
      "<iframe width=50%></iframe>"
      "<iframe width=1e40 height=1e-50></iframe>");
  // The cascade gets the same 800 px viewport that is passed to iframe_size below.
  const auto styles = core_css::cascade::cascade_vw(doc, "", 800.0f);
  const auto frames = elements(doc, "iframe");
  using Size = std::pair<std::uint32_t, std::uint32_t>;
  // Entries are width and height, in document order of the iframes. Width and height are settled
  // separately: the first frame takes 640 from its style, while its height falls through to the
  // default of 150.
  const std::vector<Size> want = {
      {640, 150},       // "auto" is no px length and there is no attribute: the default
      {120, 35},        // trailing "px"s removed, a leading "+" read
      {3, 0},           // 2.5 rounds away from zero; negative gives 0
      {0, 20000},       // not a number gives 0; the height is clamped
      {4096, 20000},    // saturated, then clamped to the maximum
      {300, 150},       // "50%" does not read: the default
      {4096, 0},        // beyond the float range: infinite, or zero below it
  };
  // The loop below indexes `want` by frame, so the counts have to agree first.
  ASSERT_EQ(frames.size(), want.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(engine_shot::iframe_size(doc, styles, frames[i].index, 800), want[i]) << i;
  }
  // A viewport wider than 4,096 px raises the width maximum to itself.
  EXPECT_EQ(engine_shot::iframe_size(doc, styles, frames[4].index, 10000).first, 10000u);
}

// 0.5 goes up to 1 and 1.49 down to 1. Negative values and NaN end at 0, and infinity ends at the
// largest 32-bit value, so no float reaches an out-of-range integer conversion.
TEST(IframeSize, SaturatesAndRoundsHalfAwayFromZero) {
  EXPECT_EQ(engine_shot::saturate_px(0.5f), 1u);
  EXPECT_EQ(engine_shot::saturate_px(1.49f), 1u);
  EXPECT_EQ(engine_shot::saturate_px(-0.4f), 0u);
  EXPECT_EQ(engine_shot::saturate_px(std::nanf("")), 0u);
  EXPECT_EQ(engine_shot::saturate_px(std::numeric_limits<float>::infinity()), 4294967295u);
  // 4294967040 is 2^32 - 256, the largest float below 2^32, so it must come through unchanged and
  // not be saturated.
  EXPECT_EQ(engine_shot::saturate_px(4294967040.0f), 4294967040u);
}

// The requested size may be larger or smaller than the rendered frame. Missing area takes the
// colour of the frame's bottom left pixel, and surplus area is cut off at the right and bottom.
TEST(IframePicture, FilledWithTheBottomLeftPixelAndCut) {
  core_paint::raster::Framebuffer frame(3, 2);
  const std::uint8_t blue[4] = {0, 0, 255, 255};
  const std::uint8_t green[4] = {0, 128, 0, 255};
  // Pixels 0 to 2 are the top row and become blue; pixels 3 to 5 are the bottom row and become
  // green, at four bytes a pixel.
  for (int i = 0; i < 3; ++i) std::copy_n(blue, 4, frame.pixels.begin() + i * 4);
  for (int i = 3; i < 6; ++i) std::copy_n(green, 4, frame.pixels.begin() + i * 4);
  // Pixel 4 is row 1, column 1 in a frame three wide. Only its red byte changes, which makes it
  // (200, 128, 0) and tells it apart from the bottom left pixel at (0, 1) that supplies the fill.
  frame.pixels[4 * 4] = 200;  // (1, 1)
  const auto taller = engine_shot::iframe_picture(frame, 5, 4);
  ASSERT_TRUE(taller);
  EXPECT_EQ(taller->width, 5u);
  EXPECT_EQ(taller->height, 4u);
  EXPECT_EQ(pixel(*taller, 2, 0), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(pixel(*taller, 1, 1), (Rgba{200, 128, 0, 255}));
  // Column 4 lies right of the three-pixel frame. Its fill is green even beside the blue top row,
  // so the fill does not simply extend the neighbouring pixel.
  EXPECT_EQ(pixel(*taller, 4, 0), (Rgba{0, 128, 0, 255}));
  EXPECT_EQ(pixel(*taller, 4, 3), (Rgba{0, 128, 0, 255}));
  const auto cut = engine_shot::iframe_picture(frame, 2, 1);
  ASSERT_TRUE(cut);
  // Two pixels of the top row remain, eight bytes in all.
  EXPECT_EQ(*cut->pixels, (std::vector<std::uint8_t>{0, 0, 255, 255, 0, 0, 255, 255}));
  // An empty frame has no bottom left pixel to take a colour from, so the picture is opaque white:
  // 2 x 2 x 4 = 16 bytes of 255.
  const auto blank = engine_shot::iframe_picture(core_paint::raster::Framebuffer{}, 2, 2);
  ASSERT_TRUE(blank);
  EXPECT_EQ(*blank->pixels, std::vector<std::uint8_t>(16, 255));
  // Sizes whose bytes overflow or pass the frame limit give no picture.
  EXPECT_FALSE(engine_shot::iframe_picture(frame, 4294967295u, 4294967295u));
  // 70000 x 20000 x 4 is 5,600,000,000 bytes. That still fits a 64-bit size, so it is the limit
  // that refuses it, while the sizes above already overflow when multiplied.
  EXPECT_FALSE(engine_shot::iframe_picture(frame, 70000, 20000));
}

}  // namespace
