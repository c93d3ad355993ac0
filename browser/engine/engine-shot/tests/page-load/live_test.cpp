// The live render with links against the python3 resource server on
// loopback: link regions against the base, the order of the page style text,
// style sheets that scripts add, the fallback font, the colour scheme, timing
// lines, and page-shot live.
#include <gtest/gtest.h>

#include "core_base/float_text.h"
#include "core_css/stylesheet.h"
#include "engine_shot/switches.h"
#include "engine_shot/system_fonts.h"
#include "load_fixtures.h"

namespace {

using namespace page_load_test;
using Strings = std::vector<std::string>;
using Fonts = std::vector<std::vector<std::uint8_t>>;

// Served pages are rendered in process, mostly at 300 px wide, and checked by pixels, link boxes,
// laid-out boxes, error texts or the timing lines on stderr. Passing the two embedded fonts by
// default keeps the text independent of the fonts installed on the machine. Where two whole
// pictures must match or differ, their pixel hashes are compared. The last test runs the page-shot
// tool and holds its standard output against an in-process render of the same page.
Fonts embedded() { return {engine_shot::test_font(), engine_shot::mono_font()}; }

class Live : public SiteTest {
 protected:
  // Returns the frame with its link regions. A failed render is recorded with its error and gives
  // an empty pair, since ASSERT macros cannot be used in a function that returns a value; decltype
  // only names the return type again.
  std::pair<core_paint::raster::Framebuffer, std::vector<engine_shot::LinkRect>> render(const std::string& url,
                                                                                       Fonts fonts = embedded()) {
    auto rendered = engine_shot::render_live_with_links(url, 300, std::move(fonts));
    EXPECT_TRUE(rendered.has_value()) << (rendered ? "" : rendered.error());
    return rendered ? std::move(*rendered) : decltype(render(url)){};
  }
  // Covers the pixel bytes alone; the frame's size and its links do not enter the hash.
  std::uint64_t hash_of(const std::string& url, Fonts fonts) {
    return engine_shot::fnv1a_64(render(url, std::move(fonts)).first.pixels);
  }
};

TEST_F(Live, LinkRegionsResolveAgainstTheBaseAndUnparsableHrefsAreDropped) {
  ASSERT_TRUE(server.running());
  put("page.html",
      "<base href='https://other.test/dir/'><body style='margin:0'>"
      "<a href='#top' style='display:block;height:20px'>top</a>"
      "<a href='http://[bad' style='display:block;height:20px'>bad</a>"
      "<a href='next.html' style='display:block;height:30px'>next</a>");
  const auto [frame, links] = render(file("page.html"));
  // Each link gives its block box and then its text's box.
  ASSERT_EQ(links.size(), 4u);
  EXPECT_EQ(links[0].href, "https://other.test/dir/#top");
  EXPECT_EQ(links[1].href, "https://other.test/dir/#top");
  EXPECT_EQ(links[2].href, "https://other.test/dir/next.html");
  EXPECT_EQ(links[3].href, "https://other.test/dir/next.html");
  EXPECT_EQ(links[0].y, 0.0f);
  // The blocks are 20, 20 and 30 px high, so the third starts at 40: the link with the bad href
  // still takes its room in the layout and only its region is missing.
  EXPECT_EQ(links[2].y, 40.0f);
  EXPECT_EQ(links[2].height, 30.0f);
  EXPECT_EQ(links[0].width, 300.0f);
  EXPECT_EQ(frame.width, 300u);
  EXPECT_EQ(frame.height, 86u);  // 70 px of links plus 16
}

TEST_F(Live, LaidOutRenderCarriesTheBoxesPaintedAndTheTreeNodeCount) {
  ASSERT_TRUE(server.running());
  // The script's node never joins the tree; its new paragraph does.
  put("page.html",
      "<body style='margin:0'><div id=a style='height:25px;width:40px'></div>"
      "<script>document.createElement('span'); const p = document.createElement('p');"
      "p.textContent = 'added'; document.body.appendChild(p);</script>");
  auto rendered = engine_shot::render_live_laid_out(file("page.html"), 300, embedded());
  ASSERT_TRUE(rendered.has_value()) << rendered.error();
  const auto plain = render(file("page.html"));
  // The laid-out entry point must draw the same picture as the plain one for the same page.
  EXPECT_EQ(engine_shot::fnv1a_64(rendered->frame.pixels), engine_shot::fnv1a_64(plain.first.pixels));
  // #document, html, head, body, div, script, its text, p, its text
  EXPECT_EQ(rendered->node_count, 9u);
  std::vector<std::string> tags;
  // Walks the box tree with an explicit stack. Children come off last first, so the tags are not
  // in document order, which is enough for a check of presence. The div pointer refers into
  // rendered->root and is valid only while rendered lives.
  std::vector<const core_layout::LayoutBox*> stack{&rendered->root};
  const core_layout::LayoutBox* div = nullptr;
  while (!stack.empty()) {
    const auto* box = stack.back();
    stack.pop_back();
    // Boxes without a tag add nothing to the list, but their children are still visited.
    if (box->tag) tags.push_back(*box->tag);
    if (box->tag == std::optional<std::string>("div")) div = box;
    for (const auto& child : box->children) stack.push_back(&child);
  }
  ASSERT_NE(div, nullptr);
  EXPECT_EQ(div->rect.height, 25.0f);
  EXPECT_EQ(div->rect.width, 40.0f);
  EXPECT_NE(std::ranges::find(tags, "p"), tags.end());
  // The box's node index is the key into the styles map, which links a laid-out box back to its
  // computed style.
  ASSERT_TRUE(div->node.has_value());
  EXPECT_TRUE(rendered->styles.contains(static_cast<std::size_t>(*div->node)));
}

TEST_F(Live, UnreachableHostGivesTheStageError) {
  const std::string url = "http://127.0.0.1:" + std::to_string(core_net_test::free_port()) + "/";
  auto rendered = engine_shot::render_live_with_links(url, 300, embedded());
  ASSERT_FALSE(rendered.has_value());
  // The render passes on the stage's own error text unchanged. The next check gives no fonts at
  // all and still expects that text, so a failed fetch is reported ahead of any font error.
  EXPECT_EQ(rendered.error(), engine_shot::fetch_page_resources(url, 300).error());
  EXPECT_EQ(engine_shot::render_live_with_links(url, 300, {}).error(), rendered.error());
}

TEST_F(Live, SheetsCascadeInDocumentOrderAndScriptSheetsApply) {
  ASSERT_TRUE(server.running());
  put("red.css", "body{background:rgb(255,0,0)}");
  put("green.css", "div{background:rgb(0,128,0)}");
  // The style element stands after the link, so it wins (as in Chromium).
  put("page.html",
      "<link rel=stylesheet href=red.css><style>body{background:rgb(0,0,255)}</style>"
      "<body style='margin:0'><div style='height:20px'></div>"
      "<script>const l = document.createElement('link'); l.setAttribute('rel', 'stylesheet'); l.href = 'green.css';"
      "document.head.appendChild(l);</script>");
  const auto [frame, links] = render(file("page.html"));
  // Row 50 lies below the 20 px div and shows the body, where the later blue rule beats the linked
  // red one.
  EXPECT_EQ(pixel(frame, 5, 50), (Rgba{0, 0, 255, 255}));
  // Row 5 is inside the div, whose green comes only from the sheet that the script appended.
  EXPECT_EQ(pixel(frame, 5, 5), (Rgba{0, 128, 0, 255}));
}

TEST_F(Live, FallbackFontIsTakenOnlyForTextThatNeedsIt) {
  ASSERT_TRUE(server.running());
  // The fallback candidate is the fourth entry of the list. The test font is repeated as the third
  // so that whatever is pushed next lands in that place.
  const Fonts three = {engine_shot::test_font(), engine_shot::mono_font(), engine_shot::test_font()};
  Fonts with_garbage = three;
  with_garbage.push_back({1, 2, 3});
  Fonts with_wide = three;
  const Fonts chain = engine_shot::system_font_chain();
  // Only a machine whose chain has four fonts offers a candidate for wide text; elsewhere
  // with_wide keeps three entries and the checks on it are skipped.
  if (chain.size() == 4) with_wide.push_back(chain[3]);
  put("ascii.html", "<p>plain text only");
  put("wide.html", "<p>plain \xe6\xbc\xa2\xe5\xad\x97 text");  // two CJK characters
  const std::uint64_t ascii = hash_of(file("ascii.html"), three);
  // An unused candidate changes nothing; an unparsable one is left out.
  EXPECT_EQ(hash_of(file("ascii.html"), with_garbage), ascii);
  EXPECT_EQ(hash_of(file("wide.html"), with_garbage), hash_of(file("wide.html"), three));
  if (with_wide.size() == 4) {
    EXPECT_EQ(hash_of(file("ascii.html"), with_wide), ascii);
    // The two CJK characters need the candidate, so adding it must change the picture, while the
    // ASCII page above keeps its hash.
    EXPECT_NE(hash_of(file("wide.html"), with_wide), hash_of(file("wide.html"), three));
  }
  // No font but the candidate parses: the render fails.
  auto none = engine_shot::render_live_with_links(file("ascii.html"), 300, {{1}, {2}, {3}, engine_shot::test_font()});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "no parsable fonts");
}

