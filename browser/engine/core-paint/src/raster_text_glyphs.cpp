// Glyphs of text runs: font choice, placement, coverage and decorations.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "core_base/env.h"
#include "core_base/utf8.h"
#include "core_paint/text.h"
#include "raster_internal.h"

namespace core_paint::raster {

using namespace detail;

namespace {

// Rounds half away from zero to i32, saturating (NaN gives 0).
std::int32_t round_i32(float v) { return to_i32(std::round(v)); }

// A character in debug form: 'a', '\'', '\n', '\u{1}'.
std::string char_debug(char32_t ch) {
  std::string out = "'";
  switch (ch) {
    case U'\'': out += "\\'"; break;
    case U'\\': out += "\\\\"; break;
    case U'\n': out += "\\n"; break;
    case U'\r': out += "\\r"; break;
    case U'\t': out += "\\t"; break;
    case U'\0': out += "\\0"; break;
    default:
      if (ch < 0x20 || ch == 0x7F) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "\\u{%x}", unsigned(ch));
        out += buf;
      } else {
        core_base::append_utf8(out, ch);
      }
  }
  out += '\'';
  return out;
}

// Ascent of a font at a size: from its line metrics, else 0.8 of the size.
float ascent_px(const Font& f, float size) {
  if (auto a = f.ascent()) return *a * size / f.units_per_em();
  return 0.8f * size;
}

// The gradient fill's colour at the pixel centre (px, py).
Color fill_color_at(const TextFill& fill, float px, float py) {
  const Stops& stops = fill.stops();
  const Rect& r = fill.rect();
  float t = 0.0f;
  if (const auto* lin = std::get_if<TextFill::Linear>(&fill.v)) {
    const float th = lin->angle * 0.017453292f;
    const float s = std::sin(th);
    const float c = std::cos(th);
    auto p = [&](float x, float y) { return x * s - y * c; };
    const float corners[4] = {p(r.x, r.y), p(r.x + r.width, r.y), p(r.x, r.y + r.height),
                              p(r.x + r.width, r.y + r.height)};
    float lo = corners[0], hi = corners[0];
    for (const float v : corners) {
      lo = fminf_(lo, v);
      hi = fmaxf_(hi, v);
    }
    t = clampf((p(px, py) - lo) / fmaxf_(hi - lo, 0.001f), 0.0f, 1.0f);
  } else if (std::holds_alternative<TextFill::Radial>(fill.v)) {
    const float cx = r.x + r.width / 2.0f;
    const float cy = r.y + r.height / 2.0f;
    const float dx = px - cx;
    const float dy = py - cy;
    const float half = std::sqrt((r.width / 2.0f) * (r.width / 2.0f) + (r.height / 2.0f) * (r.height / 2.0f));
    t = fminf_(1.0f, std::sqrt(dx * dx + dy * dy) / fmaxf_(half, 0.001f));
  } else if (const auto* con = std::get_if<TextFill::Conic>(&fill.v)) {
    const float cx = r.x + r.width / 2.0f;
    const float cy = r.y + r.height / 2.0f;
    const float a = std::atan2(px - cx, -(py - cy)) * 57.29578f - con->from_deg;
    t = std::fmod(std::fmod(a, 360.0f) + 360.0f, 360.0f) / 360.0f;
    if (t >= 1.0f) t -= 1.0f;
  }
  return gradient_color_at(stops, t);
}

// The font, glyph and bitmap of each ASCII character of one run, filled as
// met: a long run (a text node of megabytes is one run) asked the font list,
// the face's character map and its glyph cache for every character again.
class AsciiGlyphs {
 public:
  struct Entry {
    const Font* font = nullptr;
    std::uint16_t glyph = 0;
    std::shared_ptr<const GlyphBitmap> bitmap;
    // The glyph moved by one, two and three quarter pixels, made when met.
    std::array<std::shared_ptr<const GlyphBitmap>, 3> shifted;
  };
  // Runs shorter than this are walked without the table (filling it costs more).
  static constexpr std::size_t MIN_RUN_BYTES = 256;

