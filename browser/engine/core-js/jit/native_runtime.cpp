// The runtime helpers that native code calls (number conversions, remainder
// and power, the Math functions, typed-array stores, the property cache), the
// table of runtime symbols, and the checks the native compilers share.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core_js/builtins/boot_globals.h"
#include "core_js/builtins/math_trig.h"
#include "core_js/builtins/typed_arrays.h"
#include "core_js/jit/jit.h"
#include "core_js/jit/jit_native.h"
#include "native_gen.h"

namespace core_js::jit_native {

using jit::FastKind;
using jit::FastOp;
using value_repr::Value;

// ---------------------------------------------------------------------------
// Numbers and Math

std::int32_t n_to_int32(double x) {
  // Below 2^63 in magnitude the conversion to a 64-bit integer truncates
  // exactly, and its low 32 bits are the result.
  if (std::fabs(x) < 9223372036854775808.0)
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(x))));
  // NaN fails the comparison above just as the infinities and magnitudes from 2^63 up do, so those
  // are the values that arrive here; the non-finite ones become 0.
  if (!std::isfinite(x) || x == 0) return 0;
  const double t = std::trunc(x);
  // Takes t modulo 2^32. Scaling by a power of two is exact, so for t = 2^63 + 2048 the truncated
  // quotient is 2^31 and r is 2048.
  double r = t - std::trunc(t * (1.0 / 4294967296.0)) * 4294967296.0;
  // The remainder has the sign of t, so a negative one is moved up into the unsigned range: −2048
  // becomes 4294965248, which the last cast turns back into −2048.
  if (r < 0) r += 4294967296.0;
  // Converting a double outside the range of uint32 is undefined in C++, so the bounds are applied
  // before the cast.
  r = std::clamp(r, 0.0, 4294967295.0);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(r));
}
// The interpreter's own remainder and power.
double n_fmod(double a, double b) { return jit::fast_bin(binops::BinOp::Rem, a, b).as_number(); }
// fast_bin passes Pow on to binops::apply_bin, so native code and the region interpreter get the
// same result for the same operands.
double n_pow(double a, double b) { return jit::fast_bin(binops::BinOp::Pow, a, b).as_number(); }
// Halves go up, not away from zero: 2.5 gives 3 and −2.5 gives −2. NaN and the infinities come
// back unchanged.
double nm_round(double x) { return std::isfinite(x) ? std::floor(x + 0.5) : x; }
double nm_sign(double x) {
  if (std::isnan(x)) return x;
  if (x > 0) return 1;
  if (x < 0) return -1;
  // Only the two zeros are left here; returning x itself keeps the sign of −0, which a literal 0
  // would lose.
  return x;
}
// As the interpreter's cube root: one Newton step in extended precision.
double nm_cbrt(double x) {
  const double r = std::cbrt(x);
  // A zero root would make the step below divide 0 by 0, and an infinite one would subtract
  // infinities; either would turn a correct result into NaN.
  if (r == 0 || !std::isfinite(r)) return r;
  const long double l = r;
  // The correction is (l³ − x) / 3l², so an exact root, such as 2 for 8, is left as it is.
  return static_cast<double>(l - (l * l * l - x) / (3 * l * l));
}
// The same sine, cosine and tangent as the interpreter's Math methods.
double nm_sin(double x) { return math_trig::sin(x); }
double nm_cos(double x) { return math_trig::cos(x); }
double nm_tan(double x) { return math_trig::tan(x); }
double nm_exp(double x) { return std::exp(x); }
double nm_log(double x) { return std::log(x); }
double nm_log2(double x) { return std::log2(x); }
double nm_log10(double x) { return std::log10(x); }
double nm_atan2(double y, double x) { return std::atan2(y, x); }
// With a single argument the minimum or maximum is that argument, NaN included; math_lower picks
// this form by the argument count.
double nm_min1(double x) { return x; }
double nm_max1(double x) { return x; }
double nm_min2(double a, double b) {
  // A comparison with NaN is false, so without this test nm_min2(1, NaN) would return 1, while
  // nm_min2(NaN, 1) would return NaN.
  if (std::isnan(a) || std::isnan(b)) return NAN;
  return b < a ? b : a;
}
double nm_max2(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return NAN;
  return b > a ? b : a;
}
double nm_hypot1(double a) { return std::sqrt(a * a); }
double nm_hypot2(double a, double b) { return std::sqrt(b * b + a * a); }
double nm_imul(double a, double b) {
  // The product is taken unsigned because it then wraps modulo 2^32, where signed overflow would
  // be undefined. For 4294967295 and 5 the factors are 2^32 − 1 and 5, p is 4294967291, and the
  // result is −5.
  const std::uint32_t p = static_cast<std::uint32_t>(n_to_int32(a)) * static_cast<std::uint32_t>(n_to_int32(b));
  return static_cast<double>(static_cast<std::int32_t>(p));
}
double nm_clz32(double x) {
  if (!std::isfinite(x) || x == 0) return 32;
  // The count is taken on the value wrapped to 32 bits: 1 gives 31, −1 gives 0, and 2^32 wraps to
  // 0 and gives 32.
  return std::countl_zero(static_cast<std::uint32_t>(n_to_int32(x)));
}
// The round trip through float leaves the nearest single-precision value: 0.1 becomes
// 0.10000000149011612.
double nm_fround(double x) { return static_cast<double>(static_cast<float>(x)); }
double nm_asin(double x) { return std::asin(x); }
double nm_acos(double x) { return std::acos(x); }
double nm_atan(double x) { return std::atan(x); }
double nm_sinh(double x) { return std::sinh(x); }
double nm_cosh(double x) { return std::cosh(x); }
double nm_tanh(double x) { return std::tanh(x); }
double nm_log1p(double x) { return std::log1p(x); }
double nm_expm1(double x) { return std::expm1(x); }

