// Static instances of variable fonts, sfnt assembly and tracking curves.
#include "engine_shot/varfont.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>

#include <openssl/evp.h>

#include "engine_shot/gvar.h"
#include "varfont_parser.h"

namespace engine_shot::varfont {
namespace {

using Bytes = std::span<const std::uint8_t>;

// The bound is tested by subtraction after checking pos, so a huge pos cannot wrap round and pass.
// A read that does not fit gives nothing instead of a partial value.
std::optional<std::uint16_t> be16(Bytes d, std::size_t pos) {
  if (pos > d.size() || d.size() - pos < 2) return std::nullopt;
  return std::uint16_t((d[pos] << 8) | d[pos + 1]);
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(std::uint8_t(v >> 8));
  out.push_back(std::uint8_t(v));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v >> 24));
  out.push_back(std::uint8_t(v >> 16));
  out.push_back(std::uint8_t(v >> 8));
  out.push_back(std::uint8_t(v));
}

void pad4(std::vector<std::uint8_t>& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

bool tag_is(const Tag& t, const char (&name)[5]) {
  return t[0] == std::uint8_t(name[0]) && t[1] == std::uint8_t(name[1]) && t[2] == std::uint8_t(name[2]) &&
         t[3] == std::uint8_t(name[3]);
}

// The pointer refers to an element of dir, so dir must outlive it and stay unmodified. With
// duplicate tags the first entry wins.
const TableEntry* find_table(const std::vector<TableEntry>& dir, const char (&name)[5]) {
  for (const TableEntry& e : dir)
    if (tag_is(e.tag, name)) return &e;
  return nullptr;
}

// Rounds half away from zero and converts to i32, saturating; NaN gives 0.
std::int32_t round_sat(float v) {
  // NaN is the only value that differs from itself. It has to be caught here because casting it to
  // an integer is undefined.
  if (v != v) return 0;
  const float r = std::round(v);
  // A float cannot hold 2147483647, so the test is against 2^31 exactly. Anything at or above it
  // would overflow the cast.
  if (r >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return std::int32_t(r);
}

std::int32_t clamp16(std::int32_t v) { return std::clamp<std::int32_t>(v, -32768, 32767); }

// The tables an instance never carries: the variation machinery, the layout
// tables whose glyph positions no longer match, and the three it rebuilds.
bool dropped(const Tag& t) {
  static const char* const names[] = {"avar", "fvar", "gvar", "HVAR", "MVAR", "VVAR", "STAT", "GDEF",
                                      "GSUB", "GPOS", "MERG", "meta", "trak", "glyf", "loca", "hmtx"};
  for (const char* n : names)
    if (t[0] == std::uint8_t(n[0]) && t[1] == std::uint8_t(n[1]) && t[2] == std::uint8_t(n[2]) &&
        t[3] == std::uint8_t(n[3]))
      return true;
  return false;
}

using Digest = std::array<std::uint8_t, 32>;

Digest digest_of(Bytes data) {
  Digest d{};
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), d.data(), &len, EVP_sha256(), nullptr) != 1) d.fill(0);
  return d;
}

// Orders by key text, then by font digest, so two different fonts passed under the same key get
// separate entries.
struct CacheKey {
  std::string key;
  Digest digest;
  bool operator<(const CacheKey& o) const {
    if (key != o.key) return key < o.key;
    return digest < o.digest;
  }
};

// An empty optional in the map records that building the instance failed, so the failure is
// remembered like a result. The lock guards the map.
struct InstanceCache {
  std::mutex lock;
  std::map<CacheKey, std::optional<std::vector<std::uint8_t>>> map;
};

InstanceCache& cache() {
  static InstanceCache c;
  return c;
}

// A FreeType face for variation work. FreeType only treats a TrueType font as
// variable when it has a "gvar" table, so a font with "fvar" but no "gvar" is
// opened from a private copy with an empty one added: its axes, coordinate
// normalization and HVAR advances then work as for any variable font.
struct VarFace {
  // Must be declared before face: members are destroyed in reverse order, so the face closes while
  // its bytes still exist. Moving the struct keeps the vector's heap buffer, so the face stays
  // valid.
  std::vector<std::uint8_t> patched;  // the copy the face reads, when one was made
  fontparse::FtFace face;
};

