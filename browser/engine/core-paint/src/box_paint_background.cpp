// Box painting behind the border: backdrop filter, box shadows, background
// layers and background-clip text, the mask icon, the background colour and
// the background image.
#include <array>
#include <cmath>

#include "box_paint_internal.h"
#include "builder_text.h"
#include "core_paint/borders.h"
#include "core_paint/color.h"
#include "core_paint/gradient.h"

namespace core_paint::detail {

namespace {

// Reads the style directly because the backdrop filter and the shadows are painted before
// decide_border, while the radii in the context are still empty.
Radii border_radii(const BoxCtx& c) {
  if (auto br = prop(c.style, "border-radius")) {
    return parse_border_radius(*br, c.border_box.width, c.border_box.height, c.font_size);
  }
  return Radii{};
}

// The border box and radii for gradient layers: the padding box with radii
// reduced by the border width under a uniform, rounded, non-dashed border.
std::pair<Rect, Radii> layer_geometry(const BoxCtx& c) {
  // Border width and radii are taken from what decide_border settled, so this must run after it.
  // The top width stands for all sides, and a radius of 10 inside a border of 4 becomes 6.
  if (c.uniform && c.has_radius && c.ring_mode == RingMode::None) {
    const float w = c.box.border.top;
    Radii inner = c.radii;
    for (Point& p : inner.c) {
      p.x = std::fmax(p.x - w, 0.0f);
      p.y = std::fmax(p.y - w, 0.0f);
    }
    return {c.padding_box, inner};
  }
  return {c.border_box, c.radii};
}

// A missing or unreadable colour falls back to the box's text colour, the CSS initial value for
// borders.
Color top_border_color(const BoxCtx& c) {
  if (auto v = prop(c.style, "border-top-color")) {
    if (auto col = parse_color(*v)) return *col;
  }
  return c.color;
}

// The defaults stand for whatever a layer leaves out: no offset, blur or spread, and black at half
// opacity.
struct Shadow {
  float x = 0, y = 0, blur = 0, spread = 0;
  Color color{0, 0, 0, 128};
  bool inset = false;
};

// CSS allows a colour only in the last background layer. That layer must parse as a colour as a
// whole; one that holds a gradient or an image gives nothing.
std::optional<Color> shorthand_colour(const BoxCtx& c) {
  const auto v = prop_first(c.style, {"background-image", "background"});
  if (!v) return std::nullopt;
  const auto layers = split_top_level_commas(*v);
  if (layers.empty()) return std::nullopt;
  const std::string& last = layers.back();
  if (last.find("gradient(") != std::string::npos || last.find("url(") != std::string::npos) return std::nullopt;
  return parse_color(trim(last));
}

}  // namespace

// Runs before the box has painted anything of its own, so the filter item precedes the box's
// shadows and background in the display list. A value without any readable operation adds no item.
void paint_backdrop_filter(BoxCtx& c) {
  const auto v = prop_first(c.style, {"backdrop-filter", "-webkit-backdrop-filter"});
  if (!v || v->empty() || *v == "none") return;
  auto ops = parse_filter(*v);
  if (ops.empty()) return;
  c.out.push(BackdropFilter{c.border_box, std::move(ops), border_radii(c)});
}

// Outer shadows go straight to the display list, beneath the background. Inset ones are held back
// for paint_held, because the background painted in between would cover them.
void paint_outer_shadows(BoxCtx& c, std::vector<DisplayItem>& held_inset) {
  const auto v = prop(c.style, "box-shadow");
  if (!v || v->empty() || *v == "none") return;
  std::vector<Shadow> shadows;
  for (const std::string& layer : split_top_level_commas(*v)) {
    Shadow s;
    std::vector<float> lengths;
    bool has_color = false;
    // Lengths are told apart by position, while the colour and "inset" may stand anywhere among
    // them. Parentheses keep a colour such as rgb(0, 0, 0) in one word, and unknown words are
    // skipped.
    for (std::string_view tok : words_outside_parens(trim(layer))) {
      if (core_base::eq_ignore_ascii_case(tok, "inset")) {
        s.inset = true;
      } else if (auto l = parse_shadow_len(tok, c.font_size)) {
        lengths.push_back(*l);
      } else if (auto col = parse_color(tok)) {
        s.color = *col;
        has_color = true;
      }
    }
    // A layer with only a colour is kept, with zero lengths; a layer with only "inset" is dropped.
    if (lengths.empty() && !has_color) continue;
    if (lengths.size() > 0) s.x = lengths[0];
    if (lengths.size() > 1) s.y = lengths[1];
    if (lengths.size() > 2) s.blur = lengths[2];
    if (lengths.size() > 3) s.spread = lengths[3];
    shadows.push_back(s);
  }
  const Rect b = c.border_box;
  const Radii r = border_radii(c);
  // The first shadow in the list belongs on top, so the list is painted from its end.
  for (auto it = shadows.rbegin(); it != shadows.rend(); ++it) {
    const Shadow& s = *it;
    if (s.inset) {
      // Painted inside the padding box, around the padding box moved by the
      // offset and shrunk by the spread.
      const Rect& p = c.padding_box;
      const auto& bw = c.box.border;
      // The inner edge of the border curves less than the outer one: each corner loses the widths
      // of the two sides that meet there, and a corner inside a wider border becomes square.
      Radii inner = r;
      const float cut_x[] = {bw.left, bw.right, bw.right, bw.left};
      const float cut_y[] = {bw.top, bw.top, bw.bottom, bw.bottom};
      for (std::size_t k = 0; k < inner.c.size(); ++k) {
        inner.c[k].x = std::fmax(inner.c[k].x - cut_x[k], 0.0f);
        inner.c[k].y = std::fmax(inner.c[k].y - cut_y[k], 0.0f);
      }
      Radii hole = inner;
      for (Point& q : hole.c) {
        q.x = std::fmax(q.x - s.spread, 0.0f);
        q.y = std::fmax(q.y - s.spread, 0.0f);
      }
      // A spread of 5 with an x offset of 2 turns a padding box 100 wide at 0 into a hole 90 wide
      // at 7. A spread over half the size leaves an empty hole, not a negative one.
      const Rect hr{p.x + s.x + s.spread, p.y + s.y + s.spread, std::fmax(p.width - 2 * s.spread, 0.0f),
                    std::fmax(p.height - 2 * s.spread, 0.0f)};
      held_inset.push_back(BoxShadow{hr, s.color, hole, s.blur, true, Knockout{p, inner}});
      continue;
    }
    // The spread grows the box on both sides: x 10, width 100, offset 4 and spread 3 give x 11 and
    // width 106. The knockout below stays the unmoved border box.
    const Rect sr{b.x + s.x - s.spread, b.y + s.y - s.spread, b.width + 2 * s.spread, b.height + 2 * s.spread};
    shadow_debug(c.box.tag, s.x, s.y, s.blur, s.spread, sr, b, s.color);
    Radii sr_radii = r;
    for (Point& p : sr_radii.c) {
      p.x = std::fmax(p.x + s.spread, 0.0f);
      p.y = std::fmax(p.y + s.spread, 0.0f);
    }
    c.out.push(BoxShadow{sr, s.color, sr_radii, s.blur, false, Knockout{b, r}});
  }
}

// A style with none of these has no gradient layers and no text fill.
constexpr std::array<std::string_view, 4> BACKGROUND_LAYER_PROPS = {"background-image", "background",
                                                                    "background-clip", "-webkit-background-clip"};

// Fills `held` with the gradient layers, or for background-clip text returns a fill that paint_own
// keeps as the text clip while the box and its children are painted. It has to run before the
// background colour, which checks whether any layer is held.
std::optional<TextFill> build_background_layers(BoxCtx& c, std::vector<DisplayItem>& held) {
  if (lacks_all(c.style, BACKGROUND_LAYER_PROPS)) return std::nullopt;
  if (auto v = prop_first(c.style, {"background-image", "background"})) {
    const auto layers = split_top_level_commas(*v);
    const auto [rect, radius] = layer_geometry(c);
    // The first layer listed is the topmost, so collecting from the end leaves `held` in painting
    // order, bottom layer first.
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
      if (auto item = build_gradient_item(trim(*it), rect, radius)) held.push_back(std::move(*item));
    }
  }
  const auto clip = prop_first(c.style, {"background-clip", "-webkit-background-clip"});
  if (!clip || !core_base::eq_ignore_ascii_case(*clip, "text")) return std::nullopt;
  // As `held` runs bottom first, the fill is taken from the gradient listed last. It is built
  // before the clear, which destroys the item it reads from, and the clear keeps the gradients
  // from also being painted as a box.
  for (const DisplayItem& item : held) {
    std::optional<TextFill> fill;
    if (const auto* g = std::get_if<LinearGradient>(&item.v)) {
      fill = TextFill{TextFillLinear{g->rect, g->angle, g->stops}};
    } else if (const auto* r = std::get_if<RadialGradient>(&item.v)) {
      fill = TextFill{TextFillRadial{r->rect, r->stops}};
    } else if (const auto* k = std::get_if<ConicGradient>(&item.v)) {
      fill = TextFill{TextFillConic{k->rect, k->from_deg, k->stops}};
    }
    if (fill) {
      held.clear();
      return fill;
    }
  }
  return std::nullopt;
}

