// Computed-value fix-ups: rewrite a few values of an element's style into the
// form layout and painting expect (pixel font sizes, resolved inherit / unset /
// initial keywords, collapsed cell borders, text-area sizes that follow their
// font, blockified flex and grid items).
#include <algorithm>
#include <cmath>
#include <utility>

#include "cascade_internal.h"
#include "core_base/float_text.h"
#include "core_base/text.h"
#include "core_css/values.h"

namespace core_css::cascade::detail {

namespace {

using core_base::trim_white_space;

// The size the user-agent sheet and the hints give form controls.
constexpr float CONTROL_FONT_PX = 13.3333f;
constexpr float TOLERANCE = 0.01f;
// The user-agent sheet's text-align of th, resolved by fix_header_cell_align.
constexpr std::string_view TH_CENTER = "-tolvar-th-center";

std::string px_text(float v) {
  std::string s = core_base::float_text(v);
  s += "px";
  return s;
}

std::optional<std::string_view> prop(const PropMap& props, std::string_view name) {
  auto it = props.find(name);
  if (it == props.end()) return std::nullopt;
  return std::string_view(it->second);
}

void set(PropMap& props, std::string_view name, std::string value) {
  props.insert_or_assign(std::string(name), std::move(value));
}

// What a font size is measured from, carried down the tree in the hidden
// property FONT_SIZE_BASE so that the size follows the font family the way
// browsers do: a size keyword (or a size derived from one through em, %,
// larger and smaller) is read from the table of the generic family in use
// when the family list is `monospace` alone, and from the ordinary table
// otherwise; any other size (px, rem, calc() ...) stays as it is.
//   absent      the medium size times 1 (the initial value)
//   "k<name>"   the size keyword <name>
//   "f<number>" <number> times the medium size of the family in use
//   "a"         an absolute size: the font-size value itself

struct SizeKeyword {
  std::string_view name;
  float size;
  float monospace;  // when the family list is `monospace` alone
};
constexpr SizeKeyword SIZE_KEYWORDS[] = {
    {"xx-small", 9.0f, 9.0f},  {"x-small", 10.0f, 10.0f},  {"small", 13.0f, 12.0f},    {"medium", 16.0f, 13.0f},
    {"large", 18.0f, 16.0f},   {"x-large", 24.0f, 20.0f},  {"xx-large", 32.0f, 26.0f}, {"xxx-large", 48.0f, 39.0f},
};
constexpr float MEDIUM_PX = 16.0f;
constexpr float MONOSPACE_MEDIUM_PX = 13.0f;
// The step of `larger` and `smaller`.
constexpr float SIZE_STEP = 1.2f;

struct FontSizeBase {
  enum class Kind { Factor, Keyword, Absolute } kind = Kind::Factor;
  float factor = 1.0f;
  const SizeKeyword* keyword = nullptr;
};

const SizeKeyword* size_keyword(std::string_view v) {
  for (const auto& k : SIZE_KEYWORDS) {
    if (k.name == v) return &k;
  }
  return nullptr;
}

bool monospace_alone(const PropMap& props) {
  auto f = prop(props, "font-family");
  return f && core_base::eq_ignore_ascii_case(trim_white_space(*f), "monospace");
}

FontSizeBase font_size_base(const PropMap& props) {
  auto b = prop(props, FONT_SIZE_BASE);
  if (!b || b->empty()) return {};
  if (b->front() == 'a') return {.kind = FontSizeBase::Kind::Absolute};
  if (b->front() == 'k') {
    if (const auto* k = size_keyword(b->substr(1))) return {.kind = FontSizeBase::Kind::Keyword, .keyword = k};
  }
  if (b->front() == 'f') {
    if (auto n = values::parse_number(b->substr(1))) return {.factor = *n};
  }
  return {};
}

// The size a relative base gives in a family that is or is not `monospace` alone.
float size_from_base(const FontSizeBase& base, bool monospace) {
  if (base.kind == FontSizeBase::Kind::Keyword) return monospace ? base.keyword->monospace : base.keyword->size;
  return base.factor * (monospace ? MONOSPACE_MEDIUM_PX : MEDIUM_PX);
}

// Resolves font-size to pixels. A value equal to the parent's computed one is
// taken as inherited (the copy every element starts with), as are an absent
// value, inherit and unset; a declared one stays the element's own (a 13px
// under a 13px monospace parent stays 13px in another family).
void fix_font_size(PropMap& props, const ComputedStyle& parent, float root_font_size, bool declared) {
  using Kind = FontSizeBase::Kind;
  const auto parent_text = parent.get("font-size");
  const float fp = pixel_value(parent_text).value_or(MEDIUM_PX);
  const bool monospace = monospace_alone(props);
  const FontSizeBase parent_base = font_size_base(parent.props);
  const auto it = std::as_const(props).find("font-size");
  std::string_view v = it == props.cend() ? std::string_view("inherit") : trim_white_space(it->second);
  if (parent_text && v == trim_white_space(*parent_text) && !declared) v = "inherit";

  FontSizeBase base{.kind = Kind::Absolute};
  std::optional<float> size;
  // A size relative to the parent's: it stays relative to the generic size
  // when the parent's is.
  auto relative = [&](float times) {
    if (parent_base.kind == Kind::Absolute) {
      size = times * fp;
      return;
    }
    const float parent_medium = monospace_alone(parent.props) ? MONOSPACE_MEDIUM_PX : MEDIUM_PX;
    base = {.factor = times * fp / parent_medium};
    size = size_from_base(base, monospace);
  };
  if (v == "inherit" || v == "unset") {
    base = parent_base;
    if (base.kind == Kind::Absolute) {
      size = fp;
    } else if (it == props.cend() && !monospace && !monospace_alone(parent.props) && base.kind == Kind::Factor &&
               base.factor == 1.0f) {
      return;  // the initial size throughout: nothing to write
    } else {
      size = size_from_base(base, monospace);
    }
  } else if (const auto* k = size_keyword(v)) {
    base = {.kind = Kind::Keyword, .keyword = k};
    if (k->name == "medium") base = {};
    size = size_from_base(base, monospace);
  } else if (v == "initial") {
    base = {};
    size = size_from_base(base, monospace);
  } else if (v == "smaller") {
    relative(1.0f / SIZE_STEP);
  } else if (v == "larger") {
    relative(SIZE_STEP);
  } else if (v == "0") {
    size = 0.0f;
  } else if (auto px = values::number_before_unit(v, "px")) {
    size = px;
  } else if (auto rem = values::number_before_unit(v, "rem")) {
    size = *rem * root_font_size;
  } else if (auto em = values::number_before_unit(v, "em")) {
    relative(*em);
  } else if (auto pct = values::number_before_unit(v, "%")) {
    relative(*pct / 100.0f);
  } else {
    size = values::parse_absolute_len(v);
  }
  if (!size) return;
  // Writes only what changes: a write makes the shared table this style's own.
  const auto set_if_changed = [&props](std::string_view name, std::string value) {
    if (prop(props, name) != std::optional<std::string_view>(value)) set(props, name, std::move(value));
  };
  set_if_changed("font-size", px_text(*size));
  switch (base.kind) {
    case Kind::Absolute: set_if_changed(FONT_SIZE_BASE, "a"); break;
    case Kind::Keyword: set_if_changed(FONT_SIZE_BASE, "k" + std::string(base.keyword->name)); break;
    case Kind::Factor:
      if (base.factor != 1.0f) set_if_changed(FONT_SIZE_BASE, "f" + core_base::float_text(base.factor));
      else if (props.contains(FONT_SIZE_BASE)) props.erase(FONT_SIZE_BASE);
      break;
  }
}

// A line height given as a percentage or in em computes to pixels of the
// element's own font size, and descendants inherit those pixels, not the
// ratio: a body's `font: 80%/126% sans-serif` gives its 25.6 px heading
// lines of 16.13 px, as in every other browser.
void fix_line_height(PropMap& props, float root_font_size) {
  const auto v = prop(props, "line-height");
  if (!v) return;
  const std::string_view t = trim_white_space(*v);
  const auto f = pixel_value(prop(props, "font-size"));
  if (!f) return;
  std::optional<float> px;
  if (auto pct = values::number_before_unit(t, "%")) {
    px = *pct / 100.0f * *f;
  } else if (auto em = values::number_before_unit(t, "em")) {
    px = *em * *f;
  } else if (auto rem = values::number_before_unit(t, "rem")) {
    px = *rem * root_font_size;
  }
  if (px && std::isfinite(*px) && *px >= 0.0f) set(props, "line-height", px_text(*px));
}

// A border width computes to whole device pixels, as browsers draw borders: a
// width between 0 and 1 px becomes 1 px, a wider one is cut down to whole
// pixels (2.5px computes to 2px, 0.5px to 1px). Layout, painting and the
// client and offset sizes scripts read then agree. Lengths in px, other
// absolute units, em and rem are computed; keywords and calc() stay.
void fix_border_widths(PropMap& props, float root_font_size) {
  static constexpr std::string_view NAMES[] = {"border-top-width", "border-right-width", "border-bottom-width",
                                               "border-left-width"};
  for (std::string_view name : NAMES) {
    const auto v = prop(props, name);
    if (!v) continue;
    const std::string_view t = trim_white_space(*v);
    std::optional<float> px = values::parse_absolute_len(t);
    if (!px) {
      if (auto em = values::number_before_unit(t, "em")) {
        if (const auto f = pixel_value(prop(props, "font-size"))) px = *em * *f;
      } else if (auto rem = values::number_before_unit(t, "rem")) {
        px = *rem * root_font_size;
      }
    }
    if (!px || !std::isfinite(*px) || *px <= 0.0f) continue;
    // Taken to 1/64 px first, so that float noise (2.9999 for 3) stays 3.
    const float snapped = *px < 1.0f ? 1.0f : std::floor(std::round(*px * 64.0f) / 64.0f);
    if (snapped != *px || !t.ends_with("px")) set(props, name, px_text(snapped));
  }
}

// The decoration lines an element's text draws for its ancestors and itself
// (hidden property TEXT_DECORATIONS: "underline", "overline", "line-through",
// space-separated), carried down the tree: lines pass to the text of
// descendants whatever their own text-decoration, except into floats,
// out-of-flow boxes and inline-level boxes of their own (inline-block ...).
void fix_text_decorations(PropMap& props) {
  static constexpr std::string_view LINES[] = {"underline", "overline", "line-through"};
  const auto display = prop(props, "display");
  const auto floating = prop(props, "float");
  const auto position = prop(props, "position");
  const bool stops = (display && (display->starts_with("inline-") || *display == "inline list-item")) ||
                     (floating && trim_white_space(*floating) != "none") ||
                     (position && (trim_white_space(*position) == "absolute" || trim_white_space(*position) == "fixed"));
  const auto carried = stops ? std::nullopt : prop(props, TEXT_DECORATIONS);
  auto own = prop(props, "text-decoration-line");
  if (!own) own = prop(props, "text-decoration");
  std::string lines;
  for (std::string_view line : LINES) {
    const bool from_own = own && own->find(line) != std::string_view::npos;
    if (from_own || (carried && carried->find(line) != std::string_view::npos)) {
      if (!lines.empty()) lines += ' ';
      lines += line;
    }
  }
  if (lines.empty()) {
    if (props.contains(TEXT_DECORATIONS)) props.erase(TEXT_DECORATIONS);
  } else if (prop(props, TEXT_DECORATIONS) != std::optional<std::string_view>(lines)) {
    set(props, TEXT_DECORATIONS, std::move(lines));
  }
}

bool appearance_none(const PropMap& props) {
  auto a = prop(props, "appearance");
  if (!a) a = prop(props, "-webkit-appearance");
  return a && core_base::eq_ignore_ascii_case(trim_white_space(*a), "none");
}

bool trimmed_is(const PropMap& props, std::string_view name, std::string_view value) {
  auto v = prop(props, name);
  return v && trim_white_space(*v) == value;
}

void fix_select_padding(PropMap& props) {
  if (!appearance_none(props)) return;
  if (!trimmed_is(props, "padding-left", "4px") || !trimmed_is(props, "padding-right", "16px")) return;
  for (std::string_view name : {"padding-left", "padding-right", "padding-top", "padding-bottom"}) set(props, name, "0");
}

void fix_inherited_keywords(PropMap& props, const ComputedStyle& parent) {
  // Each inherited property is resolved on its own, so the map's order will do.
  for (auto it = props.begin(); it != props.end();) {
    const std::string_view v = trim_white_space(it->second);
    const bool inherit = v == "inherit" || v == "unset";
    if ((!inherit && v != "initial") || !inherited_name(it->first)) {
      ++it;
      continue;
    }
    if (inherit) {
      if (auto pv = parent.props.find(it->first); pv != parent.props.end()) {
        it->second = pv->second;
        ++it;
        continue;
      }
    }
    it = props.erase(it);
  }
}

float pixel_or_zero(const PropMap& props, std::string_view name) {
  return pixel_value(prop(props, name)).value_or(0.0f);
}

// A number attribute used when at least 1.
float count_attribute(const core_dom::Document& doc, std::size_t node, std::string_view name, float fallback) {
  auto a = doc.get_attribute(core_dom::NodeId{node}, name);
  if (!a) return fallback;
  auto n = core_css::values::parse_number(trim_white_space(*a));
  return n && *n >= 1.0f ? *n : fallback;
}

void fix_textarea(const core_dom::Document& doc, std::size_t node, PropMap& props, const PropMap* snapshot) {
  static const PropMap EMPTY;
  const PropMap& hints = snapshot ? *snapshot : EMPTY;

  // Border-box sizing: a size the hints gave grows by the padding and border.
  if (auto bs = prop(props, "box-sizing"); bs && core_base::eq_ignore_ascii_case(trim_white_space(*bs), "border-box")) {
    struct Axis {
      std::string_view size, a, b, c, d;
    };
    for (const Axis& ax : {Axis{"width", "padding-left", "padding-right", "border-left-width", "border-right-width"},
                           Axis{"height", "padding-top", "padding-bottom", "border-top-width", "border-bottom-width"}}) {
      const float h = pixel_or_zero(props, ax.a) + pixel_or_zero(props, ax.b) + pixel_or_zero(props, ax.c) +
                      pixel_or_zero(props, ax.d);
      if (!(h > 0.0f)) continue;
      auto w0 = pixel_value(prop(hints, ax.size));
      auto w = pixel_value(prop(props, ax.size));
      if (w0 && w && std::fabs(*w - *w0) < TOLERANCE) set(props, ax.size, px_text(*w + h));
    }
  }

  // Sizes derived from cols and rows follow the font size.
  auto f = pixel_value(prop(props, "font-size"));
  if (!f || !(std::fabs(*f - CONTROL_FONT_PX) > TOLERANCE)) return;
  const float cols = count_attribute(doc, node, "cols", 20.0f);
  const float rows = count_attribute(doc, node, "rows", 2.0f);
  struct Size {
    std::string_view name;
    float old_size, new_size;
  };
  for (const Size& sz : {Size{"width", cols * 8.0f + 16.0f, std::round(0.6f * *f) * cols + 16.0f},
                         Size{"height", rows * 15.0f, rows * std::round(1.125f * *f)}}) {
    auto v = pixel_value(prop(props, sz.name));
    if (!v) continue;
    const float d = *v - sz.old_size;
    bool rescale = std::fabs(d) < TOLERANCE;
    if (!rescale && d > 0.0f && d < 40.0f) {
      auto hv = pixel_value(prop(hints, sz.name));
      rescale = hv && std::fabs(*hv - sz.old_size) < TOLERANCE;
    }
    if (rescale) set(props, sz.name, px_text(sz.new_size + std::max(d, 0.0f)));
  }
}

// A width equal to the default computed for the control font follows a
// different font size.
void fix_input_width(const core_dom::Document& doc, std::size_t node, PropMap& props) {
  auto f = pixel_value(prop(props, "font-size"));
  auto w = pixel_value(prop(props, "width"));
  if (!f || !w) return;
  const float size = count_attribute(doc, node, "size", 20.0f);
  const float expected = CONTROL_FONT_PX * size * 0.528f - 1.0f;
  if (std::fabs(*w - expected) < TOLERANCE && std::fabs(*f - CONTROL_FONT_PX) > TOLERANCE) {
    set(props, "width", px_text(*f * size * 0.528f - 1.0f));
  }
}

void blockify(PropMap& props, const ComputedStyle& parent) {
  auto pd = parent.get("display");
  if (!pd) return;
  const std::string_view p = trim_white_space(*pd);
  if (p != "flex" && p != "grid" && p != "inline-flex" && p != "inline-grid") return;
  auto it = props.find("display");
  if (it == props.end()) {
    set(props, "display", "block");
    return;
  }
  if (trimmed_is(props, "position", "absolute") || trimmed_is(props, "position", "fixed")) return;
  const std::string_view d = trim_white_space(it->second);
  if (d == "inline" || d == "inline-block") it->second = "block";
  else if (d == "inline-table") it->second = "table";
  else if (d == "inline-flex") it->second = "flex";
  else if (d == "inline-grid") it->second = "grid";
}

}  // namespace

std::optional<float> pixel_value(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return values::number_before_unit(trim_white_space(*text), "px");
}

namespace {

bool has_tag(const core_dom::Document& doc, core_dom::NodeId n, std::initializer_list<std::string_view> tags) {
  const auto* el = doc.element(n);
  if (el == nullptr) return false;
  for (std::string_view t : tags) {
    if (el->tag == t) return true;
  }
  return false;
}

// True when an element among `siblings` after `self` has one of `tags`.
bool later_sibling_with(const core_dom::Document& doc, const std::vector<core_dom::NodeId>& siblings,
                        core_dom::NodeId self, std::initializer_list<std::string_view> tags) {
  auto it = std::find(siblings.begin(), siblings.end(), self);
  if (it == siblings.end()) return false;
  for (++it; it != siblings.end(); ++it) {
    if (has_tag(doc, *it, tags)) return true;
  }
  return false;
}

// True when an element among `siblings` before `self` has one of `tags`.
bool earlier_sibling_with(const core_dom::Document& doc, const std::vector<core_dom::NodeId>& siblings,
                          core_dom::NodeId self, std::initializer_list<std::string_view> tags) {
  for (core_dom::NodeId sib : siblings) {
    if (sib == self) return false;
    if (has_tag(doc, sib, tags)) return true;
  }
  return false;
}

// The drawn width of one border side of a style: 0 without a style or with
// none or hidden, the px width otherwise ("medium" and other keywords count 3).
float drawn_border_width(const PropMap& props, std::string_view side) {
  const std::string base = "border-" + std::string(side);
  auto style = prop(props, base + "-style");
  if (!style) return 0.0f;
  const std::string_view st = trim_white_space(*style);
  if (st.empty() || st == "none" || st == "hidden") return 0.0f;
  auto width = prop(props, base + "-width");
  if (!width) return 3.0f;
  const std::string_view w = trim_white_space(*width);
  if (w == "thin") return 1.0f;
  if (w == "thick") return 5.0f;
  return pixel_value(w).value_or(w == "0" ? 0.0f : 3.0f);
}

// A collapsed cell edge takes the row's border on that side when the row's
// is the wider one (width, style and colour).
void take_wider_row_edge(PropMap& props, const ComputedStyle& row, std::string_view side) {
  const float theirs = drawn_border_width(row.props, side);
  if (!(theirs > drawn_border_width(props, side))) return;
  const std::string base = "border-" + std::string(side);
  for (const char* part : {"-width", "-style", "-color"}) {
    if (auto v = row.get(base + part)) {
      set(props, base + part, std::string(*v));
    } else {
      props.erase(base + part);
    }
  }
}

// True when a row follows the cell's row in its table: a later "tr" sibling,
// or a later row group that holds a "tr".
bool row_follows(const core_dom::Document& doc, core_dom::NodeId cell) {
  const auto row = doc.node(cell).parent;
  if (!row || !has_tag(doc, *row, {"tr"})) return false;
  const auto group = doc.node(*row).parent;
  if (!group) return false;
  const auto& rows = doc.node(*group).children;
  if (later_sibling_with(doc, rows, *row, {"tr"})) return true;
  if (!has_tag(doc, *group, {"thead", "tbody", "tfoot"})) return false;
  const auto table = doc.node(*group).parent;
  if (!table) return false;
  const auto& groups = doc.node(*table).children;
  auto it = std::find(groups.begin(), groups.end(), *group);
  if (it == groups.end()) return false;
  for (++it; it != groups.end(); ++it) {
    if (has_tag(doc, *it, {"tr"})) return true;
    if (has_tag(doc, *it, {"thead", "tbody", "tfoot"})) {
      for (core_dom::NodeId r : doc.node(*it).children) {
        if (has_tag(doc, r, {"tr"})) return true;
      }
    }
  }
  return false;
}

// True when a row comes before the cell's row in its table: an earlier "tr"
// sibling, or an earlier row group (or row) that holds a "tr".
bool row_precedes(const core_dom::Document& doc, core_dom::NodeId cell) {
  const auto row = doc.node(cell).parent;
  if (!row || !has_tag(doc, *row, {"tr"})) return false;
  const auto group = doc.node(*row).parent;
  if (!group) return false;
  const auto& rows = doc.node(*group).children;
  if (earlier_sibling_with(doc, rows, *row, {"tr"})) return true;
  if (!has_tag(doc, *group, {"thead", "tbody", "tfoot"})) return false;
  const auto table = doc.node(*group).parent;
  if (!table) return false;
  const auto& groups = doc.node(*table).children;
  for (core_dom::NodeId g : groups) {
    if (g == *group) break;
    if (has_tag(doc, g, {"tr"})) return true;
    if (has_tag(doc, g, {"thead", "tbody", "tfoot"})) {
      for (core_dom::NodeId r : doc.node(g).children) {
        if (has_tag(doc, r, {"tr"})) return true;
      }
    }
  }
  return false;
}

}  // namespace

bool collapses_borders(const ComputedStyle* table_style) {
  if (table_style == nullptr) return false;
  auto bc = table_style->get("border-collapse");
  return bc && trim_white_space(*bc) == "collapse";
}

void fix_collapsed_borders(const core_dom::Document& doc, core_dom::NodeId cell, PropMap& props,
                           const ComputedStyle* table_style, const ComputedStyle* row_style) {
  if (!collapses_borders(table_style)) return;
  // A vertical edge between two cells is drawn once, by the cell after it
  // (its left edge); the table's outer right edge stays with the last cell of
  // a row. A horizontal edge between two rows is drawn by the cell above (its
  // bottom edge, so rows styled with bottom borders keep them), and the cell
  // below adds only what its top border has beyond the bottom border its own
  // rules give a cell: the edge is as wide as the wider of the two where the
  // rows' cells are styled alike (CSS 2.1 section 17.6.2).
  const auto parent = doc.node(cell).parent;
  const bool cell_follows = parent && later_sibling_with(doc, doc.node(*parent).children, cell, {"td", "th"});
  const float own_bottom = drawn_border_width(props, "bottom");
  // A row has no borders of its own here: each of its edges goes to the
  // cells along it where it is wider than theirs (the row's left edge to its
  // first cell, its right edge to its last).
  if (row_style != nullptr) {
    const bool first = parent && !earlier_sibling_with(doc, doc.node(*parent).children, cell, {"td", "th"});
    if (first) take_wider_row_edge(props, *row_style, "left");
    if (!cell_follows) take_wider_row_edge(props, *row_style, "right");
    take_wider_row_edge(props, *row_style, "top");
    if (!row_follows(doc, cell)) take_wider_row_edge(props, *row_style, "bottom");
  }
  if (cell_follows) {
    set(props, "border-right-width", "0");
    set(props, "border-right-style", "none");
  }
  if (row_precedes(doc, cell)) {
    const float rest = drawn_border_width(props, "top") - own_bottom;
    if (rest > 0.0f) {
      if (rest != drawn_border_width(props, "top")) set(props, "border-top-width", px_text(rest));
    } else {
      set(props, "border-top-width", "0");
      set(props, "border-top-style", "none");
    }
  }
}

// The user-agent sheet centres th text only where its parent keeps the
// initial text-align; under a parent (a row, from its table) that sets one,
// the header cell inherits it as any element would.
void fix_header_cell_align(PropMap& props, const ComputedStyle& parent) {
  auto it = props.find("text-align");
  if (it == props.end() || trim_white_space(it->second) != TH_CENTER) return;
  auto inherited = parent.get("text-align");
  const std::string_view p = inherited ? trim_white_space(*inherited) : std::string_view();
  it->second = p.empty() || p == "start" || p == TH_CENTER ? std::string("center") : std::string(p);
}

void apply_fixups(const core_dom::Document& doc, std::size_t node, std::string_view tag, ComputedStyle& style,
                  const ComputedStyle& parent, const PropMap* hint_snapshot, float root_font_size,
                  bool font_size_declared) {
  PropMap& props = style.props;
  fix_font_size(props, parent, root_font_size, font_size_declared);
  fix_line_height(props, root_font_size);
  fix_border_widths(props, root_font_size);
  fix_text_decorations(props);
  const bool is_select = tag == "select";
  if (is_select) fix_select_padding(props);
  fix_inherited_keywords(props, parent);
  fix_header_cell_align(props, parent);
  if (is_select && !appearance_none(props)) set(props, "line-height", "normal");
  if (tag == "textarea") fix_textarea(doc, node, props, hint_snapshot);
  if (tag == "input") fix_input_width(doc, node, props);
  blockify(props, parent);
}

}  // namespace core_css::cascade::detail
