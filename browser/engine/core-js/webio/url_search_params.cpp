// URLSearchParams objects: the pair list in "__spdata__", the parsing of a
// query string and the form-urlencoded serialisation (URL Standard, 5.1 and
// 5.2), and the natives every object carries as its own properties.
#include <algorithm>

#include "core_js/builtins/uri.h"
#include "core_js/values/vm.h"
#include "core_js/webio/url.h"
#include "core_js/builtins/member_access.h"
#include "pairs.h"

namespace core_js::vm {

namespace {

using value_repr::ArrayRc;

Value arg_at(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// This gives the live list, which the changing natives edit in place; snapshot is for work that
// must not see later changes.
std::optional<Value> pair_list(const Value& self) { return pair_slot(self, "__spdata__"); }

std::vector<Value> snapshot(const Value& self) { return pair_snapshot(self, "__spdata__"); }

// A name as the text that matching compares: the text form of the value.
class NameKey {
 public:
  // The text form is made once per call and then compared with each pair, so a search does not
  // convert the wanted name repeatedly.
  explicit NameKey(const Value& name) : text_(name.display_string()) {}
  const std::string& text() const { return text_; }
  // Whether the pair's first element has this text form.
  bool matches(const Value& pair) const {
    const Value name = get_index(pair, Value::number(0));
    // String names are compared without building a copy. Other names can occur, since
    // pairs_from_array stores elements as it finds them; a name that is the number 1 matches "1".
    if (name.is_str()) return name.str().view() == text_;
    return name.display_string() == text_;
  }

 private:
  std::string text_;
};

Value pair(Value name, Value value) { return Value::array({std::move(name), std::move(value)}); }

// Parsing a query string (URL Standard 5.1, application/x-www-form-urlencoded
// parsing): every leading "?" is dropped (DEPARTURE: the standard drops none,
// URLSearchParams one; pages get the same pairs for "??a" as for "?a").
std::string decode_component(std::string_view text) {
  std::string plus_free(text);
  // Plus signs must go before percent-decoding, or a decoded "%2B" would turn into a space as
  // well. "a+b%2Bc" becomes "a b+c".
  std::replace(plus_free.begin(), plus_free.end(), '+', ' ');
  return uri_decode(plus_free);
}

// Pieces are split at "&" and then at their first "=". The text "?a=1&&b=x=y&c" gives (a, 1), (b,
// x=y) and (c, empty).
std::vector<Value> parse_query(std::string_view text) {
  while (!text.empty() && text.front() == '?') text.remove_prefix(1);
  std::vector<Value> pairs;
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    const std::string_view piece = text.substr(0, amp);
    // The test for npos is needed because npos + 1 wraps to 0, which would restore the whole text
    // and loop forever.
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    // Empty pieces come from doubled, leading or trailing "&" and make no pair. A piece of just
    // "=" is not empty and gives a pair with empty name and value.
    if (piece.empty()) continue;
    const std::size_t eq = piece.find('=');
    const std::string_view name = piece.substr(0, eq);
    // The same wrap would make the whole piece its own value, so a name without "=" gets an empty
    // value explicitly.
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    pairs.push_back(pair(Value::string(decode_component(name)), Value::string(decode_component(value))));
  }
  return pairs;
}

// The characters of a string value by index: "ab"[0] and "ab"[1].
std::vector<Value> pairs_from_array(const Value& array) {
  std::vector<Value> out;
  // The elements are copied so that the array is not borrowed while its elements are read.
  const std::vector<Value> elements = *array.array_data().borrow();
  out.reserve(elements.size());
  for (const Value& e : elements) out.push_back(pair(get_index(e, Value::number(0)), get_index(e, Value::number(1))));
  return out;
}

// Keys of this form hold internal slots such as "__spdata__" and must not turn into query
// parameters.
bool is_slot_key(std::string_view key) { return key.size() >= 2 && key.starts_with("__"); }

std::vector<Value> pairs_from_object(const Value& object) {
  std::vector<Value> out;
  const PropList props = *object.props().borrow();
  for (const auto& [key, value] : props) {
    // Functions are skipped along with the slots, so methods stored on the object do not become
    // parameters.
    if (is_slot_key(key.view()) || is_callable(value)) continue;
    out.push_back(pair(Value::string(key.view()), Value::string(value.display_string())));
  }
  return out;
}

// The order of the cases matters. An object with a pair list is also a plain object, and
// pairs_from_object would skip its "__spdata__" slot and its methods and so lose the pairs.
std::vector<Value> initial_pairs(const std::optional<Value>& init) {
  if (!init) return {};
  if (init->is_str()) return parse_query(init->str().view());
  if (init->is_array()) return pairs_from_array(*init);
  if (auto other = pair_list(*init)) {
    std::vector<Value> out;
    // New pair arrays are built, so the two objects share neither the list nor the pairs in it.
    for (const Value& p : *other->array_data().borrow())
      out.push_back(pair(get_index(p, Value::number(0)), get_index(p, Value::number(1))));
    return out;
  }
  if (init->is_object()) return pairs_from_object(*init);
  return {};
}

// ---- natives -----------------------------------------------------------------

NativeResult sp_get(const Value& self, std::span<const Value> args) {
  // The first match in list order wins, and its value is returned as stored, without conversion to
  // text. No match gives null, not undefined.
  const NameKey key(arg_at(args, 0));
  auto list = pair_list(self);
  if (!list) return Value::null();
  const auto pairs = list->array_data().borrow();
  for (const Value& p : *pairs)
    if (key.matches(p)) return get_index(p, Value::number(1));
  return Value::null();
}

NativeResult sp_get_all(const Value& self, std::span<const Value> args) {
  const NameKey key(arg_at(args, 0));
  std::vector<Value> out;
  // An object without a list has an empty snapshot, so the result is then an empty array.
  for (const Value& p : snapshot(self))
    if (key.matches(p)) out.push_back(get_index(p, Value::number(1)));
  return Value::array(std::move(out));
}

NativeResult sp_has(const Value& self, std::span<const Value> args) {
  const NameKey key(arg_at(args, 0));
  auto list = pair_list(self);
  if (!list) return Value::boolean(false);
  const auto pairs = list->array_data().borrow();
  return Value::boolean(std::any_of(pairs->begin(), pairs->end(), [&](const Value& p) { return key.matches(p); }));
}

// The first match gets a new pair, so copies taken earlier keep the old value.
NativeResult sp_set(const Value& self, std::span<const Value> args) {
  const NameKey key(arg_at(args, 0));
  auto list = pair_list(self);
  if (!list) return Value();
  auto pairs = list->array_data().borrow_mut();
  for (Value& p : *pairs) {
    if (!key.matches(p)) continue;
    // The pair keeps its place in the list and its stored name; only the value is new.
    p = pair(get_index(p, Value::number(0)), arg_at(args, 1));
    return Value();
  }
  // This is reached only when no name matched, so the new pair goes to the end.
  pairs->push_back(pair(Value::string(key.text()), arg_at(args, 1)));
  return Value();
}

NativeResult sp_append(const Value& self, std::span<const Value> args) {
  auto list = pair_list(self);
  if (!list) return Value();
  // The name is stored as text but the value as given; serialize_search_params takes the value's
  // text form when it writes the query.
  Value name = Value::string(arg_at(args, 0).display_string());
  list->array_data().borrow_mut()->push_back(pair(std::move(name), arg_at(args, 1)));
  return Value();
}

NativeResult sp_delete(const Value& self, std::span<const Value> args) {
  const NameKey key(arg_at(args, 0));
  auto list = pair_list(self);
  if (!list) return Value();
  // Every match goes, not just the first, and the others keep their order.
  std::erase_if(*list->array_data().borrow_mut(), [&](const Value& p) { return key.matches(p); });
  return Value();
}

// A stable sort on the UTF-8 bytes of the names' text forms (code-point order;
// DEPARTURE: the URL Standard sorts by UTF-16 code units, which differs only
// between astral characters and U+E000..U+FFFF).
NativeResult sp_sort(const Value& self, std::span<const Value>) {
  auto list = pair_list(self);
  if (!list) return Value();
  // The sort works on a copy and the result is moved back into the same array, so the object keeps
  // its list and no borrow is held while names are converted.
  std::vector<Value> pairs = snapshot(self);
  sort_search_params(pairs);
  *list->array_data().borrow_mut() = std::move(pairs);
  return Value();
}

// A native is a bare function pointer with no room for state, so the part is a template argument
// and each part has its own function. The iterator runs over a snapshot and does not see later
// changes to the list.
template <PairPart Part>
NativeResult sp_iterate(const Value& self, std::span<const Value>) {
  return pair_iterator(snapshot(self), Part);
}

NativeResult sp_to_string(const Value& self, std::span<const Value>) {
  return Value::string(serialize_search_params(snapshot(self)));
}

void append_form_encoded(std::string& out, const Value& v) {
  const std::string encoded = uri_encode(v.display_string(), KeepReserved::No);
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    // Spaces arrive as "%20" and leave as "+": "a b" is encoded as "a%20b" and written as "a+b".
    // The extra 2 and the loop's own step together skip the three characters. Near the end,
    // compare looks at the characters that remain and simply finds no match.
    if (encoded.compare(i, 3, "%20") == 0) {
      out += '+';
      i += 2;
    } else {
      out += encoded[i];
    }
  }
}

}  // namespace

