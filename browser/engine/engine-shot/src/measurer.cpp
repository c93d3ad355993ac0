// The font measurer: slot choice, cached widths with kerning, tracking and
// optical sizes, font and line boxes, and canvas text.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "core_base/fx_hash.h"
#include "core_base/utf8.h"
#include "core_layout/font_registry.h"
#include "engine_shot/measurer.h"

namespace engine_shot {
namespace {

using core_layout::FontFamily;

// The caches key on the bit pattern of a size, not its value, so equality is exact: 16.0f becomes
// 0x41800000, and 0.0f and -0.0f are separate keys.
std::uint32_t float_bits(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, 4);
  return b;
}

// The kind sits from bit 16 up and the slot below it. The slot counts for Custom only, so other
// families of one kind share a key whatever their slot field holds.
std::uint64_t family_key(FontFamily f) {
  const std::uint64_t kind = std::uint64_t(f.kind);
  return f.kind == FontFamily::Kind::Custom ? (kind << 16) | f.slot : kind << 16;
}

// Rounds half away from zero to i32, saturating (NaN gives 0).
std::int32_t round_i32(float v) {
  // NaN is the only value unequal to itself. It must leave here, since converting it to an integer
  // is undefined.
  if (v != v) return 0;
  const float r = std::round(v);
  // The bounds are tested as floats before the cast, because an out-of-range conversion is
  // undefined. 2147483647 has no exact float, so the test is against 2^31 itself.
  if (r >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return std::int32_t(r);
}

// How far a glyph's ink may cross a pixel line, in pixels, and still count
// as inside it (round shapes overshoot the baseline by a fraction of a pixel).
constexpr float INK_SLACK = 0.25f;

// Rounds and clamps to 0..255, so 254.6 gives 255. The negated comparison also sends NaN to 0.
std::uint8_t blend_channel(float v) {
  const float r = std::round(v);
  if (!(r > 0.0f)) return 0;
  if (r > 255.0f) return 255;
  return std::uint8_t(r);
}

}  // namespace

std::size_t FontMeasurer::Key3Hash::operator()(const Key3& k) const {
  // Fx mixing of the two words, inline (the hasher's out-of-line writes cost
  // more than the lookups they served).
  constexpr std::uint64_t SEED = core_base::FxHasher::SEED;
  // The rotation by 5 bits between the two multiplications makes the order of the words count, so
  // swapping a and b generally gives another hash.
  std::uint64_t h = k.a * SEED;
  h = (((h << 5) | (h >> 59)) ^ k.b) * SEED;
  return std::size_t(h);
}

// Slots are indexes into this list, and the caches below hold slots and widths taken from it.
// Nothing here clears them for a changed list, so other fonts need a new measurer; page_measurer
// makes one after it installs script faces.
FontMeasurer::FontMeasurer(FontList fonts) : fonts_(std::move(fonts)) {}

// Fonts are recorded by address, per thread, so measurers that share a parsed font share its mark.
// The set does not own the fonts, and the pointers are compared, not followed.
std::unordered_set<const ParsedFont*>& used_fonts() {
  thread_local std::unordered_set<const ParsedFont*> USED;
  return USED;
}

// slot_of records a use only on a cache miss, so a measurer kept across this call would not mark
// its cached fonts again. set_layout_inputs therefore drops the measurer as well.
void forget_used_fonts() { used_fonts().clear(); }

bool font_used(const ParsedFont* font) { return used_fonts().contains(font); }

std::uint16_t FontMeasurer::pick_slot(char32_t ch, FontFamily family) const {
  const std::uint16_t slot = pick_slot_uncounted(ch, family);
  // A face of a named family (web or system face) counts as used.
  if (family.kind == FontFamily::Kind::Custom && slot < fonts_.size()) used_fonts().insert(fonts_[slot].get());
  return slot;
}

// The order of choice is the subset face covering the character, the family's own chain slot, then
// the first font in the list that has the glyph. If none has it, the chain slot stands.
std::uint16_t FontMeasurer::pick_slot_uncounted(char32_t ch, FontFamily family) const {
  const std::size_t n = fonts_.size();
  // With no fonts, 0 is not a valid index either, so callers test for an empty list before they
  // use a slot to reach a font.
  if (n == 0) return 0;
  const std::uint16_t chain = std::uint16_t(core_layout::family_chain_slot(family, n));
  if (family.kind == FontFamily::Kind::Custom) {
    // The slot comes from the registry, not from this list, so it is checked against n before it
    // is used as an index.
    if (auto s = core_layout::subset_slot_for(family.slot, std::uint32_t(ch)); s && *s < n && fonts_[*s]->has_glyph(ch))
      return *s;
  }
  if (chain < n && fonts_[chain]->has_glyph(ch)) return chain;
  // Slots are 16 bits wide. Without the second bound, index 65536 would be cast to 0 and name the
  // wrong font.
  for (std::size_t i = 0; i < n && i <= 0xFFFF; ++i)
    if (fonts_[i]->has_glyph(ch)) return std::uint16_t(i);
  return chain;
}

// The size is not part of the key: the choice depends on character and family alone, and
// variant_slot applies the size afterwards.
std::uint16_t FontMeasurer::slot_of(char32_t ch, FontFamily family) const {
  const Key3 key{std::uint64_t(ch), family_key(family)};
  if (auto it = slots_.find(key); it != slots_.end()) return it->second;
  const std::uint16_t s = pick_slot(ch, family);
  slots_.emplace(key, s);
  return s;
}

// Page text passes through here after slot_of. The canvas pen walks use the slot from pick_slot as
// it is, so optical sizes do not affect their glyphs.
std::uint16_t FontMeasurer::variant_slot(std::uint16_t slot, float size) const {
  const std::uint16_t v = core_layout::opsz_slot(slot, size);
  // A registry entry that names a slot beyond this list falls back to the last font.
  if (v >= fonts_.size()) return std::uint16_t(fonts_.empty() ? 0 : fonts_.size() - 1);
  return v;
}

float FontMeasurer::advance_cached(std::uint16_t slot, float size, char32_t ch) const {
  // Slot and size bits take 32 bits each of the first word, so no two combinations of slot, size
  // and character share a key.
  const Key3 key{(std::uint64_t(slot) << 32) | float_bits(size), std::uint64_t(ch)};
  if (auto it = advances_.find(key); it != advances_.end()) return it->second;
  const ParsedFont& f = *fonts_[slot];
  const float a = f.advance_px(f.glyph_or_zero(ch), size);
  advances_.emplace(key, a);
  return a;
}

float FontMeasurer::kerning_cached(std::uint16_t slot, char32_t prev, float size, char32_t ch) const {
  // Four values fill two words, slot with prev and size with ch. The pair is ordered: "AV" and
  // "VA" have separate entries.
  const Key3 key{(std::uint64_t(slot) << 32) | std::uint64_t(prev), (std::uint64_t(float_bits(size)) << 32) | ch};
  if (auto it = kerning_.find(key); it != kerning_.end()) return it->second;
  const ParsedFont& f = *fonts_[slot];
  const float k = f.kerning_px(f.glyph_or_zero(prev), f.glyph_or_zero(ch), size);
  kerning_.emplace(key, k);
  return k;
}

FontMeasurer::AsciiTable& FontMeasurer::ascii_table(float size, FontFamily family) const {
  const Key3 key{float_bits(size), family_key(family)};
  // Runs of text mostly repeat one size and family, so the last table is tried before the map is
  // searched.
  if (last_ascii_ != nullptr && last_ascii_key_ == key) return *last_ascii_;
  auto it = ascii_.find(key);
  if (it == ascii_.end()) {
    // Clearing frees every table, including the one last_ascii_ points to, which is why both last_
    // fields are set again below before returning. A reference from an earlier call does not
    // survive this; measure holds one through its loop and calls nothing that comes back here.
    if (ascii_.size() >= ASCII_TABLES_LIMIT) ascii_.clear();
    // Each table is allocated on its own, so its address stays the same when the map grows and
    // last_ascii_ remains valid.
    it = ascii_.emplace(key, std::make_unique<AsciiTable>()).first;
  }
  last_ascii_key_ = key;
  last_ascii_ = it->second.get();
  return *last_ascii_;
}

// Fills the entry of one character below 0x80 on first use. The slot doubles as the "filled" mark,
// and step holds tracking plus advance already summed.
void FontMeasurer::ascii_glyph(AsciiTable& table, char32_t c, FontFamily family, float size) const {
  if (table.slot[c] != AsciiTable::UNKNOWN) return;
  const std::uint16_t t = variant_slot(slot_of(c, family), size);
  table.step[c] = core_layout::trak_px(t, size) + advance_cached(t, size, c);
  table.slot[c] = t;
}

float FontMeasurer::ascii_kerning(AsciiTable& table, std::uint16_t slot, char32_t prev, char32_t c,
                                  float size) const {
  // The 16384 entries are allocated only when a first pair needs them. NaN means "not looked up
  // yet", because 0 is a real kerning value.
  if (table.kerning.empty()) table.kerning.assign(128 * 128, std::numeric_limits<float>::quiet_NaN());
  // 'A' (65) before 'V' (86) is entry 65 * 128 + 86 = 8406. The slot needs no place in the index:
  // a character has one slot per table, and measure asks only for pairs that share it.
  float& k = table.kerning[prev * 128 + c];
  if (std::isnan(k)) k = kerning_cached(slot, prev, size, c);
  return k;
}

// The width: per character, kerning with the previous one in the same slot,
// then tracking plus advance (summed in this order).
float FontMeasurer::measure(std::string_view text, FontFamily family, float size) const {
  // With steps of 10 and 9 and a kerning of -1, two characters give 10 - 1 + 9 = 18.
  AsciiTable& table = ascii_table(size, family);
  float width = 0.0f;
  bool have_prev = false;
  char32_t prev = 0;
  std::uint16_t prev_slot = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    char32_t c;
    std::uint16_t t;
    float step;
    if (byte < 0x80) {
      ++pos;
      c = byte;
      if (table.slot[c] == AsciiTable::UNKNOWN) ascii_glyph(table, c, family, size);
      t = table.slot[c];
      step = table.step[c];
    } else {
      // The decoder moves pos past the sequence; nothing else advances the loop on this branch.
      c = core_base::decode_utf8_at(text, pos);
      t = variant_slot(slot_of(c, family), size);
      step = core_layout::trak_px(t, size) + advance_cached(t, size, c);
    }
    // Kerning comes from a single font's table, so a change of slot breaks the pair. Spaces are
    // not special here, unlike in CanvasPen::kern.
    if (have_prev && prev_slot == t) {
      if (prev < 0x80 && c < 0x80) {
        // The table is read inline, and ascii_kerning is called only when it is unallocated or the
        // entry is still NaN.
        const float k = table.kerning.empty() ? std::numeric_limits<float>::quiet_NaN() : table.kerning[prev * 128 + c];
        width += std::isnan(k) ? ascii_kerning(table, t, prev, c, size) : k;
      } else {
        width += kerning_cached(t, prev, size, c);
      }
    }
    width += step;
    prev = c;
    prev_slot = t;
    have_prev = true;
  }
  return width;
}

