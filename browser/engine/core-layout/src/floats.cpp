// Floats and clearance inside block flow: the float lists of a pass, float
// placement with the search for room below earlier floats, and clearance.
#include <algorithm>
#include <bit>
#include <cmath>

#include "block_internal.h"
#include "core_base/env.h"
#include "core_layout/length.h"
#include "core_layout/work.h"
#include "layout_internal.h"

namespace core_layout::block::detail {

Intrusion intrusion_at(const std::vector<FloatEntry>& a, const std::vector<FloatEntry>* b, float v) {
  Intrusion in;
  auto scan = [&](const std::vector<FloatEntry>& list) {
    layout_state().work.float_entries += list.size();
    for (const auto& e : list) {
      if (e.top <= v && v < e.bottom) {
        if (e.right) {
          in.right += e.width;
        } else {
          in.left += e.width;
        }
      }
    }
  };
  scan(a);
  if (b != nullptr) scan(*b);
  // A float with a negative margin box gives back at most the room the
  // others on its side took.
  in.left = std::fmax(0.0f, in.left);
  in.right = std::fmax(0.0f, in.right);
  return in;
}

Intrusion intrusion_at(const std::vector<FloatEntry>& a, const std::vector<FloatEntry>* b, float v, float X, float W) {
  Intrusion sums;
  Intrusion edges;
  auto scan = [&](const std::vector<FloatEntry>& list) {
    layout_state().work.float_entries += list.size();
    for (const auto& e : list) {
      if (!(e.top <= v && v < e.bottom)) continue;
      if (!e.has_edge) {
        (e.right ? sums.right : sums.left) += e.width;
      } else if (e.right) {
        edges.right = nmax(edges.right, X + W - e.edge);
      } else {
        edges.left = nmax(edges.left, e.edge - X);
      }
    }
  };
  scan(a);
  if (b != nullptr) scan(*b);
  return Intrusion{std::fmax(0.0f, std::fmax(sums.left, edges.left)),
                   std::fmax(0.0f, std::fmax(sums.right, edges.right))};
}

void float_pass_begin(FloatPass& p, bool is_bfc, float rect_y) {
  // A formatting-context root sets the list aside whole; any other pass only
  // appends to it (inner passes give back what they took), so it keeps the
  // length to cut back to.
  p.is_bfc = is_bfc;
  p.bfc_size = layout_state().bfc_floats.size();
  if (is_bfc) {
    p.saved_bfc = std::move(layout_state().bfc_floats);
    layout_state().bfc_floats.clear();
  }
  p.escape_start = layout_state().escaped_floats.size();
  p.seen = p.escape_start;
  p.max_float_bottom = rect_y;
}

void float_collect_escaped(FloatPass& p) {
  // A nested formatting-context root may have cut the list below our mark.
  if (p.seen > layout_state().escaped_floats.size()) p.seen = layout_state().escaped_floats.size();
  for (std::size_t i = p.seen; i < layout_state().escaped_floats.size(); ++i) {
    p.local.push_back(layout_state().escaped_floats[i]);
    p.max_float_bottom = nmax(p.max_float_bottom, layout_state().escaped_floats[i].bottom);
  }
  p.seen = layout_state().escaped_floats.size();
}

float float_clearance(const FloatPass& p, const ComputedStyle* child_style, float cursor) {
  auto clear = prop(child_style, "clear");
  if (!clear) return cursor;
  bool left = *clear == "left" || *clear == "both";
  bool right = *clear == "right" || *clear == "both";
  if (!left && !right) return cursor;
  auto apply = [&](const std::vector<FloatEntry>& list) {
    for (const auto& e : list) {
      if (((e.right && right) || (!e.right && left)) && e.bottom > cursor) cursor = e.bottom;
    }
  };
  apply(p.local);
  apply(layout_state().bfc_floats);
  return cursor;
}

namespace {

void insert_sorted(FloatIndex& index, const FloatEntry& e, std::size_t order) {
  IndexedFloat entry;
  static_cast<FloatEntry&>(entry) = e;
  entry.order = order;
  // A NaN top is never at or above a position, and a NaN bottom never below
  // one nor a candidate: such edges stay out of the sorted lists.
  if (!std::isnan(e.top)) {
    auto by_top = std::upper_bound(index.by_top.begin(), index.by_top.end(), entry,
                                   [](const IndexedFloat& a, const IndexedFloat& b) { return a.top < b.top; });
    index.by_top.insert(by_top, entry);
  }
  if (std::isnan(e.bottom)) return;
  auto by_bottom =
      std::upper_bound(index.by_bottom.begin(), index.by_bottom.end(), entry,
                       [](const IndexedFloat& a, const IndexedFloat& b) { return a.bottom < b.bottom; });
  index.by_bottom.insert(by_bottom, entry);
}

// Brings the index up to the frame's list `args` and the pass's own list.
void sync_index(FloatIndex& index, const std::vector<FloatEntry>& args, const std::vector<FloatEntry>& local) {
  if (index.args_data != args.data() || index.args_size != args.size() || index.local_synced > local.size()) {
    index = FloatIndex{args.data(), args.size(), 0, {}, {}, {}, {}, {}, 0, {}};
    for (std::size_t i = 0; i < args.size(); ++i) insert_sorted(index, args[i], i);
  }
  for (std::size_t i = index.local_synced; i < local.size(); ++i) insert_sorted(index, local[i], args.size() + i);
  index.local_synced = local.size();
}

// Calls `on` with each float of the index there at `v` (top <= v < bottom),
// scanning the shorter of the floats that start at or above `v` and those
// that end below it.
template <typename On>
void for_each_float_at(const FloatIndex& index, float v, On&& on) {
  if (std::isnan(v)) return;
  const auto tops_end = std::upper_bound(index.by_top.begin(), index.by_top.end(), v,
                                         [](float y, const IndexedFloat& e) { return y < e.top; });
  const auto bottoms_begin = std::upper_bound(index.by_bottom.begin(), index.by_bottom.end(), v,
                                              [](float y, const IndexedFloat& e) { return y < e.bottom; });
  const auto above = static_cast<std::size_t>(tops_end - index.by_top.begin());
  const auto below = static_cast<std::size_t>(index.by_bottom.end() - bottoms_begin);
  layout_state().work.float_entries += std::min(above, below);
  if (above <= below) {
    for (auto it = index.by_top.begin(); it != tops_end; ++it) {
      if (v < it->bottom) on(*it);
    }
  } else {
    for (auto it = bottoms_begin; it != index.by_bottom.end(); ++it) {
      if (it->top <= v) on(*it);
    }
  }
}

// Keeps the resume point only while every float added since narrows the room
// below it and adds no bottom above it.
void check_resume(RoomResume& r, const std::vector<FloatEntry>& local) {
  if (!r.valid) return;
  if (r.local_checked > local.size()) r.valid = false;
  for (std::size_t i = r.local_checked; r.valid && i < local.size(); ++i) {
    const FloatEntry& e = local[i];
    if (!(e.width >= 0.0f) || !(e.bottom >= r.to) || std::isnan(e.top)) r.valid = false;
  }
  r.local_checked = local.size();
}

// The intrusion at a candidate, kept in double precision while floats enter
// and leave, with the absolute widths and the count of the floats there (for
// the rounding bound of the single-precision scan it stands in for).
struct RunningIntrusion {
  double left = 0.0;
  double right = 0.0;
  double magnitude = 0.0;
  std::size_t count = 0;

