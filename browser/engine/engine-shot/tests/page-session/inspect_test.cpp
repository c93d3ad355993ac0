// The inspector snapshot: the document walk, box models, escaping, numbers and
// styles of its JSON text, deep trees, and a page session's inspect_snapshot.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core_html/parser.h"
#include "core_layout/driver.h"
#include "devtools_oracles.h"
#include "engine_shot/inspect.h"

namespace {

namespace inspect = engine_shot::inspect;
using core_dom::NodeId;
using devtools_test::load_page;
using devtools_test::python_check;

// The boxes refer to nodes by index, so a layout means something only next to the document it was
// made from; the two travel together.
struct Laid {
  core_dom::Document doc;
  core_layout::StyledLayout layout;
};

Laid lay_out(std::string_view html, std::string_view css = "") {
  // The document is moved into place first and the layout is then made from that stored copy.
  Laid laid{core_html::parse(html), {}};
  const core_layout::ApproxMeasurer measurer;
  // An approximate measurer and a fixed width of 800 keep the result independent of the fonts
  // installed.
  laid.layout = core_layout::cascade_and_layout(laid.doc, css, measurer, 800.0f);
  return laid;
}

// Keeps the snapshot's order, so comparing the list checks both which nodes are listed and where.
std::vector<std::string> tags_of(const inspect::Snapshot& snap) {
  std::vector<std::string> tags;
  for (const auto& n : snap.nodes) tags.push_back(n.tag);
  return tags;
}

// Returns the first node with exactly this text, or null. The pointer leads into the snapshot, so
// it is good only while that snapshot lives.
const inspect::InspectNode* find_text(const inspect::Snapshot& snap, std::string_view text) {
  for (const auto& n : snap.nodes) {
    if (n.text == text) return &n;
  }
  return nullptr;
}

TEST(InspectWalk, DocumentOrderAndParents) {
  // The source has no html or head element; the parser supplies both, which is why six nodes are
  // expected.
  const Laid laid = lay_out("<body><p>Hi</p></body>");
  const inspect::Snapshot snap = inspect::snapshot(laid.layout.root, laid.doc);
  EXPECT_EQ(tags_of(snap), (std::vector<std::string>{"#document", "html", "head", "body", "p", "#text"}));
  ASSERT_EQ(snap.nodes.size(), 6u);
  EXPECT_EQ(snap.nodes[0].parent, std::nullopt);
  // Starts at 1 because the document node has no parent. The others are checked against the
  // document itself, not against a list written out here.
  for (std::size_t i = 1; i < snap.nodes.size(); ++i) {
    ASSERT_TRUE(snap.nodes[i].parent.has_value());
    EXPECT_EQ(laid.doc.node(snap.nodes[i].id).parent, snap.nodes[i].parent);
  }
  EXPECT_EQ(snap.nodes[5].text, "Hi");
  const std::string json = snap.to_json_with(nullptr);
  // Searching backwards from position 0 can match only at the start, so this is a test for a
  // prefix.
  EXPECT_EQ(json.rfind("{\"nodes\":[{\"id\":0,\"parent\":null,\"tag\":\"#document\",\"children\":[", 0), 0u) << json;
  EXPECT_EQ(json.find("\"style\""), std::string::npos) << "no style members without a style map";
}

TEST(InspectWalk, WhitespaceTextAndCommentsAreNotListed) {
  const Laid laid = lay_out("<body><p>a</p>  \n  <!-- note --><p>b</p></body>");
  const inspect::Snapshot snap = inspect::snapshot(laid.layout.root, laid.doc);
  EXPECT_EQ(tags_of(snap), (std::vector<std::string>{"#document", "html", "head", "body", "p", "#text", "p", "#text"}));
  // Index 3 is the body, after #document, html and head.
  const inspect::InspectNode& body = snap.nodes[3];
  ASSERT_EQ(body.children.size(), 4u) << "white space and the comment stay among the children";
  EXPECT_TRUE(laid.doc.node(body.children[1]).kind.is_text());
  EXPECT_TRUE(laid.doc.node(body.children[2]).kind.is_comment());
  // So an id among the children need not have an entry of its own in the list, and a reader that
  // follows these ids must cope with missing ones.
  for (const auto& n : snap.nodes) EXPECT_NE(n.id, body.children[1]);
}

TEST(InspectWalk, AttributesInOrderAndOnlyWhenPresent) {
  const Laid laid = lay_out("<body><p data-b=\"2\" class=\"x\" data-a='q\"1'>t</p><i>u</i></body>");
  const std::string json = inspect::snapshot(laid.layout.root, laid.doc).to_json_with(nullptr);
  EXPECT_NE(json.find("\"tag\":\"p\",\"children\":["), std::string::npos);
  // The members keep the order of the source, not an alphabetical one, and the quote inside the
  // value is escaped.
  EXPECT_NE(json.find("\"attrs\":{\"data-b\":\"2\",\"class\":\"x\",\"data-a\":\"q\\\"1\"}"), std::string::npos) << json;
  const std::size_t i_at = json.find("\"tag\":\"i\"");
  ASSERT_NE(i_at, std::string::npos);
  // The i element is the last one with a tag in the document, so a search from its position would
  // find an attrs member only if it were its own.
  EXPECT_EQ(json.find("\"attrs\"", i_at), std::string::npos) << "no attrs member at all for an element without any";
}

TEST(InspectJson, Escaping) {
  // Built by hand so that the control characters reach the snapshot exactly as written here.
  core_dom::Document doc;
  const NodeId p = doc.create_element("p");
  ASSERT_TRUE(doc.append_child(doc.root(), p).has_value());
  const NodeId t = doc.create_text("line\none \"q\" back\\slash\ttab\r\x01");
  ASSERT_TRUE(doc.append_child(p, t).has_value());
  doc.set_attribute(p, "title", "a\nb\x1f");
  // An empty box tree is enough, since this test looks only at text and attributes.
  const std::string json = inspect::snapshot(core_layout::LayoutBox{}, doc).to_json_with(nullptr);
  EXPECT_NE(json.find("\"text\":\"line one \\\"q\\\" back\\\\slash\\u0009tab\\u000d\\u0001\""), std::string::npos)
      << json;
  EXPECT_NE(json.find("\"attrs\":{\"title\":\"a b\\u001f\"}"), std::string::npos) << json;
  // The text is also given to a separate JSON reader, which catches a mistake that the substring
  // checks would pass over.
  const auto py = python_check("inspect", "parse", json);
  EXPECT_EQ(py.status, 0) << py.output;

  std::string out;
  // The byte FF cannot occur in UTF-8. It is replaced by U+FFFD, bytes EF BF BD, which keeps the
  // output valid.
  inspect::append_escaped(out, "bad\xff");
  EXPECT_EQ(out, "bad\xef\xbf\xbd");
}

TEST(InspectJson, EmptySnapshot) { EXPECT_EQ(inspect::Snapshot{}.to_json_with(nullptr), "{\"nodes\":[]}"); }

TEST(InspectBoxes, MarginPaddingAndBorderRectangles) {
  core_layout::LayoutBox root;
  core_layout::LayoutBox& box = root.children.emplace_back();
  box.node = 4;
  box.rect = {20, 20, 100, 50};
  box.margin = {10, 10, 10, 10};
  inspect::BoxModelMap models;
  inspect::collect_models(root, models);
  ASSERT_EQ(models.size(), 1u) << "the anonymous root adds nothing";
  // With no padding or border the margin grows straight from the content: 20 - 10 = 10 for x and
  // y, 100 + 20 = 120 wide, 50 + 20 = 70 high.
  EXPECT_EQ(models.at(4).margin, (core_layout::Rect{10, 10, 120, 70}));
  EXPECT_EQ(models.at(4).border, (core_layout::Rect{20, 20, 100, 50}));

  box.padding = {1, 2, 3, 4};  // top, right, bottom, left
  box.border = {5, 6, 7, 8};
  // Each rectangle grows from the one inside it. Padding: x 20 - 4 = 16, y 20 - 1 = 19, width 100
  // + 4 + 2 = 106, height 50 + 1 + 3 = 54. Border then gives x 16 - 8 = 8 and width 106 + 8 + 6 =
  // 120, and the margin of 10 all round gives x -2 and width 140.
  const inspect::BoxModel m = inspect::box_model_of(box);
  EXPECT_EQ(m.content, (core_layout::Rect{20, 20, 100, 50}));
  EXPECT_EQ(m.padding, (core_layout::Rect{16, 19, 106, 54}));
  EXPECT_EQ(m.border, (core_layout::Rect{8, 14, 120, 66}));
  EXPECT_EQ(m.margin, (core_layout::Rect{-2, 4, 140, 86}));
}

// Several boxes can carry the same node. The map keeps the first one met, so neither the nested
// box nor the later sibling may overwrite it.
TEST(InspectBoxes, FirstBoxInPreOrderWins) {
  core_layout::LayoutBox root;
  core_layout::LayoutBox& first = root.children.emplace_back();
  first.node = 7;
  first.rect = {1, 1, 1, 1};
  core_layout::LayoutBox& inner = first.children.emplace_back();
  inner.node = 7;
  inner.rect = {2, 2, 2, 2};
  core_layout::LayoutBox& later = root.children.emplace_back();
  later.node = 7;
  later.rect = {3, 3, 3, 3};
  inspect::BoxModelMap models;
  inspect::collect_models(root, models);
  EXPECT_EQ(models.at(7).content, (core_layout::Rect{1, 1, 1, 1}));
}

// Hidden content is still listed with its text, because the walk follows the document; what it
// lacks is a box.
TEST(InspectBoxes, NoBoxInsideDisplayNone) {
  const Laid laid = lay_out("<body><div style=\"display:none\"><p>hidden</p></div><p>shown</p></body>");
  const inspect::Snapshot snap = inspect::snapshot(laid.layout.root, laid.doc);
  const auto* hidden = find_text(snap, "hidden");
  const auto* shown = find_text(snap, "shown");
  ASSERT_NE(hidden, nullptr);
  ASSERT_NE(shown, nullptr);
  EXPECT_FALSE(hidden->box.has_value());
  for (const auto& n : snap.nodes) {
    // Text found by content always has a parent here, as the document node is the only one
    // without, so the optional can be read directly.
    if (n.id == *hidden->parent) {
      EXPECT_FALSE(n.box.has_value());
    }
    if (n.id == *shown->parent) {
      EXPECT_TRUE(n.box.has_value());
    }
  }
  const std::string json = snap.to_json_with(nullptr);
  EXPECT_NE(json.find("\"box\":{\"content\":["), std::string::npos);
}

TEST(InspectJson, NumbersShortestWithoutExponent) {
  inspect::Snapshot snap;
  inspect::InspectNode& n = snap.nodes.emplace_back();
  n.id = NodeId{1};
  n.tag = "div";
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The rectangles are given as content, padding, border, margin. They cover negative zero, a very
  // small and a very large value, and the three kinds JSON has no number for.
  n.box = inspect::BoxModel{{10.0f, -0.0f, 0.1f, 1e-7f}, {3e20f, 145.79964f, -2.5f, 0}, {nan, inf, -inf, 1}, {}};
  const std::string json = snap.to_json_with(nullptr);
  // Each float is written with the fewest digits that still identify it, so 0.1f gives 0.1, and
  // without an exponent, so 1e-7 is spelled out. NaN and both infinities become null.
  EXPECT_EQ(json,
            "{\"nodes\":[{\"id\":1,\"parent\":null,\"tag\":\"div\",\"children\":[],\"box\":{"
            "\"content\":[10,-0,0.1,0.0000001],\"padding\":[300000000000000000000,145.79964,-2.5,0],"
            "\"border\":[null,null,null,1],\"margin\":[0,0,0,0]}}]}");
  const auto py = python_check("inspect", "parse", json);
  EXPECT_EQ(py.status, 0) << py.output;
}

TEST(InspectJson, ComputedStylesSortedWithoutCustomProperties) {
  const Laid laid = lay_out("<body><p id=t style=\"--x: 1; color: red\">s</p></body>");
  NodeId p{};
  // Looks the paragraph up by its id, since its index depends on the elements the parser adds.
  for (std::size_t i = 0; i < laid.doc.size(); ++i) {
    if (laid.doc.get_attribute(NodeId{i}, "id") == "t") p = NodeId{i};
  }
  const auto style = inspect::Snapshot::computed(p, laid.layout.styles);
  ASSERT_FALSE(style.empty());
  // The sorted order makes the text of a snapshot repeatable, whatever order the styles are held
  // in.
  EXPECT_TRUE(std::is_sorted(style.begin(), style.end()));
  bool has_color = false;
  for (const auto& [name, value] : style) {
    EXPECT_FALSE(name.starts_with("--")) << name;
    has_color |= name == "color";
  }
  EXPECT_TRUE(has_color);
  // A node the style map does not know gives an empty list, not an error.
  EXPECT_TRUE(inspect::Snapshot::computed(NodeId{999999}, laid.layout.styles).empty());

  const std::string json = inspect::snapshot(laid.layout.root, laid.doc).to_json_with(&laid.layout.styles);
  // Passing the style map is what adds the style members; they start with the first name of the
  // sorted list.
  EXPECT_NE(json.find(",\"style\":{\"" + style.front().first + "\":"), std::string::npos);
  const auto py = python_check("inspect", "parse", json);
  EXPECT_EQ(py.status, 0) << py.output;
}

// A walk that called itself once per level could run out of stack at this depth, so collecting
// boxes, listing nodes and writing JSON must all manage without that.
TEST(InspectWalk, DeepTreesDoNotOverflow) {
  constexpr int DEPTH = 100000;
  core_dom::Document doc;
  NodeId parent = doc.root();
  for (int i = 0; i < DEPTH; ++i) {
    const NodeId el = doc.create_element("div");
    ASSERT_TRUE(doc.append_child(parent, el).has_value());
    parent = el;
  }
  core_layout::LayoutBox root;
  core_layout::LayoutBox* box = &root;
  for (int i = 0; i < DEPTH; ++i) {
    box = &box->children.emplace_back();
    // The document node is 0 and the divs were created in order, so the box at depth i belongs to
    // node i + 1.
    box->node = static_cast<std::uint64_t>(i + 1);
  }
  const inspect::Snapshot snap = inspect::snapshot(root, doc);
  ASSERT_EQ(snap.nodes.size(), static_cast<std::size_t>(DEPTH) + 1);
  // The last div has index 100000, so its parent is 99999; a chain cut short or misnumbered would
  // show here.
  EXPECT_EQ(snap.nodes.back().parent, NodeId{DEPTH - 1});
  EXPECT_TRUE(snap.nodes.back().box.has_value());
  // A rough lower bound of 20 bytes per node, enough to show that the whole chain was written out.
  EXPECT_GT(snap.to_json_with(nullptr).size(), static_cast<std::size_t>(DEPTH) * 20);
}

TEST(InspectSnapshot, TwiceTheSameAndTheSessionUnchanged) {
  auto page = load_page("<body><h1 class=title>Title</h1><p style=\"margin:10px\">text</p></body>", "p{padding:3px}");
  // Generation and font count are noted before the first snapshot, so that a change made by either
  // call is caught.
  const auto generation = page.paint_generation();
  const std::size_t fonts = page.fonts.size();
  const std::string first = page.inspect_snapshot();
  const std::string second = page.inspect_snapshot();
  // Equal text also shows that the first call left nothing behind that alters the second.
  EXPECT_EQ(first, second);
  EXPECT_EQ(page.paint_generation(), generation);
  EXPECT_EQ(page.fonts.size(), fonts);
  EXPECT_FALSE(page.cache.has_value()) << "the paint cache is neither used nor made";
  EXPECT_NE(first.find("\"attrs\":{\"class\":\"title\"}"), std::string::npos);
  EXPECT_NE(first.find("\"padding-top\":\"3px\""), std::string::npos) << "the session's style text applies";
  const auto py = python_check("inspect", "parse", first);
  EXPECT_EQ(py.status, 0) << py.output;
}

}  // namespace
