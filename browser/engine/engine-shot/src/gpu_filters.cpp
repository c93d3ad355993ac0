// The GPU blur accelerator.
#include "engine_shot/gpu_filters.h"

#include "core_base/env.h"
#include "core_base/utf8.h"
#include "core_gpu/lib.h"

namespace engine_shot::gpu_filters {

namespace {

struct Accel {
  std::optional<core_gpu::GpuCompositor> compositor;
  std::optional<core_gpu::GpuBlur> blur;
  // Set once the device timed out or was lost: the thread stays on the CPU
  // blur rather than risk another stalled wait.
  bool broken = false;
};

thread_local Accel DEVICE;

bool gpu_disabled() {
  const std::optional<std::string> v = core_base::env_value("TOLVAR_NO_GPU");
  if (!v || !core_base::is_valid_utf8(*v)) return false;
  return *v != "0";
}

// The thread's compositor and pipeline, created on first use.
bool ensure_device() {
  if (DEVICE.broken) return false;
  if (DEVICE.compositor && !DEVICE.compositor->usable()) {
    DEVICE.broken = true;
    return false;
  }
  if (DEVICE.compositor && DEVICE.blur) return true;
  auto comp = core_gpu::GpuCompositor::create();
  if (!comp) return false;
  auto blur = comp->blur_pipeline();
  if (!blur) return false;
  DEVICE.compositor = std::move(comp);
  DEVICE.blur = std::move(blur);
  return true;
}

}  // namespace

bool enable() {
  if (gpu_disabled()) return false;
  if (!ensure_device()) return false;
  core_paint::raster::set_blur_accelerator(&accelerate);
  return true;
}

void disable() {
  core_paint::raster::set_blur_accelerator(nullptr);
  DEVICE.blur.reset();
  DEVICE.compositor.reset();
}

bool accelerate(core_paint::raster::Framebuffer& frame, float sigma) {
  if (std::uint64_t(frame.width) * frame.height < MIN_GPU_PIXELS) return false;
  if (!ensure_device()) return false;
  if (DEVICE.compositor->blur(*DEVICE.blur, frame, sigma)) return true;
  if (!DEVICE.compositor->usable()) DEVICE.broken = true;
  return false;
}

std::optional<std::string> device_name() {
  if (!DEVICE.compositor) return std::nullopt;
  return DEVICE.compositor->adapter_name + " (" + DEVICE.compositor->backend_name + ")";
}

}  // namespace engine_shot::gpu_filters
