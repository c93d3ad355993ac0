#pragma once
// The cascade: the built-in user-agent sheets, the indexed rule bundle, the
// per-element cascade with its computed-value fix-ups and pseudo-element
// styles, and the driver that computes the style of every node of a document.
//
// Callers include only this header: it brings in the selector, computed-style
// and sheet-parser interfaces the cascade is built on.
//
// All mutable state is per thread (the extra user-agent CSS, the one-entry
// bundle cache, the profiling counters); the profiling switch is read once per
// process. Nothing here fails: malformed CSS is skipped where it stands.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core_css/computed_style.h"
#include "core_css/container.h"
#include "core_css/stylesheet.h"
#include "core_css/selectors.h"
#include "core_dom/lib.h"

namespace core_css {

// Replaces this thread's extra user-agent CSS (the empty text clears it). Every
// later cascade on the thread applies it as user-agent rules after the
// built-in sheets.
void set_ua_extra(std::string_view css);
// This thread's extra user-agent CSS (empty when none is set).
std::string_view ua_extra();

}  // namespace core_css

namespace core_css::cascade {

// Node index (or pseudo-element key) -> computed style.
using StyleMap = std::unordered_map<std::size_t, ComputedStyle>;

// ---------------------------------------------------------------------------
// Driver

// Computes the style of every element of `doc` (and of its generated
// pseudo-elements) for the author CSS text `css`, with media conditions
// decided at `viewport_width` CSS px.
StyleMap cascade_vw(const core_dom::Document& doc, std::string_view css, float viewport_width);
// cascade_vw for a caller that reads no style below `max_depth` levels: the
// elements nested deeper than that (the document's children are at level 1)
// are left out of the map. A layout that gives no boxes past a depth bound
// saves the time and memory of styling the rest of a hostile nest.
StyleMap cascade_vw_to_depth(const core_dom::Document& doc, std::string_view css, float viewport_width,
                             std::size_t max_depth);
// cascade_vw at a viewport width of 1e9 px.
StyleMap cascade(const core_dom::Document& doc, std::string_view css);

// The text without /* ... */ comments; an unclosed comment drops the rest.
std::string strip_css_comments(std::string_view text);

namespace page_allows_dark {
// True when the subtree at `node` holds a <meta name="color-scheme"> whose
// content mentions "dark" (any case). Shadow trees are not visited.
bool walk(const core_dom::Document& doc, core_dom::NodeId node);
}  // namespace page_allows_dark

// Appends the text of every style element in the subtree at `node`, each text
// child followed by a line feed.
void collect_scope_styles(const core_dom::Document& doc, core_dom::NodeId node, std::string& out);

namespace cascade_profile {
// TOLVAR_CASCADE_PROFILE is set (to anything, the empty text included); read
// once per process.
bool on();
}  // namespace cascade_profile

// The per-thread profiling counters in nanoseconds, in the order of the
// "[cascade] " lines: inherit, match, set_prop, vars, style clone, pseudo, and
// the var-resolution sub-counters remine and layer-build. They accumulate for
// the life of the thread and only while profiling is on.
using NsCounter = unsigned __int128;
inline constexpr std::size_t CASCADE_NS_COUNT = 8;
std::array<NsCounter, CASCADE_NS_COUNT> cascade_ns();

// Number of rule bundles built on this thread so far (cache misses and
// uncached builds); lets tests observe the bundle cache.
std::uint64_t sheet_bundle_builds();

// Number of inherited-property maps the cascade built on this thread so far;
// lets tests check that a deep nest whose inherited values never change does
// not copy them once per level.
std::uint64_t inherited_maps_built();

// Style sharing: an element whose every cascade input equals an element styled
// just before it (the same tag, parent style, inherited properties after the
// presentational hints, root font size and matched declarations of the element
// and of its pseudo-elements; no style attribute, no custom property, no
// neighbour- or attribute-dependent fix-up) takes that element's finished
// styles instead of computing them again.
//   On:    share (the default).
//   Off:   compute every element.
//   Check: compute every element and also look up its shared style; a shared
//          style that differs from the computed one aborts the process with a
//          line on standard error.
// The default is read once from TOLVAR_STYLE_SHARE ("off" or "check");
// set_style_sharing overrides it on this thread.
enum class StyleSharing : std::uint8_t { On, Off, Check };
void set_style_sharing(StyleSharing mode);
StyleSharing style_sharing();
// Number of elements styled by sharing (or checked against a shared style in
// Check mode) on this thread so far.
std::uint64_t styles_shared();

// ---------------------------------------------------------------------------
// Built-in user-agent sheets

// The main sheet (always applies), the quirks-mode part and the dark part.
std::string_view ua_main_css();
std::string_view ua_quirk_css();
std::string_view ua_dark_css();

// ---------------------------------------------------------------------------
// Rule bundle and selector index

using ScopedRule = std::pair<RuleScope, core_css::Rule>;
using RuleList = std::vector<ScopedRule>;
using RuleListRef = std::shared_ptr<const RuleList>;

// One selector of one rule in the index: five 32-bit numbers.
struct IndexEntry {
  std::uint32_t rule = 0;        // position in the rule list
  std::uint32_t selector = 0;    // position in the rule's selectors
  std::uint32_t keys_start = 0;  // first required ancestor key in RuleIndex::keys
  std::uint32_t keys_len = 0;    // number of required ancestor keys
  std::uint32_t parsed = 0;      // position in RuleIndex::parsed