// The bold flag has no effect on the width; only family and size select the font.
float FontMeasurer::text_width(std::string_view text, bool /*bold*/, FontFamily family, float size) const {
  if (fonts_.empty()) return 0.0f;
  // Long texts are measured each time and not stored, which bounds the memory one cache entry can
  // take.
  if (text.size() > WIDTH_CACHE_TEXT_BYTES) return measure(text, family, size);
  const Key3 outer{float_bits(size), family_key(family)};
  auto& inner = widths_[outer];
  if (auto it = inner.find(text); it != inner.end()) return it->second;
  const float width = measure(text, family, size);
  // A full cache is emptied whole, but only for this size and family. The reference stays good
  // across measure, which does not touch widths_.
  if (inner.size() >= WIDTH_CACHE_LIMIT) inner.clear();
  inner.emplace(std::string(text), width);
  return width;
}

// Uses find rather than the subscript, so asking about an unseen size does not create an empty
// cache for it.
std::size_t FontMeasurer::cached_widths(FontFamily family, float size) const {
  auto it = widths_.find(Key3{float_bits(size), family_key(family)});
  return it == widths_.end() ? 0 : it->second.size();
}

// Remembers one result only; alternating between two fonts or sizes falls back to the cache in
// text_width.
float FontMeasurer::space_width(FontFamily family, float size) const {
  const Key3 key{float_bits(size), family_key(family)};
  if (last_space_key_ != key) {
    last_space_ = text_width(" ", false, family, size);
    last_space_key_ = key;
  }
  return last_space_;
}

