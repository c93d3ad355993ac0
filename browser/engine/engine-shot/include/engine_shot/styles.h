#pragma once
// Style sheet gathering: the text of a document's style elements, the hrefs
// of its link style sheets, url() references made absolute, @import rules
// replaced by the sheets they import, the sheets a live page adds later (with
// the load and error events of their links), and the reference of a url() value.
//
// A page's style text holds its style elements and its fetched link sheets in
// document order (core_css::page_sheets): the external style text keeps the
// fetched sheets' texts, and a span per link href says where each one lies.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/shared.h"
#include "core_css/page_sheets.h"
#include "core_dom/lib.h"
#include "core_js/session/session.h"
#include "core_net/cache.h"
#include "core_net/cookie.h"
#include "core_url/url.h"
#include "engine_shot/fetch.h"

namespace engine_shot {

// Viewport width at which media attributes are tested: width conditions are
// judged as for an unboundedly wide viewport.
inline constexpr float STYLE_MEDIA_WIDTH = core_css::page_sheets::MEDIA_WIDTH;
// @import levels followed from a page's sheet.
inline constexpr std::uint8_t IMPORT_DEPTH = 4;
// Deadlines of the link sheets of a page load and of sheets added later.
inline constexpr std::chrono::milliseconds SHEETS_DEADLINE{20000};
inline constexpr std::chrono::milliseconds NEW_SHEETS_DEADLINE{15000};

// Appends the text of each applicable style element of the subtree, each
// text child followed by "\n".
void collect_styles(const core_dom::Document& doc, core_dom::NodeId start, std::string& out);

namespace collect_stylesheet_links {
// Appends the href (as written) of every applicable link style sheet of the
// subtree, in document order.
void walk(const core_dom::Document& doc, core_dom::NodeId start, std::vector<std::string>& out);
}  // namespace collect_stylesheet_links

using core_css::page_sheets::SheetSpan;

// The page style text of a live document: its style elements and the link
// sheets of `spans` in document order, "\n", then the external text that
// belongs to no link, then the thread's LIVE_EXTRA_CSS (append_live_extra_css).
std::string live_full_css(const core_base::Shared<core_dom::Document>& doc, std::string_view external_css,
                          std::span<const SheetSpan> spans);

// Appends a fetched sheet's text and "\n" to the external style text and its
// span, under the link's href as written, to `spans`.
void append_sheet(std::string& external_css, std::vector<SheetSpan>& spans, std::string href,
                  std::string_view text);

// The sheet with its url() references resolved against the base.
std::string rewrite_css_urls(std::string_view css, const core_url::Url& base);

// The sheet with its top-level @import rules replaced by the imported text
// (wrapped in @media when the rule has a media list), following at most
// `depth` levels. `visited` holds the import targets already taken for the
// top-level sheet.
std::string resolve_css_imports(std::string_view css, const core_url::Url& base, ResourceFetch fetch,
                                std::uint8_t depth, std::vector<std::string>& visited);

// A fetched sheet made ready for the page: text, url() references resolved,
// @import rules replaced (depth 4, a fresh visited list).
std::string resolve_sheet(const Bytes& body, const core_url::Url& sheet_url, core_net::cookie::CookieJar& jar,
                          core_net::cache::HttpCache& cache, const FetchContext& ctx);

// A link whose sheet was fetched (`loaded`) or could not be.
struct SheetLoad {
  core_dom::NodeId link;
  bool loaded = false;
};

// Fetches the link sheets of the live document whose hrefs are not yet in
// `known_hrefs` and appends their resolved text to `external_css` with a span
// each (append_sheet); a link whose href names a sheet already taken under
// another spelling gets a span of that sheet's text. The links of the newly
// fetched hrefs, in document order, with whether their sheets came.
std::vector<SheetLoad> fetch_new_stylesheets(const core_base::Shared<core_dom::Document>& doc,
                                             const core_url::Url& base, std::vector<std::string>& known_hrefs,
                                             std::string& external_css, std::vector<SheetSpan>& spans,
                                             const FetchContext& ctx);

// Rounds of a page's sheet loading after its scripts.
inline constexpr int LINKED_SHEET_ROUNDS = 8;

// The sheets the session's scripts linked: each round fetches the new ones
// (fetch_new_stylesheets), fires "load" or "error" at their links and pumps
// the session, whose reactions may link more; at most LINKED_SHEET_ROUNDS.
void load_linked_stylesheets(core_js::vm::Session& session, const core_url::Url& base,
                             std::vector<std::string>& known_hrefs, std::string& external_css,
                             std::vector<SheetSpan>& spans, const FetchContext& ctx);

// The reference of the first url() of a property value (may be empty).
std::optional<std::string> extract_url(std::string_view value);

}  // namespace engine_shot
