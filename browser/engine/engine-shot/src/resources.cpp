// The page resource stage: the page fetched (or read, for a file: URL) and
// parsed, then its style sheets, scripts, web fonts, images, media and iframe
// pictures gathered in that order, each kind fetched in parallel under its own
// deadline, all inside one load of the network stack.
#include "engine_shot/resources.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <unordered_map>

#include "core_base/text.h"
#include "core_css/cascade.h"
#include "core_css/values.h"
#include "core_net/client.h"
#include "core_net/load_context.h"
#include "core_net/shields.h"
#include "core_url/percent.h"
#include "engine_shot/images.h"
#include "engine_shot/media.h"
#include "engine_shot/render.h"
#include "engine_shot/scripts.h"
#include "engine_shot/shields.h"
#include "engine_shot/styles.h"
#include "engine_shot/svg_images.h"
#include "engine_shot/switches.h"
#include "engine_shot/system_fonts.h"
#include "page_steps.h"
#include "phase_timer.h"
#include "doc_tags.h"

namespace engine_shot {
namespace {

thread_local std::uint32_t SUBFRAME_DEPTH = 0;

using DocHandle = core_base::Shared<core_dom::Document>;

// Content blocking: installs the lists on first use; when blocking runs, the
// blocker learns the load's page and the thread's element-hiding text is
// cleared for it.
void begin_blocking(const core_url::Url& page) {
  if (!shields::ensure_installed()) return;
  core_net::shields::set_page(page);
  core_css::set_ua_extra("");
}

// ---------------------------------------------------------------------------
// The page itself.
// ---------------------------------------------------------------------------

// What the stage keeps of the page response.
struct PageAnswer {
  std::uint16_t status = 200;
  std::string body;
  core_url::Url url;
  HeaderPolicies policies;
};

HeaderPolicies csp_headers(const core_net::Response& response) {
  HeaderPolicies policies;
  for (const auto& [name, value] : response.headers) {
    if (core_base::eq_ignore_ascii_case(name, "content-security-policy")) policies.enforce.push_back(value);
    if (core_base::eq_ignore_ascii_case(name, "content-security-policy-report-only")) {
      policies.report_only.push_back(value);
    }
  }
  return policies;
}

// A file: page: the path as the sub-resource fetch reads it, else the same
// path percent-decoded (a file named with a space has "%20" in its URL).
std::expected<PageAnswer, std::string> read_file_page(const core_url::Url& url) {
  core_net::cookie::CookieJar jar;
  core_net::cache::HttpCache cache;
  FetchContext ctx;
  ctx.local_files = LocalFiles::Allowed;
  ctx.network = Network::Off;
  // A file:// page is read straight into its text: a page of tens of
  // megabytes is not copied into bytes and back.
  std::optional<std::string> text;
  if (url.href().starts_with("file://")) {
    text = read_file_url_text(url);
  } else if (auto bytes = fetch_resource_ref(url, jar, cache, ctx)) {
    text.emplace(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  }
  if (!text && url.hostname().empty()) text = read_local_text(core_url::percent::percent_decode(url.pathname()));
  if (!text) return std::unexpected("cannot read " + core_net::quoted(url.href()));
  return PageAnswer{200, std::move(*text), url, {}};
}

std::expected<PageAnswer, std::string> fetch_page(const core_url::Url& url, core_net::cookie::CookieJar& jar,
                                                  core_net::cache::HttpCache& cache) {
  if (url.scheme == "file") return read_file_page(url);
  auto response = core_net::fetch_cached(url, jar, cache);
  if (!response) return std::unexpected(response.error());
  return PageAnswer{response->status, response->body_text(), response->url, csp_headers(*response)};
}

// The headers that tell where a navigation comes from: Referer as the
// referrer policy allows, and for a request with a body the Origin of the
// document that sent it.
void add_source_headers(core_net::RequestInit& init, const core_url::Url& url,
                        const core_js::vm::NavigationRequest& request) {
  const auto from = core_url::Url::parse(request.referrer);
  if (!from) return;
  const bool with_body = !core_base::eq_ignore_ascii_case(request.method, "GET") &&
                         !core_base::eq_ignore_ascii_case(request.method, "HEAD");
  if (with_body) init.headers.emplace_back("Origin", from->origin());
  if (auto referer = navigation_referer(*from, url)) init.headers.emplace_back("Referer", std::move(*referer));
}

// A page asked for with a referrer: one GET past the HTTP cache, redirects
// followed, cookies from and into the jar.
std::expected<PageAnswer, std::string> get_page_from(const core_url::Url& url,
                                                     const core_js::vm::NavigationRequest& request,
                                                     core_net::cookie::CookieJar& jar,
                                                     core_net::cache::HttpCache& cache) {
  if (url.scheme != "http" && url.scheme != "https") return fetch_page(url, jar, cache);
  core_net::RequestInit init;
  init.headers.emplace_back("Accept", std::string(core_net::DOCUMENT_ACCEPT));
  add_source_headers(init, url, request);
  auto response = core_net::request(url, init, jar);
  if (!response) return std::unexpected(response.error());
  return PageAnswer{response->status, response->body_text(), response->url, csp_headers(*response)};
}

// A page sent with a body (a form's POST): one request, redirects followed
// (a 303 and the usual 301/302 go on as GET), nothing cached.
std::expected<PageAnswer, std::string> post_page(const core_url::Url& url,
                                                 const core_js::vm::NavigationRequest& request,
                                                 core_net::cookie::CookieJar& jar) {
  if (url.scheme != "http" && url.scheme != "https")
    return std::unexpected("cannot send a form to " + core_net::quoted(url.href()));
  core_net::RequestInit init;
  init.method = request.method;
  if (!request.content_type.empty()) init.headers.emplace_back("Content-Type", request.content_type);
  add_source_headers(init, url, request);
  init.body.emplace(request.body.begin(), request.body.end());
  auto response = core_net::request(url, init, jar);
  if (!response) return std::unexpected(response.error());
  return PageAnswer{response->status, response->body_text(), response->url, csp_headers(*response)};
}

// The HTML of the answer: its body (moved out, not copied), or for an error
// status without content a page naming the status and the URL.
std::string page_html(PageAnswer& answer) {
  if (answer.status < 400 || !core_base::trim_ascii_whitespace(answer.body).empty()) return std::move(answer.body);
  return "<html><body style='font-family:sans-serif;padding:2em'><h1>HTTP " + std::to_string(answer.status) +
         "</h1><p>" + answer.url.href() + "</p></body></html>";
}

// ---------------------------------------------------------------------------
// The stage's steps.
// ---------------------------------------------------------------------------

// Everything one run of the stage shares between its steps.
struct Stage {
  core_net::cookie::CookieJar jar;
  core_net::cache::HttpCache cache;
  FetchContext ctx;
  PhaseTimer timer{"[timing]  fetch/"};
  FetchedPage page;
  std::string page_css;  // the page style text: style elements and link sheets in document order
  std::uint32_t width = 0;
};

// Local files for a file: page only; Referer the base's origin.
// DEPARTURE from deriving the permission from the base URL: a served page
// could otherwise read the user's files by declaring <base href="file:///">.
FetchContext stage_context(const core_url::Url& page_url, const core_url::Url& base) {
  FetchContext ctx = FetchContext::for_base(&base);
  ctx.local_files = page_url.scheme == "file" ? LocalFiles::Allowed : LocalFiles::Denied;
  return ctx;
}

void gather_style_sheets(Stage& stage, const core_dom::Document& doc) {
  std::vector<std::string> hrefs;
  collect_stylesheet_links::walk(doc, doc.root(), hrefs);
  RequestList requests;
  std::unordered_map<std::uint64_t, core_url::Url> sheet_urls;
  for (std::size_t number = 0; number < hrefs.size(); ++number) {
    auto url = core_url::Url::parse(hrefs[number], stage.page.base_url);
    if (!url) continue;
    stage.page.sheet_hrefs.push_back(url->href());
    sheet_urls.emplace(number, *url);
    requests.emplace_back(number, std::move(*url));
  }
  ResultList sheets = fetch_resources_parallel(std::move(requests), stage.ctx.after(SHEETS_DEADLINE), stage.ctx);
  std::ranges::sort(sheets, {}, &std::pair<std::uint64_t, Bytes>::first);
  for (const auto& [number, body] : sheets) {
    append_sheet(stage.page.external_css, stage.page.sheet_spans, hrefs[number],
                 resolve_sheet(body, sheet_urls.at(number), stage.jar, stage.cache, stage.ctx));
  }
  stage.page_css = core_css::page_sheets::page_style_text(doc, stage.page.external_css, stage.page.sheet_spans);
  stage.timer.phase("stylesheets");
}

void gather_scripts(Stage& stage, const core_dom::Document& doc, const HeaderPolicies& policies) {
  stage.page.scripts = assemble_page_scripts(doc, stage.page.base_url, policies, stage.ctx);
  stage.timer.phase("scripts fetch");
}

void gather_web_fonts(Stage& stage) {
  stage.page.web_faces =
      load_web_fonts(stage.page_css, &stage.page.base_url, stage.jar, stage.cache, FontSources::Any, stage.ctx);
  stage.timer.phase("web fonts");
}

void gather_images(Stage& stage, const core_dom::Document& doc) {
  ImageRefs refs;
  collect_images::walk(doc, doc.root(), &stage.page.base_url, refs);
  std::unordered_map<std::uint64_t, core_url::Url> url_of(refs.begin(), refs.end());
  for (const auto& [node, bytes] : fetch_resources_parallel(std::move(refs), stage.ctx.after(IMAGES_DEADLINE), stage.ctx)) {
    auto image = decode_element_image(doc, core_dom::NodeId{node}, url_of.at(node), bytes);
    if (image) stage.page.images[node] = std::move(*image);
  }
}

// One media file: its video (first frame pictured) within what is left of the
// page's frame budget, and its audio while the page has none.
void take_media_file(FetchedPage& page, std::uint64_t node, const Bytes& bytes) {
  if (auto timeline = open_video_within(bytes, node, page.images, page.frame_budget_left)) {
    page.videos.emplace_back(node, std::move(*timeline));
  }
  if (!page.audio_samples.empty()) return;
  if (const auto channels = append_audio(bytes, page.audio_samples)) page.audio_channels = *channels;
}

void gather_media(Stage& stage, const core_dom::Document& doc) {
  MediaRefs refs;
  collect_video_srcs::walk(doc, doc.root(), &stage.page.base_url, refs);
  for (const auto& [node, bytes] : fetch_videos_bounded(std::move(refs), stage.ctx)) {
    take_media_file(stage.page, node, bytes);
  }
  stage.timer.phase("images");
}

// The iframe's frame at its size: a URL by the live render, srcdoc by the
// render of HTML text, both with the two embedded fonts.
std::optional<core_paint::raster::Framebuffer> render_frame(const FrameTarget& target, std::uint32_t width) {
  std::vector<std::vector<std::uint8_t>> fonts{test_font(), mono_font()};
  if (const auto* url = std::get_if<FrameUrl>(&target)) {
    auto rendered = render_live_with_links(url->url.href(), width, std::move(fonts));
    if (!rendered) return std::nullopt;
    return std::move(rendered->first);
  }
  auto rendered = render_with_fonts_opt(std::get<FrameSrcdoc>(target).html, "", width, fonts);
  if (!rendered) return std::nullopt;
  return std::move(*rendered);
}

// Sets the depth for an iframe step and puts it back to 0 however it ends.
class SubframeStep {
 public:
  SubframeStep() { SUBFRAME_DEPTH = 1; }
  ~SubframeStep() { SUBFRAME_DEPTH = 0; }
  SubframeStep(const SubframeStep&) = delete;
  SubframeStep& operator=(const SubframeStep&) = delete;
};

void picture_iframes(Stage& stage, const DocHandle& handle) {
  if (SUBFRAME_DEPTH != 0) return;
  const SubframeStep step;
  FrameRefs frames;
  collect_iframes::walk(*handle.borrow(), handle.borrow()->root(), &stage.page.base_url, frames);
  // The styles are computed only for a page that has iframes.
  core_css::cascade::StyleMap styles;
  if (!frames.empty()) {
    styles = core_css::cascade::cascade_vw(*handle.borrow(), stage.page_css, static_cast<float>(stage.width));
  }
  stage.timer.phase("iframe cascade");
  frames.resize(std::min(frames.size(), IFRAMES_PER_PAGE));
  for (const auto& [node, target] : frames) {
    const auto [width, height] = iframe_size(*handle.borrow(), styles, node, stage.width);
    if (width < IFRAME_MIN_SIDE || height < IFRAME_MIN_SIDE) continue;
    const auto frame = render_frame(target, width);
    if (!frame) continue;
    if (auto picture = iframe_picture(*frame, width, height)) stage.page.images[node] = std::move(*picture);
  }
}

// Reads a number as a 32-bit float: optional sign, decimal or exponent form,
// "inf" and "nan"; the whole text must be the number. Beyond the float range
// it is infinite (or zero, below it).
std::optional<float> read_f32(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  float value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) return std::strtof(std::string(text).c_str(), nullptr);
  if (ec != std::errc{}) return std::nullopt;
  return value;
}

// The attribute of that name, trimmed, without trailing "px"s, as a float.
std::optional<float> attribute_px(const core_dom::Document& doc, std::uint64_t node, std::string_view name) {
  const auto value = doc.get_attribute(core_dom::NodeId{node}, name);
  if (!value) return std::nullopt;
  std::string_view text = core_base::trim_white_space(*value);
  while (text.ends_with("px")) text.remove_suffix(2);
  return read_f32(text);
}

std::uint32_t iframe_side(const core_dom::Document& doc, const core_css::cascade::StyleMap& styles,
                          std::uint64_t node, std::string_view name, float fallback, std::uint32_t max_side) {
  std::optional<float> length = used_length(styles, node, name);
  if (!length) length = attribute_px(doc, node, name);
  return std::min(saturate_px(length.value_or(fallback)), max_side);
}

}  // namespace

std::uint32_t& subframe_depth() { return SUBFRAME_DEPTH; }

core_url::Url document_base(const core_dom::Document& doc, const core_url::Url& page_url) {
  if (!document_may_have_tag(doc, {"base"})) return page_url;
  std::vector<core_dom::NodeId> stack{doc.root()};
  while (!stack.empty()) {
    const core_dom::NodeId node = stack.back();
    stack.pop_back();
    const auto* element = doc.element(node);
    if (element && core_base::eq_ignore_ascii_case(element->tag, "base")) {
      if (const auto href = doc.get_attribute(node, "href")) {
        if (auto base = core_url::Url::parse(core_base::trim_white_space(*href), page_url)) return std::move(*base);
      }
    }
    const auto& children = doc.node(node).children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return page_url;
}

std::optional<float> used_length(const core_css::cascade::StyleMap& styles, std::uint64_t node,
                                 std::string_view property) {
  const auto style = styles.find(node);
  if (style == styles.end()) return std::nullopt;
  const auto value = style->second.get(property);
  if (!value) return std::nullopt;
  return core_css::values::number_before_unit(core_base::trim_white_space(*value), "px");
}

std::uint32_t saturate_px(float value) {
  if (std::isnan(value) || value <= 0.0f) return 0;
  const float rounded = std::round(value);
  if (rounded >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(rounded);
}

std::pair<std::uint32_t, std::uint32_t> iframe_size(const core_dom::Document& doc,
                                                    const core_css::cascade::StyleMap& styles,
                                                    std::uint64_t node, std::uint32_t viewport_width) {
  const std::uint32_t max_width = std::max(viewport_width, IFRAME_MAX_WIDTH);
  return {iframe_side(doc, styles, node, "width", 300.0f, max_width),
          iframe_side(doc, styles, node, "height", 150.0f, IFRAME_MAX_HEIGHT)};
}

std::optional<core_layout::Image> iframe_picture(const core_paint::raster::Framebuffer& frame, std::uint32_t width,
                                                 std::uint32_t height) {
  std::uint64_t row_bytes = 0;
  std::uint64_t total = 0;
  if (__builtin_mul_overflow(std::uint64_t{width}, std::uint64_t{4}, &row_bytes) ||
      __builtin_mul_overflow(row_bytes, std::uint64_t{height}, &total) || total > core_paint::raster::MAX_FRAME_BYTES) {
    return std::nullopt;
  }
  std::uint8_t fill[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  const std::uint64_t frame_row = std::uint64_t{frame.width} * 4;
  const bool has_pixels = frame.width > 0 && frame.height > 0 && frame.pixels.size() >= frame_row * frame.height;
  if (has_pixels) std::copy_n(frame.pixels.begin() + static_cast<std::ptrdiff_t>(frame_row * (frame.height - 1)), 4, fill);
  std::vector<std::uint8_t> pixels(total);
  for (std::uint64_t at = 0; at < total; at += 4) std::copy_n(fill, 4, pixels.begin() + static_cast<std::ptrdiff_t>(at));
  if (has_pixels) {
    const std::uint64_t copy_row = std::uint64_t{std::min(width, frame.width)} * 4;
    const std::uint32_t rows = std::min(height, frame.height);
    for (std::uint32_t y = 0; y < rows; ++y) {
      const auto from = frame.pixels.begin() + static_cast<std::ptrdiff_t>(frame_row * y);
      std::copy_n(from, copy_row, pixels.begin() + static_cast<std::ptrdiff_t>(row_bytes * y));
    }
  }
  return core_layout::Image{width, height, std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels))};
}

namespace {

// How the stage gets the page itself, inside the page's load.
using PageGetter = std::function<std::expected<PageAnswer, std::string>(Stage&)>;

std::expected<FetchedPage, std::string> fetch_page_with(const core_url::Url& url, std::uint32_t width,
                                                        const PageGetter& get_page, bool keep) {
  Stage stage;
  stage.width = width;
  // Media attributes of the page's style and link elements are judged at its width.
  core_css::page_sheets::set_media_width(static_cast<float>(width));
  // Every fetch of the page, its workers and its iframes' loads belong to it.
  const core_net::LoadScope load(core_net::new_load(core_net::current_load().get()));
  begin_blocking(url);

  auto answer = get_page(stage);
  if (!answer) return std::unexpected(answer.error());
  stage.timer.phase("page");
  if (keep) stage.page.kept = KeptPage{answer->url.href(), answer->body};
  const DocHandle handle = parse_page_document(page_html(*answer));
  stage.page.page_url = answer->url;
  stage.page.base_url = document_base(*handle.borrow(), stage.page.page_url);
  stage.ctx = stage_context(stage.page.page_url, stage.page.base_url);
  {
    const auto doc = handle.borrow();
    gather_style_sheets(stage, *doc);
    gather_scripts(stage, *doc, answer->policies);
    gather_web_fonts(stage);
    gather_images(stage, *doc);
    gather_media(stage, *doc);
  }
  picture_iframes(stage, handle);
  shields::apply_cosmetic(*handle.borrow(), stage.page.base_url.hostname());
  stage.page.document = handle;
  stage.page.fetch_context = stage.ctx;
  return std::move(stage.page);
}

}  // namespace

std::expected<FetchedPage, std::string> fetch_page_resources(std::string_view url_text, std::uint32_t width) {
  auto url = core_url::Url::parse(url_text);
  if (!url) return std::unexpected("bad url " + core_net::quoted(url_text));
  return fetch_page_with(*url, width, [&](Stage& stage) { return fetch_page(*url, stage.jar, stage.cache); }, false);
}

std::expected<FetchedPage, std::string> fetch_page_resources(const core_js::vm::NavigationRequest& request,
                                                             std::uint32_t width) {
  const bool get = core_base::eq_ignore_ascii_case(request.method, "GET");
  if (get && request.referrer.empty()) return fetch_page_resources(request.url, width);
  auto url = core_url::Url::parse(request.url);
  if (!url) return std::unexpected("bad url " + core_net::quoted(request.url));
  if (get) {
    return fetch_page_with(*url, width, [&](Stage& stage) { return get_page_from(*url, request, stage.jar, stage.cache); },
                           false);
  }
  return fetch_page_with(*url, width, [&](Stage& stage) { return post_page(*url, request, stage.jar); }, true);
}

std::optional<std::string> navigation_referer(const core_url::Url& from, const core_url::Url& to) {
  if (from.scheme != "http" && from.scheme != "https") return std::nullopt;
  if (from.scheme == "https" && to.scheme != "https") return std::nullopt;
  if (from.origin() != to.origin()) return from.origin() + "/";
  core_url::Url stripped = from;
  stripped.username.clear();
  stripped.password.clear();
  stripped.fragment.reset();
  return stripped.href();
}

std::expected<FetchedPage, std::string> fetch_page_resources(const KeptPage& kept, std::uint32_t width) {
  auto url = core_url::Url::parse(kept.url);
  if (!url) return std::unexpected("bad url " + core_net::quoted(kept.url));
  auto answer = [&](Stage&) -> std::expected<PageAnswer, std::string> { return PageAnswer{200, kept.html, *url, {}}; };
  return fetch_page_with(*url, width, answer, false);
}

}  // namespace engine_shot
