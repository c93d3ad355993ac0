// Headers objects: the entry list in "__hdrs__" and the natives that read and
// change it. Name matching lower-cases the argument's text with the full
// Unicode case map and compares bytes.
#include "core_base/case_map.h"
#include "core_js/values/vm.h"
#include "core_js/webio/headers.h"
#include "core_js/builtins/member_access.h"
#include "pairs.h"

namespace core_js::vm {

namespace {

Value arg_at(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// Names are lowered both when stored and when looked up, which is what makes "Content-Type" and
// "content-type" the same header.
std::string name_text(const Value& name) { return core_base::to_lower(name.display_string()); }

// An empty result means the receiver has no usable entry list. Callers then do nothing or report
// the header as absent.
std::optional<Value> entry_list(const Value& headers) { return pair_slot(headers, "__hdrs__"); }

// Expects name to be lowered already; the stored name is compared as it stands. A string entry is
// compared through its view, which avoids building a temporary text.
bool entry_named(const Value& entry, std::string_view name) {
  const Value first = get_index(entry, Value::number(0));
  return first.is_str() ? first.str().view() == name : first.display_string() == name;
}

NativeResult h_append(const Value& self, std::span<const Value> args) {
  headers_set(self, arg_at(args, 0), arg_at(args, 1), false);
  return Value();
}

NativeResult h_set(const Value& self, std::span<const Value> args) {
  headers_set(self, arg_at(args, 0), arg_at(args, 1), true);
  return Value();
}

// An absent header reads as null, whereas one stored with an empty value reads as an empty string.
NativeResult h_get(const Value& self, std::span<const Value> args) {
  return headers_get(self, arg_at(args, 0)).value_or(Value::null());
}

NativeResult h_has(const Value& self, std::span<const Value> args) {
  return Value::boolean(headers_get(self, arg_at(args, 0)).has_value());
}

NativeResult h_delete(const Value& self, std::span<const Value> args) {
  auto list = entry_list(self);
  if (!list) return Value();
  // The name is converted before the list is borrowed for writing. Every entry with that name
  // goes, and an unknown name leaves the list as it was.
  const std::string name = name_text(arg_at(args, 0));
  std::erase_if(*list->array_data().borrow_mut(), [&](const Value& e) { return entry_named(e, name); });
  return Value();
}

template <PairPart Part>
NativeResult h_iterate(const Value& self, std::span<const Value>) {
  return pair_iterator(pair_snapshot(self, "__hdrs__"), Part);
}

}  // namespace

// Both arguments become text before the mutable borrow begins, so no conversion runs while the
// list is held. With replace, all entries of that name are dropped and the new one goes to the
// end: a:1, b:2, a:3 with a set to 4 becomes b:2, a:4.
void headers_set(const Value& headers, const Value& name, const Value& value, bool replace) {
  const std::string lowered = name_text(name);
  auto list = entry_list(headers);
  if (!list) return;
  Value text = Value::string(value.display_string());
  auto entries = list->array_data().borrow_mut();
  if (replace) std::erase_if(*entries, [&](const Value& e) { return entry_named(e, lowered); });
  entries->push_back(Value::array({Value::string(lowered), std::move(text)}));
}

// Returning nullopt for a missing name keeps it apart from a header whose value is empty; h_has
// depends on that difference.
std::optional<Value> headers_get(const Value& headers, const Value& name) {
  auto list = entry_list(headers);
  if (!list) return std::nullopt;
  const std::string lowered = name_text(name);
  const auto entries = list->array_data().borrow();
  for (const Value& e : *entries)
    if (entry_named(e, lowered)) return get_index(e, Value::number(1));
  return std::nullopt;
}

Value make_headers(const std::optional<Value>& init) {
  const Value headers = make_object(BorrowedPairs{
      {"__hdrs__", Value::array({})},
      {"append", Value::native(&h_append)},
      {"set", Value::native(&h_set)},
      {"get", Value::native(&h_get)},
      {"has", Value::native(&h_has)},
      {"delete", Value::native(&h_delete)},
      {"forEach", Value::intrinsic(static_cast<std::uint8_t>(Hof::HeadersForEach))},
      {"entries", Value::native(&h_iterate<PairPart::Entries>)},
      {"@@iterator", Value::native(&h_iterate<PairPart::Entries>)},
      {"values", Value::native(&h_iterate<PairPart::Values>)},
      {"keys", Value::native(&h_iterate<PairPart::Names>)},
  });
  if (init && init->is_object()) {
    // The properties are copied first, so the borrow of init is over before headers_set converts
    // any value to text.
    const PropList props = *init->props().borrow();
    for (const auto& [key, value] : props) {
      // Internal slots such as "__hdrs__" and function values are not header data, so they are
      // left out.
      if ((key.view().size() >= 2 && key.view().starts_with("__")) || is_callable(value)) continue;
      // Replacing means that keys differing only in case collapse into the later one: {"Accept":
      // "a", "accept": "b"} leaves a single entry, accept with "b".
      headers_set(headers, Value::string(key.view()), value, true);
    }
  }
  return headers;
}

// An explicit undefined or null is passed on but is not an object, so it gives the same empty list
// as no argument.
NativeResult headers_construct(const Value&, std::span<const Value> args) {
  return make_headers(args.empty() ? std::nullopt : std::optional<Value>(args[0]));
}

}  // namespace core_js::vm
