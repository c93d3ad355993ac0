// The cascade driver: the bundle cache, the dark and quirk decisions,
// @property and @counter-style collection, animations and the helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cascade_fixture.h"
#include "core_css/counter_style.h"
#include "core_css/page_sheets.h"
#include "core_html/parser.h"
#include "core_css/custom_properties.h"

namespace {

using cascade_test::page;
using cascade_test::page_of;
using cascade_test::parse_dsd;
namespace cc = core_css::cascade;

class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
  ~EnvVar() { ::unsetenv(name_); }

 private:
  const char* name_;
};

struct Scheme {
  explicit Scheme(bool dark) { core_css::set_color_scheme(dark); }
  ~Scheme() { core_css::set_color_scheme(false); }
};

// Bundles built by one call.
std::uint64_t builds_of(const core_dom::Document& doc, std::string_view css, float width) {
  const std::uint64_t before = cc::sheet_bundle_builds();
  (void)cc::cascade_vw(doc, css, width);
  return cc::sheet_bundle_builds() - before;
}

TEST(CascadeDriver, BundleCacheHitsAndMisses) {
  const auto doc = core_html::parse("<!DOCTYPE html><p id=p>x</p>");
  const auto quirky = core_html::parse("<p id=p>x</p>");
  const std::string css = "p { color: red }";
  (void)builds_of(doc, css, 800.0f);
  EXPECT_EQ(builds_of(doc, css, 800.0f), 0u);  // same inputs: hit
  EXPECT_EQ(builds_of(doc, css, 801.0f), 1u);  // width
  EXPECT_EQ(builds_of(doc, css, 801.0f), 0u);
  EXPECT_EQ(builds_of(doc, css + " ", 801.0f), 1u);  // text
  EXPECT_EQ(builds_of(quirky, css + " ", 801.0f), 1u);  // quirks flag
  core_css::set_ua_extra("p { margin: 0 }");
  EXPECT_EQ(builds_of(quirky, css + " ", 801.0f), 1u);  // UA_EXTRA
  EXPECT_EQ(builds_of(quirky, css + " ", 801.0f), 0u);
  core_css::set_ua_extra("");
  EXPECT_EQ(builds_of(quirky, css + " ", 801.0f), 1u);
  // A `cascade` in between replaces the one entry.
  EXPECT_EQ(builds_of(doc, css, 800.0f), 1u);
  (void)cc::cascade(doc, css);
  EXPECT_EQ(builds_of(doc, css, 800.0f), 1u);
  // The same inputs in another document of equal state also hit.
  const auto twin = core_html::parse("<!DOCTYPE html><p id=p>x</p>");
  EXPECT_EQ(builds_of(twin, css, 800.0f), 0u);
}

TEST(CascadeDriver, ShadowStyleTextIsPartOfTheKey) {
  auto doc = parse_dsd("<!DOCTYPE html><div><template shadowrootmode=open><style>p{color:red}</style><p>x</p>"
                       "</template></div>");
  (void)builds_of(doc, "", 800.0f);
  EXPECT_EQ(builds_of(doc, "", 800.0f), 0u);
  const std::size_t root = doc.shadow_roots().at(0).second.index;
  const auto style = doc.node(core_dom::NodeId{root}).children.at(0);
  doc.set_text(doc.node(style).children.at(0), "p{color:blue}");
  EXPECT_EQ(builds_of(doc, "", 800.0f), 1u);
}

TEST(CascadeDriver, DarkFlagIsPartOfTheKey) {
  const auto doc = core_html::parse("<!DOCTYPE html><meta name=color-scheme content=dark><p>x</p>");
  (void)builds_of(doc, "", 800.0f);
  Scheme dark(true);
  EXPECT_EQ(builds_of(doc, "", 800.0f), 1u);
  EXPECT_EQ(builds_of(doc, "", 800.0f), 0u);
}

