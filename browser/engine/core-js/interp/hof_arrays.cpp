// Intrinsics: Array callbacks and their receivers (map ... findLastIndex, groupBy, Array.from, join).
// Callbacks get the thisArg argument as `this` (undefined without one), the
// walked elements are copied before the first callback (forEach of a Map or Set
// walks its data live instead), and the first thrown value ends the operation.
#include <algorithm>
#include <cmath>

#include "core_js/front/text_units.h"
#include "core_js/builtins/array_like.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/typed_arrays.h"
#include "core_js/values/array_props.h"
#include "core_js/values/hooks.h"
#include "core_js/values/native_names.h"
#include "../builtins/builtins_internal.h"
#include "../builtins/keyed_index.h"
#include "array_walks.h"
#include "hof.h"

namespace core_js::vm {

namespace {

using array_like::ArrayRef;

ExecResult call_cb(Vm& vm, std::span<const Op> ops, const Value& cb, std::initializer_list<Value> args,
                   const Value& this_arg = Value()) {
  return vm.call(ops, cb, this_arg, std::span<const Value>(args.begin(), args.size()));
}

// The forEach of objects whose data lives in an internal slot (Map, Set,
// URLSearchParams) and of class lists; nothing when the receiver is none of them.
std::optional<ExecResult> special_for_each(Vm& vm, std::span<const Op> ops, const Value& self, const Value& cb) {
  if (self.is_object()) {
    auto slot = [&](std::string_view key) -> std::optional<std::vector<Value>> {
      auto data = obj_get(self, key);
      if (!data || !data->is_array()) return std::nullopt;
      return *data->array_data().borrow();
    };
    auto each_entry = [&](const std::vector<Value>& entries) -> ExecResult {
      for (const Value& entry : entries) {
        ExecResult r =
            call_cb(vm, ops, cb, {get_index(entry, Value::number(1)), get_index(entry, Value::number(0)), self});
        if (!r) return r;
      }
      return Value();
    };
    // Map and search-parameter entries give (value, key, receiver); Set values (v, v, receiver).
    // A Map or Set is walked live: entries added by a callback are met, removed ones are not.
    auto live = [&](std::string_view key) -> std::optional<ArrayRc> {
      auto data = obj_get(self, key);
      if (!data || !data->is_array()) return std::nullopt;
      return data->array_data();
    };
    if (auto data = live("__mapdata__")) {
      keyed::Walk walk(std::move(*data));
      while (auto entry = walk.next()) {
        ExecResult r =
            call_cb(vm, ops, cb, {get_index(*entry, Value::number(1)), get_index(*entry, Value::number(0)), self});
        if (!r) return r;
      }
      return Value();
    }
    if (auto data = live("__setdata__")) {
      keyed::Walk walk(std::move(*data));
      while (auto v = walk.next()) {
        ExecResult r = call_cb(vm, ops, cb, {*v, *v, self});
        if (!r) return r;
      }
      return Value();
    }
    if (auto entries = slot("__spdata__")) return each_entry(*entries);
  }
  if (self.kind() == value_access::ValueKind::DomClassList) {
    const std::vector<std::string> tokens = value_hooks().class_set(*self.doc().handle().borrow(), self.node_id());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      ExecResult r = call_cb(vm, ops, cb, {Value::string(tokens[i]), Value::number(static_cast<double>(i)), self});
      if (!r) return r;
    }
    return Value();
  }
  return std::nullopt;
}

// ---- Sort ----------------------------------------------------------------

struct Keyed {
  Value value;
  std::string text;  // the display text, for the default order only
};

// Runs shorter than this are sorted by insertion before they are merged.
constexpr std::size_t INSERTION_RUN = 8;

// A stable sort that moves an element before an earlier one only when the
// order says the earlier one comes after it: insertion sort on short runs,
// then bottom-up merges that take from the right run only on "after". The
// result equals the stable insertion sort for every consistent comparator, at
// O(n log n) comparator calls. `after(a, b)` is whether a comes after b, or the
// comparator's thrown value.
// Kept out of line: one call per sort, and GCC 12 warns wrongly about the
// buffer's release once it is inlined.
template <typename T, typename After>
[[gnu::noinline]] std::expected<void, Value> stable_sort(std::vector<T>& items, After&& after) {
  const std::size_t n = items.size();
  for (std::size_t lo = 0; lo < n; lo += INSERTION_RUN) {
    const std::size_t hi = std::min(n, lo + INSERTION_RUN);
    for (std::size_t i = lo + 1; i < hi; ++i) {
      for (std::size_t j = i; j > lo; --j) {
        std::expected<bool, Value> later = after(items[j - 1], items[j]);
        if (!later) return std::unexpected(std::move(later.error()));
        if (!*later) break;
        std::swap(items[j - 1], items[j]);
      }
    }
  }
  std::vector<T> buffer(n);
  for (std::size_t width = INSERTION_RUN; width < n; width *= 2) {
    for (std::size_t lo = 0; lo + width < n; lo += 2 * width) {
      const std::size_t mid = lo + width, hi = std::min(n, lo + 2 * width);
      // Already in order across the seam: nothing to merge.
      std::expected<bool, Value> seam = after(items[mid - 1], items[mid]);
      if (!seam) return std::unexpected(std::move(seam.error()));
      if (!*seam) continue;
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        std::expected<bool, Value> later = after(items[i], items[j]);
        if (!later) return std::unexpected(std::move(later.error()));
        buffer[k++] = std::move(*later ? items[j++] : items[i++]);
      }
      while (i < mid) buffer[k++] = std::move(items[i++]);
      while (j < hi) buffer[k++] = std::move(items[j++]);
      std::move(buffer.begin() + static_cast<std::ptrdiff_t>(lo), buffer.begin() + static_cast<std::ptrdiff_t>(hi),
                items.begin() + static_cast<std::ptrdiff_t>(lo));
    }
  }
  return {};
}

