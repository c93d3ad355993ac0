// The callback walks of Array.prototype over any receiver (ECMAScript 2025
// 23.1.3.{5,8,9,10,11,12,15,18,24,25,29}), the searches, ArraySpeciesCreate
// (10.4.2.3) and the copying methods concat, slice and splice that use it.
#include "array_walks.h"

#include <cmath>
#include <string>

#include "core_js/builtins/array_like.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/natives.h"
#include "core_js/builtins/typed_arrays.h"
#include "core_js/front/text_units.h"
#include "core_js/values/array_props.h"
#include "core_js/values/native_names.h"
#include "../builtins/builtins_internal.h"
#include "../builtins/object_internal.h"
#include "hof.h"

namespace core_js::vm {

namespace {

using value_access::ValueKind;

constexpr double MAX_SAFE_LENGTH = 9007199254740991.0;  // 2^53 - 1
constexpr double MAX_ARRAY_LENGTH = 4294967295.0;       // 2^32 - 1
// Receivers longer than this are walked from one index key to the next instead
// of testing every index below their length.
constexpr double DENSE_WALK_LIMIT = 1 << 20;

std::string index_key(double k) { return std::to_string(static_cast<std::uint64_t>(k)); }

// The index an own key names ("__get_5" and "__set_5" name 5 too): decimal
// digits without a leading zero, below 2^53 - 1.
std::optional<double> key_index(std::string_view key) {
  if (key.starts_with("__get_") || key.starts_with("__set_")) key.remove_prefix(6);
  if (key.empty() || key.size() > 16 || (key.size() > 1 && key[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (static_cast<double>(v) >= MAX_SAFE_LENGTH) return std::nullopt;
  return static_cast<double>(v);
}

// An own data property or accessor of that key.
bool has_own(const PropList& list, const std::string& key) {
  return has_own_key(&list, key) || has_own_key(&list, "__get_" + key) || has_own_key(&list, "__set_" + key);
}

// The next object of a prototype chain: an array (an instance's prototype may
// be one) links on to Array.prototype.
std::optional<Value> next_link(const Value& v) { return v.is_object() ? proto_of(v) : prototype_of_value(v); }

// An own element or named property of an array link.
std::optional<Value> array_own(const Value& array, const std::string& key) {
  if (auto i = key_index(key)) {
    auto list = array.array_data().borrow();
    if (*i < static_cast<double>(list->size())) return (*list)[static_cast<std::size_t>(*i)];
  }
  if (key == "length") return Value::number(static_cast<double>(array_props::length(array.array_data())));
  return array_props::get(array.array_data(), key);
}

// ToObject (ECMAScript 7.1.18): a primitive becomes its wrapper object.
std::expected<Value, Value> to_object(const Value& v, std::string_view method) {
  std::string_view cls;
  switch (v.kind()) {
    case ValueKind::Null:
    case ValueKind::Undefined:
      return std::unexpected(
          type_error("Array.prototype." + std::string(method) + " called on null or undefined"));
    case ValueKind::Bool: cls = "Boolean"; break;
    case ValueKind::Number: cls = "Number"; break;
    case ValueKind::Str: cls = "String"; break;
    case ValueKind::Symbol: cls = "Symbol"; break;
    case ValueKind::BigInt: cls = "BigInt"; break;
    default: return v;
  }
  return make_object(BorrowedPairs{{"__primitive__", v}, {"__class__", Value::string(cls)}});
}

// The object a walk works on, with the property operations it uses.
class Receiver {
 public:
  Receiver(Vm& vm, std::span<const Op> ops, Value object) : vm_(vm), ops_(ops), o_(std::move(object)) {
    if (o_.is_object()) {
      const PropList& list = *o_.props().borrow();
      proxy_ = has_own_key(&list, "__proxy_target__");
      if (auto p = obj_get(list, "__primitive__"); p && p->is_str()) text_ = text_units::to_units(p->str().view());
    }
  }

  const Value& object() const { return o_; }

  // LengthOfArrayLike (ECMAScript 7.3.18), with the value of `length` as read.
  std::expected<double, Value> length(Value& read) {
    if (o_.is_array()) return static_cast<double>(array_props::length(o_.array_data()));
    if (text_) return static_cast<double>(text_->size());
    ExecResult v = get_key("length");
    if (!v) return std::unexpected(std::move(v.error()));
    read = *v;
    return to_length(*v);
  }

  // ToLength (ECMAScript 7.1.20), an object converted through its own methods.
  std::expected<double, Value> to_length(const Value& v) {
    Value p = v;
    if (!v.is_number() && !v.is_str() && !v.is_bool() && !v.is_nullish()) {
      if (v.kind() != ValueKind::Symbol && v.kind() != ValueKind::BigInt) {
        ExecResult r = vm_.to_primitive_vm(ops_, v, "number");
        if (!r) return std::unexpected(std::move(r.error()));
        p = std::move(*r);
      }
      if (p.kind() == ValueKind::Symbol) return std::unexpected(type_error("Cannot convert a Symbol value to a number"));
      if (p.kind() == ValueKind::BigInt) return std::unexpected(type_error("Cannot convert a BigInt value to a number"));
    }
    const double n = p.to_number();
    if (!(n > 0)) return 0.0;
    return std::trunc(std::min(n, MAX_SAFE_LENGTH));
  }

  // HasProperty(O, k) (ECMAScript 7.3.12).
  std::expected<bool, Value> has(double k) {
    if (o_.is_array()) {
      if (k < static_cast<double>(o_.array_data().borrow()->size())) return true;
      const std::string key = index_key(k);
      if (array_props::has(o_.array_data(), key)) return true;
      return chain_has(prototype_of_value(o_), key);
    }
    if (text_ && k < static_cast<double>(text_->size())) return true;
    const std::string key = index_key(k);
    if (proxy_) {
      std::optional<ExecResult> r = vm_.proxy_has(ops_, o_, key);
      if (r && !*r) return std::unexpected(std::move(r->error()));
      if (r) return (*r)->truthy();
    }
    if (o_.is_object()) {
      if (has_own(*o_.props().borrow(), key)) return true;
      return chain_has(proto_of(o_), key);
    }
    return !get_member(o_, key).is_undefined();
  }

  // Get(O, k) (ECMAScript 7.3.2).
  ExecResult get(double k) {
    if (o_.is_array()) {
      {
        auto list = o_.array_data().borrow();
        if (k < static_cast<double>(list->size())) return (*list)[static_cast<std::size_t>(k)];
      }
      return get_member(o_, index_key(k));
    }
    if (text_ && k < static_cast<double>(text_->size()))
      return Value::string(text_units::from_units(std::u16string_view(&(*text_)[static_cast<std::size_t>(k)], 1)));
    return get_key(index_key(k));
  }

  // Get(O, key) of an object: the first own data property or accessor along
  // its prototype chain (a getter called with O as `this`, a lone setter
  // giving undefined); else the member as the object model reads it.
  ExecResult get_key(const std::string& key) {
    if (proxy_ || !o_.is_object()) return vm_.get_live(ops_, o_, key);
    std::optional<Value> link = o_;
    for (int hops = 0; link && (link->is_object() || link->is_array()) && hops < 64; ++hops) {
      if (link->is_array()) {
        if (auto own = array_own(*link, key)) return *own;
        link = next_link(*link);
        continue;
      }
      std::optional<Value> getter, data;
      bool setter = false;
      {
        const PropList& list = *link->props().borrow();
        getter = obj_get(list, "__get_" + key);
        if (!getter) {
          setter = has_own_key(&list, "__set_" + key);
          if (!setter) data = obj_get(list, key);
        }
      }
      if (getter) return is_callable(*getter) ? vm_.call(ops_, *getter, o_, {}) : ExecResult(Value());
      if (setter) return Value();
      if (data) return *data;
      link = proto_of(*link);
    }
    return vm_.get_live(ops_, o_, key);
  }

  // Whether the index keys can be listed: a proxy's come from its traps.
  bool listable() const { return !proxy_; }

  // The nearest index from `k` towards the end (or the start when `backwards`)
  // below `len` that the receiver or its prototype chain has a key for.
  std::optional<double> next_key(double k, double len, bool backwards) const {
    std::optional<double> best;
    auto consider = [&](double i) {
      if (i >= len || (backwards ? i > k : i < k)) return;
      if (!best || (backwards ? i > *best : i < *best)) best = i;
    };
    auto scan = [&](const PropList& list) {
      for (const Prop& p : list)
        if (auto i = key_index(p.first.view())) consider(*i);
    };
    if (o_.is_array()) {
      const double size = static_cast<double>(o_.array_data().borrow()->size());
      if (size > 0) consider(backwards ? std::min(k, size - 1) : k < size ? k : len);
    } else if (text_ && !text_->empty()) {
      const double size = static_cast<double>(text_->size());
      consider(backwards ? std::min(k, size - 1) : k < size ? k : len);
    }
    if (o_.is_object()) scan(*o_.props().borrow());
    std::optional<Value> link = o_.is_object() ? proto_of(o_) : prototype_of_value(o_);
    for (int hops = 0; link && link->is_object() && hops < 64; ++hops) {
      scan(*link->props().borrow());
      link = proto_of(*link);
    }
    return best;
  }

 private:
  static bool chain_has(std::optional<Value> link, const std::string& key) {
    for (int hops = 0; link && (link->is_object() || link->is_array()) && hops < 64; ++hops) {
      if (link->is_array() ? array_own(*link, key).has_value() : has_own(*link->props().borrow(), key)) return true;
      link = next_link(*link);
    }
    return false;
  }

  Vm& vm_;
  std::span<const Op> ops_;
  Value o_;
  bool proxy_ = false;
  std::optional<std::u16string> text_;  // a String object's code units
};

ExecResult call_cb(Vm& vm, std::span<const Op> ops, const Value& cb, std::initializer_list<Value> args,
                   const Value& this_arg = Value()) {
  return vm.call(ops, cb, this_arg, std::span<const Value>(args.begin(), args.size()));
}

// What a visit asks of the walk.
enum class Step : std::uint8_t { Next, Stop, Threw };

// Visits the indices the receiver has (HasProperty) from `start` (the highest
// one when `backwards`) to the end (or 0), each one's value read when its turn
// comes. `visit(k, value)` says whether to go on; a value thrown by the walk or
// the visit is left in `thrown` and the walk gives false.
template <typename Visit>
bool for_each_present_from(Receiver& r, double start, double len, bool backwards, Value& thrown, Visit&& visit) {
  auto at = [&](double k) -> Step {
    auto present = r.has(k);
    if (!present) {
      thrown = std::move(present.error());
      return Step::Threw;
    }
    if (!*present) return Step::Next;
    ExecResult v = r.get(k);
    if (!v) {
      thrown = std::move(v.error());
      return Step::Threw;
    }
    return visit(k, *v);
  };
  const double count = backwards ? start + 1 : len - start;
  if (r.object().is_array()) {
    // An array's elements below its list's size are present: one borrow reads
    // each; only indices past the list (shrunk by a callback) ask the chain.
    const ArrayRc& list = r.object().array_data();
    const auto first = static_cast<std::size_t>(start), n = static_cast<std::size_t>(count);
    Value v;
    for (std::size_t step = 0; step < n; ++step) {
      const std::size_t k = backwards ? first - step : first + step;
      bool present = false;
      {
        auto elements = list.borrow();
        if (k < elements->size()) {
          v = (*elements)[k];
          present = true;
        }
      }
      const Step next = present ? visit(static_cast<double>(k), v) : at(static_cast<double>(k));
      if (next != Step::Next) return next == Step::Stop;
    }
    return true;
  }
  if (count <= DENSE_WALK_LIMIT || !r.listable()) {
    for (double step = 0; step < count; ++step) {
      const Step next = at(backwards ? start - step : start + step);
      if (next != Step::Next) return next == Step::Stop;
    }
    return true;
  }
  // A long receiver is mostly absent indices: go from one key to the next.
  for (std::optional<double> k = r.next_key(start, len, backwards); k;) {
    const Step next = at(*k);
    if (next != Step::Next) return next == Step::Stop;
    if (backwards ? *k == 0 : *k + 1 >= len) break;
    k = r.next_key(backwards ? *k - 1 : *k + 1, len, backwards);
  }
  return true;
}

template <typename Visit>
bool for_each_present(Receiver& r, double len, bool backwards, Value& thrown, Visit&& visit) {
  if (len == 0) return true;
  return for_each_present_from(r, backwards ? len - 1 : 0, len, backwards, thrown, std::forward<Visit>(visit));
}

// A new array of `len` elements for map's results (ArrayCreate, ECMAScript 10.4.2.2).
std::expected<Value, Value> create_array(double len) {
  if (len > MAX_ARRAY_LENGTH) return std::unexpected(error_of("RangeError", "Invalid array length"));
  if (len > static_cast<double>(array_like::MAX_ARRAY_LIKE_LENGTH)) {
    Value out = Value::array({});
    array_props::set_length(out.array_data(), static_cast<std::uint64_t>(len));
    return out;
  }
  return Value::array(std::vector<Value>(static_cast<std::size_t>(len)));
}

// Whether a value is the global Array constructor.
bool is_array_global(const Value& v) {
  if (!v.is_object()) return false;
  std::optional<Value> make = obj_get(*v.props().borrow(), "__construct__");
  return make && make->has_tag(value_layout::TAG_NATIVE) && make->native_fn() == &array_construct;
}

// Whether a constructor is a class that extends the global Array, whose
// Symbol.species getter answers the constructor it is read on.
bool extends_array(const Value& ctor) {
  Value link = ctor;
  for (int hops = 0; hops < 64 && link.is_function(); ++hops) {
    std::optional<Value> base = function_heritage(link);
    if (!base) return false;
    if (is_array_global(*base)) return true;
    link = std::move(*base);
  }
  return false;
}

// Whether an array's `constructor` is surely the global Array with its own
// species: no array was given a prototype of its own, this one has no own
// `constructor`, and script has set none on Array.prototype or Array's species.
// Saves the member reads for the arrays that script has not touched; each
// property list is walked once.
bool plain_array_species(const Value& array) {
  if (array_props::any_proto_link() || array_props::has(array.array_data(), "constructor")) return false;
  std::optional<Value> proto = prototype_of_value(array);
  if (!proto || !proto->is_object()) return false;
  std::optional<Value> ctor;
  auto proto_list = proto->props().borrow();
  for (const Prop& p : *proto_list) {
    const std::string_view key = p.first.view();
    if (key == "__get_constructor") return false;
    if (key == "constructor" && !ctor) ctor = p.second;
  }
  if (!ctor) return true;
  if (!ctor->is_object()) return false;
  // The global Array's list is long and rarely changes: its last answer holds
  // while the list keeps its size (a species of script's adds a key) and
  // still has the Array construct native where it was.
  struct Seen {
    const void* list = nullptr;
    std::size_t size = 0;
    std::size_t construct_at = 0;
    bool plain = false;
  };
  thread_local Seen seen;
  auto ctor_list = ctor->props().borrow();
  auto constructs_arrays = [](const Prop& p) {
    return p.first.view() == "__construct__" && p.second.has_tag(value_layout::TAG_NATIVE) &&
           p.second.native_fn() == &array_construct;
  };
  if (seen.list == &*ctor_list && seen.size == ctor_list->size() && constructs_arrays((*ctor_list)[seen.construct_at]))
    return seen.plain;
  std::optional<std::size_t> construct_at;
  bool species = false;
  for (std::size_t i = 0; i < ctor_list->size(); ++i) {
    const Prop& p = (*ctor_list)[i];
    const std::string_view key = p.first.view();
    if (key == "@@species" || key == "__get_@@species") species = true;
    if (!construct_at && constructs_arrays(p)) construct_at = i;
  }
  if (!construct_at) return false;
  seen = Seen{&*ctor_list, ctor_list->size(), *construct_at, !species};
  return seen.plain;
}

bool is_constructor(const Value& v) {
  if (v.is_function()) return !v.fn_def().frozen().is_arrow;
  return v.is_object() && has_own_key(&*v.props().borrow(), "__construct__");
}

void set_element(const Value& array, double k, Value v) {
  auto list = array.array_data().borrow_mut();
  const auto i = static_cast<std::size_t>(k);
  if (i == list->size()) {
    list->push_back(std::move(v));
    return;
  }
  if (i > list->size()) list->resize(i + 1);
  (*list)[i] = std::move(v);
}

// CreateDataPropertyOrThrow(target, k, v) on the result of a walk: an array's
// element, another object's own data property.
void put_element(const Value& target, double k, Value v) {
  if (target.is_array()) return set_element(target, k, std::move(v));
  if (target.is_object()) obj_set(*target.props().borrow_mut(), index_key(k), std::move(v));
}

ExecResult reduce(Vm& vm, std::span<const Op> ops, Receiver& r, double len, std::span<const Value> args,
                  bool from_right) {
  const Value cb = arg(args, 0);
  Value acc, thrown;
  bool has_acc = args.size() >= 2;
  if (has_acc) acc = args[1];
  const bool done = for_each_present(r, len, from_right, thrown, [&](double k, const Value& v) {
    if (!has_acc) {
      acc = v;
      has_acc = true;
      return Step::Next;
    }
    ExecResult next = call_cb(vm, ops, cb, {acc, v, Value::number(k), r.object()});
    if (!next) {
      thrown = std::move(next.error());
      return Step::Threw;
    }
    acc = std::move(*next);
    return Step::Next;
  });
  if (!done) return std::unexpected(std::move(thrown));
  if (!has_acc) return std::unexpected(type_error("Reduce of empty array with no initial value"));
  return acc;
}

// find, findIndex, findLast and findLastIndex read every index, present or not.
ExecResult find(Vm& vm, std::span<const Op> ops, Hof id, Receiver& r, double len, const Value& cb,
                const Value& this_arg) {
  const bool backwards = id == Hof::FindLast || id == Hof::FindLastIndex;
  const bool index = id == Hof::FindIndex || id == Hof::FindLastIndex;
  for (double step = 0; step < len; ++step) {
    const double k = backwards ? len - 1 - step : step;
    ExecResult v = r.get(k);
    if (!v) return v;
    ExecResult hit = call_cb(vm, ops, cb, {*v, Value::number(k), r.object()}, this_arg);
    if (!hit) return hit;
    if (hit->truthy()) return index ? Value::number(k) : *v;
  }
  return index ? Value::number(-1) : Value();
}

ExecResult walk(Vm& vm, std::span<const Op> ops, Hof id, Receiver& r, double len, std::span<const Value> args) {
  const Value cb = arg(args, 0);
  const Value this_arg = arg(args, 1);
  if (id == Hof::Reduce || id == Hof::ReduceRight) return reduce(vm, ops, r, len, args, id == Hof::ReduceRight);
  if (id == Hof::Find || id == Hof::FindIndex || id == Hof::FindLast || id == Hof::FindLastIndex)
    return find(vm, ops, id, r, len, cb, this_arg);
  // A callback's result, or Threw with the thrown value kept.
  Value thrown;
  auto call_at = [&](double k, const Value& v, Value& out) {
    ExecResult r2 = call_cb(vm, ops, cb, {v, Value::number(k), r.object()}, this_arg);
    if (!r2) {
      thrown = std::move(r2.error());
      return false;
    }
    out = std::move(*r2);
    return true;
  };
  Value result, answer;
  bool done = true;
  switch (id) {
    case Hof::Map: {
      auto made = array_species_create(vm, ops, r.object(), len);
      if (!made) return std::unexpected(std::move(made.error()));
      result = std::move(*made);
      const bool into_array = result.is_array();
      done = for_each_present(r, len, false, thrown, [&](double k, const Value& v) {
        if (!call_at(k, v, answer)) return Step::Threw;
        if (into_array) set_element(result, k, std::move(answer));
        else put_element(result, k, std::move(answer));
        return Step::Next;
      });
      break;
    }
    case Hof::Filter: {
      auto made = array_species_create(vm, ops, r.object(), 0);
      if (!made) return std::unexpected(std::move(made.error()));
      result = std::move(*made);
      const bool into_array = result.is_array();
      double to = 0;
      done = for_each_present(r, len, false, thrown, [&](double k, const Value& v) {
        if (!call_at(k, v, answer)) return Step::Threw;
        if (!answer.truthy()) return Step::Next;
        if (into_array) result.array_data().borrow_mut()->push_back(v);
        else put_element(result, to, v);
        ++to;
        return Step::Next;
      });
      break;
    }
    case Hof::ForEach:
      done = for_each_present(r, len, false, thrown, [&](double k, const Value& v) {
        return call_at(k, v, answer) ? Step::Next : Step::Threw;
      });
      break;
    case Hof::Some:
    case Hof::Every: {
      const bool want = id == Hof::Some;
      result = Value::boolean(!want);
      done = for_each_present(r, len, false, thrown, [&](double k, const Value& v) {
        if (!call_at(k, v, answer)) return Step::Threw;
        if (answer.truthy() != want) return Step::Next;
        result = Value::boolean(want);
        return Step::Stop;
      });
      break;
    }
    default: return std::unexpected(type_error("not an array walk"));
  }
  if (!done) return std::unexpected(std::move(thrown));
  return result;
}

// ToIntegerOrInfinity (ECMAScript 7.1.5) of a position argument; an object is
// converted through its own methods.
std::expected<double, Value> to_integer_or_infinity(Vm& vm, std::span<const Op> ops, const Value& v) {
  Value p = v;
  if (v.is_object() || v.is_array() || v.is_function()) {
    ExecResult r = vm.to_primitive_vm(ops, v, "number");
    if (!r) return std::unexpected(std::move(r.error()));
    p = std::move(*r);
  }
  if (p.kind() == ValueKind::Symbol) return std::unexpected(type_error("Cannot convert a Symbol value to a number"));
  if (p.kind() == ValueKind::BigInt) return std::unexpected(type_error("Cannot convert a BigInt value to a number"));
  const double n = p.to_number();
  if (std::isnan(n)) return 0.0;
  return std::trunc(n);
}

bool same_value_zero(const Value& a, const Value& b) {
  if (a.is_number() && b.is_number() && std::isnan(a.as_number()) && std::isnan(b.as_number())) return true;
  return a.strict_equals(b);
}

bool is_view(const Value& v) {
  return v.is_object() && typed_arrays::view_parts(v).kind != typed_arrays::Kind::None;
}

// A dense array searched for a primitive position runs the array natives.
bool plain_search(const Value& self, std::span<const Value> args) {
  if (!self.is_array()) return false;
  if (args.size() >= 2 && !args[1].is_number() && !args[1].is_undefined()) return false;
  return array_props::length(self.array_data()) == self.array_data().borrow()->size();
}

ExecResult search(Vm& vm, std::span<const Op> ops, ArrayIntrinsic id, Receiver& r, double len,
                  std::span<const Value> args) {
  const Value target = arg(args, 0);
  const bool includes = id == ArrayIntrinsic::Includes;
  const Value none = includes ? Value::boolean(false) : Value::number(-1);
  if (len == 0) return none;
  const bool backwards = id == ArrayIntrinsic::LastIndexOf;
  double start = backwards ? len - 1 : 0;
  if (args.size() >= 2) {
    auto n = to_integer_or_infinity(vm, ops, args[1]);
    if (!n) return std::unexpected(std::move(n.error()));
    if (backwards) {
      if (*n == -INFINITY) return none;
      start = *n >= 0 ? std::min(*n, len - 1) : len + *n;
      if (start < 0) return none;
    } else {
      if (*n == INFINITY) return none;
      start = *n >= 0 ? *n : std::max(len + *n, 0.0);
      if (start >= len) return none;
    }
  }
  if (includes) {
    for (double k = start; k < len; ++k) {
      ExecResult v = r.get(k);
      if (!v) return v;
      if (same_value_zero(*v, target)) return Value::boolean(true);
    }
    return none;
  }
  Value found = none, thrown;
  const bool done = for_each_present_from(r, start, len, backwards, thrown, [&](double k, const Value& v) {
    if (!v.strict_equals(target)) return Step::Next;
    found = Value::number(k);
    return Step::Stop;
  });
  if (!done) return std::unexpected(std::move(thrown));
  return found;
}

}  // namespace

std::expected<Value, Value> array_species_create(Vm& vm, std::span<const Op> ops, const Value& original,
                                                 double len) {
  if (!original.is_array() || plain_array_species(original)) return create_array(len);
  ExecResult ctor = get_property(vm, ops, original, "constructor");
  if (!ctor) return std::unexpected(std::move(ctor.error()));
  Value c = std::move(*ctor);
  if (c.is_object() || c.is_function()) {
    // The global Array's own species getter answers Array itself, and a class
    // extending Array inherits that getter: both are left to the read below
    // only when script has given a species of its own.
    const bool global = is_array_global(c);
    bool own_species = false;
    if (c.is_object()) {
      const PropList& list = *c.props().borrow();
      own_species = has_own_key(&list, "@@species") || has_own_key(&list, "__get_@@species");
    }
    if (global && !own_species) return create_array(len);
    ExecResult species = get_property(vm, ops, c, "@@species");
    if (!species) return std::unexpected(std::move(species.error()));
    if (species->is_undefined() && !global && extends_array(c)) species = c;
    c = species->is_null() ? Value() : std::move(*species);
  } else if (!c.is_undefined()) {
    return std::unexpected(type_error("object.constructor is not an object"));
  }
  if (c.is_undefined() || is_array_global(c)) return create_array(len);
  if (!is_constructor(c)) return std::unexpected(type_error("object.constructor[Symbol.species] is not a constructor"));
  const Value construct_args[] = {c, Value::array({Value::number(len)}), c};
  return reflect_construct(vm, ops, construct_args);
}

std::optional<ExecResult> generic_array_walk(Vm& vm, std::span<const Op> ops, Hof id, const Value& self,
                                             std::span<const Value> args) {
  switch (id) {
    case Hof::Map: case Hof::Filter: case Hof::ForEach: case Hof::Some: case Hof::Every: case Hof::Find:
    case Hof::FindIndex: case Hof::FindLast: case Hof::FindLastIndex: case Hof::Reduce: case Hof::ReduceRight:
      break;
    default: return std::nullopt;
  }
  // A typed-array view lends its elements read from its bytes (array_like).
  if (is_view(self)) return std::nullopt;
  const std::string_view method = intrinsic_name(static_cast<std::uint8_t>(id));
  auto object = to_object(self, method);
  if (!object) return std::unexpected(std::move(object.error()));
  Receiver r(vm, ops, std::move(*object));
  Value read;
  auto len = r.length(read);
  if (!len) return std::unexpected(std::move(len.error()));
  // forEach is one intrinsic with Map's and Set's: a receiver with neither
  // elements nor a length (a weak map, a primitive of no array-like kind, "")
  // is refused as those refuse it.
  if (id == Hof::ForEach && !self.is_array() && *len == 0 && read.is_undefined() &&
      !(r.object().is_object() && has_own(*r.object().props().borrow(), "length")))
    return std::unexpected(type_error("forEach called on an incompatible receiver"));
  const Value cb = arg(args, 0);
  if (!is_callable(cb)) return std::unexpected(type_error(cb.display_string() + " is not a function"));
  return guard_allocation("Invalid array length", [&]() -> ExecResult { return walk(vm, ops, id, r, *len, args); });
}

}  // namespace core_js::vm

namespace core_js::vm {

ExecResult run_array_search(Vm& vm, std::span<const Op> ops, ArrayIntrinsic id, const Value& self,
                            std::span<const Value> args) {
  if (plain_search(self, args) || is_view(self) || array_like::is_live_collection(self)) {
    NativeResult r = id == ArrayIntrinsic::IndexOf       ? array_index_of(self, args)
                     : id == ArrayIntrinsic::LastIndexOf ? array_last_index_of(self, args)
                                                         : array_includes(self, args);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::move(*r);
  }
  auto object = to_object(self, array_intrinsic_name(id));
  if (!object) return std::unexpected(std::move(object.error()));
  Receiver r(vm, ops, std::move(*object));
  Value read;
  auto len = r.length(read);
  if (!len) return std::unexpected(std::move(len.error()));
  return search(vm, ops, id, r, *len, args);
}

}  // namespace core_js::vm

namespace core_js::vm {

namespace {

// Set(A, "length", n, true) on a result that ArraySpeciesCreate made.
void set_result_length(const Value& target, double n) {
  if (target.is_array()) {
    const ArrayRc& list = target.array_data();
    if (n < static_cast<double>(list.borrow()->size())) list.borrow_mut()->resize(static_cast<std::size_t>(n));
    array_props::set_length(list, static_cast<std::uint64_t>(n));
    return;
  }
  if (target.is_object()) obj_set(*target.props().borrow_mut(), std::string_view("length"), Value::number(n));
}

// Whether a position argument converts without running script.
bool plain_position(const Value& v) { return v.is_number() || v.is_undefined(); }

bool plain_positions(std::span<const Value> args, std::size_t count) {
  for (std::size_t i = 0; i < count && i < args.size(); ++i)
    if (!plain_position(args[i])) return false;
  return true;
}

// Whether a prototype object holds a Symbol.isConcatSpreadable of script's.
bool sets_spreadable(const std::optional<Value>& proto) {
  if (!proto || !proto->is_object()) return false;
  const PropList& list = *proto->props().borrow();
  return has_own_key(&list, "@@isConcatSpreadable") || has_own_key(&list, "__get_@@isConcatSpreadable");
}

// Whether concat on an array can run the native: the receiver's species is
// the plain one, every item is a primitive or an array, and no
// Symbol.isConcatSpreadable was set on Array.prototype or Object.prototype
// (the native reads an array's own one).
bool plain_concat(const Value& self, std::span<const Value> args) {
  if (!self.is_array() || !plain_array_species(self)) return false;
  for (const Value& a : args)
    if (a.is_object() || a.is_function()) return false;
  std::optional<Value> array_proto = prototype_of_value(self);
  if (sets_spreadable(array_proto)) return false;
  return !(array_proto && array_proto->is_object() && sets_spreadable(proto_of(*array_proto)));
}

// IsConcatSpreadable (ECMAScript 2025 23.1.3.2.1).
std::expected<bool, Value> is_concat_spreadable(Vm& vm, std::span<const Op> ops, const Value& v) {
  if (!v.is_object() && !v.is_array() && !v.is_function()) return false;
  ExecResult flag = get_property(vm, ops, v, "@@isConcatSpreadable");
  if (!flag) return std::unexpected(std::move(flag.error()));
  if (!flag->is_undefined()) return flag->truthy();
  return v.is_array();
}

ExecResult concat(Vm& vm, std::span<const Op> ops, const Value& object, std::span<const Value> args) {
  auto made = array_species_create(vm, ops, object, 0);
  if (!made) return std::unexpected(std::move(made.error()));
  const Value result = std::move(*made);
  double n = 0;
  auto add = [&](const Value& item) -> std::expected<void, Value> {
    auto spreads = is_concat_spreadable(vm, ops, item);
    if (!spreads) return std::unexpected(std::move(spreads.error()));
    if (!*spreads) {
      if (n >= MAX_SAFE_LENGTH) return std::unexpected(type_error("Invalid array length"));
      put_element(result, n++, item);
      return {};
    }
    Receiver r(vm, ops, item);
    Value read;
    auto len = r.length(read);
    if (!len) return std::unexpected(std::move(len.error()));
    if (n + *len > MAX_SAFE_LENGTH) return std::unexpected(type_error("Invalid array length"));
    Value thrown;
    const double base = n;
    if (!for_each_present(r, *len, false, thrown, [&](double k, const Value& v) {
          put_element(result, base + k, v);
          return Step::Next;
        }))
      return std::unexpected(std::move(thrown));
    n += *len;
    return {};
  };
  if (auto ok = add(object); !ok) return std::unexpected(std::move(ok.error()));
  for (const Value& item : args)
    if (auto ok = add(item); !ok) return std::unexpected(std::move(ok.error()));
  set_result_length(result, n);
  return result;
}

// A relative position argument against `len` (ToIntegerOrInfinity, then
// counted from the end when negative), clamped to 0 ... len.
std::expected<double, Value> position(Vm& vm, std::span<const Op> ops, const Value& v, double len) {
  auto n = to_integer_or_infinity(vm, ops, v);
  if (!n) return n;
  return *n < 0 ? std::max(len + *n, 0.0) : std::min(*n, len);
}

// Copies the present elements k ... end - 1 of the receiver to result indices
// from 0.
std::expected<void, Value> copy_present(Receiver& r, double k, double end, const Value& result) {
  if (!(k < end)) return {};
  Value thrown;
  if (!for_each_present_from(r, k, end, false, thrown, [&](double i, const Value& v) {
        put_element(result, i - k, v);
        return Step::Next;
      }))
    return std::unexpected(std::move(thrown));
  return {};
}

ExecResult slice(Vm& vm, std::span<const Op> ops, Receiver& r, double len, std::span<const Value> args) {
  auto k = position(vm, ops, arg(args, 0), len);
  if (!k) return std::unexpected(std::move(k.error()));
  double end = len;
  if (args.size() >= 2 && !args[1].is_undefined()) {
    auto e = position(vm, ops, args[1], len);
    if (!e) return std::unexpected(std::move(e.error()));
    end = *e;
  }
  const double count = std::max(end - *k, 0.0);
  auto made = array_species_create(vm, ops, r.object(), count);
  if (!made) return std::unexpected(std::move(made.error()));
  if (auto ok = copy_present(r, *k, end, *made); !ok) return std::unexpected(std::move(ok.error()));
  set_result_length(*made, count);
  return std::move(*made);
}

// splice's positions converted, its result made through the species and the
// removed elements copied to it; then the array native changes the receiver
// with the converted positions.
ExecResult splice(Vm& vm, std::span<const Op> ops, const Value& self, Receiver& r, double len,
                  std::span<const Value> args) {
  auto start = position(vm, ops, arg(args, 0), len);
  if (!start) return std::unexpected(std::move(start.error()));
  double removed = 0;
  if (args.size() == 1) {
    removed = len - *start;
  } else if (args.size() >= 2) {
    auto dc = to_integer_or_infinity(vm, ops, args[1]);
    if (!dc) return std::unexpected(std::move(dc.error()));
    removed = std::clamp(*dc, 0.0, len - *start);
  }
  const double added = args.size() > 2 ? static_cast<double>(args.size() - 2) : 0;
  if (len + added - removed > MAX_SAFE_LENGTH) return std::unexpected(type_error("Invalid array length"));
  std::vector<Value> converted(args.begin(), args.end());
  if (!converted.empty()) converted[0] = Value::number(*start);
  if (converted.size() >= 2) converted[1] = Value::number(removed);
  if (!self.is_array() || plain_array_species(self)) {
    NativeResult done = array_splice(self, converted);
    if (!done) return std::unexpected(std::move(done.error()));
    return std::move(*done);
  }
  auto made = array_species_create(vm, ops, self, removed);
  if (!made) return std::unexpected(std::move(made.error()));
  if (auto ok = copy_present(r, *start, *start + removed, *made); !ok) return std::unexpected(std::move(ok.error()));
  set_result_length(*made, removed);
  NativeResult done = array_splice(self, converted);
  if (!done) return std::unexpected(std::move(done.error()));
  return std::move(*made);
}

// The natives of a receiver that the generic steps do not read: a live
// collection's snapshot and a typed-array view's bytes.
bool native_receiver(const Value& self) { return is_view(self) || array_like::is_live_collection(self); }

NativeResult run_native_copy(ArrayIntrinsic id, const Value& self, std::span<const Value> args) {
  return id == ArrayIntrinsic::Concat ? array_concat(self, args)
         : id == ArrayIntrinsic::Slice ? array_slice(self, args)
                                       : array_splice(self, args);
}

}  // namespace

ExecResult run_array_copy(Vm& vm, std::span<const Op> ops, ArrayIntrinsic id, const Value& self,
                          std::span<const Value> args) {
  const bool plain = id == ArrayIntrinsic::Concat
                         ? plain_concat(self, args)
                         : self.is_array() && plain_array_species(self) && plain_positions(args, 2);
  if (plain || (native_receiver(self) && plain_positions(args, id == ArrayIntrinsic::Concat ? 0 : 2))) {
    NativeResult r = run_native_copy(id, self, args);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::move(*r);
  }
  auto object = to_object(self, array_intrinsic_name(id));
  if (!object) return std::unexpected(std::move(object.error()));
  if (id == ArrayIntrinsic::Concat)
    return guard_allocation("Invalid array length", [&]() -> ExecResult { return concat(vm, ops, *object, args); });
  Receiver r(vm, ops, *object);
  Value read;
  auto len = r.length(read);
  if (!len) return std::unexpected(std::move(len.error()));
  return guard_allocation("Invalid array length", [&]() -> ExecResult {
    return id == ArrayIntrinsic::Slice ? slice(vm, ops, r, *len, args) : splice(vm, ops, self, r, *len, args);
  });
}

}  // namespace core_js::vm

namespace core_js::vm {

std::expected<std::vector<Value>, Value> read_elements(Vm& vm, std::span<const Op> ops, const Value& self,
                                                       std::string_view method) {
  auto object = to_object(self, method);
  if (!object) return std::unexpected(std::move(object.error()));
  Receiver r(vm, ops, std::move(*object));
  Value read;
  auto len = r.length(read);
  if (!len) return std::unexpected(std::move(len.error()));
  if (*len > static_cast<double>(array_like::MAX_ARRAY_LIKE_LENGTH))
    return std::unexpected(error_of("RangeError", "Invalid array length"));
  return guard_allocation("Invalid array length", [&]() -> std::expected<std::vector<Value>, Value> {
    std::vector<Value> items;
    items.reserve(static_cast<std::size_t>(*len));
    for (double k = 0; k < *len; ++k) {
      ExecResult v = r.get(k);
      if (!v) return std::unexpected(std::move(v.error()));
      items.push_back(std::move(*v));
    }
    return items;
  });
}

}  // namespace core_js::vm
