// The flex branch of the block layout: the provisional height, one pass of
// per-child measures (basis, min-content, main extras, cross hints), the flex
// pass, the layout of every item at its rectangle, a second pass for wrapped
// rows whose items came out taller than guessed, the baseline and the height.
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

#include "core_css/stylesheet.h"
#include "core_layout/flex.h"
#include "core_layout/font_registry.h"
#include "core_layout/length.h"
#include "block_internal.h"
#include "flex_grid_util.h"
#include "flex_internal.h"
#include "layout_memo.h"
#include "layout_internal.h"

namespace core_layout::flex {

namespace {

using modes::ComputedStyle;
using modes::nmax;
using modes::nmin;
using modes::trim;

bool border_box(const ComputedStyle* s) {
  auto v = modes::prop(s, "box-sizing");
  return v && core_base::eq_ignore_ascii_case(*v, "border-box");
}

using detail::ItemStyle;
using Value = ItemStyle::Value;

// A child's "height" as the provisional height reads it: px, absolute units or "0".
std::optional<float> plain_height(const ItemStyle& st) {
  if (!st.height) return std::nullopt;
  const std::optional<std::string_view> v = trim(*st.height);
  if (v->size() >= 2 && v->ends_with("px")) return modes::num(v->substr(0, v->size() - 2));
  if (auto a = core_css::parse_absolute_len(*v)) return a;
  if (*v == "0") return 0.0f;
  return std::nullopt;
}

// The container's own height, max-height and min-height (content-box values).
struct Heights {
  std::optional<float> height, min, max;
  float clamp(float h) const {
    if (max) h = nmin(h, *max);
    if (min) h = nmax(h, *min);
    return h;
  }
};

Heights heights_of(const LayoutBox& c, const ComputedStyle* s, float fs, std::optional<float> cb_height) {
  Heights h;
  if (s == nullptr) return h;
  const float vpb = c.padding.top + c.padding.bottom + c.border.top + c.border.bottom;
  const bool bb = border_box(s);
  auto one = [&](std::string_view name) -> std::optional<float> {
    auto r = resolve_height(s->get(name), fs, cb_height.value_or(0.0f), cb_height.has_value());
    if (r && bb) r = std::fmax(0.0f, *r - vpb);
    return r;
  };
  h.height = one("height");
  h.min = one("min-height");
  h.max = one("max-height");
  return h;
}

FontFamily family_of(const ComputedStyle* s) {
  auto ff = modes::raw(s, "font-family");
  return resolve_face(ff ? *ff : std::string_view{"sans-serif"}, 400, false).family;
}

float line_height_of(const ComputedStyle* s, const TextMeasurer& m, float fs) {
  return block::resolve_line_height_with(s, m, family_of(s), false, fs);
}

// A side's longhand, else the whole property; 0 when neither reads.
float side_or_whole(Value side, Value whole, float fs, float pb) {
  if (side) {
    if (auto r = resolve_len(trim(*side), fs, pb)) return *r;
  }
  if (whole) {
    if (auto r = resolve_len(trim(*whole), fs, pb)) return *r;
  }
  return 0.0f;
}

float border_side(Value width, float fs) {
  if (width) return resolve_len(trim(*width), fs, 0.0f).value_or(0.0f);
  return 0.0f;
}

// What the steps of the flex branch read of the container and its caller.
struct FlexBranch {
  LayoutBox& container;
  const StyleMap& styles;
  const TextMeasurer& measurer;
  float font_size;
  std::optional<float> cb_height;
  const std::vector<ItemStyle>& items;  // per child
  bool column;                          // a column container
};

// When the content-based measures of the items are taken.
enum class Measuring { WhenAsked, UpFront };

// The items' measures: main extras and cross sizes up front, the content
// basis and min-content size of a row's items when the flex pass first asks
// for them (a flex basis or a main size usually makes them unneeded, and they
// are the costly ones: each walks the item's content). A column's items, and
// the items of a container handed a cross size by its own flex container, are
// measured up front (measuring may lay out nested flex containers, which take
// that one-shot cross size).
class Hints final : public detail::ItemMeasures {
 public:
  Hints(const FlexBranch& branch, Measuring measuring)
      : container_(branch.container), items_(branch.items), styles_(branch.styles), measurer_(branch.measurer),
        font_size_(branch.font_size), cb_height_(branch.cb_height), column_(branch.column) {
    const LayoutBox& container = branch.container;
    const std::vector<ItemStyle>& items = branch.items;
    const StyleMap& styles = branch.styles;
    const TextMeasurer& measurer = branch.measurer;
    const float font_size = branch.font_size;
    const bool column = branch.column;
    const ComputedStyle* cs = modes::style_of(styles, container.node);
    const std::size_t ms_i = column ? detail::TOP : detail::LEFT;
    const std::size_t me_i = column ? detail::BOTTOM : detail::RIGHT;
    const float cw = container.rect.width;
    cw_ = cw;
    const std::size_t n = container.children.size();
    item_.resize(n);
    extras_.reserve(n);
    cross_.reserve(n);
    // Items whose styles hold one property table read the same font size,
    // extras, main size and line height: those of the first such item.
    detail::TableIndex first_with;
    std::vector<std::optional<float>> line_height(n);
    for (std::size_t i = 0; i < n; ++i) {
      const LayoutBox& c = container.children[i];
      const ItemStyle& st = items[i];
      const ComputedStyle* s = st.style;
      PerItem& p = item_[i];
      const std::size_t* same = s ? first_with.find_or_add(s, i) : nullptr;
      if (same != nullptr) {
        const PerItem& q = item_[*same];
        p.cfs = q.cfs;
        p.main_pb = q.main_pb;
        p.size = q.size;
      } else {
        p.cfs = s ? resolve_font_size(st.font_size ? std::optional(trim(*st.font_size)) : std::nullopt, font_size)
                  : font_size;
      }
      float extras = 0.0f;
      if (same != nullptr) {
        extras = extras_[*same];
      } else if (s != nullptr) {
        const float cfs = p.cfs;
        float margins = side_or_whole(st.margin_side[ms_i], st.margin, cfs, cw) +
                        side_or_whole(st.margin_side[me_i], st.margin, cfs, cw);
        float pads = std::fmax(side_or_whole(st.padding_side[ms_i], st.padding, cfs, cw), 0.0f) +
                     std::fmax(side_or_whole(st.padding_side[me_i], st.padding, cfs, cw), 0.0f);
        float borders = border_side(st.border_width_side[ms_i], cfs) + border_side(st.border_width_side[me_i], cfs);
        extras = margins + pads + borders;
        p.main_pb = pads + borders;
        if (Value v = column ? st.height : st.width) {
          const std::string_view t = trim(*v);
          p.size = column ? parse_len(t, cfs) : resolve_len(t, cfs, cw);
        }
      }
      extras_.push_back(extras);
      if (measuring == Measuring::UpFront) {
        basis(i);
        min_content(i);
      }
      float cross;
      if (column) {
        cross = c.natural_size ? c.natural_size->first : block::max_content_width(c, styles, measurer, p.cfs);
        cross = nmin(cross, cw);
      } else if (c.natural_size) {
        cross = c.natural_size->second;
      } else if (s == nullptr) {
        cross = line_height_of(cs, measurer, p.cfs);
      } else {
        std::optional<float>& lh = line_height[same ? *same : i];
        if (!lh) lh = line_height_of(s, measurer, p.cfs);
        cross = *lh;
      }
      cross_.push_back(cross);
    }
  }

