#pragma once
// CSS text parsers: style sheets into flat rule lists (with @media, @supports,
// @layer, @container, @scope and nesting resolved), media queries,
// @supports conditions and @font-face rules. Number and length readers are in
// core_css/values.h.
//
// CSS is handled as raw text: blocks are found by counting braces, lists are
// split at top-level separators, and malformed parts are dropped at the
// smallest enclosing unit. Nothing here reports an error.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_css/container.h"
#include "core_css/values.h"

namespace core_css {

// ---------------------------------------------------------------------------
// Style sheets
// ---------------------------------------------------------------------------

// One declaration of a style rule.
struct Declaration {
  // Trimmed; ASCII-lowercased unless it begins with "--". Never empty.
  std::string name;
  // Trimmed, case kept, importance marker removed. Never empty.
  std::string value;
  bool important = false;

  bool operator==(const Declaration&) const = default;
};

// One style rule; a parsed sheet is a list of these in source order.
struct Rule {
  // Complex selectors as text, trimmed and non-empty, with nesting and
  // @scope already folded in. Never empty.
  std::vector<std::string> selectors;
  // The rule's own declarations in source order. Never empty.
  std::vector<Declaration> declarations;
  // Conditions of the enclosing "@container" blocks, outermost first; null
  // outside "@container". Shared between copies of the rule, never modified.
  std::shared_ptr<const std::vector<container::ContainerQuery>> containers;
  // 0: outside every cascade layer; otherwise the layer number, 1 to 65534.
  std::uint16_t layer = 0;
};

// Bounds that keep hostile sheets cheap. Selectors made by nesting or @scope
// that would exceed MAX_COMBINED_SELECTOR_BYTES are dropped; once a sheet has
// produced MAX_SHEET_SELECTORS selectors or MAX_SHEET_SELECTOR_BYTES bytes of
// selector text, further selectors are dropped. At-rule blocks nested deeper
// than MAX_AT_RULE_DEPTH are dropped. Style rules nest at most
// MAX_RULE_NESTING levels below a top-level rule, and one nested rule combines
// into at most MAX_NESTED_SELECTORS selectors.
inline constexpr std::size_t MAX_COMBINED_SELECTOR_BYTES = 4096;
inline constexpr std::size_t MAX_SHEET_SELECTORS = std::size_t{1} << 18;
inline constexpr std::size_t MAX_SHEET_SELECTOR_BYTES = std::size_t{32} << 20;
inline constexpr std::size_t MAX_AT_RULE_DEPTH = 64;
inline constexpr std::size_t MAX_RULE_NESTING = 16;
inline constexpr std::size_t MAX_NESTED_SELECTORS = 64;
// Nesting bound of media, calc(), @supports and container conditions
// (parentheses, negations, and/or groups). Deeper input evaluates to false.
inline constexpr std::size_t MAX_CONDITION_DEPTH = 64;

// Parses a style sheet at a viewport width of 1e9 px.
std::vector<Rule> parse_stylesheet(std::string_view css);
// Parses a style sheet; @media blocks are decided at `viewport_width` CSS px.
std::vector<Rule> parse_stylesheet_vw(std::string_view css, float viewport_width);

// Removes /* ... */ comments (quotes are not recognised; an unclosed comment
// removes the rest of the text).
std::string strip_comments(std::string_view text);

// Layer numbering: the 1-based position of prefix.name (or name without a
// prefix) in `layers`, appending it when new; capped at 65534. An empty name
// yields 0.
std::uint16_t declare_layer(std::vector<std::string>& layers, std::string_view prefix,
                            std::string_view name);

// @scope prelude reading: the trimmed text inside the first balanced (...)
// and the text after it; both empty without a balanced group.
std::pair<std::string, std::string_view> take_scope_group(std::string_view text);
// The (root, limit) texts of an @scope prelude (the text after "@scope").
std::pair<std::string, std::string> parse_scope_prelude(std::string_view prelude);
// Rewrites one selector for a scope root list and limit list.
std::vector<std::string> scope_selector(std::string_view selector, std::string_view root,
                                        std::string_view limit);

// Parses one "name: value" piece; absent when it has no ":" or an empty name
// or value.
std::optional<Declaration> parse_declaration(std::string_view piece);

// Splits at ";" outside quotes at bracket depth <= 0. Pieces are untrimmed;
// the last piece is always included.
std::vector<std::string_view> split_declarations(std::string_view text);
// Splits at "," at bracket depth exactly 0 (quotes not considered). Pieces are
// untrimmed; the result has at least one element.
std::vector<std::string_view> split_selector_list(std::string_view text);

// ---------------------------------------------------------------------------
// Numbers, media queries and lengths
// ---------------------------------------------------------------------------

// True when the media-query list holds for a viewport `width` CSS px wide
// (height max(1, 0.625 * width)).
bool media_matches(std::string_view query, float width);
// The public entry; identical to media_matches.
bool query_matches(std::string_view query, float width);

// Splits at every top-level lowercase `keyword` ("and" / "or") that stands
// between white space or ")" and white space, "(" or the end. Untrimmed.
std::vector<std::string_view> split_media_kw(std::string_view text, std::string_view keyword);

// Evaluates the text inside calc( ... ): + - * / and parentheses over numbers
// in px, em, rem (16 px) or no unit. No unary minus.
std::optional<float> eval_media_calc(std::string_view inner);

// A number with px, rem, em (16 px) or no unit.
std::optional<float> media_number_px(std::string_view text);

// The number and absolute-length readers moved to core_css/values.h; these
// names remain for callers outside this library that still use them
// (core_layout's flex sources and tools/).
using values::absolute_unit_px;
using values::parse_absolute_len;
using values::parse_number;
using values::parse_number_f64;

// The per-thread preferred colour scheme (false, light, at thread start).
void set_color_scheme(bool dark);
bool prefers_dark();

// ---------------------------------------------------------------------------
// @supports
// ---------------------------------------------------------------------------

// True when the @supports condition holds. Too deeply nested conditions are
// false.
bool supports_matches(std::string_view condition);

// ---------------------------------------------------------------------------
// @font-face
// ---------------------------------------------------------------------------

struct FontSource {
  std::string url;                    // never empty, except for a local() source
  std::optional<std::string> format;  // ASCII-lowercased
  std::string local;                  // the font name of local(NAME), quotes removed; empty for url()

  bool operator==(const FontSource&) const = default;
};

struct FontFace {
  std::string family;  // quotes removed, case kept; never empty
  std::vector<FontSource> sources;  // never empty
  std::string style = "normal";     // trimmed, ASCII-lowercased
  std::vector<std::pair<std::uint32_t, std::uint32_t>> unicode_ranges;  // inclusive; empty = all
  std::int32_t weight = 400;

  bool operator==(const FontFace&) const = default;
};

// Every usable @font-face rule of the text, in text order, whatever blocks
// enclose them.
std::vector<FontFace> extract_font_faces(std::string_view css);

// Reads a unicode-range descriptor value.
std::vector<std::pair<std::uint32_t, std::uint32_t>> parse_unicode_range(std::string_view value);

}  // namespace core_css
