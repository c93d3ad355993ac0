// Line boxes: the height and baseline of each line from the fonts, images and
// inline blocks on it, alignment and indent, and one generated box per word.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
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

namespace {

// Decorated inline elements with descendants' words on one line: one box
// each, behind the line's fragments, spanning their words.
class DecoratedSpans {
 public:
  DecoratedSpans(const std::vector<InlineWord>& words, LineWords line) {
    for (std::size_t k : line) {
      for (std::uint64_t a : words[k].outer_decorated) {
        if (std::none_of(spans_.begin(), spans_.end(), [&](const Span& d) { return d.node == a; })) {
          spans_.push_back({a});
        }
      }
    }
  }
  bool empty() const { return spans_.empty(); }

  // Extends the span of every element that covers word `w` by `r`.
  void cover(const InlineWord& w, const Rect& r) {
    for (Span& d : spans_) {
      if ((w.node && *w.node == d.node) ||
          std::find(w.outer_decorated.begin(), w.outer_decorated.end(), d.node) != w.outer_decorated.end()) {
        extend(d, r);
      }
    }
  }
  // The word's own element is one of the decorated ones.
  bool owns(const InlineWord& w) const {
    return w.node &&
           std::any_of(spans_.begin(), spans_.end(), [&](const Span& d) { return d.node == *w.node; });
  }

  // The elements' boxes, in first-seen order. Their spacers already hold the
  // horizontal padding and border.
  std::vector<LayoutBox> boxes(const StyleMap& styles, float F) const {
    std::vector<LayoutBox> under;
    for (const Span& d : spans_) {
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
    return under;
  }

 private:
  struct Span {
    std::uint64_t node;
    Rect span{};
    bool seen = false;
  };
  static void extend(Span& d, const Rect& r) {
    if (!d.seen) {
      d.span = r;
      d.seen = true;
      return;
    }
    const float l = std::fmin(d.span.x, r.x), t = std::fmin(d.span.y, r.y);
    const float rr = std::fmax(d.span.x + d.span.width, r.x + r.width);
    const float b = std::fmax(d.span.y + d.span.height, r.y + r.height);
    d.span = Rect{l, t, rr - l, b - t};
  }
  std::vector<Span> spans_;
};

// The height of one line and its baseline offset from the line's top.
struct LineMetrics {
  float L = 0.0f;                          // largest font size on the line
  FontFamily family = FontFamily::sans();  // the family of that font
  float height = 0.0f;
  float above = 0.0f;  // line top to baseline
};

// Places the lines of one run of inline content, one line at a time.
class LinePlacer {
 public:
  LinePlacer(const LayoutBox& box, std::vector<InlineWord>& words, const InlineRun& run, const Frame& f,
             const LineArea& area)
      : box_(box), words_(words), run_(run), styles_(f.styles), measurer_(f.measurer), area_(area),
        exact_(box.replaced && (*box.replaced == "\x01" "cal" || *box.replaced == "\x01" "clk")) {
    read_alignment();
  }

  // 2, 3: the line's boxes appended to `res`, the line `top` given; returns
  // the line's metrics.
  LineMetrics place(LineWords line, std::size_t index, std::size_t count, float top, LineResult& res) {
    const std::size_t first_box = res.boxes.size();
    const LineMetrics m = metrics(line);
    DecoratedSpans decorated(words_, line);
    place_words(line, m, start(line, m, top, index, count), top, decorated, res);
    if (!decorated.empty()) {
      std::vector<LayoutBox> under = decorated.boxes(styles_, area_.font_size);
      res.boxes.insert(res.boxes.begin() + static_cast<std::ptrdiff_t>(first_box),
                       std::make_move_iterator(under.begin()), std::make_move_iterator(under.end()));
    }
    return m;
  }

 private:
  // Where the first word goes and the extra advance of each gap (justify).
  struct LineStart {
    float x = 0.0f;
    float share = 0.0f;
  };

