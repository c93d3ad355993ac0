// Inline content collection: the walk that flattens a box's inline content
// into InlineWords (text words, spacers, breaks, images, atomic boxes), the
// break analysis over a word list, text-transform and the prefix search used to
// cut text to a width.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "block_internal.h"
#include "core_base/case_map.h"
#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_layout/length.h"
#include "inline_internal.h"
#include "text_util.h"
#include "layout_internal.h"

namespace core_layout::block {

namespace {

// Text was left out at MAX_INLINE_WORDS (take_inline_words_cut).
thread_local bool INLINE_WORDS_CUT = false;

// Whether `words` has room for one more text word; marks the cut when not.
bool room_for_word(const std::vector<InlineWord>& words) {
  if (words.size() < MAX_INLINE_WORDS) return true;
  INLINE_WORDS_CUT = true;
  return false;
}

bool is_nbsp(char32_t c) { return c == 0x00A0 || c == 0x2007 || c == 0x202F; }

std::size_t char_count(std::string_view s) { return core_base::utf8_length(s); }

bool is_ascii(std::string_view s) {
  unsigned char any = 0;
  for (char c : s) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

// Replaces the three no-break spaces by U+0020 (none are ASCII: an ASCII
// text is kept as it is, not copied a character at a time).
std::string nbsp_to_space(std::string text) {
  if (is_ascii(text)) return text;
  const std::string_view s = text;
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t start = i;
    char32_t c = core_base::decode_utf8_at(s, i);
    if (is_nbsp(c)) {
      out.push_back(' ');
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  return out;
}

char32_t first_char(std::string_view s) {
  std::size_t i = 0;
  return s.empty() ? 0 : core_base::decode_utf8_at(s, i);
}

char32_t last_char(std::string_view s) {
  if (s.empty()) return 0;
  std::size_t start = s.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && s.size() - start < 4) --start;
  std::size_t i = start;
  return core_base::decode_utf8_at(s, i);
}

// The font of text words of a style.
struct TextFont {
  FontFamily family = FontFamily::sans();
  bool bold = false;
  float letter_spacing = 0.0f;
  float word_spacing = 0.0f;
  std::optional<std::string_view> transform;
};

// The family of the words a style makes.
FontFamily read_family(const ComputedStyle* style) {
  if (style == nullptr) return resolve_face("sans-serif", 400, false).family;
  std::uint16_t weight = 400;
  if (auto w = style->get("font-weight")) weight = parse_font_weight(*w);
  bool italic = false;
  if (auto s = style->get("font-style")) italic = style_is_italic(*s);
  return resolve_face(style->get("font-family").value_or("sans-serif"), weight, italic).family;
}

TextFont read_text_font(const ComputedStyle* style, float fs) {
  TextFont tf;
  if (style == nullptr) {
    tf.family = resolve_face("sans-serif", 400, false).family;
    return tf;
  }
  std::uint16_t weight = 400;
  if (auto w = style->get("font-weight")) weight = parse_font_weight(*w);
  tf.bold = weight >= 600;
  bool italic = false;
  if (auto s = style->get("font-style")) italic = style_is_italic(*s);
  std::string_view families = style->get("font-family").value_or("sans-serif");
  tf.family = resolve_face(families, weight, italic).family;
  if (auto ls = prop(style, "letter-spacing")) tf.letter_spacing = parse_len(*ls, fs).value_or(0.0f);
  if (auto ws = prop(style, "word-spacing"); ws && *ws != "normal") tf.word_spacing = parse_len(*ws, fs).value_or(0.0f);
  tf.transform = style->get("text-transform");
  return tf;
}

// The fonts of one outermost layout_block call by property table (alike
// elements share a table): every text box and inline box reads its style's
// family, and every text box its text font, once per table (and font size).
struct FontRead {
  std::uint64_t generation = 0;
  const void* table = nullptr;
  FontFamily family = FontFamily::sans();
  bool has_text_font = false;
  std::uint32_t text_font_size = 0;
  TextFont text_font;
};
constexpr std::size_t FONT_READ_SLOTS = 256;
// Made on a thread's first use and freed when the thread ends.
thread_local FontRead* FONT_READS = nullptr;

// The entry for `style`'s table in the running layout call (made afresh when
// it held another table), or none outside a layout call.
FontRead* font_read(const ComputedStyle* style) {
  const std::uint64_t generation = detail::layout_read_generation();
  if (generation == 0 || style == nullptr || font_debug_on()) return nullptr;
  if (FONT_READS == nullptr) make_thread_table<FontRead, FONT_READ_SLOTS>(FONT_READS);
  const void* table = &style->props.table();
  const auto t = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(table));
  FontRead& e = FONT_READS[((t >> 4) * 0x9E3779B97F4A7C15ull >> 56) % FONT_READ_SLOTS];
  if (e.generation != generation || e.table != table) {
    e.generation = generation;
    e.table = table;
    e.family = read_family(style);
    e.has_text_font = false;
  }
  return &e;
}

FontFamily family_of(const ComputedStyle* style) {
  if (FontRead* e = font_read(style)) return e->family;
  return read_family(style);
}

TextFont text_font(const ComputedStyle* style, float fs) {
  FontRead* e = font_read(style);
  if (e == nullptr) return read_text_font(style, fs);
  const auto size = std::bit_cast<std::uint32_t>(fs);
  if (!e->has_text_font || e->text_font_size != size) {
    e->text_font = read_text_font(style, fs);
    e->text_font_size = size;
    e->has_text_font = true;
  }
  return e->text_font;
}

// Cuts one preserved, wrapping line into pieces that each end with the spaces
// and tabs following a run of other characters.
std::vector<std::string_view> pre_wrap_pieces(std::string_view line) {
  std::vector<std::string_view> out;
  if (line.empty()) {
    out.push_back(line);
    return out;
  }
  std::size_t start = 0;
  std::size_t i = 0;
  auto is_ws = [](char c) { return c == ' ' || c == '\t'; };
  while (i < line.size() && is_ws(line[i])) ++i;  // leading white space stays with the first piece
  while (i < line.size()) {
    while (i < line.size() && !is_ws(line[i])) ++i;
    while (i < line.size() && is_ws(line[i])) ++i;
    out.push_back(line.substr(start, i - start));
    start = i;
  }
  if (start < line.size() || out.empty()) out.push_back(line.substr(start));
  return out;
}

// The ends of the pieces of a space-free word split after its hyphens: a
// line may break after a hyphen-minus (Unicode line breaking, class HY)
// unless it starts the word or another hyphen follows ("well-known" and
// "pre-1990" break as in chromium; "-value" and the inner hyphen of "a--b"
// do not).
std::vector<std::size_t> hyphen_pieces(std::string_view word, bool nowrap) {
  std::vector<std::size_t> ends;
  if (!nowrap) {
    for (std::size_t p = 1; p + 1 < word.size(); ++p) {
      if (word[p] != '-' || word[p + 1] == '-') continue;
      std::size_t run = p;
      while (run > 0 && word[run - 1] == '-') --run;
      if (run > 0) ends.push_back(p + 1);
    }
  }
  ends.push_back(word.size());
  return ends;
}

// A long text would grow the word list through many doublings, each moving
// every word made so far into fresh memory: room for its words (one per space
// found, up to the word cap) is made at once instead. Short texts keep the
// ordinary growth.
void reserve_text_words(std::string_view text, std::vector<InlineWord>& words) {
  constexpr std::size_t LONG_TEXT = 64 * 1024;
  if (text.size() < LONG_TEXT || words.size() >= MAX_INLINE_WORDS) return;
  const std::size_t room = MAX_INLINE_WORDS - words.size();
  std::size_t spaces = 1;
  for (std::size_t at = text.find(' '); at != std::string_view::npos && spaces < room; at = text.find(' ', at + 1)) {
    ++spaces;
  }
  const std::size_t need = words.size() + spaces;
  if (need > words.capacity()) words.reserve(std::max(need, words.capacity() + words.capacity() / 2));
}

// The font of the text that left the pending collapsible space (a text
// ending in a space, or one of spaces only); nothing when the space came
// another way.
thread_local std::optional<InlineWord::SpaceFont> PENDING_SPACE_FONT;

// A word that takes the pending space measures it in the font of the text
// that left it, when that differs from the word's own.
void take_pending_space_font(InlineWord& w) {
  if (!PENDING_SPACE_FONT) return;
  const InlineWord::SpaceFont& sf = *PENDING_SPACE_FONT;
  if (!(sf.family == w.family) || sf.font_size != w.font_size || sf.word_spacing != w.word_spacing) {
    w.space_font = sf;
  }
}

void push_text_words(const LayoutBox& box, const ComputedStyle* style, const TextMeasurer& measurer, float fs,
                     std::optional<std::uint64_t> word_node, std::vector<InlineWord>& words, bool& pending) {
  const std::string& text = *box.text;
  TextFont tf = text_font(style, fs);
  auto make = [&](std::string measured) {
    InlineWord w;
    w.node = word_node;
    w.inline_cb = box.inline_cb;
    w.family = tf.family;
    w.word_spacing = tf.word_spacing;
    w.font_size = fs;
    // Characters are counted only for a letter spacing: a zero spacing adds
    // the same signed zero either way.
    const std::size_t chars = tf.letter_spacing == 0.0f ? 0 : char_count(measured);
    w.width = measurer.text_width(measured, tf.bold, tf.family, fs) +
              static_cast<float>(chars) * tf.letter_spacing;
    w.text = std::move(measured);
    return w;
  };

  if (!box.preserve_newlines) {
    const bool nowrap = detail::prop_is(style, "white-space", "nowrap");
    reserve_text_words(text, words);
    bool pushed = false;
    std::size_t i = 0;
    while (i < text.size() && room_for_word(words)) {
      while (i < text.size() && text[i] == ' ') ++i;
      if (i >= text.size()) break;
      std::size_t j = i;
      while (j < text.size() && text[j] != ' ') ++j;
      const std::string_view whole(text.data() + i, j - i);
      std::size_t from = 0;
      // A word without a hyphen is one piece: no list is made for it.
      const std::size_t whole_end[1] = {whole.size()};
      std::vector<std::size_t> hyphen_ends;
      if (whole.find('-') != std::string_view::npos) hyphen_ends = hyphen_pieces(whole, nowrap);
      const std::span<const std::size_t> ends =
          hyphen_ends.empty() ? std::span<const std::size_t>(whole_end) : std::span<const std::size_t>(hyphen_ends);
      for (std::size_t end : ends) {
        const std::string_view piece = whole.substr(from, end - from);
        InlineWord w = make(nbsp_to_space(transform_case(piece, tf.transform)));
        w.nbsp_start = is_nbsp(first_char(piece));
        w.nbsp_end = is_nbsp(last_char(piece));
        if (from != 0) {
          // The rest of a word after a hyphen: no space, a break opportunity.
          w.glued = true;
          w.space_before = true;
        } else if (!pushed) {
          bool space = text.front() == ' ' || pending;
          w.glued = !space;
          w.space_before = space;
          // A space kept from the text before (the first of collapsed
          // spaces) has that text's font.
          if (pending) take_pending_space_font(w);
        } else {
          w.glued = false;
          w.space_before = true;
        }
        words.push_back(std::move(w));
        pushed = true;
        from = end;
      }
      i = j;
    }
    const bool had_pending = pending;
    if (pushed) {
      pending = !text.empty() && text.back() == ' ';
    } else if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) {
      pending = true;
    }
    // A space already pending stays the earlier text's (the first of
    // collapsed spaces is kept).
    if (pending && (pushed || !had_pending)) {
      PENDING_SPACE_FONT = InlineWord::SpaceFont{tf.family, fs, tf.word_spacing};
    }
    return;
  }

