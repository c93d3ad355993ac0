// Presentational hints, in a fixed order; "set" rows replace earlier values,
// "only if absent" rows keep any value already present (inherited included).
#include "core_css/hints.h"

#include <algorithm>

#include "computed_style_text.h"
#include "core_base/float_text.h"
#include "core_base/text.h"
#include "core_css/stylesheet.h"

namespace core_css::cascade {

namespace {

using core_dom::Document;
using core_dom::NodeId;

std::string px(float v) {
  std::string s = core_base::float_text(v);
  s += "px";
  return s;
}

void set(PropMap& props, std::string_view name, std::string value) {
  props.insert_or_assign(std::string(name), std::move(value));
}

void set_if_absent(PropMap& props, std::string_view name, std::string value) {
  if (props.find(name) == props.end()) props.emplace(std::string(name), std::move(value));
}

std::optional<float> number(std::string_view s) { return core_css::values::parse_number(text::trim(s)); }

// A pixel length "<number>px" (the number trimmed).
std::optional<float> pixel_value(std::string_view s) {
  return values::number_before_unit(text::trim(s), "px");
}

bool is_center(std::optional<std::string_view> align) {
  return align && core_base::eq_ignore_ascii_case(text::trim(*align), "center");
}

// Digits and dots with an optional final "%" (at least one character before it).
bool is_dimension_number(std::string_view v) {
  // Only one '%' is removed, so "50%" passes, while "-5" and "100px" fail on their other
  // characters.
  if (v.ends_with('%')) v.remove_suffix(1);
  if (v.empty()) return false;
  return std::all_of(v.begin(), v.end(), [](char c) { return core_base::is_ascii_digit(c) || c == '.'; });
}

// Turns a font size attribute into one of seven pixel sizes. A signed value is relative to 3: "+2"
// gives 5 and so "24px", while "-4" gives -1, which is raised to 1 and so "10px".
std::optional<std::string> font_size_for(std::string_view value) {
  std::string_view t = text::trim(value);
  if (t.empty()) return std::nullopt;
  int sign = 0;
  if (t[0] == '+' || t[0] == '-') {
    sign = t[0] == '+' ? 1 : -1;
    t = text::trim(t.substr(1));
  }
  // Rejects a sign with nothing after it and a doubled sign such as "+-2", which parsing the
  // remainder could otherwise accept as a number.
  if (t.empty() || t[0] == '+' || t[0] == '-') return std::nullopt;
  auto n = text::parse_i64(t);
  if (!n) return std::nullopt;
  // Bounding the number first keeps the addition or subtraction below from overflowing on huge
  // input.
  std::int64_t v = std::clamp<std::int64_t>(*n, -100, 100);
  std::int64_t size = sign == 0 ? v : sign > 0 ? 3 + v : 3 - v;
  // Keeps the index into SIZES within 0 to 6.
  size = std::clamp<std::int64_t>(size, 1, 7);
  static constexpr const char* SIZES[] = {"10px", "13px", "16px", "18px", "24px", "32px", "48px"};
  return std::string(SIZES[size - 1]);
}

// Starts at the parent and stops at the first table found, so a cell in a nested table takes its
// hints from the inner one. Ancestors that are not elements are passed over.
std::optional<NodeId> nearest_table(const Document& doc, NodeId cell) {
  std::optional<NodeId> cur = doc.node(cell).parent;
  while (cur) {
    const auto* el = doc.element(*cur);
    if (el != nullptr && el->tag == "table") return cur;
    cur = doc.node(*cur).parent;
  }
  return std::nullopt;
}

// An input without a type attribute counts as text. Any type not listed here leaves props
// untouched.
void input_width(const Document& doc, NodeId node, PropMap& props) {
  auto type = doc.get_attribute(node, "type");
  if (type) {
    std::string t = text::lower(text::trim(*type));
    if (t != "text" && t != "search" && t != "email" && t != "url" && t != "tel" &&
        t != "password" && t != "number")
      return;
  }
  float s = 20.0f;
  if (auto size = doc.get_attribute(node, "size")) {
    // A size that is unparsable or below 1 keeps the default of 20 characters.
    if (auto n = number(*size); n && *n >= 1.0f) s = *n;
  }
  float f = 13.3333f;
  auto style = doc.get_attribute(node, "style");
  // The font size in props counts only if the element's own style attribute mentions font-size and
  // the stored value is in px. Otherwise 13.3333 stays in use.
  if (style && text::contains(text::lower(*style), "font-size")) {
    auto it = props.find(std::string_view("font-size"));
    if (it != props.end()) {
      if (auto p = pixel_value(it->second)) f = *p;
    }
  }
  // With the defaults this is 13.3333 * 20 * 0.528 + 5, about 145.8px. A width already in props
  // wins.
  set_if_absent(props, "width", px(f * s * 0.528f + 5.0f));
}

// The name serves as both the attribute to read and the property to write. Unlike the
// replaced-element step, this overwrites an existing value; "50%" is kept as it is, and "100" and
// "100px" both give "100px".
void table_dimension(const Document& doc, NodeId node, PropMap& props, const char* name) {
  auto v = doc.get_attribute(node, name);
  if (!v) return;
  std::string_view t = text::trim(*v);
  if (t.empty()) return;
  if (t.ends_with('%')) {
    set(props, name, std::string(t));
    return;
  }
  while (t.ends_with("px")) t.remove_suffix(2);
  set(props, name, std::string(t) + "px");
}

}  // namespace

// Adds the '#' that bare hex colours lack: "ff0000" becomes "#ff0000". Other text, such as "red"
// or a value already starting with '#', is only trimmed.
std::string normalize_html_color(std::string_view value) {
  std::string_view t = text::trim(value);
  if (t.size() >= 3 && t.size() <= 6 && t[0] != '#' &&
      std::all_of(t.begin(), t.end(), [](char c) { return core_base::is_ascii_hex_digit(c); }))
    return "#" + std::string(t);
  return std::string(t);
}

// Writes width, style and colour for all four sides as longhands, replacing whatever props held
// for them.
void set_uniform_border(PropMap& props, float width_px) {
  std::string w = px(width_px);
  for (const char* side : {"top", "right", "bottom", "left"}) {
    std::string base = std::string("border-") + side;
    props.insert_or_assign(base + "-width", w);
    props.insert_or_assign(base + "-style", "solid");
    props.insert_or_assign(base + "-color", "#808080");
  }
}

// Step order is part of the result: a later "set" overrides an earlier hint, as when step 13
// replaces the text-align from step 6.
void apply_presentational_hints(const Document& doc, NodeId node, std::string_view tag,
                                PropMap& props) {
  // 1. Text-like inputs: width from the size attribute.
  if (tag == "input") input_width(doc, node, props);

  // 2. Replaced elements: width and height attributes.
  if (tag == "img" || tag == "video" || tag == "embed" || tag == "canvas" || tag == "object" ||
      tag == "iframe") {
    for (const char* name : {"width", "height"}) {
      auto v = doc.get_attribute(node, name);
      if (!v) continue;
      std::string_view t = text::trim(*v);
      // A value with a unit or sign is ignored here, so width="300" gives "300px" but
      // width="300px" gives no hint.
      if (!is_dimension_number(t)) continue;
      set_if_absent(props, name, t.ends_with('%') ? std::string(t) : std::string(t) + "px");
    }
  }

  // 3. Text areas: cols and rows.
  if (tag == "textarea") {
    // The defaults match the formulas below for 20 columns (8 * 20 + 16) and 2 rows (15 * 2). With
    // cols="40" the width is 336px.
    float width = 176.0f;
    float height = 30.0f;
    if (auto c = doc.get_attribute(node, "cols")) {
      if (auto n = number(*c); n && *n >= 1.0f) width = 8.0f * *n + 16.0f;
    }
    if (auto r = doc.get_attribute(node, "rows")) {
      if (auto n = number(*r); n && *n >= 1.0f) height = 15.0f * *n;
    }
    set_if_absent(props, "width", px(width));
    set_if_absent(props, "height", px(height));
  }

  // 4. bgcolor.
  if (auto bg = doc.get_attribute(node, "bgcolor"); bg && !bg->empty())
    set(props, "background-color", normalize_html_color(*bg));

  // 5. <center>.
  if (tag == "center") set_if_absent(props, "text-align", "center");

  // 6. align="center" in any case.
  auto align = doc.get_attribute(node, "align");
  if (is_center(align)) {
    // A table is centred as a box through its side margins; other elements centre their content
    // instead.
    if (tag == "table") {
      set_if_absent(props, "margin-left", "auto");
      set_if_absent(props, "margin-right", "auto");
    } else {
      set_if_absent(props, "text-align", "center");
    }
  }

  // 7. Children of a centring parent.
  if (auto parent = doc.node(node).parent) {
    // Only the direct parent is examined, and it may be a node that is not an element, hence the
    // null check.
    const auto* pel = doc.element(*parent);
    if (pel != nullptr && (pel->tag == "center" || is_center(doc.get_attribute(*parent, "align")))) {
      set_if_absent(props, "margin-left", "auto");
      set_if_absent(props, "margin-right", "auto");
    }
  }

  // 8. <ol type>.
  if (tag == "ol") {
    // The comparison is case-sensitive because "a" and "A" mean different styles. A missing or
    // unknown type still sets decimal, which replaces an inherited list style.
    std::string_view kind = "decimal";
    if (auto t = doc.get_attribute(node, "type")) {
      std::string_view v = text::trim(*t);
      if (v == "A") kind = "upper-alpha";
      else if (v == "a") kind = "lower-alpha";
      else if (v == "I") kind = "upper-roman";
      else if (v == "i") kind = "lower-roman";
    }
    set(props, "list-style-type", std::string(kind));
  }

  // 9. <body text>.
  if (tag == "body") {
    if (auto c = doc.get_attribute(node, "text"); c && !c->empty())
      set(props, "color", normalize_html_color(*c));
  }

  // 10-12. <font color size face>.
  if (tag == "font") {
    if (auto c = doc.get_attribute(node, "color"); c && !c->empty())
      set(props, "color", normalize_html_color(*c));
    if (auto s = doc.get_attribute(node, "size"); s && !s->empty()) {
      // A size that cannot be read leaves the current font-size alone.
      if (auto size = font_size_for(*s)) set(props, "font-size", std::move(*size));
    }
    if (auto f = doc.get_attribute(node, "face"); f && !text::trim(*f).empty())
      set(props, "font-family", std::string(*f));
  }

  // 13. align = left / right / center, exactly.
  if (align) {
    std::string_view a = text::trim(*align);
    if (a == "left" || a == "right" || a == "center") {
      // This leaves the whole function, not just the step. None of the steps below applies to img,
      // so a new one that does must go above this point.
      if (tag == "img") return;
      set(props, "text-align", std::string(a));
    }
  }

  // 14. <table border>.
  if (tag == "table") {
    if (auto b = doc.get_attribute(node, "border")) {
      // A missing, zero or unparsable border adds nothing.
      if (auto n = number(*b); n && *n > 0.0f) set_uniform_border(props, *n);
    }
  }

  // <table cellspacing>: the spacing between cells.
  if (tag == "table") {
    if (auto cs = doc.get_attribute(node, "cellspacing")) {
      // Zero is accepted here, unlike for border, because it asks for cells without a gap.
      if (auto n = number(*cs); n && *n >= 0.0f) set(props, "border-spacing", px(*n));
    }
  }

  // <br clear>: left, right, and all or both.
  if (tag == "br") {
    if (auto c = doc.get_attribute(node, "clear")) {
      // Lower-casing makes the match case-insensitive; "all" is written as "both", and other
      // values are ignored.
      const std::string v = core_base::to_ascii_lower(text::trim(*c));
      if (v == "left" || v == "right") set(props, "clear", v);
      else if (v == "all" || v == "both") set(props, "clear", "both");
    }
  }

  // 15. Cells: border and padding from the nearest table.
  if (tag == "td" || tag == "th") {
    if (auto table = nearest_table(doc, node)) {
      if (auto b = doc.get_attribute(*table, "border")) {
        // The table's border only switches cell borders on; their width stays 1px. With border="5"
        // the table gets 5px and each cell 1px.
        if (auto n = number(*b); n && *n > 0.0f) set_uniform_border(props, 1.0f);
      }
      // Without cellpadding a cell keeps 1px on every side, bordered or
      // not (as browsers draw <table border=1>).
      float pad = 1.0f;
      if (auto cp = doc.get_attribute(*table, "cellpadding")) {
        // cellpadding="0" parses as a number and so removes the default 1px.
        if (auto n = number(*cp)) pad = *n;
      }
      std::string p = px(pad);
      for (const char* side : {"padding-top", "padding-right", "padding-bottom", "padding-left"})
        set(props, side, p);
    }
  }

  // 16. Table parts and canvas: width and height.
  if (tag == "table" || tag == "td" || tag == "th" || tag == "tr" || tag == "col" ||
      tag == "colgroup" || tag == "canvas") {
    // For canvas this replaces the value that step 2 added only if absent, so the attribute wins
    // here even over an existing width.
    table_dimension(doc, node, props, "width");
    table_dimension(doc, node, props, "height");
  }
}

}  // namespace core_css::cascade
