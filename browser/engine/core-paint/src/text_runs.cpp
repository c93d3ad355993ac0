// Box painting of text runs (with text shadows) and list markers.
#include <cmath>

#include "box_paint_internal.h"
#include "builder_text.h"
#include "core_base/utf8.h"
#include "core_layout/font_registry.h"
#include "core_layout/layout_box.h"
#include "core_paint/borders.h"
#include "core_paint/color.h"
#include "core_paint/gradient.h"
#include "core_paint/markers.h"
#include "paint_internal.h"

namespace core_paint::detail {

namespace {

FontFamily to_paint_family(core_layout::FontFamily f) {
  return FontFamily{static_cast<FontFamily::Kind>(static_cast<std::uint16_t>(f.kind)),
                    f.kind == core_layout::FontFamily::Kind::Custom ? f.slot : std::uint16_t{0}};
}

float letter_spacing(const BoxCtx& c) {
  const auto v = prop(c.style, "letter-spacing");
  if (!v || v->empty() || *v == "normal") return 0.0f;
  if (auto px = values::number_then_unit(*v, "px")) return *px;
  if (auto em = values::number_then_unit(*v, "em")) return *em * c.font_size;
  return num(*v).value_or(0.0f);
}

core_layout::ResolvedFace face_of(const ComputedStyle* style) {
  std::uint16_t weight = 400;
  if (auto w = prop(style, "font-weight")) weight = core_layout::parse_font_weight(*w);
  bool italic = false;
  if (auto s = prop(style, "font-style")) italic = core_layout::style_is_italic(*s);
  std::string_view families = "sans-serif";
  if (style != nullptr) {
    if (auto f = style->get("font-family")) families = *f;
  }
  return core_layout::resolve_face(families, weight, italic);
}

// The face of a style, kept for the next run of the same property table
// while a list is built (the words of a paragraph share their style, the
// texts of alike cells their table): face_of reads the table alone.
const core_layout::ResolvedFace& memo_face_of(const ComputedStyle* style) {
  PaintThreadState& state = paint_state();
  if (!state.building || style == nullptr) {
    state.face = face_of(style);
    state.face_style = nullptr;
  } else if (state.face_style != &style->props.table()) {
    state.face = face_of(style);
    state.face_style = &style->props.table();
  }
  return state.face;
}

}  // namespace

void paint_text_run(BoxCtx& c) {
  const core_layout::ResolvedFace face = memo_face_of(c.style);

  Text t;
  t.rect = content_of(c.box);
  t.text = *c.box.text;
  t.color = c.color;
  t.size = c.font_size;
  t.underline = c.deco.underline;
  t.family = to_paint_family(face.family);
  t.letter_spacing = c.style != nullptr ? letter_spacing(c) : 0.0f;
  t.strike = c.deco.strike;
  t.bold = face.synth_bold;
  t.italic = face.synth_italic;
  t.deco_color = c.deco.color;
  t.fill = paint_state().text_clip;
  t.overline = c.deco.overline;
  t.deco_thickness = c.deco.thickness;
  t.deco_offset = c.deco.offset;
  t.deco_style = c.deco.style;

  if (auto ts = prop(c.style, "text-shadow"); ts && !ts->empty() && *ts != "none") {
    auto layers = split_top_level_commas(*ts);
    if (layers.size() > MAX_TEXT_SHADOWS) layers.resize(MAX_TEXT_SHADOWS);
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
      std::vector<float> lengths;
      Color color = c.color;
      for (std::string_view tok : words_outside_parens(trim(*it))) {
        if (auto l = parse_shadow_len(tok, c.font_size)) {
          lengths.push_back(*l);
        } else if (auto col = parse_color(tok)) {
          color = *col;
        }
      }
      if (lengths.size() < 2) continue;
      const float blur = lengths.size() > 2 ? lengths[2] : 0.0f;
      Text copy = t;
      copy.rect.x += lengths[0];
      copy.rect.y += lengths[1];
      copy.color = color;
      copy.fill.reset();
      if (blur > 0.0f) {
        ItemList one;
        one.push_back(std::move(copy));
        c.out.push(Filtered{std::move(one), {FilterOp::of(FilterOp::Kind::Blur, blur)}});
      } else {
        c.out.push(std::move(copy));
      }
    }
  }
  c.out.push(std::move(t));
}

