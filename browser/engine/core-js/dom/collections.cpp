// The query natives of DOM nodes (querySelector, matches, closest, the
// getElement* lookups), live HTMLCollection objects and their natives, and the
// `labels` and `list` members that search the document.
#include <cmath>

#include "core_base/text.h"
#include "core_css/selectors.h"
#include "core_js/builtins/array_like.h"
#include "core_js/dom/core.h"
#include "core_js/builtins/iterators.h"

namespace core_js::vm {

namespace {

using core_dom::NodeId;
using value_access::ValueKind;
using Opt = std::optional<Value>;


// Wraps the ids in a plain array. It is a snapshot: later changes to the document do not alter it,
// unlike the collections below.
Value node_array(const DocHandle& handle, const std::vector<NodeId>& ids) {
  std::vector<Value> out;
  out.reserve(ids.size());
  for (NodeId id : ids) out.push_back(Value::dom(handle, id));
  return Value::array(std::move(out));
}

// ---------------------------------------------------------------------------
// Live collections

// The last query a collection ran, reused while the document is unchanged, so a
// loop reading `length` and an index per turn walks the tree once.
struct CollectionCache {
  std::uint64_t doc_id = 0;
  // Compared together with doc_id. Reuse is correct only as long as the document changes this
  // number whenever its tree or attributes change.
  std::uint64_t generation = 0;
  NodeId root;
  std::string selector;
  // Part of the key because the selector alone is ambiguous: the single class "a.b" and the two
  // classes "a" and "b" both give the selector ".a.b".
  std::vector<std::string> classes;
  // False until the first query has run, so the default values above cannot pass for a real key.
  bool valid = false;
  std::vector<NodeId> members;
};

// One entry per thread, shared by all collections. Two collections read in turn therefore replace
// each other's entry, and each read walks the tree again.
CollectionCache& collection_cache() {
  static thread_local CollectionCache cache;
  return cache;
}

// Reads back the class names that make_collection stored. A missing slot gives an empty list, so
// the caller has to test for the slot itself to tell a tag collection from a class collection
// without names.
std::vector<std::string> class_slot(const Value& collection) {
  std::vector<std::string> out;
  auto slot = obj_get(collection, "__coll_classes__");
  if (!slot || !slot->is_array()) return out;
  for (const Value& v : *slot->array_data().borrow()) out.push_back(v.display_string());
  return out;
}

// Returns a reference into the thread's cache. It holds until the next call that misses, so the
// caller must copy what it needs before another collection is queried.
const std::vector<NodeId>& collection_members(const Value& root, const std::string& selector,
                                              std::vector<std::string> classes, bool by_class) {
  CollectionCache& cache = collection_cache();
  auto doc = root.doc().handle().borrow();
  if (cache.valid && cache.doc_id == doc->doc_id() && cache.generation == doc->generation() &&
      cache.root == root.node_id() && cache.selector == selector && cache.classes == classes)
    return cache.members;
  cache.members = by_class ? dom_find_by_classes(*doc, root.node_id(), classes)
                           : dom_query_all(*doc, root.node_id(), selector);
  cache.doc_id = doc->doc_id();
  cache.generation = doc->generation();
  cache.root = root.node_id();
  cache.selector = selector;
  // Moved last, because the class query above still reads it.
  cache.classes = std::move(classes);
  cache.valid = true;
  return cache.members;
}

// Asks the query on each read, so the length follows changes to the document; an unchanged
// document is answered from the cache.
NativeResult collection_length(const Value& self, std::span<const Value>) {
  return Value::number(static_cast<double>(live_collection_query(self).size()));
}

// A missing, NaN or negative index gives null, and a fraction is cut off, so 2.7 reads member 2.
NativeResult collection_item(const Value& self, std::span<const Value> args) {
  const double i = args.empty() ? std::nan("") : args[0].to_number();
  if (std::isnan(i) || i < 0) return Value::null();
  std::vector<Value> members = live_collection_query(self);
  const double at = std::trunc(i);
  // Compared as doubles before the cast, so infinity or a huge index gives null instead of an
  // out-of-range conversion.
  if (at >= static_cast<double>(members.size())) return Value::null();
  // The vector is this call's own copy, so moving an element out of it does not touch the cache.
  return std::move(members[static_cast<std::size_t>(at)]);
}

// Returns the first member, in the order of the query, whose id or name equals the text. One
// member's id and name are both tested before the next member, so an earlier match by name wins
// over a later match by id.
NativeResult collection_named_item(const Value& self, std::span<const Value> args) {
  const std::string name = dom_text_arg(args, 0, "undefined");
  for (Value& member : live_collection_query(self)) {
    auto doc = member.doc().handle().borrow();
    auto id = doc->get_attribute(member.node_id(), "id");
    auto by_name = doc->get_attribute(member.node_id(), "name");
    if ((id && *id == name) || (by_name && *by_name == name)) return std::move(member);
  }
  return Value::null();
}

// The iterator gets the result of one query, so changes made to the document during a loop do not
// alter what that loop visits.
NativeResult collection_iterator(const Value& self, std::span<const Value>) {
  return make_array_iterator(live_collection_query(self));
}

// Builds an object that stores the question, not the answer: the scope node, the selector and, for
// class lookups, the names. live_collection_query reads these slots back by name, so a slot
// renamed here must be renamed there as well.
Value make_collection(const DocHandle& handle, NodeId scope, std::string selector,
                      std::optional<std::vector<std::string>> classes) {
  BorrowedPairs pairs{{"__htmlcollection__", Value::boolean(true)},
                      {"__coll_root__", Value::dom(handle, scope)},
                      {"__coll_sel__", Value::string(selector)},
                      {"__class__", Value::string("HTMLCollection")},
                      {"__nonenum_item", Value::boolean(true)},
                      {"__nonenum_namedItem", Value::boolean(true)},
                      {"__get_length", Value::native(&collection_length)},
                      {"item", Value::native(&collection_item)},
                      {"namedItem", Value::native(&collection_named_item)},
                      {"@@iterator", Value::native(&collection_iterator)}};
  // The presence of this slot is what selects the class search. An empty list still adds it, so a
  // lookup without class names is not mistaken for a selector query.
  if (classes) {
    // The class names themselves: ".md:flex" would not parse as a selector.
    std::vector<Value> words;
    for (std::string& w : *classes) words.push_back(Value::string(std::move(w)));
    pairs.emplace_back("__coll_classes__", Value::array(std::move(words)));
  }
  return make_object(std::move(pairs));
}

// ---------------------------------------------------------------------------
// Query natives

// A SyntaxError for a selector text that is not a selector list; libraries
// probe with their own extensions (":contains", ":eq(0)") and fall back to
// their own matcher only on the throw.
std::optional<Value> selector_error(const Value& self, std::string_view method, std::string_view text) {
  // Returns the exception as a value, or nothing when the text is valid. The callers pass it on
  // through std::unexpected, and do so before they search.
  const bool bad = !selector_list_is_valid(text);
  if (!bad) return std::nullopt;
  // The message names the receiver: "Document" when it is the document's root node, "Element"
  // otherwise.
  const bool document = self.node_id() == self.doc().handle().borrow()->root();
  return dom_exc("SyntaxError", "Failed to execute '" + std::string(method) + "' on '" +
                                    (document ? "Document" : "Element") + "': '" + std::string(text) +
                                    "' is not a valid selector.");
}

NativeResult query_selector(const Value& self, std::span<const Value> args) {
  if (!is_dom(self)) return Value::null();
  const std::string text = dom_text_arg(args, 0);
  if (auto error = selector_error(self, "querySelector", text)) return std::unexpected(std::move(*error));
  // A view into `text`, which has to live until the walk is done.
  const std::string_view selector = core_base::trim_white_space(text);
  auto doc = self.doc().handle().borrow();
  // Starts at the children, so the receiver itself is not a candidate. The children are searched
  // in order and the first hit ends the search.
  for (NodeId child : doc->node(self.node_id()).children)
    if (auto hit = dom_query::walk(*doc, child, selector)) return Value::dom(self.doc().handle(), *hit);
  return Value::null();
}

NativeResult query_selector_all(const Value& self, std::span<const Value> args) {
  if (!is_dom(self)) return Value::null();
  const std::string text = dom_text_arg(args, 0);
  if (auto error = selector_error(self, "querySelectorAll", text)) return std::unexpected(std::move(*error));
  auto doc = self.doc().handle().borrow();
  // The result is a fixed array, not a live collection, so it can be walked while the document
  // changes.
  return node_array(self.doc().handle(), dom_query_all(*doc, self.node_id(), core_base::trim_white_space(text)));
}

// The element against the whole selector text; a text the matcher does not
// accept whole that holds a selector list ("a, b") is tried piece by piece, so
// `matches('a, b')` and `closest('a, b')` find what the DOM Standard finds.
bool matches_whole_or_list(const core_dom::Document& doc, NodeId node, std::string_view text) {
  // Other nodes than elements never match. closest relies on this when its climb reaches the
  // document node.
  if (doc.element(node) == nullptr) return false;
  if (core_css::cascade::matches(doc, node.index, text)) return true;
  // The second attempt is made only for a real list. "a, b" splits into two pieces and is tried
  // again; a single selector has already had its answer above.
  return split_selector_list(text).size() > 1 && matches_selector_list(doc, node, text);
}

NativeResult matches_native(const Value& self, std::span<const Value> args) {
  if (!is_dom(self)) return Value::boolean(false);
  const std::string text = dom_text_arg(args, 0);
  if (auto error = selector_error(self, "matches", text)) return std::unexpected(std::move(*error));
  auto doc = self.doc().handle().borrow();
  return Value::boolean(matches_whole_or_list(*doc, self.node_id(), text));
}

NativeResult closest(const Value& self, std::span<const Value> args) {
  if (!is_dom(self)) return Value::null();
  const std::string text = dom_text_arg(args, 0);
  if (auto error = selector_error(self, "closest", text)) return std::unexpected(std::move(*error));
  auto doc = self.doc().handle().borrow();
  // The climb starts at the receiver, so an element that matches the selector is its own closest.
  std::optional<NodeId> at = self.node_id();
  // Parent links are acyclic (the document refuses cycles), so the climb ends.
  while (at && doc->contains(*at)) {
    if (matches_whole_or_list(*doc, *at, text)) return Value::dom(self.doc().handle(), *at);
    // At the top there is no parent, which ends the loop and gives null.
    at = doc->node(*at).parent;
  }
  return Value::null();
}

NativeResult get_element_by_id(const Value& self, std::span<const Value> args) {
  if (!is_dom(self)) return Value::null();
  const std::string id = dom_text_arg(args, 0);
  auto doc = self.doc().handle().borrow();
  auto hit = dom_find_by_id(*doc, self.node_id(), id);
  return hit ? Value::dom(self.doc().handle(), *hit) : Value::null();
}

NativeResult get_elements_by_tag_name(const Value& self, std::span<const Value> args) {
  if (!is_dom(self)) return Value::null();
  // The lowercased tag name serves as the selector, so "DIV" looks for "div". Nothing is searched
  // here; the query runs when the collection is read.
  return make_live_collection(self.doc().handle(), self.node_id(), core_base::to_ascii_lower(dom_text_arg(args, 0)));
}

NativeResult get_elements_by_tag_name_ns(const Value& self, std::span<const Value> args) {
  if (!is_dom(self)) return Value::null();
  // Without a second argument there is no name to look for, and the result is an empty array.
  if (args.size() < 2) return Value::array({});
  const std::string name = core_base::to_ascii_lower(args[1].display_string());
  auto doc = self.doc().handle().borrow();
  // A snapshot taken now, whereas getElementsByTagName returns a live collection.
  return node_array(self.doc().handle(), dom_query_all(*doc, self.node_id(), name));
}

NativeResult get_elements_by_class_name(const Value& self, std::span<const Value> args) {
  if (!is_dom(self)) return Value::null();
  // "md:flex  big" gives the words "md:flex" and "big" and the selector ".md:flex.big". The
  // selector is stored and takes part in the cache key, but the search itself uses the words.
  std::vector<std::string> words = white_space_words(dom_text_arg(args, 0));
  std::string selector;
  for (const std::string& w : words) selector += "." + w;
  return make_collection(self.doc().handle(), self.node_id(), std::move(selector), std::move(words));
}

NativeResult get_elements_by_name(const Value& self, std::span<const Value> args) {
  if (!is_dom(self)) return Value::null();
  const std::string name = dom_text_arg(args, 0);
  auto doc = self.doc().handle().borrow();
  // Also a snapshot, searched below the receiver at the time of the call.
  return node_array(self.doc().handle(), dom_find_by_name(*doc, self.node_id(), name));
}

// The prefixed names share the native of `matches`, so an invalid selector passed to one of them
// is reported under the name "matches".
constexpr DomMemberRow QUERY_METHODS[] = {
    {"querySelector", native_member<&query_selector>},
    {"querySelectorAll", native_member<&query_selector_all>},
    {"matches", native_member<&matches_native>},
    {"webkitMatchesSelector", native_member<&matches_native>},
    {"mozMatchesSelector", native_member<&matches_native>},
    {"msMatchesSelector", native_member<&matches_native>},
    {"closest", native_member<&closest>},
    {"getElementById", native_member<&get_element_by_id>},
    {"getElementsByTagName", native_member<&get_elements_by_tag_name>},
    {"getElementsByTagNameNS", native_member<&get_elements_by_tag_name_ns>},
    {"getElementsByClassName", native_member<&get_elements_by_class_name>},
    {"getElementsByName", native_member<&get_elements_by_name>},
};

// `labels`: every label of the document whose "for" is the node's id.
Opt labels(const DomRead& r) {
  // A node without an id has no label that could name it, so the result is an empty array and no
  // search is made. Otherwise the search starts at the document's root, since a label may stand
  // anywhere; for the id "q" it collects the labels whose "for" is exactly "q".
  std::vector<Value> out;
  auto id = r.doc.get_attribute(r.node, "id");
  if (!id) return Value::array({});
  for (NodeId label : dom_query_all(r.doc, r.doc.root(), "label")) {
    auto target = r.doc.get_attribute(label, "for");
    if (target && *target == *id) out.push_back(Value::dom(r.handle, label));
  }
  return Value::array(std::move(out));
}

// `list`: the element whose id is the node's "list" attribute.
Opt datalist(const DomRead& r) {
  // Null stands for both a missing attribute and an id that no element carries. The lookup covers
  // the whole document, not the node's subtree.
  auto id = r.doc.get_attribute(r.node, "list");
  if (!id) return Value::null();
  auto hit = dom_find_by_id(r.doc, r.doc.root(), *id);
  return hit ? Value::dom(r.handle, *hit) : Value::null();
}

// These rows compute their value when the member is read, while the rows of QUERY_METHODS hand out
// functions to be called.
constexpr DomMemberRow QUERY_PROPERTIES[] = {
    {"labels", labels},
    {"list", datalist},
};

// The interpreter's array-like reads of collections go through the query.
[[maybe_unused]] const bool QUERY_INSTALLED = (array_like::set_live_collection_query(&live_collection_query), true);

}  // namespace

// Passing nullopt leaves out the class slot, so the collection is answered by its selector.
Value make_live_collection(const DocHandle& doc, NodeId scope, std::string selector) {
  return make_collection(doc, scope, std::move(selector), std::nullopt);
}

// The one way from a collection object to its members: length, item, namedItem, the iterator and
// the interpreter's array-like reads all come through here. A value that is not an object, or has
// no DOM node as its root slot, yields an empty list instead of an error.
std::vector<Value> live_collection_query(const Value& collection) {
  std::vector<Value> out;
  if (!collection.is_object()) return out;
  auto root = obj_get(collection, "__coll_root__");
  if (!root || !is_dom(*root)) return out;
  auto selector = obj_get(collection, "__coll_sel__");
  const std::string text = selector ? selector->display_string() : std::string();
  // Tests for the slot and not for its contents, so an empty list of class names still counts as a
  // class lookup.
  const bool by_class = obj_get(collection, "__coll_classes__").has_value();
  // A reference into the shared cache; the loop below turns it into values owned by the caller
  // before another query can replace it.
  const std::vector<NodeId>& members = collection_members(*root, text, class_slot(collection), by_class);
  out.reserve(members.size());
  for (NodeId id : members) out.push_back(Value::dom(root->doc().handle(), id));
  return out;
}

std::span<const DomMemberRow> query_method_rows() { return QUERY_METHODS; }
std::span<const DomMemberRow> query_member_rows() { return QUERY_PROPERTIES; }

}  // namespace core_js::vm
