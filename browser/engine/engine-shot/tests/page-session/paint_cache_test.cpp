// The paint cache: one rebuild per kind of change and none without one, the
// page height, band painting with its clamps and tile cache, bands stitched
// into the full-page frame, and the link regions.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core_url/url.h"
#include "engine_shot/layout_hook.h"
#include "paint_fixtures.h"
#include "core_js/host/page_state.h"

namespace {

using engine_shot::PageSession;
using paint_test::session_of;

constexpr std::string_view SIMPLE = "<p>Hello <a href='/x'>there</a></p><div style='height:40px'></div>";

// One session goes through all the changes in turn, so each must be noticed against the cache the
// previous one left behind. The inner repeat calls then prove that the same change is not counted
// twice.
TEST(PaintCache, OneRebuildPerKindOfChangeAndNoneWithout) {
  PageSession page = session_of(SIMPLE);
  page.ensure_cache();
  page.ensure_cache();
  EXPECT_EQ(page.rebuilds, 1u);
  ASSERT_TRUE(page.cache.has_value());

  struct Change {
    const char* name;
    void (*apply)(PageSession&);
  };
  const Change changes[] = {
      {"script DOM change", [](PageSession& p) { p.eval_repl("document.body.appendChild(document.createElement('p')).textContent = 'more'"); }},
      {"appended style text", [](PageSession& p) { p.css += "p { color: red }"; }},
      {"new width", [](PageSession& p) { p.width = 321; }},
      {"dirty", [](PageSession& p) { p.dirty = true; }},
  };
  // Starts at 1 for the build above and grows by one per change, so the four changes end at 5
  // rebuilds.
  std::uint64_t expected = 1;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    change.apply(page);
    page.ensure_cache();
    ++expected;
    EXPECT_EQ(page.rebuilds, expected);
    page.ensure_cache();
    // Band painting, link regions and selection all read the cache and build it when it is missing
    // or stale. Run here over a valid cache, they must leave the counter alone.
    page.paint_band(100, 0);
    page.link_regions();
    page.select_text(0, 0, 10, 10);
    EXPECT_EQ(page.rebuilds, expected) << "nothing changed, yet the page was laid out again";
    EXPECT_FALSE(page.dirty);
  }
  // The cache records what it was built from. The last rebuild came from the dirty flag, yet 321
  // from the change before it and the grown style text must still be what the cache holds.
  EXPECT_EQ(page.cache->width, 321u);
  EXPECT_EQ(page.cache->css_len, page.css.size());
  EXPECT_EQ(page.cache->epoch, core_js::vm::paint_epoch());
}

// A full-page paint over a valid cache rasters the cached list: the same
// pixels as a paint of a session that never built a cache.
TEST(PaintCache, FullPagePaintFromTheCacheMatchesAFreshPaint) {
  PageSession fresh = session_of(SIMPLE);
  const auto want = fresh.paint();
  // A full-page paint does not store a cache, which is what makes this frame an independent
  // reference for the cached one below.
  EXPECT_FALSE(fresh.cache.has_value());
  PageSession cached = session_of(SIMPLE);
  cached.ensure_cache();
  const auto got = cached.paint();
  EXPECT_EQ(cached.rebuilds, 1u);
  EXPECT_EQ(got.width, want.width);
  EXPECT_EQ(got.height, want.height);
  EXPECT_TRUE(got.pixels == want.pixels);
  cached.css += "p { color: red }";  // the cache is stale now: a fresh pass paints the change
  EXPECT_FALSE(cached.paint().pixels == want.pixels);
}

TEST(PaintCache, FullPagePaintLeavesTheSessionAsItWas) {
  PageSession page = session_of(SIMPLE);
  page.ensure_cache();
  // Generation and items are copied before the paint. A reference into the cache would follow any
  // change and the later comparisons could not fail.
  const auto generation = page.paint_generation();
  const auto items = page.cache->items;
  const auto frame = page.paint();
  EXPECT_EQ(frame.width, 400u);
  EXPECT_EQ(page.rebuilds, 1u);
  EXPECT_EQ(page.paint_generation(), generation);
  EXPECT_EQ(core_paint::list_text(page.cache->items), core_paint::list_text(items));
  // The tile cache belongs to band painting, so a full-page paint must not create one.
  EXPECT_FALSE(page.tiles.has_value());
}

TEST(PaintCache, PageHeightBounds) {
  PageSession empty = session_of("");
  empty.ensure_cache();
  // An empty page still gets the minimum height of 64 rows, in the cache and in the painted frame
  // alike.
  EXPECT_EQ(empty.cache->page_height, 64u);
  EXPECT_EQ(empty.paint().height, 64u);

  PageSession mid = session_of("<body style='margin:0'><div style='height:300.2px'></div></body>");
  mid.ensure_cache();
  // The content height is rounded up before the 16 px margin is added: 300.2 becomes 301, then
  // 317.
  EXPECT_EQ(mid.cache->page_height, 301u + 16u);

  // The width of 16 keeps the tall frame small: 16 x 20,000 pixels at 4 bytes each is 1.28 MB.
  PageSession tall = session_of("<body style='margin:0'><div style='height:1000000px'></div></body>", 16);
  tall.ensure_cache();
  // Two separate limits apply. The cached page height stops at 500,000, which bounds scrolling,
  // while a full-page frame stops at 20,000 rows.
  EXPECT_EQ(tall.cache->page_height, 500000u);
  const auto frame = tall.paint();
  EXPECT_EQ(frame.height, 20000u);
  EXPECT_EQ(frame.width, 16u);
}