  // 1. Alignment and indent.
  void read_alignment() {
    const ComputedStyle* own_style = area_.own_style;
    if (own_style == nullptr) return;
    if (auto ta = prop(own_style, "text-align")) {
      const bool rtl = prop_is(own_style, "direction", "rtl");
      std::string_view v = *ta;
      if (v == "start") v = rtl ? "right" : "left";
      if (v == "end") v = rtl ? "left" : "right";
      if (v == "right") align_ = Align::Right;
      if (v == "center") align_ = Align::Center;
      if (v == "justify") align_ = Align::Justify;
    }
    if (auto ti = prop(own_style, "text-indent")) {
      indent_ = resolve_len(*ti, area_.font_size, area_.width).value_or(0.0f);
    }
  }

  float gap_of(const InlineWord& w) const { return w.gap(measurer_); }

  // 2. Line metrics: the fonts, images and atomic boxes on the line, and the strut.
  LineMetrics metrics(LineWords line) const {
    const float F = area_.font_size;
    LineMetrics m;
    for (std::size_t k : line) {
      if (words_[k].font_size >= m.L) {
        m.L = words_[k].font_size;
        m.family = words_[k].family;
      }
    }
    float I = 0.0f;
    float img_sum = -INF;
    bool any_img = false;
    for (std::size_t k : line) {
      const InlineWord& w = words_[k];
      if (!w.image) continue;
      float s = w.content_size.second + w.margins[2] + w.margins[3];
      I = nmax(I, s);
      if (w.is_img) {
        any_img = true;
        img_sum = nmax(img_sum, s);
      }
    }
    // Quirks mode (the line height calculation quirk): the block's strut
    // counts only on a line with text of the block's own (not only text of
    // inline elements, pictures or inline blocks); without it the line is as
    // tall as what stands on it (an empty inline-block anchor makes a line
    // of no height, an image in a cell no gap below it, a line of smaller
    // monospace text its own line height). Inline boxes with horizontal
    // edges keep the strut.
    if (layout_state().quirks) {
      const std::optional<std::uint64_t> root = box_.node ? box_.node : box_.style_node;
      bool strut = false, content = false;
      for (std::size_t k : line) {
        const InlineWord& w = words_[k];
        if (w.is_content()) content = true;
        if (w.atomic || w.image) continue;
        if ((!w.text.empty() && w.node == root) || (w.text.empty() && w.width > 0.0f)) strut = true;
      }
      // A line of nothing but a forced break keeps the strut.
      if (!content) strut = true;
      if (!strut) {
        float above = 0.0f, below = 0.0f, height = 0.0f;
        for (std::size_t k : line) {
          const InlineWord& w = words_[k];
          if (w.atomic) {
            height = nmax(height, w.atomic.margin_box_height());
          } else if (w.image) {
            height = nmax(height, w.content_size.second + w.margins[2] + w.margins[3] + w.insets[2] + w.insets[3]);
          } else if (!w.text.empty()) {
            const FontBox fb = measurer_.font_box(w.family, w.font_size);
            const float lhw = resolve_line_height_with(word_line_style(w, area_.own_style, styles_), measurer_,
                                                       w.family, exact_, w.font_size);
            below = nmax(below, lhw - text_above(measurer_, w.family, w.font_size, lhw));
          } else {
            continue;
          }
          above = nmax(above, word_ascent(w, area_.own_style, styles_, measurer_, exact_));
        }
        m.height = std::fmax(nmax(height, above + below), 0.0f);
        m.above = above;
        return m;
      }
    }
    if (any_img) I = nmax(I, std::round(0.2f * m.L + img_sum));
    float A = 0.0f;
    float bottom_mbh = -INF;
    bool any_bottom = false;
    for (std::size_t k : line) {
      const InlineWord& w = words_[k];
      if (!w.atomic) continue;
      A = nmax(A, w.atomic.margin_box_height());
      if (w.baseline_at_bottom) {
        any_bottom = true;
        bottom_mbh = nmax(bottom_mbh, w.atomic.margin_box_height());
      }
    }
    if (any_bottom) {
      LineBoxMetrics lm = measurer_.line_box(m.family, F);
      float below;
      if (lm.ascent + lm.descent > 0.0f) {
        float lh = resolve_line_height_with(area_.eff_style, measurer_, m.family, false, F);
        below = lm.descent + (lh - (lm.ascent + lm.descent)) * 0.5f;
      } else {
        below = 0.2f * m.L;
      }
      A = nmax(A, std::round(bottom_mbh + below));
    }
    // 2.5 Strut.
    const float lh = resolve_line_height_with(area_.eff_style, measurer_, m.family, exact_, F);
    const FontBox strut = measurer_.font_box(m.family, F);
    float above = text_above(measurer_, m.family, F, lh);
    float below = lh - above;
    // The text words of one element in one font and size reach as far above
    // and below as the one before them: a line of such words reads the line
    // height once, not per word.
    const InlineWord* last_text = nullptr;
    for (std::size_t k : line) {
      const InlineWord& w = words_[k];
      if (!w.image && !w.atomic) {
        if (last_text != nullptr && last_text->node == w.node && last_text->family == w.family &&
            std::bit_cast<std::uint32_t>(last_text->font_size) == std::bit_cast<std::uint32_t>(w.font_size)) {
          continue;
        }
        last_text = &w;
        float lhw = resolve_line_height_with(word_line_style(w, area_.own_style, styles_), measurer_, w.family,
                                             exact_, w.font_size);
        below = nmax(below, lhw - text_above(measurer_, w.family, w.font_size, lhw));
      }
      above = nmax(above, word_ascent(w, area_.own_style, styles_, measurer_, exact_));
    }
    m.height = std::fmax(nmax(nmax(A, I), above + below), 0.0f);
    m.above = above;
    return m;
  }

