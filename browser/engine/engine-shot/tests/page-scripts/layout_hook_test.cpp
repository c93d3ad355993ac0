/*
 * A document, its fetched style text and a viewport width are stored as layout inputs;
 * script_layout_hook lays them out and writes rectangles to the page registries, where the tests
 * look them up by node. The inputs have to be set before the hook runs, since without them it
 * changes nothing. Sizes of images found on the way are kept for later layouts until new inputs
 * arrive. Inputs and extra style text belong to the thread that set them and outlast a test, so
 * they have to be cleared afterwards.
 */
#include "engine_shot/layout_hook.h"

#include <gtest/gtest.h>

#include <thread>

#include "core_html/parser.h"
#include "core_js/session/session.h"
#include "core_js/host/page_state.h"
#include "core_js/dom/cssom.h"
#include "core_layout/box_tree.h"
#include "engine_shot/styles.h"
#include "render_fixtures.h"

namespace {

using core_js::vm::LayoutRect;

core_base::Shared<core_dom::Document> page(std::string_view html) {
  return core_base::Shared<core_dom::Document>::make(core_html::parse(html));
}

std::optional<core_dom::NodeId> by_id(const core_base::Shared<core_dom::Document>& doc, std::string_view id) {
  // The borrow ends when the function returns, so the hook can use the document afterwards. Every
  // node index is tried and the first match wins.
  const auto d = doc.borrow();
  for (std::size_t i = 0; i < d->size(); ++i) {
    if (d->get_attribute(core_dom::NodeId{i}, "id") == id) return core_dom::NodeId{i};
  }
  return std::nullopt;
}

// The rectangle is copied out, so it stays valid when a later layout replaces the registry's
// entries.
std::optional<LayoutRect> rect_of(core_dom::NodeId node) {
  const auto& rects = core_js::vm::page_registries().LAYOUT_RECTS;
  const auto found = rects.find(node);
  if (found == rects.end()) return std::nullopt;
  return found->second;
}

class LayoutHook : public testing::Test {
 protected:
  void TearDown() override {
    // An empty page replaces the inputs and also drops the image sizes of the last one. The hook
    // is removed as well, so that a geometry query in a later test does not start a layout. The
    // extra style text is not touched here; the test that sets it clears it.
    engine_shot::set_layout_inputs("", page(""), 0);
    core_js::vm::set_layout_hook(nullptr);
  }
};

TEST_F(LayoutHook, WithoutInputsTheRectanglesStayAsTheyWere) {
  // A fresh thread has no inputs; the hook must leave the script's answers alone.
  std::optional<LayoutRect> seen;
  std::thread([&] {
    const core_dom::NodeId node{5};
    // The node belongs to no document. Its rectangle is put in by hand, so any layout would show
    // as a change.
    core_js::vm::set_layout_rects({{node, LayoutRect{1, 2, 3, 4}}});
    EXPECT_FALSE(engine_shot::layout_inputs());
    engine_shot::script_layout_hook();
    seen = rect_of(node);
  }).join();
  EXPECT_EQ(seen, (LayoutRect{1, 2, 3, 4}));
}

TEST_F(LayoutHook, LaysOutTheInputsWithTheirStyleTextAfterTheDocumentsOwn) {
  const auto doc = page("<style>#box{height:10px}</style><body style='margin:0'><div id=box></div><div id=after></div>");
  engine_shot::set_layout_inputs("#box{height:40px;width:120px}", doc, 500);
  engine_shot::script_layout_hook();
  // Both rules have the same selector, so the later one wins: 40 from the inputs, not 10 from the
  // page. The next box therefore starts at y 40 and, with no width of its own, fills the
  // viewport's 500.
  EXPECT_EQ(rect_of(*by_id(doc, "box")), (LayoutRect{0, 0, 120, 40}));
  EXPECT_EQ(rect_of(*by_id(doc, "after"))->y, 40);
  EXPECT_EQ(rect_of(*by_id(doc, "after"))->width, 500);
}

// LIVE_EXTRA_CSS comes last in the live page's style text, after a line feed,
// on the thread that set it only; empty, it adds nothing.
TEST_F(LayoutHook, LiveExtraCssFollowsThePagesStyleText) {
  const auto doc = page("<style>#box{height:10px}</style><body style='margin:0'><div id=box></div>");
  std::string css = "p{}";
  engine_shot::append_live_extra_css(css);
  EXPECT_EQ(css, "p{}");
  const std::string plain = engine_shot::live_full_css(doc, "#box{width:50px}", {});

  engine_shot::set_live_extra_css("#box{height:30px}");
  engine_shot::append_live_extra_css(css);
  EXPECT_EQ(css, "p{}\n#box{height:30px}");
  EXPECT_EQ(engine_shot::live_full_css(doc, "#box{width:50px}", {}), plain + "\n#box{height:30px}");
  engine_shot::set_layout_inputs("#box{width:50px}", doc, 200);
  engine_shot::script_layout_hook();
  // The width 50 comes from the fetched style text, and the height 30 from the extra text, which
  // beats the page's own 10 because it comes later.
  EXPECT_EQ(rect_of(*by_id(doc, "box")), (LayoutRect{0, 0, 50, 30}));

  std::string other = "q{}";
  std::thread([&] { engine_shot::append_live_extra_css(other); }).join();
  EXPECT_EQ(other, "q{}");
  // TearDown does not clear this text, so without this line it would apply to the tests that
  // follow.
  engine_shot::set_live_extra_css("");
  EXPECT_EQ(engine_shot::live_full_css(doc, "#box{width:50px}", {}), plain);
}

TEST_F(LayoutHook, AnswersScriptGeometryQueriesOnceInstalled) {
  const auto doc = page("<body style='margin:0'><div id=box style='height:25px'></div>");
  engine_shot::set_layout_inputs("", doc, 300);
  engine_shot::install_layout_hook();
  // Nothing runs the hook directly here: asking for the rectangle does it, which is what a
  // script's query relies on.
  EXPECT_EQ(core_js::vm::layout_rect_of(*by_id(doc, "box")), (LayoutRect{0, 0, 300, 25}));
}

TEST_F(LayoutHook, TextWidthsDoNotDependOnThePagesFonts) {
  const auto doc = page("<body style='margin:0;font-size:16px'><span id=a style='font-family:serif'>Wide text</span><br>"
                        "<span id=b style='font-family:\"Playfair Display\"'>Wide text</span><br>"
                        "<span id=c style='font-family:monospace'>Wide text</span>");
  engine_shot::set_layout_inputs("", doc, 800);
  engine_shot::script_layout_hook();
  const auto a = rect_of(*by_id(doc, "a"));
  const auto b = rect_of(*by_id(doc, "b"));
  const auto c = rect_of(*by_id(doc, "c"));
  ASSERT_TRUE(a && b && c);
  EXPECT_GT(a->width, 0);
  // The named font is not loaded for this layout, so both spans are measured alike.
  EXPECT_EQ(a->width, b->width);
  EXPECT_FLOAT_EQ(c->width, 9 * 16 * 0.6f);  // nine characters of an approximate monospace
}

TEST_F(LayoutHook, DataImagesGetTheirNaturalSizeOnceNetworkImagesNone) {
  const std::string png = render_test::png_data_url(40, 30, render_test::RED);
  const auto doc = page("<body style='margin:0'><img id=inline src='" + png +
                        "'><img id=remote src='https://example.invalid/a.png'>");
  engine_shot::set_layout_inputs("", doc, 800);
  engine_shot::script_layout_hook();
  const auto inline_node = by_id(doc, "inline")->index;
  const auto remote_node = by_id(doc, "remote")->index;
  auto sizes = engine_shot::layout_image_sizes();
  EXPECT_EQ(sizes.at(inline_node), (std::pair{40.0f, 30.0f}));
  // The remote image has no size because this layout does not fetch it. A size can only come from
  // outside, through record_layout_image_sizes.
  EXPECT_FALSE(sizes.contains(remote_node));
  EXPECT_EQ(rect_of(core_dom::NodeId{inline_node})->width, 40);
  EXPECT_EQ(core_layout::intrinsic_sizes().at(inline_node), (std::pair{40.0f, 30.0f}));

  // A recorded size is never decoded again; the page session's sizes of
  // network images reach layout through the same map.
  engine_shot::record_layout_image_sizes({{inline_node, {7, 5}}, {remote_node, {64, 16}}});
  engine_shot::script_layout_hook();
  // The sizes were copied into this variable, so they have to be read again after the second
  // layout.
  sizes = engine_shot::layout_image_sizes();
  EXPECT_EQ(sizes.at(inline_node), (std::pair{7.0f, 5.0f}));
  EXPECT_TRUE(engine_shot::has_layout_image_size(remote_node));
  EXPECT_EQ(rect_of(core_dom::NodeId{remote_node})->width, 64);
}

TEST_F(LayoutHook, AScaledDataImageKeepsItsDeclaredSize) {
  // 8192 x 4096 is past the decoding budget and decodes at 5120 x 2560.
  const auto doc = page("<body style='margin:0'><img id=big src='" + render_test::two_tone_jpeg_data_url(8192, 4096) + "'>");
  engine_shot::set_layout_inputs("", doc, 800);
  engine_shot::script_layout_hook();
  const auto node = by_id(doc, "big")->index;
  EXPECT_EQ(engine_shot::layout_image_sizes().at(node), (std::pair{8192.0f, 4096.0f}));
  EXPECT_EQ(rect_of(core_dom::NodeId{node}), (LayoutRect{0, 0, 8192, 4096}));
}

TEST_F(LayoutHook, NewInputsForgetTheImageSizesOfTheOldPage) {
  const auto first = page("<img src='" + render_test::png_data_url(40, 30, render_test::RED) + "'>");
  engine_shot::set_layout_inputs("", first, 800);
  engine_shot::script_layout_hook();
  // Without a size recorded for the first page, the empty map below would prove nothing.
  ASSERT_FALSE(engine_shot::layout_image_sizes().empty());
  const auto second = page("<p>no images</p>");
  engine_shot::set_layout_inputs("", second, 800);
  EXPECT_TRUE(engine_shot::layout_image_sizes().empty());
  const auto inputs = engine_shot::layout_inputs();
  ASSERT_TRUE(inputs);
  EXPECT_EQ(inputs->width, 800u);
  EXPECT_EQ(inputs->doc.borrow()->size(), second.borrow()->size());
}

TEST_F(LayoutHook, AnSvgDataImageIsSizedThroughTheSvgPath) {
  const auto doc = page(
      "<img id=pic src=\"data:image/svg+xml,<svg xmlns='http://www.w3.org/2000/svg' width='24' height='12'></svg>\">");
  engine_shot::set_layout_inputs("", doc, 800);
  engine_shot::script_layout_hook();
  EXPECT_EQ(engine_shot::layout_image_sizes().at(by_id(doc, "pic")->index), (std::pair{24.0f, 12.0f}));
}

}  // namespace
