#pragma once
// Web fonts: the @font-face rules of a page's style text chosen, fetched,
// unwrapped (WOFF, WOFF2), instanced at the standard weights when variable,
// parsed, and installed into the font list and layout's web-face registry.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_css/stylesheet.h"
#include "core_layout/font_registry.h"
#include "core_net/cache.h"
#include "core_net/cookie.h"
#include "core_url/url.h"
#include "engine_shot/fetch.h"
#include "engine_shot/measurer.h"

namespace engine_shot {

using UnicodeRanges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// One loaded face.
struct LoadedWebFace {
  std::string family;  // ASCII lower case
  UnicodeRanges ranges;
  FontRef font;
  std::uint16_t weight = 400;
  bool italic = false;
};

// Which font sources may be fetched: data: and file: only, or any.
enum class FontSources : bool { LocalOnly, Any };

namespace web_fonts {

// Limits on what one page may ask for.
inline constexpr std::size_t STYLES_PER_FAMILY = 6;
inline constexpr std::size_t SUBSETS_PER_STYLE = 4;
inline constexpr std::size_t MAX_CANDIDATES = 32;
inline constexpr std::uint16_t STANDARD_WEIGHTS[9] = {100, 200, 300, 400, 500, 600, 700, 800, 900};

// One rule chosen for loading.
struct Cand {
  core_css::FontFace face;
  std::string family;  // ASCII lower case
  std::uint16_t weight = 400;  // clamped to 1..1000
  bool italic = false;         // false only for the style text "normal"
};

Cand make_candidate(core_css::FontFace face);
// The candidates of the rules in loading order: duplicates dropped, at most 6
// styles per family (regular and bold first), 4 subsets per style (Latin
// first), 32 in all.
std::vector<Cand> choose_candidates(std::vector<core_css::FontFace> faces);
// Whether the ranges cover Latin: none, or one overlapping "A".."z".
bool covers_latin(const UnicodeRanges& ranges);
// The standard weights a "wght" axis of [min, max] yields.
std::vector<std::uint16_t> variable_weights(float min, float max);

}  // namespace web_fonts

// Loads the faces of the style text's @font-face rules, Latin-covering
// faces first.
std::vector<LoadedWebFace> load_web_fonts(std::string_view css, const core_url::Url* base,
                                          core_net::cookie::CookieJar& jar, core_net::cache::HttpCache& cache,
                                          FontSources sources, const FetchContext& ctx);

// The @font-face rules of `css` that are not among `own` (the rules the page
// loaded with), written out again as @font-face text: the rules of style
// sheets that scripts added.
std::string added_font_faces(std::string_view css, std::span<const core_css::FontFace> own);

// Whether the bytes hold a font a page can use: a plain font, WOFF or WOFF2
// file whose (unwrapped) face parses.
bool font_bytes_usable(std::span<const std::uint8_t> bytes);

// Appends the faces to the font list and installs them as layout's web faces.
std::vector<core_layout::WebFace> install_web_fonts(FontList& fonts, std::vector<LoadedWebFace> faces);

// Replaces the faces after the page's own first `own` entries of `faces` by
// the faces of `css` (the @font-face text of the faces scripts added to
// document.fonts), appending their fonts to the font list, and installs the
// whole list as layout's web faces.
void install_script_faces(FontList& fonts, std::vector<core_layout::WebFace>& faces, std::size_t own,
                          std::string_view css, const core_url::Url* base, FontSources sources,
                          const FetchContext& ctx);

}  // namespace engine_shot
