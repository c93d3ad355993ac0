#pragma once
// The GPU blur accelerator: a per-thread GPU compositor with its blur
// pipeline, installed as the software rasteriser's blur hook so that large
// frames are blurred on the GPU (same bytes as the CPU blur).
#include <optional>
#include <string>

#include "core_paint/raster.h"

namespace engine_shot::gpu_filters {

// Frames smaller than this many pixels stay on the CPU blur.
inline constexpr std::uint64_t MIN_GPU_PIXELS = 500000;

// Installs the accelerator on the calling thread (creating its compositor on
// first use). False, with nothing installed, when TOLVAR_NO_GPU is set to
// anything but "0" (the empty value included) or no GPU can be had.
bool enable();

// Takes the accelerator off the calling thread and lets its compositor go now
// (the device, and the driver the last device unloads), so that a thread
// that tells a waiter it is done has nothing of the GPU left to end.
void disable();

// The hook: blurs the frame in place on the GPU and returns true, or returns
// false with the frame untouched (small frames, no GPU, work the GPU declines,
// a device that timed out or was lost) so that the CPU blur runs.
bool accelerate(core_paint::raster::Framebuffer& frame, float sigma);

// "<adapter> (<backend>)" of the calling thread's compositor; nothing without one.
std::optional<std::string> device_name();

}  // namespace engine_shot::gpu_filters
