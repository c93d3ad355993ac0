// The frame of layout_block: guard and statistics, style and font size, the
// fieldset legend, edges, box sizing, width, min/max, forced width, auto
// margins, direction, heights, replaced content, the dispatch to the layout
// modes, the final height and the placement of set-aside children.
#include <pthread.h>

#include <algorithm>
#include <bit>
#include <unordered_map>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "block_internal.h"
#include "core_layout/work.h"
#include "core_base/env.h"
#include "core_layout/flex.h"
#include "core_layout/grid.h"
#include "core_layout/length.h"
#include "core_layout/multicol.h"
#include "core_layout/positioned.h"
#include "core_layout/table.h"
#include "layout_internal.h"

namespace core_layout::block {


namespace {

thread_local int NEST_DEPTH = 0;
thread_local bool NEST_TRUNCATED = false;
// Set once the guard stopped a runaway layout: layout no longer runs on this thread.
thread_local bool LAYOUT_HALTED = false;

bool switch_set(const char* name) { return core_base::env_value_once(name).has_value(); }

std::string fixed0(float v) {
  if (std::isnan(v)) return "NaN";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", static_cast<double>(v));
  return buf;
}

// Phase 1: the runaway-layout guard. Returns false when layout must stop.
bool guard_step(const LayoutBox& box, float avail_width) {
  std::uint64_t n = ++layout_state().layout_calls;
  if (n % 1000000 == 0) {
    std::string line = "[layout-guard] " + std::to_string(n / 1000000) + "M calls; tag=" +
                       detail::debug_opt_text(box.tag) + " node=" + detail::debug_opt_node(box.node) +
                       " children=" + std::to_string(box.children.size()) + " w=" + fixed0(avail_width) + "\n";
    std::fputs(line.c_str(), stderr);
  }
  if (n == 30000000) {
    std::string line = "[layout-guard] runaway layout: 30M calls at tag=" + detail::debug_opt_text(box.tag) + "\n";
    std::fputs(line.c_str(), stderr);
    LAYOUT_HALTED = true;
    return false;
  }
  return true;
}

void stats_step(const LayoutBox& box) {
  layout_state().layout_stats.calls += 1;
  if (box.box_id != 0) {
    auto& v = layout_state().layout_stats.per_box;
    if (v.size() <= box.box_id) v.resize(static_cast<std::size_t>(box.box_id) + 1, 0);
    v[box.box_id] += 1;
  }
}

// Intrinsic width keywords of "width", "min-width" and "max-width".
enum class Keyword { None, Min, Max, Fit };
Keyword keyword_of(std::string_view v) {
  if (v == "min-content") return Keyword::Min;
  if (v == "max-content") return Keyword::Max;
  if (v == "fit-content") return Keyword::Fit;
  return Keyword::None;
}

// Lazily computed intrinsic widths of the box being laid out.
struct Intrinsics {
  const LayoutBox& box;
  const StyleMap& styles;
  const TextMeasurer& measurer;
  float font_size;
  std::optional<float> min_v, max_v;
  float min() {
    if (!min_v) min_v = min_content_width(box, styles, measurer, font_size);
    return *min_v;
  }
  float max() {
    if (!max_v) max_v = max_content_width(box, styles, measurer, font_size);
    return *max_v;
  }
  float fit(float avail) { return detail::nmax(min(), detail::nmin(avail, max())); }
};

// Phase 5: a fieldset with a legend. Lays out the fieldset without the legend,
// then the legend across the top border.
void layout_fieldset(LayoutBox& box, std::size_t legend_index, const LayoutContext& ctx, const ContainingBlock& cb,
                     float used_font_size) {
  const StyleMap& styles = ctx.styles;
  LayoutBox legend = std::move(box.children[legend_index]);
  box.children.erase(box.children.begin() + static_cast<std::ptrdiff_t>(legend_index));
  layout_block(box, ctx, cb);

  const ComputedStyle* ls = box_style(legend, styles);
  float lfs = resolve_font_size(prop(ls, "font-size"), used_font_size);
  float cw = box.rect.width;
  float extras = std::fmax(0.0f, detail::side_len(ls, "padding", "left", lfs, cw)) +
           std::fmax(0.0f, detail::side_len(ls, "padding", "right", lfs, cw));
  extras += border_width(ls, "left", used_font_size) + border_width(ls, "right", used_font_size);
  float mc = max_content_width(legend, styles, ctx.measurer, used_font_size);
  float lw = detail::nmin(extras + mc + 1.0f, std::fmax(0.0f, cw - 4.0f));
  float lx = box.rect.x;
  float ly = box.rect.y - box.padding.top - box.border.top;
  layout_block(legend, ctx,
               {.x = lx, .y = ly, .avail_width = lw, .height = cb.height, .parent_font_size = used_font_size});

  float shift = std::fmax(0.0f, detail::margin_box_height(legend) - box.border.top);
  if (shift > 0.0f) {
    for (auto& c : box.children) offset_subtree(c, 0.0f, shift);
    box.rect.y += shift;
    box.padding.top += shift;
  }
  box.children.insert(box.children.begin() + static_cast<std::ptrdiff_t>(legend_index), std::move(legend));
}

// The children decide between inline content and block flow (dispatch step 4).
bool lays_out_inline(const LayoutBox& box, const StyleMap& styles) {
  if (box.box_type == BoxType::Anonymous) return true;
  bool any_inflow = false;
  for (const auto& c : box.children) {
    const ComputedStyle* cs = style_for(styles, c.node);
    if (cs != nullptr && detail::is_abs_or_fixed(cs)) continue;
    any_inflow = true;
    if (c.box_type != BoxType::Block) continue;
    if (!styles.empty() && cs != nullptr) {
      std::string_view d = cs->display();
      // A float is block-level whatever its display (an inline-block
      // <input> floated is laid out as a float, not as a word).
      if ((d == "inline-block" || d == "inline-flex") && !detail::is_float_lr(cs)) continue;
    }
    return false;  // a block-level in-flow child
  }
  return any_inflow;
}

// The used margins, paddings and borders of a box (step 7).
struct BoxEdges {
  Edges margin, padding, border;
};
BoxEdges read_edges(const ComputedStyle* model, float used_font_size, float avail_width) {
  auto side = [&](std::string_view base, std::string_view s) {
    return detail::side_len(model, base, s, used_font_size, avail_width);
  };
  BoxEdges e;
  e.margin = Edges{side("margin", "top"), side("margin", "right"), side("margin", "bottom"), side("margin", "left")};
  e.padding = Edges{std::fmax(0.0f, side("padding", "top")), std::fmax(0.0f, side("padding", "right")),
                    std::fmax(0.0f, side("padding", "bottom")), std::fmax(0.0f, side("padding", "left"))};
  // A padding that is not a number counts as 0.
  for (float* p : {&e.padding.top, &e.padding.right, &e.padding.bottom, &e.padding.left}) {
    if (std::isnan(*p)) *p = 0.0f;
  }
  e.border = Edges{border_width(model, "top", used_font_size), border_width(model, "right", used_font_size),
                   border_width(model, "bottom", used_font_size), border_width(model, "left", used_font_size)};
  return e;
}

// The boxes laid out by one outermost layout_block call read their styles
// from one style map that nothing changes during the call, and the cascade
// hands one property table to every element with the same properties: alike
// boxes (the items of a flex container, the cells of a table) resolve their
// edges once per table, font size and available width. Emptied when an
// outermost call starts.
struct EdgesKey {
  const void* table = nullptr;
  std::uint32_t font_size = 0;
  std::uint32_t avail_width = 0;
  friend bool operator==(const EdgesKey&, const EdgesKey&) = default;
};
struct EdgesKeyHash {
  std::size_t operator()(const EdgesKey& k) const {
    const auto t = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(k.table));
    const std::uint64_t v = (t * 0x9E3779B97F4A7C15ull) ^ (static_cast<std::uint64_t>(k.font_size) << 32) ^
                            k.avail_width;
    return static_cast<std::size_t>(v * 0xFF51AFD7ED558CCDull >> 16);
  }
};
thread_local int OUTER_LAYOUT_DEPTH = 0;
thread_local std::unordered_map<EdgesKey, BoxEdges, EdgesKeyHash> EDGES_READ;

void start_reads();

// Marks an outermost layout_block call: the reads it keeps are emptied when it starts.
struct LayoutReadScope {
  LayoutReadScope() {
    if (OUTER_LAYOUT_DEPTH++ == 0) start_reads();
  }
  ~LayoutReadScope() { --OUTER_LAYOUT_DEPTH; }
  LayoutReadScope(const LayoutReadScope&) = delete;
  LayoutReadScope& operator=(const LayoutReadScope&) = delete;
};

BoxEdges used_edges(const ComputedStyle* model, float used_font_size, float avail_width) {
  if (model == nullptr || OUTER_LAYOUT_DEPTH == 0) return read_edges(model, used_font_size, avail_width);
  const EdgesKey key{&model->props.table(), std::bit_cast<std::uint32_t>(used_font_size),
                     std::bit_cast<std::uint32_t>(avail_width)};
  auto it = EDGES_READ.find(key);
  if (it != EDGES_READ.end()) return it->second;
  const BoxEdges e = read_edges(model, used_font_size, avail_width);
  EDGES_READ.emplace(key, e);
  return e;
}

// What the width steps need of the box: its model style and sizes.
struct WidthInput {
  const LayoutBox& box;
  const ComputedStyle* model;
  float used_font_size;
  float avail_width;
  float fill;  // the width that fills the available width
  float hpb;   // horizontal padding and border
  bool border_box;
};

// The content width and whether "width" set it.
struct UsedWidth {
  float width = 0.0f;
  bool explicit_width = false;
};

// Step 9: "width" (intrinsic keywords, fit-content(), lengths), else the
// aspect ratio against "height", else shrink-to-fit or filling.
UsedWidth specified_width(const WidthInput& in, Intrinsics& intr, bool cell_fill) {
  const ComputedStyle* model = in.model;
  UsedWidth u{in.fill, false};
  if (!cell_fill) {
    if (auto wv = prop(model, "width")) {
      Keyword k = keyword_of(*wv);
      if (k == Keyword::Min) {
        u = {intr.min(), true};
      } else if (k == Keyword::Max) {
        u = {intr.max(), true};
      } else if (k == Keyword::Fit) {
        u = {intr.fit(in.fill), true};
      } else if (wv->starts_with("fit-content(")) {
        float l = in.fill;
        if (wv->ends_with(")")) {
          std::string_view inner = detail::trim(wv->substr(12, wv->size() - 13));
          if (auto r = resolve_len(inner, in.used_font_size, in.avail_width)) l = *r;
        }
        u = {intr.fit(l), true};
      } else if (auto r = resolve_len(*wv, in.used_font_size, in.avail_width)) {
        u = {in.border_box ? std::fmax(0.0f, *r - in.hpb) : *r, true};
      }
    }
  }
  if (u.explicit_width) return u;
  std::optional<float> ratio_width;
  if (auto ar = prop(model, "aspect-ratio")) {
    if (auto r = parse_aspect_ratio(*ar)) {
      if (auto hv = prop(model, "height")) {
        if (auto h = parse_len(*hv, in.used_font_size); h && *r > 0.0f && *h > 0.0f) ratio_width = *r * *h;
      }
    }
  }
  if (ratio_width) {
    u.width = *ratio_width;
    return u;
  }
  bool shrink = false;
  if (model != nullptr) {
    std::string_view d = model->display();
    shrink = d == "table" || d == "inline-table" || d == "inline-flex" || d == "inline-grid";
  }
  if (in.box.tag && *in.box.tag == "button") shrink = true;
  u.width = shrink ? intr.fit(in.fill) : in.fill;
  return u;
}

// Step 10: "max-width", then "min-width".
float clamp_width(const WidthInput& in, Intrinsics& intr, float width) {
  for (std::string_view name : {std::string_view{"max-width"}, std::string_view{"min-width"}}) {
    auto v = prop(in.model, name);
    if (!v) continue;
    std::optional<float> lim;
    switch (keyword_of(*v)) {
      case Keyword::Min: lim = intr.min(); break;
      case Keyword::Max: lim = intr.max(); break;
      case Keyword::Fit: lim = intr.fit(in.fill); break;
      case Keyword::None:
        if (auto r = resolve_len(*v, in.used_font_size, in.avail_width)) {
          lim = in.border_box ? std::fmax(0.0f, *r - in.hpb) : *r;
        }
        break;
    }
    if (!lim) continue;
    width = name == "max-width" ? detail::nmin(width, *lim) : detail::nmax(width, *lim);
  }
  return width;
}

// Step 12: auto margins share the free space (the borders are not part of
// the used space); in a right-to-left containing block a box without auto
// margins sits at the right.
void resolve_auto_margins(Edges& margin, const Edges& padding, const ComputedStyle* model, float width,
                          float avail_width) {
  bool left_auto = detail::prop_is(model, "margin-left", "auto");
  bool right_auto = detail::prop_is(model, "margin-right", "auto");
  float free = std::fmax(0.0f, avail_width - (padding.left + width + padding.right));
  if (left_auto && right_auto) {
    margin.left = margin.right = free / 2.0f;
  } else if (left_auto) {
    margin.left = free;
  } else if (right_auto) {
    margin.right = free;
  } else if (free > 0.0f && layout_state().cb_rtl) {
    margin.left = free;
    margin.right = 0.0f;
  }
}

// The used heights of a box: "height", "min-height" and "max-height" (step 15).
struct UsedHeights {
  std::optional<float> definite, min, max;
  float clamp(float h) const {
    if (max) h = detail::nmin(h, *max);
    if (min) h = detail::nmax(h, *min);
    return h;
  }
};
UsedHeights used_heights(const ComputedStyle* model, float used_font_size, std::optional<float> cb_height,
                         bool border_box, float vpb) {
  auto height_of = [&](std::string_view name) -> std::optional<float> {
    if (model == nullptr) return std::nullopt;
    // resolve_height trims the text: the trimmed read serves.
    auto r = resolve_height(prop(model, name), used_font_size, cb_height.value_or(0.0f), cb_height.has_value());
    if (r && border_box) r = std::fmax(0.0f, *r - vpb);
    return r;
  };
  return UsedHeights{height_of("height"), height_of("min-height"), height_of("max-height")};
}

// used_heights by property table and the numbers it resolves against, kept
// for one outermost layout_block call as EDGES_READ is: a run of alike boxes
// (floats with one style attribute) resolves its heights once.
struct HeightsKey {
  const void* table = nullptr;
  std::uint32_t font_size = 0;
  std::uint32_t cb_height = 0;
  std::uint32_t vpb = 0;
  bool has_cb_height = false;
  bool border_box = false;
  friend bool operator==(const HeightsKey&, const HeightsKey&) = default;
};
struct HeightsKeyHash {
  std::size_t operator()(const HeightsKey& k) const {
    const auto t = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(k.table));
    const std::uint64_t v = (t * 0x9E3779B97F4A7C15ull) ^ (static_cast<std::uint64_t>(k.font_size) << 32) ^
                            (static_cast<std::uint64_t>(k.cb_height) * 0xC2B2AE3D27D4EB4Full) ^ k.vpb ^
                            (static_cast<std::uint64_t>(k.has_cb_height) << 62) ^
                            (static_cast<std::uint64_t>(k.border_box) << 63);
    return static_cast<std::size_t>(v * 0xFF51AFD7ED558CCDull >> 16);
  }
};
thread_local std::unordered_map<HeightsKey, UsedHeights, HeightsKeyHash> HEIGHTS_READ;

