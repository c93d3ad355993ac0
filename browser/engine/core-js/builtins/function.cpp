// Function.prototype.toString, the Function slot and Symbol.
#include "core_js/builtins/function.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"

namespace core_js::vm {

NativeResult function_to_string(const Value& self, std::span<const Value> args) {
  if (self.kind() == value_access::ValueKind::Native || self.kind() == value_access::ValueKind::Intrinsic ||
      (self.is_object() && !builtin_function_name(self).empty()))
    return native_fn_to_string(self, args);
  // Not generic: a receiver that cannot be called is refused (ECMAScript 20.2.3.5).
  if (!is_callable(self) && type_of(self) != "function") {
    const Value message = Value::string("Function.prototype.toString requires that 'this' be a Function");
    return std::unexpected(make_error("TypeError", std::span<const Value>(&message, 1)));
  }
  if (!self.is_function()) return Value::string("function () { }");
  const FnDef& def = self.fn_def().frozen();
  std::string text = "function ";
  text += def.name.view();
  text += '(';
  bool first = true;
  for (const std::string& p : def.params.frozen()) {
    if (!first) text += ", ";
    first = false;
    // A rest parameter is stored behind an internal marker; it reads as "...name".
    if (p.starts_with(REST_MARKER)) text += "..." + p.substr(REST_MARKER.size());
    else text += p;
  }
  text += ") { }";
  return Value::string(std::move(text));
}

NativeResult function_slot(const Value&, std::span<const Value>) { return Value::native(&noop_native); }

NativeResult symbol_call(const Value&, std::span<const Value> args) {
  const std::string description = args.empty() ? std::string() : args[0].display_string();
  ++SYMBOL_ID;
  return Value::symbol("@@sym:" + std::to_string(SYMBOL_ID) + ":" + description);
}

}  // namespace core_js::vm
