// The live render of a page given by URL: the resource stage, fonts, the
// page's scripts, the style sheets they add, layout, every kind of image, the
// link regions, then one frame as tall as the page.
#include <algorithm>
#include <span>
#include <unordered_set>

#include "core_base/utf8.h"
#include "core_js/host/page_state.h"
#include "core_js/session/session.h"
#include "core_layout/driver.h"
#include "core_paint/builder.h"
#include "engine_shot/images.h"
#include "engine_shot/layout_hook.h"
#include "engine_shot/measurer.h"
#include "engine_shot/media.h"
#include "engine_shot/render.h"
#include "engine_shot/resources.h"
#include "engine_shot/styles.h"
#include "engine_shot/switches.h"
#include "engine_shot/web_fonts.h"
#include "page_steps.h"
#include "phase_timer.h"

namespace engine_shot {
namespace {

using DocHandle = core_base::Shared<core_dom::Document>;

// Font files from this many on carry a wide-coverage fallback as the last.
constexpr std::size_t FALLBACK_AFTER = 3;

bool mapped_by_any(const FontList& fonts, char32_t ch) {
  return std::ranges::any_of(fonts, [ch](const FontRef& font) { return font->has_glyph(ch); });
}

// Whether some text of the document has a character at or above U+0080 that
// none of the fonts maps (each character looked up once).
bool text_needs_fallback(const core_dom::Document& doc, const FontList& fonts) {
  std::unordered_set<char32_t> seen;
  std::vector<core_dom::NodeId> stack{doc.root()};
  while (!stack.empty()) {
    const core_dom::NodeId node = stack.back();
    stack.pop_back();
    const auto& data = doc.node(node);
    if (const auto* text = data.kind.text()) {
      for (std::size_t at = 0; at < text->text.size();) {
        const char32_t ch = core_base::decode_utf8_at(text->text, at);
        if (ch < 0x80 || !seen.insert(ch).second) continue;
        if (!mapped_by_any(fonts, ch)) return true;
      }
    }
    for (auto it = data.children.rbegin(); it != data.children.rend(); ++it) stack.push_back(*it);
  }
  return false;
}

// The given fonts parsed; a fallback candidate (the last of more than three
// files) joins them only when the page's text needs it.
std::expected<FontList, std::string> parse_page_fonts(std::vector<std::vector<std::uint8_t>> files,
                                                      const core_dom::Document& doc) {
  std::optional<std::vector<std::uint8_t>> candidate;
  if (files.size() > FALLBACK_AFTER) {
    candidate = std::move(files.back());
    files.pop_back();
  }
  auto fonts = parse_fonts(files);
  if (!fonts || !candidate || !text_needs_fallback(doc, *fonts)) return fonts;
  if (auto fallback = parse_fonts(std::span(&*candidate, 1))) fonts->push_back(fallback->front());
  return fonts;
}

// The nodes in the document's tree, the document itself included (nodes that
// scripts made and left out of the tree are not counted).
std::size_t tree_size(const core_dom::Document& doc) {
  std::size_t count = 0;
  std::vector<core_dom::NodeId> stack{doc.root()};
  while (!stack.empty()) {
    const core_dom::NodeId node = stack.back();
    stack.pop_back();
    ++count;
    for (const core_dom::NodeId child : doc.node(node).children) stack.push_back(child);
  }
  return count;
}

// Content pictures, canvas drawings, inline SVG, SVG drawn again at its used
// size, then backgrounds and masks fetched for the computed styles.
void install_images(core_layout::StyledLayout& laid, const FetchedPage& page, FontMeasurer& measurer) {
  const auto doc = page.document.borrow();
  populate_images(laid.root, page.images);
  populate_images_if_any(laid.root, collect_canvas_images(*doc, measurer, page.images));
  attach_svg_pictures(laid.root, *doc, measurer);
  populate_bg_images(laid.root, fetch_bg_images_for(laid.styles, &page.base_url, page.fetch_context));
  populate_masks(laid.root, fetch_masks_for(laid.styles, &page.base_url, page.fetch_context));
}

}  // namespace

std::expected<std::pair<core_paint::raster::Framebuffer, std::vector<LinkRect>>, std::string>
render_live_with_links(std::string_view url, std::uint32_t width, std::vector<std::vector<std::uint8_t>> font_files) {
  auto rendered = render_live_laid_out(url, width, std::move(font_files));
  if (!rendered) return std::unexpected(std::move(rendered.error()));
  return std::pair{std::move(rendered->frame), std::move(rendered->links)};
}

std::expected<LiveRender, std::string> render_live_laid_out(std::string_view url, std::uint32_t width,
                                                            std::vector<std::vector<std::uint8_t>> font_files) {
  // The scheme comes from the environment on every render, as for the other
  // loads: a render on a thread that last drew a dark page stays light.
  apply_color_scheme_env();
  PhaseTimer timer("[timing] ");
  auto fetched = fetch_page_resources(url, width);
  if (!fetched) return std::unexpected(fetched.error());
  FetchedPage& page = *fetched;
  const DocHandle doc = page.document;
  timer.phase("fetch (page+css+images)");

  auto fonts = parse_page_fonts(std::move(font_files), *doc.borrow());
  if (!fonts) return std::unexpected(fonts.error());
  std::vector<core_layout::WebFace> faces = install_page_faces(*fonts, page);
  const std::size_t own_faces = faces.size();
  timer.phase("fonts");

  point_scripts_at(page, width);
  const std::vector<core_css::FontFace> own_rules = core_css::extract_font_faces(
      core_css::page_sheets::page_style_text(*doc.borrow(), page.external_css, page.sheet_spans));
  set_script_fonts(ScriptFonts{*fonts, faces, page.base_url, FontSources::Any, page.fetch_context, own_rules});
  install_image_sizes(page.images);
  core_js::vm::Session session = core_js::vm::Session::load_scripts(doc, std::move(page.scripts));
  eval_after_if_requested(session);
  timer.phase("scripts");
  dump_dom_if_requested::run(*doc.borrow());

  const MseDecoded mse = decode_mse_videos(*doc.borrow(), page.images, page.frame_budget_left);
  page.frame_budget_left = mse.budget_left;
  load_linked_stylesheets(session, page.base_url, page.sheet_hrefs, page.external_css, page.sheet_spans,
                          page.fetch_context);
  const std::string css = live_full_css(doc, page.external_css, page.sheet_spans);
  // The faces the scripts added to document.fonts, and the @font-face rules
  // of style sheets they added, join the page's own.
  const std::string script_fonts =
      core_js::vm::page_registries().SCRIPT_FONT_CSS + added_font_faces(css, own_rules);
  if (!script_fonts.empty()) {
    install_script_faces(*fonts, faces, own_faces, script_fonts, &page.base_url, FontSources::Any,
                         page.fetch_context);
  }
  FontMeasurer measurer(*fonts);
  timer.phase("post-script css");

  install_image_sizes(page.images);
  core_layout::StyledLayout laid =
      core_layout::cascade_and_layout(*doc.borrow(), css, measurer, static_cast<float>(width));
  timer.phase("cascade + layout");
  if (switch_set("TOLVAR_EVAL_AFTER")) {
    hand_rects_to_scripts(laid.root, laid.styles);
    eval_after_if_requested(session);
  }

  install_images(laid, page, measurer);
  timer.phase("bg images");
  std::vector<LinkRect> links = link_rects(laid.root, *doc.borrow(), &page.base_url);
  timer.phase("images+links");

  const std::uint32_t height = render_height(content_bottom(laid.root, &laid.styles));
  const core_paint::ItemList items = core_paint::build_display_list_styled(laid.root, laid.styles);
  timer.phase("display list");
  core_paint::raster::Framebuffer frame =
      core_paint::raster::rasterize_with_fonts(items, width, height, paint_fonts(*fonts));
  timer.phase("raster (" + std::to_string(width) + "x" + std::to_string(height) + ")");
  const std::size_t node_count = tree_size(*doc.borrow());
  return LiveRender{std::move(frame), std::move(links), std::move(laid.root), std::move(laid.styles), node_count};
}

}  // namespace engine_shot