TEST(CascadeDriver, ColourSchemeSwitchRestylesMediaQueries) {
  // The text mentions "color-scheme" but not "dark", and no meta element
  // allows dark: the dark flag stays false under both preferences, yet the
  // media condition changes with the preference, so the bundle must too.
  const std::string css = "@media (prefers-color-scheme: light) { #p { color: green } }";
  const char* html = "<!DOCTYPE html><p id=p>x</p>";
  auto light = page(html, css);
  EXPECT_EQ(light.get("#p", "color"), "green");
  {
    Scheme dark(true);
    auto p = page(html, css);
    EXPECT_EQ(p.get("#p", "color"), "#000000");
    EXPECT_EQ(p.get("body", "background-color"), "<none>");  // no dark user-agent part
  }
  auto back = page(html, css);
  EXPECT_EQ(back.get("#p", "color"), "green");
  // The same through a shadow tree's style text with no author text at all.
  const char* shadow =
      "<!DOCTYPE html><div><template shadowrootmode=open><style>@media (prefers-color-scheme: dark) "
      "{ i { color: white } }</style><i id=i>x</i></template></div>";
  EXPECT_EQ(page_of(parse_dsd(shadow)).get("#i", "color"), "#000000");
  {
    Scheme dark(true);
    EXPECT_EQ(page_of(parse_dsd(shadow)).get("#i", "color"), "white");
  }
  EXPECT_EQ(page_of(parse_dsd(shadow)).get("#i", "color"), "#000000");
}

// Fx hashing inverted: the word that takes the state `from` to `to`.
std::uint64_t rotl5(std::uint64_t s) { return s << 5 | s >> 59; }
std::uint64_t rotr5(std::uint64_t s) { return s >> 5 | s << 59; }
constexpr std::uint64_t K = 0x517cc1b727220a95ULL;
std::uint64_t k_inverse() {
  std::uint64_t x = K;  // Newton: x = x * (2 - K x), doubling correct bits each step
  for (int i = 0; i < 6; ++i) x *= 2 - K * x;
  return x;
}
std::uint64_t mix(std::uint64_t s, std::uint64_t w) { return (rotl5(s) ^ w) * K; }
std::uint64_t word_of(std::string_view s) {
  std::uint64_t w = 0;
  std::memcpy(&w, s.data(), 8);
  return w;
}

TEST(CascadeDriver, CacheHitComparesInputsNotOnlyTheHash) {
  // Two author texts with the same Fx state after their bytes: an 8-byte text
  // and a 16-byte text whose second word is solved for.
  const std::string a = "p{top:1}";
  const std::uint64_t state_a = mix(mix(0, word_of(a)), 8);
  const std::string first = "p{left:";
  std::string b = first + "2";
  const std::uint64_t s1 = mix(0, word_of(b));
  const std::uint64_t before_len = rotr5((state_a * k_inverse()) ^ 16);
  const std::uint64_t w2 = (before_len * k_inverse()) ^ rotl5(s1);
  b.append(reinterpret_cast<const char*>(&w2), 8);
  ASSERT_EQ(b.size(), 16u);
  ASSERT_EQ(core_base::FxHasher::hash_str(a), core_base::FxHasher::hash_str(b));

  const auto doc = core_html::parse("<!DOCTYPE html><p id=p>x</p>");
  auto pa = page_of(core_html::parse("<!DOCTYPE html><p id=p>x</p>"), a);
  EXPECT_EQ(pa.get("#p", "top"), "1");
  const std::uint64_t before = cc::sheet_bundle_builds();
  auto pb = page_of(core_html::parse("<!DOCTYPE html><p id=p>x</p>"), b);
  EXPECT_EQ(cc::sheet_bundle_builds() - before, 1u);
  EXPECT_EQ(pb.get("#p", "top"), "<none>");
}

