#pragma once
// Helpers shared by the block, float, inline, line and intrinsic-size sources.
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/debug_text.h"
#include "core_base/text.h"
#include "core_layout/block.h"
#include "core_layout/length.h"
#include "layout_internal.h"

namespace core_layout::block::detail {

inline constexpr float INF = std::numeric_limits<float>::infinity();

inline std::string_view trim(std::string_view s) { return core_base::trim_white_space(s); }

// Minimum and maximum that return the other operand when one is not a number.
inline float nmin(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a < b ? a : b;
}
inline float nmax(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a > b ? a : b;
}

// Debug forms of an optional tag and node for diagnostic lines: Some("div"),
// Some(7) or None.
inline std::string debug_opt_text(const std::optional<std::string>& s) {
  return s ? "Some(" + core_base::debug_quoted(*s) + ")" : std::string("None");
}
inline std::string debug_opt_node(const std::optional<std::uint64_t>& n) {
  return n ? "Some(" + std::to_string(*n) + ")" : std::string("None");
}

// Words separated by runs of ASCII white space.
inline std::vector<std::string_view> split_ws(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && core_base::is_ascii_whitespace(static_cast<unsigned char>(s[i]))) ++i;
    std::size_t j = i;
    while (j < s.size() && !core_base::is_ascii_whitespace(static_cast<unsigned char>(s[j]))) ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// The property value exactly as stored (untrimmed), or none.
inline std::optional<std::string_view> raw(const ComputedStyle* style, std::string_view name) {
  if (style == nullptr) return std::nullopt;
  return style->get(name);
}
// The trimmed value equals `want`.
inline bool prop_is(const ComputedStyle* style, std::string_view name, std::string_view want) {
  auto v = prop(style, name);
  return v && *v == want;
}
inline bool is_abs_or_fixed(const ComputedStyle* style) {
  auto v = prop(style, "position");
  return v && (*v == "absolute" || *v == "fixed");
}
inline bool is_float_lr(const ComputedStyle* style) {
  auto v = prop(style, "float");
  return v && (*v == "left" || *v == "right");
}
// "display" as stored (untrimmed), "inline" when absent.
inline std::string_view display_of(const ComputedStyle* style) {
  return style ? style->display() : std::string_view{"inline"};
}

// The number of the outermost layout_block call running on this thread, 0
// outside any. The style map cannot change during such a call, so what is
// read from a property table stays valid while this number stays the same.
std::uint64_t layout_read_generation();

// The font size of a box with `style` whose parent's font size is `parent`
// (resolve_font_size of its "font-size"); kept by property table and parent
// size within one outermost layout_block call.
float style_font_size(const ComputedStyle* style, float parent);

// The used edges of one side as the block frame resolves them: the longhand,
// else the shorthand as one length, else 0.
float side_len(const ComputedStyle* style, std::string_view base, std::string_view side, float font_size,
               float percent_base);

// Margin-box height and width of a laid-out box.
inline float margin_box_height(const LayoutBox& b) {
  return b.margin.top + b.border.top + b.padding.top + b.rect.height + b.padding.bottom + b.border.bottom +
         b.margin.bottom;
}
inline float margin_box_width(const LayoutBox& b) {
  return b.margin.left + b.border.left + b.padding.left + b.rect.width + b.padding.right + b.border.right +
         b.margin.right;
}
inline float margin_box_top(const LayoutBox& b) {
  return b.rect.y - b.padding.top - b.border.top - b.margin.top;
}

// Counts one level of nesting for the depth bound (see MAX_NEST_DEPTH).
class NestGuard {
 public:
  NestGuard();
  ~NestGuard();
  NestGuard(const NestGuard&) = delete;
  NestGuard& operator=(const NestGuard&) = delete;
  // False when this level lies below the bound: the caller must not descend.
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// Runs `f` with the truncation flag cleared and returns whether the bound was
// hit inside; the flag is then set again if it was set before or got set.
template <typename F>
bool runs_truncated(F&& f);

void set_nest_truncated(bool v);

template <typename F>
bool runs_truncated(F&& f) {
  bool before = nest_truncated();
  set_nest_truncated(false);
  f();
  bool hit = nest_truncated();
  set_nest_truncated(before || hit);
  return hit;
}

// ---- the modes of layout_block ----

// What the frame of layout_block hands to the mode that lays out the children.
struct Frame {
  const StyleMap& styles;
  const TextMeasurer& measurer;
  const ComputedStyle* style;  // the box's style (none for anonymous boxes)
  const std::vector<FloatEntry>& floats;
  std::optional<float> cb_height;
  std::optional<float> definite_height;  // the box's own definite content height
  float used_font_size;
  bool explicit_width;
  bool border_box;

