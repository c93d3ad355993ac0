// The member read of DOM node values: callable expando, property table,
// window-level constructors, method table, form controls, plain expando.
#include <array>

#include "core_js/dom/canvas.h"
#include "core_js/dom/cssom.h"
#include "core_js/dom/core.h"
#include "core_js/dom/events.h"
#include "core_js/dom/window.h"
#include "core_js/builtins/typed_arrays.h"
#include "core_js/host/event_queues.h"
#include "core_js/host/page_state.h"
#include "core_js/webio/net.h"
#include "core_js/builtins/member_access.h"
#include "core_js/dom/listeners.h"
#include "core_js/dom/cookies.h"

namespace core_js::vm {

// select() of a text control (text_controls.cpp) and a form's submit() (forms.cpp).
NativeResult select_text(const Value& self, std::span<const Value> args);
NativeResult form_submit(const Value& self, std::span<const Value> args);

namespace {

// Every topic's rows, by table. A new topic adds its row set here; within one
// table the first row of a name whose guard holds answers, so rows that narrow
// a member for some elements (the form controls' "value" and "type", say) go
// before the node rows that answer it for every node.
std::vector<DomRowSet> all_row_sets() {
  return {
      {DomTable::Properties, form_member_rows()},
      {DomTable::Properties, table_member_rows()},
      {DomTable::Properties, node_member_rows()},
      {DomTable::Properties, cssom_property_rows()},
      {DomTable::Properties, document_member_rows()},
      {DomTable::Properties, window_member_rows()},
      {DomTable::Properties, web_net_member_rows()},
      {DomTable::Methods, binding_method_rows()},
      {DomTable::Methods, event_method_rows()},
      {DomTable::Methods, tree_method_rows()},
      {DomTable::Methods, clone_method_rows()},
      {DomTable::Properties, query_member_rows()},
      {DomTable::Methods, query_method_rows()},
      {DomTable::Methods, attribute_method_rows()},
      {DomTable::Methods, markup_method_rows()},
      {DomTable::Methods, iterator_method_rows()},
      {DomTable::Methods, form_method_rows()},
      {DomTable::Methods, table_method_rows()},
      {DomTable::Methods, cssom_method_rows()},
      {DomTable::Methods, media_method_rows()},
      {DomTable::Methods, range_method_rows()},
  };
}

// One table's rows bucketed by name length; within a bucket in listing order.
struct LengthBuckets {
  static constexpr std::size_t MAX = 48;
  std::array<std::vector<DomMemberRow>, MAX + 1> by_length;

