// @supports conditions, decided by rule: declarations are supported unless
// their property is on a short unsupported list, their value is empty, or the
// property has a closed keyword list without the value.
#include <array>
#include <span>

#include "core_base/utf8.h"
#include "core_css/stylesheet.h"
#include "stylesheet_internal.h"

namespace core_css {

using detail::DepthGuard;
using detail::trim;

namespace {

constexpr std::array<std::string_view, 7> UNSUPPORTED = {
    "anchor-name",     "offset-path",        "paint-order",         "view-timeline",
    "position-anchor", "animation-timeline", "view-transition-name"};

constexpr std::string_view FLOAT_VALUES[] = {"none",         "left",      "right",
                                             "inline-start", "inline-end", "both"};
constexpr std::string_view OVERFLOW_VALUES[] = {"visible", "hidden", "scroll",
                                                "auto",    "clip",   "overlay"};
constexpr std::string_view VISIBILITY_VALUES[] = {"visible", "hidden", "collapse"};
constexpr std::string_view BOX_SIZING_VALUES[] = {"content-box", "border-box"};
constexpr std::string_view TEXT_ALIGN_VALUES[] = {"left", "right", "center",      "justify",
                                                  "start", "end",  "match-parent"};
constexpr std::string_view FONT_STYLE_VALUES[] = {"normal", "italic", "oblique"};
constexpr std::string_view OBJECT_FIT_VALUES[] = {"fill", "contain", "cover", "none",
                                                  "scale-down"};
constexpr std::string_view WHITE_SPACE_VALUES[] = {"normal",   "pre",      "nowrap",
                                                   "pre-wrap", "pre-line", "break-spaces"};
constexpr std::string_view FLEX_WRAP_VALUES[] = {"nowrap", "wrap", "wrap-reverse"};
constexpr std::string_view POSITION_VALUES[] = {"static", "relative", "absolute", "fixed",
                                                "sticky"};
constexpr std::string_view DISPLAY_VALUES[] = {
    "block",        "inline",          "inline-block",       "flex",
    "inline-flex",  "grid",            "inline-grid",        "flow-root",
    "none",         "contents",        "table",              "inline-table",
    "table-row",    "table-row-group", "table-header-group", "table-footer-group",
    "table-cell",   "table-column",    "table-column-group", "table-caption",
    "list-item",    "block flow",      "block flex",         "block grid",
    "inline flow",  "inline flex"};
constexpr std::string_view WRITING_MODE_VALUES[] = {"horizontal-tb", "vertical-rl", "vertical-lr"};
constexpr std::string_view TABLE_LAYOUT_VALUES[] = {"auto", "fixed"};
constexpr std::string_view TEXT_TRANSFORM_VALUES[] = {"none", "capitalize", "uppercase",
                                                      "lowercase", "full-width"};
constexpr std::string_view FLEX_DIRECTION_VALUES[] = {"row", "row-reverse", "column",
                                                      "column-reverse"};
constexpr std::string_view BLEND_VALUES[] = {
    "normal",     "multiply",    "screen",     "overlay",    "darken",
    "lighten",    "color-dodge", "color-burn", "hard-light", "soft-light",
    "difference", "exclusion",   "hue",        "saturation", "color",
    "luminosity", "plus-lighter"};
constexpr std::string_view BORDER_COLLAPSE_VALUES[] = {"collapse", "separate"};
constexpr std::string_view LIST_STYLE_POSITION_VALUES[] = {"inside", "outside"};

struct KeywordList {
  std::string_view property;
  std::span<const std::string_view> values;
};

constexpr KeywordList KEYWORDS[] = {
    {"float", FLOAT_VALUES},
    {"clear", FLOAT_VALUES},
    {"overflow", OVERFLOW_VALUES},
    {"overflow-x", OVERFLOW_VALUES},
    {"overflow-y", OVERFLOW_VALUES},
    {"visibility", VISIBILITY_VALUES},
    {"box-sizing", BOX_SIZING_VALUES},
    {"text-align", TEXT_ALIGN_VALUES},
    {"font-style", FONT_STYLE_VALUES},
    {"object-fit", OBJECT_FIT_VALUES},
    {"white-space", WHITE_SPACE_VALUES},
    {"flex-wrap", FLEX_WRAP_VALUES},
    {"position", POSITION_VALUES},
    {"display", DISPLAY_VALUES},
    {"writing-mode", WRITING_MODE_VALUES},
    {"table-layout", TABLE_LAYOUT_VALUES},
    {"text-transform", TEXT_TRANSFORM_VALUES},
    {"flex-direction", FLEX_DIRECTION_VALUES},
    {"mix-blend-mode", BLEND_VALUES},
    {"background-blend-mode", BLEND_VALUES},
    {"border-collapse", BORDER_COLLAPSE_VALUES},
    {"list-style-position", LIST_STYLE_POSITION_VALUES},
};

bool declaration_supported(std::string_view property, std::string_view raw_value) {
  for (auto p : UNSUPPORTED) {
    if (p == property) return false;
  }
  std::string value = core_base::to_ascii_lower(trim(raw_value));
  if (value.empty()) return false;
  if (value == "inherit" || value == "initial" || value == "unset" || value == "revert" ||
      value == "revert-layer") {
    return true;
  }
  for (const auto& list : KEYWORDS) {
    if (list.property != property) continue;
    for (auto v : list.values) {
      if (v == value) return true;
    }
    return false;
  }
  return true;
}

// Splits at `sep` (" and " / " or ") where the parenthesis depth is 0.
std::vector<std::string_view> split_depth0(std::string_view t, std::string_view sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  long depth = 0;
  std::size_t i = 0;
  while (i < t.size()) {
    char c = t[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (depth == 0 && c == ' ' && t.substr(i).starts_with(sep)) {
      out.push_back(t.substr(start, i - start));
      i += sep.size();
      start = i;
      continue;
    }
    ++i;
  }
  out.push_back(t.substr(start));
  return out;
}

// "not" followed by white space (any Unicode White_Space) or "(".
bool negation_prefix(std::string_view t) {
  if (t.size() <= 3 || !t.starts_with("not")) return false;
  if (t[3] == '(') return true;
  std::size_t pos = 3;
  return core_base::is_white_space(core_base::decode_utf8_at(t, pos));
}

struct SupportsEval {
  DepthGuard guard;

  bool eval(std::string_view t) {
    if (guard.depth >= MAX_CONDITION_DEPTH) {
      guard.overflow = true;
      return false;
    }
    ++guard.depth;
    bool r = eval_body(t);
    --guard.depth;
    return r;
  }

  bool eval_body(std::string_view t) {
    t = trim(t);
    bool negate = false;
    while (negation_prefix(t)) {
      negate = !negate;
      t = trim(t.substr(3));
    }
    return body(t) != negate;
  }

  bool body(std::string_view t) {
    auto ands = split_depth0(t, " and ");
    if (ands.size() >= 2) {
      for (auto p : ands) {
        if (!eval(p)) return false;
      }
      return true;
    }
    auto ors = split_depth0(t, " or ");
    if (ors.size() >= 2) {
      for (auto p : ors) {
        if (eval(p)) return true;
      }
      return false;
    }
    if (!t.empty() && t.front() == '(') {
      if (t == "(") return false;
      if (t.back() == ')') {
        std::string_view inner = t.substr(1, t.size() - 2);
        std::size_t colon = inner.find(':');
        if (colon == std::string_view::npos) return eval(inner);
        std::string property = core_base::to_ascii_lower(trim(inner.substr(0, colon)));
        if (property.find('(') != std::string::npos) return eval(inner);
        return declaration_supported(property, inner.substr(colon + 1));
      }
    }
    if (t.size() >= 9 && t.starts_with("selector(")) {
      return t.substr(9).find(":has") == std::string_view::npos;
    }
    return false;
  }
};

}  // namespace

bool supports_matches(std::string_view condition) {
  SupportsEval eval;
  bool r = eval.eval(condition);
  return r && !eval.guard.overflow;
}

}  // namespace core_css
