// Construction with new: bound functions (their targets), Promise, error and
// Function constructors, built-in
// constructors with a "__construct__" native, natives, and script functions run
// as constructors with a fresh object as `this`.
#include <algorithm>
#include <string>

#include "run.h"
#include "core_js/builtins/promise.h"
#include "core_js/interp/exec.h"
#include "core_js/values/native_names.h"

namespace core_js::vm {

using env::Env;

namespace {

// new Promise(executor): a pending promise whose resolving functions the executor
// receives; what the executor throws rejects the promise.
Value construct_promise(Vm& vm, std::span<const Op> ops, std::span<const Value> args) {
  Value p = make_promise(Value(), 0);
  const Value settlers[] = {make_settler(p, true), make_settler(p, false)};
  const Value executor = args.empty() ? Value() : args[0];
  if (is_callable(executor)) {
    ExecResult r = vm.call(ops, executor, Value(), settlers);
    if (!r) settle_promise(p, false, std::move(r.error()));
  }
  return p;
}

// The room to make in the property list of a constructor's new instance: the
// most entries its instances were seen growing to, by the constructor's
// definition. A direct-mapped table; a constructor that shares a slot with
// another one only gets that one's room, and each list still grows as needed.
struct InstanceRoom {
  const void* def = nullptr;
  std::uint32_t entries = 0;
};
constexpr std::size_t INSTANCE_ROOM_SLOTS = 256;
constexpr std::uint32_t MAX_INSTANCE_ROOM = 32;
thread_local InstanceRoom INSTANCE_ROOMS[INSTANCE_ROOM_SLOTS];

InstanceRoom& instance_room(const void* def) {
  const auto a = reinterpret_cast<std::uintptr_t>(def);
  return INSTANCE_ROOMS[((a >> 4) * 0x9E3779B97F4A7C15ull) >> 56];
}

constexpr std::string_view CTOR_KEY = "__ctor__";

}  // namespace

void note_instance_growth(const PropList& list) {
  if (list.empty() || !same_text(list[0].first.view(), CTOR_KEY) || !list[0].second.is_function()) return;
  const void* def = list[0].second.fn_def().id();
  InstanceRoom& room = instance_room(def);
  const auto wanted = static_cast<std::uint32_t>(std::min<std::size_t>(list.size() + 1, MAX_INSTANCE_ROOM));
  if (room.def != def) room = {def, wanted};
  else if (room.entries < wanted) room.entries = wanted;
}

// A typed-array constructor given an object with an @@iterator method reads its
// values through the iterator (ECMAScript 23.2.5.1 step 6.b.ii); the native then
// takes them as an array. Views, buffers and arrays are left to the native.
std::expected<void, Value> Run::typed_array_iterable_arg(const Value& ctor, std::vector<Value>& args) {
  if (args.empty() || !args[0].is_object() || !has_own_key(&*ctor.props().borrow(), "BYTES_PER_ELEMENT")) return {};
  {
    const PropList& list = *args[0].props().borrow();
    if (has_own_key(&list, "__ta") || has_own_key(&list, "__bytes_id") || has_own_key(&list, "__dv")) return {};
  }
  ExecResult method = vm_.get_live(ops_, args[0], "@@iterator");
  if (!method) return std::unexpected(std::move(method.error()));
  if (method->is_nullish()) return {};
  if (!is_callable(*method)) return std::unexpected(type_error("object is not iterable"));
  auto values = vm_.iterate_value(ops_, args[0]);
  if (!values) return std::unexpected(std::move(values.error()));
  args[0] = Value::array(std::move(*values));
  return {};
}

Flow Run::new_op(const Op& op) {
  const bool spread = op.code() == OpCode::NewSpread;
  std::vector<Value> args = spread ? pop_spread_args() : pop_args(op.count());
  const std::optional<RcStr> hint = spread ? std::nullopt : op.callee();
  Value ctor = pop();
  // A bound function constructs its target with its bound arguments in front;
  // its bound `this` is not used. A bound native (a promise's resolving
  // functions, a bound method) is no constructor.
  for (std::size_t links = 0; ctor.is_object(); ++links) {
    std::optional<BoundParts> parts = bound_parts(*ctor.props().borrow());
    if (!parts) break;
    if (links == MAX_BOUND_LINKS) return raise(exc(STACK_EXCEEDED));
    if (parts->target.is_heap() && (parts->target.has_tag(value_layout::TAG_NATIVE) ||
                                    parts->target.has_tag(value_layout::TAG_INTRINSIC)))
      return raise(type_error("bound function is not a constructor"));
    parts->args.insert(parts->args.end(), args.begin(), args.end());
    args = std::move(parts->args);
    ctor = std::move(parts->target);
  }
  if (ctor.is_object()) {
    if (std::optional<ExecResult> r = vm_.proxy_construct(ops_, ctor, args)) {
      if (!*r) return rethrow(std::move(r->error()));
      return push(std::move(**r));
    }
    if (has_own_key(&*ctor.props().borrow(), "__promise_ctor__")) return push(construct_promise(vm_, ops_, args));
    if (auto kind = obj_get(ctor, "__errctor__"); kind && kind->is_str()) {
      auto err = construct_error(kind->str().view(), args);
      if (!err) return rethrow(std::move(err.error()));
      attach_stack(*err, frame_names());
      return push(std::move(*err));
    }
    if (has_own_key(&*ctor.props().borrow(), "__fnctor__")) {
      ExecResult r = function_from_arguments(vm_, ops_, args);
      if (!r) return rethrow(std::move(r.error()));
      return push(std::move(*r));
    }
    // Generator objects among the arguments are drained into arrays first.
    if (auto native = obj_get(ctor, "__construct__"); native && native->has_tag(value_layout::TAG_NATIVE)) {
      if (auto drained = typed_array_iterable_arg(ctor, args); !drained) return rethrow(std::move(drained.error()));
      auto driven = vm_.predrive_gen_args(ops_, args);
      if (!driven) return rethrow(std::move(driven.error()));
      NativeResult r = native->native_fn()(Value(), *driven);
      if (!r) return rethrow(std::move(r.error()));
      return push(std::move(*r));
    }
  } else if (ctor.has_tag(value_layout::TAG_NATIVE)) {
    // A built-in method (`new Array.prototype.push()`, `new Math.max()`) is no constructor.
    if (!native_may_construct(ctor.native_fn())) {
      const std::string shown = hint ? std::string(hint->view()) : std::string(native_name(ctor.native_fn()));
      return raise(type_error(shown + " is not a constructor"));
    }
    NativeResult r = ctor.native_fn()(Value(), args);
    if (!r) return rethrow(std::move(r.error()));
    return push(std::move(*r));
  } else if (ctor.is_function()) {
    // The instance's list starts with the constructor link, in room for the
    // members the constructor's earlier instances got. The key's text is shared.
    thread_local const RcStr CTOR_KEY_TEXT{CTOR_KEY};
    const InstanceRoom& room = instance_room(ctor.fn_def().id());
    PropList list;
    list.reserve(room.def == ctor.fn_def().id() ? std::max<std::uint32_t>(room.entries, 1) : 1);
    list.emplace_back(CTOR_KEY_TEXT, Value::function(ctor.fn_def(), ctor.fn_env()));
    PropsRc props = PropsRc::make(std::move(list));
    props.borrow_mut()->set_plain_prefix(1);  // the constructor link governs no write
    Value object = Value::object_rc(std::move(props));
    return enter_function(ctor, object, args, object, stack_.size());
  }
  const std::string shown = hint ? std::string(hint->view()) : ctor.display_string();
  return raise(exc(shown + " is not a constructor"));
}

}  // namespace core_js::vm
