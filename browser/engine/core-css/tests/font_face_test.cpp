// @font-face extraction and unicode-range reading.
#include <gtest/gtest.h>

#include "core_css/stylesheet.h"

using core_css::extract_font_faces;
using core_css::FontSource;
using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Covers a source list with all three forms: local, url with a format, and bare url. Style and
// weight are absent and must come back as normal and 400.
TEST(FontFace, SourcesFormatsAndDefaults) {
  auto faces = extract_font_faces(
      "@font-face { font-family: \"My Font\"; src: local(Foo), url(a.woff2) format(\"WOFF2\"),"
      " url(b.ttf); }");
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].family, "My Font");
  // The fields are url, format and local name. Source order is kept, since it is the order of
  // preference, and the format loses its quotes and upper case.
  EXPECT_EQ(faces[0].sources,
            (std::vector<FontSource>{{"", std::nullopt, "Foo"}, {"a.woff2", "woff2"}, {"b.ttf", std::nullopt}}));
  EXPECT_EQ(faces[0].style, "normal");
  EXPECT_EQ(faces[0].weight, 400);
  EXPECT_TRUE(faces[0].unicode_ranges.empty());
}

// A rule yields a face only with a non-empty family, at least one source that names something, and
// a closing brace. Empty quotes count as empty, both for the family and for local().
TEST(FontFace, UnusableRulesAreDropped) {
  EXPECT_TRUE(extract_font_faces("@font-face{font-family:x; src: local()}").empty());
  EXPECT_TRUE(extract_font_faces("@font-face{font-family:x; src: local('')}").empty());
  EXPECT_TRUE(extract_font_faces("@font-face{src: url(a.woff)}").empty());
  EXPECT_TRUE(extract_font_faces("@font-face{font-family: ''; src: url(a.woff)}").empty());
  EXPECT_TRUE(extract_font_faces("@font-face{font-family: x; src: url()}").empty());
  EXPECT_TRUE(extract_font_faces("@font-face{font-family: x; src: url(a.woff)").empty());
}

// Quotes and the spaces around them are removed, while a space inside the quotes stays part of the
// URL.
TEST(FontFace, QuotedUrls) {
  auto faces = extract_font_faces(
      "@font-face{font-family:'A';src:url('a.woff')} @font-face{font-family:B;src:url( \"b c.woff\" )}"
      "@font-face{font-family:C;src:url(\"c).woff\")}");
  ASSERT_EQ(faces.size(), 3u);
  EXPECT_EQ(faces[0].family, "A");
  EXPECT_EQ(faces[0].sources[0].url, "a.woff");
  EXPECT_EQ(faces[1].sources[0].url, "b c.woff");
  EXPECT_EQ(faces[2].sources[0].url, "c");
}

// A later src replaces the earlier list as a whole, so a.woff does not survive beside b.woff and
// c.woff. Weight follows the same rule: bold is read first, then 300 overrides it.
TEST(FontFace, LastDescriptorWins) {
  auto faces = extract_font_faces(
      "@font-face{font-family:x;src:url(a.woff);src:url(b.woff), url(c.woff);"
      "font-style: Italic; font-weight: bold; font-weight: 300}");
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].sources,
            (std::vector<FontSource>{{"b.woff", std::nullopt}, {"c.woff", std::nullopt}}));
  EXPECT_EQ(faces[0].style, "italic");
  EXPECT_EQ(faces[0].weight, 300);
}

// Faces are collected from inside @media and @supports without testing their conditions, so both
// the print block and the unsupported display value still deliver one. Rules inside comments are
// skipped. At-rule, descriptor and function names ignore case, but the family keeps its own.
TEST(FontFace, UpperCaseAndIgnoredBlocks) {
  auto faces = extract_font_faces(
      "@media print { @FONT-FACE { FONT-FAMILY: Up; SRC: URL(u.woff) FORMAT(woff) } }"
      "/* @font-face{font-family:c;src:url(c.woff)} */"
      "@supports (display: nope) { @font-face { font-family: S; src: url(s.woff) } }");
  ASSERT_EQ(faces.size(), 2u);
  EXPECT_EQ(faces[0].family, "Up");
  EXPECT_EQ(faces[0].sources, (std::vector<FontSource>{{"u.woff", "woff"}}));
  EXPECT_EQ(faces[1].family, "S");
}

