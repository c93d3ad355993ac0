// Image references, installation into boxes, the page bottom, and SVG images.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "core_css/cascade.h"
#include "core_html/parser.h"
#include "engine_shot/images.h"
#include "engine_shot/measurer.h"
#include "engine_shot/svg_images.h"
#include "engine_shot/system_fonts.h"
#include "fixtures.h"

namespace {

using namespace page_resources_test;

std::vector<std::string> image_refs(std::string_view html) {
  const auto doc = core_html::parse(html);
  const auto base = url("https://h.test/p/index.html");
  engine_shot::ImageRefs refs;
  engine_shot::collect_images::walk(doc, doc.root(), &base, refs);
  std::vector<std::string> out;
  for (const auto& [node, u] : refs) out.push_back(u.href());
  return out;
}

// Covers which attribute supplies an image's URL and when src counts as a mere placeholder that
// another attribute may replace.
TEST(CollectImages, SourcesAndPlaceholders) {
  // The prefix is 22 characters long, so 98 and 178 more give URLs of 120 and 200 characters. The
  // two lengths lie on either side of the limit below which a data URL is taken for a placeholder.
  const std::string data120 = "data:image/gif;base64," + std::string(98, 'A');
  const std::string data200 = "data:image/gif;base64," + std::string(178, 'A');
  ASSERT_EQ(data120.size(), 120u);
  struct Case {
    std::string html;
    std::vector<std::string> want;
  };
  // The 120-character data URL gives way to the first srcset candidate, while the 200-character
  // one wins over data-src. A placeholder-like name such as blank.gif is kept when nothing else is
  // offered. Surrounding spaces are trimmed, data-lazy-src is preferred to data-original, and a
  // URL that does not parse is dropped without stopping the walk.
  const Case cases[] = {
      {"<img src='spacer.gif' data-src='real.png'>", {"https://h.test/p/real.png"}},
      {"<img src='" + data120 + "' srcset='a.png 1x, b.png 2x'>", {"https://h.test/p/a.png"}},
      {"<img src='" + data200 + "' data-src='x.png'>", {data200}},
      {"<img src='/img/blank.gif'>", {"https://h.test/img/blank.gif"}},
      {"<img src=''>", {}},
      {"<img>", {}},
      {"<img src='  a.png  '>", {"https://h.test/p/a.png"}},
      {"<img data-lazy-src=' l.png ' data-original='o.png'>", {"https://h.test/p/l.png"}},
      {"<img data-original='o.png'>", {"https://h.test/p/o.png"}},
      {"<img data-srcset='s.png 300w'>", {"https://h.test/p/s.png"}},
      {"<video poster='v.jpg'><source src=m.mp4></video>", {"https://h.test/p/v.jpg"}},
      {"<img src='http://[bad'><img src=b.png>", {"https://h.test/p/b.png"}},
  };
  for (const auto& c : cases) EXPECT_EQ(image_refs(c.html), c.want) << c.html;
}

// Both the shorthand and the long property count, but only the first layer of a list is collected:
// two.png must not appear.
TEST(StyleImages, BackgroundsAndMasks) {
  const auto doc = core_html::parse(
      "<div id=a style='background: red url(bg.png) no-repeat'></div>"
      "<div id=b style='background-image: url(one.png), url(two.png)'></div>"
      "<div id=c style='-webkit-mask: url(m.svg)'></div><div id=d style='color:red'></div>");
  const auto styles = core_css::cascade::cascade(doc, "");
  const auto base = url("https://h.test/");
  // A set, so that the check does not depend on the order in which the nodes are returned.
  std::set<std::string> bgs;
  for (const auto& [n, u] : engine_shot::collect_bg_images(styles, &base)) bgs.insert(u.href());
  EXPECT_EQ(bgs, (std::set<std::string>{"https://h.test/bg.png", "https://h.test/one.png"}));
  const auto masks = engine_shot::collect_mask_images(styles, &base);
  ASSERT_EQ(masks.size(), 1u);
  EXPECT_EQ(masks[0].second.href(), "https://h.test/m.svg");
}

// The quick check may answer true needlessly, but a false must be right, because the images would
// otherwise be missed.
TEST(StyleImages, ThePageLoadSkipsItsCascadeOnlyWhenNoStyleCanNameAnImage) {
  struct Case {
    std::string_view html;
    std::string_view css;
    bool may;
  };
  // The true cases cover an upper-case function name, the sheet, a style element, an escape (\75
  // is "u", and the space after it ends the escape) and the table's background attribute, which
  // holds a plain file name and no url().
  const Case cases[] = {
      {"<div><div>x</div></div>", "div{color:red}", false},
      {"<div style='background:URL(a.png)'></div>", "", true},
      {"<div></div>", "div{background-image:url(a.png)}", true},
      {"<style>div{mask:url(m.svg)}</style><div></div>", "", true},
      // An escaped function name is unescaped by the style parser.
      {"<div></div>", "div{background:\\75 rl(a.png)}", true},
      {"<div data-x='--u: u'></div>", "div{background:var(--u)}", false},
      {"<table background=url.png><tr><td>x</table>", "", true},
  };
  for (const Case& c : cases) {
    const auto doc = core_html::parse(c.html);
    EXPECT_EQ(engine_shot::may_name_style_images(doc, c.css), c.may) << c.html << " | " << c.css;
    // For a false answer the full cascade is run as proof that skipping it loses no background
    // image.
    if (!c.may) {
      const auto styles = core_css::cascade::cascade(doc, c.css);
      EXPECT_TRUE(engine_shot::collect_bg_images(styles, nullptr).empty()) << c.html;
    }
  }
  // The extra user-agent sheet is set outside any object and outlives this test, so it has to be
  // cleared again below. The check between is an EXPECT, which lets the reset run even when it
  // fails.
  core_css::set_ua_extra("div{background:url(ua.png)}");
  EXPECT_TRUE(engine_shot::may_name_style_images(core_html::parse("<div></div>"), ""));
  core_css::set_ua_extra("");
}

// Four zero bytes per pixel: a 4 by 4 image holds 64 bytes. The pixels sit behind a shared
// pointer, so copies of the image share one buffer.
core_layout::Image pixel_image(std::uint32_t w, std::uint32_t h) {
  return core_layout::Image{w, h, std::make_shared<const std::vector<std::uint8_t>>(w * h * 4, 0)};
}

// Both nodes have an entry in the map, but only the box with a natural size may receive a content
// image. Backgrounds and masks go by node alone, without that condition.
TEST(Populate, ContentImagesNeedANaturalSize) {
  core_layout::LayoutBox root;
  core_layout::LayoutBox img;
  img.node = 5;
  img.natural_size = std::pair{4.0f, 4.0f};
  core_layout::LayoutBox div;
  div.node = 6;
  // The boxes are copied into the root here, so the checks have to read root.children and not img
  // or div.
  root.children = {img, div};
  const engine_shot::ImageMap map{{5, pixel_image(4, 4)}, {6, pixel_image(2, 2)}};
  engine_shot::populate_images(root, map);
  EXPECT_TRUE(root.children[0].image);
  EXPECT_FALSE(root.children[1].image);
  engine_shot::populate_bg_images(root, map);
  // Compares the shared buffer, which shows that the box got the map's own pixels.
  EXPECT_EQ(root.children[1].bg_image->pixels, map.at(6).pixels);
  engine_shot::populate_masks(root, {{5, pixel_image(1, 1)}});
  EXPECT_EQ(root.children[0].mask_image->width, 1u);
  EXPECT_FALSE(root.children[1].mask_image);
}

// A box's bottom is its y plus height, bottom padding, border and margin. The child gives 40 + 30
// + 2 + 1 + 4 = 77, which beats the root's 10 + 20 + 5 = 35.
TEST(SubtreeBottom, DeepestMarginBoxAndNaN) {
  core_layout::LayoutBox root;
  root.rect = {0, 10, 100, 20};
  root.margin.bottom = 5;
  core_layout::LayoutBox child;
  child.rect = {0, 40, 10, 30};
  child.padding.bottom = 2;
  child.border.bottom = 1;
  child.margin.bottom = 4;
  core_layout::LayoutBox odd;
  odd.rect = {0, std::nanf(""), 1, 1};
  // The box with the NaN position comes first, so a maximum that took it over would spoil the
  // comparison with the child after it.
  root.children = {odd, child};
  EXPECT_FLOAT_EQ(engine_shot::subtree_bottom(root), 77.0f);
  root.children.clear();
  EXPECT_FLOAT_EQ(engine_shot::subtree_bottom(root), 35.0f);
}

engine_shot::Bytes bytes_of(std::string_view s) { return engine_shot::Bytes(s.begin(), s.end()); }

// Covers two ways in: from the bytes alone, where the content must look like SVG near its start,
// and for an image node, where the URL and the node's attributes have a say as well.
TEST(SvgFiles, SizesSniffAndClamps) {
  struct Case {
    std::string svg;
    std::uint32_t w, h;
  };
  // A "px" suffix and spaces are accepted. A percentage is no usable size, so the viewBox decides,
  // and with neither the result is 64 by 64. Sizes are clamped to between 1 and 1024, which turns
  // 5000 by 0 into 1024 by 1.
  const Case cases[] = {
      {"<svg width='20px' height=' 10 '></svg>", 20, 10},
      {"<svg></svg>", 64, 64},
      {"<svg width='50%' viewBox='0 0 30 15'></svg>", 30, 15},
      {"<svg width='5000' height='0'></svg>", 1024, 1},
      {"<?xml version='1.0'?><svg width='8' height='8'></svg>", 8, 8},
  };
  for (const auto& c : cases) {
    const auto image = engine_shot::rasterize_svg_bytes(bytes_of(c.svg));
    ASSERT_TRUE(image) << c.svg;
    EXPECT_EQ(image->width, c.w) << c.svg;
    EXPECT_EQ(image->height, c.h) << c.svg;
  }
  // The long comment pushes the svg tag past offset 600, beyond the part of the file that is
  // sniffed.
  const std::string late = "<?xml version='1.0'?><!--" + std::string(600, '-') + "--><svg width='8' height='8'></svg>";
  EXPECT_FALSE(engine_shot::rasterize_svg_bytes(bytes_of(late)));
  EXPECT_FALSE(engine_shot::rasterize_svg_bytes(bytes_of("<sv")));
  EXPECT_FALSE(engine_shot::rasterize_svg_bytes(bytes_of("<svg \xff\xfe></svg>")));
  EXPECT_FALSE(engine_shot::rasterize_svg_bytes(bytes_of("plain text")));
  const auto page = core_html::parse("<img width=300>");
  // Finds the node id of the img by scanning all nodes. The result is dereferenced, so the markup
  // above must contain an img.
  const core_dom::NodeId img = *[&]() -> std::optional<core_dom::NodeId> {
    for (std::size_t i = 0; i < page.size(); ++i) {
      if (const auto* el = page.element(core_dom::NodeId(i)); el && el->tag == "img") return core_dom::NodeId(i);
    }
    return std::nullopt;
  }();
  const auto svg_url = url("https://h.test/a.svg");
  const auto other_url = url("https://h.test/a.php");
  // The same late file is accepted here because its URL ends in .svg; under a.php it is refused.
  // The width of 300 comes from the img element and the height of 8 from the file.
  const auto late_image = engine_shot::rasterize_svg_image(page, img, svg_url, bytes_of(late));
  ASSERT_TRUE(late_image);
  EXPECT_EQ(late_image->width, 300u);
  EXPECT_EQ(late_image->height, 8u);
  EXPECT_FALSE(engine_shot::rasterize_svg_image(page, img, other_url, bytes_of(late)));
  // Node 0 carries no size attributes and the file has none either. The fallback on this path is
  // 100 by 100, not the 64 by 64 of the bytes-only call.
  const auto plain = engine_shot::rasterize_svg_image(page, core_dom::NodeId(0), other_url, bytes_of("<svg></svg>"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->width, 100u);
  EXPECT_EQ(plain->height, 100u);
}

// The search takes in the start node itself, so starting at the first svg returns that same node.
// An id beyond the end of the document gives no result.
TEST(FindFirstTag, StartNodeAndOutside) {
  const auto doc = core_html::parse("<p><svg id=a></svg><svg id=b></svg></p>");
  const auto first = engine_shot::find_first_tag(doc, doc.root());
  ASSERT_TRUE(first);
  EXPECT_EQ(doc.get_attribute(*first, "id"), "a");
  EXPECT_EQ(engine_shot::find_first_tag(doc, *first), first);
  EXPECT_FALSE(engine_shot::find_first_tag(doc, core_dom::NodeId(doc.size() + 5)));
}

// Text in an SVG needs a font to be measured and drawn. Each test gets its own measurer built from
// the bundled test font, which must parse because the result is dereferenced.
class InlineSvg : public ::testing::Test {
 protected:
  static engine_shot::FontList fonts() {
    const std::vector<std::vector<std::uint8_t>> files{engine_shot::test_font()};
    return *engine_shot::parse_fonts(files);
  }
  engine_shot::FontMeasurer measurer{fonts()};
};

// The text may be nested, here inside a g and a tspan. The width of 5000 is capped at 2048, twice
// the limit for SVG files, and the missing height is taken from the viewBox.
TEST_F(InlineSvg, OnlySvgsWithTextAreRasterised) {
  const auto doc = core_html::parse(
      "<svg id=plain width=10 height=10><rect width=10 height=10/></svg>"
      "<svg id=texty width=5000 viewBox='0 0 40 20'><g><text><tspan>Hi</tspan></text></g></svg>");
  engine_shot::ImageMap images;
  engine_shot::collect_inline_svg_images::walk(doc, doc.root(), measurer, images);
  // Has to stop the test on failure, since the next line dereferences the first entry.
  ASSERT_EQ(images.size(), 1u);
  const auto& [node, image] = *images.begin();
  EXPECT_EQ(doc.get_attribute(core_dom::NodeId(node), "id"), "texty");
  EXPECT_EQ(image.width, 2048u);
  EXPECT_EQ(image.height, 20u);
}

// The current raster is 100 by 100, and one side grown enough is sufficient: 1.3 times the width
// or 1.26 times the height triggers a new raster, 1.2 times both does not. Area is not the
// measure, as 120 by 120 has more of it than 130 by 100. A smaller box keeps its image.
TEST_F(InlineSvg, RerasterOnlyWhenMuchLarger) {
  const auto doc = core_html::parse("<svg width=100 height=100><circle r=5/></svg>");
  const auto svg = *engine_shot::find_first_tag(doc, doc.root());
  struct Case {
    float w, h;
    bool again;
  };
  for (const Case c : {Case{130, 100, true}, Case{120, 120, false}, Case{60, 60, false}, Case{100, 126, true}}) {
    core_layout::LayoutBox root;
    core_layout::LayoutBox box;
    box.tag = "svg";
    box.node = svg.index;
    box.rect = {0, 0, c.w, c.h};
    box.image = pixel_image(100, 100);
    root.children.push_back(box);
    // New rasters are returned in this map under the node's index, so a missing entry means that
    // the old image stays.
    engine_shot::ImageMap images;
    engine_shot::reraster_svgs_at_used_size::walk(root, doc, measurer, images);
    EXPECT_EQ(images.contains(svg.index), c.again) << c.w << "x" << c.h;
    if (c.again) {
      // The new raster has the used size of the box, not a multiple of the old one.
      EXPECT_EQ(images.at(svg.index).width, static_cast<std::uint32_t>(c.w));
      EXPECT_EQ(images.at(svg.index).height, static_cast<std::uint32_t>(c.h));
    }
  }
}

}  // namespace