namespace {

// Paints the background colour through the alpha of the mask, drawn into a canvas of the box's
// rounded size. A background colour that does not parse gives way to the text colour; without the
// property nothing is painted.
void paint_mask_icon(BoxCtx& c) {
  const auto v = prop(c.style, "background-color");
  if (!v) return;
  const Color m = parse_color(*v).value_or(c.color);
  const core_layout::Image& mask = *c.box.mask_image;
  const Rect& bb = c.border_box;
  // The negated comparisons also reject sizes that are not a number, and the mask size tests
  // prevent a division by zero below.
  if (!(bb.width >= 1.0f) || !(bb.height >= 1.0f) || m.a == 0 || mask.width == 0 || mask.height == 0) return;
  const float wcf = std::fmax(std::round(bb.width), 1.0f);
  const float hcf = std::fmax(std::round(bb.height), 1.0f);
  // A canvas beyond MAX_MASK_ICON_PIXELS is not made (nothing is painted).
  if (!(wcf * hcf <= static_cast<float>(MAX_MASK_ICON_PIXELS))) return;
  // Converted only after the size test, since a float beyond the integer's range has no defined
  // conversion.
  const auto wc = static_cast<std::uint32_t>(wcf);
  const auto hc = static_cast<std::uint32_t>(hcf);
  auto canvas = std::make_shared<std::vector<std::uint8_t>>(std::size_t(wc) * hc * 4, 0);
  const float mw = static_cast<float>(mask.width);
  const float mh = static_cast<float>(mask.height);
  // The mask keeps its proportions and is centred: 24 by 24 in a 48 by 32 box is scaled by 4/3 to
  // 32 by 32 and starts at column 8.
  const float s = std::fmin(wcf / mw, hcf / mh);
  const float ox = (wcf - mw * s) / 2.0f;
  const float oy = (hcf - mh * s) / 2.0f;
  const std::vector<std::uint8_t>* src = mask.pixels.get();
  for (std::uint32_t y = 0; y < hc; ++y) {
    const float sy = (static_cast<float>(y) - oy) / s;
    if (!(sy >= 0.0f && sy < mh)) continue;
    for (std::uint32_t x = 0; x < wc; ++x) {
      const float sx = (static_cast<float>(x) - ox) / s;
      if (!(sx >= 0.0f && sx < mw)) continue;
      // Takes the one mask pixel under the canvas pixel, without smoothing; the 3 selects its
      // alpha byte. In the example column 20 maps back to mask column 9.
      const std::size_t idx = (std::size_t(sx) + std::size_t(mask.width) * std::size_t(sy)) * 4 + 3;
      // Guards against a pixel buffer that is absent or shorter than the mask's size implies.
      if (src == nullptr || idx >= src->size()) continue;
      const std::uint32_t a = (*src)[idx];
      if (a == 0) continue;
      std::uint8_t* px = canvas->data() + (std::size_t(x) + std::size_t(wc) * y) * 4;
      px[0] = m.r;
      px[1] = m.g;
      px[2] = m.b;
      // Multiplying by 32897 and shifting by 23 is an exact integer division by 255, and the
      // largest product still fits 32 bits: 128 times 128 gives 64. The colour bytes above are not
      // multiplied by the alpha.
      px[3] = static_cast<std::uint8_t>((a * m.a * 32897u) >> 23);
    }
  }
  c.out.push(Image{bb, wc, hc, std::move(canvas), c.radii});
}

// Asked only when the box has no mask image to draw with. Its background colour must then stay
// away, or a solid block would appear where the icon belongs.
bool mask_reference(const BoxCtx& c) {
  const auto v = prop_first(c.style, {"mask-image", "-webkit-mask-image", "mask", "-webkit-mask"});
  return v && v->find("url(") != std::string_view::npos;
}

// The background colour; nothing when none applies.
std::optional<Color> background_colour(const BoxCtx& c) {
  // The shorthand's colour is the starting point and background-color replaces it, unless its
  // value cannot be read.
  std::optional<Color> colour = shorthand_colour(c);
  if (auto v = prop(c.style, "background-color")) {
    if (core_base::eq_ignore_ascii_case(*v, "currentcolor")) {
      colour = c.color;
    } else if (auto parsed = parse_color(*v)) {
      colour = parsed;
    }
  }
  // A fully transparent colour counts as none, so a rounded border then takes the path without a
  // colour.
  if (!colour || colour->a == 0 || mask_reference(c)) return std::nullopt;
  return colour;
}

void paint_background_colour(BoxCtx& c, const std::vector<DisplayItem>& held_layers) {
  const std::optional<Color> colour = background_colour(c);
  const bool plain_ring = c.uniform && c.has_radius && c.ring_mode == RingMode::None;
  if (!colour) {
    // The whole border box is filled with the border colour, and gradients painted later on the
    // padding box leave only the ring visible. With nothing to cover the middle this would show as
    // a solid block, so the border is then left to the later step.
    if (plain_ring && (!held_layers.empty() || c.box.bg_image)) {
      c.out.push(RoundRect{c.border_box, top_border_color(c), c.radii});
      c.ring_painted = true;
    }
    return;
  }
  if (plain_ring) {
    // The colour fills only the padding box and the ring is drawn around it, so the background
    // does not show along the outer curve. Setting ring_painted records that the border is already
    // drawn.
    const float w = c.box.border.top;
    Radii inner = c.radii;
    for (Point& p : inner.c) {
      p.x = std::fmax(p.x - w, 0.0f);
      p.y = std::fmax(p.y - w, 0.0f);
    }
    c.out.push(RoundRect{c.padding_box, *colour, inner});
    c.out.push(RoundRing{c.border_box, c.radii, w, top_border_color(c)});
    c.ring_painted = true;
    return;
  }
  if (c.has_radius) {
    c.out.push(RoundRect{c.border_box, *colour, c.radii});
    return;
  }
  c.out.push(SolidRect{c.border_box, *colour});
  // A cell spanning several rows reaches below its own row, so the row's colour is continued under
  // it: a row ending at 40 with a cell ending at 70 gets a strip 30 high. Differences up to 0.01
  // are taken as rounding.
  if (c.box.tag && *c.box.tag == "tr") {
    const float bottom = c.border_box.y + c.border_box.height;
    for (const auto& child : c.box.children) {
      const Rect cb = border_box_of(child);
      const float excess = cb.y + cb.height - bottom;
      if (cb.width > 0.0f && excess > 0.01f) c.out.push(SolidRect{Rect{cb.x, bottom, cb.width, excess}, *colour});
    }
  }
}

// Pushes one item that carries the tile size, position and repetition instead of one item per
// tile. Tiles are measured by the image's natural size, while the item's width and height describe
// the pixel data.
void paint_background_image(BoxCtx& c) {
  const core_layout::Image& img = *c.box.bg_image;
  const auto [natural_width, natural_height] = core_layout::natural_size(img);
  const float iw = static_cast<float>(natural_width);
  const float ih = static_cast<float>(natural_height);
  const float W = c.border_box.width;
  const float H = c.border_box.height;
  float tw = iw, th = ih;
  if (c.style != nullptr) {
    if (auto size = prop(c.style, "background-size")) {
      const std::string s = lower(*size);
      if (s == "auto") {
      } else if (s == "contain" || s == "cover") {
        // Contain takes the smaller scale and cover the larger: a 200 by 100 image in a 100 by 100
        // box becomes 100 by 50 or stays 200 by 100.
        const float k = s == "contain" ? std::fmin(W / iw, H / ih) : std::fmax(W / iw, H / ih);
        tw = iw * k;
        th = ih * k;
      } else {
        const auto w = words(s);
        const auto bw = bg_len(w.size() > 0 ? std::optional<std::string_view>(w[0]) : std::nullopt, W);
        const auto bh = bg_len(w.size() > 1 ? std::optional<std::string_view>(w[1]) : std::nullopt, H);
        // When only one length is known the other follows the image's proportions: a width of 50
        // for a 200 by 100 image gives a height of 25. With neither, the natural size stays.
        if (!bw && bh && ih != 0.0f) {
          tw = *bh / ih * iw;
          th = *bh;
        } else if (bw && !bh && iw != 0.0f) {
          tw = *bw;
          th = *bw / iw * ih;
        } else if (bw && bh) {
          tw = *bw;
          th = *bh;
        }
      }
    }
  }
  bool rep_x = true, rep_y = true;
  // Without the property both axes repeat. The value no-repeat matches neither test and leaves a
  // single tile.
  if (auto rep = prop(c.style, "background-repeat")) {
    const std::string r = lower(*rep);
    rep_x = r == "repeat" || r == "repeat-x";
    rep_y = r == "repeat" || r == "repeat-y";
  }
  std::string xw = "0%", yw = "0%";
  if (auto pos = prop(c.style, "background-position")) {
    const std::string p = lower(*pos);
    const auto w = words(p);
    if (w.empty()) {
      xw = "0%";
      yw = "50%";
    } else {
      std::string first(w[0]);
      std::string second = w.size() > 1 ? std::string(w[1]) : std::string("50%");
      // Keywords may come in either order, so a vertical word first or a horizontal word second
      // swaps the pair: "top" alone becomes 50% across and top.
      if (first == "top" || first == "bottom" || second == "left" || second == "right") std::swap(first, second);
      xw = first;
      yw = second;
    }
  }
  BgImage item;
  item.rect = c.border_box;
  item.width = img.width;
  item.height = img.height;
  item.rgba = img.pixels;
  item.radius = c.radii;
  item.tile_w = tw;
  item.tile_h = th;
  item.pos_x = bg_pos(xw, true, W, tw);
  item.pos_y = bg_pos(yw, false, H, th);
  item.rep_x = rep_x;
  item.rep_y = rep_y;
  c.out.push(std::move(item));
}

}  // namespace

