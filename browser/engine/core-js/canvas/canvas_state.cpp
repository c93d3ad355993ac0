// The canvas registries of the thread, the state read of the canvas context's
// getters, the recording step, the colour and font texts of canvas state, and
// the immediate replay of one canvas.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <type_traits>

#include "core_base/text.h"
#include "core_css/values.h"
#include "core_js/canvas/canvas_sources.h"
#include "core_js/canvas/canvas_state.h"
#include "core_js/values/vm.h"

namespace core_js::vm {

namespace canvas = core_layout::canvas;

// The recorded variants are numbered alike by the recorder and the replay.
template <class T, std::size_t I = 0>
constexpr std::size_t op_index() {
  // Walks the alternatives from 0 until T matches: LineWidth fails at 0 and 1 and gives 2. A type
  // the variant lacks runs past its end and does not compile.
  if constexpr (std::is_same_v<std::variant_alternative_t<I, canvas::CanvasOp>, T>) return I;
  else return op_index<T, I + 1>();
}
// Inserting, removing or moving an operation stops the build here, so the numbering cannot shift
// unnoticed. Indices 31 to 35 have no line of their own and are held only by the total and their
// neighbours.
static_assert(std::variant_size_v<canvas::CanvasOp> == 38);
static_assert(op_index<canvas::FillStyle>() == 0);
static_assert(op_index<canvas::StrokeStyle>() == 1);
static_assert(op_index<canvas::LineWidth>() == 2);
static_assert(op_index<canvas::GlobalAlpha>() == 3);
static_assert(op_index<canvas::Font>() == 4);
static_assert(op_index<canvas::TextAlign>() == 5);
static_assert(op_index<canvas::Save>() == 6);
static_assert(op_index<canvas::Restore>() == 7);
static_assert(op_index<canvas::Translate>() == 8);
static_assert(op_index<canvas::Scale>() == 9);
static_assert(op_index<canvas::Rotate>() == 10);
static_assert(op_index<canvas::Transform>() == 11);
static_assert(op_index<canvas::SetTransform>() == 12);
static_assert(op_index<canvas::BeginPath>() == 13);
static_assert(op_index<canvas::ClosePath>() == 14);
static_assert(op_index<canvas::MoveTo>() == 15);
static_assert(op_index<canvas::LineTo>() == 16);
static_assert(op_index<canvas::AddRect>() == 17);
static_assert(op_index<canvas::Arc>() == 18);
static_assert(op_index<canvas::QuadraticCurveTo>() == 19);
static_assert(op_index<canvas::BezierCurveTo>() == 20);
static_assert(op_index<canvas::Fill>() == 21);
static_assert(op_index<canvas::Stroke>() == 22);
static_assert(op_index<canvas::FillRect>() == 23);
static_assert(op_index<canvas::StrokeRect>() == 24);
static_assert(op_index<canvas::ClearRect>() == 25);
static_assert(op_index<canvas::FillText>() == 26);
static_assert(op_index<canvas::StrokeText>() == 27);
static_assert(op_index<canvas::DrawElement>() == 28);
static_assert(op_index<canvas::DrawImage>() == 29);
static_assert(op_index<canvas::Clip>() == 30);
static_assert(op_index<canvas::PutImageData>() == 36);
static_assert(op_index<canvas::DrawPath>() == 37);

CanvasRegistries& canvas_registries() {
  // Each thread gets its own registries on first use, so what one thread records is not seen by
  // another. The reference stays good for the life of the thread.
  thread_local CanvasRegistries REGISTRIES;
  return REGISTRIES;
}

namespace {

// The state of a fresh context.
std::optional<Value> canvas_default(std::string_view name) {
  // These values are answered only while nothing has been set. A name in neither table, other than
  // imageSmoothingEnabled, gives nothing, which tells callers that it is no known state member.
  static constexpr std::pair<std::string_view, std::string_view> TEXTS[] = {
      {"font", "10px sans-serif"},     {"filter", "none"},
      {"lineCap", "butt"},             {"lineJoin", "miter"},
      {"fillStyle", "#000000"},        {"strokeStyle", "#000000"},
      {"textAlign", "start"},          {"direction", "ltr"},
      {"shadowColor", "rgba(0, 0, 0, 0)"}, {"textBaseline", "alphabetic"},
      {"globalCompositeOperation", "source-over"}};
  static constexpr std::pair<std::string_view, double> NUMBERS[] = {
      {"lineWidth", 1},     {"miterLimit", 10},    {"shadowBlur", 0},    {"globalAlpha", 1},
      {"shadowOffsetX", 0}, {"shadowOffsetY", 0},  {"lineDashOffset", 0}};
  for (const auto& [key, text] : TEXTS)
    if (key == name) return Value::string(text);
  for (const auto& [key, number] : NUMBERS)
    if (key == name) return Value::number(number);
  if (name == "imageSmoothingEnabled") return Value::boolean(true);
  return std::nullopt;
}

}  // namespace

// A value that was set wins over the default. The stored list holds only members that were
// written, so a canvas nobody touched needs no entry.
std::optional<Value> canvas_state(core_dom::NodeId canvas, std::string_view name) {
  const auto& all = canvas_registries().CANVAS_STATE;
  if (auto it = all.find(canvas); it != all.end()) {
    for (const auto& [member, value] : it->second)
      if (member == name) return value;
  }
  return canvas_default(name);
}

std::optional<Value> canvas_state(const Value& ctx, std::string_view name) {
  // Other kinds give nothing, not even a default, and node_id is read only once the kind is known.
  if (ctx.kind() != value_access::ValueKind::CanvasCtx) return std::nullopt;
  return canvas_state(ctx.node_id(), name);
}

// Overwrites the member in place or appends it, so a name occurs once in the list; canvas_state
// returns the first match and relies on that.
void canvas_state_set(core_dom::NodeId canvas, std::string_view member, Value value) {
  auto& state = canvas_registries().CANVAS_STATE[canvas];
  for (auto& [name, current] : state) {
    if (name == member) {
      current = std::move(value);
      return;
    }
  }
  state.emplace_back(std::string(member), std::move(value));
}

void canvas_state_save(core_dom::NodeId canvas) {
  auto& r = canvas_registries();
  auto it = r.CANVAS_STATE.find(canvas);
  // A canvas without state pushes an empty list, not nothing: each save then has an entry for its
  // restore, and restoring it brings the defaults back.
  r.CANVAS_STATE_STACK[canvas].push_back(it == r.CANVAS_STATE.end() ? CanvasStateList{} : it->second);
}

void canvas_state_restore(core_dom::NodeId canvas) {
  auto& r = canvas_registries();
  auto it = r.CANVAS_STATE_STACK.find(canvas);
  // A restore without a matching save leaves the current state as it is.
  if (it == r.CANVAS_STATE_STACK.end() || it->second.empty()) return;
  // Moved out before pop_back, which destroys the entry.
  CanvasStateList saved = std::move(it->second.back());
  it->second.pop_back();
  // The whole list is replaced, so members first set after the save disappear. On a fresh canvas,
  // save, lineWidth 5 and restore make lineWidth read 1 again.
  r.CANVAS_STATE[canvas] = std::move(saved);
}

void canvas_ops_push(core_dom::NodeId canvas, canvas::CanvasOp op) {
  auto& r = canvas_registries();
  // The generation is part of the key of the raster cache; without the step rasterize_canvas_now
  // could return pixels from before this operation. No length limit applies here, unlike in
  // canvas_record.
  ++r.OPS_GENERATION;
  r.CANVAS_OPS[canvas].push_back(std::move(op));
}

// Drops the recorded operations only; the state and the saved states of the canvas stay. The
// generation rises even if there was nothing to drop.
void canvas_ops_erase(core_dom::NodeId canvas) {
  auto& r = canvas_registries();
  ++r.OPS_GENERATION;
  r.CANVAS_OPS.erase(canvas);
}

void canvas_record(std::uint64_t& paint_epoch, core_dom::NodeId canvas, canvas::CanvasOp op) {
  // Raised before the limit is checked, so the epoch moves even when the operation is not kept.
  ++paint_epoch;
  auto& r = canvas_registries();
  auto& list = r.CANVAS_OPS[canvas];
  // A full list drops the new operation and keeps the old ones. The generation stays put, since
  // the pixels cannot have changed.
  if (list.size() >= CANVAS_OPS_LIMIT) return;
  ++r.OPS_GENERATION;
  list.push_back(std::move(op));
}

// Opaque colours come out as #rrggbb and others as rgba(). Text that parse_color cannot read gives
// nothing.
std::optional<std::string> serialize_canvas_color(std::string_view text) {
  const auto packed = canvas::parse_color(text);
  if (!packed) return std::nullopt;
  // Red is in the lowest byte and alpha in the highest: 0x80FF0000 is blue 255 with alpha 128, and
  // 128 / 255 rounds to 0.5, giving "rgba(0, 0, 255, 0.5)".
  const unsigned r = *packed & 0xFF, g = (*packed >> 8) & 0xFF, b = (*packed >> 16) & 0xFF, a = *packed >> 24;
  char out[64];
  if (a == 255) {
    std::snprintf(out, sizeof out, "#%02x%02x%02x", r, g, b);
    return std::string(out);
  }
  // The alpha in hundredths, halves away from zero (std::round), shortest form.
  const double alpha = std::round(a / 255.0 * 100.0) / 100.0;
  std::snprintf(out, sizeof out, "rgba(%u, %u, %u, %s)", r, g, b, fmt_number(alpha).c_str());
  return std::string(out);
}

namespace {

// The next code point of UTF-8 text at `i` (a stray byte reads as itself).
char32_t next_code_point(std::string_view text, std::size_t& i) {
  // The caller must ensure that i is inside the text. i then moves on by at least one byte, so
  // loops over this function end.
  const auto b = static_cast<unsigned char>(text[i]);
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  if (b >= 0x80 && b < 0xC0) extra = 0;
  // A sequence cut off by the end of the text is read as its lead byte alone, which keeps the loop
  // below from reading past the end.
  if (extra != 0 && i + extra >= text.size()) extra = 0;
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
  // further bytes. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
  char32_t cp = extra == 0 ? b : b & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += 1 + extra;
  return cp;
}

// A 32-bit float in decimal syntax with optional sign, fraction and exponent,
// or an infinity or NaN word; the whole text must be the number.
std::optional<float> parse_f32(std::string_view text) {
  bool negative = false;
  // The sign is taken off by hand because from_chars accepts no leading plus.
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // A second sign has to be refused here: from_chars takes a minus, so "+-5" would otherwise pass.
  if (text.empty() || text[0] == '+' || text[0] == '-') return std::nullopt;
  const std::string lower = core_base::to_ascii_lower(text);
  float v = 0;
  if (lower == "inf" || lower == "infinity") {
    v = std::numeric_limits<float>::infinity();
  } else if (lower == "nan") {
    v = std::numeric_limits<float>::quiet_NaN();
  } else {
    // Keeps out the other words from_chars understands, such as "nan(1)".
    if (lower.find_first_not_of("0123456789.e+-") != std::string::npos) return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Leftover characters mean the text is not one number: "1.2.3" stops at the second point. This
    // also works for a value out of range, where end is still past the matched digits.
    if (end != text.data() + text.size()) return std::nullopt;
    // from_chars leaves v untouched in this case, so the text is read again as a double and
    // narrowed: "1e-60" becomes 0.
    if (ec == std::errc::result_out_of_range) {
      double d = 0;
      std::from_chars(text.data(), text.data() + text.size(), d);
      v = static_cast<float>(d);
    } else if (ec != std::errc()) {
      return std::nullopt;
    }
  }
  return negative ? -v : v;
}

// The font size a white-space piece of a font text gives, if any.
std::optional<float> font_piece_size(std::string_view piece) {
  // The px form is read here; other pieces, and px pieces whose number does not parse, go to the
  // CSS length parser.
  if (piece.size() >= 2 && piece.ends_with("px"))
    if (auto v = parse_f32(piece.substr(0, piece.size() - 2))) return v;
  return core_css::values::parse_absolute_len(piece);
}

// Removes single and double quotes from the ends only, without checking that they pair up.
std::string_view strip_quotes(std::string_view s) {
  while (!s.empty() && (s.front() == '\'' || s.front() == '"')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '\'' || s.back() == '"')) s.remove_suffix(1);
  return s;
}

}  // namespace

