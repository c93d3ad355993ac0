// Dashed and dotted rings along the centre line of a rounded border.
#include "core_paint/dashes.h"

#include <cmath>

#include "builder_text.h"

namespace core_paint::dashes {

namespace {

constexpr float PI = 3.14159265f;

// Negative and NaN components become 0; then the CSS rule for overlapping
// corner curves scales every component by the least side ratio below 1.
Radii fit_radii(Radii r, float w, float h) {
  for (Point& p : r.c) {
    if (!(p.x > 0.0f)) p.x = 0.0f;
    if (!(p.y > 0.0f)) p.y = 0.0f;
  }
  // Infinity stands for "no limit found yet". A side whose two radii sum to zero is skipped by
  // term, which also avoids dividing by zero.
  float f = INFINITY;
  auto term = [&](float side, float sum) {
    if (sum > 0.0f) f = std::fmin(f, side / sum);
  };
  term(w, r.c[0].x + r.c[1].x);
  term(w, r.c[2].x + r.c[3].x);
  term(h, r.c[1].y + r.c[2].y);
  term(h, r.c[0].y + r.c[3].y);
  // One factor scales all eight components, so each corner keeps its proportions. With w = 100 and
  // top x radii 80 and 120, f is 100 / 200 = 0.5 and everything halves.
  if (std::isfinite(f) && f < 1.0f) {
    const float k = std::fmax(f, 0.0f);
    for (Point& p : r.c) {
      p.x *= k;
      p.y *= k;
    }
  }
  return r;
}

Point normalized(Point p) {
  // The floor on the length keeps a zero vector from dividing by zero; such a vector comes back as
  // zero.
  const float len = std::fmax(std::sqrt(p.x * p.x + p.y * p.y), 1e-6f);
  return Point{p.x / len, p.y / len};
}

// Collects samples in walking order. Each distance is the previous one plus the chord between the
// two positions, so distances never fall along the ring, which the binary search in Ring::at
// depends on.
struct Builder {
  Ring ring;

  void add(Point pos, Point normal, bool straight) {
    float d = 0.0f;
    if (!ring.samples.empty()) {
      const RingSample& prev = ring.samples.back();
      const float dx = pos.x - prev.position.x;
      const float dy = pos.y - prev.position.y;
      d = prev.distance + std::sqrt(dx * dx + dy * dy);
    }
    ring.samples.push_back(RingSample{pos, normal, d, straight});
  }

