/*
 * Checks which CSS declarations an element's HTML attributes turn into. A case builds a small
 * Document, runs apply_presentational_hints over a property map and usually compares the whole
 * map, so an extra property fails as surely as a missing one. The map can be filled beforehand,
 * which is how the cases tell a hint that yields to an existing declaration from one that
 * overwrites it. Hints that depend on the element alone go through lone, while those that come
 * from a parent or an enclosing table need a tree built by hand.
 */
#include <gtest/gtest.h>

#include <map>

#include "core_css/hints.h"

using namespace core_css::cascade;
using core_dom::Document;
using core_dom::NodeId;

namespace {

using Map = std::map<std::string, std::string>;
using Attrs = std::vector<std::pair<const char*, const char*>>;

// Returns the new node so that calls can nest: add(doc, add(doc, t3, "tr"), "td") makes a row and
// the cell inside it. A refused append is reported but does not stop the test.
NodeId add(Document& doc, NodeId parent, const char* tag, const Attrs& attrs = {}) {
  NodeId n = doc.create_element(tag);
  for (auto& [k, v] : attrs) doc.set_attribute(n, k, v);
  EXPECT_TRUE(doc.append_child(parent, n));
  return n;
}

// The before entries go in first, as if the cascade had already set them. The node must be an
// element, because its tag is read without a null check. The result is copied to a std::map so
// that it compares directly with the literals in the tests.
Map hints(const Document& doc, NodeId n, Map before = {}) {
  PropMap p;
  for (auto& [k, v] : before) p[k] = v;
  apply_presentational_hints(doc, n, doc.element(n)->tag, p);
  return Map(p.begin(), p.end());
}

// Hints of a lone element (under the document node) with the given attributes.
Map lone(const char* tag, const Attrs& attrs, Map before = {}) {
  // The document dies on return, which is fine because the returned map owns its strings.
  Document doc;
  NodeId n = add(doc, doc.root(), tag, attrs);
  return hints(doc, n, std::move(before));
}

// Builds the twelve longhands of a uniform border. Only the width varies; style and colour are the
// same for tables, cells and set_uniform_border.
Map border(const char* w) {
  Map m;
  for (const char* side : {"top", "right", "bottom", "left"}) {
    std::string b = std::string("border-") + side;
    m[b + "-width"] = w;
    m[b + "-style"] = "solid";
    m[b + "-color"] = "#808080";
  }
  return m;
}

// On a shared key the second map wins. The first is taken by value, so the caller's map is not
// changed.
Map merge(Map a, const Map& b) {
  for (auto& [k, v] : b) a[k] = v;
  return a;
}

Map pads(const char* v) {
  return {{"padding-top", v}, {"padding-right", v}, {"padding-bottom", v}, {"padding-left", v}};
}

}  // namespace

// A "#" is added only when the text is made of hex digits and has a fitting length: 3, 4 and 6
// digits gain one, 2 and 7 do not. Outer spaces are trimmed, and a word such as "bad" counts as
// hex.
TEST(Hints, NormalizeHtmlColor) {
  EXPECT_EQ(normalize_html_color("abc"), "#abc");
  EXPECT_EQ(normalize_html_color("ff0000"), "#ff0000");
  EXPECT_EQ(normalize_html_color("abcd"), "#abcd");
  EXPECT_EQ(normalize_html_color("#abc"), "#abc");
  EXPECT_EQ(normalize_html_color("  red  "), "red");
  EXPECT_EQ(normalize_html_color("ab"), "ab");
  EXPECT_EQ(normalize_html_color("abcdef0"), "abcdef0");
  EXPECT_EQ(normalize_html_color("bad"), "#bad");
}

