#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "core_layout/svg.h"

using namespace core_layout::svg;

namespace {

using Px = std::array<int, 4>;

Px px(const Canvas& c, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = c.pixels.data() + (static_cast<std::size_t>(y) * c.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

constexpr std::uint32_t RED = 0xFF0000FFu;
constexpr std::uint32_t BLUE = 0xFFFF0000u;

Contour square(float x0, float y0, float x1, float y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

int painted(const Canvas& c) {
  int n = 0;
  for (std::size_t i = 3; i < c.pixels.size(); i += 4) n += c.pixels[i] != 0;
  return n;
}

}  // namespace

TEST(ScanlineFill, CentreSamplingHalfOpen) {
  Canvas c = Canvas::blank(4, 4);
  std::vector<Contour> cs{square(0.2f, 0.2f, 2.2f, 2.2f)};
  fill_contours(c, cs, RED, false);
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) {
      bool in = x < 2 && y < 2;
      EXPECT_EQ(px(c, x, y)[3], in ? 255 : 0) << x << "," << y;
    }
  EXPECT_EQ(px(c, 0, 0), (Px{255, 0, 0, 255}));
}

TEST(ScanlineFill, SpanRoundingHalfAwayFromZero) {
  // Span [0.5, 2.5) covers columns round(0.5)=1 and round(2.5)=3 exclusive: 1, 2.
  Canvas c = Canvas::blank(4, 1);
  std::vector<Contour> cs{square(0.5f, 0.0f, 2.5f, 1.0f)};
  fill_contours(c, cs, RED, false);
  EXPECT_EQ(px(c, 0, 0)[3], 0);
  EXPECT_EQ(px(c, 1, 0)[3], 255);
  EXPECT_EQ(px(c, 2, 0)[3], 255);
  EXPECT_EQ(px(c, 3, 0)[3], 0);
}

TEST(ScanlineFill, WindingRules) {
  // Two clockwise squares overlapping in [2,4) x [2,4).
  std::vector<Contour> same{square(0, 0, 4, 4), square(2, 2, 6, 6)};
  Contour reversed = square(2, 2, 6, 6);
  std::reverse(reversed.begin(), reversed.end());
  std::vector<Contour> opposite{square(0, 0, 4, 4), reversed};
  struct Case {
    const std::vector<Contour>* cs;
    bool even_odd;
    int overlap_alpha;
  } cases[] = {{&same, false, 255}, {&same, true, 0}, {&opposite, false, 0}, {&opposite, true, 0}};
  for (const Case& k : cases) {
    Canvas c = Canvas::blank(8, 8);
    fill_contours(c, *k.cs, RED, k.even_odd);
    EXPECT_EQ(px(c, 3, 3)[3], k.overlap_alpha);
    EXPECT_EQ(px(c, 1, 1)[3], 255);
    EXPECT_EQ(px(c, 5, 5)[3], 255);
    EXPECT_EQ(px(c, 1, 5)[3], 0);
  }
}

TEST(ScanlineFill, SpansClampToCanvasAndUserMapping) {
  Canvas c = Canvas::blank(4, 4, 2.0f, 1.0f, 0.0f);
  // User (-5, 0)-(10, 0.5) maps to device (-9, 0)-(21, 1): row 0 fully covered.
  std::vector<Contour> cs{square(-5, 0, 10, 0.5f)};
  fill_contours(c, cs, RED, false);
  for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(px(c, x, 0)[3], 255);
  EXPECT_EQ(px(c, 0, 1)[3], 0);
}

TEST(ScanlineFill, DegenerateInputDrawsNothing) {
  Canvas c = Canvas::blank(4, 4);
  std::vector<Contour> cs{{{0, 0}}, {{0, 1}, {4, 1}}, square(0, 0, 4, 4)};
  fill_contours(c, std::span<const Contour>(cs.data(), 2), RED, false);  // 1 point; horizontal pair
  EXPECT_EQ(painted(c), 0);
  fill_contours(c, std::span<const Contour>(cs.data() + 2, 1), 0x00FFFFFFu, false);  // alpha 0
  EXPECT_EQ(painted(c), 0);
  std::vector<Contour> nan{{{NAN, 0}, {2, NAN}, {INFINITY, 3}, {-INFINITY, 1e30f}}};
  fill_contours(c, nan, RED, false);
  std::vector<Point> dev{{NAN, NAN}, {1e30f, -1e30f}, {3, 3}};
  fill_device_polygon(c, dev, RED);
  SUCCEED();
}

TEST(ScanlineComposite, SourceOverRounding) {
  Canvas c = Canvas::blank(1, 1);
  blend(c, 0, 0, RED);
  EXPECT_EQ(px(c, 0, 0), (Px{255, 0, 0, 255}));

  Canvas w = Canvas::blank(1, 1);
  w.pixels = {255, 255, 255, 255};
  blend(w, 0, 0, 0x800000FFu);  // red, alpha 128
  EXPECT_EQ(px(w, 0, 0), (Px{255, 127, 127, 255}));

  // A transparent pixel takes the colour's channels and alpha.
  Canvas t = Canvas::blank(1, 1);
  t.pixels = {10, 20, 30, 0};
  blend(t, 0, 0, 0x40332211u);
  EXPECT_EQ(px(t, 0, 0), (Px{0x11, 0x22, 0x33, 0x40}));

  // Half over half: ao = 0.498*0.502 + 0.502 = 0.752 -> 191.75 -> 192.
  Canvas h = Canvas::blank(1, 1);
  h.pixels = {0, 0, 255, 128};
  blend(h, 0, 0, 0x800000FFu);
  Px got = px(h, 0, 0);
  EXPECT_EQ(got[3], 192);
  EXPECT_EQ(got[0], 170);  // 255*0.502 / 0.752 = 170.2
  EXPECT_EQ(got[2], 85);   // 255*0.502*0.498 / 0.752 = 84.8
  // Out-of-range pixel coordinates are ignored.
  blend(h, 5, 5, RED);
}

TEST(ScanlineComposite, ClipInclusiveOfCentres) {
  Canvas c = Canvas::blank(30, 30);
  c.clip = ClipRect{10, 10, 20, 20};
  std::vector<Contour> cs{square(0, 0, 30, 30)};
  fill_contours(c, cs, RED, false);
  EXPECT_EQ(px(c, 19, 15)[3], 255);
  EXPECT_EQ(px(c, 20, 15)[3], 0);
  EXPECT_EQ(px(c, 10, 10)[3], 255);
  EXPECT_EQ(px(c, 9, 15)[3], 0);
  blend(c, 20, 20, RED);
  EXPECT_EQ(px(c, 20, 20)[3], 0);
  blend(c, 19, 19, BLUE);
  EXPECT_EQ(px(c, 19, 19), (Px{0, 0, 255, 255}));
}

TEST(ScanlineStroke, MinimumHalfWidth) {
  // Width 0.1 at scale 2 gives 0.2 device px but is drawn with half width 0.35:
  // a horizontal line at device y = 2.2 covers the row whose centre 2.5 lies in
  // [1.85, 2.55), which a half width of 0.1 would miss.
  Canvas c = Canvas::blank(8, 8, 2.0f);
  std::vector<Point> pts{{0, 1.1f}, {4, 1.1f}};
  stroke_polyline_styled(c, pts, PolylineStroke{RED, 0.1f, {}, PathShape::Open, StrokeEnds::Butt});
  EXPECT_EQ(px(c, 3, 2)[3], 255);
  EXPECT_EQ(px(c, 3, 1)[3], 0);
}

TEST(ScanlineStroke, SegmentCountsOpenClosed) {
  // Translucent colour: each segment covering a pixel composites once more.
  const std::uint32_t col = 0x800000FFu;
  std::vector<Point> tri{{2, 2}, {18, 2}, {18, 18}};
  Canvas open = Canvas::blank(20, 20);
  stroke_polyline_styled(open, tri, PolylineStroke{col, 2, {}, PathShape::Open, StrokeEnds::Butt});
  Canvas closed = Canvas::blank(20, 20);
  stroke_polyline_styled(closed, tri, PolylineStroke{col, 2, {}, PathShape::Closed, StrokeEnds::Butt});
  // (10, 10) lies on the diagonal closing edge only.
  EXPECT_EQ(px(open, 10, 10)[3], 0);
  EXPECT_EQ(px(closed, 10, 10)[3], 128);
  EXPECT_EQ(px(open, 10, 2)[3], 128);

  std::vector<Point> two{{2, 5}, {18, 5}};
  Canvas c2 = Canvas::blank(20, 20);
  stroke_polyline_styled(c2, two, PolylineStroke{col, 2, {}, PathShape::Closed, StrokeEnds::Butt});
  EXPECT_EQ(px(c2, 10, 5)[3], 128);  // drawn once, not twice
}

TEST(ScanlineStroke, RoundEndsAreTwelveGons) {
  Canvas c = Canvas::blank(40, 20);
  SegmentPen pen{6.0f, RED, true};
  stroke_segment(pen, c, 10, 10, 30, 10);
  // Beyond the end of the quad but within the disc.
  EXPECT_EQ(px(c, 5, 10)[3], 255);
  EXPECT_EQ(px(c, 34, 10)[3], 255);
  // A 12-gon, not a circle: a centre 19.66 from the middle of a disc of radius
  // 20, in the direction of an edge midpoint (inradius 19.32), stays empty.
  Canvas g = Canvas::blank(60, 60);
  stroke_segment(SegmentPen{20.0f, RED, true}, g, 30, 30, 30, 30);
  EXPECT_EQ(px(g, 27, 10)[3], 0);
  EXPECT_EQ(px(g, 30, 10)[3], 255);  // towards a vertex: 19.5 < 20
  EXPECT_EQ(px(g, 10, 30)[3], 255);
  Canvas b = Canvas::blank(40, 20);
  stroke_segment(SegmentPen{6.0f, RED, false}, b, 10, 10, 30, 10);
  EXPECT_EQ(px(b, 5, 10)[3], 0);
  EXPECT_EQ(px(b, 10, 10)[3], 255);
  // A zero-length segment without round ends draws nothing.
  Canvas z = Canvas::blank(40, 20);
  stroke_segment(SegmentPen{6.0f, RED, false}, z, 10, 10, 10, 10);
  EXPECT_EQ(painted(z), 0);
}

TEST(ScanlineStroke, DashesRunAcrossCorners) {
  // Dash 4 (on 4, off 4) along segments of length 3 and 5: 0-3 on the first,
  // 0-1 on the second, 1-5 undrawn.
  Canvas c = Canvas::blank(20, 20);
  std::vector<Point> pts{{2, 10}, {5, 10}, {5, 15}};
  std::vector<float> dash{4};
  stroke_polyline_styled(c, pts, PolylineStroke{RED, 1, dash, PathShape::Open, StrokeEnds::Butt});
  EXPECT_EQ(px(c, 2, 10)[3], 255);
  EXPECT_EQ(px(c, 4, 10)[3], 255);
  EXPECT_EQ(px(c, 5, 10)[3], 255);  // the dash goes on 1 unit down the vertical part
  EXPECT_EQ(px(c, 5, 12)[3], 0);
  EXPECT_EQ(px(c, 5, 14)[3], 0);

  DashState st{0, 4, true, 0};
  Canvas d = Canvas::blank(20, 20);
  stroke_dashed_segment(SegmentPen{0.5f, RED, false}, dash, d, st, {2, 10}, {5, 10});
  EXPECT_FLOAT_EQ(st.remaining, 1);
  EXPECT_TRUE(st.drawing);
  stroke_dashed_segment(SegmentPen{0.5f, RED, false}, dash, d, st, {5, 10}, {5, 15});
  // 0-1 finishes the dash, 1-5 is the whole gap: the next segment draws.
  EXPECT_EQ(st.index, 0u);
  EXPECT_TRUE(st.drawing);
  EXPECT_FLOAT_EQ(st.remaining, 4);
  // A zero-length segment leaves the state unchanged.
  DashState before = st;
  stroke_dashed_segment(SegmentPen{0.5f, RED, false}, dash, d, st, {5, 15}, {5, 15});
  EXPECT_EQ(st.remaining, before.remaining);
  EXPECT_EQ(st.drawing, before.drawing);
}

TEST(ScanlineStroke, OddDashListSwapsRoles) {
  Canvas c = Canvas::blank(32, 4);
  std::vector<Point> pts{{0, 2}, {30, 2}};
  std::vector<float> dash{5};
  stroke_polyline_styled(c, pts, PolylineStroke{RED, 2, dash, PathShape::Open, StrokeEnds::Butt});
  for (int x : {0, 4, 10, 14, 20, 24}) EXPECT_EQ(px(c, x, 2)[3], 255) << x;
  for (int x : {5, 9, 15, 19, 25, 29}) EXPECT_EQ(px(c, x, 2)[3], 0) << x;
}

TEST(ScanlineStroke, TinyDashesFinish) {
  // Mend: sub-epsilon, zero and negative dash values on a long outline finish
  // (drawn solid when the period is below half a device pixel).
  Canvas c = Canvas::blank(64, 64);
  std::vector<Point> pts{{0, 32}, {1e6f, 32}, {1e6f, 40}, {0, 40}};
  for (auto dash : {std::vector<float>{0.000001f}, std::vector<float>{0, 0}, std::vector<float>{-1, 0.0000001f},
                    std::vector<float>{1e-7f, 1e-7f, 1e-7f}}) {
    stroke_polyline_styled(c, pts, PolylineStroke{RED, 2, dash, PathShape::Closed, StrokeEnds::Round});
  }
  EXPECT_EQ(px(c, 10, 32)[3], 255);
  // A pattern that is fine per dash but sits at positions where 32-bit floats
  // cannot move the position any more also finishes.
  Canvas far = Canvas::blank(16, 16);
  std::vector<Point> huge{{-3e12f, 8}, {3e12f, 8}};
  std::vector<float> dash{1, 1};
  stroke_polyline_styled(far, huge, PolylineStroke{RED, 2, dash, PathShape::Open, StrokeEnds::Butt});
  SUCCEED();
}

TEST(ScanlineStroke, OffCanvasDashPhaseIsKept) {
  // A line starting far left of the canvas carries its dash phase across the
  // invisible part exactly: 1,000,000 = 50,000 periods of 20.
  std::vector<float> dash{10, 10};
  for (float start : {-1000.0f, -1000000.0f}) {
    Canvas a = Canvas::blank(64, 4);
    std::vector<Point> long_line{{start, 2}, {60, 2}};
    stroke_polyline_styled(a, long_line, PolylineStroke{RED, 2, dash, PathShape::Open, StrokeEnds::Butt});
    Canvas b = Canvas::blank(64, 4);
    std::vector<Point> short_line{{0, 2}, {60, 2}};
    stroke_polyline_styled(b, short_line, PolylineStroke{RED, 2, dash, PathShape::Open, StrokeEnds::Butt});
    EXPECT_EQ(a.pixels, b.pixels) << start;
    EXPECT_EQ(px(a, 5, 2)[3], 255);
    EXPECT_EQ(px(a, 15, 2)[3], 0);
  }
  // Odd lists keep their dash/gap swap across the skipped part: 3 on, 3 off
  // period 6; 600 = 100 periods.
  Canvas a = Canvas::blank(32, 4), b = Canvas::blank(32, 4);
  std::vector<float> odd{3};
  std::vector<Point> l1{{-600, 2}, {30, 2}}, l2{{0, 2}, {30, 2}};
  stroke_polyline_styled(a, l1, PolylineStroke{RED, 2, odd, PathShape::Open, StrokeEnds::Butt});
  stroke_polyline_styled(b, l2, PolylineStroke{RED, 2, odd, PathShape::Open, StrokeEnds::Butt});
  EXPECT_EQ(a.pixels, b.pixels);
  // Passing off the right edge and coming back keeps the phase too: the return
  // line starts 100,002 = 5,000 periods + 2 into the pattern, so at x = 22 a
  // dash begins, exactly as a fresh line drawn from (22, 3) leftwards.
  Canvas r = Canvas::blank(32, 4), s = Canvas::blank(32, 4);
  std::vector<Point> out_and_back{{0, 1}, {1e5f, 1}, {1e5f, 3}, {0, 3}};
  std::vector<Point> ref{{22, 3}, {0, 3}};
  stroke_polyline_styled(r, out_and_back, PolylineStroke{RED, 1, dash, PathShape::Open, StrokeEnds::Butt});
  stroke_polyline_styled(s, ref, PolylineStroke{RED, 1, dash, PathShape::Open, StrokeEnds::Butt});
  for (std::uint32_t x = 0; x < 32; ++x) EXPECT_EQ(px(r, x, 3), px(s, x, 3)) << x;
  EXPECT_EQ(px(r, 16, 3)[3], 255);
  EXPECT_EQ(px(r, 7, 3)[3], 0);
}

TEST(ScanlineDownsample, BoxFilter) {
  Canvas c = Canvas::blank(2, 2);
  c.pixels = {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 255};
  auto out = c.downsample(1, 1);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{127, 0, 0, 127}));
  // A canvas smaller than asked reads missing pixels as 0 instead of overrunning.
  auto big = c.downsample(2, 2);
  EXPECT_EQ(big.size(), 16u);
  EXPECT_EQ(big[0], 127);
  EXPECT_EQ(big[4], 0);
}
