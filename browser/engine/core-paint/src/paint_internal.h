#pragma once
// The per-thread state of the display-list builder, private to this library.
//
// Painting a box can hand state down to its descendants without threading it
// through every stage: the gradient text is filled with (background-clip:
// text), the transforms applied by rewriting item coordinates, the perspective
// a parent gives its children, and the nesting depth. Boxes that set a value
// save and restore it around their descendants, so the record is back at its
// initial values once a page is built.
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "core_layout/font_registry.h"
#include "core_paint/builder.h"

namespace core_paint {

// Floats held back until their block's children are painted (box_paint.cpp).
struct FloatSink;

// Property values read from style property tables while a display list is
// built. The boxes of a paragraph (the block and every word of it) share one
// computed style, alike elements share one table, and each box reads some
// fifty properties, so the reads of a run of boxes repeat the same look-ups.
// An entry is keyed by the table and the name, so a box that also reads its
// parent's table does not drop the entries of its own. Entries hold a copy of
// the name (a name may live in a temporary string); the memo is used only
// inside build_display_list_styled, while the styles it reads cannot change
// or go away, and is cleared around each build.
class PropMemo {
 public:
  static constexpr std::size_t MAX_NAME = 40;
  // The memoised value of `name` in `table`, or nothing when not memoised.
  const std::optional<std::string_view>* find(const void* table, std::string_view name) const {
    if (name.empty() || name.size() > MAX_NAME) return nullptr;
    const std::size_t set = slot(table, name) & ~std::size_t{1};
    for (std::size_t way = 0; way < 2; ++way) {
      const Entry& e = entries_[set + way];
      if (e.generation == generation_ && e.table == table && e.size == name.size() && same_name(e.name, name))
        return &e.value;
    }
    return nullptr;
  }
  void store(const void* table, std::string_view name, std::optional<std::string_view> value) {
    if (name.empty() || name.size() > MAX_NAME) return;
    // Two entries per set: a stale one is reused first, else the one the
    // hash's low bit picks (names that share a set do not evict each other
    // on every read).
    const std::size_t h = slot(table, name);
    const std::size_t set = h & ~std::size_t{1};
    std::size_t way = h & 1;
    if (entries_[set].generation != generation_) {
      way = 0;
    } else if (entries_[set + 1].generation != generation_) {
      way = 1;
    }
    Entry& e = entries_[set + way];
    e.generation = generation_;
    e.table = table;
    e.size = static_cast<std::uint8_t>(name.size());
    std::memcpy(e.name, name.data(), name.size());
    e.value = value;
  }
  void clear() { ++generation_; }

 private:
  struct Entry {
    std::uint64_t generation = 0;
    const void* table = nullptr;
    std::uint8_t size = 0;
    char name[MAX_NAME] = {};
    std::optional<std::string_view> value;
  };
  static std::uint64_t load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  }
  static std::uint64_t load4(const char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
  }
  // A name of 1 to 7 bytes as one zero-padded word: two overlapping loads
  // (the shared bytes agree).
  static std::uint64_t short_word(std::string_view name) {
    const std::size_t n = name.size();
    const char* p = name.data();
    if (n >= 4) return load4(p) | load4(p + n - 4) << (8 * (n - 4));
    auto byte = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])); };
    return byte(0) | byte(n / 2) << (8 * (n / 2)) | byte(n - 1) << (8 * (n - 1));
  }
  // A stored name of name.size() bytes against `name`: names of 8 bytes or
  // more compared 8 bytes at a time, the last block overlapping the one before.
  static bool same_name(const char* stored, std::string_view name) {
    const std::size_t n = name.size();
    if (n < 8) return short_word(std::string_view(stored, n)) == short_word(name);
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      if (load8(stored + i) != load8(name.data() + i)) return false;
    }
    return load8(stored + n - 8) == load8(name.data() + n - 8);
  }
  // The table's address with the first, middle and last 8 bytes of the name
  // and its length.
  static std::size_t slot(const void* table, std::string_view name) {
    const std::size_t n = name.size();
    const std::uint64_t t = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(table) >> 4) *
                            0xD6E8FEB86659FD93ull;
    if (n < 8) return static_cast<std::size_t>(((short_word(name) ^ n) * 0x94D049BB133111EBull ^ t) >> 56);
    const std::uint64_t h = load8(name.data()) * 0x9E3779B97F4A7C15ull ^
                            load8(name.data() + n / 2 - 4) * 0xC2B2AE3D27D4EB4Full ^
                            load8(name.data() + n - 8) * 0x165667B19E3779F9ull ^ n;
    return static_cast<std::size_t>(((h ^ (h >> 29)) * 0x94D049BB133111EBull ^ t) >> 56);
  }
  static constexpr std::size_t SLOTS = 256;
  std::uint64_t generation_ = 1;
  std::array<Entry, SLOTS> entries_{};
};

struct PaintThreadState {
  // The gradient with which text is currently filled (background-clip: text).
  std::optional<TextFill> text_clip;
  // Node indexes whose transform is being applied by rewriting item coordinates.
  std::vector<std::uint64_t> fast_xform;
  // The perspective the parent element gives the box being painted.
  std::optional<Perspective> parent_persp;
  // Boxes entered below the root (bounded by MAX_PAINT_DEPTH).
  int paint_depth = 0;
  // The nearest float sink of the box being painted, or null.
  FloatSink* float_sink = nullptr;
  // Property reads of the current style while a display list is built.
  PropMemo prop_memo;
  bool building = false;
  // Counts the entries to and exits from builds: what is kept by property
  // table is kept for one number only (a table may be freed after a build and
  // its address reused).
  std::uint64_t build_number = 0;
  // The face of the last text run's property table while a display list is
  // built (null: none yet); the font registry does not change during a build.
  const void* face_style = nullptr;
  core_layout::ResolvedFace face;
};

// Created on a thread's first use; reached through a plain pointer cell.
PaintThreadState& paint_state_first_use();
inline thread_local PaintThreadState* PAINT_STATE = nullptr;
inline PaintThreadState& paint_state() {
  PaintThreadState* s = PAINT_STATE;
  return s ? *s : paint_state_first_use();
}

}  // namespace core_paint
