// Structured clone: the deep copy behind structuredClone and message ports.
#include "core_js/bridges/structured_clone.h"

#include <algorithm>

#include "core_js/builtins/bytes.h"
#include "core_js/builtins/typed_arrays.h"
#include "core_js/values/value_access.h"
#include "core_js/builtins/member_access.h"

namespace core_js::structured_clone {

using value_access::ValueKind;
using vm::NativeResult;
using vm::Value;

namespace {

// Identity is the address of the shared storage, not of the Value, so two Values naming one object
// count as the same source. Call it only with an array or an object.
const void* storage_of(const Value& v) {
  return v.is_array() ? static_cast<const void*>(v.array_data().header())
                      : static_cast<const void*>(v.props().header());
}

// A hit returns the clone already made, which is how shared references stay shared and cycles
// close. The scan is linear in the number of containers cloned so far.
std::optional<Value> memo_find(const Memo& memo, const void* identity) {
  for (const auto& [source, clone] : memo)
    if (source == identity) return clone;
  return std::nullopt;
}

// Natives are shared only as object members; at the top level or inside an array clone_at refuses
// them. So an object with a native member clones, while an array holding that native fails.
bool is_shared_native(const Value& v) {
  const ValueKind kind = v.kind();
  return kind == ValueKind::Native || kind == ValueKind::Intrinsic;
}

// Declared ahead because the container functions and clone_at call each other. The depth is the
// number of containers around the value, and a failure anywhere inside abandons the whole clone.
NativeResult clone_at(const Value& value, Memo& memo, std::size_t depth);

NativeResult clone_array(const Value& value, Memo& memo, std::size_t depth) {
  const void* identity = storage_of(value);
  if (auto seen = memo_find(memo, identity)) return *seen;
  // Works on a snapshot, so no borrow of the source is held while its elements are cloned.
  const std::vector<Value> elements = *value.array_data().borrow();
  std::vector<Value> reserved;
  reserved.reserve(elements.size());
  Value copy = Value::array(std::move(reserved));
  // Recorded before the elements are visited: for an array that contains itself, the inner visit
  // finds this copy and returns it. Recorded later, the recursion would run into the depth limit.
  memo.emplace_back(identity, copy);
  for (const Value& element : elements) {
    NativeResult cloned = clone_at(element, memo, depth + 1);
    if (!cloned) return cloned;
    copy.array_data().borrow_mut()->push_back(std::move(*cloned));
  }
  return copy;
}

// None when the kind has no native constructor: the view is then cloned as a
// plain object.
std::optional<NativeResult> clone_typed_array(const Value& value, const Value& kind, Memo& memo,
                                              const void* identity) {
  const Value constructor = typed_arrays::global_for(kind.str().view());
  const Value construct = vm::get_member(constructor, "__construct__");
  if (construct.kind() != ValueKind::Native) return std::nullopt;
  // The view gets a new buffer made from its bytes, or an empty one if none can be read, and the
  // constructor is called with that buffer alone.
  const Value buffer = bytes::make_array_buffer(bytes::bytes_of(value).value_or(bytes::ByteVector{}));
  NativeResult view = construct.native_fn()(Value(), std::span<const Value>(&buffer, 1));
  // Recording after construction is enough here, since no members are visited that could lead back
  // to the view. A failed construction records nothing.
  if (view) memo.emplace_back(identity, *view);
  return view;
}

// The order of the tests matters: byte buffers and typed arrays are recognised by marker
// properties and rebuilt through their own constructors, and only what is left is copied property
// by property.
NativeResult clone_object(const Value& value, Memo& memo, std::size_t depth) {
  const void* identity = storage_of(value);
  if (auto seen = memo_find(memo, identity)) return *seen;
  if (vm::obj_get(value, "__bytes_id")) {
    Value buffer = bytes::make_array_buffer(bytes::bytes_of(value).value_or(bytes::ByteVector{}));
    memo.emplace_back(identity, buffer);
    return buffer;
  }
  if (auto kind = vm::obj_get(value, "__ta"); kind && kind->is_str()) {
    if (auto view = clone_typed_array(value, *kind, memo, identity)) return std::move(*view);
  }
  Value copy = vm::make_object(vm::OwnedPairs{});
  memo.emplace_back(identity, copy);
  const vm::PropList properties = *value.props().borrow();
  for (const auto& [key, member] : properties) {
    // A message port's link to its partner only keeps the pair alive; a copy
    // posts through the port table by id and keeps nothing alive.
    if (key == "__port_entangled") continue;
    Value cloned;
    if (is_shared_native(member)) {
      // This is what lets an object with built-in methods be copied at all; a message port, for
      // one, keeps its postMessage. A script function as a member still fails in clone_at.
      cloned = member;
    } else {
      NativeResult r = clone_at(member, memo, depth + 1);
      if (!r) return r;
      cloned = std::move(*r);
    }
    copy.props().borrow_mut()->emplace_back(key, std::move(cloned));
  }
  return copy;
}

NativeResult clone_at(const Value& value, Memo& memo, std::size_t depth) {
  switch (value.kind()) {
    case ValueKind::Number:
    case ValueKind::Undefined:
    case ValueKind::Null:
    case ValueKind::Bool:
    case ValueKind::Str:
    case ValueKind::BigInt:
      return value;
    case ValueKind::Symbol:
      return std::unexpected(clone_error("Symbol"));
    case ValueKind::Function:
    case ValueKind::Native:
    case ValueKind::Intrinsic:
      return std::unexpected(clone_error("function"));
    case ValueKind::Regex:
      // The copy shares the regex itself but gets its own last index, starting at 0. Regexes are
      // not recorded in the memo, so one referenced twice yields two copies.
      return Value::regex(value.regex_rc(), value_repr::LastIndexRc::make(std::uint64_t{0}));
    case ValueKind::Array:
    case ValueKind::Object:
      // Only containers are limited. The outermost one has depth 0, so MAX_CLONE_DEPTH nested
      // containers pass and one more fails; a plain value inside the deepest allowed container is
      // still copied. The limit bounds the native recursion.
      if (depth >= MAX_CLONE_DEPTH)
        return std::unexpected(vm::make_error("RangeError", std::vector<Value>{Value::string("structured clone nests too deep")}));
      return value.is_array() ? clone_array(value, memo, depth) : clone_object(value, memo, depth);
    case ValueKind::Dom:
    case ValueKind::DomStyle:
    case ValueKind::DomClassList:
    case ValueKind::DomDataset:
    case ValueKind::CanvasCtx:
      break;
  }
  return std::unexpected(clone_error("DOM handle"));
}

}  // namespace

// Only builds the error value; callers wrap it in std::unexpected to make it a failure.
Value clone_error(std::string_view what) {
  const Value message = Value::string(std::string(what) + " could not be cloned");
  return vm::make_error("DataCloneError", std::span<const Value>(&message, 1));
}

// Values cloned with one memo keep the references they share. The memo stores bare addresses, so
// the sources must stay alive as long as it is in use.
NativeResult clone_value(const Value& value, Memo& memo) { return clone_at(value, memo, 0); }

NativeResult structured_clone_native(const Value&, std::span<const Value> args) {
  Memo memo;
  return clone_value(args.empty() ? Value() : args[0], memo);
}

void install(vm::Globals& globals) { globals.insert_or_assign("structuredClone", global_for()); }

Value global_for() { return Value::native(&structured_clone_native); }

}  // namespace core_js::structured_clone
