// Line layout of inline content: word collection, splitting of words that may
// break anywhere, floated images, greedy line breaking around floats, then line
// heights and baselines, alignment, placement of the generated boxes, and the
// results (content bottom, baseline, inline containing-block rectangles).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include "block_internal.h"
#include "core_base/utf8.h"
#include "core_layout/length.h"
#include "line_internal.h"
#include "text_util.h"
#include "layout_internal.h"

namespace core_layout::block {

namespace {

float read_line_height(const ComputedStyle* style, const TextMeasurer& measurer, std::optional<FontFamily> family,
                       bool exact, float font_size);

// Line heights of one outermost layout_block call (see layout_read_generation)
// by property table, measurer, family, exactness and font size: every word of
// a line asks for its style's line height, and alike elements share a table.
struct LineHeightRead {
  std::uint64_t generation = 0;
  const void* table = nullptr;
  const TextMeasurer* measurer = nullptr;
  std::uint32_t family = 0;  // kind, slot and presence
  std::uint32_t font_size = 0;
  bool exact = false;
  float value = 0.0f;
};
constexpr std::size_t LINE_HEIGHT_SLOTS = 256;
// Made on a thread's first use and freed when the thread ends.
thread_local LineHeightRead* LINE_HEIGHT_READS = nullptr;

}  // namespace

float resolve_line_height_with(const ComputedStyle* style, const TextMeasurer& measurer,
                               std::optional<FontFamily> family, bool exact, float font_size) {
  const std::uint64_t generation = detail::layout_read_generation();
  if (generation == 0 || style == nullptr) return read_line_height(style, measurer, family, exact, font_size);
  if (LINE_HEIGHT_READS == nullptr) make_thread_table<LineHeightRead, LINE_HEIGHT_SLOTS>(LINE_HEIGHT_READS);
  const void* table = &style->props.table();
  const std::uint32_t fam =
      family ? (1u << 31) | (static_cast<std::uint32_t>(family->kind) << 16) | family->slot : 0u;
  const auto size = std::bit_cast<std::uint32_t>(font_size);
  const auto t = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(table));
  const std::uint64_t h = ((t >> 4) ^ (static_cast<std::uint64_t>(size) << 20) ^ fam ^ (exact ? 0x5555u : 0u)) *
                          0x9E3779B97F4A7C15ull;
  LineHeightRead& e = LINE_HEIGHT_READS[(h >> 56) % LINE_HEIGHT_SLOTS];
  if (e.generation == generation && e.table == table && e.measurer == &measurer && e.family == fam &&
      e.font_size == size && e.exact == exact) {
    return e.value;
  }
  const float v = read_line_height(style, measurer, family, exact, font_size);
  e = LineHeightRead{generation, table, &measurer, fam, size, exact, v};
  return v;
}

namespace {

float read_line_height(const ComputedStyle* style, const TextMeasurer& measurer, std::optional<FontFamily> family,
                       bool exact, float font_size) {
  if (auto v = prop(style, "line-height")) {
    if (!(v->empty() || *v == "unset" || *v == "normal" || *v == "inherit" || *v == "initial")) {
      if (auto n = ::core_layout::detail::parse_f32(*v)) return *n * font_size;
      if (auto r = resolve_len(*v, font_size, font_size)) return *r;
    }
  }
  if (!family) return 1.2f * font_size;
  LineBoxMetrics m = measurer.line_box(*family, font_size);
  float sum = exact ? m.ascent + m.descent + m.line_gap
                    : std::round(m.ascent) + std::round(m.descent) + std::round(m.line_gap);
  return sum > 0.0f ? sum : 1.2f * font_size;
}

}  // namespace

namespace {

bool is_widget_image(const InlineWord& w) {
  if (!w.image || !*w.image) return false;
  std::string_view d = **w.image;
  return d.size() >= 4 && d[0] == WIDGET_MARK &&
         (d.substr(1, 3) == "ctl" || d.substr(1, 3) == "col" || d.substr(1, 3) == "fil");
}

bool special_valign(std::optional<std::string_view> va) {
  return va && (*va == "top" || *va == "bottom" || *va == "middle" || *va == "text-top" || *va == "text-bottom");
}

}  // namespace

const ComputedStyle* word_line_style(const InlineWord& word, const ComputedStyle* own_style,
                                     const StyleMap& styles) {
  const ComputedStyle* s = word.node ? style_for(styles, word.node) : nullptr;
  return s != nullptr ? s : own_style;
}

