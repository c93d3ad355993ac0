// The per-element cascade: for every element, inherit, apply presentational
// hints, match the candidate rules from the index, sort and apply their
// declarations, apply the style attribute, resolve custom properties, run the
// fix-ups, store the style and style the pseudo-elements.
//
// The tree is walked with an explicit stack of frames, so a deeply nested
// document costs heap memory per level, never call stack. Children read their
// parent's style from the result map, where it was stored before them.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cascade_internal.h"
#include "core_base/block_stack.h"
#include "core_base/env.h"
#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_css/custom_properties.h"
#include "core_css/hints.h"
#include "core_css/shorthands.h"

namespace core_css::cascade {

using core_dom::Document;
using core_dom::NodeId;

namespace detail {

namespace {
// INHERITED_PROPERTIES bucketed by name length.
struct InheritedTable {
  static constexpr std::size_t MAX_LEN = 32;
  std::array<std::vector<std::string_view>, MAX_LEN + 1> by_len;
  InheritedTable() {
    for (std::string_view n : INHERITED_PROPERTIES) by_len[n.size()].push_back(n);
    by_len[FONT_SIZE_BASE.size()].push_back(FONT_SIZE_BASE);
    by_len[TEXT_DECORATIONS.size()].push_back(TEXT_DECORATIONS);
  }
};
const InheritedTable& inherited_table() {
  static const InheritedTable T;
  return T;
}
}  // namespace

bool inherited_name(std::string_view name) {
  if (name.size() > InheritedTable::MAX_LEN) return false;
  for (std::string_view n : inherited_table().by_len[name.size()]) {
    if (n == name) return true;
  }
  return false;
}

namespace {
thread_local std::uint64_t INHERITED_MAPS_BUILT = 0;
}  // namespace

PropMap inherited_props(const PropMap& props) {
  ++INHERITED_MAPS_BUILT;
  PropMap out;
  for (const auto& [name, value] : props) {
    if (inherited_name(name)) out.emplace(name, value);
  }
  return out;
}

std::uint32_t rule_weight(const ScopedRule& rule, bool important) {
  if (rule.first.kind == RuleScope::Kind::UserAgent) return 0;
  const std::uint32_t layer = rule.second.layer == 0 ? 0xffff : rule.second.layer;
  return important ? 0x10000 - layer : layer;
}

bool keys_present(const RuleIndex& index, std::uint32_t start, std::uint32_t len, const AncestorFilter& filter) {
  for (std::uint32_t i = 0; i < len; ++i) {
    if (!filter.contains(index.keys[start + i])) return false;
  }
  return true;
}

bool containers_hold(const core_css::Rule& rule, const ContainerChain* chain) {
  if (!rule.containers) return true;
  return ContainerChain::satisfies(chain, *rule.containers);
}

void push_declarations(std::vector<MatchedDecl>& out, const RuleList& rules, std::uint32_t rule,
                       const Specificity& specificity) {
  const ScopedRule& r = rules[rule];
  for (const core_css::Declaration& d : r.second.declarations) {
    out.push_back({rule, rule_weight(r, d.important), specificity, &d});
  }
}

void sort_and_apply(std::vector<MatchedDecl>& matched, PropMap& props,
                    std::vector<const core_css::Declaration*>& custom) {
  std::stable_sort(matched.begin(), matched.end(), [](const MatchedDecl& x, const MatchedDecl& y) {
    if (x.decl->important != y.decl->important) return !x.decl->important;
    if (x.weight != y.weight) return x.weight < y.weight;
    if (x.specificity != y.specificity) return x.specificity < y.specificity;
    return x.position < y.position;
  });
  for (const MatchedDecl& m : matched) {
    if (m.decl->name.starts_with("--")) {
      custom.push_back(m.decl);
    } else {
      set_prop(props, m.decl->name, m.decl->value);
    }
  }
}

}  // namespace detail

bool ContainerChain::satisfies(const ContainerChain* chain, std::span<const container::ContainerQuery> queries) {
  if (chain == nullptr) return queries.empty();
  for (const container::ContainerQuery& q : queries) {
    const ContainerChain* c = chain;
    if (q.name) {
      while (c != nullptr && !container::has_container_name(c->names, *q.name)) c = c->parent;
      if (c == nullptr) return false;
    }
    if (!container::cond_matches(q.condition, c->width, c->height, c->font_size)) return false;
  }
  return true;
}

namespace {

using detail::ElementInfo;
using detail::MatchedDecl;
using detail::PhaseTimer;

// Splits at Unicode white space, dropping empty words.
std::vector<std::string_view> ws_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  std::size_t start = 0;
  bool open = false;
  while (pos < text.size()) {
    const std::size_t at = pos;
    if (core_base::is_white_space(core_base::decode_utf8_at(text, pos))) {
      if (open) words.push_back(text.substr(start, at - start));
      open = false;
    } else if (!open) {
      open = true;
      start = at;
    }
  }
  if (open) words.push_back(text.substr(start));
  return words;
}

void append_entries(std::vector<const IndexEntry*>& out, const BucketMap<std::vector<IndexEntry>>& map,
                    std::string_view key) {
  auto it = map.find(key);
  if (it == map.end()) return;
  for (const IndexEntry& e : it->second) out.push_back(&e);
}

// Step 10: declarations of the style attribute, applied after every rule.
void apply_style_attribute(std::string_view attr, ComputedStyle& s) {
  for (std::string_view piece : core_css::split_declarations(attr)) {
    const std::size_t colon = piece.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = core_base::trim_white_space(piece.substr(0, colon));
    std::string_view value = core_base::trim_white_space(piece.substr(colon + 1));
    constexpr std::string_view IMPORTANT = "!important";
    if (value.size() >= IMPORTANT.size() &&
        core_base::eq_ignore_ascii_case(value.substr(value.size() - IMPORTANT.size()), IMPORTANT)) {
      value = core_base::trim_white_space_end(value.substr(0, value.size() - IMPORTANT.size()));
    }
    if (name.empty() || value.empty()) continue;
    if (name.starts_with("--")) {
      s.inline_vars.emplace_back(std::string(name), std::string(value));
    } else {
      set_prop(s.props, core_base::to_ascii_lower(name), value);
    }
  }
}

std::string lower_trim(std::string_view v) { return core_base::to_ascii_lower(core_base::trim_white_space(v)); }

// Step 18: the container entry the element makes for its children, if any.
std::optional<ContainerChain> container_entry(const ComputedStyle& s, std::size_t node, const ContainerChain* parent) {
  const auto shorthand = s.get("container");
  std::string type;
  if (auto t = s.get("container-type")) {
    type = lower_trim(*t);
  } else if (shorthand) {
    const std::size_t slash = shorthand->find('/');
    if (slash != std::string_view::npos) type = lower_trim(shorthand->substr(slash + 1));
  }
  if (type != "size" && type != "inline-size") return std::nullopt;
  const auto size = container::container_size(node);
  if (!size) return std::nullopt;
  ContainerChain c;
  if (auto n = s.get("container-name")) {
    c.names = lower_trim(*n);
  } else if (shorthand) {
    c.names = lower_trim(shorthand->substr(0, shorthand->find('/')));
  }
  if (c.names == "none") c.names.clear();
  c.parent = parent;
  c.width = size->first;
  c.height = type == "inline-size" ? std::nanf("") : size->second;
  c.font_size = detail::pixel_value(s.get("font-size")).value_or(16.0f);
  return c;
}

// ---- style sharing ----

thread_local std::optional<StyleSharing> SHARING_OVERRIDE;
thread_local std::uint64_t STYLES_SHARED = 0;

StyleSharing sharing_from_env() {
  static const StyleSharing MODE = [] {
    const auto v = core_base::env_value_once("TOLVAR_STYLE_SHARE");
    if (v && *v == "off") return StyleSharing::Off;
    if (v && *v == "check") return StyleSharing::Check;
    return StyleSharing::On;
  }();
  return MODE;
}

// One element's cascade inputs and the styles they gave. Everything the
// per-element steps read is here, or is ruled out for a shared element by
// shareable(): the presentational hints and inherited properties through
// `start` (the map the declarations are applied to), the parent through its
// property table and custom properties, selectors through the matched
// declarations of the element and its pseudo-elements.
struct ShareEntry {
  bool used = false;
  std::uint64_t hash = 0;
  std::string tag;
  PropMap start;
  PropMap parent_props;  // held, so that its table is not freed and its address reused
  VarSetRef parent_vars;
  std::uint32_t parent_vars_id = 0;
  std::uint32_t root_font_bits = 0;
  std::vector<MatchedDecl> matched;
  // The element's style attribute text, when it has one.
  std::optional<std::string> style_attr;
  detail::PseudoMatches pseudo;
  // The results.
  ComputedStyle style;
  std::uint32_t pseudo_stored = 0;  // bit k: pseudo-element kind k was stored
  std::array<ComputedStyle, PSEUDO_KIND_COUNT> pseudo_styles;
  std::optional<PropMap> own_inherited;