TEST(CascadeDriver, NoSheetCacheBuildsEveryTimeAndLeavesTheEntry) {
  const auto doc = core_html::parse("<!DOCTYPE html><p>x</p>");
  (void)builds_of(doc, "p{}", 640.0f);
  {
    EnvVar off("TOLVAR_NO_SHEET_CACHE", "");
    EXPECT_EQ(builds_of(doc, "a{}", 640.0f), 1u);
    EXPECT_EQ(builds_of(doc, "a{}", 640.0f), 1u);
  }
  EXPECT_EQ(builds_of(doc, "p{}", 640.0f), 0u);
}

TEST(CascadeDriver, CascadeIsCascadeVwAtHugeWidth) {
  const char* html = "<!DOCTYPE html><p id=p>x</p><div id=d>y</div>";
  const char* css = "@media (max-width: 100000000px) { #p { color: red } } @media (min-width: 5000px) { #d { width: 1px } }";
  const auto doc = core_html::parse(html);
  const auto a = cc::cascade(doc, css);
  const auto b = cc::cascade_vw(doc, css, 1e9f);
  ASSERT_EQ(a.size(), b.size());
  for (const auto& [key, style] : a) {
    ASSERT_TRUE(b.contains(key));
    EXPECT_EQ(style.props, b.at(key).props);
  }
  auto p = page(html, css, 1e9f);
  EXPECT_EQ(p.get("#p", "color"), "#000000");
  EXPECT_EQ(p.get("#d", "width"), "1px");
}

TEST(CascadeDriver, AtPropertyInitialValues) {
  const auto doc = core_html::parse("<!DOCTYPE html><p>x</p>");
  (void)cc::cascade(doc,
                    "@PROPERTY --Gap { SYNTAX: '<length>'; INITIAL-VALUE: 5PX; initial-value : 6PX }"
                    "@property nodash { initial-value: 1px } @property --x{initial-value:red}");
  EXPECT_EQ(cc::at_property_initial("--Gap"), "6PX");
  EXPECT_EQ(cc::at_property_initial("--x"), "red");
  EXPECT_EQ(cc::at_property_initial("nodash"), std::nullopt);
  // Used by var() when nothing defines the property.
  auto p = page("<!DOCTYPE html><p id=p>x</p>", "@property --w { initial-value: 9px } #p { width: var(--w) }");
  EXPECT_EQ(p.get("#p", "width"), "9px");
  // An unclosed comment swallows the rest, @property included.
  (void)cc::cascade(doc, "p{} /* open @property --late { initial-value: 1px }");
  EXPECT_EQ(cc::at_property_initial("--late"), std::nullopt);
  EXPECT_EQ(cc::at_property_initial("--x"), std::nullopt);
}

TEST(CascadeDriver, CounterStylesNeedLowerCaseKeyword) {
  const auto doc = core_html::parse("<!DOCTYPE html><p>x</p>");
  const std::string upper = "@COUNTER-STYLE Thumbs { system: cyclic; symbols: A B; suffix: ' ' }";
  (void)cc::cascade(doc, upper);
  EXPECT_EQ(cc::counter_style_marker("Thumbs", 2), std::nullopt);
  (void)cc::cascade(doc, upper + " /* @counter-style */ @counter-style x { system: cyclic; symbols: Z }");
  EXPECT_EQ(cc::counter_style_marker("Thumbs", 2), "B ");
  // The lower-case text inside a comment is enough to run the collection.
  EXPECT_EQ(cc::counter_style_marker("x", 1), "Z.");
}

