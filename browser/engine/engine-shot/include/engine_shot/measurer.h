#pragma once
// The engine's fonts and text measurer. A ParsedFont is one face of a font
// file (FreeType underneath, unhinted, 8-bit coverage); a font list holds a
// page's parsed fonts, and a font's position in it is its font slot.
// FontMeasurer answers layout's TextMeasurer and the canvas text interface
// over one font list, per Unicode scalar value (no shaping), with kerning from
// the fonts' "kern" tables and the optical-size and tracking registries of
// layout.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core_base/fx_hash.h"
#include "core_layout/canvas.h"
#include "core_layout/layout_box.h"
#include "core_paint/raster.h"

namespace engine_shot {

using FontBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Horizontal line metrics in font units; the descent keeps its stored sign
// (negative below the baseline).
struct HLineMetrics {
  float ascent = 0;
  float descent = 0;
  float line_gap = 0;
};

// One parsed face. Safe to use from several threads: each call locks the face.
class ParsedFont final : public core_paint::raster::Font {
 public:
  ~ParsedFont() override;

  // Parses face `index` of the file (a collection's faces are numbered from
  // 0); the error text says why FreeType refused it.
  static std::expected<std::shared_ptr<const ParsedFont>, std::string> parse(FontBytes bytes,
                                                                             std::uint32_t index);
  // parse over bytes that `owner` keeps alive (a mapped font file), without
  // copying them.
  static std::expected<std::shared_ptr<const ParsedFont>, std::string> parse_view(
      std::shared_ptr<const void> owner, std::span<const std::uint8_t> data, std::uint32_t index);
  // parse_view deferred: the face is opened when it is first asked about
  // anything but its declared bounds (read from its "head" table now). A file
  // without a well-formed table directory is parsed at once instead. Should
  // FreeType refuse the file later, the font maps no character.
  static std::expected<std::shared_ptr<const ParsedFont>, std::string> parse_on_first_use(
      std::shared_ptr<const void> owner, std::span<const std::uint8_t> data, std::uint32_t index);

  // core_paint::raster::Font
  std::optional<std::uint16_t> glyph_index(char32_t ch) const override;
  std::optional<float> kerning(std::uint16_t left, std::uint16_t right) const override;
  float units_per_em() const override;
  std::optional<float> ascent() const override;
  core_paint::raster::GlyphBitmap rasterize(std::uint16_t glyph, float size_px) const override;
  // rasterize through the face's glyph cache, keyed by glyph, exact pixel
  // size and quarter-pixel shift (variations are faces of their own).
  std::shared_ptr<const core_paint::raster::GlyphBitmap> glyph(std::uint16_t glyph, float size_px) const override;
  bool places_at_quarters() const override { return true; }
  std::shared_ptr<const core_paint::raster::GlyphBitmap> glyph_shifted(std::uint16_t glyph, float size_px,
                                                                       unsigned quarter) const override;
  std::optional<std::pair<float, float>> vertical_bounds(float size_px) const override;

  // Coverage bytes a face keeps in its glyph cache before emptying it.
  static constexpr std::size_t GLYPH_CACHE_BYTES = 8u << 20;

  // The glyph rasterised with its outline moved right by quarter / 4 px.
  core_paint::raster::GlyphBitmap rasterize_shifted(std::uint16_t glyph, float size_px, unsigned quarter) const;

  // The glyph's unhinted outline at the pixel size, curves flattened: closed
  // contours of (x, y) px points, y downwards from the baseline, each widened
  // by `embolden` px (a synthetic bold) when above 0. None for an empty glyph.
  std::vector<std::vector<std::array<float, 2>>> outline(std::uint16_t glyph, float size_px, float embolden) const;