// With a comparator, a comes after b when the comparator's number for (a, b) is
// > 0; without one, when a's display text is greater by code units.
// Undefined elements are never compared: they go after the others, whose
// order they keep. An object's text comes from its own toString (script).
std::expected<std::vector<Value>, Value> sorted_copy(Vm& vm, std::span<const Op> ops, std::vector<Value> copy,
                                                     std::span<const Value> args) {
  std::size_t kept = 0;
  for (Value& v : copy)
    if (!v.is_undefined()) copy[kept++] = std::move(v);
  const std::size_t undefined_count = copy.size() - kept;
  copy.resize(kept);
  auto with_undefined = [undefined_count](std::vector<Value> sorted) {
    sorted.resize(sorted.size() + undefined_count);
    return sorted;
  };
  if (!args.empty() && !args[0].is_undefined()) {
    const Value comparator = args[0];
    auto after = [&](const Value& a, const Value& b) -> std::expected<bool, Value> {
      ExecResult r = call_cb(vm, ops, comparator, {a, b});
      if (!r) return std::unexpected(std::move(r.error()));
      return (r->is_number() ? r->as_number() : r->to_number()) > 0;
    };
    if (auto ok = stable_sort(copy, after); !ok) return std::unexpected(std::move(ok.error()));
    return with_undefined(std::move(copy));
  }
  std::vector<Keyed> items;
  items.reserve(copy.size());
  for (Value& v : copy) {
    std::string text;
    if (v.is_object() || v.is_function() || v.is_array()) {
      ExecResult converted = vm.to_string_vm(ops, v);
      if (!converted) return std::unexpected(std::move(converted.error()));
      text = converted->display_string();
    } else {
      text = v.display_string();
    }
    items.push_back(Keyed{std::move(v), std::move(text)});
  }
  auto after = [](const Keyed& a, const Keyed& b) -> std::expected<bool, Value> {
    return text_units::compare(a.text, b.text) > 0;  // code unit order
  };
  if (auto ok = stable_sort(items, after); !ok) return std::unexpected(std::move(ok.error()));
  std::vector<Value> out;
  out.reserve(items.size());
  for (Keyed& k : items) out.push_back(std::move(k.value));
  return with_undefined(std::move(out));
}