  float basis(std::size_t i) override {
    PerItem& p = item_[i];
    if (p.basis) return *p.basis;
    const LayoutBox& c = container_.children[i];
    const ItemStyle& st = items_[i];
    float deduction = 0.0f;
    float content;
    if (p.size) {
      content = *p.size;
      if (trimmed_is(st.box_sizing, "border-box")) deduction = std::fmin(p.main_pb, *p.size);
    } else if (c.natural_size) {
      content = column_ ? c.natural_size->second : c.natural_size->first;
    } else if (column_) {
      content = block::flex_probe_height(c, styles_, measurer_, cb_height_, cw_, font_size_);
    } else {
      content = block::max_content_width(c, styles_, measurer_, font_size_);
    }
    p.basis = extras_[i] + (content - deduction);
    return *p.basis;
  }

  float min_content(std::size_t i) override {
    PerItem& p = item_[i];
    if (p.min_content) return *p.min_content;
    const float b = basis(i);
    if (column_) {
      p.min_content = 0.0f;
      return 0.0f;
    }
    // No automatic minimum (CSS Flexbox 1 section 4.5) for an item whose
    // min-width is not auto (that value is its lower bound) or that is a
    // scroll container.
    if (const ItemStyle& st = items_[i]; st.style != nullptr) {
      const bool explicit_min = st.min_width && !core_base::trim_white_space(*st.min_width).empty() &&
                                !core_base::eq_ignore_ascii_case(core_base::trim_white_space(*st.min_width), "auto");
      bool scrolls = false;
      for (const char* o : {"overflow", "overflow-x", "overflow-y"}) {
        auto v = st.style->get(o);
        if (v && !core_base::trim_white_space(*v).empty() && core_base::trim_white_space(*v) != "visible" && core_base::trim_white_space(*v) != "clip") {
          scrolls = true;
        }
      }
      if (explicit_min || scrolls) {
        p.min_content = 0.0f;
        return 0.0f;
      }
    }
    const LayoutBox& c = container_.children[i];
    float mc;
    const bool replaced_tag = c.tag && (*c.tag == "video" || *c.tag == "canvas" || *c.tag == "iframe" ||
                                        *c.tag == "img" || *c.tag == "svg");
    if (replaced_tag) {
      mc = block::min_content_width(c, styles_, measurer_, font_size_);
    } else if (auto r = block::flex_row_min_content(c, styles_, measurer_, font_size_)) {
      mc = *r;
    } else {
      mc = 0.0f;
      const std::vector<LayoutBox>& kids = c.extra_children ? *c.extra_children : c.children;
      for (const LayoutBox& k : kids) mc = nmax(mc, block::min_content_width(k, styles_, measurer_, p.cfs));
    }
    const float sum = mc + extras_[i];
    p.min_content = std::isnan(sum) ? b : nmin(sum, b);
    return *p.min_content;
  }