  const Entry& at(char32_t ch, Fonts fonts, core_layout::FontFamily family, float size) {
    if (table_.empty()) table_.resize(128);
    Entry& e = table_[ch];
    if (e.font == nullptr) {
      const Font& font = pick_font_traced(fonts, ch, family, size, false);
      e.glyph = font.glyph_index(ch).value_or(0);
      e.bitmap = font.glyph(e.glyph, size);
      e.font = &font;
    }
    return e;
  }

  // The character's glyph moved right by `quarter` quarter pixels (1..3);
  // at() must have been asked for the character before.
  const GlyphBitmap& shifted(char32_t ch, unsigned quarter, float size) {
    Entry& e = table_[ch];
    auto& slot = e.shifted[quarter - 1];
    if (!slot) slot = e.font->glyph_shifted(e.glyph, size, quarter);
    return *slot;
  }

  // The pen step that kerning adds between two ASCII characters drawn with
  // the same font (nothing when the font has no pair), asked of the font once
  // per pair.
  std::optional<float> kerning(char32_t prev, char32_t ch, std::uint16_t prev_glyph, std::uint16_t glyph,
                               const Font& font, float size) {
    if (kerning_.empty()) kerning_.resize(128 * 128);
    Kerning& k = kerning_[prev * 128 + ch];
    if (k.state == Kerning::UNKNOWN) {
      const std::optional<float> units = font.kerning(prev_glyph, glyph);
      k.state = units ? Kerning::SOME : Kerning::NONE;
      if (units) k.step = *units * size / font.units_per_em();
    }
    if (k.state == Kerning::NONE) return std::nullopt;
    return k.step;
  }

 private:
  struct Kerning {
    enum : std::uint8_t { UNKNOWN, NONE, SOME } state = UNKNOWN;
    float step = 0.0f;
  };
  std::vector<Entry> table_;
  std::vector<Kerning> kerning_;
};

// Where the painter places a glyph's rows: the top row and, for slanted
// (italic) text, the shift of the leftmost row against the pen.
struct GlyphPlace {
  float x0;       // left edge of the unslanted glyph
  float top;      // top row
  float lean_lo;  // the most the rows lean left (0 or below)
};
GlyphPlace place_glyph(const GlyphBitmap& bm, float pen, float baseline, float shear) {
  const float x0 = float(bm.xmin) + pen;
  const float top = baseline - float(bm.ymin + std::int32_t(bm.height));
  return {x0, top, fminf_(0.0f, (baseline - top - float(bm.height)) * shear)};
}

// True when the glyph paints nothing in a frame `width` wide because all
// its columns, widened by two pixels for rounding, lie right of the frame.
// Monotone in the pen: a glyph right of the frame at one pen is right of it
// at every greater pen.
bool right_of_frame(const GlyphBitmap& bm, float pen, float baseline, float shear, float width) {
  if (bm.height == 0) return true;
  const GlyphPlace g = place_glyph(bm, pen, baseline, shear);
  return g.x0 + g.lean_lo - 2.0f >= width;
}

// A painter that needs no pen past the frame's right edge (no decoration
// line runs to the end of the run) lets a long run stop being walked.
struct RightExit {
  float width = 0.0f;
  float baseline = 0.0f;
  float shear = 0.0f;
};