TEST_F(Live, ColourSchemeComesFromTheEnvironmentOnEveryRender) {
  ASSERT_TRUE(server.running());
  put("page.html",
      "<style>body{background:rgb(255,255,255)} @media (prefers-color-scheme: dark){body{background:rgb(0,0,0)}}"
      "</style><p>x");
  core_css::set_color_scheme(true);  // a dark page drawn earlier on this thread
  // This render has to come before the ScopedEnv below, which holds until the end of the test.
  // White here shows that the dark setting left on the thread was replaced.
  EXPECT_EQ(pixel(render(file("page.html")).first, 2, 2), (Rgba{255, 255, 255, 255}));
  // The capital letter is deliberate input: the switch must also work when it is not spelled in
  // lowercase.
  const ScopedEnv dark("TOLVAR_COLOR_SCHEME", "Dark");
  EXPECT_NE(pixel(render(file("page.html")).first, 2, 2), (Rgba{255, 255, 255, 255}));
}

TEST_F(Live, TimingLinesInPhaseOrderWithTheDomDumpAfterScripts) {
  ASSERT_TRUE(server.running());
  put("page.html", "<p id=x>text</p><script>document.getElementById('x').className = 'done'</script>");
  const ScopedEnv timing("TOLVAR_TIMING", "");
  const ScopedEnv dump("TOLVAR_DUMP_DOM", "p");
  // Capturing starts just before the render and ends right after it, so the text holds the lines
  // of this one render.
  testing::internal::CaptureStderr();
  render(file("page.html"));
  const std::string err = testing::internal::GetCapturedStderr();
  const Strings want{"fetch (page+css+images)", "fonts", "scripts", "post-script css", "cascade + layout",
                     "bg images", "images+links", "display list", "raster (300x64)"};
  Strings labels = timing_labels(err, "[timing] ");
  ASSERT_EQ(labels.size(), want.size()) << err;
  // The raster label carries the frame size. Only the width is checked, then the label is
  // overwritten with the expected one, so the list comparison below does not depend on the height.
  EXPECT_TRUE(labels.back().starts_with("raster (300x")) << labels.back();
  labels.back() = want.back();
  EXPECT_EQ(labels, want) << err;
  // Offsets in the captured text give the order of writing: the dump, which already shows the
  // class set by the script, stands between the scripts line and the post-script css line.
  const std::size_t scripts = err.find("[timing] scripts:");
  const std::size_t dom = err.find("<p> id=\"x\" class=\"done\"");
  const std::size_t css = err.find("[timing] post-script css:");
  EXPECT_LT(scripts, dom) << err;
  EXPECT_LT(dom, css) << err;
}

