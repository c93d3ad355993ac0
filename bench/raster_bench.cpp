// Software rasteriser against cairo: the same fixed 1280 x 720 scene (200
// rounded rectangles, 50 gradients, 20 box shadows) drawn by
// core_paint::raster::rasterize_with_fonts and by cairo's image backend in the
// same run; the ratio of the mean times is printed at the end.
//
// Cairo has no blur, so its shadows are drawn the way cairo programs draw
// them: the rounded shape into an A8 mask, three box-blur passes each way,
// then the colour painted through the mask.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core_paint/lib.h"
#include "core_paint/raster.h"

using namespace core_paint;

namespace {

constexpr int W = 1280;
constexpr int H = 720;

struct Rng {
  std::uint32_t s = 0x2545F491u;
  std::uint32_t next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  float range(float lo, float hi) { return lo + (hi - lo) * float(next() % 10000) / 10000.0f; }
  Color color(std::uint8_t a) { return Color{std::uint8_t(next()), std::uint8_t(next()), std::uint8_t(next()), a}; }
};

struct Scene {
  struct RR {
    Rect r;
    float radius;
    Color c;
  };
  struct Grad {
    Rect r;
    float angle;
    Color a, b;
    float radius;
  };
  struct Shadow {
    Rect r;
    float radius;
    float blur;
    Color c;
  };
  std::vector<Shadow> shadows;
  std::vector<RR> rects;
  std::vector<Grad> grads;
};

const Scene& scene() {
  static const Scene s = [] {
    Scene sc;
    Rng rng;
    for (int i = 0; i < 20; ++i) {
      const float w = rng.range(60, 220), h = rng.range(40, 160);
      sc.shadows.push_back({Rect{rng.range(0, W - w), rng.range(0, H - h), w, h}, rng.range(4, 16),
                            rng.range(4, 14), Color{0, 0, 0, 110}});
    }
    for (int i = 0; i < 200; ++i) {
      const float w = rng.range(20, 160), h = rng.range(16, 120);
      sc.rects.push_back({Rect{rng.range(0, W - w), rng.range(0, H - h), w, h}, rng.range(2, 14),
                          rng.color(std::uint8_t(rng.range(120, 255)))});
    }
    for (int i = 0; i < 50; ++i) {
      const float w = rng.range(40, 260), h = rng.range(30, 180);
      sc.grads.push_back({Rect{rng.range(0, W - w), rng.range(0, H - h), w, h}, rng.range(0, 360),
                          rng.color(255), rng.color(255), rng.range(0, 12)});
    }
    return sc;
  }();
  return s;
}

ItemList display_list() {
  const Scene& s = scene();
  ItemList items;
  for (const auto& sh : s.shadows)
    items.push_back(BoxShadow{sh.r, sh.c, Radii::all(sh.radius), sh.blur, false, std::nullopt});
  for (const auto& r : s.rects) items.push_back(RoundRect{r.r, r.c, Radii::all(r.radius)});
  for (const auto& g : s.grads)
    items.push_back(LinearGradient{g.r, g.angle, {{0, g.a}, {1, g.b}}, Radii::all(g.radius)});
  return items;
}

void rounded_path(cairo_t* cr, const Rect& r, float radius) {
  const double x = r.x, y = r.y, w = r.width, h = r.height;
  const double rad = std::min<double>(radius, std::min(w, h) / 2);
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - rad, y + rad, rad, -M_PI / 2, 0);
  cairo_arc(cr, x + w - rad, y + h - rad, rad, 0, M_PI / 2);
  cairo_arc(cr, x + rad, y + h - rad, rad, M_PI / 2, M_PI);
  cairo_arc(cr, x + rad, y + rad, rad, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void box_blur_a8(unsigned char* data, int w, int h, int stride, int r) {
  std::vector<unsigned char> tmp(std::size_t(stride) * h);
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < h; ++y) {  // horizontal
      unsigned char* row = data + y * stride;
      int sum = 0;
      for (int i = -r; i <= r; ++i) sum += row[std::clamp(i, 0, w - 1)];
      for (int x = 0; x < w; ++x) {
        tmp[y * stride + x] = (unsigned char)(sum / (2 * r + 1));
        sum += row[std::min(x + r + 1, w - 1)] - row[std::max(x - r, 0)];
      }
    }
    for (int x = 0; x < w; ++x) {  // vertical
      int sum = 0;
      for (int i = -r; i <= r; ++i) sum += tmp[std::clamp(i, 0, h - 1) * stride + x];
      for (int y = 0; y < h; ++y) {
        data[y * stride + x] = (unsigned char)(sum / (2 * r + 1));
        sum += tmp[std::min(y + r + 1, h - 1) * stride + x] - tmp[std::max(y - r, 0) * stride + x];
      }
    }
  }
}

