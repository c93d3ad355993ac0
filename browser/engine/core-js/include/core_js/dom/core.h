#pragma once
// The DOM binding core: the member-read dispatch and its per-topic row tables,
// the node copies and comparisons, the tree-editing operations, the markup and
// text serialisers, the name checks and the mutation observers.
//
// Every walk over a subtree here keeps its own stack, so a tree of any depth
// (a script can build one 100,000 levels deep) never exhausts the call stack.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core_js/dom/bindings.h"
#include "core_js/values/vm.h"

namespace core_css::cascade {
struct ComputedStyle;
}

namespace core_js::vm {

// Element helpers shared by the bindings.
std::optional<std::string_view> tag_interface(std::string_view tag);
std::vector<std::string> class_set(const core_dom::Document& doc, core_dom::NodeId node);
std::vector<std::string> style_names(std::string_view style);
std::optional<std::string> style_get(std::string_view style, std::string_view name);
std::string css_prop_name(std::string_view script_name);
std::pair<std::string, bool> strip_important(std::string_view value);
// `window`: the document node is read as the window (its expandos); false:
// as the document.
Value dom_get_member(const DocHandle& doc, core_dom::NodeId node, std::string_view name, bool window = true);
// Member reads on host values (DOM nodes, inline styles, class lists, data
// sets, canvas contexts).
Value get_host_member(const Value& v, std::string_view name);


// A value that stands for a DOM node (of any document).
inline bool is_dom(const Value& v) { return v.kind() == value_access::ValueKind::Dom; }

// ---------------------------------------------------------------------------
// Member-read rows

// What a row sees: the document under shared access and the node.
struct DomRead {
  const DocHandle& handle;
  const core_dom::Document& doc;
  core_dom::NodeId node;
  const core_dom::NodeData& data;  // the built-in empty fragment for an unknown id
  bool is_document;                // the node is the document node
};

// The value of a member, or nothing when the row's guard fails (the read then
// goes on with the later steps of the dispatch).
using DomMemberFn = std::optional<Value> (*)(const DomRead& r);
struct DomMemberRow {
  std::string_view name;
  DomMemberFn read;
};

// The two tables of the dispatch: the property table is consulted before the
// window-level constructors, the method table (with the remaining properties)
// after them.
enum class DomTable : std::uint8_t { Properties, Methods };
struct DomRowSet {
  DomTable table;
  std::span<const DomMemberRow> rows;
};

// The row sets of each topic; dom_get_member lists them all.
std::span<const DomMemberRow> node_member_rows();     // node, tree and element members
std::span<const DomMemberRow> tree_method_rows();     // creation and tree mutation
std::span<const DomMemberRow> clone_method_rows();    // cloning, normalisation, comparison
std::span<const DomMemberRow> binding_method_rows();  // intrinsics and constant natives

// The natives of the attributes collection, generic over any array-like `this`.
NativeResult attributes_item(const Value& self, std::span<const Value> args);
NativeResult attributes_get_named_item(const Value& self, std::span<const Value> args);

// The form's controls: descendant elements tagged exactly "input", "select" or
// "textarea", in document order.
std::vector<core_dom::NodeId> form_controls(const core_dom::Document& doc, core_dom::NodeId form);

// ---------------------------------------------------------------------------
// Form controls and text controls (dom/forms.cpp, dom/text_controls.cpp)

std::span<const DomMemberRow> form_member_rows();  // form-control property reads
std::span<const DomMemberRow> form_method_rows();  // select, form, validity and text-control natives
std::span<const DomMemberRow> table_member_rows();  // caption, tHead, tBodies, rows, cells and the indexes
std::span<const DomMemberRow> table_method_rows();  // the table, section and row natives
// The select's options: its "option" children and those of its "optgroup"
// children (optgroups nest), in document order.
std::vector<core_dom::NodeId> select_options(const core_dom::Document& doc, core_dom::NodeId select);
// The option's "value" attribute when present (also empty), else its text content.
std::string option_value(const core_dom::Document& doc, core_dom::NodeId option);
// The FormData constructor: the entries of a form element given as its
// argument, else none.
NativeResult form_data_construct(const Value& this_value, std::span<const Value> args);
// The [name, value] pairs a form submits, read from its controls' attributes.
std::vector<std::pair<std::string, std::string>> form_data_pairs(const DocHandle& handle, core_dom::NodeId form);
// False only for a "required" control without a value (textarea: blank text;
// select: no options; others: no or an empty "value" attribute).
bool control_is_valid(const core_dom::Document& doc, core_dom::NodeId node);
// The radio inputs named `name` under the button's nearest form, else under the
// document, the button included.
std::vector<core_dom::NodeId> radio_group_members(const core_dom::Document& doc, core_dom::NodeId button,
                                                  std::string_view name);
// The global Option constructor's native.
NativeResult option_ctor(const Value& self, std::span<const Value> args);
// Steps the element's "value" attribute by `delta` steps (stepUp/stepDown).
void step_input(const DocHandle& doc, core_dom::NodeId node, double delta);
// The text of a stepped number: integer digits below 1e15, else the shortest
// round-trip decimal text without exponent.
std::string step_number_text(double v);
// A recorded text-control selection (positions in Unicode scalar values).
struct TextSelection {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string direction = "none";
};
std::optional<TextSelection> text_selection(std::uint64_t doc_id, core_dom::NodeId node);

// ---------------------------------------------------------------------------
// Selector queries (shared by the query natives, document collections and hit
// tests)

// True when the element matches any selector of the comma-separated list.
bool matches_selector_list(const core_dom::Document& doc, core_dom::NodeId node, std::string_view selectors);
// Every element below `scope` (the scope excluded) matching the list, in
// document order.
std::vector<core_dom::NodeId> dom_query_all(const core_dom::Document& doc, core_dom::NodeId scope,
                                            std::string_view selectors);
// The first element from `node` down (the node included) whose id attribute
// equals `id`.
std::optional<core_dom::NodeId> dom_find_by_id(const core_dom::Document& doc, core_dom::NodeId node,
                                               std::string_view id);

// ---------------------------------------------------------------------------
// Markup, queries, attributes, class lists, inline style, iterators and shadow
// roots (the script-facing natives over the document)

// The display text of argument `i`, or `missing` when there is none.
std::string dom_text_arg(std::span<const Value> args, std::size_t i, std::string_view missing = "");
// A member row that hands out the native F on every node.
template <NativeFn F>
std::optional<Value> native_member(const DomRead&) {
  return Value::native(F);
}
// The member rows of the query natives and of `labels` and `list`.
std::span<const DomMemberRow> query_method_rows();
std::span<const DomMemberRow> query_member_rows();
// The rows of the attribute natives, the markup natives, and the iterator,
// shadow-root and editing natives.
std::span<const DomMemberRow> attribute_method_rows();
std::span<const DomMemberRow> markup_method_rows();
std::span<const DomMemberRow> iterator_method_rows();
// A selector list cut at its top-level commas (outside quotes, parentheses and
// brackets); a trailing empty piece after another piece is dropped.
std::vector<std::string_view> split_selector_list(std::string_view text);
// Does a browser accept the text as a selector list? Unknown pseudo-classes,
// stray combinators, empty items and malformed compounds fail; valid
// selectors the matcher does not support pass.
bool selector_list_is_valid(std::string_view text);
namespace dom_query {
// The first element from `node` down (the node included) matching the list.
std::optional<core_dom::NodeId> walk(const core_dom::Document& doc, core_dom::NodeId node,
                                     std::string_view selectors);
}  // namespace dom_query
// Every element from `node` down (the node included) whose name attribute is `name`.
std::vector<core_dom::NodeId> dom_find_by_name(const core_dom::Document& doc, core_dom::NodeId node,
                                               std::string_view name);
// Every element below `scope` whose class tokens include all of `classes`.
std::vector<core_dom::NodeId> dom_find_by_classes(const core_dom::Document& doc, core_dom::NodeId scope,
                                                  std::span<const std::string> classes);
// A live HTMLCollection re-running `selector` below `scope` on every access.
Value make_live_collection(const DocHandle& doc, core_dom::NodeId scope, std::string selector);
// The current members of a live collection; empty for any other value.
std::vector<Value> live_collection_query(const Value& collection);
// Inserts markup at one of "beforebegin", "afterbegin", "beforeend", "afterend"
// (any other word: "beforeend") relative to `node`.
void dom_insert_adjacent_html(const DocHandle& doc, core_dom::NodeId node, std::string_view position,
                              std::string_view markup);
// The construct native of the DOMParser global.
NativeResult dom_parser_ctor(const Value& self, std::span<const Value> args);
// customElements.get(name).
NativeResult custom_elements_get(const Value& self, std::span<const Value> args);
// queryCommandSupported(command).
NativeResult query_command_supported(const Value& self, std::span<const Value> args);
// The iterator step: +1 for nextNode, -1 for previousNode.
Value node_iter_step(const Value& iterator, int step);
// CSS name to script name: "background-color" -> "backgroundColor".
std::string js_camel_name(std::string_view css_name);
// The class list's natives and the inline style declaration's members.
NativeFn class_list_native(std::string_view name);
NativeFn style_native(std::string_view name);
// The notification after a script's attribute write: the change counters, the
// attribute-changed reaction queue and the mutation observers; `name` as the
// script gave it, `old` the value before the write.
void notify_attribute_change(const DocHandle& doc, core_dom::NodeId node, std::string_view name,
                             std::optional<std::string> old);
// The text split at runs of Unicode white space.
std::vector<std::string> white_space_words(std::string_view text);
// The attribute-name check of setAttribute, toggleAttribute and data-set
// writes: an "InvalidCharacterError" to throw, or nothing when `name` is valid.
std::optional<Value> attribute_name_error(std::string_view name);
// The error a data-set key throws when its attribute name ("data-" and the key
// in attribute form) is not valid; none when it is.
std::optional<Value> data_key_error(std::string_view key);

// ---------------------------------------------------------------------------
// Names

// Element names the DOM Standard accepts (DOM 4.9 "valid element local name").
bool valid_element_name(std::string_view name);
// Attribute names the DOM Standard accepts (DOM 4.9 "valid attribute local name").
bool valid_attribute_name(std::string_view name);

// ---------------------------------------------------------------------------
// Node copies and comparisons (one document)

core_dom::NodeId clone_shallow(core_dom::Document& doc, core_dom::NodeId node);
core_dom::NodeId clone_deep(core_dom::Document& doc, core_dom::NodeId node);
// Copies the subtree of `node` of `source` into `target`, detached; documents
// become fragments. No record is made.
core_dom::NodeId dom_import(core_dom::Document& target, const core_dom::Document& source, core_dom::NodeId node);
// The node alone, copied from `source` into `target` (no children).
core_dom::NodeId dom_import_one(core_dom::Document& target, const core_dom::Document& source, core_dom::NodeId node);
void dom_normalize(const DocHandle& doc, core_dom::NodeId node);
bool dom_nodes_equal(const core_dom::Document& doc, core_dom::NodeId a, core_dom::NodeId b);
// The same across two documents.
bool dom_nodes_equal(const core_dom::Document& doc_a, core_dom::NodeId a, const core_dom::Document& doc_b,
                     core_dom::NodeId b);
// Every node of the subtree at `root` (root included) in tree order.
std::vector<core_dom::NodeId> tree_order(const core_dom::Document& doc, core_dom::NodeId root);
namespace flatten_filtered {
// Appends a DOM value of every node of the subtree whose node-type bit
// (nodeType - 1) is set in `show`, in tree order.
void walk(const core_dom::Document& doc, core_dom::NodeId root, std::uint32_t show, const DocHandle& handle,
          std::vector<Value>& out);
}  // namespace flatten_filtered

// ---------------------------------------------------------------------------
// Tree editing

// The common body of append, prepend, before, after and replaceWith: `method`
// is one of those names. Throws "HierarchyRequestError" before any node moves
// when one of the nodes may not go there.
NativeResult insert_nodes(const Value& self, std::span<const Value> args, std::string_view method);
// Why `child` may not become a child of `parent`: nothing when it may.
// Checks the DOM Standard's pre-insertion hierarchy rules that keep the tree a
// tree (DOM 4.2.3 steps 2 and 4 as far as cycles and documents are concerned).
std::optional<Value> hierarchy_error(const core_dom::Document& doc, core_dom::NodeId parent,
                                     core_dom::NodeId child);
// The node id a node argument stands for in `doc`: its own id when it belongs to
// `handle`'s document, else a copy imported into it (the copy is detached).
core_dom::NodeId adopt_argument(const DocHandle& handle, const Value& node);

// ---------------------------------------------------------------------------
// Serialisers and text walks

std::string dom_inner_html(const core_dom::Document& doc, core_dom::NodeId node);
std::string dom_outer_html(const core_dom::Document& doc, core_dom::NodeId node);
using ComputedStyles = std::unordered_map<std::size_t, core_css::cascade::ComputedStyle>;
std::string dom_inner_text(const core_dom::Document& doc, core_dom::NodeId node, const ComputedStyles& styles);
std::string dom_text_content(const core_dom::Document& doc, core_dom::NodeId node);
// Appends the data of the text descendants of `node` to `out`.
void dom_text_content_walk(const core_dom::Document& doc, core_dom::NodeId node, std::string& out);
// The page's author style text: the style elements and the link sheets of
// EXTERNAL_SHEET_SPANS in document order, then the rest of EXTERNAL_CSS.
std::string collect_doc_styles(const core_dom::Document& doc);
// The rendered-like text of the node, with the page's computed styles.
std::string dom_rendered_text(const core_dom::Document& doc, core_dom::NodeId node);
// The construct native of the XMLSerializer global.
NativeResult xml_serializer_ctor(const Value& self, std::span<const Value> args);

// ---------------------------------------------------------------------------
// Mutation observers

// The construct native of the MutationObserver global.
NativeResult mutation_observer_ctor(const Value& self, std::span<const Value> args);
// Reports a change of a text or comment node's data; `old_text` its former text.
void record_character_data(const DocHandle& doc, core_dom::NodeId node, std::string_view old_text);
// (document id, node, attribute name) -> last value seen.
struct AttrSnapshotKey {
  std::uint64_t doc_id;
  std::size_t node;
  std::string name;
  friend auto operator<=>(const AttrSnapshotKey&, const AttrSnapshotKey&) = default;
};
std::size_t mo_attr_snapshot_size();
std::size_t mo_registration_count();
// The page-load reset of the bindings' tables: expandos and handler slots of
// every document, the observer registrations and MO_ATTR_SNAPSHOT; `doc`
// becomes the page document of the document-less expando forms.
void reset_dom_bindings(const DocHandle& doc);
// Drops the mutation observers' registrations and attribute snapshots.
void clear_observer_tables();

}  // namespace core_js::vm