// ---- join ------------------------------------------------------------------

// The arrays whose join is in progress on this thread: met again inside their
// own elements, they give the empty text instead of recursing.
thread_local std::vector<const void*> JOINING;

class JoinScope {
 public:
  explicit JoinScope(const void* id) : id_(id) {
    if (id_) JOINING.push_back(id_);
  }
  ~JoinScope() {
    if (id_) JOINING.pop_back();
  }
  JoinScope(const JoinScope&) = delete;
  JoinScope& operator=(const JoinScope&) = delete;

 private:
  const void* id_;
};

bool joining(const Value& v) {
  return v.is_array() && std::find(JOINING.begin(), JOINING.end(), v.array_data().id()) != JOINING.end();
}

// Appends the elements joined by `sep`. Nested arrays are joined the same way
// with ","; an array whose join is already in progress gives "", and nesting
// beyond the display depth falls back to the display text, which is cut there.
std::expected<void, Value> append_joined(Vm& vm, std::span<const Op> ops, const std::vector<Value>& items,
                                         std::string_view sep, std::string& out) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    const Value& e = items[i];
    if (e.is_nullish() || joining(e)) continue;
    if (e.is_array() && JOINING.size() < static_cast<std::size_t>(MAX_DISPLAY_DEPTH)) {
      JoinScope inner(e.array_data().id());
      const std::vector<Value> nested = *e.array_data().borrow();
      if (auto ok = append_joined(vm, ops, nested, ",", out); !ok) return ok;
      continue;
    }
    ExecResult text = vm.to_string_vm(ops, e);
    if (!text) return std::unexpected(std::move(text.error()));
    text->display(out);
  }
  return {};
}

ExecResult join(Vm& vm, std::span<const Op> ops, const Value& self, const std::vector<Value>& copy,
                std::span<const Value> args) {
  const std::string sep = args.empty() || args[0].is_undefined() ? std::string(",") : args[0].display_string();
  JoinScope scope(self.is_array() ? self.array_data().id() : nullptr);
  std::string out;
  if (auto ok = append_joined(vm, ops, copy, sep, out); !ok) return std::unexpected(std::move(ok.error()));
  return Value::string(std::move(out));
}

// ---- the walks ---------------------------------------------------------------

ExecResult reduce(Vm& vm, std::span<const Op> ops, const Value& self, const std::vector<Value>& copy,
                  std::span<const Value> args, bool from_right) {
  const Value cb = arg(args, 0);
  const std::size_t n = copy.size();
  Value acc;
  std::size_t remaining = n;  // elements still to visit
  if (args.size() < 2) {
    if (n == 0) return std::unexpected(type_error("Reduce of empty array with no initial value"));
    acc = from_right ? copy[n - 1] : copy[0];
    remaining = n - 1;
  } else {
    acc = args[1];
  }
  for (std::size_t step = 0; step < remaining; ++step) {
    const std::size_t i = from_right ? remaining - 1 - step : n - remaining + step;
    ExecResult r = call_cb(vm, ops, cb, {acc, copy[i], Value::number(static_cast<double>(i)), self});
    if (!r) return r;
    acc = std::move(*r);
  }
  return acc;
}

// The elements given to a result that ArraySpeciesCreate made: an array's
// list, another object's index properties.
Value fill_result(const Value& target, std::vector<Value> elements) {
  if (target.is_array()) {
    *target.array_data().borrow_mut() = std::move(elements);
    return target;
  }
  if (target.is_object()) {
    auto props = target.props().borrow_mut();
    for (std::size_t k = 0; k < elements.size(); ++k) obj_set(*props, std::to_string(k), std::move(elements[k]));
  }
  return target;
}

