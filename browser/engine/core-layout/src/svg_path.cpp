// SVG path data, basic shape contours, attribute numbers and open strokes.
#include <cmath>
#include <variant>

#include "core_base/text.h"
#include "core_dom/lib.h"
#include "core_layout/svg.h"
#include "vector_num.h"

namespace core_layout::svg {

namespace {

using vec_detail::parse_f32;

constexpr float PI = 3.14159265358979323846f;
constexpr float TWO_PI = 6.2831855f;
constexpr float DEG_TO_RAD = PI / 180.0f;

// A command letter or a number.
struct PathToken {
  // Tells which of the other two fields counts; the unused one is zero.
  bool is_command;
  char command;
  float number;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::vector<PathToken> tokenize(std::string_view d) {
  std::vector<PathToken> out;
  char command = 0;
  std::size_t count = 0;  // numbers since the command
  std::size_t i = 0;
  while (i < d.size()) {
    const char c = d[i];
    if (is_letter(c)) {
      out.push_back({true, c, 0.0f});
      command = c;
      count = 0;
      ++i;
      continue;
    }
    // Arc flags are the fourth and fifth of every seven numbers and may be written without
    // separators, so each takes one character. In "a5 5 0 0110 10" the count is 3 at "0" and 4 at
    // "1", which leaves 10 and 10 as the end point.
    if ((command == 'A' || command == 'a') && (count % 7 == 3 || count % 7 == 4) && (c == '0' || c == '1')) {
      out.push_back({false, 0, c == '1' ? 1.0f : 0.0f});
      ++count;
      ++i;
      continue;
    }
    // Whitespace, commas and other characters only separate tokens.
    if (c != '+' && c != '-' && c != '.' && !is_digit(c)) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    // A sign is taken only here or right after an exponent; anywhere else it starts the next
    // number.
    if (c == '+' || c == '-') ++i;
    bool point = false, exponent = false;
    while (i < d.size()) {
      const char b = d[i];
      if (is_digit(b)) {
        ++i;
      } else if (b == '.' && !point && !exponent) {
        point = true;
        ++i;
      } else if ((b == 'e' || b == 'E') && !exponent) {
        exponent = true;
        ++i;
        if (i < d.size() && (d[i] == '+' || d[i] == '-')) ++i;
      } else {
        break;
      }
    }
    // Rejected text is not counted, so the arc flag positions stay in step with the tokens
    // written.
    if (auto v = parse_f32(d.substr(start, i - start))) {
      out.push_back({false, 0, *v});
      ++count;
    }
  }
  return out;
}

// Reading position and drawing state of parse_path_flags. It refers to the token list without
// owning it, so the list has to outlive it. The current point, the subpath start and the control
// points are all kept in absolute coordinates.
struct PathState {
  explicit PathState(const std::vector<PathToken>& t) : tokens(t) {}
  const std::vector<PathToken>& tokens;
  std::size_t k = 0;
  PathResult result;
  Contour contour;
  Point cur{0, 0};
  Point start{0, 0};
  // Second control point of the previous cubic, meaningful only while has_cubic is set.
  Point last_cubic{0, 0};
  bool has_cubic = false;
  // Control point of the previous quadratic, meaningful only while has_quad is set.
  Point last_quad{0, 0};
  bool has_quad = false;

