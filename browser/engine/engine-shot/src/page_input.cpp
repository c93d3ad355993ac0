// Input to a page session: clicks, keys, scrolling, resizing, form values,
// script work and the media playhead.
#include "engine_shot/page_session.h"

#include "core_css/cascade.h"
#include "core_layout/driver.h"
#include "core_layout/hit_test.h"
#include "engine_shot/layout_hook.h"
#include "engine_shot/media.h"
#include "engine_shot/styles.h"

namespace engine_shot {

namespace {

// A layout of the live page outside the cache, for hit testing: web faces
// installed, the page style text, a fresh measurer over a copy of the font
// list (the measuring caches end with the pass).
struct InputLayout {
  std::string style;
  core_layout::LayoutBox root;
};

InputLayout layout_for_input(const PageSession& page) {
  core_layout::set_web_fonts(page.web_faces);
  InputLayout laid;
  laid.style = live_full_css(page.session.doc, page.css, page.sheet_spans);
  const FontMeasurer measurer(page.fonts);
  laid.root = core_layout::layout_document_with(*page.session.doc.borrow(), laid.style, measurer,
                                                static_cast<float>(page.width));
  return laid;
}

// Scripts asking for geometry get the cached layout's rectangles.
void hand_cached_rects(PageSession& page) {
  page.ensure_cache();
  if (page.cache) hand_rects_to_scripts(page.cache->rects);
}

}  // namespace

std::optional<std::string> PageSession::click(float x, float y) {
  check_owner();
  std::optional<std::uint64_t> hit;
  std::optional<std::string> target;
  {
    // 1-3. A fresh layout; its rectangles (styles cascaded as for an
    // unboundedly wide viewport) go to script.
    const InputLayout laid = layout_for_input(*this);
    const auto doc = session.doc.borrow();
    const core_css::cascade::StyleMap styles = core_css::cascade::cascade(*doc, laid.style);
    hand_rects_to_scripts(laid.root, styles);
    // 4-5. The node and the link under the point; the href made absolute
    // against the base URL (as written without one).
    hit = core_layout::node_at(laid.root, x, y);
    if (auto href = core_layout::link_at(laid.root, *doc, x, y)) {
      if (!base_url) {
        target = std::move(*href);
      } else if (auto resolved = core_url::Url::parse(*href, &*base_url)) {
        target = resolved->href();
      }
    }
  }
  // 7. The click goes to script; a cancelled default action still navigates.
  if (hit) session.click(core_dom::NodeId{*hit});
  // 8. Sheets the handler linked.
  sync_stylesheets();
  return target;
}

void PageSession::key(std::string_view name) {
  check_owner();
  hand_cached_rects(*this);
  session.key(name);
}

void PageSession::scroll(float y) {
  check_owner();
  hand_cached_rects(*this);
  session.scroll(y);
}

void PageSession::resize(std::uint32_t new_width, std::uint32_t height) {
  check_owner();
  width = new_width;
  // The layout hook follows: left at the load's width, script geometry read
  // after a later change would come from a page of the old width.
  set_layout_width(new_width);
  hand_cached_rects(*this);
  session.resize(static_cast<float>(new_width), static_cast<float>(height));
}

void PageSession::set_value(std::string_view value, float x, float y) {
  check_owner();
  std::optional<std::uint64_t> hit;
  {
    const InputLayout laid = layout_for_input(*this);
    hit = core_layout::node_at(laid.root, x, y);
  }
  if (hit) session.set_value(core_dom::NodeId{*hit}, value);
}

void PageSession::pump() {
  check_owner();
  hand_cached_rects(*this);
  session.pump();
  sync_stylesheets();
}

bool PageSession::advance(double ms) {
  check_owner();
  if (videos.empty()) return false;
  for (const auto& [node, timeline] : videos) {
    const core_video::VideoImage* frame = timeline.frame_at(ms);
    if (!frame) continue;
    images[node] = shared_image(frame->width, frame->height, frame->rgba);
  }
  dirty = true;
  return true;
}

}  // namespace engine_shot
