// Member writes on host values: DOM nodes, inline style declarations, data sets
// and 2D canvas contexts; and the least DOM write operations they use.
#include "core_base/text.h"
#include "core_html/lib.h"
#include "core_js/canvas_state.h"
#include "core_js/dom_bindings.h"
#include "core_js/dom_writes.h"
#include "core_js/vm.h"
#include "vm_dom_tables.h"

namespace core_js::vm {

using value_access::ValueKind;
namespace canvas = core_layout::canvas;

namespace {

// Values that have a script-level string conversion of their own.
bool is_script_object(const Value& v) {
  // Host kinds such as Dom and the primitives take the default branch, so their writers use
  // display_string() and no script runs for them.
  switch (v.kind()) {
    case ValueKind::Object:
    case ValueKind::Array:
    case ValueKind::Function:
    case ValueKind::Native:
    case ValueKind::Intrinsic:
    case ValueKind::Regex: return true;
    default: return false;
  }
}

// The mutable borrow is a temporary that ends with its own statement, so record_attribute runs
// after the write, with the document no longer borrowed here.
void set_attribute_recorded(const DocHandle& doc, core_dom::NodeId node, std::string_view name,
                            std::string_view value) {
  doc.borrow_mut()->set_attribute(node, name, value);
  record_attribute(doc, node, name);
}

// Members reflected as an attribute of the same text (script name, attribute).
constexpr std::pair<std::string_view, std::string_view> REFLECTED[] = {
    {"id", "id"},       {"className", "class"}, {"title", "title"}, {"src", "src"},
    {"href", "href"},   {"alt", "alt"},         {"name", "name"},   {"type", "type"},
    {"value", "value"}, {"placeholder", "placeholder"}, {"label", "label"}, {"htmlFor", "for"},
    {"lang", "lang"},   {"dir", "dir"},         {"rel", "rel"},     {"target", "target"},
};
// Members reflected as a boolean attribute (present when the value is truthy).
constexpr std::string_view BOOLEAN_REFLECTED[] = {"checked", "disabled", "hidden", "selected", "required",
                                                   "readOnly", "multiple"};

// Replaces the node's children by one text node (none for empty text).
void set_text_content(const DocHandle& doc, core_dom::NodeId node, std::string_view text) {
  // Both lists are declared outside the block because they outlive the document borrow and are
  // handed to record_child_list once it has ended.
  std::vector<Value> removed;
  std::vector<Value> added;
  {
    auto d = doc.borrow_mut();
    // A node the document does not contain, or the document node itself, is left as it is, and no
    // child list record is made.
    if (!d->contains(node) || d->node(node).kind.is_document()) return;
    // A text or comment node carries its text itself, so it is rewritten in place and no child is
    // created or removed.
    if (d->node(node).kind.is_text() || d->node(node).kind.is_comment()) {
      d->set_text(node, text);
      return;
    }
    // The old children must be collected before remove_children, since they can no longer be
    // listed from the node afterwards.
    for (core_dom::NodeId child : d->children_of(node)) removed.push_back(Value::dom(doc, child));
    d->remove_children(node);
    if (!text.empty()) {
      const core_dom::NodeId t = d->create_text(text);
      (void)d->append_child(node, t);
      added.push_back(Value::dom(doc, t));
    }
  }
  // Writing "hi" over two children reports one added and two removed; writing "" reports none
  // added and two removed.
  record_child_list(doc, node, std::move(added), std::move(removed));
}

// The step-1 canvas size write of a DOM node: true when it applied.
bool canvas_size_write(const DocHandle& doc, core_dom::NodeId node, std::string_view name, const Value& value) {
  // False tells host_set_member to carry on with its other cases. A width written to a div
  // therefore reaches dom_set_member, where no attribute table lists it, and is kept as an
  // expando.
  if (name != "width" && name != "height") return false;
  {
    auto d = doc.borrow_mut();
    const auto* element = d->element(node);
    if (!element || element->tag != "canvas") return false;
    d->set_attribute(node, name, value.display_string());
  }
  // The recorded drawing is discarded; the context's state stays.
  canvas_registries().CANVAS_OPS.erase(node);
  record_attribute(doc, node, name);
  return true;
}

// Markup is built before the document is touched, because to_string_vm may run script that uses
// the same document. If that conversion throws, the value's display string is used and the write
// still goes ahead.
void inner_html_write(Vm& vm, std::span<const Op> ops, const DocHandle& doc, core_dom::NodeId node,
                      const Value& value) {
  std::string markup;
  if (is_script_object(value)) {
    ExecResult text = vm.to_string_vm(ops, value);
    markup = text ? text->display_string() : value.display_string();
  } else {
    markup = value.display_string();
  }
  dom_set_inner_html(doc, node, markup);
}

// cssText replaces the whole style attribute, while any other name changes one property through
// dom_style_set. Names starting with "--" are passed on exactly as written and skip css_prop_name.
void style_write(const Value& style, std::string_view name, const Value& value) {
  const DocHandle& doc = style.doc().handle();
  if (name == "cssText") {
    set_attribute_recorded(doc, style.node_id(), "style", value.display_string());
    return;
  }
  const std::string property = name.starts_with("--") ? std::string(name) : css_prop_name(name);
  dom_style_set(doc, style.node_id(), property, value.display_string());
}

void dataset_write(const Value& dataset, std::string_view name, const Value& value) {
  set_attribute_recorded(dataset.doc().handle(), dataset.node_id(), "data-" + css_prop_name(name),
                         value.display_string());
}

// A write has two effects: the value goes into the context's state under its name, and for the
// names handled below an operation is also appended to the canvas node's recorded drawing. The
// value is taken by copy because a colour may be replaced first.
void canvas_ctx_write(const Value& ctx, std::string_view name, Value value) {
  const core_dom::NodeId canvas_node = ctx.node_id();
  const bool colour = name == "fillStyle" || name == "strokeStyle";
  // The colour is normalised before both uses, so the stored state and the recorded operation
  // carry the same text. Only strings are tried; any other kind keeps its value.
  if (colour && value.kind() == ValueKind::Str) {
    if (auto normal = serialize_canvas_color(value.display_string())) value = Value::string(std::move(*normal));
  }
  canvas_state_set(canvas_node, name, value);
  std::optional<canvas::CanvasOp> op;
  if (name == "fillStyle") op = canvas::FillStyle{value.display_string()};
  else if (name == "strokeStyle") op = canvas::StrokeStyle{value.display_string()};
  else if (name == "lineWidth") op = canvas::LineWidth{static_cast<float>(value.to_number())};
  else if (name == "globalAlpha") op = canvas::GlobalAlpha{static_cast<float>(value.to_number())};
  else if (name == "font") {
    auto [size, family] = parse_canvas_font(value.display_string());
    op = canvas::Font{std::move(family), size};
  } else if (name == "textAlign") op = canvas::TextAlign{value.display_string()};
  // A name without an operation is still stored in the state above, but it adds nothing to the
  // drawing and leaves the paint counter alone.
  if (!op) return;
  ++page_registries().PAINT_EPOCH;
  canvas_ops_push(canvas_node, std::move(*op));
}

}  // namespace

// Converts an object to text by script where the member expects a string. It has to run before
// dom_set_member, which has no Vm and can only use display_string(). Names outside the list come
// back unchanged, so a function assigned to onclick stays a function.
Value Vm::dom_string_member_value(std::span<const Op> ops, std::string_view name, const Value& value) {
  static constexpr std::string_view STRING_MEMBERS[] = {
      "id",    "src",   "alt",       "text",      "name",        "type",        "href",
      "value", "title", "label",     "innerText", "className",   "textContent", "placeholder"};
  // Primitives pass through unconverted, which lets dom_set_member still recognise null or
  // undefined for textContent.
  if (!is_script_object(value)) return value;
  bool listed = false;
  for (std::string_view member : STRING_MEMBERS) listed = listed || member == name;
  if (!listed) return value;
  ExecResult text = to_string_vm(ops, value);
  // When the script conversion throws, the original value is returned and the write continues with
  // it.
  return text ? std::move(*text) : value;
}

// The cases are tried in order and the first match returns: on-handlers, text attributes, boolean
// attributes, text content, then expandos. "onclick" sets the handler for "click", while the bare
// name "on" is too short and falls through to the later cases.
void dom_set_member(const DocHandle& doc, core_dom::NodeId node, std::string_view name, const Value& value) {
  if (name.size() > 2 && name.starts_with("on")) {
    dom_tables::set_on_handler(doc, node, name.substr(2), value);
    return;
  }
  for (const auto& [member, attribute] : REFLECTED) {
    if (member == name) {
      set_attribute_recorded(doc, node, attribute, value.display_string());
      return;
    }
  }
  for (std::string_view member : BOOLEAN_REFLECTED) {
    if (member != name) continue;
    // Lower-casing turns the member name into the attribute name: readOnly writes "readonly".
    const std::string attribute = core_base::to_ascii_lower(name);
    if (value.truthy()) {
      // Presence alone means true, so the attribute value is empty; a falsy value has to remove
      // the attribute rather than write "false".
      doc.borrow_mut()->set_attribute(node, attribute, "");
    } else {
      doc.borrow_mut()->remove_attribute(node, attribute);
    }
    record_attribute(doc, node, attribute);
    return;
  }
  if (name == "textContent" || name == "innerText") {
    // Null and undefined clear the content instead of writing their display text.
    set_text_content(doc, node, value.is_nullish() ? std::string() : value.display_string());
    return;
  }
  dom_tables::set_expando(doc, node, name, value);
}

// The canvas size test comes first because dom_set_member would store width and height as
// expandos. innerHTML is taken out before the general path because inner_html_write does its own
// string conversion. Receiver kinds without a case ignore the write.
void host_set_member(Vm& vm, std::span<const Op> ops, const Value& receiver, std::string_view name,
                     const Value& value) {
  switch (receiver.kind()) {
    case ValueKind::Dom: {
      const DocHandle& doc = receiver.doc().handle();
      const core_dom::NodeId node = receiver.node_id();
      if (canvas_size_write(doc, node, name, value)) return;
      if (name == "innerHTML") return inner_html_write(vm, ops, doc, node, value);
      dom_set_member(doc, node, name, vm.dom_string_member_value(ops, name, value));
      return;
    }
    case ValueKind::DomStyle: return style_write(receiver, name, value);
    case ValueKind::DomDataset: return dataset_write(receiver, name, value);
    case ValueKind::CanvasCtx: return canvas_ctx_write(receiver, name, value);
    default: return;
  }
}

void host_set_index(Vm& vm, std::span<const Op> ops, const Value& receiver, std::string_view key,
                    const Value& value) {
  switch (receiver.kind()) {
    case ValueKind::Dom:
      dom_set_member(receiver.doc().handle(), receiver.node_id(), key, vm.dom_string_member_value(ops, key, value));
      return;
    // Computed style and data set keys use the same writers as named members, so style["color"]
    // and style.color have the same effect.
    case ValueKind::DomStyle: return style_write(receiver, key, value);
    case ValueKind::DomDataset: return dataset_write(receiver, key, value);
    default: return;  // a computed write to a canvas context is ignored
  }
}

}  // namespace core_js::vm
