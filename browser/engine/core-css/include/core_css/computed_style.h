#pragma once
// The computed style of one node: a bag of property texts keyed by lowercase
// property name, plus the node's custom properties in a chain of shared,
// immutable VarSet records (an element without custom properties shares its
// parent's set). Every value is text; each reader parses what it needs.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_base/fx_hash.h"

namespace core_css::cascade {

// The CSS engine's hasher: exactly core_base's Fx hash (the cascade probes
// property maps with precomputed hashes of "display", "font-size", "width").
using FxHasher = core_base::FxHasher;

// Property name -> value text, hashed with FxHasher. Accepts string_view lookups.
using PropMap = core_base::FxStringMap<std::string>;

// Borrowed (name, value) pair as handed out by the iterators below.
using PropEntry = std::pair<std::string_view, std::string_view>;

// One element's custom properties (names keep their two leading dashes),
// extending the parent element's set. Never changed once shared.
struct VarSet {
  PropMap map;
  std::shared_ptr<const VarSet> parent;

  // The nearest set's value for `name` (name used unchanged), or nothing.
  std::optional<std::string_view> get(std::string_view name) const;
  // Every name of the chain once, with its nearest value: this set's entries
  // first, then the parent's (names already seen are skipped), and so on.
  std::vector<PropEntry> iter() const;
};

using VarSetRef = std::shared_ptr<const VarSet>;

// The value a custom property takes when it refers to itself (or when its
// substituted value grows beyond the substitution limits): NUL 'g' 'i' NUL.
inline constexpr std::string_view GUARANTEED_INVALID{"\0gi\0", 4};

// The 44 inherited properties, in the order the cascade copies them.
inline constexpr std::array<std::string_view, 44> INHERITED_PROPERTIES = {
    "color",          "font-size",        "font-family",           "line-height",
    "text-align",     "font-weight",      "font-style",            "text-transform",
    "letter-spacing", "white-space",      "list-style-type",       "visibility",
    "direction",      "text-indent",      "word-spacing",          "font-variant",
    "font-stretch",   "list-style-position", "list-style-image",   "list-style",
    "cursor",         "quotes",           "text-shadow",           "word-break",
    "overflow-wrap",  "word-wrap",        "hyphens",               "tab-size",
    "text-align-last", "caption-side",    "empty-cells",           "border-collapse",
    "border-spacing", "orphans",          "widows",                "writing-mode",
    "text-orientation", "font-kerning",   "font-variant-numeric",  "font-feature-settings",
    "text-rendering", "unicode-bidi",     "pointer-events",        "text-decoration-color",
};

bool is_inherited_property(std::string_view name);

struct ComputedStyle {
  // Ordinary properties (longhands, and for many shorthands the shorthand too).
  PropMap props;
  // Custom properties; null is treated as the empty set.
  VarSetRef vars;
  // Identity of `vars` for the var() memo; 0 is the initial empty set.
  std::uint32_t vars_id = 0;
  // Scratch: custom properties of the element's own style attribute, in
  // attribute order. Consumed by var() resolution; empty in finished styles.
  std::vector<std::pair<std::string, std::string>> inline_vars;

  // A name starting with "--" is looked up in `vars` only; any other name in
  // `props` only. No case folding, trimming or default.
  std::optional<std::string_view> get(std::string_view name) const;
  // "display", or "inline" when the style has none.
  std::string_view display() const;
  // Every entry of `props`, then every entry of `vars` (nearest value per name).
  std::vector<PropEntry> iter_all() const;
};

namespace next_vars_id {
// A fresh VarSet identity from the per-thread counter; wraps from
// 4294967295 to 1, so 0 (the initial empty set) is never handed out again.
std::uint32_t fresh();
}  // namespace next_vars_id

}  // namespace core_css::cascade
