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

  // The buffers of the last layer composite. The next composite takes each
  // one again when its size matches and nothing else holds it any more (the
  // GPU has finished with it and no caller kept the page): a frame would
  // otherwise allocate, fault in and zero megabytes of fresh memory only to
  // overwrite them.
  struct FillBuffers {
    std::shared_ptr<detail::BufferState> page;
    std::shared_ptr<detail::BufferState> layers;
    std::shared_ptr<detail::BufferState> page_params;
    std::vector<std::shared_ptr<detail::BufferState>> layer_params;
  };
  FillBuffers fill_buffers;

  bool usable() const { return device.usable(); }
  bool fits_texture(std::uint32_t w, std::uint32_t h) const {
    const std::uint32_t m = device.limits().max_texture_dimension_2d;
    return w >= 1 && h >= 1 && w <= m && h <= m;
  }
  // Clears the view to opaque white (a pass with no draw).
  bool clear_white(const TextureView& view, const char* label);
};

}  // namespace core_gpu