  bool has_glyph(char32_t ch) const { return glyph_index(ch).has_value(); }
  // The glyph's index, 0 when the character is not mapped.
  std::uint16_t glyph_or_zero(char32_t ch) const { return glyph_index(ch).value_or(0); }
  // Advance width in px at the pixel size (font units scaled, no hinting).
  float advance_px(std::uint16_t glyph, float size_px) const;
  // Kerning of the glyph pair in px at the pixel size, 0 without a pair.
  float kerning_px(std::uint16_t left, std::uint16_t right, float size_px) const;
  // The font's horizontal line metrics; nothing when it has none (all zero).
  std::optional<HLineMetrics> line_metrics() const;
  std::size_t glyph_count() const;
  std::uint32_t face_index() const;
  // The font file's bytes (a font parsed over a view copies them on the first call).
  const FontBytes& bytes() const;
  // The font file's bytes as parsed, without a copy; valid while the font lives.
  std::span<const std::uint8_t> data() const;

 private:
  struct Impl;
  explicit ParsedFont(std::unique_ptr<Impl> impl);
  static std::optional<std::string> open_face(Impl& impl);
  void ensure_open() const;
  std::unique_ptr<Impl> impl_;
};

using FontRef = std::shared_ptr<const ParsedFont>;
// A page's fonts in slot order.
using FontList = std::vector<FontRef>;

// Parses each file's first face, leaving out files that do not parse; fails
// with "no parsable fonts" when none does.
std::expected<FontList, std::string> parse_fonts(std::span<const std::vector<std::uint8_t>> files);

// The same fonts as the rasteriser's font list.
std::vector<core_paint::raster::FontRef> paint_fonts(const FontList& fonts);

// Whether a measurer of the thread picked the font for some character of a
// named family since the thread's page was loaded: the web faces the page's
// text has needed (document.fonts reports them as loaded).
bool font_used(const ParsedFont* font);
// Forgets the fonts noted as used (a new page is loaded on the thread).
void forget_used_fonts();

// The text measurer of one layout pass. Not shared between threads.
class FontMeasurer final : public core_layout::TextMeasurer, public core_layout::canvas::CanvasText {
 public:
  explicit FontMeasurer(FontList fonts);

  const FontList& fonts() const { return fonts_; }

  // core_layout::TextMeasurer. space_width is the interface's default, and it
  // and font_box keep the last (family, size) answer: line layout asks for
  // them once or twice per word.
  float text_width(std::string_view text, bool bold, core_layout::FontFamily family, float size) const override;
  float space_width(core_layout::FontFamily family, float size) const override;
  core_layout::FontBox font_box(core_layout::FontFamily family, float size) const override;
  core_layout::LineBoxMetrics line_box(core_layout::FontFamily family, float size) const override;

  // core_layout::canvas::CanvasText
  void fill_text(std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height, std::string_view text,
                 float x, float y, float size, std::array<std::uint8_t, 4> color, std::string_view align,
                 std::string_view family) override;
  float text_width(std::string_view text, std::string_view family, float size) override;
  std::pair<float, float> font_extent(std::string_view family, float size) override;
  void fill_styled_text(std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                        std::string_view text, float x, float y, float size, std::array<std::uint8_t, 4> color,
                        std::string_view align, std::string_view family, core_layout::canvas::TextStyle style) override;
  float styled_text_width(std::string_view text, std::string_view family, float size,
                          core_layout::canvas::TextStyle style) override;
  std::optional<core_layout::canvas::TextOutline> text_outline(std::string_view text, std::string_view family,
                                                               float size,
                                                               core_layout::canvas::TextStyle style) override;
  std::optional<core_layout::canvas::InkBox> ink_box(std::string_view text, std::string_view family, float size,
                                                     core_layout::canvas::TextStyle style) override;

  // The slot that serves the character in the family (no cache). A font
  // picked for a named family is noted as used (font_used).
  std::uint16_t pick_slot(char32_t ch, core_layout::FontFamily family) const;
  // pick_slot through the slot cache.
  std::uint16_t slot_of(char32_t ch, core_layout::FontFamily family) const;

