// Styles of ::before, ::after, ::placeholder, ::marker and ::first-letter,
// stored in the cascade's result map under the element's index plus a per-kind
// offset. They inherit from the element's finished style and get no hints,
// style attribute or fix-ups.
#include "cascade_internal.h"
#include "core_base/text.h"
#include "core_css/custom_properties.h"

namespace core_css::cascade::detail {

namespace {

constexpr std::string_view PLACEHOLDER_COLOR = "#757575";

// A key without a bucket adds nothing, so callers need not test for it first.
void append_bucket(std::vector<std::uint32_t>& out, const BucketMap<std::vector<std::uint32_t>>& map,
                   std::string_view key) {
  auto it = map.find(key);
  if (it != map.end()) out.insert(out.end(), it->second.begin(), it->second.end());
}

// Decides by the host element whether a kind can exist at all. Markers depend on the finished
// "display" value, so the element's own style must be computed before this runs.
bool applies(PseudoKind kind, const ElementInfo& el, const ComputedStyle& style) {
  switch (kind) {
    case PseudoKind::Placeholder:
      return el.tag == "input" || el.tag == "textarea";
    case PseudoKind::Marker: {
      if (el.tag == "li" || el.tag == "summary") return true;
      auto d = style.get("display");
      return d && *d == "list-item";
    }
    default:
      return true;
  }
}

}  // namespace

void match_pseudo_elements(const core_dom::Document& doc, const RuleList& rules, const RuleIndex& index,
                           const ElementInfo& el, const ComputedStyle& style, PseudoMatches& out) {
  out.styled = 0;
  // `out` is reused between elements. Clearing the lists here keeps the early return below from
  // leaving another element's matches behind.
  for (std::vector<MatchedDecl>& kind : out.kinds) kind.clear();
  std::vector<std::uint32_t>& cands = out.cands;
  cands.clear();
  if (!index.pseudo.empty()) {
    // Each indexed selector sits in one bucket only, so the universal, tag, id and class buckets
    // together give the candidates without the same one coming from two kinds of bucket.
    cands.insert(cands.end(), index.pseudo_universal.begin(), index.pseudo_universal.end());
    append_bucket(cands, index.pseudo_tags, el.lower_tag);
    if (el.id) append_bucket(cands, index.pseudo_ids, *el.id);
    for (std::string_view cls : el.classes) append_bucket(cands, index.pseudo_classes, cls);
  }
  const bool placeholder_host = el.tag == "input" || el.tag == "textarea";
  // Input and textarea go on even without candidates, because their placeholder gets a default
  // colour.
  if (cands.empty() && !placeholder_host) return;

  for (std::size_t k = 0; k < PSEUDO_KIND_COUNT; ++k) {
    const auto kind = static_cast<PseudoKind>(k);
    std::vector<MatchedDecl>& matched = out.kinds[k];
    matched.clear();
    if (!applies(kind, el, style)) continue;
    for (std::uint32_t pos : cands) {
      const PseudoCand& cand = index.pseudo[pos];
      if (cand.kind != kind) continue;
      // A cheap test of the ancestor keys against the element's filter, made before the costlier
      // container and selector checks.
      if (!keys_present(index, cand.keys_start, cand.keys_len, *el.filter)) continue;
      const ScopedRule& rule = rules[cand.rule];
      if (!containers_hold(rule.second, el.chain)) continue;
      // The base text, without the pseudo-element, is what gets matched. For ":host::before" that
      // is ":host", the form scoped_match needs to reach a shadow host.
      if (!scoped_match(doc, el.node, el.shadow_context, rule.first, cand.base, *index.parsed[cand.parsed])) {
        continue;
      }
      push_declarations(matched, rules, cand.rule, index.specificities[cand.parsed]);
    }
    // A placeholder is marked as styled with no matching rule at all; other kinds need at least
    // one declaration.
    if (matched.empty() && kind != PseudoKind::Placeholder) continue;
    out.styled |= 1u << k;
  }
}

bool PseudoMatches::same_as(const PseudoMatches& other) const {
  if (styled != other.styled) return false;
  // Kinds whose bit is clear in both masks need no comparison, as the masks are already known to
  // be equal.
  for (std::size_t k = 0; k < PSEUDO_KIND_COUNT; ++k) {
    if ((styled >> k & 1u) != 0 && kinds[k] != other.kinds[k]) return false;
  }
  return true;
}

std::uint32_t style_matched_pseudo_elements(std::size_t node, const ComputedStyle& style, PseudoMatches& matches,
                                            std::optional<PropMap>& inherited, StyleMap& out) {
  std::uint32_t stored = 0;
  std::vector<const core_css::Declaration*> custom;
  for (std::size_t k = 0; k < PSEUDO_KIND_COUNT; ++k) {
    if ((matches.styled >> k & 1u) == 0) continue;
    const auto kind = static_cast<PseudoKind>(k);
    ComputedStyle p;
    // Filled on first need and left with the caller, so later kinds share one copy. It must belong
    // to the same `style`.
    if (!inherited) inherited = inherited_props(style.props);
    p.props = *inherited;
    p.vars = style.vars;
    p.vars_id = style.vars_id;
    // Set before sort_and_apply so that a matched "color" declaration replaces the default.
    if (kind == PseudoKind::Placeholder) p.props.insert_or_assign("color", std::string(PLACEHOLDER_COLOR));
    custom.clear();
    sort_and_apply(matches.kinds[k], p.props, custom);
    resolve_vars(p, custom, style);

    // These two kinds exist only with real content. The test comes after resolve_vars so that it
    // sees the final value. A skipped kind leaves the map untouched and its bit out of the
    // returned mask.
    if (kind == PseudoKind::Before || kind == PseudoKind::After) {
      auto content = p.get("content");
      if (!content) continue;
      const std::string_view c = core_base::trim_white_space(*content);
      if (c == "none" || c == "normal") continue;
    }
    out.insert_or_assign(pseudo_key(node, kind), std::move(p));
    stored |= 1u << k;
  }
  return stored;
}

}  // namespace core_css::cascade::detail
