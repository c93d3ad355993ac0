// Object and Proxy natives over the marker model of property lists.
#include "core_js/builtins/object_natives.h"
#include "core_js/builtins/promise.h"

namespace core_js::vm {

namespace {

const Value& arg(std::span<const Value> args, std::size_t i) {
  static const Value UNDEFINED;
  return i < args.size() ? args[i] : UNDEFINED;
}

// An own entry of the descriptor's property list, by exact key.
std::optional<Value> own(const Value& descriptor, std::string_view key) {
  auto list = descriptor.props().borrow();
  for (const Prop& p : *list) {
    if (p.first.view() == key) return p.second;
  }
  return std::nullopt;
}

}  // namespace

NativeResult object_define_property(const Value&, std::span<const Value> args) {
  const Value& target = arg(args, 0);
  const Value& d = arg(args, 2);
  if (!target.is_object() || !d.is_object()) return target;
  const std::string key = prop_key(arg(args, 1));
  const std::optional<Value> getter = own(d, "get"), setter = own(d, "set"), value = own(d, "value");
  const std::optional<Value> enumerable = own(d, "enumerable"), writable = own(d, "writable");
  const bool enumerable_true = enumerable && enumerable->is_true();
  if (getter) {
    auto list = target.props().borrow_mut();
    obj_set(*list, "__get_" + key, *getter);
    if (enumerable_true) obj_set(*list, "__enum_" + key, Value::boolean(true));
  }
  if (setter) obj_set(*target.props().borrow_mut(), "__set_" + key, *setter);
  if (value) {
    const bool read_only = writable && writable->is_bool() && !writable->is_true();
    define_data_prop(target.props(), key, *value, enumerable_true, !read_only);
  }
  return target;
}

NativeResult object_assign(const Value&, std::span<const Value> args) {
  const Value& target = arg(args, 0);
  if (!target.is_object()) return target;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!args[i].is_object()) continue;
    // A copy of the source's list, so a source that is the target itself is safe.
    const PropList entries = *args[i].props().borrow();
    for (const Prop& p : entries) obj_set(*target.props().borrow_mut(), p.first, p.second);
  }
  return target;
}

NativeResult object_seal(const Value&, std::span<const Value> args) {
  const Value& target = arg(args, 0);
  if (target.is_object()) obj_set(*target.props().borrow_mut(), std::string_view("__sealed__"), Value::boolean(true));
  return target;
}

std::vector<Value> own_name_filter(std::span<const Value> keys) {
  std::vector<Value> kept;
  for (const Value& k : keys) {
    if (!k.display_string().starts_with("__")) kept.push_back(k);
  }
  return kept;
}

NativeResult make_proxy(std::span<const Value> args) {
  const Value& target = arg(args, 0);
  const Value& handler = arg(args, 1);
  const bool target_ok = target.is_object() || target.is_array() || target.is_function();
  if (!target_ok || !handler.is_object()) {
    const Value message = Value::string("Cannot create proxy with a non-object as target or handler");
    return std::unexpected(make_error("TypeError", std::span<const Value>(&message, 1)));
  }
  return make_object(BorrowedPairs{{"__proxy_target__", target}, {"__proxy_handler__", handler}});
}

NativeResult proxy_construct(const Value&, std::span<const Value> args) { return make_proxy(args); }

NativeResult proxy_revocable(const Value&, std::span<const Value> args) {
  NativeResult proxy = make_proxy(args);
  if (!proxy) return proxy;
  return make_object(BorrowedPairs{{"proxy", std::move(*proxy)}, {"revoke", Value::native(&noop_native)}});
}

}  // namespace core_js::vm
