// Memos of repeated grid-measuring and atomic-inline layouts (see layout_memo.h).
#include "layout_memo.h"

#include <cstring>

#include "block_internal.h"
#include "core_layout/block.h"
#include "core_layout/flex.h"

namespace core_layout::block::detail {

namespace {

struct GridMeasureEntry {
  bool valid = false;
  LayoutMemoKey key;
  OneShotState after;
  float outer = 0.0f;
};

struct AtomicSlot {
  LayoutMemoKey key;
  OneShotState after;
  std::unique_ptr<LayoutBox> laid;
  int truncated_depth = -1;  // as IntrinsicMemoEntry::truncated_depth
};

// A whole layout and, apart, one cut short by the depth bound, so that the
// two kinds do not push each other out when a box is asked for both.
struct AtomicEntry {
  AtomicSlot whole;
  AtomicSlot truncated;
};

thread_local std::vector<GridMeasureEntry> GRID_MEASURE_MEMO;
thread_local std::vector<AtomicEntry> ATOMIC_LAYOUT_MEMO;
thread_local std::vector<AtomicEntry> FLEX_ITEM_MEMO;

std::vector<AtomicEntry>& box_memo(BoxMemo which) {
  return which == BoxMemo::Atomic ? ATOMIC_LAYOUT_MEMO : FLEX_ITEM_MEMO;
}

std::uint32_t bits(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

void rect_bits(const Rect& r, std::uint32_t out[4]) {
  out[0] = bits(r.x);
  out[1] = bits(r.y);
  out[2] = bits(r.width);
  out[3] = bits(r.height);
}

// Boxes without an id or split into fragments share ids with other boxes: never memoised.
bool memoisable(const LayoutBox& box) { return box.box_id != 0 && !box.fragment; }

}  // namespace

LayoutMemoKey layout_memo_key(float x, float y, float width, std::optional<float> cb_height, float font_size,
                              float extra) {
  LayoutMemoKey k;
  k.extra = bits(extra);
  k.x = bits(x);
  k.y = bits(y);
  k.width = bits(width);
  k.font_size = bits(font_size);
  if (cb_height) {
    k.cb_height = bits(*cb_height);
    k.flags |= 1u;
  }
  if (FORCE_CONTENT_WIDTH) {
    k.force_width = bits(*FORCE_CONTENT_WIDTH);
    k.flags |= 2u;
  }
  if (flex::FORCE_FLEX_CROSS) {
    k.force_cross = bits(*flex::FORCE_FLEX_CROSS);
    k.flags |= 4u;
  }
  if (INLINE_AVAIL) {
    k.inline_avail = bits(*INLINE_AVAIL);
    k.flags |= 8u;
  }
  rect_bits(ABS_CB, k.abs_cb);
  if (FIXED_CB) {
    rect_bits(*FIXED_CB, k.fixed_cb);
    k.flags |= 16u;
  }
  if (CB_RTL) k.flags |= 32u;
  if (CELL_FILL_ASSIGNED) k.flags |= 64u;
  return k;
}

OneShotState one_shot_state() { return OneShotState{FORCE_CONTENT_WIDTH, flex::FORCE_FLEX_CROSS, CELL_FILL_ASSIGNED}; }

void restore_one_shot_state(const OneShotState& s) {
  FORCE_CONTENT_WIDTH = s.force_width;
  flex::FORCE_FLEX_CROSS = s.force_cross;
  CELL_FILL_ASSIGNED = s.cell_fill;
}

std::optional<float> grid_measure_lookup(const LayoutBox& item, const LayoutMemoKey& key) {
  if (!memoisable(item) || item.box_id >= GRID_MEASURE_MEMO.size()) return std::nullopt;
  const GridMeasureEntry& e = GRID_MEASURE_MEMO[item.box_id];
  if (!e.valid || !(e.key == key)) return std::nullopt;
  restore_one_shot_state(e.after);
  return e.outer;
}

void grid_measure_store(const LayoutBox& item, const LayoutMemoKey& key, float outer_height) {
  if (!memoisable(item) || item.box_id >= GRID_MEASURE_MEMO.size()) return;
  GRID_MEASURE_MEMO[item.box_id] = GridMeasureEntry{true, key, one_shot_state(), outer_height};
}

const LayoutBox* box_layout_lookup(BoxMemo which, const LayoutBox& box, const LayoutMemoKey& key) {
  const auto& memo = box_memo(which);
  if (!memoisable(box) || box.box_id >= memo.size()) return nullptr;
  const AtomicEntry& entry = memo[box.box_id];
  if (entry.whole.laid && entry.whole.key == key) {
    restore_one_shot_state(entry.whole.after);
    return entry.whole.laid.get();
  }
  const AtomicSlot& cut = entry.truncated;
  if (!cut.laid || !(cut.key == key) || cut.truncated_depth != nest_depth()) return nullptr;
  set_nest_truncated(true);
  restore_one_shot_state(cut.after);
  return cut.laid.get();
}

void box_layout_store(BoxMemo which, const LayoutBox& box, const LayoutMemoKey& key, const LayoutBox& laid,
                      bool truncated) {
  auto& memo = box_memo(which);
  if (!memoisable(box) || box.box_id >= memo.size()) return;
  AtomicSlot& e = truncated ? memo[box.box_id].truncated : memo[box.box_id].whole;
  e.key = key;
  e.truncated_depth = truncated ? nest_depth() : -1;
  e.after = one_shot_state();
  if (e.laid) {
    *e.laid = laid;
  } else {
    e.laid = std::make_unique<LayoutBox>(laid);
  }
}

void reset_layout_memos(std::size_t box_count) {
  GRID_MEASURE_MEMO.assign(box_count + 1, GridMeasureEntry{});
  for (auto* memo : {&ATOMIC_LAYOUT_MEMO, &FLEX_ITEM_MEMO}) {
    memo->clear();
    memo->resize(box_count + 1);
  }
}

}  // namespace core_layout::block::detail
