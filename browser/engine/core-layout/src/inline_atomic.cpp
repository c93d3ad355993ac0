// Atomic inline boxes, image words and positioned placeholders: the inline
// content that is not text and needs sizing before lines can be broken.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "block_internal.h"
#include "core_base/text.h"
#include "core_layout/length.h"
#include "inline_internal.h"
#include "layout_memo.h"
#include "core_layout/work.h"
#include "layout_internal.h"

namespace core_layout::block::detail {

namespace {

// "overflow", else "overflow-y": present, non-empty and not "visible".
bool clips_overflow(const ComputedStyle* style) {
  auto o = prop(style, "overflow");
  if (!o) o = prop(style, "overflow-y");
  return o && !o->empty() && *o != "visible";
}

bool has_visible_text(const LayoutBox& box) {
  std::vector<const LayoutBox*> stack{&box};
  while (!stack.empty()) {
    const LayoutBox* b = stack.back();
    stack.pop_back();
    if (b->text && !trim(*b->text).empty()) return true;
    for (const auto& c : b->children) stack.push_back(&c);
    if (b->extra_children) {
      for (const auto& c : *b->extra_children) stack.push_back(&c);
    }
  }
  return false;
}

// The boxes of the subtree, set-aside children included.
std::uint64_t boxes_held(const LayoutBox& box) {
  std::uint64_t n = 0;
  std::vector<const LayoutBox*> stack{&box};
  while (!stack.empty()) {
    const LayoutBox* b = stack.back();
    stack.pop_back();
    ++n;
    for (const auto& c : b->children) stack.push_back(&c);
    if (b->extra_children) {
      for (const auto& c : *b->extra_children) stack.push_back(&c);
    }
  }
  return n;
}

void drop_set_aside_children(LayoutBox& box) {
  std::vector<LayoutBox*> stack{&box};
  while (!stack.empty()) {
    LayoutBox* b = stack.back();
    stack.pop_back();
    b->extra_children.reset();
    for (auto& c : b->children) stack.push_back(&c);
  }
}

bool is_auto_size(std::optional<std::string_view> v) { return !v || v->empty() || *v == "auto"; }

// Inline blocks being collected as words on this thread, outermost first: the
// count of inline block ancestors (the box itself included) whatever the
// measurement or layout that reached it.
thread_local int INLINE_BLOCK_NEST = 0;
thread_local bool INLINE_BLOCKS_CUT = false;
// Box-tree depth by box_id of the tree being laid out (empty when not known).
thread_local std::vector<std::uint16_t> BOX_TREE_DEPTH;

bool too_deep_in_tree(const LayoutBox& box) {
  return box.box_id < BOX_TREE_DEPTH.size() && BOX_TREE_DEPTH[box.box_id] > MAX_INLINE_BLOCK_TREE_DEPTH;
}

class InlineBlockNest {
 public:
  InlineBlockNest() { ++INLINE_BLOCK_NEST; }
  ~InlineBlockNest() { --INLINE_BLOCK_NEST; }
  InlineBlockNest(const InlineBlockNest&) = delete;
  InlineBlockNest& operator=(const InlineBlockNest&) = delete;
  bool ok() const { return INLINE_BLOCK_NEST <= MAX_INLINE_BLOCK_NEST; }
};

// The box without its children (nor the children a layout set aside).
LayoutBox childless_copy(const LayoutBox& box) {
  // Moved out and back: copying them only to drop them would copy the whole nest.
  LayoutBox& b = const_cast<LayoutBox&>(box);
  std::vector<LayoutBox> children = std::move(b.children);
  BoxListHolder extra = std::move(b.extra_children);
  b.children.clear();
  b.extra_children.reset();
  LayoutBox copy = box;
  b.children = std::move(children);
  b.extra_children = std::move(extra);
  return copy;
}

// Shows an inline-level box as a block (its box type only) to the
// measurements and the layout copy of its atomic word, and puts the type back
// after: a block copy of the box for them copied the whole subtree each time
// its words were collected. Nothing reached from the box leads back to it.
class AsBlock {
 public:
  explicit AsBlock(const LayoutBox& box) : box_(const_cast<LayoutBox&>(box)), type_(box.box_type) {
    box_.box_type = BoxType::Block;
  }
  ~AsBlock() { restore(); }
  AsBlock(const AsBlock&) = delete;
  AsBlock& operator=(const AsBlock&) = delete;
  void restore() { box_.box_type = type_; }