  bool same_inputs(std::string_view t, const PropMap& s, const ComputedStyle& parent, std::uint32_t root_bits,
                   const std::vector<MatchedDecl>& m, std::optional<std::string_view> attr) const {
    return tag == t && parent_props.shares_table_with(parent.props) && parent_vars == parent.vars &&
           parent_vars_id == parent.vars_id && root_font_bits == root_bits && matched == m &&
           style_attr.has_value() == attr.has_value() && (!attr || *style_attr == *attr) && start.same_layout(s);
  }
};

std::uint32_t float_bits(float f) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

std::uint64_t share_hash(std::string_view tag, const ComputedStyle& parent, std::uint32_t root_bits,
                         const std::vector<MatchedDecl>& matched, std::optional<std::string_view> attr) {
  FxHasher h;
  h.write_str(tag);
  h.write_str(attr.value_or(std::string_view()));
  h.write_usize(reinterpret_cast<std::uintptr_t>(&parent.props.table()));
  h.write_usize(reinterpret_cast<std::uintptr_t>(parent.vars.get()));
  h.write_u32(parent.vars_id);
  h.write_u32(root_bits);
  h.write_usize(matched.size());
  for (const MatchedDecl& m : matched) {
    h.write_usize(reinterpret_cast<std::uintptr_t>(m.decl));
    h.write_u64(m.position);
  }
  return h.finish();
}

bool same_style(const ComputedStyle& a, const ComputedStyle& b) {
  return a.props.same_layout(b.props) && a.vars == b.vars && a.vars_id == b.vars_id && a.inline_vars.empty() &&
         b.inline_vars.empty();
}

// What a node hands to its children.
struct Frame {
  const ComputedStyle* style = nullptr;
  // The inherited properties of `style`, copied by every child (a map copy
  // keeps the cached hashes, so no key is hashed again).
  const PropMap* inherited = nullptr;
  // Held only when the element's inherited properties differ from its
  // parent's (frames of a deep nest stay small).
  std::unique_ptr<PropMap> own_inherited;
  float root_font_size = 16.0f;
  AncestorFilter filter;
  const ContainerChain* chain = nullptr;
  std::unique_ptr<ContainerChain> own_chain;
  std::optional<std::size_t> shadow_context;  // of the light children
  std::optional<std::size_t> table;           // nearest "table" element at or above the node
  // Children still to visit: light children, then the shadow root's children.
  const std::vector<NodeId>* light = nullptr;
  const std::vector<NodeId>* shadow = nullptr;
  std::size_t shadow_root = 0;
  std::size_t next = 0;
};

class Walker {
 public:
  Walker(const Document& doc, const RuleList& rules, const RuleIndex& index, StyleMap& out, std::size_t max_depth)
      : doc_(doc), rules_(rules), index_(index), out_(out), max_depth_(max_depth) {}