  bool operator==(const IndexEntry&) const = default;
};

enum class PseudoKind : std::uint8_t { Before = 0, After = 1, Placeholder = 2, Marker = 3, FirstLetter = 4 };
inline constexpr std::size_t PSEUDO_KIND_COUNT = 5;

// Result-map keys of pseudo-element styles: the element's node index plus the
// kind's offset (2^46, 5*2^44, 6*2^44, 7*2^44, 15*2^43).
inline constexpr std::array<std::size_t, PSEUDO_KIND_COUNT> PSEUDO_KEY_OFFSETS = {
    0x400000000000, 0x500000000000, 0x600000000000, 0x700000000000, 0x780000000000};
constexpr std::size_t pseudo_key(std::size_t node, PseudoKind kind) {
  return node + PSEUDO_KEY_OFFSETS[static_cast<std::size_t>(kind)];
}

// One selector that ends in a pseudo-element; the fields as in IndexEntry but
// computed from `base`, the selector without its pseudo-element ("*" when
// nothing remains).
struct PseudoCand {
  std::string base;
  std::uint32_t rule = 0;
  std::uint32_t selector = 0;
  std::uint32_t keys_start = 0;
  std::uint32_t keys_len = 0;
  std::uint32_t parsed = 0;
  PseudoKind kind = PseudoKind::Before;

  bool operator==(const PseudoCand&) const = default;
};

template <typename V>
using BucketMap = core_base::FxStringMap<V>;

// The selector index of one rule list; immutable once built. Within every
// bucket the entries stand in rule-list order.
struct RuleIndex {
  BucketMap<std::vector<IndexEntry>> ids;
  BucketMap<std::vector<IndexEntry>> classes;
  BucketMap<std::vector<IndexEntry>> tags;  // keys ASCII-lowercased
  std::vector<IndexEntry> universal;
  std::vector<PseudoCand> pseudo;
  BucketMap<std::vector<std::uint32_t>> pseudo_ids;
  BucketMap<std::vector<std::uint32_t>> pseudo_classes;
  BucketMap<std::vector<std::uint32_t>> pseudo_tags;
  std::vector<std::uint32_t> pseudo_universal;
  std::vector<std::uint64_t> keys;
  std::vector<ParsedSelectorRef> parsed;
  // Parallel to `parsed`: the specificity of the full selector text (the
  // pseudo-element included for candidates), computed once per bundle.
  std::vector<Specificity> specificities;
};
using RuleIndexRef = std::shared_ptr<const RuleIndex>;

struct SheetBundle {
  RuleListRef rules;
  RuleIndexRef index;
};

// (shadow root node index, that shadow tree's style text).
using ShadowStyles = std::vector<std::pair<std::size_t, std::string>>;

// Parses the built-in sheets (the quirk and dark parts when their flags are
// set), `ua_extra`, the author text and each non-blank shadow text at
// `viewport_width`, and indexes every selector.
SheetBundle build_sheet_bundle(std::string_view css, bool quirks, bool dark, std::string_view ua_extra,
                               float viewport_width, const ShadowStyles& shadows);

struct IndexKey {
  enum class Kind : std::uint8_t { Id, Class, Tag, Universal, PseudoElement };
  Kind kind = Kind::Universal;
  std::string text;  // id or class (case kept), tag (lowercased); empty otherwise

  bool operator==(const IndexKey&) const = default;
};

// The bucket of one selector: its rightmost compound's id, else its first
// class, else its type selector; a pseudo-element suffix gives PseudoElement.
IndexKey index_key(std::string_view selector);
// Non-empty and every character Unicode-alphanumeric, "-" or "_".
bool simple_key(std::string_view text);
// kind 0 type selector, 1 class, 2 id; the name is ASCII-lowercased.
std::uint64_t ancestor_key(std::uint8_t kind, std::string_view name);
// The ascending, duplicate-free keys every ancestor set of a matching element
// must contain (compounds left of the subject, up to a sibling combinator).
std::vector<std::uint64_t> required_ancestor_keys(std::string_view selector);

// 512 bits; each key sets two of them.
struct AncestorFilter {
  std::array<std::uint64_t, 8> words{};

  void add(std::uint64_t key) {
    words[(key >> 6) & 7] |= std::uint64_t{1} << (key & 63);
    words[(key >> 38) & 7] |= std::uint64_t{1} << ((key >> 32) & 63);
  }
  bool contains(std::uint64_t key) const {
    return (words[(key >> 6) & 7] >> (key & 63) & 1) != 0 &&
           (words[(key >> 38) & 7] >> ((key >> 32) & 63) & 1) != 0;
  }
  bool operator==(const AncestorFilter&) const = default;
};

// ---------------------------------------------------------------------------
// Per-element cascade

// One container ancestor of the element being styled, nearest first.
struct ContainerChain {
  std::string names;  // white-space separated, lowercased; empty when unnamed
  const ContainerChain* parent = nullptr;
  float width = 0.0f;
  float height = 0.0f;  // NaN for an inline-size container
  float font_size = 16.0f;

  // Do all queries (outermost first) hold on the chain? Without any container
  // only an empty list holds.
  static bool satisfies(const ContainerChain* chain,
                        std::span<const container::ContainerQuery> queries);
};

// Styles `node` and its whole subtree (light children first, then the
// children of a shadow root) into `out`. The walk keeps its own stack, so the
// depth of the tree is bounded only by memory.
// With `max_depth`, elements more than that many levels below `node` are not
// styled.
void cascade_node(const core_dom::Document& doc, std::size_t node, const RuleList& rules,
                  const RuleIndex& index, const ComputedStyle& parent, float root_font_size,
                  const AncestorFilter& filter, const ContainerChain* chain, StyleMap& out,
                  std::size_t max_depth = SIZE_MAX);

}  // namespace core_css::cascade
