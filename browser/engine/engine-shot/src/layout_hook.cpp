// The script layout hook and the per-thread layout state it reads.
#include "engine_shot/layout_hook.h"

#include <cstdio>
#include <utility>

#include "core_js/canvas/canvas_sources.h"
#include "core_js/session/session.h"
#include "core_js/host/page_state.h"
#include "core_js/dom/cssom.h"
#include "core_layout/box_tree.h"
#include "core_layout/driver.h"
#include "core_layout/hit_test.h"
#include "engine_shot/images.h"
#include "engine_shot/measurer.h"
#include "engine_shot/render.h"
#include "engine_shot/styles.h"
#include "engine_shot/system_fonts.h"
#include "engine_shot/web_fonts.h"
#include "core_css/stylesheet.h"

namespace engine_shot {
namespace {

struct LayoutState {
  std::optional<LayoutInputs> inputs;
  LayoutImageSizes image_sizes;
  std::string live_extra_css;
  // The page's fonts, how many of their faces are the page's own, the
  // document.fonts text they were last brought up to, and a measurer over
  // them (kept while they stay the same).
  std::optional<ScriptFonts> fonts;
  std::size_t own_faces = 0;
  std::string script_font_css;
  std::optional<FontMeasurer> measurer;
  // The @font-face text of style sheets scripts added, as of a paint epoch.
  std::string added_font_css;
  std::optional<std::uint64_t> added_epoch;
};

LayoutState& layout_state() {
  thread_local LayoutState STATE;
  return STATE;
}

// A layout recomputed for a script decodes inline images only, each node's once.
bool decodable_at_script_time(std::uint64_t node, const core_url::Url& url) {
  const std::string href = url.href();
  return href.size() >= 5 && href.starts_with("data:") && !has_layout_image_size(node);
}

void record_data_image_sizes(const core_dom::Document& doc) {
  ImageRefs refs;
  const auto blank = core_url::Url::parse("about:blank");
  collect_images::walk(doc, doc.root(), blank ? &*blank : nullptr, refs);
  for (const auto& [node, url] : refs) {
    if (!decodable_at_script_time(node, url)) continue;
    const auto bytes = fetch_data_url(url);
    if (!bytes) continue;
    const auto image = decode_element_image(doc, core_dom::NodeId{node}, url, *bytes);
    if (!image) continue;
    const auto [width, height] = core_layout::natural_size(*image);
    layout_state().image_sizes[node] = {static_cast<float>(width), static_cast<float>(height)};
  }
}

core_layout::IntrinsicSizes intrinsic_sizes_of(const LayoutImageSizes& sizes) {
  return core_layout::IntrinsicSizes(sizes.begin(), sizes.end());
}

}  // namespace

void set_layout_inputs(std::string css, core_base::Shared<core_dom::Document> doc, std::uint32_t width,
                       std::vector<core_css::page_sheets::SheetSpan> spans) {
  auto& state = layout_state();
  state.inputs = LayoutInputs{std::move(css), std::move(spans), std::move(doc), width};
  state.image_sizes.clear();
  state.fonts.reset();
  state.measurer.reset();
  state.script_font_css.clear();
  state.added_epoch.reset();
  forget_used_fonts();
}

void set_script_fonts(ScriptFonts fonts) {
  auto& state = layout_state();
  state.own_faces = fonts.faces.size();
  state.fonts = std::move(fonts);
  state.measurer.reset();
  state.script_font_css.clear();
  state.added_epoch.reset();
}

void set_layout_width(std::uint32_t width) {
  if (auto& inputs = layout_state().inputs) inputs->width = width;
}

std::optional<LayoutInputs> layout_inputs() { return layout_state().inputs; }

void set_live_extra_css(std::string css) { layout_state().live_extra_css = std::move(css); }

void append_live_extra_css(std::string& css) {
  const std::string& extra = layout_state().live_extra_css;
  if (extra.empty()) return;
  css += '\n';
  css += extra;
}

void record_layout_image_sizes(
    const std::unordered_map<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>>& sizes) {
  for (const auto& [node, size] : sizes) {
    layout_state().image_sizes[node] = {static_cast<float>(size.first), static_cast<float>(size.second)};
  }
}

bool has_layout_image_size(std::uint64_t node) { return layout_state().image_sizes.contains(node); }

LayoutImageSizes layout_image_sizes() { return layout_state().image_sizes; }

void hand_rects_to_scripts(const core_layout::LayoutBox& root, const core_layout::StyleMap& styles) {
  hand_rects_to_scripts(core_layout::collect_rects_styled(root, styles));
}

void hand_rects_to_scripts(const std::unordered_map<std::uint64_t, core_layout::Rect>& page_rects) {
  core_js::vm::LayoutRects rects;
  rects.reserve(page_rects.size());
  for (const auto& [node, r] : page_rects) {
    rects[core_dom::NodeId{node}] = core_js::vm::LayoutRect{r.x, r.y, r.width, r.height};
  }
  core_js::vm::set_layout_rects(std::move(rects));
}

namespace {

// The thread's web-face registry holds the given faces for the scope's life;
// the registry the caller had comes back after it (the page session keeps
// slot numbers of its own font list there).
class RegistryScope {
 public:
  explicit RegistryScope(const std::vector<core_layout::WebFace>& faces) : saved_(core_layout::web_fonts()) {
    core_layout::set_web_fonts(faces);
  }
  ~RegistryScope() { core_layout::set_web_fonts(std::move(saved_)); }
  RegistryScope(const RegistryScope&) = delete;
  RegistryScope& operator=(const RegistryScope&) = delete;

