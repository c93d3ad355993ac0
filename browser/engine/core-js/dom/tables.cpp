// The table members of script: a table's caption, tHead, tFoot, tBodies and
// rows with the create/delete/insert natives, a section's rows, a row's cells,
// rowIndex and sectionRowIndex, a cell's cellIndex (HTML "Tables"). The
// collections are arrays taken at the read, as the document's collections are.
// Each tree change is reported through record_child_list with no borrow of the
// document held.
#include <algorithm>
#include <cmath>

#include "core_js/dom/core.h"

namespace core_js::vm {

namespace {

using core_dom::NodeId;
using Opt = std::optional<Value>;

// Nodes that are not elements give false, as do elements of the same name in another namespace.
// The tag is compared exactly, so callers pass it in lower case.
bool is_html_tag(const core_dom::Document& doc, NodeId node, std::string_view tag) {
  const auto* el = doc.element(node);
  return el != nullptr && el->ns == core_dom::NS_HTML && el->tag == tag;
}

bool is_section(const core_dom::Document& doc, NodeId node) {
  return is_html_tag(doc, node, "thead") || is_html_tag(doc, node, "tbody") || is_html_tag(doc, node, "tfoot");
}

// Looks at direct children only, so the rows of a table nested in a cell are not counted with the
// outer table's rows.
std::vector<NodeId> children_tagged(const core_dom::Document& doc, NodeId parent, std::string_view tag) {
  std::vector<NodeId> out;
  for (NodeId child : doc.node(parent).children)
    if (is_html_tag(doc, child, tag)) out.push_back(child);
  return out;
}

std::optional<NodeId> first_child_tagged(const core_dom::Document& doc, NodeId parent, std::string_view tag) {
  for (NodeId child : doc.node(parent).children)
    if (is_html_tag(doc, child, tag)) return child;
  return std::nullopt;
}

// The rows of a table: those of its thead children, then its own tr children
// and those of its tbody children in tree order, then those of its tfoot children.
std::vector<NodeId> table_rows(const core_dom::Document& doc, NodeId table) {
  // Three passes over the children make the order depend on the kind of section and not on its
  // place. With children tfoot(A), tr B, thead(C), the result is C, B, A. The index of insertRow
  // and deleteRow counts in this same order.
  std::vector<NodeId> rows;
  const auto& children = doc.node(table).children;
  for (NodeId child : children)
    if (is_html_tag(doc, child, "thead")) std::ranges::copy(children_tagged(doc, child, "tr"), std::back_inserter(rows));
  for (NodeId child : children) {
    if (is_html_tag(doc, child, "tr")) rows.push_back(child);
    else if (is_html_tag(doc, child, "tbody")) std::ranges::copy(children_tagged(doc, child, "tr"), std::back_inserter(rows));
  }
  for (NodeId child : children)
    if (is_html_tag(doc, child, "tfoot")) std::ranges::copy(children_tagged(doc, child, "tr"), std::back_inserter(rows));
  return rows;
}

std::vector<NodeId> row_cells(const core_dom::Document& doc, NodeId row) {
  std::vector<NodeId> cells;
  // Other children of the row are skipped and take up no index, so cellIndex, insertCell and
  // deleteCell count alike.
  for (NodeId child : doc.node(row).children)
    if (is_html_tag(doc, child, "td") || is_html_tag(doc, child, "th")) cells.push_back(child);
  return cells;
}

Value node_list(const DocHandle& handle, const std::vector<NodeId>& ids) {
  std::vector<Value> values;
  values.reserve(ids.size());
  for (NodeId id : ids) values.push_back(Value::dom(handle, id));
  return Value::array(std::move(values));
}

// Turns a missing node into a null value. That differs from the empty optional of the readers
// below, which is their answer for an element of the wrong kind.
Value node_or_null(const DocHandle& handle, std::optional<NodeId> id) {
  return id ? Value::dom(handle, *id) : Value::null();
}

// A double, because the result goes straight to script as a number; -1 means the node is not in
// the list.
double index_in(const std::vector<NodeId>& list, NodeId node) {
  auto it = std::ranges::find(list, node);
  return it == list.end() ? -1.0 : static_cast<double>(it - list.begin());
}

// ---- member reads ----

template <std::string_view const& TAG>
Opt first_of(const DomRead& r) {
  // An element that is no table gives no value at all, while a table lacking the part gives null.
  if (!is_html_tag(r.doc, r.node, "table")) return std::nullopt;
  return node_or_null(r.handle, first_child_tagged(r.doc, r.node, TAG));
}

// Named constants at namespace scope, because the templates take the tag as a reference argument
// and a string literal cannot be one.
constexpr std::string_view CAPTION = "caption", THEAD = "thead", TFOOT = "tfoot";

Opt t_bodies(const DomRead& r) {
  if (!is_html_tag(r.doc, r.node, "table")) return std::nullopt;
  return node_list(r.handle, children_tagged(r.doc, r.node, "tbody"));
}

Opt rows(const DomRead& r) {
  // A table gathers rows across its sections, while a section lists only its own tr children.
  if (is_html_tag(r.doc, r.node, "table")) return node_list(r.handle, table_rows(r.doc, r.node));
  if (is_section(r.doc, r.node)) return node_list(r.handle, children_tagged(r.doc, r.node, "tr"));
  return std::nullopt;
}

Opt cells(const DomRead& r) {
  if (!is_html_tag(r.doc, r.node, "tr")) return std::nullopt;
  return node_list(r.handle, row_cells(r.doc, r.node));
}

// The row's index in its table's rows; -1 outside a table.
Opt row_index(const DomRead& r) {
  if (!is_html_tag(r.doc, r.node, "tr")) return std::nullopt;
  std::optional<NodeId> table = r.data.parent;
  // A row within a section has its table one level further up, while a row placed directly in a
  // table already has it as parent.
  if (table && is_section(r.doc, *table)) table = r.doc.node(*table).parent;
  // This also covers a section that stands outside a table, where the row has a parent but no
  // table to be counted in.
  if (!table || !is_html_tag(r.doc, *table, "table")) return Value::number(-1);
  // With one row in thead and two in tbody, the last tbody row has rowIndex 2, while its
  // sectionRowIndex is 1.
  return Value::number(index_in(table_rows(r.doc, *table), r.node));
}

// The row's index in its section's rows (in the table's rows when the table is
// its parent); -1 elsewhere.
Opt section_row_index(const DomRead& r) {
  if (!is_html_tag(r.doc, r.node, "tr")) return std::nullopt;
  const std::optional<NodeId> parent = r.data.parent;
  // A row placed directly in the table has no section, so both index members give the same number
  // for it.
  if (parent && is_html_tag(r.doc, *parent, "table")) return Value::number(index_in(table_rows(r.doc, *parent), r.node));
  if (parent && is_section(r.doc, *parent)) return Value::number(index_in(children_tagged(r.doc, *parent, "tr"), r.node));
  return Value::number(-1);
}

Opt cell_index(const DomRead& r) {
  if (!is_html_tag(r.doc, r.node, "td") && !is_html_tag(r.doc, r.node, "th")) return std::nullopt;
  const std::optional<NodeId> parent = r.data.parent;
  // A cell without a tr parent still has the member, with the value -1. Only elements that are not
  // cells get no value.
  if (!parent || !is_html_tag(r.doc, *parent, "tr")) return Value::number(-1);
  return Value::number(index_in(row_cells(r.doc, *parent), r.node));
}

// Pairs each script name with its reader. The reader itself checks the element, so a name can
// serve several kinds, as "rows" does for tables and sections.
constexpr DomMemberRow TABLE_PROPERTIES[] = {
    {"caption", first_of<CAPTION>},
    {"tHead", first_of<THEAD>},
    {"tFoot", first_of<TFOOT>},
    {"tBodies", t_bodies},
    {"rows", rows},
    {"cells", cells},
    {"rowIndex", row_index},
    {"sectionRowIndex", section_row_index},
    {"cellIndex", cell_index},
};

// ---- tree changes ----

// Inserts `child` into `parent` before `reference` (appends without one) and
// reports it.
Value place(const DocHandle& handle, NodeId parent, NodeId child, std::optional<NodeId> reference) {
  {
    // The block ends the mutable borrow before the change is recorded below.
    auto doc = handle.borrow_mut();
    // The reference has to be a child of parent. Callers look it up under a shared borrow that
    // they release before coming here.
    if (reference) (void)doc->insert_before(parent, child, *reference);
    else (void)doc->append_child(parent, child);
  }
  Value made = Value::dom(handle, child);
  record_child_list(handle, parent, {made}, {});
  return made;
}

void remove(const DocHandle& handle, NodeId node) {
  std::optional<NodeId> parent;
  {
    auto doc = handle.borrow_mut();
    // The parent is read before the detach because the record below needs it and the node no
    // longer has it afterwards.
    parent = doc->node(node).parent;
    // A node without a parent is left alone, and no record is made.
    if (!parent) return;
    doc->detach(node);
  }
  record_child_list(handle, *parent, {}, {Value::dom(handle, node)});
}

NodeId create(const DocHandle& handle, std::string_view tag) {
  // The new element has no parent until place inserts it. The mutable borrow lasts only for this
  // statement, so callers must not hold a borrow of the document.
  return handle.borrow_mut()->create_element_ns(tag, core_dom::NS_HTML);
}

bool self_is(const Value& self, std::string_view tag) {
  if (!is_dom(self)) return false;
  auto doc = self.doc().handle().borrow();
  // The document is asked whether it contains the node before the node is looked up.
  return doc->contains(self.node_id()) && is_html_tag(*doc, self.node_id(), tag);
}

// The index argument of insertRow, insertCell and deleteRow: -1 when absent;
// a whole number by ToInt32.
long long index_arg(std::span<const Value> args) {
  if (args.empty() || args[0].is_undefined()) return -1;
  const double d = args[0].to_number();
  // Infinity and NaN become 0 and so mean the first position, unlike an absent argument, which
  // means the end.
  if (!std::isfinite(d)) return 0;
  // Wraps modulo 2^32 into the signed range. 4294967295 is at least 2^31 and so becomes -1; -1 is
  // first raised to 4294967295 and comes back as -1; 2.7 becomes 2.
  double m = std::fmod(std::trunc(d), 4294967296.0);
  if (m < 0) m += 4294967296.0;
  if (m >= 2147483648.0) m -= 4294967296.0;
  return static_cast<long long>(m);
}

Value index_size_error() { return dom_exc("IndexSizeError", "The index provided is outside the allowed range."); }

// createCaption / createTHead / createTFoot: the existing one, else a new one
// placed first (caption), before the first child that is no caption or
// colgroup (thead), or last (tfoot).
template <std::string_view const& TAG>
NativeResult create_part(const Value& self, std::span<const Value>) {
  if (!self_is(self, "table")) return Value();
  const DocHandle& handle = self.doc().handle();
  std::optional<NodeId> reference;
  {
    auto doc = handle.borrow();
    // An existing part is returned as it is, with no tree change and no record.
    if (auto found = first_child_tagged(*doc, self.node_id(), TAG)) return Value::dom(handle, *found);
    for (NodeId child : doc->node(self.node_id()).children) {
      // Leaving the loop without a reference makes place append, which puts the tfoot last.
      if (TAG == TFOOT) break;
      if (TAG == THEAD && (is_html_tag(*doc, child, "caption") || is_html_tag(*doc, child, "colgroup"))) continue;
      // Text and comments are passed over for thead. With children text, caption, colgroup, tbody,
      // the new thead goes before the tbody.
      if (TAG == THEAD && !doc->element(child)) continue;
      // For a caption this is the very first child of whatever kind, text included.
      reference = child;
      break;
    }
  }
  // The shared borrow ended with the block above, as create and place each take a mutable one.
  return place(handle, self.node_id(), create(handle, TAG), reference);
}

template <std::string_view const& TAG>
NativeResult delete_part(const Value& self, std::span<const Value>) {
  if (!self_is(self, "table")) return Value();
  std::optional<NodeId> found;
  {
    auto doc = self.doc().handle().borrow();
    // Only the first matching child is removed by a call. Its id is carried out of the block so
    // that the borrow has ended when remove starts.
    found = first_child_tagged(*doc, self.node_id(), TAG);
  }
  if (found) remove(self.doc().handle(), *found);
  return Value();
}

// createTBody: a new tbody after the last tbody child, else appended.
NativeResult create_t_body(const Value& self, std::span<const Value>) {
  if (!self_is(self, "table")) return Value();
  const DocHandle& handle = self.doc().handle();
  std::optional<NodeId> reference;
  {
    auto doc = handle.borrow();
    const auto bodies = children_tagged(*doc, self.node_id(), "tbody");
    if (!bodies.empty()) {
      const auto& children = doc->node(self.node_id()).children;
      auto after = std::ranges::find(children, bodies.back());
      // The reference is the sibling right after the last tbody, whatever its kind. With thead,
      // tbody, tfoot the new body goes before tfoot; with the tbody as last child there is no
      // reference and it is appended.
      if (after != children.end() && ++after != children.end()) reference = *after;
    }
  }
  return place(handle, self.node_id(), create(handle, "tbody"), reference);
}

// insertRow on a table or a section: a new tr at `index` of the rows (-1 or the
// count: after the last row). A table without rows gets it in its last tbody,
// or in a new tbody when it has none.
NativeResult insert_row(const Value& self, std::span<const Value> args) {
  const bool table = self_is(self, "table");
  if (!table && !(self_is(self, "thead") || self_is(self, "tbody") || self_is(self, "tfoot"))) return Value();
  const DocHandle& handle = self.doc().handle();
  const long long index = index_arg(args);
  NodeId parent = self.node_id();
  std::optional<NodeId> reference;
  bool new_body = false;
  {
    auto doc = handle.borrow();
    // For a table the list runs across its sections, so the parent of the new row has to be worked
    // out from a neighbouring row.
    const auto list = table ? table_rows(*doc, parent) : children_tagged(*doc, parent, "tr");
    // The range is checked before anything is created, so a failing call leaves the tree
    // unchanged. An index equal to the count is allowed and means after the last row.
    if (index < -1 || index > static_cast<long long>(list.size())) return std::unexpected(index_size_error());
    // With an empty list, only -1 and 0 get past the check above, and both lead to the same place.
    if (table && list.empty()) {
      const auto bodies = children_tagged(*doc, parent, "tbody");
      if (bodies.empty()) new_body = true;
      else parent = bodies.back();
    } else if (index == -1 || index == static_cast<long long>(list.size())) {
      // The new row joins the last row's parent, which is the tfoot when that holds the last row.
      // The parent exists because the row was found through it.
      if (table) parent = *doc->node(list.back()).parent;
    } else {
      // With r0 in thead and r1, r2 in tbody, insertRow(1) picks r1 as reference and its tbody as
      // parent, so the row lands in the tbody and not at the end of the thead.
      reference = list[static_cast<std::size_t>(index)];
      parent = *doc->node(*reference).parent;
    }
  }
  if (new_body) {
    const NodeId body = create(handle, "tbody");
    // The new body is placed first and gets its own record, so this path reports two changes: the
    // tbody in the table, then the tr in the tbody.
    place(handle, parent, body, std::nullopt);
    parent = body;
  }
  return place(handle, parent, create(handle, "tr"), reference);
}

// deleteRow on a table or a section: removes the row at `index` (-1: the last,
// if any).
NativeResult delete_row(const Value& self, std::span<const Value> args) {
  const bool table = self_is(self, "table");
  if (!table && !(self_is(self, "thead") || self_is(self, "tbody") || self_is(self, "tfoot"))) return Value();
  const long long index = index_arg(args);
  std::optional<NodeId> row;
  {
    auto doc = self.doc().handle().borrow();
    const auto list = table ? table_rows(*doc, self.node_id()) : children_tagged(*doc, self.node_id(), "tr");
    if (index == -1) {
      // On an empty list, -1 removes nothing and raises no error.
      if (!list.empty()) row = list.back();
    } else if (index < 0 || index >= static_cast<long long>(list.size())) {
      return std::unexpected(index_size_error());
    } else {
      row = list[static_cast<std::size_t>(index)];
    }
  }
  if (row) remove(self.doc().handle(), *row);
  return Value();
}

NativeResult insert_cell(const Value& self, std::span<const Value> args) {
  if (!self_is(self, "tr")) return Value();
  const DocHandle& handle = self.doc().handle();
  const long long index = index_arg(args);
  std::optional<NodeId> reference;
  {
    auto doc = handle.borrow();
    const auto list = row_cells(*doc, self.node_id());
    // The count covers td and th children alone, so other children of the row do not widen the
    // range.
    if (index < -1 || index > static_cast<long long>(list.size())) return std::unexpected(index_size_error());
    // Without a reference the cell goes after all children of the row, including those that are
    // not cells.
    if (index != -1 && index != static_cast<long long>(list.size())) reference = list[static_cast<std::size_t>(index)];
  }
  return place(handle, self.node_id(), create(handle, "td"), reference);
}

NativeResult delete_cell(const Value& self, std::span<const Value> args) {
  if (!self_is(self, "tr")) return Value();
  const long long index = index_arg(args);
  std::optional<NodeId> cell;
  {
    auto doc = self.doc().handle().borrow();
    const auto list = row_cells(*doc, self.node_id());
    if (index == -1) {
      // As in deleteRow, -1 means the last cell, and a row without cells is left unchanged without
      // an error.
      if (!list.empty()) cell = list.back();
    } else if (index < 0 || index >= static_cast<long long>(list.size())) {
      return std::unexpected(index_size_error());
    } else {
      cell = list[static_cast<std::size_t>(index)];
    }
  }
  if (cell) remove(self.doc().handle(), *cell);
  return Value();
}

// The method exists only when it is read from a table. The native tests its receiver again,
// because script can call the function on another value.
template <NativeFn F>
Opt on_table(const DomRead& r) {
  if (!is_html_tag(r.doc, r.node, "table")) return std::nullopt;
  return Value::native(F);
}

template <NativeFn F>
Opt on_table_or_section(const DomRead& r) {
  if (!is_html_tag(r.doc, r.node, "table") && !is_section(r.doc, r.node)) return std::nullopt;
  return Value::native(F);
}

template <NativeFn F>
Opt on_row(const DomRead& r) {
  if (!is_html_tag(r.doc, r.node, "tr")) return std::nullopt;
  return Value::native(F);
}

// Each row hands out a native through a reader that checks the element kind, so these entries have
// the same form as the property table.
constexpr DomMemberRow TABLE_METHODS[] = {
    {"createCaption", on_table<&create_part<CAPTION>>},
    {"deleteCaption", on_table<&delete_part<CAPTION>>},
    {"createTHead", on_table<&create_part<THEAD>>},
    {"deleteTHead", on_table<&delete_part<THEAD>>},
    {"createTFoot", on_table<&create_part<TFOOT>>},
    {"deleteTFoot", on_table<&delete_part<TFOOT>>},
    {"createTBody", on_table<&create_t_body>},
    {"insertRow", on_table_or_section<&insert_row>},
    {"deleteRow", on_table_or_section<&delete_row>},
    {"insertCell", on_row<&insert_cell>},
    {"deleteCell", on_row<&delete_cell>},
};

}  // namespace

// Both arrays have static storage, so the returned spans stay valid for the whole run.
std::span<const DomMemberRow> table_member_rows() { return TABLE_PROPERTIES; }
std::span<const DomMemberRow> table_method_rows() { return TABLE_METHODS; }

}  // namespace core_js::vm