TEST(CascadeDriver, DarkDecision) {
  struct Case {
    bool prefers;
    const char* html;
    const char* css;
    bool dark;
  };
  const Case cases[] = {
      {true, "<p>x</p>", ":root { color-scheme: light } .DarkMode { }", true},
      {true, "<p>x</p>", ":root { color-scheme: light }", false},
      {true, "<p>x</p>", ".dark { }", false},
      {false, "<meta name=color-scheme content=dark>", ":root { color-scheme: dark }", false},
      {true, "<meta name=Color-Scheme content='light DARK'>", "", true},
      {true, "<meta name=color-scheme content='light'>", "", false},
      {true, "<template><meta name=color-scheme content=dark></template>", "", false},
      {true, "<div><template shadowrootmode=open><meta name=color-scheme content=dark></template></div>", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.html) + " | " + c.css);
    Scheme scheme(c.prefers);
    auto p = page_of(parse_dsd(std::string("<!DOCTYPE html>") + c.html), c.css);
    EXPECT_EQ(p.get("html", "background-color") == "#121212", c.dark);
  }
}

TEST(CascadeDriver, AnimationsSampleAtTimeMs) {
  const char* html = "<!DOCTYPE html><div id=a><span id=s>x</span></div>";
  const char* css =
      "@keyframes grow { from { width: 0px; color: rgb(0, 0, 0) } to { width: 100px; color: rgb(200, 0, 0) } }"
      "#a { animation: grow 1000ms linear }";
  {
    EnvVar t("TOLVAR_TIME_MS", "500");
    auto p = page(html, css);
    EXPECT_EQ(p.get("#a", "width"), "50px");
    EXPECT_NE(p.get("#a", "color"), "#000000");
    EXPECT_EQ(p.get("#s", "color"), "#000000");  // children keep what they inherited
  }
  {
    EnvVar t("TOLVAR_TIME_MS", " 500");
    auto p = page(html, css);
    EXPECT_EQ(p.get("#a", "width"), "0px");
  }
  auto p = page(html, "#a { animation: missing 1s } @keyframes other { to { width: 1px } }");
  EXPECT_EQ(p.get("#a", "width"), "<none>");
}

TEST(CascadeDriver, StripComments) {
  EXPECT_EQ(cc::strip_css_comments("a/*x*/b"), "ab");
  EXPECT_EQ(cc::strip_css_comments("a/*/ x */b"), "ab");
  EXPECT_EQ(cc::strip_css_comments("a /* open"), "a ");
  EXPECT_EQ(cc::strip_css_comments("'/*' x */ y"), "' y");
  EXPECT_EQ(cc::strip_css_comments("plain"), "plain");
  EXPECT_EQ(cc::strip_css_comments(""), "");
}

TEST(CascadeDriver, CollectScopeStylesAndDarkWalk) {
  auto doc = parse_dsd("<!DOCTYPE html><div><template shadowrootmode=open><style>a{}</style><b><style>i{}</style></b>"
                       "<svg><style>c{}</style></svg></template></div><style>main{}</style>");
  const auto root = doc.shadow_roots().at(0).second;
  std::string out;
  cc::collect_scope_styles(doc, root, out);
  EXPECT_EQ(out, "a{}\ni{}\nc{}\n");
  std::string none;
  cc::collect_scope_styles(doc, core_dom::NodeId{1u << 30}, none);
  EXPECT_EQ(none, "");
  EXPECT_FALSE(cc::page_allows_dark::walk(doc, doc.root()));
}

}  // namespace

namespace {

TEST(CascadeDriverProperty, KeywordJoinedAcrossACommentIsFound) {
  const auto doc = core_html::parse("<!DOCTYPE html><p>x</p>");
  (void)cc::cascade(doc, "@prop/* split */erty --joined { initial-value: 2px }");
  EXPECT_EQ(cc::at_property_initial("--joined"), "2px");
  (void)cc::cascade(doc, "@@PROPERTY --twice { initial-value: 3px }");
  EXPECT_EQ(cc::at_property_initial("--twice"), "3px");
  (void)cc::cascade(doc, "/* @property --hidden { initial-value: 1px } */ p {}");
  EXPECT_EQ(cc::at_property_initial("--hidden"), std::nullopt);
  EXPECT_EQ(cc::at_property_initial("--twice"), std::nullopt);
}

}  // namespace