  // Texts kept per (size, family) in the width cache before it is emptied.
  static constexpr std::size_t WIDTH_CACHE_LIMIT = 262144;
  // Texts longer than this are measured without the width cache: they seldom
  // repeat, and a copy of each (a 50 MB text node) doubled its memory.
  static constexpr std::size_t WIDTH_CACHE_TEXT_BYTES = 256;
  // (size, family) pairs with ASCII tables before the tables are emptied.
  static constexpr std::size_t ASCII_TABLES_LIMIT = 64;
  // Texts currently cached for (size, family); for tests of the limit.
  std::size_t cached_widths(core_layout::FontFamily family, float size) const;

 private:
  struct Key3 {
    std::uint64_t a;
    std::uint64_t b;
    bool operator==(const Key3&) const = default;
  };
  struct Key3Hash {
    std::size_t operator()(const Key3& k) const;
  };
  // For one (size, family): each ASCII character's font slot (optical-size
  // variant included) and pen step (tracking plus advance), and the kerning
  // of each ASCII pair met in one slot, filled as first asked. Measuring
  // went through three hash lookups per character.
  struct AsciiTable {
    static constexpr std::uint16_t UNKNOWN = 0xFFFF;
    std::array<std::uint16_t, 128> slot;
    std::array<float, 128> step;
    std::vector<float> kerning;  // 128 x 128 by (previous, next), NaN until asked; empty until needed
    AsciiTable() { slot.fill(UNKNOWN); }
  };
  AsciiTable& ascii_table(float size, core_layout::FontFamily family) const;
  std::uint16_t pick_slot_uncounted(char32_t ch, core_layout::FontFamily family) const;
  // The slot and step of an ASCII character through the table.
  void ascii_glyph(AsciiTable& table, char32_t c, core_layout::FontFamily family, float size) const;
  float ascii_kerning(AsciiTable& table, std::uint16_t slot, char32_t prev, char32_t c, float size) const;
  float measure(std::string_view text, core_layout::FontFamily family, float size) const;
  // The optical-size variant of a slot for the size, kept inside the list.
  std::uint16_t variant_slot(std::uint16_t slot, float size) const;
  float advance_cached(std::uint16_t slot, float size, char32_t ch) const;
  float kerning_cached(std::uint16_t slot, char32_t prev, float size, char32_t ch) const;
  float plain_width(std::string_view text, core_layout::FontFamily family, float size) const;
  // The kerning before each character of a canvas text run: pairs met in
  // one font slot, from that font's table.
  struct CanvasPen {
    char32_t prev = 0;
    std::uint16_t prev_slot = 0;
    bool have_prev = false;
    float kern(const FontMeasurer& m, std::uint16_t slot, char32_t c, float size);
  };
  // Canvas text drawn as upright glyph bitmaps in the family; a synthetic
  // bold draws each glyph once more a pixel to the right.
  void draw_canvas_text(std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                        std::string_view text, float x, float y, float size, std::array<std::uint8_t, 4> color,
                        std::string_view align, core_layout::FontFamily family, bool synth_bold);

  FontList fonts_;
  mutable std::unordered_map<Key3, float, Key3Hash> advances_;
  mutable std::unordered_map<Key3, float, Key3Hash> kerning_;
  mutable std::unordered_map<Key3, std::uint16_t, Key3Hash> slots_;
  mutable std::unordered_map<Key3, std::unordered_map<std::string, float, core_base::FxStrHash, std::equal_to<>>, Key3Hash>
      widths_;
  mutable std::unordered_map<Key3, std::unique_ptr<AsciiTable>, Key3Hash> ascii_;
  mutable Key3 last_ascii_key_{~std::uint64_t{0}, ~std::uint64_t{0}};
  mutable std::optional<Key3> last_space_key_;
  mutable float last_space_ = 0.0f;
  mutable std::optional<Key3> last_box_key_;
  mutable core_layout::FontBox last_box_{};
  core_layout::FontBox font_box_uncached(core_layout::FontFamily family, float size) const;
  mutable AsciiTable* last_ascii_ = nullptr;
};

}  // namespace engine_shot