  // Tabs advance to the next tab stop, every `tab-size` columns (CSS Text 3
  // section 4.2): each becomes the spaces up to it. The column of the first
  // line continues the preserved words already on that line.
  std::size_t tab = 8;
  if (auto ts = style ? style->get("tab-size") : std::nullopt) {
    if (auto n = core_layout::detail::parse_f32(detail::trim(*ts)); n && *n >= 0.0f && *n <= 64.0f) {
      tab = static_cast<std::size_t>(*n);
    }
  }
  std::size_t column = 0;
  for (auto it = words.rbegin(); it != words.rend(); ++it) {
    column += char_count(it->text);
    if (it->hard_break) break;
  }
  auto expand_tabs = [&](std::string_view piece) {
    if (piece.find('\t') == std::string_view::npos) {
      column += char_count(piece);
      return std::string(piece);
    }
    std::string out;
    for (char c : piece) {
      if (c == '\t') {
        const std::size_t n = tab == 0 ? 0 : tab - column % tab;
        out.append(n, ' ');
        column += n;
      } else {
        out += c;
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++column;
      }
    }
    return out;
  };

  std::size_t line_no = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t nl = text.find('\n', start);
    std::string_view line(text.data() + start, (nl == std::string::npos ? text.size() : nl) - start);
    std::vector<std::string_view> pieces;
    if (box.pre_wrap) {
      pieces = pre_wrap_pieces(line);
    } else {
      pieces.push_back(line);
    }
    if (line_no != 0) column = 0;
    for (std::size_t k = 0; k < pieces.size() && room_for_word(words); ++k) {
      InlineWord w = make(transform_case(expand_tabs(pieces[k]), tf.transform));
      w.glued = true;
      w.space_before = true;
      w.hard_break = k == 0 && line_no != 0;
      words.push_back(std::move(w));
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
    ++line_no;
  }
  pending = false;
}

// A style with a visible background colour or image, or a visible border.
bool paints_box_decorations(const ComputedStyle* style, float font_size) {
  if (style == nullptr) return false;
  if (auto bg = style->get("background-color")) {
    const std::string_view v = detail::trim(*bg);
    if (!v.empty() && v != "transparent" && v != "rgba(0, 0, 0, 0)" && v != "rgba(0,0,0,0)" && v != "initial") {
      return true;
    }
  }
  if (auto img = style->get("background-image"); img && detail::trim(*img) != "none" && !detail::trim(*img).empty()) {
    return true;
  }
  for (std::string_view side : {"top", "right", "bottom", "left"}) {
    if (border_width(style, side, font_size) > 0.0f) return true;
  }
  return false;
}

bool positioned_replaced(const LayoutBox& c) {
  return c.natural_size.has_value() || (c.tag && (*c.tag == "img" || *c.tag == "canvas" || *c.tag == "video"));
}

}  // namespace

