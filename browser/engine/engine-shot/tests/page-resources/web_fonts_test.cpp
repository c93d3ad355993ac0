// Web fonts: candidate choice, source order, local-only loading, variable
// weight instances, installation, and widths against fontTools' hmtx sums for
// subsets served as TTF, WOFF and WOFF2 from data:, file: and loopback URLs.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "core_html/parser.h"
#include "core_security/sha2.h"
#include "engine_shot/system_fonts.h"
#include "engine_shot/varfont.h"
#include "engine_shot/web_fonts.h"
#include "fixtures.h"

namespace {

using namespace page_resources_test;
using engine_shot::web_fonts::choose_candidates;

constexpr const char* DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* INTER = "/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf";
constexpr const char* INTER_DISPLAY = "/usr/share/fonts/truetype/inter-vf/InterDisplay-roman.var.ttf";

// A file that cannot be opened gives an empty string, not an error.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string base64(std::string_view bytes) {
  return core_security::sha2::base64(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::vector<core_css::FontFace> faces(std::string_view css) { return core_css::extract_font_faces(css); }

// The weight is written as given, with no range check, so that out-of-range values reach the code
// under test. Every rule names the same f.ttf, which does not have to exist as long as the rules
// are only passed to choose_candidates. Extra descriptors such as unicode-range must bring their
// own semicolon.
std::string rule(std::string_view family, int weight, std::string_view style, std::string_view extra = "") {
  return "@font-face{font-family:" + std::string(family) + ";src:url(f.ttf);font-weight:" + std::to_string(weight) +
         ";font-style:" + std::string(style) + ";" + std::string(extra) + "}";
}

TEST(WebFontCandidates, DuplicatesLoadOnce) {
  // Family names match without regard to case, so A and a with equal weight and style are one
  // face.
  EXPECT_EQ(choose_candidates(faces(rule("A", 400, "normal") + rule("a", 400, "normal"))).size(), 1u);
}

TEST(WebFontCandidates, SixStylesRegularAndBoldFirst) {
  std::string css;
  // Twelve faces compete for six places in one family. Regular and bold come first, then their
  // italics, and the two places left go to the upright weights next to 400, which are 300 and 500.
  // 100, 900 and the other italics are left out.
  for (int w : {100, 300, 400, 500, 700, 900}) css += rule("F", w, "normal") + rule("F", w, "italic");
  std::vector<std::pair<int, bool>> got;
  for (const auto& c : choose_candidates(faces(css))) got.emplace_back(c.weight, c.italic);
  EXPECT_EQ(got, (std::vector<std::pair<int, bool>>{{400, false}, {700, false}, {400, true}, {700, true},
                                                     {300, false}, {500, false}}));
}

TEST(WebFontCandidates, FourSubsetsLatinFirst) {
  std::string css;
  for (int i = 0; i < 10; ++i) {
    // The eighth rule covers U+41-81, the Latin letters, and the others start at U+400 and go up
    // by 0x100. Only four of the ten subsets are kept, so in plain sheet order the Latin one would
    // be lost. It has to be moved to the front, with U+400 next in sheet order.
    const int first = i == 7 ? 0x41 : 0x400 + i * 0x100;
    char range[64];
    std::snprintf(range, sizeof range, "unicode-range:U+%X-%X;", first, first + 0x40);
    css += rule("F", 400, "normal", range);
  }
  const auto cands = choose_candidates(faces(css));
  ASSERT_EQ(cands.size(), 4u);
  EXPECT_EQ(cands[0].face.unicode_ranges[0].first, 0x41u);
  EXPECT_EQ(cands[1].face.unicode_ranges[0].first, 0x400u);
}

TEST(WebFontCandidates, WeightsAndStyles) {
  const auto cands = choose_candidates(
      faces(rule("a", 0, "normal") + rule("b", -5, "normal") + rule("c", 1200, "normal") + rule("d", 400, "oblique 10deg") +
            "@font-face{font-family:e;src:url(e.ttf)}"));
  // Weights are held between 1 and 1000: 0 and -5 become 1, and 1200 becomes 1000. An oblique
  // style with an angle counts as italic, and a rule without a style is upright.
  ASSERT_EQ(cands.size(), 5u);
  EXPECT_EQ(cands[0].weight, 1);
  EXPECT_EQ(cands[1].weight, 1);
  EXPECT_EQ(cands[2].weight, 1000);
  EXPECT_TRUE(cands[3].italic);
  EXPECT_FALSE(cands[4].italic);
}

TEST(WebFontCandidates, AtMostThirtyTwo) {
  std::string css;
  for (int f = 0; f < 10; ++f) {
    // Ten families of four faces make 40, and four is below the limit for one family, so the cut
    // to 32 comes from the limit on the whole list.
    for (int w : {400, 700}) css += rule("f" + std::to_string(f), w, "normal") + rule("f" + std::to_string(f), w, "italic");
  }
  EXPECT_EQ(choose_candidates(faces(css)).size(), 32u);
}

TEST(WebFontCandidates, VariableWeights) {
  // The result is the multiples of 100 in the range, both ends included. An upper end of 399.5
  // still reaches 400, while 401 to 499 contains none and gives an empty list.
  EXPECT_EQ(engine_shot::web_fonts::variable_weights(300, 700), (std::vector<std::uint16_t>{300, 400, 500, 600, 700}));
  EXPECT_EQ(engine_shot::web_fonts::variable_weights(350.5f, 399.5f), (std::vector<std::uint16_t>{400}));
  EXPECT_TRUE(engine_shot::web_fonts::variable_weights(401, 499).empty());
}

// Fonts made by make_fonts.py from DejaVu Sans, with the oracle's width.
class WebFontFiles : public ::testing::Test {
 protected:
  // This goes into shell commands between single quotes, so it must not contain a single quote.
  static constexpr const char* TEXT = "Hello, Tolvar";
  // PageShotMeasureMatchesHmtx writes the same 37 into its command line as text, so the two have
  // to change together.
  static constexpr float SIZE = 37.0f;
  void SetUp() override {
    // The script puts sub.ttf, sub.woff and sub.woff2 into the temporary folder and prints two
    // numbers, the units per em and the sum of the advances of TEXT. Its error output is
    // discarded, so a failed run shows up as fewer than two numbers read.
    const std::string command = "/usr/bin/python3 " + std::string(TOLVAR_TEST_DIR) + "/make_fonts.py " + DEJAVU + " " +
                                dir.path() + " '" + TEXT + "' 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_TRUE(p);
    ASSERT_EQ(std::fscanf(p, "%f %f", &units_per_em, &advance_sum), 2);
    pclose(p);
  }
  std::vector<engine_shot::LoadedWebFace> load(const std::string& css, const core_url::Url* base,
                                               engine_shot::FontSources sources) {
    core_net::cookie::CookieJar jar;
    core_net::cache::HttpCache cache;
    return engine_shot::load_web_fonts(css, base, jar, cache, sources, ctx);
  }
  // The web face is added behind one built-in font and picked through the slot that
  // install_web_fonts returned. The measurer is made after the installation, when the list already
  // contains the new face. The faces are taken by value because installing them moves them, and
  // at(0) throws when nothing was loaded.
  float width_of(std::vector<engine_shot::LoadedWebFace> loaded) {
    const std::vector<std::vector<std::uint8_t>> chain{engine_shot::test_font()};
    engine_shot::FontList fonts = *engine_shot::parse_fonts(chain);
    const auto registry = engine_shot::install_web_fonts(fonts, std::move(loaded));
    const engine_shot::FontMeasurer measurer(fonts);
    return measurer.text_width(TEXT, false, core_layout::FontFamily::custom(registry.at(0).slot), SIZE);
  }
  TempDir dir;
  float units_per_em = 0;
  float advance_sum = 0;
  engine_shot::FetchContext ctx = engine_shot::FetchContext::for_base(nullptr);
};

TEST_F(WebFontFiles, DataAndFileSourcesMeasureAsHmtx) {
  // The advances are in font units. For example, a sum of 12288 at 2048 units per em is 6 em, or
  // 222 pixels at size 37.
  const float want = advance_sum * SIZE / units_per_em;
  // A hundredth of a pixel is allowed per character, 0.13 for the 13 characters of TEXT.
  const float tolerance = 0.01f * static_cast<float>(std::string_view(TEXT).size());
  for (const char* kind : {"ttf", "woff", "woff2"}) {
    const std::string bytes = read_all(dir / (std::string("sub.") + kind));
    // Both forms are absolute and need no network, so they load with a null base and LocalOnly.
    for (const std::string& src : {"data:font/" + std::string(kind) + ";base64," + base64(bytes),
                                   "file://" + (dir / (std::string("sub.") + kind))}) {
      auto loaded = load("@font-face{font-family:Sub;src:url(" + src + ")}", nullptr, engine_shot::FontSources::LocalOnly);
      ASSERT_EQ(loaded.size(), 1u) << kind;
      EXPECT_EQ(loaded[0].family, "sub");
      EXPECT_NEAR(width_of(std::move(loaded)), want, tolerance) << kind << " " << src.substr(0, 5);
    }
  }
}

TEST_F(WebFontFiles, LoopbackSourcesInRuleOrderSkippingEot) {
  write_file(dir / "site/sub.woff2", read_all(dir / "sub.woff2"));
  write_file(dir / "site/sub.ttf", read_all(dir / "sub.ttf"));
  write_file(dir / "site/old.eot", "not a font");
  ResourceServer server(dir / "site");
  ASSERT_TRUE(server.running());
  const auto base = url(server.base() + "/files/page.css");
  // The fixture's default context was made without a page, so it is replaced by one for the
  // server's page before anything is loaded.
  ctx = engine_shot::FetchContext::for_base(&base);
  // The sources are tried in order. The .eot is passed over without a request, the WOFF2 loads,
  // and the search ends there, so the server must not see a request for sub.ttf either.
  auto loaded = load("@font-face{font-family:Sub;src:url(old.eot), url(sub.woff2) format('woff2'), url(sub.ttf)}",
                     &base, engine_shot::FontSources::Any);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_NEAR(width_of(std::move(loaded)), advance_sum * SIZE / units_per_em, 0.13f);
  const auto stats = server.stats();
  EXPECT_EQ(stats.count("requests /files/old.eot"), 0u);
  EXPECT_EQ(stats.at("requests /files/sub.woff2"), 1);
  EXPECT_EQ(stats.count("requests /files/sub.ttf"), 0u);
}

TEST_F(WebFontFiles, PageShotMeasureMatchesHmtx) {
  for (const char* kind : {"ttf", "woff", "woff2"}) {
    // The page lies next to the font files, so the relative URL also checks that the tool uses the
    // page's own address as the base.
    write_file(dir / "page.html", std::string("<style>@font-face{font-family:Sub;src:url(sub.") + kind + ")}</style>");
    const std::string command = std::string(PAGE_SHOT_TOOL) + " measure " + (dir / "page.html") + " Sub 37 '" + TEXT + "'";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_TRUE(p);
    float width = 0;
    ASSERT_EQ(std::fscanf(p, "%f", &width), 1) << kind;
    pclose(p);
    EXPECT_NEAR(width, advance_sum * SIZE / units_per_em, 0.01f * std::string_view(TEXT).size()) << kind;
  }
}

TEST(WebFontSources, LocalOnlySkipsNetworkSources) {
  core_net::cookie::CookieJar jar;
  core_net::cache::HttpCache cache;
  const auto ctx = engine_shot::FetchContext::for_base(nullptr);
  // An https source is not used in LocalOnly mode. A relative source has nothing to resolve
  // against when the base is null, so it gives no face even when every kind of source is allowed.
  EXPECT_TRUE(engine_shot::load_web_fonts("@font-face{font-family:x;src:url(https://fonts.test/a.woff2)}", nullptr, jar,
                                          cache, engine_shot::FontSources::LocalOnly, ctx).empty());
  EXPECT_TRUE(engine_shot::load_web_fonts("@font-face{font-family:x;src:url(relative.ttf)}", nullptr, jar, cache,
                                          engine_shot::FontSources::Any, ctx).empty());
}

// local(NAME) loads the installed font fontconfig lists under that full or
// PostScript name (DejaVu Sans is installed by scripts/deps.sh), in either
// source mode; an unknown name falls through to the next source.
TEST(WebFontSources, LocalNamesLoadInstalledFonts) {
  core_net::cookie::CookieJar jar;
  core_net::cache::HttpCache cache;
  const auto ctx = engine_shot::FetchContext::for_base(nullptr);
  const struct {
    std::string css;
    std::size_t faces;
  } cases[] = {
      {"@font-face{font-family:A;src:local('DejaVu Sans')}", 1},
      {"@font-face{font-family:A;src:local(DejaVuSans)}", 1},
      {"@font-face{font-family:A;src:local(No Such Font Here)}", 0},
      {"@font-face{font-family:A;src:local(No Such Font Here), url(file://" + std::string(DEJAVU) + ")}", 1},
  };
  for (const auto& c : cases) {
    for (const auto sources : {engine_shot::FontSources::LocalOnly, engine_shot::FontSources::Any}) {
      const auto loaded = engine_shot::load_web_fonts(c.css, nullptr, jar, cache, sources, ctx);
      ASSERT_EQ(loaded.size(), c.faces) << c.css;
      // The list is empty here, so the checks on its first element must not run.
      if (c.faces == 0) continue;
      EXPECT_EQ(loaded[0].family, "a");
      EXPECT_TRUE(loaded[0].font->has_glyph(U'A')) << c.css;
    }
  }
}

TEST(WebFontInstall, SlotsFollowTheList) {
  const std::vector<std::vector<std::uint8_t>> files{engine_shot::test_font(), engine_shot::mono_font(),
                                                     engine_shot::test_font(), engine_shot::mono_font()};
  engine_shot::FontList fonts = *engine_shot::parse_fonts(files);
  std::vector<engine_shot::LoadedWebFace> loaded;
  // All three faces share one font, because only their places matter. The list starts with four
  // fonts, so the faces get slots 4, 5 and 6 and the list grows to seven. A slot is an index into
  // that list.
  for (int i = 0; i < 3; ++i) loaded.push_back({"f" + std::to_string(i), {}, fonts[0], 400, false});
  const auto registry = engine_shot::install_web_fonts(fonts, std::move(loaded));
  ASSERT_EQ(registry.size(), 3u);
  EXPECT_EQ(registry[0].slot, 4);
  EXPECT_EQ(registry[2].slot, 6);
  EXPECT_EQ(fonts.size(), 7u);
}

std::vector<engine_shot::LoadedWebFace> load_file_font(const std::string& family, const char* path) {
  core_net::cookie::CookieJar jar;
  core_net::cache::HttpCache cache;
  return engine_shot::load_web_fonts("@font-face{font-family:" + family + ";src:url(file://" + path + ")}", nullptr, jar,
                                     cache, engine_shot::FontSources::LocalOnly, engine_shot::FetchContext::for_base(nullptr));
}

TEST(WebFontVariable, InterGivesTheNineWeightsOfItsAxis) {
  const std::string font = read_all(INTER);
  // The first and third values are the ends of the weight axis. The expected weights are worked
  // out from the font itself, and the fixed count of nine then pins the result.
  const auto range = engine_shot::varfont::axis_range(std::span(reinterpret_cast<const std::uint8_t*>(font.data()), font.size()), "wght");
  ASSERT_TRUE(range);
  const auto loaded = load_file_font("InterTest", INTER);
  std::vector<std::uint16_t> weights;
  for (const auto& f : loaded) weights.push_back(f.weight);
  EXPECT_EQ(weights, engine_shot::web_fonts::variable_weights((*range)[0], (*range)[2]));
  EXPECT_EQ(weights.size(), 9u);
}

TEST(WebFontVariable, TwoFontsOfOneFamilyNameKeepTheirOwnInstances) {
  const auto first = load_file_font("Same", INTER);
  const auto second = load_file_font("Same", INTER_DISPLAY);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  // Both loads use the same family name, so instances stored under the name and weight alone would
  // give the second font the bytes of the first.
  EXPECT_NE(*first[0].font->bytes(), *second[0].font->bytes());
}

TEST(FontNames, StyleElementsInlineRulesAndExtra) {
  const auto doc = core_html::parse(
      "<style>p{font-family:Georgia}</style><p style='FONT-FAMILY: Verdana'>a</p><b style='color:red'>b</b>"
      "<i style='font-size:3px'>c</i><s style='font: 12px Menlo'>d</s>");
  // Style element text comes first, then the style attributes that can name a font, each wrapped
  // in x{}, and the extra text last after a line feed of its own. The property name is matched in
  // any case and the font shorthand counts, but color and font-size do not. With neither styles
  // nor attributes, that line feed and the extra text remain.
  EXPECT_EQ(engine_shot::css_for_font_names(doc, "x{}"),
            "p{font-family:Georgia}\nx{FONT-FAMILY: Verdana}\nx{font: 12px Menlo}\n\nx{}");
  EXPECT_EQ(engine_shot::css_for_font_names(core_html::parse("<p>plain</p>"), "e"), "\ne");
}

}  // namespace