// Precondition: `base` is the address of element 0 and `index` lies within the view. Neither is
// checked here, so the caller has to establish both before the call.
void n_ta_store(std::uintptr_t base, std::int32_t kind, std::int64_t index, double value) {
  // A kind code outside 0 to 8 stores nothing, and the caller gets no sign of it.
  if (kind < 0 || kind > 8) return;
  const typed_arrays::Kind k(static_cast<typed_arrays::Kind::Code>(kind));
  const std::uint64_t size = k.size();
  // The index counts elements, not bytes: with 4-byte elements, index 3 lands at base + 12.
  auto* at = reinterpret_cast<std::uint8_t*>(base + static_cast<std::uint64_t>(index) * size);
  // The span covers exactly one element, hence position 0; encode does the conversion from double
  // to the element's format.
  typed_arrays::encode(k, std::span<std::uint8_t>(at, size), 0, value);
}

// Compares the name with the text of each listed stage and records a match in gen::FORCE_FAIL. A
// name that matches none leaves FORCE_FAIL as it was.
void fail_next_stage(std::string_view stage) {
  for (gen::Stage s : {gen::Stage::Isa, gen::Stage::Symbols, gen::Stage::Declare, gen::Stage::Define, gen::Stage::Map})
    if (stage == gen::stage_text(s)) gen::FORCE_FAIL = s;
}

// ---------------------------------------------------------------------------
// The property cache