std::string transform_case(std::string_view text, std::optional<std::string_view> transform) {
  std::string_view t = transform ? detail::trim(*transform) : std::string_view{};
  if (t == "uppercase") return core_base::to_upper(text);
  if (t == "lowercase") return core_base::to_lower(text);
  if (t == "capitalize") {
    std::string out;
    out.reserve(text.size());
    bool after_space = true;
    for (std::size_t i = 0; i < text.size();) {
      std::size_t start = i;
      char32_t c = core_base::decode_utf8_at(text, i);
      bool ws = core_base::is_white_space(c);
      if (!ws && after_space) {
        core_base::append_upper(out, c);
      } else {
        out.append(text.substr(start, i - start));
      }
      after_space = ws;
    }
    return out;
  }
  return std::string(text);
}

void collect_words(const LayoutBox& box, const LayoutContext& ctx, const WordParent& parent, WordSink out) {
  const StyleMap& styles = ctx.styles;
  const TextMeasurer& measurer = ctx.measurer;
  const std::optional<std::uint64_t> parent_style_node = parent.style_node;
  float font_size = parent.font_size;
  const bool top_level = parent.level == WordLevel::Top;
  std::vector<InlineWord>& words = out.words;
  bool& pending_space = out.pending_space;
  if (layout_stats_on()) layout_state().layout_stats.collect_words += 1;
  detail::NestGuard nest;
  if (!nest.ok()) return;

  // Style selection and font size.
  const float inherited_fs = font_size;
  const ComputedStyle* style = style_for(styles, box.node);
  std::optional<std::uint64_t> word_node;
  const bool own_style = style != nullptr;
  if (own_style) {
    word_node = box.node;
    font_size = detail::style_font_size(style, font_size);
  } else {
    word_node = parent_style_node ? parent_style_node : box.style_node;
    style = style_for(styles, word_node);
  }
  if (box.space_before && !pending_space) {
    // The space of a whitespace-only text before this box: the parent's text.
    pending_space = true;
    PENDING_SPACE_FONT.reset();
    if (const ComputedStyle* ps = style_for(styles, parent_style_node)) {
      const TextFont ptf = text_font(ps, inherited_fs);
      PENDING_SPACE_FONT = InlineWord::SpaceFont{ptf.family, inherited_fs, ptf.word_spacing};
    }
  }

  // Every word, not only text, carries the family of its style: the space that
  // may precede it is measured in that font.
  const FontFamily family = family_of(style);

  // Dispatch.
  if (box.node && box.tag && !box.text && !box.natural_size && box.box_type != BoxType::Block && own_style) {
    std::string_view d = style->display();
    if (d == "inline-block" || d == "inline-flex" || d == "inline-grid") {
      detail::push_atomic_word(box, style, ctx, inherited_fs, font_size, out);
      words.back().family = family;
      return;
    }
  }
  if (box.natural_size) {
    detail::push_image_word(box, style, font_size, out);
    words.back().family = family;
    return;
  }
  if (box.tag && *box.tag == "br") {
    InlineWord w;
    w.family = family;
    w.node = word_node;
    w.inline_cb = box.inline_cb;
    w.font_size = font_size;
    w.glued = true;
    w.hard_break = true;
    words.push_back(std::move(w));
    return;
  }

  float right_sum = 0.0f;
  bool left_pushed = false;
  if (!box.text) {
    // Left spacer.
    if (box.tag && style != nullptr && !(top_level && box.box_type == BoxType::Block)) {
      float left = edge(style, "margin", "left", font_size, 0.0f) + border_width(style, "left", font_size) +
                   std::fmax(edge(style, "padding", "left", font_size, 0.0f), 0.0f);
      right_sum = std::fmax(edge(style, "padding", "right", font_size, 0.0f), 0.0f) +
                  border_width(style, "right", font_size) + edge(style, "margin", "right", font_size, 0.0f);
      if (left > 0.0f) {
        InlineWord w;
        w.family = family;
        w.node = word_node;
        w.inline_cb = box.inline_cb;
        w.font_size = font_size;
        w.width = left;
        w.glued = !pending_space;
        w.space_before = true;
        // The space before an element's padding, border or margin is the
        // text's before it (a padded <code> after "The " keeps a body-font
        // space, not a monospace one).
        if (pending_space) take_pending_space_font(w);
        words.push_back(std::move(w));
        pending_space = false;
        left_pushed = true;
      }
    }
  } else {
    push_text_words(box, style, measurer, font_size, word_node, words, pending_space);
  }

  const std::vector<LayoutBox>& kids = box.extra_children ? *box.extra_children : box.children;

  // Width spacer.
  if (kids.empty() && style != nullptr) {
    bool qualifies = !box.text && box.tag.has_value();
    if (box.text) {
      qualifies = true;
      for (std::size_t i = 0; i < box.text->size();) {
        if (!core_base::is_white_space(core_base::decode_utf8_at(*box.text, i))) {
          qualifies = false;
          break;
        }
      }
    }
    if (qualifies) {
      if (auto wv = style->get("width")) {
        if (auto wpx = parse_len(*wv, font_size); wpx && *wpx > 0.0f) {
          InlineWord w;
          w.family = family;
          w.node = word_node;
          w.inline_cb = box.inline_cb;
          w.font_size = font_size;
          w.width = *wpx;
          w.space_before = true;
          if (left_pushed) {
            w.glued = true;
          } else {
            w.glued = !pending_space;
            if (pending_space) take_pending_space_font(w);
            pending_space = false;
          }
          words.push_back(std::move(w));
        }
      }
    }
  }

  // Children.
  const std::size_t first_child_word = words.size();
  for (const auto& child : kids) {
    const ComputedStyle* cs = style_for(styles, child.node);
    if (child.node && detail::is_abs_or_fixed(cs)) {
      if (positioned_replaced(child) && layout_state().inline_avail) {
        detail::push_positioned_placeholder(child, box.inline_cb, styles, measurer, font_size, words);
        words.back().family = family;
      }
      continue;
    }
    collect_words(child, ctx, {word_node, font_size, WordLevel::Nested}, out);
  }
  // An inline element that paints a background or border paints it behind
  // its descendants' words too (CSS 2 section 9.4.2, appendix E.2 step 7.2.1).
  if (!box.text && box.tag && own_style && !(top_level && box.box_type == BoxType::Block) &&
      words.size() > first_child_word && paints_box_decorations(style, font_size)) {
    for (std::size_t i = first_child_word; i < words.size(); ++i) {
      InlineWord& w = words[i];
      // Its own words too: an element holding only text gets its box as well.
      if (w.outer_decorated.size() < MAX_OUTER_DECORATED) w.outer_decorated.push_back(*box.node);
    }
  }

  // Right spacer.
  if (right_sum > 0.0f) {
    InlineWord w;
    w.family = family;
    w.node = word_node;
    w.inline_cb = box.inline_cb;
    w.font_size = font_size;
    w.width = right_sum;
    w.glued = true;
    w.space_before = true;
    words.push_back(std::move(w));
  }
}

