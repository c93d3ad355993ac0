#pragma once
// Style sheet gathering: the text of a document's style elements, the hrefs
// of its link style sheets, url() references made absolute, @import rules
// replaced by the sheets they import, the sheets a live page adds later (with
// the load and error events of their links), and the reference of a url() value.
//
// A page's style text is its inline style text (style elements in document
// order) followed by its external style text (fetched link sheets in link
// order), whatever the order of the elements in the document.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/shared.h"
#include "core_dom/lib.h"
#include "core_js/session/session.h"
#include "core_net/cache.h"
#include "core_net/cookie.h"
#include "core_url/url.h"
#include "engine_shot/fetch.h"

namespace engine_shot {

// Viewport width at which media attributes are tested: width conditions are
// judged as for an unboundedly wide viewport.
inline constexpr float STYLE_MEDIA_WIDTH = 1'000'000'000.0f;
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

// The page style text of a live document: inline text, "\n", external text.
std::string live_full_css(const core_base::Shared<core_dom::Document>& doc, std::string_view external_css);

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
// `known_hrefs` and appends their resolved text, each followed by "\n", to
// `external_css`. The links of those hrefs, in document order, with whether
// their sheets came.
std::vector<SheetLoad> fetch_new_stylesheets(const core_base::Shared<core_dom::Document>& doc,
                                             const core_url::Url& base, std::vector<std::string>& known_hrefs,
                                             std::string& external_css, const FetchContext& ctx);

// Rounds of a page's sheet loading after its scripts.
inline constexpr int LINKED_SHEET_ROUNDS = 8;

// The sheets the session's scripts linked: each round fetches the new ones
// (fetch_new_stylesheets), fires "load" or "error" at their links and pumps
// the session, whose reactions may link more; at most LINKED_SHEET_ROUNDS.
void load_linked_stylesheets(core_js::vm::Session& session, const core_url::Url& base,
                             std::vector<std::string>& known_hrefs, std::string& external_css,
                             const FetchContext& ctx);

// The reference of the first url() of a property value (may be empty).
std::optional<std::string> extract_url(std::string_view value);

}  // namespace engine_shot
