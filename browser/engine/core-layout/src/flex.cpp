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
  ListMeasures(const std::vector<float>& basis, const std::vector<float>& min_content, float fallback,
               const std::vector<float>& extras, const std::vector<float>& cross)
      : basis_(basis), min_content_(min_content), fallback_(fallback), extras_(extras), cross_(cross) {}
  float basis(std::size_t i) override { return i < basis_.size() ? basis_[i] : fallback_; }
  float min_content(std::size_t i) override { return i < min_content_.size() ? min_content_[i] : 0.0f; }
  float extras(std::size_t i) override { return i < extras_.size() ? extras_[i] : 0.0f; }
  float cross(std::size_t i) override { return i < cross_.size() ? cross_[i] : fallback_; }

 private:
  const std::vector<float>& basis_;
  const std::vector<float>& min_content_;
  float fallback_;
  const std::vector<float>& extras_;
  const std::vector<float>& cross_;
};

}  // namespace

std::optional<float> flex_len(std::string_view text, float font_base, float percent_base) {
  std::string_view t = trim(text);
  if (t.starts_with("calc(") || t.starts_with("clamp(") || t.starts_with("min(") || t.starts_with("max(")) {
    return eval_calc(t, font_base, percent_base);
  }
  auto before = [&](std::size_t n) { return num(t.substr(0, t.size() - n)); };
  if (t.ends_with("%")) {
    if (auto n = before(1)) return *n / 100.0f * percent_base;
    return std::nullopt;
  }
  if (t.size() >= 2 && t.ends_with("px")) return before(2);
  if (auto v = core_css::parse_absolute_len(t)) return v;
  if (t.ends_with("rem")) {
    if (auto n = before(3)) return *n * layout_state().root_font_size;
    return std::nullopt;
  }
  if (t.size() >= 2 && t.ends_with("em")) {
    if (auto n = before(2)) return *n * font_base;
    return std::nullopt;
  }
  if (t == "0") return 0.0f;
  return std::nullopt;
}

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
  for (std::size_t i = 0; i < out.size(); ++i) {
    const ComputedStyle* s = modes::style_of(styles, container.children[i].node);
    if (s == nullptr) continue;
    ItemStyle& st = out[i];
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

void layout_flex(LayoutBox& container, const StyleMap& styles, const std::vector<float>& basis_hints,
                 const std::vector<float>& min_content_hints, float fallback, const std::vector<float>& main_extras,
                 const std::vector<float>& cross_hints) {
  ListMeasures measures(basis_hints, min_content_hints, fallback, main_extras, cross_hints);
  detail::layout_flex_items(container, styles, detail::item_styles(container, styles), measures, nullptr);
}

void detail::layout_flex_items(LayoutBox& container, const StyleMap& styles, const std::vector<ItemStyle>& styles_of,
                               ItemMeasures& measures, ItemMemo* memo) {
  const std::optional<float> forced_cross = layout_state().force_flex_cross.take();

  const ComputedStyle* cs = modes::style_of(styles, container.node);
  const std::string_view dir = modes::raw(cs, "flex-direction").value_or("row");
  const bool column = dir.size() >= 6 && dir.starts_with("column");
  const bool reverse = dir.size() > 6 && dir.ends_with("reverse");
  const bool nowrap = cs == nullptr || modes::raw(cs, "flex-wrap").value_or("nowrap") == "nowrap";
  const bool wrap_reverse = modes::prop_is(cs, "flex-wrap", "wrap-reverse");
  const std::string_view justify = modes::raw(cs, "justify-content").value_or("flex-start");
  const std::string_view align_items = modes::raw(cs, "align-items").value_or("stretch");
  const auto [main_gap, cross_gap] = gaps(cs, !column, 16.0f, container.rect.width, container.rect.height);
  float M = column ? container.rect.height : container.rect.width;
  bool main_definite = true;
  if (column) {
    auto h = modes::prop(cs, "height");
    main_definite = h && !h->empty() && *h != "auto";
  }
  const std::string_view cross_prop = column ? "width" : "height";
  const float cur_cross = column ? container.rect.width : container.rect.height;
  float K;
  bool cross_definite;
  if (auto k = read(modes::raw(cs, cross_prop), cur_cross)) {
    K = *k;
    cross_definite = true;
  } else if (!column && forced_cross) {
    K = *forced_cross;
    cross_definite = true;
  } else {
    K = cur_cross;
    cross_definite = false;
  }
  const float main_start = column ? container.rect.y : container.rect.x;
  float cross_start = column ? container.rect.x : container.rect.y;

  auto& kids = container.children;
  const std::size_t n = kids.size();
  std::vector<Item> items;
  const std::size_t start_side = column ? TOP : LEFT;
  const std::size_t end_side = column ? BOTTOM : RIGHT;
  const std::size_t cs_a = column ? LEFT : TOP;
  const std::size_t cs_b = column ? RIGHT : BOTTOM;

  const bool memo_holds = memo != nullptr && memo->valid && memo->items.size() == n &&
                          std::bit_cast<std::uint32_t>(memo->main) == std::bit_cast<std::uint32_t>(M) &&
                          std::bit_cast<std::uint32_t>(memo->cross) == std::bit_cast<std::uint32_t>(K);
  if (memo_holds) {
    // Only the content cross sizes differ from the earlier pass.
    items = memo->items;
    for (std::size_t i = 0; i < n; ++i) {
      Item& it = items[i];
      if (!it.cross_given) it.cross = it.cross_bare ? measures.cross(i) : measures.cross(i) + it.cross_pad;
    }
  } else {
    items.resize(n);
  }
  for (std::size_t i = 0; i < n && !memo_holds; ++i) {
    Item& it = items[i];
    const LayoutBox& kid = kids[i];
    const ItemStyle& st = styles_of[i];
    const float cross_hint = measures.cross(i);
    it.align = align_items;
    if (st.style == nullptr) {
      const float basis_hint = measures.basis(i);
      it.hyp = basis_hint < 0.0f ? 0.0f : basis_hint;
      it.cross = cross_hint;
      it.cross_bare = true;
      it.cross_deduct = 0.0f;
      continue;
    }
    const Value main_value = column ? st.height : st.width;
    const Value cross_value = column ? st.width : st.height;
    const bool border_box = trimmed(st.box_sizing) == std::optional<std::string_view>("border-box");
    // 1. The flex shorthand.
    // (A plain flag and value: GCC misreads an optional here as maybe uninitialised.)
    bool has_basis = false;
    float basis = 0.0f;
    auto set_basis = [&](float v) {
      has_basis = true;
      basis = v;
    };
    {
      std::string_view fv = trimmed(st.flex).value_or("");
      if (fv.empty() || fv == "initial") {
        it.grow = 0.0f;
        it.shrink = 1.0f;
      } else if (fv == "none") {
        it.grow = 0.0f;
        it.shrink = 0.0f;
      } else if (fv == "auto") {
        it.grow = 1.0f;
        it.shrink = 1.0f;
      } else {
        std::vector<float> numbers;
        bool length_basis = false;
        for (std::string_view w : modes::split_ws(fv)) {
          if (auto v = num(w)) {
            numbers.push_back(*v);
          } else if (auto l = flex_len(w, 16.0f, M)) {
            set_basis(*l);
            length_basis = true;
          } else if (w == "content" || w == "auto") {
            has_basis = false;
          }
        }
        it.grow = numbers.empty() ? 0.0f : numbers[0];
        it.shrink = numbers.size() >= 2 ? numbers[1] : 1.0f;
        if (!numbers.empty() && !length_basis && fv.find("auto") == std::string_view::npos &&
            fv.find("content") == std::string_view::npos) {
          set_basis(0.0f);
        }
      }
    }
    // 2. Longhands.
    if (auto v = trimmed(st.flex_grow)) {
      if (auto g = num(*v)) it.grow = *g;
    }
    if (auto v = trimmed(st.flex_shrink)) {
      if (auto g = num(*v)) it.shrink = *g;
    }
    if (auto v = trimmed(st.flex_basis)) {
      if (*v == "content" || *v == "auto") {
        has_basis = false;
      } else if (auto l = flex_len(*v, 16.0f, M)) {
        set_basis(*l);
      }
    }
    // 3. Main extras.
    float E = measures.extras(i);
    if (border_box) E = margin_side(st, start_side) + margin_side(st, end_side);
    // 4. Main size.
    std::optional<float> size;
    if (auto v = read(main_value, M)) {
      size = *v + E;
    } else if (auto ar = trimmed(st.aspect_ratio)) {
      if (auto r = parse_aspect_ratio(*ar)) {
        if (auto c = read(cross_value, K)) size = (column ? *c / *r : *c * *r) + E;
      }
    }
    // 5. Hypothetical size (the content-based basis only when nothing else gives it).
    float hyp;
    if (main_definite && has_basis) {
      hyp = basis + E;
    } else {
      hyp = size ? *size : measures.basis(i);
    }
    it.hyp = hyp < 0.0f ? 0.0f : hyp;
    // 6. Cross paddings.
    const float P = std::fmax(len16(st.padding_side[cs_a], 0.0f), 0.0f) +
                    std::fmax(len16(st.padding_side[cs_b], 0.0f), 0.0f);
    // 7. Cross size.
    if (auto c = read(cross_value, K)) {
      it.cross = *c;
      it.cross_given = true;
    } else if (kid.natural_size) {
      it.cross = column ? kid.natural_size->first : kid.natural_size->second;
      it.cross_given = true;
    } else {
      it.cross = cross_hint + P;
      it.cross_pad = P;
    }
    // 8. Min and max.
    auto bound = [&](Value value) -> std::optional<float> {
      auto v = trimmed(value);
      if (!v || v->empty() || *v == "auto" || *v == "none") return std::nullopt;
      return flex_len(*v, 16.0f, M);
    };
    if (auto v = bound(column ? st.min_height : st.min_width)) it.min = *v + E;
    if (auto v = bound(column ? st.max_height : st.max_width)) it.max = *v + E;
    // 9. Cross deduct.
    if (!it.cross_given) {
      it.cross_deduct = P;
    } else if (border_box) {
      auto bw = [&](std::size_t side) { return len16(st.border_width_side[side], 0.0f); };
      it.cross_deduct = std::fmin(it.cross, bw(cs_a) + bw(cs_b) + P);
    }
    // 10. Main padding-border.
    {
      auto pad = [&](std::size_t side) { return std::fmax(len16(st.padding_side[side], 0.0f), 0.0f); };
      auto bw = [&](std::size_t side) { return std::fmax(len16(st.border_width_side[side], 0.0f), 0.0f); };
      it.main_pb = pad(start_side) + pad(end_side) + bw(start_side) + bw(end_side);
    }
    // 11. Align.
    if (auto a = trimmed(st.align_self); a && !a->empty() && *a != "auto") it.align = *a;
    // 12. Auto margins.
    it.auto_start = margin_auto(st, start_side);
    it.auto_end = margin_auto(st, end_side);
  }

  if (memo != nullptr && !memo_holds) {
    memo->valid = true;
    memo->main = M;
    memo->cross = K;
    memo->items = items;
  }

  // Main size of an indefinite column container.
  if (!main_definite) {
    float sum = 0.0f;
    for (const Item& it : items) sum += it.hyp;
    M = n == 0 ? sum : sum + static_cast<float>(n - 1) * main_gap;
  }

  // Order.
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  {
    std::vector<int> keys(n);
    for (std::size_t i = 0; i < n; ++i) keys[i] = order_of(styles_of[i]);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  }

  // Line breaking.
  std::vector<std::vector<std::size_t>> lines;
  {
    float used = 0.0f;
    for (std::size_t idx : order) {
      const float h = items[idx].hyp;
      if (!lines.empty() && !lines.back().empty() && !nowrap && used + main_gap + h > M) {
        lines.emplace_back();
        used = 0.0f;
      }
      if (lines.empty()) lines.emplace_back();
      const bool was_empty = lines.back().empty();
      lines.back().push_back(idx);
      used += h + (was_empty ? 0.0f : main_gap);
    }
    if (wrap_reverse) std::reverse(lines.begin(), lines.end());
  }

  // Align-content.
  float extra = 0.0f, line_offset = 0.0f, line_gap = 0.0f;
  if (lines.size() > 1 && K > 0.0f) {
    float total = 0.0f;
    for (const auto& line : lines) {
      float m = 0.0f;
      for (std::size_t idx : line) m = nmax(m, items[idx].cross);
      total += m;
    }
    total += static_cast<float>(lines.size() - 1) * cross_gap;
    const float free = K - total;
    std::string_view kw = cs ? modes::prop(cs, "align-content").value_or("normal") : std::string_view{"normal"};
    const float nl = static_cast<float>(lines.size());
    if ((kw == "normal" || kw == "stretch" || kw.empty()) && free > 0.0f) extra = free / nl;
    std::tie(line_offset, line_gap) = content_dist::distribute(kw, lines.size(), free - nl * extra);
  }
  cross_start += line_offset;

  for (const auto& line : lines) {
    const std::size_t ln = line.size();
    // Resolving flexible lengths.
    float hyp_sum = 0.0f;
    for (std::size_t idx : line) hyp_sum += items[idx].hyp;
    const float G = ln == 0 ? 0.0f : static_cast<float>(ln - 1) * main_gap;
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
    auto sum_targets = [&] {
      float s = 0.0f;
      for (std::size_t idx : line) s += items[idx].target;
      return s;
    };
    for (std::size_t round = 0; round < ln + 1; ++round) {
      const float free = M - sum_targets() - G;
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
    {
      const float free = M - sum_targets() - G;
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

    // Line cross size.
    float L;
    if (lines.size() == 1 && (cross_definite || column) && K > 0.0f) {
      L = K;
    } else {
      float m = 0.0f;
      for (std::size_t idx : line) m = nmax(m, items[idx].cross);
      L = m + extra;
    }

    // Main-axis placement.
    const float targets = sum_targets();
    const float remaining = std::fmax(M - (targets + G), 0.0f);
    std::size_t autos = 0;
    for (std::size_t idx : line) autos += (items[idx].auto_start ? 1 : 0) + (items[idx].auto_end ? 1 : 0);
    std::vector<float> main_pos(ln), main_size(ln);
    const bool auto_case = remaining > 0.0f && autos > 0;
    if (auto_case) {
      const float share = remaining / static_cast<float>(autos);
      float pos = main_start;
      for (std::size_t k = 0; k < ln; ++k) {
        const Item& it = items[line[k]];
        if (it.auto_start) pos += share;
        main_pos[k] = pos;
        main_size[k] = it.target;
        pos += it.target + main_gap;
        if (it.auto_end) pos += share;
      }
    } else {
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
      const bool snap = !reverse && justify != "end" && justify != "flex-end" && justify != "center" &&
                        std::fabs(targets + G - M) < 0.5f;
      const float end = main_start + M;
      for (std::size_t k = 0; k < ln; ++k) {
        const Item& it = items[line[k]];
        main_pos[k] = pos;
        main_size[k] = it.target;
        if (snap && k + 1 == ln && step == main_gap) {
          float wanted = end - pos;
          for (int s = 0; s < 4 && wanted > 0.0f && pos + wanted != end; ++s) {
            wanted = pos + wanted < end ? std::nextafter(wanted, INF) : std::nextafter(wanted, -INF);
          }
          if (wanted > 0.0f && pos + wanted == end) main_size[k] = wanted;
        }
        pos += it.target + step;
      }
    }

    // Cross-axis alignment and writing.
    for (std::size_t k = 0; k < ln; ++k) {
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
        } else if (wrap_reverse) {
          offset = is_end ? 0.0f : L - csize;
        } else if (is_end) {
          offset = L - csize;
        }
      }
      const float written = std::fmax(csize - it.cross_deduct, 0.0f);
      const float cpos = cross_start + offset;
      float mpos = main_pos[k];
      if (reverse) mpos = (main_start + M) - (mpos - main_start) - main_size[k];
      LayoutBox& kid = kids[line[k]];
      if (!column) {
        kid.rect = Rect{mpos, cpos, main_size[k], written};
      } else {
        kid.rect = Rect{cpos, mpos, written, auto_case ? main_size[k] : std::fmax(main_size[k] - it.main_pb, 0.0f)};
      }
    }
    cross_start += L + cross_gap + line_gap;
  }
}

}  // namespace core_layout::flex
