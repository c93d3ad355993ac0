// render-html FILE|URL WIDTH OUT.png [HEIGHT]: renders a page to a PNG through
// a page session: the page (a FILE by its file: URL) is loaded with its
// resources, its scripts run, and the session paints it with the engine's
// default fonts, the page's web fonts and the system faces its styles name.
//
// The frame is WIDTH CSS px wide. With HEIGHT it is the band of that height
// at the top of the page, padded to exactly HEIGHT with the colour of the
// page's bottom-left pixel when the page is shorter. Without it the frame
// ends at the bottom of the laid-out content (at least 1 px; a page taller
// than a session lays out, 500,000 px, is cut there, and standard error says
// so). The PNG is compressed with zlib.
#include <algorithm>
#include <array>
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
// A HEIGHT argument at most the tallest page a session lays out.
constexpr float MAX_HEIGHT = static_cast<float>(engine_shot::SESSION_MAX_PAGE_HEIGHT);
// Rows painted and compressed at a time.
constexpr std::uint32_t BAND_ROWS = 2048;

std::optional<std::uint32_t> read_size(const char* text, float max) {
  auto v = core_css::parse_number(text);
  if (!v || !(*v >= 1.0f) || !(*v <= max) || std::floor(*v) != *v) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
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
  // The picture is painted and compressed a band of rows at a time, so a
  // page of any height the session lays out (up to its 500,000 px) goes into
  // the file without the whole frame in memory.
  page->ensure_cache();
  const std::uint32_t page_height = page->cache ? page->cache->page_height : 0;
  std::uint32_t rows = 0;
  if (height) {
    rows = *height;
  } else {
    // The cached page height is the content bottom rounded up plus 16.
    const float bottom = static_cast<float>(page_height) - 16.0f;
    rows = static_cast<std::uint32_t>(std::clamp(bottom, 1.0f, static_cast<float>(engine_shot::SESSION_MAX_PAGE_HEIGHT)));
    if (page->cache && page->cache->bottom > static_cast<float>(rows)) {
      std::fprintf(stderr, "render-html: the page is %.0f px tall; the picture holds its top %u px\n",
                   static_cast<double>(page->cache->bottom), rows);
    }
  }
  // The file is opened when its first bytes are ready (a frame that cannot
  // be encoded leaves no file).
  std::FILE* file = nullptr;
  auto writer = core_paint::png::DeflatedWriter::begin(*width, rows, [&](std::span<const std::uint8_t> bytes) {
    if (!file) file = std::fopen(argv[3], "wb");
    if (!file) return false;
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  });
  std::expected<void, core_paint::png::PngError> written;
  if (!writer) written = std::unexpected(writer.error());
  const std::size_t row_bytes = static_cast<std::size_t>(*width) * 4;
  std::array<std::uint8_t, 4> fill{255, 255, 255, 255};
  std::uint32_t done = 0;
  while (written && done < rows) {
    const std::uint32_t band = std::min(BAND_ROWS, rows - done);
    if (done < page_height) {
      // Painted rows, as far as the page goes.
      const std::uint32_t painted = std::min(band, page_height - done);
      const core_paint::raster::Framebuffer frame = page->paint_band(painted, static_cast<float>(done)).frame;
      if (frame.width != *width || frame.height != painted) {
        std::fprintf(stderr, "render-html: a band of the page could not be painted\n");
        return 1;
      }
      std::memcpy(fill.data(), frame.pixels.data() + (painted - 1) * row_bytes, 4);
      written = writer->put_rows(frame.pixels);
      done += painted;
    } else {
      // Below the page: rows of the colour of its bottom-left pixel.
      std::vector<std::uint8_t> pad(static_cast<std::size_t>(band) * row_bytes);
      for (std::size_t i = 0; i < pad.size(); i += 4) std::memcpy(pad.data() + i, fill.data(), 4);
      written = writer->put_rows(pad);
      done += band;
    }
  }
  if (written) {
    if (auto finished = writer->finish(); !finished) written = std::unexpected(finished.error());
  }
  const bool closed = file == nullptr || std::fclose(file) == 0;
  if (!written && written.error() != core_paint::png::PngError::WriteFailed) {
    std::fprintf(stderr, "render-html: cannot encode a %ux%u frame\n", *width, rows);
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