  // 3. Placement: the line's left edge beside the floats, alignment and indent.
  LineStart start(LineWords line, const LineMetrics& m, float top, std::size_t index, std::size_t count) const {
    float left_edge = area_.x0;
    const float avail = line_avail(run_.floats, area_.width, area_.x0, top, m.height, &left_edge);
    float line_width = 0.0f;
    std::size_t gaps = 0;
    bool content_seen = false;
    for (std::size_t k : line) {
      const InlineWord& w = words_[k];
      if (!w.glued && content_seen) {
        line_width += gap_of(w);
        ++gaps;
      }
      line_width += w.width;
      if (w.is_content()) content_seen = true;
    }
    LineStart s{left_edge, 0.0f};
    const bool last_line = index + 1 == count;
    switch (align_) {
      case Align::Right: s.x += std::fmax(avail - line_width, 0.0f); break;
      case Align::Center: s.x += std::fmax((avail - line_width) * 0.5f, 0.0f); break;
      case Align::Justify:
        if (!last_line && gaps > 0) s.share = std::fmax((avail - line_width) / static_cast<float>(gaps), 0.0f);
        break;
      case Align::Left: break;
    }
    if (index == 0) s.x += indent_;
    return s;
  }

  // One box per word, left to right.
  void place_words(LineWords line, const LineMetrics& m, LineStart s, float top, DecoratedSpans& decorated,
                   LineResult& res) {
    float x = s.x;
    bool content_seen = false;
    // The words of one element follow each other: its vertical-align is read
    // once per run of them, not per word.
    bool va_read = false;
    std::optional<std::uint64_t> va_node;
    std::optional<std::string_view> va;
    for (std::size_t pos = 0; pos < line.size(); ++pos) {
      InlineWord& w = words_[line[pos]];
      if (!w.glued && content_seen) x += gap_of(w) + s.share;
      if (!va_read || w.node != va_node) {
        va = prop(style_for(styles_, w.node), "vertical-align");
        va_node = w.node;
        va_read = true;
      }
      if (w.atomic) {
        res.boxes.push_back(atomic_box(w, va, m, x, top, decorated));
      } else {
        const InlineWord* next = pos + 1 < line.size() ? &words_[line[pos + 1]] : nullptr;
        word_box(res.boxes.emplace_back(BoxType::Inline), w, next, va, m, x, top, decorated);
      }
      x += w.width;
      if (w.is_content()) content_seen = true;
    }
  }

