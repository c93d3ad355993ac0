// The instanceof and in instructions. Objects record how they were made in
// internal slots (their constructor, the constructor chain of their class, a
// brand, an error kind, a DOM interface), and these instructions read those
// slots first; instanceof of a script function then walks the prototype chain.
// Only a user Symbol.hasInstance method and a proxy has trap run script.
#include <cmath>
#include <string>

#include "core_js/values/array_props.h"
#include "core_js/builtins/bytes.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/natives.h"
#include "core_js/values/hooks.h"
#include "core_js/interp/hooks.h"
#include "core_js/values/interface_prototypes.h"
#include "run.h"

namespace core_js::vm {

using value_access::ValueKind;

namespace {

// Two bytecode functions count as the same constructor when they come from one
// function definition: each evaluation instantiates the compiled template anew,
// sharing its parameter list and entry.
bool same_definition(const Value& a, const Value& b) {
  if (!a.is_function() || !b.is_function()) return false;
  if (a.fn_def().ptr_eq(b.fn_def())) return true;
  const FnDef& x = a.fn_def().frozen();
  const FnDef& y = b.fn_def().frozen();
  return x.entry == y.entry && x.params.ptr_eq(y.params);
}

std::optional<std::string> own_string(const Value& object, std::string_view key) {
  auto v = obj_get(object, key);
  if (v && v->is_str()) return std::string(v->str().view());
  return std::nullopt;
}

bool chain_holds(const Value& object, const Value& f) {
  const auto chain = obj_get(object, "__ctorchain__");
  if (!chain || !chain->is_array()) return false;
  const std::vector<Value> links = *chain->array_data().borrow();
  for (const Value& link : links) {
    if (same_definition(link, f)) return true;
  }
  return false;
}

bool has_prototype_object(const Value& f) {
  auto d = f.fn_def().borrow();
  const auto proto = obj_get(d->props, "prototype");
  return proto && proto->is_object();
}

// Whether `target` is on the prototype chain of `object` (an object or a DOM
// node, whose chain starts at its interface's prototype).
bool prototype_chain_has(const Value& object, const Value& target) {
  std::optional<Value> p = prototype_of_value(object);
  for (int i = 0; i < 64 && p && p->is_object(); ++i) {
    if (p->strict_equals(target)) return true;
    p = proto_of(*p);
  }
  return false;
}

// The ordinary walk, for objects whose slots do not name the constructor: the
// function's prototype object on the object's prototype chain, as Object.create,
// Object.setPrototypeOf or a prototype that inherits another's make it.
bool prototype_chain_holds(const Value& object, const Value& f) {
  std::optional<Value> target;
  {
    auto d = f.fn_def().borrow();
    target = obj_get(d->props, "prototype");
  }
  if (!target || !target->is_object()) return false;
  return prototype_chain_has(object, *target);
}

// The interface names of a DOM node, most specific first.
std::vector<std::string_view> interface_names(const Value& node) {
  auto doc = node.doc().handle().borrow();
  const core_dom::NodeId id = node.node_id();
  if (!doc->contains(id)) return {};
  switch (doc->node(id).kind.type()) {
    case core_dom::NodeType::Document: return {"HTMLDocument", "Document", "Node", "EventTarget"};
    case core_dom::NodeType::Doctype: return {"DocumentType", "Node", "EventTarget"};
    case core_dom::NodeType::Text: return {"Text", "CharacterData", "Node", "EventTarget"};
    case core_dom::NodeType::Comment: return {"Comment", "CharacterData", "Node", "EventTarget"};
    case core_dom::NodeType::Fragment: return {"DocumentFragment", "Node", "EventTarget"};
    case core_dom::NodeType::Element: break;
  }
  const auto* el = doc->element(id);
  const auto specific = value_hooks().tag_interface(el->tag);
  if (el->ns == core_dom::NS_SVG) {
    std::vector<std::string_view> names;
    if (specific) names.push_back(*specific);
    for (std::string_view n : {"SVGElement", "Element", "Node", "EventTarget"}) names.push_back(n);
    return names;
  }
  return {specific.value_or("HTMLUnknownElement"), "HTMLElement", "Element", "Node", "EventTarget"};
}

bool branded_instance(std::string_view brand, const Value& v) {
  const auto has = [&](std::string_view slot) { return v.is_object() && has_own_key(&*v.props().borrow(), slot); };
  if (brand == "Map") return has("__mapdata__");
  if (brand == "Set") return has("__setdata__");
  if (brand == "WeakMap") return has("__weakmapdata__");
  if (brand == "WeakSet") return has("__weaksetdata__");
  if (brand == "Promise") return has("__promise");
  for (std::string_view c : {"Date", "File", "FileReader", "String", "Number", "Boolean"}) {
    if (brand == c) return own_string(v, "__class__") == brand;
  }
  if (brand == "Array") return v.is_array();
  if (brand == "RegExp") return v.kind() == ValueKind::Regex;
  if (brand == "Function") return v.kind() == ValueKind::Function || v.kind() == ValueKind::Native ||
                                  v.kind() == ValueKind::Intrinsic;
  if (brand == "Object") {
    switch (v.kind()) {
      case ValueKind::Function:
      case ValueKind::Array:
      case ValueKind::Object:
      case ValueKind::Regex:
      case ValueKind::Dom: return true;
      default: return false;
    }
  }
  // Every value the byte store gives a buffer id for: ArrayBuffers, typed
  // arrays and DataViews.
  if (brand == "ArrayBuffer") return bytes::buffer_id_of(v).has_value();
  // Blobs and Files: every object with a "__blob__" slot.
  if (brand == "Blob") return interpreter_hooks().is_blob(v);
  return own_string(v, "__ta") == brand;
}

// The in test of an array: "length", an index below the length (the key's number
// written in shortest form must read as an unsigned decimal integer), or a named
// property stored for the array.
bool array_has(const Value& array, const Value& key) {
  const std::string k = prop_key(key);
  if (k == "length") return true;
  const double d = key.to_number();
  if (d >= 0 && !std::signbit(d) && d < 1e21 && d == std::trunc(d)) {
    if (d < static_cast<double>(array.array_data().borrow()->size())) return true;
  }
  return array_props::get(array.array_data(), k).has_value();
}

// An own property named `key` ("__proto__" as "__proto_override__"), or an own
// getter or setter of it: class accessors live as "__get_" / "__set_" entries.
bool has_property_or_accessor(const PropList& list, std::string_view key) {
  if (has_own_key(&list, key == "__proto__" ? std::string_view("__proto_override__") : key)) return true;
  const std::string k(key);
  return has_own_key(&list, "__get_" + k) || has_own_key(&list, "__set_" + k);
}
bool has_property_or_accessor(const Value& object, std::string_view key) {
  return has_property_or_accessor(*object.props().borrow(), key);
}

// Whether `object` is Window.prototype, or inherits from it, and the page's
// window has a named element `key`. Chromium keeps a window's named elements on
// an object between Window.prototype and EventTarget.prototype, so `'menu' in
// Window.prototype` holds while the page has an element of id "menu".
bool window_prototype_names(const Globals& globals, const Value& object, std::string_view key) {
  const auto global = globals.find("globalThis");
  if (global == globals.end() || !global->second.is_dom_window()) return false;
  const std::optional<Value> window_prototype = interface_prototype("Window");
  if (!window_prototype) return false;
  std::optional<Value> link = object;
  for (int hops = 0; link && link->is_object() && hops < 64; ++hops) {
    if (link->props().ptr_eq(window_prototype->props()))
      return interpreter_hooks().named_window_value(global->second, key).has_value();
    link = proto_of(*link);
  }
  return false;
}

// Whether a RegExp value is an instance of a script constructor: its
// prototype (a subclass instance's, kept with its own properties) or one
// further along that chain is the constructor's prototype object.
bool regexp_instance_of(const Value& re, const Value& f) {
  const std::optional<Value> own = regexp_own_object(re);
  if (!own || !has_own_key(&*own->props().borrow(), "__proto_override__")) return false;
  (void)function_member_lookup(f, "prototype");
  const std::optional<Value> target = obj_get(f.fn_def().borrow()->props, "prototype");
  if (!target || !target->is_object()) return false;
  std::optional<Value> p = proto_of(*own);
  for (int i = 0; i < 64 && p && p->is_object(); ++i) {
    if (p->strict_equals(*target)) return true;
    p = proto_of(*p);
  }
  return false;
}

}  // namespace

Flow Run::instance_of() {
  const Value f = pop();
  const Value v = pop();
  if (const Value hook = get_member(f, "@@hasInstance"); is_callable(hook)) {
    ExecResult r = vm_.call(ops_, hook, f, std::span<const Value>(&v, 1));
    if (!r) return rethrow(std::move(r.error()));
    return push(Value::boolean(r->truthy()));
  }
  if (f.is_function()) {
    // A DOM node is an instance of a script constructor whose prototype is one
    // of its interfaces' (Prototype's Element keeps Element.prototype).
    if (v.kind() == ValueKind::Dom) return push(Value::boolean(prototype_chain_holds(v, f)));
    // Every function has its prototype object (made on first read).
    if (v.is_array() && array_props::any_proto_link()) {
      // An array given a prototype (an instance of a subclass of Array).
      std::optional<Value> p = array_props::get(v.array_data(), "__proto__");
      if (!p || !p->is_object()) return push(Value::boolean(false));
      (void)function_member_lookup(f, "prototype");
      const std::optional<Value> target = obj_get(f.fn_def().borrow()->props, "prototype");
      for (int i = 0; i < 64 && target && p && p->is_object(); ++i) {
        if (p->strict_equals(*target)) return push(Value::boolean(true));
        p = proto_of(*p);
      }
      return push(Value::boolean(false));
    }
    if (v.kind() == ValueKind::Regex) return push(Value::boolean(regexp_instance_of(v, f)));
    if (!v.is_object()) return push(Value::boolean(false));
    (void)function_member_lookup(f, "prototype");
    const auto ctor = obj_get(v, "__ctor__");
    // Another instance of the same definition counts only while neither has a
    // prototype object to compare (Prototype's Class.create makes every class
    // from one inner function, each with its own prototype).
    const bool by_definition = ctor && (ctor->is_function() && ctor->fn_def().ptr_eq(f.fn_def())
                                            ? true
                                            : same_definition(*ctor, f) && !has_prototype_object(f));
    return push(Value::boolean(by_definition || chain_holds(v, f) || prototype_chain_holds(v, f)));
  }
  if (!f.is_object()) return push(Value::boolean(false));
  if (const auto iface = own_string(f, "__dom_iface__")) {
    // Interface objects that are plain objects (live collections) carry their
    // interface name in "__class__".
    // An object the bindings made inherits from its interface's prototype.
    const auto proto = obj_get(f, "prototype");
    const bool inherits = proto && proto->is_object() && (v.is_object() || v.kind() == ValueKind::Dom) &&
                          prototype_chain_has(v, *proto);
    if (v.kind() != ValueKind::Dom)
      return push(Value::boolean(inherits || (v.is_object() && own_string(v, "__class__") == *iface)));
    if (inherits) return push(Value::boolean(true));
    for (std::string_view n : interface_names(v)) {
      if (n == *iface) return push(Value::boolean(true));
    }
    return push(Value::boolean(false));
  }
  if (const auto kind = own_string(f, "__errctor__")) {
    const auto name = own_string(v, "__errname__");
    return push(Value::boolean(name && (*name == *kind || *kind == "Error")));
  }
  if (const auto brand = own_string(f, "__brand__")) return push(Value::boolean(branded_instance(*brand, v)));
  return push(Value::boolean(false));
}

Flow Run::in_op() {
  const Value target = pop();
  Value key = pop();
  if (auto thrown = object_key_to_primitive(key)) return rethrow(std::move(*thrown));
  // The key text as properties are stored: a symbol by its key ("@@iterator"),
  // so that `Symbol.iterator in o` finds a stored symbol-keyed member.
  const std::string k = prop_key(key);
  if (target.is_object()) {
    std::optional<Value> handler, proxy_target;
    bool own = false;
    std::optional<Value> ctor;
    {
      const PropList& list = *target.props().borrow();
      handler = obj_get(list, "__proxy_handler__");
      proxy_target = obj_get(list, "__proxy_target__");
      own = has_property_or_accessor(list, k);
      ctor = obj_get(list, "__ctor__");
    }
    if (handler && proxy_target) {
      std::optional<ExecResult> r = vm_.proxy_has(ops_, target, k);
      if (r && !*r) return rethrow(std::move(r->error()));
      if (r) return push(std::move(**r));
    }
    if (own) return push(Value::boolean(true));
    if (const Globals* table = global_table_of(target); table && global_property(*table, k))
      return push(Value::boolean(true));
    if (ctor && ctor->is_function()) {
      std::optional<Value> proto;
      {
        auto d = ctor->fn_def().borrow();
        proto = obj_get(d->props, "prototype");
      }
      if (proto && proto->is_object() && has_property_or_accessor(*proto, k)) return push(Value::boolean(true));
    }
    // The prototype chain the member read follows ("__proto_override__" links,
    // then constructor prototypes), bounded against cycles.
    std::optional<Value> link = proto_of(target);
    for (int hops = 0; link && hops < 64; ++hops) {
      if (has_property_or_accessor(*link, k)) return push(Value::boolean(true));
      link = proto_of(*link);
    }
    if (window_prototype_names(vm_.globals, target, k)) return push(Value::boolean(true));
    return push(Value::boolean(!get_member(target, k).is_undefined()));
  }
  if (target.is_array()) return push(Value::boolean(array_has(target, key)));
  if (const std::optional<Value> own = regexp_own_object(target)) {
    // A RegExp's own properties, then a subclass instance's prototype chain.
    if (has_property_or_accessor(*own, k)) return push(Value::boolean(true));
    if (has_own_key(&*own->props().borrow(), "__proto_override__")) {
      std::optional<Value> link = proto_of(*own);
      for (int hops = 0; link && link->is_object() && hops < 64; ++hops) {
        if (has_property_or_accessor(*link, k)) return push(Value::boolean(true));
        link = proto_of(*link);
      }
    }
  }
  if (!get_member(target, k).is_undefined()) return push(Value::boolean(true));
  if (target.kind() == ValueKind::Dom) {
    // What its interfaces' prototypes hold.
    std::optional<Value> link = prototype_of_value(target);
    for (int hops = 0; link && link->is_object() && hops < 64; ++hops) {
      if (has_property_or_accessor(*link, k)) return push(Value::boolean(true));
      link = proto_of(*link);
    }
    // The page's window: its global names, its own members and its named
    // elements (`'menu' in window` for an element of id "menu").
    const bool page_window = target.is_dom_window() && target.node_id() == target.doc().handle().borrow()->root();
    if (page_window)
      return push(Value::boolean(vm_.globals.contains(k) || interpreter_hooks().window_value(target, k).has_value()));
  }
  return push(Value::boolean(false));
}

}  // namespace core_js::vm
