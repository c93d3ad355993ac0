// The list of active formatting elements: pushing with the Noah's Ark clause,
// markers, reconstruction, the adoption agency algorithm, and subtree copies.
#include <algorithm>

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

}  // namespace

std::size_t TreeBuilder::last_marker_end() const {
  for (std::size_t i = fmt.size(); i > 0; --i)
    if (fmt[i - 1].marker) return i;
  return 0;
}

std::optional<std::size_t> TreeBuilder::fmt_index_of(NodeId node) const {
  for (std::size_t i = fmt.size(); i > 0; --i)
    if (!fmt[i - 1].marker && fmt[i - 1].node == node) return i - 1;
  return std::nullopt;
}

void TreeBuilder::push_fmt(NodeId node, std::string_view tag, const std::vector<Attribute>& attrs) {
  // Noah's Ark: at most three equal entries after the last marker. The list never
  // holds more than three, so the scan can stop at the third match.
  std::size_t start = last_marker_end();
  int matches = 0;
  std::size_t earliest = 0;
  for (std::size_t i = fmt.size(); i > start && matches < 3; --i) {
    const FmtEntry& e = fmt[i - 1];
    if (e.tag == tag && same_attrs(e.attrs, attrs)) {
      ++matches;
      earliest = i - 1;
    }
  }
  if (matches >= 3) fmt.erase(fmt.begin() + static_cast<std::ptrdiff_t>(earliest));
  fmt.push_back(FmtEntry{false, std::string(tag), attrs, node});
}

void TreeBuilder::push_fmt_marker() { fmt.push_back(FmtEntry::make_marker()); }

void TreeBuilder::clear_fmt_to_marker() {
  while (!fmt.empty()) {
    bool marker = fmt.back().marker;
    fmt.pop_back();
    if (marker) return;
  }
}

void TreeBuilder::reconstruct_fmt() {
  if (fmt.empty()) return;
  auto on_stack = [&](const FmtEntry& e) {
    // Formatting entries are HTML elements: a name with no such element on the
    // stack cannot be there, which saves the walk in the common case.
    std::uint16_t a = atom::lookup(e.tag);
    if (a != A::OTHER && html_count_[a] == 0) return false;
    return open_index_of(e.node).has_value();
  };
  if (fmt.back().marker || on_stack(fmt.back())) return;
  std::size_t i = fmt.size() - 1;
  while (i > 0 && !fmt[i - 1].marker && !on_stack(fmt[i - 1])) --i;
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
      fmt.erase(fmt.begin() + static_cast<std::ptrdiff_t>(*fi));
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
      if (auto idx = fmt_index_of(fe)) fmt.erase(fmt.begin() + static_cast<std::ptrdiff_t>(*idx));
      return;
    }
    const NodeId fb = open[*fbi];
    const NodeId common = *si > 0 ? open[*si - 1] : doc.root();
    std::size_t bookmark = *fi;

    NodeId last = fb;
    std::size_t node_i = *fbi;
    for (int inner = 1;; ++inner) {
      if (node_i == 0) break;  // cannot happen: the formatting element lies below
      --node_i;
      const NodeId node = open[node_i];
      if (node == fe) break;
      auto ni = fmt_index_of(node);
      if (inner > 3 && ni) {
        if (*ni < bookmark) --bookmark;
        fmt.erase(fmt.begin() + static_cast<std::ptrdiff_t>(*ni));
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

    auto fidx = fmt_index_of(fe);
    if (!fidx) return;  // cannot happen: the inner loop never removes the formatting element
    FmtEntry entry = fmt[*fidx];
    NodeId ne = doc.create_element(entry.tag);
    for (const auto& a : entry.attrs) doc.set_attribute(ne, a.name, a.value);
    std::vector<NodeId> kids = doc.children_of(fb);
    for (NodeId k : kids) (void)doc.append_child(ne, k);
    (void)doc.append_child(fb, ne);

    fmt.erase(fmt.begin() + static_cast<std::ptrdiff_t>(*fidx));
    if (*fidx < bookmark) --bookmark;
    bookmark = std::min(bookmark, fmt.size());
    entry.node = ne;
    fmt.insert(fmt.begin() + static_cast<std::ptrdiff_t>(bookmark), std::move(entry));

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
