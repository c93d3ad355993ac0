// Replay of recorded canvas 2D operations onto a supersampled canvas.
#include <cmath>
#include <type_traits>

#include "core_layout/canvas.h"
#include "vector_num.h"

namespace core_layout::canvas {

namespace {

using svg::Contour;
using svg::Point;
using vec_detail::clamp_index;

constexpr float TWO_PI = 6.2831855f;

using Mat = std::array<float, 6>;

Point map(const Mat& m, float x, float y) { return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]}; }

// The colour with its alpha byte multiplied by the clamped global alpha.
std::uint32_t painted(std::uint32_t color, float global_alpha) {
  float ga = std::fmin(std::fmax(global_alpha, 0.0f), 1.0f);
  std::uint32_t a = vec_detail::round_byte(static_cast<float>(color >> 24) * ga);
  return (color & 0x00FFFFFFu) | (a << 24);
}

float average_scale(const Mat& m) {
  return std::fmax((std::sqrt(m[0] * m[0] + m[1] * m[1]) + std::sqrt(m[2] * m[2] + m[3] * m[3])) * 0.5f, 0.01f);
}

struct PendingText {
  std::string text;
  float x, y, size;
  std::array<std::uint8_t, 4> color;
  std::string align, family;
};

// A finished contour and whether closePath() or rect() closed it.
struct PathContour {
  Contour points;
  bool closed = false;
};

struct Replay {
  svg::Canvas canvas;
  State state;
  std::vector<State> saved;
  std::vector<PathContour> finished;
  Contour current;
  std::vector<PendingText> texts;
  const ImageLookup& images;

  Replay(std::uint32_t w, std::uint32_t h, const ImageLookup& lookup)
      : canvas(svg::Canvas::blank(w * 2, h * 2, 2.0f)), images(lookup) {}

  // Finishes or discards the current contour before a new one starts.
  void end_current() {
    if (current.size() >= 2) finished.push_back({std::move(current), false});
    current.clear();
  }

  float stroke_half_width() const {
    return std::fmax(canvas.scale * average_scale(state.transform) * state.line_width * 0.5f, 0.35f);
  }

  void stroke_points(const Contour& pts, bool closed, const svg::SegmentPen& pen) {
    if (pts.size() < 2) return;
    for (std::size_t i = 1; i < pts.size(); ++i)
      svg::stroke_segment(pen, canvas, pts[i - 1].first, pts[i - 1].second, pts[i].first, pts[i].second);
    // The closing edge of a contour closed by closePath() or rect().
    if (closed && pts.size() > 2)
      svg::stroke_segment(pen, canvas, pts.back().first, pts.back().second, pts.front().first, pts.front().second);
  }

  void apply(const CanvasOp& op) {
    std::visit([this](const auto& o) { this->on(o); }, op);
  }

