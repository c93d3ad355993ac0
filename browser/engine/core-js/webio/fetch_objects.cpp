// The Request, Response and FormData constructors: plain records of their
// arguments (Request), a body held as text (Response), and the pairs of a
// form's controls as a URLSearchParams object (FormData).
#include <cmath>

#include "core_base/case_map.h"
#include "core_base/text.h"
#include "core_js/dom/core.h"
#include "core_js/builtins/json.h"
#include "core_js/webio/streams.h"
#include "core_js/values/value_access.h"
#include "core_js/values/vm.h"
#include "core_js/session/session.h"
#include "core_js/webio/headers.h"
#include "core_js/webio/net.h"
#include "core_js/webio/url.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"

namespace core_js::vm {

namespace {

Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// A member of the init argument; undefined when the init is not an object.
Value init_member(std::span<const Value> args, std::string_view name) {
  const Value init = arg(args, 1);
  return init.is_object() ? get_member(init, name) : Value();
}

Value headers_from(const Value& init_headers) {
  return make_headers(init_headers.is_undefined() ? std::nullopt : std::optional<Value>(init_headers));
}

// ---- constructed Response ----

NativeResult response_text(const Value& self, std::span<const Value>) {
  return make_promise(get_member(self, "__body__"), 1);
}

NativeResult response_json(const Value& self, std::span<const Value>) {
  NativeResult parsed = json_parse(get_member(self, "__body__").display_string());
  return make_promise(parsed ? std::move(*parsed) : Value(), 1);
}

NativeResult response_body(const Value& self, std::span<const Value>) {
  return streams::stream_of_bytes(get_member(self, "__body__"));
}

// ---- FormData ----

bool has_attr(const core_dom::Document& doc, core_dom::NodeId node, std::string_view name) {
  return doc.get_attribute(node, name).has_value();
}

std::string attr_or(const core_dom::Document& doc, core_dom::NodeId node, std::string_view name,
                    std::string_view fallback) {
  auto value = doc.get_attribute(node, name);
  return std::string(value ? *value : fallback);
}

// The option elements below a node in document order (those in optgroups too).
std::vector<core_dom::NodeId> options_of(const core_dom::Document& doc, core_dom::NodeId select) {
  std::vector<core_dom::NodeId> out;
  std::vector<core_dom::NodeId> stack;
  const auto push_children = [&](core_dom::NodeId node) {
    const auto& children = doc.node(node).children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  };
  push_children(select);
  while (!stack.empty()) {
    const core_dom::NodeId node = stack.back();
    stack.pop_back();
    if (const auto* el = doc.element(node); el && el->tag == "option") out.push_back(node);
    push_children(node);
  }
  return out;
}

std::optional<std::string> select_value(const core_dom::Document& doc, core_dom::NodeId select) {
  const auto options = options_of(doc, select);
  for (core_dom::NodeId option : options)
    if (has_attr(doc, option, "selected")) return option_value(doc, option);
  const bool cleared = page_registries().SELECT_CLEARED.contains({doc.doc_id(), select.index});
  if (options.empty() || cleared) return std::nullopt;
  return option_value(doc, options.front());
}

std::optional<std::string> input_value(const core_dom::Document& doc, core_dom::NodeId input) {
  const std::string type = core_base::to_ascii_lower(attr_or(doc, input, "type", ""));
  for (std::string_view skipped : {"file", "reset", "image", "submit", "button"})
    if (type == skipped) return std::nullopt;
  if (type == "checkbox" || type == "radio") {
    if (!has_attr(doc, input, "checked")) return std::nullopt;
    return attr_or(doc, input, "value", "on");
  }
  return attr_or(doc, input, "value", "");
}

// HTML 4.10.21.4 "constructing the entry list", reduced to attributes: the
// control's state is what its "value", "checked" and "selected" attributes say.
std::optional<std::string> control_value(const core_dom::Document& doc, core_dom::NodeId control) {
  const auto* el = doc.element(control);
  if (!el) return std::nullopt;
  if (el->tag == "select") return select_value(doc, control);
  if (el->tag == "textarea") return dom_text_content(doc, control);
  return input_value(doc, control);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> form_data_pairs(const DocHandle& handle, core_dom::NodeId form) {
  std::vector<std::pair<std::string, std::string>> pairs;
  const auto doc = handle.borrow();
  for (core_dom::NodeId control : form_controls(*doc, form)) {
    auto name = doc->get_attribute(control, "name");
    if (!name || name->empty() || has_attr(*doc, control, "disabled")) continue;
    if (auto value = control_value(*doc, control)) pairs.emplace_back(std::string(*name), std::move(*value));
  }
  return pairs;
}

NativeResult request_construct(const Value&, std::span<const Value> args) {
  const Value method = init_member(args, "method");
  return make_object(BorrowedPairs{
      {"url", Value::string(arg(args, 0).display_string())},
      {"method", Value::string(method.is_undefined() ? std::string("GET") : core_base::to_upper(method.display_string()))},
      {"headers", headers_from(init_member(args, "headers"))},
      {"body", init_member(args, "body")},
      {"credentials", Value::string("same-origin")},
      {"mode", Value::string("cors")},
  });
}

NativeResult response_construct(const Value&, std::span<const Value> args) {
  const Value given = init_member(args, "status");
  const double status = given.is_undefined() ? 200 : given.to_number();
  const Value body = arg(args, 0);
  return make_object(BorrowedPairs{
      {"status", Value::number(std::isnan(status) ? std::nan("") : status)},
      {"ok", Value::boolean(status >= 200 && status < 300)},
      {"statusText", Value::string("")},
      {"headers", headers_from(init_member(args, "headers"))},
      {"__body__", Value::string(body.is_nullish() ? std::string() : body.display_string())},
      {"body", Value::native(&response_body)},
      {"bodyUsed", Value::boolean(false)},
      {"text", Value::native(&response_text)},
      {"json", Value::native(&response_json)},
  });
}

NativeResult form_data_construct(const Value&, std::span<const Value> args) {
  const Value form = arg(args, 0);
  std::vector<Value> pairs;
  if (form.kind() == value_access::ValueKind::Dom) {
    for (auto& [name, value] : form_data_pairs(form.doc().handle(), form.node_id()))
      pairs.push_back(Value::array({Value::string(std::move(name)), Value::string(std::move(value))}));
  }
  return make_search_params(Value::array(std::move(pairs)));
}

}  // namespace core_js::vm