 private:
  LayoutBox& box_;
  BoxType type_;
};

}  // namespace

namespace {

void push_atomic_box(const LayoutBox& box, const ComputedStyle* style, const LayoutContext& ctx, float inherited_fs,
                     float fs, WordSink out) {
  const StyleMap& styles = ctx.styles;
  const TextMeasurer& measurer = ctx.measurer;
  std::vector<InlineWord>& words = out.words;
  bool& pending = out.pending_space;
  // 1. The box seen as a block; nothing inside sees the enclosing inline width.
  AsBlock as_block(box);
  const std::optional<float> avail = layout_state().inline_avail;
  layout_state().inline_avail.reset();

  // 2. Specified width.
  std::optional<float> width;
  bool percent = false;
  if (auto wv = prop(style, "width")) {
    if (wv->ends_with("%") && avail) {
      width = resolve_len(*wv, fs, *avail);
      percent = width.has_value();
    } else {
      width = parse_len(*wv, fs);
    }
  }
  if (!width) {
    if (auto ar = prop(style, "aspect-ratio")) {
      auto r = parse_aspect_ratio(*ar);
      auto hv = prop(style, "height");
      auto h = hv ? parse_len(*hv, fs) : std::nullopt;
      if (r && h && *h > 0.0f && *r > 0.0f) width = *r * *h;
    }
  }

  // 3. Horizontal extras.
  const float pads = std::fmax(edge(style, "padding", "left", fs, 0.0f), 0.0f) +
                     std::fmax(edge(style, "padding", "right", fs, 0.0f), 0.0f);
  const float borders = border_width(style, "left", fs) + border_width(style, "right", fs);
  const float margins = edge(style, "margin", "left", fs, 0.0f) + edge(style, "margin", "right", fs, 0.0f);
  bool border_box = false;
  if (auto bs = prop(style, "box-sizing")) border_box = core_base::eq_ignore_ascii_case(*bs, "border-box");

  // 4. Outer width.
  float outer;
  if (width) {
    float content = border_box ? std::fmax(*width - pads - borders, 0.0f) : *width;
    outer = content + pads + borders + margins;
    if (percent) layout_state().force_content_width = content;
  } else {
    float content = max_content_width(box, styles, measurer, inherited_fs);
    if (avail && *avail > 0.0f) {
      float mn = min_content_width(box, styles, measurer, inherited_fs);
      content = nmin(content, nmax(mn, *avail - (pads + borders + margins)));
    }
    outer = content + pads + borders + margins;
  }

  // 5. Layout at the origin. An inline block is laid out again every time
  // the words around it are collected (for its line and for every
  // intrinsic-size walk above it); an identical earlier layout stands in,
  // shared and not copied until the word is placed on a line.
  const auto key = layout_memo_key(0.0f, 0.0f, outer, std::nullopt, inherited_fs);
  auto make_copy = [&] {
    layout_state().work.atomic_boxes_copied += boxes_held(box);
    return LayoutBox(box);
  };
  const std::shared_ptr<const LayoutBox> laid =
      shared_layout_through_memo(BoxMemo::Atomic, box, key, make_copy, [&](LayoutBox& b) {
    layout_block(b, {styles, measurer}, {.avail_width = outer, .parent_font_size = inherited_fs});
    // The built children a layout of inline content sets aside are only read
    // when that box is laid out again, which a copy placed on a line (or any
    // box inside it) never is. Kept, they made each nesting level carry every
    // deeper level's children once more: cubic copying for nested inline
    // blocks.
    drop_set_aside_children(b);
  });
  as_block.restore();
  layout_state().inline_avail = avail;
  const LayoutBox& copy = *laid;

  // 6. Margin box.
  const float mbw = margin_box_width(copy);
  const float mbh = margin_box_height(copy);

  // 7, 8. Baseline.
  InlineWord w;
  auto va = prop(style, "vertical-align");
  if (!va || va->empty() || *va == "baseline") {
    w.baseline_at_bottom = clips_overflow(style) ? true : !has_visible_text(box);
  }
  if (!clips_overflow(style)) {
    if (copy.baseline) {
      w.baseline = *copy.baseline + copy.margin.top;
    } else if (box.tag && (*box.tag == "textarea" || *box.tag == "select" || *box.tag == "button" ||
                           *box.tag == "input")) {
      // One line of text centred in the content box. The font size of this call
      // is already the element's own, so a relative font-size applies twice here.
      const ComputedStyle* own = style_for(styles, box.node);
      float cfs = fs;
      FontFamily fam = FontFamily::sans();
      if (own != nullptr) {
        cfs = resolve_font_size(own->get("font-size"), fs);
        if (auto ff = own->get("font-family")) fam = resolve_face(*ff, 400, false).family;
      }
      FontBox fb = measurer.font_box(fam, cfs);
      w.baseline = copy.margin.top + copy.border.top + copy.padding.top +
                   std::fmax((copy.rect.height - (fb.ascent + fb.descent)) * 0.5f, 0.0f) + fb.ascent;
    }
  }

  // 9. The word.
  w.node = box.node;
  w.inline_cb = box.inline_cb;
  w.font_size = fs;
  w.width = mbw;
  w.atomic.share(laid, mbh);
  w.glued = !pending;
  w.space_before = true;
  pending = false;
  words.push_back(std::move(w));
}

}  // namespace

void push_atomic_word(const LayoutBox& box, const ComputedStyle* style, const LayoutContext& ctx, float inherited_fs,
                      float fs, WordSink out) {
  const InlineBlockNest nest;
  if (nest.ok() && !too_deep_in_tree(box)) {
    push_atomic_box(box, style, ctx, inherited_fs, fs, out);
    return;
  }
  // Past the nesting bound: an empty box of its own size.
  INLINE_BLOCKS_CUT = true;
  const LayoutBox empty = childless_copy(box);
  push_atomic_box(empty, style, ctx, inherited_fs, fs, out);
}

void push_image_word(const LayoutBox& box, const ComputedStyle* style, float fs, WordSink out) {
  std::vector<InlineWord>& words = out.words;
  bool& pending = out.pending_space;
  auto [w, h] = *box.natural_size;
  const float r = w > 0.0f ? h / w : 0.0f;
  InlineWord word;
  if (style != nullptr) {
    auto limit = [&](std::string_view name) -> std::optional<float> {
      auto v = prop(style, name);
      if (!v || v->empty() || *v == "none" || *v == "auto") return std::nullopt;
      if (v->find('%') != std::string_view::npos && !layout_state().inline_avail) return std::nullopt;
      return resolve_len(*v, fs, layout_state().inline_avail.value_or(0.0f));
    };
    const bool height_auto = is_auto_size(prop(style, "height"));
    const bool width_auto = is_auto_size(prop(style, "width"));
    if (auto mw = limit("max-width"); mw && w > *mw) {
      w = *mw;
      if (r > 0.0f && height_auto) h = w * r;
    }
    if (auto mh = limit("max-height"); mh && h > *mh) {
      h = *mh;
      if (r > 0.0f && width_auto) w = h / r;
    }
    if (auto mn = limit("min-width"); mn && *mn > w) {
      w = *mn;
      if (r > 0.0f && height_auto) h = w * r;
    }
    const char* sides[4] = {"left", "right", "top", "bottom"};
    for (int i = 0; i < 4; ++i) {
      std::string name = std::string("margin-") + sides[i];
      auto v = prop(style, name);
      if (v && *v != "auto") word.margins[i] = resolve_len(*v, fs, fs).value_or(0.0f);
    }
    const bool widget = box.replaced && !box.replaced->empty() && box.replaced->front() == WIDGET_MARK;
    if (!widget) {
      for (int i = 0; i < 4; ++i) {
        word.insets[i] = std::fmax(edge(style, "padding", sides[i], fs, 0.0f), 0.0f) + border_width(style, sides[i], fs);
      }
    }
    if (auto fl = style->get("float")) {
      if (*fl == "left") word.float_side = 0;
      if (*fl == "right") word.float_side = 1;
    }
  }
  word.node = box.node;
  word.inline_cb = box.inline_cb;
  word.font_size = fs;
  word.content_size = {w, h};
  word.image.emplace(box.replaced.to_optional());
  word.pixels = box.image.to_optional();
  word.broken_image = box.broken_image;
  word.is_img = box.tag && *box.tag == "img";
  word.width = w + word.margins[0] + word.margins[1] + word.insets[0] + word.insets[1];
  word.glued = !pending;
  word.space_before = true;
  pending = false;
  words.push_back(std::move(word));
}

void push_positioned_placeholder(const LayoutBox& child, std::optional<std::uint64_t> inline_cb,
                                 const StyleMap& styles, const TextMeasurer& measurer, float fs,
                                 std::vector<InlineWord>& words) {
  LayoutBox copy = child;
  copy.box_type = BoxType::Block;
  const float avail = layout_state().inline_avail.value_or(0.0f);
  const ComputedStyle* cs = style_for(styles, child.node);
  std::optional<float> width;
  if (auto wv = prop(cs, "width")) width = resolve_len(*wv, fs, avail);
  if (!width) {
    float mc = max_content_width(copy, styles, measurer, fs);
    width = std::isnan(mc) ? avail : std::fmin(avail, mc);
  }
  const std::optional<float> saved = layout_state().inline_avail;
  layout_state().inline_avail.reset();
  layout_block(copy, {styles, measurer}, {.avail_width = std::fmax(*width, 0.0f), .parent_font_size = fs});
  layout_state().inline_avail = saved;

  InlineWord w;
  w.node = child.node;
  w.inline_cb = inline_cb;
  w.font_size = fs;
  w.atomic.emplace(std::move(copy), 0.0f);
  w.glued = true;
  w.space_before = true;
  words.push_back(std::move(w));
}

}  // namespace core_layout::block::detail

