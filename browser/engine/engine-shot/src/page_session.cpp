// The page session: its two constructors and its small queries.
#include "engine_shot/page_session.h"

#include <cstdio>
#include <cstdlib>

#include "core_base/shared.h"
#include "core_html/lib.h"
#include "engine_shot/layout_hook.h"
#include "engine_shot/scripts.h"
#include "engine_shot/styles.h"
#include "engine_shot/switches.h"
#include "engine_shot/system_fonts.h"
#include "engine_shot/web_fonts.h"

namespace engine_shot {

namespace {
using DocHandle = core_base::Shared<core_dom::Document>;
}  // namespace

void PageSession::check_owner() const {
  if (owner == std::this_thread::get_id()) return;
  std::fputs("engine: a page session was used from a thread other than the one that made it\n", stderr);
  std::abort();
}

std::expected<PageSession, std::string> PageSession::load(std::string_view html, std::string_view css,
                                                          std::uint32_t width,
                                                          std::vector<std::vector<std::uint8_t>> font_files) {
  apply_color_scheme_env();
  auto fonts = parse_fonts(font_files);
  if (!fonts) return std::unexpected(fonts.error());
  core_dom::Document parsed = core_html::parse(html);
  parsed.apply_declarative_shadow_dom();
  parsed.apply_autofocus();
  DocHandle doc = DocHandle::make(std::move(parsed));

  std::string font_css;
  collect_styles(*doc.borrow(), doc.borrow()->root(), font_css);
  font_css += css;
  core_net::cookie::CookieJar jar;
  core_net::cache::HttpCache cache;
  const FetchContext ctx = FetchContext::for_base(nullptr);
  std::vector<core_layout::WebFace> faces =
      install_web_fonts(*fonts, load_web_fonts(font_css, nullptr, jar, cache, FontSources::LocalOnly, ctx));
  system_fonts::install_system_faces(*fonts, font_css, faces);

  core_js::vm::set_viewport(static_cast<float>(width), 0.0f);
  core_js::vm::set_document_url("about:blank");
  set_layout_inputs(std::string(css), doc, width);
  install_layout_hook();
  std::vector<core_js::vm::PageScript> scripts = assemble_page_scripts(*doc.borrow(), std::nullopt);

  PageSession page(core_js::vm::Session::load_scripts(doc, std::move(scripts)));
  page.css = std::string(css);
  page.fonts = std::move(*fonts);
  page.web_faces = std::move(faces);
  page.audio = std::make_shared<const std::vector<std::int16_t>>();
  page.width = width;
  return page;
}

std::expected<PageSession, std::string> PageSession::load_url(std::string_view, std::uint32_t,
                                                              std::vector<std::vector<std::uint8_t>>) {
  return std::unexpected("page loading by URL not available");
}

}  // namespace engine_shot
