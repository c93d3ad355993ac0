// Iteration protocol objects for natives: the one-shot listing of an iterable
// (iterable_to_vec), the array and list iterators and their `next` natives, and
// the natives that hand such iterators out for strings and arrays.
#include "core_js/builtins/iterators.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core_js/builtins/globals_build.h"
#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_js/front/text_units.h"
#include "core_js/builtins/array_like.h"
#include "core_js/builtins/iterator_helpers.h"
#include "core_js/builtins/function.h"
#include "core_js/builtins/map_set.h"
#include "core_js/builtins/member_access.h"
#include "core_js/values/vm.h"
#include "keyed_index.h"

namespace core_js::vm {

using value_access::ValueKind;

namespace {

// Appends one value while the cap allows; false once the list is full.
struct Gather {
  std::vector<Value>& out;
  std::uint64_t limit;
  bool add(Value v) {
    if (out.size() >= limit) return false;
    out.push_back(std::move(v));
    return true;
  }
};

void gather_code_points(std::string_view text, Gather& g) {
  for (std::size_t pos = 0; pos < text.size();) {
    // Code points: a surrogate pair is one entry, a lone surrogate one of its own.
    const std::size_t start = pos;
    text_units::decode_at(text, pos);
    if (!g.add(Value::string(text.substr(start, pos - start)))) return;
  }
}

// The tokens of a class attribute: the text split at runs of Unicode
// White_Space, empty tokens dropped.
void gather_class_tokens(std::string_view text, Gather& g) {
  std::size_t token = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const bool space = core_base::is_white_space(core_base::decode_utf8_at(text, pos));
    if (space && token != std::string_view::npos) {
      if (!g.add(Value::string(text.substr(token, start - token)))) return;
      token = std::string_view::npos;
    } else if (!space && token == std::string_view::npos) {
      token = start;
    }
  }
  if (token != std::string_view::npos) g.add(Value::string(text.substr(token)));
}

// Elements 0 below `length` (truncated toward zero) read through `read`; a
// length that is not a finite number of at least zero lists nothing.
template <typename Read>
void gather_by_length(double length, Gather& g, Read read) {
  if (!std::isfinite(length) || length < 0) return;
  const double n = std::trunc(length);
  for (double k = 0; k < n; ++k) {
    if (!g.add(read(k))) return;
  }
}

void gather_array(const Value& array, Gather& g) {
  auto a = array.array_data().borrow();
  if (g.out.size() < g.limit) g.out.reserve(g.out.size() + std::min<std::uint64_t>(a->size(), g.limit - g.out.size()));
  for (const Value& v : *a) {
    if (keyed::is_hole(v)) continue;  // a removed element of a Map or Set
    if (!g.add(v)) return;
  }
}

// A typed-array view: an object with the `__ta` slot. Its elements are read by
// index until the typed-array element access is in this library.
bool is_typed_view(const PropList& list) { return has_own_key(&list, "__ta"); }

// The position of an array iterator (its __gi__), 0 for any other object.
double keyed_iterator_position(const Value& v) {
  const std::optional<Value> gi = obj_get(v, "__gi__");
  return gi && gi->is_number() && gi->to_number() > 0 ? gi->to_number() : 0;
}

void gather_object(const Value& v, Gather& g) {
  std::optional<Value> slot;
  bool collection = false;
  bool keyed_iterator = false;
  {
    auto list = v.props().borrow();
    keyed_iterator = has_own_key(&*list, "__kiter__");
    collection = has_own_key(&*list, "__htmlcollection__");
    for (std::string_view key : {"__genarr__", "__setdata__", "__mapdata__", "__spdata__"}) {
      if (collection) break;
      slot = obj_get(*list, key);
      if (slot && slot->is_array()) break;
      slot.reset();
    }
  }
  if (keyed_iterator) {
    // A Map or Set iterator: what it has left, without the cap on native pulls.
    for (Value& x : keyed_iterator_rest(v, g.limit - std::min<std::uint64_t>(g.limit, g.out.size())))
      if (!g.add(std::move(x))) return;
    return;
  }
  if (collection) {
    // The elements the live collection matches now.
    if (auto elements = array_like::array_ref(v, array_like::Access::Read)) {
      auto items = elements->elements.borrow();
      for (const Value& e : *items) {
        if (!g.add(e)) break;
      }
    }
    return;
  }
  if (slot && keyed_iterator_position(v) > 0) {
    // An array iterator part way through: what it has left.
    const double from = keyed_iterator_position(v);
    auto a = slot->array_data().borrow();
    for (std::size_t i = static_cast<std::size_t>(std::min<double>(from, static_cast<double>(a->size()))); i < a->size(); ++i)
      if (!keyed::is_hole((*a)[i]) && !g.add((*a)[i])) return;
    return;
  }
  if (slot) return gather_array(*slot, g);
  // Header lists hand out [name, value] copies of their entries.
  if (auto headers = obj_get(v, "__hdrs__"); headers && headers->is_array()) {
    std::vector<Value> pairs;
    {
      auto a = headers->array_data().borrow();
      pairs = *a;
    }
    for (const Value& e : pairs) {
      if (!g.add(Value::array({get_index(e, Value::number(0)), get_index(e, Value::number(1))}))) return;
    }
    return;
  }
  const Value next = get_member(v, "next");
  if (next.has_tag(value_layout::TAG_NATIVE)) {
    for (std::size_t calls = 0; calls < MAX_NATIVE_NEXT_CALLS; ++calls) {
      NativeResult r = next.native_fn()(v, {});
      if (!r || get_member(*r, "done").truthy()) return;
      if (!g.add(get_member(*r, "value"))) return;
    }
    return;
  }
  gather_by_length(get_member(v, "length").to_number(), g,
                   [&](double k) { return get_index(v, Value::number(k)); });
}

void gather(const Value& v, Gather& g) {
  switch (v.kind()) {
    case ValueKind::Str:
      return gather_code_points(v.str().view(), g);
    case ValueKind::Array:
      return gather_array(v, g);
    case ValueKind::DomClassList: {
      std::optional<std::string> cls;
      {
        auto doc = v.doc().handle().borrow();
        if (auto attr = doc->get_attribute(v.node_id(), "class")) cls = std::string(*attr);
      }
      if (cls) gather_class_tokens(*cls, g);
      return;
    }
    case ValueKind::Object:
      if (is_typed_view(*v.props().borrow())) {
        return gather_by_length(get_member(v, "length").to_number(), g,
                                [&](double k) { return get_index(v, Value::number(k)); });
      }
      return gather_object(v, g);
    default:
      return;  // numbers, undefined, null, booleans and every other kind
  }
}

}  // namespace