// Whether the pen can never move left again over the rest of a run: `rest`
// is all ASCII (each character drawn from the table), every pen step
// (advance, letter spacing and tracking) is at least 0 and no kerning
// between two of its characters (or `last` and the first) is negative.
// `chars` receives the distinct characters of `rest` and `last`. Float
// additions of amounts of at least 0 never make the pen smaller, so a glyph
// right of the frame at the current pen stays right of it.
bool ascii_left_never_back(std::string_view rest, char32_t last, Fonts fonts, core_layout::FontFamily family,
                           float size, float letter_spacing, float tracking, AsciiGlyphs& ascii,
                           std::vector<char32_t>& chars) {
  if (last >= 128) return false;
  std::array<bool, 256> seen{};
  // Eight bytes a step; a step equal to the one before adds nothing (long
  // runs repeat).
  std::uint64_t last_word = 0;
  std::size_t i = 0;
  for (; i + 8 <= rest.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, rest.data() + i, 8);
    if (word == last_word && i != 0) continue;
    last_word = word;
    for (std::size_t k = 0; k < 8; ++k) seen[static_cast<unsigned char>(rest[i + k])] = true;
  }
  for (; i < rest.size(); ++i) seen[static_cast<unsigned char>(rest[i])] = true;
  for (std::size_t c = 128; c < 256; ++c)
    if (seen[c]) return false;
  seen[last] = true;
  chars.clear();
  for (char32_t c = 0; c < 128; ++c)
    if (seen[c]) chars.push_back(c);
  for (const char32_t c : chars) {
    const AsciiGlyphs::Entry& e = ascii.at(c, fonts, family, size);
    if (!(e.bitmap->advance + letter_spacing + tracking >= 0.0f)) return false;
  }
  for (const char32_t a : chars) {
    const AsciiGlyphs::Entry& ea = ascii.at(a, fonts, family, size);
    for (const char32_t b : chars) {
      const AsciiGlyphs::Entry& eb = ascii.at(b, fonts, family, size);
      if (ea.font != eb.font) continue;
      if (auto step = ascii.kerning(a, b, ea.glyph, eb.glyph, *eb.font, size); step && !(*step >= 0.0f)) return false;
    }
  }
  return true;
}

// Steps shared by the painter and the GPU quads: font choice, kerning and
// pen advance. `glyph` is called with the rasterised glyph and the pen
// position before the glyph. With `quarters`, a glyph of a font that shifts
// outlines is placed as desktop Linux text is: its pen is taken to the
// quarter pixel at or below pen + 1/8, the glyph is rasterised moved by that
// quarter and handed over with the whole-pixel pen. With `exit`, the walk
// ends (returning the pen reached) once no later glyph can paint into the
// frame: a run of megabytes on one line is mostly far right of it.
template <typename OnGlyph>
float walk_glyphs(Fonts fonts, std::string_view text, float size, float x, float letter_spacing, float tracking,
                  core_layout::FontFamily family, bool quarters, OnGlyph&& glyph,
                  std::optional<RightExit> exit = std::nullopt) {
  float pen = x;
  const Font* prev_font = nullptr;
  std::uint16_t prev_glyph = 0;
  // Read once per run, not once per character.
  const bool debug = core_base::env_value("TOLVAR_FONT_DEBUG").has_value();
  const bool tabled = !debug && text.size() >= AsciiGlyphs::MIN_RUN_BYTES;
  AsciiGlyphs ascii;
  char32_t prev_ch = 0;
  // The exit is tried when the pen passes `exit_at`, with the set of ASCII
  // characters left in the run worked out at the first try.
  bool exit_on = exit && tabled && exit->width >= 0.0f;
  float exit_at = exit_on ? exit->width : 0.0f;
  std::vector<char32_t> left_chars;
  bool left_known = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    char32_t ch = byte;
    if (byte < 0x80) {
      ++pos;
    } else {
      ch = core_base::decode_utf8_at(text, pos);
    }
    const Font* font;
    std::uint16_t g;
    std::shared_ptr<const GlyphBitmap> made;
    const GlyphBitmap* bm;
    if (tabled && ch < 128) {
      const AsciiGlyphs::Entry& e = ascii.at(ch, fonts, family, size);
      font = e.font;
      g = e.glyph;
      bm = e.bitmap.get();
    } else {
      font = &pick_font_traced(fonts, ch, family, size, debug);
      g = font->glyph_index(ch).value_or(0);
      made = font->glyph(g, size);
      bm = made.get();
    }
    if (prev_font == font) {
      if (tabled && ch < 128 && prev_ch < 128) {
        if (auto step = ascii.kerning(prev_ch, ch, prev_glyph, g, *font, size)) pen += *step;
      } else if (auto k = font->kerning(prev_glyph, g)) {
        pen += *k * size / font->units_per_em();
      }
    }
    if (quarters && font->places_at_quarters() && std::isfinite(pen)) {
      const float at = pen + 0.125f;
      const float whole = std::floor(at);
      const unsigned quarter = std::min(3u, unsigned((at - whole) * 4.0f));
      if (quarter == 0) {
        glyph(*bm, whole);
      } else if (tabled && ch < 128) {
        glyph(ascii.shifted(ch, quarter, size), whole);
      } else {
        const std::shared_ptr<const GlyphBitmap> moved = font->glyph_shifted(g, size, quarter);
        glyph(*moved, whole);
      }
    } else {
      glyph(*bm, pen);
    }
    pen += bm->advance + letter_spacing + tracking;
    prev_font = font;
    prev_glyph = g;
    prev_ch = ch;
    if (exit_on && pen >= exit_at) {
      if (!left_known) {
        left_known = true;
        exit_on = ascii_left_never_back(text.substr(pos), ch, fonts, family, size, letter_spacing, tracking, ascii,
                                        left_chars);
        if (!exit_on) continue;
      }
      bool all_right = true;
      for (const char32_t c : left_chars) {
        if (!right_of_frame(*ascii.at(c, fonts, family, size).bitmap, pen, exit->baseline, exit->shear,
                            exit->width)) {
          all_right = false;
          break;
        }
      }
      if (all_right) break;
      exit_at = pen + fmaxf_(exit->width, 64.0f);
    }
  }
  return pen;
}

