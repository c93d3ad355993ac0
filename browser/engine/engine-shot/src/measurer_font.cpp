// Parsed fonts over FreeType: character map, advances, kerning pairs of the
// "kern" table, line metrics and lightly hinted 8-bit glyph coverage.
#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <mutex>

#include "engine_shot/measurer.h"
#include "varfont_parser.h"

#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

namespace engine_shot {

namespace {

// Glyphs whose bitmap would exceed this many pixels are not rasterised (their
// advance still counts): bounds the memory a hostile font size can ask for.
constexpr double MAX_GLYPH_PIXELS = 16.0 * 1024 * 1024;
// Glyphs up to this size are hinted; larger ones are drawn from the exact
// outline (hinting moves edges by under a pixel, which only matters small).
constexpr float HINTED_MAX_PX = 256.0f;

}  // namespace

struct ParsedFont::Impl {
  // The file's bytes: `data` views either `bytes` or memory that `owner`
  // keeps alive (then `bytes` is made from `data` when first asked for).
  mutable FontBytes bytes;
  std::shared_ptr<const void> owner;
  std::span<const std::uint8_t> data;
  mutable std::once_flag bytes_once;
  std::uint32_t index = 0;
  fontparse::FtFace face;
  mutable std::mutex lock;
  float upem = 1000;
  std::optional<HLineMetrics> metrics;
  bool has_kerning = false;
  // A face opened on first use: `open_once` guards the opening, after which
  // `face` is set (or stays empty when FreeType refuses the file).
  bool lazy = false;
  mutable std::once_flag open_once;
  // The face's declared glyph bounds (font units): yMax, yMin.
  float bbox_top = 0;
  float bbox_bottom = 0;
  float bbox_upem = 1000;
  // Glyph indices of the ASCII characters, -1 until asked: text is mostly
  // ASCII, and each lookup otherwise took the face's lock and FreeType's map.
  mutable std::array<std::atomic<std::int32_t>, 128> ascii_glyphs;
  // Kerning pairs asked before, direct-mapped by pair: (left << 48 | right <<
  // 32 | value bits), EMPTY_PAIR when the entry holds nothing.
  static constexpr std::uint64_t EMPTY_PAIR = ~std::uint64_t{0};
  static constexpr std::size_t PAIR_SLOTS = 4096;
  mutable std::array<std::atomic<std::uint64_t>, PAIR_SLOTS> pairs;
  Impl() {
    for (auto& g : ascii_glyphs) g.store(-1, std::memory_order_relaxed);
    for (auto& p : pairs) p.store(EMPTY_PAIR, std::memory_order_relaxed);
  }
  // Glyph cache: (quarter << 48 | size bits << 16 | glyph) to the rasterised glyph.
  mutable std::mutex cache_lock;
  mutable std::unordered_map<std::uint64_t, std::shared_ptr<const core_paint::raster::GlyphBitmap>> glyphs;
  mutable std::size_t cached_bytes = 0;
};

ParsedFont::ParsedFont(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ParsedFont::~ParsedFont() = default;

std::expected<std::shared_ptr<const ParsedFont>, std::string> ParsedFont::parse(FontBytes bytes,
                                                                               std::uint32_t index) {
  if (!bytes || bytes->empty()) return std::unexpected(std::string("empty font data"));
  const std::span<const std::uint8_t> data(*bytes);
  auto font = parse_view(bytes, data, index);
  if (font) (*font)->impl_->bytes = std::move(bytes);
  return font;
}

// Opens the face of impl.data at impl.index and reads its metrics; the error
// text when FreeType refuses it.
std::optional<std::string> ParsedFont::open_face(Impl& impl) {
  auto face = fontparse::FtFace::open(impl.data, long(impl.index));
  if (!face) return std::string("not a font FreeType can read");
  FT_Face ft = face->get();
  if (!FT_IS_SCALABLE(ft) || ft->units_per_EM == 0) return std::string("font has no scalable outlines");

  impl.upem = float(ft->units_per_EM);
  impl.has_kerning = FT_HAS_KERNING(ft);
  if (!ft->charmap) FT_Select_Charmap(ft, FT_ENCODING_UNICODE);

  // Line metrics: the typographic values when OS/2 asks for them (fsSelection
  // bit 7), else hhea, falling back to OS/2 when hhea holds zeros.
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA));
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  if (os2 && os2->version != 0xFFFF && (os2->fsSelection & 0x80)) {
    impl.metrics = HLineMetrics{float(os2->sTypoAscender), float(os2->sTypoDescender), float(os2->sTypoLineGap)};
  } else if (hhea) {
    HLineMetrics m{float(hhea->Ascender), float(hhea->Descender), float(hhea->Line_Gap)};
    if (m.ascent == 0 && m.descent == 0 && os2 && os2->version != 0xFFFF) {
      m = HLineMetrics{float(os2->sTypoAscender), float(os2->sTypoDescender), float(os2->sTypoLineGap)};
      if (m.ascent == 0 && m.descent == 0)
        m = HLineMetrics{float(os2->usWinAscent), -float(os2->usWinDescent), 0.0f};
    }
    impl.metrics = m;
  }
  if (impl.metrics && impl.metrics->ascent == 0 && impl.metrics->descent == 0 && impl.metrics->line_gap == 0)
    impl.metrics.reset();