// Works in two passes: words up to the size, then the family from the text after the unit. "italic
// 700 16px Arial" gives italic, weight 700, size 16 and family Arial. What the text leaves out
// keeps the default of CanvasFont.
CanvasFont parse_canvas_font(std::string_view text) {
  CanvasFont font;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i, end = i;
    while (end < text.size()) {
      // The step is tried on a copy, so end stays in front of the white space and the piece does
      // not include it.
      std::size_t next = end;
      if (core_base::is_white_space(next_code_point(text, next))) break;
      end = next;
    }
    i = end;
    // Steps over the single white space character. Several in a row give empty pieces, which the
    // next line skips.
    if (i < text.size()) next_code_point(text, i);
    if (end == start) continue;
    const std::string_view piece = text.substr(start, end - start);
    if (auto size = font_piece_size(piece)) {
      font.size = *size;
      // The size ends the style words, so a family name such as Bold is not taken for a weight.
      break;
    }
    // The style and weight words before the size; relative weights are taken
    // from the normal one.
    const std::string lower = core_base::to_ascii_lower(piece);
    if (lower == "bold" || lower == "bolder") {
      font.weight = 700;
    } else if (lower == "lighter") {
      font.weight = 100;
    } else if (lower == "italic" || lower == "oblique") {
      font.italic = true;
    } else if (!lower.empty() && lower.find_first_not_of("0123456789") == std::string::npos && lower.size() <= 4) {
      // At most four digits reach std::stoi, so it cannot overflow. A number outside 1 to 1000,
      // such as 1200, is ignored.
      const int weight = std::stoi(lower);
      if (weight >= 1 && weight <= 1000) font.weight = static_cast<std::uint16_t>(weight);
    }
  }
  // Only these two units mark where the family begins; a text with neither keeps the default
  // family. Both are two characters long, hence the + 2 below.
  std::string_view separator = text.find("px") != std::string_view::npos ? "px" : "pt";
  if (const std::size_t at = text.find(separator); at != std::string_view::npos) {
    std::string_view rest = text.substr(at + 2);
    rest = rest.substr(0, rest.find(separator));
    rest = strip_quotes(core_base::trim_white_space(rest));
    if (!rest.empty()) font.family = std::string(rest);
  }
  return font;
}

