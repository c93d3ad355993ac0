// Software rasteriser against cairo on three fixed 1280 x 720 scenes, drawn
// by core_paint::raster::rasterize_with_fonts and by cairo's image backend in
// the same run, the two sides interleaved (bench/interleaved.h):
//   rounded   400 anti-aliased rounded rectangles (uniform radii 2..30)
//   stars     200 five-point stars filled by the even-odd rule
//   mixed     20 box shadows, 200 rounded rectangles, 50 gradients
// Prints min and median per side and scene and the ratios tolvar / cairo.
// TOLVAR_RASTER_BENCH_ROUNDS sets the rounds (default 15). With arguments the
// program runs the Google Benchmark cases instead (BM_<Side>/<scene>).
//
// Cairo has no blur, so its shadows are drawn the way cairo programs draw
// them: the rounded shape into an A8 mask, three box-blur passes each way,
// then the colour painted through the mask.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "core_paint/display_list.h"
#include "core_paint/raster.h"
#include "interleaved.h"

using namespace core_paint;

namespace {

// Builds three scenes from seeded random numbers and feeds each one to two renderers. A scene is
// generated once, on first use, and kept in a function-local static; a list function turns it into
// an ItemList for the tolvar side, while a cairo function walks the same data with cairo calls.
// SCENES pairs the two, and main times the pairs either in Google Benchmark or in interleaved
// rounds. A change to shapes, colours or paint order has to reach both halves of a pair, or the
// ratio compares different pictures.
constexpr int W = 1280;
constexpr int H = 720;

// A xorshift generator: the same seed gives the same scene in every run. The state must never be
// set to 0, because the shifts and XORs would then return 0 forever.
struct Rng {
  std::uint32_t s = 0x2545F491u;
  std::uint32_t next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  // Picks one of 10,000 even steps from lo up to just below hi. For range(2, 30), a remainder of
  // 5000 gives 2 + 28 * 0.5 = 16.
  float range(float lo, float hi) { return lo + (hi - lo) * float(next() % 10000) / 10000.0f; }
  // Braced initialisers run left to right, so red, green and blue take three successive draws in a
  // fixed order.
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
      // The position range shrinks by the shape's own size, which keeps the box inside the frame:
      // a width of 200 leaves x from 0 to below 1080. Adding, removing or reordering a draw
      // changes every later shape in the scene.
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

struct Star {
  float cx, cy, outer, inner;
  Color c;
};

// A star's ten points, alternately on the outer and inner circle.
std::vector<Point> star_points(const Star& s) {
  std::vector<Point> pts;
  for (int k = 0; k < 10; ++k) {
    // Starts at the top, since y grows downward, and advances 36 degrees a point: k = 0 is at -90
    // degrees on the outer circle, k = 1 at -54 degrees on the inner one.
    const double a = -M_PI / 2 + k * M_PI / 5;
    const double r = k % 2 ? s.inner : s.outer;
    pts.push_back(Point{float(s.cx + r * std::cos(a)), float(s.cy + r * std::sin(a))});
  }
  return pts;
}

// The same star drawn self-intersecting (every second vertex of a pentagon),
// so that the even-odd rule leaves its centre open.
std::vector<Point> pentagram_points(const Star& s) {
  std::vector<Point> pts;
  for (int k = 0; k < 5; ++k) {
    // Steps of 144 degrees visit the angles -90, 54, 198, 342 and 486 (the same as 126), so each
    // vertex is reached once before the path closes.
    const double a = -M_PI / 2 + k * 4 * M_PI / 5;
    pts.push_back(Point{float(s.cx + s.outer * std::cos(a)), float(s.cy + s.outer * std::sin(a))});
  }
  return pts;
}

const std::vector<Scene::RR>& rounded_scene() {
  static const std::vector<Scene::RR> v = [] {
    std::vector<Scene::RR> out;
    Rng rng;
    rng.s = 0x1234567u;
    for (int i = 0; i < 400; ++i) {
      const float w = rng.range(30, 260), h = rng.range(20, 180);
      out.push_back({Rect{rng.range(0, W - w), rng.range(0, H - h), w, h}, rng.range(2, 30),
                     rng.color(std::uint8_t(rng.range(120, 255)))});
    }
    return out;
  }();
  return v;
}

const std::vector<Star>& star_scene() {
  static const std::vector<Star> v = [] {
    std::vector<Star> out;
    Rng rng;
    rng.s = 0x7654321u;
    for (int i = 0; i < 200; ++i) {
      const float r = rng.range(15, 90);
      // The centre stays at least the outer radius away from every edge, so no star is clipped by
      // the frame.
      out.push_back({rng.range(r, W - r), rng.range(r, H - r), r, r * 0.45f, rng.color(std::uint8_t(rng.range(120, 255)))});
    }
    return out;
  }();
  return v;
}

// Even indexes give the ten-point outline, odd ones the pentagram, which ignores the inner radius.
// Both sides must pass the star's index in star_scene() to get the same shape.
std::vector<Point> star_shape(const Star& s, std::size_t i) { return i % 2 ? pentagram_points(s) : star_points(s); }

ItemList rounded_list() {
  ItemList items;
  for (const auto& r : rounded_scene()) items.push_back(RoundRect{r.r, r.c, Radii::all(r.radius)});
  return items;
}

ItemList star_list() {
  ItemList items;
  const auto& stars = star_scene();
  for (std::size_t i = 0; i < stars.size(); ++i) items.push_back(Polygon{star_shape(stars[i], i), stars[i].c});
  return items;
}

// Shadows come first, then rectangles, then gradients. Many shapes are translucent and overlap, so
// draw_cairo has to keep this order.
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
  // Limits the radius to half the shorter side so that the corner arcs cannot overlap: a 100 x 20
  // box with radius 30 gets 10.
  const double rad = std::min<double>(radius, std::min(w, h) / 2);
  // Without a new sub-path, cairo would join any current point to the first arc. The straight
  // sides need no calls, because cairo_arc draws a line from the previous arc's end.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - rad, y + rad, rad, -M_PI / 2, 0);
  cairo_arc(cr, x + w - rad, y + h - rad, rad, 0, M_PI / 2);
  cairo_arc(cr, x + rad, y + h - rad, rad, M_PI / 2, M_PI);
  cairo_arc(cr, x + rad, y + rad, rad, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Blurs in place: each pass averages rows from data into tmp, then columns from tmp back into
// data. A running sum makes the cost per pixel independent of r. Indexes are clamped, so edge
// pixels repeat outside the image. With r = 1, the row 0 0 0 255 255 becomes 0 0 85 170 255.
void box_blur_a8(unsigned char* data, int w, int h, int stride, int r) {
  std::vector<unsigned char> tmp(std::size_t(stride) * h);
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < h; ++y) {  // horizontal
      unsigned char* row = data + y * stride;
      int sum = 0;
      for (int i = -r; i <= r; ++i) sum += row[std::clamp(i, 0, w - 1)];
      for (int x = 0; x < w; ++x) {
        tmp[y * stride + x] = (unsigned char)(sum / (2 * r + 1));
        // Moves the window from x to x + 1: the pixel at x + r + 1 enters and the one at x - r
        // leaves.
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

void cairo_clear(cairo_t* cr) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
}

void draw_cairo_rounded(cairo_surface_t* surface) {
  cairo_t* cr = cairo_create(surface);
  cairo_clear(cr);
  for (const auto& r : rounded_scene()) {
    rounded_path(cr, r.r, r.radius);
    cairo_set_source_rgba(cr, r.c.r / 255.0, r.c.g / 255.0, r.c.b / 255.0, r.c.a / 255.0);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
}

void draw_cairo_stars(cairo_surface_t* surface) {
  cairo_t* cr = cairo_create(surface);
  cairo_clear(cr);
  // The pentagram's centre is wound twice, so cairo's default winding rule would fill it.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  const auto& stars = star_scene();
  for (std::size_t i = 0; i < stars.size(); ++i) {
    const auto pts = star_shape(stars[i], i);
    cairo_move_to(cr, pts[0].x, pts[0].y);
    for (std::size_t k = 1; k < pts.size(); ++k) cairo_line_to(cr, pts[k].x, pts[k].y);
    cairo_close_path(cr);
    const Color& c = stars[i].c;
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
}

void draw_cairo(cairo_surface_t* surface) {
  const Scene& s = scene();
  cairo_t* cr = cairo_create(surface);
  cairo_clear(cr);
  for (const auto& sh : s.shadows) {
    // Adds a border on each side for the blur to spread into: a blur of 10 gives 12 pixels, so a
    // 100-pixel-wide shadow needs a mask 124 wide.
    const int pad = int(std::ceil(sh.blur)) + 2;
    const int mw = int(std::ceil(sh.r.width)) + 2 * pad, mh = int(std::ceil(sh.r.height)) + 2 * pad;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, mw, mh);
    cairo_t* mc = cairo_create(mask);
    rounded_path(mc, Rect{float(pad), float(pad), sh.r.width, sh.r.height}, sh.radius);
    cairo_set_source_rgba(mc, 0, 0, 0, 1);
    cairo_fill(mc);
    cairo_destroy(mc);
    // Cairo requires a flush before its pixels are touched directly, and the mark_dirty call
    // afterwards so that it notices the changes.
    cairo_surface_flush(mask);
    // The box radius is half the blur, rounded and at least 1: a blur of 5 gives 3.
    box_blur_a8(cairo_image_surface_get_data(mask), mw, mh, cairo_image_surface_get_stride(mask),
                std::max(1, int(std::lround(sh.blur / 2))));
    cairo_surface_mark_dirty(mask);
    cairo_set_source_rgba(cr, sh.c.r / 255.0, sh.c.g / 255.0, sh.c.b / 255.0, sh.c.a / 255.0);
    // Subtracting pad undoes the offset at which the shape was drawn in the mask, so it lands on
    // the shadow's rectangle.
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
    // Angle 0 points up and 90 points right, with y growing downward.
    const double dx = std::sin(th), dy = -std::cos(th);
    const double cx = g.r.x + g.r.width / 2, cy = g.r.y + g.r.height / 2;
    // Half the box's extent along the gradient direction, so the end colours fall exactly on the
    // outermost edges or corners. A 200 x 100 box at 90 degrees gives 100, which runs the line
    // from the left edge to the right.
    const double half = (std::fabs(g.r.width * dx) + std::fabs(g.r.height * dy)) / 2;
    cairo_pattern_t* p = cairo_pattern_create_linear(cx - dx * half, cy - dy * half, cx + dx * half, cy + dy * half);
    cairo_pattern_add_color_stop_rgb(p, 0, g.a.r / 255.0, g.a.g / 255.0, g.a.b / 255.0);
    cairo_pattern_add_color_stop_rgb(p, 1, g.b.r / 255.0, g.b.g / 255.0, g.b.b / 255.0);
    rounded_path(cr, g.r, g.radius);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    // Drops only this function's reference; the context holds its own while the pattern is its
    // source.
    cairo_pattern_destroy(p);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
}

using CairoDraw = void (*)(cairo_surface_t*);

struct BenchScene {
  const char* name;
  ItemList (*list)();
  CairoDraw cairo;
};

const BenchScene SCENES[] = {
    {"rounded", &rounded_list, &draw_cairo_rounded},
    {"stars", &star_list, &draw_cairo_stars},
    {"mixed", &display_list, &draw_cairo},
};

void run_tolvar(const ItemList& items) {
  raster::Framebuffer f = raster::rasterize_with_fonts(items, W, H, {});
  benchmark::DoNotOptimize(f.pixels.data());
}

// Creating and freeing the surface is part of the timed work, as is making the Framebuffer in
// run_tolvar.
void run_cairo(CairoDraw draw) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
  draw(surface);
  benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  cairo_surface_destroy(surface);
}

void BM_Tolvar(benchmark::State& state, const BenchScene* scene) {
  const ItemList items = scene->list();
  for (auto _ : state) run_tolvar(items);
}

void BM_Cairo(benchmark::State& state, const BenchScene* scene) {
  for (auto _ : state) run_cairo(scene->cairo);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    for (const BenchScene& s : SCENES) {
      benchmark::RegisterBenchmark((std::string("BM_Tolvar/") + s.name).c_str(), BM_Tolvar, &s)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((std::string("BM_Cairo/") + s.name).c_str(), BM_Cairo, &s)
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
  }
  int rounds = 15;
  // atoi gives 0 for text that is not a number, so such values, like zero and negative ones, leave
  // the default in place.
  if (const char* e = std::getenv("TOLVAR_RASTER_BENCH_ROUNDS"); e && std::atoi(e) > 0) rounds = std::atoi(e);
  for (const BenchScene& s : SCENES) {
    // Building the list here also fills the scene's static data, so neither side pays for
    // generating it during the timed rounds.
    const ItemList items = s.list();
    tolvar_bench::compare_interleaved(std::string("raster_bench ") + s.name, "tolvar", [&] { run_tolvar(items); },
                                      "cairo", [&] { run_cairo(s.cairo); }, rounds);
  }
  return 0;
}