  void on(const FillStyle& o) {
    if (auto c = core_css::values::parse_canvas_color(o.style)) state.fill_color = *c;
  }
  void on(const StrokeStyle& o) {
    if (auto c = core_css::values::parse_canvas_color(o.style)) state.stroke_color = *c;
  }
  void on(const LineWidth& o) { state.line_width = o.width; }
  void on(const GlobalAlpha& o) { state.global_alpha = o.alpha; }
  void on(const Font& o) {
    state.font_family = o.family;
    state.font_size = o.size;
  }
  void on(const TextAlign& o) { state.text_align = o.align; }
  void on(const Save&) { saved.push_back(state); }
  void on(const Restore&) {
    if (saved.empty()) return;
    state = std::move(saved.back());
    saved.pop_back();
  }
  void on(const Translate& o) {
    Mat& m = state.transform;
    m[4] += m[0] * o.x + m[2] * o.y;
    m[5] += m[1] * o.x + m[3] * o.y;
  }
  void on(const Scale& o) {
    Mat& m = state.transform;
    m[0] *= o.x, m[1] *= o.x, m[2] *= o.y, m[3] *= o.y;
  }
  void on(const Rotate& o) {
    Mat& m = state.transform;
    const float s = std::sin(o.angle), k = std::cos(o.angle);
    m = {m[0] * k + m[2] * s, m[1] * k + m[3] * s, m[2] * k - m[0] * s, m[3] * k - m[1] * s, m[4], m[5]};
  }
  void on(const Transform& o) {
    Mat& m = state.transform;
    m = {m[0] * o.a + m[2] * o.b,        m[1] * o.a + m[3] * o.b,        m[0] * o.c + m[2] * o.d,
         m[1] * o.c + m[3] * o.d,        m[0] * o.e + m[2] * o.f + m[4], m[1] * o.e + m[3] * o.f + m[5]};
  }
  void on(const SetTransform& o) { state.transform = {o.a, o.b, o.c, o.d, o.e, o.f}; }
  void on(const BeginPath&) {
    finished.clear();
    current.clear();
  }
  void on(const ClosePath&) {
    if (!current.empty()) finished.push_back({std::move(current), true});
    current.clear();
  }
  void on(const MoveTo& o) {
    end_current();
    current.push_back(map(state.transform, o.x, o.y));
  }
  void on(const LineTo& o) { current.push_back(map(state.transform, o.x, o.y)); }
  void on(const AddRect& o) {
    end_current();
    const Mat& m = state.transform;
    finished.push_back({{map(m, o.x, o.y), map(m, o.x + o.width, o.y), map(m, o.x + o.width, o.y + o.height),
                         map(m, o.x, o.y + o.height)},
                        true});
  }
  void on(const Arc& o) {
    float sweep = o.end_angle - o.start_angle;
    if (o.anticlockwise && sweep > 0.0f) sweep -= TWO_PI;
    else if (!o.anticlockwise && sweep < 0.0f) sweep += TWO_PI;
    // Segments: r * |sweep| in canvas units, at least 6, at most 240.
    std::int64_t n = clamp_index(std::trunc(std::fmax(o.radius * std::fabs(sweep), 6.0f)), 240);
    if (n < 6) n = 6;
    for (std::int64_t i = 0; i <= n; ++i) {
      const float a = o.start_angle + sweep * static_cast<float>(i) / static_cast<float>(n);
      current.push_back(map(state.transform, o.x + o.radius * std::cos(a), o.y + o.radius * std::sin(a)));
    }
  }
  void on(const QuadraticCurveTo& o) {
    const Point p1 = map(state.transform, o.cpx, o.cpy);
    const Point p2 = map(state.transform, o.x, o.y);
    const Point p0 = current.empty() ? p1 : current.back();
    for (int i = 1; i <= 16; ++i) {
      const float t = static_cast<float>(i) / 16.0f, u = 1.0f - t;
      current.push_back({u * u * p0.first + 2.0f * u * t * p1.first + t * t * p2.first,
                         u * u * p0.second + 2.0f * u * t * p1.second + t * t * p2.second});
    }
  }
  void on(const BezierCurveTo& o) {
    const Point p1 = map(state.transform, o.cp1x, o.cp1y);
    const Point p2 = map(state.transform, o.cp2x, o.cp2y);
    const Point p3 = map(state.transform, o.x, o.y);
    const Point p0 = current.empty() ? p1 : current.back();
    for (int i = 1; i <= 24; ++i) {
      const float t = static_cast<float>(i) / 24.0f, u = 1.0f - t;
      const float b0 = u * u * u, b1 = 3.0f * u * u * t, b2 = 3.0f * u * t * t, b3 = t * t * t;
      current.push_back({b0 * p0.first + b1 * p1.first + b2 * p2.first + b3 * p3.first,
                         b0 * p0.second + b1 * p1.second + b2 * p2.second + b3 * p3.second});
    }
  }
  void on(const Fill&) {
    std::vector<Contour> all;
    all.reserve(finished.size() + 1);
    for (const PathContour& c : finished) all.push_back(c.points);
    if (current.size() >= 2) all.push_back(current);
    svg::fill_contours(canvas, all, painted(state.fill_color, state.global_alpha), false);
  }
  void on(const Stroke&) {
    const svg::SegmentPen pen{stroke_half_width(), painted(state.stroke_color, state.global_alpha), false};
    for (const PathContour& c : finished) stroke_points(c.points, c.closed, pen);
    stroke_points(current, false, pen);
  }
  void on(const FillRect& o) {
    const Mat& m = state.transform;
    std::vector<Contour> one{{map(m, o.x, o.y), map(m, o.x + o.width, o.y), map(m, o.x + o.width, o.y + o.height),
                              map(m, o.x, o.y + o.height)}};
    svg::fill_contours(canvas, one, painted(state.fill_color, state.global_alpha), false);
  }
  void on(const StrokeRect& o) {
    const Mat& m = state.transform;
    const Contour corners{map(m, o.x, o.y), map(m, o.x + o.width, o.y), map(m, o.x + o.width, o.y + o.height),
                          map(m, o.x, o.y + o.height)};
    const svg::SegmentPen pen{stroke_half_width(), painted(state.stroke_color, state.global_alpha), false};
    for (int i = 0; i < 4; ++i) {
      const Point& a = corners[i];
      const Point& b = corners[(i + 1) % 4];
      svg::stroke_segment(pen, canvas, a.first, a.second, b.first, b.second);
    }
  }
  void on(const ClearRect& o) {
    const Mat& m = state.transform;
    const Point pts[4] = {map(m, o.x, o.y), map(m, o.x + o.width, o.y), map(m, o.x + o.width, o.y + o.height),
                          map(m, o.x, o.y + o.height)};
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const Point& p : pts) {
      const float x = p.first * canvas.scale, y = p.second * canvas.scale;
      x0 = std::fmin(x0, x), x1 = std::fmax(x1, x);
      y0 = std::fmin(y0, y), y1 = std::fmax(y1, y);
    }
    const std::int64_t c0 = clamp_index(std::trunc(std::fmax(x0, 0.0f)), canvas.width);
    const std::int64_t c1 = clamp_index(std::trunc(std::fmax(x1, 0.0f)), canvas.width);
    const std::int64_t r0 = clamp_index(std::trunc(std::fmax(y0, 0.0f)), canvas.height);
    const std::int64_t r1 = clamp_index(std::trunc(std::fmax(y1, 0.0f)), canvas.height);
    for (std::int64_t y = r0; y < r1; ++y)
      for (std::int64_t x = c0; x < c1; ++x) {
        std::uint8_t* p = canvas.pixels.data() + (static_cast<std::size_t>(y) * canvas.width + x) * 4;
        p[0] = p[1] = p[2] = p[3] = 0;
      }
  }
  void add_text(const std::string& text, float x, float y) {
    const Point at = map(state.transform, x, y);
    const std::uint32_t c = painted(state.fill_color, state.global_alpha);
    texts.push_back({text,
                     at.first,
                     at.second,
                     state.font_size * average_scale(state.transform),
                     {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                      static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 24)},
                     state.text_align,
                     state.font_family});
  }
  void on(const FillText& o) { add_text(o.text, o.x, o.y); }
  void on(const StrokeText& o) { add_text(o.text, o.x, o.y); }
  void on(const DrawElement& o) {
    if (!images) return;
    std::optional<CanvasImage> img = images(o.node);
    if (!img || !img->pixels || img->width == 0 || img->height == 0) return;
    // The source rectangle is in natural units; a picture whose pixels are at
    // a reduced scale has it mapped onto them, and the default destination
    // size stays the natural one.
    const float nw = static_cast<float>(img->natural_width != 0 ? img->natural_width : img->width);
    const float nh = static_cast<float>(img->natural_height != 0 ? img->natural_height : img->height);
    const float kx = static_cast<float>(img->width) / nw;
    const float ky = static_cast<float>(img->height) / nh;
    const float sw = o.sw.value_or(nw);
    const float sh = o.sh.value_or(nh);
    blit_image(canvas, state.transform, state.global_alpha,
               DrawImage{img->pixels, img->width, img->height, o.sx * kx, o.sy * ky, sw * kx, sh * ky, o.dx, o.dy,
                         o.dw.value_or(sw), o.dh.value_or(sh)});
  }
  void on(const DrawImage& o) {
    blit_image(canvas, state.transform, state.global_alpha, o);
  }
};

