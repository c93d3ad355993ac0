// The list of active formatting elements: pushing with the Noah's Ark clause,
// markers, reconstruction, the adoption agency algorithm, and subtree copies.
#include <algorithm>
#include <cstdio>
#include <string>

#include "core_base/assert.h"
#include "core_html/tree.h"
#include "tree_internal.h"

namespace core_html::tree {

using namespace detail;

namespace {

bool same_attrs(const std::vector<Attribute>& entry, const std::vector<Attribute>& token) {
  if (entry.size() != token.size()) return false;
  for (const auto& t : token) {
    bool found = false;
    for (const auto& e : entry) {
      if (e.name == t.name) {
        found = e.value == t.value;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

void append_sized(std::string& key, std::string_view text) {
  const std::size_t n = text.size();
  key.append(reinterpret_cast<const char*>(&n), sizeof n);
  key.append(text);
}

}  // namespace

// ---------------------------------------------------------------------------
// The list and its index. Every change to `fmt` goes through these operations so
// that the Noah's Ark clause finds equal entries by class instead of comparing
// every entry after the last marker (which made a long run of formatting
// elements with different attributes quadratic).

std::uint32_t TreeBuilder::fmt_class_of(std::string_view tag, const std::vector<Attribute>& attrs) {
  // The class key is the tag and the attributes sorted by name, each text
  // preceded by its length. An attribute list that repeats a name gets no class:
  // `same_attrs` is then no equivalence (it looks only at the first attribute of
  // a name), and such entries can never equal a list without repeats anyway.
  std::vector<const Attribute*> sorted;
  sorted.reserve(attrs.size());
  for (const auto& a : attrs) sorted.push_back(&a);
  std::sort(sorted.begin(), sorted.end(), [](const Attribute* x, const Attribute* y) { return x->name < y->name; });
  for (std::size_t i = 1; i < sorted.size(); ++i)
    if (sorted[i - 1]->name == sorted[i]->name) return NO_FMT_CLASS;
  std::string key;
  append_sized(key, tag);
  for (const Attribute* a : sorted) {
    append_sized(key, a->name);
    append_sized(key, a->value);
  }
  auto [it, added] = fmt_class_ids_.try_emplace(std::move(key), static_cast<std::uint32_t>(fmt_class_pos_.size()));
  if (added) fmt_class_pos_.emplace_back();
  return it->second;
}

void TreeBuilder::fmt_sync_index() {
  if (fmt_class_.size() == fmt.size()) return;
  // The list was changed around the operations below: index it afresh.
  fmt_class_.clear();
  fmt_markers_.clear();
  for (auto& positions : fmt_class_pos_) positions.clear();
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i].marker) {
      fmt_class_.push_back(NO_FMT_CLASS);
      fmt_markers_.push_back(i);
      continue;
    }
    const std::uint32_t cls = fmt_class_of(fmt[i].tag, fmt[i].attrs);
    fmt_class_.push_back(cls);
    if (cls != NO_FMT_CLASS) fmt_class_pos_[cls].push_back(i);
  }
}

void TreeBuilder::fmt_append(FmtEntry entry, std::uint32_t cls) {
  fmt_sync_index();
  const std::size_t at = fmt.size();
  if (entry.marker) {
    cls = NO_FMT_CLASS;
    fmt_markers_.push_back(at);
  } else if (cls != NO_FMT_CLASS) {
    fmt_class_pos_[cls].push_back(at);
  }
  fmt.push_back(std::move(entry));
  fmt_class_.push_back(cls);
}

void TreeBuilder::fmt_erase(std::size_t index) {
  fmt_sync_index();
  if (index >= fmt.size()) return;
  if (const std::uint32_t cls = fmt_class_[index]; cls != NO_FMT_CLASS) {
    auto& positions = fmt_class_pos_[cls];
    positions.erase(std::lower_bound(positions.begin(), positions.end(), index));
  }
  // Every later entry moves down by one. Taken in ascending order each position
  // stays sorted within its class while it is rewritten.
  for (std::size_t i = index + 1; i < fmt.size(); ++i) {
    if (const std::uint32_t cls = fmt_class_[i]; cls != NO_FMT_CLASS) {
      auto& positions = fmt_class_pos_[cls];
      *std::lower_bound(positions.begin(), positions.end(), i) = i - 1;
    }
  }
  auto m = std::lower_bound(fmt_markers_.begin(), fmt_markers_.end(), index);
  if (m != fmt_markers_.end() && *m == index) m = fmt_markers_.erase(m);
  for (; m != fmt_markers_.end(); ++m) --*m;
  fmt.erase(fmt.begin() + static_cast<std::ptrdiff_t>(index));
  fmt_class_.erase(fmt_class_.begin() + static_cast<std::ptrdiff_t>(index));
}

void TreeBuilder::fmt_insert(std::size_t index, FmtEntry entry, std::uint32_t cls) {
  fmt_sync_index();
  index = std::min(index, fmt.size());
  if (entry.marker) cls = NO_FMT_CLASS;
  // Every entry from `index` on moves up by one; taken in descending order.
  for (std::size_t i = fmt.size(); i > index; --i) {
    if (const std::uint32_t c = fmt_class_[i - 1]; c != NO_FMT_CLASS) {
      auto& positions = fmt_class_pos_[c];
      *std::lower_bound(positions.begin(), positions.end(), i - 1) = i;
    }
  }
  auto m = std::lower_bound(fmt_markers_.begin(), fmt_markers_.end(), index);
  for (auto it = m; it != fmt_markers_.end(); ++it) ++*it;
  if (entry.marker) fmt_markers_.insert(m, index);
  if (cls != NO_FMT_CLASS) {
    auto& positions = fmt_class_pos_[cls];
    positions.insert(std::lower_bound(positions.begin(), positions.end(), index), index);
  }
  fmt.insert(fmt.begin() + static_cast<std::ptrdiff_t>(index), std::move(entry));
  fmt_class_.insert(fmt_class_.begin() + static_cast<std::ptrdiff_t>(index), cls);
}

// Assumes the index is in step with the list (see fmt_sync_index).
std::size_t TreeBuilder::last_marker_end() const { return fmt_markers_.empty() ? 0 : fmt_markers_.back() + 1; }

std::optional<std::size_t> TreeBuilder::fmt_index_of(NodeId node) const {
  for (std::size_t i = fmt.size(); i > 0; --i)
    if (!fmt[i - 1].marker && fmt[i - 1].node == node) return i - 1;
  return std::nullopt;
}

void TreeBuilder::push_fmt(NodeId node, std::string_view tag, const std::vector<Attribute>& attrs) {
  // Noah's Ark: at most three equal entries after the last marker; a fourth
  // pushes out the earliest of the three latest equal ones.
  fmt_sync_index();
  const std::size_t start = last_marker_end();
  const std::uint32_t cls = fmt_class_of(tag, attrs);
  std::optional<std::size_t> earliest;
  if (cls != NO_FMT_CLASS) {
    // The entries equal to this one are exactly those of its class.
    const auto& positions = fmt_class_pos_[cls];
    if (positions.size() >= 3 && positions[positions.size() - 3] >= start) earliest = positions[positions.size() - 3];
  } else {
    // A token that repeats an attribute name: compare entry by entry.
    int matches = 0;
    for (std::size_t i = fmt.size(); i > start && matches < 3; --i) {
      const FmtEntry& e = fmt[i - 1];
      if (e.tag == tag && same_attrs(e.attrs, attrs)) {
        ++matches;
        if (matches == 3) earliest = i - 1;
      }
    }
  }
  if (earliest) fmt_erase(*earliest);
  fmt_append(FmtEntry{false, std::string(tag), attrs, node}, cls);
}

void TreeBuilder::push_fmt_marker() { fmt_append(FmtEntry::make_marker(), NO_FMT_CLASS); }

void TreeBuilder::clear_fmt_to_marker() {
  while (!fmt.empty()) {
    bool marker = fmt.back().marker;
    fmt_erase(fmt.size() - 1);
    if (marker) return;
  }
}

void TreeBuilder::reconstruct_fmt() {
  if (fmt.empty()) return;
  auto on_stack = [&](const FmtEntry& e) { return on_open_stack(e.node); };
  if (fmt.back().marker || on_stack(fmt.back())) return;
  std::size_t i = fmt.size() - 1;
  while (i > 0 && !fmt[i - 1].marker && !on_stack(fmt[i - 1])) --i;
  // DEPARTURE: HTML 13.2.4.3 reopens every entry; past MAX_REOPENED_FORMATTING
  // the outermost ones are dropped from the list for good, so that reopening
  // thousands of formatting elements per paragraph cannot multiply the tree.
  if (const std::size_t count = fmt.size() - i; count > MAX_REOPENED_FORMATTING) {
    const auto first = fmt.begin() + static_cast<std::ptrdiff_t>(i);
    fmt.erase(first, first + static_cast<std::ptrdiff_t>(count - MAX_REOPENED_FORMATTING));
    if (!said_fmt_cut_) {
      said_fmt_cut_ = true;
      std::fputs(("core_html: formatting elements past the innermost " + std::to_string(MAX_REOPENED_FORMATTING) +
                  " were not reopened\n")
                     .c_str(),
                 stderr);
    }
    fmt_class_.clear();  // re-indexed by the next fmt_* operation
    fmt_markers_.clear();
  }
  for (; i < fmt.size(); ++i) {
    NodeId id = insert_html_element(fmt[i].tag, fmt[i].attrs);
    fmt[i].node = id;
  }
}

void TreeBuilder::adoption_place_last(NodeId common, NodeId last) {
  const auto* ce = doc.element(common);
  std::uint16_t ca = ce ? atom::lookup(ce->tag) : std::uint16_t(A::OTHER);
  bool html = ce && ce->ns == core_dom::NS_HTML;
  if (html && has(ca, F_TABLE_CTX)) {
    doc.detach(last);
    std::optional<std::size_t> table;
    for (std::size_t i = open.size(); i > 0; --i) {
      if (html_at(i - 1, A::table)) {
        table = i - 1;
        break;
      }
    }
    if (!table) {
      if (!open.empty()) (void)doc.append_child(open.front(), last);
      return;
    }
    NodeId t = open[*table];
    if (auto parent = doc.node(t).parent) {
      (void)doc.insert_before(*parent, last, t);
    } else {
      (void)doc.append_child(open[*table > 0 ? *table - 1 : 0], last);
    }
    return;
  }
  if (html && ca == A::template_) {
    (void)doc.append_child(template_content(common), last);
    return;
  }
  (void)doc.append_child(common, last);
}

void TreeBuilder::adoption_agency(std::string_view subject) {
  const std::uint16_t sa = atom::lookup(subject);
  auto html_named = [&](std::size_t idx) { return html_named_at(idx, sa, subject); };

  if (!open.empty() && html_named(open.size() - 1) && !fmt_index_of(open.back())) {
    pop();
    return;
  }
  for (int outer = 0; outer < 8; ++outer) {
    // The formatting element: the last entry named subject after the last marker.
    std::optional<std::size_t> fi;
    for (std::size_t i = fmt.size(); i > 0; --i) {
      if (fmt[i - 1].marker) break;
      if (fmt[i - 1].tag == subject) {
        fi = i - 1;
        break;
      }
    }
    if (!fi) {
      any_other_end_tag(subject);
      return;
    }
    const NodeId fe = fmt[*fi].node;
    auto si = open_index_of(fe);
    if (!si) {
      fmt_erase(*fi);
      return;
    }
    // Any HTML element with the subject's name in scope will do here.
    bool in_scope = sa != A::OTHER ? scope_walk(sa, Scope::Default) : in_scope_with(subject);
    if (!in_scope) return;

    std::optional<std::size_t> fbi;
    for (std::size_t j = *si + 1; j < open.size(); ++j) {
      if (special_meta(open_meta_[j].atom, open_meta_[j].ns)) {
        fbi = j;
        break;
      }
    }
    if (!fbi) {
      while (open.size() > *si) pop();
      if (auto idx = fmt_index_of(fe)) fmt_erase(*idx);
      return;
    }
    const NodeId fb = open[*fbi];
    const NodeId common = *si > 0 ? open[*si - 1] : doc.root();
    std::size_t bookmark = *fi;

    NodeId last = fb;
    std::size_t node_i = *fbi;
    for (int inner = 1;; ++inner) {
      // The walk stops at the formatting element, which lies below the furthest block.
      TOLVAR_ASSERT(node_i > *si);
      --node_i;
      const NodeId node = open[node_i];
      if (node == fe) break;
      auto ni = fmt_index_of(node);
      if (inner > 3 && ni) {
        if (*ni < bookmark) --bookmark;
        fmt_erase(*ni);
        ni.reset();
      }
      if (!ni) {
        remove_open_at(node_i);
        continue;
      }
      std::string tag = fmt[*ni].tag;
      NodeId ne = doc.create_element(tag);
      for (const auto& a : fmt[*ni].attrs) doc.set_attribute(ne, a.name, a.value);
      fmt[*ni].node = ne;
      replace_open_at(node_i, ne);
      if (last == fb) bookmark = *ni + 1;
      (void)doc.append_child(ne, last);
      last = ne;
    }

    adoption_place_last(common, last);

    // The inner loop never removes the formatting element's own entry.
    auto fidx = fmt_index_of(fe);
    TOLVAR_ASSERT(fidx.has_value());
    FmtEntry entry = fmt[*fidx];
    fmt_sync_index();
    const std::uint32_t cls = fmt_class_[*fidx];
    NodeId ne = doc.create_element(entry.tag);
    for (const auto& a : entry.attrs) doc.set_attribute(ne, a.name, a.value);
    std::vector<NodeId> kids = doc.children_of(fb);
    for (NodeId k : kids) (void)doc.append_child(ne, k);
    (void)doc.append_child(fb, ne);

    fmt_erase(*fidx);
    if (*fidx < bookmark) --bookmark;
    bookmark = std::min(bookmark, fmt.size());
    entry.node = ne;
    fmt_insert(bookmark, std::move(entry), cls);

    if (auto i = open_index_of(fe)) remove_open_at(*i);
    if (auto i = open_index_of(fb)) insert_open_at(*i + 1, ne);
  }
}

NodeId TreeBuilder::deep_clone(NodeId node) {
  auto clone_one = [&](NodeId src) -> NodeId {
    const auto& kind = doc.node(src).kind;
    if (const auto* e = kind.element()) {
      std::string tag = e->tag;
      std::uint8_t ns = e->ns;
      std::vector<std::pair<std::string, std::string>> attrs;
      for (const auto& name : e->attr_order) {
        auto it = e->attrs.find(name);
        if (it != e->attrs.end()) attrs.emplace_back(name, it->second);
      }
      NodeId c = doc.create_element_ns(tag, ns);
      for (const auto& [n, v] : attrs) doc.set_attribute_exact(c, n, v);
      return c;
    }
    if (const auto* t = kind.text()) {
      std::string text = t->text;
      return doc.create_text(text);
    }
    if (const auto* cm = kind.comment()) {
      std::string text = cm->text;
      return doc.create_comment(text);
    }
    return doc.create_text("");
  };
  // Iterative copy: each work item copies one source node's children under its copy.
  // Only elements have their children copied: a document, doctype or fragment
  // becomes a childless empty text node (so a template's contents are dropped).
  NodeId root_copy = clone_one(node);
  std::vector<std::pair<NodeId, NodeId>> work;
  work.emplace_back(node, root_copy);
  while (!work.empty()) {
    auto [src, dst] = work.back();
    work.pop_back();
    if (!doc.node(src).kind.is_element()) continue;
    std::vector<NodeId> kids = doc.children_of(src);
    for (NodeId k : kids) {
      NodeId c = clone_one(k);
      (void)doc.append_child(dst, c);
      work.emplace_back(k, c);
    }
  }
  return root_copy;
}

}  // namespace core_html::tree