namespace {

constexpr std::uint64_t MARKER_KEY = 0x700000000000ull;

bool bold_weight(std::string_view w) {
  if (w == "bold" || w == "bolder") return true;
  std::string_view d = w;
  bool neg = false;
  if (!d.empty() && (d.front() == '+' || d.front() == '-')) {
    neg = d.front() == '-';
    d.remove_prefix(1);
  }
  if (d.empty() || d.size() > 18) return false;
  std::int64_t n = 0;
  for (char ch : d) {
    if (ch < '0' || ch > '9') return false;
    n = n * 10 + (ch - '0');
  }
  return !neg && n >= 600;
}

// The marker text of a `content` value, read left to right.
std::string marker_content(std::string_view content, std::uint64_t ordinal) {
  std::string out;
  std::size_t i = 0;
  while (i < content.size()) {
    const char ch = content[i];
    if (core_base::is_ascii_whitespace(static_cast<unsigned char>(ch))) {
      ++i;
      continue;
    }
    if (ch == '"' || ch == '\'') {
      const std::size_t close = content.find(ch, i + 1);
      if (close == std::string_view::npos) break;
      out += content.substr(i + 1, close - i - 1);
      i = close + 1;
      continue;
    }
    if (content.substr(i).starts_with("counter(")) {
      const std::size_t close = content.find(')', i);
      if (close == std::string_view::npos) break;
      const std::string_view args = content.substr(i + 8, close - i - 8);
      std::string_view style = "decimal";
      if (const std::size_t comma = args.find(','); comma != std::string_view::npos) {
        std::string_view second = args.substr(comma + 1);
        second = second.substr(0, second.find(','));
        second = trim(second);
        if (!second.empty()) style = second;
      }
      if (auto m = format_list_marker(ordinal, style)) {
        std::string_view text = *m;
        while (text.ends_with('.')) text.remove_suffix(1);
        out += text;
      }
      i = close + 1;
      continue;
    }
    while (i < content.size() && !core_base::is_ascii_whitespace(static_cast<unsigned char>(content[i]))) ++i;
  }
  return out;
}

// Where an outside marker ends on the left of a list item: the left edge of
// the item's border box, whatever its padding and border (other browsers keep
// the marker outside the box, so an icon or text in the padding stays clear).
// When a float beside the item pushed its first line right, the marker sits
// next to that line instead, not under the float (CSS Lists 3 section 3.1).
// Only left-aligned items without a text indent are moved, where the leftmost
// piece of the first line is the line's start. Pieces of inline boxes (a
// `code` with a background) come before their words in the child list, so the
// whole first line is looked at, not only its first piece.
float marker_end(const BoxCtx& c) {
  const Rect content = content_of(c.box);
  const float edge = c.box.border_box().x;
  if (auto a = prop(c.style, "text-align"); a && !(*a == "left" || *a == "start" || *a == "justify")) return edge;
  if (auto ti = prop(c.style, "text-indent"); ti && !(*ti == "0" || *ti == "0px")) return edge;
  auto floated = [&](const core_layout::LayoutBox& k) {
    const auto f = prop(style_of(k, c.styles), "float");
    return f && (*f == "left" || *f == "right");
  };
  const core_layout::LayoutBox* b = &c.box;
  for (int depth = 0; depth < 8 && b != nullptr; ++depth) {
    const core_layout::LayoutBox* first = nullptr;
    for (const auto& k : b->children) {
      if (!floated(k)) {
        first = &k;
        break;
      }
    }
    if (first == nullptr) return edge;
    if (!first->text && !first->fragment && !first->children.empty()) {
      b = first;
      continue;
    }
    // The pieces of the first line: those starting above the bottom of the
    // topmost piece.
    float top = first->rect.y;
    float bottom = first->rect.y + first->rect.height;
    for (const auto& k : b->children) {
      if ((k.text || k.fragment) && k.rect.y < top) {
        top = k.rect.y;
        bottom = k.rect.y + k.rect.height;
      }
    }
    float x = first->border_box().x;
    for (const auto& k : b->children) {
      if ((k.text || k.fragment) && k.rect.y < bottom - 0.5f) x = std::fmin(x, k.border_box().x);
    }
    if (x > content.x + 0.5f && top < content.y + 2.0f * c.font_size) return x;
    return edge;
  }
  return edge;
}

// The width of a marker text at size s, from the same per-character widths
// layout uses without fonts.
float marker_text_width(std::string_view text, float s, bool bold) {
  float em = 0.0f;
  for (std::size_t pos = 0; pos < text.size();) em += core_layout::approx_char_em(core_base::decode_utf8_at(text, pos));
  return em * s * (bold ? 1.06f : 1.0f);
}

// A marker text ends at the marker's end; a counter's own text ("3.") is
// followed by a space as in other browsers, text from `content` is not.
void push_marker_text(BoxCtx& c, std::string text, Color color, bool bold, bool spaced) {
  const float s = c.font_size;
  const float width = marker_text_width(text, s, bold);
  const bool ends_in_space = !text.empty() && text.back() == ' ';
  const float gap = spaced && !ends_in_space ? marker_text_width(" ", s, bold) : 0.0f;
  Text t = plain_text(Rect{marker_end(c) - width - gap, content_of(c.box).y, width, s * 1.2f}, std::move(text), color, s);
  t.bold = bold;
  c.out.push(std::move(t));
}

}  // namespace

