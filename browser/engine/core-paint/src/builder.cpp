// The display list builder's spine: the entry, the canvas background, the
// visibility / opacity / blend stage, the filter and mask stages, and the
// filter, blend and alpha-scaling values.
#include "core_paint/builder.h"

#include <array>
#include <cmath>
#include <unordered_map>

#include "box_paint_internal.h"
#include "builder_text.h"
#include "core_paint/color.h"
#include "core_paint/gradient.h"
#include "paint_internal.h"

namespace core_paint {

using detail::num;
using detail::trim;

namespace detail {

// Builds the display list for a laid-out box tree. build_display_list_styled opens a memo scope,
// pushes the canvas colour and enters paint_styled, which settles visibility, opacity and blending
// before the later stages run; the filter stage hands on to the mask stage, and that to the clip
// stage. A stage with an effect paints into an inner list and wraps it in a group item, while one
// without passes the outer list straight through. Property look-ups here and in lacks_all are
// remembered per thread by property table, and those answers hold only for the build that made
// them.
std::optional<std::string_view> prop(const ComputedStyle* style, std::string_view name) {
  if (style == nullptr) return std::nullopt;
  PaintThreadState& state = paint_state();
  // An ordinary property's value is read from the style's property table
  // alone, and alike elements (a run of table cells, floats with one style
  // attribute) share one table: the memo is keyed by the table, so that such
  // a run reads each value once. Custom properties are not memoised.
  const bool memo = state.building && !name.starts_with("--");
  const void* key = &style->props.table();
  if (memo) {
    if (const auto* hit = state.prop_memo.find(key, name)) return *hit;
  }
  auto v = style->get(name);
  std::optional<std::string_view> value;
  if (v) value = trim(*v);
  if (memo) state.prop_memo.store(key, name, value);
  return value;
}

// The order of the names is their priority. A property that is present but blank still counts and
// ends the search.
std::optional<std::string_view> prop_first(const ComputedStyle* style, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (auto v = prop(style, n)) return v;
  }
  return std::nullopt;
}

namespace {

// lacks_all by property table and list while a display list is built: the
// painting steps ask it of every box, and alike boxes share a table.
struct LacksKey {
  // Both halves are addresses, so two lists with equal words but separate storage are separate
  // keys.
  const void* table = nullptr;
  const void* names = nullptr;
  friend bool operator==(const LacksKey&, const LacksKey&) = default;
};
struct LacksKeyHash {
  std::size_t operator()(const LacksKey& k) const {
    const auto t = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(k.table));
    const auto n = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(k.names));
    // Aligned addresses have zero low bits. Multiplying spreads the address bits upwards and the
    // shift brings mixed high bits down, which matters because lacks_all picks its slot by the low
    // bits.
    return static_cast<std::size_t>((t * 0x9E3779B97F4A7C15ull ^ n) * 0xFF51AFD7ED558CCDull >> 16);
  }
};
struct LacksMemo {
  // The build the values belong to; lacks_all empties the map when it differs from the current
  // one.
  std::uint64_t build_number = 0;
  std::unordered_map<LacksKey, bool, LacksKeyHash> values;
};
thread_local LacksMemo LACKS_MEMO;

// A direct-mapped front to the memo: every box asks the same few (table,
// list) pairs in turn, and a long run of alike boxes (the words of one
// paragraph) is answered here without a look-up in the map.
struct LacksSlot {
  // Slots are not cleared between builds: an old number here makes the slot miss.
  std::uint64_t build_number = 0;
  LacksKey key;
  bool value = false;
};
// One table per thread, so no locking is needed.
thread_local std::array<LacksSlot, 64> LACKS_FRONT;

bool lacks_all_read(const ComputedStyle* style, std::span<const std::string_view> names) {
  for (std::string_view n : names) {
    // A blank value counts as present, because prop returns an empty view for it and not nullopt.
    if (prop(style, n)) return false;
  }
  return true;
}

}  // namespace