UsedHeights kept_heights(const ComputedStyle* model, float used_font_size, std::optional<float> cb_height,
                         bool border_box, float vpb) {
  if (model == nullptr || OUTER_LAYOUT_DEPTH == 0) return used_heights(model, used_font_size, cb_height, border_box, vpb);
  const HeightsKey key{&model->props.table(), std::bit_cast<std::uint32_t>(used_font_size),
                       std::bit_cast<std::uint32_t>(cb_height.value_or(0.0f)), std::bit_cast<std::uint32_t>(vpb),
                       cb_height.has_value(), border_box};
  const auto [it, fresh] = HEIGHTS_READ.try_emplace(key);
  if (fresh) it->second = used_heights(model, used_font_size, cb_height, border_box, vpb);
  return it->second;
}

// Step 16: replaced content sized from its natural size.
void size_replaced(LayoutBox& box, const UsedWidth& used, const UsedHeights& heights, float fill) {
  auto [nw, nh] = *box.natural_size;
  float ratio = nw > 0.0f ? nh / nw : 0.0f;
  float w, h;
  if (used.explicit_width) {
    w = used.width;
    h = heights.definite ? *heights.definite : ratio * used.width;
  } else if (heights.definite) {
    w = nh > 0.0f ? nw * *heights.definite / nh : nw;
    h = *heights.definite;
  } else {
    w = detail::nmin(nw, fill);
    h = std::fabs(w - nw) > 0.5f ? ratio * w : nh;
  }
  box.rect.width = w;
  box.rect.height = heights.clamp(h);
}

}  // namespace