  const std::vector<DomMemberRow>* bucket(std::size_t length) const {
    return length <= MAX ? &by_length[length] : nullptr;
  }
};

struct Tables {
  LengthBuckets properties;
  LengthBuckets methods;
};

const Tables& tables() {
  static const Tables TABLES = [] {
    Tables t;
    for (const DomRowSet& set : all_row_sets()) {
      LengthBuckets& target = set.table == DomTable::Properties ? t.properties : t.methods;
      for (const DomMemberRow& row : set.rows)
        if (row.name.size() <= LengthBuckets::MAX) target.by_length[row.name.size()].push_back(row);
    }
    return t;
  }();
  return TABLES;
}

std::optional<Value> match(const LengthBuckets& table, const DomRead& r, std::string_view name) {
  const auto* bucket = table.bucket(name.size());
  if (bucket == nullptr) return std::nullopt;
  for (const DomMemberRow& row : *bucket) {
    if (row.name != name) continue;
    if (auto v = row.read(r)) return v;
  }
  return std::nullopt;
}

bool is_typed_array_global(std::string_view name) {
  return name == "DataView" || typed_arrays::Kind::from_name(name).code != typed_arrays::Kind::None;
}

std::optional<Value> form_named_control(const DomRead& r, std::string_view name) {
  const auto* el = r.data.kind.element();
  if (el == nullptr || el->tag != "form" || name.starts_with("__")) return std::nullopt;
  for (core_dom::NodeId control : form_controls(r.doc, r.node)) {
    auto by_name = r.doc.get_attribute(control, "name");
    if (by_name && *by_name == name) return Value::dom(r.handle, control);
    auto by_id = r.doc.get_attribute(control, "id");
    if (by_id && *by_id == name) return Value::dom(r.handle, control);
  }
  return std::nullopt;
}

// The event handler properties that read null while unset: those of every
// element and the document, and, on the window (the document node here), the
// window's own. Feature tests read them (`'onhashchange' in window`).
bool is_handler_property(std::string_view name, bool window) {
  static constexpr std::string_view ANY_NODE[] = {
      "onabort", "onanimationend", "onanimationiteration", "onanimationstart", "onauxclick", "onbeforeinput",
      "onblur", "oncancel", "oncanplay", "oncanplaythrough", "onchange", "onclick", "onclose", "oncontextmenu",
      "oncopy", "oncuechange", "oncut", "ondblclick", "ondrag", "ondragend", "ondragenter", "ondragleave",
      "ondragover", "ondragstart", "ondrop", "ondurationchange", "onemptied", "onended", "onerror", "onfocus",
      "onformdata", "ongotpointercapture", "oninput", "oninvalid", "onkeydown", "onkeypress", "onkeyup", "onload",
      "onloadeddata", "onloadedmetadata", "onloadstart", "onlostpointercapture", "onmousedown", "onmouseenter",
      "onmouseleave", "onmousemove", "onmouseout", "onmouseover", "onmouseup", "onpaste", "onpause", "onplay",
      "onplaying", "onpointercancel", "onpointerdown", "onpointerenter", "onpointerleave", "onpointermove",
      "onpointerout", "onpointerover", "onpointerup", "onprogress", "onratechange", "onreset", "onresize",
      "onscroll", "onsecuritypolicyviolation", "onseeked", "onseeking", "onselect", "onselectionchange",
      "onselectstart", "onslotchange", "onstalled", "onsubmit", "onsuspend", "ontimeupdate", "ontoggle",
      "ontransitioncancel", "ontransitionend", "ontransitionrun", "ontransitionstart", "onvolumechange",
      "onwaiting", "onwheel"};
  static constexpr std::string_view WINDOW[] = {
      "onafterprint", "onbeforeprint", "onbeforeunload", "onhashchange", "onlanguagechange", "onmessage",
      "onmessageerror", "onoffline", "ononline", "onpagehide", "onpageshow", "onpopstate", "onreadystatechange",
      "onrejectionhandled", "onstorage", "onunhandledrejection", "onunload", "onvisibilitychange"};
  if (!name.starts_with("on")) return false;
  for (std::string_view n : ANY_NODE) {
    if (n == name) return true;
  }
  if (!window) return false;
  for (std::string_view n : WINDOW) {
    if (n == name) return true;
  }
  return false;
}

}  // namespace

Value dom_get_member(const DocHandle& handle, core_dom::NodeId node, std::string_view name, bool window) {
  std::uint64_t doc_id = 0;
  core_dom::NodeId expando_key = node;
  {
    auto doc = handle.borrow();
    doc_id = doc->doc_id();
    if (!window && node == doc->root()) expando_key = DOCUMENT_EXPANDOS;
  }
  // 1. A callable expando replaces any built-in member.
  std::optional<Value> expando = dom_expando(doc_id, expando_key, name);
  if (expando && is_callable(*expando)) return std::move(*expando);
  std::optional<Value> found;
  bool handler_property = false;
  {
    // 2. Shared access for the rest of the read.
    auto doc = handle.borrow();
    const DomRead r{handle, *doc, node, doc->node(node), doc->contains(node) && node == doc->root()};
    handler_property = (r.is_document || r.data.kind.element()) && is_handler_property(name, r.is_document);
    const Tables& t = tables();
    // 3. Properties; 4. the window-level constructors; 5. methods; 6.1 controls.
    found = match(t.properties, r, name);
    if (!found && is_typed_array_global(name)) found = typed_arrays::global_for(name);
    if (!found) found = match(t.methods, r, name);
    if (!found) found = form_named_control(r, name);
  }
  if (found) return std::move(*found);
  // 6.2 Any expando; 6.3 an unset event handler property.
  if (expando) return std::move(*expando);
  if (handler_property) {
    // A handler compiled from the element's attribute is its slot's value.
    const auto& slots = on_handlers(doc_id);
    if (auto it = slots.find(std::pair{node, std::string(name.substr(2))}); it != slots.end()) return it->second;
    return Value::null();
  }
  return Value();
}

// ---------------------------------------------------------------------------
// The interpreter's intrinsics and the constant natives.

namespace {

bool is_tag(const DomRead& r, std::string_view tag) {
  const auto* el = r.data.kind.element();
  return el != nullptr && el->tag == tag;
}

std::optional<Value> native_if(bool guard, NativeFn fn) {
  if (!guard) return std::nullopt;
  return Value::native(fn);
}

template <NativeFn F>
std::optional<Value> always(const DomRead&) {
  return Value::native(F);
}

std::optional<Value> intrinsic(std::string_view name) { return dom_intrinsic_member(name); }

constexpr DomMemberRow BINDING_METHODS[] = {
    {"appendChild", [](const DomRead&) { return intrinsic("appendChild"); }},
    {"removeChild", [](const DomRead&) { return intrinsic("removeChild"); }},
    // On a select element "remove" is the select's own method (form controls).
    {"remove", [](const DomRead& r) { return is_tag(r, "select") ? std::nullopt : intrinsic("remove"); }},
    {"createElement", [](const DomRead&) { return intrinsic("createElement"); }},
    {"dispatchEvent", [](const DomRead&) { return intrinsic("dispatchEvent"); }},
    {"click", [](const DomRead&) { return intrinsic("click"); }},
    {"postMessage", [](const DomRead&) { return intrinsic("postMessage"); }},
    {"getContext", always<&canvas_get_context>},
    {"toBlob", [](const DomRead& r) { return native_if(is_tag(r, "canvas"), &canvas_to_blob); }},
    {"toDataURL", [](const DomRead& r) { return native_if(is_tag(r, "canvas"), &canvas_to_data_url); }},
    {"select", [](const DomRead& r) -> std::optional<Value> {
       const bool text_control = is_tag(r, "input") || is_tag(r, "textarea");
       return Value::native(text_control ? &select_text : &constant::undefined);
     }},
    {"scrollIntoView", always<&constant::undefined>},
    {"scrollIntoViewIfNeeded", always<&constant::undefined>},
    {"setCustomValidity", always<&constant::undefined>},
    {"setPointerCapture", always<&constant::undefined>},
    {"submit", [](const DomRead& r) { return native_if(is_tag(r, "form"), &form_submit); }},
    {"requestSubmit", [](const DomRead& r) { return native_if(is_tag(r, "form"), &constant::undefined); }},
    {"queryCommandEnabled", always<&constant::false_>},
    {"queryCommandState", always<&constant::false_>},
    {"hasPointerCapture", always<&constant::false_>},
    {"hasFocus", always<&constant::true_>},
    {"queryCommandValue", always<&constant::empty_string>},
    {"requestFullscreen", always<&constant::promise_undefined>},
    {"requestPointerLock", always<&constant::promise_undefined>},
};

}  // namespace

std::span<const DomMemberRow> binding_method_rows() { return BINDING_METHODS; }

}  // namespace core_js::vm
