#pragma once
// Keyed search over the data array of a Map, Set, WeakMap or WeakSet.
//
// The data array stays the record of the collection, in insertion order, and
// every reader of it keeps working; a data array of many elements gets a hashed
// index of its keys beside it (a per-thread table keyed by the array, holding a
// weak reference to it, so a dead array's index is dropped at a later sweep).
// With an index, removal leaves a hole (HOLE_BITS) in place of the element so
// that later positions stay valid; holes are squeezed out, and the index
// rebuilt, once they outnumber the live elements. Readers that list a data
// array skip holes (live_items, is_hole).
//
// The index follows the array's length: elements appended by other code are
// indexed at the next use, and an array that got shorter is indexed afresh.
// An element that script overwrites in place through the internal slot is not
// noticed; the natives here are the only writers that matter.
#include <cstdint>
#include <optional>
#include <vector>

#include "core_js/values/vm.h"

namespace core_js::vm::keyed {

// How elements hold their keys, and which rule says two keys are one.
enum class Layout : std::uint8_t {
  Entries,  // [key, value] arrays; the key is element 0
  Values,   // each element is its own key
};
enum class Rule : std::uint8_t {
  SameKey,   // SameValueZero (same_key); a non-array entry's key is read by index
  Identity,  // weak::same_identity; a non-array entry has no key
};
struct Kind {
  Layout layout;
  Rule rule;
  friend bool operator==(Kind, Kind) = default;
};

inline constexpr Kind MAP{Layout::Entries, Rule::SameKey};
inline constexpr Kind SET{Layout::Values, Rule::SameKey};
inline constexpr Kind WEAK_MAP{Layout::Entries, Rule::Identity};
inline constexpr Kind WEAK_SET{Layout::Values, Rule::Identity};

// A removed element: a NaN word that no script value has (every NaN a script
// makes is the canonical one).
inline constexpr std::uint64_t HOLE_BITS = 0x7ff8'0000'0000'0d1eULL;
inline bool is_hole(const Value& v) { return v.bits() == HOLE_BITS; }

// The hash of a key, equal for any two keys the rule calls the same.
std::uint32_t key_hash(const Value& key);

// Position of the first element whose key matches.
std::optional<std::size_t> find(const ArrayRc& data, Kind kind, const Value& key);
// Appends an element (the caller has checked the key is absent).
void append(const ArrayRc& data, Kind kind, Value element);
// Removes every element whose key matches; the number removed.
std::size_t remove(const ArrayRc& data, Kind kind, const Value& key);
// Empties the data array in place.
void clear(const ArrayRc& data);
// The number of elements that are not holes.
std::size_t live_count(const ArrayRc& data);
// The elements that are not holes, in order.
std::vector<Value> live_items(const ArrayRc& data);

// A walk over a data array that sees the changes made while it runs, as forEach
// of a Map or Set must: elements appended meanwhile are met, removed ones are
// not, and removals, squeezing and clear move its place so that no element is
// met twice or passed over; after clear, elements added later are met. Walks
// live on the stack; each one is known to the removal code while it lives.
class Walk {
 public:
  explicit Walk(ArrayRc data);
  ~Walk();
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;
  // The next element that is not a hole; nothing at the end.
  std::optional<Value> next();

 private:
  friend struct WalkAccess;
  ArrayRc data_;
  std::size_t pos_ = 0;  // the position of the next element to look at
};

// A walk kept on the heap, for the iterators a Map or Set hands out: the same
// live view as Walk, with its place in a small array (the cursor) that the
// removal code moves as it moves a Walk's. The cursor is known to the removal
// code by a weak reference, so a dropped iterator costs nothing once it is
// gone; a finished cursor stays finished, whatever is added later.
Value make_cursor(ArrayRc data);
// The next element that is not a hole; nothing at the end, which finishes the
// cursor (or for a value that is not a cursor).
std::optional<Value> cursor_next(const Value& cursor);

}  // namespace core_js::vm::keyed
