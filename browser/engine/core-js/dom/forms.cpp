// Form controls: the walks over a form's controls, a select's options and a
// radio group; option values and the required-value check; the Option
// constructor, the select and form natives; and the member reads of forms and
// their controls. Control state lives in the document's attributes: a
// control's value is its "value" attribute, checkedness the presence of
// "checked", and "data-tolvar-default-value" keeps the value from before the
// first script write.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>

#include "core_base/text.h"
#include "core_js/values/array_props.h"
#include "core_js/dom/core.h"
#include "core_js/dom/navigation.h"
#include "core_js/host/event_queues.h"
#include "core_js/host/page_state.h"
#include "core_js/webio/url.h"
#include "core_url/url.h"
#include "core_base/case_map.h"

namespace core_js::vm {

namespace {

using core_dom::NodeId;
using value_access::ValueKind;
using Opt = std::optional<Value>;

constexpr std::string_view SAVED_DEFAULT = "data-tolvar-default-value";

bool has_tag(const core_dom::Document& doc, NodeId node, std::string_view tag) {
  const auto* el = doc.element(node);
  return el != nullptr && el->tag == tag;
}

// Pre-order walk below `top` (excluded) with an explicit stack; `keep` picks
// the nodes to list.
template <typename Keep>
std::vector<NodeId> descendants(const core_dom::Document& doc, NodeId top, Keep keep) {
  std::vector<NodeId> out;
  std::vector<NodeId> stack;
  const auto& first = doc.node(top).children;
  for (auto it = first.rbegin(); it != first.rend(); ++it) stack.push_back(*it);
  while (!stack.empty()) {
    const NodeId node = stack.back();
    stack.pop_back();
    if (keep(node)) out.push_back(node);
    const auto& children = doc.node(node).children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

std::optional<NodeId> nearest_form(const core_dom::Document& doc, NodeId node) {
  std::optional<NodeId> at = doc.node(node).parent;
  for (std::size_t guard = 0; at && guard <= doc.size(); ++guard) {
    if (has_tag(doc, *at, "form")) return at;
    at = doc.node(*at).parent;
  }
  return std::nullopt;
}


std::uint64_t doc_id_of(const Value& dom) { return dom.doc().handle().borrow()->doc_id(); }

// A number argument as a list position: NaN and values not above 0 give 0,
// others truncate toward zero and saturate.
std::size_t position_of(double n) {
  if (!(n > 0)) return 0;
  if (n >= 18446744073709551616.0) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(n);
}

// ---------------------------------------------------------------------------
// Natives

NativeResult option_listener_noop(const Value&, std::span<const Value>) { return Value(); }

// select.add(option, before)
NativeResult select_add(const Value& self, std::span<const Value> args) {
  if (!is_dom(self) || args.empty() || !is_dom(args[0])) return Value();
  const DocHandle& handle = self.doc().handle();
  const std::uint64_t doc_id = doc_id_of(self);
  if (doc_id_of(args[0]) != doc_id) return Value();
  const NodeId select = self.node_id();
  const NodeId option = args[0].node_id();
  const Value before = args.size() > 1 ? args[1] : Value();
  const bool before_is_node = is_dom(before) && doc_id_of(before) == doc_id;
  {
    auto d = handle.borrow_mut();
    if (!d->contains(option) || !d->contains(select)) return Value();
    d->detach(option);
    std::optional<NodeId> reference;
    {
      const auto& children = d->node(select).children;
      if (before_is_node) {
        if (std::find(children.begin(), children.end(), before.node_id()) != children.end())
          reference = before.node_id();
      } else if (before.is_number() && before.as_number() >= 0) {
        const std::size_t at = position_of(before.as_number());
        if (at < children.size()) reference = children[at];
      }
    }
    auto placed = reference ? d->insert_before(select, option, *reference) : d->append_child(select, option);
    if (!placed) return Value();
  }
  record_child_list(handle, select, {Value::dom(handle, option)}, {});
  return Value();
}

// select.remove(index); without a number index the select itself goes.
NativeResult select_remove(const Value& self, std::span<const Value> args) {
  if (!is_dom(self)) return Value();
  const DocHandle& handle = self.doc().handle();
  const NodeId select = self.node_id();
  NodeId gone = select;
  {
    auto d = handle.borrow_mut();
    if (!args.empty() && args[0].is_number() && args[0].as_number() >= 0) {
      const std::vector<NodeId> options = select_options(*d, select);
      const std::size_t at = position_of(args[0].as_number());
      // An index at or past the option count removes nothing: detaching the
      // select here would lose the control for a mistyped index.
      if (at >= options.size()) return Value();
      gone = options[at];
    }
    if (!d->contains(gone) || !d->node(gone).parent) return Value();
    d->detach(gone);
  }
  record_child_list(handle, select, {}, {Value::dom(handle, gone)});
  return Value();
}

NativeResult select_item(const Value& self, std::span<const Value> args) {
  if (!is_dom(self)) return Value::null();
  const double n = args.empty() ? 0.0 : args[0].to_number();
  const DocHandle& handle = self.doc().handle();
  auto d = handle.borrow();
  const std::vector<NodeId> options = select_options(*d, self.node_id());
  const std::size_t at = position_of(n);
  return at < options.size() ? Value::dom(handle, options[at]) : Value::null();
}

NativeResult select_named_item(const Value& self, std::span<const Value> args) {
  if (!is_dom(self)) return Value::null();
  const std::string name = args.empty() ? std::string("undefined") : args[0].display_string();
  const DocHandle& handle = self.doc().handle();
  auto d = handle.borrow();
  for (NodeId option : select_options(*d, self.node_id())) {
    auto id = d->get_attribute(option, "id");
    if (id && *id == name) return Value::dom(handle, option);
    auto by_name = d->get_attribute(option, "name");
    if (by_name && *by_name == name) return Value::dom(handle, option);
  }
  return Value::null();
}

NativeResult check_validity(const Value& self, std::span<const Value>) {
  if (!is_dom(self)) return Value::boolean(true);
  auto d = self.doc().handle().borrow();
  return Value::boolean(control_is_valid(*d, self.node_id()));
}

// form.reset(): every control with a saved default gets it back as its value.
NativeResult form_reset(const Value& self, std::span<const Value>) {
  if (!is_dom(self)) return Value();
  auto d = self.doc().handle().borrow_mut();
  for (NodeId control : form_controls(*d, self.node_id())) {
    auto saved = d->get_attribute(control, SAVED_DEFAULT);
    if (!saved) continue;
    const std::string value(*saved);
    d->set_attribute(control, "value", value);
  }
  return Value();
}

// ---------------------------------------------------------------------------
// Member reads

Value str(std::string_view s) { return Value::string(s); }

bool is_tag(const DomRead& r, std::string_view tag) {
  const auto* el = r.data.kind.element();
  return el != nullptr && el->tag == tag;
}
bool is_control(const DomRead& r) { return is_tag(r, "input") || is_tag(r, "select") || is_tag(r, "textarea"); }
bool is_form_associated(const DomRead& r) {
  return is_control(r) || is_tag(r, "button") || is_tag(r, "output") || is_tag(r, "fieldset");
}

std::optional<std::string_view> attr(const DomRead& r, std::string_view name) {
  return r.doc.get_attribute(r.node, name);
}
std::string attr_or_empty(const DomRead& r, std::string_view name) { return std::string(attr(r, name).value_or("")); }

bool select_cleared(const DomRead& r) {
  return page_registries().SELECT_CLEARED.contains({r.doc.doc_id(), r.node.index});
}

// The position of the first option carrying "selected", else the fallback:
// none (-1) without options or after script cleared the selection, else 0.
std::optional<std::size_t> selected_position(const DomRead& r, const std::vector<NodeId>& options) {
  for (std::size_t i = 0; i < options.size(); ++i)
    if (r.doc.get_attribute(options[i], "selected")) return i;
  if (options.empty() || select_cleared(r)) return std::nullopt;
  return 0;
}

// The select an option belongs to: its parent, or the parent of its optgroup.
std::optional<NodeId> owning_select(const core_dom::Document& doc, NodeId option) {
  std::optional<NodeId> at = doc.node(option).parent;
  if (at && has_tag(doc, *at, "optgroup")) at = doc.node(*at).parent;
  if (at && has_tag(doc, *at, "select")) return at;
  return std::nullopt;
}

// An option is selected when it carries "selected", or when it is the option a
// single-choice select falls back to (its first) while none carries it.
bool option_selected(const DomRead& r) {
  if (attr(r, "selected")) return true;
  const auto select = owning_select(r.doc, r.node);
  if (!select || r.doc.get_attribute(*select, "multiple")) return false;
  const DomRead select_read{r.handle, r.doc, *select, r.doc.node(*select), false};
  const auto options = select_options(r.doc, *select);
  const auto at = selected_position(select_read, options);
  return at && options[*at] == r.node;
}

Opt select_value(const DomRead& r) {
  const auto options = select_options(r.doc, r.node);
  auto at = selected_position(r, options);
  return str(at ? option_value(r.doc, options[*at]) : std::string());
}

Opt value(const DomRead& r) {
  if (is_tag(r, "select")) return select_value(r);
  if (is_tag(r, "option")) return str(option_value(r.doc, r.node));
  if (is_tag(r, "textarea")) {
    if (auto v = attr(r, "value")) return str(*v);
    return str(dom_text_content(r.doc, r.node));
  }
  return std::nullopt;  // the node rows reflect the "value" attribute
}

Opt default_value(const DomRead& r) {
  if (!is_tag(r, "input") && !is_tag(r, "textarea")) return std::nullopt;
  if (auto saved = attr(r, SAVED_DEFAULT)) return str(*saved);
  if (is_tag(r, "textarea")) return str(dom_text_content(r.doc, r.node));
  return str(attr_or_empty(r, "value"));
}

Opt value_as_number(const DomRead& r) {
  auto a = attr(r, "value");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (!a) return Value::number(nan);
  std::string_view text = core_base::trim_white_space(*a);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double v = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || res.ec != std::errc() || res.ptr != text.data() + text.size()) return Value::number(nan);
  return Value::number(v);
}

// A control's type: an input's lower-cased type attribute (else "text"), a
// select's "select-one" or "select-multiple", a textarea's "textarea".
Opt input_type(const DomRead& r) {
  if (is_tag(r, "select")) return str(attr(r, "multiple") ? "select-multiple" : "select-one");
  if (is_tag(r, "textarea")) return str("textarea");
  if (!is_tag(r, "input")) return std::nullopt;
  auto t = attr(r, "type");
  if (!t || t->empty()) return str("text");
  return str(core_base::to_ascii_lower(*t));
}

Opt selected_index(const DomRead& r) {
  if (!is_tag(r, "select")) return std::nullopt;
  auto at = selected_position(r, select_options(r.doc, r.node));
  return Value::number(at ? static_cast<double>(*at) : -1.0);
}

Opt options_of(const DomRead& r, bool selected_only) {
  if (!is_tag(r, "select")) return std::nullopt;
  std::vector<Value> out;
  for (NodeId option : select_options(r.doc, r.node))
    if (!selected_only || r.doc.get_attribute(option, "selected")) out.push_back(Value::dom(r.handle, option));
  return Value::array(std::move(out));
}

Opt length(const DomRead& r) {
  if (is_tag(r, "select")) return Value::number(static_cast<double>(select_options(r.doc, r.node).size()));
  if (is_tag(r, "form")) return Value::number(static_cast<double>(form_controls(r.doc, r.node).size()));
  return std::nullopt;
}

Opt validity(const DomRead& r) {
  if (!is_control(r)) return std::nullopt;
  const bool valid = control_is_valid(r.doc, r.node);
  BorrowedPairs members{{"valid", Value::boolean(valid)}, {"valueMissing", Value::boolean(!valid)}};
  for (std::string_view flag : {"typeMismatch", "patternMismatch", "tooLong", "tooShort", "rangeUnderflow",
                                "rangeOverflow", "stepMismatch", "badInput", "customError"})
    members.emplace_back(flag, Value::boolean(false));
  return make_object(std::move(members));
}

Opt will_validate(const DomRead& r) {
  if (!is_control(r)) return std::nullopt;
  return Value::boolean(!attr(r, "disabled") && !attr(r, "readonly"));
}

Opt owner_form(const DomRead& r) {
  if (!is_form_associated(r)) return std::nullopt;
  auto form = nearest_form(r.doc, r.node);
  return form ? Value::dom(r.handle, *form) : Value::null();
}

// form.elements: the controls, with each control's name (else id) as a named
// property of the array; a later control of the same name wins.
Opt form_elements(const DomRead& r) {
  if (!is_tag(r, "form")) return std::nullopt;
  const auto controls = form_controls(r.doc, r.node);
  std::vector<Value> items;
  for (NodeId control : controls) items.push_back(Value::dom(r.handle, control));
  Value array = Value::array(std::move(items));
  for (NodeId control : controls) {
    auto key = r.doc.get_attribute(control, "name");
    if (!key) key = r.doc.get_attribute(control, "id");
    if (key && !key->empty()) array_props::set(array.array_data(), *key, Value::dom(r.handle, control));
  }
  return array;
}

std::size_t scalar_count(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

Opt selection_bound(const DomRead& r, bool end) {
  if (auto sel = text_selection(r.doc.doc_id(), r.node)) return Value::number(static_cast<double>(end ? sel->end : sel->start));
  return Value::number(static_cast<double>(scalar_count(attr(r, "value").value_or(""))));
}

template <Opt (*F)(const DomRead&), bool (*Guard)(const DomRead&)>
Opt guarded(const DomRead& r) {
  return Guard(r) ? F(r) : std::nullopt;
}
bool is_form(const DomRead& r) { return is_tag(r, "form"); }
bool is_option(const DomRead& r) { return is_tag(r, "option"); }
bool is_option_or_script(const DomRead& r) { return is_tag(r, "option") || is_tag(r, "script"); }

constexpr DomMemberRow FORM_MEMBERS[] = {
    {"value", value},
    {"defaultValue", default_value},
    {"valueAsNumber", value_as_number},
    {"valueAsDate", [](const DomRead&) -> Opt { return Value::null(); }},
    {"type", input_type},
    {"selectedIndex", selected_index},
    {"options", [](const DomRead& r) { return options_of(r, false); }},
    {"selectedOptions", [](const DomRead& r) { return options_of(r, true); }},
    {"length", length},
    {"selected", guarded<[](const DomRead& r) -> Opt { return Value::boolean(option_selected(r)); }, is_option>},
    {"text",
     guarded<[](const DomRead& r) -> Opt { return str(dom_text_content(r.doc, r.node)); }, is_option_or_script>},
    {"label", guarded<[](const DomRead& r) -> Opt {
                        if (auto l = attr(r, "label")) return str(*l);
                        return str(dom_text_content(r.doc, r.node));
                      },
                      is_option>},
    {"validity", validity},
    {"willValidate", will_validate},
    {"validationMessage", [](const DomRead&) -> Opt { return str(""); }},
    {"form", owner_form},
    {"files", [](const DomRead& r) -> Opt { return is_tag(r, "input") ? Opt(Value::array({})) : std::nullopt; }},
    {"selectionStart", [](const DomRead& r) { return selection_bound(r, false); }},
    {"selectionEnd", [](const DomRead& r) { return selection_bound(r, true); }},
    {"selectionDirection",
     [](const DomRead& r) -> Opt {
       auto sel = text_selection(r.doc.doc_id(), r.node);
       return str(sel ? sel->direction : std::string("none"));
     }},
    {"elements", form_elements},
    {"action", guarded<[](const DomRead& r) -> Opt { return str(attr_or_empty(r, "action")); }, is_form>},
    {"method", guarded<[](const DomRead& r) -> Opt {
                         auto m = attr(r, "method");
                         return str(m && core_base::eq_ignore_ascii_case(*m, "post") ? "post" : "get");
                       },
                       is_form>},
    {"enctype", guarded<[](const DomRead& r) -> Opt {
                          return str(attr(r, "enctype").value_or("application/x-www-form-urlencoded"));
                        },
                        is_form>},
    {"target", guarded<[](const DomRead& r) -> Opt { return str(attr_or_empty(r, "target")); }, is_form>},
    {"name", guarded<[](const DomRead& r) -> Opt { return str(attr_or_empty(r, "name")); }, is_form>},
    {"noValidate", guarded<[](const DomRead& r) -> Opt { return Value::boolean(attr(r, "novalidate").has_value()); },
                           is_form>},
};

std::optional<Value> native_if(bool guard, NativeFn fn) {
  if (!guard) return std::nullopt;
  return Value::native(fn);
}

}  // namespace

// Natives of the text controls (text_controls.cpp).
NativeResult set_selection_range(const Value& self, std::span<const Value> args);
NativeResult set_range_text(const Value& self, std::span<const Value> args);
NativeResult step_up(const Value& self, std::span<const Value> args);
NativeResult step_down(const Value& self, std::span<const Value> args);

namespace {

constexpr DomMemberRow FORM_METHODS[] = {
    {"add", [](const DomRead& r) { return native_if(is_tag(r, "select"), &select_add); }},
    {"remove", [](const DomRead& r) { return native_if(is_tag(r, "select"), &select_remove); }},
    {"item", [](const DomRead& r) { return native_if(is_tag(r, "select"), &select_item); }},
    {"namedItem", [](const DomRead& r) { return native_if(is_tag(r, "select"), &select_named_item); }},
    {"reset", [](const DomRead& r) { return native_if(is_tag(r, "form"), &form_reset); }},
    {"checkValidity", [](const DomRead&) { return native_if(true, &check_validity); }},
    {"reportValidity", [](const DomRead&) { return native_if(true, &check_validity); }},
    {"setSelectionRange", [](const DomRead&) { return native_if(true, &set_selection_range); }},
    {"setRangeText", [](const DomRead&) { return native_if(true, &set_range_text); }},
    {"stepUp", [](const DomRead&) { return native_if(true, &step_up); }},
    {"stepDown", [](const DomRead&) { return native_if(true, &step_down); }},
};

}  // namespace

std::span<const DomMemberRow> form_member_rows() { return FORM_MEMBERS; }
std::span<const DomMemberRow> form_method_rows() { return FORM_METHODS; }

std::vector<NodeId> form_controls(const core_dom::Document& doc, NodeId form) {
  return descendants(doc, form, [&](NodeId node) {
    return has_tag(doc, node, "input") || has_tag(doc, node, "select") || has_tag(doc, node, "textarea");
  });
}

std::vector<NodeId> select_options(const core_dom::Document& doc, NodeId select) {
  std::vector<NodeId> out;
  // (node, next child position): optgroups nest, so the walk keeps its own stack.
  std::vector<std::pair<NodeId, std::size_t>> stack{{select, 0}};
  while (!stack.empty()) {
    auto& [parent, next] = stack.back();
    const auto& children = doc.node(parent).children;
    if (next >= children.size() || stack.size() > doc.size()) {
      stack.pop_back();
      continue;
    }
    const NodeId child = children[next++];
    if (has_tag(doc, child, "option")) out.push_back(child);
    else if (has_tag(doc, child, "optgroup")) stack.emplace_back(child, 0);
  }
  return out;
}

std::string option_value(const core_dom::Document& doc, NodeId option) {
  if (auto v = doc.get_attribute(option, "value")) return std::string(*v);
  return dom_text_content(doc, option);
}

bool control_is_valid(const core_dom::Document& doc, NodeId node) {
  if (!doc.get_attribute(node, "required")) return true;
  if (has_tag(doc, node, "textarea")) return !core_base::trim_white_space(dom_text_content(doc, node)).empty();
  if (has_tag(doc, node, "select")) return !select_options(doc, node).empty();
  auto v = doc.get_attribute(node, "value");
  return v && !v->empty();
}

std::vector<NodeId> radio_group_members(const core_dom::Document& doc, NodeId button, std::string_view name) {
  const NodeId scope = nearest_form(doc, button).value_or(doc.root());
  return descendants(doc, scope, [&](NodeId node) {
    if (!has_tag(doc, node, "input")) return false;
    auto type = doc.get_attribute(node, "type");
    auto n = doc.get_attribute(node, "name");
    return type && core_base::eq_ignore_ascii_case(*type, "radio") && n && *n == name;
  });
}

// new Option(text, value, defaultSelected, selected): a plain object, not a node.
NativeResult option_ctor(const Value&, std::span<const Value> args) {
  auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : Value(); };
  const std::string text = arg(0).is_undefined() ? std::string() : arg(0).display_string();
  const std::string value = arg(1).is_undefined() ? text : arg(1).display_string();
  const Value noop = Value::native(&option_listener_noop);
  return make_object(BorrowedPairs{{"tagName", str("OPTION")},
                                   {"text", str(text)},
                                   {"label", str(text)},
                                   {"value", str(value)},
                                   {"defaultSelected", Value::boolean(arg(2).truthy())},
                                   {"selected", Value::boolean(arg(3).truthy())},
                                   {"disabled", Value::boolean(false)},
                                   {"index", Value::number(0)},
                                   {"addEventListener", noop},
                                   {"removeEventListener", noop}});
}

// ---------------------------------------------------------------------------
// FormData

namespace {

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
  if (el->tag == "textarea") {
    // An edited textarea's value is its "value" attribute, as its value getter reads it.
    if (auto edited = doc.get_attribute(control, "value")) return std::string(*edited);
    return dom_text_content(doc, control);
  }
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

NativeResult form_data_construct(const Value&, std::span<const Value> args) {
  const Value form = args.empty() ? Value() : args[0];
  std::vector<Value> pairs;
  if (form.kind() == value_access::ValueKind::Dom) {
    for (auto& [name, value] : form_data_pairs(form.doc().handle(), form.node_id()))
      pairs.push_back(Value::array({Value::string(std::move(name)), Value::string(std::move(value))}));
  }
  return make_search_params(Value::array(std::move(pairs)));
}

namespace {

// Every lone CR, lone LF and CR LF as CR LF.
std::string crlf_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      out += "\r\n";
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A multipart field name: '"', CR and LF percent-encoded.
std::string multipart_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '"') out += "%22";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

// A boundary no entry is likely to hold: a fixed prefix and 16 random letters and digits.
std::string multipart_boundary() {
  static constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  std::string out = "----TolvarFormBoundary";
  std::uniform_int_distribution<std::size_t> pick(0, ALPHABET.size() - 1);
  for (int i = 0; i < 16; ++i) out += ALPHABET[pick(random)];
  return out;
}

}  // namespace

std::optional<NavigationRequest> form_submission(std::string_view action, std::string_view method_text,
                                                 std::string_view enctype_text,
                                                 const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<FormEntry> texts;
  texts.reserve(entries.size());
  for (const auto& [name, value] : entries) texts.push_back(FormEntry{name, value, std::nullopt});
  return form_submission(action, method_text, enctype_text, texts);
}

std::optional<NavigationRequest> form_submission(std::string_view action, std::string_view method_text,
                                                 std::string_view enctype_text, const std::vector<FormEntry>& entries) {
  const std::string method = core_base::to_ascii_lower(core_base::trim_ascii_whitespace(method_text));
  if (method == "dialog") return std::nullopt;
  // Names and text values with their line breaks as CR LF; a file's name
  // stands for it outside multipart bodies.
  std::vector<std::pair<std::string, std::string>> lines;
  lines.reserve(entries.size());
  for (const auto& entry : entries)
    lines.emplace_back(crlf_lines(entry.name), entry.file ? entry.file->name : crlf_lines(entry.value));
  auto urlencoded = [&] {
    std::vector<Value> pairs;
    pairs.reserve(lines.size());
    for (const auto& [name, value] : lines)
      pairs.push_back(Value::array({Value::string(name), Value::string(value)}));
    return serialize_search_params(pairs);
  };
  std::string url(action);
  if (method != "post") {
    url = url.substr(0, url.find('#'));
    return NavigationRequest::get(url.substr(0, url.find('?')) + "?" + urlencoded());
  }
  NavigationRequest request;
  request.url = std::move(url);
  request.method = "POST";
  const std::string enctype = core_base::to_ascii_lower(core_base::trim_ascii_whitespace(enctype_text));
  if (enctype == "multipart/form-data") {
    const std::string boundary = multipart_boundary();
    request.content_type = "multipart/form-data; boundary=" + boundary;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto& [name, value] = lines[i];
      request.body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + multipart_name(name) + "\"";
      if (const auto& file = entries[i].file) {
        // a type never breaks the part's header lines
        std::string type = file->type;
        std::erase_if(type, [](char c) { return c == '\r' || c == '\n'; });
        if (type.empty()) type = "application/octet-stream";
        request.body += "; filename=\"" + multipart_name(file->name) + "\"\r\nContent-Type: " + type + "\r\n\r\n" +
                        file->bytes + "\r\n";
      } else {
        request.body += "\r\n\r\n" + value + "\r\n";
      }
    }
    request.body += "--" + boundary + "--\r\n";
  } else if (enctype == "text/plain") {
    request.content_type = "text/plain";
    for (const auto& [name, value] : lines) request.body += name + "=" + value + "\r\n";
  } else {
    request.content_type = "application/x-www-form-urlencoded";
    request.body = urlencoded();
  }
  return request;
}

// form.submit(): the form's navigation (no submit event, as in HTML) to its
// action, resolved against the document URL, in its method and encoding.
NativeResult form_submit(const Value& self, std::span<const Value>) {
  if (self.kind() != ValueKind::Dom) return Value();
  const DocHandle& handle = self.doc().handle();
  const core_dom::NodeId form = self.node_id();
  std::string action, method, enctype;
  {
    const auto doc = handle.borrow();
    method = attr_or(*doc, form, "method", "get");
    action = attr_or(*doc, form, "action", "");
    enctype = attr_or(*doc, form, "enctype", "");
  }
  const std::string here = document_url();
  const auto base = core_url::Url::parse(here);
  const auto target = core_url::Url::parse(action.empty() ? std::string_view(here) : std::string_view(action),
                                           base ? &*base : nullptr);
  if (!target) return Value();
  auto request = form_submission(target->href(), method, enctype, form_data_pairs(handle, form));
  if (!request) return Value();
  page_registries().NAVIGATION_REQUEST = request->url;
  if (request->method == "GET") navigation_post().reset();
  else navigation_post() = std::move(*request);
  return Value();
}

std::optional<NavigationRequest>& navigation_post() {
  thread_local std::optional<NavigationRequest> NAVIGATION_POST;
  return NAVIGATION_POST;
}

std::optional<NavigationRequest> take_navigation_request() {
  auto url = std::exchange(page_registries().NAVIGATION_REQUEST, std::nullopt);
  auto post = std::exchange(navigation_post(), std::nullopt);
  if (!url) return std::nullopt;
  if (post && post->url == *url) return post;
  return NavigationRequest::get(std::move(*url));
}

}  // namespace core_js::vm
