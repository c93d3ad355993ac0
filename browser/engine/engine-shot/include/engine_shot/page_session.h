#pragma once
// The live, interactive engine page: one document with its script session,
// fonts, decoded images and media, style text and a cache of the last layout
// and display list. The shell's engine thread creates it from HTML text or a
// URL, forwards input to it and asks it for frames, selections, developer-tools
// state and inspection snapshots. A session belongs to the thread that made it:
// every call from another thread aborts (an embedder fault, never page input).
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core_css/stylesheet.h"
#include "core_js/session/session.h"
#include "core_layout/font_registry.h"
#include "core_layout/rect.h"
#include "core_paint/layers.h"
#include "core_paint/display_list.h"
#include "core_paint/raster.h"
#include "core_url/url.h"
#include "core_video/playback.h"
#include "engine_shot/fetch.h"
#include "engine_shot/measurer.h"
#include "engine_shot/render.h"
#include "engine_shot/resources.h"
#include "engine_shot/styles.h"

namespace engine_shot {

// One hoverable compound of the page style text; at least one part is set.
struct HoverCompound {
  std::vector<std::string> classes;  // all must be present, compared exactly
  std::optional<std::string> tag;    // ASCII lower case
  std::optional<std::string> id;     // compared exactly
  bool operator==(const HoverCompound&) const = default;
};

// What the page style text says about :hover.
struct HoverIndex {
  std::vector<HoverCompound> compounds;
  bool any_hover = false;  // ":hover" occurs at all
  bool unindexed = false;  // some occurrence is not a plain compound
  bool operator==(const HoverIndex&) const = default;
};

// Scans style text for ":hover" compounds.
HoverIndex scan_hover_index(std::string_view css);

// Whether the node (an element, by its tag, classes and id) matches any compound.
bool node_matches_hover(const core_dom::Document& doc, std::uint64_t node, const std::vector<HoverCompound>& compounds);

// The last laid-out state of a page session.
struct PaintCache {
  std::vector<core_paint::DisplayItem> items;
  std::vector<LinkRect> links;
  HoverIndex hover;
  std::unordered_map<std::uint64_t, core_layout::Rect> rects;
  std::uint64_t epoch = 0;
  std::size_t css_len = 0;
  std::uint32_t page_height = 0;
  // subtree_bottom of the laid-out root (the full-page frame's height is taken
  // from it, so a whole-page paint can reuse the cached list).
  float bottom = 0.0f;
  std::uint32_t width = 0;
  // core_paint::layers::list_key of `items`, taken by the first band painted
  // from this cache: the list never changes while the cache lives, so scrolling
  // does not hash the whole display list again at every step.
  std::optional<std::uint64_t> items_key;
};

// Largest page height a session's cache holds.
inline constexpr std::uint32_t SESSION_MAX_PAGE_HEIGHT = 500000;

// One painted band: the frame, the page height and the band top actually used.
struct BandFrame {
  core_paint::raster::Framebuffer frame;
  std::uint32_t page_height = 0;
  float top = 0;
};

// (paint epoch, length of the style text, width, dirty): equal generations
// mean the picture cannot have changed.
struct PaintGeneration {
  std::uint64_t epoch = 0;
  std::size_t css_len = 0;
  std::uint32_t width = 0;
  bool dirty = false;
  bool operator==(const PaintGeneration&) const = default;
};

// The text a drag selects, the lines it touches and the rectangles to mark.
struct SelectionResult {
  std::string text;     // at most 5,000 Unicode scalar values
  std::string context;  // at most 1,200
  std::vector<core_layout::Rect> rects;
};

// One text run of a display list: its rectangle and text.
struct TextRun {
  core_layout::Rect rect;
  std::string text;
};

class PageSession {
 public:
  explicit PageSession(core_js::vm::Session script_session) : session(std::move(script_session)) {}

  static std::expected<PageSession, std::string> load(std::string_view html, std::string_view css,
                                                      std::uint32_t width,
                                                      std::vector<std::vector<std::uint8_t>> fonts);
  static std::expected<PageSession, std::string> load_url(std::string_view url, std::uint32_t width,
                                                          std::vector<std::vector<std::uint8_t>> fonts);
  // The same with the font list already parsed (default_fonts(): the files
  // mapped, not copied).
  static std::expected<PageSession, std::string> load_url_parsed(std::string_view url, std::uint32_t width,
                                                                 FontList fonts);
  // A navigation request (a form's POST sends its body), and a kept response
  // shown again without a request.
  static std::expected<PageSession, std::string> load_request(const core_js::vm::NavigationRequest& request,
                                                              std::uint32_t width, FontList fonts);
  static std::expected<PageSession, std::string> load_kept(const KeptPage& kept, std::uint32_t width,
                                                           FontList fonts);

