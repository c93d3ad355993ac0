/*
 * Checks how SVG markup becomes paint values, without looking at pixels: colour and transform
 * parsing, property lookup with var() expansion, the inherited drawing context, and gradients. The
 * lookup and context tests parse a document, call install_svg_styles, then query it with prop or
 * ctx_from. The installed sheet and the custom-property set live in the shared layout_state(), not
 * in the document, so installing has to come before the lookups that depend on it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core_css/computed_style.h"
#include "svg_test_util.h"
#include "../src/layout_internal.h"

using namespace core_layout::svg;
using namespace svg_test;

namespace {

// Installs a custom-property set for the test's duration.
struct VarsScope {
  // Values are stored as written; a var() inside one is expanded later, by subst_vars. If a name
  // is listed twice, emplace keeps the first.
  explicit VarsScope(std::initializer_list<std::pair<const char*, const char*>> vars) {
    auto set = std::make_shared<core_css::cascade::VarSet>();
    for (auto [k, v] : vars) set->map.emplace(k, v);
    core_layout::layout_state().svg_vars = set;
  }
  // Clears the set rather than restoring an earlier one, so an inner scope would leave an outer
  // one without its variables.
  ~VarsScope() { core_layout::layout_state().svg_vars.reset(); }
};

}  // namespace

TEST(SvgPaint, ColourSyntax) {
  // An empty want covers both "no paint" keywords and text that does not parse. Short hex doubles
  // its digits, so the 8 in #f008 is 0x88 = 136. Fractions are cut, not rounded: 0.5 * 255 = 127.5
  // gives 127. Channels out of range are clamped: 300 becomes 255 and -5 becomes 0.
  struct Case {
    const char* text;
    std::optional<std::uint32_t> want;
  } cases[] = {
      {"#f00", rgba(255, 0, 0)},
      {"#ff0000", rgba(255, 0, 0)},
      {"#f008", rgba(255, 0, 0, 136)},
      {"#ff00", rgba(255, 255, 0, 0)},
      {"#ff000", std::nullopt},
      {"#ggg", std::nullopt},
      {"#FF0000", rgba(255, 0, 0)},
      {"rgb(255,0,0,0.5)", rgba(255, 0, 0, 127)},
      {"rgb(100%, 50%, 0%)", rgba(255, 127, 0)},
      {"rgb(1,2)", std::nullopt},
      {"rgb(300 -5 7.9)", rgba(255, 0, 7)},
      {"rgba(0 0 0 / 50%)", rgba(0, 0, 0, 127)},
      {"none", std::nullopt},
      {"transparent", std::nullopt},
      {"", std::nullopt},
      {" Lime ", rgba(0, 255, 0)},
      {"darkgrey", rgba(169, 169, 169)},
      {"pink", std::nullopt},
      {"currentColor", rgba(1, 2, 3)},
      {"url(#x)", std::nullopt},
  };
  // The second argument is the colour currentColor resolves to; no other row expects 1, 2, 3.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_paint(c.text, rgba(1, 2, 3)), c.want);
  }
}

TEST(SvgPaint, TransformAttribute) {
  auto apply = [](const std::array<float, 6>& m, float x, float y) {
    return std::pair{m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
  };
  // The rightmost function acts on the point first: (1, 1) scales to (2, 2), then moves to (12,
  // 2). The other order would give (22, 2).
  EXPECT_EQ(apply(parse_svg_transform("translate(10) scale(2)"), 1, 1), std::pair(12.0f, 2.0f));
  EXPECT_EQ(parse_svg_transform("ROTATE(90)"), parse_svg_transform("rotate(90)"));
  EXPECT_EQ(parse_svg_transform("translate(10"), (std::array<float, 6>{1, 0, 0, 1, 0, 0}));
  // A call with the wrong number of arguments is dropped, which leaves the identity; five numbers
  // are one short for matrix.
  EXPECT_EQ(parse_svg_transform("matrix(1 0 0 1 5)"), (std::array<float, 6>{1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(parse_svg_transform("matrix(1,2,3,4,5,6)"), (std::array<float, 6>{1, 2, 3, 4, 5, 6}));
  // Relative to the centre (10, 10) the point is (10, 0); a quarter turn makes it (0, 10), which
  // is (10, 20) again in plain coordinates.
  auto r = apply(parse_svg_transform("rotate(90, 10, 10)"), 20, 10);
  EXPECT_NEAR(r.first, 10, 1e-4);
  EXPECT_NEAR(r.second, 20, 1e-4);
  auto sk = parse_svg_transform("skewX(45)");
  EXPECT_NEAR(sk[2], 1, 1e-6);
  // Separators between functions are ignored; the first stays applied when a
  // later one has no ")".
  EXPECT_EQ(apply(parse_svg_transform("translate(1,2),scale(3) translate(4"), 1, 1), std::pair(4.0f, 5.0f));
  EXPECT_EQ(parse_svg_transform("scale(1,2,3)"), (std::array<float, 6>{1, 0, 0, 1, 0, 0}));
}

TEST(SvgProp, LookupOrder) {
  auto doc = parse(
      "<svg><style>#a { fill: red } rect { fill: green; FILL: lime } .late { fill: blue }</style>"
      "<rect id=a class=late fill=yellow style='fill:red; fill:blue' />"
      "<rect id=b fill=yellow />"
      "<rect id=c class=late fill=yellow style='stroke: black' />"
      "<circle id=d fill=yellow style='nocolon; Fill : teal ' /></svg>");
  // prop reads the sheet this call stores, so it must run before the lookups below.
  install_svg_styles(doc, find(doc, "svg"));
  EXPECT_EQ(prop(doc, by_id(doc, "a"), "fill"), "red");    // style attribute, first declaration
  EXPECT_EQ(prop(doc, by_id(doc, "b"), "fill"), "lime");   // sheet: last declaration of the rule
  EXPECT_EQ(prop(doc, by_id(doc, "c"), "fill"), "blue");   // later rule wins over a more specific one
  EXPECT_EQ(prop(doc, by_id(doc, "d"), "fill"), "teal");   // names ignore ASCII case
  EXPECT_EQ(prop(doc, by_id(doc, "d"), "stroke"), std::nullopt);
  EXPECT_EQ(prop(doc, by_id(doc, "c"), "stroke"), "black");
  // Without the sheet the presentation attribute answers.
  auto plain = parse("<svg><rect id=b fill=yellow /></svg>");
  // Installing for a document without style elements must also drop the previous sheet, or its
  // lime would still answer for this rect.
  install_svg_styles(plain, find(plain, "svg"));
  EXPECT_TRUE(core_layout::layout_state().svg_sheet.empty());
  EXPECT_EQ(prop(plain, by_id(plain, "b"), "fill"), "yellow");
}

// As in chromium, the page's style elements style its inline SVGs, and a
// style element inside one SVG styles the others too.
TEST(SvgProp, TheDocumentsStyleElementsApply) {
  auto doc = parse(
      "<style>rect { fill: red }</style>"
      "<svg id=s><defs><style>rect { stroke: blue }</style></defs><rect id=r /></svg>"
      "<svg id=t><style>circle { fill: green }</style><circle id=c /></svg>");
  // Only the first svg is passed in, yet the circle in the second one must find its rule too.
  install_svg_styles(doc, by_id(doc, "s"));
  EXPECT_EQ(prop(doc, by_id(doc, "r"), "stroke"), "blue");
  EXPECT_EQ(prop(doc, by_id(doc, "r"), "fill"), "red");
  EXPECT_EQ(prop(doc, by_id(doc, "c"), "fill"), "green");
  EXPECT_EQ(prop(doc, by_id(doc, "c"), "stroke"), std::nullopt);
}

TEST(SvgProp, VarSubstitution) {
  EXPECT_EQ(subst_vars("var(--c, red)"), "var(--c, red)");  // no set installed
  // --a needs three passes to reach green, by way of --b and --c. --d refers to itself and gains
  // one x per pass, so its result shows how many passes ran.
  VarsScope vars{{"--a", "var(--b)"}, {"--b", "var(--c)"}, {"--c", "green"}, {"--d", "var(--d)x"}};
  EXPECT_EQ(subst_vars("var(--c)"), "green");
  EXPECT_EQ(subst_vars("var(--zz, red)"), "red");
  EXPECT_EQ(subst_vars("var(--zz)"), "");
  // The fallback runs to the matching parenthesis, so the commas and brackets of the nested rgb()
  // stay part of it.
  EXPECT_EQ(subst_vars("1px var(--c) var(--zz, rgb(1, 2, 3))"), "1px green rgb(1, 2, 3)");
  EXPECT_EQ(subst_vars("var(--a)"), "green");  // resolved across passes
  EXPECT_EQ(subst_vars("var(--c"), "var(--c");
  // Still present after four passes: left as it is.
  EXPECT_EQ(subst_vars("var(--d)"), "var(--d)xxxx");
  // Covers both sources: fill comes from the style attribute, stroke from a presentation attribute
  // whose variable is not in the set and so takes its fallback.
  auto doc = parse("<svg><rect id=r style='fill: var(--c)' stroke='var(--q, navy)' /></svg>");
  install_svg_styles(doc, find(doc, "svg"));
  EXPECT_EQ(prop(doc, by_id(doc, "r"), "fill"), "green");
  EXPECT_EQ(prop(doc, by_id(doc, "r"), "stroke"), "navy");
}

TEST(SvgProp, VarExpansionIsBounded) {
  // Each level doubles the text: four passes of 64-fold growth would reach
  // gigabytes. The pass that passes the bound is not applied.
  std::string big = "var(--l)";
  std::string wide;
  for (int i = 0; i < 64; ++i) wide += "var(--l)";
  std::string huge(100000, 'x');
  VarsScope vars{{"--l", wide.c_str()}, {"--h", huge.c_str()}};
  // Pass one yields 64 references (512 bytes) and pass two 4096 (32768 bytes). A third would need
  // about 2 MB, so references remain in the result.
  std::string out = subst_vars(big);
  EXPECT_LE(out.size(), MAX_SUBST_BYTES);
  EXPECT_NE(out.find("var("), std::string::npos);
  // Three expansions would make 300000 bytes, and the whole pass is dropped rather than cut short.
  // Two make 200000 and are applied, so the bound lies between these sizes.
  std::string three = subst_vars("var(--h)var(--h)var(--h)");
  EXPECT_EQ(three, "var(--h)var(--h)var(--h)");
  EXPECT_EQ(subst_vars("var(--h)var(--h)").size(), 200000u);
  // Many unmatched "var(" finish quickly.
  std::string open;
  // The variable set must still be installed here, since without one the text comes back
  // unscanned. Searching to the end again from each opening would cost about 5 billion character
  // steps.
  for (int i = 0; i < 50000; ++i) open += "var(";
  EXPECT_EQ(subst_vars(open), open);
}

TEST(SvgProp, FindByIdFirstInDocumentOrder) {
  auto doc = parse("<svg><g><rect id=x width=1 /></g><circle id=x /><rect id=y /></svg>");
  EXPECT_EQ(doc.element(by_id(doc, "x"))->tag, "rect");
  // The search includes its starting node but stays within that subtree, so the sibling rect y is
  // not found from the circle.
  EXPECT_EQ(find_by_id(doc, find(doc, "circle"), "x"), find(doc, "circle"));
  EXPECT_EQ(find_by_id(doc, find(doc, "circle"), "y"), std::nullopt);
  EXPECT_EQ(find_by_id(doc, doc.root(), "nope"), std::nullopt);
}

TEST(SvgCtx, FillAndStroke) {
  auto doc = parse(
      "<svg><linearGradient id=g><stop offset=0 stop-color=red /></linearGradient>"
      "<g id=red fill=red><rect id=bogus fill=bogus /><rect id=inherit /></g>"
      "<rect id=fallback fill='url(#missing) green' /><rect id=bare fill='url(#missing)' />"
      "<rect id=q1 fill=\"url('#g')\" /><rect id=q2 fill='url(#g)' />"
      "<rect id=cc color=red fill=currentColor stroke=currentcolor />"
      "<g color=blue><rect id=keep color=currentcolor fill=currentcolor /></g>"
      "<rect id=notgrad fill='url(#red) teal' /></svg>");
  install_svg_styles(doc, find(doc, "svg"));
  const Ctx init = Ctx::initial(rgba(0, 0, 0));
  auto ctx = [&](std::string_view id) {
    // Walk down from the svg so inherited values apply.
    std::vector<core_dom::NodeId> chain;
    // Climbs through parents until a node is no element, so ancestors above the svg are included.
    // Inserting at the front puts the outermost first, as ctx_from needs the parent's context.
    for (std::optional<core_dom::NodeId> n = by_id(doc, id); n && doc.element(*n); n = doc.node(*n).parent)
      chain.insert(chain.begin(), *n);
    Ctx c = init;
    for (auto n : chain) c = ctx_from(doc, n, c);
    return c;
  };
  // An invalid fill on the element itself means no paint; it does not fall back to the group's
  // red.
  EXPECT_EQ(ctx("bogus").fill, std::nullopt);
  EXPECT_EQ(ctx("inherit").fill, rgba(255, 0, 0));
  EXPECT_EQ(ctx("fallback").fill, rgba(0, 128, 0));
  EXPECT_EQ(ctx("bare").fill, std::nullopt);
  EXPECT_FALSE(ctx("bare").gradient);
  EXPECT_TRUE(ctx("q1").gradient);
  EXPECT_TRUE(ctx("q2").gradient);
  EXPECT_EQ(ctx("q2").fill, std::nullopt);
  // currentColor uses the element's own color attribute. For keep, color is itself currentcolor,
  // so it takes the group's blue first and fill follows.
  EXPECT_EQ(ctx("cc").fill, rgba(255, 0, 0));
  EXPECT_EQ(ctx("cc").stroke, rgba(255, 0, 0));
  EXPECT_EQ(ctx("keep").fill, rgba(0, 0, 255));
  // The reference finds an element, but a g is no gradient, so the fallback colour applies as it
  // does for a missing id.
  EXPECT_EQ(ctx("notgrad").fill, rgba(0, 128, 128));
  EXPECT_EQ(init.fill, rgba(0, 0, 0));
  EXPECT_EQ(init.stroke, std::nullopt);
}

TEST(SvgCtx, StrokeFieldsOpacityAndDashes) {
  auto doc = parse(
      "<svg><g opacity=0.5 fill=red fill-opacity=0.5 stroke-width=3>"
      "<rect id=a opacity=0.5 fill-opacity=0.5 stroke-width=bad stroke-linecap=square fill-rule=evenodd />"
      "<rect id=d1 stroke-dasharray=4 /><rect id=d2 stroke-dasharray='0 0' />"
      "<rect id=d3 stroke-dasharray='4, 2px' /><rect id=d4 stroke-dasharray='5,3,2' />"
      "<rect id=d5 stroke-dasharray='NONE' /><rect id=w stroke-width='-2px' opacity=7 />"
      "</g></svg>");
  install_svg_styles(doc, find(doc, "svg"));
  // Applies just the group and then the element, so each expected value combines these two levels.
  auto ctx = [&](std::string_view id) {
    Ctx c = Ctx::initial(rgba(0, 0, 0));
    c = ctx_from(doc, find(doc, "g"), c);
    return ctx_from(doc, by_id(doc, id), c);
  };
  Ctx a = ctx("a");
  // Opacity multiplies down the tree, 0.5 * 0.5, whereas the unparsable stroke-width leaves the
  // inherited 3 in place.
  EXPECT_FLOAT_EQ(a.opacity, 0.25f);
  EXPECT_EQ(a.fill, rgba(255, 0, 0, 63));  // 255 * 0.5 = 127, then * 0.5 = 63
  EXPECT_FLOAT_EQ(a.stroke_width, 3);
  EXPECT_TRUE(a.round_cap);
  EXPECT_TRUE(a.even_odd);
  // A list of odd length is repeated once to make dash and gap pairs; a list of zeros counts as no
  // dashes.
  EXPECT_EQ(ctx("d1").dashes, (std::vector<float>{4, 4}));
  EXPECT_TRUE(ctx("d2").dashes.empty());
  EXPECT_EQ(ctx("d3").dashes, (std::vector<float>{4, 2}));
  EXPECT_EQ(ctx("d4").dashes, (std::vector<float>{5, 3, 2, 5, 3, 2}));
  EXPECT_TRUE(ctx("d5").dashes.empty());
  EXPECT_FLOAT_EQ(ctx("w").stroke_width, -2);
  EXPECT_FLOAT_EQ(ctx("w").opacity, 0.5f);
}

TEST(SvgGradients, ResolveAndStops) {
  auto doc = parse(
      "<svg><linearGradient id=base x1=0.3><stop offset=80% stop-color=blue /><stop offset=0.2 "
      "stop-color=red stop-opacity=0.5 /><stop offset=150% stop-color=transparent /></linearGradient>"
      "<linearGradient id=ref xlink:href='#base' x1=10% y2=2 gradientUnits=userSpaceOnUse />"
      "<linearGradient id=ref2 href='#ref' />"
      "<radialGradient id=rad r=0 href='#base' /></svg>");
  // Stops come back sorted by offset, not in markup order, and 150% is limited to 1. A transparent
  // stop turns into opaque black.
  auto stops = collect_stops(doc, by_id(doc, "base"));
  ASSERT_EQ(stops.size(), 3u);
  EXPECT_FLOAT_EQ(stops[0].offset, 0.2f);
  EXPECT_EQ(stops[0].color, rgba(255, 0, 0, 127));
  EXPECT_FLOAT_EQ(stops[1].offset, 0.8f);
  EXPECT_FLOAT_EQ(stops[2].offset, 1.0f);
  EXPECT_EQ(stops[2].color, rgba(0, 0, 0));
  auto g = resolve_gradient(doc, by_id(doc, "ref"));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->stops.size(), 3u);
  // For a linear gradient the geometry is x1, y1, x2, y2. Here x2 is set nowhere and takes its
  // default of 1, while y2 = 2 is kept unclamped.
  EXPECT_FLOAT_EQ(g->geometry[0], 0.1f);  // its own x1, not base's 0.3
  EXPECT_FLOAT_EQ(g->geometry[2], 1.0f);
  EXPECT_FLOAT_EQ(g->geometry[3], 2.0f);
  EXPECT_TRUE(g->user_space);
  EXPECT_FALSE(g->radial);
  EXPECT_FALSE(resolve_gradient(doc, by_id(doc, "ref2")));  // a chain of two is not followed
  // Stops may be borrowed across gradient kinds. The geometry now starts with the centre, 0.5 by
  // default, and index 2 is the radius, where 0 is accepted.
  auto r = resolve_gradient(doc, by_id(doc, "rad"));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->radial);
  EXPECT_FLOAT_EQ(r->geometry[0], 0.5f);
  EXPECT_FLOAT_EQ(r->geometry[2], 0.0f);
  EXPECT_FLOAT_EQ(gradient_coord(7, doc, by_id(doc, "ref"), "missing"), 7);
}
