#pragma once
// TrueType glyph variations: the "gvar" table header, per-glyph outline deltas
// at normalized axis coordinates (tuple variation store, packed point numbers,
// packed deltas, inferred deltas of untouched points), and the decoding of
// simple "glyf" outlines into points. Everything reads a borrowed byte slice
// with a bounds check on every read; a record that does not fit gives nothing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace engine_shot::gvar {

struct GlyphPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool on_curve = false;
  friend bool operator==(const GlyphPoint&, const GlyphPoint&) = default;
};

// A decoded simple glyph: contour end indices as stored, absolute points.
struct SimpleGlyph {
  std::vector<std::uint16_t> end_points;
  std::vector<GlyphPoint> points;
};

// One point's outline delta in font units.
struct Delta {
  float dx = 0;
  float dy = 0;
  friend bool operator==(const Delta&, const Delta&) = default;
};

// A parsed gvar header over borrowed table bytes.
struct Gvar {
  std::span<const std::uint8_t> data;
  std::uint16_t axis_count = 0;
  std::uint32_t shared_tuples_offset = 0;
  std::uint16_t shared_tuple_count = 0;
  std::uint16_t glyph_count = 0;
  std::uint32_t offsets_at = 20;  // where the glyph variation data offsets start
  std::uint32_t data_array_offset = 0;
  bool long_offsets = false;

  static std::optional<Gvar> parse(std::span<const std::uint8_t> table);

  // Deltas of the glyph's points followed by its 4 phantom points at the
  // normalized coordinates, or nothing (the glyph stays unvaried).
  std::optional<std::vector<Delta>> deltas(std::uint16_t glyph, std::span<const float> coords,
                                           const SimpleGlyph& outline) const;
};

// Decodes a simple glyph record; composite, empty or truncated records give nothing.
std::optional<SimpleGlyph> parse_simple(std::span<const std::uint8_t> glyph);

// Packed point numbers at `pos`: (numbers, bytes consumed). A count of 0 means
// every point 0 .. total - 1.
std::optional<std::pair<std::vector<std::uint16_t>, std::size_t>> packed_points(
    std::span<const std::uint8_t> data, std::size_t pos, std::size_t total);

// Exactly `count` packed deltas at `pos`: (deltas, bytes consumed).
std::optional<std::pair<std::vector<std::int32_t>, std::size_t>> packed_deltas(
    std::span<const std::uint8_t> data, std::size_t pos, std::size_t count);

// Fills the deltas of untouched points contour by contour from the touched
// ones. `deltas` and `touched` cover at least the glyph's points.
void iup(const SimpleGlyph& outline, std::span<Delta> deltas, std::span<const bool> touched);

// One inferred delta on one axis (y when `axis_y`) of point `target` from the
// reference points `ref_a` (the preceding one) and `ref_b`, using the glyph's
// undeformed coordinates.
float interp(const SimpleGlyph& outline, std::span<const Delta> deltas, std::size_t ref_a,
             std::size_t ref_b, std::size_t target, bool axis_y);

// Big-endian u32 at `pos` when all 4 bytes lie inside the data.
std::optional<std::uint32_t> be32(std::span<const std::uint8_t> data, std::size_t pos);

}  // namespace engine_shot::gvar