bool layout_guard_on() {
  static const bool v = switch_set("TOLVAR_LAYOUT_GUARD");
  return v;
}
bool layout_stats_on() {
  static const bool v = switch_set("TOLVAR_LAYOUT_STATS");
  return v;
}
bool intrinsic_memo_enabled() {
  static const bool v = !switch_set("TOLVAR_NO_INTRINSIC_MEMO");
  return v;
}
bool intrinsic_verify() {
  static const bool v = switch_set("TOLVAR_VERIFY_INTRINSIC");
  return v;
}
bool intrinsic_dump() {
  static const bool v = switch_set("TOLVAR_VERIFY_INTRINSIC_DUMP");
  return v;
}
bool flex_probe_memo_enabled() {
  static const bool v = !switch_set("TOLVAR_NO_FLEX_PROBE_MEMO");
  return v;
}
bool flex_probe_verify() {
  static const bool v = switch_set("TOLVAR_VERIFY_FLEX_PROBE");
  return v;
}

int nest_depth() { return NEST_DEPTH; }
bool nest_truncated() { return NEST_TRUNCATED; }

namespace detail {

void set_nest_truncated(bool v) { NEST_TRUNCATED = v; }

namespace {

// The lowest usable address of this thread's stack and the part of it kept
// free (a quarter of a small stack), read once per thread; {0, 0} when unknown.
struct StackFloor {
  std::uintptr_t low = 0;
  std::size_t reserve = 0;
};

StackFloor stack_floor() {
  thread_local const StackFloor floor = [] {
    StackFloor f;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* addr = nullptr;
      std::size_t size = 0;
      if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
        f.low = reinterpret_cast<std::uintptr_t>(addr);
        f.reserve = std::min(STACK_RESERVE, size / 4);
      }
      pthread_attr_destroy(&attr);
    }
    return f;
  }();
  return floor;
}

}  // namespace