namespace core_layout::block {

bool take_inline_blocks_cut() { return std::exchange(detail::INLINE_BLOCKS_CUT, false); }

void set_box_tree_depths(const LayoutBox& root, std::size_t largest_box_id) {
  auto& depths = detail::BOX_TREE_DEPTH;
  depths.assign(largest_box_id + 1, 0);
  std::vector<std::pair<const LayoutBox*, std::uint16_t>> stack{{&root, 0}};
  while (!stack.empty()) {
    auto [b, depth] = stack.back();
    stack.pop_back();
    if (b->box_id < depths.size()) depths[b->box_id] = depth;
    const auto next = static_cast<std::uint16_t>(std::min<std::size_t>(depth + 1u, 0xFFFF));
    for (const LayoutBox& c : b->children) stack.emplace_back(&c, next);
    if (b->extra_children) {
      for (const LayoutBox& c : *b->extra_children) stack.emplace_back(&c, next);
    }
  }
}

LayoutBox& AtomicSlot::mutable_box() {
  if (box_.use_count() > 1) box_ = std::make_shared<LayoutBox>(*box_);
  // Every held box was made as a non-const LayoutBox.
  return const_cast<LayoutBox&>(*box_);
}

LayoutBox AtomicSlot::take(std::uint64_t& copied) {
  if (box_.use_count() == 1) return std::move(const_cast<LayoutBox&>(*box_));
  copied += detail::boxes_held(*box_);
  return *box_;
}

}  // namespace core_layout::block
