#pragma once
// Lexical scopes of running script. A scope holds its bindings, an optional
// with-object and a link to its parent; every scope counts one hop, so the depth
// of a binding is the number of parent links from the current scope.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core_base/fx_hash.h"
#include "core_js/value_repr.h"

namespace core_js::env {

using value_repr::EnvRc;
using value_repr::Value;

using Bindings = core_base::FxStringMap<Value>;

class Env {
 public:
  Env(EnvRc parent, bool function_scope) : parent(std::move(parent)), is_function_scope(function_scope) {}
  Env(Value with_object, EnvRc parent)
      : with_object(std::in_place, std::move(with_object)), parent(std::move(parent)), is_function_scope(false) {}

  // Set when the scope is made, never changed afterwards.
  std::optional<Value> with_object;
  // Read and written only through the scope handle's borrow()/borrow_mut().
  Bindings bindings;
  EnvRc parent;  // empty for the root
  bool is_function_scope;

  static EnvRc root();
  static EnvRc child(const EnvRc& parent, bool function_scope);
  static EnvRc with_child(const EnvRc& parent, Value object);

  // The nearest binding of the name; with-objects are ignored.
  static std::optional<Value> lookup(const EnvRc& scope, std::string_view name);
  // As lookup, but a scope's with-object is asked first.
  static std::optional<Value> lookup_dyn(const EnvRc& scope, std::string_view name);
  // Writes the nearest with-object that provides the name or the nearest binding.
  static bool assign_dyn(const EnvRc& scope, std::string_view name, Value value);
  static std::optional<std::pair<std::uint32_t, Value>> resolve_depth(const EnvRc& scope, std::string_view name);
  static std::optional<Value> get_at_depth(const EnvRc& scope, std::uint32_t depth, std::string_view name);
  // Never creates a binding.
  static bool set_at_depth(const EnvRc& scope, std::uint32_t depth, std::string_view name, Value value);
  static std::pair<bool, std::uint32_t> assign_with_depth(const EnvRc& scope, std::string_view name, Value value);
};

}  // namespace core_js::env

namespace core_js::value_repr {
template <>
struct RcTraits<env::Env> {
  static constexpr bool tracked = true;
  static void trace(env::Env& e, Tracer& t) {
    if (e.with_object) t.value(*e.with_object);
    for (const auto& [name, v] : e.bindings) t.value(v);
    if (e.parent) t.box(e.parent.header());
  }
  static void clear(env::Env& e) {
    env::Bindings dead;
    dead.swap(e.bindings);
    std::optional<Value> w = std::move(e.with_object);
    e.with_object.reset();
    EnvRc p = std::move(e.parent);
  }
};
}  // namespace core_js::value_repr
