#pragma once
// The GPU rasteriser family: one small rasteriser per kind of primitive, each
// a shader module with a pipeline for RGBA8 and one for BGRA8 unorm targets.
// A draw builds its instance records, creates its buffers and textures, records
// one render pass per submission and returns without waiting for the GPU.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core_gpu/lib.h"

namespace core_gpu::raster {

// One glyph for the GPU text path: a coverage bitmap (width x height bytes,
// rows top-down, gain applied) placed at (x, y) in target pixels.
struct GlyphQuad {
  std::vector<std::uint8_t> coverage;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  core_paint::Color color;
};

// What every member holds: the pipelines for the two target formats and the
// layout of bind group 0.
class RasterBase {
 public:
  std::shared_ptr<detail::PipelineState> rgba;
  std::shared_ptr<detail::PipelineState> bgra;
  std::shared_ptr<detail::BindLayoutState> layout;
};

// SolidRect, RoundRect, RoundRing and Border items.
class GpuBoxRaster : public RasterBase {
 public:
  static GpuBoxRaster create(const Device& device);
  bool draw(const Device& device, const Queue& queue, std::span<const core_paint::DisplayItem> items,
            std::uint32_t width, std::uint32_t height, const TextureView& view,
            TextureFormat format, bool clear) const;
};

// Outer BoxShadow items.
class GpuShadowRaster : public RasterBase {
 public:
  static GpuShadowRaster create(const Device& device);
  bool draw(const Device& device, const Queue& queue, std::span<const core_paint::DisplayItem> items,
            std::uint32_t width, std::uint32_t height, const TextureView& view,
            TextureFormat format, bool clear) const;
};

// Linear, radial and conic gradient items.
class GpuGradientRaster : public RasterBase {
 public:
  static GpuGradientRaster create(const Device& device);
  bool draw(const Device& device, const Queue& queue, std::span<const core_paint::DisplayItem> items,
            std::uint32_t width, std::uint32_t height, const TextureView& view,
            TextureFormat format, bool clear) const;
};

// Pipelines only: polygons are drawn by the software path.
class GpuPolygonRaster : public RasterBase {
 public:
  static GpuPolygonRaster create(const Device& device);
};

// Glyph coverage quads, one pass per glyph.
class GpuTextRaster : public RasterBase {
 public:
  static GpuTextRaster create(const Device& device);
  bool draw(const Device& device, const Queue& queue, std::span<const GlyphQuad> quads,
            std::uint32_t width, std::uint32_t height, const TextureView& view,
            TextureFormat format, bool clear) const;
};

// Image items, nearest-pixel scaling, rounded corners; one pass per image.
class GpuImageRaster : public RasterBase {
 public:
  static GpuImageRaster create(const Device& device);
  bool draw(const Device& device, const Queue& queue, std::span<const core_paint::DisplayItem> items,
            std::uint32_t width, std::uint32_t height, const TextureView& view,
            TextureFormat format, bool clear) const;
};

// The layer members take a straight-alpha RGBA frame of exactly the target's
// width x height (a shorter one is refused: false, nothing submitted).

// A layer through a rounded-rectangle clip.
class GpuClipRaster : public RasterBase {
 public:
  static GpuClipRaster create(const Device& device);
  bool draw(const Device& device, const Queue& queue, std::span<const std::uint8_t> layer,
            const core_paint::Rect& clip, const core_paint::Radii& radius, std::uint32_t width,
            std::uint32_t height, const TextureView& view, TextureFormat format) const;
};

// A layer through one colour filter: Grayscale 0, Brightness 1, Contrast 2,
// Invert 3, Saturate 4, Sepia 5, HueRotate 6, Opacity 7.
class GpuFilterRaster : public RasterBase {
 public:
  static GpuFilterRaster create(const Device& device);
  bool draw(const Device& device, const Queue& queue, std::span<const std::uint8_t> layer,
            std::uint32_t kind, float amount, std::uint32_t width, std::uint32_t height,
            const TextureView& view, TextureFormat format) const;
};

// A layer through a 2D affine matrix (a, b, c, d, e, f).
class GpuTransformRaster : public RasterBase {
 public:
  static GpuTransformRaster create(const Device& device);
  bool draw(const Device& device, const Queue& queue, std::span<const std::uint8_t> layer,
            const std::array<float, 6>& m, std::uint32_t width, std::uint32_t height,
            const TextureView& view, TextureFormat format) const;
};

// A layer through a projective 3 x 3 matrix (row-major) and its inverse.
class Gpu3dTransformRaster : public RasterBase {
 public:
  static Gpu3dTransformRaster create(const Device& device);
  bool draw(const Device& device, const Queue& queue, std::span<const std::uint8_t> layer,
            const std::array<float, 9>& forward, const std::array<float, 9>& inverse,
            std::uint32_t width, std::uint32_t height, const TextureView& view,
            TextureFormat format) const;
};

}  // namespace core_gpu::raster
