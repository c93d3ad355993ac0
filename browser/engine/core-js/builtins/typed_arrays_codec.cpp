// The element codec of typed arrays, element keys, the element read and write
// the interpreter tries before ordinary property access, and the helpers
// through which engine code reaches a view's bytes.
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core_js/builtins/typed_arrays.h"
#include "core_js/values/bigint.h"
#include "core_js/values/vm.h"
#include "typed_arrays_internal.h"

namespace core_js::typed_arrays {

namespace {

// Turns typed-array elements into script values and back, and lets the engine read and write view
// elements by index. An indexed access takes the key through numeric_index and the receiver
// through view_parts, then element_pos gives a byte position that is checked against the buffer's
// present size before bytes are touched. Number kinds travel as double and BigInt kinds as 64 raw
// bits, which decode and encode refuse to handle. Other functions give engine code a pin, a reader
// or a copy of a view's bytes, or build a Float32Array from floats.
constexpr std::string_view NAMES[] = {"Uint8Array",   "Int8Array",    "Uint8ClampedArray", "Uint16Array",
                                      "Int16Array",   "Uint32Array",  "Int32Array",        "Float32Array",
                                      "Float64Array", "BigInt64Array", "BigUint64Array", "Float16Array"};
// Parallel to NAMES: both tables are indexed by the kind's code, so a new kind needs its entry at
// the same position in each, and None must stay above the real codes.
constexpr std::uint64_t SIZES[] = {1, 1, 1, 2, 2, 4, 4, 4, 8, 8, 8, 2};

// Bytes are little-endian whatever the host order.
std::uint64_t load_le(const std::uint8_t* p, std::uint64_t width) {
  std::uint64_t v = 0;
  for (std::uint64_t i = 0; i < width; ++i) v |= std::uint64_t{p[i]} << (8 * i);
  return v;
}

void store_le(std::uint8_t* p, std::uint64_t width, std::uint64_t v) {
  for (std::uint64_t i = 0; i < width; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool fits(std::span<const std::uint8_t> bytes, std::uint64_t pos, std::uint64_t width) {
  // The checked sum keeps a position near 2^64 from wrapping round to a small end that would seem
  // to fit.
  const auto end = bytes::checked_add(pos, width);
  return end && *end <= bytes.size();
}

template <typename T>
T sign_extend(std::uint64_t raw) {
  using U = std::make_unsigned_t<T>;
  // Narrowing to the unsigned type of the same width first drops the higher bits, then the signed
  // cast reads the top bit as the sign: raw 255 as an 8-bit integer becomes -1.
  return static_cast<T>(static_cast<U>(raw));
}

// The integer stored for a number: NaN 0, 2^63 and above all bits set,
// otherwise the saturated signed 64-bit truncation.
std::uint64_t integer_bits(double x) {
  if (x >= 9223372036854775808.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(bytes::saturating_int64(x));
}

// Clamped to 0 ... 255, halves rounded to even (ToUint8Clamp, ECMAScript
// 7.1.12: 2.5 gives 2, 3.5 gives 4).
std::uint8_t clamp_byte(double x) {
  // Written as a negation so that NaN, for which the comparison is false, gives 0 together with
  // zero and the negatives.
  if (!(x > 0)) return 0;
  if (x >= 255) return 255;
  const double f = std::floor(x);
  const double rest = x - f;  // exact for x below 256
  if (rest < 0.5) return static_cast<std::uint8_t>(f);
  if (rest > 0.5) return static_cast<std::uint8_t>(f + 1);
  return static_cast<std::uint8_t>(std::fmod(f, 2) == 0 ? f : f + 1);
}

// The signed 128-bit truncation of a number, saturated; NaN 0.
__int128 saturating_int128(double d) {
  constexpr double LIMIT = 170141183460469231731687303715884105728.0;  // 2^127
  if (std::isnan(d)) return 0;
  // The limits are tested before the cast because converting a double that is out of the integer's
  // range is undefined. The largest value, 2^127 - 1, has no exact double, so 2^127 itself already
  // saturates.
  if (d >= LIMIT) return ~(static_cast<unsigned __int128>(1) << 127);
  if (d <= -LIMIT) return static_cast<__int128>(static_cast<unsigned __int128>(1) << 127);
  return static_cast<__int128>(d);
}

// The low 64 bits a BigInt-kind element gets from a value.
std::uint64_t bigint_bits(const Value& v) {
  if (v.is_bigint()) return bigint::low_u64(v);
  // Going through 128 bits keeps two's complement for negatives: -1 becomes all ones, and its low
  // 64 bits are again all ones.
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(saturating_int128(v.to_number())));
}

// A decimal number text: sign, digits with an optional fraction, an optional
// exponent, or Infinity; nothing else (no white space, no hexadecimal).
std::optional<double> parse_decimal(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::string_view body = s.substr(i);
  if (body == "Infinity" || body == "NaN") return std::nullopt;  // never an index
  const std::size_t digits_start = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  // A digit must come before any point or exponent, so an empty text, a lone sign and ".5" end
  // here. Past this line s has at least one character, which the look at s[0] below relies on.
  if (i == digits_start) return std::nullopt;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t exp_start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == exp_start) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // from_chars takes no leading "+".
  const std::string_view text = s[0] == '+' ? s.substr(1) : s;
  double d = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow: infinite, never an index; underflow: a fraction of 0, never integral
    // unless it is exactly zero, which from_chars does not report as out of range.
    return std::nullopt;
  }
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return d;
}

// Where element i of a view starts, or nothing on overflow.
std::optional<std::uint64_t> element_pos(const ViewParts& p, std::uint64_t index) {
  // Element 3 of a 2-byte kind at byte offset 4 starts at 3 * 2 + 4 = 10. Both steps are checked,
  // so a huge index yields nothing instead of a wrapped position inside the buffer.
  const auto scaled = bytes::checked_mul(index, p.kind.size());
  return scaled ? bytes::checked_add(p.byte_offset, *scaled) : std::nullopt;
}

}  // namespace

Value detail::element_at(Kind kind, std::span<const std::uint8_t> bytes, std::optional<std::uint64_t> pos) {
  if (!kind.is_bigint()) return Value::number(pos ? decode(kind, bytes, *pos) : std::numeric_limits<double>::quiet_NaN());
  if (!pos || !fits(bytes, *pos, 8)) return Value::bigint(0);
  const std::uint64_t raw = load_le(bytes.data() + *pos, 8);
  // The cast through int64_t gives the signed kind its sign: eight 0xff bytes read as -1n for
  // BigInt64 and as 2^64 - 1 for BigUint64.
  return Value::bigint(kind == Kind::BigInt64 ? static_cast<__int128>(static_cast<std::int64_t>(raw))
                                             : static_cast<__int128>(raw));
}

Kind Kind::from_name(std::string_view name) {
  for (std::uint8_t i = 0; i < Kind::None; ++i)
    if (NAMES[i] == name) return Kind(static_cast<Code>(i));
  return Kind();
}

std::string_view Kind::name() const { return code < None ? NAMES[code] : std::string_view(); }
std::uint64_t Kind::size() const { return code < None ? SIZES[code] : 0; }

double decode(Kind kind, std::span<const std::uint8_t> bytes, std::uint64_t pos) {
  const std::uint64_t width = kind.size();
  // None has size 0 and ends here too. NaN therefore means either a stored NaN or an element that
  // could not be read, and callers that must tell them apart have to check the bounds themselves.
  if (width == 0 || kind.is_bigint() || !fits(bytes, pos, width)) return std::numeric_limits<double>::quiet_NaN();
  const std::uint64_t raw = load_le(bytes.data() + pos, width);
  switch (kind.code) {
    case Kind::Uint8:
    case Kind::Uint8Clamped:
    case Kind::Uint16:
    case Kind::Uint32: return static_cast<double>(raw);
    case Kind::Int8: return sign_extend<std::int8_t>(raw);
    case Kind::Int16: return sign_extend<std::int16_t>(raw);
    case Kind::Int32: return sign_extend<std::int32_t>(raw);
    case Kind::Float32: return std::bit_cast<float>(static_cast<std::uint32_t>(raw));
    case Kind::Float64: return std::bit_cast<double>(raw);
    case Kind::Float16: return from_half(static_cast<std::uint16_t>(raw));
    default: return std::numeric_limits<double>::quiet_NaN();
  }
}

void encode(Kind kind, std::span<std::uint8_t> bytes, std::uint64_t pos, double x) {
  const std::uint64_t width = kind.size();
  // A write that does not fit is dropped whole, without an error and without storing part of the
  // element.
  if (width == 0 || kind.is_bigint() || !fits(bytes, pos, width)) return;
  std::uint64_t raw;
  switch (kind.code) {
    case Kind::Uint8Clamped: raw = clamp_byte(x); break;
    case Kind::Float32: raw = std::bit_cast<std::uint32_t>(static_cast<float>(x)); break;
    case Kind::Float64: raw = std::bit_cast<std::uint64_t>(x); break;
    case Kind::Float16: raw = to_half(x); break;
    // One conversion serves the remaining integer kinds, signed or not, because store_le keeps
    // just the low bytes: 300 stored as Uint8 leaves 44, and -1 stored as Uint16 leaves 0xffff.
    default: raw = integer_bits(x); break;
  }
  store_le(bytes.data() + pos, width, raw);
}

std::uint16_t to_half(double x) {
  const std::uint16_t sign = std::signbit(x) ? 0x8000 : 0;
  // Every NaN becomes this one pattern, whatever its sign or payload.
  if (std::isnan(x)) return 0x7e00;
  const double a = std::fabs(x);
  // 65520 lies halfway between the largest half (65504) and 2^16: ties to even
  // round it up, to infinity.
  if (a >= 65520.0) return sign | 0x7c00;
  // Below 2^-14 the half is subnormal: units of 2^-24. Scaling by a power of
  // two is exact, so nearbyint rounds the exact value (to nearest, ties to even).
  if (a < 0x1p-14) return sign | static_cast<std::uint16_t>(std::nearbyint(a * 0x1p24));
  // For 1.0, f is 0.5 and e is 1, so q is 1024 and the sum is (15 << 10) + 1024 - 1024 = 0x3c00.
  // Taking off 1024 removes the leading bit, which a half does not store.
  int e = 0;
  const double f = std::frexp(a, &e);  // a = f * 2^e, f in [0.5, 1)
  const double q = std::nearbyint(f * 2048.0);  // 11 significant bits
  // A carry to 2048 is the next binade's 1024, which the sum below absorbs.
  return sign | static_cast<std::uint16_t>(((e + 14) << 10) + static_cast<int>(q) - 1024);
}

double from_half(std::uint16_t h) {
  const double sign = (h & 0x8000) ? -1.0 : 1.0;
  const int exponent = (h >> 10) & 0x1f;
  const int fraction = h & 0x3ff;
  // Subnormals and zero have no implied leading bit. Multiplying by the sign keeps -0 for 0x8000.
  if (exponent == 0) return sign * std::ldexp(fraction, -24);
  if (exponent == 31) return fraction ? std::numeric_limits<double>::quiet_NaN() : sign * INFINITY;
  // The exponent bias of 15 and the 10 fraction bits make up the 25: 0x3c00 has exponent 15 and
  // fraction 0, so 1024 * 2^-10 = 1.
  return sign * std::ldexp(fraction + 1024, exponent - 25);
}

// The conversion that can fail, kept apart from store_element so that a caller has the error in
// hand before any byte is written.
std::expected<Value, Value> element_value(Kind kind, const Value& v) {
  const auto kind_of = v.kind();
  if (!kind.is_bigint()) {
    if (kind_of == value_access::ValueKind::Symbol || v.is_bigint())
      return std::unexpected(vm::exc(std::string("TypeError: Cannot convert a ") + (v.is_bigint() ? "BigInt" : "Symbol") +
                                     " value to a number"));
    return Value::number(v.is_number() ? v.as_number() : v.to_number());
  }
  if (v.is_bigint()) return v;
  if (kind_of == value_access::ValueKind::Bool) return Value::bigint(v.truthy() ? 1 : 0);
  // Objects and arrays are converted through their display text, which must then parse as a BigInt
  // like a string.
  if (v.is_str() || v.is_object() || v.is_array()) {
    const std::string text = v.is_str() ? std::string(v.str().view()) : v.display_string();
    if (auto parsed = bigint::parse(text); parsed && *parsed) return **parsed;
    return std::unexpected(vm::exc("SyntaxError: Cannot convert " + text + " to a BigInt"));
  }
  // Numbers end up here as well: a BigInt kind does not accept them through this function.
  return std::unexpected(vm::exc("TypeError: Cannot convert " + v.display_string() + " to a BigInt"));
}

void store_element(Kind kind, std::span<std::uint8_t> bytes, std::uint64_t pos, const Value& converted) {
  // Expects what element_value returned for the same kind, so there is no error to report from
  // here.
  if (!kind.is_bigint()) return encode(kind, bytes, pos, converted.to_number());
  if (fits(bytes, pos, 8)) store_le(bytes.data() + pos, 8, bigint_bits(converted));
}

double ViewReader::roundtrip(Kind kind, double x) {
  // Eight bytes hold the widest element. The result is what a view would give back after storing
  // x, such as 44 for 300 in Uint8; for a BigInt kind nothing is stored and the result is NaN.
  std::array<std::uint8_t, 8> scratch{};
  encode(kind, scratch, 0, x);
  return decode(kind, scratch, 0);
}

std::optional<std::uint64_t> numeric_index(const Value& key) {
  double d;
  if (key.is_number()) {
    d = key.as_number();
  } else if (key.is_str()) {
    const auto parsed = parse_decimal(key.str().view());
    if (!parsed) return std::nullopt;
    d = *parsed;
  } else {
    return std::nullopt;
  }
  // Negative, fractional and non-finite numbers are not indices, so 1.5 yields nothing, just like
  // a key that is no number at all.
  if (!std::isfinite(d) || d < 0 || d != std::trunc(d)) return std::nullopt;
  return bytes::to_index(d);
}

std::optional<Value> index_get(const Value& receiver, const Value& key) {
  // An empty optional means the access is not an element read and the caller must go on; an
  // optional holding undefined means it was one and found no element.
  if (!receiver.is_object()) return std::nullopt;
  const auto index = numeric_index(key);
  if (!index) return std::nullopt;
  const ViewParts p = view_parts(receiver);
  if (p.kind == Kind::None) return std::nullopt;
  if (*index >= p.length) return Value();
  const auto shared = bytes::find(p.buffer);
  if (!shared) return std::nullopt;
  const auto b = shared->borrow();
  // A detached buffer has no bytes left, and its views no elements.
  if (b->empty()) return Value();
  return detail::element_at(p.kind, *b, element_pos(p, *index));
}

bool index_set(const Value& receiver, const Value& key, const Value& value) {
  // The result tells whether the write was dealt with here, not whether a byte changed: false
  // leaves it to the caller, true ends it.
  if (!receiver.is_object()) return false;
  const auto index = numeric_index(key);
  if (!index) return false;
  const ViewParts p = view_parts(receiver);
  if (p.kind == Kind::None) return false;
  // An index past the end is swallowed, so the caller does not go on to create an ordinary
  // property under that key.
  if (*index >= p.length) return true;
  const auto shared = bytes::find(p.buffer);
  if (!shared) return true;
  const auto pos = element_pos(p, *index);
  if (!pos) return true;
  // The value is converted before the bytes are borrowed.
  if (p.kind.is_bigint()) {
    const std::uint64_t raw = bigint_bits(value);
    auto b = shared->borrow_mut();
    if (fits(*b, *pos, 8)) store_le(b->data() + *pos, 8, raw);
    return true;
  }
  const double x = value.to_number();
  auto b = shared->borrow_mut();
  // encode compares the position with the bytes as they are now, so one past the buffer's present
  // end writes nothing.
  encode(p.kind, *b, *pos, x);
  return true;
}

std::optional<PinnedView> view_pin(const Value& v) {
  const ViewParts p = view_parts(v);
  if (p.kind == Kind::None) return std::nullopt;
  auto pin = bytes::pin(p.buffer);
  if (!pin) return std::nullopt;
  // Offset, kind and length are those at the time of the call; a later change to the view's extent
  // does not reach the returned value.
  return PinnedView{std::move(*pin), p.byte_offset, p.kind, p.length};
}

ViewReader view_reader(const Value& v) {
  const ViewParts p = view_parts(v);
  if (p.kind == Kind::None) return {};
  auto shared = bytes::find(p.buffer);
  if (!shared) return {};
  return ViewReader{std::move(shared), p.byte_offset, p.length, p.kind};
}

std::optional<bytes::ByteVector> input_bytes(const Value& v) {
  const ViewParts p = view_parts(v);
  if (p.kind != Kind::None) {
    auto shared = bytes::find(p.buffer);
    if (!shared) return std::nullopt;
    const auto b = shared->borrow();
    // Besides giving an empty result, this keeps the subtraction below from wrapping when the
    // offset lies beyond the end.
    if (p.byte_offset >= b->size()) return bytes::ByteVector{};
    const auto want = bytes::checked_mul(p.length, p.kind.size());
    // The view's extent is cut to what the buffer holds: 10 wanted bytes at offset 4 of a 10-byte
    // buffer give 6. An overflowing product counts as the largest number and so takes the rest of
    // the buffer.
    const std::uint64_t n = std::min<std::uint64_t>(want.value_or(UINT64_MAX), b->size() - p.byte_offset);
    const auto start = b->begin() + static_cast<std::ptrdiff_t>(p.byte_offset);
    return bytes::ByteVector(start, start + static_cast<std::ptrdiff_t>(n));
  }
  const auto id = bytes::buffer_id_of(v);
  if (!id) return std::nullopt;
  auto shared = bytes::find(*id);
  if (!shared) return std::nullopt;
  // For a value that is not a typed array but has a buffer id, the whole buffer is copied out.
  return *shared->borrow();
}

Value f32_view_over(std::span<const float> floats) {
  bytes::ByteVector out(floats.size() * 4);
  for (std::size_t i = 0; i < floats.size(); ++i) store_le(out.data() + 4 * i, 4, std::bit_cast<std::uint32_t>(floats[i]));
  // The view's length counts floats, not bytes: three floats make a 12-byte buffer and a view of
  // length 3.
  return make_view(Kind::Float32, new_buffer(std::move(out)), 0, floats.size());
}

}  // namespace core_js::typed_arrays
