#pragma once
// Memos of repeated sub-layouts. Grid items are laid out once to measure their
// row heights and once more in place, and an atomic inline box is laid out as a
// copy every time the words of its line are collected (for the line itself, and
// again for every min-content or max-content walk above it). Nested grids and
// nested inline blocks therefore repeated the layout of a subtree a number of
// times exponential in the nesting depth. These memos keep the result of such a
// layout per box_id together with everything that decides it: the position and
// width it was given, the containing-block height, the font size and the
// thread's one-shot and containing-block state. A layout asked again with the
// same key reuses the stored result, so the result is the same as a fresh
// layout; a different key lays out afresh. Both memos are emptied with the
// intrinsic-size memos after every box-tree build.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "block_internal.h"
#include "core_layout/layout_box.h"

namespace core_layout::block::detail {

// The inputs of one sub-layout, as float bit patterns.
struct LayoutMemoKey {
  std::uint32_t x = 0, y = 0, width = 0, cb_height = 0, font_size = 0;
  std::uint32_t force_width = 0, force_cross = 0, inline_avail = 0;
  std::uint32_t abs_cb[4] = {0, 0, 0, 0};
  std::uint32_t fixed_cb[4] = {0, 0, 0, 0};
  std::uint32_t extra = 0;  // one more input of the caller's own
  std::uint32_t flags = 0;  // which optionals are present, RTL, cell fill
  friend bool operator==(const LayoutMemoKey&, const LayoutMemoKey&) = default;
};

// The key of a layout_block call with these arguments made now.
LayoutMemoKey layout_memo_key(float x, float y, float width, std::optional<float> cb_height, float font_size,
                              float extra = 0.0f);

// The thread's one-shot state (forced widths, cell fill) as a layout call
// leaves it: stored with a result and put back when the result stands in for
// the call.
struct OneShotState {
  std::optional<float> force_width;
  std::optional<float> force_cross;
  bool cell_fill = false;
};
OneShotState one_shot_state();
void restore_one_shot_state(const OneShotState& s);

// Grid measuring pass: the outer height of the item laid out with the key.
// A hit puts back the one-shot state the stored layout left.
std::optional<float> grid_measure_lookup(const LayoutBox& item, const LayoutMemoKey& key);
// A measurement cut short by the depth bound (`truncated`) stands in only for
// a call at the same nesting depth, and a hit on it marks the run truncated.
void grid_measure_store(const LayoutBox& item, const LayoutMemoKey& key, float outer_height, bool truncated = false);

// Whole laid-out boxes: the block copy of an atomic inline box, and an item of
// a wrapping flex container (laid out once per pass), and an item of a grid in
// its final place (laid out again by every layout of its container).
enum class BoxMemo : std::uint8_t { Atomic, FlexItem, GridItem };

// A hit puts back the one-shot state the stored layout left, and counts the
// outer containing-block reads the stored layout made. A layout that read none
// (LayoutThreadState::outer_cb_reads) stands in for a call whose key differs
// from its own in those containing blocks only. While measuring (MeasuringScope)
// a flex item's layout made at another place stands in as well, and so does a
// stored layout that took such a stand-in inside it (counted in
// moved_layout_count); outside measuring neither does.
// A stored layout as a lookup finds it. `top_only`: only the box itself was
// kept, not its content (box_layout_store); it serves measuring alone.
struct StoredLayout {
  const LayoutBox* laid = nullptr;
  bool top_only = false;
};
StoredLayout box_layout_lookup(BoxMemo which, const LayoutBox& box, const LayoutMemoKey& key);
// Puts the fields of `stored` (kept without its content) into `box`, which
// keeps its own content.
void put_back_top(LayoutBox& box, const LayoutBox& stored);
// The same for a layout held shared: a hit hands out the stored box itself,
// which no one writes to.
std::shared_ptr<const LayoutBox> box_layout_lookup_shared(BoxMemo which, const LayoutBox& box,
                                                          const LayoutMemoKey& key);
// Runs `f` and reports whether it cut a nest short, whether it read an outer
// containing block and whether it took a layout made at another place.
struct RunMarks {
  bool truncated = false;
  bool reads_outer = false;
  bool moved = false;
};

// A layout cut short by the depth bound (`marks.truncated`) stands in only for
// a call at the same nesting depth, and a hit on it marks the run truncated.
// `marks.reads_outer`: the layout read an outer containing block;
// `marks.moved`: it holds a layout made at another place (measuring only).
// Flex item layouts are kept whole while all those kept hold fewer boxes than
// a few times the box tree; past that only the item itself is kept (its
// sizes, for measuring). Each level of a nest kept a copy of every level
// below it, so the copies grew with the square of the depth; the levels that
// are asked again in place are few (the measuring passes ask for the rest).
// `laid`'s content is moved out and back while its fields are copied.
void box_layout_store(BoxMemo which, const LayoutBox& box, const LayoutMemoKey& key, LayoutBox& laid,
                      const RunMarks& marks);
void box_layout_store_shared(BoxMemo which, const LayoutBox& box, const LayoutMemoKey& key,
                             std::shared_ptr<const LayoutBox> laid, const RunMarks& marks);

// LayoutThreadState::outer_cb_reads.
std::uint64_t outer_cb_read_count();

// Measuring: the layouts made while a MeasuringScope lives serve for their
// sizes only, and the out-of-flow boxes in them may stand where a layout at
// another place put them. A wrapping flex container lays its items out once
// to learn their heights and, when a row came out taller than guessed, a
// second time in place; each level of a nest of such containers placed the
// next level at two places per pass of its own, so an item that holds an
// out-of-flow box placed against an outer containing block (which depends on
// the place) was asked for at a number of places that doubled per level. In
// the measuring pass an item's layout from any place serves (its sizes do not
// depend on the place); a measuring pass that ends up the final one is laid
// out again in place, so every layout kept in the document is exact.
class MeasuringScope {
 public:
  MeasuringScope();
  ~MeasuringScope();
  MeasuringScope(const MeasuringScope&) = delete;
  MeasuringScope& operator=(const MeasuringScope&) = delete;