// Gradient layers are only looked at here; paint_held paints them afterwards, over the colour and
// the image. A mask image takes the place of the background colour, not of the background image.
void paint_background_colour_and_image(BoxCtx& c, const std::vector<DisplayItem>& held_layers) {
  const bool skip = skip_decorations(c.box);
  if (c.style != nullptr && !skip) {
    if (c.box.mask_image) {
      paint_mask_icon(c);
    } else {
      paint_background_colour(c, held_layers);
    }
  }
  if (c.box.bg_image && !skip) paint_background_image(c);
}

// Empties both lists into the display list, layers first, so inset shadows lie over the whole
// background. Each layer is wrapped in its own blend, which lets it mix with the layers below it;
// inset shadows are not blended.
void paint_held(BoxCtx& c, std::vector<DisplayItem>& held_layers, std::vector<DisplayItem>& held_inset) {
  if (held_layers.empty() && held_inset.empty()) return;
  std::optional<BlendMode> mode;
  if (auto b = prop(c.style, "background-blend-mode"); b && !b->empty() && *b != "normal") mode = parse_blend_mode(*b);
  for (DisplayItem& item : held_layers) {
    if (mode) {
      ItemList one;
      one.push_back(std::move(item));
      c.out.push(Blended{std::move(one), *mode});
    } else {
      c.out.push(std::move(item));
    }
  }
  for (DisplayItem& item : held_inset) c.out.push(std::move(item));
}

}  // namespace core_paint::detail