bool take_inline_words_cut() { return std::exchange(INLINE_WORDS_CUT, false); }

BreakAnalysis inline_break_analysis(const std::vector<InlineWord>& words, const TextMeasurer& measurer) {
  BreakAnalysis a;
  const std::size_t n = words.size();
  a.break_before.resize(n, false);
  a.run_width.resize(n, 0.0f);
  for (std::size_t k = 0; k < n; ++k) {
    a.break_before[k] = words[k].space_before && (k == 0 || (!words[k - 1].nbsp_end && !words[k].nbsp_start));
  }
  if (n == 0) return a;
  a.run_width[n - 1] = words[n - 1].width;
  for (std::size_t k = n - 1; k-- > 0;) {
    const InlineWord& next = words[k + 1];
    if (next.hard_break || a.break_before[k + 1]) {
      a.run_width[k] = words[k].width;
    } else {
      float gap = next.glued ? 0.0f : next.gap(measurer);
      a.run_width[k] = words[k].width + gap + a.run_width[k + 1];
    }
  }
  return a;
}

std::pair<std::size_t, float> fitting_prefix(std::string_view text, const TextMeasurer& measurer,
                                             FontFamily family, float size, float limit) {
  // Byte offsets of the character boundaries: ends[k] is the end of the k-th character.
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < text.size();) {
    core_base::decode_utf8_at(text, i);
    ends.push_back(i);
  }
  auto width_of = [&](std::size_t k) { return measurer.text_width(text.substr(0, ends[k - 1]), false, family, size); };
  // Galloping search for the first prefix wider than the limit, then bisection.
  std::size_t good = 0;  // characters known to fit
  float good_w = 0.0f;
  std::size_t bad = ends.size() + 1;  // characters known not to fit (n + 1: none known)
  std::size_t step = 1;
  while (good + step < bad && good + step <= ends.size()) {
    std::size_t k = good + step;
    float w = width_of(k);
    if (w <= limit) {
      good = k;
      good_w = w;
      step *= 2;
    } else {
      bad = k;
      break;
    }
  }
  while (bad - good > 1 && good < ends.size()) {
    std::size_t k = good + (bad - good) / 2;
    if (k > ends.size()) break;
    float w = width_of(k);
    if (w <= limit) {
      good = k;
      good_w = w;
    } else {
      bad = k;
    }
  }
  return {good == 0 ? 0 : ends[good - 1], good_w};
}

}  // namespace core_layout::block