// True when no glyph of a run with this baseline can reach a row of the
// frame, judged by the declared glyph bounds of every font in the list
// widened by an em and two pixels each way (a font without declared bounds
// keeps the run).
// The bounds of the font list at one size: every glyph lies between
// `bottom` and `top` of the baseline; none when a font declares no bounds.
std::optional<std::pair<float, float>> list_bounds(Fonts fonts, float size) {
  float top = size;
  float bottom = -size;
  for (const FontRef& f : fonts) {
    const auto b = f->vertical_bounds(size);
    if (!b || !std::isfinite(b->first) || !std::isfinite(b->second)) return std::nullopt;
    top = fmaxf_(top, b->first);
    bottom = fminf_(bottom, b->second);
  }
  return std::make_pair(top, bottom);
}

// The last list and size asked of list_bounds and its answer: the runs of a
// page share one list and a few sizes, and asking every font of it again for
// each run costs more than the painting of a short word. The fonts are held,
// so that a font at a remembered address is the same font.
struct ListBoundsMemo {
  std::vector<FontRef> fonts;
  std::uint32_t size_bits = 0;
  std::optional<std::pair<float, float>> bounds;
};
thread_local ListBoundsMemo LIST_BOUNDS;

std::optional<std::pair<float, float>> list_bounds_memo(Fonts fonts, float size) {
  ListBoundsMemo& m = LIST_BOUNDS;
  const auto bits = std::bit_cast<std::uint32_t>(size);
  const bool same = m.size_bits == bits && m.fonts.size() == fonts.size() &&
                    std::equal(fonts.begin(), fonts.end(), m.fonts.begin(),
                               [](const FontRef& a, const FontRef& b) { return a.get() == b.get(); });
  if (!same) {
    m.fonts.assign(fonts.begin(), fonts.end());
    m.size_bits = bits;
    m.bounds = list_bounds(fonts, size);
  }
  return m.bounds;
}

bool rows_miss_frame(Fonts fonts, float baseline, float size, std::uint32_t height) {
  const auto b = list_bounds_memo(fonts, size);
  if (!b) return false;
  const float top = b->first;
  const float bottom = b->second;
  // Rows run from floor(baseline - top) to floor(baseline - bottom); the two
  // rows of margin cover the rounding of the glyph boxes.
  return baseline - bottom + 2.0f <= -1.0f || baseline - top - 2.0f >= float(height);
}

}  // namespace

bool subpixel_from(const std::optional<std::string>& value) { return value && *value == "lerp"; }

std::optional<float> gain_from(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  std::string_view v = *value;
  // A decimal float: an optional sign (from_chars
  // takes no '+'), digits, fraction, exponent, or inf / nan.
  const bool plus = v.front() == '+';
  if (plus) v.remove_prefix(1);
  if (v.empty() || (plus && (v.front() == '-' || v.front() == '+'))) return std::nullopt;
  float out = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return out;
}