// When FreeType already reports axes, the face is opened over the caller's bytes with no copy made
// here, so keep font alive while the result is in use.
std::optional<VarFace> open_var_face(Bytes font) {
  auto face = fontparse::FtFace::open(font, 0);
  if (!face) return std::nullopt;
  if (fontparse::variation_axes(face->get())) return VarFace{{}, std::move(*face)};
  auto dir = tables(font);
  if (!dir) return std::nullopt;
  const TableEntry* fvar = find_table(*dir, "fvar");
  const TableEntry* maxp = find_table(*dir, "maxp");
  // The patch only helps a glyf font that has fvar and lacks gvar. If gvar is present and FreeType
  // still found no axes, adding a table would change nothing.
  if (!fvar || !maxp || !find_table(*dir, "glyf") || find_table(*dir, "gvar")) return std::nullopt;
  // The axis count from fvar and the glyph count from maxp are repeated in the new gvar header,
  // which has to agree with both tables.
  auto axes = be16(font.subspan(fvar->offset, fvar->length), 8);
  auto glyphs = be16(font.subspan(maxp->offset, maxp->length), 4);
  if (!axes || !glyphs) return std::nullopt;
  std::vector<std::uint8_t> gvar;
  // The header takes 20 bytes, followed by one 2-byte offset per glyph plus a closing one. For 3
  // glyphs the data would start at 20 + 2 * 4 = 28.
  const std::uint32_t data_at = 20 + 2 * (std::uint32_t(*glyphs) + 1);
  put16(gvar, 1);
  put16(gvar, 0);
  put16(gvar, *axes);
  put16(gvar, 0);
  put32(gvar, data_at);
  put16(gvar, *glyphs);
  put16(gvar, 0);
  put32(gvar, data_at);
  // Fills the offset array with zeros, so every glyph has an empty variation record and no outline
  // moves.
  gvar.resize(data_at, 0);
  std::vector<std::pair<Tag, std::vector<std::uint8_t>>> list;
  for (const TableEntry& e : *dir)
    list.emplace_back(e.tag, std::vector<std::uint8_t>(font.begin() + std::ptrdiff_t(e.offset),
                                                       font.begin() + std::ptrdiff_t(e.offset + e.length)));
  list.emplace_back(Tag{'g', 'v', 'a', 'r'}, std::move(gvar));
  VarFace out;
  out.patched = build_sfnt(std::move(list));
  auto patched_face = fontparse::FtFace::open(out.patched, 0);
  // The axes are checked again because the whole point of the copy is to make FreeType report
  // them.
  if (!patched_face || !fontparse::variation_axes(patched_face->get())) return std::nullopt;
  out.face = std::move(*patched_face);
  return out;
}

}  // namespace

// Needs exactly four bytes; a shorter name is rejected, not padded with spaces.
std::optional<Tag> make_tag(std::string_view text) {
  if (text.size() != 4) return std::nullopt;
  return Tag{std::uint8_t(text[0]), std::uint8_t(text[1]), std::uint8_t(text[2]), std::uint8_t(text[3])};
}

// Reads the table directory and checks every entry against the file size. Callers rely on this
// when they take subspans and iterators from offset and length without testing again. One bad
// entry rejects the whole font.
std::optional<std::vector<TableEntry>> tables(Bytes font) {
  if (font.size() < 12) return std::nullopt;
  const std::size_t n = *be16(font, 4);
  std::vector<TableEntry> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = 12 + 16 * i;
    if (at + 16 > font.size()) return std::nullopt;
    TableEntry e;
    e.tag = Tag{font[at], font[at + 1], font[at + 2], font[at + 3]};
    e.offset = *gvar::be32(font, at + 8);
    e.length = *gvar::be32(font, at + 12);
    // The offset is tested first so that the subtraction cannot go below zero, and subtracting
    // avoids a sum of offset and length that could wrap.
    if (e.offset > font.size() || e.length > font.size() - e.offset) return std::nullopt;
    out.push_back(e);
  }
  return out;
}