namespace {

// Per name: where the key stood in the object last read or written, and the
// object whose write was last allowed. During one native run only the run's
// own writes change property lists, and they only append, so an object whose
// key count is unchanged still has its keys where they were and still takes
// the write; each set-up starts the memos afresh.
struct ShapeMemo {
  // An identity taken from props().id(). It is compared but never dereferenced, so the memo does
  // not keep the object alive.
  const void* list = nullptr;
  std::size_t size = 0;
};
// The vectors other than `protected_objects` run in parallel, indexed by the slot number that
// native code passes. They must keep equal lengths, because the helpers check a slot against
// names.size() alone.
struct PropIc {
  std::vector<std::string> names;
  // UINT32_MAX means that no position is known yet.
  std::vector<std::uint32_t> positions;
  std::vector<ShapeMemo> position_of;  // the object and key count `positions` was found in
  // Filled in only after n_set_prop_ok has passed every check, so a refused object is examined
  // again each time.
  std::vector<ShapeMemo> write_ok;
  // The first entry has a special role: n_get_prop and direct_prop_slot treat it as the global
  // object. n_set_prop_ok refuses writes to all the entries.
  std::vector<const void*> protected_objects;
};
// Each thread has its own cache; native code passes just a slot number, and the helpers find the
// name behind it here.
thread_local PropIc PROP_IC;

// The object a boxed word refers to, when it is an ordinary object.
const Value* object_of(const std::int64_t& word) {
  // The word is viewed in place, so the returned pointer aims at the caller's own variable and
  // must not outlive it.
  const Value* v = reinterpret_cast<const Value*>(&word);
  return v->is_object() ? v : nullptr;
}

bool eligible(const Value& v) {
  const value_repr::PropList* list = &v.props().frozen();
  // The registry is asked only once some accessor exists, which keeps the usual case to one cheap
  // test.
  return !(vm::any_accessor() && jit::accessor_registered(list));
}


}  // namespace

// Must run before native code uses the property helpers. A name's place in `names` becomes its
// slot, so the order has to match the slots compiled into the code, and the global object, if
// given, has to come first in `protected_objects`.
void install_prop_names(std::span<const std::string> names, std::vector<const void*> protected_objects) {
  PROP_IC.names.assign(names.begin(), names.end());
  PROP_IC.positions.assign(names.size(), UINT32_MAX);
  PROP_IC.position_of.assign(names.size(), ShapeMemo{});
  PROP_IC.write_ok.assign(names.size(), ShapeMemo{});
  PROP_IC.protected_objects = std::move(protected_objects);
}

// Returns 1 after writing the value's 8 bytes to `out`, or 0 with `out` untouched. It tries the
// memo, then the last known position in a different or changed object, then a scan of the keys.
std::int32_t n_get_prop(std::int64_t object, std::int32_t slot, std::uintptr_t out) {
  const Value* v = object_of(object);
  if (!v || !eligible(*v)) return 0;
  PropIc& ic = PROP_IC;
  // The sign is tested before the cast, since a negative slot would otherwise become a huge index.
  if (slot < 0 || static_cast<std::size_t>(slot) >= ic.names.size()) return 0;
  // The global object's names live in the global table as well.
  if (!ic.protected_objects.empty() && ic.protected_objects.front() == v->props().id()) return 0;
  auto list = v->props().borrow();
  const std::string& name = ic.names[static_cast<std::size_t>(slot)];
  std::uint32_t& pos = ic.positions[static_cast<std::size_t>(slot)];
  ShapeMemo& memo = ic.position_of[static_cast<std::size_t>(slot)];
  auto hit = [&](const Value& value) -> std::int32_t {
    // A property that holds anything but a number counts as a miss, even though its key was found.
    if (!value.is_number()) return 0;
    const std::uint64_t bits = value.bits();
    std::memcpy(reinterpret_cast<void*>(out), &bits, 8);
    return 1;
  };
  const void* id = v->props().id();
  // Same object and same key count: the position is used without comparing the name.
  if (pos != UINT32_MAX && memo.list == id && memo.size == list->size()) return hit((*list)[pos].second);
  // Helps with objects whose keys were added in the same order. If y stood at position 1 in the
  // last object, the next one needs a single name comparison instead of a scan.
  if (pos != UINT32_MAX && pos < list->size() && (*list)[pos].first.view() == name) {
    memo = ShapeMemo{id, list->size()};
    return hit((*list)[pos].second);
  }
  for (std::size_t i = 0; i < list->size(); ++i) {
    const auto& [k, value] = (*list)[i];
    if (k.view() == name && !value.is_undefined()) {
      pos = static_cast<std::uint32_t>(i);
      memo = ShapeMemo{id, list->size()};
      return hit(value);
    }
  }
  // No own key matched. Prototypes are not searched here, so an inherited property also ends as 0.
  return 0;
}

