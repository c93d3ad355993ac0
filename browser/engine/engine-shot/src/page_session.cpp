// The page session: its two constructors and its small queries.
#include "engine_shot/page_session.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core_base/assert.h"
#include "core_base/shared.h"
#include "core_base/text.h"
#include "core_css/cascade.h"
#include "core_js/gl/texture_sources.h"
#include "core_js/host/page_state.h"
#include "engine_shot/images.h"
#include "engine_shot/layout_hook.h"
#include "engine_shot/media.h"
#include "engine_shot/resources.h"
#include "engine_shot/scripts.h"
#include "engine_shot/styles.h"
#include "engine_shot/switches.h"
#include "engine_shot/system_fonts.h"
#include "engine_shot/web_fonts.h"
#include "page_steps.h"
#include "doc_tags.h"

namespace engine_shot {

namespace {

using DocHandle = core_base::Shared<core_dom::Document>;

// Whether the tree holds an element named "canvas" in any ASCII case
// (iterative pre-order walk from the root).
bool has_canvas(const core_dom::Document& doc) {
  if (!document_may_have_tag(doc, {"canvas"})) return false;
  std::vector<core_dom::NodeId> stack{doc.root()};
  while (!stack.empty()) {
    const core_dom::NodeId node = stack.back();
    stack.pop_back();
    if (node.index >= doc.size()) continue;
    const core_dom::NodeData& data = doc.nodes()[node.index];
    if (const auto* element = data.kind.element(); element && core_base::eq_ignore_ascii_case(element->tag, "canvas")) {
      return true;
    }
    for (auto it = data.children.rbegin(); it != data.children.rend(); ++it) stack.push_back(*it);
  }
  return false;
}

// Whether scripts of the page may read the pixels of the image element: its
// source is a "data:" URL or has the page's own (non-opaque) origin. A
// WebGL upload hands pixels to script, so other origins' pictures must not.
bool pixels_readable(const core_dom::Document& doc, std::uint64_t node, const core_url::Url& base,
                     const core_url::Url& page_url) {
  const auto src = doc.get_attribute(core_dom::NodeId{static_cast<std::size_t>(node)}, "src");
  if (!src) return false;
  const auto url = core_url::Url::parse(core_base::trim_white_space(*src), base);
  if (!url) return false;
  if (url->scheme == "data") return true;
  const std::string origin = page_url.origin();
  return origin != "null" && url->origin() == origin;
}

// The thread's texture image sources become the images of this page: none
// unless the page has a canvas that could upload them. Images of other
// origins are registered with their size and no bytes.
void install_texture_sources(const core_dom::Document& doc, const ImageMap& images, const core_url::Url& base,
                             const core_url::Url& page_url) {
  core_js::vm::clear_texture_image_sources();
  if (!has_canvas(doc)) return;
  for (const auto& [node, image] : images) {
    std::vector<std::uint8_t> rgba;
    if (image.pixels && pixels_readable(doc, node, base, page_url)) rgba = *image.pixels;
    // A picture decoded at a reduced scale is uploaded at that scale.
    core_js::vm::set_texture_image_source(node, image.width, image.height, std::move(rgba));
  }
}

}  // namespace

void PageSession::check_owner() const {
  TOLVAR_ASSERT_MSG(owner == std::this_thread::get_id(),
                    "engine: a page session was used from a thread other than the one that made it");
}

std::expected<PageSession, std::string> PageSession::load(std::string_view html, std::string_view css,
                                                          std::uint32_t width,
                                                          std::vector<std::vector<std::uint8_t>> font_files) {
  // 1-2. Colour scheme, then the fonts: nothing is parsed or fetched before they parse.
  apply_color_scheme_env();
  auto fonts = parse_fonts(font_files);
  if (!fonts) return std::unexpected(fonts.error());
  // 3. The document.
  const DocHandle doc = parse_page_document(html);

  // 4-6. The font style text (style elements, then the argument), its local
  // web fonts and the system faces it names.
  std::string font_css;
  collect_styles(*doc.borrow(), doc.borrow()->root(), font_css);
  font_css += css;
  core_net::cookie::CookieJar jar;
  core_net::cache::HttpCache cache;
  const FetchContext ctx = FetchContext::for_base(nullptr);
  std::vector<core_layout::WebFace> faces =
      install_web_fonts(*fonts, load_web_fonts(font_css, nullptr, jar, cache, FontSources::LocalOnly, ctx));
  system_fonts::install_system_faces(*fonts, font_css, faces);

  // 7. Viewport, document URL and the page's style text as script sees it:
  // the previous page's sheet text must not stay readable by this page.
  core_js::vm::set_viewport(static_cast<float>(width), 0.0f);
  core_js::vm::set_document_url("about:blank");
  core_js::vm::set_document_css(css);
  // 8. The layout hook's inputs.
  set_layout_inputs(std::string(css), doc, width);
  std::vector<core_css::FontFace> own_rules = core_css::extract_font_faces(font_css);
  set_script_fonts(ScriptFonts{*fonts, faces, std::nullopt, FontSources::LocalOnly, ctx, own_rules});
  install_layout_hook();
  // The previous page's pictures are no texture sources of this one (their
  // node ids would collide); a page from HTML text has no fetched images.
  core_js::vm::clear_texture_image_sources();
  // 9-10. The scripts.
  std::vector<core_js::vm::PageScript> scripts = assemble_page_scripts(*doc.borrow(), std::nullopt);

  // 11. The session.
  PageSession page(core_js::vm::Session::load_scripts(doc, std::move(scripts)));
  page.css = std::string(css);
  page.fonts = std::move(*fonts);
  page.web_faces = std::move(faces);
  page.own_web_faces = page.web_faces.size();
  page.own_font_rules = std::move(own_rules);
  page.audio = std::make_shared<const std::vector<std::int16_t>>();
  page.audio_channels = 2;
  page.width = width;
  return page;
}

std::expected<PageSession, std::string> PageSession::load_url(std::string_view url, std::uint32_t width,
                                                              std::vector<std::vector<std::uint8_t>> font_files) {
  auto fonts = parse_fonts(font_files);
  if (!fonts) return std::unexpected(fonts.error());
  return load_url_parsed(url, width, std::move(*fonts));
}

std::expected<PageSession, std::string> PageSession::load_url_parsed(std::string_view url, std::uint32_t width,
                                                                     FontList parsed_fonts) {
  return load_fetched([&] { return fetch_page_resources(url, width); }, width, std::move(parsed_fonts));
}

std::expected<PageSession, std::string> PageSession::load_request(const core_js::vm::NavigationRequest& request,
                                                                  std::uint32_t width, FontList parsed_fonts) {
  return load_fetched([&] { return fetch_page_resources(request, width); }, width, std::move(parsed_fonts));
}

std::expected<PageSession, std::string> PageSession::load_kept(const KeptPage& kept, std::uint32_t width,
                                                               FontList parsed_fonts) {
  return load_fetched([&] { return fetch_page_resources(kept, width); }, width, std::move(parsed_fonts));
}

std::expected<PageSession, std::string> PageSession::load_fetched(
    const std::function<std::expected<FetchedPage, std::string>()>& fetch, std::uint32_t width,
    FontList parsed_fonts) {
  if (parsed_fonts.empty()) return std::unexpected(std::string("no parsable fonts"));
  // 1-2. Colour scheme and fonts, before any network request.
  apply_color_scheme_env();
  FontList* fonts = &parsed_fonts;
  // 3. The page and its sub-resources.
  auto fetched = fetch();
  if (!fetched) return std::unexpected(fetched.error());
  FetchedPage& page = *fetched;
  const DocHandle doc = page.document;

  // 4-5. Web faces, then the system faces the page's font names ask for.
  std::vector<core_layout::WebFace> faces = install_page_faces(*fonts, page);

  // 6-8. Viewport, document URL and style text, layout hook (measuring with
  // the page's fonts).
  point_scripts_at(page, width);
  std::vector<core_css::FontFace> own_rules = core_css::extract_font_faces(
      core_css::page_sheets::page_style_text(*doc.borrow(), page.external_css, page.sheet_spans));
  set_script_fonts(ScriptFonts{*fonts, faces, page.base_url, FontSources::Any, page.fetch_context, own_rules});

  // 9. Texture sources, only for a page with a canvas.
  install_texture_sources(*doc.borrow(), page.images, page.base_url, page.page_url);

  // 10. The scripts.
  core_js::vm::Session script_session = core_js::vm::Session::load_scripts(doc, std::move(page.scripts));

  // 11-12. Media Source media the scripts assembled: their videos join the
  // fetched ones; their audio is taken only when the page brought none.
  // They share the frame budget the page's video files left.
  MseDecoded mse = decode_mse_videos(*doc.borrow(), page.images, page.frame_budget_left);
  for (auto& timeline : mse.timelines) page.videos.push_back(std::move(timeline));
  if (page.audio_samples.empty() && !mse.audio.empty()) {
    page.audio_samples = std::move(mse.audio);
    page.audio_channels = mse.channels;
  }

  // 13. Style sheets the scripts linked.
  const FetchContext& ctx = page.fetch_context;
  load_linked_stylesheets(script_session, page.base_url, page.sheet_hrefs, page.external_css, page.sheet_spans,
                          ctx);

  // 14-15. One cascade at the session width for backgrounds and masks, when
  // any style can name an image at all.
  ImageMap bg_images;
  ImageMap masks;
  const std::string full_css = live_full_css(doc, page.external_css, page.sheet_spans);
  if (may_name_style_images(*doc.borrow(), full_css)) {
    const core_css::cascade::StyleMap styles =
        core_css::cascade::cascade_vw(*doc.borrow(), full_css, static_cast<float>(width));
    bg_images = fetch_bg_images_for(styles, &page.base_url, ctx);
    masks = fetch_masks_for(styles, &page.base_url, ctx);
  }

  // 16. The session.
  PageSession session(std::move(script_session));
  session.base_url = std::move(page.base_url);
  session.css = std::move(page.external_css);
  session.sheet_hrefs = std::move(page.sheet_hrefs);
  session.sheet_spans = std::move(page.sheet_spans);
  session.fonts = std::move(*fonts);
  session.web_faces = std::move(faces);
  session.own_web_faces = session.web_faces.size();
  session.own_font_rules = std::move(own_rules);
  session.videos = std::move(page.videos);
  session.images = std::move(page.images);
  session.bg_images = std::move(bg_images);
  session.masks = std::move(masks);
  session.audio = std::make_shared<const std::vector<std::int16_t>>(std::move(page.audio_samples));
  session.audio_channels = page.audio_channels;
  session.width = width;
  session.fetch_context = std::move(page.fetch_context);
  session.kept = std::move(page.kept);
  return session;
}

namespace {

constexpr std::string_view FORM_STATE_SCRIPT = R"JS(JSON.stringify(Array.prototype.map.call(
  document.querySelectorAll('input,textarea,select'), function (e) {
    var tag = String(e.tagName).toLowerCase(), type = String(e.type || '').toLowerCase();
    var out = [tag, type, String(e.getAttribute('name') || '')];
    if (type === 'password' || type === 'file' || type === 'hidden') out.push(null);
    else if (tag === 'select') out.push(Array.prototype.map.call(e.options, function (o) { return !!o.selected; }));
    else if (type === 'checkbox' || type === 'radio') out.push(!!e.checked);
    else out.push(String(e.value));
    return out;
  })))JS";