  void add(const FloatEntry& e, double sign) {
    (e.right ? right : left) += sign * e.width;
    magnitude += sign * std::fabs(static_cast<double>(e.width));
    count = sign > 0 ? count + 1 : count - 1;
  }
};

}  // namespace

bool float_index_on();

// The first float bottom below `y`, in ascending order, where a float of
// margin-box width `outer` fits beside the floats there, with the intrusion
// at it; nothing when no bottom has room. Sweeps the bottoms once, keeping a
// running intrusion; a bottom where the running sums say it (nearly) fits is
// checked with intrusion_at, so the answer is the one a scan of every float
// at every bottom gives, rounding included.
std::optional<std::pair<float, Intrusion>> room_below(const std::vector<FloatEntry>& args, FloatPass& p, float y,
                                                      float W, float outer) {
  FloatIndex& index = p.index;
  sync_index(index, args, p.local);
  const auto& by_top = index.by_top;
  const auto& by_bottom = index.by_bottom;
  RoomResume& resume = index.resume;
  check_resume(resume, p.local);
  // Bottoms below the resume point are known to leave too little room.
  const bool resumed = float_index_on() && resume.valid && resume.from == y && resume.width == W && outer >= resume.outer;
  auto next_bottom = resumed ? std::lower_bound(by_bottom.begin(), by_bottom.end(), resume.to,
                                                [](const IndexedFloat& e, float v) { return e.bottom < v; })
                             : std::upper_bound(by_bottom.begin(), by_bottom.end(), y,
                                                [](float v, const IndexedFloat& e) { return v < e.bottom; });
  if (next_bottom == by_bottom.end()) return std::nullopt;
  RunningIntrusion run;
  float c = next_bottom->bottom;
  for_each_float_at(index, c, [&](const IndexedFloat& e) { run.add(e, 1.0); });
  std::size_t top_at = static_cast<std::size_t>(
      std::upper_bound(by_top.begin(), by_top.end(), c, [](float v, const IndexedFloat& e) { return v < e.top; }) -
      by_top.begin());
  std::size_t bottom_at = static_cast<std::size_t>(next_bottom - by_bottom.begin());
  auto found = [&](float at, Intrusion in) {
    resume = RoomResume{y, at, outer, W, p.local.size(), std::isfinite(at)};
    return std::pair{at, in};
  };
  while (true) {
    // The single-precision scan's sums differ from these by at most about one
    // rounding per float; only a bottom within that of fitting is scanned.
    const double approx = W - std::fmax(0.0, run.left) - std::fmax(0.0, run.right) + 0.01;
    const double tolerance =
        (static_cast<double>(run.count) + 4.0) * 1.2e-7 * (run.magnitude + std::fabs(W) + std::fabs(outer)) + 1e-4;
    if (!std::isfinite(approx) || !std::isfinite(tolerance) || approx + tolerance >= outer) {
      Intrusion at = intrusion_in_pass(args, p, c);
      if (W - at.left - at.right + 0.01f >= outer) return found(c, at);
    }
    layout_state().work.float_entries += 1;
    // Floats ending at c leave; the next candidate is the next larger bottom.
    const float prev = c;
    while (bottom_at < by_bottom.size() && by_bottom[bottom_at].bottom <= prev) ++bottom_at;
    if (bottom_at == by_bottom.size()) return std::nullopt;
    c = by_bottom[bottom_at].bottom;
    // Leaving: floats active at prev (top <= prev) whose bottom lies in (prev, c].
    for (std::size_t i = bottom_at; i < by_bottom.size() && by_bottom[i].bottom <= c; ++i) {
      if (by_bottom[i].top <= prev) run.add(by_bottom[i], -1.0);
    }
    // Entering: floats with top in (prev, c] that are still there at c.
    for (; top_at < by_top.size() && by_top[top_at].top <= c; ++top_at) {
      if (c < by_top[top_at].bottom) run.add(by_top[top_at], 1.0);
    }
  }
}

// TOLVAR_NO_FLOAT_INDEX: every intrusion scans every float and every search
// for room starts at the first bottom below its position (the layouts must
// not change; the block switch tests compare the two).
bool float_index_on() {
  static const bool v = !core_base::env_value_once("TOLVAR_NO_FLOAT_INDEX").has_value();
  return v;
}

namespace {

// Whether the kept query `m` answers one at `v` (and the container X, W):
// the same position, and the pass's list has only grown since.
bool memo_holds(const IntrusionMemo& m, const FloatPass& p, float v, float X = 0.0f, float W = 0.0f) {
  return float_index_on() && m.valid && m.at == v && m.x == X && m.width == W && m.local_count <= p.local.size();
}

}  // namespace

Intrusion intrusion_in_pass(const std::vector<FloatEntry>& args, FloatPass& p, float v) {
  if (!float_index_on()) return intrusion_at(args, &p.local, v);
  FloatIndex& index = p.index;
  sync_index(index, args, p.local);
  // The entry asked at `v` before, else the one used least recently.
  std::size_t at = index.last_sum_next;
  bool kept = false;
  for (std::size_t i = 0; i < index.last_sums.size() && !kept; ++i) {
    if (memo_holds(index.last_sums[i], p, v)) {
      at = i;
      kept = true;
    }
  }
  static_assert(std::tuple_size_v<decltype(index.last_sums)> == 2);
  index.last_sum_next = 1 - at;
  IntrusionMemo& memo = index.last_sums[at];
  if (kept) {
    // The floats placed since come last in the summing order.
    for (std::size_t i = memo.local_count; i < p.local.size(); ++i) {
      const FloatEntry& e = p.local[i];
      if (e.top <= v && v < e.bottom) (e.right ? memo.sums.right : memo.sums.left) += e.width;
    }
  } else {
    std::vector<const IndexedFloat*>& active = index.active;
    active.clear();
    for_each_float_at(index, v, [&](const IndexedFloat& e) { active.push_back(&e); });
    std::sort(active.begin(), active.end(),
              [](const IndexedFloat* a, const IndexedFloat* b) { return a->order < b->order; });
    Intrusion sums;
    for (const IndexedFloat* e : active) (e->right ? sums.right : sums.left) += e->width;
    memo = IntrusionMemo{};
    memo.at = v;
    memo.sums = sums;
    memo.valid = true;
  }
  memo.local_count = p.local.size();
  // As in intrusion_at: a negative margin box gives back at most the room taken.
  return Intrusion{std::fmax(0.0f, memo.sums.left), std::fmax(0.0f, memo.sums.right)};
}

namespace {

// The room the floats there at `v` take from a container at X, W wide, from
// the edges of the floats that have them: a left float takes everything left
// of its right margin edge, whatever stands between it and the container's
// edge. Floats without an edge add their widths as in intrusion_at.
Intrusion edge_intrusion(const std::vector<FloatEntry>& args, FloatPass& p, float v, float X, float W) {
  Intrusion sums;
  Intrusion edges;
  bool summed = false;
  auto on = [&](const FloatEntry& e) {
    if (!e.has_edge) {
      (e.right ? sums.right : sums.left) += e.width;
      summed = true;
    } else if (e.right) {
      edges.right = nmax(edges.right, X + W - e.edge);
    } else {
      edges.left = nmax(edges.left, e.edge - X);
    }
  };
  if (float_index_on()) {
    sync_index(p.index, args, p.local);
    // Kept only while every float there has an edge: edges are the largest
    // in any order, while sums follow the index's scanning order.
    IntrusionMemo& memo = p.index.last_edge;
    bool kept = memo_holds(memo, p, v, X, W);
    if (kept) {
      edges = memo.edges;
      for (std::size_t i = memo.local_count; kept && i < p.local.size(); ++i) {
        const FloatEntry& e = p.local[i];
        if (!(e.top <= v && v < e.bottom)) continue;
        if (e.has_edge) {
          on(e);
        } else {
          kept = false;
        }
      }
    }
    if (!kept) {
      edges = Intrusion{};
      summed = false;
      for_each_float_at(p.index, v, on);
    }
    memo = IntrusionMemo{};
    memo.at = v;
    memo.x = X;
    memo.width = W;
    memo.edges = edges;
    memo.local_count = p.local.size();
    memo.valid = !summed;
  } else if (!std::isnan(v)) {
    for (const std::vector<FloatEntry>* list : {&args, static_cast<const std::vector<FloatEntry>*>(&p.local)}) {
      for (const auto& e : *list) {
        if (e.top <= v && v < e.bottom) on(e);
      }
    }
  }
  return Intrusion{std::fmax(0.0f, std::fmax(sums.left, edges.left)),
                   std::fmax(0.0f, std::fmax(sums.right, edges.right))};
}

// The lowest float bottom below `y`, if any.
std::optional<float> next_bottom_after(const std::vector<FloatEntry>& args, FloatPass& p, float y) {
  if (float_index_on()) {
    sync_index(p.index, args, p.local);
    const auto& by_bottom = p.index.by_bottom;
    auto it = std::upper_bound(by_bottom.begin(), by_bottom.end(), y,
                               [](float v, const IndexedFloat& e) { return v < e.bottom; });
    if (it == by_bottom.end()) return std::nullopt;
    return it->bottom;
  }
  std::optional<float> best;
  for (const std::vector<FloatEntry>* list : {&args, static_cast<const std::vector<FloatEntry>*>(&p.local)}) {
    for (const auto& e : *list) {
      if (e.bottom > y && (!best || e.bottom < *best)) best = e.bottom;
    }
  }
  return best;
}

// The lowest top (largest y) of the floats placed so far: those of the
// frame's list and the pass's own; -infinity without any.
float highest_float_top(const std::vector<FloatEntry>& args, FloatPass& p) {
  float top = -INF;
  if (float_index_on()) {
    sync_index(p.index, args, p.local);
    if (!p.index.by_top.empty()) top = p.index.by_top.back().top;
    return top;
  }
  for (const std::vector<FloatEntry>* list : {&args, static_cast<const std::vector<FloatEntry>*>(&p.local)}) {
    for (const auto& e : *list) top = nmax(top, e.top);
  }
  return top;
}

}  // namespace

namespace {

FloatSizes float_sizes(const ComputedStyle* cs, float parent_fs, float W) {
  FloatSizes s;
  const float fs = cs ? resolve_font_size(prop(cs, "font-size"), parent_fs) : parent_fs;
  s.font_size = fs;
  if (auto wv = prop(cs, "width")) s.width = resolve_len(*wv, fs, W);
  if (s.width) {
    // The float's content width is forced below, so a border-box width gives
    // up its paddings and borders here (as the min/max clamp does).
    if (auto bs = prop(cs, "box-sizing"); bs && core_base::eq_ignore_ascii_case(*bs, "border-box")) {
      float hpb = std::fmax(0.0f, side_len(cs, "padding", "left", fs, W)) +
                  std::fmax(0.0f, side_len(cs, "padding", "right", fs, W)) + border_width(cs, "left", fs) +
                  border_width(cs, "right", fs);
      s.width = std::fmax(0.0f, *s.width - hpb);
    }
  }
  // The float occupies its margin box: its margins, borders and paddings
  // take room beside it (CSS 2 section 9.5.1), and a negative margin gives
  // room back (the classic sidebar pulled over the main column).
  if (cs != nullptr) {
    s.extra = side_len(cs, "margin", "left", fs, W) + side_len(cs, "margin", "right", fs, W) +
              std::fmax(0.0f, side_len(cs, "padding", "left", fs, W)) +
              std::fmax(0.0f, side_len(cs, "padding", "right", fs, W)) + border_width(cs, "left", fs) +
              border_width(cs, "right", fs);
    if (!std::isfinite(s.extra)) s.extra = 0.0f;
  }
  return s;
}

// float_sizes, kept for the pass's last property table (styles do not change
// during a pass).
FloatSizes float_sizes_in_pass(FloatPass& p, const ComputedStyle* cs, float parent_fs, float W) {
  if (cs == nullptr) return float_sizes(cs, parent_fs, W);
  FloatSizesMemo& m = p.sizes;
  const void* table = &cs->props.table();
  const auto fs_bits = std::bit_cast<std::uint32_t>(parent_fs);
  const auto w_bits = std::bit_cast<std::uint32_t>(W);
  if (m.table != table || m.parent_font_size != fs_bits || m.container_width != w_bits) {
    m = FloatSizesMemo{table, fs_bits, w_bits, float_sizes(cs, parent_fs, W)};
  }
  return m.sizes;
}

}  // namespace

void place_float(LayoutBox& child, const ComputedStyle* cs, const Frame& f, const LayoutBox& container,
                 FloatPass& p, float cursor) {
  const float X = container.rect.x;
  const float W = container.rect.width;
  const std::vector<FloatEntry>& args = f.floats;
  // A float's top is never above the top of an earlier float of its
  // formatting context (CSS 2.1 section 9.5.1, rule 5): a narrow float that
  // would fit in a gap higher up still goes no higher than the last one.
  float y = nmax(cursor, highest_float_top(args, p));
  Intrusion in = intrusion_in_pass(args, p, y);

  // Width.
  const FloatSizes sizes = float_sizes_in_pass(p, cs, f.used_font_size, W);
  const float fs = sizes.font_size;
  const float room = W - in.left - in.right;
  const std::optional<float> specified = sizes.width;
  float w = specified.value_or(0.0f);
  const float extra = child.natural_size ? 0.0f : sizes.extra;
  if (!specified) {
    float mc = max_content_width(child, f.styles, f.measurer, f.used_font_size);
    const float fit = std::fmax(0.0f, room - extra);
    w = std::isnan(mc) ? fit : std::fmin(fit, mc);
  }
  w = clamp_used_width(cs, w, fs, W);
  if (child.natural_size) {
    w = child.natural_size->first;
  } else if (std::fabs(w + extra - room) < 0.5f) {
    w = room - extra;
  }
  const float outer = w + extra;

  // Room: below earlier floats when it does not fit beside them.
  if ((in.left > 0.0f || in.right > 0.0f) && outer > room + 0.01f) {
    if (auto below = room_below(args, p, y, W, outer)) {
      y = below->first;
      in = below->second;
    }
  }
  // The sums above take side-by-side floats as packed from the container's
  // edge. A float beside a taller one that outlives a shorter one between
  // them still stands where it stands: measured from the floats' edges, the
  // box moves further down until it fits beside them.
  if (std::isfinite(y)) {
    in = edge_intrusion(args, p, y, X, W);
    while ((in.left > 0.0f || in.right > 0.0f) && outer > W - in.left - in.right + 0.01f) {
      const std::optional<float> next = next_bottom_after(args, p, y);
      if (!next) break;
      y = *next;
      in = edge_intrusion(args, p, y, X, W);
    }
  }

  const bool right = prop_is(cs, "float", "right");
  const float x = right ? X + W - in.right - outer : X + in.left;

  if (child.natural_size) {
    child.rect = Rect{x, y, child.natural_size->first, child.natural_size->second};
  } else {
    layout_state().force_content_width = w;
    layout_block(child, f.ctx(), f.child_block(x, y, W));
  }

  FloatEntry e{y, y + margin_box_height(child), outer, right, true, right ? x : x + outer};
  p.local.push_back(e);
  layout_state().bfc_floats.push_back(e);
  layout_state().escaped_floats.push_back(e);
  p.seen = layout_state().escaped_floats.size();
  p.max_float_bottom = nmax(p.max_float_bottom, e.bottom);
}

void float_pass_end(FloatPass& p) {
  if (p.is_bfc) {
    layout_state().bfc_floats = std::move(p.saved_bfc);
  } else if (layout_state().bfc_floats.size() > p.bfc_size) {
    layout_state().bfc_floats.resize(p.bfc_size);
  }
  if (p.is_bfc && layout_state().escaped_floats.size() > p.escape_start) layout_state().escaped_floats.resize(p.escape_start);
}

}  // namespace core_layout::block::detail
