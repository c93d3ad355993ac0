// The flex branch of the block layout: the provisional height, one pass of
// per-child measures (basis, min-content, main extras, cross hints), the flex
// pass, the layout of every item at its rectangle, a second pass for wrapped
// rows whose items came out taller than guessed, the baseline and the height.
#include <cmath>

#include "core_css/lib.h"
#include "core_layout/flex.h"
#include "core_layout/font_registry.h"
#include "core_layout/length.h"
#include "block_internal.h"
#include "flex_grid_util.h"
#include "layout_memo.h"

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

// A child's "height" as the provisional height reads it: px, absolute units or "0".
std::optional<float> plain_height(const ComputedStyle* s) {
  auto v = modes::prop(s, "height");
  if (!v) return std::nullopt;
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

// Side value through side_prop, falling back to the whole property; 0 when nothing reads.
float side_or_whole(const ComputedStyle* s, std::string_view base, std::string_view side, float fs, float pb) {
  if (s == nullptr) return 0.0f;
  if (auto v = side_prop(*s, base, side)) {
    if (auto r = resolve_len(trim(*v), fs, pb)) return *r;
  }
  if (auto v = s->get(base)) {
    if (auto r = resolve_len(trim(*v), fs, pb)) return *r;
  }
  return 0.0f;
}

float border_side(const ComputedStyle* s, std::string_view side, float fs) {
  if (s == nullptr) return 0.0f;
  if (auto v = side_prop(*s, "border-width", side)) return resolve_len(trim(*v), fs, 0.0f).value_or(0.0f);
  return 0.0f;
}

struct Hints {
  std::vector<float> basis, min_content, extras, cross;
};

bool is_flex_branch(const LayoutBox& b, const ComputedStyle* s) {
  if (s == nullptr || b.children.empty() || b.natural_size) return false;
  if (b.tag && *b.tag == "table") return false;
  std::string_view d = s->display();
  return d == "flex" || d == "inline-flex";
}

// Lays out every item at the rectangle of the flex pass; returns the content bottom.
float layout_items(LayoutBox& container, const StyleMap& styles, const TextMeasurer& measurer, float fs,
                   std::optional<float> cb_height, bool column, const std::vector<float>& extras,
                   std::vector<float>& recorded, bool memo) {
  recorded.clear();
  float bottom = container.rect.y;
  for (std::size_t i = 0; i < container.children.size() && i < extras.size(); ++i) {
    LayoutBox& c = container.children[i];
    const float g = c.rect.height;
    if (c.natural_size) {
      recorded.push_back(g);
    } else {
      c.forced_bfc = true;
      block::FORCE_CONTENT_WIDTH = column ? c.rect.width : std::fmax(c.rect.width - extras[i], 0.0f);
      // Only an item that is itself a flex container takes the cross size: a
      // plain item must not hand it on to a flex container nested inside it.
      const bool give_cross = !column && g > 0.0f && is_flex_branch(c, modes::style_of(styles, c.node));
      if (give_cross) FORCE_FLEX_CROSS = g;
      if (memo) {
        // A wrapping container lays its items out once per pass, and a nested
        // one again for every pass of its parent: an identical earlier layout
        // of the item stands in.
        const auto key = block::detail::layout_memo_key(c.rect.x, c.rect.y, c.rect.width, cb_height, fs, g);
        block::detail::layout_through_memo(block::detail::BoxMemo::FlexItem, c, key, [&](LayoutBox& b) {
          block::layout_block(b, styles, measurer, cb_height, {}, b.rect.x, b.rect.y, b.rect.width, fs);
        });
      } else {
        block::layout_block(c, styles, measurer, cb_height, {}, c.rect.x, c.rect.y, c.rect.width, fs);
      }
      FORCE_FLEX_CROSS.reset();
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

  // Provisional height.
  {
    std::optional<float> H;
    for (const LayoutBox& c : container.children) {
      if (auto h = plain_height(modes::style_of(styles, c.node))) H = H ? nmax(*H, *h) : *h;
    }
    float p = own.height ? *own.height : (H && *H > 0.0f ? *H : 1.2f * font_size);
    container.rect.height = own.clamp(p);
  }

  // Direction.
  bool column = false;
  if (auto d = modes::prop(cs, "flex-direction")) column = *d == "column" || *d == "column-reverse";
  const std::string_view ms = column ? "top" : "left";
  const std::string_view me = column ? "bottom" : "right";
  const float cw = container.rect.width;

  // Per-child hints.
  Hints hints;
  const std::size_t n = container.children.size();
  hints.basis.reserve(n);
  hints.min_content.reserve(n);
  hints.extras.reserve(n);
  hints.cross.reserve(n);
  for (const LayoutBox& c : container.children) {
    const ComputedStyle* s = modes::style_of(styles, c.node);
    const float cfs = s ? resolve_font_size(modes::prop(s, "font-size"), font_size) : font_size;
    float extras = 0.0f, main_pb = 0.0f;
    if (s != nullptr) {
      float margins = side_or_whole(s, "margin", ms, cfs, cw) + side_or_whole(s, "margin", me, cfs, cw);
      float pads = std::fmax(side_or_whole(s, "padding", ms, cfs, cw), 0.0f) +
                   std::fmax(side_or_whole(s, "padding", me, cfs, cw), 0.0f);
      float borders = border_side(s, ms, cfs) + border_side(s, me, cfs);
      extras = margins + pads + borders;
      main_pb = pads + borders;
    }
    std::optional<float> size;
    if (s != nullptr) {
      if (auto v = modes::prop(s, column ? "height" : "width")) {
        size = column ? parse_len(*v, cfs) : resolve_len(*v, cfs, cw);
      }
    }
    float deduction = 0.0f;
    float content;
    if (size) {
      content = *size;
      if (modes::prop_is(s, "box-sizing", "border-box")) deduction = std::fmin(main_pb, *size);
    } else if (c.natural_size) {
      content = column ? c.natural_size->second : c.natural_size->first;
    } else if (column) {
      content = block::flex_probe_height(c, styles, measurer, cb_height, cw, font_size);
    } else {
      content = block::max_content_width(c, styles, measurer, font_size);
    }
    const float basis = extras + (content - deduction);
    hints.basis.push_back(basis);
    hints.extras.push_back(extras);
    if (!column) {
      float mc;
      const bool replaced_tag = c.tag && (*c.tag == "video" || *c.tag == "canvas" || *c.tag == "iframe" ||
                                          *c.tag == "img" || *c.tag == "svg");
      if (replaced_tag) {
        mc = block::min_content_width(c, styles, measurer, font_size);
      } else if (auto r = block::flex_row_min_content(c, styles, measurer, font_size)) {
        mc = *r;
      } else {
        mc = 0.0f;
        const std::vector<LayoutBox>& kids = c.extra_children ? *c.extra_children : c.children;
        for (const LayoutBox& k : kids) mc = nmax(mc, block::min_content_width(k, styles, measurer, cfs));
      }
      const float sum = mc + extras;
      hints.min_content.push_back(std::isnan(sum) ? basis : nmin(sum, basis));
    } else {
      hints.min_content.push_back(0.0f);
    }
    float cross;
    if (column) {
      cross = c.natural_size ? c.natural_size->first : block::max_content_width(c, styles, measurer, cfs);
      cross = nmin(cross, cw);
    } else if (c.natural_size) {
      cross = c.natural_size->second;
    } else {
      cross = line_height_of(s ? s : cs, measurer, cfs);
    }
    hints.cross.push_back(cross);
  }

  // Flex pass and item layout.
  const float fallback = line_height_of(cs, measurer, font_size);
  layout_flex(container, styles, hints.basis, hints.min_content, fallback, hints.extras, hints.cross);
  std::vector<float> recorded;
  const bool wraps = cs != nullptr && !column && modes::prop(cs, "flex-wrap").value_or("nowrap") != "nowrap";
  float bottom =
      layout_items(container, styles, measurer, font_size, cb_height, column, hints.extras, recorded, wraps);

  // Second pass for wrapped rows whose items came out taller than guessed.
  if (wraps) {
    bool taller = false;
    for (std::size_t i = 0; i < recorded.size() && i < hints.cross.size(); ++i) {
      if (recorded[i] > hints.cross[i] + 1.0f) taller = true;
    }
    if (taller) {
      std::vector<float> cross2 = recorded;
      layout_flex(container, styles, hints.basis, hints.min_content, fallback, hints.extras, cross2);
      bottom = layout_items(container, styles, measurer, font_size, cb_height, column, hints.extras, recorded, true);
    }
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
