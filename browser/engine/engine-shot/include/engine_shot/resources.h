#pragma once
// The page resource stage: fetches a page by URL and everything it needs
// before scripts run (style sheets with their @import rules, scripts and
// module graphs, web fonts, images, media, iframe pictures), in one load with
// its own cookie jar, HTTP cache and network state, and hands the result to
// the page session and the live render.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_base/shared.h"
#include "core_css/cascade.h"
#include "core_dom/lib.h"
#include "core_js/dom/navigation.h"
#include "core_js/session/session.h"
#include "core_url/url.h"
#include "core_paint/raster.h"
#include "core_video/playback.h"
#include "engine_shot/fetch.h"
#include "engine_shot/media.h"
#include "engine_shot/styles.h"
#include "engine_shot/web_fonts.h"

namespace engine_shot {

// A page's response kept to be shown again without sending its request once
// more (the answer to a form's POST, on reload and history steps).
struct KeptPage {
  std::string url;   // the final URL of the response
  std::string html;  // the page text as the response gave it
};

// What the stage fetched for one page.
struct FetchedPage {
  core_url::Url base_url;   // the document base URL
  core_url::Url page_url;   // the final URL of the page response
  std::string external_css; // every fetched <link> sheet, resolved, each followed by "\n"
  std::vector<std::string> sheet_hrefs;  // absolute hrefs of the <link> sheets, fetched or not
  std::vector<SheetSpan> sheet_spans;    // where each fetched sheet lies in external_css (styles.h)
  std::vector<core_js::vm::PageScript> scripts;
  std::vector<LoadedWebFace> web_faces;
  std::vector<std::pair<std::uint64_t, core_video::playback::VideoTimeline>> videos;
  std::vector<std::int16_t> audio_samples;
  core_base::Shared<core_dom::Document> document;
  ImageMap images;
  std::uint64_t audio_channels = 2;
  // Decoded video frame bytes the page may still take: its video files and
  // its Media Source media share one budget of MEDIA_FRAME_BUDGET bytes.
  std::uint64_t frame_budget_left = MEDIA_FRAME_BUDGET;
  // How the page's later fetches go (backgrounds, masks, sheets that scripts
  // add): local files allowed for a file: page, Referer the base's origin.
  FetchContext fetch_context;
  // The response of a page that was not a GET, for the embedder to keep.
  std::optional<KeptPage> kept;
};

// Largest iframe picture: as wide as the viewport or 4,096 px, whichever is
// more, and 20,000 px tall. Smaller than 16 px either way, nothing is drawn.
inline constexpr std::uint32_t IFRAME_MIN_SIDE = 16;
inline constexpr std::uint32_t IFRAME_MAX_WIDTH = 4096;
inline constexpr std::uint32_t IFRAME_MAX_HEIGHT = 20000;
// Iframes of a page that are given a picture (skipped ones count too).
inline constexpr std::size_t IFRAMES_PER_PAGE = 4;

// A length in px of the node's computed style: the trimmed value of
// `property` when it ends in "px" and the rest reads as a number; nothing for
// another unit, a keyword, a missing style or value.
std::optional<float> used_length(const core_css::cascade::StyleMap& styles, std::uint64_t node,
                                 std::string_view property);

// A length as a whole number of px: rounded half away from zero, negative and
// not-a-number 0, saturated at the 32-bit range.
std::uint32_t saturate_px(float value);

// An iframe's width and height: the used length, else the attribute without
// trailing "px"s, else 300 x 150; above the maximum clamped to
// (max(viewport width, 4,096), 20,000).
std::pair<std::uint32_t, std::uint32_t> iframe_size(const core_dom::Document& doc,
                                                    const core_css::cascade::StyleMap& styles,
                                                    std::uint64_t node, std::uint32_t viewport_width);

// An iframe's picture of exactly width x height: filled with the frame's
// bottom-left pixel (white for an empty frame), its top-left part copied
// over. Nothing when the picture cannot be allocated.
std::optional<core_layout::Image> iframe_picture(const core_paint::raster::Framebuffer& frame, std::uint32_t width,
                                                 std::uint32_t height);

// The page at `url` and its sub-resources; `width` is the viewport width of
// the iframe cascade. Fails with "bad url ..." or the page fetch's error.
std::expected<FetchedPage, std::string> fetch_page_resources(std::string_view url, std::uint32_t width);
// The same for a navigation request: a POST sends its body with its content
// type (never from or into the HTTP cache) and its response comes back in
// `kept` as well. A request with a referrer sends Referer as
// `navigation_referer` gives it, and a POST its Origin as well; a GET with a
// referrer is fetched past the HTTP cache.
std::expected<FetchedPage, std::string> fetch_page_resources(const core_js::vm::NavigationRequest& request,
                                                             std::uint32_t width);

// The Referer a navigation from the document at `from` to `to` sends, by the
// default referrer policy "strict-origin-when-cross-origin": the address
// without fragment and credentials to the same origin, the origin with "/" to
// another, nothing from HTTPS to HTTP or from a document that is not http(s).
std::optional<std::string> navigation_referer(const core_url::Url& from, const core_url::Url& to);
// The same for a kept response: the page is not requested again, its
// sub-resources are.
std::expected<FetchedPage, std::string> fetch_page_resources(const KeptPage& kept, std::uint32_t width);

// The first <base href> (any case, trimmed) that parses against the page URL;
// else the page URL.
core_url::Url document_base(const core_dom::Document& doc, const core_url::Url& page_url);

// Nesting depth of the calling thread's stage: iframes are rendered only at 0.
std::uint32_t& subframe_depth();

}  // namespace engine_shot