ExecResult walk(Vm& vm, std::span<const Op> ops, Hof id, const Value& self, ArrayRef& ref,
                std::span<const Value> args) {
  std::vector<Value> copy = *ref.elements.borrow();
  const Value cb = arg(args, 0);
  const Value this_arg = arg(args, 1);
  const std::size_t n = copy.size();
  auto call_at = [&](std::size_t i) {
    return call_cb(vm, ops, cb, {copy[i], Value::number(static_cast<double>(i)), self}, this_arg);
  };
  switch (id) {
    case Hof::Map: {
      std::vector<Value> out;
      out.reserve(n);
      for (std::size_t i = 0; i < n; ++i) {
        ExecResult r = call_at(i);
        if (!r) return r;
        out.push_back(std::move(*r));
      }
      return Value::array(std::move(out));
    }
    case Hof::Filter: {
      std::vector<Value> out;
      for (std::size_t i = 0; i < n; ++i) {
        ExecResult r = call_at(i);
        if (!r) return r;
        if (r->truthy()) out.push_back(copy[i]);
      }
      return Value::array(std::move(out));
    }
    case Hof::ForEach:
      for (std::size_t i = 0; i < n; ++i)
        if (ExecResult r = call_at(i); !r) return r;
      return Value();
    case Hof::Some:
    case Hof::Every: {
      const bool want = id == Hof::Some;
      for (std::size_t i = 0; i < n; ++i) {
        ExecResult r = call_at(i);
        if (!r) return r;
        if (r->truthy() == want) return Value::boolean(want);
      }
      return Value::boolean(!want);
    }
    case Hof::Find:
    case Hof::FindIndex:
    case Hof::FindLast:
    case Hof::FindLastIndex: {
      const bool backwards = id == Hof::FindLast || id == Hof::FindLastIndex;
      const bool index = id == Hof::FindIndex || id == Hof::FindLastIndex;
      for (std::size_t step = 0; step < n; ++step) {
        const std::size_t i = backwards ? n - 1 - step : step;
        ExecResult r = call_at(i);
        if (!r) return r;
        if (r->truthy()) return index ? Value::number(static_cast<double>(i)) : copy[i];
      }
      return index ? Value::number(-1) : Value();
    }
    case Hof::Reduce:
    case Hof::ReduceRight:
      return reduce(vm, ops, self, copy, args, id == Hof::ReduceRight);
    case Hof::Sort:
    case Hof::ToSorted: {
      auto sorted = sorted_copy(vm, ops, std::move(copy), args);
      if (!sorted) return std::unexpected(std::move(sorted.error()));
      if (id == Hof::ToSorted) return Value::array(std::move(*sorted));
      *ref.elements.borrow_mut() = std::move(*sorted);
      return self;
    }
    case Hof::FlatMap: {
      if (!is_callable(cb)) return std::unexpected(type_error(cb.display_string() + " is not a function"));
      auto target = array_species_create(vm, ops, self, 0);
      if (!target) return std::unexpected(std::move(target.error()));
      std::vector<Value> out;
      for (std::size_t i = 0; i < n; ++i) {
        ExecResult r = call_at(i);
        if (!r) return r;
        if (r->is_array()) {
          const std::vector<Value> inner = *r->array_data().borrow();
          if (out.size() + inner.size() > array_like::MAX_ARRAY_LIKE_LENGTH)
            return std::unexpected(error_value("RangeError", "Invalid array length"));
          out.insert(out.end(), inner.begin(), inner.end());
        } else {
          out.push_back(std::move(*r));
        }
      }
      return fill_result(*target, std::move(out));
    }
    case Hof::ArrayJoin:
      return join(vm, ops, self, copy, args);
    default:
      return hof_unsupported(id);
  }
}