  // The next number at or after k; commands met on the way are lost.
  std::optional<float> next_number() {
    while (k < tokens.size()) {
      const PathToken& t = tokens[k++];
      if (!t.is_command) return t.number;
    }
    return std::nullopt;
  }
  // Collects up to n numbers; the count found is the result size.
  std::vector<float> numbers(std::size_t n) {
    // Fewer than n values means that the tokens ran out, so callers check the size before drawing.
    std::vector<float> v;
    while (v.size() < n) {
      auto x = next_number();
      if (!x) break;
      v.push_back(*x);
    }
    return v;
  }
  // Adds to both result lists together, so that closed[i] describes contours[i]. The clear puts
  // the moved-from vector back into a known empty state.
  void push_contour(bool closed) {
    result.contours.push_back(std::move(contour));
    result.closed.push_back(closed);
    contour.clear();
  }
  void append(Point p) {
    contour.push_back(p);
    cur = p;
  }
  // Flattens the curve into 18 chords with the Bernstein weights, which at i = 9 are 0.125, 0.375,
  // 0.375 and 0.125. The start point is not added; the last sample, at t = 1, is the end point.
  void cubic(Point p1, Point p2, Point p3) {
    const Point p0 = cur;
    for (int i = 1; i <= 18; ++i) {
      const float t = static_cast<float>(i) / 18.0f, u = 1.0f - t;
      const float b0 = u * u * u, b1 = 3.0f * u * u * t, b2 = 3.0f * u * t * t, b3 = t * t * t;
      contour.push_back({b0 * p0.first + b1 * p1.first + b2 * p2.first + b3 * p3.first,
                         b0 * p0.second + b1 * p1.second + b2 * p2.second + b3 * p3.second});
    }
    cur = p3;
  }
  // Same scheme with 14 chords; at i = 7 the weights are 0.25, 0.5 and 0.25.
  void quadratic(Point pc, Point p2) {
    const Point p0 = cur;
    for (int i = 1; i <= 14; ++i) {
      const float t = static_cast<float>(i) / 14.0f, u = 1.0f - t;
      contour.push_back({u * u * p0.first + 2.0f * u * t * pc.first + t * t * p2.first,
                         u * u * p0.second + 2.0f * u * t * pc.second + t * t * p2.second});
    }
    cur = p2;
  }
  void arc(float rx, float ry, float phi_deg, bool large, bool sweep, Point end);
};

// Signed angle in radians from u to v, its sign taken from the cross product: (1, 0) to (0, -1)
// gives -pi/2. The clamp is needed because rounding can push the cosine just past 1, where acos
// returns NaN.
float vec_angle(float ux, float uy, float vx, float vy) {
  const float dot = ux * vx + uy * vy;
  const float len = std::sqrt(ux * ux + uy * uy) * std::sqrt(vx * vx + vy * vy);
  const float c = std::fmin(std::fmax(dot / len, -1.0f), 1.0f);
  const float a = std::acos(c);
  return (ux * vy - uy * vx) < 0.0f ? -a : a;
}

// Turns the end-point form of an arc into centre, start angle and sweep, then adds points along
// it. The end point is absolute and the radii are expected to be non-negative.
void PathState::arc(float rx, float ry, float phi_deg, bool large, bool sweep, Point end) {
  // Without a usable radius, or with both ends at one point, no ellipse can be determined, so a
  // straight line is added.
  if (rx < 0.000001f || ry < 0.000001f ||
      (std::fabs(cur.first - end.first) < 0.000001f && std::fabs(cur.second - end.second) < 0.000001f)) {
    append(end);
    return;
  }
  const float phi = phi_deg * DEG_TO_RAD;
  const float cp = std::cos(phi), sp = std::sin(phi);
  const float dx2 = (cur.first - end.first) / 2.0f, dy2 = (cur.second - end.second) / 2.0f;
  // Half the chord, rotated into the axes of the ellipse.
  const float x1 = cp * dx2 + sp * dy2, y1 = -sp * dx2 + cp * dy2;
  const float lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  // The radii are too small to reach both ends and grow just enough to do so. For radii of 5 and
  // ends 20 apart, lambda is 100 / 25 = 4, so both are doubled to 10.
  if (lambda > 1.0f) {
    const float s = std::sqrt(lambda);
    rx *= s;
    ry *= s;
  }
  const float rx2 = rx * rx, ry2 = ry * ry;
  // After such scaling the value is about zero and rounding may make it negative, which the square
  // root below could not take.
  const float num = std::fmax(0.0f, rx2 * ry2 - rx2 * y1 * y1 - ry2 * x1 * x1);
  const float den = rx2 * y1 * y1 + ry2 * x1 * x1;
  float coef = den > 0.0f ? std::sqrt(num / den) : 0.0f;
  // Two ellipses pass through both ends; the flags choose between their centres through this sign.
  if (large == sweep) coef = -coef;
  const float cxp = coef * rx * y1 / ry, cyp = -coef * ry * x1 / rx;
  const float cx = cp * cxp - sp * cyp + (cur.first + end.first) / 2.0f;
  const float cy = sp * cxp + cp * cyp + (cur.second + end.second) / 2.0f;
  const float ux = (x1 - cxp) / rx, uy = (y1 - cyp) / ry;
  const float vx = (-x1 - cxp) / rx, vy = (-y1 - cyp) / ry;
  const float theta1 = vec_angle(1.0f, 0.0f, ux, uy);
  float delta = vec_angle(ux, uy, vx, vy);
  // vec_angle gives at most half a turn either way, so a full turn is added where the sign
  // contradicts the sweep flag: -pi/2 with sweep set becomes 3pi/2.
  if (!sweep && delta > 0.0f) delta -= TWO_PI;
  else if (sweep && delta < 0.0f) delta += TWO_PI;
  // Each chord covers about 0.2 radians: a quarter turn gives 1.571 / 0.2 = 7.85, hence 8 chords.
  std::int64_t n = vec_detail::clamp_index(std::ceil(std::fabs(delta) / 0.2f), 64);
  if (n < 2) n = 2;
  for (std::int64_t i = 1; i <= n; ++i) {
    const float th = theta1 + (static_cast<float>(i) / static_cast<float>(n)) * delta;
    const float ct = std::cos(th), st = std::sin(th);
    contour.push_back({cx + rx * cp * ct - ry * sp * st, cy + rx * sp * ct + ry * cp * st});
  }
  // Takes the requested end rather than the last sample, so rounding does not carry over into the
  // following commands.
  cur = end;
}

// Removes every trailing "px", in lower case only; whitespace before the unit stays.
std::string_view strip_px(std::string_view t) {
  while (t.size() >= 2 && t.substr(t.size() - 2) == "px") t.remove_suffix(2);
  return t;
}

}  // namespace

// Trimming comes first, since strip_px looks only at the very end of the text.
std::optional<float> parse_number(std::string_view text) {
  return parse_f32(strip_px(core_base::trim_white_space(text)));
}

// A missing attribute and one that does not parse both give 0, so the caller cannot tell them from
// a real zero.
float number_attr(const core_dom::Document& doc, core_dom::NodeId node, std::string_view name) {
  auto a = doc.get_attribute(node, name);
  if (!a) return 0.0f;
  return parse_number(*a).value_or(0.0f);
}

// Pieces that do not parse are dropped, which moves later values to lower positions.
std::vector<float> number_list(std::string_view text) {
  std::vector<float> out;
  for (std::string_view piece : vec_detail::split_ws_comma(text))
    if (auto v = parse_f32(piece)) out.push_back(*v);
  return out;
}

// Each pass reads a command if one is next, then one set of its numbers. The command stays in
// force, so further numbers repeat it. Every pass consumes at least one token, which is what ends
// the loop.
PathResult parse_path_flags(std::string_view d) {
  const std::vector<PathToken> tokens = tokenize(d);
  PathState st(tokens);
  char command = 0;
  while (st.k < tokens.size()) {
    if (tokens[st.k].is_command) command = tokens[st.k++].command;
    const bool rel = command >= 'a' && command <= 'z';
    // Fixed before the segment is drawn, so the control points and end point of a relative curve
    // are all measured from its start.
    const Point base = rel ? st.cur : Point{0, 0};
    auto pt = [&](float x, float y) { return Point{x + base.first, y + base.second}; };
    // Setting this bit folds upper case into lower case; the initial 0 becomes a space and lands
    // in the default case.
    switch (command | 0x20) {
      case 'm': {
        auto a = st.numbers(2);
        if (a.size() == 2) {
          // A move ends the contour before it without closing it.
          if (!st.contour.empty()) st.push_contour(false);
          const Point p = pt(a[0], a[1]);
          st.append(p);
          st.start = p;
        }
        // Further pairs after a move are lines: "M0 0 10 0" draws a line to (10, 0).
        command = rel ? 'l' : 'L';
        st.has_cubic = st.has_quad = false;
        break;
      }
      case 'l': {
        auto a = st.numbers(2);
        if (a.size() == 2) st.append(pt(a[0], a[1]));
        st.has_cubic = st.has_quad = false;
        break;
      }
      case 'h': {
        if (auto x = st.next_number()) st.append({*x + base.first, st.cur.second});
        st.has_cubic = st.has_quad = false;
        break;
      }
      case 'v': {
        if (auto y = st.next_number()) st.append({st.cur.first, *y + base.second});
        st.has_cubic = st.has_quad = false;
        break;
      }
      case 'c': {
        auto a = st.numbers(6);
        st.has_quad = false;
        if (a.size() == 6) {
          const Point p2 = pt(a[2], a[3]);
          st.cubic(pt(a[0], a[1]), p2, pt(a[4], a[5]));
          st.last_cubic = p2;
          st.has_cubic = true;
        }
        break;
      }
      case 's': {
        auto a = st.numbers(4);
        st.has_quad = false;
        if (a.size() == 4) {
          // Mirrors the previous control point about the current point for a smooth join: with the
          // current point at (10, 10) and the control at (8, 6) it is (12, 14). Without a
          // preceding cubic the current point serves.
          const Point p1 = st.has_cubic ? Point{2.0f * st.cur.first - st.last_cubic.first,
                                                2.0f * st.cur.second - st.last_cubic.second}
                                        : st.cur;
          const Point p2 = pt(a[0], a[1]);
          st.cubic(p1, p2, pt(a[2], a[3]));
          st.last_cubic = p2;
          st.has_cubic = true;
        }
        break;
      }
      case 'q': {
        auto a = st.numbers(4);
        st.has_cubic = false;
        if (a.size() == 4) {
          const Point pc = pt(a[0], a[1]);
          st.quadratic(pc, pt(a[2], a[3]));
          st.last_quad = pc;
          st.has_quad = true;
        }
        break;
      }
      case 't': {
        auto a = st.numbers(2);
        st.has_cubic = false;
        if (a.size() == 2) {
          const Point pc = st.has_quad ? Point{2.0f * st.cur.first - st.last_quad.first,
                                               2.0f * st.cur.second - st.last_quad.second}
                                       : st.cur;
          st.quadratic(pc, pt(a[0], a[1]));
          // Stores the mirrored point, so a chain of T commands keeps reflecting from one to the
          // next.
          st.last_quad = pc;
          st.has_quad = true;
        }
        break;
      }
      case 'a': {
        auto a = st.numbers(7);
        if (a.size() == 7)
          st.arc(std::fabs(a[0]), std::fabs(a[1]), a[2], a[3] != 0.0f, a[4] != 0.0f, pt(a[5], a[6]));
        st.has_cubic = st.has_quad = false;
        break;
      }
      case 'z': {
        if (st.contour.empty()) {
          st.cur = st.start;
        } else {
          // The start is repeated at the end, so the closing edge is part of the points
          // themselves.
          st.contour.push_back(st.start);
          st.push_contour(true);
          st.cur = st.start;
        }
        st.has_cubic = st.has_quad = false;
        // Numbers after Z are skipped one by one.
        if (st.k < tokens.size() && !tokens[st.k].is_command) ++st.k;
        break;
      }
      default:
        // Unknown letters, and numbers before the first command, are skipped.
        if (st.k < tokens.size()) ++st.k;
        break;
    }
  }
  // A trailing contour with a single point has no edge and is dropped.
  if (st.contour.size() >= 2) st.push_contour(false);
  // A member of a local object is not moved implicitly on return, so without std::move the
  // contours would be copied.
  return std::move(st.result);
}

// Gives 64 points starting at (cx + rx, cy). The first is not repeated, so whoever draws the
// contour has to close it.
Contour ellipse_contour(float cx, float cy, float rx, float ry) {
  Contour c;
  c.reserve(64);
  for (int i = 0; i < 64; ++i) {
    const float th = (static_cast<float>(i) / 64.0f) * TWO_PI;
    c.push_back({cx + rx * std::cos(th), cy + ry * std::sin(th)});
  }
  return c;
}

// Nine points for each quarter ellipse, beginning at the top right and going clockwise with y
// pointing down. The straight sides arise between the last point of one corner and the first of
// the next. The radii are not limited here; they should not exceed half the width and height.
Contour rounded_rect_contour(float x, float y, float w, float h, float rx, float ry) {
  Contour c;
  c.reserve(36);
  const Point centres[4] = {{x + w - rx, y + ry}, {x + w - rx, y + h - ry}, {x + rx, y + h - ry}, {x + rx, y + ry}};
  const float starts[4] = {-PI / 2.0f, 0.0f, PI / 2.0f, PI};
  const float step = (PI / 2.0f) / 8.0f;
  for (int q = 0; q < 4; ++q)
    for (int i = 0; i <= 8; ++i) {
      const float th = starts[q] + static_cast<float>(i) * step;
      c.push_back({centres[q].first + rx * std::cos(th), centres[q].second + ry * std::sin(th)});
    }
  return c;
}

// Strokes a point list as an open line without filling it. The points are transformed here, but
// the stroke width is passed on unchanged.
void stroke_only(Canvas& canvas, std::span<const Point> points, const Ctx& ctx) {
  // Written as a negated comparison so that a NaN width is rejected as well.
  if (!(ctx.stroke_width > 0.0f) || !ctx.stroke) return;
  const std::uint32_t alpha = vec_detail::trunc_byte(static_cast<float>(*ctx.stroke >> 24) * ctx.opacity);
  if (alpha == 0) return;
  const auto& m = ctx.transform;
  const bool identity = m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1 && m[4] == 0 && m[5] == 0;
  // Has to live until the stroke call, because points may become a view of it.
  std::vector<Point> mapped;
  if (!identity) {
    mapped.reserve(points.size());
    for (const Point& p : points)
      mapped.push_back({m[0] * p.first + m[2] * p.second + m[4], m[1] * p.first + m[3] * p.second + m[5]});
    points = mapped;
  }
  stroke_polyline_styled(canvas, points,
                         PolylineStroke{(*ctx.stroke & 0x00FFFFFFu) | (alpha << 24), ctx.stroke_width, ctx.dashes,
                                        PathShape::Open, ctx.round_cap ? StrokeEnds::Round : StrokeEnds::Butt});
}

}  // namespace core_layout::svg