 private:
  bool saved_;
};
// Whether a MeasuringScope lives on this thread.
bool measuring();
// Layouts made at another place that stood in while measuring, on this thread.
std::uint64_t moved_layout_count();
// Counts one more: a layout kept from a measuring pass stood in.
void count_moved_layout();
// Puts the count back to `count`: the layouts made since are replaced by
// exact ones, so nothing laid out from here on holds them.
void forget_moved_layouts(std::uint64_t count);

// Lays out in a frame of its own whose origin is at (x, y) of the enclosing
// frame, for as long as it lives: the containing blocks of the thread state
// are moved into the new frame (the fixed one taken from the viewport when
// none is set), and LayoutThreadState::frame_origin moves by (x, y). A box
// laid out at (0, 0) in such a frame and then moved by (x, y) gets the same
// layout wherever it is placed, so the layout can be kept and moved to every
// other place it is asked for.
class LocalFrame {
 public:
  LocalFrame(float x, float y);
  ~LocalFrame();
  LocalFrame(const LocalFrame&) = delete;
  LocalFrame& operator=(const LocalFrame&) = delete;

 private:
  Rect saved_abs_;
  std::optional<Rect> saved_fixed_;
  float saved_x_, saved_y_;
};

template <typename F>
RunMarks run_marked(F&& f) {
  const std::uint64_t reads = outer_cb_read_count();
  const std::uint64_t moved = moved_layout_count();
  RunMarks m;
  m.truncated = runs_truncated(std::forward<F>(f));
  m.reads_outer = outer_cb_read_count() != reads;
  m.moved = moved_layout_count() != moved;
  return m;
}

// Whether the box memos are used (not TOLVAR_NO_LAYOUT_MEMO) and whether each
// hit is checked against a fresh layout (TOLVAR_VERIFY_LAYOUT_MEMO).
bool layout_memo_enabled();
bool layout_memo_verify();

// Whether two laid-out trees are the same box for box (every field compared,
// floats by bit pattern, images by their shared pixels).
bool same_layout(const LayoutBox& a, const LayoutBox& b);

// Writes one "TOLVAR_VERIFY_LAYOUT_MEMO: divergence ..." line (the first 40 of a thread).
void report_layout_memo_divergence(BoxMemo which, const LayoutBox& box, const LayoutBox& stored,
                                   const LayoutBox& fresh);

// Writes one "TOLVAR_VERIFY_LAYOUT_MEMO: divergence memo=grid-measure ..." line.
void report_grid_measure_divergence(const LayoutBox& item, float stored, float fresh);

// Lays `box` out in place with `lay_out(box)`, or puts back an identical
// earlier layout stored in `which` under `key`, and stores a new one. Under
// the verification switch a hit is laid out afresh as well, compared box for
// box and the fresh layout is used.
template <typename F>
void layout_through_memo(BoxMemo which, LayoutBox& box, const LayoutMemoKey& key, F&& lay_out) {
  if (!layout_memo_enabled()) {
    lay_out(box);
    return;
  }
  const OneShotState before = one_shot_state();
  if (const StoredLayout found = box_layout_lookup(which, box, key); found.laid != nullptr) {
    const LayoutBox* stored = found.laid;
    if (found.top_only) {
      // Measuring: the sizes are what is read of it.
      put_back_top(box, *stored);
      return;
    }
    if (!layout_memo_verify()) {
      // A nested container laid out again usually still holds this very
      // layout: comparing costs no allocation, copying a subtree does.
      if (!same_layout(box, *stored)) box = *stored;
      return;
    }
    restore_one_shot_state(before);
    LayoutBox fresh = box;
    const RunMarks marks = run_marked([&] { lay_out(fresh); });
    if (!marks.truncated && !same_layout(*stored, fresh)) report_layout_memo_divergence(which, box, *stored, fresh);
    box = std::move(fresh);
    return;
  }
  const RunMarks marks = run_marked([&] { lay_out(box); });
  box_layout_store(which, box, key, box, marks);
}

// layout_through_memo for a box laid out from `source` (never written to):
// a hit shares the stored layout without copying anything; a miss copies
// `source` (through `make_copy`, which returns the copy) and lays the copy out.
template <typename MakeCopy, typename F>
std::shared_ptr<const LayoutBox> shared_layout_through_memo(BoxMemo which, const LayoutBox& source,
                                                            const LayoutMemoKey& key, MakeCopy&& make_copy,
                                                            F&& lay_out) {
  RunMarks marks;
  auto lay_out_copy = [&] {
    auto laid = std::make_shared<LayoutBox>(make_copy());
    marks = run_marked([&] { lay_out(*laid); });
    return laid;
  };
  if (!layout_memo_enabled()) return lay_out_copy();
  const OneShotState before = one_shot_state();
  if (auto stored = box_layout_lookup_shared(which, source, key)) {
    if (!layout_memo_verify()) return stored;
    restore_one_shot_state(before);
    auto fresh = lay_out_copy();
    if (!marks.truncated && !same_layout(*stored, *fresh)) {
      report_layout_memo_divergence(which, source, *stored, *fresh);
    }
    return fresh;
  }
  auto laid = lay_out_copy();
  box_layout_store_shared(which, source, key, laid, marks);
  return laid;
}

// Whether `box` is laid out here for the first time since the memos were last
// reset (the box is marked laid out). A box without an id always counts as new.
// A container laid out for the first time has no earlier layouts of its items
// to reuse: they are compared with its own earlier pass instead of being stored.
bool first_layout_of(const LayoutBox& box);

// Empties the memo of collapsed top margins and sizes it for `box_count` boxes.
void reset_top_margin_memo(std::size_t box_count);

// Sizes every memo to `box_count` + 1 empty entries.
void reset_layout_memos(std::size_t box_count);

}  // namespace core_layout::block::detail