// Only decides and never writes: 1 means that n_set_prop may store a number under this name in
// this object.
std::int32_t n_set_prop_ok(std::int64_t object, std::int32_t slot) {
  const Value* v = object_of(object);
  if (!v || !eligible(*v)) return 0;
  const PropIc& ic = PROP_IC;
  if (slot < 0 || static_cast<std::size_t>(slot) >= ic.names.size()) return 0;
  const std::string& name = ic.names[static_cast<std::size_t>(slot)];
  if (name == "__proto__" || name.starts_with("__get_") || name.starts_with("__set_") || name.starts_with("__proxy_"))
    return 0;
  // Writes the interpreter refuses or diverts stay with it: names of the
  // engine's own marks and element names, the global object, Math and the
  // built-in prototypes, frozen or sealed objects, read-only names, setters,
  // proxies, and a new name that an inherited setter might take.
  if (name.starts_with("__") || typed_arrays::may_name_element(name)) return 0;
  const void* id = v->props().id();
  auto list = v->props().borrow();
  ShapeMemo& memo = PROP_IC.write_ok[static_cast<std::size_t>(slot)];
  // A hit skips the protected-object test and the key scan below; the tests on the name have
  // already run.
  if (memo.list == id && memo.size == list->size()) return 1;
  for (const void* p : ic.protected_objects)
    if (p == id) return 0;
  bool found = false;
  // The scan does not stop at the name itself, because a key that governs the write may stand
  // after it.
  for (const auto& [k, value] : *list) {
    const std::string_view kv = k.view();
    if (vm::governs_write(kv, name)) return 0;
    found = found || kv == name;
  }
  if (!found && vm::any_accessor()) return 0;
  // The count is the one before the write. If the write adds a third key to an object of two, the
  // next check sees 3 against 2 and scans again.
  memo = ShapeMemo{id, list->size()};
  return 1;
}

// Finds the address of a number inside the object's property list, for direct loads and stores.
// The borrow ends on return, so the address holds only while the list's entries stay where they
// are; an append may move them.
std::uint64_t* direct_prop_slot(std::int64_t object, std::int32_t slot, bool written) {
  const Value* v = object_of(object);
  if (!v || !eligible(*v)) return nullptr;
  PropIc& ic = PROP_IC;
  if (slot < 0 || static_cast<std::size_t>(slot) >= ic.names.size()) return nullptr;
  if (!ic.protected_objects.empty() && ic.protected_objects.front() == v->props().id()) return nullptr;
  // A read needs no write permission, so the stricter test applies only when the slot will be
  // written.
  if (written && n_set_prop_ok(object, slot) == 0) return nullptr;
  const std::string& name = ic.names[static_cast<std::size_t>(slot)];
  auto list = v->props().borrow();
  for (const auto& [k, value] : *list) {
    if (k.view() != name) continue;
    if (!value.is_number()) return nullptr;
    // An 8-byte load or store through the pointer must cover exactly one Value.
    static_assert(sizeof(Value) == sizeof(std::uint64_t));
    return reinterpret_cast<std::uint64_t*>(const_cast<Value*>(&value));
  }
  // A missing key is not added; there is no address to give.
  return nullptr;
}

