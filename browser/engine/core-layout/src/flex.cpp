// The flex formatting context on measured items: item properties (the flex
// shorthand and longhands, hypothetical, minimum, maximum and cross sizes),
// order, line breaking, align-content, resolution of flexible lengths,
// main-axis placement with the closing snap, and cross-axis alignment.
#include "core_layout/flex.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

#include "core_css/stylesheet.h"
#include "core_layout/content_dist.h"
#include "core_layout/length.h"
#include "flex_grid_util.h"
#include "flex_internal.h"
#include "layout_internal.h"

namespace core_layout::flex {


namespace {

using modes::ComputedStyle;
using modes::nmax;
using modes::nmin;
using modes::num;
using modes::trim;

constexpr float INF = std::numeric_limits<float>::infinity();

using detail::Item;
using detail::ItemStyle;
using Value = ItemStyle::Value;

// The trimmed value, or none.
Value trimmed(Value v) {
  if (!v) return std::nullopt;
  return trim(*v);
}

// `order` as a 32-bit signed integer; anything else gives 0.
int order_of(const ItemStyle& st) {
  auto v = trimmed(st.order);
  if (!v || v->empty()) return 0;
  std::string_view t = *v;
  bool neg = false;
  if (t.front() == '+' || t.front() == '-') {
    neg = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return 0;
  std::int64_t m = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 0;
    m = m * 10 + (c - '0');
    if (m > static_cast<std::int64_t>(INT32_MAX) + 1) return 0;
  }
  if (neg) m = -m;
  if (m > INT32_MAX || m < INT32_MIN) return 0;
  return static_cast<int>(m);
}

float len16(Value v, float pb) { return v ? flex_len(*v, 16.0f, pb).value_or(0.0f) : 0.0f; }

std::optional<float> read(Value v, float pb) {
  if (v) return flex_len(*v, 16.0f, pb);
  return std::nullopt;
}

// A margin side for border-box items: the longhand, else the whole value.
float margin_side(const ItemStyle& st, std::size_t side) {
  if (st.style == nullptr) return 0.0f;
  if (auto v = st.margin_side[side]) {
    if (auto r = resolve_len(trim(*v), 16.0f, 0.0f)) return *r;
  }
  if (auto v = st.margin) {
    if (auto r = resolve_len(trim(*v), 16.0f, 0.0f)) return *r;
  }
  return 0.0f;
}

bool margin_auto(const ItemStyle& st, std::size_t side) {
  if (st.style == nullptr) return false;
  if (auto v = st.margin_side[side]) return trim(*v) == "auto";
  auto whole = trimmed(st.margin);
  return whole && *whole == "auto";
}

// The measures of layout_flex's callers: per-child lists, `fallback` (basis
// and cross) or 0 (extras, min-content) for missing entries.
class ListMeasures final : public detail::ItemMeasures {
 public:
  explicit ListMeasures(const FlexHints& hints) : hints_(hints) {}
  float basis(std::size_t i) override { return at(hints_.basis, i, hints_.fallback); }
  float min_content(std::size_t i) override { return at(hints_.min_content, i, 0.0f); }
  float extras(std::size_t i) override { return at(hints_.main_extras, i, 0.0f); }
  float cross(std::size_t i) override { return at(hints_.cross, i, hints_.fallback); }

