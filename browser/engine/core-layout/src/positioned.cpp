// Out-of-flow positioning: containing blocks, static-position placement in
// block flow with deferred fix-ups, and set-aside placement.
#include "core_layout/positioned.h"

#include <cmath>
#include <optional>

#include "core_layout/length.h"
#include "flex_grid_util.h"
#include "layout_internal.h"

namespace core_layout::positioned {

namespace {

using modes::prop;
using modes::trim;


// An empty side means the property is missing or gave no length. The placement code tests presence
// rather than value, so an inset of 0 is a real inset and still wins over the static position.
struct Insets {
  std::optional<float> top, right, bottom, left;
};

// Vertical insets take percentages of the containing block's height, horizontal ones of its width.
// With a null style all four stay empty.
Insets insets_of(const ComputedStyle* s, float fs, const Rect& cb) {
  Insets in;
  if (s == nullptr) return in;
  auto r = [&](std::string_view name, float base) -> std::optional<float> {
    auto v = prop(s, name);
    if (!v) return std::nullopt;
    return resolve_len(*v, fs, base);
  };
  in.top = r("top", cb.height);
  in.bottom = r("bottom", cb.height);
  in.left = r("left", cb.width);
  in.right = r("right", cb.width);
  return in;
}

// The width of a positioned child: its own, the space between both insets
// (less margins), else shrink-to-fit; clamped by min/max-width.
float used_width(const LayoutBox& child, const ComputedStyle* s, const StyleMap& styles, const TextMeasurer& m,
                 float fs, const Rect& cb, const Insets& in, float ml, float mr) {
  // A width that does not resolve leaves `w` empty, so it is handled like a missing one further
  // down.
  std::optional<float> w;
  if (auto wv = prop(s, "width")) w = resolve_len(*wv, fs, cb.width);
  // A border-box width holds the paddings and borders; the content gets the rest.
  if (w && modes::prop_is(s, "box-sizing", "border-box")) {
    // A border-box width of 200 with 10 px padding and a 2 px border on both sides gives hpb = 24
    // and a content width of 176. Negative paddings count as 0, and the result never drops below
    // 0.
    float hpb = 0.0f;
    for (std::string_view side : {"left", "right"})
      hpb += std::fmax(0.0f, modes::side_len(s, "padding", side, fs, cb.width)) + border_width(s, side, fs);
    w = std::fmax(0.0f, *w - hpb);
  }
  if (!w) {
    if (in.left && in.right) {
      w = std::fmax(0.0f, cb.width - *in.left - *in.right - ml - mr);
    } else {
      // A NaN measurement falls back to the full width of the containing block. Otherwise content
      // that wants 700 px in a 500 px block gets 500, and content that wants 120 px gets 120.
      float mc = block::max_content_width(child, styles, m, fs);
      w = std::isnan(mc) ? cb.width : std::fmin(mc, cb.width);
    }
  }
  return block::clamp_used_width(s, *w, fs, cb.width);
}

// The margin-box left of a box placed by `right` alone: its content width
// `w` with its own margins, borders and paddings ends `right` from the
// containing block's right edge.
float x_from_right(const ComputedStyle* s, float fs, const Rect& cb, float right, float w) {
  // With a 500 px containing block at x = 0, right = 20, w = 100, a left margin of 5 and paddings
  // of 10, outer is 125 and the result is 355. The value is a margin-box edge, so margins must be
  // part of the sum.
  float outer = w;
  for (std::string_view side : {"left", "right"}) {
    outer += modes::side_len(s, "margin", side, fs, cb.width) +
             std::fmax(0.0f, modes::side_len(s, "padding", side, fs, cb.width)) + border_width(s, side, fs);
  }
  return cb.x + cb.width - right - outer;
}

// Missing, empty and "auto" all count as automatic; a percentage such as "100%" does not, even
// where it cannot be resolved.
bool auto_height(const ComputedStyle* s) {
  auto hv = prop(s, "height");
  return !hv || hv->empty() || *hv == "auto";
}

// A box without a tag matches nothing, and the comparison is exact, so the tags have to be listed
// in the case the box tree stores.
bool has_tag(const LayoutBox& b, std::initializer_list<std::string_view> tags) {
  if (!b.tag) return false;
  for (std::string_view t : tags) {
    if (*b.tag == t) return true;
  }
  return false;
}

// A missing or empty value counts as none. `ignore_case` only selects how the word "none" itself
// is compared.
bool not_none(const ComputedStyle* s, std::string_view name, bool ignore_case) {
  auto v = prop(s, name);
  if (!v || v->empty()) return false;
  return ignore_case ? !core_base::eq_ignore_ascii_case(*v, "none") : *v != "none";
}

// The recorded rects use other coordinates than the current layout pass, so the frame origin is
// subtracted: x = 120 with frame_x = 100 becomes 20. A child whose key has no recorded rect yields
// nothing, and containing_block moves on to its next choice.
std::optional<Rect> inline_cb_rect(const LayoutBox& child) {
  if (!child.inline_cb) return std::nullopt;
  auto it = layout_state().inline_cb_rects.find(*child.inline_cb);
  if (it == layout_state().inline_cb_rects.end()) return std::nullopt;
  const Rect& r = it->second;
  return Rect{r.x - layout_state().frame_x, r.y - layout_state().frame_y, r.width, r.height};
}

// The containing block of an out-of-flow child: the fixed one (the viewport
// when none is set) for a fixed child, else its inline containing block, else
// `own` (its container's box, when that is positioned), else the absolute one
// of the thread state. Every choice but `own` lies outside the box being laid
// out and is counted in outer_cb_reads.
Rect containing_block(const LayoutBox& child, bool fixed, std::optional<Rect> own) {
  Rect cb;
  if (fixed) {
    cb = layout_state().fixed_cb ? *layout_state().fixed_cb : viewport_rect();
  } else if (auto r = inline_cb_rect(child)) {
    cb = *r;
  } else if (own) {
    return *own;
  } else {
    cb = layout_state().abs_cb;
  }
  ++layout_state().outer_cb_reads;
  return cb;
}

}  // namespace

bool is_positioned(const ComputedStyle* style) { return modes::is_positioned(style); }

// One matching property is enough. Values are not parsed: whatever is neither empty nor "none"
// counts for the transform and filter group and for perspective, while will-change and contain are
// searched for particular words.
bool establishes_fixed_cb(const ComputedStyle* style) {
  if (style == nullptr) return false;
  for (std::string_view p : {"transform", "translate", "rotate", "scale", "filter", "backdrop-filter"}) {
    if (not_none(style, p, true)) return true;
  }
  if (not_none(style, "perspective", false)) return true;
  if (auto wc = prop(style, "will-change")) {
    std::string_view s = *wc;
    std::size_t i = 0;
    // For "opacity, transform" the first pass ends at the comma with i = 8, and the second trims "
    // transform" and matches. Once the last part has been read, i becomes size + 1, which ends the
    // loop; i equal to size is still a valid substr start and yields an empty part.
    while (i <= s.size()) {
      std::size_t j = s.find(',', i);
      if (j == std::string_view::npos) j = s.size();
      std::string_view part = trim(s.substr(i, j - i));
      if (part == "transform" || part == "perspective" || part == "filter") return true;
      i = j + 1;
    }
  }
  if (auto c = prop(style, "contain")) {
    // Whole words are compared, so "size layout" matches through its second word while "size"
    // alone does not.
    for (std::string_view w : modes::split_ws(*c)) {
      if (w == "paint" || w == "layout" || w == "strict" || w == "content") return true;
    }
  }
  return false;
}

// `box.rect` is the content box, so x = 10 and width = 200 with 8 px paddings give x = 2 and width
// = 216. Without a definite height the result is 0 tall, paddings included, and place() takes a
// zero height as nothing to stretch against.
Rect padding_box_cb(const LayoutBox& box, std::optional<float> definite_height) {
  return Rect{box.rect.x - box.padding.left, box.rect.y - box.padding.top,
              box.rect.width + box.padding.left + box.padding.right,
              definite_height ? *definite_height + box.padding.top + box.padding.bottom : 0.0f};
}

// The old containing blocks are saved in the initialiser list, before the body overwrites them.
// Fixed and absolute blocks are set independently, and a null style changes neither. Everything
// laid out while the scope is active resolves against these values.
FlowScope::FlowScope(const LayoutBox& box, const ComputedStyle* style, std::optional<float> definite_height)
    : saved_abs_(layout_state().abs_cb), saved_fixed_(layout_state().fixed_cb), style_(style), definite_height_(definite_height) {
  if (style == nullptr) return;
  if (establishes_fixed_cb(style)) layout_state().fixed_cb = padding_box_cb(box, definite_height);
  if (is_positioned(style)) layout_state().abs_cb = padding_box_cb(box, definite_height);
}

// Covers the paths that leave the scope without finish(). After finish() the flag stops a second
// restore, which could overwrite values set since then.
FlowScope::~FlowScope() {
  if (!restored_) {
    layout_state().abs_cb = saved_abs_;
    layout_state().fixed_cb = saved_fixed_;
  }
}

// Lays the child out at once at the best position known so far and records what depends on the
// container's final height. Those records hold the child's index, so children must not be
// reordered between this call and finish().
void FlowScope::place(LayoutBox& container, std::size_t index, const StyleMap& styles, const TextMeasurer& measurer,
                      float fs, float cursor) {
  LayoutBox& child = container.children[index];
  const ComputedStyle* s = modes::style_of(styles, child.node);
  const bool fixed = modes::prop_is(s, "position", "fixed");
  const bool container_positioned = is_positioned(style_);

  // 1. Containing block. Without a definite height an in-flow containing
  // block counts 0 px tall here (whatever an earlier layout of the box left in
  // its rect), so relayouts give the same result; percentage tops are
  // repaired by the deferred fix-up.
  std::optional<Rect> own;
  if (container_positioned) {
    const float h = definite_height_.value_or(0.0f);
    own = Rect{container.rect.x - container.padding.left, container.rect.y - container.padding.top,
               container.rect.width + container.padding.left + container.padding.right,
               h + container.padding.top + container.padding.bottom};
  }
  const Rect cb = containing_block(child, fixed, own);

  // 2. Insets and margins.
  const Insets in = insets_of(s, fs, cb);
  // Percentages on all four margins, top and bottom included, refer to the containing block's
  // width.
  const float ml = modes::side_len(s, "margin", "left", fs, cb.width);
  const float mr = modes::side_len(s, "margin", "right", fs, cb.width);
  const float mt = modes::side_len(s, "margin", "top", fs, cb.width);
  const float mb = modes::side_len(s, "margin", "bottom", fs, cb.width);

  // 3 - 5. Width and position.
  const float w = used_width(child, s, styles, measurer, fs, cb, in, ml, mr);
  // `left` wins over `right`; with neither, the child starts at the container's content edge.
  // Without `top` it starts at the flow cursor, which for a child with only `bottom` is a
  // provisional place that finish() corrects.
  const float x = in.left ? cb.x + *in.left : in.right ? x_from_right(s, fs, cb, *in.right, w) : container.rect.x;
  const float y = in.top ? cb.y + *in.top : cursor;

  // 6. Deferred percentage top.
  if (!fixed && !definite_height_) {
    if (auto t = prop(s, "top"); t && t->ends_with("%")) {
      // A top of "25%" is stored as 0.25. If the container ends up 400 px tall, finish() moves the
      // child down by a further 100.
      if (auto n = modes::num(t->substr(0, t->size() - 1))) deferred_.push_back(Deferred{index, true, *n / 100.0f});
    }
  }

  // 7, 8. Stretched height; replaced content is never stretched.
  std::optional<float> stretched;
  const bool replaced_tag = has_tag(child, {"img", "svg", "video", "embed", "canvas", "object"});
  if (!replaced_tag && auto_height(s) && in.top && in.bottom && cb.height > 0.0f) {
    stretched = std::fmax(0.0f, cb.height - *in.top - *in.bottom - mt - mb);
  }
  // The natural size is overwritten before layout: its width only when both horizontal insets are
  // set and the width is automatic, its height only when stretched. A side that is not determined
  // this way keeps its earlier value.
  if (child.natural_size && has_tag(child, {"input", "meter", "select", "button", "textarea", "progress"})) {
    auto wv = prop(s, "width");
    const bool auto_width = !wv || wv->empty() || *wv == "auto";
    const float nw = in.left && in.right && auto_width ? w : child.natural_size->first;
    const float nh = stretched ? *stretched : child.natural_size->second;
    child.natural_size = std::pair{nw, nh};
  }

  // 9, 10. Layout.
  std::optional<float> child_cb = stretched;
  // The height passed to the child is the stretched one if there is one, else that of the
  // containing block when it can be relied on, else the container's definite height, which may be
  // empty.
  if (!child_cb) {
    if (fixed || (container_positioned && cb.height > 0.0f)) {
      child_cb = cb.height;
    } else {
      child_cb = definite_height_;
    }
  }
  // The width travels through the thread state, not only through the arguments. Set it directly
  // before layout_block, since another layout call placed in between would run with it too.
  layout_state().force_content_width = w;
  block::layout_block(child, {styles, measurer},
                      {.x = x, .y = y, .avail_width = w, .height = child_cb, .parent_font_size = fs});
  // Written after layout, so the stretched height overrides whatever height layout_block left in
  // the rect.
  if (stretched) child.rect.height = *stretched;

  // 11. Deferred bottom.
  if (!in.top && in.bottom) deferred_.push_back(Deferred{index, false, *in.bottom});
}

// Call this once the in-flow children are placed, because `cursor` has to mark the end of the
// content. It settles the recorded shifts and then gives back the outer containing blocks.
void FlowScope::finish(LayoutBox& container, const StyleMap& /*styles*/, float fs, std::optional<float> cb_height,
                       float cursor) {
  if (!deferred_.empty()) {
    auto hv = modes::raw(style_, "height");
    std::optional<float> H = resolve_height(hv, fs, cb_height.value_or(0.0f), cb_height.has_value());
    // An unresolved height becomes the content height: a cursor at 340 with the container's
    // content starting at 40 gives 300.
    const float h = H ? *H : std::fmax(0.0f, cursor - container.rect.y);
    for (const Deferred& d : deferred_) {
      // Skips a record whose index no longer exists because the child list has become shorter.
      if (d.index >= container.children.size()) continue;
      LayoutBox& child = container.children[d.index];
      if (d.percent) {
        const float dy = d.value * h;
        if (dy != 0.0f) block::offset_subtree(child, 0.0f, dy);
      } else {
        // For a container at y = 40 with h = 300, a child margin box 50 px tall and bottom = 10,
        // the target top is 280. If the child now sits at 100, it moves by 180. The finished
        // subtree is shifted and not laid out again.
        const float dy = (container.rect.y + h) - modes::margin_box_height(child) - d.value - modes::margin_box_top(child);
        if (dy != 0.0f) block::offset_subtree(child, 0.0f, dy);
      }
    }
    deferred_.clear();
  }
  layout_state().abs_cb = saved_abs_;
  layout_state().fixed_cb = saved_fixed_;
  restored_ = true;
}

// Appends to `out`, keeping whatever it already holds, and both lists keep document order. The
// boxes are gone from the parent until place_out_of_flow_children puts them back.
void take_out_of_flow_children(std::vector<LayoutBox>& out, LayoutBox& box, const StyleMap& styles) {
  std::vector<LayoutBox> keep;
  keep.reserve(box.children.size());
  for (auto& c : box.children) {
    const ComputedStyle* s = modes::style_of(styles, c.node);
    (modes::is_abs_or_fixed(s) ? out : keep).push_back(std::move(c));
  }
  box.children = std::move(keep);
}

// Takes only absolute or fixed children with at least one inset that is neither empty nor "auto".
// Those without one stay among the children, as do boxes without a node.
std::vector<LayoutBox> take_inset_positioned(LayoutBox& box, const StyleMap& styles) {
  std::vector<LayoutBox> out;
  auto has_inset = [&](const LayoutBox& c) {
    if (!c.node) return false;
    const ComputedStyle* s = modes::style_of(styles, c.node);
    if (!modes::is_abs_or_fixed(s)) return false;
    for (std::string_view side : {"left", "right", "top", "bottom"}) {
      auto v = prop(s, side);
      if (v && !v->empty() && *v != "auto") return true;
    }
    return false;
  };
  bool any = false;
  // A first pass looks for a match, so that a box without such children keeps its child vector
  // untouched.
  for (const auto& c : box.children) any = any || has_inset(c);
  if (!any) return out;
  std::vector<LayoutBox> keep;
  // std::move is only a cast here; the box is really moved inside push_back, after has_inset has
  // read it and chosen the target.
  for (auto& c : box.children) (has_inset(c) ? out : keep).push_back(std::move(c));
  box.children = std::move(keep);
  return out;
}

// Unlike FlowScope::place, this uses the height of `box.rect` right away and defers nothing, so
// the box must have its final size before the call. The children return at the end of the child
// list, whatever their earlier position was.
void place_out_of_flow_children(LayoutBox& box, std::vector<LayoutBox>& out, const StyleMap& styles,
                                const TextMeasurer& measurer, float fs) {
  const bool positioned = box.node && is_positioned(modes::style_of(styles, box.node));
  for (auto& child : out) {
    const ComputedStyle* s = modes::style_of(styles, child.node);
    // A positioned container gives its content box, not the padding box of block flow.
    const Rect cb = containing_block(child, modes::prop_is(s, "position", "fixed"),
                                     positioned ? std::optional<Rect>(box.rect) : std::nullopt);
    const Insets in = insets_of(s, fs, cb);
    const float w = used_width(child, s, styles, measurer, fs, cb, in, 0.0f, 0.0f);
    // Without insets the child goes to the containing block's top left corner, as there is no flow
    // cursor to supply a static position.
    const float x = in.left ? cb.x + *in.left : in.right ? x_from_right(s, fs, cb, *in.right, w) : cb.x;
    const float y = in.top ? cb.y + *in.top : cb.y;
    layout_state().force_content_width = w;
    block::layout_block(child, {styles, measurer},
                        {.x = x, .y = y, .avail_width = w, .height = cb.height, .parent_font_size = fs});
    // The child's height is known only after layout, so it is laid out at the top first and then
    // moved. A 400 px block at y = 0 with bottom = 20 and a margin box of 80 puts its top at 300.
    if (!in.top && in.bottom) {
      const float dy = cb.y + cb.height - *in.bottom - modes::margin_box_height(child) - modes::margin_box_top(child);
      if (dy != 0.0f) block::offset_subtree(child, 0.0f, dy);
    }
    box.children.push_back(std::move(child));
  }
  out.clear();
}

}  // namespace core_layout::positioned