  if (!impl.lazy) {
    impl.bbox_top = float(ft->bbox.yMax);
    impl.bbox_bottom = float(ft->bbox.yMin);
    impl.bbox_upem = impl.upem;
  }
  impl.face = std::move(*face);
  return std::nullopt;
}

void ParsedFont::ensure_open() const {
  if (impl_->lazy) std::call_once(impl_->open_once, [this] { (void)open_face(*impl_); });
}

std::expected<std::shared_ptr<const ParsedFont>, std::string> ParsedFont::parse_view(
    std::shared_ptr<const void> owner, std::span<const std::uint8_t> data, std::uint32_t index) {
  if (!owner || data.empty()) return std::unexpected(std::string("empty font data"));
  auto impl = std::make_unique<Impl>();
  impl->data = data;
  impl->owner = std::move(owner);
  impl->index = index;
  if (auto error = open_face(*impl)) return std::unexpected(std::move(*error));
  return std::shared_ptr<const ParsedFont>(new ParsedFont(std::move(impl)));
}

namespace {

std::optional<std::uint32_t> be32_at(std::span<const std::uint8_t> d, std::size_t pos) {
  if (pos > d.size() || d.size() - pos < 4) return std::nullopt;
  return (std::uint32_t(d[pos]) << 24) | (std::uint32_t(d[pos + 1]) << 16) | (std::uint32_t(d[pos + 2]) << 8) |
         std::uint32_t(d[pos + 3]);
}

// The declared glyph bounds (yMax, yMin) and units per em of face `index` from its "head"
// table, read straight from the file; nothing when the file does not hold a
// well-formed table directory with one.
std::optional<std::array<float, 3>> head_bounds(std::span<const std::uint8_t> d, std::uint32_t index) {
  std::size_t off = 0;
  const auto tag = be32_at(d, 0);
  if (!tag) return std::nullopt;
  if (*tag == 0x74746366u) {  // "ttcf"
    const auto count = be32_at(d, 8);
    if (!count || index >= *count) return std::nullopt;
    const auto at = be32_at(d, 12 + 4 * std::size_t(index));
    if (!at) return std::nullopt;
    off = *at;
  } else if (index != 0) {
    return std::nullopt;
  }
  const auto version = be32_at(d, off);
  if (!version || (*version != 0x00010000u && *version != 0x4F54544Fu && *version != 0x74727565u))
    return std::nullopt;
  if (off + 6 > d.size()) return std::nullopt;
  const std::size_t tables = (std::size_t(d[off + 4]) << 8) | d[off + 5];
  for (std::size_t k = 0; k < tables; ++k) {
    const std::size_t rec = off + 12 + 16 * k;
    const auto t = be32_at(d, rec);
    if (!t) return std::nullopt;
    if (*t != 0x68656164u) continue;  // "head"
    const auto at = be32_at(d, rec + 8);
    if (!at || *at > d.size() || d.size() - *at < 54) return std::nullopt;
    auto u16 = [&](std::size_t p) { return std::uint16_t((d[p] << 8) | d[p + 1]); };
    const std::uint16_t upem = u16(*at + 18);
    if (upem == 0) return std::nullopt;
    return std::array<float, 3>{float(std::int16_t(u16(*at + 42))), float(std::int16_t(u16(*at + 38))), float(upem)};
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::shared_ptr<const ParsedFont>, std::string> ParsedFont::parse_on_first_use(
    std::shared_ptr<const void> owner, std::span<const std::uint8_t> data, std::uint32_t index) {
  const auto bounds = head_bounds(data, index);
  if (!owner || !bounds) return parse_view(std::move(owner), data, index);
  auto impl = std::make_unique<Impl>();
  impl->data = data;
  impl->owner = std::move(owner);
  impl->index = index;
  impl->lazy = true;
  impl->bbox_top = (*bounds)[0];
  impl->bbox_bottom = (*bounds)[1];
  impl->bbox_upem = (*bounds)[2];
  return std::shared_ptr<const ParsedFont>(new ParsedFont(std::move(impl)));
}

std::optional<std::uint16_t> ParsedFont::glyph_index(char32_t ch) const {
  std::atomic<std::int32_t>* known = ch < 128 ? &impl_->ascii_glyphs[ch] : nullptr;
  if (known != nullptr) {
    if (const std::int32_t gid = known->load(std::memory_order_relaxed); gid >= 0) {
      if (gid == 0) return std::nullopt;
      return std::uint16_t(gid);
    }
  }
  ensure_open();
  std::lock_guard<std::mutex> g(impl_->lock);
  if (!impl_->face.get()) return std::nullopt;
  FT_UInt gid = FT_Get_Char_Index(impl_->face.get(), FT_ULong(ch));
  if (gid > 0xFFFF) gid = 0;
  if (known != nullptr) known->store(std::int32_t(gid), std::memory_order_relaxed);
  if (gid == 0) return std::nullopt;
  return std::uint16_t(gid);
}

std::optional<float> ParsedFont::kerning(std::uint16_t left, std::uint16_t right) const {
  ensure_open();
  if (!impl_->has_kerning) return std::nullopt;
  const std::uint64_t pair = (std::uint64_t(left) << 48) | (std::uint64_t(right) << 32);
  std::atomic<std::uint64_t>& slot = impl_->pairs[(left * 31u + right) % Impl::PAIR_SLOTS];
  if (const std::uint64_t held = slot.load(std::memory_order_relaxed);
      held != Impl::EMPTY_PAIR && (held & 0xFFFFFFFF00000000u) == pair) {
    const auto x = std::int32_t(std::uint32_t(held));
    if (x == 0) return std::nullopt;
    return float(x);
  }
  std::lock_guard<std::mutex> g(impl_->lock);
  FT_Vector v{0, 0};
  if (FT_Get_Kerning(impl_->face.get(), left, right, FT_KERNING_UNSCALED, &v) != 0) v.x = 0;
  // Unscaled kerning is in font units, well inside 32 bits.
  if (v.x >= INT32_MIN && v.x <= INT32_MAX) slot.store(pair | std::uint32_t(std::int32_t(v.x)), std::memory_order_relaxed);
  if (v.x == 0) return std::nullopt;
  return float(v.x);
}

float ParsedFont::units_per_em() const {
  ensure_open();
  return impl_->upem;
}

std::optional<float> ParsedFont::ascent() const {
  ensure_open();
  if (!impl_->metrics) return std::nullopt;
  return impl_->metrics->ascent;
}

std::optional<HLineMetrics> ParsedFont::line_metrics() const {
  ensure_open();
  return impl_->metrics;
}

std::size_t ParsedFont::glyph_count() const {
  ensure_open();
  if (!impl_->face.get()) return 0;
  const FT_Long n = impl_->face.get()->num_glyphs;
  return n > 0 ? std::size_t(n) : 0;
}

std::uint32_t ParsedFont::face_index() const { return impl_->index; }

std::span<const std::uint8_t> ParsedFont::data() const { return impl_->data; }

const FontBytes& ParsedFont::bytes() const {
  std::call_once(impl_->bytes_once, [this] {
    if (!impl_->bytes)
      impl_->bytes = std::make_shared<const std::vector<std::uint8_t>>(impl_->data.begin(), impl_->data.end());
  });
  return impl_->bytes;
}

float ParsedFont::advance_px(std::uint16_t glyph, float size_px) const {
  ensure_open();
  std::uint16_t units = 0;
  {
    std::lock_guard<std::mutex> g(impl_->lock);
    if (impl_->face.get()) units = fontparse::advance_units(impl_->face.get(), glyph);
  }
  return float(units) * size_px / impl_->upem;
}

float ParsedFont::kerning_px(std::uint16_t left, std::uint16_t right, float size_px) const {
  const auto k = kerning(left, right);
  return k ? *k * size_px / impl_->upem : 0.0f;
}

core_paint::raster::GlyphBitmap ParsedFont::rasterize(std::uint16_t glyph, float size_px) const {
  return rasterize_shifted(glyph, size_px, 0);
}

core_paint::raster::GlyphBitmap ParsedFont::rasterize_shifted(std::uint16_t glyph, float size_px,
                                                              unsigned quarter) const {
  core_paint::raster::GlyphBitmap out;
  if (!(size_px > 0.0f) || !std::isfinite(size_px)) return out;
  out.advance = advance_px(glyph, size_px);

  std::lock_guard<std::mutex> g(impl_->lock);
  FT_Face ft = impl_->face.get();
  if (!ft) return out;
  // Text sizes are hinted lightly, as desktop Linux draws text: FreeType's
  // auto-hinter moves horizontal edges (baseline, x-height, cap height, bars)
  // onto whole pixel rows and leaves the horizontal shape and the advances
  // alone, so glyph tops and bottoms are one solid row rather than two faint
  // ones. The size is set in 1/64 px, so fractional sizes keep their scale.
  bool hinted = false;
  if (size_px <= HINTED_MAX_PX) {
    const auto char_size = FT_F26Dot6(std::lround(double(size_px) * 64.0));
    hinted = char_size > 0 && FT_Set_Char_Size(ft, 0, char_size, 72, 72) == 0 &&
             FT_Load_Glyph(ft, glyph, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP) == 0;
  }
  if (!hinted) {
    // Larger sizes (and a face the hinter refuses) use the exact outline:
    // loaded in font units and scaled here, with no ppem rounding.
    if (FT_Load_Glyph(ft, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return out;
  }
  FT_GlyphSlot slot = ft->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) return out;
  if (!hinted) {
    const double scale = double(size_px) * 64.0 / double(impl_->upem);
    const double fixed = scale * 65536.0;
    if (!(fixed < 2147483647.0)) return out;
    FT_Matrix m{FT_Fixed(std::llround(fixed)), 0, 0, FT_Fixed(std::llround(fixed))};
    FT_Outline_Transform(&slot->outline, &m);
  }
  // The shift comes after hinting, which only moves points vertically.
  if (quarter % 4 != 0) FT_Outline_Translate(&slot->outline, FT_Pos(quarter % 4) * 16, 0);
  FT_BBox box;
  FT_Outline_Get_CBox(&slot->outline, &box);
  const double w = std::ceil(double(box.xMax) / 64.0) - std::floor(double(box.xMin) / 64.0);
  const double h = std::ceil(double(box.yMax) / 64.0) - std::floor(double(box.yMin) / 64.0);
  if (!(w * h <= MAX_GLYPH_PIXELS)) return out;
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return out;
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.width == 0 || bm.rows == 0) return out;
  out.xmin = slot->bitmap_left;
  out.ymin = slot->bitmap_top - std::int32_t(bm.rows);
  out.width = bm.width;
  out.height = bm.rows;
  out.coverage.resize(std::size_t(bm.width) * bm.rows);
  for (unsigned r = 0; r < bm.rows; ++r) {
    const unsigned char* row = bm.pitch >= 0 ? bm.buffer + std::ptrdiff_t(r) * bm.pitch
                                             : bm.buffer + std::ptrdiff_t(bm.rows - 1 - r) * -bm.pitch;
    std::copy(row, row + bm.width, out.coverage.begin() + std::ptrdiff_t(r) * bm.width);
  }
  return out;
}

std::shared_ptr<const core_paint::raster::GlyphBitmap> ParsedFont::glyph(std::uint16_t glyph, float size_px) const {
  return glyph_shifted(glyph, size_px, 0);
}

std::shared_ptr<const core_paint::raster::GlyphBitmap> ParsedFont::glyph_shifted(std::uint16_t glyph, float size_px,
                                                                                 unsigned quarter) const {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &size_px, sizeof bits);
  const std::uint64_t key = (std::uint64_t(quarter % 4) << 48) | (std::uint64_t(bits) << 16) | glyph;
  {
    std::lock_guard<std::mutex> g(impl_->cache_lock);
    if (auto it = impl_->glyphs.find(key); it != impl_->glyphs.end()) return it->second;
  }
  auto made = std::make_shared<const core_paint::raster::GlyphBitmap>(rasterize_shifted(glyph, size_px, quarter));
  std::lock_guard<std::mutex> g(impl_->cache_lock);
  const std::size_t cost = made->coverage.size() + sizeof(core_paint::raster::GlyphBitmap);
  if (impl_->cached_bytes + cost > GLYPH_CACHE_BYTES) {
    impl_->glyphs.clear();
    impl_->cached_bytes = 0;
  }
  if (impl_->glyphs.emplace(key, made).second) impl_->cached_bytes += cost;
  return made;
}

std::optional<std::pair<float, float>> ParsedFont::vertical_bounds(float size_px) const {
  const float scale = size_px / impl_->bbox_upem;
  return std::make_pair(impl_->bbox_top * scale, impl_->bbox_bottom * scale);
}

std::expected<FontList, std::string> parse_fonts(std::span<const std::vector<std::uint8_t>> files) {
  FontList out;
  for (const auto& f : files) {
    auto font = ParsedFont::parse(std::make_shared<const std::vector<std::uint8_t>>(f), 0);
    if (font) out.push_back(std::move(*font));
  }
  if (out.empty()) return std::unexpected(std::string("no parsable fonts"));
  return out;
}

std::vector<core_paint::raster::FontRef> paint_fonts(const FontList& fonts) {
  return std::vector<core_paint::raster::FontRef>(fonts.begin(), fonts.end());
}

}  // namespace engine_shot

namespace engine_shot {
namespace {

// Flattens an outline into contours as FreeType walks it (26.6 px, y up).
struct OutlineWalk {
  std::vector<std::vector<std::array<float, 2>>>* out;
  float last_x = 0, last_y = 0;

