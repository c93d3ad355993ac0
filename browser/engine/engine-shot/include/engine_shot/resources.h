#pragma once
// The page resource stage: fetches a page by URL and everything it needs
// before scripts run (style sheets with their @import rules, scripts and
// module graphs, web fonts, images, media, iframe pictures), in one load with
// its own cookie jar, HTTP cache and network state, and hands the result to
// the page session and the live render.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_base/shared.h"
#include "core_dom/lib.h"
#include "core_js/vm_session.h"
#include "core_url/url.h"
#include "core_video/playback.h"
#include "engine_shot/fetch.h"
#include "engine_shot/web_fonts.h"

namespace engine_shot {

// What the stage fetched for one page.
struct FetchedPage {
  core_url::Url base_url;   // the document base URL
  core_url::Url page_url;   // the final URL of the page response
  std::string external_css; // every fetched <link> sheet, resolved, each followed by "\n"
  std::vector<std::string> sheet_hrefs;  // absolute hrefs of the <link> sheets, fetched or not
  std::vector<core_js::vm::PageScript> scripts;
  std::vector<LoadedWebFace> web_faces;
  std::vector<std::pair<std::uint64_t, core_video::playback::VideoTimeline>> videos;
  std::vector<std::int16_t> audio_samples;
  core_base::Shared<core_dom::Document> document;
  ImageMap images;
  std::uint64_t audio_channels = 2;
};

// The page at `url` and its sub-resources; `width` is the viewport width of
// the iframe cascade. Fails with "bad url ..." or the page fetch's error.
std::expected<FetchedPage, std::string> fetch_page_resources(std::string_view url, std::uint32_t width);

// The first <base href> (any case, trimmed) that parses against the page URL;
// else the page URL.
core_url::Url document_base(const core_dom::Document& doc, const core_url::Url& page_url);

// Nesting depth of the calling thread's stage: iframes are rendered only at 0.
std::uint32_t& subframe_depth();

}  // namespace engine_shot