core_layout::FontBox FontMeasurer::font_box(FontFamily family, float size) const {
  const Key3 key{float_bits(size), family_key(family)};
  if (last_box_key_ != key) {
    last_box_ = font_box_uncached(family, size);
    last_box_key_ = key;
  }
  return last_box_;
}

core_layout::FontBox FontMeasurer::font_box_uncached(FontFamily family, float size) const {
  if (!fonts_.empty()) {
    const ParsedFont& f = *fonts_[variant_slot(slot_of(U'x', family), size)];
    if (auto m = f.line_metrics()) {
      const float scale = size / f.units_per_em();
      // Font descents are negative below the baseline, hence the sign change. With 1000 units per
      // em, size 16, ascent 800 and descent -210, the scale is 0.016 and the box is 12.8 above and
      // floor(3.36) = 3 below.
      return core_layout::FontBox{m->ascent * scale, std::floor(-m->descent * scale)};
    }
  }
  // Without fonts or line metrics the size is split 80 to 20, so size 10 gives 8 and 2.
  return core_layout::FontBox{0.8f * size, 0.2f * size};
}

// Takes the same font as font_box, the one chosen for 'x', but keeps the descent unrounded and
// adds the line gap. Its fallback is all zeros, not the 80 to 20 split.
core_layout::LineBoxMetrics FontMeasurer::line_box(FontFamily family, float size) const {
  if (!fonts_.empty()) {
    const ParsedFont& f = *fonts_[variant_slot(slot_of(U'x', family), size)];
    if (auto m = f.line_metrics()) {
      const float scale = size / f.units_per_em();
      return core_layout::LineBoxMetrics{m->ascent * scale, -m->descent * scale, m->line_gap * scale};
    }
  }
  return core_layout::LineBoxMetrics{0.0f, 0.0f, 0.0f};
}

