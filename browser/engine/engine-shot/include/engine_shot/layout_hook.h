#pragma once
// The script layout hook: the function a page installs in the script engine so
// that geometry queries of scripts (element rectangles, sizes, offsets) get an
// answer before the page pipeline has laid the page out, and after scripts
// changed the document. It lays out whatever LAYOUT_INPUTS holds with
// the page's own fonts when the page handed them in (set_script_fonts), so
// that the widths scripts read are the ones the page is painted with, and
// hands the rectangles to the script engine. The same fonts measure canvas
// text for scripts (measureText).
//
// Per-thread state: LAYOUT_INPUTS, the inputs of the page the thread runs, and
// LAYOUT_IMAGE_SIZES, the natural sizes of images decoded for its nodes, and
// LIVE_EXTRA_CSS, extra style text of its live page.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core_base/shared.h"
#include "core_css/page_sheets.h"
#include "core_css/stylesheet.h"
#include "core_dom/lib.h"
#include "core_layout/layout_box.h"
#include "core_layout/rect.h"
#include "core_layout/style_map.h"
#include "core_url/url.h"
#include "engine_shot/fetch.h"
#include "engine_shot/measurer.h"
#include "engine_shot/web_fonts.h"

namespace engine_shot {

// What the hook lays out: the external style text with the spans of its link
// sheets (placed in document order among the document's own sheets, the rest
// after them), the live document and the viewport width.
struct LayoutInputs {
  std::string css;
  std::vector<core_css::page_sheets::SheetSpan> spans;
  core_base::Shared<core_dom::Document> doc;
  std::uint32_t width = 0;
};

// Replaces LAYOUT_INPUTS and empties LAYOUT_IMAGE_SIZES: the sizes belong to
// the nodes of the page the inputs described before.
void set_layout_inputs(std::string css, core_base::Shared<core_dom::Document> doc, std::uint32_t width,
                       std::vector<core_css::page_sheets::SheetSpan> spans = {});
// The width LAYOUT_INPUTS lays the page out at, when they are set; the
// recorded image sizes stay, since the page is the same.
void set_layout_width(std::uint32_t width);
// A copy of LAYOUT_INPUTS (a new reference to the document), or nothing.
std::optional<LayoutInputs> layout_inputs();

// Node index -> natural size in px.
using LayoutImageSizes = std::unordered_map<std::uint64_t, std::pair<float, float>>;
// Records whole-pixel sizes, replacing earlier sizes of the same nodes.
void record_layout_image_sizes(const std::unordered_map<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>>& sizes);
bool has_layout_image_size(std::uint64_t node);
// A copy of LAYOUT_IMAGE_SIZES.
LayoutImageSizes layout_image_sizes();

// LIVE_EXTRA_CSS: extra style text of the calling thread's live page, added
// after the page's own style text wherever that text is assembled.
void set_live_extra_css(std::string css);
// Appends a line feed and the extra CSS to `css` when the extra CSS is not empty.
void append_live_extra_css(std::string& css);

// The page's fonts as the page installed them: its font list and web-face
// registry (web and system faces), how many of the faces are its own, and
// where faces that scripts add to document.fonts may be loaded from.
struct ScriptFonts {
  FontList fonts;
  std::vector<core_layout::WebFace> faces;
  std::optional<core_url::Url> base;
  FontSources sources = FontSources::LocalOnly;
  FetchContext ctx;
  // The @font-face rules the page was loaded with; rules of style sheets
  // that scripts add later are loaded like the faces of document.fonts.
  std::vector<core_css::FontFace> own_rules;
};
// Hands the page's fonts to the hook and to script canvas text; a page that
// hands none in (set_layout_inputs forgets them) is measured approximately.
void set_script_fonts(ScriptFonts fonts);

// The hook: lays out LAYOUT_INPUTS (nothing when unset) and hands the page
// rectangles to the script engine. Installed by install_layout_hook.
void script_layout_hook();
void install_layout_hook();

// Hands the page rectangles of a laid-out page to the script engine.
void hand_rects_to_scripts(const core_layout::LayoutBox& root, const core_layout::StyleMap& styles);
// The same for rectangles already collected (node index -> page rectangle).
void hand_rects_to_scripts(const std::unordered_map<std::uint64_t, core_layout::Rect>& rects);

}  // namespace engine_shot
