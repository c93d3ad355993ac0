// render-html FILE|URL WIDTH OUT.png [HEIGHT]: renders a page to a PNG through
// a page session: the page (a FILE by its file: URL) is loaded with its
// resources, its scripts run, and the session paints it with the engine's
// default fonts, the page's web fonts and the system faces its styles name.
//
// The frame is WIDTH CSS px wide. With HEIGHT it is the band of that height
// at the top of the page, padded to exactly HEIGHT with the colour of the
// page's bottom-left pixel when the page is shorter. Without it the frame
// ends at the bottom of the laid-out content (at least 1, at most MAX_HEIGHT).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core_css/stylesheet.h"
#include "core_paint/png.h"
#include "core_paint/raster.h"
#include "engine_shot/measurer.h"
#include "engine_shot/page_session.h"
#include "engine_shot/render.h"
#include "engine_shot/system_fonts.h"
#include "page_url.h"

namespace {

constexpr float MAX_WIDTH = 8192.0f;
constexpr float MAX_HEIGHT = 16384.0f;

std::optional<std::uint32_t> read_size(const char* text, float max) {
  auto v = core_css::parse_number(text);
  if (!v || !(*v >= 1.0f) || !(*v <= max) || std::floor(*v) != *v) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

// The frame cut or padded to `height` rows; padding rows take the colour of
// the frame's bottom-left pixel (white for an empty frame).
core_paint::raster::Framebuffer fit_height(core_paint::raster::Framebuffer frame, std::uint32_t height) {
  const std::size_t row = static_cast<std::size_t>(frame.width) * 4;
  std::array<std::uint8_t, 4> fill{255, 255, 255, 255};
  if (frame.height > 0 && row > 0) {
    std::memcpy(fill.data(), frame.pixels.data() + (frame.height - 1) * row, 4);
  }
  const std::size_t kept = std::min<std::size_t>(frame.height, height) * row;
  frame.pixels.resize(kept);
  frame.pixels.reserve(row * height);
  while (frame.pixels.size() < row * height) frame.pixels.insert(frame.pixels.end(), fill.begin(), fill.end());
  frame.height = height;
  return frame;
}

// What PageSession::paint() draws, from the display list the cache already
// holds: paint() lays the page out and builds the list a second time (for a
// page of megabytes of text, seconds). Its frame height is the cached page
// height under the render maximum instead of the session's.
core_paint::raster::Framebuffer paint_once(engine_shot::PageSession& page) {
  static_assert(engine_shot::RENDER_MIN_HEIGHT <= engine_shot::RENDER_MAX_HEIGHT &&
                engine_shot::RENDER_MAX_HEIGHT <= engine_shot::SESSION_MAX_PAGE_HEIGHT);
  if (!page.cache) return page.paint();
  const std::uint32_t height = std::min(page.cache->page_height, engine_shot::RENDER_MAX_HEIGHT);
  return core_paint::raster::rasterize_with_fonts(page.cache->items, page.width, height,
                                                   engine_shot::paint_fonts(page.fonts));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: render-html FILE|URL WIDTH OUT.png [HEIGHT]\n");
    return 2;
  }
  const auto width = read_size(argv[2], MAX_WIDTH);
  if (!width) {
    std::fprintf(stderr, "render-html: bad width: %s\n", argv[2]);
    return 2;
  }
  std::optional<std::uint32_t> height;
  if (argc == 5) {
    height = read_size(argv[4], MAX_HEIGHT);
    if (!height) {
      std::fprintf(stderr, "render-html: bad height: %s\n", argv[4]);
      return 2;
    }
  }
  const auto url = tolvar_tools::page_url(argv[1]);
  if (!url) {
    std::fprintf(stderr, "render-html: bad page: %s\n", argv[1]);
    return 1;
  }
  auto page = engine_shot::PageSession::load_url(*url, *width, engine_shot::system_font_chain());
  if (!page) {
    std::fprintf(stderr, "render-html: %s\n", page.error().c_str());
    return 1;
  }
  core_paint::raster::Framebuffer frame;
  if (height) {
    frame = fit_height(page->paint_band(*height, 0).frame, *height);
  } else {
    // The cached page height is the content bottom rounded up plus 16.
    page->ensure_cache();
    const std::uint32_t page_height = page->cache ? page->cache->page_height : 0;
    const float bottom = static_cast<float>(page_height) - 16.0f;
    frame = fit_height(paint_once(*page), static_cast<std::uint32_t>(std::clamp(bottom, 1.0f, MAX_HEIGHT)));
  }
  const auto png = core_paint::png::encode_rgba(frame.width, frame.height, frame.pixels);
  if (!png) {
    std::fprintf(stderr, "render-html: cannot encode a %ux%u frame\n", frame.width, frame.height);
    return 1;
  }
  std::ofstream out(argv[3], std::ios::binary);
  out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "render-html: cannot write %s\n", argv[3]);
    return 1;
  }
  // The process ends here: tearing down a page of a million boxes and styles
  // one allocation at a time costs seconds and gives nothing back.
  std::fflush(nullptr);
  std::_Exit(0);
}