std::vector<Value> iterable_to_vec_upto(const Value& v, std::uint64_t limit) {
  std::vector<Value> out;
  Gather g{out, limit};
  try {
    gather(v, g);
  } catch (const std::bad_alloc&) {
    // The values gathered so far are kept.
  }
  return out;
}

std::vector<Value> iterable_to_vec(const Value& v) { return iterable_to_vec_upto(v, MAX_COLLECTION_VALUES); }

Value make_array_iterator(std::vector<Value> items) {
  return make_object(BorrowedPairs{{"__genarr__", Value::array(std::move(items))},
                                   {"__gi__", Value::number(0)},
                                   {"__proto_override__", iterator_prototype::get()},
                                   {"@@iterator", Value::native(&constant::this_value)},
                                   {"next", Value::native(&array_iterator_next)}});
}

Value make_live_array_iterator(const Value& array, double position) {
  return make_object(BorrowedPairs{{"__genarr__", array},
                                   {"__gi__", Value::number(position)},
                                   {"__proto_override__", iterator_prototype::get()},
                                   {"@@iterator", Value::native(&constant::this_value)},
                                   {"next", Value::native(&array_iterator_next)}});
}

Value make_list_iterator(std::vector<Value> items) {
  return make_object(BorrowedPairs{{"__it_items", Value::array(std::move(items))},
                                   {"__it_i", Value::number(0)},
                                   {"next", Value::native(&list_iterator_next)},
                                   {"@@iterator", Value::native(&constant::this_value)}});
}

