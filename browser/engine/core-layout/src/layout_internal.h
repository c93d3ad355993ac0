#pragma once
// The per-thread state of the layout passes, private to this library.
//
// Layout runs on the rendering thread and hands a few values from one step to
// the next without threading them through every call: the viewport and root
// font size that length resolution reads, one-shot sizes a parent gives the
// next child layout, the float lists of the formatting context being laid out,
// containing blocks, the intrinsic-size memos and the work counters. They live
// in one record per thread, reached through layout_state(); nothing outside
// this library sees them. Tests and tools start from a fresh record with
// reset_layout_state().
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core_css/stylesheet.h"
#include "core_layout/block.h"
#include "core_layout/grid.h"
#include "core_layout/length.h"
#include "core_layout/svg.h"
#include "core_layout/work.h"

namespace core_layout {

// Child node index -> parent node index, read like a map (find() gives end()
// for a node without an entry) but held in a table indexed by node: a page of
// a million elements would otherwise allocate a million map nodes per layout.
class DomParents {
 public:
  using value_type = std::pair<std::size_t, std::size_t>;
  using const_iterator = const value_type*;

  DomParents() = default;
  DomParents(std::initializer_list<value_type> entries) {
    for (const value_type& e : entries) set(e.first, e.second);
  }

  void clear() {
    slots_.clear();
    count_ = 0;
  }
  void reserve(std::size_t nodes) { slots_.reserve(nodes); }
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  void set(std::size_t child, std::size_t parent) {
    if (child >= slots_.size()) slots_.resize(child + 1, value_type{NONE, NONE});
    if (slots_[child].first == NONE) ++count_;
    slots_[child] = {child, parent};
  }
  const_iterator find(std::size_t child) const {
    return child < slots_.size() && slots_[child].first != NONE ? &slots_[child] : end();
  }
  const_iterator end() const { return nullptr; }

 private:
  static constexpr std::size_t NONE = SIZE_MAX;
  std::vector<value_type> slots_;
  std::size_t count_ = 0;
};

// A value one step hands to the next layout call, which takes it (reads and
// clears it) so that it never leaks into a later call.
template <class T>
class OneShot {
 public:
  OneShot& operator=(T v) {
    value_ = std::move(v);
    return *this;
  }
  OneShot& operator=(std::optional<T> v) {
    value_ = std::move(v);
    return *this;
  }
  // The value, cleared.
  std::optional<T> take() { return std::exchange(value_, std::nullopt); }
  // The value, left in place (memo keys describe the pending call).
  const std::optional<T>& peek() const { return value_; }
  void reset() { value_.reset(); }
  bool has_value() const { return value_.has_value(); }
  explicit operator bool() const { return value_.has_value(); }
  const T& operator*() const { return *value_; }

 private:
  std::optional<T> value_;
};

// A one-shot yes/no mark.
class OneShotFlag {
 public:
  OneShotFlag& operator=(bool v) {
    set_ = v;
    return *this;
  }
  bool take() { return std::exchange(set_, false); }
  bool peek() const { return set_; }
  explicit operator bool() const { return set_; }

 private:
  bool set_ = false;
};

struct LayoutThreadState {
  // ---- length resolution (set by the layout driver) ----
  // Viewport size for vw, vh, vmin and vmax; (800, 600) until set.
  Viewport viewport;
  // Root element font size for rem; 16 until set.
  float root_font_size = 16.0f;
  // The bases of the expression eval_calc is evaluating; written at the start
  // of every evaluation and left in place afterwards.
  CalcCtx calc_ctx;
  // Nesting of calc() evaluation (bounded).
  int calc_depth = 0;

  // Child node index -> parent node index of every node reachable from the
  // document node, rebuilt before every document layout.
  DomParents dom_parents;
  // Whether that document is in quirks mode (set with dom_parents).
  bool quirks = false;

  // Work counters (see work.h).
  LayoutWork work;
  // Out-of-flow boxes that took their containing block from the thread state
  // (the initial, fixed or an inline containing block) rather than from a
  // positioned ancestor's own box. Such a containing block lies where it lies
  // whatever the place of the box being laid out, so a layout during which
  // this count moved cannot be moved to another place (layout_memo.h).
  std::uint64_t outer_cb_reads = 0;

