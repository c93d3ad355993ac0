// Block flow: stacking the children of a block container with margin
// collapsing (between siblings, through empty boxes, with the first and last
// in-flow child), relative offsets, and the horizontal stacking of vertical
// writing modes. Also the predicates margin collapsing and floats share and
// the subtree movers.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "block_internal.h"
#include "layout_memo.h"
#include "core_layout/length.h"
#include "core_layout/positioned.h"
#include "core_layout/work.h"

namespace core_layout::block {

using detail::nmax;
using detail::nmin;

void offset_subtree(LayoutBox& box, float dx, float dy) {
  std::vector<LayoutBox*> stack{&box};
  while (!stack.empty()) {
    LayoutBox* b = stack.back();
    stack.pop_back();
    b->rect.x += dx;
    b->rect.y += dy;
    for (auto& c : b->children) stack.push_back(&c);
  }
}

void offset_inflow_subtree(LayoutBox& box, const StyleMap& styles, bool positioned_ancestor, float dy) {
  std::vector<std::pair<LayoutBox*, bool>> stack{{&box, positioned_ancestor}};
  while (!stack.empty()) {
    auto [b, pa] = stack.back();
    stack.pop_back();
    const ComputedStyle* s = style_for(styles, b->node);
    auto pos = prop(s, "position");
    if (pos && *pos == "fixed") continue;
    if (pos && *pos == "absolute" && !pa) continue;
    b->rect.y += dy;
    bool child_pa = pa || (pos && *pos != "static");
    for (auto& c : b->children) stack.push_back({&c, child_pa});
  }
}

bool establishes_bfc(const ComputedStyle* style, const LayoutBox& box) {
  if (box.forced_bfc) return true;
  if (style == nullptr) return !box.node && !box.tag;
  if (detail::is_float_lr(style)) return true;
  if (detail::is_abs_or_fixed(style)) return true;
  for (std::string_view o : {"overflow", "overflow-x", "overflow-y"}) {
    auto v = prop(style, o);
    if (v && !v->empty() && *v != "visible" && *v != "clip") return true;
  }
  std::string_view d = style->display();
  for (std::string_view k : {"flex", "grid", "table", "flow-root", "table-cell", "table-caption", "inline-flex",
                             "inline-grid", "inline-block", "inline-table"}) {
    if (d == k) return true;
  }
  return box.tag && (*box.tag == "html" || *box.tag == "body");
}

bool establishes_bfc_for_margins(const ComputedStyle* style, const LayoutBox& box) {
  if (box.tag && (*box.tag == "html" || *box.tag == "body")) {
    LayoutBox bare(box.box_type);
    bare.node = box.node;
    return establishes_bfc(style, bare);
  }
  return establishes_bfc(style, box);
}

bool collapses_with_parent(const ComputedStyle* style) {
  if (style == nullptr) return true;
  std::string_view pos = prop(style, "position").value_or("static");
  std::string_view flt = prop(style, "float").value_or("none");
  if (!(pos == "static" || pos == "relative") || flt != "none") return false;
  if (auto d = style->get("display")) {
    std::string_view v = *d;
    if (v.starts_with("inline") || v == "none" || v == "contents" || v == "table-row" || v == "table-cell" ||
        v == "table-row-group" || v == "table-header-group" || v == "table-footer-group") {
      return false;
    }
  }
  return true;
}

namespace {

// Inline boxes that hold nothing: no text, image or atomic content and no
// width or height of their own (an empty <span id=x> or <a name=y>).
bool holds_nothing(const LayoutBox& box) {
  for (const LayoutBox& c : box.children) {
    if (c.box_type != BoxType::Inline || (c.text && !c.text->empty()) || c.natural_size || c.rect.width != 0.0f ||
        c.rect.height != 0.0f || !holds_nothing(c))
      return false;
  }
  return true;
}

}  // namespace

bool is_self_collapsing(const LayoutBox& box, const ComputedStyle* style) {
  // A wrapper whose line holds nothing: such a line box is treated as not
  // existing, so the margins around it collapse through it. (The wrapper has
  // its parent's style, which says nothing about the wrapper itself.)
  if (box.box_type == BoxType::Anonymous) return box.rect.height == 0.0f && holds_nothing(box);
  if (!collapses_with_parent(style) || establishes_bfc(style, box)) return false;
  if (auto c = prop(style, "clear"); c && (*c == "left" || *c == "right" || *c == "both")) return false;
  return box.rect.height == 0.0f && box.padding.top == 0.0f && box.padding.bottom == 0.0f &&
         box.border.top == 0.0f && box.border.bottom == 0.0f && box.children.empty() && !box.text &&
         !box.natural_size;
}

namespace {

// An anonymous wrapper whose line would hold nothing, told from the box tree
// alone (before or after layout): only plain inline elements with no text,
// picture, line break or horizontal margin, border or padding (an empty
// <a id=x> or <span>). Such a line box is treated as not existing (CSS 2.1
// 9.4.2), so it does not separate a parent's top margin from its first
// block child's.
bool empty_line_run(const LayoutBox& box, const StyleMap& styles) {
  if (box.box_type != BoxType::Anonymous) return false;
  std::vector<const LayoutBox*> stack;
  for (const LayoutBox& c : box.children) stack.push_back(&c);
  while (!stack.empty()) {
    const LayoutBox* b = stack.back();
    stack.pop_back();
    if (b->box_type != BoxType::Inline || (b->text && !b->text->empty()) || b->natural_size || b->replaced ||
        (b->tag && *b->tag == "br")) {
      return false;
    }
    if (const ComputedStyle* s = style_for(styles, b->node)) {
      if (s->display() != "inline") return false;
      for (const char* side : {"left", "right"}) {
        if (detail::side_len(s, "margin", side, 16.0f, 0.0f) != 0.0f ||
            detail::side_len(s, "padding", side, 16.0f, 0.0f) != 0.0f || border_width(s, side, 16.0f) != 0.0f) {
          return false;
        }
      }
    }
    for (const LayoutBox& c : b->children) stack.push_back(&c);
  }
  return true;
}

// Quirks mode: the user agent's own vertical margins of paragraphs, headings,
// lists, block quotes and pre blocks ("quirky" margins) are dropped at the
// start and the end of a body or a table cell, as in every browser. A margin
// is taken as the user agent's when its value is the user agent sheet's for
// the element.
bool quirky_container(const LayoutBox& box) {
  return layout_state().quirks && box.tag && (*box.tag == "body" || *box.tag == "td" || *box.tag == "th");
}

bool quirky_margin(const LayoutBox& child, const ComputedStyle* cs, bool top) {
  if (!child.tag || cs == nullptr) return false;
  const std::string_view tag = *child.tag;
  std::string_view ua;
  if (tag == "p" || tag == "h3" || tag == "ul" || tag == "ol" || tag == "dl" || tag == "blockquote" ||
      tag == "pre") {
    ua = "1em";
  } else if (tag == "h1") {
    ua = "0.67em";
  } else if (tag == "h2") {
    ua = "0.83em";
  } else if (tag == "h4") {
    ua = "1.33em";
  } else if (tag == "h5") {
    ua = "1.67em";
  } else if (tag == "h6") {
    ua = "2.33em";
  } else {
    return false;
  }
  auto v = prop(cs, top ? "margin-top" : "margin-bottom");
  return v && core_base::trim_white_space(*v) == ua;
}

std::optional<std::size_t> first_margin_child(const std::vector<LayoutBox>& children, const StyleMap& styles);

// A quirky top margin also reaches the body or cell through wrappers that
// have no top margin, border or padding of their own and collapse with it
// (a heading inside the divs of a title page, first in the body).
bool quirky_top(const LayoutBox& child, const StyleMap& styles, int depth = 0) {
  const ComputedStyle* cs = style_for(styles, child.node);
  if (quirky_margin(child, cs, true)) return true;
  if (depth > 32 || cs == nullptr || child.box_type != BoxType::Block || !child.tag) return false;
  const std::string_view tag = *child.tag;
  if (tag != "div" && tag != "section" && tag != "article" && tag != "header" && tag != "main" && tag != "center")
    return false;
  for (const char* name : {"margin-top", "padding-top", "border-top-width"}) {
    auto v = prop(cs, name);
    if (!v) continue;
    const std::string_view t = core_base::trim_white_space(*v);
    if (!(t == "0" || t == "0px" || t.empty())) return false;
  }
  if (establishes_bfc_for_margins(cs, child)) return false;
  auto idx = first_margin_child(child.children, styles);
  if (!idx) return false;
  const LayoutBox& first = child.children[*idx];
  if (!first.node || first.box_type != BoxType::Block) return false;
  if (!collapses_with_parent(style_for(styles, first.node))) return false;
  return quirky_top(first, styles, depth + 1);
}

// The in-flow child whose top margin can collapse with its parent's: the
// first in-flow child past wrappers of empty lines.
std::optional<std::size_t> first_margin_child(const std::vector<LayoutBox>& children, const StyleMap& styles) {
  auto idx = first_inflow_child(children, styles);
  while (idx && empty_line_run(children[*idx], styles)) {
    std::optional<std::size_t> next;
    for (std::size_t i = *idx + 1; i < children.size() && !next; ++i) {
      const ComputedStyle* s = style_for(styles, children[i].node);
      if (s == nullptr) {
        next = i;
        break;
      }
      std::string_view pos = prop(s, "position").value_or("static");
      std::string_view flt = prop(s, "float").value_or("none");
      if (pos != "fixed" && pos != "absolute" && flt == "none") next = i;
    }
    idx = next;
  }
  return idx;
}

// The first in-flow child at or after `from`, if any.
std::optional<std::size_t> inflow_child_from(const std::vector<LayoutBox>& children, const StyleMap& styles,
                                             std::size_t from) {
  for (std::size_t i = from; i < children.size(); ++i) {
    const ComputedStyle* s = style_for(styles, children[i].node);
    if (s == nullptr) return i;
    std::string_view pos = prop(s, "position").value_or("static");
    std::string_view flt = prop(s, "float").value_or("none");
    if (pos != "fixed" && pos != "absolute" && flt == "none") return i;
  }
  return std::nullopt;
}

// The in-flow child after `idx`, if any.
std::optional<std::size_t> next_inflow_child(const std::vector<LayoutBox>& children, const StyleMap& styles,
                                             std::size_t idx) {
  return inflow_child_from(children, styles, idx + 1);
}

// A block that will come out empty and 0 tall, told before layout: no
// content, no height or min-height, no vertical padding or border, nothing
// that closes its margins. The margins around it collapse through it.
bool empty_block_before_layout(const LayoutBox& box, const ComputedStyle* style, float font_size, float width) {
  if (!box.node || box.box_type != BoxType::Block || !box.children.empty() || box.text || box.natural_size ||
      style == nullptr) {
    return false;
  }
  if (!collapses_with_parent(style) || establishes_bfc(style, box)) return false;
  if (auto c = prop(style, "clear"); c && (*c == "left" || *c == "right" || *c == "both")) return false;
  const float fs = resolve_font_size(prop(style, "font-size"), font_size);
  for (const char* name : {"height", "min-height"}) {
    auto v = prop(style, name);
    if (!v || v->empty() || *v == "auto") continue;
    if (resolve_len(*v, fs, width).value_or(1.0f) != 0.0f) return false;
  }
  for (const char* side : {"top", "bottom"}) {
    if (border_width(style, side, fs) != 0.0f) return false;
    if (std::fmax(0.0f, detail::side_len(style, "padding", side, fs, width)) != 0.0f) return false;
  }
  return true;
}

// Whether the child at `idx` clears a float that comes before it in the same
// parent. Such a float sits at the parent's top, so the child has clearance,
// which keeps its top margin from collapsing with its parent's (CSS 2.1 8.3.1).
bool clears_float_before(const std::vector<LayoutBox>& children, const StyleMap& styles, std::size_t idx) {
  auto clear = prop(style_for(styles, children[idx].node), "clear");
  if (!clear) return false;
  const bool left = *clear == "left" || *clear == "both";
  const bool right = *clear == "right" || *clear == "both";
  for (std::size_t i = 0; i < idx && (left || right); ++i) {
    auto side = prop(style_for(styles, children[i].node), "float");
    if (side && ((left && *side == "left") || (right && *side == "right"))) return true;
  }
  return false;
}

}  // namespace

std::optional<std::size_t> first_inflow_child(const std::vector<LayoutBox>& children, const StyleMap& styles) {
  return inflow_child_from(children, styles, 0);
}

namespace {

// collapsed_top_margin by box_id. Every block of a nest asks for its first
// child's collapsed margin, which walks down the chain of first children: the
// walks of a nest n deep looked at n^2 / 2 boxes. A value cut short by the
// depth bound (`depth` >= 0) stands in only for a call at the same nesting
// depth, where the walk meets the bound at the same box.
struct TopMarginMemoEntry {
  std::uint32_t font_size = 0, width = 0;
  float value = 0.0f;
  std::int32_t depth = -2;  // -2: empty; -1: a whole walk
};
thread_local std::vector<TopMarginMemoEntry> TOP_MARGIN_MEMO;

float collapsed_top_margin_walk(const LayoutBox& box, const StyleMap& styles, float used_font_size,
                                float avail_width);

}  // namespace

namespace detail {

void reset_top_margin_memo(std::size_t box_count) { TOP_MARGIN_MEMO.assign(box_count + 1, TopMarginMemoEntry{}); }

}  // namespace detail

float collapsed_top_margin(const LayoutBox& box, const StyleMap& styles, float used_font_size, float avail_width) {
  if (box.box_id == 0 || box.box_id >= TOP_MARGIN_MEMO.size() || !detail::layout_memo_enabled()) {
    return collapsed_top_margin_walk(box, styles, used_font_size, avail_width);
  }
  TopMarginMemoEntry& e = TOP_MARGIN_MEMO[box.box_id];
  const auto fs = std::bit_cast<std::uint32_t>(used_font_size);
  const auto w = std::bit_cast<std::uint32_t>(avail_width);
  if (e.font_size == fs && e.width == w && (e.depth == -1 || (e.depth >= 0 && e.depth == nest_depth()))) {
    if (e.depth >= 0) detail::set_nest_truncated(true);
    return e.value;
  }
  float v = 0.0f;
  const int depth = nest_depth();
  const bool truncated =
      detail::runs_truncated([&] { v = collapsed_top_margin_walk(box, styles, used_font_size, avail_width); });
  // The walk may have stored entries deeper down; this box's entry is its own.
  TOP_MARGIN_MEMO[box.box_id] = TopMarginMemoEntry{fs, w, v, truncated ? depth : -1};
  return v;
}

namespace {

float collapsed_top_margin_walk(const LayoutBox& box, const StyleMap& styles, float used_font_size,
                                float avail_width) {
  ++layout_work().top_margin_boxes;
  const ComputedStyle* style = style_for(styles, box.node);
  if (style == nullptr) return 0.0f;
  const float fs = resolve_font_size(prop(style, "font-size"), used_font_size);
  float own = detail::side_len(style, "margin", "top", fs, avail_width);
  if (border_width(style, "top", fs) != 0.0f) return own;
  if (std::fmax(0.0f, detail::side_len(style, "padding", "top", fs, avail_width)) != 0.0f) return own;
  if (establishes_bfc_for_margins(style, box)) return own;
  auto idx = first_margin_child(box.children, styles);
  if (!idx) return own;
  // Empty blocks first in the box give their margins to the collapse and
  // let it on to the next child (the margins collapse through them).
  float through = 0.0f;
  while (idx && empty_block_before_layout(box.children[*idx], style_for(styles, box.children[*idx].node), fs,
                                          avail_width)) {
    const ComputedStyle* es = style_for(styles, box.children[*idx].node);
    const float efs = resolve_font_size(prop(es, "font-size"), fs);
    through = nmax(through, nmax(detail::side_len(es, "margin", "top", efs, avail_width),
                                 detail::side_len(es, "margin", "bottom", efs, avail_width)));
    idx = next_inflow_child(box.children, styles, *idx);
  }
  if (!idx) return nmax(own, through);
  own = nmax(own, through);
  if (clears_float_before(box.children, styles, *idx)) return own;
  const LayoutBox& child = box.children[*idx];
  if (!child.node || child.box_type != BoxType::Block) return own;
  if (!collapses_with_parent(style_for(styles, child.node))) return own;
  if (quirky_container(box) && quirky_top(child, styles)) return own;

  auto hpb = [&] {
    return std::fmax(0.0f, detail::side_len(style, "padding", "left", fs, avail_width)) +
           std::fmax(0.0f, detail::side_len(style, "padding", "right", fs, avail_width)) +
           border_width(style, "left", fs) + border_width(style, "right", fs);
  };
  float child_width = std::fmax(0.0f, avail_width - hpb());
  if (auto wv = prop(style, "width"); wv && !wv->empty() && *wv != "auto") {
    if (auto r = resolve_len(*wv, fs, avail_width)) {
      child_width = *r;
      if (auto bs = prop(style, "box-sizing"); bs && *bs == "border-box") child_width = std::fmax(0.0f, *r - hpb());
    }
  }
  detail::NestGuard nest;
  if (!nest.ok()) return own;
  return nmax(own, nmax(0.0f, collapsed_top_margin(child, styles, fs, child_width)));
}

}  // namespace

namespace detail {

namespace {

bool is_vertical_mode(std::string_view wm) {
  return wm == "vertical-rl" || wm == "vertical-lr" || wm == "sideways-rl" || wm == "sideways-lr";
}

// Vertical writing modes: the Block children side by side.
float vertical_flow(LayoutBox& box, const Frame& f, std::string_view wm) {
  std::vector<float> widths;
  float tallest = 0.0f;
  for (auto& c : box.children) {
    layout_block(c, f.ctx(), f.child_block(box.rect.x, box.rect.y, box.rect.width));
    widths.push_back(margin_box_width(c));
    tallest = nmax(tallest, margin_box_height(c));
  }
  if (!f.explicit_width) {
    float sum = 0.0f;
    for (float w : widths) sum += w;
    box.rect.width = sum;
  }
  const bool ltr = wm == "vertical-lr" || wm == "sideways-lr";
  float pen = ltr ? box.rect.x : box.rect.x + box.rect.width;
  for (std::size_t i = 0; i < box.children.size(); ++i) {
    LayoutBox& c = box.children[i];
    float left = ltr ? pen : pen - widths[i];
    float cur_left = c.rect.x - c.padding.left - c.border.left - c.margin.left;
    offset_subtree(c, left - cur_left, box.rect.y - margin_box_top(c));
    pen = ltr ? pen + widths[i] : pen - widths[i];
  }
  return tallest;
}

// The child's margin-box bottom.
float margin_bottom_edge(const LayoutBox& c) { return margin_box_top(c) + margin_box_height(c); }

// The margin-box width a formatting-context root of definite width takes
// (its percentage against the container's width), or nothing for auto.
// A table's width is its border box's.
std::optional<float> definite_outer_width(const ComputedStyle* cs, float parent_fs, float container_width) {
  auto wv = prop(cs, "width");
  if (!wv || wv->empty() || *wv == "auto") return std::nullopt;
  const float fs = style_font_size(cs, parent_fs);
  auto w = resolve_len(*wv, fs, container_width);
  if (!w || !std::isfinite(*w)) return std::nullopt;
  const std::string_view d = cs->display();
  float outer = *w;
  if (!prop_is(cs, "box-sizing", "border-box") && d != "table" && d != "inline-table") {
    outer += std::fmax(0.0f, side_len(cs, "padding", "left", fs, container_width)) +
             std::fmax(0.0f, side_len(cs, "padding", "right", fs, container_width)) + border_width(cs, "left", fs) +
             border_width(cs, "right", fs);
  }
  outer += side_len(cs, "margin", "left", fs, container_width) + side_len(cs, "margin", "right", fs, container_width);
  return std::isfinite(outer) ? std::optional<float>(outer) : std::nullopt;
}

}  // namespace

float block_flow(LayoutBox& box, const Frame& f) {
  const ComputedStyle* style = f.style;
  const StyleMap& styles = f.styles;

  if (auto wm = prop(style, "writing-mode"); wm && is_vertical_mode(*wm) && !box.children.empty()) {
    bool all_block = true;
    for (const auto& c : box.children) all_block = all_block && c.box_type == BoxType::Block;
    if (all_block) return vertical_flow(box, f, *wm);
  }

  // 1. Float context (and, with positioning, the containing-block slots).
  // The body does not hold its floats by its tag alone: they go on to the
  // root, and the body's height is its in-flow content's, as in browsers.
  const bool is_body = box.tag && *box.tag == "body";
  const bool is_bfc =
      is_body ? box.forced_bfc || establishes_bfc_for_margins(style, box) : establishes_bfc(style, box);
  FloatPass fp;
  float_pass_begin(fp, is_bfc, box.rect.y);
  positioned::FlowScope positioning(box, style, f.definite_height);

  // 2. Working state.
  const bool is_html = box.tag && *box.tag == "html";
  const bool margins_closed = box.border.top != 0.0f || box.padding.top != 0.0f || is_html ||
                              establishes_bfc_for_margins(style, box);
  float pending = margins_closed ? 0.0f : INF;
  float cursor = box.rect.y;

  std::vector<FloatEntry> child_floats;
  // Quirks mode: the first in-flow child's quirky top margin (before any
  // content) and the last one's quirky bottom margin are dropped.
  const bool quirky = quirky_container(box);
  bool content_before = false;
  const LayoutBox* dropped_top = nullptr;
  // The first child with clearance: its top margin stays its own.
  const LayoutBox* first_cleared = nullptr;
  LayoutBox* last_inflow = nullptr;
  // The margins of empty blocks at the start while the top margin is open.
  float open_margin = 0.0f;

  // 3. Children in order.
  for (auto& child : box.children) {
    const ComputedStyle* cs = style_for(styles, child.node);
    const bool positioned = is_abs_or_fixed(cs);
    // The bottom of the lowest float the child clears, or the cursor.
    const float clear_to = positioned ? cursor : float_clearance(fp, cs, cursor);

    if (is_float_lr(cs) && !positioned) {
      cursor = clear_to;
      place_float(child, cs, f, box, fp, cursor);
      continue;
    }
    if (positioned) {
      positioning.place(box, static_cast<std::size_t>(&child - box.children.data()), styles, f.measurer,
                        f.used_font_size, cursor);
      continue;
    }
    const bool relative = prop_is(cs, "position", "relative");

    // 4.1 - 4.6 (shared by static and relative children).
    const bool holds_inline = [&] {
      if (child.box_type == BoxType::Anonymous) return true;
      if (child.children.empty()) return false;
      for (const auto& g : child.children) {
        if (g.box_type == BoxType::Block) return false;
      }
      return true;
    }();
    const float m = collapsed_top_margin(child, styles, f.used_font_size, box.rect.width);
    if (std::isinf(pending) && ((child.tag && *child.tag == "html") || !collapses_with_parent(cs))) pending = 0.0f;
    float overlap = std::fmax(0.0f, nmin(m, pending));
    if (quirky && !content_before && quirky_top(child, styles)) {
      overlap = m;
      dropped_top = &child;
    }
    // Clearance (CSS 2.1 9.5.2): when the child's border edge would lie above
    // the bottom of a float it clears, it is placed even with that bottom, its
    // top margin above it and collapsing with no margin before it. A border
    // edge already at or below the floats stays where it is.
    const bool cleared = clear_to > cursor && cursor - overlap + m < clear_to;
    if (cleared) {
      cursor = clear_to - m;
      pending = 0.0f;
      overlap = 0.0f;
      if (first_cleared == nullptr) first_cleared = &child;
    }
    const float prev = std::isinf(pending) ? 0.0f : pending;
    float y = cursor - overlap;
    const float cursor_before = cursor;
    const float pending_before = pending;

    if (relative) {
      // 5. Relative child: full width, no floats, shifted afterwards.
      layout_block(child, f.ctx(), f.child_block(box.rect.x, y, box.rect.width));
    } else {
      // 4.2, 4.3, 4.7: the child's floats, or room beside them.
      child_floats.clear();
      child_floats.insert(child_floats.end(), f.floats.begin(), f.floats.end());
      child_floats.insert(child_floats.end(), fp.local.begin(), fp.local.end());
      const bool avoids = child_floats.empty() || (!holds_inline && establishes_bfc(cs, child));
      float cx = box.rect.x;
      float avail = box.rect.width;
      if (avoids) {
        // A cleared child's border edge is at the floats' bottom.
        const float from = cleared ? clear_to : cursor;
        Intrusion in = intrusion_at(child_floats, nullptr, from, box.rect.x, box.rect.width);
        // A formatting-context root of definite width that does not fit
        // beside the floats goes down to where it fits (CSS 2.1 9.5): its
        // border box starts at the bottom of the floats it passes.
        if (in.left > 0.0f || in.right > 0.0f) {
          if (auto need = definite_outer_width(cs, f.used_font_size, box.rect.width)) {
            float at = from;
            while (*need > box.rect.width - in.left - in.right + 0.01f) {
              float next = INF;
              for (const FloatEntry& e : child_floats) {
                if (e.bottom > at) next = nmin(next, e.bottom);
              }
              if (!std::isfinite(next)) break;
              at = next;
              in = intrusion_at(child_floats, nullptr, at, box.rect.x, box.rect.width);
            }
            if (at > from) {
              const float mt = side_len(cs, "margin", "top", style_font_size(cs, f.used_font_size), box.rect.width);
              y = nmax(y, at - mt);
            }
          }
        }
        cx = box.rect.x + in.left;
        avail = std::fmax(0.0f, box.rect.width - in.left - in.right);
        child_floats.clear();
      }
      // 4.8
      layout_block(child, f.ctx(), f.child_block(cx, y, avail, child_floats));
      // 4.9
      float_collect_escaped(fp);
    }

    // 4.10, 4.11
    cursor = margin_bottom_edge(child);
    pending = child.margin.bottom;
    last_inflow = &child;
    if (!is_self_collapsing(child, cs)) content_before = true;
    if (is_self_collapsing(child, cs)) {
      // An empty line before any other content leaves the parent's top
      // margin still open to its next child's.
      const bool still_open =
          std::isinf(pending_before) && (empty_line_run(child, styles) ||
                                         (child.node && child.box_type == BoxType::Block && collapses_with_parent(cs)));
      if (still_open && child.box_type == BoxType::Block) {
        open_margin = nmax(open_margin, nmax(child.margin.top, child.margin.bottom));
      }
      pending = still_open ? INF : nmax(prev, nmax(child.margin.top, child.margin.bottom));
      cursor = cursor_before - prev + (still_open ? 0.0f : pending);
    }
    // The root has placed the body by the margins collapsed with the body's
    // children; the body keeps its own (what an inspector shows).
    if (is_html && child.tag && *child.tag == "body") {
      const float fs = style_font_size(cs, f.used_font_size);
      child.margin.top = side_len(cs, "margin", "top", fs, box.rect.width);
      child.margin.bottom = side_len(cs, "margin", "bottom", fs, box.rect.width);
    }

    if (relative) {
      float dx = 0.0f, dy = 0.0f;
      if (auto l = prop(cs, "left")) dx = parse_len(*l, f.used_font_size).value_or(0.0f);
      if (auto t = prop(cs, "top")) dy = parse_len(*t, f.used_font_size).value_or(0.0f);
      if (dx != 0.0f || dy != 0.0f) offset_subtree(child, dx, dy);
    }
  }

  if (quirky && last_inflow != nullptr && establishes_bfc_for_margins(style, box) &&
      quirky_margin(*last_inflow, style_for(styles, last_inflow->node), false) &&
      cursor == margin_bottom_edge(*last_inflow)) {
    // The dropped margin takes no room in the cell's content either (its
    // vertical alignment measures the content from its children's margins).
    cursor -= std::fmax(0.0f, last_inflow->margin.bottom);
    last_inflow->margin.bottom = 0.0f;
  }

  // 6. A formatting-context root contains its floats.
  if (is_bfc) {
    float lowest = fp.max_float_bottom;
    for (const auto& e : fp.local) lowest = nmax(lowest, e.bottom);
    cursor = nmax(cursor, lowest);
  }
  positioning.finish(box, styles, f.used_font_size, f.cb_height, cursor);
  float_pass_end(fp);

  // 7. First-child collapse.
  if (box.border.top == 0.0f && box.padding.top == 0.0f && !is_html && !establishes_bfc_for_margins(style, box)) {
    auto idx = first_margin_child(box.children, styles);
    // Past the empty blocks the open top margin collapsed through.
    bool through_empty = false;
    while (idx && is_self_collapsing(box.children[*idx], style_for(styles, box.children[*idx].node)) &&
           box.children[*idx].box_type == BoxType::Block) {
      idx = next_inflow_child(box.children, styles, *idx);
      through_empty = true;
    }
    // Only empty children: the box is empty itself and its margins go on as before.
    if (through_empty && !idx) {
      idx = first_margin_child(box.children, styles);
      through_empty = false;
    }
    std::optional<float> mt;
    if (idx) {
      const LayoutBox& first = box.children[*idx];
      if (&first != dropped_top && &first != first_cleared && first.node && first.box_type == BoxType::Block &&
          collapses_with_parent(style_for(styles, first.node))) {
        mt = std::fmax(0.0f, first.margin.top);
      }
    }
    // Content after the empty blocks (a line, a closed block) leaves their
    // margins with the box all the same.
    if (through_empty) mt = nmax(mt.value_or(0.0f), open_margin);
    if (mt && *mt > box.margin.top) {
      float delta = *mt - box.margin.top;
      box.margin.top = *mt;
      box.rect.y += delta;
      auto pos = prop(style, "position");
      bool p = pos && *pos != "static";
      for (auto& c : box.children) offset_inflow_subtree(c, styles, p, delta);
      cursor += delta;
    }
  }

  // 8. Height.
  if (f.definite_height) return *f.definite_height;
  std::optional<float> ratio_height;
  if (auto ar = prop(style, "aspect-ratio")) {
    if (auto r = parse_aspect_ratio(*ar)) ratio_height = box.rect.width / *r;
  }
  // The root element keeps its last child's bottom margin inside, as it keeps its
  // first child's top margin (steps 2 and 7).
  if (box.border.bottom == 0.0f && box.padding.bottom == 0.0f && !is_html &&
      !establishes_bfc_for_margins(style, box) && !box.children.empty()) {
    for (auto it = box.children.rbegin(); it != box.children.rend(); ++it) {
      const ComputedStyle* cs = style_for(styles, it->node);
      if (is_abs_or_fixed(cs) || is_float_lr(cs)) continue;
      if (!it->node && margin_box_height(*it) == 0.0f) continue;
      if (it->node && it->box_type == BoxType::Block && collapses_with_parent(cs)) {
        float mb = std::fmax(0.0f, it->margin.bottom);
        if (mb > 0.0f) {
          cursor -= mb;
          if (!(quirky && quirky_margin(*it, cs, false))) box.margin.bottom = std::fmax(mb, box.margin.bottom);
        }
      }
      break;
    }
  }
  float h = std::fmax(0.0f, cursor - box.rect.y);
  if (ratio_height) h = std::fmax(h, *ratio_height);
  return h;
}

}  // namespace detail

}  // namespace core_layout::block