// Precondition: n_set_prop_ok returned 1 for this object and slot. Frozen objects, setters and
// protected objects are not looked for again here.
void n_set_prop(std::int64_t object, std::int32_t slot, std::int64_t value) {
  const Value* v = object_of(object);
  if (!v) return;
  std::uint64_t bits = static_cast<std::uint64_t>(value);
  double d;
  // `value` carries the bit pattern of a double, not an integer to convert: 0x3FF0000000000000 is
  // stored as 1.0.
  std::memcpy(&d, &bits, 8);
  PropIc& ic = PROP_IC;
  if (slot < 0 || static_cast<std::size_t>(slot) >= ic.names.size()) return;
  const std::string& name = ic.names[static_cast<std::size_t>(slot)];
  std::uint32_t& pos = ic.positions[static_cast<std::size_t>(slot)];
  ShapeMemo& memo = ic.position_of[static_cast<std::size_t>(slot)];
  const void* id = v->props().id();
  auto list = v->props().borrow_mut();
  // The position memo is shared with n_get_prop, so a write right after a read of the same
  // property goes straight to its place.
  if (pos != UINT32_MAX && memo.list == id && memo.size == list->size()) {
    (*list)[pos].second = Value::number(d);
    return;
  }
  if (pos != UINT32_MAX && pos < list->size() && (*list)[pos].first.view() == name) {
    memo = ShapeMemo{id, list->size()};
    (*list)[pos].second = Value::number(d);
    return;
  }
  for (std::size_t i = 0; i < list->size(); ++i) {
    // Unlike the read, this accepts a key whose value is undefined, so the key is overwritten in
    // place.
    if ((*list)[i].first.view() == name) {
      pos = static_cast<std::uint32_t>(i);
      memo = ShapeMemo{id, list->size()};
      (*list)[i].second = Value::number(d);
      return;
    }
  }
  // An appended key will stand at the old count, for example position 2 in a list of two. The next
  // access confirms this guess by comparing the name there.
  pos = static_cast<std::uint32_t>(list->size());
  vm::obj_set(*list, std::string_view(name), Value::number(d));
  // obj_set appends the key (or, for a name it treats specially, does
  // something else): the position is trusted only once it is seen.
  memo = ShapeMemo{};
}

// ---------------------------------------------------------------------------
// Runtime symbols

namespace gen {

std::span<const RuntimeSymbol> runtime_symbols() {
  // The casts to a plain pointer hide the function types from the compiler, so each SigKind must
  // be kept in step with its helper's signature by hand. Both integer conversions share n_to_int32
  // because the 32 bits are the same: 4294967295 comes back as −1, which read as unsigned is
  // 4294967295 again.
  static const RuntimeSymbol TABLE[] = {
      {"tolvar_to_int32", reinterpret_cast<const void*>(&n_to_int32), SigKind::F64_I32},
      {"tolvar_to_uint32", reinterpret_cast<const void*>(&n_to_int32), SigKind::F64_I32},
      {"tolvar_fmod", reinterpret_cast<const void*>(&n_fmod), SigKind::F64F64_F64},
      {"tolvar_pow", reinterpret_cast<const void*>(&n_pow), SigKind::F64F64_F64},
      {"tolvar_m_round", reinterpret_cast<const void*>(&nm_round), SigKind::F64_F64},
      {"tolvar_m_sign", reinterpret_cast<const void*>(&nm_sign), SigKind::F64_F64},
      {"tolvar_m_cbrt", reinterpret_cast<const void*>(&nm_cbrt), SigKind::F64_F64},
      {"tolvar_m_sin", reinterpret_cast<const void*>(&nm_sin), SigKind::F64_F64},
      {"tolvar_m_cos", reinterpret_cast<const void*>(&nm_cos), SigKind::F64_F64},
      {"tolvar_m_tan", reinterpret_cast<const void*>(&nm_tan), SigKind::F64_F64},
      {"tolvar_m_exp", reinterpret_cast<const void*>(&nm_exp), SigKind::F64_F64},
      {"tolvar_m_log", reinterpret_cast<const void*>(&nm_log), SigKind::F64_F64},
      {"tolvar_m_log2", reinterpret_cast<const void*>(&nm_log2), SigKind::F64_F64},
      {"tolvar_m_log10", reinterpret_cast<const void*>(&nm_log10), SigKind::F64_F64},
      {"tolvar_m_atan2", reinterpret_cast<const void*>(&nm_atan2), SigKind::F64F64_F64},
      {"tolvar_m_min1", reinterpret_cast<const void*>(&nm_min1), SigKind::F64_F64},
      {"tolvar_m_max1", reinterpret_cast<const void*>(&nm_max1), SigKind::F64_F64},
      {"tolvar_m_min2", reinterpret_cast<const void*>(&nm_min2), SigKind::F64F64_F64},
      {"tolvar_m_max2", reinterpret_cast<const void*>(&nm_max2), SigKind::F64F64_F64},
      {"tolvar_m_hypot1", reinterpret_cast<const void*>(&nm_hypot1), SigKind::F64_F64},
      {"tolvar_m_hypot2", reinterpret_cast<const void*>(&nm_hypot2), SigKind::F64F64_F64},
      {"tolvar_m_imul", reinterpret_cast<const void*>(&nm_imul), SigKind::F64F64_F64},
      {"tolvar_m_clz32", reinterpret_cast<const void*>(&nm_clz32), SigKind::F64_F64},
      {"tolvar_m_fround", reinterpret_cast<const void*>(&nm_fround), SigKind::F64_F64},
      {"tolvar_m_asin", reinterpret_cast<const void*>(&nm_asin), SigKind::F64_F64},
      {"tolvar_m_acos", reinterpret_cast<const void*>(&nm_acos), SigKind::F64_F64},
      {"tolvar_m_atan", reinterpret_cast<const void*>(&nm_atan), SigKind::F64_F64},
      {"tolvar_m_sinh", reinterpret_cast<const void*>(&nm_sinh), SigKind::F64_F64},
      {"tolvar_m_cosh", reinterpret_cast<const void*>(&nm_cosh), SigKind::F64_F64},
      {"tolvar_m_tanh", reinterpret_cast<const void*>(&nm_tanh), SigKind::F64_F64},
      {"tolvar_m_log1p", reinterpret_cast<const void*>(&nm_log1p), SigKind::F64_F64},
      {"tolvar_m_expm1", reinterpret_cast<const void*>(&nm_expm1), SigKind::F64_F64},
      {"tolvar_ta_store", reinterpret_cast<const void*>(&n_ta_store), SigKind::TaStore},
      {"tolvar_get_prop", reinterpret_cast<const void*>(&n_get_prop), SigKind::GetProp},
      {"tolvar_set_prop_ok", reinterpret_cast<const void*>(&n_set_prop_ok), SigKind::SetPropOk},
      {"tolvar_set_prop", reinterpret_cast<const void*>(&n_set_prop), SigKind::SetProp},
  };
  // The table has static storage, so the returned span stays valid.
  return TABLE;
}

}  // namespace gen