// Object.groupBy(items, cb): groups keyed by the display text of cb's result.
ExecResult group_by(Vm& vm, std::span<const Op> ops, std::span<const Value> args) {
  auto items = vm.iterate_value(ops, arg(args, 0));
  if (!items) return std::unexpected(std::move(items.error()));
  const Value cb = arg(args, 1);
  std::vector<std::pair<std::string, std::vector<Value>>> groups;
  for (std::size_t k = 0; k < items->size(); ++k) {
    ExecResult r = call_cb(vm, ops, cb, {(*items)[k], Value::number(static_cast<double>(k))});
    if (!r) return r;
    std::string key = r->display_string();
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
    if (it == groups.end()) groups.emplace_back(std::move(key), std::vector<Value>{(*items)[k]});
    else it->second.push_back((*items)[k]);
  }
  OwnedPairs pairs;
  pairs.reserve(groups.size());
  for (auto& [key, members] : groups) pairs.emplace_back(std::move(key), Value::array(std::move(members)));
  return make_object(std::move(pairs));
}

// Array.from(items, mapFn); called on a script constructor (Array.from.call(C,
// items)), the result is `new C()` holding the items.
ExecResult array_from(Vm& vm, std::span<const Op> ops, const Value& self, std::span<const Value> args) {
  // A mapping function that is given must be callable, before any item is read.
  if (const Value map_fn = arg(args, 1); !map_fn.is_undefined() && !is_callable(map_fn))
    return std::unexpected(type_error(map_fn.display_string() + " is not a function"));
  auto items = vm.iterate_value(ops, arg(args, 0));
  if (!items) return std::unexpected(std::move(items.error()));
  const Value map_fn = arg(args, 1);
  if (is_callable(map_fn)) {
    const Value this_arg = arg(args, 2);
    for (std::size_t k = 0; k < items->size(); ++k) {
      ExecResult r = call_cb(vm, ops, map_fn, {(*items)[k], Value::number(static_cast<double>(k))}, this_arg);
      if (!r) return r;
      (*items)[k] = std::move(*r);
    }
  }
  if (auto made = construct_array_like(vm, ops, self, {}, *items)) return std::move(*made);
  return Value::array(std::move(*items));
}

// ---- typed-array views -------------------------------------------------------

