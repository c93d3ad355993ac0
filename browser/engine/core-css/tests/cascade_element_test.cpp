// The per-element cascade: origins, layers and importance, the style
// attribute, shadow trees, the root font size, container chains and the walk.
#include <gtest/gtest.h>

#include <cmath>

#include "cascade_fixture.h"
#include "core_css/container.h"

namespace {

using cascade_test::page;
using cascade_test::page_of;
using cascade_test::parse_dsd;
namespace cc = core_css::cascade;

// One element that an id, a tag and two class selectors can all reach, so rules in a test compete
// for the same paragraph and only cascade order decides.
constexpr const char* DOC = "<!DOCTYPE html><body><p id=p class='a b'>x</p></body>";

// Scope guard for user-agent rules that live outside any page: they apply to cascades run while
// the object exists, and the destructor clears them so that one case's sheet does not reach the
// next.
struct UaExtra {
  explicit UaExtra(std::string_view css) { core_css::set_ua_extra(css); }
  ~UaExtra() { core_css::set_ua_extra(""); }
};

TEST(CascadeElement, LayersAndImportance) {
  struct Case {
    const char* css;
    const char* ua_extra;
    const char* color;
  };
  // In the colour rows green marks the declaration that must win, while red or blue showing up
  // means a wrong one did.
  const Case cases[] = {
      // Unlayered normal beats a more specific layered rule.
      {"@layer base { #p.a { color: red } } p { color: green }", "", "green"},
      // An important declaration in the first layer beats an important unlayered one.
      {"@layer one { p { color: green !important } } @layer two { p { color: blue } } #p { color: red !important }",
       "", "green"},
      // Of two layers, the later wins for normal declarations.
      {"@layer one { #p { color: red } } @layer two { p { color: green } }", "", "green"},
      // An important user-agent declaration beats every normal author one...
      {"#p.a.b { color: red }", "p { color: green !important }", "green"},
      // ...and loses to any important author declaration.
      {"@layer l { p { color: green !important } }", "p { color: red !important }", "green"},
      // Specificity, then order.
      {"#p { color: green } p.a.b { color: red }", "", "green"},
      {".a { color: red } .b { color: green }", "", "green"},
      // Two declarations of one property in one rule: the later wins.
      {"p { color: red; color: green }", "", "green"},
      // Shorthand and longhand keep source order.
      {"p { margin: 1px; margin-top: 2px }", "", "green"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.css);
    // Must come before page(), which runs the cascade at once; a sheet installed afterwards would
    // have no effect on the styles already stored.
    UaExtra extra(c.ua_extra);
    auto p = page(DOC, c.css);
    // The colour check cannot show shorthand order, so a row whose CSS mentions margin is checked
    // here instead: the shorthand sets the sides to 1px, then the later longhand replaces the top
    // alone with 2px. A new row containing that word takes this branch too.
    if (std::string_view(c.css).find("margin") != std::string_view::npos) {
      EXPECT_EQ(p.get("#p", "margin-top"), "2px");
      EXPECT_EQ(p.get("#p", "margin-left"), "1px");
    } else {
      EXPECT_EQ(p.get("#p", "color"), c.color);
    }
  }
}

TEST(CascadeElement, StyleAttribute) {
  auto p = page(
      "<!DOCTYPE html><p id=a style='color: green !IMPORTANT; margin-top: 1px ! important; nocolon; width:; "
      "COLOR-X: 1; --My-Var: 5px; padding-left: var(--My-Var)'>x</p>",
      "p { color: red !important }");
  // The sheet's red is important as well, so green wins only if the upper-case keyword in the
  // attribute counts as importance.
  EXPECT_EQ(p.get("#a", "color"), "green");
  EXPECT_EQ(p.get("#a", "margin-top"), "1px ! important");
  // An empty value leaves no declaration behind, and neither it nor the entry without a colon
  // stops the ones that follow from being read.
  EXPECT_EQ(p.get("#a", "width"), "<none>");
  EXPECT_EQ(p.get("#a", "color-x"), "1");
  EXPECT_EQ(p.get("#a", "--My-Var"), "5px");
  // Ordinary property names are lower-cased, as COLOR-X shows, but custom property names keep
  // their case, so this spelling is a different property.
  EXPECT_EQ(p.get("#a", "--my-var"), "<none>");
  EXPECT_EQ(p.get("#a", "padding-left"), "5px");
  // The attribute's finished style carries no scratch list.
  EXPECT_TRUE(p.styles.at(p.node("#a")).inline_vars.empty());
}

TEST(CascadeElement, OnlyElementsGetStyles) {
  auto p = page("<!DOCTYPE html><!-- c --><p>text</p>");
  for (const auto& [key, style] : p.styles) {
    (void)style;
    if (key >= p.doc.size()) continue;  // pseudo-element keys
    EXPECT_NE(p.doc.element(core_dom::NodeId{key}), nullptr) << key;
  }
  EXPECT_FALSE(p.styles.contains(0));
}

TEST(CascadeElement, InheritanceOfTheFortyFourProperties) {
  auto p = page("<!DOCTYPE html><div id=d><span id=s>x</span></div>",
                "#d { color: rgb(1, 2, 3); cursor: pointer; margin-top: 5px; border-collapse: collapse }");
  EXPECT_EQ(p.get("#s", "color"), "rgb(1, 2, 3)");
  EXPECT_EQ(p.get("#s", "cursor"), "pointer");
  EXPECT_EQ(p.get("#s", "border-collapse"), "collapse");
  // A property that does not inherit is absent from the child's style, not stored with a default
  // value.
  EXPECT_EQ(p.get("#s", "margin-top"), "<none>");
}

TEST(CascadeElement, ShadowTreesUseTheHostAsParent) {
  auto doc = parse_dsd(
      "<!DOCTYPE html><div id=host><template shadowrootmode=open><style>:host { color: green } "
      "p { margin-top: 3px } span { color: blue }</style><p id=inner>in</p></template><span id=light>l</span></div>"
      "<p id=outer>o</p>");
  auto p = page_of(std::move(doc), "#host { font-size: 20px } p { margin-top: 9px }");
  EXPECT_EQ(p.get("#host", "color"), "green");
  EXPECT_EQ(p.get("#inner", "margin-top"), "3px");      // shadow rule, not the author's
  EXPECT_EQ(p.get("#inner", "font-size"), "20px");      // inherited from the host
  EXPECT_EQ(p.get("#inner", "color"), "green");
  EXPECT_EQ(p.get("#light", "color"), "green");         // light child: host style, no shadow rules
  EXPECT_EQ(p.get("#outer", "margin-top"), "9px");
  // The shadow root has a node index but gets no style entry; its children take inherited values
  // from the host instead.
  const std::size_t root = p.doc.shadow_root(core_dom::NodeId{p.node("#host")})->index;
  EXPECT_FALSE(p.styles.contains(root));
}

TEST(CascadeElement, RootFontSizeComesFromHtml) {
  auto p = page("<!DOCTYPE html><html><body><div id=d>x</div></body></html>",
                "html { font-size: 20px } #d { font-size: 2rem; width: 2rem }");
  // 2 x 20px from the html rule; falling back to the initial 16px would give 32px.
  EXPECT_EQ(p.get("#d", "font-size"), "40px");
  EXPECT_EQ(p.get("#d", "width"), "2rem");  // only font sizes are resolved
  auto q = page("<!DOCTYPE html><html><body>x</body></html>", "html { font-size: 2rem }");
  // On the root itself rem refers to the initial size, 2 x 16px, since its own size is still being
  // computed.
  EXPECT_EQ(q.get("html", "font-size"), "32px");
}

TEST(CascadeElement, AncestorFilterAndSiblingSelectors) {
  auto p = page("<!DOCTYPE html><section class=Wrap><h1>t</h1><p id=a>x</p></section><p id=b>y</p>",
                ".wrap p { color: red } .Wrap p { color: green } h1 + p { margin-top: 2px } h1 ~ #b { width: 1px }");
  // Class names match case-sensitively in this no-quirks document, so the .wrap rule does not
  // apply.
  EXPECT_EQ(p.get("#a", "color"), "green");
  EXPECT_EQ(p.get("#b", "color"), "#000000");  // the body's colour
  EXPECT_EQ(p.get("#a", "margin-top"), "2px");
  // The h1 is inside the section and #b outside it, so they are not siblings and the ~ rule fails.
  EXPECT_EQ(p.get("#b", "width"), "<none>");
}

TEST(CascadeElement, ContainerChain) {
  const char* html = "<!DOCTYPE html><div id=c><p id=p>x</p></div>";
  const char* css =
      "#c { container: card / inline-size } @container card (min-width: 400px) { #p { color: green } }"
      "@container (min-height: 1px) { #p { width: 1px } }";
  core_css::container::set_container_sizes({});
  // This pass also supplies the container's node index, which keys the sizes below; parsing the
  // same markup again gives the same index.
  auto first = page(html, css);
  EXPECT_EQ(first.get("#p", "color"), "#000000");
  core_css::container::ContainerSizes sizes;
  sizes[first.node("#c")] = {500.0f, 300.0f};
  core_css::container::set_container_sizes(sizes);
  auto second = page(html, css);
  core_css::container::set_container_sizes({});
  EXPECT_EQ(second.get("#p", "color"), "green");
  EXPECT_EQ(second.get("#p", "width"), "<none>");  // inline-size: no block axis
}

TEST(CascadeElement, ContainerChainSatisfies) {
  using core_css::container::ContainerQuery;
  cc::ContainerChain outer{"side", nullptr, 800.0f, 600.0f, 16.0f};
  cc::ContainerChain inner{"", &outer, 300.0f, std::nanf(""), 20.0f};
  const std::vector<ContainerQuery> none;
  EXPECT_TRUE(cc::ContainerChain::satisfies(nullptr, none));
  EXPECT_FALSE(cc::ContainerChain::satisfies(nullptr, std::vector{ContainerQuery::parse("(width > 1px)")}));
  // Each query looks for its own container: the named one passes over the inner box to the outer,
  // 800 >= 700, while the unnamed one takes the nearest, and 300 meets the inclusive limit.
  EXPECT_TRUE(cc::ContainerChain::satisfies(&inner, std::vector{ContainerQuery::parse("side (min-width: 700px)"),
                                                                ContainerQuery::parse("(max-width: 300px)")}));
  // A name that no container in the chain bears fails, even with no size condition.
  EXPECT_FALSE(cc::ContainerChain::satisfies(&inner, std::vector{ContainerQuery::parse("main")}));
  // The em is the container's own font size: 14 x 20 = 280, below its 300 width.
  EXPECT_TRUE(cc::ContainerChain::satisfies(&inner, std::vector{ContainerQuery::parse("(inline-size > 14em)")}));
}

TEST(CascadeElement, HintsComeBeforeRules) {
  auto p = page("<!DOCTYPE html><table id=t width=100 bgcolor=red><tr><td>x</table>",
                "#t { background-color: green }");
  EXPECT_EQ(p.get("#t", "background-color"), "green");
  // No rule sets the width, so the attribute's hint survives.
  EXPECT_EQ(p.get("#t", "width"), "100px");
}

TEST(CascadeElement, HundredThousandDeepNest) {
  core_dom::Document doc;
  auto html = doc.create_element("html");
  (void)doc.append_child(doc.root(), html);
  auto parent = html;
  // Deep enough that a walk using one call frame per level would risk exhausting the stack.
  constexpr int DEPTH = 100000;
  for (int i = 0; i < DEPTH; ++i) {
    // Even steps make spans and odd ones divs, so the innermost element, step 99999, is a div that
    // the .k div rule can match.
    auto d = doc.create_element(i % 2 ? "div" : "span");
    if (i % 1000 == 0) doc.set_attribute(d, "class", "k");
    (void)doc.append_child(parent, d);
    parent = d;
  }
  (void)doc.append_child(parent, doc.create_text("deep"));
  auto p = page_of(std::move(doc), "html { color: green; font-size: 10px } .k div { margin-top: 1px } span { font-size: 150% }");
  // The nested elements plus html; the text node adds no entry.
  EXPECT_EQ(p.styles.size(), static_cast<std::size_t>(DEPTH) + 1);
  EXPECT_EQ(p.get_key(parent.index, "color"), "green");
  EXPECT_EQ(p.get_key(parent.index, "margin-top"), "1px");
  EXPECT_EQ(p.get_key(html.index + 1, "margin-top"), "<none>");
  // 150% of 10px. The percentage compounds with every nested span, so only the outermost has a
  // simple expected size.
  EXPECT_EQ(p.get_key(html.index + 1, "font-size"), "15px");
}

}  // namespace
