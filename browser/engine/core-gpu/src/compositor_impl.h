#pragma once
// The compositor's inner state, shared by its source files.
#include "core_gpu/lib.h"
#include "core_gpu/raster.h"
#include "gpu_internal.h"

namespace core_gpu {

struct GpuCompositor::Impl {
  Device device;
  Queue queue;
  std::shared_ptr<detail::BindLayoutState> composite_layout;
  std::shared_ptr<detail::PipelineState> composite_pipeline;
  std::shared_ptr<detail::BindLayoutState> present_layout;
  std::shared_ptr<detail::PipelineState> present_rgba;
  std::shared_ptr<detail::PipelineState> present_bgra;
  raster::GpuBoxRaster box;
  raster::GpuGradientRaster gradient;
  raster::GpuImageRaster image;
  raster::GpuTextRaster text;
  raster::GpuShadowRaster shadow;
  raster::GpuClipRaster clip;
  raster::GpuTransformRaster transform;
  raster::GpuFilterRaster filter;
  raster::Gpu3dTransformRaster transform3d;
  raster::GpuPolygonRaster polygon;

  bool usable() const { return device.usable(); }
  bool fits_texture(std::uint32_t w, std::uint32_t h) const {
    const std::uint32_t m = device.limits().max_texture_dimension_2d;
    return w >= 1 && h >= 1 && w <= m && h <= m;
  }
  // Clears the view to opaque white (a pass with no draw).
  bool clear_white(const TextureView& view, const char* label);
};

}  // namespace core_gpu