 private:
  static float at(const std::vector<float>& list, std::size_t i, float missing) {
    return i < list.size() ? list[i] : missing;
  }
  const FlexHints& hints_;
};

}  // namespace

std::pair<float, float> gaps(const ComputedStyle* style, bool row, float font_base, float width, float height) {
  if (style == nullptr) return {0.0f, 0.0f};
  float row_gap = 0.0f, col_gap = 0.0f;
  if (auto g = style->get("gap")) {
    auto words = modes::split_ws(*g);
    if (!words.empty()) row_gap = flex_len(words[0], font_base, height).value_or(0.0f);
    col_gap = row_gap;
    if (words.size() >= 2) {
      if (auto c = flex_len(words[1], font_base, width)) col_gap = *c;
    }
  }
  if (auto r = style->get("row-gap")) {
    if (auto v = flex_len(*r, font_base, height)) row_gap = *v;
  }
  if (auto c = style->get("column-gap")) {
    if (auto v = flex_len(*c, font_base, width)) col_gap = *v;
  }
  return row ? std::pair{col_gap, row_gap} : std::pair{row_gap, col_gap};
}

std::vector<detail::ItemStyle> detail::item_styles(const LayoutBox& container, const StyleMap& styles) {
  static constexpr std::string_view MARGIN[4] = {"margin-top", "margin-right", "margin-bottom", "margin-left"};
  static constexpr std::string_view PADDING[4] = {"padding-top", "padding-right", "padding-bottom", "padding-left"};
  static constexpr std::string_view BORDER[4] = {"border-top-width", "border-right-width", "border-bottom-width",
                                                 "border-left-width"};
  std::vector<ItemStyle> out(container.children.size());
  // Items whose computed properties are one shared table (the cascade shares
  // the table of alike elements) read the same values: each table is read once.
  detail::TableIndex first_with;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const ComputedStyle* s = modes::style_of(styles, container.children[i].node);
    if (s == nullptr) continue;
    ItemStyle& st = out[i];
    if (const std::size_t* j = first_with.find_or_add(s, i)) {
      st = out[*j];
      st.style = s;
      continue;
    }
    st.style = s;
    st.flex = s->get("flex");
    st.flex_grow = s->get("flex-grow");
    st.flex_shrink = s->get("flex-shrink");
    st.flex_basis = s->get("flex-basis");
    st.width = s->get("width");
    st.height = s->get("height");
    st.min_width = s->get("min-width");
    st.min_height = s->get("min-height");
    st.max_width = s->get("max-width");
    st.max_height = s->get("max-height");
    st.aspect_ratio = s->get("aspect-ratio");
    st.box_sizing = s->get("box-sizing");
    st.align_self = s->get("align-self");
    st.order = s->get("order");
    st.font_size = s->get("font-size");
    st.margin = s->get("margin");
    st.padding = s->get("padding");
    for (std::size_t k = 0; k < 4; ++k) {
      st.margin_side[k] = s->get(MARGIN[k]);
      st.padding_side[k] = s->get(PADDING[k]);
      st.border_width_side[k] = s->get(BORDER[k]);
    }
  }
  return out;
}

void layout_flex(LayoutBox& container, const StyleMap& styles, const FlexHints& hints) {
  ListMeasures measures(hints);
  detail::layout_flex_items(container, styles, detail::item_styles(container, styles), measures, nullptr);
}