  LayoutContext ctx() const { return {styles, measurer}; }
  // The containing block this box gives a child laid out at (x, y), `avail`
  // wide, flowing around `child_floats`.
  ContainingBlock child_block(float x, float y, float avail,
                              const std::vector<FloatEntry>& child_floats = NO_FLOATS) const {
    return {.x = x, .y = y, .avail_width = avail, .height = definite_height, .floats = child_floats,
            .parent_font_size = used_font_size};
  }
};

// Block flow of the children (after the frame wrote the edges and x, y, width).
// Returns the content height before min/max clamping.
float block_flow(LayoutBox& box, const Frame& f);

// Line layout of inline content. Returns the content bottom (page y).
float layout_inline_content(LayoutBox& box, const Frame& f);

// ---- floats ----

// Left and right intrusion at page y `v` of the entries of `a` and then `b`.
struct Intrusion {
  float left = 0.0f;
  float right = 0.0f;
};
Intrusion intrusion_at(const std::vector<FloatEntry>& a, const std::vector<FloatEntry>* b, float v);
// The same for a box at X, W wide, measured from the floats' edges where they
// have them (a float takes the room up to its content-facing edge, wherever the
// box starts); floats without an edge add their widths.
Intrusion intrusion_at(const std::vector<FloatEntry>& a, const std::vector<FloatEntry>* b, float v, float X, float W);

// The float bookkeeping of one block-flow pass.
// The floats a placement searches (the frame's list and the pass's own), kept
// sorted by top and by bottom so that the search for room below earlier floats
// sweeps them once instead of rescanning every float per candidate position.
// Brought up to date lazily: the pass's list only grows by appending.
// An entry of the index with its place in the list order (the frame's list,
// then the pass's own), in which the intrusion sums are taken.
struct IndexedFloat : FloatEntry {
  std::size_t order = 0;
};
// Where the last search for room below resumes: from page y `from`, every
// float bottom below `to` left too little room for a margin box `outer` wide
// or wider in a container `width` wide. Floats added since with a width of
// zero or more and a bottom at or below `to` only narrow the room there, so
// the next search from `from` for a box as wide starts at `to`.
struct RoomResume {
  float from = 0.0f;
  float to = 0.0f;
  float outer = 0.0f;
  float width = 0.0f;
  std::size_t local_checked = 0;  // floats of the pass's list checked to keep it valid
  bool valid = false;
};
// The last intrusion taken at one position, kept so that the next query
// there adds only the floats placed since. The sums are the raw ones, before
// the clamp at zero, over the frame's list and the first `local_count`
// floats of the pass's own list (a float appended later comes after all of
// them in the summing order, so adding it to the kept sums gives the very
// sums a fresh scan gives). Edges take the largest, in any order.
struct IntrusionMemo {
  float at = 0.0f;
  float x = 0.0f, width = 0.0f;  // the container, for the edge form
  Intrusion sums, edges;
  std::size_t local_count = 0;
  bool valid = false;
};
struct FloatIndex {
  const FloatEntry* args_data = nullptr;
  std::size_t args_size = 0;
  std::size_t local_synced = 0;
  std::vector<IndexedFloat> by_top;
  std::vector<IndexedFloat> by_bottom;
  RoomResume resume;
  std::vector<const IndexedFloat*> active;  // scratch of intrusion_in_pass
  // Of intrusion_in_pass: placing a float asks at its position and, when it
  // does not fit there, at the bottom where it goes, so two are kept.
  std::array<IntrusionMemo, 2> last_sums;
  std::size_t last_sum_next = 0;            // the entry the next new position takes
  IntrusionMemo last_edge;                  // of the edge form
};

// What sizing a float reads of its style alone: its font size, its "width"
// (less its paddings and borders when border-box) and the margins, borders
// and paddings beside it.
struct FloatSizes {
  float font_size = 0.0f;
  std::optional<float> width;
  float extra = 0.0f;
};
// The sizes of the last float's property table, font size and container
// width: a run of alike floats shares one table.
struct FloatSizesMemo {
  const void* table = nullptr;
  std::uint32_t parent_font_size = 0;
  std::uint32_t container_width = 0;
  FloatSizes sizes;
};

struct FloatPass {
  std::vector<FloatEntry> local;  // local_floats
  FloatSizesMemo sizes;
  FloatIndex index;
  std::vector<FloatEntry> saved_bfc;  // a formatting-context root's outer list
  std::size_t bfc_size = 0;           // layout_state().bfc_floats's length at the pass's start
  std::size_t escape_start = 0;
  std::size_t seen = 0;
  float max_float_bottom = 0.0f;
  bool is_bfc = false;
};
// intrusion_at(args, &p.local, v), the same sums in the same order, from the
// floats there at `v` found through the pass's index (not a scan of every float).
Intrusion intrusion_in_pass(const std::vector<FloatEntry>& args, FloatPass& p, float v);
// Pass set-up: keeps BFC_FLOATS, empties it for a formatting-context root,
// remembers where ESCAPED_FLOATS stands.
void float_pass_begin(FloatPass& p, bool is_bfc, float rect_y);
// After a static child: collects the floats its subtree published.
void float_collect_escaped(FloatPass& p);
// Clearance of a child: the cursor below the cleared floats (local, then BFC_FLOATS).
float float_clearance(const FloatPass& p, const ComputedStyle* child_style, float cursor);
// Places a floated child at the cursor and records it.
// The room a float finds below earlier floats (see floats.cpp).
std::optional<std::pair<float, Intrusion>> room_below(const std::vector<FloatEntry>& args, FloatPass& p, float y,
                                                      float W, float outer);
void place_float(LayoutBox& child, const ComputedStyle* child_style, const Frame& f, const LayoutBox& container,
                 FloatPass& p, float cursor);
// Pass close: restores BFC_FLOATS; a formatting-context root cuts ESCAPED_FLOATS back.
void float_pass_end(FloatPass& p);

// ---- hooks for the layout modes of later modules ----

// Takes the positioned children with an inset out of an inline-content box.
std::vector<LayoutBox> take_inset_positioned(LayoutBox& box, const StyleMap& styles);
// Places set-aside children once the container's height is final and appends them.
void place_out_of_flow_children(LayoutBox& box, std::vector<LayoutBox> children, const Frame& f);

}  // namespace core_layout::block::detail