TEST(PaintCache, BandClamps) {
  PageSession page = session_of("<body style='margin:0'><div style='height:984px'></div></body>", 50);
  // page height 984 + 16 = 1000
  struct Case {
    std::uint32_t height;
    float top;
    std::uint32_t used_height;
    float used_top;
  };
  // The height is settled first and the top is then limited to page height minus that height. For
  // 5000 at 10 the height becomes 1000, which leaves 0 as the only top; for 100 at 950 the limit
  // is 1000 - 100 = 900. A NaN top counts as 0.
  const Case cases[] = {
      {0, 0, 1, 0},                  // no height: one row
      {5000, 10, 1000, 0},           // never above the page height
      {100, -40, 100, 0},            // above the page
      {100, 950, 100, 900},          // beyond the end
      {100, 1e30f, 100, 900},        // far beyond
      {100, -std::numeric_limits<float>::infinity(), 100, 0},
      {100, std::numeric_limits<float>::quiet_NaN(), 100, 0},
      {100, 123.5f, 100, 123.5f},    // in range: as asked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.height) + " at " + std::to_string(c.top));
    const engine_shot::BandFrame band = page.paint_band(c.height, c.top);
    EXPECT_EQ(band.page_height, 1000u);
    EXPECT_EQ(band.frame.height, c.used_height);
    EXPECT_EQ(band.frame.width, 50u);
    EXPECT_EQ(band.top, c.used_top);
  }
  // All the cases share one layout, because neither the band height nor its top is a reason to
  // rebuild.
  EXPECT_EQ(page.rebuilds, 1u);
}

TEST(PaintCache, TileCacheFollowsWidthAndPageHeightAndEvicts) {
  PageSession page = session_of("<body style='margin:0'><div id=d style='height:5000px'></div></body>", 60);
  page.paint_band(600, 0);
  ASSERT_TRUE(page.tiles.has_value());
  EXPECT_EQ(page.tiles->band_height(), 512u);
  // 5000 px of content plus the 16 px margin.
  EXPECT_EQ(page.tiles->height(), 5016u);
  EXPECT_EQ(page.tiles->width(), 60u);
  // Scrolling to the bottom keeps only bands within 2 of the visible ones.
  const auto band = page.paint_band(600, 4416);
  EXPECT_EQ(band.top, 4416.0f);
  // The top 4416 lies in band 8 (4416 / 512 = 8.6), so bands below 6 must be gone. Adding 2 to the
  // index avoids a subtraction that could wrap below zero.
  for (const auto& [index, tile] : page.tiles->tiles()) EXPECT_GE(index + 2, 8u) << index;

  // No ensure_cache call follows the change: paint_band itself has to notice the new width and
  // replace the tiles made for 60 px.
  page.width = 70;
  page.paint_band(600, 0);
  EXPECT_EQ(page.tiles->width(), 70u);
  page.eval_repl("document.getElementById('d').style.height = '1000px'");
  page.paint_band(600, 0);
  EXPECT_EQ(page.tiles->height(), 1016u);
  // A changed display list at the same size keeps the tile cache, which
  // drops its bands through the key.
  page.eval_repl("document.getElementById('d').style.background = 'red'");
  const auto red = page.paint_band(10, 0);
  // Equal keys show that the tiles now belong to the new list. The first pixel, red at 255 and
  // green at 0, shows that no old band was reused.
  EXPECT_EQ(page.tiles->key(), core_paint::layers::list_key(page.cache->items));
  EXPECT_EQ(red.frame.pixels[0], 255);
  EXPECT_EQ(red.frame.pixels[1], 0);
}

// At 700 px the gradient box is taller than the 512 and 333 steps, so a band edge is sure to fall
// inside it. A gradient restarted per band would show up there.
constexpr std::string_view STITCH_PAGE = R"(<body style='margin:0;font-size:14px'>
<div style='height:120px;background:#3a7'></div>
<p style='margin:20px'>Text across the band edges of a page painted in pieces.</p>
<div style='height:700px;background:linear-gradient(#f00,#00f)'></div>
<div style='border:3px solid #123;height:500px;border-radius:12px'>in a box</div>
<div style='height:333px;background:#fe0;opacity:0.5'></div>
<svg width='120' height='60'><rect width='120' height='60' fill='#09c'/><text x='5' y='40'>svg</text></svg>
<p>Last words.</p></body>)";