namespace {

using detail::ItemMeasures;
using detail::ItemMemo;
using detail::BOTTOM;
using detail::LEFT;
using detail::RIGHT;
using detail::TOP;

// The container's properties and sizes for one flex pass. `main` and `cross`
// are the container's main and cross sizes (M and K); an indefinite column
// container's main size is set from its items after they are resolved.
struct FlexFrame {
  const ComputedStyle* style = nullptr;
  bool column = false;
  bool reverse = false;
  bool nowrap = true;
  bool wrap_reverse = false;
  std::string_view justify;
  std::string_view align_items;
  float main_gap = 0.0f;
  float cross_gap = 0.0f;
  float main = 0.0f;
  bool main_definite = true;
  float cross = 0.0f;
  bool cross_definite = false;
  float main_start = 0.0f;
  float cross_start = 0.0f;
  // Item sides on the main axis (start, end) and the cross axis (a, b).
  std::size_t start_side = LEFT, end_side = RIGHT;
  std::size_t cross_a = TOP, cross_b = BOTTOM;
};

FlexFrame read_container(const LayoutBox& container, const ComputedStyle* cs, std::optional<float> forced_cross) {
  FlexFrame f;
  f.style = cs;
  const std::string_view dir = modes::raw(cs, "flex-direction").value_or("row");
  f.column = dir.size() >= 6 && dir.starts_with("column");
  f.reverse = dir.size() > 6 && dir.ends_with("reverse");
  f.nowrap = cs == nullptr || modes::raw(cs, "flex-wrap").value_or("nowrap") == "nowrap";
  f.wrap_reverse = modes::prop_is(cs, "flex-wrap", "wrap-reverse");
  f.justify = modes::raw(cs, "justify-content").value_or("flex-start");
  f.align_items = modes::raw(cs, "align-items").value_or("stretch");
  std::tie(f.main_gap, f.cross_gap) = gaps(cs, !f.column, 16.0f, container.rect.width, container.rect.height);
  f.main = f.column ? container.rect.height : container.rect.width;
  if (f.column) {
    auto h = modes::prop(cs, "height");
    f.main_definite = h && !h->empty() && *h != "auto";
  }
  const std::string_view cross_prop = f.column ? "width" : "height";
  const float cur_cross = f.column ? container.rect.width : container.rect.height;
  if (auto k = read(modes::raw(cs, cross_prop), cur_cross)) {
    f.cross = *k;
    f.cross_definite = true;
  } else if (!f.column && forced_cross) {
    f.cross = *forced_cross;
    f.cross_definite = true;
  } else {
    f.cross = cur_cross;
    f.cross_definite = false;
  }
  f.main_start = f.column ? container.rect.y : container.rect.x;
  f.cross_start = f.column ? container.rect.x : container.rect.y;
  f.start_side = f.column ? TOP : LEFT;
  f.end_side = f.column ? BOTTOM : RIGHT;
  f.cross_a = f.column ? LEFT : TOP;
  f.cross_b = f.column ? RIGHT : BOTTOM;
  return f;
}

// Grow and shrink factors and the flex basis, when one is given.
// (A plain flag and value: GCC misreads an optional here as maybe uninitialised.)
struct FlexFactors {
  float grow = 0.0f;
  float shrink = 1.0f;
  bool has_basis = false;
  float basis = 0.0f;
  void set_basis(float v) {
    has_basis = true;
    basis = v;
  }
};

// The flex shorthand (CSS Flexbox 1 section 7.1), then the longhands over it.
FlexFactors read_flex_factors(const ItemStyle& st, float main) {
  FlexFactors ff;
  std::string_view fv = trimmed(st.flex).value_or("");
  if (fv.empty() || fv == "initial") {
    ff.grow = 0.0f;
    ff.shrink = 1.0f;
  } else if (fv == "none") {
    ff.grow = 0.0f;
    ff.shrink = 0.0f;
  } else if (fv == "auto") {
    ff.grow = 1.0f;
    ff.shrink = 1.0f;
  } else {
    std::vector<float> numbers;
    bool length_basis = false;
    for (std::string_view w : modes::split_ws(fv)) {
      if (auto v = num(w)) {
        numbers.push_back(*v);
      } else if (auto l = flex_len(w, 16.0f, main)) {
        ff.set_basis(*l);
        length_basis = true;
      } else if (w == "content" || w == "auto") {
        ff.has_basis = false;
      }
    }
    ff.grow = numbers.empty() ? 0.0f : numbers[0];
    ff.shrink = numbers.size() >= 2 ? numbers[1] : 1.0f;
    if (!numbers.empty() && !length_basis && fv.find("auto") == std::string_view::npos &&
        fv.find("content") == std::string_view::npos) {
      ff.set_basis(0.0f);
    }
  }
  if (auto v = trimmed(st.flex_grow)) {
    if (auto g = num(*v)) ff.grow = *g;
  }
  if (auto v = trimmed(st.flex_shrink)) {
    if (auto g = num(*v)) ff.shrink = *g;
  }
  if (auto v = trimmed(st.flex_basis)) {
    if (*v == "content" || *v == "auto") {
      ff.has_basis = false;
    } else if (auto l = flex_len(*v, 16.0f, main)) {
      ff.set_basis(*l);
    }
  }
  return ff;
}

// A min- or max-size property as a length, or none ("auto", "none", blank).
std::optional<float> size_bound(Value value, float main) {
  auto v = trimmed(value);
  if (!v || v->empty() || *v == "auto" || *v == "none") return std::nullopt;
  return flex_len(*v, 16.0f, main);
}

// What an item's properties alone give in one flex pass (the container's
// sizes fixed): the same for every item whose style holds the same table.
struct ItemReads {
  bool border_box = false;
  FlexFactors ff;
  float border_box_extras = 0.0f;  // the main margins of a border-box item
  std::optional<float> main_base;  // main_size_of without the extras
  float pads = 0.0f;               // cross paddings
  std::optional<float> cross_prop;
  std::optional<float> min_base, max_base;  // without the extras
  float given_deduct = 0.0f;  // cross borders and paddings of a border-box item with a given cross size
  float main_pb = 0.0f;
  std::optional<std::string_view> align;
  bool auto_start = false;
  bool auto_end = false;
};

ItemReads read_item(const ItemStyle& st, const FlexFrame& f) {
  ItemReads r;
  r.border_box = trimmed(st.box_sizing) == std::optional<std::string_view>("border-box");
  r.ff = read_flex_factors(st, f.main);
  if (r.border_box) r.border_box_extras = margin_side(st, f.start_side) + margin_side(st, f.end_side);
  const Value main_value = f.column ? st.height : st.width;
  const Value cross_value = f.column ? st.width : st.height;
  if (auto v = read(main_value, f.main)) {
    r.main_base = *v;
  } else if (auto ar = trimmed(st.aspect_ratio)) {
    if (auto ratio = parse_aspect_ratio(*ar)) {
      if (auto c = read(cross_value, f.cross)) r.main_base = f.column ? *c / *ratio : *c * *ratio;
    }
  }
  r.pads = std::fmax(len16(st.padding_side[f.cross_a], 0.0f), 0.0f) +
           std::fmax(len16(st.padding_side[f.cross_b], 0.0f), 0.0f);
  r.cross_prop = read(f.column ? st.width : st.height, f.cross);
  r.min_base = size_bound(f.column ? st.min_height : st.min_width, f.main);
  r.max_base = size_bound(f.column ? st.max_height : st.max_width, f.main);
  {
    auto bw = [&](std::size_t side) { return len16(st.border_width_side[side], 0.0f); };
    r.given_deduct = bw(f.cross_a) + bw(f.cross_b) + r.pads;
  }
  auto pad = [&](std::size_t side) { return std::fmax(len16(st.padding_side[side], 0.0f), 0.0f); };
  auto bw = [&](std::size_t side) { return std::fmax(len16(st.border_width_side[side], 0.0f), 0.0f); };
  r.main_pb = pad(f.start_side) + pad(f.end_side) + bw(f.start_side) + bw(f.end_side);
  if (auto a = trimmed(st.align_self); a && !a->empty() && *a != "auto") r.align = *a;
  r.auto_start = margin_auto(st, f.start_side);
  r.auto_end = margin_auto(st, f.end_side);
  return r;
}

// One item from its properties' reads (`reads`, none for an item without a
// style) and its measures.
Item resolve_item(const LayoutBox& kid, const ItemReads* reads, std::size_t i, const FlexFrame& f,
                  ItemMeasures& measures) {
  Item it;
  const float cross_hint = measures.cross(i);
  it.align = f.align_items;
  if (reads == nullptr) {
    const float basis_hint = measures.basis(i);
    it.hyp = basis_hint < 0.0f ? 0.0f : basis_hint;
    it.cross = cross_hint;
    it.cross_bare = true;
    it.cross_deduct = 0.0f;
    return it;
  }
  const ItemReads& r = *reads;
  it.grow = r.ff.grow;
  it.shrink = r.ff.shrink;
  // Main extras: a border-box item's main size already holds its paddings and borders.
  float extras = measures.extras(i);
  if (r.border_box) extras = r.border_box_extras;
  // Hypothetical main size (the content-based basis only when nothing else gives it).
  float hyp;
  if (f.main_definite && r.ff.has_basis) {
    hyp = r.ff.basis + extras;
  } else {
    hyp = r.main_base ? *r.main_base + extras : measures.basis(i);
  }
  it.hyp = hyp < 0.0f ? 0.0f : hyp;
  // The cross size: the cross-size property, else the natural size of a
  // replaced item, else the content cross size plus the cross paddings.
  if (r.cross_prop) {
    it.cross = *r.cross_prop;
    it.cross_given = true;
  } else if (kid.natural_size) {
    it.cross = f.column ? kid.natural_size->first : kid.natural_size->second;
    it.cross_given = true;
  } else {
    it.cross = cross_hint + r.pads;
    it.cross_pad = r.pads;
  }
  if (r.min_base) it.min = *r.min_base + extras;
  if (r.max_base) it.max = *r.max_base + extras;
  // What the written cross size leaves out of the line's cross size.
  if (!it.cross_given) {
    it.cross_deduct = r.pads;
  } else if (r.border_box) {
    it.cross_deduct = std::fmin(it.cross, r.given_deduct);
  }
  it.main_pb = r.main_pb;
  if (r.align) it.align = *r.align;
  it.auto_start = r.auto_start;
  it.auto_end = r.auto_end;
  return it;
}

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// Every item resolved; with `memo`, taken from an earlier pass over the same
// container size (only the content cross sizes are read again), else stored there.
std::vector<Item> resolve_items(const LayoutBox& container, const std::vector<ItemStyle>& styles_of,
                                const FlexFrame& f, ItemMeasures& measures, ItemMemo* memo) {
  const std::size_t n = container.children.size();
  const bool memo_holds = memo != nullptr && memo->valid && memo->items.size() == n &&
                          same_bits(memo->main, f.main) && same_bits(memo->cross, f.cross);
  std::vector<Item> items;
  if (memo_holds) {
    items = memo->items;
    for (std::size_t i = 0; i < n; ++i) {
      Item& it = items[i];
      if (!it.cross_given) it.cross = it.cross_bare ? measures.cross(i) : measures.cross(i) + it.cross_pad;
    }
    return items;
  }
  items.reserve(n);
  // The reads of each distinct property table, by the first item holding it.
  std::vector<ItemReads> reads(n);
  detail::TableIndex first_with;
  for (std::size_t i = 0; i < n; ++i) {
    const ItemStyle& st = styles_of[i];
    const ItemReads* r = nullptr;
    if (st.style != nullptr) {
      const std::size_t* j = first_with.find_or_add(st.style, i);
      if (j == nullptr) reads[i] = read_item(st, f);
      r = &reads[j ? *j : i];
    }
    items.push_back(resolve_item(container.children[i], r, i, f, measures));
  }
  if (memo != nullptr) {
    memo->valid = true;
    memo->main = f.main;
    memo->cross = f.cross;
    memo->items = items;
  }
  return items;
}

// The main size of an indefinite column container: its items' hypothetical sizes and gaps.
float indefinite_main_size(const std::vector<Item>& items, float main_gap) {
  const std::size_t n = items.size();
  float sum = 0.0f;
  for (const Item& it : items) sum += it.hyp;
  return n == 0 ? sum : sum + static_cast<float>(n - 1) * main_gap;
}

// Child indices in `order` order (stable: equal keys keep document order).
std::vector<std::size_t> order_items(const std::vector<ItemStyle>& styles_of) {
  const std::size_t n = styles_of.size();
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::vector<int> keys(n);
  for (std::size_t i = 0; i < n; ++i) keys[i] = order_of(styles_of[i]);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  return order;
}

using Line = std::vector<std::size_t>;

// Flex lines: a new line starts when the next item would overflow the main
// size (never in a nowrap container); reversed for wrap-reverse.
std::vector<Line> break_lines(const std::vector<std::size_t>& order, const std::vector<Item>& items,
                              const FlexFrame& f) {
  std::vector<Line> lines;
  float used = 0.0f;
  for (std::size_t idx : order) {
    const float h = items[idx].hyp;
    if (!lines.empty() && !lines.back().empty() && !f.nowrap && used + f.main_gap + h > f.main) {
      lines.emplace_back();
      used = 0.0f;
    }
    if (lines.empty()) lines.emplace_back();
    const bool was_empty = lines.back().empty();
    lines.back().push_back(idx);
    used += h + (was_empty ? 0.0f : f.main_gap);
  }
  if (f.wrap_reverse) std::reverse(lines.begin(), lines.end());
  return lines;
}

// The largest cross size of a line's items.
float tallest_cross(const Line& line, const std::vector<Item>& items) {
  float m = 0.0f;
  for (std::size_t idx : line) m = nmax(m, items[idx].cross);
  return m;
}

// What align-content gives a multi-line container: the extra cross size of
// every line (stretch), the offset before the first line and the extra gap between lines.
struct LineSpacing {
  float extra = 0.0f;
  float offset = 0.0f;
  float gap = 0.0f;
};

LineSpacing align_content(const std::vector<Line>& lines, const std::vector<Item>& items, const FlexFrame& f) {
  LineSpacing out;
  if (lines.size() <= 1 || !(f.cross > 0.0f)) return out;
  float total = 0.0f;
  for (const Line& line : lines) total += tallest_cross(line, items);
  total += static_cast<float>(lines.size() - 1) * f.cross_gap;
  const float free = f.cross - total;
  std::string_view kw = f.style ? modes::prop(f.style, "align-content").value_or("normal") : std::string_view{"normal"};
  const float nl = static_cast<float>(lines.size());
  if ((kw == "normal" || kw == "stretch" || kw.empty()) && free > 0.0f) out.extra = free / nl;
  std::tie(out.offset, out.gap) = content_dist::distribute(kw, lines.size(), free - nl * out.extra);
  return out;
}

float sum_targets(const Line& line, const std::vector<Item>& items) {
  float s = 0.0f;
  for (std::size_t idx : line) s += items[idx].target;
  return s;
}

// The main-axis gaps between a line's items.
float line_gaps(const Line& line, float main_gap) {
  return line.empty() ? 0.0f : static_cast<float>(line.size() - 1) * main_gap;
}

// Resolving flexible lengths (CSS Flexbox 1 section 9.7): sets every item's
// `target` main size, then gives a sub-pixel remainder to the last flexible item.
void resolve_flexible_lengths(const Line& line, std::vector<Item>& items, const FlexFrame& f,
                              ItemMeasures& measures) {
  const std::size_t ln = line.size();
  float hyp_sum = 0.0f;
  for (std::size_t idx : line) hyp_sum += items[idx].hyp;
  const float G = line_gaps(line, f.main_gap);
  const float M = f.main;
  const bool growing = (M - hyp_sum) > G;
  std::vector<float> factor(ln), lower(ln), upper(ln);
  std::vector<bool> frozen(ln);
  for (std::size_t k = 0; k < ln; ++k) {
    Item& it = items[line[k]];
    it.target = it.hyp;
    factor[k] = growing ? it.grow : it.shrink * it.hyp;
    frozen[k] = growing ? !(it.grow > 0.0f) : !(it.shrink > 0.0f);
    lower[k] = nmin(nmax(it.min, growing ? 0.0f : measures.min_content(line[k])), it.max);
    upper[k] = it.max;
    if (frozen[k]) it.target = nmin(upper[k], nmax(lower[k], it.target));
  }
  for (std::size_t round = 0; round < ln + 1; ++round) {
    const float free = M - sum_targets(line, items) - G;
    if (std::fabs(free) < 0.01f) break;
    float total = 0.0f;
    for (std::size_t k = 0; k < ln; ++k) {
      if (!frozen[k]) total += factor[k];
    }
    if (total <= 0.0f) break;
    float violation = 0.0f;
    for (std::size_t k = 0; k < ln; ++k) {
      if (frozen[k]) continue;
      Item& it = items[line[k]];
      const float nv = it.target + factor[k] * free / total;
      it.target = nmin(upper[k], nmax(lower[k], nv));
      violation += it.target - nv;
    }
    if (std::fabs(violation) < 0.01f) break;
    for (std::size_t k = 0; k < ln; ++k) {
      if (frozen[k]) continue;
      const float t = items[line[k]].target;
      if (violation > 0.0f ? t <= lower[k] + 0.01f : t >= upper[k] - 0.01f) frozen[k] = true;
    }
  }
  const float free = M - sum_targets(line, items) - G;
  if (growing && std::fabs(free) < 1.0f) {
    for (std::size_t k = ln; k-- > 0;) {
      if (items[line[k]].grow > 0.0f && !frozen[k]) {
        items[line[k]].target += free;
        break;
      }
    }
  } else if (!growing && free != 0.0f && std::fabs(free) < 0.5f) {
    for (std::size_t k = ln; k-- > 0;) {
      if (items[line[k]].shrink > 0.0f) {
        items[line[k]].target += free;
        break;
      }
    }
  }
}

// The cross size of a line: the container's for a single line of a container
// with a definite cross size (or a column), else its tallest item plus the
// align-content share.
float line_cross_size(const Line& line, const std::vector<Item>& items, const FlexFrame& f, std::size_t line_count,
                      float extra) {
  if (line_count == 1 && (f.cross_definite || f.column) && f.cross > 0.0f) return f.cross;
  return tallest_cross(line, items) + extra;
}

// Main-axis positions and sizes of a line's items, in line order.
struct MainPlacement {
  std::vector<float> pos, size;
  bool auto_margins = false;  // free space went to auto margins
};

// Auto margins take the free space in equal shares.
MainPlacement place_with_auto_margins(const Line& line, const std::vector<Item>& items, const FlexFrame& f,
                                      float remaining, std::size_t autos) {
  const std::size_t ln = line.size();
  MainPlacement out{std::vector<float>(ln), std::vector<float>(ln), true};
  const float share = remaining / static_cast<float>(autos);
  float pos = f.main_start;
  for (std::size_t k = 0; k < ln; ++k) {
    const Item& it = items[line[k]];
    if (it.auto_start) pos += share;
    out.pos[k] = pos;
    out.size[k] = it.target;
    pos += it.target + f.main_gap;
    if (it.auto_end) pos += share;
  }
  return out;
}

// The last item's size that makes it end exactly at `end` from `pos`, when a
// few float steps away from end - pos reach it; none otherwise.
std::optional<float> closing_size(float pos, float end) {
  float wanted = end - pos;
  for (int s = 0; s < 4 && wanted > 0.0f && pos + wanted != end; ++s) {
    wanted = pos + wanted < end ? std::nextafter(wanted, INF) : std::nextafter(wanted, -INF);
  }
  if (wanted > 0.0f && pos + wanted == end) return wanted;
  return std::nullopt;
}

// justify-content spreads the free space; a line that fills the container
// within half a pixel has its last item end exactly at the container's end.
MainPlacement place_justified(const Line& line, const std::vector<Item>& items, const FlexFrame& f, float remaining,
                              float targets, float G) {
  const std::size_t ln = line.size();
  MainPlacement out{std::vector<float>(ln), std::vector<float>(ln), false};
  const std::string_view justify = f.justify;
  const float main_start = f.main_start;
  const float main_gap = f.main_gap;
  const float nf = static_cast<float>(ln);
  float pos = main_start;
  float step = main_gap;
  if (justify == "end" || justify == "flex-end") {
    pos = main_start + remaining;
  } else if (justify == "center") {
    pos = main_start + remaining * 0.5f;
  } else if (justify == "space-between") {
    if (ln > 1) step = main_gap + remaining / (nf - 1.0f);
  } else if (justify == "space-around") {
    if (ln > 0) {
      pos = main_start + remaining / (2.0f * nf);
      step = main_gap + remaining / nf;
    }
  } else if (justify == "space-evenly") {
    if (ln > 0) {
      pos = main_start + remaining / (nf + 1.0f);
      step = main_gap + remaining / (nf + 1.0f);
    }
  }
  const bool snap = !f.reverse && justify != "end" && justify != "flex-end" && justify != "center" &&
                    std::fabs(targets + G - f.main) < 0.5f;
  const float end = main_start + f.main;
  for (std::size_t k = 0; k < ln; ++k) {
    const Item& it = items[line[k]];
    out.pos[k] = pos;
    out.size[k] = it.target;
    if (snap && k + 1 == ln && step == main_gap) {
      if (auto wanted = closing_size(pos, end)) out.size[k] = *wanted;
    }
    pos += it.target + step;
  }
  return out;
}

MainPlacement place_main_axis(const Line& line, const std::vector<Item>& items, const FlexFrame& f) {
  const float G = line_gaps(line, f.main_gap);
  const float targets = sum_targets(line, items);
  const float remaining = std::fmax(f.main - (targets + G), 0.0f);
  std::size_t autos = 0;
  for (std::size_t idx : line) autos += (items[idx].auto_start ? 1 : 0) + (items[idx].auto_end ? 1 : 0);
  if (remaining > 0.0f && autos > 0) return place_with_auto_margins(line, items, f, remaining, autos);
  return place_justified(line, items, f, remaining, targets, G);
}

// Cross-axis alignment of a line's items (align-self) and their rectangles.
void align_and_write_line(const Line& line, const std::vector<Item>& items, std::vector<LayoutBox>& kids,
                          const FlexFrame& f, const MainPlacement& main, float line_cross, float cross_start) {
  const float L = line_cross;
  for (std::size_t k = 0; k < line.size(); ++k) {
    const Item& it = items[line[k]];
    float csize, offset = 0.0f;
    if (it.cross_given) {
      csize = it.cross;
    } else if (it.align == "stretch") {
      csize = L;
    } else {
      csize = nmin(L, it.cross);
    }
    if (it.cross_given || it.align != "stretch") {
      const bool is_end = it.align == "end" || it.align == "flex-end";
      if (it.align == "center") {
        offset = (L - csize) * 0.5f;
      } else if (f.wrap_reverse) {
        offset = is_end ? 0.0f : L - csize;
      } else if (is_end) {
        offset = L - csize;
      }
    }
    const float written = std::fmax(csize - it.cross_deduct, 0.0f);
    const float cpos = cross_start + offset;
    float mpos = main.pos[k];
    if (f.reverse) mpos = (f.main_start + f.main) - (mpos - f.main_start) - main.size[k];
    LayoutBox& kid = kids[line[k]];
    if (!f.column) {
      kid.rect = Rect{mpos, cpos, main.size[k], written};
    } else {
      const float main_written = main.auto_margins ? main.size[k] : std::fmax(main.size[k] - it.main_pb, 0.0f);
      kid.rect = Rect{cpos, mpos, written, main_written};
    }
  }
}

}  // namespace

// The flex layout algorithm (CSS Flexbox 1 section 9) over measured items.
void detail::layout_flex_items(LayoutBox& container, const StyleMap& styles, const std::vector<ItemStyle>& styles_of,
                               ItemMeasures& measures, ItemMemo* memo) {
  const std::optional<float> forced_cross = layout_state().force_flex_cross.take();
  FlexFrame f = read_container(container, modes::style_of(styles, container.node), forced_cross);
  std::vector<Item> items = resolve_items(container, styles_of, f, measures, memo);
  if (!f.main_definite) f.main = indefinite_main_size(items, f.main_gap);
  const std::vector<Line> lines = break_lines(order_items(styles_of), items, f);
  const LineSpacing spacing = align_content(lines, items, f);
  float cross_start = f.cross_start + spacing.offset;
  for (const Line& line : lines) {
    resolve_flexible_lengths(line, items, f, measures);
    const float line_cross = line_cross_size(line, items, f, lines.size(), spacing.extra);
    const MainPlacement main = place_main_axis(line, items, f);
    align_and_write_line(line, items, container.children, f, main, line_cross, cross_start);
    cross_start += line_cross + f.cross_gap + spacing.gap;
  }
}

}  // namespace core_layout::flex
