#pragma once
// Shared by the per-element cascade, its fix-ups, the pseudo-element styles and
// the driver; not part of the library's interface.
#include <array>
#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "core_css/cascade.h"

namespace core_css::cascade::detail {

// ---- profiling ----

enum NsPhase : std::size_t {
  NS_INHERIT = 0,
  NS_MATCH = 1,
  NS_SET_PROP = 2,
  NS_VARS = 3,
  NS_CLONE = 4,
  NS_PSEUDO = 5,
};

void add_ns(std::size_t counter, std::uint64_t ns);

// Adds the lifetime of the timer to one counter when profiling is on.
class PhaseTimer {
 public:
  explicit PhaseTimer(std::size_t counter)
      : counter_(counter), on_(cascade_profile::on()) {
    if (on_) start_ = std::chrono::steady_clock::now();
  }
  ~PhaseTimer() { stop(); }
  void stop() {
    if (!on_) return;
    on_ = false;
    const auto d = std::chrono::steady_clock::now() - start_;
    add_ns(counter_, static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()));
  }
  PhaseTimer(const PhaseTimer&) = delete;
  PhaseTimer& operator=(const PhaseTimer&) = delete;

 private:
  std::size_t counter_;
  bool on_;
  std::chrono::steady_clock::time_point start_{};
};

// ---- inheritance ----

// One of the 44 inherited properties (a length-bucketed table: no hashing).
bool inherited_name(std::string_view name);

// The inherited properties of `props`, in a map of their own.
PropMap inherited_props(const PropMap& props);

// ---- matching ----

// What the candidate matching needs to know about one element.
struct ElementInfo {
  std::size_t node = 0;
  std::string_view tag;        // as stored
  std::string_view lower_tag;  // ASCII-lowercased (the tag itself, or lower_storage)
  std::string lower_storage;
  std::optional<std::string_view> id;
  std::vector<std::string_view> classes;  // white-space separated, in attribute order
  std::optional<std::size_t> shadow_context;
  const AncestorFilter* filter = nullptr;  // the element's ancestors
  const ContainerChain* chain = nullptr;   // the element's container ancestors
};

// One declaration of a matching rule.
struct MatchedDecl {
  std::uint64_t position = 0;
  std::uint32_t weight = 0;
  Specificity specificity;
  const core_css::Declaration* decl = nullptr;

  bool operator==(const MatchedDecl&) const = default;
};

// Origin and layer weight: user-agent rules 0; otherwise the layer L (0xffff
// outside every layer), or 0x10000 - L for an important declaration.
std::uint32_t rule_weight(const ScopedRule& rule, bool important);

// Every required key of the range is in the filter.
bool keys_present(const RuleIndex& index, std::uint32_t start, std::uint32_t len, const AncestorFilter& filter);

// The rule's container conditions (if any) hold on the chain.
bool containers_hold(const core_css::Rule& rule, const ContainerChain* chain);

// Appends every declaration of `rule` with its weight and the specificity.
void push_declarations(std::vector<MatchedDecl>& out, const RuleList& rules, std::uint32_t rule,
                       const Specificity& specificity);

// Stable sort by (importance, weight, specificity, position), then applies in
// that order: custom properties go to `custom`, the others through set_prop.
void sort_and_apply(std::vector<MatchedDecl>& matched, PropMap& props,
                    std::vector<const core_css::Declaration*>& custom);

// ---- fix-ups ----

// The hidden inherited property that tells what an element's font size is
// measured from (see fix_font_size); never shown among the properties.
inline constexpr std::string_view FONT_SIZE_BASE = "-tolvar-font-size-base";
// The hidden inherited property of the decoration lines an element's text
// draws (see fix_text_decorations).
inline constexpr std::string_view TEXT_DECORATIONS = "-tolvar-text-decorations";

// A trimmed "<number>px" text.
std::optional<float> pixel_value(std::optional<std::string_view> text);

// Table cells in a table whose border-collapse is "collapse" lose their right
// border when a cell follows them in the row and their bottom border when a
// row follows theirs (the neighbour draws the shared edge). `table_style` is the
// nearest table ancestor's stored style, if any; `row_style` the stored style
// of the cell's row, whose wider borders its cells take over.
// Whether a table with this stored style (if any) collapses its borders, so
// that fix_collapsed_borders changes its cells.
bool collapses_borders(const ComputedStyle* table_style);

void fix_collapsed_borders(const core_dom::Document& doc, core_dom::NodeId cell, PropMap& props,
                           const ComputedStyle* table_style, const ComputedStyle* row_style);

// Font sizes, select paddings and line height, border widths, inherited keywords, text-area
// and input sizes, and blockification of flex and grid items.
// `font_size_declared`: a rule or the style attribute set font-size (or the
// font shorthand), so a value equal to the parent's is the element's own.
void apply_fixups(const core_dom::Document& doc, std::size_t node, std::string_view tag, ComputedStyle& style,
                  const ComputedStyle& parent, const PropMap* hint_snapshot, float root_font_size,
                  bool font_size_declared = false);

// ---- pseudo-elements ----

// The declarations of the rules that match each pseudo-element of one element,
// in candidate order (before sorting).
struct PseudoMatches {
  // Bit k: pseudo-element kind k gets a style (it applies to the element and a
  // rule matched, or it is the placeholder of a text control).
  std::uint32_t styled = 0;
  std::array<std::vector<MatchedDecl>, PSEUDO_KIND_COUNT> kinds;  // meaningful where `styled` is set
  std::vector<std::uint32_t> cands;                               // scratch

  // The same kinds styled from the same declarations in the same order.
  bool same_as(const PseudoMatches& other) const;
};

// Matches the pseudo-element rules against one element whose finished style is
// `style` (which decides whether ::marker applies).
void match_pseudo_elements(const core_dom::Document& doc, const RuleList& rules, const RuleIndex& index,
                           const ElementInfo& el, const ComputedStyle& style, PseudoMatches& out);

// Styles and stores the pseudo-elements `matches` selected for element `node`
// (sorting each kind's declarations in place). `inherited` receives the
// inherited properties of `style` when they are needed (and is reused when
// already filled). Returns the kinds stored (bit k for kind k).
std::uint32_t style_matched_pseudo_elements(std::size_t node, const ComputedStyle& style, PseudoMatches& matches,
                                            std::optional<PropMap>& inherited, StyleMap& out);


}  // namespace core_css::cascade::detail