TEST(FontFace, Weights) {
  struct Case {
    const char* value;
    int weight;
  };
  // The first number of a range is used, and fractions are cut off, so 550.9 gives 550. The
  // relative words and an empty value fall back to 400. NaN becomes 0 and numbers too large for
  // int stop at its limits. The lowest int is written as a subtraction because 2147483648 does not
  // fit in an int literal.
  const Case cases[] = {{"100 900", 100}, {"bold", 700},  {"BOLD", 700},   {"normal", 400},
                        {"bolder", 400},  {"lighter", 400}, {"550.9", 550}, {"", 400},
                        {"nan", 0},       {"1e20", 2147483647}, {"-1e20", -2147483647 - 1},
                        {" 250 ", 250}};
  for (const auto& c : cases) {
    auto faces = extract_font_faces(std::string("@font-face{font-family:x;src:url(a);font-weight:") +
                                    c.value + "}");
    // An odd weight must not drop the rule, so a face is expected in each row. The assertion also
    // guards the index below.
    ASSERT_EQ(faces.size(), 1u) << c.value;
    EXPECT_EQ(faces[0].weight, c.weight) << c.value;
  }
}

TEST(FontFace, DescriptorInRule) {
  auto faces = extract_font_faces(
      "@font-face{font-family:x;src:url(a);unicode-range: U+0000-00FF, U+4??}");
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].unicode_ranges, (Ranges{{0, 255}, {1024, 1279}}));
}

TEST(UnicodeRange, Table) {
  struct Case {
    const char* value;
    Ranges ranges;
  };
  const Case cases[] = {
      {"U+0000-00FF", {{0, 255}}},
      {"U+4??", {{1024, 1279}}},
      {"u+1f600", {{128512, 128512}}},
      {"U+00FF-0000", {}},
      {"U+110000", {}},
      {"U+10????", {{0x100000, 0x10FFFF}}},
      {"U+11????", {}},
      {"U+0-7F,,U+100", {{0, 127}, {256, 256}}},
      {" U+ 41 - 5A ", {{0x41, 0x5A}}},
      {"U++41", {{0x41, 0x41}}},
      {"41", {}},
      {"U+", {}},
      {"U+XYZ", {}},
      {"U+123456789", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core_css::parse_unicode_range(c.value), c.ranges) << c.value;
  }
}

// local(NAME) names an installed font by its full or PostScript name: quotes
// go, the name's case and inner spaces stay.
TEST(FontFace, LocalSourcesKeepTheirNames) {
  const struct {
    const char* src;
    const char* local;
  } cases[] = {
      {"local(Foo)", "Foo"},
      {"local(\"DejaVu Sans Mono Bold\")", "DejaVu Sans Mono Bold"},
      {"LOCAL( 'LiberationSans-Italic' )", "LiberationSans-Italic"},
      {"local(Foo Bar)", "Foo Bar"},
  };
  for (const auto& c : cases) {
    // The extra url source shows that parsing goes on after local() and that the local entry keeps
    // its place in front.
    auto faces = extract_font_faces(std::string("@font-face{font-family:x; src: ") + c.src + ", url(z.woff)}");
    ASSERT_EQ(faces.size(), 1u) << c.src;
    ASSERT_EQ(faces[0].sources.size(), 2u) << c.src;
    EXPECT_EQ(faces[0].sources[0].local, c.local) << c.src;
    // An empty url is how a local source differs from a downloadable one.
    EXPECT_TRUE(faces[0].sources[0].url.empty()) << c.src;
    EXPECT_EQ(faces[0].sources[1].url, "z.woff") << c.src;
  }
}
