// The built-in user-agent sheets, seen through the cascade.
#include <gtest/gtest.h>

#include "cascade_fixture.h"

namespace {

using cascade_test::page;
namespace cc = core_css::cascade;

// Pins the built-in sheets both as text and as seen on real pages. One test counts rules and
// selectors, so an accidental edit of a sheet shows up at once; the others cascade small pages,
// mostly without author CSS, and read computed values by selector or node. The quirk and dark
// parts are conditional: the first follows from the parsed document's mode, the second from a
// global colour scheme switch that the test has to set and reset itself.
std::size_t selector_count(const std::vector<core_css::Rule>& rules) {
  std::size_t n = 0;
  for (const auto& r : rules) n += r.selectors.size();
  return n;
}

TEST(CascadeUa, SheetsHaveTheirRuleAndSelectorCounts) {
  const auto main = core_css::parse_stylesheet(cc::ua_main_css());
  EXPECT_EQ(main.size(), 78u);
  // A rule with a comma list counts once above but once per selector here, hence 157 selectors in
  // 78 rules.
  EXPECT_EQ(selector_count(main), 157u);
  EXPECT_EQ(core_css::parse_stylesheet(cc::ua_quirk_css()).size(), 1u);
  EXPECT_EQ(core_css::parse_stylesheet(cc::ua_dark_css()).size(), 4u);
  // The search runs over the raw text, so at-rules, !important and custom properties are kept out
  // of all three sheets, and the same characters in a CSS comment would fail too.
  for (std::string_view text : {cc::ua_main_css(), cc::ua_quirk_css(), cc::ua_dark_css()}) {
    EXPECT_EQ(text.find('@'), std::string_view::npos);
    EXPECT_EQ(text.find("!important"), std::string_view::npos);
    EXPECT_EQ(text.find("--"), std::string_view::npos);
  }
}

TEST(CascadeUa, UnstyledPageDefaults) {
  auto p = page("<!DOCTYPE html><html><body><p>x <a href='/'>link</a> <a>anchor</a></p></body></html>");
  EXPECT_EQ(p.get("body", "margin-top"), "8px");
  EXPECT_EQ(p.get("body", "margin-left"), "8px");
  EXPECT_EQ(p.get("body", "font-size"), "16px");
  EXPECT_EQ(p.get("body", "color"), "#000000");
  EXPECT_EQ(p.get("html", "font-family"), "serif");
  EXPECT_EQ(p.get("body", "font-family"), "serif");
  EXPECT_EQ(p.get("p", "display"), "block");
  // The margin stays in em, while the font sizes above are in pixels.
  EXPECT_EQ(p.get("p", "margin-top"), "1em");
  const std::size_t link = p.node("a");
  EXPECT_EQ(p.get_key(link, "color"), "#0000EE");
  EXPECT_EQ(p.get_key(link, "text-decoration"), "underline");
  // An anchor without href is no link: it inherits the body's colour.
  const std::size_t anchor = link + 3;
  ASSERT_EQ(p.doc.element(core_dom::NodeId{anchor})->tag, "a");
  EXPECT_EQ(p.get_key(anchor, "color"), "#000000");
}

// The marker follows the nesting depth: disc at the top, circle inside one list, square inside
// two. A nested list also loses its vertical margins, and #e shows that this holds for an ol
// inside an ol.
TEST(CascadeUa, NestedListMarkersAndMargins) {
  auto p = page("<ul id=a><li><ul id=b><li><ul id=c><li>x</ul></ul></ul><ol id=d><li><ol id=e></ol></ol>");
  EXPECT_EQ(p.get("#a", "list-style-type"), "disc");
  EXPECT_EQ(p.get("#b", "list-style-type"), "circle");
  EXPECT_EQ(p.get("#c", "list-style-type"), "square");
  EXPECT_EQ(p.get("#a", "margin-top"), "1em");
  EXPECT_EQ(p.get("#b", "margin-top"), "0");
  EXPECT_EQ(p.get("#c", "margin-bottom"), "0");
  EXPECT_EQ(p.get("#e", "margin-top"), "0");
  EXPECT_EQ(p.get("#d", "padding-left"), "40px");
  EXPECT_EQ(p.get("li", "display"), "list-item");
}

// Button padding differs between top and bottom (1px and 3px), so each side is checked by itself.
// Disabled buttons and disabled text fields have different colours, and a checkbox drops the
// padding that a text field has.
TEST(CascadeUa, FormControls) {
  auto p = page(
      "<button id=b>b</button><button id=bd disabled>d</button><input id=t><input id=td disabled>"
      "<input id=c type=checkbox>");
  EXPECT_EQ(p.get("#b", "padding-top"), "1px");
  EXPECT_EQ(p.get("#b", "padding-bottom"), "3px");
  EXPECT_EQ(p.get("#b", "padding-left"), "7px");
  EXPECT_EQ(p.get("#b", "padding-right"), "7px");
  EXPECT_EQ(p.get("#b", "font-size"), "13.3333px");
  EXPECT_EQ(p.get("#b", "box-sizing"), "border-box");
  EXPECT_EQ(p.get("#bd", "background-color"), "#eeeeee");
  EXPECT_EQ(p.get("#bd", "color"), "#ababab");
  EXPECT_EQ(p.get("#td", "background-color"), "#f8f8f8");
  EXPECT_EQ(p.get("#td", "color"), "#545454");
  EXPECT_EQ(p.get("#t", "padding-left"), "3px");
  EXPECT_EQ(p.get("#t", "padding-top"), "2px");
  EXPECT_EQ(p.get("#c", "padding-left"), "0");
  EXPECT_EQ(p.get("#c", "margin-left"), "4px");
}

TEST(CascadeUa, QuirksTableResetsFont) {
  // Both pages use this same body, so the doctype is the only difference. With it the table
  // inherits 20px and bold; without it the quirk rule sets the table back to 16px and normal.
  const char* body = "<body style='font-size: 20px; font-weight: bold'><table><tr><td>x</table>";
  auto quirks = page(body);
  // This makes sure that the parser chose the intended mode; otherwise the values below would be
  // testing the wrong sheet.
  ASSERT_TRUE(quirks.doc.quirks());
  EXPECT_EQ(quirks.get("table", "font-size"), "16px");
  EXPECT_EQ(quirks.get("table", "font-weight"), "normal");
  EXPECT_EQ(quirks.get("table", "line-height"), "normal");
  auto standards = page(std::string("<!DOCTYPE html>") + body);
  ASSERT_FALSE(standards.doc.quirks());
  EXPECT_EQ(standards.get("table", "font-size"), "20px");
  EXPECT_EQ(standards.get("table", "font-weight"), "bold");
}

TEST(CascadeUa, DarkPart) {
  core_css::set_color_scheme(true);
  auto p = page("<!DOCTYPE html><meta name=color-scheme content='light dark'><select id=s></select>"
                "<select id=m multiple></select><a id=l href=x>l</a><a id=n>n</a>");
  // The switch is global, so it is reset before any expectation can fail, and later tests see the
  // light scheme. The values below are still dark because page has already computed the styles.
  core_css::set_color_scheme(false);
  EXPECT_EQ(p.get("html", "background-color"), "#121212");
  EXPECT_EQ(p.get("body", "background-color"), "#121212");
  EXPECT_EQ(p.get("body", "color"), "#e0e0e0");
  EXPECT_EQ(p.get("#s", "background-color"), "#3a3a3a");
  EXPECT_EQ(p.get("#s", "border-top-color"), "#565656");
  // The main sheet's select[multiple] rule is more specific than the dark part.
  EXPECT_EQ(p.get("#m", "background-color"), "#ffffff");
  // "a" loses to the main sheet's "a:any-link" on links, but styles plain anchors.
  EXPECT_EQ(p.get("#l", "color"), "#0000EE");
  EXPECT_EQ(p.get("#n", "color"), "#8ab4f8");
}

}  // namespace