  // ---- one-shot values for the next layout call ----
  // The next layout_block call ignores the box's own "width" (a spanning table cell).
  OneShotFlag cell_fill_assigned;
  // A content width the next layout_block call must use.
  OneShot<float> force_content_width;
  // The cross size a row flex container was given as an item of its own flex
  // container; taken by every layout_flex call.
  OneShot<float> force_flex_cross;

  // ---- block layout ----
  // Whether the containing block of the box being laid out is right-to-left.
  bool cb_rtl = false;
  // layout_block calls on this thread while the guard switch is on.
  std::uint64_t layout_calls = 0;
  block::LayoutStats layout_stats;
  // Floats of the formatting context being laid out (read for clearance only).
  std::vector<block::FloatEntry> bfc_floats;
  // Floats published upward to the enclosing block-flow pass.
  std::vector<block::FloatEntry> escaped_floats;
  // Content width of the block whose inline content is being collected.
  std::optional<float> inline_avail;
  // Containing blocks of positioned boxes, in the frame being laid out.
  Rect abs_cb;
  std::optional<Rect> fixed_cb;
  // Where the origin of the frame being laid out lies in the document
  // (block::detail::LocalFrame); (0, 0) outside every local frame.
  float frame_x = 0.0f, frame_y = 0.0f;
  // Inline containing blocks by node, in the document's frame.
  std::unordered_map<std::uint64_t, Rect> inline_cb_rects;

  // ---- intrinsic-size memos, indexed by box_id (reset by reset_intrinsic_memos) ----
  std::vector<block::IntrinsicMemoEntry> intrinsic_memo;
  std::vector<block::IntrinsicMemoEntry> intrinsic_truncated_memo;
  // The same for min-content widths.
  std::vector<block::IntrinsicMemoEntry> intrinsic_min_memo;
  std::vector<block::IntrinsicMemoEntry> intrinsic_min_truncated_memo;
  std::vector<block::FlexProbeMemoEntry> flex_probe_memo;
  bool intrinsic_bypass = false;
  std::uint64_t intrinsic_divergences = 0;
  std::unordered_map<std::uint32_t, block::IntrinsicSig> intrinsic_sigs;

  // ---- grid ----
  // Column widths a subgrid takes from its parent grid for the next grid layout.
  std::optional<grid::SubgridCols> subgrid_cols;

  // ---- SVG ----
  // Rules of the style elements of the document whose SVG is being rendered on
  // this thread, and the text they were parsed from (an unchanged text is not
  // parsed again).
  std::vector<core_css::Rule> svg_sheet;
  std::string svg_sheet_text;
  // Custom properties in effect for var() in SVG styles; null: var() is left as written.
  std::shared_ptr<const core_css::cascade::VarSet> svg_vars;
};

// Whether resolve_face writes a line per resolution (TOLVAR_FONT_DEBUG): its
// callers then resolve every time instead of keeping results.
bool font_debug_on();

// The record is created on a thread's first use; the pointer cell is plain
// data, so reaching the record costs a load and a test, with no TLS wrapper call.
LayoutThreadState& layout_state_first_use();
inline thread_local LayoutThreadState* LAYOUT_STATE = nullptr;
inline LayoutThreadState& layout_state() {
  LayoutThreadState* s = LAYOUT_STATE;
  return s ? *s : layout_state_first_use();
}

// The viewport as a rectangle at (0, 0): the fixed containing block when no
// box sets one.
inline Rect viewport_rect() {
  return Rect{0.0f, 0.0f, layout_state().viewport.width, layout_state().viewport.height};
}

// Makes the calling thread's table of N entries for the plain pointer `cell`
// (a thread_local read without a TLS wrapper call) and returns it. The table is
// owned by a thread_local, so it is freed, and `cell` emptied, when the thread
// ends. One table per entry type: each cell has a type of its own.
template <typename T, std::size_t N>
T* make_thread_table(T*& cell) {
  struct Owner {
    std::unique_ptr<T[]> entries;
    T** cell;
    ~Owner() { *cell = nullptr; }
  };
  thread_local Owner owner{std::unique_ptr<T[]>(new T[N]), &cell};
  cell = owner.entries.get();
  return cell;
}

}  // namespace core_layout
