// One-shot render of HTML text: scripts, fonts, inline images, layout, paint.
#include "engine_shot/render.h"

#include "core_css/stylesheet.h"
#include "core_css/page_sheets.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core_base/shared.h"
#include "core_js/session/session.h"
#include "core_js/host/page_state.h"
#include "core_layout/box_tree.h"
#include "core_layout/driver.h"
#include "core_paint/builder.h"
#include "engine_shot/images.h"
#include "engine_shot/layout_hook.h"
#include "engine_shot/measurer.h"
#include "engine_shot/media.h"
#include "engine_shot/scripts.h"
#include "engine_shot/styles.h"
#include "engine_shot/svg_images.h"
#include "engine_shot/switches.h"
#include "engine_shot/web_fonts.h"
#include "page_steps.h"

namespace engine_shot {
namespace {

using DocHandle = core_base::Shared<core_dom::Document>;

const core_url::Url* about_blank() {
  static const std::optional<core_url::Url> BLANK = core_url::Url::parse("about:blank");
  return BLANK ? &*BLANK : nullptr;
}

// The page's scripts run once; without scripts a session exists only for
// TOLVAR_EVAL_AFTER, which then evaluates in an empty page. `ready` runs
// just before a session starts.
template <class Ready>
std::optional<core_js::vm::Session> run_page_scripts(const DocHandle& doc, Ready&& ready) {
  std::vector<core_js::vm::PageScript> scripts = assemble_page_scripts(*doc.borrow(), std::nullopt);
  if (!scripts.empty()) {
    ready();
    auto session = core_js::vm::Session::load_scripts(doc, std::move(scripts));
    session.pump();
    eval_after_if_requested(session);
    return session;
  }
  if (!switch_set("TOLVAR_EVAL_AFTER")) return std::nullopt;
  ready();
  auto session = core_js::vm::Session::load_scripts(doc, {core_js::vm::PageScript{std::nullopt, ""}});
  eval_after_if_requested(session);
  return session;
}

// The document's own style text followed directly by the extra style text.
std::string page_style(const core_dom::Document& doc, std::string_view css) {
  std::string style;
  collect_styles(doc, doc.root(), style);
  style += css;
  return style;
}

FetchContext local_context() {
  FetchContext ctx = FetchContext::for_base(nullptr);
  ctx.network = Network::Off;
  return ctx;
}

// The parsed fonts with the web fonts the style text declares, local sources
// only; the installed faces go to `faces` when asked for.
FontList page_fonts(FontList fonts, std::string_view css, std::vector<core_layout::WebFace>* faces = nullptr) {
  const FetchContext ctx = local_context();
  core_net::cookie::CookieJar jar;
  core_net::cache::HttpCache cache;
  auto installed = install_web_fonts(fonts, load_web_fonts(css, nullptr, jar, cache, FontSources::LocalOnly, ctx));
  if (faces != nullptr) *faces = std::move(installed);
  return fonts;
}

// The page's fonts with the web fonts its style text declares, for the
// layouts scripts ask for while they run: a script that measures text gets
// the widths the painted page has, not approximate ones.
void hand_fonts_to_scripts(const FontList& parsed, const core_dom::Document& doc, std::string_view css) {
  const std::string style = page_style(doc, css);
  std::vector<core_layout::WebFace> faces;
  FontList fonts = page_fonts(parsed, style, &faces);
  set_script_fonts(ScriptFonts{std::move(fonts), std::move(faces), std::nullopt, FontSources::LocalOnly,
                               local_context(), core_css::extract_font_faces(style)});
}

// The data: content images of the document, by node.
ImageMap data_content_images(const core_dom::Document& doc) {
  ImageRefs refs;
  collect_images::walk(doc, doc.root(), about_blank(), refs);
  ImageMap images;
  for (const auto& [node, url] : refs) {
    const auto bytes = fetch_data_url(url);
    if (!bytes) continue;
    if (auto image = decode_element_image(doc, core_dom::NodeId{node}, url, *bytes)) images[node] = std::move(*image);
  }
  return images;
}

// The data: images of background or mask references, SVG files rasterised.
ImageMap data_style_images(const ImageRefs& refs) {
  ImageMap images;
  for (const auto& [node, url] : refs) {
    const auto bytes = fetch_data_url(url);
    if (!bytes) continue;
    auto image = decode_image(*bytes);
    if (!image) image = rasterize_svg_bytes(*bytes);
    if (image) images[node] = std::move(*image);
  }
  return images;
}

// Every kind of inline image into the laid-out boxes: content, background,
// mask, canvas (only a page whose scripts ran has drawings), inline SVG, and
// SVG pictures drawn again at their used size.
void install_images(core_layout::LayoutBox& root, const core_layout::StyleMap& styles, const DocHandle& handle,
                    const ImageMap& content, bool scripts_ran, FontMeasurer& measurer) {
  const auto doc = handle.borrow();
  populate_images(root, content);
  populate_bg_images(root, data_style_images(collect_bg_images(styles, about_blank())));
  populate_masks(root, data_style_images(collect_mask_images(styles, about_blank())));
  if (scripts_ran) populate_images_if_any(root, collect_canvas_images(*doc, measurer, content));
  attach_svg_pictures(root, *doc, measurer);
}

}  // namespace

float content_bottom(const core_layout::LayoutBox& root, const core_layout::StyleMap* styles) {
  const float bottom = subtree_bottom(root, styles);
  return std::isfinite(bottom) ? std::max(0.0f, bottom) : 0.0f;
}

std::uint32_t render_height(float bottom, std::uint32_t max_height) {
  const float content = std::isnan(bottom) ? 0.0f : std::max(bottom, 0.0f);
  const float height = std::ceil(content) + static_cast<float>(RENDER_BOTTOM_MARGIN);
  return static_cast<std::uint32_t>(
      std::clamp(height, static_cast<float>(RENDER_MIN_HEIGHT), static_cast<float>(max_height)));
}

std::uint64_t fnv1a_64(std::span<const std::uint8_t> bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (std::uint8_t byte : bytes) {
    hash ^= byte;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::optional<core_layout::Image> decode_element_image(const core_dom::Document& doc, core_dom::NodeId node,
                                                      const core_url::Url& url, const Bytes& bytes) {
  if (auto image = decode_image(bytes)) return image;
  return rasterize_svg_image(doc, node, url, bytes);
}

std::optional<Bytes> fetch_data_url(const core_url::Url& url) {
  if (!url.href().starts_with("data:")) return std::nullopt;
  core_net::cookie::CookieJar jar;
  core_net::cache::HttpCache cache;
  FetchContext ctx;
  ctx.network = Network::Off;
  return fetch_resource_ref(url, jar, cache, ctx);
}

std::expected<core_paint::raster::Framebuffer, std::string> render_with_fonts_opt(
    std::string_view html, std::string_view css, std::uint32_t width,
    std::span<const std::vector<std::uint8_t>> font_files) {
  apply_color_scheme_env();
  core_css::page_sheets::set_media_width(static_cast<float>(width));
  const DocHandle handle = parse_page_document(html);
  core_js::vm::set_viewport(static_cast<float>(width), 0.0f);
  auto parsed = parse_fonts(font_files);
  if (!parsed) return std::unexpected(parsed.error());
  set_layout_inputs(std::string(css), handle, width);
  install_layout_hook();
  std::optional<core_js::vm::Session> session =
      run_page_scripts(handle, [&] { hand_fonts_to_scripts(*parsed, *handle.borrow(), css); });

  const std::string style = page_style(*handle.borrow(), css);
  // The faces scripts added to document.fonts are drawn too.
  std::string font_css = style;
  if (session) font_css += core_js::vm::page_registries().SCRIPT_FONT_CSS;
  const FontList fonts = page_fonts(std::move(*parsed), font_css);
  FontMeasurer measurer(fonts);

  const ImageMap content = data_content_images(*handle.borrow());
  install_natural_sizes(content);
  core_layout::StyledLayout laid =
      core_layout::cascade_and_layout(*handle.borrow(), style, measurer, static_cast<float>(width));
  if (session && switch_set("TOLVAR_EVAL_AFTER")) {
    hand_rects_to_scripts(laid.root, laid.styles);
    eval_after_if_requested(*session);
  }
  install_images(laid.root, laid.styles, handle, content, session.has_value(), measurer);

  const std::uint32_t height = render_height(content_bottom(laid.root, &laid.styles));
  const core_paint::ItemList items = core_paint::build_display_list_styled(laid.root, laid.styles);
  return core_paint::raster::rasterize_with_fonts(items, width, height, paint_fonts(fonts));
}

std::expected<core_paint::raster::Framebuffer, std::string> render_with_fonts(
    std::string_view html, std::string_view css, std::uint32_t width,
    std::span<const std::vector<std::uint8_t>> fonts) {
  return render_with_fonts_opt(html, css, width, fonts);
}

}  // namespace engine_shot
