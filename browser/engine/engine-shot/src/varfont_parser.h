#pragma once
// The font parser behind instancing and the measurer's fonts: FreeType faces
// over borrowed bytes. One FT_Library serves the process; opening and closing
// faces is serialised on its lock, and a face itself is only ever used by one
// thread at a time (its owner locks it).
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace engine_shot::fontparse {

// A FreeType face over bytes that the caller keeps alive.
class FtFace {
 public:
  FtFace() = default;
  ~FtFace();
  FtFace(FtFace&& o) noexcept : face_(o.face_) { o.face_ = nullptr; }
  FtFace& operator=(FtFace&& o) noexcept;
  FtFace(const FtFace&) = delete;
  FtFace& operator=(const FtFace&) = delete;

  // Parses face `index` of the data; nothing when FreeType refuses it.
  static std::optional<FtFace> open(std::span<const std::uint8_t> bytes, long index);

  FT_Face get() const { return face_; }

 private:
  FT_Face face_ = nullptr;
};

struct VarAxis {
  std::uint32_t tag = 0;  // big-endian packed, as in the font
  float minimum = 0;
  float def = 0;
  float maximum = 0;
};

// The face's variation axes in fvar order; nothing when it has none.
std::optional<std::vector<VarAxis>> variation_axes(FT_Face face);

// Sets the design coordinates of every axis (one value per axis).
bool set_design_coordinates(FT_Face face, std::span<const float> values);

// The normalized coordinates of the face's current variation, each quantised
// to F2Dot14 and given as value / 16384 (at most 64 axes).
std::vector<float> normalized_coordinates(FT_Face face);

// The glyph's horizontal advance in font units at the face's current
// variation (HVAR, or the phantom points without it); 0 when unavailable or
// outside 0..65535.
std::uint16_t advance_units(FT_Face face, std::uint32_t glyph);

// Packs a 4-byte tag big-endian.
constexpr std::uint32_t pack_tag(const char (&t)[5]) {
  return (std::uint32_t(std::uint8_t(t[0])) << 24) | (std::uint32_t(std::uint8_t(t[1])) << 16) |
         (std::uint32_t(std::uint8_t(t[2])) << 8) | std::uint32_t(std::uint8_t(t[3]));
}

}  // namespace engine_shot::fontparse