TEST(Hints, InputWidth) {
  // The expected widths fit 5px plus 7.039982px per character: size 10 gives 75.39982px, and a
  // missing size gives 145.79964px, which is 20 characters.
  EXPECT_EQ(lone("input", {}), (Map{{"width", "145.79964px"}}));
  EXPECT_EQ(lone("input", {{"type", " TEXT "}}), (Map{{"width", "145.79964px"}}));
  EXPECT_EQ(lone("input", {{"type", "checkbox"}}), Map{});
  // An empty type is not the same as a missing one: it gets no width, while a missing type is
  // treated as text.
  EXPECT_EQ(lone("input", {{"type", ""}}), Map{});
  // Zero and non-numeric sizes fall back to the default of 20 characters.
  EXPECT_EQ(lone("input", {{"size", "0"}}), (Map{{"width", "145.79964px"}}));
  EXPECT_EQ(lone("input", {{"size", "x"}}), (Map{{"width", "145.79964px"}}));
  EXPECT_EQ(lone("input", {{"size", " 10 "}}).at("width"), "75.39982px");
  EXPECT_EQ(lone("input", {}, {{"width", "1px"}}), (Map{{"width", "1px"}}));
  // An inherited pixel font size counts only when the style attribute names font-size.
  EXPECT_EQ(lone("input", {{"style", "FONT-SIZE: 20px"}, {"size", "10"}}, {{"font-size", "20px"}})
                .at("width"),
            "110.6px");
  EXPECT_EQ(lone("input", {{"size", "10"}}, {{"font-size", "20px"}}).at("width"), "75.39982px");
  // The style does name font-size here, but 2em is not a pixel length, so the width is the same as
  // with no font size at all.
  EXPECT_EQ(lone("input", {{"style", "font-size:2em"}, {"size", "10"}}, {{"font-size", "2em"}})
                .at("width"),
            "75.39982px");
}

TEST(Hints, ReplacedAndTextarea) {
  // A plain number gains "px" and a percentage is kept as it is.
  EXPECT_EQ(lone("img", {{"width", "50%"}, {"height", "120"}}),
            (Map{{"width", "50%"}, {"height", "120px"}}));
  // A replaced element takes neither a number with a unit nor a bare "%", so both attributes are
  // ignored.
  EXPECT_EQ(lone("img", {{"width", "120px"}, {"height", "%"}}), Map{});
  EXPECT_EQ(lone("video", {{"width", " 1.5 "}}, {{"width", "9px"}}), (Map{{"width", "9px"}}));
  EXPECT_EQ(lone("iframe", {{"height", "3.5"}}), (Map{{"height", "3.5px"}}));
  EXPECT_EQ(lone("div", {{"width", "10"}}), Map{});
  // The sizes follow 8px per column plus 16px, and 15px per row. The defaults of 20 columns and 2
  // rows give 176px and 30px; 10 columns and 3 rows give 96px and 45px.
  EXPECT_EQ(lone("textarea", {}), (Map{{"width", "176px"}, {"height", "30px"}}));
  EXPECT_EQ(lone("textarea", {{"cols", "10"}, {"rows", "3"}}), (Map{{"width", "96px"}, {"height", "45px"}}));
  EXPECT_EQ(lone("textarea", {{"cols", "0"}, {"rows", "x"}}), (Map{{"width", "176px"}, {"height", "30px"}}));
  // Width and height are settled separately, so an existing height stays while the missing width
  // is still filled in.
  EXPECT_EQ(lone("textarea", {}, {{"height", "1px"}}), (Map{{"width", "176px"}, {"height", "1px"}}));
  // A canvas gets the replaced-element hint, then the table-part hint overrides it.
  EXPECT_EQ(lone("canvas", {{"width", "300"}}), (Map{{"width", "300px"}}));
  // The later hint replaces even a width that was already set, and it drops the repeated "px"
  // before adding its own.
  EXPECT_EQ(lone("canvas", {{"width", "300pxpx"}}, {{"width", "1px"}}), (Map{{"width", "300px"}}));
}