constexpr std::string_view FORM_RESTORE_SCRIPT = R"JS((function (saved) {
  var list = document.querySelectorAll('input,textarea,select');
  if (!Array.isArray(saved) || saved.length !== list.length) return;
  for (var i = 0; i < list.length; i++) {
    var e = list[i], s = saved[i];
    var tag = String(e.tagName).toLowerCase(), type = String(e.type || '').toLowerCase();
    if (!Array.isArray(s) || s[0] !== tag || s[1] !== type || s[2] !== String(e.getAttribute('name') || '')) continue;
    try {
      if (s[3] === null) continue;
      if (tag === 'select') {
        for (var j = 0; j < e.options.length && j < s[3].length; j++)
          if (!!e.options[j].selected !== s[3][j]) e.options[j].selected = s[3][j];
      } else if (type === 'checkbox' || type === 'radio') {
        if (!!e.checked !== s[3]) e.checked = s[3];
      } else if (String(e.value) !== s[3]) {
        e.value = s[3];
      }
    } catch (err) {}
  }
}))JS";

}  // namespace

std::string PageSession::form_state() {
  check_owner();
  auto state = session.eval_repl(FORM_STATE_SCRIPT);
  return state ? *state : std::string("[]");
}

void PageSession::restore_form_state(std::string_view state) {
  check_owner();
  // The state goes in as a string literal that the script parses.
  std::string literal = "\"";
  for (unsigned char c : state) {
    if (c == '"' || c == '\\') {
      literal += '\\';
      literal += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      static constexpr char HEX[] = "0123456789abcdef";
      literal += "\\u00";
      literal += HEX[c >> 4];
      literal += HEX[c & 15];
    } else {
      literal += static_cast<char>(c);
    }
  }
  literal += '"';
  // U+2028 and U+2029 end a line in older script grammars; escape them too.
  for (auto [from, to] : {std::pair<std::string_view, std::string_view>{"\xe2\x80\xa8", "\\u2028"},
                          {"\xe2\x80\xa9", "\\u2029"}}) {
    for (std::size_t at = literal.find(from); at != std::string::npos; at = literal.find(from, at + to.size()))
      literal.replace(at, from.size(), to);
  }
  (void)session.eval_repl(std::string(FORM_RESTORE_SCRIPT) + "(JSON.parse(" + literal + "))");
}

void PageSession::sync_stylesheets() {
  check_owner();
  if (!base_url) return;
  const core_url::Url base = *base_url;
  load_linked_stylesheets(session, base, sheet_hrefs, css, sheet_spans, fetch_context);
}

PaintGeneration PageSession::paint_generation() const {
  check_owner();
  return {core_js::vm::paint_epoch(), css.size(), width, dirty};
}

double PageSession::video_duration_ms() const {
  check_owner();
  double longest = 0.0;
  for (const auto& [node, timeline] : videos) {
    if (timeline.frames.empty()) continue;
    const double last = timeline.frames.back().time_ms;
    if (!std::isnan(last) && last > longest) longest = last;
  }
  return longest;
}

std::string PageSession::eval_repl(std::string_view source) {
  check_owner();
  auto result = session.eval_repl(source);
  return result ? *result : result.error();
}

}  // namespace engine_shot