  void point(float x, float y) {
    out->back().push_back({x, -y});
    last_x = x, last_y = y;
  }
  // Line pieces per curve: enough that a piece strays under a tenth of a pixel.
  static int pieces(float span) { return std::clamp(int(std::ceil(std::sqrt(span * 2.5f))), 2, 64); }

  static int move_to(const FT_Vector* to, void* user) {
    auto* w = static_cast<OutlineWalk*>(user);
    w->out->emplace_back();
    w->point(float(to->x) / 64.0f, float(to->y) / 64.0f);
    return 0;
  }
  static int line_to(const FT_Vector* to, void* user) {
    static_cast<OutlineWalk*>(user)->point(float(to->x) / 64.0f, float(to->y) / 64.0f);
    return 0;
  }
  static int conic_to(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* w = static_cast<OutlineWalk*>(user);
    const float x0 = w->last_x, y0 = w->last_y;
    const float x1 = float(control->x) / 64.0f, y1 = float(control->y) / 64.0f;
    const float x2 = float(to->x) / 64.0f, y2 = float(to->y) / 64.0f;
    const int n = pieces(std::fabs(x1 - x0) + std::fabs(y1 - y0) + std::fabs(x2 - x1) + std::fabs(y2 - y1));
    for (int i = 1; i <= n; ++i) {
      const float t = float(i) / float(n), u = 1.0f - t;
      w->point(u * u * x0 + 2 * u * t * x1 + t * t * x2, u * u * y0 + 2 * u * t * y1 + t * t * y2);
    }
    return 0;
  }
  static int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* w = static_cast<OutlineWalk*>(user);
    const float x0 = w->last_x, y0 = w->last_y;
    const float x1 = float(c1->x) / 64.0f, y1 = float(c1->y) / 64.0f;
    const float x2 = float(c2->x) / 64.0f, y2 = float(c2->y) / 64.0f;
    const float x3 = float(to->x) / 64.0f, y3 = float(to->y) / 64.0f;
    const int n = pieces(std::fabs(x1 - x0) + std::fabs(y1 - y0) + std::fabs(x2 - x1) + std::fabs(y2 - y1) +
                         std::fabs(x3 - x2) + std::fabs(y3 - y2));
    for (int i = 1; i <= n; ++i) {
      const float t = float(i) / float(n), u = 1.0f - t;
      const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
      w->point(a * x0 + b * x1 + c * x2 + d * x3, a * y0 + b * y1 + c * y2 + d * y3);
    }
    return 0;
  }
};

}  // namespace

std::vector<std::vector<std::array<float, 2>>> ParsedFont::outline(std::uint16_t glyph, float size_px,
                                                                   float embolden) const {
  std::vector<std::vector<std::array<float, 2>>> out;
  if (!(size_px > 0.0f) || !std::isfinite(size_px)) return out;
  std::lock_guard<std::mutex> g(impl_->lock);
  FT_Face ft = impl_->face.get();
  if (!ft) return out;
  if (FT_Load_Glyph(ft, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return out;
  FT_GlyphSlot slot = ft->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) return out;
  // Font units to 26.6 pixels.
  const double fixed = double(size_px) * 64.0 / double(impl_->upem) * 65536.0;
  if (!(fixed < 2147483647.0)) return out;
  FT_Matrix m{FT_Fixed(std::llround(fixed)), 0, 0, FT_Fixed(std::llround(fixed))};
  FT_Outline_Transform(&slot->outline, &m);
  if (embolden > 0.0f && std::isfinite(embolden)) {
    const FT_Pos strength = FT_Pos(std::lround(double(std::fmin(embolden, 1024.0f)) * 64.0));
    FT_Outline_EmboldenXY(&slot->outline, strength, strength);
  }
  FT_Outline_Funcs funcs{};
  funcs.move_to = &OutlineWalk::move_to;
  funcs.line_to = &OutlineWalk::line_to;
  funcs.conic_to = &OutlineWalk::conic_to;
  funcs.cubic_to = &OutlineWalk::cubic_to;
  OutlineWalk walk{&out};
  if (FT_Outline_Decompose(&slot->outline, &funcs, &walk) != 0) out.clear();
  return out;
}

}  // namespace engine_shot
