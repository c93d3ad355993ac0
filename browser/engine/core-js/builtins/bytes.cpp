// The ArrayBuffer byte store: the buffer table, ArrayBuffer objects, and the
// reads and writes of binary script values along their "buffer" chains.
#include "core_js/builtins/bytes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <unordered_map>

#include "core_js/values/heap_budget.h"
#include "core_js/values/vm.h"

namespace core_js::bytes {

namespace {

using value_repr::ArrayRc;
using value_repr::NativeResult;

// The longest "buffer" chain followed; a longer chain or a cycle is not binary.
constexpr int MAX_CHAIN = 256;

// A buffer of the table. The token is the keep-alive box every ArrayBuffer
// object and host pin holds a reference to; once one has been handed out, the
// buffer is held exactly while the token has a holder besides the table.
// The bytes count toward the thread's script heap while the entry holds them.
struct Entry {
  SharedBytes bytes;
  ArrayRc token;
  bool claimed = false;
  bool detached = false;
  vm::HeapShare counted;
  bool shared = false;  // made by store_shared
  bool resizable = false;
  std::uint64_t max_length = 0;  // of a resizable buffer

  bool held() const { return !claimed || token.use_count() > 1; }
};

struct BufferTable {
  std::unordered_map<BufferId, Entry> entries;
  BufferId next_id = 0;
  // Released buffers are dropped by a sweep that runs when the table has doubled
  // or this many bytes were registered since the last one, so a page that makes
  // and drops buffers in a loop keeps both the table and its memory bounded.
  std::size_t sweep_at = 64;
  std::uint64_t bytes_since_sweep = 0;

  static constexpr std::size_t MIN_SWEEP_AT = 64;
  static constexpr std::uint64_t SWEEP_BYTES = std::uint64_t{64} << 20;

  void sweep() {
    std::erase_if(entries, [](const auto& e) { return !e.second.held(); });
    sweep_at = std::max(MIN_SWEEP_AT, 2 * entries.size());
    bytes_since_sweep = 0;
  }

  Entry* live(BufferId id) {
    auto it = entries.find(id);
    if (it == entries.end()) return nullptr;
    if (!it->second.held()) {
      entries.erase(it);
      return nullptr;
    }
    return &it->second;
  }
};

thread_local BufferTable BUFFERS;

// The own "__bytes_id" of an object when it is a number.
std::optional<double> own_bytes_id(const Value& v) {
  if (!v.is_object()) return std::nullopt;
  auto id = vm::obj_get(v, "__bytes_id");
  if (!id || !id->is_number()) return std::nullopt;
  return id->as_number();
}

ByteVector array_bytes(const Value& array) {
  const auto elements = array.array_data().borrow();
  ByteVector out;
  out.reserve(elements->size());
  for (const Value& e : *elements) out.push_back(static_cast<std::uint8_t>(saturating_int64(e.to_number())));
  return out;
}

// The bytes a binary value stands for, before copying: the base bytes (a
// buffer's, or an array's made here) and the window [lo, hi) of them.
struct Window {
  std::optional<SharedBytes> shared;
  ByteVector owned;
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;