bool lacks_all(const ComputedStyle* style, std::span<const std::string_view> names) {
  if (style == nullptr) return true;
  const PaintThreadState& state = paint_state();
  // Outside a build nothing is remembered, as no scope would clear it before the tables change.
  if (!state.building) return lacks_all_read(style, names);
  // Table addresses may be reused after a build ends, so answers from an earlier one must not be
  // matched by address.
  if (LACKS_MEMO.build_number != state.build_number) {
    LACKS_MEMO.values.clear();
    LACKS_MEMO.build_number = state.build_number;
  }
  const LacksKey key{&style->props.table(), names.data()};
  LacksSlot& slot = LACKS_FRONT[LacksKeyHash{}(key) % LACKS_FRONT.size()];
  if (slot.build_number == state.build_number && slot.key == key) return slot.value;
  const auto [it, fresh] = LACKS_MEMO.values.try_emplace(key, false);
  // The list is read only for a new key. That calls prop, which does not touch this map, so the
  // iterator stays valid.
  if (fresh) it->second = lacks_all_read(style, names);
  // Replaces whatever pair held the slot; the displaced answer is still in the map.
  slot = LacksSlot{state.build_number, key, it->second};
  return it->second;
}

const ComputedStyle* style_of(const LayoutBox& box, Styles styles) {
  if (!box.node) return nullptr;
  return styles.get(*box.node);
}

}  // namespace detail

// The box's rect is its content area, so padding and border are added outwards. Content at x 20 of
// width 100 with padding 5 and border 2 on both sides gives x 13 and width 114.
Rect border_box_of(const core_layout::LayoutBox& b) {
  return Rect{b.rect.x - b.padding.left - b.border.left, b.rect.y - b.padding.top - b.border.top,
              b.border.left + b.padding.left + b.rect.width + b.padding.right + b.border.right,
              b.border.top + b.padding.top + b.rect.height + b.padding.bottom + b.border.bottom};
}

namespace {


// Ties the depth count to a scope, so that every way out of paint_styled gives its level back. A
// copy would count down twice, hence the deleted copies.
struct DepthGuard {
  DepthGuard() { ++paint_state().paint_depth; }
  ~DepthGuard() { --paint_state().paint_depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

// An element's background colour for the canvas: background-color, else the
// background shorthand; none when empty, a gradient, an image, not a colour
// or fully transparent.
std::optional<Color> element_background(const core_layout::LayoutBox& box, Styles styles) {
  const auto* style = detail::style_of(box, styles);
  auto v = detail::prop(style, "background-color");
  // The shorthand is asked only when background-color is absent; one that is present but no colour
  // ends in no background.
  if (!v) v = detail::prop(style, "background");
  if (!v || v->empty()) return std::nullopt;
  if (v->find("gradient(") != std::string_view::npos || v->find("url(") != std::string_view::npos) return std::nullopt;
  auto c = parse_color(*v);
  if (!c || c->a == 0) return std::nullopt;
  return c;
}

// The first box with `tag` in depth-first order (the box itself first).
const core_layout::LayoutBox* find_tag(const core_layout::LayoutBox& root, std::string_view tag) {
  std::vector<const core_layout::LayoutBox*> stack{&root};
  while (!stack.empty()) {
    const core_layout::LayoutBox* b = stack.back();
    stack.pop_back();
    if (b->tag && *b->tag == tag) return b;
    // Children are pushed last to first, so that the first child is popped next and document order
    // is kept.
    for (auto it = b->children.rbegin(); it != b->children.rend(); ++it) stack.push_back(&*it);
  }
  return nullptr;
}

}  // namespace

// The html colour wins. The body is asked when html is missing or has no visible colour, matching
// how CSS passes the body background to the canvas.
std::optional<Color> canvas_background(const core_layout::LayoutBox& root, Styles styles) {
  if (const auto* html = find_tag(root, "html")) {
    if (auto c = element_background(*html, styles)) return c;
  }
  if (const auto* body = find_tag(root, "body")) return element_background(*body, styles);
  return std::nullopt;
}

namespace {

// Turns the property memo on for one build, cleared on the way in and out so
// that no value outlives the styles it was read from.
class MemoScope {
 public:
  // Keeps the former flag, so that a build started inside another restores the outer one's state
  // on its way out.
  MemoScope() : outer_(paint_state().building) {
    clear();
    paint_state().building = true;
  }
  ~MemoScope() {
    clear();
    paint_state().building = outer_;
  }
  MemoScope(const MemoScope&) = delete;
  MemoScope& operator=(const MemoScope&) = delete;