  // Samples a quarter ellipse that starts at start_deg. The loop begins at k = 1 because the
  // caller has already added the starting point as the end of the straight edge. With y pointing
  // down, growing angles run clockwise from -90 at the top.
  void curve(Point centre, Point radii, float start_deg) {
    if (radii.x <= 1e-6f && radii.y <= 1e-6f) return;
    for (int k = 1; k <= CORNER_SAMPLES; ++k) {
      const float deg = start_deg + static_cast<float>(k) * 90.0f / static_cast<float>(CORNER_SAMPLES);
      const float th = deg * PI / 180.0f;
      const float c = std::cos(th);
      const float s = std::sin(th);
      const Point pos{centre.x + radii.x * c, centre.y + radii.y * s};
      // The normal of an ellipse is the direction (cos / rx, sin / ry). If one radius is zero that
      // would divide by zero, so the plain angle direction is used instead.
      const Point n = (radii.x == 0.0f || radii.y == 0.0f) ? normalized(Point{c, s})
                                                           : normalized(Point{c / radii.x, s / radii.y});
      add(pos, n, false);
    }
  }
};

}  // namespace

// Walks the centre line clockwise from the left end of the top edge. The ring is empty when w is
// not positive or the border leaves no room in either dimension; the negated tests also reject
// NaN.
Ring build_ring(const Rect& rect, const Radii& radius, float w) {
  if (!(w > 0.0f) || !(rect.width - w > 0.0f) || !(rect.height - w > 0.0f)) return {};
  const Radii outer = fit_radii(radius, rect.width, rect.height);
  const float X = rect.x + w / 2, Y = rect.y + w / 2, W = rect.width - w, H = rect.height - w;
  Radii inner;
  for (int k = 0; k < 4; ++k) {
    // The centre line lies w / 2 inside the outer edge, so its radii shrink by the same amount:
    // radius 10 with w = 4 becomes 8.
    inner.c[k] = Point{std::fmax(outer.c[k].x - w / 2, 0.0f), std::fmax(outer.c[k].y - w / 2, 0.0f)};
  }
  // Clamping at zero can make the radii too large again: width 100, radii 100 and 0 and w = 10
  // give 95 + 0 on a side of 90, so they are fitted a second time.
  inner = fit_radii(inner, W, H);
  const Point tl = inner.c[0], tr = inner.c[1], br = inner.c[2], bl = inner.c[3];
  Builder b;
  b.ring.samples.reserve(4 * CORNER_SAMPLES + 12);
  b.add(Point{X + tl.x, Y}, Point{0, -1}, true);
  b.add(Point{X + W - tr.x, Y}, Point{0, -1}, true);
  b.curve(Point{X + W - tr.x, Y + tr.y}, tr, -90.0f);
  b.add(Point{X + W, Y + tr.y}, Point{1, 0}, true);
  b.add(Point{X + W, Y + H - br.y}, Point{1, 0}, true);
  b.curve(Point{X + W - br.x, Y + H - br.y}, br, 0.0f);
  b.add(Point{X + W - br.x, Y + H}, Point{0, 1}, true);
  b.add(Point{X + bl.x, Y + H}, Point{0, 1}, true);
  b.curve(Point{X + bl.x, Y + H - bl.y}, bl, 90.0f);
  b.add(Point{X, Y + H - bl.y}, Point{-1, 0}, true);
  b.add(Point{X, Y + tl.y}, Point{-1, 0}, true);
  b.curve(Point{X + tl.x, Y + tl.y}, tl, 180.0f);
  // Repeats the first position so that the last distance covers the full perimeter.
  b.add(Point{X + tl.x, Y}, Point{0, -1}, true);
  // The ring is a member of a local, which a plain return would copy, hence the explicit move.
  return std::move(b.ring);
}

Ring::At Ring::at(float distance) const {
  if (samples.empty()) return {};
  const float total = length();
  // Wraps the distance onto the ring: with a total of 100, 250 becomes 50 and -10 becomes 90. A
  // zero total makes fmod return NaN, which is then treated as 0.
  float s = std::fmod(distance, total);
  if (s < 0.0f) s += total;
  if (std::isnan(s)) s = 0.0f;
  // The last sample whose distance does not exceed s.
  std::size_t lo = 0, hi = samples.size();
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (samples[mid].distance <= s) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  const std::size_t i = lo;
  const RingSample& a = samples[i];
  if (i + 1 >= samples.size()) return At{a.position, a.normal, a.straight};
  const RingSample& b = samples[i + 1];
  const float span = b.distance - a.distance;
  const float t = span > 1e-6f ? (s - a.distance) / span : 0.0f;
  At out;
  out.position = Point{a.position.x + (b.position.x - a.position.x) * t, a.position.y + (b.position.y - a.position.y) * t};
  out.normal = normalized(Point{a.normal.x + (b.normal.x - a.normal.x) * t, a.normal.y + (b.normal.y - a.normal.y) * t});
  // A point inside a segment is straight only when both ends are. Exactly on a straight sample it
  // still counts, even if a curve follows.
  out.straight = a.straight && (b.straight || t < 1e-6f);
  return out;
}

std::vector<DisplayItem> ring_dashes(const Rect& rect, const Radii& radius, Color color, bool dotted, float w) {
  std::vector<DisplayItem> out;
  const Ring ring = build_ring(rect, radius, w);
  const float total = ring.length();
  if (!(total > 0.0f)) return out;
  auto solid = [&] {
    out.push_back(RoundRing{rect, radius, w, color});
    return out;
  };
  if (dotted) {
    // A whole number of dots, about two widths apart, closes the ring without a seam. Total 100
    // and w = 4 give 12.5, rounded to 13 dots spaced 7.69 apart.
    const float n = std::fmax(1.0f, std::round(total / (2.0f * w)));
    if (!(n <= MAX_RING_DASHES)) return solid();
    const float d = total / n;
    const std::int64_t count = static_cast<std::int64_t>(n);
    for (std::int64_t i = 0; i < count; ++i) {
      const Ring::At p = ring.at(static_cast<float>(i) * d);
      out.push_back(RoundRect{Rect{p.position.x - w / 2, p.position.y - w / 2, w, w}, color, Radii::all(w / 2)});
    }
    return out;
  }
  // From width 3 up a period is about 3w with two thirds drawn; thinner borders use 5w with 0.6
  // drawn. For w = 2 and total 97, n is 10, the period 9.7 and the dash 5.82.
  const float k = w >= 3.0f ? 3.0f : 5.0f;
  const float f = w >= 3.0f ? 2.0f / 3.0f : 0.6f;
  const float n = std::fmax(1.0f, std::round(total / (k * w)));
  if (!(n <= MAX_RING_DASHES)) return solid();
  const float period = total / n;
  const float dash = f * period;
  // Splits a bent dash into pieces of about 1.5 units, from 2 up to 64 of them; a dash of 5.82
  // gets 4.
  float m = std::ceil(dash / 1.5f);
  if (!(m >= 3.0f)) m = 2.0f;
  m = std::fmin(m, 64.0f);
  const int steps = static_cast<int>(m);
  const std::int64_t count = static_cast<std::int64_t>(n);
  for (std::int64_t i = 0; i < count; ++i) {
    const float start = static_cast<float>(i) * period;
    const Ring::At a = ring.at(start);
    const Ring::At b = ring.at(start + dash);
    if (a.straight && b.straight && (a.position.x == b.position.x || a.position.y == b.position.y)) {
      const float dx = std::fabs(b.position.x - a.position.x);
      const float dy = std::fabs(b.position.y - a.position.y);
      const float mx = std::fmin(a.position.x, b.position.x);
      const float my = std::fmin(a.position.y, b.position.y);
      if (dx >= dy) {
        out.push_back(SolidRect{Rect{mx, my - w / 2, dx, w}, color});
      } else {
        out.push_back(SolidRect{Rect{mx - w / 2, my, w, dy}, color});
      }
      continue;
    }
    std::vector<Point> outer, inner;
    outer.reserve(steps + 1);
    inner.reserve(steps + 1);
    for (int j = 0; j <= steps; ++j) {
      const Ring::At q = ring.at(start + static_cast<float>(j) / m * dash);
      outer.push_back(Point{q.position.x + q.normal.x * w / 2, q.position.y + q.normal.y * w / 2});
      inner.push_back(Point{q.position.x - q.normal.x * w / 2, q.position.y - q.normal.y * w / 2});
    }
    // The inner side is appended backwards so the outline runs out along one side and returns
    // along the other instead of crossing itself.
    outer.insert(outer.end(), inner.rbegin(), inner.rend());
    out.push_back(Polygon{std::move(outer), color});
  }
  return out;
}

}  // namespace core_paint::dashes