  void run(std::size_t start, const ComputedStyle& parent, float root_font_size, const AncestorFilter& filter,
           const ContainerChain* chain) {
    std::optional<std::size_t> ctx;
    if (auto r = doc_.containing_shadow_root(NodeId{start})) ctx = r->index;
    std::optional<std::size_t> table;
    for (auto p = doc_.node(NodeId{start}).parent; p; p = doc_.node(*p).parent) {
      const auto* el = doc_.element(*p);
      if (el != nullptr && el->tag == "table") {
        table = p->index;
        break;
      }
    }
    const PropMap inherited = detail::inherited_props(parent.props);
    visit(start, parent, inherited, root_font_size, filter, chain, ctx, table);
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      std::size_t child = 0;
      std::optional<std::size_t> ctx_child;
      if (f.next < f.light->size()) {
        child = (*f.light)[f.next++].index;
        ctx_child = f.shadow_context;
      } else if (f.shadow != nullptr && f.next - f.light->size() < f.shadow->size()) {
        child = (*f.shadow)[f.next++ - f.light->size()].index;
        ctx_child = f.shadow_root;
      } else {
        stack_.pop_back();
        continue;
      }
      // The block stack keeps `f` in place while frames are pushed behind it.
      visit(child, *f.style, *f.inherited, f.root_font_size, f.filter, f.chain, ctx_child, f.table);
    }
  }

