#pragma once
// What the rasteriser members share: their labels, construction, the format
// gate and the recording of one render pass.
#include <vector>

#include "core_gpu/raster.h"
#include "gpu_internal.h"

namespace core_gpu::raster::detail_raster {

using core_gpu::detail::BindEntry;
using core_gpu::detail::BufferState;
using core_gpu::detail::PipelineState;
using core_gpu::detail::TextureState;

struct Labels {
  const char* module;
  const char* binds;
  const char* layout;
  const char* pipeline;
  const char* vp;
  const char* inst;
  const char* resource;
  const char* bind;
  const char* enc;
  const char* pass;
};

enum class Extra { None, Storage, Texture };

RasterBase make_member(const Device& device, const Labels& l, Extra extra, std::uint32_t fields);

// A rasteriser member of type R (a RasterBase with its own draw) built by
// make_member: what every member's create() returns.
template <typename R>
R make_raster(const Device& device, const Labels& l, Extra extra, std::uint32_t fields) {
  R r;
  static_cast<RasterBase&>(r) = make_member(device, l, extra, fields);
  return r;
}

// The pipeline for the target format, or null when the format is neither
// RGBA8 nor BGRA8 unorm, does not match the view, or the member is unbuilt.
std::shared_ptr<PipelineState> pick(const RasterBase& m, TextureFormat format, const TextureView& view);

// The 16-byte VP uniform: (width, height, 0, 0).
std::shared_ptr<BufferState> vp_buffer(const Device& device, std::uint32_t width, std::uint32_t height,
                                       const char* label);

// Records and submits one render pass: `fields` floats per instance in
// `inst` (a buffer of zeros of one record when empty, with `zero_record`
// overriding), `count` instances drawn.
bool run_pass(const Device& device, const RasterBase& m, const std::shared_ptr<PipelineState>& pipeline,
              const Labels& l, const TextureView& view, bool clear,
              const std::shared_ptr<BufferState>& vp, const BindEntry* extra,
              std::vector<float> inst, std::uint32_t fields, std::uint32_t count);

inline void push4(std::vector<float>& v, float a, float b, float c, float d) {
  v.push_back(a);
  v.push_back(b);
  v.push_back(c);
  v.push_back(d);
}
inline void push_rect(std::vector<float>& v, const core_paint::Rect& r) {
  push4(v, r.x, r.y, r.width, r.height);
}
inline void push_color(std::vector<float>& v, core_paint::Color c) {
  push4(v, c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
}
// Horizontal radius of each corner: top-left, top-right, bottom-right, bottom-left.
inline void push_radii(std::vector<float>& v, const core_paint::Radii& r) {
  push4(v, r.c[0].x, r.c[1].x, r.c[2].x, r.c[3].x);
}

}  // namespace core_gpu::raster::detail_raster
