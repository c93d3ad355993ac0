// @supports conditions, decided by rule: a declaration is supported when its
// property is a known CSS property (or a custom property) not on a short
// unsupported list and its value fits the property: one of a closed keyword
// list, or lengths, colours or numbers where the property takes those.
#include <algorithm>
#include <array>
#include <span>

#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_css/values.h"
#include "core_css/stylesheet.h"
#include "stylesheet_internal.h"

namespace core_css {

using detail::DepthGuard;
using detail::trim;

namespace {

// These seven names are also in KNOWN_PROPERTIES, so this list is what turns them down. Names are
// compared whole: "view-timeline" is refused here while "view-timeline-name" is not. The size is
// part of the type, so change the 7 together with the entries.
constexpr std::array<std::string_view, 7> UNSUPPORTED = {
    "anchor-name",     "offset-path",        "paint-order",         "view-timeline",
    "position-anchor", "animation-timeline", "view-transition-name"};

// The CSS properties browsers know (longhands, shorthands and the -webkit-
// aliases), sorted.
constexpr std::string_view KNOWN_PROPERTIES[] = {
    "-webkit-align-content", "-webkit-align-items", "-webkit-align-self", "-webkit-animation",
    "-webkit-animation-delay", "-webkit-animation-direction", "-webkit-animation-duration",
    "-webkit-animation-fill-mode", "-webkit-animation-iteration-count", "-webkit-animation-name",
    "-webkit-animation-play-state", "-webkit-animation-timing-function", "-webkit-app-region",
    "-webkit-appearance", "-webkit-backface-visibility", "-webkit-background-clip", "-webkit-background-origin",
    "-webkit-background-size", "-webkit-border-after", "-webkit-border-after-color",
    "-webkit-border-after-style", "-webkit-border-after-width", "-webkit-border-before",
    "-webkit-border-before-color", "-webkit-border-before-style", "-webkit-border-before-width",
    "-webkit-border-bottom-left-radius", "-webkit-border-bottom-right-radius", "-webkit-border-end",
    "-webkit-border-end-color", "-webkit-border-end-style", "-webkit-border-end-width",
    "-webkit-border-horizontal-spacing", "-webkit-border-image", "-webkit-border-radius",
    "-webkit-border-start", "-webkit-border-start-color", "-webkit-border-start-style",
    "-webkit-border-start-width", "-webkit-border-top-left-radius", "-webkit-border-top-right-radius",
    "-webkit-border-vertical-spacing", "-webkit-box-align", "-webkit-box-decoration-break",
    "-webkit-box-direction", "-webkit-box-flex", "-webkit-box-ordinal-group", "-webkit-box-orient",
    "-webkit-box-pack", "-webkit-box-reflect", "-webkit-box-shadow", "-webkit-box-sizing", "-webkit-clip-path",
    "-webkit-column-break-after", "-webkit-column-break-before", "-webkit-column-break-inside",
    "-webkit-column-count", "-webkit-column-gap", "-webkit-column-rule", "-webkit-column-rule-color",
    "-webkit-column-rule-style", "-webkit-column-rule-width", "-webkit-column-span", "-webkit-column-width",
    "-webkit-columns", "-webkit-filter", "-webkit-flex", "-webkit-flex-basis", "-webkit-flex-direction",
    "-webkit-flex-flow", "-webkit-flex-grow", "-webkit-flex-shrink", "-webkit-flex-wrap",
    "-webkit-font-feature-settings", "-webkit-font-smoothing", "-webkit-hyphenate-character",
    "-webkit-justify-content", "-webkit-line-break", "-webkit-line-clamp", "-webkit-locale",
    "-webkit-logical-height", "-webkit-logical-width", "-webkit-margin-after", "-webkit-margin-before",
    "-webkit-margin-end", "-webkit-margin-start", "-webkit-mask", "-webkit-mask-box-image",
    "-webkit-mask-box-image-outset", "-webkit-mask-box-image-repeat", "-webkit-mask-box-image-slice",
    "-webkit-mask-box-image-source", "-webkit-mask-box-image-width", "-webkit-mask-clip",
    "-webkit-mask-composite", "-webkit-mask-image", "-webkit-mask-origin", "-webkit-mask-position",
    "-webkit-mask-position-x", "-webkit-mask-position-y", "-webkit-mask-repeat", "-webkit-mask-size",
    "-webkit-max-logical-height", "-webkit-max-logical-width", "-webkit-min-logical-height",
    "-webkit-min-logical-width", "-webkit-opacity", "-webkit-order", "-webkit-padding-after",
    "-webkit-padding-before", "-webkit-padding-end", "-webkit-padding-start", "-webkit-perspective",
    "-webkit-perspective-origin", "-webkit-perspective-origin-x", "-webkit-perspective-origin-y",
    "-webkit-print-color-adjust", "-webkit-rtl-ordering", "-webkit-ruby-position",
    "-webkit-shape-image-threshold", "-webkit-shape-margin", "-webkit-shape-outside",
    "-webkit-tap-highlight-color", "-webkit-text-combine", "-webkit-text-decorations-in-effect",
    "-webkit-text-emphasis", "-webkit-text-emphasis-color", "-webkit-text-emphasis-position",
    "-webkit-text-emphasis-style", "-webkit-text-fill-color", "-webkit-text-orientation",
    "-webkit-text-security", "-webkit-text-size-adjust", "-webkit-text-stroke", "-webkit-text-stroke-color",
    "-webkit-text-stroke-width", "-webkit-transform", "-webkit-transform-origin", "-webkit-transform-origin-x",
    "-webkit-transform-origin-y", "-webkit-transform-origin-z", "-webkit-transform-style", "-webkit-transition",
    "-webkit-transition-delay", "-webkit-transition-duration", "-webkit-transition-property",
    "-webkit-transition-timing-function", "-webkit-user-drag", "-webkit-user-modify", "-webkit-user-select",
    "-webkit-writing-mode", "accent-color", "align-content", "align-items", "align-self", "alignment-baseline",
    "all", "anchor-name", "anchor-scope", "animation", "animation-composition", "animation-delay",
    "animation-direction", "animation-duration", "animation-fill-mode", "animation-iteration-count",
    "animation-name", "animation-play-state", "animation-range", "animation-range-end", "animation-range-start",
    "animation-timeline", "animation-timing-function", "animation-trigger", "app-region", "appearance",
    "aspect-ratio", "backdrop-filter", "backface-visibility", "background", "background-attachment",
    "background-blend-mode", "background-clip", "background-color", "background-image", "background-origin",
    "background-position", "background-position-x", "background-position-y", "background-repeat",
    "background-size", "baseline-shift", "baseline-source", "block-size", "border", "border-block",
    "border-block-color", "border-block-end", "border-block-end-color", "border-block-end-style",
    "border-block-end-width", "border-block-start", "border-block-start-color", "border-block-start-style",
    "border-block-start-width", "border-block-style", "border-block-width", "border-bottom",
    "border-bottom-color", "border-bottom-left-radius", "border-bottom-right-radius", "border-bottom-style",
    "border-bottom-width", "border-collapse", "border-color", "border-end-end-radius",
    "border-end-start-radius", "border-image", "border-image-outset", "border-image-repeat",
    "border-image-slice", "border-image-source", "border-image-width", "border-inline", "border-inline-color",
    "border-inline-end", "border-inline-end-color", "border-inline-end-style", "border-inline-end-width",
    "border-inline-start", "border-inline-start-color", "border-inline-start-style",
    "border-inline-start-width", "border-inline-style", "border-inline-width", "border-left",
    "border-left-color", "border-left-style", "border-left-width", "border-radius", "border-right",
    "border-right-color", "border-right-style", "border-right-width", "border-shape", "border-spacing",
    "border-start-end-radius", "border-start-start-radius", "border-style", "border-top", "border-top-color",
    "border-top-left-radius", "border-top-right-radius", "border-top-style", "border-top-width", "border-width",
    "bottom", "box-decoration-break", "box-shadow", "box-sizing", "break-after", "break-before", "break-inside",
    "buffered-rendering", "caption-side", "caret-animation", "caret-color", "caret-shape", "clear", "clip",
    "clip-path", "clip-rule", "color", "color-interpolation", "color-interpolation-filters", "color-rendering",
    "color-scheme", "column-count", "column-fill", "column-gap", "column-height", "column-rule",
    "column-rule-break", "column-rule-color", "column-rule-inset", "column-rule-inset-cap",
    "column-rule-inset-cap-end", "column-rule-inset-cap-start", "column-rule-inset-end",
    "column-rule-inset-junction", "column-rule-inset-junction-end", "column-rule-inset-junction-start",
    "column-rule-inset-start", "column-rule-style", "column-rule-visibility-items", "column-rule-width",
    "column-span", "column-width", "column-wrap", "columns", "contain", "contain-intrinsic-block-size",
    "contain-intrinsic-height", "contain-intrinsic-inline-size", "contain-intrinsic-size",
    "contain-intrinsic-width", "container", "container-name", "container-type", "content", "content-visibility",
    "corner-block-end-shape", "corner-block-start-shape", "corner-bottom-left-shape",
    "corner-bottom-right-shape", "corner-bottom-shape", "corner-end-end-shape", "corner-end-start-shape",
    "corner-inline-end-shape", "corner-inline-start-shape", "corner-left-shape", "corner-right-shape",
    "corner-shape", "corner-start-end-shape", "corner-start-start-shape", "corner-top-left-shape",
    "corner-top-right-shape", "corner-top-shape", "counter-increment", "counter-reset", "counter-set", "cursor",
    "cx", "cy", "d", "direction", "display", "dominant-baseline", "dynamic-range-limit", "empty-cells",
    "field-sizing", "fill", "fill-opacity", "fill-rule", "filter", "flex", "flex-basis", "flex-direction",
    "flex-flow", "flex-grow", "flex-line-count", "flex-shrink", "flex-wrap", "float", "flood-color",
    "flood-opacity", "font", "font-family", "font-feature-settings", "font-kerning", "font-language-override",
    "font-optical-sizing", "font-palette", "font-size", "font-size-adjust", "font-stretch", "font-style",
    "font-synthesis", "font-synthesis-small-caps", "font-synthesis-style", "font-synthesis-weight",
    "font-variant", "font-variant-alternates", "font-variant-caps", "font-variant-east-asian",
    "font-variant-emoji", "font-variant-ligatures", "font-variant-numeric", "font-variant-position",
    "font-variation-settings", "font-weight", "forced-color-adjust", "frame-sizing", "gap", "grid", "grid-area",
    "grid-auto-columns", "grid-auto-flow", "grid-auto-rows", "grid-column", "grid-column-end",
    "grid-column-gap", "grid-column-start", "grid-gap", "grid-row", "grid-row-end", "grid-row-gap",
    "grid-row-start", "grid-template", "grid-template-areas", "grid-template-columns", "grid-template-rows",
    "height", "hyphenate-character", "hyphenate-limit-chars", "hyphens", "image-orientation", "image-rendering",
    "initial-letter", "inline-size", "inset", "inset-block", "inset-block-end", "inset-block-start",
    "inset-inline", "inset-inline-end", "inset-inline-start", "interactivity", "interest-delay",
    "interest-delay-end", "interest-delay-start", "interpolate-size", "isolation", "justify-content",
    "justify-items", "justify-self", "left", "letter-spacing", "lighting-color", "line-break", "line-height",
    "list-style", "list-style-image", "list-style-position", "list-style-type", "margin", "margin-block",
    "margin-block-end", "margin-block-start", "margin-bottom", "margin-inline", "margin-inline-end",
    "margin-inline-start", "margin-left", "margin-right", "margin-top", "margin-trim", "marker", "marker-end",
    "marker-mid", "marker-start", "mask", "mask-clip", "mask-composite", "mask-image", "mask-mode",
    "mask-origin", "mask-position", "mask-repeat", "mask-size", "mask-type", "math-depth", "math-shift",
    "math-style", "max-block-size", "max-height", "max-inline-size", "max-width", "min-block-size",
    "min-height", "min-inline-size", "min-width", "mix-blend-mode", "object-fit", "object-position",
    "object-view-box", "offset", "offset-anchor", "offset-distance", "offset-path", "offset-position",
    "offset-rotate", "opacity", "order", "orphans", "outline", "outline-color", "outline-offset",
    "outline-style", "outline-width", "overflow", "overflow-anchor", "overflow-block", "overflow-clip-margin",
    "overflow-inline", "overflow-wrap", "overflow-x", "overflow-y", "overlay", "overscroll-behavior",
    "overscroll-behavior-block", "overscroll-behavior-inline", "overscroll-behavior-x", "overscroll-behavior-y",
    "padding", "padding-block", "padding-block-end", "padding-block-start", "padding-bottom", "padding-inline",
    "padding-inline-end", "padding-inline-start", "padding-left", "padding-right", "padding-top", "page",
    "page-break-after", "page-break-before", "page-break-inside", "page-margin-safety", "page-orientation",
    "paint-order", "perspective", "perspective-origin", "place-content", "place-items", "place-self",
    "pointer-events", "position", "position-anchor", "position-area", "position-try", "position-try-fallbacks",
    "position-try-order", "position-visibility", "print-color-adjust", "quotes", "r", "reading-flow",
    "reading-order", "resize", "right", "rotate", "row-gap", "row-rule", "row-rule-break", "row-rule-color",
    "row-rule-inset", "row-rule-inset-cap", "row-rule-inset-cap-end", "row-rule-inset-cap-start",
    "row-rule-inset-end", "row-rule-inset-junction", "row-rule-inset-junction-end",
    "row-rule-inset-junction-start", "row-rule-inset-start", "row-rule-style", "row-rule-visibility-items",
    "row-rule-width", "ruby-align", "ruby-overhang", "ruby-position", "rule", "rule-break", "rule-color",
    "rule-inset", "rule-inset-cap", "rule-inset-end", "rule-inset-junction", "rule-inset-start", "rule-overlap",
    "rule-style", "rule-visibility-items", "rule-width", "rx", "ry", "scale", "scroll-axis-lock",
    "scroll-behavior", "scroll-initial-target", "scroll-margin", "scroll-margin-block",
    "scroll-margin-block-end", "scroll-margin-block-start", "scroll-margin-bottom", "scroll-margin-inline",
    "scroll-margin-inline-end", "scroll-margin-inline-start", "scroll-margin-left", "scroll-margin-right",
    "scroll-margin-top", "scroll-marker-group", "scroll-padding", "scroll-padding-block",
    "scroll-padding-block-end", "scroll-padding-block-start", "scroll-padding-bottom", "scroll-padding-inline",
    "scroll-padding-inline-end", "scroll-padding-inline-start", "scroll-padding-left", "scroll-padding-right",
    "scroll-padding-top", "scroll-snap-align", "scroll-snap-stop", "scroll-snap-type", "scroll-target-group",
    "scroll-timeline", "scroll-timeline-axis", "scroll-timeline-name", "scrollbar-color", "scrollbar-gutter",
    "scrollbar-width", "shape-image-threshold", "shape-margin", "shape-outside", "shape-rendering", "size",
    "speak", "stop-color", "stop-opacity", "stroke", "stroke-dasharray", "stroke-dashoffset", "stroke-linecap",
    "stroke-linejoin", "stroke-miterlimit", "stroke-opacity", "stroke-width", "tab-size", "table-layout",
    "text-align", "text-align-last", "text-anchor", "text-autospace", "text-box", "text-box-edge",
    "text-box-trim", "text-combine-upright", "text-decoration", "text-decoration-color", "text-decoration-line",
    "text-decoration-skip-ink", "text-decoration-style", "text-decoration-thickness", "text-emphasis",
    "text-emphasis-color", "text-emphasis-position", "text-emphasis-style", "text-fit", "text-indent",
    "text-justify", "text-orientation", "text-overflow", "text-rendering", "text-shadow", "text-size-adjust",
    "text-spacing-trim", "text-transform", "text-underline-offset", "text-underline-position", "text-wrap",
    "text-wrap-mode", "text-wrap-style", "timeline-scope", "timeline-trigger",
    "timeline-trigger-activation-range", "timeline-trigger-activation-range-end",
    "timeline-trigger-activation-range-start", "timeline-trigger-active-range",
    "timeline-trigger-active-range-end", "timeline-trigger-active-range-start", "timeline-trigger-name",
    "timeline-trigger-source", "top", "touch-action", "transform", "transform-box", "transform-origin",
    "transform-style", "transition", "transition-behavior", "transition-delay", "transition-duration",
    "transition-property", "transition-timing-function", "translate", "trigger-scope", "unicode-bidi",
    "user-select", "vector-effect", "vertical-align", "view-timeline", "view-timeline-axis",
    "view-timeline-inset", "view-timeline-name", "view-transition-class", "view-transition-group",
    "view-transition-name", "view-transition-scope", "visibility", "white-space", "white-space-collapse",
    "widows", "width", "will-change", "window-drag", "word-break", "word-spacing", "word-wrap", "writing-mode",
    "x", "y", "z-index", "zoom",
};

// The keyword lists from here on are compared with the whole value after it has been trimmed and
// lower-cased, so entries must be written in lower case. This one serves both "float" and "clear",
// so a word added here is accepted for both.
constexpr std::string_view FLOAT_VALUES[] = {"none",         "left",      "right",
                                             "inline-start", "inline-end", "both"};
// Shared by "overflow", "overflow-x" and "overflow-y" through KEYWORDS; a change here reaches the
// three of them.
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
// The two-word entries are matched as one string, so they stand for exactly this word order with a
// single space between the words.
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
// Shared by "mix-blend-mode" and "background-blend-mode".
constexpr std::string_view BLEND_VALUES[] = {
    "normal",     "multiply",    "screen",     "overlay",    "darken",
    "lighten",    "color-dodge", "color-burn", "hard-light", "soft-light",
    "difference", "exclusion",   "hue",        "saturation", "color",
    "luminosity", "plus-lighter"};
constexpr std::string_view BORDER_COLLAPSE_VALUES[] = {"collapse", "separate"};
constexpr std::string_view LIST_STYLE_POSITION_VALUES[] = {"inside", "outside"};

// Ties a property to its closed list. The span does not own the words; it points at the constexpr
// arrays above, which last as long as the program.
struct KeywordList {
  std::string_view property;
  std::span<const std::string_view> values;
};

// Being listed here closes a property: declaration_supported gives its final answer from the list
// and does not go on to value_rule. A property should therefore sit in this table or in RULES, not
// in both, because a rule for a property listed here would not be reached.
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

// Expects a lower-case, trimmed name, which SupportsEval::body provides. Custom properties pass on
// their "--" prefix alone, since their names are chosen by the page and cannot be in a table.
bool known_property(std::string_view property) {
  // The binary search needs KNOWN_PROPERTIES in byte order. "-" sorts before the letters, so the
  // "-webkit-" names come first and "border" stands before "border-block". A name added out of
  // order may not be found, and may hide its neighbours from the search too.
  return property.starts_with("--") || std::ranges::binary_search(KNOWN_PROPERTIES, property);
}

// The value's tokens split at white space outside parentheses.
std::vector<std::string_view> value_tokens(std::string_view v) {
  // The pieces are views into `v` and are valid only while the text behind it lives. For example
  // "1px calc(2px + 3px)" gives "1px" and "calc(2px + 3px)", because the spaces inside the
  // parentheses are met at depth 1.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  long depth = 0;
  // The loop runs one step past the end, and that extra step acts as a space, so a last token with
  // no blank after it is still pushed.
  for (std::size_t i = 0; i <= v.size(); ++i) {
    const bool end = i == v.size();
    const char c = end ? ' ' : v[i];
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (depth == 0 && (c == ' ' || c == '\t' || c == '\n')) {
      // In a run of blanks `start` already equals `i`, so no empty token is made. A blank value
      // therefore gives an empty vector, which fits() refuses.
      if (i > start) out.push_back(v.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// A math function (its inside is not checked).
bool math_function(std::string_view t) {
  // The names keep their "(" so that a plain word beginning with "min" or "max", such as
  // "min-content", is not taken for a function. They are in lower case because
  // declaration_supported lower-cases the value first.
  for (std::string_view f : {"calc(", "min(", "max(", "clamp(", "env(", "round(", "mod(", "rem(", "abs(", "sign("}) {
    if (t.starts_with(f) && t.ends_with(')')) return true;
  }
  return false;
}

// The length of the number at the start of `t` ([+-]digits[.digits][e[+-]digits]), or 0.
std::size_t number_prefix(std::string_view t) {
  // Traced on "-1.5e3px": the sign moves i to 1, the digit to 2, the dot to 3, the fraction to 4
  // and the exponent to 6, so 6 is returned and the caller finds the unit "px" from there.
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  const std::size_t digits_from = i;
  while (i < t.size() && core_base::is_ascii_digit(t[i])) ++i;
  // Remembers whether a digit has been seen on either side of the dot. That lets ".5" count as a
  // number, while a lone sign or a lone "." does not.
  bool digits = i > digits_from;
  if (i < t.size() && t[i] == '.') {
    const std::size_t f = ++i;
    while (i < t.size() && core_base::is_ascii_digit(t[i])) ++i;
    digits = digits || i > f;
    // Stepping back leaves the dot outside the number, so number_token("1.") compares 1 with a
    // size of 2 and says no.
    if (i == f) --i;  // "1." is the number 1 followed by "."
  }
  // Callers read 0 as "no number here", which is unambiguous because a real number has at least
  // one digit.
  if (!digits) return 0;
  // An "e" belongs to the number only when digits follow it, perhaps after a sign. In "2em" the
  // character after "e" is "m", so i stays at 1 and the unit is read as "em". The size test also
  // keeps the read of t[j] inside the text.
  if (i + 1 < t.size() && t[i] == 'e') {
    std::size_t j = i + 1;
    if (t[j] == '+' || t[j] == '-') ++j;
    if (j < t.size() && core_base::is_ascii_digit(t[j])) {
      while (j < t.size() && core_base::is_ascii_digit(t[j])) ++j;
      i = j;
    }
  }
  return i;
}

// True when the number fills the whole token, so "12" passes and "12px" does not. The n > 0 test
// is needed for empty text, where the prefix length and the size are both 0.
bool number_token(std::string_view t) {
  const std::size_t n = number_prefix(t);
  return n > 0 && n == t.size();
}

// Accepts a math function, a zero without a unit, a number with a known unit, or a percentage if
// `percent` allows it. Keywords such as "auto" are not handled here; fits() tries them first. The
// units are in lower case, as the value is by now, which is why "q" stands there in lower case.
bool length_token(std::string_view t, bool percent) {
  static constexpr std::string_view UNITS[] = {
      "px",  "em",  "rem", "ex",  "rex", "ch",  "rch", "ic",   "ric",  "cap",  "rcap", "lh",   "rlh", "vw",
      "vh",  "vi",  "vb",  "vmin", "vmax", "svw", "svh", "lvw", "lvh", "dvw", "dvh", "svmin", "svmax",
      "lvmin", "lvmax", "dvmin", "dvmax", "cqw", "cqh", "cqi", "cqb", "cqmin", "cqmax", "cm", "mm", "q",
      "in",  "pt",  "pc"};
  // Has to come before the number test, since a function name does not start with a number and
  // would be refused there.
  if (math_function(t)) return true;
  const std::size_t n = number_prefix(t);
  if (n == 0) return false;
  const std::string_view unit = t.substr(n);
  // Without a unit only zero is a length: "0" and "0.0" pass, "12" does not.
  if (unit.empty()) return values::parse_number(t) == 0.0f;
  if (unit == "%") return percent;
  return std::ranges::find(UNITS, unit) != std::end(UNITS);
}

// A colour: what the colour reader takes, a colour function, or a word (the
// named and system colours are taken without a table of their names).
bool colour_token(std::string_view t) {
  // The empty test matters because all_of is true for an empty range. Only letters make a word, so
  // a token with a digit, "#", "-" or "(" has to be accepted by one of the checks below instead.
  const bool word = !t.empty() && std::ranges::all_of(t, [](char c) { return core_base::is_ascii_alpha(c); });
  // For color-mix() and light-dark() only the name and the closing parenthesis are looked at; the
  // arguments are not checked.
  return word || values::parse_canvas_color(t).has_value() ||
         (t.starts_with("color-mix(") && t.ends_with(')')) || (t.starts_with("light-dark(") && t.ends_with(')'));
}

// Chooses the check that fits() runs on a token that is not one of the rule's keywords. A new kind
// needs its own case in that switch, because `ok` starts as false and the token would otherwise be
// refused.
enum class ValueKind { Length, Colour, Number, Integer };

// One row of the table in value_rule. The fields are filled by position, so a row that sets
// `percent` must write `most` before it.
struct ValueRule {
  std::string_view property;
  ValueKind kind;
  std::initializer_list<std::string_view> keywords;  // also accepted
  // The upper limit on tokens, keywords included. With 4, "margin: 0 auto" fits with two tokens
  // and five tokens are refused; the lower limit is always one.
  int most = 1;                                      // tokens
  // Whether "%" is accepted. It is read for Length and Number only; Colour and Integer do not look
  // at it.
  bool percent = true;
};

// Finds the rule for a lower-case property name. The pointer leads into a static table, so it
// stays valid and the caller must not free it. Null means there is no rule, which
// declaration_supported does not treat as a refusal.
const ValueRule* value_rule(std::string_view property) {
  // A row that stops after its keywords takes the defaults, one token with percentages allowed, so
  // "width: 50%" fits. The border and outline widths spell out `false`, so "border-top-width: 50%"
  // does not. The table is built on the first call and kept.
  static const ValueRule RULES[] = {
      {"width", ValueKind::Length, {"auto", "min-content", "max-content", "fit-content", "stretch", "-webkit-fill-available"}},
      {"height", ValueKind::Length, {"auto", "min-content", "max-content", "fit-content", "stretch", "-webkit-fill-available"}},
      {"min-width", ValueKind::Length, {"auto", "min-content", "max-content", "fit-content", "stretch", "-webkit-fill-available"}},
      {"min-height", ValueKind::Length, {"auto", "min-content", "max-content", "fit-content", "stretch", "-webkit-fill-available"}},
      {"max-width", ValueKind::Length, {"none", "min-content", "max-content", "fit-content", "stretch", "-webkit-fill-available"}},
      {"max-height", ValueKind::Length, {"none", "min-content", "max-content", "fit-content", "stretch", "-webkit-fill-available"}},
      {"margin", ValueKind::Length, {"auto"}, 4},
      {"margin-top", ValueKind::Length, {"auto"}},
      {"margin-right", ValueKind::Length, {"auto"}},
      {"margin-bottom", ValueKind::Length, {"auto"}},
      {"margin-left", ValueKind::Length, {"auto"}},
      {"padding", ValueKind::Length, {}, 4},
      {"padding-top", ValueKind::Length, {}},
      {"padding-right", ValueKind::Length, {}},
      {"padding-bottom", ValueKind::Length, {}},
      {"padding-left", ValueKind::Length, {}},
      {"top", ValueKind::Length, {"auto"}},
      {"right", ValueKind::Length, {"auto"}},
      {"bottom", ValueKind::Length, {"auto"}},
      {"left", ValueKind::Length, {"auto"}},
      {"text-indent", ValueKind::Length, {}},
      {"letter-spacing", ValueKind::Length, {"normal"}},
      {"word-spacing", ValueKind::Length, {"normal"}},
      {"font-size", ValueKind::Length,
       {"xx-small", "x-small", "small", "medium", "large", "x-large", "xx-large", "xxx-large", "larger", "smaller",
        "math"}},
      {"flex-basis", ValueKind::Length, {"auto", "content", "min-content", "max-content", "fit-content"}},
      {"gap", ValueKind::Length, {"normal"}, 2},
      {"row-gap", ValueKind::Length, {"normal"}},
      {"column-gap", ValueKind::Length, {"normal"}},
      {"border-width", ValueKind::Length, {"thin", "medium", "thick"}, 4, false},
      {"border-top-width", ValueKind::Length, {"thin", "medium", "thick"}, 1, false},
      {"border-right-width", ValueKind::Length, {"thin", "medium", "thick"}, 1, false},
      {"border-bottom-width", ValueKind::Length, {"thin", "medium", "thick"}, 1, false},
      {"border-left-width", ValueKind::Length, {"thin", "medium", "thick"}, 1, false},
      {"outline-width", ValueKind::Length, {"thin", "medium", "thick"}, 1, false},
      {"outline-offset", ValueKind::Length, {}, 1, false},
      {"color", ValueKind::Colour, {}},
      {"background-color", ValueKind::Colour, {}},
      {"border-color", ValueKind::Colour, {}, 4},
      {"border-top-color", ValueKind::Colour, {}},
      {"border-right-color", ValueKind::Colour, {}},
      {"border-bottom-color", ValueKind::Colour, {}},
      {"border-left-color", ValueKind::Colour, {}},
      {"outline-color", ValueKind::Colour, {"auto"}},
      {"text-decoration-color", ValueKind::Colour, {}},
      {"caret-color", ValueKind::Colour, {"auto"}},
      {"column-rule-color", ValueKind::Colour, {}},
      {"accent-color", ValueKind::Colour, {"auto"}},
      {"opacity", ValueKind::Number, {}},
      {"flex-grow", ValueKind::Number, {}, 1, false},
      {"flex-shrink", ValueKind::Number, {}, 1, false},
      {"z-index", ValueKind::Integer, {"auto"}, 1, false},
      {"order", ValueKind::Integer, {}, 1, false},
  };
  for (const ValueRule& r : RULES) {
    if (r.property == property) return &r;
  }
  return nullptr;
}

// Does `value` (lower case, trimmed, no var()) fit the rule?
bool fits(const ValueRule& rule, std::string_view value) {
  // The tokens are views into `value`, which the caller keeps alive for the whole call.
  const auto tokens = value_tokens(value);
  // No token at all is refused, and so are too many: "1px 2px 3px" has three tokens and "gap"
  // allows two.
  if (tokens.empty() || tokens.size() > static_cast<std::size_t>(rule.most)) return false;
  for (std::string_view t : tokens) {
    // Keywords are tried token by token before the kind's own check, so they can be mixed with
    // other values: "auto 10px" fits "margin" through the keyword first and the length second.
    if (std::ranges::find(rule.keywords, t) != rule.keywords.end()) continue;
    bool ok = false;
    switch (rule.kind) {
      case ValueKind::Length: ok = length_token(t, rule.percent); break;
      case ValueKind::Colour: ok = colour_token(t); break;
      case ValueKind::Number:
        // For a percentage the last character is dropped and the rest must be a number: "50%" is
        // tested as "50". This makes "opacity: 50%" fit, while "flex-grow: 50%" does not because
        // its rule has `percent` off.
        ok = number_token(t) || math_function(t) || (rule.percent && t.ends_with('%') && number_token(t.substr(0, t.size() - 1)));
        break;
      case ValueKind::Integer:
        // An integer is a number written without a fraction or an exponent, so "-2" fits "z-index"
        // while "1.0" and "1e3" do not, even though their values are whole. A math function is
        // accepted without working out its result.
        ok = math_function(t) || (number_token(t) && t.find_first_of(".e") == std::string_view::npos);
        break;
    }
    // One token that does not fit refuses the whole value, whatever came before it.
    if (!ok) return false;
  }
  return true;
}

// Decides one "property: value" pair in a fixed order: known name, unsupported list, empty value,
// values that fit anywhere, closed keyword list, value rule. The property must arrive trimmed and
// in lower case; the value is cleaned here.
bool declaration_supported(std::string_view property, std::string_view raw_value) {
  if (!known_property(property)) return false;
  // This comes before the test for CSS-wide keywords, so "offset-path: inherit" is refused as
  // well.
  for (auto p : UNSUPPORTED) {
    if (p == property) return false;
  }
  // The string owns the lower-cased copy that the token views in fits() point into, so it has to
  // live until the function returns.
  std::string value = core_base::to_ascii_lower(trim(raw_value));
  if (value.empty()) return false;
  // These must be accepted before the tables are asked: "inherit" is not in DISPLAY_VALUES, so
  // "display: inherit" would fail there. A value with var() can only be judged after substitution,
  // so it is accepted whatever stands around it.
  if (value == "inherit" || value == "initial" || value == "unset" || value == "revert" ||
      value == "revert-layer" || property.starts_with("--") || value.find("var(") != std::string::npos) {
    return true;
  }
  for (const auto& list : KEYWORDS) {
    if (list.property != property) continue;
    for (auto v : list.values) {
      if (v == value) return true;
    }
    // Ends the search once the property's list has been tried. Without it "display: foo" would run
    // on, find no value rule and be accepted by the last line.
    return false;
  }
  if (const ValueRule* rule = value_rule(property)) return fits(*rule, value);
  // A known property with neither a keyword list nor a rule accepts any value that is not empty.
  // Adding a row to one of the two tables is what makes its values checked.
  return true;
}

// Splits at `sep` (" and " / " or ") where the parenthesis depth is 0.
std::vector<std::string_view> split_depth0(std::string_view t, std::string_view sep) {
  // There is always at least one piece: without a separator the whole text comes back, which is
  // why body() tests for two or more. The pieces are views into `t`.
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
      // In "(a: b) and (c: d)" the space after "a:" is at depth 1 and is passed over. The one at
      // index 6 starts " and ", so "(a: b)" is pushed and scanning goes on at index 11.
      out.push_back(t.substr(start, i - start));
      i += sep.size();
      start = i;
      continue;
    }
    ++i;
  }
  // The rest after the last separator is pushed even when it is empty; eval() finds an empty piece
  // false.
  out.push_back(t.substr(start));
  return out;
}

// "not" followed by white space (any Unicode White_Space) or "(".
bool negation_prefix(std::string_view t) {
  // The size test makes the read of t[3] valid and leaves a bare "not" as ordinary text. The
  // character after it decides: in "nothing" it is "h", so that is no negation.
  if (t.size() <= 3 || !t.starts_with("not")) return false;
  if (t[3] == '(') return true;
  // The character is decoded rather than compared as a byte, because some Unicode white space
  // takes several bytes in UTF-8.
  std::size_t pos = 3;
  return core_base::is_white_space(core_base::decode_utf8_at(t, pos));
}

// Evaluates one condition by recursion: eval() counts the level, eval_body() strips negations, and
// body() splits the text or takes off parentheses and calls eval() on the parts. The parts share
// one guard, so a single object must serve exactly one condition.
struct SupportsEval {
  // The depth goes up and down with the recursion, but `overflow` is never reset once set, so a
  // later part that is true cannot cancel it.
  DepthGuard guard;

  // The way into each nested level. The limit counts levels open at the same time, not calls in
  // total, so a long chain of "and" parts side by side uses just one level more than its parent.
  bool eval(std::string_view t) {
    if (guard.depth >= MAX_CONDITION_DEPTH) {
      // Returning false is not enough by itself, since a "not" further out would turn it into
      // true. The flag lets supports_matches refuse the whole condition.
      guard.overflow = true;
      return false;
    }
    ++guard.depth;
    bool r = eval_body(t);
    // Pairs with the increment above. A return added between the two would leave the level counted
    // and make later parts reach the limit too early.
    --guard.depth;
    return r;
  }

  // Negations are counted in a loop, not by recursion, so a row of "not" uses no nesting depth.
  // Each pass removes at least three characters, so the loop ends.
  bool eval_body(std::string_view t) {
    t = trim(t);
    bool negate = false;
    while (negation_prefix(t)) {
      negate = !negate;
      t = trim(t.substr(3));
    }
    // For two bools "!=" flips the result when `negate` is set. With "not not (display: grid)" it
    // is switched twice, ends as false, and the plain result is returned.
    return body(t) != negate;
  }

  // Takes text that is already trimmed and has no leading "not". It tries the forms in turn: an
  // "and" list, an "or" list, a parenthesised group or declaration, then selector().
  bool body(std::string_view t) {
    auto ands = split_depth0(t, " and ");
    if (ands.size() >= 2) {
      for (auto p : ands) {
        // Stops at the first false part; the remaining parts are not evaluated.
        if (!eval(p)) return false;
      }
      return true;
    }
    auto ors = split_depth0(t, " or ");
    if (ors.size() >= 2) {
      for (auto p : ors) {
        // Stops at the first true part. If an earlier part went past the depth limit the flag is
        // already set, so the condition as a whole still fails.
        if (eval(p)) return true;
      }
      return false;
    }
    if (!t.empty() && t.front() == '(') {
      if (t == "(") return false;
      if (t.back() == ')') {
        std::string_view inner = t.substr(1, t.size() - 2);
        std::size_t colon = inner.find(':');
        // Without a colon it cannot be a declaration, so the inside is evaluated as a condition:
        // "(selector(a))" gets its answer this way. The inside of "()" is empty and comes out
        // false.
        if (colon == std::string_view::npos) return eval(inner);
        // Only the first colon separates, so a value may contain more of them: "(--x: a:b)" has
        // the property "--x" and the value " a:b".
        std::string property = core_base::to_ascii_lower(trim(inner.substr(0, colon)));
        // A "(" before the colon means that the colon belongs to something nested. In "((display:
        // grid))" the text before it is "(display", and in "(not (display: grid))" it is "not
        // (display", so both are evaluated again one level down.
        if (property.find('(') != std::string::npos) return eval(inner);
        return declaration_supported(property, inner.substr(colon + 1));
      }
    }
    if (t.size() >= 9 && t.starts_with("selector(")) {
      // The 9 is the length of "selector(". The selector is not parsed: "selector(a > b)" is
      // supported, and ":has" anywhere in the text makes the answer false.
      return t.substr(9).find(":has") == std::string_view::npos;
    }
    // Any other form, such as a bare word or an unknown function, counts as not supported. A "not"
    // in front of it therefore gives true.
    return false;
  }
};

}  // namespace

// Takes the condition text alone, without the "@supports" word, which none of the forms in body()
// would match. Each call starts with a fresh evaluator, so nothing carries over between
// conditions.
bool supports_matches(std::string_view condition) {
  SupportsEval eval;
  bool r = eval.eval(condition);
  // The overflow test comes last and overrides the result, so a condition nested past the limit is
  // false even where a "not" or another "or" part made it true.
  return r && !eval.guard.overflow;
}

}  // namespace core_css