// The callback walks of a typed-array view. The length is taken once; each
// element is read from the bytes when its callback is due, so writes by earlier
// callbacks are seen (an element gone with a detached buffer reads undefined).
// map, filter and toSorted give a new view of the receiver's kind; sort orders
// numerically by default and writes the order back to the bytes.
ExecResult typed_walk(Vm& vm, std::span<const Op> ops, Hof id, const Value& self, std::span<const Value> args) {
  const typed_arrays::ViewParts parts = typed_arrays::view_parts(self);
  const std::size_t n = parts.length;
  const Value cb = arg(args, 0);
  const Value this_arg = arg(args, 1);
  auto at = [&](std::size_t i) {
    return typed_arrays::index_get(self, Value::number(static_cast<double>(i))).value_or(Value());
  };
  const bool sorting = id == Hof::Sort || id == Hof::ToSorted;
  if (sorting ? !cb.is_undefined() && !is_callable(cb) : !is_callable(cb))
    return std::unexpected(type_error(cb.display_string() + " is not a function"));
  switch (id) {
    case Hof::Map: {
      std::vector<Value> out;
      out.reserve(n);
      for (std::size_t i = 0; i < n; ++i) {
        ExecResult r = call_cb(vm, ops, cb, {at(i), Value::number(static_cast<double>(i)), self}, this_arg);
        if (!r) return r;
        out.push_back(std::move(*r));
      }
      return typed_arrays::view_from_values(parts.kind, std::move(out));
    }
    case Hof::Filter: {
      std::vector<Value> out;
      for (std::size_t i = 0; i < n; ++i) {
        Value v = at(i);
        ExecResult r = call_cb(vm, ops, cb, {v, Value::number(static_cast<double>(i)), self}, this_arg);
        if (!r) return r;
        if (r->truthy()) out.push_back(std::move(v));
      }
      return typed_arrays::view_from_values(parts.kind, std::move(out));
    }
    case Hof::ForEach:
    case Hof::Some:
    case Hof::Every:
    case Hof::Find:
    case Hof::FindIndex:
    case Hof::FindLast:
    case Hof::FindLastIndex: {
      const bool backwards = id == Hof::FindLast || id == Hof::FindLastIndex;
      for (std::size_t step = 0; step < n; ++step) {
        const std::size_t i = backwards ? n - 1 - step : step;
        Value v = at(i);
        ExecResult r = call_cb(vm, ops, cb, {v, Value::number(static_cast<double>(i)), self}, this_arg);
        if (!r) return r;
        const bool yes = r->truthy();
        if (id == Hof::Some && yes) return Value::boolean(true);
        if (id == Hof::Every && !yes) return Value::boolean(false);
        if ((id == Hof::Find || id == Hof::FindLast) && yes) return v;
        if ((id == Hof::FindIndex || id == Hof::FindLastIndex) && yes) return Value::number(static_cast<double>(i));
      }
      if (id == Hof::ForEach || id == Hof::Find || id == Hof::FindLast) return Value();
      if (id == Hof::Some || id == Hof::Every) return Value::boolean(id == Hof::Every);
      return Value::number(-1);
    }
    case Hof::Reduce:
    case Hof::ReduceRight: {
      const bool from_right = id == Hof::ReduceRight;
      std::size_t done = 0;
      Value acc;
      if (args.size() < 2) {
        if (n == 0) return std::unexpected(type_error("Reduce of empty array with no initial value"));
        acc = at(from_right ? n - 1 : 0);
        done = 1;
      } else {
        acc = args[1];
      }
      for (; done < n; ++done) {
        const std::size_t i = from_right ? n - 1 - done : done;
        ExecResult r = call_cb(vm, ops, cb, {acc, at(i), Value::number(static_cast<double>(i)), self});
        if (!r) return r;
        acc = std::move(*r);
      }
      return acc;
    }
    case Hof::Sort:
    case Hof::ToSorted: {
      // The default order of a number kind sorts the decoded numbers at once.
      std::optional<std::vector<Value>> fast;
      if (cb.is_undefined() && !parts.kind.is_bigint()) fast = typed_arrays::sorted_default(parts);
      std::vector<Value> items;
      std::expected<void, Value> ok;
      if (fast) {
        items = std::move(*fast);
      } else {
        items.reserve(n);
        for (std::size_t i = 0; i < n; ++i) items.push_back(at(i));
        if (cb.is_undefined()) {
          ok = stable_sort(items, [](const Value& a, const Value& b) -> std::expected<bool, Value> {
            return typed_arrays::sort_before(b, a);
          });
        } else {
          ok = stable_sort(items, [&](const Value& a, const Value& b) -> std::expected<bool, Value> {
            ExecResult r = call_cb(vm, ops, cb, {a, b});
            if (!r) return std::unexpected(std::move(r.error()));
            return r->to_number() > 0;
          });
        }
      }
      if (!ok) return std::unexpected(std::move(ok.error()));
      if (id == Hof::ToSorted) return typed_arrays::view_from_values(parts.kind, std::move(items));
      for (std::size_t i = 0; i < items.size(); ++i)
        typed_arrays::index_set(self, Value::number(static_cast<double>(i)), items[i]);
      return self;
    }
    default:
      return hof_unsupported(id);
  }
}

// %TypedArray%.from (23.2.2.1) on a typed-array constructor: the source's
// values (through its iterator, else as an array-like), mapped, in a new view
// of the constructor's kind.
ExecResult typed_from(Vm& vm, std::span<const Op> ops, const Value& ctor, std::span<const Value> args) {
  const typed_arrays::Kind kind = typed_arrays::constructor_kind(ctor);
  if (kind == typed_arrays::Kind::None) return std::unexpected(type_error("this is not a typed array constructor"));
  const Value map_fn = arg(args, 1);
  if (!map_fn.is_undefined() && !is_callable(map_fn))
    return std::unexpected(type_error(map_fn.display_string() + " is not a function"));
  ExecResult values = array_from(vm, ops, Value(), args);
  if (!values) return values;
  const Value list[] = {std::move(*values)};
  return typed_arrays::construct(kind, list);
}

}  // namespace