// Bands of several heights, laid top to bottom at the tops the session used,
// give the full-page frame byte for byte.
TEST(PaintCache, BandsStitchIntoTheFullPageFrame) {
  PageSession page = session_of(STITCH_PAGE, 300);
  // Painted before the cache exists, so the bands are compared with a fresh pass and not with
  // their own cached list.
  const core_paint::raster::Framebuffer whole = page.paint();
  page.ensure_cache();
  ASSERT_EQ(whole.height, page.cache->page_height);
  // A page above the full-page limit would give a shortened frame, and the bands could not match
  // it.
  ASSERT_LT(whole.height, 20000u);
  // The inline SVG picture is attached on every layout.
  const bool has_picture = std::any_of(page.cache->items.begin(), page.cache->items.end(), [](const auto& item) {
    return std::holds_alternative<core_paint::Image>(item.v);
  });
  EXPECT_TRUE(has_picture);
  for (std::uint32_t step : {800u, 512u, 333u}) {
    SCOPED_TRACE(step);
    // Starts as zeros, so rows that no band covers differ from the painted page.
    std::vector<std::uint8_t> stitched(whole.pixels.size());
    const std::size_t row = std::size_t{whole.width} * 4;
    for (std::uint32_t y = 0; y < whole.height; y += step) {
      const auto band = page.paint_band(step, static_cast<float>(y));
      ASSERT_EQ(std::fmod(band.top, 1.0f), 0.0f);
      // The last band is moved up to end at the page bottom, so its pixels belong at band.top and
      // not at y. With 2000 rows and a step of 800 the tops are 0, 800 and 1200; rows 1200 to 1599
      // are written twice and must agree.
      const std::size_t top = static_cast<std::size_t>(band.top);
      std::memcpy(stitched.data() + top * row, band.frame.pixels.data(), band.frame.pixels.size());
    }
    EXPECT_TRUE(stitched == whole.pixels);
  }
}

// The session's images give their elements a natural size (also to the
// script layout hook) and are painted into their boxes.
TEST(PaintCache, SessionImagesSizeAndPaintTheirBoxes) {
  PageSession page = session_of("<body style='margin:0'><img id=pic></body>", 200);
  // The node index is the key for both the session's images and the cached rectangles.
  const std::uint64_t pic = paint_test::node_by_id(page, "pic");
  core_layout::Image image;
  image.width = 12;
  image.height = 34;
  // Four bytes per pixel, so the buffer size has to follow the width and height set above.
  image.pixels = std::make_shared<const std::vector<std::uint8_t>>(12 * 34 * 4, 200);
  page.images[pic] = image;
  // The image goes straight into the map, so the test itself marks the page as needing layout.
  page.dirty = true;
  page.ensure_cache();
  // The img element has no size of its own in the markup, so 12 x 34 can only come from the image.
  EXPECT_EQ(page.cache->rects.at(pic), (core_layout::Rect{0, 0, 12, 34}));
  EXPECT_TRUE(engine_shot::has_layout_image_size(pic));
  const auto painted = std::find_if(page.cache->items.begin(), page.cache->items.end(), [](const auto& item) {
    return std::holds_alternative<core_paint::Image>(item.v);
  });
  ASSERT_NE(painted, page.cache->items.end());
  EXPECT_EQ(std::get<core_paint::Image>(painted->v).width, 12u);
}

TEST(PaintCache, LinkRegionsWithAndWithoutBaseUrl) {
  // The links are empty blocks, sized by their styles alone. They stack at y = 0, 20 and 40, which
  // the checks below use to tell them apart.
  constexpr std::string_view LINKS = R"(<body style='margin:0'>
<a href='rel/page?q=1' style='display:block;height:20px'></a>
<a href='http://[broken' style='display:block;height:20px'></a>
<a href='#frag' style='display:block;width:50px;height:10px'></a></body>)";
  PageSession plain = session_of(LINKS, 200);
  const auto written = plain.link_regions();
  // Without a base URL nothing is resolved, so even the href that cannot be parsed is reported as
  // written.
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[0].href, "rel/page?q=1");
  EXPECT_EQ(written[1].href, "http://[broken");
  EXPECT_EQ(written[2].href, "#frag");
  EXPECT_EQ(written[0].width, 200.0f);
  EXPECT_EQ(written[2].y, 40.0f);
  EXPECT_EQ(written[2].width, 50.0f);

  PageSession based = session_of(LINKS, 200);
  based.base_url = core_url::Url::parse("https://example.test/dir/index.html");
  const auto absolute = based.link_regions();
  // With a base URL the href with the unclosed bracket cannot be resolved and its region is
  // dropped. The fragment link moves to index 1 but keeps its own place at y = 40.
  ASSERT_EQ(absolute.size(), 2u);
  EXPECT_EQ(absolute[0].href, "https://example.test/dir/rel/page?q=1");
  EXPECT_EQ(absolute[1].href, "https://example.test/dir/index.html#frag");
  EXPECT_EQ(absolute[1].y, 40.0f);
}

}  // namespace