  // An atomic inline's box, moved to its place on the line.
  LayoutBox atomic_box(InlineWord& w, std::optional<std::string_view> va, const LineMetrics& m, float x, float top,
                       DecoratedSpans& decorated) const {
    const float H = m.height, B = top + m.above;
    LayoutBox b = w.atomic.take(layout_state().work.atomic_boxes_copied);
    const float mbh = w.atomic.margin_box_height();
    float ty;
    if (va && (*va == "top" || *va == "text-top")) {
      ty = top;
    } else if (va && (*va == "bottom" || *va == "text-bottom")) {
      ty = top + std::fmax(H - mbh, 0.0f);
    } else if (va && *va == "middle") {
      float asc = measurer_.font_box(w.family, w.font_size).ascent;
      ty = nmax(top, B - 0.25f * asc - mbh * 0.5f);
    } else {
      ty = B - word_ascent(w, area_.own_style, styles_, measurer_, exact_);
    }
    offset_subtree(b, x - (b.rect.x - b.padding.left - b.border.left - b.margin.left), ty - margin_box_top(b));
    if (w.inline_cb) b.inline_cb = w.inline_cb;
    if (!decorated.empty()) decorated.cover(w, b.border_box());
    return b;
  }

  // The generated box of a text word, spacer or image word, made in `g` (a
  // fresh inline box already in its place in the list: a long paragraph's
  // boxes are not each built aside and then moved).
  void word_box(LayoutBox& g, const InlineWord& w, const InlineWord* next, std::optional<std::string_view> va,
                const LineMetrics& m, float x, float top, DecoratedSpans& decorated) const {
    const float H = m.height, B = top + m.above;
    const float shift = vertical_shift(va, m.L);
    g.node = w.node;
    g.inline_cb = w.inline_cb;
    g.fragment = true;
    g.no_bg_image = (box_.node.has_value() && w.node == box_.node) || decorated.owns(w);
    if (!w.image) {
      FontBox fb = measurer_.font_box(w.family, w.font_size);
      float trail = 0.0f;
      if (next != nullptr && next->node == w.node && !next->glued && !next->text.empty() && !w.text.empty()) {
        trail = gap_of(*next);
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
        const bool any_inset =
            w.insets[0] != 0.0f || w.insets[1] != 0.0f || w.insets[2] != 0.0f || w.insets[3] != 0.0f;
        if (w.node && any_inset) {
          const ComputedStyle* ns = style_for(styles_, w.node);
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
      // Text and spacers span their advance; the text box's height is the
      // font's content area.
      Rect r = g.border_box();
      if (!w.image) r.width = std::fmax(r.width, w.width);
      decorated.cover(w, r);
    }
  }

  const LayoutBox& box_;
  std::vector<InlineWord>& words_;
  const InlineRun& run_;
  const StyleMap& styles_;
  const TextMeasurer& measurer_;
  const LineArea& area_;
  const bool exact_;  // 2.4 the exact flag of date and time widgets
  Align align_ = Align::Left;
  float indent_ = 0.0f;
};

}  // namespace

LineResult place_lines(const LayoutBox& box, std::vector<InlineWord>& words, const std::vector<LineWords>& lines,
                       const InlineRun& run, const Frame& f, const LineArea& area) {
  LineResult res;
  // One box per word (decorated spans add a few more): room for them up front
  // saves moving every box as the list grows.
  res.boxes.reserve(words.size());
  LinePlacer placer(box, words, run, f, area);
  const bool textarea = box.tag && *box.tag == "textarea";
  float top = area.y0;
  bool have_candidate = false;
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const std::size_t first_box = res.boxes.size();
    // A line opened by a <br> whose `clear` names a side starts below the
    // floats on that side.
    if (li > 0 && !lines[li].empty() && words[lines[li].front()].hard_break &&
        !words[lines[li].front()].is_content()) {
      auto c = prop(style_for(f.styles, words[lines[li].front()].node), "clear");
      if (c && (*c == "left" || *c == "right" || *c == "both")) {
        for (const FloatEntry& e : run.floats) {
          if (*c == "both" || e.right == (*c == "right")) top = nmax(top, e.bottom);
        }
      }
    }
    const LineMetrics m = placer.place(lines[li], li, lines.size(), top, res);
    // 5, 6.
    if (!(textarea && have_candidate)) res.baseline = top + m.above;
    have_candidate = true;
    res.lines.push_back(multicol::LineSpan{first_box, res.boxes.size(), top, m.height});
    top += m.height;
  }
  // 4. Columns: the caller distributes the lines (res.lines) when the box has several.
  res.bottom = top;
  return res;
}

}  // namespace core_layout::block::detail
