#pragma once
// Custom properties and var() substitution. Each styled element gets its
// custom-property set (shared with its parent when it declares none), var()
// references between custom properties are resolved in a few snapshot passes,
// and var() in ordinary properties is substituted with the invalid-at-
// computed-value-time rule. Per-thread memos make repeated work a lookup.
//
// Substitution is bounded: a substituted value longer than
// MAX_SUBSTITUTED_BYTES is treated as invalid (a custom property then holds
// the guaranteed-invalid marker), and once a cascade has spent
// VAR_WORK_BUDGET bytes of substitution work every further substitution is
// invalid too. Chains that double their text at every level therefore stay
// cheap.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core_css/computed_style.h"
#include "core_css/stylesheet.h"

namespace core_css::cascade {

inline constexpr std::size_t MAX_SUBSTITUTED_BYTES = std::size_t{1} << 20;
inline constexpr std::uint64_t VAR_WORK_BUDGET = std::uint64_t{64} << 20;
inline constexpr std::size_t VAR_MEMO_LIMIT = 20000;
inline constexpr int VAR_PASSES = 6;

// Longhands dropped when a shorthand K is invalid at computed-value time (the
// names that begin with K followed by "-").
inline constexpr std::array<std::string_view, 71> VAR_LONGHAND_NAMES = {
    "margin-top", "margin-right", "margin-bottom", "margin-left",
    "padding-top", "padding-right", "padding-bottom", "padding-left",
    "border-top-width", "border-right-width", "border-bottom-width", "border-left-width",
    "border-top-style", "border-right-style", "border-bottom-style", "border-left-style",
    "border-top-color", "border-right-color", "border-bottom-color", "border-left-color",
    "background-color", "background-image", "background-position", "background-size",
    "background-repeat", "background-attachment", "background-clip", "background-origin",
    "font-size", "font-weight", "font-style", "font-family", "font-variant", "font-stretch",
    "flex-grow", "flex-shrink", "flex-basis",
    "grid-template-columns", "grid-template-rows", "grid-template-areas",
    "grid-auto-columns", "grid-auto-rows", "grid-auto-flow",
    "list-style-type", "list-style-position", "list-style-image",
    "overflow-x", "overflow-y",
    "transition-property", "transition-duration", "transition-timing-function", "transition-delay",
    "animation-name", "animation-duration", "animation-timing-function", "animation-delay",
    "animation-iteration-count", "animation-direction", "animation-fill-mode",
    "text-decoration-line", "text-decoration-color", "text-decoration-style",
    "text-decoration-thickness",
    "outline-width", "outline-style", "outline-color",
    "gap-row", "column-gap", "row-gap", "place-items-align", "place-content-align",
};

struct Substituted {
  std::string text;
  // False when some var() could not be resolved (or the result was too long).
  bool valid = true;
  // The result exceeded MAX_SUBSTITUTED_BYTES or the cascade's work budget.
  bool too_long = false;
};

// Replaces every var(name[, fallback]) of `text` (not rescanning what it
// inserts) from `set` and its ancestors, the fallback, or the registered
// initial value.
Substituted substitute_var_inner(std::string_view text, const VarSet* set);

// Gives `style` its custom-property set from `decls` (the element's matched
// "--" declarations in cascade order) and its inline_vars, resolves references
// between them, then runs finish_resolve_vars. `style.vars`/`vars_id` must be
// the parent's on entry; inline_vars is left empty.
void resolve_vars(ComputedStyle& style, std::span<const core_css::Declaration* const> decls,
                  const ComputedStyle& parent);

// Substitutes var() in the ordinary properties (at most six passes), applies
// the invalid-at-computed-value-time rule against `parent`, and re-derives the
// background colour, border and margin/padding longhands.
void finish_resolve_vars(ComputedStyle& style, const ComputedStyle& parent);

// ---- per-thread state, driven by the cascade driver ----

// Replaces the registered initial values (@property). Returns true, and
// empties the value memo, when the map differs from the previous one.
bool set_at_property(PropMap initial_values);
std::optional<std::string> at_property_initial(std::string_view name);

// Empties the value memo and starts a new substitution work budget (call
// once per cascade).
void clear_var_memo();
// Empties the per-cascade memo of resolved custom-property sets.
void clear_var_layer_memo();
// Number of memorised substitutions for one set identity (at most VAR_MEMO_LIMIT).
std::size_t var_memo_entries(std::uint32_t vars_id);

// Accumulated nanoseconds of set building (resolve_vars steps 1-7) and of the
// re-derive steps, counted only when TOLVAR_CASCADE_PROFILE is enabled.
std::uint64_t var_layer_build_ns();
std::uint64_t var_remine_ns();

}  // namespace core_css::cascade
