// Hashed key search over collection data arrays: the per-thread index table,
// probing, appends, removal by holes and their squeezing out.
#include "keyed_index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "core_js/builtins/map_set.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/weak.h"
#include "core_js/values/bigint.h"

namespace core_js::vm::keyed {

namespace {

using value_access::ValueKind;
using value_repr::ArrayData;
using value_repr::Weak;

// Arrays shorter than this are searched by a plain scan and never indexed.
constexpr std::size_t INDEX_MIN = 32;
// Holes are squeezed out once there are at least this many and they outnumber
// the live elements.
constexpr std::size_t SQUEEZE_MIN = 16;

std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

std::uint64_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// One slot of the open-addressed table: `at` is the element position plus one
// (0: empty). A slot whose element became a hole stays until the next rebuild.
struct Slot {
  std::uint32_t at;
  std::uint32_t hash;
};

struct Index {
  Weak<ArrayData> array;
  Kind kind;
  std::size_t length = 0;  // elements taken in (the array's length when in step)
  std::size_t holes = 0;
  std::size_t used = 0;  // occupied slots
  std::vector<Slot> slots;  // a power of two long, at most half occupied
};

struct Table {
  std::unordered_map<const void*, Index> indexes;
  std::size_t sweep_at = 64;
};

Table& table() {
  thread_local Table t;
  return t;
}

// Whether the element's key matches `key`. Reads an entry array in place.
bool element_matches(const Value& e, Kind kind, const Value& key) {
  if (is_hole(e)) return false;
  if (kind.layout == Layout::Values)
    return kind.rule == Rule::SameKey ? same_key(key, e) : weak::same_identity(e, key);
  if (e.is_array()) {
    auto entry = e.array_data().borrow();
    if (kind.rule == Rule::Identity) return !entry->empty() && weak::same_identity((*entry)[0], key);
    return entry->empty() ? same_key(key, Value()) : same_key(key, (*entry)[0]);
  }
  if (kind.rule == Rule::Identity) return false;
  return same_key(key, get_index(e, Value::number(0)));
}

// The hash of the element's key; nothing for a hole or an element without a key.
std::optional<std::uint32_t> element_hash(const Value& e, Kind kind) {
  if (is_hole(e)) return std::nullopt;
  if (kind.layout == Layout::Values) return key_hash(e);
  if (e.is_array()) {
    auto entry = e.array_data().borrow();
    if (entry->empty()) {
      if (kind.rule == Rule::Identity) return std::nullopt;
      return key_hash(Value());
    }
    return key_hash((*entry)[0]);
  }
  if (kind.rule == Rule::Identity) return std::nullopt;
  return key_hash(get_index(e, Value::number(0)));
}

void place(Index& x, std::size_t pos, std::uint32_t hash) {
  const std::size_t mask = x.slots.size() - 1;
  std::size_t i = hash & mask;
  while (x.slots[i].at != 0) i = (i + 1) & mask;
  x.slots[i] = Slot{static_cast<std::uint32_t>(pos + 1), hash};
  ++x.used;
}

// Takes in the elements from x.length to the end, growing the table first
// when they would fill more than half of it.
void take_tail(Index& x, const ArrayData& items) {
  const std::size_t want = x.used + (items.size() - x.length);
  if (x.slots.empty() || want * 2 > x.slots.size()) {
    // Rebuild at a size for the live elements; slots of holes are dropped.
    const std::size_t live = items.size() - x.holes;
    x.slots.assign(std::bit_ceil(std::max<std::size_t>(16, live * 2 + 2)), Slot{0, 0});
    x.used = 0;
    x.length = 0;
  }
  for (std::size_t pos = x.length; pos < items.size(); ++pos) {
    if (auto h = element_hash(items[pos], x.kind)) place(x, pos, *h);
  }
  x.length = items.size();
}

void rebuild(Index& x, const ArrayData& items) {
  x.holes = static_cast<std::size_t>(std::count_if(items.begin(), items.end(), is_hole));
  x.slots.clear();
  x.used = 0;
  x.length = 0;
  take_tail(x, items);
}

// Drops the index of dead arrays once the table has doubled since the last sweep.
void sweep(Table& t) {
  if (t.indexes.size() < t.sweep_at) return;
  std::erase_if(t.indexes, [](const auto& e) { return !e.second.array.alive(); });
  t.sweep_at = std::max<std::size_t>(64, t.indexes.size() * 2);
}

// The index of the data array, in step with it; nothing for a short array that
// has none.
Index* index_for(const ArrayRc& data, const ArrayData& items, Kind kind) {
  Table& t = table();
  auto it = t.indexes.find(data.id());
  if (it != t.indexes.end() && !it->second.array.designates(data)) {
    t.indexes.erase(it);
    it = t.indexes.end();
  }
  if (it == t.indexes.end()) {
    if (items.size() < INDEX_MIN) return nullptr;
    sweep(t);
    Index& x = t.indexes[data.id()];
    x.array = Weak<ArrayData>(data);
    x.kind = kind;
    rebuild(x, items);
    return &x;
  }
  Index& x = it->second;
  if (x.kind != kind || items.size() < x.length) {
    x.kind = kind;
    rebuild(x, items);
  } else if (items.size() > x.length) {
    take_tail(x, items);
  }
  return &x;
}

Index* existing_index(const ArrayRc& data) {
  Table& t = table();
  auto it = t.indexes.find(data.id());
  if (it == t.indexes.end() || !it->second.array.designates(data)) return nullptr;
  return &it->second;
}

// Calls `hit` with the position of each matching element, in table order,
// until it returns false.
template <typename Hit>
void each_match(const ArrayData& items, Index* x, Kind kind, const Value& key, Hit&& hit) {
  if (!x) {
    for (std::size_t pos = 0; pos < items.size(); ++pos)
      if (element_matches(items[pos], kind, key) && !hit(pos)) return;
    return;
  }
  const std::uint32_t h = key_hash(key);
  const std::size_t mask = x->slots.size() - 1;
  for (std::size_t i = h & mask; x->slots[i].at != 0; i = (i + 1) & mask) {
    const Slot s = x->slots[i];
    if (s.hash == h && element_matches(items[s.at - 1], kind, key) && !hit(s.at - 1)) return;
  }
}

std::optional<std::size_t> first_match(const ArrayData& items, Index* x, Kind kind, const Value& key) {
  std::optional<std::size_t> first;
  each_match(items, x, kind, key, [&](std::size_t pos) {
    if (!first || pos < *first) first = pos;
    // The natives never store a key twice under the same-key rule, and a plain
    // scan meets the first match first; weak collections may hold a key twice.
    return x && kind.rule == Rule::Identity;
  });
  return first;
}

// A cursor is the array [data array, position]; a finished one holds
// undefined in place of the data array.
struct Cursors {
  std::vector<Weak<ArrayData>> live;
  std::size_t sweep_at = 16;
};

Cursors& cursors() {
  thread_local Cursors c;
  return c;
}

// The data array a cursor walks, if it is not finished.
std::optional<ArrayRc> cursor_data(const ArrayData& cursor) {
  if (cursor.size() < 2 || !cursor[0].is_array()) return std::nullopt;
  return cursor[0].array_data();
}

std::size_t cursor_pos(const ArrayData& cursor) {
  const double p = cursor[1].is_number() ? cursor[1].as_number() : 0;
  return p > 0 ? static_cast<std::size_t>(p) : 0;
}

}  // namespace

// The walks and cursors alive on this thread; the removal code moves their places.
struct WalkAccess {
  static std::vector<Walk*>& live() {
    thread_local std::vector<Walk*> walks;
    return walks;
  }
  template <typename Move>
  static void each(const ArrayRc& data, Move&& move) {
    for (Walk* w : live())
      if (w->data_.ptr_eq(data)) w->pos_ = move(w->pos_);
    Cursors& c = cursors();
    if (c.live.empty()) return;
    // Finished and dropped cursors leave the list here.
    std::erase_if(c.live, [&](const Weak<ArrayData>& weak) {
      ArrayRc cursor = weak.upgrade();
      if (!cursor) return true;
      auto items = cursor.borrow_mut();
      auto walked = cursor_data(*items);
      if (!walked) return true;
      if (walked->ptr_eq(data)) (*items)[1] = Value::number(static_cast<double>(move(cursor_pos(*items))));
      return false;
    });
  }
};

namespace {

// Squeezes the holes out of the array and indexes it afresh; each walk's place
// moves back by the holes before it.
void squeeze(const ArrayRc& data, Index& x) {
  {
    auto items = data.borrow_mut();
    WalkAccess::each(data, [&](std::size_t pos) {
      const auto end = items->begin() + static_cast<std::ptrdiff_t>(std::min(pos, items->size()));
      return pos - static_cast<std::size_t>(std::count_if(items->begin(), end, is_hole));
    });
    std::erase_if(*items, is_hole);  // holes are immediates: nothing is released
  }
  rebuild(x, *data.borrow());
}

}  // namespace

Walk::Walk(ArrayRc data) : data_(std::move(data)) { WalkAccess::live().push_back(this); }

Walk::~Walk() { std::erase(WalkAccess::live(), this); }

std::optional<Value> Walk::next() {
  auto items = data_.borrow();
  while (pos_ < items->size()) {
    const Value& v = (*items)[pos_++];
    if (!is_hole(v)) return v;
  }
  return std::nullopt;
}

Value make_cursor(ArrayRc data) {
  Value cursor = Value::array({Value::array_rc(std::move(data)), Value::number(0)});
  Cursors& c = cursors();
  if (c.live.size() >= c.sweep_at) {
    std::erase_if(c.live, [](const Weak<ArrayData>& weak) {
      ArrayRc live = weak.upgrade();
      return !live || !cursor_data(*live.borrow());
    });
    c.sweep_at = std::max<std::size_t>(16, c.live.size() * 2);
  }
  c.live.emplace_back(cursor.array_data());
  return cursor;
}

std::optional<Value> cursor_next(const Value& cursor) {
  if (!cursor.is_array()) return std::nullopt;
  const ArrayRc& rc = cursor.array_data();
  std::optional<ArrayRc> data;
  std::size_t pos = 0;
  {
    auto items = rc.borrow();
    data = cursor_data(*items);
    if (!data) return std::nullopt;
    pos = cursor_pos(*items);
  }
  std::optional<Value> found;
  {
    auto items = data->borrow();
    while (pos < items->size()) {
      const Value& v = (*items)[pos++];
      if (!is_hole(v)) {
        found = v;
        break;
      }
    }
  }
  Value released;  // the data array, let go once the cursor is no longer borrowed
  {
    auto items = rc.borrow_mut();
    if (items->size() < 2) return std::nullopt;
    if (found) (*items)[1] = Value::number(static_cast<double>(pos));
    else released = std::exchange((*items)[0], Value());
  }
  return found;
}

std::uint32_t key_hash(const Value& key) {
  if (key.is_number()) {
    double d = key.as_number();
    if (d == 0) d = 0;  // -0 and +0 are one key
    std::uint64_t bits = value_layout::CANONICAL_NAN;
    if (d == d) std::memcpy(&bits, &d, 8);
    return static_cast<std::uint32_t>(mix(bits));
  }
  if (!key.is_heap()) return static_cast<std::uint32_t>(mix(key.bits()));
  const ValueKind kind = key.kind();
  std::uint64_t h = 0;
  switch (kind) {
    case ValueKind::Str:
    case ValueKind::Symbol: h = std::hash<std::string_view>{}(key.str().view()); break;
    case ValueKind::BigInt: {
      if (key.bigint_is_wide()) break;  // wide values all share one hash
      const auto v = static_cast<unsigned __int128>(key.bigint_value());
      h = mix(static_cast<std::uint64_t>(v) ^ mix(static_cast<std::uint64_t>(v >> 64)));
      break;
    }
    case ValueKind::Regex: h = address(key.regex_rc().id()); break;
    // Both rules need the same definition; the strict one also the same scope.
    case ValueKind::Function: h = address(key.fn_def().id()); break;
    case ValueKind::Native: h = reinterpret_cast<std::uintptr_t>(key.native_fn()); break;
    case ValueKind::Intrinsic: h = key.hof(); break;
    case ValueKind::Array: h = address(key.array_data().id()); break;
    case ValueKind::Object: h = address(key.props().id()); break;
    default: h = key.node_id().index; break;  // the DOM kinds
  }
  return static_cast<std::uint32_t>(mix(h ^ (static_cast<std::uint64_t>(kind) << 56)));
}

std::optional<std::size_t> find(const ArrayRc& data, Kind kind, const Value& key) {
  auto items = data.borrow();
  Index* x = index_for(data, *items, kind);
  return first_match(*items, x, kind, key);
}

void append(const ArrayRc& data, Kind kind, Value element) {
  data.borrow_mut()->push_back(std::move(element));
  auto items = data.borrow();
  index_for(data, *items, kind);  // takes in the new element
}

std::size_t remove(const ArrayRc& data, Kind kind, const Value& key) {
  std::vector<std::size_t> found;
  Index* x;
  {
    auto items = data.borrow();
    x = index_for(data, *items, kind);
    each_match(*items, x, kind, key, [&](std::size_t pos) {
      found.push_back(pos);
      return true;
    });
  }
  if (found.empty()) return 0;
  std::sort(found.begin(), found.end());
  std::vector<Value> dropped;  // released once the array is no longer borrowed
  dropped.reserve(found.size());
  {
    auto items = data.borrow_mut();
    if (!x) {
      // A short array without an index keeps no holes.
      for (std::size_t i = found.size(); i-- > 0;) {
        dropped.push_back(std::move((*items)[found[i]]));
        items->erase(items->begin() + static_cast<std::ptrdiff_t>(found[i]));
        WalkAccess::each(data, [&](std::size_t pos) { return pos > found[i] ? pos - 1 : pos; });
      }
    } else {
      for (std::size_t pos : found) dropped.push_back(std::exchange((*items)[pos], Value::from_bits(HOLE_BITS)));
      x->holes += found.size();
    }
  }
  if (x && x->holes >= SQUEEZE_MIN && x->holes * 2 > x->length) squeeze(data, *x);
  return found.size();
}

void clear(const ArrayRc& data) {
  std::vector<Value> dropped;
  data.borrow_mut()->swap(dropped);
  WalkAccess::each(data, [](std::size_t) { return std::size_t{0}; });
  if (Index* x = existing_index(data)) rebuild(*x, *data.borrow());
}

std::size_t live_count(const ArrayRc& data) {
  auto items = data.borrow();
  if (Index* x = existing_index(data); x && x->length == items->size()) return x->length - x->holes;
  return items->size() - static_cast<std::size_t>(std::count_if(items->begin(), items->end(), is_hole));
}

std::vector<Value> live_items(const ArrayRc& data) {
  auto items = data.borrow();
  std::vector<Value> out;
  out.reserve(items->size());
  for (const Value& v : *items)
    if (!is_hole(v)) out.push_back(v);
  return out;
}

}  // namespace core_js::vm::keyed
