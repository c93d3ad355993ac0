// Steps shared by the one-shot render, the live render and the page session.
#include "page_steps.h"

#include <utility>

#include "core_html/parser.h"
#include "core_js/session/session.h"
#include "core_js/host/page_state.h"
#include "core_layout/box_tree.h"
#include "core_layout/hit_test.h"
#include "engine_shot/images.h"
#include "engine_shot/layout_hook.h"
#include "engine_shot/svg_images.h"
#include "engine_shot/system_fonts.h"
#include "engine_shot/web_fonts.h"

namespace engine_shot {

// Shadow roots declared in the markup are applied before autofocus, so the focus step works on the
// finished tree. The document then moves into a shared handle, through which scripts and layout
// can hold the same tree.
core_base::Shared<core_dom::Document> parse_page_document(std::string_view html) {
  core_dom::Document doc = core_html::parse(html);
  doc.apply_declarative_shadow_dom();
  doc.apply_autofocus();
  return core_base::Shared<core_dom::Document>::make(std::move(doc));
}

// Takes the web faces out of the page by move, so page.web_faces must not be read afterwards. The
// system faces step runs second because it is handed the list the web faces produced. Both steps
// work on the caller's font list, so copies for script measuring have to be made after this call.
std::vector<core_layout::WebFace> install_page_faces(FontList& fonts, FetchedPage& page) {
  std::vector<core_layout::WebFace> faces = install_web_fonts(fonts, std::move(page.web_faces));
  system_fonts::install_system_faces(fonts, css_for_font_names(*page.document.borrow(), page.external_css), faces);
  return faces;
}

// Has to run before the page's scripts start, since they read this state. The document URL is the
// page's own, not the base URL that links resolve against.
void point_scripts_at(const FetchedPage& page, std::uint32_t width) {
  core_js::vm::set_viewport(static_cast<float>(width), 0.0f);
  core_js::vm::set_document_url(page.page_url.href());
  core_js::vm::set_document_css(page.external_css, page.sheet_spans);
  // The spans describe this same style text, so the two must be passed together and from the same
  // page.
  set_layout_inputs(page.external_css, page.document, width, page.sheet_spans);
  install_layout_hook();
}

void install_natural_sizes(const ImageMap& images) {
  core_layout::IntrinsicSizes sizes;
  for (const auto& [node, image] : images) {
    // The size comes from natural_size, not from the bitmap's fields, because a picture may have
    // been decoded at a reduced scale.
    const auto [width, height] = core_layout::natural_size(image);
    sizes[node] = {static_cast<float>(width), static_cast<float>(height)};
  }
  core_layout::set_intrinsic_sizes(std::move(sizes));
}

// Gives layout and the layout hook's record the same natural sizes, the first as floats and the
// second as whole numbers.
void install_image_sizes(const ImageMap& images) {
  install_natural_sizes(images);
  std::unordered_map<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>> sizes;
  for (const auto& [node, image] : images) sizes[node] = core_layout::natural_size(image);
  record_layout_image_sizes(sizes);
}

void populate_images_if_any(core_layout::LayoutBox& root, const ImageMap& images) {
  if (!images.empty()) populate_images(root, images);
}

void attach_svg_pictures(core_layout::LayoutBox& root, const core_dom::Document& doc, FontMeasurer& measurer) {
  ImageMap inline_svgs;
  collect_inline_svg_images::walk(doc, doc.root(), measurer, inline_svgs);
  populate_images_if_any(root, inline_svgs);
  // Filled after the inline pictures are attached, and kept separate so that the second populate
  // call passes redrawn pictures only.
  ImageMap rerastered;
  reraster_svgs_at_used_size::walk(root, doc, measurer, rerastered);
  populate_images_if_any(root, rerastered);
}

// Without a base, each href is kept as written. With one, an href that doesn't parse against it is
// left out, so the result can be shorter than the collected links: three links with one unparsable
// give two entries.
std::vector<LinkRect> link_rects(const core_layout::LayoutBox& root, const core_dom::Document& doc,
                                 const core_url::Url* base) {
  std::vector<LinkRect> out;
  for (auto& [rect, href] : core_layout::collect_links(root, doc)) {
    std::string target = std::move(href);
    if (base) {
      const auto url = core_url::Url::parse(target, *base);
      if (!url) continue;
      target = url->href();
    }
    out.push_back(LinkRect{rect.x, rect.y, rect.width, rect.height, std::move(target)});
  }
  return out;
}

}  // namespace engine_shot