// A deep nest whose inherited values never change shares one inherited map
// down the whole chain instead of copying it per level (10,000 copies, each
// held until the walk came back up, before); a level that changes an
// inherited value still gets its own map, and the styles stay as they were.
TEST(CascadeDriver, DeepNestSharesTheUnchangedInheritedMap) {
  std::string html;
  for (int i = 0; i < 10000; ++i) html += "<div>";
  html += "<span style='color:red'><i>x</i></span>";
  const auto doc = core_html::parse(html);
  const std::uint64_t before = cc::inherited_maps_built();
  const cc::StyleMap styles = cc::cascade_vw(doc, "", 800.0f);
  EXPECT_LT(cc::inherited_maps_built() - before, 50u);
  std::size_t red = 0;
  for (const auto& [node, style] : styles) {
    if (style.get("color") == std::optional<std::string_view>("red")) ++red;
  }
  EXPECT_EQ(red, 2u);  // the span and the i inside it
}

// Elements whose computed properties are identical share one property table:
// a 20,000-deep nest of divs holds a handful of tables, not one per element
// (each element held its own copy before), and every style reads as before.
TEST(CascadeDriver, IdenticalComputedStylesShareOnePropertyTable) {
  std::string html;
  for (int i = 0; i < 20000; ++i) html += "<div>";
  html += "<p style='color:red'>x</p>";
  const auto doc = core_html::parse(html);
  const cc::StyleMap styles = cc::cascade_vw(doc, "div{margin:1px}", 800.0f);
  std::vector<const cc::PropMap*> tables;
  std::size_t divs = 0;
  for (const auto& [node, style] : styles) {
    const auto* el = doc.element(core_dom::NodeId{node});
    if (el == nullptr || el->tag != "div") continue;
    ++divs;
    EXPECT_EQ(style.get("margin-top"), std::optional<std::string_view>("1px"));
    const bool seen = std::any_of(tables.begin(), tables.end(),
                                  [&](const cc::PropMap* t) { return t->shares_table_with(style.props); });
    if (!seen) tables.push_back(&style.props);
  }
  EXPECT_EQ(divs, 20000u);
  EXPECT_LT(tables.size(), 5u);
}