// Assembles a font file from loose tables. Callers may pass them in any order, since the directory
// is sorted by tag here, as the format requires.
std::vector<std::uint8_t> build_sfnt(std::vector<std::pair<Tag, std::vector<std::uint8_t>>> list) {
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const std::size_t n = list.size();
  std::uint32_t e = 0;
  while (e < 15 && (std::size_t(2) << e) <= n) ++e;  // floor(log2 n), capped at 15; 0 for n <= 1
  // These header fields help readers search the directory by halving. With 10 tables, e is 3, the
  // search range is 16 * 8 = 128 and the remainder written below is 160 - 128 = 32.
  const std::uint16_t search_range = std::uint16_t(16u << e);
  std::vector<std::uint8_t> out;
  std::size_t total = 12 + 16 * n;
  for (const auto& t : list) total += (t.second.size() + 3) / 4 * 4;
  out.reserve(total);
  put32(out, 0x00010000);
  put16(out, std::uint16_t(n));
  put16(out, search_range);
  put16(out, std::uint16_t(e));
  put16(out, std::uint16_t(16 * n - search_range));
  // Table data begins right after the directory. The offsets hold only because the later data loop
  // walks the list in the same order and pads each table in the same way.
  std::uint32_t offset = std::uint32_t(12 + 16 * n);
  for (const auto& [tag, data] : list) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < data.size(); i += 4) {
      std::uint32_t w = 0;
      // Bytes past the end count as zero, matching the padding written later. In a 5-byte table
      // the second word is the fifth byte shifted left by 24. The sum is meant to wrap at 32 bits.
      for (std::size_t k = 0; k < 4; ++k) w = (w << 8) | (i + k < data.size() ? data[i + k] : 0);
      sum += w;
    }
    out.insert(out.end(), tag.begin(), tag.end());
    put32(out, sum);
    put32(out, offset);
    // The directory records the true length; padding only shows in the offset of the next table.
    put32(out, std::uint32_t(data.size()));
    offset += std::uint32_t((data.size() + 3) / 4 * 4);
  }
  for (const auto& t : list) {
    out.insert(out.end(), t.second.begin(), t.second.end());
    pad4(out);
  }
  return out;
}

// Writes a simple glyph record. Coordinates must already fit 16 bits, which instance() ensures by
// clamping before the call. An outline without points gets an all-zero bounding box.
std::vector<std::uint8_t> encode_simple(const Outline& outline) {
  std::vector<std::uint8_t> out;
  std::int32_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  if (!outline.points.empty()) {
    x_min = x_max = outline.points[0].x;
    y_min = y_max = outline.points[0].y;
    for (const auto& p : outline.points) {
      x_min = std::min(x_min, p.x);
      x_max = std::max(x_max, p.x);
      y_min = std::min(y_min, p.y);
      y_max = std::max(y_max, p.y);
    }
  }
  put16(out, std::uint16_t(std::int16_t(outline.end_points.size())));
  put16(out, std::uint16_t(std::int16_t(x_min)));
  put16(out, std::uint16_t(std::int16_t(y_min)));
  put16(out, std::uint16_t(std::int16_t(x_max)));
  put16(out, std::uint16_t(std::int16_t(y_max)));
  for (const std::uint16_t e : outline.end_points) put16(out, e);
  put16(out, 0);  // no instructions
  // The format stores all flags, then all x values, then all y values, so three streams are filled
  // in one pass and joined at the end.
  std::vector<std::uint8_t> flags, xs, ys;
  flags.reserve(outline.points.size());
  // Coordinates are stored as differences from the previous point, and the first point is measured
  // from the origin.
  std::int32_t px = 0, py = 0;
  for (const auto& p : outline.points) {
    std::uint8_t f = p.on_curve ? 0x01 : 0x00;
    const std::int32_t dx = p.x - px;
    const std::int32_t dy = p.y - py;
    // Bit 0x10 has two meanings. Without 0x02 it says x is unchanged and no bytes follow; with
    // 0x02 it gives the sign of a one-byte distance. So 7 sets 0x12 and stores 7, -7 sets 0x02 and
    // stores 7, and 300 sets neither bit and stores two bytes.
    if (dx == 0) {
      f |= 0x10;
    } else if (dx >= -255 && dx <= 255) {
      f |= 0x02;
      if (dx > 0) f |= 0x10;
      xs.push_back(std::uint8_t(dx > 0 ? dx : -dx));
    } else {
      put16(xs, std::uint16_t(std::int16_t(dx)));
    }
    // The same scheme for y, with 0x04 as the one-byte bit and 0x20 as the unchanged or positive
    // bit.
    if (dy == 0) {
      f |= 0x20;
    } else if (dy >= -255 && dy <= 255) {
      f |= 0x04;
      if (dy > 0) f |= 0x20;
      ys.push_back(std::uint8_t(dy > 0 ? dy : -dy));
    } else {
      put16(ys, std::uint16_t(std::int16_t(dy)));
    }
    flags.push_back(f);
    px = p.x;
    py = p.y;
  }
  out.insert(out.end(), flags.begin(), flags.end());
  out.insert(out.end(), xs.begin(), xs.end());
  out.insert(out.end(), ys.begin(), ys.end());
  return out;
}