NestGuard::NestGuard() {
  ++NEST_DEPTH;
  ok_ = NEST_DEPTH <= MAX_NEST_DEPTH;
  if (ok_) {
    // Whatever the bound allows, never descend into the last stretch of the stack.
    const StackFloor floor = stack_floor();
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (floor.low != 0 && here > floor.low && here - floor.low < floor.reserve) ok_ = false;
  }
  if (!ok_) NEST_TRUNCATED = true;
}
NestGuard::~NestGuard() { --NEST_DEPTH; }

float side_len(const ComputedStyle* style, std::string_view base, std::string_view side, float font_size,
               float percent_base) {
  if (style == nullptr) return 0.0f;
  if (auto v = side_prop(*style, base, side)) {
    if (auto r = resolve_len(*v, font_size, percent_base)) return *r;
  }
  if (auto v = style->get(base)) {
    if (auto r = resolve_len(*v, font_size, percent_base)) return *r;
  }
  return 0.0f;
}

}  // namespace detail

const ComputedStyle* style_for(const StyleMap& styles, std::optional<std::uint64_t> key) {
  if (!key) return nullptr;
  auto it = styles.find(static_cast<std::size_t>(*key));
  return it == styles.end() ? nullptr : &it->second;
}

const ComputedStyle* box_style(const LayoutBox& box, const StyleMap& styles) {
  if (const ComputedStyle* s = style_for(styles, box.node)) return s;
  return style_for(styles, box.style_node);
}

