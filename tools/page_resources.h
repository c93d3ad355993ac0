#pragma once
// Developer-tool page loading through the engine's page-resource gathering:
// a page given as FILE (its file: URL is the base; only file: and data:
// references are read) or as an http(s) URL; its style text gathered from
// style elements and link sheets with their @import rules and media
// attributes; and, for the tools that paint, its web fonts, system faces and
// content, background, mask and SVG images.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core_css/cascade.h"
#include "core_dom/lib.h"
#include "core_html/parser.h"
#include "core_layout/box_tree.h"
#include "core_layout/layout_box.h"
#include "core_net/client.h"
#include "core_url/url.h"
#include "engine_shot/fetch.h"
#include "engine_shot/images.h"
#include "engine_shot/measurer.h"
#include "engine_shot/render.h"
#include "engine_shot/styles.h"
#include "engine_shot/svg_images.h"
#include "engine_shot/system_fonts.h"
#include "engine_shot/web_fonts.h"

namespace tolvar_tools {

struct ResourcePage {
  core_dom::Document doc;
  std::string css;  // the page style text
  core_url::Url url;
  engine_shot::FetchContext ctx;
  engine_shot::FontSources font_sources = engine_shot::FontSources::LocalOnly;
  std::vector<std::string> sheet_hrefs;  // absolute hrefs of the link sheets, in link order
};

// The page's HTML text and URL: an http(s) URL is fetched, anything else is a
// local file named by path (or by a file: URL).
inline std::optional<std::pair<std::string, core_url::Url>> read_page(const char* tool, std::string_view arg,
                                                                      engine_shot::FetchContext& ctx) {
  auto url = core_url::Url::parse(arg);
  if (url && (url->scheme == "http" || url->scheme == "https")) {
    core_net::cookie::CookieJar jar;
    core_net::cache::HttpCache cache;
    auto response = core_net::fetch_cached(*url, jar, cache);
    if (!response || response->status > 399) {
      std::fprintf(stderr, "%s: cannot fetch %s\n", tool, std::string(arg).c_str());
      return std::nullopt;
    }
    ctx = engine_shot::FetchContext::for_base(&response->url);
    return std::pair{response->body_text(), response->url};
  }
  std::string path(arg);
  if (url && url->scheme == "file") path = url->pathname();
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(path, ec);
  auto file_url = core_url::Url::parse("file://" + (ec ? path : absolute.string()));
  const auto bytes = engine_shot::read_local_file(path);
  if (!bytes || !file_url) {
    std::fprintf(stderr, "%s: cannot read %s\n", tool, path.c_str());
    return std::nullopt;
  }
  ctx = engine_shot::FetchContext::for_base(&*file_url);
  ctx.network = engine_shot::Network::Off;
  return std::pair{std::string(bytes->begin(), bytes->end()), *file_url};
}

// The resolved text of the page's link sheets, each followed by "\n".
inline std::string gather_link_sheets(ResourcePage& page) {
  std::vector<std::string> hrefs;
  engine_shot::collect_stylesheet_links::walk(page.doc, page.doc.root(), hrefs);
  engine_shot::RequestList requests;
  std::vector<core_url::Url> urls;
  for (const auto& href : hrefs) {
    auto url = core_url::Url::parse(href, page.url);
    if (!url) continue;
    page.sheet_hrefs.push_back(url->href());
    requests.emplace_back(urls.size(), *url);
    urls.push_back(std::move(*url));
  }
  auto results = engine_shot::fetch_resources_parallel(std::move(requests), page.ctx.after(engine_shot::SHEETS_DEADLINE),
                                                       page.ctx);
  std::ranges::sort(results, {}, &std::pair<std::uint64_t, engine_shot::Bytes>::first);
  core_net::cookie::CookieJar jar;
  core_net::cache::HttpCache cache;
  std::string external;
  for (const auto& [index, body] : results) {
    external += engine_shot::resolve_sheet(body, urls[index], jar, cache, page.ctx);
    external += '\n';
  }
  return external;
}

// Reads and parses the page and gathers its style text; on failure prints
// "TOOL: cannot read PATH" (or "cannot fetch URL") and returns nothing.
inline std::optional<ResourcePage> load_page_resources(const char* tool, std::string_view arg) {
  engine_shot::FetchContext ctx;
  auto text = read_page(tool, arg, ctx);
  if (!text) return std::nullopt;
  ResourcePage page{core_html::parse(text->first), {}, std::move(text->second), std::move(ctx), {}, {}};
  page.font_sources = page.ctx.network == engine_shot::Network::On ? engine_shot::FontSources::Any
                                                                    : engine_shot::FontSources::LocalOnly;
  page.doc.apply_declarative_shadow_dom();
  engine_shot::collect_styles(page.doc, page.doc.root(), page.css);
  page.css += '\n';
  page.css += gather_link_sheets(page);
  return page;
}

struct PageFonts {
  engine_shot::FontList fonts;
  std::vector<core_layout::WebFace> web_faces;  // the installed web fonts
};

// The default font list, the page's web fonts and the system faces its
// styles name; no fonts when none parses.
inline PageFonts load_page_fonts(const ResourcePage& page) {
  auto parsed = engine_shot::default_fonts();
  if (!parsed) return {};
  PageFonts out{std::move(*parsed), {}};
  core_net::cookie::CookieJar jar;
  core_net::cache::HttpCache cache;
  auto web = engine_shot::load_web_fonts(page.css, &page.url, jar, cache, page.font_sources, page.ctx);
  out.web_faces = engine_shot::install_web_fonts(out.fonts, std::move(web));
  std::vector<core_layout::WebFace> faces = out.web_faces;
  engine_shot::system_fonts::install_system_faces(out.fonts, engine_shot::css_for_font_names(page.doc, page.css),
                                                  faces);
  return out;
}

// The page's content images, decoded (SVG files rasterised), by node; their
// natural sizes are installed for layout.
inline engine_shot::ImageMap load_content_images(const ResourcePage& page) {
  engine_shot::ImageRefs refs;
  engine_shot::collect_images::walk(page.doc, page.doc.root(), &page.url, refs);
  std::unordered_map<std::uint64_t, core_url::Url> url_of(refs.begin(), refs.end());
  auto bodies = engine_shot::fetch_resources_parallel(std::move(refs), page.ctx.after(engine_shot::IMAGES_DEADLINE),
                                                      page.ctx);
  engine_shot::ImageMap images;
  core_layout::IntrinsicSizes sizes;
  for (const auto& [node, bytes] : bodies) {
    auto image = engine_shot::decode_element_image(page.doc, core_dom::NodeId(node), url_of.at(node), bytes);
    if (!image) continue;
    sizes[node] = {static_cast<float>(image->width), static_cast<float>(image->height)};
    images[node] = std::move(*image);
  }
  core_layout::set_intrinsic_sizes(std::move(sizes));
  return images;
}

// Puts the page's images into the laid-out boxes: content images, then
// backgrounds and masks of the computed styles, then inline SVGs with text
// and SVGs shown larger than their raster, drawn with the page's fonts.
inline void install_page_images(const ResourcePage& page, core_layout::LayoutBox& root,
                                const core_css::cascade::StyleMap& styles, engine_shot::ImageMap content,
                                core_layout::canvas::CanvasText* text) {
  engine_shot::populate_bg_images(root, engine_shot::fetch_bg_images_for(styles, &page.url, page.ctx));
  engine_shot::populate_masks(root, engine_shot::fetch_masks_for(styles, &page.url, page.ctx));
  engine_shot::populate_images(root, content);
  if (!text) return;
  engine_shot::collect_inline_svg_images::walk(page.doc, page.doc.root(), *text, content);
  engine_shot::populate_images(root, content);
  engine_shot::reraster_svgs_at_used_size::walk(root, page.doc, *text, content);
  engine_shot::populate_images(root, content);
}

}  // namespace tolvar_tools