 private:
  static void clear() {
    // The new number also voids LACKS_MEMO and the slots of LACKS_FRONT, which are compared
    // against it and not cleared here.
    ++paint_state().build_number;
    paint_state().prop_memo.clear();
    paint_state().face_style = nullptr;
  }
  bool outer_;
};

}  // namespace

ItemList build_display_list_styled(const core_layout::LayoutBox& root, Styles styles) {
  // Has to stand before the first property is read, and lives until the list is complete.
  const MemoScope memo;
  DisplayList list;
  // Most boxes paint at most one item at the top level (a word's text, a
  // box's background): room for one per box spares a long page the doublings
  // that move every item made so far. Pages untouched by paint cost no memory.
  list.items.reserve(core_layout::count_boxes(root) + 1);
  if (auto c = canvas_background(root, styles); c && root.rect.width > 0 && root.rect.height > 0) {
    // Pushed before the tree is painted, so it lies beneath the rest. It reaches 20000 units past
    // the root's bottom edge: a root 800 high gives a rectangle of 20800.
    list.push(SolidRect{Rect{root.rect.x, root.rect.y, root.rect.width, root.rect.height + 20000.0f}, *c});
  }
  paint_styled(root, PaintContext{styles, Inherited{}}, list);
  // A member of a local is not moved by a plain return, so without std::move the whole list would
  // be copied.
  return std::move(list.items);
}

namespace {

// What the first stage reads of a box. Kept out of the recursive frames so
// that deep trees use little stack per level.
struct StyledPlan {
  // Empty opacity and mode mean that the box needs neither fading nor a blend group.
  bool hidden = false;
  std::optional<float> opacity;
  std::optional<BlendMode> mode;
};

// Has to name every property plan_styled reads: a box with none of these skips the reading
// altogether.
constexpr std::array<std::string_view, 3> STYLED_PROPS = {"visibility", "opacity", "mix-blend-mode"};

// Visibility inherits, so `hidden` arrives as the ancestor's answer and holds unless the box says
// otherwise. A box with "visible" shows again inside a hidden parent.
[[gnu::noinline]] StyledPlan plan_styled(const core_layout::LayoutBox& box, Styles styles, bool hidden) {
  StyledPlan plan;
  const auto* style = detail::style_of(box, styles);
  if (detail::lacks_all(style, STYLED_PROPS)) {
    plan.hidden = hidden;
    return plan;
  }
  if (auto vis = detail::prop(style, "visibility")) {
    if (*vis == "hidden" || *vis == "collapse") {
      hidden = true;
    } else if (*vis == "visible") {
      hidden = false;
    }
  }
  plan.hidden = hidden;
  if (hidden) return plan;
  if (auto o = detail::prop(style, "opacity")) {
    if (auto n = num(*o)) {
      const float v = detail::clampf(*n, 0.0f, 1.0f);
      // Full opacity is left out, as scaling by 1 changes nothing; "1.5" is clamped to 1 and is
      // treated alike.
      if (v < 1.0f) plan.opacity = v;
    }
  }
  // An unknown mode gives nullopt, and the box is then painted without a group.
  if (auto m = detail::prop(style, "mix-blend-mode"); m && *m != "normal") plan.mode = parse_blend_mode(*m);
  return plan;
}

// An empty result means no filter group. It also comes back for a value in which parse_filter
// recognises no function.
[[gnu::noinline]] std::vector<FilterOp> filter_of(const core_layout::LayoutBox& box, Styles styles) {
  const auto* style = detail::style_of(box, styles);
  if (auto f = detail::prop(style, "filter"); f && !f->empty() && *f != "none") return parse_filter(*f);
  return {};
}

// Keep in step with the names in mask_of: a property missing here would be skipped before it is
// read.
constexpr std::array<std::string_view, 4> MASK_PROPS = {"mask-image", "mask", "-webkit-mask-image", "-webkit-mask"};

[[gnu::noinline]] std::optional<MaskGradient> mask_of(const core_layout::LayoutBox& box, Styles styles) {
  const auto* style = detail::style_of(box, styles);
  if (detail::lacks_all(style, MASK_PROPS)) return std::nullopt;
  auto v = detail::prop_first(style, {"mask-image", "mask", "-webkit-mask-image", "-webkit-mask"});
  if (!v || v->find("gradient(") == std::string_view::npos) return std::nullopt;
  auto fn = extract_gradient_fn(*v);
  if (!fn) return std::nullopt;
  // Matching by substring takes in prefixed and repeating forms too. A gradient that is neither
  // radial nor linear, such as a conic one, gives no mask.
  if (fn->find("radial-gradient") != std::string::npos) {
    if (auto stops = parse_radial_gradient(*fn)) return MaskGradient{MaskRadial{std::move(*stops)}};
  } else if (fn->find("linear-gradient") != std::string::npos) {
    if (auto lin = parse_linear_gradient(*fn)) return MaskGradient{MaskLinear{lin->first, std::move(lin->second)}};
  }
  return std::nullopt;
}

}  // namespace

void paint_styled(const core_layout::LayoutBox& box, const PaintContext& ctx, DisplayList& out, Visibility visibility) {
  // Tested before the guard counts this level. At the limit the box and its whole subtree are left
  // out, which bounds the recursion.
  if (paint_state().paint_depth >= MAX_PAINT_DEPTH) return;
  DepthGuard depth;
  const StyledPlan plan = plan_styled(box, ctx.styles, visibility == Visibility::HiddenByAncestor);
  if (plan.hidden) {
    // A hidden box draws nothing itself, but its children are still visited since any of them may
    // be visible again.
    for (const auto& child : box.children) paint_styled(child, ctx, out, Visibility::HiddenByAncestor);
    return;
  }
  if (plan.mode) {
    // Blending applies to the box and its content as one group, so they are gathered apart first.
    // Opacity is worked into the items before they are wrapped.
    DisplayList inner;
    paint_transform_stage(box, ctx, inner);
    if (plan.opacity) {
      for (auto& item : inner.items) scale_item_alpha(item, *plan.opacity);
    }
    out.push(Blended{std::move(inner.items), *plan.mode});
  } else if (plan.opacity) {
    // Marks where this box's items begin, so that earlier ones are not faded. An index is used
    // because pushes may move the vector's storage.
    const std::size_t from = out.items.size();
    paint_transform_stage(box, ctx, out);
    for (std::size_t i = from; i < out.items.size(); ++i) scale_item_alpha(out.items[i], *plan.opacity);
  } else {
    paint_transform_stage(box, ctx, out);
  }
}

void paint_filter_stage(const core_layout::LayoutBox& box, const PaintContext& ctx, DisplayList& out) {
  std::vector<FilterOp> ops = filter_of(box, ctx.styles);
  // Without operations the outer list is passed on, which avoids a group around unfiltered
  // content.
  if (ops.empty()) {
    paint_mask_stage(box, ctx, out);
    return;
  }
  DisplayList inner;
  paint_mask_stage(box, ctx, inner);
  out.push(Filtered{std::move(inner.items), std::move(ops)});
}

void paint_mask_stage(const core_layout::LayoutBox& box, const PaintContext& ctx, DisplayList& out) {
  std::unique_ptr<MaskGradient> mask;
  if (auto m = mask_of(box, ctx.styles)) mask = std::make_unique<MaskGradient>(std::move(*m));
  if (!mask) {
    paint_clip_stage(box, ctx, out);
    return;
  }
  DisplayList inner;
  paint_clip_stage(box, ctx, inner);
  // The mask is laid over the border box, so its gradient spans padding and border as well as
  // content.
  out.push(Masked{std::move(inner.items), border_box_of(box), std::move(*mask)});
}

// ---- filter and blend values ----

namespace {

// "50%" and "0.5" both give 0.5. An empty or unreadable argument gives 1.
float amount(std::string_view arg) {
  if (arg.empty()) return 1.0f;
  if (arg.ends_with('%')) {
    if (auto n = num(arg.substr(0, arg.size() - 1))) return *n / 100.0f;
    return 1.0f;
  }
  return num(arg).value_or(1.0f);
}

// A known unit with an unreadable number gives 0 and ends the search. A bare number is taken as
// degrees.
float angle_deg(std::string_view arg) {
  auto with = [&](std::string_view unit, float factor) -> std::optional<float> {
    if (!arg.ends_with(unit)) return std::nullopt;
    if (auto n = num(arg.substr(0, arg.size() - unit.size()))) return *n * factor;
    return 0.0f;
  };
  if (auto v = with("deg", 1.0f)) return *v;
  if (auto v = with("turn", 360.0f)) return *v;
  // Has to come before "rad", as "100grad" ends with both; here it gives 90 degrees.
  if (auto v = with("grad", 0.9f)) return *v;
  if (auto v = with("rad", 57.29578f)) return *v;
  return num(arg).value_or(0.0f);
}

// Lengths fill the three slots in order and a colour may stand anywhere among them: "2px red 4px
// 3px" gives 2, 4, 3 and red. Splitting outside parentheses keeps a colour such as rgb(0, 0, 0) in
// one piece.
FilterOp drop_shadow(std::string_view arg) {
  float len[3] = {0, 0, 0};
  int nlen = 0;
  Color color{0, 0, 0, 128};
  for (std::string_view tok : detail::words_outside_parens(arg)) {
    std::optional<float> l;
    if (tok == "0") {
      l = 0.0f;
    } else if (auto px = values::number_then_unit(tok, "px")) {
      l = px;
    } else if (auto em = values::number_then_unit(tok, "em")) {
      // An em counts as a fixed 16 units, as no font size reaches this function.
      l = *em * 16.0f;
    } else if (values::number_then_unit(tok, "%")) {
      // A percentage counts as 0 but still uses up a slot, so the lengths after it keep their
      // positions.
      l = 0.0f;
    }
    if (l) {
      // Lengths after the third are dropped, which also keeps the index inside the array.
      if (nlen < 3) len[nlen++] = *l;
      continue;
    }
    if (auto c = parse_color(tok)) color = *c;
  }
  return FilterOp::drop_shadow(len[0], len[1], len[2], color);
}

}  // namespace

// Reads the functions from left to right and keeps that order in the result. Unknown names are
// skipped without losing the others.
std::vector<FilterOp> parse_filter(std::string_view value) {
  std::vector<FilterOp> out;
  std::string_view rest = trim(value);
  while (true) {
    const std::size_t open = rest.find('(');
    if (open == std::string_view::npos) break;
    const auto before = detail::words(rest.substr(0, open));
    // Takes the last word before the parenthesis, so stray words ahead of a function name do no
    // harm.
    const std::string name = before.empty() ? std::string() : detail::lower(before.back());
    long depth = 0;
    std::size_t close = std::string_view::npos;
    // Counts nesting to find the matching parenthesis: in drop-shadow(0 0 2px rgb(0, 0, 0)) the
    // first closing one belongs to rgb.
    for (std::size_t i = open; i < rest.size(); ++i) {
      if (rest[i] == '(') {
        ++depth;
      } else if (rest[i] == ')' && --depth == 0) {
        close = i;
        break;
      }
    }
    // An unclosed function ends the parse; the operations read so far are kept.
    if (close == std::string_view::npos) break;
    const std::string_view arg = trim(rest.substr(open + 1, close - open - 1));
    using K = FilterOp::Kind;
    if (name == "blur") {
      out.push_back(FilterOp::of(K::Blur, num(detail::strip_all_suffix(arg, "px")).value_or(0.0f)));
    } else if (name == "grayscale") {
      out.push_back(FilterOp::of(K::Grayscale, amount(arg)));
    } else if (name == "brightness") {
      out.push_back(FilterOp::of(K::Brightness, amount(arg)));
    } else if (name == "contrast") {
      out.push_back(FilterOp::of(K::Contrast, amount(arg)));
    } else if (name == "invert") {
      out.push_back(FilterOp::of(K::Invert, amount(arg)));
    } else if (name == "saturate") {
      out.push_back(FilterOp::of(K::Saturate, amount(arg)));
    } else if (name == "sepia") {
      out.push_back(FilterOp::of(K::Sepia, amount(arg)));
    } else if (name == "opacity") {
      out.push_back(FilterOp::of(K::Opacity, amount(arg)));
    } else if (name == "hue-rotate") {
      out.push_back(FilterOp::of(K::HueRotate, angle_deg(arg)));
    } else if (name == "drop-shadow") {
      out.push_back(drop_shadow(arg));
    }
    rest = detail::trim(rest.substr(close + 1));
  }
  return out;
}

// Names are compared exactly, in lower case. "normal" is not in the table and gives nullopt like
// an unknown word.
std::optional<BlendMode> parse_blend_mode(std::string_view value) {
  static constexpr std::pair<std::string_view, BlendMode> TABLE[] = {
      {"multiply", BlendMode::Multiply},      {"screen", BlendMode::Screen},
      {"overlay", BlendMode::Overlay},        {"darken", BlendMode::Darken},
      {"lighten", BlendMode::Lighten},        {"color-dodge", BlendMode::ColorDodge},
      {"color-burn", BlendMode::ColorBurn},   {"hard-light", BlendMode::HardLight},
      {"soft-light", BlendMode::SoftLight},   {"difference", BlendMode::Difference},
      {"exclusion", BlendMode::Exclusion},
  };
  const std::string_view t = trim(value);
  for (const auto& [k, m] : TABLE) {
    if (k == t) return m;
  }
  return std::nullopt;
}

namespace {

// Multiplies the present alpha, so nested opacities build up: 200 at 0.5 becomes 100, and a
// further 0.5 makes it 50.
void scale_alpha(Color& c, float factor) { c.a = detail::trunc_byte(static_cast<float>(c.a) * factor); }
void scale_stops(Stops& s, float factor) {
  for (auto& g : s) scale_alpha(g.color, factor);
}

}  // namespace

void scale_item_alpha(DisplayItem& root, float factor) {
  // Explicit stack: nested groups may be deep.
  std::vector<DisplayItem*> stack{&root};
  while (!stack.empty()) {
    DisplayItem* item = stack.back();
    stack.pop_back();
    std::visit(
        [&](auto& it) {
          using T = std::decay_t<decltype(it)>;
          // Item types named in none of the branches pass through unchanged, so a new type that
          // carries a colour or a list has to be added here.
          if constexpr (std::is_same_v<T, SolidRect> || std::is_same_v<T, RoundRect> ||
                        std::is_same_v<T, RoundRing> || std::is_same_v<T, BoxShadow> ||
                        std::is_same_v<T, Polygon> || std::is_same_v<T, Border> || std::is_same_v<T, Text>) {
            scale_alpha(it.color, factor);
          } else if constexpr (std::is_same_v<T, LinearGradient> || std::is_same_v<T, RadialGradient> ||
                               std::is_same_v<T, ConicGradient>) {
            scale_stops(it.stops, factor);
          } else if constexpr (std::is_same_v<T, Transformed> || std::is_same_v<T, Filtered> ||
                               std::is_same_v<T, Blended> || std::is_same_v<T, Clipped> ||
                               std::is_same_v<T, Transformed3D> || std::is_same_v<T, Masked>) {
            // The pointers stay valid because the walk changes colours and does not resize a list.
            for (auto& child : it.list) stack.push_back(&child);
          }
        },
        item->v);
  }
}

}  // namespace core_paint

namespace core_paint {

// Creates the state on a thread's first call and leaves PAINT_STATE pointing at it. The object
// lives until that thread ends.
PaintThreadState& paint_state_first_use() {
  thread_local PaintThreadState state;
  PAINT_STATE = &state;
  return state;
}

}  // namespace core_paint