namespace {

std::optional<std::string_view> read_prop(const ComputedStyle& style, std::string_view name) {
  auto v = style.get(name);
  if (!v) return std::nullopt;
  return detail::trim(*v);
}

// Trimmed property reads of one outermost layout_block call (see EDGES_READ):
// a box reads the same properties at every step and alike boxes share a
// table, so a read is looked up by table and name in a small direct-mapped
// cache before the table's own lookup. An entry matches on the table, the
// name's address and its characters (a name may live in a buffer that is
// reused for another name); names longer than an entry holds are not kept.
struct PropReadEntry {
  std::uint64_t generation = 0;
  const void* table = nullptr;
  const char* name_at = nullptr;
  std::uint8_t name_size = 0;
  bool present = false;
  char name[22] = {};
  std::string_view value;
};
constexpr std::size_t PROP_READ_SLOTS = 1024;
thread_local std::uint64_t PROP_READ_GENERATION = 0;
// Made on a thread's first outermost call and freed when the thread ends; read
// through a plain pointer, as reaching a thread_local with a destructor costs a call.
thread_local PropReadEntry* PROP_READS = nullptr;

}  // namespace

std::optional<std::string_view> prop(const ComputedStyle* style, std::string_view name) {
  if (style == nullptr) return std::nullopt;
  if (OUTER_LAYOUT_DEPTH == 0 || name.size() > sizeof(PropReadEntry::name)) return read_prop(*style, name);
  const void* table = &style->props.table();
  const auto t = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(table));
  const auto n = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(name.data()));
  const std::size_t slot = static_cast<std::size_t>(((t >> 4) * 0x9E3779B97F4A7C15ull ^ n) * 0xFF51AFD7ED558CCDull >> 54) %
                           PROP_READ_SLOTS;
  PropReadEntry& e = PROP_READS[slot];
  if (e.generation == PROP_READ_GENERATION && e.table == table && e.name_at == name.data() &&
      e.name_size == name.size() && std::memcmp(e.name, name.data(), name.size()) == 0) {
    if (!e.present) return std::nullopt;
    return e.value;
  }
  const std::optional<std::string_view> v = read_prop(*style, name);
  e.generation = PROP_READ_GENERATION;
  e.table = table;
  e.name_at = name.data();
  e.name_size = static_cast<std::uint8_t>(name.size());
  std::memcpy(e.name, name.data(), name.size());
  e.present = v.has_value();
  e.value = v.value_or(std::string_view{});
  return v;
}