std::uint8_t apply_gain(std::uint8_t c, float gain) {
  if (c == 0 || gain == 1.0f) return c;
  return to_u8(clampf(std::round(gain * float(c)), 0.0f, 255.0f));
}

std::uint8_t text_luminance(Color color) {
  return std::uint8_t((unsigned(color.r) * 54 + unsigned(color.g) * 183 + unsigned(color.b) * 19) >> 8);
}

std::uint8_t text_coverage_correction(std::uint8_t c, std::uint8_t luminance) {
  constexpr double CONTRAST = 0.2;
  constexpr double GAMMA = 1.2;
  // Three bits of luminance, spread back over 0..255 by repeating the bits.
  const unsigned q = luminance >> 5;
  const double src = double((q << 5) | (q << 2) | (q >> 1)) / 255.0;
  const double dst = 1.0 - src;
  const double lin_src = std::pow(src, GAMMA);
  const double lin_dst = std::pow(dst, GAMMA);
  const double a = double(c) / 255.0;
  const double raised = a + (1.0 - a) * CONTRAST * lin_dst * a;
  const double mixed = std::pow(lin_src * raised + (1.0 - raised) * lin_dst, 1.0 / GAMMA);
  const double out = (mixed - dst) / (src - dst);
  return to_u8(clampf(float(std::round(255.0 * out)), 0.0f, 255.0f));
}

bool subpixel_lerp() {
  static const bool S = subpixel_from(core_base::env_value_once("TOLVAR_TEXT_SUBPIXEL"));
  return S;
}

// The gain and the luminance are fixed for the process and the colour, so
// the 256 possible results of each of the eight luminance steps are worked
// out once: a glyph pixel then costs a table read.
const std::array<std::uint8_t, 256>& glyph_coverage_table(Color color) {
  using Table = std::array<std::uint8_t, 256>;
  static const std::array<Table, 8> TABLES = [] {
    const std::optional<float> gain = gain_from(core_base::env_value_once("TOLVAR_TEXT_GAIN"));
    std::array<Table, 8> tables{};
    for (std::size_t step = 0; step < tables.size(); ++step)
      for (std::size_t i = 0; i < 256; ++i)
        tables[step][i] = gain ? apply_gain(std::uint8_t(i), *gain)
                               : text_coverage_correction(std::uint8_t(i), std::uint8_t(step << 5));
    return tables;
  }();
  return TABLES[text_luminance(color) >> 5];
}

std::uint8_t glyph_coverage(std::uint8_t c, Color color) { return glyph_coverage_table(color)[c]; }

bool text_is_gpu_simple(bool bold, bool italic, bool has_fill) {
  return !bold && !italic && !has_fill && !subpixel_lerp();
}

core_layout::FontFamily layout_family(FontFamily family) {
  switch (family.kind) {
    case FontFamily::Kind::Serif: return core_layout::FontFamily::serif();
    case FontFamily::Kind::Mono: return core_layout::FontFamily::mono();
    case FontFamily::Kind::Custom: return core_layout::FontFamily::custom(family.payload);
    default: return core_layout::FontFamily::sans();
  }
}

const Font& pick_font_at(Fonts fonts, char32_t ch, core_layout::FontFamily family, float size) {
  return pick_font_traced(fonts, ch, family, size, core_base::env_value("TOLVAR_FONT_DEBUG").has_value());
}

const Font& pick_font_traced(Fonts fonts, char32_t ch, core_layout::FontFamily family, float size, bool debug) {
  const std::size_t n = fonts.size();
  const std::size_t primary = core_layout::family_chain_slot(family, n);
  std::size_t chosen = primary;
  bool decided = false;
  if (family.kind == core_layout::FontFamily::Kind::Custom) {
    if (debug) {
      const std::string line = "pick " + char_debug(ch) + " fam=" + core_layout::debug_string(family) +
                               " primary=" + std::to_string(primary) + " n=" + std::to_string(n) +
                               " has=" + std::to_string(fonts[primary]->glyph_index(ch).value_or(0)) + "\n";
      std::fputs(line.c_str(), stderr);
    }
    if (auto s = core_layout::subset_slot_for(family.slot, std::uint32_t(ch));
        s && *s < n && fonts[*s]->glyph_index(ch)) {
      chosen = *s;
      decided = true;
    }
  }
  if (!decided && !fonts[primary]->glyph_index(ch)) {
    for (std::size_t i = 0; i < n; ++i) {
      if (fonts[i]->glyph_index(ch)) {
        chosen = i;
        break;
      }
    }
  }
  const std::size_t v = core_layout::opsz_slot(std::uint16_t(chosen), size);
  return *fonts[std::min(n - 1, v)];
}

