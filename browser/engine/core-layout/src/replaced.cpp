// Replaced elements and form controls: natural sizes, descriptors, generated
// text children and the inline-SVG raster.
#include "core_layout/replaced.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_layout/box_tree.h"
#include "core_layout/canvas.h"
#include "core_layout/generated.h"
#include "core_layout/length.h"
#include "core_layout/svg.h"
#include "core_layout/white_space.h"
#include "text_util.h"
#include "layout_internal.h"

namespace core_layout {

using core_css::cascade::ComputedStyle;
using core_dom::Document;
using core_dom::NodeId;
using detail::parse_f32;
using detail::trim;

// ---------------------------------------------------------------------------
// Inline-SVG hooks
// ---------------------------------------------------------------------------

namespace {

std::optional<SvgViewBox> default_viewbox(const Document& doc, NodeId node) {
  auto vb = svg::viewbox_of(doc, node);
  if (!vb) return std::nullopt;
  return SvgViewBox{vb->min_x, vb->min_y, vb->width, vb->height};
}

// rasterize_with_text takes no variable set, so the variables are published in the thread state
// for the length of the call. They are cleared before the result is checked, so a failed raster
// leaves none behind. The pixels are moved into a shared constant buffer, which copies of the
// image can share.
std::optional<Image> default_rasterize(const Document& doc, NodeId node, std::uint32_t color, float width,
                                       float height, const core_css::cascade::VarSetRef& vars) {
  layout_state().svg_vars = vars;
  auto img = svg::rasterize_with_text(doc, node, color, nullptr, width, height);
  layout_state().svg_vars = nullptr;
  if (!img) return std::nullopt;
  return Image{img->width, img->height,
               std::make_shared<const std::vector<std::uint8_t>>(std::move(img->pixels))};
}

// Null stands for the built-in function, which inline_svg_hooks fills in on reading. The atomics
// let one thread install hooks while another lays out.
std::atomic<decltype(InlineSvgHooks::viewbox)> VIEWBOX_HOOK{nullptr};
std::atomic<decltype(InlineSvgHooks::rasterize)> RASTERIZE_HOOK{nullptr};

}  // namespace

InlineSvgHooks default_inline_svg_hooks() { return InlineSvgHooks{&default_viewbox, &default_rasterize}; }

// A null member puts that hook back to its default, independently of the other one.
void set_inline_svg_hooks(InlineSvgHooks hooks) {
  VIEWBOX_HOOK.store(hooks.viewbox);
  RASTERIZE_HOOK.store(hooks.rasterize);
}

// Neither member of the result is null, so build_svg calls both without a check.
InlineSvgHooks inline_svg_hooks() {
  InlineSvgHooks h{VIEWBOX_HOOK.load(), RASTERIZE_HOOK.load()};
  if (h.viewbox == nullptr) h.viewbox = &default_viewbox;
  if (h.rasterize == nullptr) h.rasterize = &default_rasterize;
  return h;
}

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

namespace {

// The leading mark tells a generated descriptor apart from ordinary text in `replaced`, such as an
// image's alt text.
std::string widget(std::string_view name) {
  std::string s(1, WIDGET_MARK);
  s += name;
  return s;
}

// An attribute read as a number: trimmed, decimal syntax; absent when missing
// or unparsable.
std::optional<float> attr_number(const Document& doc, NodeId node, std::string_view name) {
  auto v = doc.get_attribute(node, name);
  if (!v) return std::nullopt;
  return parse_f32(trim(*v));
}

// An attribute read as a size: trimmed, a trailing "px" removed, then a number.
std::optional<float> attr_px(const Document& doc, NodeId node, std::string_view name) {
  auto v = doc.get_attribute(node, name);
  if (!v) return std::nullopt;
  std::string_view t = trim(*v);
  // The suffix test is case-sensitive: " 120px " gives 120, while "120PX" keeps its letters when
  // it reaches parse_f32.
  if (t.ends_with("px")) t.remove_suffix(2);
  return parse_f32(t);
}

// Treats a null style like a missing property, so callers need no null check of their own.
std::optional<std::string_view> style_get(const ComputedStyle* style, std::string_view name) {
  if (style == nullptr) return std::nullopt;
  return style->get(name);
}

std::optional<float> style_len(const ComputedStyle* style, std::string_view name, float font_size) {
  auto v = style_get(style, name);
  if (!v) return std::nullopt;
  return parse_len(*v, font_size);
}

// NaN fails both comparisons and is returned unchanged; fraction4 then writes it as "NaN".
float clamp01(float v) {
  if (v < 0.0f) return 0.0f;
  if (v > 1.0f) return 1.0f;
  return v;
}

// The control size of a property: its length against the style's font size
// when positive, else 13.
float control_size(const ComputedStyle* style, std::string_view name) {
  if (style == nullptr) return 13.0f;
  // The font size is resolved first because the property may be relative to it: with a font size
  // of 20px, a width of 1em gives 20. A width of 0 or less gives 13.
  float font = style_len(style, "font-size", 16.0f).value_or(16.0f);
  auto v = style_len(style, name, font);
  return (v && *v > 0.0f) ? *v : 13.0f;
}

// `node` is the key the text is filed under, which need not be the index of a real node:
// build_input passes a placeholder key here.
LayoutBox text_child(std::uint64_t node, std::string text) {
  LayoutBox t(BoxType::Inline);
  t.node = node;
  t.text = std::move(text);
  return t;
}

}  // namespace

// Only px values are read: "12px" gives 12, while a value in another unit falls back to 16.
float control_font_size(const ComputedStyle* style) {
  auto v = style_get(style, "font-size");
  if (!v) return 16.0f;
  std::string_view t = trim(*v);
  return core_css::values::number_then_unit(t, "px").value_or(16.0f);
}

// Four fixed decimals, so one third becomes "0.3333". NaN and infinities are spelled out by hand
// because printf's text for them varies between platforms. The largest float needs 45 characters
// in this format, so the buffer is large enough.
std::string fraction4(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", static_cast<double>(value));
  return buf;
}

// These are the tags build_replaced has a branch for; a tag added to one of the two belongs in the
// other as well.
bool is_replaced_tag(std::string_view tag) {
  return tag == "img" || tag == "svg" || tag == "video" || tag == "audio" || tag == "canvas" || tag == "iframe" ||
         tag == "meter" || tag == "progress" || tag == "select" || tag == "input" || tag == "textarea";
}

// ---------------------------------------------------------------------------
// img
// ---------------------------------------------------------------------------

namespace {

// Sizes are layered: the width and height attributes override the decoded image, and the style
// overrides both. Only when none of them exists does the alt text decide the size.
void build_img(const Document& doc, NodeId node, const ComputedStyle* style, LayoutBox& box) {
  const float f = control_font_size(style);
  std::optional<std::pair<float, float>> decoded;
  const IntrinsicSizes& sizes = intrinsic_sizes();
  if (auto it = sizes.find(node.index); it != sizes.end()) decoded = it->second;
  auto aw = attr_px(doc, node, "width");
  auto ah = attr_px(doc, node, "height");
  auto sw = style_len(style, "width", f);
  auto sh = style_len(style, "height", f);
  auto alt = doc.get_attribute(node, "alt");
  if (aw || ah || sw || sh || decoded) {
    // Each side falls back on its own, so a lone width attribute of 300 without a decoded image
    // gives 300 by 100.
    float w = aw ? *aw : decoded ? decoded->first : 150.0f;
    float h = ah ? *ah : decoded ? decoded->second : 100.0f;
    std::pair<float, float> natural{w, h};
    if (sw && sh) {
      natural = {*sw, *sh};
    } else if (sw) {
      // One styled side scales the other to keep the ratio: 400 by 200 with a styled width of 100
      // becomes 100 by 50. A zero base side would mean dividing by zero, so the unscaled pair is
      // kept in that case.
      if (w > 0.0f) natural = {*sw, h * *sw / w};
    } else if (sh) {
      if (h > 0.0f) natural = {w * *sh / h, *sh};
    }
    box.natural_size = natural;
  } else if (!alt) {
    // A missing alt and an empty alt differ: without the attribute the image still takes up a
    // small square, while an empty or blank alt collapses it to nothing.
    box.natural_size = std::pair<float, float>{16.0f, 16.0f};
  } else {
    std::string_view text = trim(*alt);
    if (text.empty()) {
      box.natural_size = std::pair<float, float>{0.0f, 0.0f};
    } else {
      bool mono = false;
      // A substring search in lower case, so "monospace" matches wherever it stands in the family
      // list.
      if (auto ff = style_get(style, "font-family")) mono = core_base::to_ascii_lower(*ff).find("mono") != std::string::npos;
      float width = ApproxMeasurer().text_width(text, false, mono ? FontFamily::mono() : FontFamily::sans(), f);
      // Without a usable line height, a 16 px font gives a height of 19.2.
      float height = style_len(style, "line-height", f).value_or(1.2f * f);
      box.natural_size = std::pair<float, float>{width, height};
    }
  }
  if (alt) box.replaced = std::string(*alt);
  // Depends on the decoded size alone, so an image sized by attributes or style still counts as
  // broken until it has been decoded.
  box.broken_image = !decoded.has_value();
}

// ---------------------------------------------------------------------------
// Inline svg
// ---------------------------------------------------------------------------

std::optional<float> svg_side(const Document& doc, NodeId node, const ComputedStyle* style, std::string_view name) {
  // A style value that is not a length, such as "auto", does not end the search; the attribute is
  // tried next. The attribute may be a length or a bare number such as "24". Relative units use a
  // fixed 16 px base here, not the element's font size.
  if (auto s = style_get(style, name)) {
    if (auto v = parse_len(trim(*s), 16.0f)) return v;
  }
  if (auto a = doc.get_attribute(node, name)) {
    std::string_view t = trim(*a);
    if (auto v = parse_len(t, 16.0f)) return v;
    return parse_f32(t);
  }
  return std::nullopt;
}

void build_svg(const Document& doc, NodeId node, const ComputedStyle* style, LayoutBox& box) {
  InlineSvgHooks hooks = inline_svg_hooks();
  auto vb = hooks.viewbox(doc, node);
  auto sw = svg_side(doc, node, style, "width");
  auto sh = svg_side(doc, node, style, "height");
  float w = 0.0f;
  float h = 0.0f;
  bool defaulted = false;
  // One given side and a viewBox fix the other through the aspect ratio: a 24 by 12 viewBox with
  // width 48 has r = 2 and so a height of 24.
  if (sw && !sh && vb) {
    float r = vb->width / vb->height;
    w = *sw;
    h = *sw / r;
  } else if (sh && !sw && vb) {
    float r = vb->width / vb->height;
    w = r * *sh;
    h = *sh;
  } else if (vb) {
    w = sw.value_or(vb->width);
    h = sh.value_or(vb->height);
    defaulted = !sw || !sh;
  } else {
    w = sw.value_or(300.0f);
    h = sh.value_or(150.0f);
    defaulted = !sw || !sh;
  }
  // Keeps both sides at 1 px or more. fmax returns its other operand for NaN, so the 0/0 ratio of
  // an empty viewBox also ends up as 1.
  w = std::fmax(w, 1.0f);
  h = std::fmax(h, 1.0f);
  box.natural_size = std::pair<float, float>{w, h};
  float rw = w;
  float rh = h;
  float larger = std::fmax(w, h);
  // A defaulted size is rastered larger than it is laid out: 24 by 12 is drawn at 512 by 256,
  // while natural_size stays 24 by 12. Sizes that were given, or that already reach 512, are drawn
  // as they are.
  if (defaulted && larger < 512.0f) {
    rw = w * 512.0f / larger;
    rh = h * 512.0f / larger;
  }
  std::uint32_t color = 0xFF000000u;
  // A missing or unparsable colour leaves the default set above in place.
  if (auto c = style_get(style, "color")) {
    if (auto parsed = core_css::values::parse_canvas_color(*c)) color = *parsed;
  }
  core_css::cascade::VarSetRef vars = style != nullptr ? style->vars : nullptr;
  // When no raster comes back the box has no image but keeps its natural size and its "svg"
  // descriptor, so the layout is unaffected.
  if (auto img = hooks.rasterize(doc, node, color, rw, rh, vars)) box.image = std::move(*img);
  box.replaced = "svg";
}

// ---------------------------------------------------------------------------
// video, audio, canvas, iframe
// ---------------------------------------------------------------------------

void build_media(const Document& doc, NodeId node, std::string_view tag, LayoutBox& box) {
  // Audio ignores the width and height attributes and the style.
  if (tag == "audio") {
    box.natural_size = std::pair<float, float>{300.0f, 40.0f};
    box.replaced = "audio";
    return;
  }
  box.natural_size =
      std::pair<float, float>{attr_px(doc, node, "width").value_or(300.0f), attr_px(doc, node, "height").value_or(150.0f)};
  if (tag == "video") box.replaced = "video";
  // A canvas, or an iframe without a title, leaves `replaced` as it was.
  if (tag == "iframe") {
    if (auto title = doc.get_attribute(node, "title")) box.replaced = std::string(*title);
  }
}

// ---------------------------------------------------------------------------
// meter, progress
// ---------------------------------------------------------------------------

void build_meter(const Document& doc, NodeId node, const ComputedStyle* style, LayoutBox& box) {
  // Drops infinite and NaN bounds in favour of the defaults, because the fraction is worked out
  // from the distance between them.
  auto finite = [](std::optional<float> v) { return v && std::isfinite(*v) ? v : std::nullopt; };
  float min = finite(attr_number(doc, node, "min")).value_or(0.0f);
  float max = finite(attr_number(doc, node, "max")).value_or(1.0f);
  float value = attr_number(doc, node, "value").value_or(0.0f);
  // The order matters: the maximum is raised to the minimum before the value is clamped. With min
  // = 10 and max = 5 both become 10, the value becomes 10, and the fraction is 0 because the range
  // is empty.
  if (max < min) max = min;
  if (value < min) value = min;
  if (value > max) value = max;
  // Without these attributes low and high are the ends of the range and the optimum is its middle,
  // so the clamped value lands in the 'g' case.
  float low = attr_number(doc, node, "low").value_or(min);
  float high = attr_number(doc, node, "high").value_or(max);
  float optimum = attr_number(doc, node, "optimum").value_or((min + max) / 2.0f);
  float fraction = max > min ? clamp01((value - min) / (max - min)) : 0.0f;
  // The optimum decides which part of the range is good. With low = 30, high = 70 and optimum =
  // 90, a value of 80 gives 'g', 50 gives 'y' and 20 gives 'r'. With the optimum between low and
  // high, 'r' does not occur.
  char cls = 'y';
  if (optimum < low) {
    cls = value < low ? 'g' : value > high ? 'r' : 'y';
  } else if (optimum > high) {
    cls = value > high ? 'g' : value < low ? 'r' : 'y';
  } else {
    cls = (low <= value && value <= high) ? 'g' : 'y';
  }
  float f = control_font_size(style);
  box.natural_size = std::pair<float, float>{5.0f * f, f};
  // A value at three quarters in the good part yields "mtrg0.7500" after the mark; whoever reads
  // it relies on this order and on the single class letter.
  box.replaced = widget("mtr") + cls + fraction4(fraction);
}

void build_progress(const Document& doc, NodeId node, const ComputedStyle* style, LayoutBox& box) {
  float max = attr_number(doc, node, "max").value_or(1.0f);
  // -1 stands for progress without a known amount: no value attribute, or a maximum that is not
  // positive. It lies outside the 0 to 1 range of real fractions and is written as "-1.0000".
  float fraction = -1.0f;
  if (doc.get_attribute(node, "value") && max > 0.0f) {
    // An attribute that is present but unparsable counts as 0, not as unknown. A value of 30 with
    // max = 120 gives 0.2500.
    float value = attr_number(doc, node, "value").value_or(0.0f);
    fraction = clamp01(value / max);
  }
  float f = control_font_size(style);
  box.natural_size = std::pair<float, float>{10.0f * f, f};
  box.replaced = widget("prg") + fraction4(fraction);
}

// ---------------------------------------------------------------------------
// input, textarea
// ---------------------------------------------------------------------------

bool is_hex6_colour(std::string_view v) {
  // Exactly "#" and six digits; the short form "#abc" is rejected and build_input then uses its
  // default colour.
  if (v.size() != 7 || v[0] != '#') return false;
  for (std::size_t i = 1; i < 7; ++i) {
    if (!core_base::is_ascii_hex_digit(v[i])) return false;
  }
  return true;
}

// Serves input and textarea. The text is the first of these that exists: the formatted date, the
// value, the placeholder, a default button label. The type then decides whether that text becomes
// a child and which descriptor and natural size the box gets.
void build_input(const Document& doc, NodeId node, const ComputedStyle* style, StyleMapRef styles,
                 LayoutBox& box) {
  std::string type = core_base::to_ascii_lower(doc.get_attribute(node, "type").value_or("text"));
  std::optional<std::string_view> value = doc.get_attribute(node, "value");
  // A blank value counts as missing, so the placeholder can show. This affects only the local
  // copy; the colour and range branches read the attribute again.
  if (value && trim(*value).empty()) value.reset();

  std::optional<std::string> shown = format_date_input(type, value.value_or(""));
  if (!shown && value) {
    if (type == "password") {
      std::string masked;
      std::size_t pos = 0;
      // Each decode moves `pos` past one code point, which also ends the loop. The mask therefore
      // has one bullet per character, not per byte: a two-byte letter gives one.
      while (pos < value->size()) {
        core_base::decode_utf8_at(*value, pos);
        masked += "\u2022";
      }
      shown = std::move(masked);
    } else {
      shown = std::string(*value);
    }
  }
  if (!shown) {
    // An empty placeholder still counts as text here and keeps the default button labels below
    // from being used.
    if (auto placeholder = doc.get_attribute(node, "placeholder")) shown = std::string(*placeholder);
  }
  if (!shown && type == "reset") shown = "Reset";
  if (!shown && type == "submit") shown = "Submit";
  if (shown && type != "radio" && type != "range" && type != "hidden" && type != "checkbox") {
    std::uint64_t key = node.index;
    // The placeholder key is used only when there is no value and the style map has an entry for
    // it; otherwise the text stays under the element's own index. Reset and submit buttons always
    // use the latter.
    if (!value && type != "reset" && type != "submit" && styles.contains(node.index + PSEUDO_PLACEHOLDER)) {
      key = node.index + PSEUDO_PLACEHOLDER;
    }
    box.children.push_back(text_child(key, collapse_ws(*shown)));
  }

  auto appearance = style_get(style, "appearance");
  // The prefixed property is consulted only when the standard one is absent, so an explicit
  // standard value wins.
  if (!appearance) appearance = style_get(style, "-webkit-appearance");
  bool appearance_none = appearance && core_base::eq_ignore_ascii_case(trim(*appearance), "none");

  if (type == "file") {
    box.natural_size = std::pair<float, float>{253.0f, 21.0f};
    box.replaced = widget("fil");
  } else if (type == "color") {
    std::string_view v = trim(doc.get_attribute(node, "value").value_or(""));
    box.natural_size = std::pair<float, float>{50.0f, 27.0f};
    // A colour that is not in the six-digit form is replaced, so the descriptor always carries a
    // full "#" value.
    box.replaced = widget("col") + std::string(is_hex6_colour(v) ? v : "#000000");
  } else if (type == "range") {
    float min = attr_number(doc, node, "min").value_or(0.0f);
    float max = attr_number(doc, node, "max").value_or(100.0f);
    float v = attr_number(doc, node, "value").value_or(50.0f);
    // Min 50, max 100 and value 75 give 0.5000. An empty or reversed range gives 0 and avoids the
    // division.
    float fraction = max > min ? clamp01((v - min) / (max - min)) : 0.0f;
    box.natural_size = std::pair<float, float>{129.0f, 16.0f};
    box.replaced = widget("rng") + fraction4(fraction);
  } else if (type == "radio" || type == "checkbox") {
    // With an appearance of none, the box gets neither a natural size nor a descriptor.
    if (!appearance_none) {
      box.natural_size = std::pair<float, float>{control_size(style, "width"), control_size(style, "height")};
      // The letters have fixed places: kind, checked state, then an optional 'd' for disabled. A
      // checked and disabled checkbox gives "ctlc1d" after the mark.
      std::string d = widget("ctl");
      d += type == "radio" ? 'r' : 'c';
      d += doc.get_attribute(node, "checked") ? '1' : '0';
      if (doc.get_attribute(node, "disabled")) d += 'd';
      box.replaced = std::move(d);
    }
  } else if (type == "date" || type == "week" || type == "month" || type == "datetime-local") {
    // The date and time types add only a descriptor and leave natural_size alone.
    box.replaced = widget("cal");
  } else if (type == "time") {
    box.replaced = widget("clk");
  }
}

// ---------------------------------------------------------------------------
// select
// ---------------------------------------------------------------------------

struct SelectEntry {
  std::string label;
  bool selected = false;
  // Set for an optgroup label only; the rows of options leave it empty.
  std::optional<std::uint64_t> node;
};

// Accepts digits with an optional leading plus: "+5" gives 5, while "5px" and an empty string give
// nothing. "0" is a valid result, so callers have to deal with it.
std::optional<std::uint64_t> parse_size_attr(std::string_view v) {
  v = trim(v);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : v) {
    if (!core_base::is_ascii_digit(c)) return std::nullopt;
    // Tested before multiplying, so that n * 10 + 9 still fits. Numbers too large are rejected
    // instead of wrapping around.
    if (n > (UINT64_MAX - 9) / 10) return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

void build_select(const Document& doc, NodeId node, const ComputedStyle* style, LayoutBox& box) {
  std::vector<SelectEntry> entries;
  std::vector<NodeId> options;  // in walk order, for the drop-down
  // Depth-first walk of the select's descendants; `in_group` counts optgroups
  // on the path.
  struct Step {
    NodeId node;
    std::size_t next = 0;
    // A flag that child steps inherit, so an option inside nested groups is indented only once.
    bool in_group = false;
  };
  std::vector<Step> stack{Step{node, 0, false}};
  while (!stack.empty()) {
    Step& s = stack.back();
    const auto& kids = doc.node(s.node).children;
    if (s.next >= kids.size()) {
      stack.pop_back();
      continue;
    }
    NodeId c = kids[s.next++];
    // Copied out because `s` refers into `stack`, and the push_back calls below may reallocate it.
    // `next` has been advanced already, so the walk resumes at the following sibling.
    bool in_group = s.in_group;
    const auto* el = doc.element(c);
    if (el == nullptr) continue;
    if (el->tag == "option") {
      SelectEntry e;
      // Indents grouped options with no-break spaces, added outside collapse_ws so that they are
      // not part of the text it works on.
      if (in_group) e.label = "\u00A0\u00A0\u00A0";
      e.label += collapse_ws(collect_text(doc, c));
      e.selected = doc.get_attribute(c, "selected").has_value();
      entries.push_back(std::move(e));
      options.push_back(c);
      stack.push_back(Step{c, 0, in_group});
    } else if (el->tag == "optgroup") {
      // A group without a label adds no row, but its options are still walked and indented.
      if (auto label = doc.get_attribute(c, "label")) {
        entries.push_back(SelectEntry{collapse_ws(*label), false, c.index});
      }
      stack.push_back(Step{c, 0, true});
    } else {
      stack.push_back(Step{c, 0, in_group});
    }
  }

  bool multiple = doc.get_attribute(node, "multiple").has_value();
  std::optional<std::uint64_t> rows;
  if (auto size = doc.get_attribute(node, "size")) {
    auto n = parse_size_attr(*size);
    // With `multiple`, an unparsable size means 4 rows. Without it only a size above 1 makes a
    // list box, so size 1 or 0 stays a drop-down.
    if (multiple) {
      rows = n.value_or(4);
    } else if (n && *n > 1) {
      rows = *n;
    }
  } else if (multiple) {
    rows = 4;
  }
  if (rows && !entries.empty()) {
    box.replaced = widget("listbox");
    const float f = control_font_size(style);
    // At least one row and no more than there are entries: size 4 gives 4 rows for ten entries and
    // 2 for two. Entries past the count get no box.
    std::uint64_t count = std::min<std::uint64_t>(std::max<std::uint64_t>(*rows, 1), entries.size());
    for (std::uint64_t i = 0; i < count; ++i) {
      SelectEntry& e = entries[i];
      LayoutBox row(BoxType::Block);
      if (e.selected) row.replaced = widget("selrow");
      LayoutBox t(BoxType::Inline);
      t.text = std::move(e.label);
      t.font_size = f;
      t.node = e.node;
      row.children.push_back(std::move(t));
      box.children.push_back(std::move(row));
    }
    return;
  }
  // A select without options gets no text child; group labels alone do not count.
  if (options.empty()) return;
  // The first option is shown unless one has the selected attribute, and the first of those in
  // walk order wins.
  NodeId shown = options.front();
  for (NodeId o : options) {
    if (doc.get_attribute(o, "selected")) {
      shown = o;
      break;
    }
  }
  // Filed under the select's own index, not the option's. The text is collected afresh, so it
  // lacks the indent of grouped options.
  box.children.push_back(text_child(node.index, collapse_ws(collect_text(doc, shown))));
}

}  // namespace

ReplacedOutcome build_replaced(const Document& doc, NodeId node, std::string_view tag, const ComputedStyle* style,
                               StyleMapRef styles, LayoutBox& box) {
  if (tag == "img") {
    build_img(doc, node, style, box);
    return ReplacedOutcome::Continue;
  }
  if (tag == "svg") {
    build_svg(doc, node, style, box);
    return ReplacedOutcome::Complete;
  }
  if (tag == "video" || tag == "audio" || tag == "canvas" || tag == "iframe") {
    build_media(doc, node, tag, box);
    return ReplacedOutcome::Complete;
  }
  if (tag == "meter") {
    build_meter(doc, node, style, box);
    return ReplacedOutcome::Complete;
  }
  if (tag == "progress") {
    build_progress(doc, node, style, box);
    return ReplacedOutcome::Complete;
  }
  if (tag == "select") {
    build_select(doc, node, style, box);
    return ReplacedOutcome::Complete;
  }
  if (tag == "input") {
    // Checked before build_input so that a hidden input leaves the box untouched. The case is
    // ignored, so "HIDDEN" counts too.
    if (core_base::eq_ignore_ascii_case(doc.get_attribute(node, "type").value_or(""), "hidden")) {
      return ReplacedOutcome::NoBox;
    }
    build_input(doc, node, style, styles, box);
    return ReplacedOutcome::Continue;
  }
  if (tag == "textarea") {
    // Without a type attribute build_input treats a textarea as type "text", so it goes through
    // the same value and placeholder steps.
    build_input(doc, node, style, styles, box);
    return ReplacedOutcome::Continue;
  }
  return ReplacedOutcome::Continue;
}

}  // namespace core_layout