namespace detail {

std::uint64_t layout_read_generation() { return OUTER_LAYOUT_DEPTH == 0 ? 0 : PROP_READ_GENERATION; }

namespace {

struct FontSizeRead {
  std::uint64_t generation = 0;
  const void* table = nullptr;
  std::uint32_t parent = 0;
  float value = 0.0f;
};
constexpr std::size_t FONT_SIZE_SLOTS = 256;
// Made on a thread's first use and freed when the thread ends.
thread_local FontSizeRead* FONT_SIZE_READS = nullptr;

}  // namespace

float style_font_size(const ComputedStyle* style, float parent) {
  if (style == nullptr || OUTER_LAYOUT_DEPTH == 0) return resolve_font_size(prop(style, "font-size"), parent);
  if (FONT_SIZE_READS == nullptr) make_thread_table<FontSizeRead, FONT_SIZE_SLOTS>(FONT_SIZE_READS);
  const void* table = &style->props.table();
  const auto p = std::bit_cast<std::uint32_t>(parent);
  const auto t = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(table));
  FontSizeRead& e = FONT_SIZE_READS[(((t >> 4) ^ (static_cast<std::uint64_t>(p) << 24)) * 0x9E3779B97F4A7C15ull >> 56) %
                                    FONT_SIZE_SLOTS];
  if (e.generation == PROP_READ_GENERATION && e.table == table && e.parent == p) return e.value;
  const float v = resolve_font_size(prop(style, "font-size"), parent);
  e = FontSizeRead{PROP_READ_GENERATION, table, p, v};
  return v;
}

}  // namespace detail

namespace {

void start_reads() {
  EDGES_READ.clear();
  HEIGHTS_READ.clear();
  if (PROP_READS == nullptr) make_thread_table<PropReadEntry, PROP_READ_SLOTS>(PROP_READS);
  ++PROP_READ_GENERATION;
}

}  // namespace

float clamp_used_width(const ComputedStyle* style, float width, float font_size, float percent_base) {
  if (style == nullptr) return width;
  bool border_box = false;
  if (auto bs = prop(style, "box-sizing")) border_box = core_base::eq_ignore_ascii_case(*bs, "border-box");
  auto hpb = [&] {
    return std::fmax(0.0f, detail::side_len(style, "padding", "left", font_size, percent_base)) +
           std::fmax(0.0f, detail::side_len(style, "padding", "right", font_size, percent_base)) +
           border_width(style, "left", font_size) + border_width(style, "right", font_size);
  };
  auto limit = [&](std::string_view name) -> std::optional<float> {
    auto v = prop(style, name);
    if (!v) return std::nullopt;
    auto r = resolve_len(*v, font_size, percent_base);
    if (!r) return std::nullopt;
    if (border_box) return std::fmax(0.0f, *r - hpb());
    return r;
  };
  if (auto mx = limit("max-width")) width = detail::nmin(width, *mx);
  if (auto mn = limit("min-width")) width = detail::nmax(width, *mn);
  return width;
}

