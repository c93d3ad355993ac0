// The iteration protocol as the interpreter runs it (ECMAScript 7.4): the
// iterator of a value, one step of an iterator, and draining an iterable into a
// list. A value without a usable @@iterator is listed natively, never refused as
// "not iterable"; native collections are listed without calling script.
#include "run.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/iterators.h"

namespace core_js::vm {

namespace {

// A member that the iteration protocol calls: the built-in or own member, else
// the one a class prototype supplies (class instances keep their methods there).
Value protocol_member(const Value& v, std::string_view name) {
  Value m = get_member(v, name);
  if (m.is_undefined() && v.is_object()) {
    if (auto found = proto_chain_lookup(v, name)) m = std::move(*found);
  }
  return m;
}

// A plain object whose contents the engine holds natively.
bool has_native_data(const Value& v) {
  const PropList& list = *v.props().borrow();
  for (std::string_view slot : {"__genarr__", "__setdata__", "__mapdata__", "__spdata__", "__kiter__"}) {
    if (has_own_key(&list, slot)) return true;
  }
  return false;
}

}  // namespace

std::expected<std::vector<Value>, Value> Vm::iterate_value(std::span<const Op> ops, const Value& v) {
  if (!v.is_object() || has_native_data(v)) return iterable_to_vec(v);
  const Value make_it = protocol_member(v, "@@iterator");
  if (!is_callable(make_it)) return iterable_to_vec(v);
  ExecResult it = call(ops, make_it, v, {});
  if (!it) return std::unexpected(std::move(it.error()));
  std::vector<Value> out;
  while (out.size() < ITERATE_CAP) {
    const Value next = protocol_member(*it, "next");
    if (!is_callable(next)) break;
    ExecResult step = call(ops, next, *it, {});
    if (!step) return std::unexpected(std::move(step.error()));
    if (get_member(*step, "done").truthy()) break;
    out.push_back(get_member(*step, "value"));
  }
  return out;
}

std::expected<std::vector<Value>, Value> iterate_prefix(Vm& vm, std::span<const Op> ops, const Value& v,
                                                        std::size_t count) {
  if (!v.is_object() || has_native_data(v)) {
    std::vector<Value> all = iterable_to_vec(v);
    if (all.size() > count) all.resize(count);
    return all;
  }
  const Value make_it = protocol_member(v, "@@iterator");
  if (!is_callable(make_it)) {
    std::vector<Value> all = iterable_to_vec(v);
    if (all.size() > count) all.resize(count);
    return all;
  }
  ExecResult it = vm.call(ops, make_it, v, {});
  if (!it) return std::unexpected(std::move(it.error()));
  std::vector<Value> out;
  const Value next = protocol_member(*it, "next");
  if (!is_callable(next)) return std::unexpected(error_of("TypeError", "iterator.next is not a function"));
  while (out.size() < count) {
    ExecResult step = vm.call(ops, next, *it, {});
    if (!step) return std::unexpected(std::move(step.error()));
    if (!is_object_type(*step))
      return std::unexpected(error_of("TypeError", "Iterator result " + step->display_string() + " is not an object"));
    if (get_member(*step, "done").truthy()) return out;
    out.push_back(get_member(*step, "value"));
  }
  const Value close = protocol_member(*it, "return");
  if (!close.is_nullish()) {
    ExecResult r = vm.call(ops, close, *it, {});
    if (!r) return std::unexpected(std::move(r.error()));
    if (!is_object_type(*r))
      return std::unexpected(error_of("TypeError", "Iterator result " + r->display_string() + " is not an object"));
  }
  return out;
}

ExecResult Vm::iter_of(std::span<const Op> ops, const Value& v) {
  const Value make_it = protocol_member(v, "@@iterator");
  if (is_callable(make_it)) return call(ops, make_it, v, {});
  if (is_callable(protocol_member(v, "next"))) return v;
  return make_array_iterator(iterable_to_vec(v));
}

PullResult Vm::iter_pull(std::span<const Op> ops, const Value& iterator) {
  ExecResult step = call(ops, protocol_member(iterator, "next"), iterator, {});
  if (!step) return PullResult{PullResult::Kind::Threw, std::move(step.error())};
  if (get_member(*step, "done").truthy()) return PullResult{PullResult::Kind::Done, Value()};
  return PullResult{PullResult::Kind::Item, get_member(*step, "value")};
}

}  // namespace core_js::vm