// Returns minimum, default and maximum in that order, or nothing when the tag is malformed, the
// font has no usable axes or the axis is absent.
std::optional<std::array<float, 3>> axis_range(Bytes font, std::string_view tag) {
  auto t = make_tag(tag);
  if (!t) return std::nullopt;
  auto vf = open_var_face(font);
  if (!vf) return std::nullopt;
  auto axes = fontparse::variation_axes(vf->face.get());
  if (!axes) return std::nullopt;
  // Packs the tag with its first byte highest, the form FreeType uses for axis tags: "wght"
  // becomes 0x77676874.
  const std::uint32_t want = (std::uint32_t((*t)[0]) << 24) | (std::uint32_t((*t)[1]) << 16) |
                             (std::uint32_t((*t)[2]) << 8) | std::uint32_t((*t)[3]);
  for (const auto& a : *axes)
    if (a.tag == want) return std::array<float, 3>{a.minimum, a.def, a.maximum};
  return std::nullopt;
}

// Builds a static font at the given axis values. FreeType supplies the axes, normalized
// coordinates and advance widths, while the outlines are decoded from the font's own glyf and gvar
// data, moved and encoded again. Remaining tables are copied unless dropped() names them.
std::optional<std::vector<std::uint8_t>> instance(Bytes font, std::span<const AxisSetting> settings) {
  auto vf = open_var_face(font);
  if (!vf) return std::nullopt;
  FT_Face ft = vf->face.get();
  auto axes = fontparse::variation_axes(ft);
  if (!axes) return std::nullopt;

  std::vector<float> design;
  design.reserve(axes->size());
  // Starting from the defaults means an axis that no setting mentions keeps its default value.
  for (const auto& a : *axes) design.push_back(a.def);
  for (const AxisSetting& s : settings) {
    auto t = make_tag(s.tag);
    // A malformed tag is skipped without failing the instance, as is a tag matching no axis. When
    // two settings name the same axis, the later one wins.
    if (!t) continue;
    const std::uint32_t want = (std::uint32_t((*t)[0]) << 24) | (std::uint32_t((*t)[1]) << 16) |
                               (std::uint32_t((*t)[2]) << 8) | std::uint32_t((*t)[3]);
    for (std::size_t i = 0; i < axes->size(); ++i) {
      if ((*axes)[i].tag == want) {
        design[i] = std::clamp(s.value, (*axes)[i].minimum, (*axes)[i].maximum);
        // NaN passes through the clamp unchanged, so it is replaced by the axis default.
        if (s.value != s.value) design[i] = (*axes)[i].def;
        break;
      }
    }
  }
  // Has to come before the normalized coordinates and the advances are read, because both depend
  // on the position set on this face.
  if (!fontparse::set_design_coordinates(ft, design)) return std::nullopt;
  const std::vector<float> coords = fontparse::normalized_coordinates(ft);

  // Reads the caller's font, not the patched copy, so an added empty gvar does not appear here.
  auto dir = tables(font);
  if (!dir) return std::nullopt;
  const TableEntry* glyf = find_table(*dir, "glyf");
  const TableEntry* loca = find_table(*dir, "loca");
  const TableEntry* head = find_table(*dir, "head");
  if (!glyf || !loca || !head) return std::nullopt;
  // The loca format field occupies bytes 50 and 51 of head, so 52 bytes must be present before it
  // is read.
  if (head->offset + 52 > font.size()) return std::nullopt;
  const bool long_loca = *be16(font, head->offset + 50) == 1;
  const Bytes glyf_data = font.subspan(glyf->offset, glyf->length);
  const Bytes loca_data = font.subspan(loca->offset, loca->length);

  // Stays empty for a font without gvar; its outlines then keep their default shape, though
  // advances can still vary.
  std::optional<gvar::Gvar> variations;
  if (const TableEntry* gv = find_table(*dir, "gvar")) variations = gvar::Gvar::parse(font.subspan(gv->offset, gv->length));

  const std::size_t glyph_count = std::size_t(ft->num_glyphs > 0 ? ft->num_glyphs : 0);
  std::vector<std::uint8_t> new_glyf, new_loca, new_hmtx;
  new_loca.reserve(4 * glyph_count + 4);
  new_hmtx.reserve(4 * glyph_count);
  for (std::size_t gid = 0; gid < glyph_count; ++gid) {
    // The offset is recorded before the glyph is appended, so a glyph that adds nothing ends up
    // with equal start and end offsets, which marks it as empty.
    put32(new_loca, std::uint32_t(new_glyf.size()));
    std::optional<std::size_t> start, end;
    if (long_loca) {
      auto a = gvar::be32(loca_data, 4 * gid);
      auto b = gvar::be32(loca_data, 4 * gid + 4);
      if (a && b) start = *a, end = *b;
    } else {
      auto a = be16(loca_data, 2 * gid);
      auto b = be16(loca_data, 2 * gid + 2);
      // The short format stores half the byte offset, so an entry of 150 means byte 300.
      if (a && b) start = std::size_t(*a) * 2, end = std::size_t(*b) * 2;
    }
    std::int16_t lsb = 0;
    // Equal offsets mean a glyph without an outline, such as a space. A missing or out-of-range
    // pair is handled the same way: no glyph data and a bearing of 0, but the advance is still
    // written.
    if (start && end && *start < *end && *end <= glyf_data.size()) {
      const Bytes record = glyf_data.subspan(*start, *end - *start);
      auto simple = gvar::parse_simple(record);
      // A record that parse_simple does not decode is copied byte for byte with no deltas applied.
      // Its bearing comes from the stored left bound, which follows the 2-byte contour count.
      if (!simple) {
        new_glyf.insert(new_glyf.end(), record.begin(), record.end());
        pad4(new_glyf);
        if (auto xm = be16(record, 2)) lsb = std::int16_t(*xm);
      } else {
        Outline outline;
        outline.end_points = simple->end_points;
        outline.points.reserve(simple->points.size());
        for (const auto& p : simple->points) outline.points.push_back({p.x, p.y, p.on_curve});
        if (variations) {
          if (auto deltas = variations->deltas(std::uint16_t(gid), coords, *simple)) {
            for (std::size_t i = 0; i < outline.points.size(); ++i) {
              // Saturating adds: the decoded coordinates may be anywhere in 32 bits.
              const std::int64_t x = std::int64_t(outline.points[i].x) + round_sat((*deltas)[i].dx);
              const std::int64_t y = std::int64_t(outline.points[i].y) + round_sat((*deltas)[i].dy);
              outline.points[i].x = std::int32_t(std::clamp<std::int64_t>(x, INT32_MIN, INT32_MAX));
              outline.points[i].y = std::int32_t(std::clamp<std::int64_t>(y, INT32_MIN, INT32_MAX));
            }
          }
        }
        // The bearing is recomputed from the moved points, since the old hmtx value describes the
        // default shape.
        std::int32_t min_x = outline.points.empty() ? 0 : outline.points[0].x;
        for (const auto& p : outline.points) min_x = std::min(min_x, p.x);
        lsb = std::int16_t(std::uint16_t(std::uint32_t(min_x)));
        // Glyph records hold 16-bit coordinates, and encode_simple narrows without checking.
        for (auto& p : outline.points) {
          p.x = clamp16(p.x);
          p.y = clamp16(p.y);
        }
        const auto encoded = encode_simple(outline);
        new_glyf.insert(new_glyf.end(), encoded.begin(), encoded.end());
        pad4(new_glyf);
      }
    }
    // Every glyph gets a full pair of advance and bearing, which is why the metric count in hhea
    // is rewritten below.
    put16(new_hmtx, fontparse::advance_units(ft, std::uint32_t(gid)));
    put16(new_hmtx, std::uint16_t(lsb));
  }
  // The closing offset gives the last glyph its end, so loca has one entry more than there are
  // glyphs.
  put32(new_loca, std::uint32_t(new_glyf.size()));

  std::vector<std::pair<Tag, std::vector<std::uint8_t>>> out;
  for (const TableEntry& e : *dir) {
    if (dropped(e.tag)) continue;
    std::vector<std::uint8_t> data(font.begin() + std::ptrdiff_t(e.offset),
                                   font.begin() + std::ptrdiff_t(e.offset + e.length));
    // The new loca is written with 4-byte offsets whatever the source used, so the format field
    // must be set to 1.
    if (tag_is(e.tag, "head") && data.size() >= 52) {
      data[50] = 0;
      data[51] = 1;
    }
    // Sets the number of full metric pairs to the glyph count. An old, smaller count would make
    // readers misinterpret the rest of hmtx.
    if (tag_is(e.tag, "hhea") && data.size() >= 36) {
      data[34] = std::uint8_t(glyph_count >> 8);
      data[35] = std::uint8_t(glyph_count);
    }
    out.emplace_back(e.tag, std::move(data));
  }
  // The originals of these three were dropped above, so no tag appears twice. Their position does
  // not matter because build_sfnt sorts.
  out.emplace_back(Tag{'g', 'l', 'y', 'f'}, std::move(new_glyf));
  out.emplace_back(Tag{'l', 'o', 'c', 'a'}, std::move(new_loca));
  out.emplace_back(Tag{'h', 'm', 't', 'x'}, std::move(new_hmtx));
  std::vector<std::uint8_t> file = build_sfnt(std::move(out));
  // Reopening the result is the final check: a file FreeType refuses is reported as a failure.
  if (!fontparse::FtFace::open(file, 0)) return std::nullopt;
  return file;
}

