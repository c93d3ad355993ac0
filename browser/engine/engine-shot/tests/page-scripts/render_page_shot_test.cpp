// page-shot html: the one-shot render of a file through the tool, its size
// line and pixel hash, and its refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core_html/parser.h"
#include "engine_shot/render.h"
#include "render_fixtures.h"

namespace {

std::string page_path(std::string_view name) { return std::string(TOLVAR_TEST_DIR) + "/render_pages/" + std::string(name); }

#ifdef PAGE_SHOT_TOOL
struct ToolRun {
  int status = -1;
  std::string out;
};

ToolRun run(const std::string& args) {
  ToolRun result;
  FILE* p = popen((std::string(PAGE_SHOT_TOOL) + " " + args + " 2>/dev/null").c_str(), "r");
  if (!p) return result;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) result.out.append(buf, n);
  result.status = pclose(p);
  return result;
}

std::string out_png() {
  return (std::filesystem::temp_directory_path() / ("page-shot-html-" + std::to_string(::getpid()) + ".png")).string();
}

// The golden: the text page with the embedded fonts at 420 px. A change of
// fonts, text layout or raster shows here first; update it only for a change
// that was meant, after looking at the picture.
TEST(PageShotHtml, TextPageWithEmbeddedFontsMatchesItsGolden) {
  const std::string png = out_png();
  const ToolRun r = run("html --embedded-fonts " + page_path("text.html") + " 420 " + png);
  EXPECT_EQ(r.status, 0);
  // Moved when glyphs became lightly hinted, placed at quarter pixels and
  // corrected for the text colour as chromium draws them on Linux, and when
  // baselines came to whole pixels below the line top, and when outside list
  // markers came to end at the item's border edge.
  EXPECT_EQ(r.out, "420x281\n4e71900d5ec37b67\n");
  std::ifstream file(png, std::ios::binary);
  std::string magic(8, '\0');
  file.read(magic.data(), 8);
  EXPECT_EQ(magic, "\x89PNG\r\n\x1a\n");
  std::filesystem::remove(png);
}

TEST(PageShotHtml, TheToolAndTheLibraryAgree) {
  const std::string png = out_png();
  const ToolRun r = run("html --embedded-fonts " + page_path("text.html") + " 300 " + png);
  std::filesystem::remove(png);
  std::ifstream in(page_path("text.html"));
  const std::string html((std::istreambuf_iterator<char>(in)), {});
  const auto fonts = render_test::embedded_fonts();
  const auto frame = engine_shot::render_with_fonts(html, "", 300, fonts);
  ASSERT_TRUE(frame);
  char expected[64];
  std::snprintf(expected, sizeof expected, "%ux%u\n%016llx\n", frame->width, frame->height,
                static_cast<unsigned long long>(engine_shot::fnv1a_64(frame->pixels)));
  EXPECT_EQ(r.out, expected);
}

TEST(PageShotHtml, RefusesBadArguments) {
  const std::string png = out_png();
  for (const std::string& args : {std::string("html"), "html --embedded-fonts " + page_path("text.html") + " 300",
                                  "html " + page_path("text.html") + " 0 " + png,
                                  "html " + page_path("text.html") + " 12.5 " + png,
                                  "html " + page_path("text.html") + " 9000 " + png,
                                  "html " + page_path("missing.html") + " 300 " + png}) {
    const ToolRun r = run(args);
    EXPECT_NE(r.status, 0) << args;
    EXPECT_EQ(r.out, "") << args;
  }
  EXPECT_FALSE(std::filesystem::exists(png));
}
// page-shot run lays the page out when a script reads geometry, at its
// 800 px style width, again after the script changed a style. Expected lines
// as headless Chromium logs them for the same file at 800 px.
TEST(PageShotRun, ScriptsReadTheLaidOutPage) {
  const ToolRun r = run("run " + page_path("run_layout.html"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "sized 136 46 130 8 8 136\nauto 764 28 54\nresized 216\n");
}
#endif

TEST(PageShotHtml, Fnv1a64) {
  EXPECT_EQ(engine_shot::fnv1a_64({}), 0xcbf29ce484222325ull);
  const std::string a = "a";
  EXPECT_EQ(engine_shot::fnv1a_64({reinterpret_cast<const std::uint8_t*>(a.data()), a.size()}), 0xaf63dc4c8601ec8cull);
  const std::string foobar = "foobar";
  EXPECT_EQ(engine_shot::fnv1a_64({reinterpret_cast<const std::uint8_t*>(foobar.data()), foobar.size()}),
            0x85944171f73967e8ull);
}

}  // namespace
