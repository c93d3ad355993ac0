// Floats and clearance inside block flow: the float lists of a pass, float
// placement with the search for room below earlier floats, and clearance.
#include <algorithm>
#include <cmath>

#include "block_internal.h"
#include "core_layout/length.h"

namespace core_layout::block::detail {

Intrusion intrusion_at(const std::vector<FloatEntry>& a, const std::vector<FloatEntry>* b, float v) {
  Intrusion in;
  auto scan = [&](const std::vector<FloatEntry>& list) {
    for (const auto& e : list) {
      if (e.top <= v && v < e.bottom) {
        if (e.right) {
          in.right += e.width;
        } else {
          in.left += e.width;
        }
      }
    }
  };
  scan(a);
  if (b != nullptr) scan(*b);
  // A float with a negative margin box gives back at most the room the
  // others on its side took.
  in.left = std::fmax(0.0f, in.left);
  in.right = std::fmax(0.0f, in.right);
  return in;
}

void float_pass_begin(FloatPass& p, bool is_bfc, float rect_y) {
  p.saved_bfc = BFC_FLOATS;
  p.is_bfc = is_bfc;
  if (is_bfc) BFC_FLOATS.clear();
  p.escape_start = ESCAPED_FLOATS.size();
  p.seen = p.escape_start;
  p.max_float_bottom = rect_y;
}

void float_collect_escaped(FloatPass& p) {
  // A nested formatting-context root may have cut the list below our mark.
  if (p.seen > ESCAPED_FLOATS.size()) p.seen = ESCAPED_FLOATS.size();
  for (std::size_t i = p.seen; i < ESCAPED_FLOATS.size(); ++i) {
    p.local.push_back(ESCAPED_FLOATS[i]);
    p.max_float_bottom = nmax(p.max_float_bottom, ESCAPED_FLOATS[i].bottom);
  }
  p.seen = ESCAPED_FLOATS.size();
}

float float_clearance(const FloatPass& p, const ComputedStyle* child_style, float cursor) {
  auto clear = prop(child_style, "clear");
  if (!clear) return cursor;
  bool left = *clear == "left" || *clear == "both";
  bool right = *clear == "right" || *clear == "both";
  if (!left && !right) return cursor;
  auto apply = [&](const std::vector<FloatEntry>& list) {
    for (const auto& e : list) {
      if (((e.right && right) || (!e.right && left)) && e.bottom > cursor) cursor = e.bottom;
    }
  };
  apply(p.local);
  apply(BFC_FLOATS);
  return cursor;
}

void place_float(LayoutBox& child, const ComputedStyle* cs, const Frame& f, const LayoutBox& container,
                 FloatPass& p, float cursor) {
  const float X = container.rect.x;
  const float W = container.rect.width;
  const std::vector<FloatEntry>& args = f.floats;
  float y = cursor;
  Intrusion in = intrusion_at(args, &p.local, y);

  // Width.
  const float fs = cs ? resolve_font_size(prop(cs, "font-size"), f.used_font_size) : f.used_font_size;
  const float room = W - in.left - in.right;
  std::optional<float> specified;
  if (auto wv = prop(cs, "width")) specified = resolve_len(*wv, fs, W);
  float w;
  if (specified) {
    w = *specified;
    // The float's content width is forced below, so a border-box width gives
    // up its paddings and borders here (as the min/max clamp does).
    if (auto bs = prop(cs, "box-sizing"); bs && core_base::eq_ignore_ascii_case(*bs, "border-box")) {
      float hpb = std::fmax(0.0f, side_len(cs, "padding", "left", fs, W)) +
                  std::fmax(0.0f, side_len(cs, "padding", "right", fs, W)) + border_width(cs, "left", fs) +
                  border_width(cs, "right", fs);
      w = std::fmax(0.0f, w - hpb);
    }
  }
  // The float occupies its margin box: its margins, borders and paddings
  // take room beside it (CSS 2 section 9.5.1), and a negative margin gives
  // room back (the classic sidebar pulled over the main column).
  float extra = 0.0f;
  if (cs != nullptr && !child.natural_size) {
    extra = side_len(cs, "margin", "left", fs, W) + side_len(cs, "margin", "right", fs, W) +
            std::fmax(0.0f, side_len(cs, "padding", "left", fs, W)) +
            std::fmax(0.0f, side_len(cs, "padding", "right", fs, W)) + border_width(cs, "left", fs) +
            border_width(cs, "right", fs);
    if (!std::isfinite(extra)) extra = 0.0f;
  }
  if (!specified) {
    float mc = max_content_width(child, f.styles, f.measurer, f.used_font_size);
    const float fit = std::fmax(0.0f, room - extra);
    w = std::isnan(mc) ? fit : std::fmin(fit, mc);
  }
  w = clamp_used_width(cs, w, fs, W);
  if (child.natural_size) {
    w = child.natural_size->first;
  } else if (std::fabs(w + extra - room) < 0.5f) {
    w = room - extra;
  }
  const float outer = w + extra;

  // Room: below earlier floats when it does not fit beside them.
  if ((in.left > 0.0f || in.right > 0.0f) && outer > room + 0.01f) {
    std::vector<float> candidates;
    auto gather = [&](const std::vector<FloatEntry>& list) {
      for (const auto& e : list) {
        if (e.bottom > y) candidates.push_back(e.bottom);
      }
    };
    gather(args);
    gather(p.local);
    std::sort(candidates.begin(), candidates.end());
    for (float c : candidates) {
      Intrusion at = intrusion_at(args, &p.local, c);
      if (W - at.left - at.right + 0.01f >= outer) {
        y = c;
        in = at;
        break;
      }
    }
  }

  const bool right = prop_is(cs, "float", "right");
  const float x = right ? X + W - in.right - outer : X + in.left;

  if (child.natural_size) {
    child.rect = Rect{x, y, child.natural_size->first, child.natural_size->second};
  } else {
    FORCE_CONTENT_WIDTH = w;
    layout_block(child, f.styles, f.measurer, f.definite_height, {}, x, y, W, f.used_font_size);
  }

  FloatEntry e{y, y + margin_box_height(child), outer, right};
  p.local.push_back(e);
  BFC_FLOATS.push_back(e);
  ESCAPED_FLOATS.push_back(e);
  p.seen = ESCAPED_FLOATS.size();
  p.max_float_bottom = nmax(p.max_float_bottom, e.bottom);
}

void float_pass_end(FloatPass& p) {
  BFC_FLOATS = std::move(p.saved_bfc);
  if (p.is_bfc && ESCAPED_FLOATS.size() > p.escape_start) ESCAPED_FLOATS.resize(p.escape_start);
}

}  // namespace core_layout::block::detail
