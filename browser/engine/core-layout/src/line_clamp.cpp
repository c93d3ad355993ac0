// Text overflow (an ellipsis on a single unwrapped overflowing line) and line
// clamping (keep the first N lines, end the last one with an ellipsis).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "block_internal.h"
#include "core_layout/font_registry.h"
#include "line_internal.h"

namespace core_layout::block::detail {

namespace {

// Rewrites the children of a laid-out block so that text cut off sideways or by a line limit ends
// in an ellipsis box. The overflow pass runs first and the clamp pass then works on the children
// it left. Both passes tell text lines apart only by box coordinates, move the surviving boxes
// into a new list and put it in place at the end. When its style or geometry conditions don't
// hold, a pass returns before touching the children.
const char* const ELLIPSIS = "\xE2\x80\xA6";  // U+2026

bool is_text_box(const LayoutBox& b) { return b.text.has_value(); }
float right_edge(const LayoutBox& b) { return b.rect.x + b.rect.width; }

struct EllipsisFont {
  FontFamily family;
  float size;
  float width;
};

// The family comes from the block's style, which must not be null, but the size comes from the
// first text box if positive, with `F` as the fallback.
EllipsisFont ellipsis_font(const std::vector<LayoutBox>& boxes, const ComputedStyle* style,
                           const TextMeasurer& measurer, float F) {
  EllipsisFont e;
  e.family = FontFamily::sans();
  if (auto ff = style->get("font-family")) e.family = resolve_face(*ff, 400, false).family;
  e.size = F;
  for (const auto& b : boxes) {
    if (is_text_box(b)) {
      if (b.font_size > 0.0f) e.size = b.font_size;
      break;
    }
  }
  e.width = measurer.text_width(ELLIPSIS, false, e.family, e.size);
  return e;
}

LayoutBox ellipsis_box(const LayoutBox& block, const EllipsisFont& e, float x, float y) {
  LayoutBox b(BoxType::Inline);
  b.node = block.node;
  b.text = ELLIPSIS;
  b.fragment = true;
  b.font_size = e.size;
  b.rect = Rect{x, y, e.width, 1.2f * e.size};
  return b;
}

// Cuts a text box to the prefix that fits `w`; false when nothing fits (drop it).
bool truncate_to(LayoutBox& b, float w, const TextMeasurer& measurer, FontFamily family) {
  // The prefix length is in bytes, as resize needs. The width must shrink with the text because
  // callers place the ellipsis at the box's new right edge.
  auto [bytes, width] = fitting_prefix(*b.text, measurer, family, b.font_size, w);
  if (bytes == 0) return false;
  b.text->resize(bytes);
  b.rect.width = width;
  return true;
}

// The prefixed property wins over the plain one. "+3" gives 3, while "00", "-1" and "2.5" give no
// clamp.
std::optional<std::uint64_t> clamp_count(const ComputedStyle* style) {
  auto v = prop(style, "-webkit-line-clamp");
  if (!v) v = prop(style, "line-clamp");
  if (!v) return std::nullopt;
  std::string_view t = *v;
  if (t.empty() || t == "none" || t == "0" || t == "+" || t == "-") return std::nullopt;
  // from_chars does not accept a leading plus, so it is removed first.
  if (t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t n = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), n);
  // A number too large for 64 bits sets `ec` and so means no clamp.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size() || n == 0) return std::nullopt;
  return n;
}

void text_overflow(LayoutBox& box, const ComputedStyle* style, const Frame& f) {
  if (!prop_is(style, "text-overflow", "ellipsis") || !prop_is(style, "white-space", "nowrap")) return;
  auto clips = [&](std::string_view name) {
    auto v = prop(style, name);
    return v && (*v == "hidden" || *v == "scroll" || *v == "clip" || *v == "auto");
  };
  if (!clips("overflow") && !clips("overflow-x")) return;
  std::vector<LayoutBox>& boxes = box.children;
  if (boxes.empty()) return;
  const float x = box.rect.x;
  const float W = box.rect.width;
  bool overflows = false;
  for (const auto& b : boxes) {
    // Half a pixel of tolerance keeps rounding from triggering an ellipsis.
    if (is_text_box(b) && right_edge(b) > x + W + 0.5f) overflows = true;
  }
  if (!overflows) return;

  const EllipsisFont e = ellipsis_font(boxes, style, f.measurer, f.used_font_size);
  // With x 10, W 100 and an ellipsis 12 wide the limit is 98: a box ending at 98 stays whole, one
  // from 90 to 120 is cut to at most 8.
  const float limit = x + W - e.width;
  float first_text_y = 0.0f;
  for (const auto& b : boxes) {
    if (is_text_box(b)) {
      first_text_y = b.rect.y;
      break;
    }
  }
  // If no text survives, the ellipsis stands at the block's left edge.
  float cursor = x;
  bool cut = false;
  std::vector<LayoutBox> out;
  out.reserve(boxes.size() + 1);
  for (auto& b : boxes) {
    if (!is_text_box(b)) {
      out.push_back(std::move(b));
      continue;
    }
    if (right_edge(b) <= limit) {
      cursor = right_edge(b);
      out.push_back(std::move(b));
      continue;
    }
    if (b.rect.x >= limit || cut) {
      cut = true;
      continue;
    }
    cut = true;
    if (truncate_to(b, limit - b.rect.x, f.measurer, e.family)) {
      cursor = b.rect.x + b.rect.width;
      out.push_back(std::move(b));
    }
  }
  out.push_back(ellipsis_box(box, e, cursor, first_text_y));
  boxes = std::move(out);
}

void line_clamp(LayoutBox& box, const ComputedStyle* style, const Frame& f, float& content_bottom) {
  auto n = clamp_count(style);
  if (!n) return;
  std::vector<LayoutBox>& boxes = box.children;
  std::vector<float> tops;
  for (const auto& b : boxes) {
    if (!is_text_box(b)) continue;
    bool near = false;
    // Tops less than a pixel apart count as one line.
    for (float t : tops) near = near || std::fabs(t - b.rect.y) < 1.0f;
    if (!near) tops.push_back(b.rect.y);
  }
  std::sort(tops.begin(), tops.end());
  // Since n is at least 1, passing this check means at least two tops, which `tops[1]` below
  // relies on.
  if (*n >= tops.size()) return;

  const float T = tops[*n - 1];
  const float x = box.rect.x;
  const EllipsisFont e = ellipsis_font(boxes, style, f.measurer, f.used_font_size);
  const float limit = x + box.rect.width - e.width;
  std::vector<LayoutBox> out;
  for (auto& b : boxes) {
    if (b.rect.y > T + 1.0f) continue;
    if (!is_text_box(b) || std::fabs(b.rect.y - T) >= 1.0f) {
      out.push_back(std::move(b));
      continue;
    }
    if (right_edge(b) <= limit) {
      out.push_back(std::move(b));
    } else if (b.rect.x < limit) {
      if (truncate_to(b, limit - b.rect.x, f.measurer, e.family)) out.push_back(std::move(b));
    }
  }
  float ex = x;
  for (const auto& b : out) {
    if (is_text_box(b) && std::fabs(b.rect.y - T) < 1.0f) ex = nmax(ex, right_edge(b));
  }
  // The line top lies above the text's top by the part of the line above
  // the baseline less the font's ascent.
  const float L = tops[1] - tops[0];
  float h = 0.0f;
  for (const auto& b : out) {
    if (is_text_box(b)) {
      auto ff = prop(style_for(f.styles, b.node), "font-family");
      const FontFamily family = resolve_face(ff ? *ff : std::string_view{"sans-serif"}, 400, false).family;
      const FontBox fb = f.measurer.font_box(family, b.font_size);
      h = std::fmax(text_above(f.measurer, family, b.font_size, L) - fb.ascent, 0.0f);
      break;
    }
  }
  out.push_back(ellipsis_box(box, e, ex, T));
  boxes = std::move(out);
  // With T 23, h 3 and L 20 the last kept line starts at 20, so the content ends at 40.
  content_bottom = T - h + L;
}

}  // namespace

void apply_text_overflow_and_clamp(LayoutBox& box, const ComputedStyle* own_style, const Frame& f,
                                   float& content_bottom) {
  // An ellipsis added here is itself a text box at the first text's y, so the clamp pass counts it
  // with that line.
  text_overflow(box, own_style, f);
  line_clamp(box, own_style, f, content_bottom);
}

}  // namespace core_layout::block::detail