void paint_text(Framebuffer& frame, const Text& item, Fonts fonts) {
  const std::size_t n = fonts.size();
  if (n == 0) return;
  Target target = Target::of(frame);
  const core_layout::FontFamily family = layout_family(item.family);
  const float s = item.size;
  const std::size_t chain = core_layout::family_chain_slot(family, n);
  const std::uint16_t chain_opsz = core_layout::opsz_slot(std::uint16_t(chain), s);
  // Glyphs sit on a whole-pixel baseline, the nearest to the exact one.
  const float baseline = std::round(ascent_px(*fonts[std::min<std::size_t>(n - 1, chain_opsz)], s) + item.rect.y);
  const float tracking = core_layout::trak_px(chain_opsz, s);
  const float shear = item.italic ? 0.21f : 0.0f;
  const bool lerp = subpixel_lerp();
  const bool decorated = item.underline || item.overline || item.strike;
  if (!decorated && rows_miss_frame(fonts, baseline, s, target.height)) return;

  std::vector<std::uint8_t> row_cov;
  const std::array<std::uint8_t, 256>& gained = glyph_coverage_table(item.color);
  const bool plain = !lerp && !(item.fill && !item.fill->stops().empty());
  // Only the decoration lines need the pen at the run's end.
  std::optional<RightExit> exit;
  if (!decorated) exit = RightExit{float(target.width), baseline, shear};
  const float end_pen = walk_glyphs(fonts, item.text, s, item.rect.x, item.letter_spacing, tracking, family, !lerp,
                                    [&](const GlyphBitmap& bm, float pen) {
    if (bm.height == 0 || !target.pixels) return;
    if (bm.coverage.size() < std::size_t(bm.width) * bm.height) return;
    const GlyphPlace place = place_glyph(bm, pen, baseline, shear);
    const float x0 = place.x0;
    const float top = place.top;
    // A glyph wholly left or right of the frame paints nothing: its columns
    // run from the sheared start of its top and bottom rows, widened by two
    // pixels for rounding, the lerp column and the bold copy.
    const float lean_hi = fmaxf_(0.0f, (baseline - top) * shear);
    if (x0 + lean_hi + float(bm.width) + 2.0f < 0.0f || x0 + place.lean_lo - 2.0f >= float(target.width)) return;
    for (std::uint32_t r = 0; r < bm.height; ++r) {
      const float yr = top + float(r);
      const float X0 = (baseline - yr) * shear + x0;
      // Rounded down, not toward zero: a row starting above the frame's top
      // (as glyphs crossing a band's top edge do) is outside it, exactly as
      // that row lies on the row above in a frame of the whole page.
      const std::int64_t row = to_i32(std::floor(yr));
      if (row < 0 || row >= std::int64_t(target.height)) continue;
      const std::uint8_t* cov = bm.coverage.data() + std::size_t(r) * bm.width;
      if (plain) {
        // One colour, whole-pixel placement: the coverage row is read as it
        // is, and a row wholly inside the frame skips the bounds tests.
        const std::int64_t start = round_i32(X0);
        const std::int64_t span = std::int64_t(bm.width) + (item.bold ? 1 : 0);
        if (start >= 0 && start + span <= std::int64_t(target.width)) {
          const auto y = std::uint32_t(row);
          for (std::uint32_t k = 0; k < bm.width; ++k) {
            const std::uint8_t c = gained[cov[k]];
            if (c == 0) continue;
            const auto x = std::uint32_t(start) + k;
            target.blend(x, y, item.color, c);
            if (item.bold) target.blend(x + 1, y, item.color, c);
          }
        } else {
          for (std::uint32_t k = 0; k < bm.width; ++k) {
            const std::uint8_t c = gained[cov[k]];
            if (c == 0) continue;
            const std::int64_t X = start + std::int64_t(k);
            target.blend_checked(X, row, item.color, c);
            if (item.bold) target.blend_checked(X + 1, row, item.color, c);
          }
        }
        continue;
      }
      std::int64_t start;
      row_cov.assign(std::size_t(bm.width) + 1, 0);
      if (lerp) {
        const float fl = std::floor(X0);
        start = to_i32(fl);
        const float f = X0 - fl;
        for (std::uint32_t k = 0; k <= bm.width; ++k) {
          const float left = k > 0 ? float(cov[k - 1]) : 0.0f;
          const float here = k < bm.width ? float(cov[k]) : 0.0f;
          row_cov[k] = to_u8(clampf(std::round(left * f + here * (1.0f - f)), 0.0f, 255.0f));
        }
      } else {
        start = round_i32(X0);
        for (std::uint32_t k = 0; k < bm.width; ++k) row_cov[k] = cov[k];
      }
      for (std::size_t k = 0; k < row_cov.size(); ++k) {
        const std::uint8_t c = gained[row_cov[k]];
        if (c == 0) continue;
        const std::int64_t X = start + std::int64_t(k);
        Color color = item.color;
        if (item.fill && !item.fill->stops().empty())
          color = fill_color_at(*item.fill, float(X) + 0.5f, float(row) + 0.5f);
        target.blend_checked(X, row, color, c);
        if (item.bold) target.blend_checked(X + 1, row, color, c);
      }
    }
  }, exit);

  if (!item.underline && !item.overline && !item.strike) return;
  const float a = ascent_px(*fonts[std::min(n - 1, chain)], s);
  const float t = item.deco_thickness ? fmaxf_(*item.deco_thickness, 0.5f) : 1.0f;
  const float x = item.rect.x;
  const float end = fmaxf_(x + item.rect.width, end_pen);
  const Color color = item.deco_color.value_or(item.color);
  const float y = item.rect.y;
  if (item.underline) draw_deco_line(frame, color, item.deco_style, x, end, y + a + 2.0f + item.deco_offset, s, t);
  if (item.overline) draw_deco_line(frame, color, item.deco_style, x, end, y + a - 0.98f * s, s, t);
  if (item.strike) draw_deco_line(frame, color, item.deco_style, x, end, y + 0.62f * a, s, t);
}