// The canvas width: no tracking and no optical-size variant, unlike measure. The font list must
// not be empty, which each caller checks first.
float FontMeasurer::plain_width(std::string_view text, FontFamily family, float size) const {
  float width = 0.0f;
  CanvasPen pen;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = core_base::decode_utf8_at(text, pos);
    const std::uint16_t slot = pick_slot(c, family);
    const ParsedFont& f = *fonts_[slot];
    // kern also moves the pen's memory on, so it must be called exactly once per character, in
    // text order.
    width += pen.kern(*this, slot, c, size) + f.advance_px(f.glyph_or_zero(c), size);
  }
  return width;
}

float FontMeasurer::CanvasPen::kern(const FontMeasurer& m, std::uint16_t slot, char32_t c, float size) {
  // Canvas text is kerned like page text, word by word: pairs in one font,
  // from its table, never across a space.
  const bool pair = have_prev && prev_slot == slot && prev != U' ' && c != U' ';
  // The state below is updated even when there is no pair. In "A V" the space becomes prev, so V
  // is not kerned against A.
  const float k = pair ? m.kerning_cached(slot, prev, size, c) : 0.0f;
  prev = c;
  prev_slot = slot;
  have_prev = true;
  return k;
}

float FontMeasurer::text_width(std::string_view text, std::string_view family, float size) {
  if (fonts_.empty()) return 0.0f;
  return plain_width(text, core_layout::classify_family(family), size);
}

std::pair<float, float> FontMeasurer::font_extent(std::string_view family, float size) {
  if (fonts_.empty()) return {0.8f * size, 0.2f * size};
  const core_layout::FontBox box = font_box(core_layout::classify_family(family), size);
  return {box.ascent, box.descent};
}

void FontMeasurer::fill_text(std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                             std::string_view text, float x, float y, float size, std::array<std::uint8_t, 4> color,
                             std::string_view align, std::string_view family_list) {
  draw_canvas_text(pixels, width, height, text, x, y, size, color, align, core_layout::classify_family(family_list),
                   false);
}

