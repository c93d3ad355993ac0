// Symbol.for and Symbol.keyFor (ECMAScript 20.4.2.2 and 20.4.2.6) over
// description texts: symbols made by `Symbol` carry "@@sym:" and a counter and
// the well-known ones their own texts, so none of them begins with "@@for:".
#include "core_js/builtins/symbol_registry.h"

#include <string>

namespace core_js::boot_globals {

namespace {

constexpr std::string_view REGISTERED = "@@for:";

}  // namespace

NativeResult symbol_for(const Value&, std::span<const Value> args) {
  const std::string key = args.empty() ? std::string("undefined") : args[0].display_string();
  return Value::symbol(std::string(REGISTERED) + key);
}

NativeResult symbol_key_for(const Value&, std::span<const Value> args) {
  if (args.empty() || args[0].kind() != value_access::ValueKind::Symbol) return Value();
  const std::string_view description = args[0].str().view();
  if (!description.starts_with(REGISTERED)) return Value();
  return Value::string(description.substr(REGISTERED.size()));
}

}  // namespace core_js::boot_globals
