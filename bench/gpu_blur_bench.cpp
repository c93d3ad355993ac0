// Blur throughput: the CPU box blur, the GPU blur (on whatever Vulkan device
// the machine has; lavapipe, a CPU device, on machines without a GPU) and
// ImageMagick's `convert -blur` run as a subprocess (its time includes process
// start-up and raw file I/O). Frames of 1280 x 720 and 2560 x 1440, sigma 4
// and 20. The GPU rows also report the device in their label.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "core_gpu/lib.h"
#include "core_paint/raster.h"

namespace {

using core_paint::raster::Framebuffer;

// Builds the input that the CPU, GPU and ImageMagick benchmarks all blur. The generator is seeded
// from the size alone, so each of them gets identical pixels for the same w and h.
Framebuffer frame(std::uint32_t w, std::uint32_t h) {
  Framebuffer f = Framebuffer::transparent(w, h);
  std::mt19937 rng(w ^ h);
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::size_t i = 0; i < f.pixels.size(); i += 4) {
    // Columns 64 pixels wide alternate between opaque and random alpha: x = 10 gives 10 / 64 = 0,
    // even, so opaque; x = 70 gives 1, odd, so random.
    const bool edge = ((i / 4) % w) / 64 % 2 == 0;
    for (int c = 0; c < 3; ++c) f.pixels[i + c] = std::uint8_t(byte(rng));
    f.pixels[i + 3] = edge ? 255 : std::uint8_t(byte(rng));
  }
  return f;
}

void BM_CpuBlur(benchmark::State& state) {
  const Framebuffer src = frame(std::uint32_t(state.range(0)), std::uint32_t(state.range(1)));
  const float sigma = float(state.range(2));
  // Clears the accelerator hook so that box_blur is measured on the CPU.
  core_paint::raster::set_blur_accelerator(nullptr);
  for (auto _ : state) {
    // The blur works in place, so each pass needs a fresh copy. The GPU loop copies too, which
    // puts the same cost in both timings.
    Framebuffer f = src;
    core_paint::raster::box_blur(f, sigma);
    benchmark::DoNotOptimize(f.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(src.width) * src.height);
}

// Members are destroyed in reverse order, so blur goes before the compositor that made it; keep
// comp first.
struct Gpu {
  std::optional<core_gpu::GpuCompositor> comp;
  std::optional<core_gpu::GpuBlur> blur;
};
// Creates the device and pipeline once for all GPU rows, outside the timed loops. Either member
// stays empty if its creation fails, so callers test both.
Gpu& gpu() {
  static Gpu g = [] {
    Gpu out;
    out.comp = core_gpu::GpuCompositor::create();
    if (out.comp) out.blur = out.comp->blur_pipeline();
    return out;
  }();
  return g;
}

void BM_GpuBlur(benchmark::State& state) {
  Gpu& g = gpu();
  if (!g.comp || !g.blur) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  state.SetLabel(g.comp->adapter_name);
  const Framebuffer src = frame(std::uint32_t(state.range(0)), std::uint32_t(state.range(1)));
  const float sigma = float(state.range(2));
  for (auto _ : state) {
    Framebuffer f = src;
    if (!g.comp->blur(*g.blur, f, sigma)) {
      state.SkipWithError("GPU blur declined");
      return;
    }
    benchmark::DoNotOptimize(f.pixels.data());
  }
  // Items are pixels: 1280 x 720 counts 921,600 per iteration.
  state.SetItemsProcessed(state.iterations() * std::int64_t(src.width) * src.height);
}

// The real ImageMagick binary (not a wrapper earlier on PATH).
const char* magick() {
  for (const char* p : {"/usr/bin/convert", "/usr/bin/convert-im6.q16"}) {
    if (access(p, X_OK) == 0) return p;
  }
  return nullptr;
}

void BM_ImageMagickBlur(benchmark::State& state) {
  const char* convert = magick();
  if (!convert) {
    state.SkipWithError("ImageMagick not installed");
    return;
  }
  const std::uint32_t w = std::uint32_t(state.range(0));
  const std::uint32_t h = std::uint32_t(state.range(1));
  const Framebuffer src = frame(w, h);
  // A file name prefix, not a folder; the process id keeps concurrent runs apart.
  const std::string dir = "/tmp/tolvar-gpu-blur-bench-" + std::to_string(getpid());
  const std::string in = dir + "-in.rgba";
  const std::string out = dir + "-out.rgba";
  {
    // The inner scope closes the stream, so the pixels are on file before convert opens it.
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(src.pixels.data()), std::streamsize(src.pixels.size()));
  }
  // Raw RGBA has no header, so size and depth must be given. In "0x20" the radius is 0, which lets
  // ImageMagick choose it from sigma 20.
  const std::string cmd = std::string(convert) + " -size " + std::to_string(w) + "x" + std::to_string(h) +
                          " -depth 8 rgba:" + in + " -blur 0x" + std::to_string(state.range(2)) + " rgba:" + out;
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("convert failed");
      // Leaves only the loop, so the temporary files are still removed below.
      break;
    }
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
  state.SetItemsProcessed(state.iterations() * std::int64_t(w) * h);
}

// Registers four rows per benchmark, two sizes by two sigmas. The order of Args must match
// range(0), range(1) and range(2) above. Real time is used because CPU time of this process would
// miss work done on the GPU or in the convert subprocess.
void sizes(benchmark::internal::Benchmark* b) {
  for (auto [w, h] : {std::pair{1280, 720}, std::pair{2560, 1440}}) {
    for (int sigma : {4, 20}) b->Args({w, h, sigma});
  }
  b->ArgNames({"w", "h", "sigma"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_CpuBlur)->Apply(sizes);
BENCHMARK(BM_GpuBlur)->Apply(sizes);
BENCHMARK(BM_ImageMagickBlur)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
