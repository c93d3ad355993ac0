// FreeType faces shared by the instancer and the measurer's fonts.
#include "varfont_parser.h"

#include <cmath>
#include <mutex>

#include FT_MULTIPLE_MASTERS_H
#include FT_ADVANCES_H

namespace engine_shot::fontparse {
namespace {

// Opens FreeType faces over bytes the caller keeps alive, and reads or sets their variation state.
// Faces start in FtFace::open and end in the destructor, both under the lock of one process-wide
// Library; the free functions take a raw FT_Face and lock nothing. Set the design coordinates
// before reading normalized coordinates or advances, since both answer for the variation in force
// at that moment.
struct Library {
  FT_Library lib = nullptr;
  std::mutex lock;
  Library() {
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
  }
};

// Made once and never torn down: pool threads may still be opening or closing
// faces while the process exits, and a library freed by the static
// destructors under them crashes inside FreeType.
Library& library() {
  static Library* l = new Library;
  return *l;
}

}  // namespace

FtFace::~FtFace() {
  if (face_) {
    Library& l = library();
    std::lock_guard<std::mutex> g(l.lock);
    FT_Done_Face(face_);
  }
}

FtFace& FtFace::operator=(FtFace&& o) noexcept {
  if (this != &o) {
    // The current face moves into a local, which releases it under the library lock when the block
    // ends; this object is empty before it takes the other's face.
    FtFace old(std::move(*this));
    face_ = o.face_;
    o.face_ = nullptr;
  }
  return *this;
}

std::optional<FtFace> FtFace::open(std::span<const std::uint8_t> bytes, long index) {
  Library& l = library();
  // FreeType reads the upper 16 bits of an index as a named instance and a negative index as a
  // probe, so just plain face numbers pass.
  if (!l.lib || bytes.empty() || index < 0 || index > 0xFFFF) return std::nullopt;
  FT_Face face = nullptr;
  {
    std::lock_guard<std::mutex> g(l.lock);
    if (FT_New_Memory_Face(l.lib, bytes.data(), FT_Long(bytes.size()), index, &face) != 0) return std::nullopt;
  }
  FtFace out;
  out.face_ = face;
  return out;
}

std::optional<std::vector<VarAxis>> variation_axes(FT_Face face) {
  if (!face || !FT_HAS_MULTIPLE_MASTERS(face)) return std::nullopt;
  FT_MM_Var* mm = nullptr;
  if (FT_Get_MM_Var(face, &mm) != 0 || !mm) return std::nullopt;
  std::vector<VarAxis> axes;
  axes.reserve(mm->num_axis);
  for (FT_UInt i = 0; i < mm->num_axis; ++i) {
    const FT_Var_Axis& a = mm->axis[i];
    axes.push_back(VarAxis{std::uint32_t(a.tag), float(double(a.minimum) / 65536.0),
                           float(double(a.def) / 65536.0), float(double(a.maximum) / 65536.0)});
  }
  FT_Done_MM_Var(face->glyph->library, mm);
  if (axes.empty()) return std::nullopt;
  return axes;
}

bool set_design_coordinates(FT_Face face, std::span<const float> values) {
  std::vector<FT_Fixed> fixed;
  fixed.reserve(values.size());
  for (const float v : values) {
    double d = double(v) * 65536.0;
    // NaN becomes 0 and the rest is clamped to 32 bits before rounding; a weight of 400 becomes
    // 26214400.
    if (!(d == d)) d = 0;
    d = std::fmax(std::fmin(d, 2147483647.0), -2147483648.0);
    fixed.push_back(FT_Fixed(std::llround(d)));
  }
  return FT_Set_Var_Design_Coordinates(face, FT_UInt(fixed.size()), fixed.data()) == 0;
}

std::vector<float> normalized_coordinates(FT_Face face) {
  FT_Fixed coords[64];
  const FT_UInt n = face && FT_HAS_MULTIPLE_MASTERS(face) ? 64 : 0;
  std::vector<float> out;
  if (n == 0) return out;
  FT_MM_Var* mm = nullptr;
  if (FT_Get_MM_Var(face, &mm) != 0 || !mm) return out;
  const FT_UInt axes = mm->num_axis < 64 ? mm->num_axis : 64;
  FT_Done_MM_Var(face->glyph->library, mm);
  if (FT_Get_Var_Blend_Coordinates(face, axes, coords) != 0) return out;
  for (FT_UInt i = 0; i < axes; ++i) {
    // 16.16 to F2Dot14, halves away from zero.
    const double f2 = std::round(double(coords[i]) / 4.0);
    // A 16.16 value of 10923 gives 2730.75, rounds to 2731 and comes out as about 0.16669.
    out.push_back(float(f2 / 16384.0));
  }
  return out;
}

std::uint16_t advance_units(FT_Face face, std::uint32_t glyph) {
  FT_Fixed adv = 0;
  // With FT_LOAD_NO_SCALE the advance is in whole font units, not 16.16, so it needs no shift.
  if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING, &adv) != 0) return 0;
  if (adv < 0 || adv > 65535) return 0;
  return std::uint16_t(adv);
}

}  // namespace engine_shot::fontparse
