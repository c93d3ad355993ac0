// Error objects, their stack text and the error constructor objects of the
// global object.
#include <string>

#include "core_js/values/error_stack.h"
#include "core_js/values/native_conversions.h"
#include "core_js/values/vm.h"

namespace core_js::vm {

namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool contains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

std::string_view kind_of_message(std::string_view m) {
  if (contains(m, "is not a function") || contains(m, "is not a constructor")) return "TypeError";
  for (std::string_view p : {"Cannot read", "Cannot set", "Cannot access", "Cannot convert"}) {
    if (starts_with(m, p)) return "TypeError";
  }
  if (contains(m, "called on non-array") || starts_with(m, "Reduce of empty") || contains(m, "is not iterable"))
    return "TypeError";
  if (contains(m, "is not defined")) return "ReferenceError";
  if (contains(m, "JSON")) return "SyntaxError";
  for (std::string_view p : {"Unexpected", "Expected", "Unterminated", "return outside"}) {
    if (starts_with(m, p)) return "SyntaxError";
  }
  if (contains(m, "stack size exceeded") || starts_with(m, "Invalid count") || contains(m, "Invalid array length") ||
      contains(m, "radix must be"))
    return "RangeError";
  return "Error";
}

}  // namespace

Value error_of(std::string_view kind, std::string_view text) {
  const Value message = Value::string(text);
  return make_error(kind, std::span<const Value>(&message, 1));
}

Value exc(std::string_view message) {
  for (std::string_view kind : {"TypeError", "RangeError", "ReferenceError", "SyntaxError", "EvalError", "URIError"}) {
    if (starts_with(message, kind) && message.substr(kind.size(), 2) == ": ")
      return error_of(kind, message.substr(kind.size() + 2));
  }
  return error_of(kind_of_message(message), message);
}

// The message is the string text of the first argument ("undefined" for an
// undefined one) or "" without arguments; a `cause` is copied only when the
// options object holds one as its own property.
// DEPARTURE: ECMAScript 20.5.1.1 leaves `message` absent for an undefined
// argument; every error value here carries a string message.
Value make_error(std::string_view ctor_name, std::span<const Value> args) {
  OwnedPairs props;
  props.emplace_back("name", Value::string(ctor_name));
  props.emplace_back("message", Value::string(args.empty() ? std::string() : args[0].display_string()));
  props.emplace_back("__errname__", Value::string(ctor_name));
  if (args.size() > 1 && args[1].is_object()) {
    if (auto cause = obj_get(args[1], "cause")) {
      props.emplace_back("cause", std::move(*cause));
      props.emplace_back("__nonenum_cause", Value::boolean(true));
    }
  }
  // Neither the name, the message nor the cause is listed by Object.keys, for-in
  // or JSON.stringify.
  props.emplace_back("__nonenum_name", Value::boolean(true));
  props.emplace_back("__nonenum_message", Value::boolean(true));
  return make_object(std::move(props));
}

namespace {

// HasProperty(options, "cause"): an own or inherited data property or getter.
bool has_cause(const Value& options) {
  {
    const PropList& list = *options.props().borrow();
    if (has_own_key(&list, "cause") || has_own_key(&list, "__get_cause")) return true;
  }
  return proto_chain_lookup(options, "cause").has_value() || proto_chain_lookup(options, "__get_cause").has_value();
}

}  // namespace

std::expected<Value, Value> construct_error(std::string_view ctor_name, std::span<const Value> args) {
  const bool plain_message = args.empty() || args[0].is_str() || args[0].is_undefined();
  const bool plain_options = args.size() < 2 || !args[1].is_object();
  if (plain_message && plain_options) return make_error(ctor_name, args);
  Value message = args[0];
  if (!message.is_undefined()) {
    auto text = conv::to_string(message);
    if (!text) return text;
    message = std::move(*text);
  }
  Value err = make_error(ctor_name, std::span<const Value>(&message, 1));
  if (plain_options || !has_cause(args[1])) return err;
  auto cause = conv::get(args[1], "cause");
  if (!cause) return cause;
  auto list = err.props().borrow_mut();
  obj_set(*list, std::string_view("cause"), std::move(*cause));
  obj_set(*list, std::string_view("__nonenum_cause"), Value::boolean(true));
  return err;
}

namespace {

// "Name: message", or the name alone for an empty message.
std::string stack_head(const PropList& list) {
  auto name = obj_get(list, "name");
  std::string text = name ? name->display_string() : std::string("Error");
  const std::string message = obj_get(list, "message").value_or(Value()).display_string();
  if (!message.empty()) text += ": " + message;
  return text;
}

}  // namespace

// The stack made here is kept as "__stack_made__" (the same string, so that a
// stack script assigns, even an equal text, is told apart) with its frame lines
// as "__stack_frames__".
void attach_stack(const Value& error, std::span<const RcStr> frames) {
  if (!error.is_object()) return;
  std::string head;
  bool made_here = false;
  {
    const PropList& list = *error.props().borrow();
    made_here = has_own_key(&list, "__stack_made__");
    if (!made_here && (has_own_key(&list, "stack") || !has_own_key(&list, "message"))) return;
    if (!made_here) head = stack_head(list);
  }
  if (made_here) return refresh_stack_head(error);
  std::string lines;
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    lines += "\n    at ";
    lines += it->empty() ? std::string_view("<anonymous>") : it->view();
  }
  lines += "\n    at <anonymous>";
  const Value stack = Value::string(head + lines);
  auto list = error.props().borrow_mut();
  obj_set(*list, std::string_view("stack"), stack);
  obj_set(*list, std::string_view("__nonenum_stack"), Value::boolean(true));
  obj_set(*list, std::string_view("__stack_made__"), stack);
  obj_set(*list, std::string_view("__stack_frames__"), Value::string(std::move(lines)));
}

void refresh_stack_head(const Value& error) {
  if (!error.is_object()) return;
  auto list = error.props().borrow_mut();
  const std::optional<Value> made = obj_get(*list, "__stack_made__");
  const std::optional<Value> stack = obj_get(*list, "stack");
  const std::optional<Value> lines = obj_get(*list, "__stack_frames__");
  // A stack that script replaced keeps what it was given.
  if (!made || !stack || !lines || made->bits() != stack->bits()) return;
  std::string text = stack_head(*list) + lines->display_string();
  if (stack->is_str() && stack->str().view() == text) return;
  const Value renewed = Value::string(std::move(text));
  obj_set(*list, std::string_view("stack"), renewed);
  obj_set(*list, std::string_view("__stack_made__"), renewed);
}

Value error_constructor(std::string_view kind) {
  return make_object(BorrowedPairs{{"name", Value::string(kind)}, {"__errctor__", Value::string(kind)}});
}

}  // namespace core_js::vm