float word_ascent(const InlineWord& word, const ComputedStyle* own_style, const StyleMap& styles,
                  const TextMeasurer& measurer, bool exact) {
  if (word.atomic) {
    if (special_valign(prop(style_for(styles, word.node), "vertical-align"))) return 0.0f;
    return word.baseline ? *word.baseline : word.atomic.margin_box_height();
  }
  if (word.image) {
    if (is_widget_image(word)) return 0.0f;
    return word.content_size.second + word.margins[2] + word.margins[3] + word.insets[2] + word.insets[3];
  }
  float lh = resolve_line_height_with(word_line_style(word, own_style, styles), measurer, word.family, exact,
                                      word.font_size);
  return text_above(measurer, word.family, word.font_size, lh);
}

float text_above(const TextMeasurer& measurer, FontFamily family, float size, float lh) {
  const LineBoxMetrics m = measurer.line_box(family, size);
  float a, d;
  if (m.ascent + m.descent > 0.0f) {
    a = std::round(m.ascent);
    d = std::round(m.descent);
  } else {
    const FontBox fb = measurer.font_box(family, size);
    a = std::round(fb.ascent);
    d = std::round(fb.descent);
  }
  return std::floor((lh - (a + d)) * 0.5f) + a;
}

namespace detail {

namespace {

// How far a line may pass the available width by float rounding alone (px).
constexpr float FIT_ROUNDING = 1.0f / 64.0f;

// overflow-wrap / word-wrap / word-break allow breaking inside words.
bool breaks_anywhere(const ComputedStyle* s) {
  if (s == nullptr) return false;
  auto ow = s->get("overflow-wrap");
  if (!ow) ow = s->get("word-wrap");
  if (ow && (*ow == "anywhere" || *ow == "break-word")) return true;
  auto wb = s->get("word-break");
  return wb && (*wb == "break-all" || *wb == "break-word");
}

// Splits the words wider than the line that may break anywhere into pieces of
// at most the line width. The first piece keeps a forced break before it.
void split_long_words(std::vector<InlineWord>& words, const StyleMap& styles, const TextMeasurer& measurer,
                      float W) {
  if (!(W > 0.0f)) return;
  auto splits = [&](const InlineWord& w) {
    return !w.image && !w.atomic && !w.text.empty() && w.width > W && breaks_anywhere(style_for(styles, w.node));
  };
  bool any = false;
  for (const auto& w : words) any = any || splits(w);
  if (!any) return;
  std::vector<InlineWord> out;
  for (auto& w : words) {
    if (!splits(w)) {
      out.push_back(std::move(w));
      continue;
    }
    std::string_view rest = w.text;
    bool first = true;
    while (!rest.empty()) {
      auto [bytes, width] = fitting_prefix(rest, measurer, w.family, w.font_size, W);
      if (bytes == 0) {
        std::size_t i = 0;
        core_base::decode_utf8_at(rest, i);
        bytes = i;
        width = measurer.text_width(rest.substr(0, bytes), false, w.family, w.font_size);
      }
      InlineWord piece = w;
      piece.text = std::string(rest.substr(0, bytes));
      piece.width = width;
      piece.nbsp_start = piece.nbsp_end = piece.broken_image = false;
      piece.hard_break = first && w.hard_break;
      piece.space_before = true;
      piece.glued = !first;
      out.push_back(std::move(piece));
      rest.remove_prefix(bytes);
      first = false;
    }
  }
  words = std::move(out);
}

// Word lists of inline runs, kept across paragraphs so that each run fills a
// buffer that already has room instead of growing a fresh one word by word.
// Runs nest (an inline-block's content is laid out while its parent's words
// are collected), so each run takes a buffer of its own from the pool and gives
// it back emptied. A buffer that grew past KEEP_WORDS is dropped, not kept.
class WordBuffer {
 public:
  WordBuffer() {
    if (!pool().empty()) {
      words_ = std::move(pool().back());
      pool().pop_back();
    }
  }
  ~WordBuffer() {
    words_.clear();
    if (words_.capacity() <= KEEP_WORDS && pool().size() < KEEP_BUFFERS) pool().push_back(std::move(words_));
  }
  WordBuffer(const WordBuffer&) = delete;
  WordBuffer& operator=(const WordBuffer&) = delete;
  std::vector<InlineWord>& words() { return words_; }