NativeResult list_iterator_next(const Value& self, std::span<const Value>) {
  const double i = get_member(self, "__it_i").to_number();
  const Value items = get_member(self, "__it_items");
  const double length = items.is_array() ? static_cast<double>(items.array_data().borrow()->size()) : 0;
  // A position that is not a number ends the iteration: read literally it would
  // hand out undefined without end.
  if (length <= i || std::isnan(i)) return iter_result(Value(), true);
  Value value = get_index(items, Value::number(i));
  if (self.is_object()) obj_set(*self.props().borrow_mut(), std::string_view("__it_i"), Value::number(i + 1));
  return iter_result(std::move(value), false);
}

NativeResult array_iterator_next(const Value& self, std::span<const Value>) {
  const double gi = get_member(self, "__gi__").to_number();
  std::uint64_t i = 0;
  if (gi >= 18446744073709551615.0) i = ~std::uint64_t{0};
  else if (gi > 0) i = static_cast<std::uint64_t>(gi);
  const Value array = get_member(self, "__genarr__");
  if (!array.is_array()) return iter_result(Value(), true);
  std::optional<Value> item;
  {
    auto a = array.array_data().borrow();
    if (i < a->size()) item = (*a)[i];
  }
  if (!item) {
    // Once done it stays done, even if the array grows later.
    if (self.is_object() && i != ~std::uint64_t{0})
      obj_set(*self.props().borrow_mut(), std::string_view("__gi__"), Value::number(18446744073709551615.0));
    return iter_result(Value(), true);
  }
  if (self.is_object())
    obj_set(*self.props().borrow_mut(), std::string_view("__gi__"), Value::number(static_cast<double>(i + 1)));
  return iter_result(std::move(*item), false);
}

NativeResult string_iterator(const Value& self, std::span<const Value>) {
  std::vector<Value> chars;
  Gather g{chars, MAX_COLLECTION_VALUES};
  gather_code_points(self.display_string(), g);
  return make_list_iterator(std::move(chars));
}

NativeResult array_entries(const Value& self, std::span<const Value>) {
  auto list = array_like::array_ref(self, array_like::Access::Read);
  if (!list) return std::unexpected(std::move(list.error()));
  std::vector<Value> pairs;
  {
    auto elements = list->elements.borrow();
    pairs.reserve(elements->size());
    for (std::size_t i = 0; i < elements->size(); ++i)
      pairs.push_back(Value::array({Value::number(static_cast<double>(i)), (*elements)[i]}));
  }
  return make_array_iterator(std::move(pairs));
}

NativeResult array_iterator(const Value& self, std::span<const Value>) {
  // An array's iterator reads the array itself, so that what is added or
  // changed during the iteration is seen.
  if (self.is_array()) return make_live_array_iterator(self, 0);
  auto list = array_like::array_ref(self, array_like::Access::Read);
  if (!list) return std::unexpected(std::move(list.error()));
  std::vector<Value> copy = *list->elements.borrow();
  return make_list_iterator(std::move(copy));
}

NativeFn collection_library_native(std::string_view group, std::string_view name) {
  if (group == "Array" && name == "entries") return &array_entries;
  if (group == "Array" && name == "@@iterator") return &array_iterator;
  if (group == "String" && name == "@@iterator") return &string_iterator;
  if (group == "Function" && name == "toString") return &function_to_string;
  return nullptr;
}

}  // namespace core_js::vm