TEST(Hints, ColoursAlignmentAndLists) {
  EXPECT_EQ(lone("div", {{"bgcolor", "abc"}}), (Map{{"background-color", "#abc"}}));
  // bgcolor overwrites an existing background colour, unlike the width hints for inputs and
  // images.
  EXPECT_EQ(lone("td", {{"bgcolor", " red "}}, {{"background-color", "blue"}}),
            (Map{{"background-color", "red"}}));
  EXPECT_EQ(lone("div", {{"bgcolor", ""}}), Map{});
  EXPECT_EQ(lone("center", {}), (Map{{"text-align", "center"}}));
  // The centring of a center element is only a default and gives way to an existing text-align.
  EXPECT_EQ(lone("center", {}, {{"text-align", "left"}}), (Map{{"text-align", "left"}}));
  EXPECT_EQ(lone("div", {{"align", "CENTER"}}), (Map{{"text-align", "center"}}));
  EXPECT_EQ(lone("div", {{"align", "CENTER"}}, {{"text-align", "left"}}), (Map{{"text-align", "left"}}));
  EXPECT_EQ(lone("div", {{"align", " center "}}, {{"text-align", "left"}}),
            (Map{{"text-align", "center"}}));
  EXPECT_EQ(lone("p", {{"align", "right"}}, {{"text-align", "left"}}), (Map{{"text-align", "right"}}));
  EXPECT_EQ(lone("p", {{"align", "justify"}}), Map{});
  // A centred table gets auto side margins, which centre the box itself, as well as text-align.
  EXPECT_EQ(lone("table", {{"align", "center"}}),
            (Map{{"margin-left", "auto"}, {"margin-right", "auto"}, {"text-align", "center"}}));
  EXPECT_EQ(lone("img", {{"align", "left"}, {"bgcolor", "red"}}), (Map{{"background-color", "red"}}));
  EXPECT_EQ(lone("ol", {}), (Map{{"list-style-type", "decimal"}}));
  // The list type is trimmed, but its case matters: "A" and "a" select different numbering.
  EXPECT_EQ(lone("ol", {{"type", " A "}}), (Map{{"list-style-type", "upper-alpha"}}));
  EXPECT_EQ(lone("ol", {{"type", "a"}}), (Map{{"list-style-type", "lower-alpha"}}));
  EXPECT_EQ(lone("ol", {{"type", "I"}}), (Map{{"list-style-type", "upper-roman"}}));
  EXPECT_EQ(lone("ol", {{"type", "i"}}), (Map{{"list-style-type", "lower-roman"}}));
  EXPECT_EQ(lone("ol", {{"type", "1"}}, {{"list-style-type", "disc"}}),
            (Map{{"list-style-type", "decimal"}}));
  EXPECT_EQ(lone("body", {{"text", "00ff00"}}), (Map{{"color", "#00ff00"}}));
  // The text attribute counts on body only.
  EXPECT_EQ(lone("div", {{"text", "red"}}), Map{});
}

// Children of a center element, or of one with align="center", get auto side margins. The hint
// sits on the child and depends on the parent, and an existing margin on one side is kept while
// the other is filled.
TEST(Hints, CentredParents) {
  Document doc;
  NodeId center = add(doc, doc.root(), "center");
  NodeId a = add(doc, center, "div");
  NodeId aligned = add(doc, doc.root(), "div", {{"align", " Center"}});
  NodeId b = add(doc, aligned, "p");
  NodeId plain = add(doc, doc.root(), "div");
  NodeId c = add(doc, plain, "p");
  Map autos{{"margin-left", "auto"}, {"margin-right", "auto"}};
  EXPECT_EQ(hints(doc, a), autos);
  EXPECT_EQ(hints(doc, b), autos);
  EXPECT_EQ(hints(doc, b, {{"margin-left", "0"}}), (Map{{"margin-left", "0"}, {"margin-right", "auto"}}));
  EXPECT_EQ(hints(doc, c), Map{});
}

