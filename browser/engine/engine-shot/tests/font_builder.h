/*
 * Turns a FontDesc into the bytes of a TrueType font. build() appends each encoded glyph to glyf
 * while noting its offset in loca, derives the other tables from the same description and passes
 * them all to build_sfnt. The put helpers append big-endian values, so the order of the calls is
 * the table layout. Variation data is made separately: build_gvar() returns bytes that a caller
 * can place in FontDesc::extra, with glyphs in the same order as the font's. Counts and indices
 * are written as given, so the caller keeps them consistent.
 */
#pragma once
// Builds small TrueType fonts in memory for tests: simple and raw glyphs, a
// format-12 character map, kerning pairs, line metrics, OS/2 weight and
// style, variation axes, and any extra table (gvar, trak, ...) as raw bytes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine_shot/varfont.h"

namespace font_builder {

using Bytes = std::vector<std::uint8_t>;

inline void put8(Bytes& b, std::uint8_t v) { b.push_back(v); }
// High byte first, as the font format requires. Only the low 16 bits are kept, so signed values
// are cast to 16 bits by the caller.
inline void put16(Bytes& b, std::uint32_t v) {
  b.push_back(std::uint8_t(v >> 8));
  b.push_back(std::uint8_t(v));
}
inline void put32(Bytes& b, std::uint32_t v) {
  put16(b, v >> 16);
  put16(b, v & 0xFFFF);
}
// Signed 2.14 fixed point: 1.0 becomes 0x4000 and -1.0 becomes 0xC000. Values must lie from -2 to
// just below 2, and the cast drops any remainder toward zero.
inline void putf2(Bytes& b, float v) { put16(b, std::uint16_t(std::int16_t(v * 16384.0f))); }
// Reads exactly four characters, so t must have at least that many; shorter tags need padding with
// spaces.
inline engine_shot::varfont::Tag tag(const char* t) {
  return {std::uint8_t(t[0]), std::uint8_t(t[1]), std::uint8_t(t[2]), std::uint8_t(t[3])};
}

// A point in font units. When on is false it is a control point of a quadratic curve and not a
// point on the outline.
struct Pt {
  int x;
  int y;
  bool on = true;
};

// When raw is set it wins over contours. With neither, the glyph takes no bytes in glyf but still
// has an advance, like a space.
struct Glyph {
  std::vector<std::vector<Pt>> contours;  // a simple glyph
  std::optional<Bytes> raw;               // or these glyf bytes as they are
  std::uint16_t advance = 500;
};

// A square contour from (x0, y0) to (x1, y1).
inline Glyph box(int x0, int y0, int x1, int y1, std::uint16_t advance) {
  Glyph g;
  // Left edge up, across the top and down the right edge: clockwise when x0 < x1 and y0 < y1, the
  // TrueType direction for a filled outline.
  g.contours = {{{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}};
  g.advance = advance;
  return g;
}

// The tag must be exactly four characters, because build() writes all of them into a record of
// fixed size. Values are in user units, such as 400 for a weight.
struct Axis {
  std::string tag;
  float min = 0, def = 0, max = 0;
};

// Input of build(). The defaults give an upright font of weight 400; glyph numbers in cmap and
// kern are positions in glyphs.
struct FontDesc {
  std::uint16_t upem = 1000;
  std::vector<Glyph> glyphs;  // glyph 0 is .notdef
  // Character and glyph number, in free order because build() sorts a copy. Each character should
  // appear once, since every entry becomes its own group.
  std::vector<std::pair<char32_t, std::uint16_t>> cmap;
  // Left glyph, right glyph and the adjustment in font units; a negative value pulls the pair
  // together.
  std::vector<std::tuple<std::uint16_t, std::uint16_t, std::int16_t>> kern;
  std::array<std::int16_t, 3> hhea{800, -200, 0};  // ascender, descender, line gap
  std::array<std::int16_t, 3> typo{800, -200, 0};
  // Ascent and descent as unsigned distances, so the descent is 200 here where the other two sets
  // use -200.
  std::array<std::uint16_t, 2> win{800, 200};
  bool use_typo = false;
  std::uint16_t weight = 400;
  bool italic = false;
  std::string family = "Tolvar Test";
  std::vector<Axis> axes;
  // Stores glyph offsets halved in 16 bits, which limits glyf to 131,070 bytes.
  bool short_loca = false;
  // Added beside the generated tables, not in place of them.
  std::vector<std::pair<std::string, Bytes>> extra;  // raw tables
};

inline Bytes encode_glyph(const Glyph& g) {
  if (g.raw) return *g.raw;
  if (g.contours.empty()) return {};
  engine_shot::varfont::Outline o;
  for (const auto& c : g.contours) {
    for (const auto& p : c) o.points.push_back({p.x, p.y, p.on});
    // The index of the contour's last point over the whole glyph: two squares give 3 and 7. A
    // contour needs at least one point for this to hold.
    o.end_points.push_back(std::uint16_t(o.points.size() - 1));
  }
  return engine_shot::varfont::encode_simple(o);
}

// Tables that depend on one another are filled from the same values, so the glyph count, the loca
// format and the italic flags agree across them.
inline Bytes build(const FontDesc& s) {
  std::vector<std::pair<engine_shot::varfont::Tag, Bytes>> t;
  const std::size_t n = s.glyphs.size();
  Bytes glyf, loca;
  std::size_t max_points = 0, max_contours = 0;
  for (const auto& g : s.glyphs) {
    // The offset is noted before the glyph is appended, so it marks the glyph's start. An empty
    // glyph gets the same offset as its successor, which is how the format says it has no outline.
    if (s.short_loca)
      put16(loca, std::uint32_t(glyf.size() / 2));
    else
      put32(loca, std::uint32_t(glyf.size()));
    Bytes e = encode_glyph(g);
    // The padding that follows also keeps short offsets exact: a 34-byte glyph grows to 36, so the
    // next entry is 18.
    glyf.insert(glyf.end(), e.begin(), e.end());
    while (glyf.size() % 4) glyf.push_back(0);
    // Only contours are counted; a raw glyph without them adds nothing to the maxima.
    std::size_t pts = 0;
    for (const auto& c : g.contours) pts += c.size();
    max_points = std::max(max_points, pts);
    max_contours = std::max(max_contours, g.contours.size());
  }
  // loca has one entry more than there are glyphs, so the last glyph's length can be found too.
  if (s.short_loca)
    put16(loca, std::uint32_t(glyf.size() / 2));
  else
    put32(loca, std::uint32_t(glyf.size()));

  Bytes head;
  put32(head, 0x00010000);
  put32(head, 0x00010000);
  put32(head, 0);
  // The magic number the format requires in every head table.
  put32(head, 0x5F0F3CF5);
  put16(head, 0x000B);
  put16(head, s.upem);
  for (int i = 0; i < 4; ++i) put32(head, 0);
  // The font bounding box is fixed at (0, -200) to (1000, 1000) and is not derived from the
  // glyphs.
  put16(head, 0);
  put16(head, std::uint16_t(std::int16_t(-200)));
  put16(head, 1000);
  put16(head, 1000);
  // Bit 1 marks italic and has to agree with the style bits written to OS/2.
  put16(head, s.italic ? 2 : 0);
  put16(head, 8);
  put16(head, 2);
  // Tells readers the width of loca entries, so it must follow the same flag as the loop above.
  put16(head, s.short_loca ? 0 : 1);
  put16(head, 0);

  Bytes hhea;
  put32(hhea, 0x00010000);
  put16(hhea, std::uint16_t(s.hhea[0]));
  put16(hhea, std::uint16_t(s.hhea[1]));
  put16(hhea, std::uint16_t(s.hhea[2]));
  put16(hhea, 1000);
  put16(hhea, 0);
  put16(hhea, 0);
  put16(hhea, 1000);
  put16(hhea, 1);
  put16(hhea, 0);
  put16(hhea, 0);
  for (int i = 0; i < 4; ++i) put16(hhea, 0);
  put16(hhea, 0);
  // One full metric per glyph, which is why hmtx below has an advance and a bearing for each of
  // them.
  put16(hhea, std::uint16_t(n));

  Bytes maxp;
  put32(maxp, 0x00010000);
  put16(maxp, std::uint16_t(n));
  // The floors of 64 points and 8 contours leave room for raw glyphs, whose outlines are not
  // counted.
  put16(maxp, std::uint16_t(std::max<std::size_t>(max_points, 64)));
  put16(maxp, std::uint16_t(std::max<std::size_t>(max_contours, 8)));
  put16(maxp, 64);
  put16(maxp, 8);
  put16(maxp, 2);
  for (int i = 0; i < 6; ++i) put16(maxp, 0);
  put16(maxp, 4);
  put16(maxp, 2);

  Bytes hmtx;
  for (const auto& g : s.glyphs) {
    put16(hmtx, g.advance);
    // The left side bearing is the smallest x. The first flag lets a positive minimum through: a
    // box starting at 100 gives 100, where a plain minimum with 0 would give 0.
    int xmin = 0;
    bool first = true;
    for (const auto& c : g.contours)
      for (const auto& p : c) {
        xmin = first ? p.x : std::min(xmin, p.x);
        first = false;
      }
    put16(hmtx, std::uint16_t(std::int16_t(xmin)));
  }

  Bytes cmap;
  put16(cmap, 0);
  put16(cmap, 1);
  // Platform 3 with encoding 10 is Windows with full Unicode, which format 12 can cover beyond 16
  // bits.
  put16(cmap, 3);
  put16(cmap, 10);
  put32(cmap, 12);
  auto sorted = s.cmap;
  // Format 12 requires its groups in ascending character order.
  std::sort(sorted.begin(), sorted.end());
  put16(cmap, 12);
  put16(cmap, 0);
  // A 16-byte header and 12 bytes per group: three mappings give 52.
  put32(cmap, std::uint32_t(16 + 12 * sorted.size()));
  put32(cmap, 0);
  put32(cmap, std::uint32_t(sorted.size()));
  for (const auto& [c, g] : sorted) {
    // Start and end are the same character, so each group maps one character straight to its
    // glyph.
    put32(cmap, std::uint32_t(c));
    put32(cmap, std::uint32_t(c));
    put32(cmap, g);
  }

  Bytes name;
  {
    Bytes str;
    // Each char is widened to one UTF-16 unit, so the family name should be plain ASCII.
    for (char c : s.family) put16(str, std::uint8_t(c));
    put16(name, 0);
    put16(name, 2);
    // Strings begin after the 6-byte header and two 12-byte records.
    put16(name, 6 + 24);
    for (std::uint16_t id : {1, 2}) {
      put16(name, 3);
      put16(name, 1);
      put16(name, 0x409);
      put16(name, id);
      // Record 1 is the family and record 2 the style, Regular, 7 characters or 14 bytes. With the
      // default family of 11 characters, the style starts at offset 22.
      put16(name, std::uint16_t(id == 1 ? str.size() : 14));
      put16(name, std::uint16_t(id == 1 ? 0 : str.size()));
    }
    name.insert(name.end(), str.begin(), str.end());
    for (char c : std::string("Regular")) put16(name, std::uint8_t(c));
  }

  Bytes post;
  // Version 3 of post carries no glyph names.
  put32(post, 0x00030000);
  for (int i = 0; i < 7; ++i) put32(post, 0);

  Bytes os2;
  put16(os2, 4);
  put16(os2, 500);
  put16(os2, s.weight);
  put16(os2, 5);
  put16(os2, 0);
  for (int i = 0; i < 10; ++i) put16(os2, 0);
  put16(os2, 0);
  for (int i = 0; i < 10; ++i) put8(os2, 0);
  for (int i = 0; i < 4; ++i) put32(os2, 0);
  for (char c : std::string("TOLV")) put8(os2, std::uint8_t(c));
  // Bit 0 is italic, bit 6 regular and bit 7 asks for the typo metrics. Regular and italic exclude
  // each other: upright with typo metrics gives 0xC0, italic gives 0x81.
  put16(os2, std::uint16_t((s.italic ? 1 : 0) | (s.use_typo ? 0x80 : 0) | (s.italic ? 0 : 0x40)));
  put16(os2, 0x20);
  put16(os2, 0x7E);
  put16(os2, std::uint16_t(s.typo[0]));
  put16(os2, std::uint16_t(s.typo[1]));
  put16(os2, std::uint16_t(s.typo[2]));
  put16(os2, s.win[0]);
  put16(os2, s.win[1]);
  put32(os2, 1);
  put32(os2, 0);
  for (int i = 0; i < 5; ++i) put16(os2, 0);

  t.emplace_back(tag("head"), head);
  t.emplace_back(tag("hhea"), hhea);
  t.emplace_back(tag("maxp"), maxp);
  t.emplace_back(tag("hmtx"), hmtx);
  t.emplace_back(tag("cmap"), cmap);
  t.emplace_back(tag("loca"), loca);
  t.emplace_back(tag("glyf"), glyf);
  t.emplace_back(tag("name"), name);
  t.emplace_back(tag("post"), post);
  t.emplace_back(tag("OS/2"), os2);

  if (!s.kern.empty()) {
    auto pairs = s.kern;
    // Readers may search pairs by bisection, so they must be in order of left glyph, then right.
    std::sort(pairs.begin(), pairs.end());
    Bytes kern;
    put16(kern, 0);
    put16(kern, 1);
    put16(kern, 0);
    put16(kern, std::uint16_t(14 + 6 * pairs.size()));
    put16(kern, 1);
    put16(kern, std::uint16_t(pairs.size()));
    // Search hints from the largest power of two not above the pair count: 5 pairs give sr 4 and
    // es 2, so a range of 24 and a remaining shift of 6.
    std::uint16_t sr = 1, es = 0;
    while (sr * 2 <= pairs.size()) sr *= 2, ++es;
    put16(kern, std::uint16_t(sr * 6));
    put16(kern, es);
    put16(kern, std::uint16_t(pairs.size() * 6 - sr * 6));
    for (const auto& [l, r, v] : pairs) {
      put16(kern, l);
      put16(kern, r);
      put16(kern, std::uint16_t(v));
    }
    t.emplace_back(tag("kern"), kern);
  }

  if (!s.axes.empty()) {
    Bytes fvar;
    put16(fvar, 1);
    put16(fvar, 0);
    put16(fvar, 16);
    put16(fvar, 2);
    put16(fvar, std::uint16_t(s.axes.size()));
    put16(fvar, 20);
    put16(fvar, 0);
    // Instance size is stated although the instance count before it is zero.
    put16(fvar, std::uint16_t(4 + 4 * s.axes.size()));
    for (const auto& a : s.axes) {
      for (char c : a.tag) put8(fvar, std::uint8_t(c));
      // Signed 16.16 fixed point: 400 becomes 0x01900000.
      put32(fvar, std::uint32_t(std::int32_t(a.min * 65536.0f)));
      put32(fvar, std::uint32_t(std::int32_t(a.def * 65536.0f)));
      put32(fvar, std::uint32_t(std::int32_t(a.max * 65536.0f)));
      put16(fvar, 0);
      put16(fvar, 256);
    }
    t.emplace_back(tag("fvar"), fvar);
  }
  for (const auto& [name_, data] : s.extra) t.emplace_back(tag(name_.c_str()), data);
  return engine_shot::varfont::build_sfnt(std::move(t));
}

// ---- gvar ----
struct Tuple {
  std::vector<float> peak;  // embedded peak (empty: use shared tuple `shared`)
  int shared = -1;
  std::optional<std::pair<std::vector<float>, std::vector<float>>> region;
  std::optional<std::vector<std::uint16_t>> points;  // private points; none: shared or all
  // One delta per listed point. When all points are meant, that includes the four phantom points
  // after the outline.
  std::vector<std::int16_t> dx, dy;
};

struct GlyphVar {
  std::vector<Tuple> tuples;
  std::optional<std::vector<std::uint16_t>> shared_points;
};

// An empty list gives a single zero byte, which gvar reads as all points. {3, 7} gives 02 81 00 03
// 00 04.
inline Bytes packed_point_numbers(const std::vector<std::uint16_t>& pts) {
  Bytes b;
  if (pts.size() < 128) {
    put8(b, std::uint8_t(pts.size()));
  } else {
    // From 128 points on, the count takes two bytes with the top bit set: 200 becomes 0x80C8.
    put16(b, std::uint16_t(0x8000 | pts.size()));
  }
  std::uint16_t prev = 0;
  for (std::size_t i = 0; i < pts.size();) {
    const std::size_t run = std::min<std::size_t>(128, pts.size() - i);
    put8(b, std::uint8_t(0x80 | (run - 1)));
    for (std::size_t k = 0; k < run; ++k, ++i) {
      // Differences carry on across runs, so the numbers must be in ascending order.
      put16(b, std::uint16_t(pts[i] - prev));
      prev = pts[i];
    }
  }
  return b;
}

inline Bytes packed_words(const std::vector<std::int16_t>& d) {
  Bytes b;
  for (std::size_t i = 0; i < d.size();) {
    const std::size_t run = std::min<std::size_t>(64, d.size() - i);
    // The flag marks 16-bit deltas and the low six bits hold the length less one: 100 deltas
    // become runs of 64 and 36, with control bytes 0x7F and 0x63.
    put8(b, std::uint8_t(0x40 | (run - 1)));
    for (std::size_t k = 0; k < run; ++k, ++i) put16(b, std::uint16_t(d[i]));
  }
  return b;
}

inline Bytes build_gvar(std::uint16_t axis_count, const std::vector<std::vector<float>>& shared_tuples,
                        const std::vector<GlyphVar>& glyphs) {
  // Glyph data is collected first because the offsets written ahead of it depend on every size.
  std::vector<Bytes> datas;
  for (const auto& g : glyphs) {
    if (g.tuples.empty()) {
      datas.emplace_back();
      continue;
    }
    Bytes headers, serialized;
    // Shared point numbers come before the data of all tuples and are not counted in any tuple's
    // size.
    if (g.shared_points) serialized = packed_point_numbers(*g.shared_points);
    for (const auto& tp : g.tuples) {
      Bytes data;
      if (tp.points) {
        Bytes p = packed_point_numbers(*tp.points);
        data.insert(data.end(), p.begin(), p.end());
      }
      Bytes x = packed_words(tp.dx), y = packed_words(tp.dy);
      data.insert(data.end(), x.begin(), x.end());
      data.insert(data.end(), y.begin(), y.end());
      // The low bits hold the shared tuple index; 0x8000 marks an embedded peak, 0x4000 a region
      // and 0x2000 private points.
      std::uint16_t index = 0;
      if (tp.shared >= 0)
        index = std::uint16_t(tp.shared);
      else
        index = 0x8000;
      if (tp.region) index |= 0x4000;
      if (tp.points) index |= 0x2000;
      put16(headers, std::uint16_t(data.size()));
      put16(headers, index);
      if (tp.shared < 0)
        for (float v : tp.peak) putf2(headers, v);
      if (tp.region) {
        for (float v : tp.region->first) putf2(headers, v);
        for (float v : tp.region->second) putf2(headers, v);
      }
      serialized.insert(serialized.end(), data.begin(), data.end());
    }
    Bytes d;
    put16(d, std::uint16_t((g.shared_points ? 0x8000 : 0) | g.tuples.size()));
    // Distance from the glyph's start to its serialized data: one embedded peak on one axis makes
    // a 6-byte header, so 10.
    put16(d, std::uint16_t(4 + headers.size()));
    d.insert(d.end(), headers.begin(), headers.end());
    d.insert(d.end(), serialized.begin(), serialized.end());
    while (d.size() % 2) d.push_back(0);
    datas.push_back(std::move(d));
  }
  Bytes shared;
  for (const auto& tp : shared_tuples)
    for (float v : tp) putf2(shared, v);
  const std::size_t offsets_size = 4 * (glyphs.size() + 1);
  // Two glyphs need three offsets, 12 bytes, so shared tuples start at 32.
  const std::uint32_t shared_at = std::uint32_t(20 + offsets_size);
  const std::uint32_t data_at = std::uint32_t(shared_at + shared.size());
  Bytes out;
  put16(out, 1);
  put16(out, 0);
  put16(out, axis_count);
  put16(out, std::uint16_t(shared_tuples.size()));
  put32(out, shared_at);
  put16(out, std::uint16_t(glyphs.size()));
  put16(out, 1);  // long offsets
  put32(out, data_at);
  // Offsets count from data_at, with a closing entry that ends the last glyph.
  std::uint32_t off = 0;
  for (const auto& d : datas) {
    put32(out, off);
    off += std::uint32_t(d.size());
  }
  put32(out, off);
  out.insert(out.end(), shared.begin(), shared.end());
  for (const auto& d : datas) out.insert(out.end(), d.begin(), d.end());
  return out;
}

}  // namespace font_builder