std::vector<GlyphQuad> simple_text_quads(Fonts fonts, std::string_view text, Color color, float x, float y,
                                         float size, float letter_spacing, core_layout::FontFamily family) {
  std::vector<GlyphQuad> out;
  const std::size_t n = fonts.size();
  if (n == 0) return out;
  const std::size_t chain = core_layout::family_chain_slot(family, n);
  const std::uint16_t chain_opsz = core_layout::opsz_slot(std::uint16_t(chain), size);
  const float baseline = std::round(ascent_px(*fonts[std::min<std::size_t>(n - 1, chain_opsz)], size) + y);
  const float tracking = core_layout::trak_px(chain_opsz, size);
  walk_glyphs(fonts, text, size, x, letter_spacing, tracking, family, true, [&](const GlyphBitmap& bm, float pen) {
    if (bm.width == 0 || bm.height == 0) return;
    if (bm.coverage.size() < std::size_t(bm.width) * bm.height) return;
    const float top = baseline - float(bm.ymin + std::int32_t(bm.height));
    if (top < 0.0f || !(top == top)) return;
    GlyphQuad q;
    q.coverage.resize(std::size_t(bm.width) * bm.height);
    for (std::size_t i = 0; i < q.coverage.size(); ++i) q.coverage[i] = glyph_coverage(bm.coverage[i], color);
    q.x = round_i32(float(bm.xmin) + pen);
    q.y = to_i32(top);
    q.width = bm.width;
    q.height = bm.height;
    q.color = color;
    out.push_back(std::move(q));
  });
  return out;
}

}  // namespace core_paint::raster
