// Line boxes: the height and baseline of each line from the fonts, images and
// inline blocks on it, alignment and indent, and one generated box per word.
#include <algorithm>
#include <cmath>
#include <vector>

#include "block_internal.h"
#include "core_layout/length.h"
#include "core_layout/work.h"
#include "line_internal.h"
#include "layout_internal.h"

namespace core_layout::block::detail {

namespace {

bool is_widget_descriptor(const InlineWord& w) {
  if (!w.image || !*w.image) return false;
  std::string_view d = **w.image;
  return d.size() >= 4 && d[0] == WIDGET_MARK &&
         (d.substr(1, 3) == "ctl" || d.substr(1, 3) == "col" || d.substr(1, 3) == "fil");
}

enum class Align { Left, Right, Center, Justify };

float vertical_shift(std::optional<std::string_view> va, float L) {
  if (!va) return 0.0f;
  if (*va == "sub") return 0.18f * L;
  if (*va == "super") return -0.34f * L;
  if (*va == "top" || *va == "text-top") return -0.1f * L;
  if (*va == "bottom" || *va == "text-bottom") return 0.1f * L;
  return 0.0f;
}

}  // namespace

LineResult place_lines(const LayoutBox& box, std::vector<InlineWord>& words,
                       const std::vector<LineWords>& lines, const InlineRun& run, const Frame& f,
                       const ComputedStyle* own_style, const ComputedStyle* eff_style, float x0, float y0, float W,
                       float F) {
  const StyleMap& styles = f.styles;
  const TextMeasurer& measurer = f.measurer;
  LineResult res;

  // 1. Alignment and indent.
  Align align = Align::Left;
  float indent = 0.0f;
  if (own_style != nullptr) {
    if (auto ta = prop(own_style, "text-align")) {
      const bool rtl = prop_is(own_style, "direction", "rtl");
      std::string_view v = *ta;
      if (v == "start") v = rtl ? "right" : "left";
      if (v == "end") v = rtl ? "left" : "right";
      if (v == "right") align = Align::Right;
      if (v == "center") align = Align::Center;
      if (v == "justify") align = Align::Justify;
    }
    if (auto ti = prop(own_style, "text-indent")) indent = resolve_len(*ti, F, W).value_or(0.0f);
  }

  // 2.4 The exact flag of date and time widgets.
  const bool exact = box.replaced && (*box.replaced == "\x01" "cal" || *box.replaced == "\x01" "clk");
  const bool textarea = box.tag && *box.tag == "textarea";

  auto gap_of = [&](const InlineWord& w) { return measurer.space_width(w.family, w.font_size) + w.word_spacing; };

  float top = y0;
  bool have_candidate = false;
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const auto& line = lines[li];
    const std::size_t first_box = res.boxes.size();

    // 2. Line metrics.
    float L = 0.0f;
    FontFamily line_family = FontFamily::sans();
    for (std::size_t k : line) {
      if (words[k].font_size >= L) {
        L = words[k].font_size;
        line_family = words[k].family;
      }
    }
    float I = 0.0f;
    float img_sum = -INF;
    bool any_img = false;
    for (std::size_t k : line) {
      const InlineWord& w = words[k];
      if (!w.image) continue;
      float s = w.content_size.second + w.margins[2] + w.margins[3];
      I = nmax(I, s);
      if (w.is_img) {
        any_img = true;
        img_sum = nmax(img_sum, s);
      }
    }
    if (any_img) I = nmax(I, std::round(0.2f * L + img_sum));
    float A = 0.0f;
    float bottom_mbh = -INF;
    bool any_bottom = false;
    for (std::size_t k : line) {
      const InlineWord& w = words[k];
      if (!w.atomic) continue;
      A = nmax(A, w.atomic.margin_box_height());
      if (w.baseline_at_bottom) {
        any_bottom = true;
        bottom_mbh = nmax(bottom_mbh, w.atomic.margin_box_height());
      }
    }
    if (any_bottom) {
      LineBoxMetrics lm = measurer.line_box(line_family, F);
      float below;
      if (lm.ascent + lm.descent > 0.0f) {
        float lh = resolve_line_height_with(eff_style, measurer, line_family, false, F);
        below = lm.descent + (lh - (lm.ascent + lm.descent)) * 0.5f;
      } else {
        below = 0.2f * L;
      }
      A = nmax(A, std::round(bottom_mbh + below));
    }
    // 2.5 Strut.
    const float lh = resolve_line_height_with(eff_style, measurer, line_family, exact, F);
    const FontBox strut = measurer.font_box(line_family, F);
    const float half = (lh - (strut.ascent + strut.descent)) * 0.5f;
    float above = half + strut.ascent;
    float below = half + strut.descent;
    for (std::size_t k : line) {
      const InlineWord& w = words[k];
      if (!w.image && !w.atomic) {
        FontBox fb = measurer.font_box(w.family, w.font_size);
        float lhw = resolve_line_height_with(own_style, measurer, w.family, exact, w.font_size);
        below = nmax(below, (lhw - (fb.ascent + fb.descent)) * 0.5f + fb.descent);
      }
      above = nmax(above, word_ascent(w, own_style, styles, measurer, exact));
    }
    const float H = std::fmax(nmax(nmax(A, I), above + below), 0.0f);
    const float B = top + above;

    // 3. Placement.
    float left_edge = x0;
    const float avail = line_avail(run.floats, W, x0, top + H * 0.5f, &left_edge);
    float line_width = 0.0f;
    std::size_t gaps = 0;
    {
      bool content_seen = false;
      for (std::size_t k : line) {
        const InlineWord& w = words[k];
        if (!w.glued && content_seen) {
          line_width += gap_of(w);
          ++gaps;
        }
        line_width += w.width;
        if (w.is_content()) content_seen = true;
      }
    }
    float x = left_edge;
    float share = 0.0f;
    const bool last_line = li + 1 == lines.size();
    switch (align) {
      case Align::Right: x += std::fmax(avail - line_width, 0.0f); break;
      case Align::Center: x += std::fmax((avail - line_width) * 0.5f, 0.0f); break;
      case Align::Justify:
        if (!last_line && gaps > 0) share = std::fmax((avail - line_width) / static_cast<float>(gaps), 0.0f);
        break;
      case Align::Left: break;
    }
    if (li == 0) x += indent;

    // Decorated inline elements with descendants' words on this line: one
    // box each, behind the line's fragments, spanning their words.
    struct Decorated {
      std::uint64_t node;
      Rect span{};
      bool seen = false;
    };
    std::vector<Decorated> decorated;
    for (std::size_t k : line) {
      for (std::uint64_t a : words[k].outer_decorated) {
        if (std::none_of(decorated.begin(), decorated.end(), [&](const Decorated& d) { return d.node == a; })) {
          decorated.push_back({a});
        }
      }
    }
    auto extend = [&](Decorated& d, const Rect& r) {
      if (!d.seen) {
        d.span = r;
        d.seen = true;
        return;
      }
      const float l = std::fmin(d.span.x, r.x), t = std::fmin(d.span.y, r.y);
      const float rr = std::fmax(d.span.x + d.span.width, r.x + r.width);
      const float b = std::fmax(d.span.y + d.span.height, r.y + r.height);
      d.span = Rect{l, t, rr - l, b - t};
    };
    auto covered_by = [&](const InlineWord& w, const Rect& r) {
      for (Decorated& d : decorated) {
        if ((w.node && *w.node == d.node) ||
            std::find(w.outer_decorated.begin(), w.outer_decorated.end(), d.node) != w.outer_decorated.end()) {
          extend(d, r);
        }
      }
    };
    auto own_decorated = [&](const InlineWord& w) {
      return w.node && std::any_of(decorated.begin(), decorated.end(),
                                   [&](const Decorated& d) { return d.node == *w.node; });
    };

    bool content_seen = false;
    for (std::size_t pos = 0; pos < line.size(); ++pos) {
      InlineWord& w = words[line[pos]];
      if (!w.glued && content_seen) x += gap_of(w) + share;
      const ComputedStyle* ws = style_for(styles, w.node);
      auto va = prop(ws, "vertical-align");
      if (w.atomic) {
        LayoutBox b = w.atomic.take(layout_state().work.atomic_boxes_copied);
        const float mbh = w.atomic.margin_box_height();
        float ty;
        if (va && (*va == "top" || *va == "text-top")) {
          ty = top;
        } else if (va && (*va == "bottom" || *va == "text-bottom")) {
          ty = top + std::fmax(H - mbh, 0.0f);
        } else if (va && *va == "middle") {
          float asc = measurer.font_box(w.family, w.font_size).ascent;
          ty = nmax(top, B - 0.25f * asc - mbh * 0.5f);
        } else {
          ty = B - word_ascent(w, own_style, styles, measurer, exact);
        }
        offset_subtree(b, x - (b.rect.x - b.padding.left - b.border.left - b.margin.left), ty - margin_box_top(b));
        if (w.inline_cb) b.inline_cb = w.inline_cb;
        if (!decorated.empty()) covered_by(w, b.border_box());
        res.boxes.push_back(std::move(b));
      } else {
        const float shift = vertical_shift(va, L);
        LayoutBox g(BoxType::Inline);
        g.node = w.node;
        g.inline_cb = w.inline_cb;
        g.fragment = true;
        g.no_bg_image = (box.node.has_value() && w.node == box.node) || own_decorated(w);
        if (!w.image) {
          FontBox fb = measurer.font_box(w.family, w.font_size);
          float trail = 0.0f;
          if (pos + 1 < line.size()) {
            const InlineWord& nx = words[line[pos + 1]];
            if (nx.node == w.node && !nx.glued && !nx.text.empty() && !w.text.empty()) trail = gap_of(nx);
          }
          g.rect = Rect{x, B + shift - fb.ascent, w.width + trail, fb.ascent + fb.descent};
          g.text = w.text;
          g.font_size = w.font_size;
        } else {
          const auto [cw, ch] = w.content_size;
          float content_top;
          if (is_widget_descriptor(w)) {
            content_top = top + std::fmax(H - ch - w.insets[2] - w.insets[3] - w.margins[2] - w.margins[3], 0.0f) +
                          w.margins[2] + w.insets[2];
          } else {
            content_top = B + shift - ch - w.insets[3] - w.margins[3] + w.insets[2];
            const bool any_inset = w.insets[0] != 0.0f || w.insets[1] != 0.0f || w.insets[2] != 0.0f ||
                                   w.insets[3] != 0.0f;
            if (w.node && any_inset) {
              const ComputedStyle* ns = style_for(styles, w.node);
              auto pad = [&](std::string_view side) {
                return std::fmax(edge(ns, "padding", side, w.font_size, 0.0f), 0.0f);
              };
              g.padding = Edges{pad("top"), pad("right"), pad("bottom"), pad("left")};
              g.border = Edges{border_width(ns, "top", w.font_size), border_width(ns, "right", w.font_size),
                               border_width(ns, "bottom", w.font_size), border_width(ns, "left", w.font_size)};
            }
          }
          g.rect = Rect{x + w.margins[0] + w.insets[0], content_top, cw, ch};
          g.replaced = *w.image;
          g.image = w.pixels;
          g.broken_image = w.broken_image;
          g.natural_size = w.content_size;
        }
        if (!decorated.empty()) {
          // Text and spacers span their advance; the text box's height is
          // the font's content area.
          Rect r = g.border_box();
          if (!w.image) r.width = std::fmax(r.width, w.width);
          covered_by(w, r);
        }
        res.boxes.push_back(std::move(g));
      }
      x += w.width;
      if (w.is_content()) content_seen = true;
    }

    // The decorated elements' boxes go under the line's fragments. Their
    // spacers already hold the horizontal padding and border.
    if (!decorated.empty()) {
      std::vector<LayoutBox> under;
      for (const Decorated& d : decorated) {
        if (!d.seen) continue;
        const ComputedStyle* ds = style_for(styles, d.node);
        const float fs = resolve_font_size(prop(ds, "font-size"), F);
        LayoutBox g(BoxType::Inline);
        g.node = d.node;
        g.fragment = true;
        g.text = std::string();
        g.font_size = fs;
        g.border = Edges{border_width(ds, "top", fs), border_width(ds, "right", fs), border_width(ds, "bottom", fs),
                         border_width(ds, "left", fs)};
        g.padding = Edges{std::fmax(edge(ds, "padding", "top", fs, 0.0f), 0.0f),
                          std::fmax(edge(ds, "padding", "right", fs, 0.0f), 0.0f),
                          std::fmax(edge(ds, "padding", "bottom", fs, 0.0f), 0.0f),
                          std::fmax(edge(ds, "padding", "left", fs, 0.0f), 0.0f)};
        const float lead = g.border.left + g.padding.left, trail = g.border.right + g.padding.right;
        g.rect = Rect{d.span.x + lead, d.span.y, std::fmax(0.0f, d.span.width - lead - trail), d.span.height};
        under.push_back(std::move(g));
      }
      res.boxes.insert(res.boxes.begin() + static_cast<std::ptrdiff_t>(first_box), std::make_move_iterator(under.begin()),
                       std::make_move_iterator(under.end()));
    }

    // 5, 6.
    if (!(textarea && have_candidate)) res.baseline = B;
    have_candidate = true;
    res.lines.push_back(multicol::LineSpan{first_box, res.boxes.size(), top, H});
    top += H;
  }

  // 4. Columns: the caller distributes the lines (res.lines) when the box has several.
  res.bottom = top;
  return res;
}

}  // namespace core_layout::block::detail