TEST_F(Live, PageShotLivePrintsSizeHashLinksAndConsole) {
  ASSERT_TRUE(server.running());
  put("page.html",
      "<body style='margin:0'><a href=/x style='display:block;height:10px'>x</a>"
      "<script>console.log('from page', location.pathname)</script>");
  const std::string png = dir / "out.png";
  const std::string out = command_output(std::string(PAGE_SHOT_TOOL) + " live --embedded-fonts --console " +
                                         file("page.html") + " 200 " + png + " 2>/dev/null");
  // Renders the same page in process at the tool's width of 200 and with the same embedded fonts,
  // to get the expected hash and text box.
  const auto [frame, links] = [&] {
    auto r = engine_shot::render_live_with_links(file("page.html"), 200, embedded());
    return std::move(*r);
  }();
  ASSERT_EQ(links.size(), 2u);  // the link's block box, then its text's box
  const engine_shot::LinkRect& text = links[1];
  // The block box is fixed by the page as 0 0 200 10, but the text's box depends on font metrics,
  // so its line is built from the in-process render.
  const std::string text_link = core_base::float_text(text.x) + " " + core_base::float_text(text.y) + " " +
                                core_base::float_text(text.width) + " " + core_base::float_text(text.height) + " " +
                                text.href + "\n";
  // Sixteen hex digits, padded with zeros, and the terminator fit easily.
  char hash[32];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(engine_shot::fnv1a_64(frame.pixels)));
  // The order of the output is part of the check: size, hash, one line for each link region, then
  // the console lines. The tool's stderr is discarded, so the console lines must arrive on
  // standard output.
  EXPECT_EQ(out, "200x64\n" + std::string(hash) + "\n0 0 200 10 " + server.base() + "/x\n" + text_link + "from page /files/page.html\n");
  EXPECT_TRUE(std::filesystem::file_size(png) > 0);
  // Without --console the console lines are left out; a bad width is refused.
  const std::string quiet = command_output(std::string(PAGE_SHOT_TOOL) + " live --embedded-fonts " + file("page.html") +
                                           " 200 " + png + " 2>/dev/null");
  EXPECT_EQ(quiet, "200x64\n" + std::string(hash) + "\n0 0 200 10 " + server.base() + "/x\n" + text_link);
  // Here the width is 0, and the tool has to end with a nonzero status.
  EXPECT_NE(std::system((std::string(PAGE_SHOT_TOOL) + " live " + file("page.html") + " 0 " + png + " 2>/dev/null").c_str()), 0);
}

}  // namespace