  float extras(std::size_t i) override { return extras_[i]; }
  float cross(std::size_t i) override { return cross_[i]; }
  const std::vector<float>& extras_list() const { return extras_; }
  const std::vector<float>& cross_list() const { return cross_; }
  std::vector<float>& cross_list() { return cross_; }

 private:
  struct PerItem {
    float cfs = 0.0f;
    float main_pb = 0.0f;
    std::optional<float> size;
    std::optional<float> basis, min_content;
  };

  static bool trimmed_is(Value v, std::string_view want) { return v && trim(*v) == want; }

  const LayoutBox& container_;
  const std::vector<ItemStyle>& items_;
  const StyleMap& styles_;
  const TextMeasurer& measurer_;
  float font_size_;
  std::optional<float> cb_height_;
  bool column_;
  float cw_ = 0.0f;
  std::vector<PerItem> item_;
  std::vector<float> extras_, cross_;
};

bool is_flex_branch(const LayoutBox& b, const ComputedStyle* s) {
  if (s == nullptr || b.children.empty() || b.natural_size) return false;
  if (b.tag && *b.tag == "table") return false;
  std::string_view d = s->display();
  return d == "flex" || d == "inline-flex";
}

// Whether an item's layout may be taken from an identical earlier one: not at
// all, from the container's own earlier pass (`Local`: the item still holds
// that layout), or from the box memo, which keeps layouts across layouts of
// the container (a nested container is laid out again by every pass of its
// parent).
enum class ItemLayoutMemo { Skip, Local, Use };

// The layouts of a container's items in its last pass, for `Local` reuse: an
// item asked again with the same key puts back the rectangle its layout gave
// (the flex pass overwrote it since) and the one-shot state it left.
struct PassLayouts {
  struct Entry {
    bool valid = false;
    bool truncated = false;
    bool reads_outer = false;
    bool moved = false;  // made while measuring, holding a layout from another place
    block::detail::LayoutMemoKey key;
    block::detail::OneShotState after;
    float x = 0.0f, y = 0.0f;  // the place the item was laid out at
    Rect rect;
  };
  std::vector<Entry> items;
};

// Lays out every item at the rectangle of the flex pass; returns the content
// bottom. `recorded` receives each item's laid-out height.
float layout_items(const FlexBranch& branch, const std::vector<float>& extras, std::vector<float>& recorded,
                   ItemLayoutMemo memo, PassLayouts& pass) {
  LayoutBox& container = branch.container;
  const StyleMap& styles = branch.styles;
  const TextMeasurer& measurer = branch.measurer;
  const float fs = branch.font_size;
  const std::optional<float> cb_height = branch.cb_height;
  const std::vector<ItemStyle>& items = branch.items;
  const bool column = branch.column;
  recorded.clear();
  if (memo == ItemLayoutMemo::Local) pass.items.resize(container.children.size());
  float bottom = container.rect.y;
  for (std::size_t i = 0; i < container.children.size() && i < extras.size(); ++i) {
    LayoutBox& c = container.children[i];
    const float g = c.rect.height;
    if (c.natural_size) {
      recorded.push_back(g);
    } else {
      c.forced_bfc = true;
      layout_state().force_content_width = column ? c.rect.width : std::fmax(c.rect.width - extras[i], 0.0f);
      // Only an item that is itself a flex container takes the cross size: a
      // plain item must not hand it on to a flex container nested inside it.
      const bool give_cross = !column && g > 0.0f && is_flex_branch(c, items[i].style);
      if (give_cross) layout_state().force_flex_cross = g;
      auto lay_out = [&](LayoutBox& b) {
        block::layout_block(b, {styles, measurer},
                            {.x = b.rect.x, .y = b.rect.y, .avail_width = b.rect.width, .height = cb_height,
                             .parent_font_size = fs});
      };
      if (memo == ItemLayoutMemo::Skip) {
        lay_out(c);
      } else {
        // A wrapping container lays its items out once per pass, and a nested
        // one again for every pass of its parent, each time at another place.
        // The item is laid out at (0, 0) of a frame of its own and then moved
        // into place, so its layout depends only on its own inputs and an
        // identical earlier layout stands in wherever it was made.
        const float x = c.rect.x;
        const float y = c.rect.y;
        std::optional<block::detail::LocalFrame> frame(std::in_place, x, y);
        const auto key = block::detail::layout_memo_key(0.0f, 0.0f, c.rect.width, cb_height, fs, g);
        PassLayouts::Entry* e = memo == ItemLayoutMemo::Local ? &pass.items[i] : nullptr;
        if (e != nullptr && e->valid && e->key == key && (!e->moved || block::detail::measuring()) &&
            std::bit_cast<std::uint32_t>(e->x) == std::bit_cast<std::uint32_t>(x) &&
            std::bit_cast<std::uint32_t>(e->y) == std::bit_cast<std::uint32_t>(y)) {
          // The item still holds the layout of the container's first pass.
          frame.reset();
          c.rect = e->rect;
          block::detail::restore_one_shot_state(e->after);
          if (e->truncated) block::detail::set_nest_truncated(true);
          if (e->reads_outer) ++layout_state().outer_cb_reads;
          if (e->moved) block::detail::count_moved_layout();
        } else {
          c.rect.x = 0.0f;
          c.rect.y = 0.0f;
          block::detail::RunMarks marks;
          if (e == nullptr) {
            block::detail::layout_through_memo(block::detail::BoxMemo::FlexItem, c, key, lay_out);
          } else {
            marks = block::detail::run_marked([&] { lay_out(c); });
          }
          frame.reset();
          block::offset_subtree(c, x, y);
          if (e != nullptr) {
            *e = PassLayouts::Entry{.valid = true,
                                    .truncated = marks.truncated,
                                    .reads_outer = marks.reads_outer,
                                    .moved = marks.moved,
                                    .key = key,
                                    .after = block::detail::one_shot_state(),
                                    .x = x,
                                    .y = y,
                                    .rect = c.rect};
          }
        }
      }
      layout_state().force_flex_cross.reset();
      const float h = c.rect.height;
      recorded.push_back(h);
      c.rect.height = std::isnan(h) ? g : std::fmax(h, g);
    }
    bottom = nmax(bottom, c.rect.y + c.rect.height + c.padding.bottom + c.border.bottom + c.margin.bottom);
  }
  return bottom;
}

}  // namespace

float layout_flex_container(LayoutBox& container, const StyleMap& styles, const TextMeasurer& measurer,
                            float font_size, std::optional<float> cb_height) {
  const ComputedStyle* cs = modes::style_of(styles, container.node);
  const Heights own = heights_of(container, cs, font_size, cb_height);

  const std::vector<ItemStyle> items = detail::item_styles(container, styles);

  // Provisional height.
  {
    std::optional<float> H;
    for (const ItemStyle& st : items) {
      if (auto h = plain_height(st)) H = H ? nmax(*H, *h) : *h;
    }
    float p = own.height ? *own.height : (H && *H > 0.0f ? *H : 1.2f * font_size);
    container.rect.height = own.clamp(p);
  }

  // Direction.
  bool column = false;
  if (auto d = modes::prop(cs, "flex-direction")) column = *d == "column" || *d == "column-reverse";

  // Per-child measures.
  const FlexBranch branch{container, styles, measurer, font_size, cb_height, items, column};
  const bool lazy = !column && !layout_state().force_flex_cross;
  Hints hints(branch, lazy ? Measuring::WhenAsked : Measuring::UpFront);

  // Flex pass and item layout.
  detail::ItemMemo memo;
  detail::layout_flex_items(container, styles, items, hints, &memo);
  std::vector<float> recorded;
  const bool wraps = cs != nullptr && !column && modes::prop(cs, "flex-wrap").value_or("nowrap") != "nowrap";
  // A container laid out for the first time holds no earlier layouts of its
  // items: its second pass compares with its first instead of storing copies.
  ItemLayoutMemo item_memo = ItemLayoutMemo::Skip;
  if (wraps) {
    const bool local = block::detail::layout_memo_enabled() && !block::detail::layout_memo_verify() &&
                       block::detail::first_layout_of(container);
    item_memo = local ? ItemLayoutMemo::Local : ItemLayoutMemo::Use;
  }
  PassLayouts pass;
  // The first pass of a wrapping container measures: when a row comes out
  // taller than guessed, the second pass lays every item out again in place,
  // and when none does, an item that took a layout made at another place is
  // laid out again (block::detail::MeasuringScope).
  const bool measures_first = item_memo != ItemLayoutMemo::Skip && !block::detail::layout_memo_verify();
  const std::uint64_t moved_before = block::detail::moved_layout_count();
  std::vector<Rect> placed;
  block::detail::OneShotState one_shot_before;
  if (measures_first) {
    placed.reserve(container.children.size());
    for (const LayoutBox& c : container.children) placed.push_back(c.rect);
    one_shot_before = block::detail::one_shot_state();
  }
  float bottom;
  {
    std::optional<block::detail::MeasuringScope> measuring;
    if (measures_first) measuring.emplace();
    bottom = layout_items(branch, hints.extras_list(), recorded, item_memo, pass);
  }
  const bool moved = block::detail::moved_layout_count() != moved_before;

  // Second pass for wrapped rows whose items came out taller than guessed.
  bool taller = false;
  if (wraps) {
    const std::vector<float>& cross = hints.cross_list();
    for (std::size_t i = 0; i < recorded.size() && i < cross.size(); ++i) {
      if (recorded[i] > cross[i] + 1.0f) taller = true;
    }
  }
  if (taller) {
    // Nothing of the first pass but the heights is kept.
    block::detail::forget_moved_layouts(moved_before);
    hints.cross_list() = recorded;
    detail::layout_flex_items(container, styles, items, hints, &memo);
    bottom = layout_items(branch, hints.extras_list(), recorded, item_memo, pass);
  } else if (moved && !block::detail::measuring()) {
    // The first pass is the final one: its items are laid out again in place.
    block::detail::forget_moved_layouts(moved_before);
    for (std::size_t i = 0; i < placed.size(); ++i) container.children[i].rect = placed[i];
    block::detail::restore_one_shot_state(one_shot_before);
    bottom = layout_items(branch, hints.extras_list(), recorded, item_memo, pass);
  }

  // Baseline.
  if (!container.children.empty()) {
    const LayoutBox& c = container.children.front();
    float v;
    if (c.baseline) {
      v = *c.baseline;
    } else if (!c.text) {
      v = c.padding.top + c.rect.height + c.padding.bottom + c.border.top + c.border.bottom + c.margin.top +
          c.margin.bottom;
    } else {
      FontBox fb = measurer.font_box(family_of(cs), font_size);
      v = fb.ascent + (c.rect.height - (fb.ascent + fb.descent)) * 0.5f;
    }
    container.baseline = v + (c.rect.y - c.padding.top - c.border.top) -
                         (container.rect.y - container.padding.top - container.border.top);
  }

  // Height.
  const float extent = std::fmax(bottom - container.rect.y, 0.0f);
  container.rect.height = own.clamp(own.height ? *own.height : extent);
  return extent;
}

}  // namespace core_layout::flex
