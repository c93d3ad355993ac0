// render-html FILE.html WIDTH OUT.png [HEIGHT]: renders a local HTML file to a
// PNG: parse, gather the page's resources (style sheets with their @import
// rules through the file's file: URL, web fonts, content, background, mask
// and SVG images; only file: and data: references are read), cascade, layout,
// display list, software raster, PNG writer. Text is measured and drawn with
// the engine's fonts: the default font list, the page's web fonts and the
// system faces of the families the page's styles name.
//
// The frame is WIDTH CSS px wide; its height is HEIGHT when given, else the
// bottom of the laid-out content (at least 1, at most MAX_HEIGHT).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core_css/lib.h"
#include "core_html/lib.h"
#include "core_layout/driver.h"
#include "core_layout/lib.h"
#include "core_paint/builder.h"
#include "core_paint/png.h"
#include "core_paint/raster.h"
#include "engine_shot/measurer.h"
#include "engine_shot/system_fonts.h"
#include "content_bottom.h"
#include "page_resources.h"

namespace {

constexpr float MAX_WIDTH = 8192.0f;
constexpr float MAX_HEIGHT = 16384.0f;

std::optional<std::uint32_t> read_size(const char* text, float max) {
  auto v = core_css::parse_number(text);
  if (!v || !(*v >= 1.0f) || !(*v <= max) || std::floor(*v) != *v) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: render-html FILE.html WIDTH OUT.png [HEIGHT]\n");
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
  auto page = tolvar_tools::load_page_resources("render-html", argv[1]);
  if (!page) return 1;
  engine_shot::FontList fonts = tolvar_tools::load_page_fonts(*page).fonts;
  engine_shot::ImageMap content = tolvar_tools::load_content_images(*page);
  engine_shot::FontMeasurer font_measurer(fonts);
  const core_layout::ApproxMeasurer approx;
  const core_layout::TextMeasurer& measurer =
      fonts.empty() ? static_cast<const core_layout::TextMeasurer&>(approx) : font_measurer;
  core_layout::StyledLayout laid = core_layout::cascade_and_layout(page->doc, page->css, measurer, static_cast<float>(*width));
  tolvar_tools::install_page_images(*page, laid.root, laid.styles, std::move(content),
                                    fonts.empty() ? nullptr : &font_measurer);
  const core_paint::ItemList items = core_paint::build_display_list_styled(laid.root, laid.styles);
  if (!height) {
    const float bottom = std::ceil(tolvar_tools::content_bottom(laid.root));
    height = static_cast<std::uint32_t>(std::clamp(bottom, 1.0f, MAX_HEIGHT));
  }
  const auto paint_fonts = engine_shot::paint_fonts(fonts);
  const core_paint::raster::Framebuffer frame =
      core_paint::raster::rasterize_with_fonts(items, *width, *height, paint_fonts);
  const auto png = core_paint::png::encode_rgba(frame.width, frame.height, frame.pixels);
  if (!png) {
    std::fprintf(stderr, "render-html: cannot encode a %ux%u frame\n", frame.width, frame.height);
    return 1;
  }
  std::ofstream out(argv[3], std::ios::binary);
  out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  if (!out) {
    std::fprintf(stderr, "render-html: cannot write %s\n", argv[3]);
    return 1;
  }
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