void FontMeasurer::fill_styled_text(std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                                    std::string_view text, float x, float y, float size,
                                    std::array<std::uint8_t, 4> color, std::string_view align,
                                    std::string_view family_list, core_layout::canvas::TextStyle style) {
  const core_layout::ResolvedFace face = core_layout::resolve_face(family_list, style.weight, style.italic);
  draw_canvas_text(pixels, width, height, text, x, y, size, color, align, face.family, face.synth_bold);
}

// A synthetic bold adds nothing to the width. draw_canvas_text aligns by the same plain_width, so
// the measured and drawn positions agree.
float FontMeasurer::styled_text_width(std::string_view text, std::string_view family_list, float size,
                                      core_layout::canvas::TextStyle style) {
  if (fonts_.empty()) return 0.0f;
  return plain_width(text, core_layout::resolve_face(family_list, style.weight, style.italic).family, size);
}

std::optional<core_layout::canvas::TextOutline> FontMeasurer::text_outline(std::string_view text,
                                                                           std::string_view family_list, float size,
                                                                           core_layout::canvas::TextStyle style) {
  // The negated comparison rejects NaN along with zero and negative sizes; isfinite then rejects
  // infinity.
  if (fonts_.empty() || !(size > 0.0f) || !std::isfinite(size)) return std::nullopt;
  const core_layout::ResolvedFace face = core_layout::resolve_face(family_list, style.weight, style.italic);
  // A synthetic bold widens each stem by about a twentieth of the size.
  const float embolden = face.synth_bold ? size / 20.0f : 0.0f;
  core_layout::canvas::TextOutline out;
  float pen = 0.0f;
  CanvasPen kerning;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = core_base::decode_utf8_at(text, pos);
    const std::uint16_t slot = pick_slot(c, face.family);
    const ParsedFont& f = *fonts_[slot];
    const std::uint16_t glyph = f.glyph_or_zero(c);
    pen += kerning.kern(*this, slot, c, size);
    // Outlines come relative to the glyph's own origin. Only x is shifted by the pen, so y stays
    // relative to the baseline.
    for (auto& contour : f.outline(glyph, size, embolden)) {
      for (auto& p : contour) p[0] += pen;
      out.contours.push_back(std::move(contour));
    }
    pen += f.advance_px(glyph, size);
  }
  out.advance = pen;
  return out;
}

std::optional<core_layout::canvas::InkBox> FontMeasurer::ink_box(std::string_view text, std::string_view family_list,
                                                                 float size, core_layout::canvas::TextStyle style) {
  if (fonts_.empty() || !(size > 0.0f) || !std::isfinite(size)) return std::nullopt;
  const core_layout::ResolvedFace face = core_layout::resolve_face(family_list, style.weight, style.italic);
  const float embolden = face.synth_bold ? size / 20.0f : 0.0f;
  // Each glyph's ink is rounded out to whole pixels around its pen position,
  // as glyph bounds are kept for drawing; the text's box is their union.
  std::optional<core_layout::canvas::InkBox> box;
  float pen = 0.0f;
  CanvasPen kerning;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = core_base::decode_utf8_at(text, pos);
    const std::uint16_t slot = pick_slot(c, face.family);
    const ParsedFont& f = *fonts_[slot];
    const std::uint16_t glyph = f.glyph_or_zero(c);
    pen += kerning.kern(*this, slot, c, size);
    bool any = false;
    float min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    // The first point sets all four bounds. Starting from the zeros instead would stretch the box
    // to the origin.
    for (const auto& contour : f.outline(glyph, size, embolden)) {
      for (const auto& p : contour) {
        min_x = any ? std::min(min_x, p[0]) : p[0];
        max_x = any ? std::max(max_x, p[0]) : p[0];
        min_y = any ? std::min(min_y, p[1]) : p[1];
        max_y = any ? std::max(max_y, p[1]) : p[1];
        any = true;
      }
    }
    // Glyphs without ink leave the box alone but still advance the pen. The slack applies
    // vertically only: ink 0.2 below the baseline gives ceil(-0.05), no descent, while 0.3 gives
    // ceil(0.05) = 1.
    if (any) {
      // The outline's y grows downwards from the baseline.
      const core_layout::canvas::InkBox g{pen + std::floor(min_x), pen + std::ceil(max_x), std::ceil(-min_y - INK_SLACK),
                                          std::ceil(max_y - INK_SLACK)};
      if (!box) {
        box = g;
      } else {
        box->left = std::min(box->left, g.left);
        box->right = std::max(box->right, g.right);
        // Ascent and descent are both distances away from the baseline, so the union takes the
        // larger of each.
        box->ascent = std::max(box->ascent, g.ascent);
        box->descent = std::max(box->descent, g.descent);
      }
    }
    pen += f.advance_px(glyph, size);
  }
  // Text without ink (spaces, nothing) has an empty box at the pen's start.
  return box.value_or(core_layout::canvas::InkBox{});
}