void layout_block_at(LayoutBox& box, const LayoutContext& ctx, const ContainingBlock& cb) {
  layout_state().force_content_width.reset();
  if (box.colspan >= 2 && box.tag && (*box.tag == "td" || *box.tag == "th")) layout_state().cell_fill_assigned = true;
  layout_block(box, ctx, cb);
}


void layout_block(LayoutBox& box, const LayoutContext& ctx, const ContainingBlock& cb) {
  const StyleMap& styles = ctx.styles;
  const TextMeasurer& measurer = ctx.measurer;
  const std::optional<float> cb_height = cb.height;
  const std::vector<FloatEntry>& floats = cb.floats;
  const float x = cb.x, y = cb.y, avail_width = cb.avail_width, parent_font_size = cb.parent_font_size;
  ++layout_state().work.box_layouts;
  LayoutReadScope read_scope;

  // A layout that cannot run still consumes the one-shot cells meant for it.
  auto consume_cells = [] {
    (void)layout_state().cell_fill_assigned.take();
    (void)layout_state().force_content_width.take();
  };

  // 1. Guard.
  if (LAYOUT_HALTED) {
    consume_cells();
    return;
  }
  if (layout_guard_on() && !guard_step(box, avail_width)) {
    consume_cells();
    return;
  }
  // 2. Statistics.
  if (layout_stats_on()) stats_step(box);

  detail::NestGuard nest;
  if (!nest.ok()) {
    // Below the depth bound: leave the subtree unlaid at the box's position.
    consume_cells();
    box.rect = Rect{x, y, 0.0f, 0.0f};
    box.padding = box.border = box.margin = Edges{};
    return;
  }

  // 3. Style. Anonymous boxes take their style from the box they belong to, but
  // only for what that box hands down: its own box model (margins, paddings,
  // borders, sizes) and its font size belong to it, not to the wrapper.
  const ComputedStyle* style = box_style(box, styles);
  const bool anonymous = !box.node.has_value();
  const ComputedStyle* model = anonymous ? nullptr : style;

  // 4. Font size.
  const float used_font_size =
      anonymous ? parent_font_size : detail::style_font_size(style, parent_font_size);

  // 5. Fieldset.
  if (box.tag && *box.tag == "fieldset") {
    for (std::size_t i = 0; i < box.children.size(); ++i) {
      if (box.children[i].tag && *box.children[i].tag == "legend") {
        layout_fieldset(box, i, ctx, cb, used_font_size);
        return;
      }
    }
  }

  // 6. Consume CELL_FILL_ASSIGNED.
  const bool cell_fill = layout_state().cell_fill_assigned.take();

  // 7. Edges. Margins do not apply to table cells.
  auto [margin, padding, border] = used_edges(model, used_font_size, avail_width);
  const bool table_cell = box.tag && (*box.tag == "td" || *box.tag == "th") && model != nullptr &&
                          detail::trim(model->display()) == "table-cell";
  if (table_cell) margin = Edges{};

  // 8. Box sizing.
  bool border_box = false;
  if (auto bs = prop(model, "box-sizing")) border_box = core_base::eq_ignore_ascii_case(*bs, "border-box");
  const float hpb = padding.left + padding.right + border.left + border.right;
  const float vpb = padding.top + padding.bottom + border.top + border.bottom;
  const float fill = std::fmax(0.0f, avail_width - margin.left - margin.right - hpb);

  // Intrinsic widths of the box itself are asked with its parent's font size:
  // they resolve the box's own font-size against it.
  Intrinsics intr{box, styles, measurer, parent_font_size, std::nullopt, std::nullopt};
  const WidthInput width_in{box, model, used_font_size, avail_width, fill, hpb, border_box};

  // 9. Width.
  UsedWidth used = specified_width(width_in, intr, cell_fill);
  // 10. Max and min width.
  used.width = clamp_width(width_in, intr, used.width);
  // 11. Forced width.
  if (const std::optional<float> forced = layout_state().force_content_width.take()) used.width = *forced;
  const float width = used.width;
  const bool explicit_width = used.explicit_width;

  // 12. Auto margins.
  if (!table_cell) resolve_auto_margins(margin, padding, model, width, avail_width);

  // 13. Direction (restored on return).
  const bool saved_rtl = layout_state().cb_rtl;
  if (style != nullptr) layout_state().cb_rtl = detail::prop_is(style, "direction", "rtl");
  struct RtlRestore {
    bool v;
    ~RtlRestore() { layout_state().cb_rtl = v; }
  } rtl_restore{saved_rtl};

  // 14. Edges and horizontal geometry.
  box.margin = margin;
  box.padding = padding;
  box.border = border;
  box.rect.x = x + margin.left + border.left + padding.left;
  box.rect.y = y + margin.top + border.top + padding.top;
  box.rect.width = width;

  // 15. Heights.
  const UsedHeights heights = kept_heights(model, used_font_size, cb_height, border_box, vpb);
  const std::optional<float> definite_height = heights.definite;

  // 16. Replaced content.
  if (box.natural_size) {
    size_replaced(box, used, heights, fill);
    return;
  }

  detail::Frame frame{styles, measurer, model, floats, cb_height, definite_height, used_font_size, explicit_width, border_box};
  // Anonymous boxes still hand their owner's inherited properties to line layout.
  detail::Frame inline_frame{styles, measurer, style, floats, cb_height, definite_height, used_font_size, explicit_width,
                     border_box};

  // 17. Dispatch.
  std::string_view display = model ? model->display() : std::string_view{"block"};
  float content_height = 0.0f;
  std::vector<LayoutBox> set_aside;
  bool done = false;
  if (box.tag && *box.tag == "table") {
    // The table layout sets the height itself: step 18 does not apply.
    table::layout_table(box, styles, measurer, used_font_size);
    return;
  }
  if (!done && (display == "grid" || display == "inline-grid") && !box.children.empty()) {
    positioned::take_out_of_flow_children(set_aside, box, styles);
    content_height = grid::layout_grid(box, styles, measurer, used_font_size, definite_height);
    done = true;
  }
  if (!done && (display == "flex" || display == "inline-flex") && !box.children.empty()) {
    positioned::take_out_of_flow_children(set_aside, box, styles);
    content_height = flex::layout_flex_container(box, styles, measurer, used_font_size, cb_height);
    done = true;
  }
  if (!done) {
    // A box last laid out as inline content holds its built children aside;
    // they come back before the children are looked at again, together with
    // the out-of-flow children that layout set aside and placed after its
    // lines (a second layout of the box lost them).
    if (box.extra_children) {
      std::vector<LayoutBox> placed;
      if (box.box_type != BoxType::Anonymous) placed = detail::take_inset_positioned(box, styles);
      box.children = box.extra_children.take();
      // The line fragments of an out-of-flow box's own text carry its node
      // too; only the placed boxes themselves are block boxes.
      for (LayoutBox& c : placed) {
        if (c.box_type == BoxType::Block) box.children.push_back(std::move(c));
      }
    }
    if (lays_out_inline(box, styles)) {
      if (box.box_type != BoxType::Anonymous) set_aside = detail::take_inset_positioned(box, styles);
      float bottom = detail::layout_inline_content(box, inline_frame);
      content_height = std::fmax(0.0f, bottom - box.rect.y);
    } else {
      bool all_block = multicol::has_columns(model) && !box.children.empty();
      // Lines of text between blocks (their anonymous wrappers) are pieces too.
      for (const auto& c : box.children) {
        all_block = all_block && (c.box_type == BoxType::Block || c.box_type == BoxType::Anonymous);
      }
      if (all_block) {
        // Multiple columns set the height themselves: step 18 does not apply.
        multicol::layout_columns(box, styles, measurer, cb_height, definite_height, used_font_size);
        return;
      }
      content_height = detail::block_flow(box, frame);
    }
  }

  // 18. Final height, then the set-aside children.
  float h = definite_height ? *definite_height : std::fmax(0.0f, content_height);
  box.rect.height = heights.clamp(h);
  if (!set_aside.empty()) detail::place_out_of_flow_children(box, std::move(set_aside), frame);
  // 19. CB_RTL is restored by rtl_restore.
}

}  // namespace core_layout::block
