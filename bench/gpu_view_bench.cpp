// The GPU preview beside cairo, in one run, on the same page frames (a real
// page painted by a page session, cut to 768 and to 4,000 rows, 1024 wide):
//
//   GpuView/preview/<h>  publish_frame, the pump's hand-over to the main
//                        thread and the present of the frame as one layer on
//                        the preview window's Vulkan surface
//   GpuView/cairo/<h>    the same RGBA frame turned into a cairo image
//                        surface (red and blue swapped) and painted into a
//                        plain GTK window of the same size
//
//   GpuView/x11_put/768  the frame's 1024 x 768 visible part sent to the
//                        preview window with a plain XPutImage (through the
//                        socket, no shared memory): what a software Vulkan
//                        driver's present does per frame, so the rest of the
//                        preview's time is the composite and draw passes
//
// Besides the time per frame, each side reports process_cpu_ms: the CPU time
// of every thread of this process per frame (a software Vulkan driver runs
// its shaders on a pool of threads; the X server's own time is not in it).
//
// Each frame ends with a round trip to the X server (all windows share the
// toolkit's connection), so every side counts until the server holds the
// pixels. The windows are 1024 x 768, one over the other; the window being
// measured is raised first, so the server draws every pixel of it rather
// than clipping them away under the other window. The 4,000-row frame is
// shown cut to its top as the preview does. The last lines give the time per
// frame of the preview over cairo's (goal: at most 2). Needs a display:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/gpu_view_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browser_lib/engine/gpu_view.h"
#include "browser_lib/platform/application.h"
#include "browser_lib/platform/native_window.h"
#include "page_frames.h"

// Last: Xlib's macros (None, Bool, Status ...) would clash with the names of
// the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace gv = browser_lib::gpu_view;
namespace platform = browser_lib::platform;

constexpr std::uint32_t WIDTH = 1024;
constexpr std::uint32_t WINDOW_HEIGHT = 768;

// The page's frame cut (or padded with white) to `height` rows.
const core_paint::raster::Framebuffer& frame(std::uint32_t height) {
  static const core_paint::raster::Framebuffer whole = bench_pages::paint_long_page(40, WIDTH);
  return bench_pages::frame_rows(whole, height);
}

// CPU seconds used so far by all threads of the process.
double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void count_process_cpu(benchmark::State& state, double begun) {
  state.counters["process_cpu_ms"] = (process_cpu_seconds() - begun) * 1e3 / static_cast<double>(state.iterations());
}

// The windows lie one over the other: each benchmark raises its own first.
platform::NativeWindow g_preview_window;
GtkWidget* g_cairo_window = nullptr;

void settle() {
  gdk_display_sync(gdk_display_get_default());
  while (platform::iterate_main_loop(false)) {
  }
}

void raise_preview() {
  XRaiseWindow(static_cast<Display*>(g_preview_window.display), static_cast<Window>(g_preview_window.window));
  settle();
}

void raise_cairo() {
  gdk_window_raise(gtk_widget_get_window(g_cairo_window));
  settle();
}

// ---- the preview ----

// The preview's real surface, counting the presents that finished.
struct Counts {
  int finished = 0;
  bool failed = false;
  double present_seconds = 0;  // inside the surface's present calls
};
Counts g_counts;

class CountingSurface final : public gv::Surface {
 public:
  explicit CountingSurface(std::unique_ptr<gv::Surface> inner) : inner_(std::move(inner)) {}
  void resize(std::uint32_t w, std::uint32_t h) override { inner_->resize(w, h); }
  gv::PresentOutcome present(std::span<const std::uint8_t> rgba, std::uint32_t w, std::uint32_t h) override {
    const auto begun = std::chrono::steady_clock::now();
    auto outcome = inner_->present(rgba, w, h);
    g_counts.present_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    return count(std::move(outcome));
  }
  gv::PresentOutcome present_list(std::span<const core_paint::DisplayItem> items, std::uint32_t w,
                                  std::uint32_t h) override {
    return count(inner_->present_list(items, w, h));
  }
  gv::PresentOutcome present_boxes(std::span<const core_paint::DisplayItem> items, std::uint32_t w,
                                   std::uint32_t h) override {
    return count(inner_->present_boxes(items, w, h));
  }

 private:
  gv::PresentOutcome count(gv::PresentOutcome outcome) {
    if (!outcome || *outcome) ++g_counts.finished;  // a declined present is tried again
    if (!outcome) g_counts.failed = true;
    return outcome;
  }
  std::unique_ptr<gv::Surface> inner_;
};

void BM_Preview(benchmark::State& state) {
  const std::uint32_t height = static_cast<std::uint32_t>(state.range(0));
  const auto& f = frame(height);
  // The preview's lines (one per frame) go nowhere while it runs.
  std::fflush(stderr);
  const int saved = dup(2);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 2);
  close(null);
  raise_preview();
  g_counts.present_seconds = 0;
  const double cpu_begun = process_cpu_seconds();
  for (auto _ : state) {
    const int before = g_counts.finished;
    gv::publish_frame(f.pixels, WIDTH, height);
    while (g_counts.finished == before) platform::iterate_main_loop(true);
    gdk_display_sync(gdk_display_get_default());
  }
  count_process_cpu(state, cpu_begun);
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  if (g_counts.failed) state.SkipWithError("a present failed");
  // The share of a frame spent in the surface's present (composite, draw,
  // queue present) against the hand-over from publish_frame to the main thread.
  state.counters["present_ms"] = g_counts.present_seconds * 1e3 / static_cast<double>(state.iterations());
  state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate);
}