std::size_t canvas_char_count(std::string_view text) {
  std::size_t n = 0;
  // i is advanced inside next_code_point, so n counts code points and not bytes: a two-byte é
  // counts once.
  for (std::size_t i = 0; i < text.size(); ++n) next_code_point(text, i);
  return n;
}

float ScriptCanvasText::text_width(std::string_view text, std::string_view, float size) {
  // An estimate of half the size per code point, whatever the family: four characters at size 10
  // are 20 wide.
  return size * static_cast<float>(canvas_char_count(text)) * 0.5f;
}

namespace {

std::uint32_t raster_side(const core_dom::Document& doc, core_dom::NodeId canvas, std::string_view name,
                          float fallback) {
  float v = fallback;
  if (auto attr = doc.get_attribute(canvas, name)) {
    std::string_view t = core_base::trim_white_space(*attr);
    if (t.ends_with("px")) t.remove_suffix(2);
    // An attribute that is not a number leaves the fallback in place.
    if (auto parsed = parse_f32(t)) v = *parsed;
  }
  // Tested first because clamp lets NaN through and converting NaN to an integer is undefined.
  if (std::isnan(v)) return 0;
  // Zero and negative sizes become 1, infinity becomes 4096, and fractions are cut: 10.7 gives 10.
  return static_cast<std::uint32_t>(std::clamp(v, 1.0f, 4096.0f));
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> canvas_raster_size(const core_dom::Document& doc, core_dom::NodeId canvas) {
  return {raster_side(doc, canvas, "width", 300), raster_side(doc, canvas, "height", 150)};
}

// budget is the number of canvas levels that may still be nested. It drops by one per level, so a
// canvas that draws itself comes to an end.
CanvasRaster rasterize_canvas_now(const value_repr::DocHandle& doc, core_dom::NodeId canvas, std::uint8_t budget) {
  CanvasRaster out;
  {
    // The inner block ends the document borrow before the replay, which can come back into this
    // function and borrow again.
    auto d = doc.borrow();
    std::tie(out.width, out.height) = canvas_raster_size(*d, canvas);
  }
  auto& r = canvas_registries();
  CanvasRasterCache& cache = r.RASTER_CACHE;
  // The cache has a single entry. The generation counts operations on all canvases of the thread,
  // so recording on another canvas also makes this entry stale.
  if (cache.pixels && cache.canvas == canvas && cache.document.ptr_eq(doc) && cache.generation == r.OPS_GENERATION &&
      cache.width == out.width && cache.height == out.height) {
    out.pixels = cache.pixels;
    return out;
  }
  // The list is read in place: the replay records nothing and runs no script.
  static const std::vector<canvas::CanvasOp> NONE;
  const auto it = r.CANVAS_OPS.find(canvas);
  const std::vector<canvas::CanvasOp>& ops = it == r.CANVAS_OPS.end() ? NONE : it->second;
  bool draws_elements = false;
  const canvas::ImageLookup lookup = [&](std::size_t node) -> std::optional<canvas::CanvasImage> {
    // Set before the budget is checked, so a picture that lacks an image because the budget ran
    // out is not cached either.
    draws_elements = true;
    if (budget == 0) return std::nullopt;
    CanvasRaster inner = rasterize_canvas_now(doc, core_dom::NodeId{node}, static_cast<std::uint8_t>(budget - 1));
    return canvas::CanvasImage{inner.width, inner.height, std::move(inner.pixels)};
  };
  ScriptCanvasText fallback;
  // The hook may be unset or may return null; text is then measured by the fallback.
  canvas::CanvasText* fonts = canvas_source_hooks().text ? canvas_source_hooks().text() : nullptr;
  canvas::CanvasText& text = fonts ? *fonts : fallback;
  out.pixels = std::make_shared<const std::vector<std::uint8_t>>(
      canvas::rasterize_canvas(ops, out.width, out.height, text, lookup));
  // A drawing of other elements also depends on their size attributes: not kept.
  if (!draws_elements) cache = {canvas, doc, r.OPS_GENERATION, out.width, out.height, out.pixels};
  return out;
}

}  // namespace core_js::vm