 private:
  static constexpr std::size_t KEEP_WORDS = 4096;
  static constexpr std::size_t KEEP_BUFFERS = 8;
  static std::vector<std::vector<InlineWord>>& pool() {
    thread_local std::vector<std::vector<InlineWord>> buffers;
    return buffers;
  }
  std::vector<InlineWord> words_;
};

// A text of n bytes holds at most (n + 1) / 2 words. A large text (a single
// text node of megabytes) grew the word list by doubling, every word moved
// at each step and the old and new lists held at once: its list is made at
// its final size up front (pages never written to stay unused).
void reserve_for_text(std::vector<InlineWord>& words, const LayoutBox& box) {
  std::size_t bytes = 0;
  for (const LayoutBox& c : box.children) {
    if (c.text) bytes += c.text->size();
  }
  const std::size_t most = bytes / 2 + box.children.size() + 1;
  if (most > 4096) words.reserve(std::min(most, MAX_INLINE_WORDS + box.children.size() + 1));
}

}  // namespace

namespace {

// The offset `position: relative` gives an element (CSS 2.1 9.4.3): left, else
// the negated right, against the containing block's width; top, else the
// negated bottom (a percentage of the block's height, which is not known yet
// while its lines are laid out, counts as auto).
std::pair<float, float> relative_offset(const ComputedStyle* style, float font_size, float cb_width) {
  auto len = [&](const char* name, float base) -> std::optional<float> {
    auto v = prop(style, name);
    if (!v || v->empty() || *v == "auto") return std::nullopt;
    auto r = resolve_len(*v, font_size, base);
    return r && std::isfinite(*r) ? r : std::nullopt;
  };
  float dx = 0.0f, dy = 0.0f;
  if (auto l = len("left", cb_width)) {
    dx = *l;
  } else if (auto r = len("right", cb_width)) {
    dx = -*r;
  }
  constexpr float NO_BASE = std::numeric_limits<float>::quiet_NaN();
  if (auto t = len("top", NO_BASE)) {
    dy = *t;
  } else if (auto b = len("bottom", NO_BASE)) {
    dy = -*b;
  }
  return {dx, dy};
}

// Moves the generated boxes of relatively positioned inline-level elements
// (inline boxes, inline blocks) by their offsets, and those of their
// descendants by the sum of the offsets of the elements between them and the
// container, after the lines are placed: the lines keep the boxes' places
// before the shift.
void shift_relative_inlines(std::vector<LayoutBox>& boxes, std::optional<std::uint64_t> container,
                            const StyleMap& styles, float cb_width, float font_size) {
  const auto& parents = layout_state().dom_parents;
  if (!container || parents.empty()) return;
  std::optional<std::uint64_t> last;
  std::pair<float, float> offset{0.0f, 0.0f};
  std::vector<std::size_t> chain;
  for (LayoutBox& g : boxes) {
    if (!g.node) continue;
    if (g.node != last) {
      last = g.node;
      offset = {0.0f, 0.0f};
      chain.clear();
      // The elements from the box's own up to the container (exclusive); a
      // chain that never meets the container (generated content) moves nothing.
      auto n = static_cast<std::size_t>(*g.node);
      bool reached = false;
      for (int depth = 0; depth < 1024; ++depth) {
        if (n == *container) {
          reached = true;
          break;
        }
        chain.push_back(n);
        auto it = parents.find(n);
        if (it == parents.end()) break;
        n = it->second;
      }
      if (!reached) chain.clear();
      float fs = font_size;
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const ComputedStyle* s = style_for(styles, *it);
        fs = style_font_size(s, fs);
        if (!prop_is(s, "position", "relative")) continue;
        auto [dx, dy] = relative_offset(s, fs, cb_width);
        offset.first += dx;
        offset.second += dy;
      }
    }
    if (offset.first != 0.0f || offset.second != 0.0f) offset_subtree(g, offset.first, offset.second);
  }
}

}  // namespace

float line_avail(const std::vector<FloatEntry>& floats, float W, float x0, float top, float height,
                 float* left_edge) {
  // The most the floats take on each side anywhere along the line: at its top
  // and at the top of every float that starts beside it.
  Intrusion in = intrusion_at(floats, nullptr, top, x0, W);
  const float bottom = top + height;
  for (const FloatEntry& e : floats) {
    if (!(e.top > top && e.top < bottom)) continue;
    const Intrusion at = intrusion_at(floats, nullptr, e.top, x0, W);
    in.left = nmax(in.left, at.left);
    in.right = nmax(in.right, at.right);
  }
  if (left_edge) *left_edge = x0 + in.left;
  return std::fmax(0.0f, W - in.left - in.right);
}