// ---- cairo into a GTK window ----

void BM_Cairo(benchmark::State& state) {
  const std::uint32_t height = static_cast<std::uint32_t>(state.range(0));
  const auto& f = frame(height);
  raise_cairo();
  GdkWindow* window = gtk_widget_get_window(g_cairo_window);
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(WIDTH),
                                                      static_cast<int>(height));
  const int stride = cairo_image_surface_get_stride(image);
  const cairo_rectangle_int_t whole{0, 0, int(WIDTH), int(WINDOW_HEIGHT)};
  cairo_region_t* region = cairo_region_create_rectangle(&whole);
  const double cpu_begun = process_cpu_seconds();
  for (auto _ : state) {
    // RGBA bytes to cairo's native-endian ARGB32 (the frames are opaque, so
    // premultiplying changes nothing).
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::uint8_t* src = f.pixels.data() + std::size_t{y} * WIDTH * 4;
      auto* dst = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * std::size_t(stride));
      for (std::uint32_t x = 0; x < WIDTH; ++x, src += 4)
        dst[x] = std::uint32_t{src[3]} << 24 | std::uint32_t{src[0]} << 16 | std::uint32_t{src[1]} << 8 | src[2];
    }
    cairo_surface_mark_dirty(image);
    GdkDrawingContext* context = gdk_window_begin_draw_frame(window, region);
    cairo_t* cr = gdk_drawing_context_get_cairo_context(context);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    gdk_window_end_draw_frame(window, context);
    gdk_display_sync(gdk_display_get_default());
    while (platform::iterate_main_loop(false)) {
    }
  }
  count_process_cpu(state, cpu_begun);
  cairo_region_destroy(region);
  cairo_surface_destroy(image);
  state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate);
}

// ---- the X transfer alone ----

void BM_X11Put(benchmark::State& state) {
  const std::uint32_t height = static_cast<std::uint32_t>(state.range(0));
  const auto& f = frame(height);
  raise_preview();
  auto* display = static_cast<Display*>(g_preview_window.display);
  const auto window = static_cast<Window>(g_preview_window.window);
  // The 24-bit visual's pixels, converted once: only the transfer is timed.
  std::vector<std::uint32_t> pixels(std::size_t{WIDTH} * height);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const std::uint8_t* p = f.pixels.data() + i * 4;
    pixels[i] = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
  }
  const int screen = DefaultScreen(display);
  XImage* image = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0,
                               reinterpret_cast<char*>(pixels.data()), WIDTH, height, 32, 0);
  GC gc = XCreateGC(display, window, 0, nullptr);
  const double cpu_begun = process_cpu_seconds();
  for (auto _ : state) {
    XPutImage(display, window, gc, image, 0, 0, 0, 0, WIDTH, height);
    XSync(display, False);
  }
  count_process_cpu(state, cpu_begun);
  XFreeGC(display, gc);
  image->data = nullptr;  // the vector owns the pixels
  XDestroyImage(image);
  settle();
}

BENCHMARK(BM_Preview)->Name("GpuView/preview")->Arg(768)->Arg(4000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cairo)->Name("GpuView/cairo")->Arg(768)->Arg(4000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_X11Put)->Name("GpuView/x11_put")->Arg(768)->UseRealTime()->Unit(benchmark::kMillisecond);

// Prints, after the table, the preview's time per frame over cairo's for each
// frame height.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred || r.iterations == 0) continue;
      seconds_[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* h : {"768", "4000"}) {
      const std::string suffix = std::string("/") + h + "/real_time";
      const auto preview = seconds_.find("GpuView/preview" + suffix);
      const auto cairo = seconds_.find("GpuView/cairo" + suffix);
      if (preview == seconds_.end() || cairo == seconds_.end()) continue;
      std::printf("time per frame preview / cairo at 1024x%s: %.2f (%.2f ms / %.2f ms; goal at most 2)\n", h,
                  preview->second / cairo->second, preview->second * 1e3, cairo->second * 1e3);
    }
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!platform::init_toolkit()) {
    std::fprintf(stderr, "gpu_view_bench needs a display (run it under xvfb-run)\n");
    return 1;
  }
  auto window = platform::create_plain_window("gpu-view", "Tolvar GPU view", WIDTH, WINDOW_HEIGHT);
  if (!window) {
    std::fprintf(stderr, "no preview window: %s\n", window.error().c_str());
    return 1;
  }
  g_preview_window = *window;
  gv::start([real = gv::window_surface(*window)](std::uint32_t w, std::uint32_t h) -> std::unique_ptr<gv::Surface> {
    auto surface = real(w, h);
    if (!surface) return nullptr;
    return std::make_unique<CountingSurface>(std::move(surface));
  });
  g_cairo_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(g_cairo_window), "cairo");
  gtk_window_set_default_size(GTK_WINDOW(g_cairo_window), WIDTH, WINDOW_HEIGHT);
  gtk_widget_set_app_paintable(g_cairo_window, TRUE);
  gtk_widget_show(g_cairo_window);
  while (platform::iterate_main_loop(false)) {
  }
  // One frame through the preview sets its surface up before any timing.
  // (Without a usable surface no present ever finishes.)
  gv::publish_frame(frame(WINDOW_HEIGHT).pixels, WIDTH, WINDOW_HEIGHT);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (g_counts.finished == 0 && std::chrono::steady_clock::now() < end) {
    platform::iterate_main_loop(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (g_counts.finished == 0 || g_counts.failed) {
    std::fprintf(stderr, "the preview could not present\n");
    return 1;
  }
  frame(4000);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
