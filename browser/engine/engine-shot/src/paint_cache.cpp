// The page session's paint cache: when the last layout is still good, how it
// is rebuilt, band painting through the tile cache of 512-px bands, the
// full-page frame and the link regions.
#include <algorithm>
#include <cmath>

#include "core_js/session/session.h"
#include "core_js/host/page_state.h"
#include "core_layout/driver.h"
#include "core_layout/font_registry.h"
#include "core_layout/hit_test.h"
#include "core_paint/builder.h"
#include "engine_shot/images.h"
#include "engine_shot/layout_hook.h"
#include "engine_shot/media.h"
#include "engine_shot/page_session.h"
#include "engine_shot/styles.h"
#include "engine_shot/web_fonts.h"
#include "page_steps.h"

namespace engine_shot {
namespace {

// Content images, canvas drawings, SVG pictures, then backgrounds and masks.
// Canvas and SVG pictures are drawn again on every pass and never kept.
void attach_pictures(core_layout::LayoutBox& root, const core_dom::Document& doc, FontMeasurer& measurer,
                     const PageSession& page) {
  populate_images_if_any(root, page.images);
  populate_images_if_any(root, collect_canvas_images(doc, measurer, page.images));
  attach_svg_pictures(root, doc, measurer);
  if (!page.bg_images.empty()) populate_bg_images(root, page.bg_images);
  if (!page.masks.empty()) populate_masks(root, page.masks);
}

// The page laid out from the session's state with its pictures attached (the
// steps the cache rebuild and the full-page frame share). The measurer works
// over its own copy of the font list, and its caches die with the pass.
core_layout::StyledLayout lay_out_page(const PageSession& page, const std::string& style) {
  core_layout::set_web_fonts(page.web_faces);
  FontMeasurer measurer(page.fonts);
  install_image_sizes(page.images);
  const auto doc = page.session.doc.borrow();
  core_layout::StyledLayout laid = core_layout::cascade_and_layout(*doc, style, measurer, static_cast<float>(page.width));
  attach_pictures(laid.root, *doc, measurer, page);
  return laid;
}

bool cache_valid(const PageSession& page, std::uint64_t epoch) {
  return !page.dirty && page.cache && page.cache->epoch == epoch && page.cache->css_len == page.css.size() &&
         page.cache->width == page.width;
}

}  // namespace

void PageSession::sync_script_fonts() {
  // The thread's script registries belong to the page loaded last; an earlier
  // page keeps the faces it had.
  if (core_js::vm::page_doc_id() != session.doc.borrow()->doc_id()) return;
  const std::uint64_t epoch = core_js::vm::paint_epoch();
  if (added_font_epoch != epoch) {
    added_font_epoch = epoch;
    added_font_css = added_font_faces(live_full_css(session.doc, css, sheet_spans), own_font_rules);
  }
  const std::string now = core_js::vm::page_registries().SCRIPT_FONT_CSS + added_font_css;
  if (now == script_font_css) return;
  script_font_css = now;
  install_script_faces(fonts, web_faces, own_web_faces, script_font_css, base_url ? &*base_url : nullptr,
                       base_url ? FontSources::Any : FontSources::LocalOnly, fetch_context);
}

void PageSession::ensure_cache() {
  check_owner();
  sync_script_fonts();
  const std::uint64_t epoch = core_js::vm::paint_epoch();
  if (cache_valid(*this, epoch)) return;
  const std::string style = live_full_css(session.doc, css, sheet_spans);
  const core_layout::StyledLayout laid = lay_out_page(*this, style);
  const core_layout::LayoutBox& root = laid.root;
  PaintCache next;
  next.rects = core_layout::collect_rects_styled(root, laid.styles);
  next.links = link_rects(root, *session.doc.borrow(), base_url ? &*base_url : nullptr);
  next.hover = scan_hover_index(style);
  next.bottom = subtree_bottom(root, &laid.styles);
  next.page_height = render_height(next.bottom, SESSION_MAX_PAGE_HEIGHT);
  next.items = core_paint::build_display_list_styled(root, laid.styles);
  next.epoch = epoch;
  next.css_len = css.size();
  next.width = width;
  cache = std::move(next);
  dirty = false;
  ++rebuilds;
}

BandFrame PageSession::paint_band(std::uint32_t height, float top) {
  ensure_cache();
  if (!cache->items_key) cache->items_key = core_paint::layers::list_key(cache->items);
  const std::uint64_t key = *cache->items_key;
  const std::uint32_t page_height = cache->page_height;
  const std::uint32_t band = std::min(height == 0 ? 1u : height, page_height);
  if (!tiles || tiles->width() != width || tiles->height() != page_height) {
    tiles.emplace(width, page_height, core_paint::layers::BAND_HEIGHT);
  }
  const float last_top = static_cast<float>(page_height - band);
  // A top that is not a number counts as 0.
  const float used = std::isnan(top) ? 0.0f : std::clamp(top, 0.0f, last_top);
  BandFrame out;
  out.frame = tiles->band(cache->items, key, band, used, paint_fonts(fonts));
  tiles->evict(band, core_paint::layers::EVICT_MARGIN_BANDS, used);
  out.page_height = page_height;
  out.top = used;
  return out;
}

core_paint::raster::Framebuffer PageSession::paint() {
  check_owner();
  sync_script_fonts();
  // A valid cache holds the very list a fresh pass would build: raster it
  // instead of laying a large page out a second time.
  if (cache_valid(*this, core_js::vm::paint_epoch())) {
    return core_paint::raster::rasterize_with_fonts(cache->items, width, render_height(cache->bottom),
                                                    paint_fonts(fonts));
  }
  const std::string style = live_full_css(session.doc, css, sheet_spans);
  const core_layout::StyledLayout laid = lay_out_page(*this, style);
  const std::uint32_t height = render_height(subtree_bottom(laid.root, &laid.styles));
  const core_paint::ItemList items = core_paint::build_display_list_styled(laid.root, laid.styles);
  return core_paint::raster::rasterize_with_fonts(items, width, height, paint_fonts(fonts));
}

std::vector<LinkRect> PageSession::link_regions() {
  ensure_cache();
  return cache ? cache->links : std::vector<LinkRect>{};
}

}  // namespace engine_shot