float layout_inline_content(LayoutBox& box, const Frame& f) {
  const StyleMap& styles = f.styles;
  const TextMeasurer& measurer = f.measurer;
  const float x0 = box.rect.x;
  const float y0 = box.rect.y;
  const float W = box.rect.width;
  const float F = f.used_font_size;
  const ComputedStyle* own_style = style_for(styles, box.node);
  const ComputedStyle* eff_style = f.style;

  // Multiple columns: lines break at the column width and are distributed
  // into columns after placement.
  std::optional<multicol::ColumnGeometry> columns;
  if (W > 0.0f && multicol::has_columns(own_style)) columns = multicol::column_geometry(own_style, W, F);
  const float line_w = columns ? columns->width : W;

  // 1. Words.
  WordBuffer buffer;
  std::vector<InlineWord>& words = buffer.words();
  {
    const std::optional<float> saved = layout_state().inline_avail;
    layout_state().inline_avail = W;
    bool pending = false;
    std::optional<std::uint64_t> psn = box.node ? box.node : box.style_node;
    reserve_for_text(words, box);
    for (const auto& c : box.children) collect_words(c, f.ctx(), {psn, F}, {words, pending});
    layout_state().inline_avail = saved;
  }

  // 2. Splitting long words.
  split_long_words(words, styles, measurer, line_w);

  // 3. Floated images.
  InlineRun run;
  run.floats = f.floats;
  const bool floated_images =
      std::any_of(words.begin(), words.end(), [](const InlineWord& w) { return w.image && w.float_side != 2; });
  if (floated_images) {
    float left_cursor = x0;
    float right_cursor = x0 + W;
    std::vector<InlineWord> kept;
    kept.reserve(words.size());
    for (auto& w : words) {
      if (!w.image || w.float_side == 2) {
        kept.push_back(std::move(w));
        continue;
      }
      auto [cw, ch] = w.content_size;
      const bool right = w.float_side == 1;
      float fx;
      if (right) {
        right_cursor -= cw;
        fx = right_cursor;
      } else {
        fx = left_cursor;
        left_cursor += cw;
      }
      run.floats.push_back(FloatEntry{y0, y0 + ch, cw, right, true, right ? fx : fx + cw});
      LayoutBox fb(BoxType::Inline);
      fb.node = w.node;
      fb.rect = Rect{fx, y0, cw, ch};
      fb.replaced = *w.image;
      fb.image = w.pixels;
      fb.broken_image = w.broken_image;
      fb.natural_size = w.content_size;
      run.float_boxes.push_back(std::move(fb));
      run.lowest_float = nmax(run.lowest_float, y0 + ch);
      run.has_float_images = true;
    }
    words = std::move(kept);
  }

  // 4. Nothing left to break. Inline boxes that hold nothing sit where the
  // line would start, with no size.
  if (words.empty()) {
    std::vector<LayoutBox*> empty_inlines;
    for (LayoutBox& c : box.children) empty_inlines.push_back(&c);
    while (!empty_inlines.empty()) {
      LayoutBox* c = empty_inlines.back();
      empty_inlines.pop_back();
      if (c->box_type != BoxType::Inline) continue;
      c->rect = Rect{x0, y0, 0.0f, 0.0f};
      for (LayoutBox& g : c->children) empty_inlines.push_back(&g);
    }
    if (!run.float_boxes.empty()) {
      box.extra_children.emplace(std::move(box.children));
      box.children = std::move(run.float_boxes);
      return nmax(y0, run.lowest_float);
    }
    return y0;
  }

  // 5. Break analysis; 6. greedy breaking.
  const BreakAnalysis ba = inline_break_analysis(words, measurer);
  // Line tops while breaking are estimated with the block's own line height.
  const float est = std::fmax(resolve_line_height_with(eff_style, measurer, std::nullopt, false, F), 1.0f);
  // Every line is a run of consecutive words: one index array serves them all,
  // and the current line is [cur_begin, k).
  std::vector<std::size_t> order(words.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::vector<LineWords> lines;
  {
    std::size_t cur_begin = 0;
    std::size_t k = 0;
    float cur_w = 0.0f;
    bool has_content = false;
    float top = y0;
    float avail = line_avail(run.floats, line_w, x0, top, est, nullptr);
    auto new_line = [&] {
      lines.emplace_back(order.data() + cur_begin, k - cur_begin);
      cur_begin = k;
      cur_w = 0.0f;
      has_content = false;
      top += est;
      avail = line_avail(run.floats, line_w, x0, top, est, nullptr);
    };
    auto nowrap = [&](std::size_t i) { return prop_is(style_for(styles, words[i].node), "white-space", "nowrap"); };
    auto gap_before = [&](std::size_t i) {
      const InlineWord& w = words[i];
      return w.glued ? 0.0f : w.gap(measurer);
    };
    for (; k < words.size(); ++k) {
      const InlineWord& w = words[k];
      if (w.hard_break && cur_begin != k) new_line();
      float gap = (w.glued || !has_content) ? 0.0f : w.gap(measurer);
      // A "nowrap" word keeps to its line, except the first word of a nowrap
      // run that follows wrapping text: the space before it belongs to the
      // wrapping text and stays a break opportunity (CSS Text 3 section 5.1),
      // measured against the whole run.
      const bool run_start = nowrap(k) && cur_begin != k && !nowrap(k - 1);
      if (cur_begin != k && (!nowrap(k) || run_start)) {
        float run_width = ba.run_width[k];
        if (run_start) {
          // The run reaches the next break opportunity: a space that belongs
          // to wrapping text (one after a word that is not "nowrap").
          run_width = w.width;
          for (std::size_t m = k + 1; m < words.size() && !words[m].hard_break && (words[m].glued || nowrap(m - 1));
               ++m) {
            run_width += gap_before(m) + words[m].width;
          }
        }
        // A line as wide as its box's max-content width sums the same widths
        // in another order; 1/64 px absorbs that rounding.
        float tol = run_width > w.width + 0.0001f ? 0.5f : FIT_ROUNDING;
        if (ba.break_before[k] && gap + cur_w + run_width > avail + tol) {
          new_line();
          gap = 0.0f;
        }
      }
      cur_w += gap + w.width;
      if (w.is_content()) has_content = true;
    }
    if (cur_begin < words.size()) lines.emplace_back(order.data() + cur_begin, words.size() - cur_begin);
    // A forced break at the end of the block (a last <br>, a preserved final
    // newline) opens no line of its own: a last line that starts with a forced
    // break and holds nothing with content or width is not made.
    if (lines.size() > 1) {
      const LineWords last = lines.back();
      const bool empty = std::all_of(last.begin(), last.end(), [&](std::size_t i) {
        return !words[i].is_content() && words[i].width == 0.0f;
      });
      if (empty && words[last.front()].hard_break) lines.pop_back();
    }
  }

  // Line boxes and placement.
  LineResult res = place_lines(box, words, lines, run, f,
                                {.own_style = own_style, .eff_style = eff_style, .x0 = x0, .y0 = y0, .width = line_w, .font_size = F});
  if (columns && columns->count > 1 && f.floats.empty() && !lines.empty()) {
    res.bottom = multicol::distribute_lines(res.boxes, res.lines, *columns, y0);
  }

  shift_relative_inlines(res.boxes, box.node ? box.node : box.style_node, styles, W, F);

  // Results.
  float content_bottom = nmax(nmax(res.bottom, run.lowest_float), y0);
  if (!lines.empty()) box.baseline = res.baseline - (y0 - box.padding.top - box.border.top);
  std::vector<LayoutBox> generated = std::move(res.boxes);
  for (auto& fb : run.float_boxes) generated.push_back(std::move(fb));
  box.extra_children.emplace(std::move(box.children));
  box.children = std::move(generated);

  std::unordered_map<std::uint64_t, Rect> cb_rects;
  for (const auto& g : box.children) {
    if (!g.inline_cb) continue;
    Rect bb = g.border_box();
    auto [it, fresh] = cb_rects.try_emplace(*g.inline_cb, bb);
    if (!fresh) {
      Rect& u = it->second;
      float l = std::fmin(u.x, bb.x), t = std::fmin(u.y, bb.y);
      float r = std::fmax(u.x + u.width, bb.x + bb.width), b = std::fmax(u.y + u.height, bb.y + bb.height);
      u = Rect{l, t, r - l, b - t};
    }
  }
  for (auto& [node, r] : cb_rects) {
    layout_state().inline_cb_rects[node] =
        Rect{r.x + layout_state().frame_x, r.y + layout_state().frame_y, r.width, r.height};
  }

  // Text overflow, then line clamping (only for a block with its own style).
  if (own_style != nullptr) apply_text_overflow_and_clamp(box, own_style, f, content_bottom);
  return content_bottom;
}

}  // namespace detail

}  // namespace core_layout::block