// The pairs (a, 1) and (b, "x y") give "a=1&b=x+y". No "?" is put in front, and an empty list
// gives an empty string.
std::string serialize_search_params(std::span<const Value> pairs) {
  std::string out;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const Value& p = pairs[i];
    if (i > 0) out += '&';
    append_form_encoded(out, get_index(p, Value::number(0)));
    out += '=';
    append_form_encoded(out, get_index(p, Value::number(1)));
  }
  return out;
}

// The natives keep no state of their own and find the list through the "__spdata__" slot of self,
// so the same functions serve all such objects. "@@iterator" and "entries" are the same native.
Value make_search_params(const std::optional<Value>& init) {
  return make_object(BorrowedPairs{
      {"__spdata__", Value::array(initial_pairs(init))},
      {"get", Value::native(&sp_get)},
      {"getAll", Value::native(&sp_get_all)},
      {"has", Value::native(&sp_has)},
      {"set", Value::native(&sp_set)},
      {"append", Value::native(&sp_append)},
      {"forEach", Value::intrinsic(static_cast<std::uint8_t>(Hof::ForEach))},
      {"keys", Value::native(&sp_iterate<PairPart::Names>)},
      {"values", Value::native(&sp_iterate<PairPart::Values>)},
      {"entries", Value::native(&sp_iterate<PairPart::Entries>)},
      {"@@iterator", Value::native(&sp_iterate<PairPart::Entries>)},
      {"sort", Value::native(&sp_sort)},
      {"delete", Value::native(&sp_delete)},
      {"toString", Value::native(&sp_to_string)},
  });
}

// A missing argument and an explicit undefined both end in an empty list, because undefined
// matches none of the cases in initial_pairs.
NativeResult search_params_construct(const Value&, std::span<const Value> args) {
  return make_search_params(args.empty() ? std::nullopt : std::optional<Value>(args[0]));
}

void sort_search_params(std::vector<Value>& entries) {
  // Each name's text is made once, not once per comparison.
  std::vector<std::pair<std::string, Value>> keyed;
  keyed.reserve(entries.size());
  // The name's text is complete before the pair is moved: std::move is only a cast, and the move
  // itself happens inside emplace_back, after its arguments have been evaluated.
  for (Value& p : entries) keyed.emplace_back(get_index(p, Value::number(0)).display_string(), std::move(p));
  // Only names are compared, and stability keeps pairs of equal name in their earlier order: b=1,
  // a=2, b=0 becomes a=2, b=1, b=0.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // The entries were moved from above, so each one must be filled again here; keyed has exactly as
  // many elements.
  for (std::size_t i = 0; i < keyed.size(); ++i) entries[i] = std::move(keyed[i].second);
}

}  // namespace core_js::vm