void paint_list_marker(BoxCtx& c) {
  std::string type = "disc";
  if (auto v = prop_first(c.style, {"list-style-type", "list-style"})) type = lower(*v);
  Color color = c.color;
  bool bold = false;
  const ComputedStyle* marker = c.box.node ? c.styles.get(*c.box.node + MARKER_KEY) : nullptr;
  if (marker != nullptr) {
    if (auto col = prop(marker, "color")) color = parse_color(*col).value_or(c.color);
    if (auto w = prop(marker, "font-weight")) bold = bold_weight(*w);
    if (auto content = prop(marker, "content"); content && !content->empty() && *content != "none" &&
                                                  *content != "normal") {
      std::string text = marker_content(*content, c.box.list_number);
      if (!text.empty()) push_marker_text(c, std::move(text), color, bold, false);
      return;
    }
  }
  if (type.find("none") != std::string::npos) return;
  if (auto text = format_list_marker(c.box.list_number, type)) {
    push_marker_text(c, std::move(*text), color, bold, true);
    return;
  }
  // A bullet of side d centred 5.5 px + half an em left of the marker's end
  // (where other browsers draw the bullet and the space after it).
  const float d = std::fmax(0.35f * c.font_size, 4.0f);
  const float centre = marker_end(c) - 5.5f - 0.5f * c.font_size;
  const Rect bullet{centre - d / 2.0f, content_of(c.box).y + c.font_size / 2.0f, d, d};
  if (type.find("square") != std::string::npos) {
    c.out.push(SolidRect{bullet, color});
  } else if (type.find("circle") != std::string::npos) {
    const float side = 1.35f * d;
    const float cx = bullet.x + d / 2.0f, cy = bullet.y + d / 2.0f;
    c.out.push(RoundRing{Rect{cx - side / 2.0f, cy - side / 2.0f, side, side}, Radii::all(0.675f * d), 1.0f, color});
  } else {
    c.out.push(RoundRect{bullet, color, Radii::all(d / 2.0f)});
  }
}

}  // namespace core_paint::detail