  ByteVector copy(std::uint64_t from, std::uint64_t to) const {
    if (shared) {
      const auto b = shared->borrow();
      return ByteVector(b->begin() + static_cast<std::ptrdiff_t>(from), b->begin() + static_cast<std::ptrdiff_t>(to));
    }
    return ByteVector(owned.begin() + static_cast<std::ptrdiff_t>(from), owned.begin() + static_cast<std::ptrdiff_t>(to));
  }
};

// A view's byte offset and byte length: the fields a typed array or DataView
// keeps ("__offset", "__byte_length"; no length when it tracks its buffer's),
// else an object's "byteOffset" and "byteLength" members.
std::optional<Value> view_offset_field(const Value& view) {
  if (auto v = vm::obj_get(view, "__offset")) return v;
  return vm::obj_get(view, "byteOffset");
}

std::optional<Value> view_length_field(const Value& view) {
  if (auto v = vm::obj_get(view, "__byte_length")) return v;
  if (vm::obj_get(view, "__offset")) return std::nullopt;
  return vm::obj_get(view, "byteLength");
}

// Cuts the window by a view's byte offset and byte length: the start at most
// the window's end, the end at most the window's end, without overflow.
void narrow(Window& w, const Value& view) {
  const std::uint64_t room = w.hi - w.lo;
  const auto offset = view_offset_field(view);
  const std::uint64_t start = std::min(offset ? to_index(*offset) : 0, room);
  std::uint64_t length = room - start;
  if (const auto byte_length = view_length_field(view)) length = std::min(to_index(*byte_length), length);
  w.lo += start;
  w.hi = w.lo + length;
}

std::optional<Window> window_of(const Value& v) {
  std::vector<Value> views;  // outermost first
  Value cur = v;
  for (int depth = 0;; ++depth) {
    if (depth == MAX_CHAIN) return std::nullopt;
    Window w;
    if (cur.is_array()) {
      w.owned = array_bytes(cur);
      w.hi = w.owned.size();
    } else if (const auto id = own_bytes_id(cur)) {
      auto bytes = find(to_index(*id));
      if (!bytes) return std::nullopt;
      w.hi = bytes->borrow()->size();
      w.shared = std::move(*bytes);
    } else if (auto buffer = cur.is_object() ? vm::obj_get(cur, "buffer") : std::nullopt) {
      views.push_back(std::move(cur));
      cur = std::move(*buffer);
      continue;
    } else {
      return std::nullopt;
    }
    for (auto it = views.rbegin(); it != views.rend(); ++it) narrow(w, *it);
    return w;
  }
}

// A position of slice: negative from the end, NaN the length, in double
// precision, then truncated.
std::uint64_t slice_position(const Value& arg, std::uint64_t len) {
  const double x = arg.to_number();
  const double n = static_cast<double>(len);
  double p;
  if (x < 0) p = std::max(n + x, 0.0);
  else p = std::isnan(x) ? n : std::min(x, n);
  return std::min(static_cast<std::uint64_t>(std::trunc(p)), len);
}

}  // namespace

std::uint64_t to_index(double d) {
  if (!(d > 0)) return 0;
  if (d >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(d);
}

std::uint64_t to_index(const Value& v) { return to_index(v.is_number() ? v.as_number() : v.to_number()); }

std::expected<std::uint64_t, Value> checked_index(const Value& v, std::string_view what) {
  if (v.is_undefined()) return 0;
  if (v.kind() == value_access::ValueKind::Symbol || v.is_bigint())
    return std::unexpected(vm::exc("TypeError: Cannot convert a " + std::string(v.is_bigint() ? "BigInt" : "Symbol") +
                                   " value to a number"));
  const double d = std::trunc(v.is_number() ? v.as_number() : v.to_number());
  if (std::isnan(d)) return 0;
  if (d < 0 || d > 9007199254740991.0) return std::unexpected(vm::exc("RangeError: " + std::string(what)));
  return static_cast<std::uint64_t>(d);
}

std::optional<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

std::int64_t saturating_int64(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

std::optional<ByteVector> zeroed(std::uint64_t n) {
  if (n > MAX_BUFFER_BYTES) return std::nullopt;
  // Past the script heap limit the buffer is refused; released buffers still
  // waiting in the table are dropped first, since their bytes are counted.
  if (!vm::heap_fits(n)) {
    BUFFERS.sweep();
    if (!vm::heap_fits(n)) return std::nullopt;
  }
  try {
    return ByteVector(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {
    return std::nullopt;
  }
}

BufferId store_bytes(ByteVector bytes) {
  BufferTable& t = BUFFERS;
  t.bytes_since_sweep += bytes.size();
  if (t.entries.size() >= t.sweep_at || t.bytes_since_sweep >= BufferTable::SWEEP_BYTES) t.sweep();
  const BufferId id = t.next_id++;
  vm::HeapShare counted(bytes.capacity());
  t.entries.emplace(id, Entry{SharedBytes::make(std::move(bytes)), ArrayRc::make(), false, false, std::move(counted)});
  return id;
}

BufferId store_shared(SharedBytes bytes) {
  BufferTable& t = BUFFERS;
  if (t.entries.size() >= t.sweep_at) t.sweep();
  const BufferId id = t.next_id++;
  t.entries.emplace(id, Entry{std::move(bytes), ArrayRc::make(), false, false, vm::HeapShare(0), true});
  return id;
}

bool detach_shared(BufferId id, const SharedBytes& bytes) {
  Entry* e = BUFFERS.live(id);
  if (!e || e->detached || !e->bytes.ptr_eq(bytes)) return false;
  e->bytes = SharedBytes::make();
  e->detached = true;
  return true;
}

std::optional<SharedBytes> find(BufferId id) {
  if (Entry* e = BUFFERS.live(id)) return e->bytes;
  return std::nullopt;
}

std::optional<std::uint64_t> length_of(BufferId id) {
  if (Entry* e = BUFFERS.live(id)) return e->bytes.borrow()->size();
  return std::nullopt;
}

std::optional<Pin> pin(BufferId id) {
  Entry* e = BUFFERS.live(id);
  if (!e) return std::nullopt;
  e->claimed = true;
  return Pin{id, Value::array_rc(e->token), e->bytes};
}

bool detach(BufferId id) {
  Entry* e = BUFFERS.live(id);
  if (!e) return false;
  ByteVector().swap(*e->bytes.borrow_mut());
  e->detached = true;
  e->counted.set(0);
  return true;
}

bool is_shared(BufferId id) {
  const Entry* e = BUFFERS.live(id);
  return e && e->shared;
}

bool is_detached(BufferId id) {
  const Entry* e = BUFFERS.live(id);
  return e && e->detached;
}

std::optional<BufferState> state_of(BufferId id) {
  const Entry* e = BUFFERS.live(id);
  if (!e) return std::nullopt;
  const std::uint64_t length = e->bytes.borrow()->size();
  return BufferState{length, e->resizable ? e->max_length : length, e->detached, e->resizable};
}

bool make_resizable(BufferId id, std::uint64_t max_length) {
  Entry* e = BUFFERS.live(id);
  if (!e) return false;
  e->resizable = true;
  e->max_length = max_length;
  return true;
}

bool resize(BufferId id, std::uint64_t new_length) {
  Entry* e = BUFFERS.live(id);
  if (!e || !e->resizable || e->detached || new_length > e->max_length) return false;
  auto b = e->bytes.borrow_mut();
  if (new_length > b->size() && !vm::heap_fits(new_length - b->size())) return false;
  try {
    b->resize(static_cast<std::size_t>(new_length), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  e->counted.set(b->capacity());
  return true;
}

void reset() {
  // Moved out first: releasing tokens never reaches back into the table, but
  // the table is left consistent before any value is freed.
  auto dead = std::move(BUFFERS.entries);
  BUFFERS = BufferTable{};
}

std::size_t live_buffers() {
  BUFFERS.sweep();
  return BUFFERS.entries.size();
}

std::size_t table_size() { return BUFFERS.entries.size(); }

Value make_array_buffer(ByteVector bytes) {
  const std::uint64_t length = bytes.size();
  return make_array_buffer_over(store_bytes(std::move(bytes)), length);
}

namespace {

// The getters an ArrayBuffer object keeps for its buffer's state.
template <int FIELD>
NativeResult buffer_field(const Value& self, std::span<const Value>) {
  const auto id = own_bytes_id(self);
  const auto state = id ? state_of(to_index(*id)) : std::nullopt;
  const BufferState s = state.value_or(BufferState{});
  switch (FIELD) {
    case 0: return Value::number(s.detached ? 0 : static_cast<double>(s.length));
    case 1: return Value::number(s.detached ? 0 : static_cast<double>(s.max_length));
    case 2: return Value::boolean(s.resizable);
    default: return Value::boolean(s.detached);
  }
}

}  // namespace

Value make_array_buffer_over(BufferId id, std::uint64_t) {
  vm::BorrowedPairs pairs{{"__bytes_id", Value::number(static_cast<double>(id))},
                          {"__get_byteLength", Value::native(&buffer_field<0>)},
                          {"__get_maxByteLength", Value::native(&buffer_field<1>)},
                          {"__get_resizable", Value::native(&buffer_field<2>)},
                          {"__get_detached", Value::native(&buffer_field<3>)}};
  if (Entry* e = BUFFERS.live(id)) {
    e->claimed = true;
    pairs.emplace_back("__bytes_pin__", Value::array_rc(e->token));
  }
  return vm::make_object(std::move(pairs));
}

std::optional<ByteVector> bytes_of(const Value& v) {
  const auto w = window_of(v);
  if (!w) return std::nullopt;
  return w->copy(w->lo, w->hi);
}

std::optional<BufferId> buffer_id_of(const Value& v) {
  Value cur = v;
  for (int depth = 0; depth < MAX_CHAIN; ++depth) {
    if (const auto id = own_bytes_id(cur)) return to_index(*id);
    auto buffer = cur.is_object() ? vm::obj_get(cur, "buffer") : std::nullopt;
    if (!buffer) return std::nullopt;
    cur = std::move(*buffer);
  }
  return std::nullopt;
}

std::uint64_t write_into(const Value& dest, std::uint64_t offset, std::span<const std::uint8_t> source) {
  Value cur = dest;
  for (int depth = 0; depth < MAX_CHAIN; ++depth) {
    if (const auto id = own_bytes_id(cur)) {
      auto bytes = find(to_index(*id));
      if (!bytes) return 0;
      auto b = bytes->borrow_mut();
      const auto end = checked_add(offset, source.size());
      if (!end || *end > b->size()) return 0;
      std::copy(source.begin(), source.end(), b->begin() + static_cast<std::ptrdiff_t>(offset));
      return source.size();
    }
    auto buffer = cur.is_object() ? vm::obj_get(cur, "buffer") : std::nullopt;
    if (!buffer) return 0;
    const auto byte_offset = view_offset_field(cur);
    if (const auto byte_length = view_length_field(cur)) {
      const std::uint64_t limit = to_index(*byte_length);
      source = source.first(offset >= limit ? 0 : std::min<std::uint64_t>(source.size(), limit - offset));
    }
    const auto moved = checked_add(byte_offset ? to_index(*byte_offset) : 0, offset);
    if (!moved) return 0;
    offset = *moved;
    cur = std::move(*buffer);
  }
  return 0;
}

NativeResult slice(const Value& this_value, std::span<const Value> args) {
  if (const auto id = buffer_id_of(this_value); id && is_detached(*id))
    return std::unexpected(vm::exc("TypeError: Cannot perform ArrayBuffer.prototype.slice on a detached ArrayBuffer"));
  const auto w = window_of(this_value);
  const std::uint64_t len = w ? w->hi - w->lo : 0;
  const std::uint64_t start = args.empty() || args[0].is_undefined() ? 0 : slice_position(args[0], len);
  const std::uint64_t end = args.size() < 2 ? len : slice_position(args[1], len);
  if (!w || start >= end) return make_array_buffer({});
  return make_array_buffer(w->copy(w->lo + start, w->lo + end));
}

}  // namespace core_js::bytes