namespace {

// The page style text: style elements and link sheets where they stand, then
// the external text no span covers; spans outside the text, links whose media
// fails and links of other rels give nothing.
TEST(PageSheets, DocumentOrderAndLeftOverText) {
  namespace ps = core_css::page_sheets;
  const std::string external = "A{}\nB{}\nextra{}";
  const std::vector<ps::SheetSpan> spans = {{"a.css", 0, 4}, {"b.css", 4, 8}, {"far.css", 4, 99}};
  struct Case {
    const char* html;
    const char* want;
  };
  const Case cases[] = {
      {"<link rel=stylesheet href=a.css><style>s{}</style><link rel=stylesheet href=b.css>",
       "A{}\ns{}\nB{}\n\nextra{}"},
      {"<style>s{}</style><link rel=StyleSheet href=b.css><link rel=stylesheet href=a.css>",
       "s{}\nB{}\nA{}\n\nextra{}"},
      {"<link rel=stylesheet href=a.css><div><link rel=stylesheet href=a.css></div>", "A{}\nA{}\n\nextra{}"},
      {"<link rel=stylesheet href=a.css media=print><link rel=icon href=b.css><link rel=stylesheet href=far.css>"
       "<link rel=stylesheet href=none.css><style media=print>p{}</style>",
       "\nextra{}"},
  };
  for (const Case& c : cases) {
    const auto doc = core_html::parse(c.html);
    EXPECT_EQ(ps::page_style_text(doc, external, spans), c.want) << c.html;
  }
  const auto doc = core_html::parse("<style>s{}</style><link rel=stylesheet href=a.css>");
  EXPECT_EQ(ps::page_style_text(doc, "x{}", {}), "s{}\n\nx{}");
}

// As chromium at 800 px: an alternate style sheet is off, and media attributes
// are judged at the page's width once it is set (unbounded before).
TEST(PageSheets, AlternateSheetsAreOffAndMediaFollowsThePageWidth) {
  namespace ps = core_css::page_sheets;
  const std::string external = "A{}\nB{}\n";
  const std::vector<ps::SheetSpan> spans = {{"a.css", 0, 4}, {"b.css", 4, 8}};
  const auto doc = core_html::parse(
      "<link rel='alternate stylesheet' title=t href=a.css><link rel='stylesheet alternate' href=a.css>"
      "<style media='(max-width: 500px)'>narrow{}</style><style media='(min-width: 2000px)'>wide{}</style>"
      "<link rel=stylesheet media='(min-width: 600px)' href=b.css>");
  EXPECT_EQ(ps::page_style_text(doc, external, spans), "wide{}\nB{}\n\n");
  ps::set_media_width(800.0f);
  EXPECT_EQ(ps::page_style_text(doc, external, spans), "B{}\n\n");
  ps::set_media_width(400.0f);
  EXPECT_EQ(ps::page_style_text(doc, external, spans), "narrow{}\n\n");
  ps::set_media_width(0.0f);  // back to unbounded
  EXPECT_EQ(ps::media_width(), ps::MEDIA_WIDTH);
}

// The level of every element below the document (its children at level 1;
// the children of a shadow root one level below the host).
std::vector<std::pair<std::size_t, std::size_t>> element_levels(const core_dom::Document& doc) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::vector<std::pair<core_dom::NodeId, std::size_t>> stack{{doc.root(), 0}};
  while (!stack.empty()) {
    const auto [node, level] = stack.back();
    stack.pop_back();
    if (doc.element(node) != nullptr) out.emplace_back(node.index, level);
    for (core_dom::NodeId c : doc.node(node).children) stack.emplace_back(c, level + 1);
    if (auto root = doc.shadow_root(node)) {
      for (core_dom::NodeId c : doc.node(*root).children) stack.emplace_back(c, level + 1);
    }
  }
  return out;
}

TEST(CascadeDriver, DepthBoundLeavesOutOnlyTheDeeperElements) {
  const std::string nest = "<div><div><div><p>x</p></div></div></div>";
  const std::string css = "div::before{content:'a'} p{color:red} div div{color:blue} div>div>div{margin:3px}";
  const std::string shadow =
      "<section><div id=h><template shadowrootmode=open><span><slot></slot></span></template><b>x</b></div>"
      "</section>";
  const struct {
    std::string html;
    std::size_t max_depth;
  } cases[] = {{nest, 1}, {nest, 2}, {nest, 4}, {nest, 5}, {nest, 6}, {nest, 100},
               {shadow, 3}, {shadow, 4}, {shadow, 5}, {shadow, 6}};
  for (const auto& c : cases) {
    const core_dom::Document doc = parse_dsd(c.html);
    const cc::StyleMap full = cc::cascade_vw(doc, css, 800.0f);
    const cc::StyleMap bounded = cc::cascade_vw_to_depth(doc, css, 800.0f, c.max_depth);
    // What is styled is styled as without the bound.
    for (const auto& [key, style] : bounded) {
      auto it = full.find(key);
      ASSERT_NE(it, full.end()) << c.html << " at " << c.max_depth << ": key " << key;
      EXPECT_TRUE(it->second.props == style.props) << c.html << " at " << c.max_depth << ": key " << key;
    }
    std::size_t deeper = 0;
    for (const auto& [node, level] : element_levels(doc)) {
      EXPECT_EQ(bounded.contains(node), level <= c.max_depth) << c.html << " at " << c.max_depth << ": node " << node;
      EXPECT_TRUE(full.contains(node));
      deeper += level > c.max_depth ? 1 : 0;
    }
    EXPECT_EQ(bounded.size() < full.size(), deeper > 0) << c.html << " at " << c.max_depth;
  }
}

}  // namespace