// ---------------------------------------------------------------------------
// Shared checks

MathLowering math_lower(std::string_view name, std::size_t argc) {
  using K = MathLowering::Kind;
  // The position in this list is returned as the operation's number, so reordering the entries
  // changes what callers receive.
  static constexpr std::string_view INLINE[] = {"abs", "ceil", "floor", "trunc", "sqrt"};
  // The second column must match names in runtime_symbols(). max, min and hypot stand in both
  // tables, and the argument count decides between their forms.
  static constexpr const char* CALL1[][2] = {
      {"sin", "tolvar_m_sin"},     {"cos", "tolvar_m_cos"},     {"tan", "tolvar_m_tan"},
      {"exp", "tolvar_m_exp"},     {"log", "tolvar_m_log"},     {"log2", "tolvar_m_log2"},
      {"log10", "tolvar_m_log10"}, {"log1p", "tolvar_m_log1p"}, {"expm1", "tolvar_m_expm1"},
      {"sinh", "tolvar_m_sinh"},   {"cosh", "tolvar_m_cosh"},   {"tanh", "tolvar_m_tanh"},
      {"asin", "tolvar_m_asin"},   {"acos", "tolvar_m_acos"},   {"atan", "tolvar_m_atan"},
      {"cbrt", "tolvar_m_cbrt"},   {"sign", "tolvar_m_sign"},   {"round", "tolvar_m_round"},
      {"fround", "tolvar_m_fround"}, {"clz32", "tolvar_m_clz32"}, {"max", "tolvar_m_max1"},
      {"min", "tolvar_m_min1"},    {"hypot", "tolvar_m_hypot1"},
  };
  static constexpr const char* CALL2[][2] = {
      {"max", "tolvar_m_max2"},     {"min", "tolvar_m_min2"},   {"hypot", "tolvar_m_hypot2"},
      {"atan2", "tolvar_m_atan2"}, {"imul", "tolvar_m_imul"}, {"pow", "tolvar_pow"},
  };
  if (argc == 1) {
    // The bound is the length of INLINE and has to change with it.
    for (int i = 0; i < 5; ++i)
      if (INLINE[i] == name) return {K::Inline, i, nullptr};
    for (const auto& row : CALL1)
      if (name == row[0]) return {K::Call1, 0, row[1]};
  } else if (argc == 2) {
    for (const auto& row : CALL2)
      if (name == row[0]) return {K::Call2, 0, row[1]};
  }
  // Unknown names and other argument counts, such as max with three arguments, get a default
  // MathLowering.
  return {};
}