  // Queries (page_session.cpp).
  void sync_stylesheets();
  PaintGeneration paint_generation() const;
  double video_duration_ms() const;
  std::string eval_repl(std::string_view source);

  // Input (page_input.cpp).
  std::optional<std::string> click(float x, float y);
  bool hover(float x, float y);
  void key(std::string_view name);
  void scroll(float y);
  void resize(std::uint32_t width, std::uint32_t height);
  void set_value(std::string_view value, float x, float y);
  void pump();
  bool advance(double ms);

  // Cache and painting (paint_cache.cpp).
  // Loads and installs the faces scripts added to document.fonts since the
  // last call (none when the set is unchanged).
  void sync_script_fonts();
  void ensure_cache();
  BandFrame paint_band(std::uint32_t height, float top);
  core_paint::raster::Framebuffer paint();
  std::vector<LinkRect> link_regions();

  // Developer tools (devtools.cpp).
  std::string devtools_state() const;
  std::string inspect_snapshot();

  // Text selection (selection.cpp).
  struct select_text {
    static void collect(std::span<const core_paint::DisplayItem> items, std::vector<TextRun>& out);
    static std::string join(const std::vector<TextRun>& runs);
  };
  // From the press point to the release point, in page pixels. The struct of
  // the same name holds its two inner steps (PageSession::select_text::join).
  SelectionResult select_text(float x0, float y0, float x1, float y1);

  // The state of the page's form controls (values, checkedness, selected
  // options) as JSON text, and the same put back into a freshly loaded copy
  // of the page, control by control where tag, type and name still match: a
  // history step back to a filled form shows it filled. Password and file
  // fields are left out.
  std::string form_state();
  void restore_form_state(std::string_view state);

  // Aborts with a clear message when called from another thread than the one
  // that made the session.
  void check_owner() const;

  core_js::vm::Session session;
  std::optional<core_url::Url> base_url;
  std::string css;
  std::vector<std::string> sheet_hrefs;
  // Where the fetched link sheets lie in `css`; the rest of it cascades after
  // the document's own sheets.
  std::vector<SheetSpan> sheet_spans;
  FontList fonts;
  std::vector<core_layout::WebFace> web_faces;
  // How many of `web_faces` are the page's own (web and system faces); the
  // faces of document.fonts follow them, loaded from `script_font_css`.
  std::size_t own_web_faces = 0;
  std::string script_font_css;
  // The @font-face rules the page loaded with; the rules of style sheets
  // that scripts add (`added_font_css`, as of the paint epoch
  // `added_font_epoch`) load with the faces of document.fonts.
  std::vector<core_css::FontFace> own_font_rules;
  std::string added_font_css;
  std::optional<std::uint64_t> added_font_epoch;
  std::vector<std::pair<std::uint64_t, core_video::playback::VideoTimeline>> videos;
  std::vector<std::uint64_t> hover_chain;
  std::optional<PaintCache> cache;
  ImageMap images;
  ImageMap bg_images;
  ImageMap masks;
  std::shared_ptr<const std::vector<std::int16_t>> audio;
  std::uint64_t audio_channels = 2;
  std::optional<core_paint::layers::TileCache> tiles;
  std::uint32_t width = 0;
  bool dirty = false;
  std::thread::id owner = std::this_thread::get_id();
  // Cache rebuilds so far (the session tool's "rebuilds" command).
  std::uint64_t rebuilds = 0;
  // How the page's later fetches go (sheets that scripts link): the resource
  // stage's context of a page loaded by URL, with its load and local-file rule.
  FetchContext fetch_context;
  // The response of a page loaded by a POST, kept to show it again.
  std::optional<KeptPage> kept;

 private:
  static std::expected<PageSession, std::string> load_fetched(
      const std::function<std::expected<FetchedPage, std::string>()>& fetch, std::uint32_t width, FontList fonts);
};

}  // namespace engine_shot
