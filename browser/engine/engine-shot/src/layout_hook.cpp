// The script layout hook and the per-thread layout state it reads.
#include "engine_shot/layout_hook.h"

#include <utility>

#include "core_js/canvas/canvas_sources.h"
#include "core_js/session/session.h"
#include "core_js/host/page_state.h"
#include "core_js/dom/cssom.h"
#include "core_layout/box_tree.h"
#include "core_layout/driver.h"
#include "core_layout/hit_test.h"
#include "engine_shot/images.h"
#include "engine_shot/measurer.h"
#include "engine_shot/render.h"
#include "engine_shot/styles.h"
#include "engine_shot/system_fonts.h"

namespace engine_shot {
namespace {

struct LayoutState {
  std::optional<LayoutInputs> inputs;
  LayoutImageSizes image_sizes;
  std::string live_extra_css;
};

LayoutState& layout_state() {
  thread_local LayoutState STATE;
  return STATE;
}

// A layout recomputed for a script decodes inline images only, each node's once.
bool decodable_at_script_time(std::uint64_t node, const core_url::Url& url) {
  const std::string href = url.href();
  return href.size() >= 5 && href.starts_with("data:") && !has_layout_image_size(node);
}

void record_data_image_sizes(const core_dom::Document& doc) {
  ImageRefs refs;
  const auto blank = core_url::Url::parse("about:blank");
  collect_images::walk(doc, doc.root(), blank ? &*blank : nullptr, refs);
  for (const auto& [node, url] : refs) {
    if (!decodable_at_script_time(node, url)) continue;
    const auto bytes = fetch_data_url(url);
    if (!bytes) continue;
    const auto image = decode_element_image(doc, core_dom::NodeId{node}, url, *bytes);
    if (!image) continue;
    const auto [width, height] = core_layout::natural_size(*image);
    layout_state().image_sizes[node] = {static_cast<float>(width), static_cast<float>(height)};
  }
}

core_layout::IntrinsicSizes intrinsic_sizes_of(const LayoutImageSizes& sizes) {
  return core_layout::IntrinsicSizes(sizes.begin(), sizes.end());
}

}  // namespace

void set_layout_inputs(std::string css, core_base::Shared<core_dom::Document> doc, std::uint32_t width,
                       std::vector<core_css::page_sheets::SheetSpan> spans) {
  auto& state = layout_state();
  state.inputs = LayoutInputs{std::move(css), std::move(spans), std::move(doc), width};
  state.image_sizes.clear();
}

void set_layout_width(std::uint32_t width) {
  if (auto& inputs = layout_state().inputs) inputs->width = width;
}

std::optional<LayoutInputs> layout_inputs() { return layout_state().inputs; }

void set_live_extra_css(std::string css) { layout_state().live_extra_css = std::move(css); }

void append_live_extra_css(std::string& css) {
  const std::string& extra = layout_state().live_extra_css;
  if (extra.empty()) return;
  css += '\n';
  css += extra;
}

void record_layout_image_sizes(
    const std::unordered_map<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>>& sizes) {
  for (const auto& [node, size] : sizes) {
    layout_state().image_sizes[node] = {static_cast<float>(size.first), static_cast<float>(size.second)};
  }
}

bool has_layout_image_size(std::uint64_t node) { return layout_state().image_sizes.contains(node); }

LayoutImageSizes layout_image_sizes() { return layout_state().image_sizes; }

void hand_rects_to_scripts(const core_layout::LayoutBox& root, const core_layout::StyleMap& styles) {
  hand_rects_to_scripts(core_layout::collect_rects_styled(root, styles));
}

void hand_rects_to_scripts(const std::unordered_map<std::uint64_t, core_layout::Rect>& page_rects) {
  core_js::vm::LayoutRects rects;
  rects.reserve(page_rects.size());
  for (const auto& [node, r] : page_rects) {
    rects[core_dom::NodeId{node}] = core_js::vm::LayoutRect{r.x, r.y, r.width, r.height};
  }
  core_js::vm::set_layout_rects(std::move(rects));
}

void script_layout_hook() {
  const auto inputs = layout_inputs();
  if (!inputs) return;
  const auto doc = inputs->doc.borrow();
  std::string css = core_css::page_sheets::page_style_text(*doc, inputs->css, inputs->spans);
  append_live_extra_css(css);
  record_data_image_sizes(*doc);
  core_layout::set_intrinsic_sizes(intrinsic_sizes_of(layout_state().image_sizes));
  const core_layout::ApproxMeasurer approx;
  const auto laid = core_layout::cascade_and_layout(*doc, css, approx, static_cast<float>(inputs->width));
  hand_rects_to_scripts(laid.root, laid.styles);
}

namespace {

// The system fonts as canvas text renderer for scripts (measureText, pixel
// read-backs); made once per thread, none when the fonts cannot be read.
core_layout::canvas::CanvasText* script_canvas_text() {
  thread_local std::optional<FontMeasurer> MEASURER = []() -> std::optional<FontMeasurer> {
    auto fonts = default_fonts();
    if (!fonts) return std::nullopt;
    return std::optional<FontMeasurer>(std::in_place, std::move(*fonts));
  }();
  return MEASURER ? &*MEASURER : nullptr;
}

}  // namespace

void install_layout_hook() {
  core_js::vm::set_layout_hook(script_layout_hook);
  core_js::vm::canvas_source_hooks().text = &script_canvas_text;
}

}  // namespace engine_shot