TEST(Hints, FontElement) {
  // Returns "-" when no font-size was produced, so rejected sizes can sit in the same list as
  // accepted ones.
  auto size = [](const char* v) {
    auto m = lone("font", {{"size", v}});
    return m.count("font-size") ? m["font-size"] : std::string("-");
  };
  EXPECT_EQ(size("1"), "10px");
  EXPECT_EQ(size("3"), "16px");
  EXPECT_EQ(size("4"), "18px");
  // Signed sizes count from 3 and the result is clamped to 1 through 7: "+2" is size 5, so 24px,
  // and "-5" falls to size 1, so 10px.
  EXPECT_EQ(size("+2"), "24px");
  EXPECT_EQ(size("-5"), "10px");
  EXPECT_EQ(size("9"), "48px");
  EXPECT_EQ(size("0"), "10px");
  EXPECT_EQ(size(" + 3 "), "32px");
  EXPECT_EQ(size("+"), "-");
  EXPECT_EQ(size("2.5"), "-");
  EXPECT_EQ(size("--1"), "-");
  // A number too large for 64 bits is rejected, whereas the next one still fits and is clamped
  // like any other.
  EXPECT_EQ(size("99999999999999999999"), "-");
  EXPECT_EQ(size("-9223372036854775807"), "10px");
  EXPECT_EQ(size("6"), "32px");
  EXPECT_EQ(size("7"), "48px");
  EXPECT_EQ(size("2"), "13px");
  EXPECT_EQ(size("5"), "24px");
  // The colour is normalised, but the face list is stored with its outer spaces.
  EXPECT_EQ(lone("font", {{"color", "abc"}, {"face", " Arial, serif "}}),
            (Map{{"color", "#abc"}, {"font-family", " Arial, serif "}}));
  EXPECT_EQ(lone("font", {{"face", "  "}}), Map{});
}

TEST(Hints, TablesAndCells) {
  Document doc;
  NodeId t1 = add(doc, doc.root(), "table", {{"border", "1"}});
  NodeId tr1 = add(doc, t1, "tr");
  NodeId td1 = add(doc, tr1, "td");
  NodeId t2 = add(doc, doc.root(), "table", {{"border", "1"}, {"cellpadding", "5"}});
  NodeId th2 = add(doc, add(doc, add(doc, t2, "tbody"), "tr"), "th");
  NodeId t3 = add(doc, doc.root(), "table", {{"border", "0"}, {"width", "50%"}});
  NodeId td3 = add(doc, add(doc, t3, "tr"), "td", {{"width", "10px"}, {"height", "abc"}});
  NodeId orphan = add(doc, doc.root(), "td");
  NodeId t4 = add(doc, doc.root(), "table", {{"border", " 2.5 "}, {"cellpadding", "x"}});

  EXPECT_EQ(hints(doc, td1), merge(border("1px"), pads("1px")));  // chromium: 1px, bordered or not
  // The search for the table has to climb past tbody as well as the row to find cellpadding.
  EXPECT_EQ(hints(doc, th2), merge(border("1px"), pads("5px")));
  EXPECT_EQ(hints(doc, td3), merge(pads("1px"), {{"width", "10px"}, {"height", "abcpx"}}));
  // Without an enclosing table a cell does not even get the default 1px padding.
  EXPECT_EQ(hints(doc, orphan), Map{});
  EXPECT_EQ(hints(doc, t1), border("1px"));
  EXPECT_EQ(hints(doc, t3), (Map{{"width", "50%"}}));
  EXPECT_EQ(hints(doc, t4), border("2.5px"));
  EXPECT_EQ(hints(doc, tr1), Map{});
  NodeId td4 = add(doc, add(doc, t4, "tr"), "td");
  // The cell border stays 1px although the table's own is 2.5px, and the unreadable cellpadding
  // falls back to 1px.
  EXPECT_EQ(hints(doc, td4), merge(border("1px"), pads("1px")));
}

// Existing widths are overwritten, and a fractional width keeps its fraction in the text.
TEST(Hints, UniformBorder) {
  PropMap p;
  p["border-top-width"] = "9px";
  set_uniform_border(p, 0.5f);
  EXPECT_EQ(Map(p.begin(), p.end()), border("0.5px"));
}