 private:
  void visit(std::size_t node, const ComputedStyle& parent, const PropMap& inherited, float root_font_size,
             const AncestorFilter& filter, const ContainerChain* chain, std::optional<std::size_t> ctx,
             std::optional<std::size_t> table) {
    const NodeId id{node};
    if (!doc_.contains(id)) return;
    const core_dom::NodeData& data = doc_.node(id);
    const auto* el = data.kind.element();
    // One frame per level above the node: the children of a node with
    // max_depth_ frames above it would be too deep.
    const bool children_too_deep = stack_.size() >= max_depth_;
    if (el == nullptr) {
      if (data.children.empty() || children_too_deep) return;
      Frame f;
      f.style = &parent;
      f.inherited = &inherited;
      f.root_font_size = root_font_size;
      f.filter = filter;
      f.chain = chain;
      f.shadow_context = ctx;
      f.table = table;
      f.light = &data.children;
      stack_.push_back(std::move(f));
      return;
    }

    ElementInfo info;
    info.node = node;
    info.tag = el->tag;
    if (std::any_of(el->tag.begin(), el->tag.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
      info.lower_storage = core_base::to_ascii_lower(el->tag);
      info.lower_tag = info.lower_storage;
    } else {
      info.lower_tag = el->tag;
    }
    // Attribute names are stored lowercased: look them up without folding.
    info.id = doc_.get_attribute_exact(id, "id");
    if (auto cls = doc_.get_attribute_exact(id, "class")) info.classes = ws_words(*cls);
    info.shadow_context = ctx;
    info.filter = &filter;
    info.chain = chain;

    const ComputedStyle* table_style = nullptr;
    if (table && (el->tag == "td" || el->tag == "th")) {
      if (auto it = out_.find(*table); it != out_.end()) table_style = &it->second;
    }
    std::optional<PropMap> own_inherited;
    const ComputedStyle& s = style_element(info, parent, inherited, root_font_size, table_style, own_inherited);

    const auto shadow_root = doc_.shadow_root(id);
    const std::vector<NodeId>* shadow_children =
        shadow_root ? &doc_.node(*shadow_root).children : nullptr;
    // Childless text and comment nodes need nothing from the element.
    auto needs_frame = [this](const std::vector<NodeId>& kids) {
      return std::any_of(kids.begin(), kids.end(), [this](NodeId k) {
        const core_dom::NodeData& d = doc_.node(k);
        return d.kind.is_element() || !d.children.empty();
      });
    };
    if (!needs_frame(data.children) && (shadow_children == nullptr || !needs_frame(*shadow_children))) return;
    if (children_too_deep) return;

    Frame f;
    f.style = &s;
    f.root_font_size = root_font_size;
    if (el->tag == "html") {
      if (auto fs = detail::pixel_value(s.get("font-size"))) f.root_font_size = *fs;
    }
    f.filter = filter;
    f.filter.add(ancestor_key(0, el->tag));
    if (info.id) f.filter.add(ancestor_key(2, *info.id));
    for (std::string_view c : info.classes) f.filter.add(ancestor_key(1, c));
    f.chain = chain;
    f.shadow_context = ctx;
    f.table = el->tag == "table" ? std::optional<std::size_t>(node) : table;
    f.light = &data.children;
    f.shadow = shadow_children;
    f.shadow_root = shadow_root ? shadow_root->index : 0;
    stack_.push_back(std::move(f));
    Frame& pushed = stack_.back();
    if (own_inherited) {
      pushed.own_inherited = std::make_unique<PropMap>(std::move(*own_inherited));
      pushed.inherited = pushed.own_inherited.get();
    } else if (same_inherited(s.props, inherited)) {
      // The usual case in a deep nest: nothing inherited changed, so the
      // children copy the parent's map and this frame holds none of its own.
      pushed.inherited = &inherited;
    } else {
      pushed.own_inherited = std::make_unique<PropMap>(detail::inherited_props(s.props));
      pushed.inherited = pushed.own_inherited.get();
    }
    if (auto entry = container_entry(s, node, chain)) {
      pushed.own_chain = std::make_unique<ContainerChain>(std::move(*entry));
      pushed.chain = pushed.own_chain.get();
    }
  }

  // Do the inherited properties of `props` equal `inherited`, name for name
  // and value for value?
  static bool same_inherited(const PropMap& props, const PropMap& inherited) {
    std::size_t count = 0;
    for (const auto& [name, value] : props) {
      if (!detail::inherited_name(name)) continue;
      ++count;
      const auto it = inherited.find(name);
      if (it == inherited.end() || it->second != value) return false;
    }
    return count == inherited.size();
  }

  // Styles one element, stores its style and its pseudo-elements. When the
  // pseudo-elements needed them, leaves the inherited properties of the stored
  // style in `own_inherited`.
  const ComputedStyle& style_element(const ElementInfo& info, const ComputedStyle& parent, const PropMap& inherited,
                                     float root_font_size, const ComputedStyle* table_style,
                                     std::optional<PropMap>& own_inherited) {
    const NodeId id{info.node};
    // Steps 1-2: inherit.
    ComputedStyle s;
    {
      PhaseTimer t(detail::NS_INHERIT);
      s.vars = parent.vars;
      s.vars_id = parent.vars_id;
      s.props = inherited;
    }
    // Step 4: presentational hints, and the snapshot the text-area fix-up reads.
    apply_presentational_hints(doc_, id, info.tag, s.props);
    std::optional<PropMap> snapshot;
    if (info.tag == "textarea") snapshot = s.props;

    // Steps 5-7: candidates and matching.
    matched_.clear();
    {
      PhaseTimer t(detail::NS_MATCH);
      cands_.clear();
      cands_.reserve(index_.universal.size() + 32);
      for (const IndexEntry& e : index_.universal) cands_.push_back(&e);
      append_entries(cands_, index_.tags, info.lower_tag);
      if (info.id) append_entries(cands_, index_.ids, *info.id);
      for (std::string_view c : info.classes) append_entries(cands_, index_.classes, c);
      for (const IndexEntry* e : cands_) {
        if (!detail::keys_present(index_, e->keys_start, e->keys_len, *info.filter)) continue;
        const ScopedRule& rule = rules_[e->rule];
        if (!detail::containers_hold(rule.second, info.chain)) continue;
        if (!scoped_match(doc_, info.node, info.shadow_context, rule.first, rule.second.selectors[e->selector],
                          *index_.parsed[e->parsed])) {
          continue;
        }
        detail::push_declarations(matched_, rules_, e->rule, index_.specificities[e->parsed]);
      }
    }
    // Style sharing: an earlier element with the same inputs gives its styles.
    ShareEntry* slot = nullptr;
    if (mode_ != StyleSharing::Off && shareable(info, table_style)) {
      const std::uint32_t root_bits = float_bits(root_font_size);
      const std::optional<std::string_view> attr = doc_.get_attribute_exact(NodeId{info.node}, "style");
      const std::uint64_t h = share_hash(info.tag, parent, root_bits, matched_, attr);
      slot = &share_[h % SHARE_SLOTS];
      if (slot->used && slot->hash == h && slot->same_inputs(info.tag, s.props, parent, root_bits, matched_, attr)) {
        detail::match_pseudo_elements(doc_, rules_, index_, info, slot->style, pseudo_);
        if (pseudo_.same_as(slot->pseudo)) {
          ++STYLES_SHARED;
          if (mode_ == StyleSharing::On) return reuse(*slot, info.node, own_inherited);
          std::uint32_t stored_kinds = 0;
          const ComputedStyle& computed = compute(info, parent, root_font_size, table_style, std::move(s), snapshot,
                                                  own_inherited, stored_kinds, nullptr);
          check_shared(*slot, info.node, computed, stored_kinds, own_inherited);
          return computed;
        }
      }
      slot->used = true;
      slot->hash = h;
      slot->tag.assign(info.tag);
      slot->start = s.props;
      slot->parent_props = parent.props;
      slot->parent_vars = parent.vars;
      slot->parent_vars_id = parent.vars_id;
      slot->root_font_bits = root_bits;
      slot->matched = matched_;
      if (attr) slot->style_attr.emplace(*attr); else slot->style_attr.reset();
    }
    std::uint32_t stored_kinds = 0;
    const ComputedStyle& stored = compute(info, parent, root_font_size, table_style, std::move(s), snapshot,
                                          own_inherited, stored_kinds, slot != nullptr ? &slot->pseudo : nullptr);
    if (slot != nullptr) {
      // Custom properties of a pseudo-element make a set with an identity of
      // its own, as the element's do.
      const bool custom = std::any_of(slot->pseudo.kinds.begin(), slot->pseudo.kinds.end(), [](const auto& kind) {
        return std::any_of(kind.begin(), kind.end(), [](const MatchedDecl& m) { return m.decl->name.starts_with("--"); });
      });
      if (custom) {
        slot->used = false;
        return stored;
      }
      slot->style = stored;
      slot->pseudo_stored = stored_kinds;
      for (std::size_t k = 0; k < PSEUDO_KIND_COUNT; ++k) {
        if ((stored_kinds >> k & 1u) != 0) {
          slot->pseudo_styles[k] = out_.at(pseudo_key(info.node, static_cast<PseudoKind>(k)));
        }
      }
      slot->own_inherited = own_inherited;
    }
    return stored;
  }

  // Can the element's styles come from another element with the same inputs?
  // Not when an input outside the compared ones reaches them: custom
  // properties (each set gets an identity of its own, so a style attribute
  // that may declare one is left out too), the attributes the text-control
  // fix-ups read, or the neighbours of a cell in a table that collapses its
  // borders. A style attribute is compared by its text (a page of 100,000
  // floats gives each the same one).
  bool shareable(const ElementInfo& info, const ComputedStyle* table_style) const {
    if (info.tag == "textarea" || info.tag == "input") return false;
    if ((info.tag == "td" || info.tag == "th") && detail::collapses_borders(table_style)) return false;
    if (auto attr = doc_.get_attribute_exact(NodeId{info.node}, "style"); attr && attr->find("--") != std::string_view::npos)
      return false;
    return std::none_of(matched_.begin(), matched_.end(),
                        [](const MatchedDecl& m) { return m.decl->name.starts_with("--"); });
  }

  // Stores the styles of `e` for `node`.
  const ComputedStyle& reuse(const ShareEntry& e, std::size_t node, std::optional<PropMap>& own_inherited) {
    const ComputedStyle& stored = out_.insert_or_assign(node, e.style).first->second;
    for (std::size_t k = 0; k < PSEUDO_KIND_COUNT; ++k) {
      if ((e.pseudo_stored >> k & 1u) != 0) {
        out_.insert_or_assign(pseudo_key(node, static_cast<PseudoKind>(k)), e.pseudo_styles[k]);
      }
    }
    own_inherited = e.own_inherited;
    return stored;
  }

  // Check mode: the styles just computed for `node` must be those `e` shares.
  void check_shared(const ShareEntry& e, std::size_t node, const ComputedStyle& computed, std::uint32_t stored_kinds,
                    const std::optional<PropMap>& own_inherited) const {
    bool same = same_style(computed, e.style) && stored_kinds == e.pseudo_stored &&
                own_inherited.has_value() == e.own_inherited.has_value() &&
                (!own_inherited || own_inherited->same_layout(*e.own_inherited));
    for (std::size_t k = 0; same && k < PSEUDO_KIND_COUNT; ++k) {
      if ((stored_kinds >> k & 1u) != 0) {
        same = same_style(out_.at(pseudo_key(node, static_cast<PseudoKind>(k))), e.pseudo_styles[k]);
      }
    }
    if (same) return;
    std::fprintf(stderr, "core_css: the shared style of node %zu differs from its cascade\n", node);
    std::abort();
  }

  // Steps 8-15 for an element whose candidates are in matched_: sort and
  // apply, the style attribute, collapsed borders, custom properties,
  // fix-ups, store, pseudo-elements (their matches, before sorting, copied to
  // `keep_matches` when given; the kinds stored in `stored_kinds`).
  const ComputedStyle& compute(const ElementInfo& info, const ComputedStyle& parent, float root_font_size,
                               const ComputedStyle* table_style, ComputedStyle s,
                               const std::optional<PropMap>& snapshot, std::optional<PropMap>& own_inherited,
                               std::uint32_t& stored_kinds, detail::PseudoMatches* keep_matches) {
    const NodeId id{info.node};
    // Steps 8-9: sort and apply.
    custom_.clear();
    {
      PhaseTimer t(detail::NS_SET_PROP);
      detail::sort_and_apply(matched_, s.props, custom_);
    }
    // Whether a declaration sets the font size (told apart from the copy of
    // the parent's that every element starts with).
    bool font_size_declared = false;
    for (const MatchedDecl& m : matched_) {
      font_size_declared = font_size_declared || m.decl->name == "font-size" || m.decl->name == "font";
    }
    // Step 10: the style attribute.
    if (auto attr = doc_.get_attribute_exact(id, "style")) {
      apply_style_attribute(*attr, s);
      for (std::string_view piece : core_css::split_declarations(*attr)) {
        const std::string name = core_base::to_ascii_lower(core_base::trim_white_space(piece.substr(0, piece.find(':'))));
        font_size_declared = font_size_declared || name == "font-size" || name == "font";
      }
    }
    // Step 11: collapsed table borders.
    if (info.tag == "td" || info.tag == "th") {
      const ComputedStyle* row_style = nullptr;
      if (const auto row = doc_.node(id).parent; row && detail::collapses_borders(table_style)) {
        const auto* row_el = doc_.element(*row);
        if (auto it = out_.find(row->index); it != out_.end() && row_el != nullptr && row_el->tag == "tr") {
          row_style = &it->second;
        }
      }
      detail::fix_collapsed_borders(doc_, id, s.props, table_style, row_style);
    }
    // Step 12: custom properties and var().
    {
      PhaseTimer t(detail::NS_VARS);
      resolve_vars(s, custom_, parent);
    }
    // Step 13: fix-ups.
    detail::apply_fixups(doc_, info.node, info.tag, s, parent, snapshot ? &*snapshot : nullptr, root_font_size,
                         font_size_declared);
    // Step 14: store.
    ComputedStyle* stored = nullptr;
    {
      PhaseTimer t(detail::NS_CLONE);
      stored = &out_.insert_or_assign(info.node, std::move(s)).first->second;
    }
    // Step 15: pseudo-elements.
    {
      PhaseTimer t(detail::NS_PSEUDO);
      detail::match_pseudo_elements(doc_, rules_, index_, info, *stored, pseudo_);
      if (keep_matches != nullptr) *keep_matches = pseudo_;
      stored_kinds = detail::style_matched_pseudo_elements(info.node, *stored, pseudo_, own_inherited, out_);
    }
    // Elements with identical computed properties share one table.
    interner_.intern(stored->props);
    return *stored;
  }

  const Document& doc_;
  const RuleList& rules_;
  const RuleIndex& index_;
  StyleMap& out_;
  std::size_t max_depth_;
  core_base::BlockStack<Frame> stack_;
  std::vector<const IndexEntry*> cands_;
  std::vector<MatchedDecl> matched_;
  std::vector<const core_css::Declaration*> custom_;
  PropInterner interner_;
  StyleSharing mode_ = style_sharing();
  static constexpr std::size_t SHARE_SLOTS = 64;
  std::vector<ShareEntry> share_ = std::vector<ShareEntry>(SHARE_SLOTS);
  detail::PseudoMatches pseudo_;
};

}  // namespace

std::uint64_t inherited_maps_built() { return detail::INHERITED_MAPS_BUILT; }

void set_style_sharing(StyleSharing mode) { SHARING_OVERRIDE = mode; }
StyleSharing style_sharing() { return SHARING_OVERRIDE.value_or(sharing_from_env()); }
std::uint64_t styles_shared() { return STYLES_SHARED; }

void cascade_node(const Document& doc, std::size_t node, const RuleList& rules, const RuleIndex& index,
                  const ComputedStyle& parent, float root_font_size, const AncestorFilter& filter,
                  const ContainerChain* chain, StyleMap& out, std::size_t max_depth) {
  Walker(doc, rules, index, out, max_depth).run(node, parent, root_font_size, filter, chain);
}

}  // namespace core_css::cascade
