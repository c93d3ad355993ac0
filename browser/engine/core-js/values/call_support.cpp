// Small helpers around calls: callability, parameter binding, iterator results,
// with-scope properties and the call/apply members of callable objects.
#include "core_base/unicode_props.h"
#include "core_base/utf8.h"
#include "core_js/values/vm.h"

namespace core_js::vm {

// Values off the heap fail at once. For the rest the tag decides, and only objects need their
// properties searched.
bool is_callable(const Value& v) {
  if (!v.is_heap()) return false;
  switch (v.tag()) {
    case value_layout::TAG_FUNCTION:
    case value_layout::TAG_NATIVE:
    case value_layout::TAG_INTRINSIC:
      return true;
    case value_layout::TAG_OBJECT: {
      // Bound functions and the built-in constructors, which are objects with
      // call slots.
      const PropList& list = *v.props().borrow();
      // The presence of either key is enough; its value is not looked at.
      if (has_own_key(&list, "__errctor__") || has_own_key(&list, "__fnctor__")) return true;
      // A proxy is callable when its target is (a chain of proxies is followed a little way).
      if (auto target = obj_get(list, "__proxy_target__")) {
        thread_local int depth = 0;
        // The counter spans the nested calls on this thread. 65 proxies in a row are followed and
        // the next one gives false, which also ends a cycle of proxies.
        if (depth > 64) return false;
        ++depth;
        const bool callable = is_callable(*target);
        --depth;
        return callable;
      }
      for (std::string_view slot : {"__call__", "__construct__"}) {
        auto native = obj_get(list, slot);
        if (native && native->has_tag(value_layout::TAG_NATIVE)) return true;
      }
      return bound_parts(list).has_value();
    }
    default:
      return false;
  }
}

// Binds by position: a missing argument gives undefined, and surplus ones are ignored unless a
// rest parameter takes them. With parameters a and rest b, the arguments 1, 2, 3 give a = 1 and b
// = [2, 3].
void bind_params(env::Bindings& bindings, const std::vector<std::string>& params, std::span<const Value> args) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    const std::string_view p = params[i];
    if (p.starts_with(REST_MARKER)) {
      std::vector<Value> rest;
      // With too few arguments i can lie past their end, where begin() + i would be invalid; the
      // rest array then stays empty.
      if (i < args.size()) rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      bindings.insert_or_assign(p.substr(REST_MARKER.size()), Value::array(std::move(rest)));
    } else {
      bindings.insert_or_assign(p, i < args.size() ? args[i] : Value());
    }
  }
}

Value iter_result(Value value, bool done) {
  return make_object(BorrowedPairs{{"value", std::move(value)}, {"done", Value::boolean(done)}});
}

std::optional<Value> ctor_chain(const PropList& list) {
  for (const Prop& p : list)
    if (p.first.view() == "__ctorchain__") return p.second;
  return std::nullopt;
}

// Own properties win over inherited ones. An empty optional means the name was not found, which
// differs from a property holding undefined.
std::optional<Value> with_scope_get(const Value& object, std::string_view name) {
  if (!object.is_object()) return std::nullopt;
  if (auto own = obj_get(object, name)) return own;
  return proto_chain_lookup(object, name);
}

bool with_scope_set(const Value& object, std::string_view name, Value value) {
  // A name found only on the prototype chain counts as present, but the write below goes to the
  // object itself.
  if (!object.is_object() || !with_scope_get(object, name)) return false;
  obj_set(*object.props().borrow_mut(), name, std::move(value));
  return true;
}

// args[0] is the this value and the real arguments follow it. The error constructor slot is tried
// first, then the natives; an object with none of them gives undefined, not an error.
NativeResult callable_object_call(const Value& self, std::span<const Value> args) {
  if (!self.is_object()) return Value();
  auto errctor = obj_get(self, "__errctor__");
  if (errctor && errctor->is_str()) {
    if (!args.empty() && args[0].is_object()) {
      Value err = make_error(errctor->str().view(), args.subspan(1));
      PropList copied = *err.props().borrow();
      auto target = args[0].props().borrow_mut();
      for (Prop& p : copied) obj_set(*target, p.first, std::move(p.second));
    }
    return Value();
  }
  auto call = obj_get(self, "__call__");
  // A built-in constructor called as a function runs its construct native.
  if (!call || !call->has_tag(value_layout::TAG_NATIVE)) call = obj_get(self, "__construct__");
  if (call && call->has_tag(value_layout::TAG_NATIVE)) {
    // subspan(1) on an empty span is undefined behaviour, hence the test. The native gets
    // undefined as its this value, not args[0].
    std::span<const Value> rest = args.empty() ? args : args.subspan(1);
    return call->native_fn()(Value(), rest);
  }
  return Value();
}

// Flattens the this value and the array into the list callable_object_call expects: t and [1, 2]
// become t, 1, 2. A second argument that is no array adds nothing.
NativeResult callable_object_apply(const Value& self, std::span<const Value> args) {
  std::vector<Value> list;
  list.push_back(args.empty() ? Value() : args[0]);
  if (args.size() > 1 && args[1].is_array()) {
    auto a = args[1].array_data().borrow();
    list.insert(list.end(), a->begin(), a->end());
  }
  return callable_object_call(self, list);
}

bool is_identifier_like(std::string_view text) {
  if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '_';
      if (!ok) return false;
      ++pos;
      continue;
    }
    // Decoding moves pos past the character; nothing else advances it in this branch.
    char32_t cp = core_base::decode_utf8_at(text, pos);
    if (!core_base::is_alphabetic(cp) && !core_base::is_numeric(cp)) return false;
  }
  return true;
}

// Only the target is required. A missing this value becomes undefined, and arguments that are
// absent or no array give an empty list.
std::optional<BoundParts> bound_parts(const PropList& list) {
  auto target = obj_get(list, "__bound_target__");
  if (!target) return std::nullopt;
  BoundParts parts{std::move(*target), obj_get(list, "__bound_this__").value_or(Value()), {}};
  if (auto args = obj_get(list, "__bound_args__"); args && args->is_array()) parts.args = *args->array_data().borrow();
  return parts;
}

}  // namespace core_js::vm