 private:
  std::vector<core_layout::WebFace> saved_;
};

// The measurer over the page's fonts with the faces scripts added to
// document.fonts so far; none when the page handed in no fonts.
FontMeasurer* page_measurer() {
  auto& state = layout_state();
  if (!state.fonts) return nullptr;
  const std::uint64_t epoch = core_js::vm::paint_epoch();
  if (state.added_epoch != epoch && state.inputs) {
    state.added_epoch = epoch;
    std::string css;
    {
      const auto doc = state.inputs->doc.borrow();
      css = core_css::page_sheets::page_style_text(*doc, state.inputs->css, state.inputs->spans);
    }
    state.added_font_css = added_font_faces(css, state.fonts->own_rules);
  }
  const std::string now = core_js::vm::page_registries().SCRIPT_FONT_CSS + state.added_font_css;
  if (now != state.script_font_css) {
    state.script_font_css = now;
    const RegistryScope keep(core_layout::web_fonts());
    ScriptFonts& f = *state.fonts;
    install_script_faces(f.fonts, f.faces, state.own_faces, now, f.base ? &*f.base : nullptr, f.sources, f.ctx);
    state.measurer.reset();
  }
  if (!state.measurer) state.measurer.emplace(state.fonts->fonts);
  return &*state.measurer;
}

}  // namespace

void script_layout_hook() {
  const auto inputs = layout_inputs();
  if (!inputs) return;
  const auto doc = inputs->doc.borrow();
  std::string css = core_css::page_sheets::page_style_text(*doc, inputs->css, inputs->spans);
  append_live_extra_css(css);
  record_data_image_sizes(*doc);
  core_layout::set_intrinsic_sizes(intrinsic_sizes_of(layout_state().image_sizes));
  const float width = static_cast<float>(inputs->width);
  if (FontMeasurer* measurer = page_measurer()) {
    const RegistryScope scope(layout_state().fonts->faces);
    const auto laid = core_layout::cascade_and_layout(*doc, css, *measurer, width);
    hand_rects_to_scripts(laid.root, laid.styles);
    return;
  }
  const core_layout::ApproxMeasurer approx;
  const auto laid = core_layout::cascade_and_layout(*doc, css, approx, width);
  hand_rects_to_scripts(laid.root, laid.styles);
}

namespace {

// Canvas text over the page's fonts: each call measures or draws with the
// page's web-face registry in force, and gives the caller's back after.
template <class R, class F>
R with_page_fonts(R fallback, F&& use) {
  FontMeasurer* m = page_measurer();
  if (m == nullptr) return fallback;
  const RegistryScope scope(layout_state().fonts->faces);
  return use(*m);
}

class PageCanvasText final : public core_layout::canvas::CanvasText {
 public:
  void fill_styled_text(std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                        std::string_view text, float x, float y, float size, std::array<std::uint8_t, 4> color,
                        std::string_view align, std::string_view family,
                        core_layout::canvas::TextStyle style) override {
    with_page_fonts(0, [&](FontMeasurer& m) {
      m.fill_styled_text(pixels, width, height, text, x, y, size, color, align, family, style);
      return 0;
    });
  }
  float styled_text_width(std::string_view text, std::string_view family, float size,
                          core_layout::canvas::TextStyle style) override {
    return with_page_fonts(0.0f, [&](FontMeasurer& m) { return m.styled_text_width(text, family, size, style); });
  }
  std::optional<core_layout::canvas::TextOutline> text_outline(std::string_view text, std::string_view family,
                                                               float size,
                                                               core_layout::canvas::TextStyle style) override {
    return with_page_fonts(std::optional<core_layout::canvas::TextOutline>(),
                           [&](FontMeasurer& m) { return m.text_outline(text, family, size, style); });
  }
  void fill_text(std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height, std::string_view text,
                 float x, float y, float size, std::array<std::uint8_t, 4> color, std::string_view align,
                 std::string_view family) override {
    with_page_fonts(0, [&](FontMeasurer& m) {
      m.fill_text(pixels, width, height, text, x, y, size, color, align, family);
      return 0;
    });
  }
  float text_width(std::string_view text, std::string_view family, float size) override {
    return with_page_fonts(0.0f, [&](FontMeasurer& m) { return m.text_width(text, family, size); });
  }
  std::pair<float, float> font_extent(std::string_view family, float size) override {
    return with_page_fonts(std::pair{0.8f * size, 0.2f * size},
                           [&](FontMeasurer& m) { return m.font_extent(family, size); });
  }
  std::optional<core_layout::canvas::InkBox> ink_box(std::string_view text, std::string_view family, float size,
                                                     core_layout::canvas::TextStyle style) override {
    return with_page_fonts(std::optional<core_layout::canvas::InkBox>(),
                           [&](FontMeasurer& m) { return m.ink_box(text, family, size, style); });
  }
};

// The page's fonts as canvas text renderer for scripts (measureText, pixel
// read-backs); without them the system fonts, made once per thread (none
// when they cannot be read).
core_layout::canvas::CanvasText* script_canvas_text() {
  if (layout_state().fonts) {
    thread_local PageCanvasText PAGE;
    return &PAGE;
  }
  thread_local std::optional<FontMeasurer> MEASURER = []() -> std::optional<FontMeasurer> {
    auto fonts = default_fonts();
    if (!fonts) return std::nullopt;
    return std::optional<FontMeasurer>(std::in_place, std::move(*fonts));
  }();
  return MEASURER ? &*MEASURER : nullptr;
}

// A unicode-range value as the font-loading interface writes it.
std::string unicode_range_text(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges) {
  if (ranges.empty()) return "U+0-10FFFF";
  std::string out;
  char buf[32];
  for (const auto& [first, last] : ranges) {
    if (!out.empty()) out += ", ";
    if (first == last) std::snprintf(buf, sizeof buf, "U+%X", first);
    else std::snprintf(buf, sizeof buf, "U+%X-%X", first, last);
    out += buf;
  }
  return out;
}

// The page's @font-face rules in its current style text, each with whether
// a face was loaded for it and whether the page's text has needed that face.
std::vector<core_js::vm::PageFontFace> page_font_faces() {
  std::vector<core_js::vm::PageFontFace> out;
  const auto inputs = layout_inputs();
  if (!inputs) return out;
  std::string css;
  {
    const auto doc = inputs->doc.borrow();
    css = core_css::page_sheets::page_style_text(*doc, inputs->css, inputs->spans);
  }
  append_live_extra_css(css);
  const auto& state = layout_state();
  for (core_css::FontFace& rule : core_css::extract_font_faces(css)) {
    const web_fonts::Cand cand = web_fonts::make_candidate(rule);
    core_js::vm::PageFontFace face;
    face.family = rule.family;
    face.style = rule.style;
    face.weight = rule.weight == 400 ? "normal" : std::to_string(rule.weight);
    face.unicode_range = unicode_range_text(rule.unicode_ranges);
    if (state.fonts) {
      // The registered face of the same family, style and ranges, of the
      // rule's weight when there is one (a variable font gives several).
      const core_layout::WebFace* found = nullptr;
      for (const core_layout::WebFace& w : state.fonts->faces) {
        if (w.family != cand.family || w.italic != cand.italic || w.ranges != rule.unicode_ranges) continue;
        if (found == nullptr || w.weight == cand.weight) found = &w;
      }
      if (found != nullptr && found->slot < state.fonts->fonts.size()) {
        face.available = true;
        face.used = font_used(state.fonts->fonts[found->slot].get());
      }
    }
    out.push_back(std::move(face));
  }
  return out;
}

bool local_font_found(std::string_view name) { return system_fonts::local_font(name).has_value(); }

}  // namespace

void install_layout_hook() {
  core_js::vm::set_layout_hook(script_layout_hook);
  core_js::vm::canvas_source_hooks().text = &script_canvas_text;
  auto& fonts = core_js::vm::font_host();
  fonts.font_usable = &font_bytes_usable;
  fonts.local_font = &local_font_found;
  fonts.page_faces = &page_font_faces;
}

}  // namespace engine_shot