// Runs the body once over kinds instead of values and accepts it if arithmetic meets only numbers
// and the result is a number. It rests on the arguments passed being numbers.
bool inline_body_check(std::span<const FastOp> body, std::uint16_t nlocals, std::size_t argc, std::size_t nparams) {
  enum class K : int { Num, Bool, Unknown };
  std::vector<K> stack;
  // A local is Unknown until something is stored in it, so arithmetic on an unset local is
  // refused.
  std::vector<K> locals(nlocals, K::Unknown);
  if (body.empty()) return false;
  for (const FastOp& f : body) {
    switch (f.kind) {
      case FastKind::PushNum: stack.push_back(K::Num); break;
      case FastKind::PushBool: stack.push_back(K::Bool); break;
      case FastKind::PushUndef: stack.push_back(K::Unknown); break;
      // Taken to be a number without proof from the body; n_get_prop likewise delivers nothing but
      // numbers.
      case FastKind::LoadThisProp: stack.push_back(K::Num); break;
      // An argument must be both passed and declared to count: with argc 1 and nparams 2, argument
      // 0 is Num and argument 1 is Unknown.
      case FastKind::LoadArg: stack.push_back(f.a < std::min(argc, nparams) ? K::Num : K::Unknown); break;
      case FastKind::LoadLocal:
        if (f.a >= nlocals) return false;
        stack.push_back(locals[f.a]);
        break;
      case FastKind::StoreLocal: case FastKind::DeclareLocal:
        if (f.a >= nlocals || stack.empty()) return false;
        locals[f.a] = stack.back();
        // StoreLocal leaves its value on the stack as the result of the assignment; DeclareLocal
        // consumes it.
        if (f.kind == FastKind::DeclareLocal) stack.pop_back();
        break;
      case FastKind::Bin: {
        if (stack.size() < 2 || stack[stack.size() - 1] != K::Num || stack[stack.size() - 2] != K::Num) return false;
        stack.resize(stack.size() - 2);
        const auto op = static_cast<int>(f.bin);
        // This range depends on the numeric order of the BinOp codes, so renumbering them would
        // mislabel results.
        stack.push_back(op >= 6 && op <= 13 ? K::Bool : K::Num);
        break;
      }
      case FastKind::Neg: case FastKind::BitNot: case FastKind::ToNum:
        if (stack.empty() || stack.back() != K::Num) return false;
        // The operand is a number and so is the result, so the stack entry stands.
        break;
      case FastKind::Not:
        if (stack.empty()) return false;
        // Negation accepts an operand of any kind, even Unknown, and yields a Bool.
        stack.back() = K::Bool;
        break;
      case FastKind::PopVal:
        if (stack.empty()) return false;
        stack.pop_back();
        break;
      case FastKind::Nop: break;
      // Jumps end up here too, which is why one pass from front to back covers the only path
      // through an accepted body.
      default: return false;
    }
  }
  // The top of the stack is the body's result; a body that ends in a comparison leaves a Bool
  // there and is refused.
  return !stack.empty() && stack.back() == K::Num;
}

}  // namespace core_js::jit_native