void draw_cairo(cairo_surface_t* surface) {
  const Scene& s = scene();
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  for (const auto& sh : s.shadows) {
    const int pad = int(std::ceil(sh.blur)) + 2;
    const int mw = int(std::ceil(sh.r.width)) + 2 * pad, mh = int(std::ceil(sh.r.height)) + 2 * pad;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, mw, mh);
    cairo_t* mc = cairo_create(mask);
    rounded_path(mc, Rect{float(pad), float(pad), sh.r.width, sh.r.height}, sh.radius);
    cairo_set_source_rgba(mc, 0, 0, 0, 1);
    cairo_fill(mc);
    cairo_destroy(mc);
    cairo_surface_flush(mask);
    box_blur_a8(cairo_image_surface_get_data(mask), mw, mh, cairo_image_surface_get_stride(mask),
                std::max(1, int(std::lround(sh.blur / 2))));
    cairo_surface_mark_dirty(mask);
    cairo_set_source_rgba(cr, sh.c.r / 255.0, sh.c.g / 255.0, sh.c.b / 255.0, sh.c.a / 255.0);
    cairo_mask_surface(cr, mask, sh.r.x - pad, sh.r.y - pad);
    cairo_surface_destroy(mask);
  }
  for (const auto& r : s.rects) {
    rounded_path(cr, r.r, r.radius);
    cairo_set_source_rgba(cr, r.c.r / 255.0, r.c.g / 255.0, r.c.b / 255.0, r.c.a / 255.0);
    cairo_fill(cr);
  }
  for (const auto& g : s.grads) {
    const double th = g.angle * M_PI / 180.0;
    const double dx = std::sin(th), dy = -std::cos(th);
    const double cx = g.r.x + g.r.width / 2, cy = g.r.y + g.r.height / 2;
    const double half = (std::fabs(g.r.width * dx) + std::fabs(g.r.height * dy)) / 2;
    cairo_pattern_t* p = cairo_pattern_create_linear(cx - dx * half, cy - dy * half, cx + dx * half, cy + dy * half);
    cairo_pattern_add_color_stop_rgb(p, 0, g.a.r / 255.0, g.a.g / 255.0, g.a.b / 255.0);
    cairo_pattern_add_color_stop_rgb(p, 1, g.b.r / 255.0, g.b.g / 255.0, g.b.b / 255.0);
    rounded_path(cr, g.r, g.radius);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
}

void BM_TolvarRaster(benchmark::State& state) {
  const ItemList items = display_list();
  for (auto _ : state) {
    raster::Framebuffer f = raster::rasterize_with_fonts(items, W, H, {});
    benchmark::DoNotOptimize(f.pixels.data());
  }
}
BENCHMARK(BM_TolvarRaster)->Unit(benchmark::kMillisecond);

void BM_Cairo(benchmark::State& state) {
  for (auto _ : state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    draw_cairo(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    cairo_surface_destroy(surface);
  }
}
BENCHMARK(BM_Cairo)->Unit(benchmark::kMillisecond);

// Console output plus the mean real time per iteration of each benchmark.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        ns_[r.benchmark_name()] = r.GetAdjustedRealTime() * 1e6;  // reported in ms
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double ns(const std::string& name) const {
    auto it = ns_.find(name);
    return it == ns_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.ns("BM_TolvarRaster");
  const double cairo = reporter.ns("BM_Cairo");
  if (ours > 0 && cairo > 0) {
    std::printf("raster_bench: tolvar %.2f ms, cairo %.2f ms, ratio tolvar/cairo = %.2f\n", ours / 1e6,
                cairo / 1e6, ours / cairo);
  }
  benchmark::Shutdown();
  return 0;
}
