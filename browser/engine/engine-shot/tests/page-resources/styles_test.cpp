// Style sheet gathering: style elements, link hrefs, url() rewriting,
// @import resolution (sheets read from file: URLs) and url() values.
#include <gtest/gtest.h>

#include "core_html/parser.h"
#include "engine_shot/styles.h"
#include "fixtures.h"

namespace {

using namespace page_resources_test;

core_dom::Document parse(std::string_view html) { return core_html::parse(html); }

TEST(CollectStyles, MediaAttributesAndOrder) {
  // Only sheets that apply on screen at the assumed width come out: print and (max-width: 600px)
  // are dropped, (min-width: 600px) is kept, and a media attribute of spaces counts as no media.
  // The link is left to collect_stylesheet_links. The walk goes down into the div, so f{} is
  // found, and a line feed ends each text that is kept.
  const auto doc = parse(
      "<link rel=stylesheet href=x.css><style>a{}</style><style media=print>b{}</style>"
      "<style media='(max-width: 600px)'>c{}</style><style media='(min-width: 600px)'>d{}</style>"
      "<style media='  '>e{}</style><div><style>f{}</style></div>");
  std::string out;
  engine_shot::collect_styles(doc, doc.root(), out);
  EXPECT_EQ(out, "a{}\nd{}\ne{}\nf{}\n");
}

TEST(CollectStylesheetLinks, RelTokensMediaAndHrefs) {
  // Four of the five links drop out, each for its own reason: an alternate sheet, rel=stylesheets,
  // which is not the token stylesheet, a link with no href, and one for print. d.css remains,
  // which also shows that rel is compared without regard to case.
  const auto doc = parse(
      "<link rel='Alternate StyleSheet' href=' a.css '><link rel=stylesheets href=b.css>"
      "<link rel=stylesheet><link rel='icon stylesheet' href=c.css media=print>"
      "<link rel=STYLESHEET href=d.css media='(min-width: 10px)'>");
  std::vector<std::string> hrefs;
  engine_shot::collect_stylesheet_links::walk(doc, doc.root(), hrefs);
  // An alternate sheet is off until a user picks it, as in every browser.
  EXPECT_EQ(hrefs, (std::vector<std::string>{"d.css"}));
}

TEST(RewriteCssUrls, Table) {
  const auto base = url("https://h.test/css/s.css");
  // A rewritten value loses its quotes and padding. Fragments, data: URLs, //host forms and an
  // empty url() are copied as they stand, as are url( without its closing parenthesis and an
  // upper-case URL(. The scan does not skip CSS comments. For the base /css/s.css, ../b.png gives
  // /b.png.
  const std::pair<std::string, std::string> cases[] = {
      {"a{b:url( \"img/a.png\" )}", "a{b:url(https://h.test/css/img/a.png)}"},
      {"url(#f) url(data:image/png;base64,AAAA) url(//cdn.test/x) url()", "url(#f) url(data:image/png;base64,AAAA) url(//cdn.test/x) url()"},
      {"URL(a.png)", "URL(a.png)"},
      {"url('../b.png') url(c", "url(https://h.test/b.png) url(c"},
      {"url( http://x.test/y )", "url(http://x.test/y)"},
      {"/* url(z.png) */", "/* url(https://h.test/css/z.png) */"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(engine_shot::rewrite_css_urls(in, base), want) << in;
}

TEST(ExtractUrl, Table) {
  // Spaces outside the quotes are trimmed and those inside are kept, so ' x.png ' keeps its
  // blanks. Nested quotes both come off, and the first url() wins. An empty url() gives an empty
  // string, while no url() or an unclosed one gives nullopt, so a caller has to tell the two
  // apart.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"url( ' x.png ' )", " x.png "},
      {"url(\"'a'\")", "a"},
      {"red url(a.png) repeat", "a.png"},
      {"url(a.png), url(b.png)", "a.png"},
      {"url()", ""},
      {"none", std::nullopt},
      {"url(a.png", std::nullopt},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(engine_shot::extract_url(in), want) << in;
}

// Sheets in a temporary folder, resolved through file: URLs.
class Imports : public ::testing::Test {
 protected:
  std::string resolve(const std::string& top, std::uint8_t depth = engine_shot::IMPORT_DEPTH) {
    // The base names s.css in the folder whether or not that file exists, because the top sheet's
    // text comes in as an argument. The visited list starts empty on every call, so one resolve
    // cannot hide imports from the next.
    const auto base = url("file://" + (dir / "s.css"));
    core_net::cookie::CookieJar jar;
    core_net::cache::HttpCache cache;
    std::vector<std::string> visited;
    return engine_shot::resolve_css_imports(top, base, {jar, cache, ctx}, depth, visited);
  }
  TempDir dir;
  engine_shot::FetchContext ctx = engine_shot::FetchContext::for_base(nullptr);
};

TEST_F(Imports, MediaListsAndUrlForms) {
  write_file(dir / "a.css", "A{}");
  // With a media list the sheet is wrapped in an @media block with its own line feeds; without one
  // it goes in bare. A lone layer keyword leaves no list, so a.css stays unwrapped.
  EXPECT_EQ(resolve("@import \"a.css\" screen;x{}"), "@media screen{\nA{}\n}\nx{}");
  EXPECT_EQ(resolve("@import url(a.css);x{}"), "A{}x{}");
  EXPECT_EQ(resolve("@import url( 'a.css' ) layer layer(x) print;"), "@media layer(x) print{\nA{}\n}\n");
  EXPECT_EQ(resolve("@import url(a.css) layer;"), "A{}");
}

TEST_F(Imports, RulesLeftInPlace) {
  write_file(dir / "a.css", "A{}");
  // These stay as text because they are not finished top-level rules: inside a block, a string or
  // a comment, lacking the semicolon, followed by a brace, or with an open parenthesis or quote.
  // Depth 0 also returns the text as it is.
  const std::string untouched[] = {
      "b{@import \"a.css\";}", "x{content:\"@import 'a.css';\"}", "/* @import \"a.css\"; */",
      "@import \"a.css\"", "@import \"a.css\" {", "@import", "@import url(a.css;", "@import 'a.css;",
  };
  for (const auto& css : untouched) EXPECT_EQ(resolve(css), css) << css;
  EXPECT_EQ(resolve("@import \"a.css\";", 0), "@import \"a.css\";");
}

TEST_F(Imports, UnusableRulesAreRemoved) {
  // These are finished rules with nothing to load: a bare fragment, an empty name, a name that is
  // neither quoted nor in url(), and a file that does not exist. The rule goes up to its semicolon
  // and z{} after it survives.
  const std::string removed[] = {"@import url(#x);", "@import \"\";", "@import a.css;",
                                 "@import \"missing.css\";"};
  for (const auto& css : removed) EXPECT_EQ(resolve(css + "z{}"), "z{}") << css;
}

TEST_F(Imports, SemicolonInsideParenthesesAndStrings) {
  write_file(dir / "a;b.css", "AB{}");
  EXPECT_EQ(resolve("@import url(\"a;b.css\");z{}"), "AB{}z{}");
  EXPECT_EQ(resolve("@import 'a;b.css';z{}"), "AB{}z{}");
}

TEST_F(Imports, CycleThroughTheTopSheet) {
  // The top sheet is not marked as visited, so a.css pulls in s.css once. There the import of
  // a.css is already known and vanishes, giving S{}, then A{}, then the top's own S{}. The last
  // import adds nothing, since a visited sheet stays visited for the whole call.
  write_file(dir / "s.css", "@import \"a.css\";S{}");
  write_file(dir / "a.css", "@import \"s.css\";A{}");
  EXPECT_EQ(resolve("@import \"a.css\";S{}@import \"a.css\";"), "S{}A{}S{}");
}

TEST_F(Imports, ChainStopsAtFourLevels) {
  for (int i = 1; i <= 5; ++i) {
    const std::string next = i < 5 ? "@import \"i" + std::to_string(i + 1) + ".css\";" : "";
    write_file(dir / ("i" + std::to_string(i) + ".css"), next + "I" + std::to_string(i) + "{}");
  }
  // Inner sheets come out before the sheet that imports them. i4 is read with no depth left, so
  // its rule for i5 remains as text, as with depth 0 in RulesLeftInPlace.
  EXPECT_EQ(resolve("@import \"i1.css\";"), "@import \"i5.css\";I4{}I3{}I2{}I1{}");
}

TEST_F(Imports, NonAsciiTextPassesUnchanged) {
  write_file(dir / "a.css", "q::before{content:\"éà\"}");
  EXPECT_EQ(resolve("p::after{content:\"çü\"}@import 'a.css';"), "p::after{content:\"çü\"}q::before{content:\"éà\"}");
}

TEST_F(Imports, HttpPageReadsNoFileImports) {
  write_file(dir / "a.css", "A{}");
  const auto page = url("http://127.0.0.1:1/");
  // The sheet exists on disk and the base is still a file: URL, so the empty result comes from the
  // context made for an http page.
  ctx = engine_shot::FetchContext::for_base(&page);
  ctx.network = engine_shot::Network::Off;
  EXPECT_EQ(resolve("@import \"a.css\";z{}"), "z{}");
}

TEST(ResolveSheet, UrlsAreRewrittenAgainstTheImportedSheet) {
  TempDir dir;
  write_file(dir / "css/sub/a.css", "a{background:url(img/x.png)}");
  write_file(dir / "css/s.css", "@import \"sub/a.css\";s{background:url(y.png)}");
  const auto sheet = url("file://" + (dir / "css/s.css"));
  core_net::cookie::CookieJar jar;
  core_net::cache::HttpCache cache;
  const auto ctx = engine_shot::FetchContext::for_base(nullptr);
  const std::string body = "@import \"sub/a.css\";s{background:url(y.png)}";
  // URLs have to be made absolute before the sheets are joined: x.png belongs to css/sub/img, and
  // resolving it after inlining would give css/img.
  const std::string got = engine_shot::resolve_sheet(engine_shot::Bytes(body.begin(), body.end()), sheet, jar, cache, ctx);
  EXPECT_EQ(got, "a{background:url(file://" + (dir / "css/sub/img/x.png") + ")}s{background:url(file://" +
                     (dir / "css/y.png") + ")}");
}

TEST(LiveStyles, KnownHrefsAreNeverFetchedAgain) {
  TempDir dir;
  write_file(dir / "a.css", "A{}");
  write_file(dir / "b.css", "B{}");
  auto doc = core_base::Shared<core_dom::Document>::make(parse("<style>s{}</style><link rel=stylesheet href=a.css>"));
  const auto base = url("file://" + (dir / "page.html"));
  const auto ctx = engine_shot::FetchContext::for_base(&base);
  std::vector<std::string> known;
  std::string external;
  std::vector<engine_shot::SheetSpan> spans;
  engine_shot::fetch_new_stylesheets(doc, base, known, external, spans, ctx);
  EXPECT_EQ(external, "A{}\n");
  // If the second call fetched a.css again, external would contain this text.
  write_file(dir / "a.css", "changed{}");
  {
    // The mutable borrow ends with this block, before fetch_new_stylesheets uses the document
    // again.
    auto d = doc.borrow_mut();
    const auto link = d->create_element("link");
    d->set_attribute(link, "rel", "stylesheet");
    d->set_attribute(link, "href", "b.css");
    d->append_child(d->root(), link);
    const auto again = d->create_element("link");
    d->set_attribute(again, "rel", "stylesheet");
    d->set_attribute(again, "href", "a.css");
    d->append_child(d->root(), again);
  }
  engine_shot::fetch_new_stylesheets(doc, base, known, external, spans, ctx);
  EXPECT_EQ(external, "A{}\nB{}\n");
  EXPECT_EQ(known.size(), 2u);
  // Each link's sheet stands where the link does; the second a.css link
  // shares the text taken for the first.
  EXPECT_EQ(engine_shot::live_full_css(doc, external, spans), "s{}\nA{}\nB{}\nA{}\n\n");
}

}  // namespace
