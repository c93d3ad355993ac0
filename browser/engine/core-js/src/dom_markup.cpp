// Markup insertion: the children of a node replaced by parsed markup.
#include "core_html/lib.h"
#include "core_js/dom_bindings.h"
#include "core_js/dom_writes.h"
#include "core_js/vm.h"

namespace core_js::vm {

namespace {

// Copies the children of `from` in `src` below `to` in `dst`, in order. Iterative,
// so deeply nested markup cannot overflow the stack.
std::vector<core_dom::NodeId> import_children(const core_dom::Document& src, core_dom::NodeId from,
                                              core_dom::Document& dst, core_dom::NodeId to) {
  // Holds only the copies placed directly under `to`, in order; deeper copies are reached through
  // them.
  std::vector<core_dom::NodeId> top;
  std::vector<std::pair<core_dom::NodeId, core_dom::NodeId>> stack;  // (source, destination parent)
  const auto& first = src.node(from).children;
  // Children go on the stack in reverse so that the first one is popped first. With children a and
  // b, b is pushed before a, and the whole subtree of a is copied before b.
  for (auto it = first.rbegin(); it != first.rend(); ++it) stack.emplace_back(*it, to);
  while (!stack.empty()) {
    const auto [source, parent] = stack.back();
    stack.pop_back();
    const core_dom::NodeKind& kind = src.node(source).kind;
    core_dom::NodeId copy;
    if (const auto* e = kind.element()) {
      copy = dst.create_element_ns(e->tag, e->ns);
      for (const std::string& name : e->attr_order)
        if (auto v = src.get_attribute_exact(source, name)) dst.set_attribute_exact(copy, name, *v);
    } else if (const auto* t = kind.text()) {
      copy = dst.create_text(t->text);
    } else if (const auto* c = kind.comment()) {
      copy = dst.create_comment(c->text);
    } else {
      // Any other kind of node is dropped together with its subtree, because its children are
      // never pushed.
      continue;
    }
    (void)dst.append_child(parent, copy);
    if (parent == to) top.push_back(copy);
    const auto& children = src.node(source).children;
    // The fresh copy becomes the destination parent of these children, so a parent is always
    // attached before its descendants.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(*it, copy);
  }
  return top;
}

}  // namespace

// Parses the markup into a document of its own, then copies the result under `node`. A missing
// node, or one that is neither element nor fragment, is left alone without an error.
void dom_set_inner_html(const DocHandle& doc, core_dom::NodeId node, std::string_view markup) {
  std::string context = "body";
  std::uint8_t ns = core_dom::NS_HTML;
  {
    auto d = doc.borrow();
    if (!d->contains(node)) return;
    const auto& kind = d->node(node).kind;
    if (!kind.is_element() && !kind.is_fragment()) return;
    // An element supplies its own tag and namespace as parsing context; a fragment keeps the HTML
    // body defaults.
    if (const auto* e = kind.element()) {
      context = e->tag;
      ns = e->ns;
    }
  }
  const core_dom::Document parsed = core_html::parse_fragment(markup, context, ns);
  const auto holder = core_html::fragment_root(parsed);
  std::vector<Value> removed;
  std::vector<Value> added;
  {
    auto d = doc.borrow_mut();
    // The old children must be listed before remove_children detaches them, or the change record
    // would lose them.
    for (core_dom::NodeId child : d->children_of(node)) removed.push_back(Value::dom(doc, child));
    d->remove_children(node);
    if (holder)
      for (core_dom::NodeId copy : import_children(parsed, *holder, *d, node)) added.push_back(Value::dom(doc, copy));
  }
  // Runs after the mutable borrow has ended, because record_child_list borrows the document
  // itself.
  record_child_list(doc, node, std::move(added), std::move(removed));
}

}  // namespace core_js::vm