// The settings are not part of the look-up, so key must identify them. Two calls with the same
// font and key but different settings would both get the first result.
std::optional<std::vector<std::uint8_t>> instance_cached(Bytes font, std::string_view key,
                                                         std::span<const AxisSetting> settings) {
  InstanceCache& c = cache();
  CacheKey k{std::string(key), digest_of(font)};
  {
    std::lock_guard<std::mutex> g(c.lock);
    auto it = c.map.find(k);
    if (it != c.map.end()) return it->second;
  }
  // Runs without the lock so that slow builds do not hold up other look-ups. Two threads may build
  // the same instance at once; the later one simply replaces the stored entry.
  auto result = instance(font, settings);
  {
    std::lock_guard<std::mutex> g(c.lock);
    c.map.insert_or_assign(std::move(k), result);
  }
  return result;
}

// Reads the horizontal tracking curve of the track with value 0, the normal setting, as pairs of
// size and adjustment in font units. A missing table or a truncated field gives nothing, not a
// partial curve.
std::optional<TrakCurve> trak_table(Bytes font) {
  auto dir = tables(font);
  if (!dir) return std::nullopt;
  const TableEntry* trak = find_table(*dir, "trak");
  if (!trak || trak->length < 4) return std::nullopt;
  const Bytes t = font.subspan(trak->offset, trak->length);
  if (t.size() < 8 || *gvar::be32(t, 0) != 0x00010000) return std::nullopt;
  const std::uint16_t horiz = *be16(t, 6);
  if (horiz == 0) return std::nullopt;
  // The offsets used from here on, including those for sizes and values, count from the start of
  // the trak table, not from the horizontal block.
  auto n_tracks = be16(t, horiz);
  auto n_sizes = be16(t, std::size_t(horiz) + 2);
  auto size_table = gvar::be32(t, std::size_t(horiz) + 4);
  if (!n_tracks || !n_sizes || !size_table) return std::nullopt;
  std::vector<float> sizes;
  sizes.reserve(*n_sizes);
  for (std::size_t i = 0; i < *n_sizes; ++i) {
    auto v = gvar::be32(t, std::size_t(*size_table) + 4 * i);
    if (!v) return std::nullopt;
    // Sizes are 16.16 fixed point: 0x000C0000 is 786432, and divided by 65536 gives 12.
    sizes.push_back(float(double(*v) / 65536.0));
  }
  const TableEntry* head = find_table(*dir, "head");
  if (!head) return std::nullopt;
  auto upem = be16(font, head->offset + 18);
  if (!upem || head->offset + 20 > font.size()) return std::nullopt;
  std::optional<std::size_t> values_at;
  for (std::size_t i = 0; i < *n_tracks; ++i) {
    // Track records follow the 8-byte block header and take 8 bytes each, with the track value
    // first and the offset of its adjustments in the last two bytes.
    const std::size_t rec = std::size_t(horiz) + 8 + 8 * i;
    auto track = gvar::be32(t, rec);
    auto offset = be16(t, rec + 6);
    if (!track || !offset) return std::nullopt;
    if (std::int32_t(*track) == 0) {
      values_at = *offset;
      break;
    }
  }
  if (!values_at) return std::nullopt;
  TrakCurve curve;
  curve.units_per_em = float(*upem);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    auto v = be16(t, *values_at + 2 * i);
    if (!v) return std::nullopt;
    // Adjustments are signed, so 0xFFF6 means -10 units. They are left unscaled, with units_per_em
    // alongside for conversion.
    curve.points.emplace_back(sizes[i], float(std::int16_t(*v)));
  }
  // Puts the points in ascending size order whatever order the table used; equal sizes keep their
  // table order.
  std::stable_sort(curve.points.begin(), curve.points.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return curve;
}

}  // namespace engine_shot::varfont
