// Memos of repeated grid-measuring and atomic-inline layouts (see layout_memo.h).
#include "layout_memo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "core_base/env.h"
#include "core_base/float_text.h"

#include "block_internal.h"
#include "core_layout/block.h"
#include "core_layout/flex.h"
#include "layout_internal.h"

namespace core_layout::block::detail {

namespace {

struct GridMeasureSlot {
  bool valid = false;
  LayoutMemoKey key;
  OneShotState after;
  float outer = 0.0f;
  int truncated_depth = -1;  // as IntrinsicMemoEntry::truncated_depth
};

// A whole measurement and, apart, one cut short by the depth bound.
struct GridMeasureEntry {
  GridMeasureSlot whole;
  GridMeasureSlot truncated;
};

struct AtomicSlot {
  LayoutMemoKey key;
  OneShotState after;
  // Shared with the words that hold this layout (never written to once stored).
  std::shared_ptr<const LayoutBox> laid;
  int truncated_depth = -1;  // as IntrinsicMemoEntry::truncated_depth
  bool reads_outer = false;  // the layout took a containing block from outside the box
  bool moved = false;        // it holds a layout made at another place: serves measuring only
  bool top_only = false;     // the box without its content (moved as well)
  std::size_t boxes = 0;     // boxes held by `laid`
};

// Whole layouts and, apart, one cut short by the depth bound, so that the two
// kinds do not push each other out when a box is asked for both. A flex item
// keeps several whole layouts: a nested item is asked for a few sizes in turn
// (every pass of every level above gives it another cross size), and with one
// layout kept each would push out the one asked for next.
struct AtomicEntry {
  std::vector<AtomicSlot> whole;
  std::size_t next = 0;  // the whole layout a new one replaces once all are kept
  AtomicSlot truncated;
  std::uint32_t stores = 0;  // whole layouts made since the memos were reset
};

// A flex item's layout stood in for one at another place past
// MAX_PLACED_FLEX_ITEM_LAYOUTS (take_flex_items_moved).
thread_local bool FLEX_ITEMS_MOVED = false;
// Whole flex item layouts stored since the memos were reset.
thread_local std::uint32_t FLEX_ITEM_STORES = 0;
// A MeasuringScope lives; layouts from other places that stood in meanwhile.
thread_local bool MEASURING = false;
thread_local std::uint64_t MOVED_LAYOUTS = 0;
// Boxes held by the whole flex item layouts kept, and their bound (set with
// the memos' size: a few times the box tree).
thread_local std::size_t FLEX_STORED_BOXES = 0;
thread_local std::size_t FLEX_STORE_BUDGET = 0;

std::size_t subtree_boxes(const LayoutBox& box) {
  std::size_t n = 0;
  std::vector<const LayoutBox*> stack{&box};
  while (!stack.empty()) {
    const LayoutBox* b = stack.back();
    stack.pop_back();
    ++n;
    for (const LayoutBox& c : b->children) stack.push_back(&c);
    if (b->extra_children) {
      for (const LayoutBox& c : *b->extra_children) stack.push_back(&c);
    }
  }
  return n;
}

std::size_t layouts_kept(BoxMemo which) { return which == BoxMemo::FlexItem ? 8 : 1; }

// One memo's entries by box_id, each made at its first store: most boxes are
// never memoised, and an empty entry is a few hundred bytes (a million boxes
// held a gigabyte of empty entries).
template <typename Entry>
struct SparseMemo {
  std::vector<std::unique_ptr<Entry>> at;

