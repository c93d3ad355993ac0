// Out-of-flow children met by block flow and by inline-content boxes.
//
// Out-of-flow positioning hook: the positioning module owns containing-block
// set-up in block flow (ABS_CB and FIXED_CB for positioned boxes and fixed
// containing blocks) and the deferred fix-ups of percentage tops and bottom
// anchoring. Until it lands, the placement here resolves the containing block,
// the insets and the width, and lays the child out once at its position.
#include <cmath>

#include "block_internal.h"
#include "core_layout/length.h"

namespace core_layout::block::detail {

namespace {

bool is_positioned(const ComputedStyle* s) {
  auto p = prop(s, "position");
  return p && (*p == "relative" || *p == "absolute" || *p == "fixed" || *p == "sticky");
}

Rect viewport_rect() { return Rect{0.0f, 0.0f, VIEWPORT.width, VIEWPORT.height}; }

struct Insets {
  std::optional<float> top, right, bottom, left;
};

Insets insets_of(const ComputedStyle* cs, float fs, const Rect& cb) {
  Insets in;
  if (cs == nullptr) return in;
  auto r = [&](std::string_view name, float base) -> std::optional<float> {
    auto v = prop(cs, name);
    if (!v) return std::nullopt;
    return resolve_len(*v, fs, base);
  };
  in.top = r("top", cb.height);
  in.bottom = r("bottom", cb.height);
  in.left = r("left", cb.width);
  in.right = r("right", cb.width);
  return in;
}

float used_width(LayoutBox& child, const ComputedStyle* cs, const Frame& f, const Rect& cb, const Insets& in,
                 float ml, float mr) {
  std::optional<float> w;
  if (auto wv = prop(cs, "width")) w = resolve_len(*wv, f.used_font_size, cb.width);
  if (!w) {
    if (in.left && in.right) {
      w = std::fmax(0.0f, cb.width - *in.left - *in.right - ml - mr);
    } else {
      float mc = max_content_width(child, f.styles, f.measurer, f.used_font_size);
      w = std::isnan(mc) ? cb.width : std::fmin(mc, cb.width);
    }
  }
  return clamp_used_width(cs, *w, f.used_font_size, cb.width);
}

}  // namespace

void place_positioned_in_flow(LayoutBox& child, const Frame& f, const LayoutBox& container, float cursor) {
  const ComputedStyle* cs = style_for(f.styles, child.node);
  const bool fixed = prop_is(cs, "position", "fixed");
  const bool container_positioned = is_positioned(f.style);
  Rect cb;
  if (fixed) {
    cb = FIXED_CB ? *FIXED_CB : viewport_rect();
  } else if (child.inline_cb && INLINE_CB_RECTS.contains(*child.inline_cb)) {
    cb = INLINE_CB_RECTS[*child.inline_cb];
  } else if (container_positioned) {
    float h = f.definite_height ? *f.definite_height : container.rect.height;
    cb = Rect{container.rect.x - container.padding.left, container.rect.y - container.padding.top,
              container.rect.width + container.padding.left + container.padding.right,
              h + container.padding.top + container.padding.bottom};
  } else {
    cb = ABS_CB;
  }
  Insets in = insets_of(cs, f.used_font_size, cb);
  float ml = side_len(cs, "margin", "left", f.used_font_size, cb.width);
  float mr = side_len(cs, "margin", "right", f.used_font_size, cb.width);
  float mt = side_len(cs, "margin", "top", f.used_font_size, cb.width);
  float mb = side_len(cs, "margin", "bottom", f.used_font_size, cb.width);
  float w = used_width(child, cs, f, cb, in, ml, mr);
  float x = in.left ? cb.x + *in.left : in.right ? cb.x + cb.width - w - *in.right : container.rect.x;
  float y = in.top ? cb.y + *in.top : cursor;

  std::optional<float> stretched;
  auto hv = prop(cs, "height");
  bool auto_height = !hv || hv->empty() || *hv == "auto";
  bool replaced_tag = child.tag && (*child.tag == "img" || *child.tag == "svg" || *child.tag == "video" ||
                                    *child.tag == "embed" || *child.tag == "canvas" || *child.tag == "object");
  if (auto_height && in.top && in.bottom && cb.height > 0.0f && !replaced_tag) {
    stretched = std::fmax(0.0f, cb.height - *in.top - *in.bottom - mt - mb);
  }
  std::optional<float> child_cb = stretched;
  if (!child_cb) {
    if (fixed || (container_positioned && cb.height > 0.0f)) {
      child_cb = cb.height;
    } else {
      child_cb = f.definite_height;
    }
  }
  FORCE_CONTENT_WIDTH = w;
  layout_block(child, f.styles, f.measurer, child_cb, {}, x, y, w, f.used_font_size);
  if (stretched) child.rect.height = *stretched;
}

std::vector<LayoutBox> take_inset_positioned(LayoutBox& box, const StyleMap& styles) {
  std::vector<LayoutBox> out;
  std::vector<LayoutBox> keep;
  bool any = false;
  for (const auto& c : box.children) {
    const ComputedStyle* cs = style_for(styles, c.node);
    if (!c.node || !is_abs_or_fixed(cs)) continue;
    for (std::string_view side : {"left", "right", "top", "bottom"}) {
      auto v = prop(cs, side);
      if (v && !v->empty() && *v != "auto") any = true;
    }
  }
  if (!any) return out;
  for (auto& c : box.children) {
    const ComputedStyle* cs = style_for(styles, c.node);
    bool inset = false;
    if (c.node && is_abs_or_fixed(cs)) {
      for (std::string_view side : {"left", "right", "top", "bottom"}) {
        auto v = prop(cs, side);
        if (v && !v->empty() && *v != "auto") inset = true;
      }
    }
    (inset ? out : keep).push_back(std::move(c));
  }
  box.children = std::move(keep);
  return out;
}

void place_out_of_flow_children(LayoutBox& box, std::vector<LayoutBox> children, const Frame& f) {
  const bool positioned = box.node && is_positioned(f.style);
  for (auto& child : children) {
    const ComputedStyle* cs = style_for(f.styles, child.node);
    Rect cb;
    if (prop_is(cs, "position", "fixed")) {
      cb = FIXED_CB ? *FIXED_CB : viewport_rect();
    } else if (child.inline_cb && INLINE_CB_RECTS.contains(*child.inline_cb)) {
      cb = INLINE_CB_RECTS[*child.inline_cb];
    } else if (positioned) {
      cb = box.rect;
    } else {
      cb = ABS_CB;
    }
    Insets in = insets_of(cs, f.used_font_size, cb);
    float w = used_width(child, cs, f, cb, in, 0.0f, 0.0f);
    float x = in.left ? cb.x + *in.left : in.right ? cb.x + cb.width - w - *in.right : cb.x;
    float y = in.top ? cb.y + *in.top : cb.y;
    FORCE_CONTENT_WIDTH = w;
    layout_block(child, f.styles, f.measurer, cb.height, {}, x, y, w, f.used_font_size);
    if (!in.top && in.bottom) {
      float dy = cb.y + cb.height - *in.bottom - margin_box_height(child) - margin_box_top(child);
      if (dy != 0.0f) offset_subtree(child, 0.0f, dy);
    }
    box.children.push_back(std::move(child));
  }
}

}  // namespace core_layout::block::detail