void FontMeasurer::draw_canvas_text(std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                                    std::string_view text, float x, float y, float size,
                                    std::array<std::uint8_t, 4> color, std::string_view align, FontFamily family,
                                    bool synth_bold) {
  // Sizes below one pixel, and NaN through the negated test, draw nothing.
  if (text.empty() || !(size >= 1.0f) || fonts_.empty()) return;
  const float m = plain_width(text, family, size);
  float pen = x;
  // With x = 100 and a width of 40, "right" and "end" start at 60 and "center" at 80. Any other
  // value starts at x.
  if (align == "right" || align == "end")
    pen = x - m;
  else if (align == "center")
    pen = x - 0.5f * m;
  const float alpha = float(color[3]) / 255.0f;
  const std::size_t limit = pixels.size();
  CanvasPen kerning;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = core_base::decode_utf8_at(text, pos);
    const std::uint16_t slot = pick_slot(c, family);
    const ParsedFont& f = *fonts_[slot];
    pen += kerning.kern(*this, slot, c, size);
    const auto g = f.rasterize(f.glyph_or_zero(c), size);
    // ymin is the bitmap's lower edge measured upwards from the baseline. For y = 20, ymin = -2
    // and height 10, the top row is 20 - 8 = 12. The saturated 32-bit result is held in 64 bits,
    // so adding rows cannot overflow.
    const std::int64_t top = round_i32(y - float(g.ymin + std::int32_t(g.height)));
    const std::int64_t left = round_i32(pen + float(g.xmin));
    for (std::uint32_t r = 0; r < g.height; ++r) {
      const std::int64_t row = top + r;
      if (row < 0 || row >= std::int64_t(height)) continue;
      for (std::uint32_t col = 0; col < g.width; ++col) {
        const std::uint8_t k = g.coverage[std::size_t(r) * g.width + col];
        if (k == 0) continue;
        const std::int64_t column = left + col;
        if (column < 0 || column >= std::int64_t(width)) continue;
        // Four bytes per pixel, row by row: column 5 of row 2 in a 100-pixel-wide image starts at
        // byte 205 * 4 = 820.
        const std::size_t at = std::size_t(column + std::int64_t(width) * row) * 4;
        // The buffer may be shorter than width times height requires, so its real length is
        // checked as well.
        if (at + 4 > limit) continue;
        const float a = alpha * (float(k) / 255.0f);
        // Synthetic bold blends the same coverage a second time, one pixel to the right.
        for (int copy = 0; copy < (synth_bold ? 2 : 1); ++copy) {
          const std::size_t here = at + std::size_t(copy) * 4;
          // At the right edge the next four bytes belong to the first pixel of the following row,
          // so the second copy is dropped there.
          if (copy == 1 && (column + 1 >= std::int64_t(width) || here + 4 > limit)) break;
          // Mixes old and new colour by coverage times alpha. Black with alpha 128 at full
          // coverage over 255 leaves 255 * (1 - 128/255) = 127.
          for (int ch = 0; ch < 3; ++ch)
            pixels[here + ch] = blend_channel(float(pixels[here + ch]) * (1.0f - a) + a * float(color[ch]));
          // Alpha accumulates instead of being replaced: an opaque pixel stays at 255, and a fully
          // transparent one takes a * 255.
          pixels[here + 3] = blend_channel((a + (1.0f - a) * float(pixels[here + 3]) / 255.0f) * 255.0f);
        }
      }
    }
    pen += g.advance;
  }
}

}  // namespace engine_shot