  std::size_t size() const { return at.size(); }
  const Entry* find(std::size_t id) const { return id < at.size() ? at[id].get() : nullptr; }
  Entry& slot(std::size_t id) {
    if (!at[id]) at[id] = std::make_unique<Entry>();
    return *at[id];
  }
  void reset(std::size_t n) {
    at.clear();
    at.resize(n);
  }
};

thread_local SparseMemo<GridMeasureEntry> GRID_MEASURE_MEMO;
thread_local SparseMemo<AtomicEntry> ATOMIC_LAYOUT_MEMO;
thread_local SparseMemo<AtomicEntry> FLEX_ITEM_MEMO;
thread_local SparseMemo<AtomicEntry> GRID_ITEM_MEMO;
// Boxes laid out since the last reset, by box_id (first_layout_of).
thread_local std::vector<bool> LAID_OUT;

SparseMemo<AtomicEntry>& box_memo(BoxMemo which) {
  switch (which) {
    case BoxMemo::Atomic:
      return ATOMIC_LAYOUT_MEMO;
    case BoxMemo::FlexItem:
      return FLEX_ITEM_MEMO;
    case BoxMemo::GridItem:
      break;
  }
  return GRID_ITEM_MEMO;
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

// LayoutMemoKey::flags: the thread state holds a fixed containing block.
constexpr std::uint32_t FIXED_CB_FLAG = 16u;

// Whether two keys differ at most in the containing blocks of the thread
// state, which only a layout that read them (AtomicSlot::reads_outer) depends on.
bool same_apart_from_cbs(const LayoutMemoKey& a, const LayoutMemoKey& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.cb_height == b.cb_height &&
         a.font_size == b.font_size && a.force_width == b.force_width && a.force_cross == b.force_cross &&
         a.inline_avail == b.inline_avail && a.extra == b.extra &&
         (a.flags & ~FIXED_CB_FLAG) == (b.flags & ~FIXED_CB_FLAG);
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
  if (layout_state().force_content_width) {
    k.force_width = bits(*layout_state().force_content_width);
    k.flags |= 2u;
  }
  if (layout_state().force_flex_cross) {
    k.force_cross = bits(*layout_state().force_flex_cross);
    k.flags |= 4u;
  }
  if (layout_state().inline_avail) {
    k.inline_avail = bits(*layout_state().inline_avail);
    k.flags |= 8u;
  }
  rect_bits(layout_state().abs_cb, k.abs_cb);
  if (layout_state().fixed_cb) {
    rect_bits(*layout_state().fixed_cb, k.fixed_cb);
    k.flags |= FIXED_CB_FLAG;
  }
  if (layout_state().cb_rtl) k.flags |= 32u;
  if (layout_state().cell_fill_assigned) k.flags |= 64u;
  return k;
}

OneShotState one_shot_state() {
  const LayoutThreadState& s = layout_state();
  return OneShotState{s.force_content_width.peek(), s.force_flex_cross.peek(), s.cell_fill_assigned.peek()};
}

void restore_one_shot_state(const OneShotState& s) {
  layout_state().force_content_width = s.force_width;
  layout_state().force_flex_cross = s.force_cross;
  layout_state().cell_fill_assigned = s.cell_fill;
}

std::optional<float> grid_measure_lookup(const LayoutBox& item, const LayoutMemoKey& key) {
  if (!memoisable(item)) return std::nullopt;
  const GridMeasureEntry* found = GRID_MEASURE_MEMO.find(item.box_id);
  if (found == nullptr) return std::nullopt;
  const GridMeasureEntry& e = *found;
  if (e.whole.valid && e.whole.key == key) {
    restore_one_shot_state(e.whole.after);
    return e.whole.outer;
  }
  const GridMeasureSlot& cut = e.truncated;
  if (!cut.valid || !(cut.key == key) || cut.truncated_depth != nest_depth()) return std::nullopt;
  set_nest_truncated(true);
  restore_one_shot_state(cut.after);
  return cut.outer;
}

void grid_measure_store(const LayoutBox& item, const LayoutMemoKey& key, float outer_height, bool truncated) {
  if (!memoisable(item) || item.box_id >= GRID_MEASURE_MEMO.size()) return;
  GridMeasureEntry& e = GRID_MEASURE_MEMO.slot(item.box_id);
  (truncated ? e.truncated : e.whole) =
      GridMeasureSlot{true, key, one_shot_state(), outer_height, truncated ? nest_depth() : -1};
}

namespace {

const AtomicSlot* find_slot(BoxMemo which, const LayoutBox& box, const LayoutMemoKey& key) {
  const auto& memo = box_memo(which);
  if (!memoisable(box)) return nullptr;
  const AtomicEntry* found = memo.find(box.box_id);
  if (found == nullptr) return nullptr;
  const AtomicEntry& entry = *found;
  auto hit = [](const AtomicSlot& s) {
    if (s.moved) ++MOVED_LAYOUTS;
    restore_one_shot_state(s.after);
    // The layout stands in for one that read an outer containing block: the
    // enclosing layout depends on that block just the same.
    if (s.reads_outer) ++layout_state().outer_cb_reads;
    return &s;
  };
  for (const AtomicSlot& s : entry.whole) {
    if (s.moved && !MEASURING) continue;
    if (s.reads_outer ? s.key == key : same_apart_from_cbs(s.key, key)) return hit(s);
  }
  if (which == BoxMemo::FlexItem && MEASURING) {
    // Only the sizes of a measuring layout are used: one made at another
    // place serves.
    for (const AtomicSlot& s : entry.whole) {
      if (same_apart_from_cbs(s.key, key)) {
        ++MOVED_LAYOUTS;
        return hit(s);
      }
    }
  }
  if (which == BoxMemo::FlexItem && entry.stores >= MAX_PLACED_FLEX_ITEM_LAYOUTS &&
      FLEX_ITEM_STORES >= MAX_FLEX_ITEM_LAYOUTS) {
    for (const AtomicSlot& s : entry.whole) {
      if (!s.moved && same_apart_from_cbs(s.key, key)) {
        FLEX_ITEMS_MOVED = true;
        return hit(s);
      }
    }
  }
  const AtomicSlot& cut = entry.truncated;
  if (!cut.laid || !(cut.key == key) || cut.truncated_depth != nest_depth()) return nullptr;
  if (cut.moved && !MEASURING) return nullptr;
  set_nest_truncated(true);
  return hit(cut);
}

}  // namespace

std::shared_ptr<const LayoutBox> box_layout_lookup_shared(BoxMemo which, const LayoutBox& box,
                                                          const LayoutMemoKey& key) {
  // Only flex item layouts are kept without their content, and those are
  // looked up through box_layout_lookup.
  const AtomicSlot* s = find_slot(which, box, key);
  return s != nullptr && !s->top_only ? s->laid : nullptr;
}

StoredLayout box_layout_lookup(BoxMemo which, const LayoutBox& box, const LayoutMemoKey& key) {
  const AtomicSlot* s = find_slot(which, box, key);
  return s != nullptr ? StoredLayout{s->laid.get(), s->top_only} : StoredLayout{};
}

void put_back_top(LayoutBox& box, const LayoutBox& stored) {
  std::vector<LayoutBox> children = std::move(box.children);
  BoxListHolder extra = std::move(box.extra_children);
  box = stored;
  box.children = std::move(children);
  box.extra_children = std::move(extra);
}

namespace {

// Stores `slot` for `box`, keeping count of the flex item boxes held.
void store_slot(BoxMemo which, const LayoutBox& box, AtomicSlot slot, bool truncated) {
  auto& memo = box_memo(which);
  AtomicEntry& entry = memo.slot(box.box_id);
  auto replace = [&](AtomicSlot& s) {
    if (which == BoxMemo::FlexItem) FLEX_STORED_BOXES = FLEX_STORED_BOXES - s.boxes + slot.boxes;
    s = std::move(slot);
  };
  if (truncated) {
    replace(entry.truncated);
    return;
  }
  ++entry.stores;
  if (which == BoxMemo::FlexItem && FLEX_ITEM_STORES < MAX_FLEX_ITEM_LAYOUTS) ++FLEX_ITEM_STORES;
  for (AtomicSlot& s : entry.whole) {
    // One layout per key apart from the containing blocks: a layout that
    // depends on them is replaced by the one for the newest place (an exact
    // one is not replaced by a measuring one).
    if (same_apart_from_cbs(s.key, slot.key)) {
      if (slot.moved && !s.moved) return;
      replace(s);
      return;
    }
  }
  if (entry.whole.size() < layouts_kept(which)) {
    entry.whole.emplace_back();
    replace(entry.whole.back());
    return;
  }
  replace(entry.whole[entry.next]);
  entry.next = (entry.next + 1) % entry.whole.size();
}

AtomicSlot make_slot(const LayoutMemoKey& key, std::shared_ptr<const LayoutBox> laid, const RunMarks& marks) {
  return AtomicSlot{key, one_shot_state(), std::move(laid), marks.truncated ? nest_depth() : -1, marks.reads_outer,
                    marks.moved};
}

}  // namespace

void box_layout_store_shared(BoxMemo which, const LayoutBox& box, const LayoutMemoKey& key,
                             std::shared_ptr<const LayoutBox> laid, const RunMarks& marks) {
  if (!memoisable(box) || box.box_id >= box_memo(which).size()) return;
  AtomicSlot slot = make_slot(key, std::move(laid), marks);
  if (which == BoxMemo::FlexItem) slot.boxes = subtree_boxes(*slot.laid);
  store_slot(which, box, std::move(slot), marks.truncated);
}

void box_layout_store(BoxMemo which, const LayoutBox& box, const LayoutMemoKey& key, LayoutBox& laid,
                      const RunMarks& marks) {
  if (!memoisable(box) || box.box_id >= box_memo(which).size()) return;
  const std::size_t boxes = which == BoxMemo::FlexItem ? subtree_boxes(laid) : 0;
  if (which != BoxMemo::FlexItem || FLEX_STORED_BOXES + boxes <= FLEX_STORE_BUDGET) {
    AtomicSlot slot = make_slot(key, std::make_shared<const LayoutBox>(laid), marks);
    slot.boxes = boxes;
    store_slot(which, box, std::move(slot), marks.truncated);
    return;
  }
  // Past the bound: the item's own fields, for measuring.
  std::vector<LayoutBox> children = std::move(laid.children);
  BoxListHolder extra = std::move(laid.extra_children);
  AtomicSlot slot = make_slot(key, std::make_shared<const LayoutBox>(laid), marks);
  laid.children = std::move(children);
  laid.extra_children = std::move(extra);
  slot.moved = true;
  slot.top_only = true;
  slot.boxes = 1;
  store_slot(which, box, std::move(slot), marks.truncated);
}

std::uint64_t outer_cb_read_count() { return layout_state().outer_cb_reads; }

MeasuringScope::MeasuringScope() : saved_(std::exchange(MEASURING, true)) {}
MeasuringScope::~MeasuringScope() { MEASURING = saved_; }

bool measuring() { return MEASURING; }

std::uint64_t moved_layout_count() { return MOVED_LAYOUTS; }

void count_moved_layout() { ++MOVED_LAYOUTS; }

void forget_moved_layouts(std::uint64_t count) { MOVED_LAYOUTS = count; }

}  // namespace core_layout::block::detail

namespace core_layout::block {

bool take_flex_items_moved() { return std::exchange(detail::FLEX_ITEMS_MOVED, false); }

}  // namespace core_layout::block

namespace core_layout::block::detail {

LocalFrame::LocalFrame(float x, float y)
    : saved_abs_(layout_state().abs_cb),
      saved_fixed_(layout_state().fixed_cb),
      saved_x_(layout_state().frame_x),
      saved_y_(layout_state().frame_y) {
  LayoutThreadState& st = layout_state();
  auto moved = [&](const Rect& r) { return Rect{r.x - x, r.y - y, r.width, r.height}; };
  st.abs_cb = moved(st.abs_cb);
  st.fixed_cb = moved(st.fixed_cb ? *st.fixed_cb : viewport_rect());
  st.frame_x += x;
  st.frame_y += y;
}

LocalFrame::~LocalFrame() {
  LayoutThreadState& st = layout_state();
  st.abs_cb = saved_abs_;
  st.fixed_cb = saved_fixed_;
  st.frame_x = saved_x_;
  st.frame_y = saved_y_;
}

bool layout_memo_enabled() {
  static const bool v = !core_base::env_value_once("TOLVAR_NO_LAYOUT_MEMO").has_value();
  return v;
}

bool layout_memo_verify() {
  static const bool v = core_base::env_value_once("TOLVAR_VERIFY_LAYOUT_MEMO").has_value();
  return v;
}

namespace {

bool same_rect(const Rect& a, const Rect& b) {
  std::uint32_t x[4], y[4];
  rect_bits(a, x);
  rect_bits(b, y);
  return std::equal(x, x + 4, y);
}

bool same_edges(const Edges& a, const Edges& b) {
  return same_rect(Rect{a.top, a.right, a.bottom, a.left}, Rect{b.top, b.right, b.bottom, b.left});
}

bool same_opt_float(std::optional<float> a, std::optional<float> b) {
  return a.has_value() == b.has_value() && (!a || bits(*a) == bits(*b));
}

bool same_image(const RareField<Image>& a, const RareField<Image>& b) {
  return a.has_value() == b.has_value() &&
         (!a || (a->width == b->width && a->height == b->height && a->pixels == b->pixels));
}

bool same_fields(const LayoutBox& a, const LayoutBox& b) {
  return a.node == b.node && a.style_node == b.style_node && a.inline_cb == b.inline_cb && a.tag == b.tag &&
         a.text == b.text && a.replaced == b.replaced && same_opt_float(a.baseline, b.baseline) &&
         same_rect(a.rect, b.rect) && same_edges(a.padding, b.padding) && same_edges(a.border, b.border) &&
         same_edges(a.margin, b.margin) && a.colspan == b.colspan && a.rowspan == b.rowspan &&
         same_image(a.image, b.image) && same_image(a.bg_image, b.bg_image) &&
         same_image(a.mask_image, b.mask_image) && a.list_number == b.list_number &&
         a.natural_size == b.natural_size && bits(a.font_size) == bits(b.font_size) && a.box_id == b.box_id &&
         a.forced_bfc == b.forced_bfc && a.broken_image == b.broken_image &&
         a.preserve_newlines == b.preserve_newlines && a.fragment == b.fragment && a.no_bg_image == b.no_bg_image &&
         a.space_before == b.space_before && a.pre_wrap == b.pre_wrap && a.box_type == b.box_type &&
         a.children.size() == b.children.size() && a.extra_children.has_value() == b.extra_children.has_value() &&
         (!a.extra_children || a.extra_children->size() == b.extra_children->size());
}

const char* memo_name(BoxMemo which) {
  switch (which) {
    case BoxMemo::Atomic:
      return "atomic";
    case BoxMemo::FlexItem:
      return "flex-item";
    case BoxMemo::GridItem:
      break;
  }
  return "grid-item";
}

thread_local std::uint64_t LAYOUT_MEMO_DIVERGENCES = 0;

void report_divergence(const char* memo, const LayoutBox& box, float stored_height, float fresh_height) {
  if (++LAYOUT_MEMO_DIVERGENCES > 40) return;
  const std::string line = "TOLVAR_VERIFY_LAYOUT_MEMO: divergence memo=" + std::string(memo) +
                           " box_id=" + std::to_string(box.box_id) + " tag=" + box.tag.value_or("-") +
                           " stored_height=" + core_base::float_text(stored_height) +
                           " fresh_height=" + core_base::float_text(fresh_height) + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace

bool same_layout(const LayoutBox& a, const LayoutBox& b) {
  // Walked with an explicit list: the trees may be nested deeper than the stack allows.
  std::vector<std::pair<const LayoutBox*, const LayoutBox*>> pending{{&a, &b}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    if (!same_fields(*x, *y)) return false;
    for (std::size_t i = 0; i < x->children.size(); ++i) pending.emplace_back(&x->children[i], &y->children[i]);
    if (x->extra_children) {
      for (std::size_t i = 0; i < x->extra_children->size(); ++i) {
        pending.emplace_back(&(*x->extra_children)[i], &(*y->extra_children)[i]);
      }
    }
  }
  return true;
}

void report_layout_memo_divergence(BoxMemo which, const LayoutBox& box, const LayoutBox& stored,
                                   const LayoutBox& fresh) {
  report_divergence(memo_name(which), box, stored.rect.height, fresh.rect.height);
}

void report_grid_measure_divergence(const LayoutBox& item, float stored, float fresh) {
  report_divergence("grid-measure", item, stored, fresh);
}

bool first_layout_of(const LayoutBox& box) {
  if (box.box_id == 0 || box.box_id >= LAID_OUT.size()) return true;
  const bool first = !LAID_OUT[box.box_id];
  LAID_OUT[box.box_id] = true;
  return first;
}

void reset_layout_memos(std::size_t box_count) {
  FLEX_ITEM_STORES = 0;
  FLEX_STORED_BOXES = 0;
  FLEX_STORE_BUDGET = 8 * box_count + 16384;
  reset_top_margin_memo(box_count);
  LAID_OUT.assign(box_count + 1, false);
  GRID_MEASURE_MEMO.reset(box_count + 1);
  for (auto* memo : {&ATOMIC_LAYOUT_MEMO, &FLEX_ITEM_MEMO, &GRID_ITEM_MEMO}) memo->reset(box_count + 1);
}

}  // namespace core_layout::block::detail