std::uint32_t clamp_size(std::uint32_t v) { return v == 0 ? 1 : (v > 4096 ? 4096 : v); }

}  // namespace

void blit_image(svg::Canvas& canvas, const std::array<float, 6>& m, float alpha, const DrawImage& image) {
  if (!image.pixels) return;
  const std::span<const std::uint8_t> pixels = *image.pixels;
  const std::uint32_t iw = image.width;
  const std::uint32_t ih = image.height;
  if (iw == 0 || ih == 0) return;
  const float sx = image.sx;
  const float sy = image.sy;
  const float dx = image.dx;
  const float dy = image.dy;
  const float sw = image.sw.value_or(static_cast<float>(iw));
  const float sh = image.sh.value_or(static_cast<float>(ih));
  const float dw = image.dw.value_or(sw);
  const float dh = image.dh.value_or(sh);
  const Point o = map(m, dx, dy);
  const float ux = dw * m[0], uy = dw * m[1];
  const float vx = dh * m[2], vy = dh * m[3];
  const float det = ux * vy - vx * uy;
  if (!(std::fabs(det) > 0.000000001f)) return;
  const float s = canvas.scale;
  const float cx[4] = {o.first * s, (o.first + ux) * s, (o.first + vx) * s, (o.first + ux + vx) * s};
  const float cy[4] = {o.second * s, (o.second + uy) * s, (o.second + vy) * s, (o.second + uy + vy) * s};
  float x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
  for (int i = 0; i < 4; ++i) {
    x0 = std::fmin(x0, cx[i]), x1 = std::fmax(x1, cx[i]);
    y0 = std::fmin(y0, cy[i]), y1 = std::fmax(y1, cy[i]);
  }
  const std::int64_t c0 = clamp_index(std::floor(x0), canvas.width);
  const std::int64_t c1 = clamp_index(std::ceil(x1), canvas.width);
  const std::int64_t r0 = clamp_index(std::floor(y0), canvas.height);
  const std::int64_t r1 = clamp_index(std::ceil(y1), canvas.height);
  const float max_col = static_cast<float>(iw - 1), max_row = static_cast<float>(ih - 1);
  for (std::int64_t j = r0; j < r1; ++j)
    for (std::int64_t i = c0; i < c1; ++i) {
      const float qx = static_cast<float>(i) / s - o.first;
      const float qy = static_cast<float>(j) / s - o.second;
      const float u = (qx * vy - vx * qy) / det;
      const float v = (ux * qy - qx * uy) / det;
      if (!(u >= 0.0f && u < 1.0f && v >= 0.0f && v < 1.0f)) continue;
      const float col = std::floor(std::fmin(std::fmax(sx + u * sw, 0.0f), max_col));
      const float row = std::floor(std::fmin(std::fmax(sy + v * sh, 0.0f), max_row));
      const std::size_t idx =
          (static_cast<std::size_t>(row) * iw + static_cast<std::size_t>(col)) * 4;
      if (idx + 3 >= pixels.size()) continue;
      const float a = static_cast<float>(pixels[idx + 3]) / 255.0f * alpha;
      if (!(a > 0.0f)) continue;
      const std::uint32_t ab = vec_detail::trunc_byte(std::fmin(std::fmax(a * 255.0f, 0.0f), 255.0f));
      const std::uint32_t color = pixels[idx] | (pixels[idx + 1] << 8) | (pixels[idx + 2] << 16) | (ab << 24);
      svg::blend(canvas, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), color);
    }
}

std::vector<std::uint8_t> rasterize_canvas(std::span<const CanvasOp> ops, std::uint32_t width,
                                           std::uint32_t height, CanvasText& text, const ImageLookup& images) {
  const std::uint32_t w = clamp_size(width), h = clamp_size(height);
  Replay r(w, h, images);
  for (const CanvasOp& op : ops) r.apply(op);
  std::vector<std::uint8_t> out = r.canvas.downsample(w, h);
  for (const PendingText& t : r.texts)
    text.fill_text(out, w, h, t.text, t.x, t.y, t.size, t.color, t.align, t.family);
  return out;
}

}  // namespace core_layout::canvas
