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
#include <string>
#include <vector>

#include "core_css/stylesheet.h"
#include "core_paint/png.h"
#include "core_paint/raster.h"
#include "engine_shot/page_session.h"
#include "engine_shot/system_fonts.h"
#include "huge_page_heap.h"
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: render-html FILE|URL WIDTH OUT.png [HEIGHT]\n");
    return 2;
  }
  tolvar_tools::restart_with_huge_page_heap(argv);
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
  // The default fonts parsed over their files mapped once, not read and copied.
  auto fonts = engine_shot::default_fonts();
  if (!fonts) {
    std::fprintf(stderr, "render-html: %s\n", fonts.error().c_str());
    return 1;
  }
  auto page = engine_shot::PageSession::load_url_parsed(*url, *width, std::move(*fonts));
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
    frame = fit_height(page->paint(), static_cast<std::uint32_t>(std::clamp(bottom, 1.0f, MAX_HEIGHT)));
  }
  // The PNG goes to the file a few hundred kilobytes at a time, never whole
  // in memory; the file is opened when its first bytes are ready (a frame
  // that cannot be encoded leaves no file).
  std::FILE* file = nullptr;
  const auto written = core_paint::png::write_rgba(
      frame.width, frame.height, frame.pixels, [&](std::span<const std::uint8_t> bytes) {
        if (!file) file = std::fopen(argv[3], "wb");
        if (!file) return false;
        return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
      });
  const bool closed = file == nullptr || std::fclose(file) == 0;
  if (!written && written.error() != core_paint::png::PngError::WriteFailed) {
    std::fprintf(stderr, "render-html: cannot encode a %ux%u frame\n", frame.width, frame.height);
    return 1;
  }
  if (!written || !closed) {
    std::fprintf(stderr, "render-html: cannot write %s\n", argv[3]);
    return 1;
  }
  // The process ends here: tearing down a page of a million boxes and styles
  // one allocation at a time costs seconds and gives nothing back.
  std::fflush(nullptr);
  std::_Exit(0);
}