ExecResult run_view_hof(Vm& vm, std::span<const Op> ops, Hof id, Value self, std::span<const Value> args) {
  if (id == Hof::ArrayFrom) return typed_from(vm, ops, self, args);
  const typed_arrays::ViewParts parts = typed_arrays::view_parts(self);
  if (parts.kind == typed_arrays::Kind::None) return std::unexpected(type_error("this is not a typed array."));
  // A view out of bounds (its buffer detached or shrunk below it) is refused.
  if (parts.out_of_bounds)
    return std::unexpected(type_error("Cannot perform %TypedArray%.prototype." +
                                      std::string(intrinsic_name(static_cast<std::uint8_t>(id))) +
                                      (bytes::is_detached(parts.buffer) ? " on a detached ArrayBuffer"
                                                                        : " on an out of bounds TypedArray")));
  return guard_allocation("Invalid typed array length",
                          [&]() -> ExecResult { return typed_walk(vm, ops, id, self, args); });
}

ExecResult run_array_hof(Vm& vm, std::span<const Op> ops, Hof id, Value self, std::span<const Value> args) {
  if (id == Hof::GroupBy) return group_by(vm, ops, args);
  if (id == Hof::ArrayFrom) return array_from(vm, ops, self, args);
  // Array.prototype's walks called on a view read its elements live as the
  // view's own methods do; map, filter, sort and toSorted differ (plain array
  // results, text order) and take the array path, which reads and writes a
  // view's elements through its bytes.
  const bool own_result = id == Hof::Map || id == Hof::Filter || id == Hof::Sort || id == Hof::ToSorted ||
                          id == Hof::FlatMap || id == Hof::ArrayJoin;
  if (!own_result && self.is_object() && typed_arrays::view_parts(self).kind != typed_arrays::Kind::None &&
      !bytes::is_detached(typed_arrays::view_parts(self).buffer)) {
    return guard_allocation("Invalid typed array length",
                            [&]() -> ExecResult { return typed_walk(vm, ops, id, self, args); });
  }
  if (id == Hof::ForEach) {
    if (auto done = special_for_each(vm, ops, self, arg(args, 0))) return std::move(*done);
  }
  // The comparator is checked before the receiver is read.
  if ((id == Hof::Sort || id == Hof::ToSorted) && !arg(args, 0).is_undefined() && !is_callable(arg(args, 0)))
    return std::unexpected(type_error("The comparison function must be either a function or undefined"));
  // toSorted reads an array-like receiver's elements through Get before its
  // first comparison.
  if (id == Hof::ToSorted && !self.is_array() && !array_like::is_live_collection(self)) {
    auto items = read_elements(vm, ops, self, "toSorted");
    if (!items) return std::unexpected(std::move(items.error()));
    auto sorted = sorted_copy(vm, ops, std::move(*items), args);
    if (!sorted) return std::unexpected(std::move(sorted.error()));
    return Value::array(std::move(*sorted));
  }
  // A live collection lends a snapshot of its nodes; every other receiver is
  // walked through its property operations.
  const bool collection = self.is_object() && has_own_key(&*self.props().borrow(), "__htmlcollection__");
  if (!collection)
    if (auto done = generic_array_walk(vm, ops, id, self, args)) return std::move(*done);
  // Only sort changes the list: the walks leave an array-like object as it was.
  const bool writes = id == Hof::Sort;
  if (writes && self.is_array() && array_props::frozen(self.array_data()) && !self.array_data().borrow()->empty())
    return std::unexpected(type_error("Cannot assign to read only property '0' of object '[object Array]'"));
  auto ref = array_like::array_ref(self, writes ? array_like::Access::Write : array_like::Access::Read);
  if (!ref) return std::unexpected(std::move(ref.error()));
  return guard_allocation("Invalid array length", [&]() -> ExecResult { return walk(vm, ops, id, self, *ref, args); });
}

}  // namespace core_js::vm
