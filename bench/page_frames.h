#pragma once
// A long test page for the painting and frame benchmarks: headings, wrapped
// paragraphs with a link, and coloured rounded boxes, `sections` times; and
// its frame at a width, cut (or padded with white) to a height.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "engine_shot/page_session.h"
#include "engine_shot/system_fonts.h"

namespace bench_pages {

inline std::string long_page(int sections) {
  std::string html = "<body style='margin:0;font-size:16px'>";
  for (int i = 0; i < sections; ++i) {
    const std::string n = std::to_string(i);
    html += "<h2>Section " + n + "</h2><p>Paragraph " + n +
            " with enough words to wrap across the width of the page at least once, and a "
            "<a href='/s" + n + "'>link</a> in it, before the coloured box below.</p>"
            "<div style='height:" + std::to_string(40 + i % 5 * 10) + "px;background:#" +
            (i % 2 ? "4a8" : "a48") + ";border-radius:6px;margin:8px'></div>";
  }
  return html + "</body>";
}

// The page of `sections` painted whole at `width` with the embedded test fonts.
inline core_paint::raster::Framebuffer paint_long_page(int sections, std::uint32_t width) {
  auto made = engine_shot::PageSession::load(long_page(sections), "", width,
                                             {engine_shot::test_font(), engine_shot::mono_font()});
  if (!made) std::abort();
  return made->paint();
}

// `whole` cut (or padded with white) to `height` rows; kept per height.
inline const core_paint::raster::Framebuffer& frame_rows(const core_paint::raster::Framebuffer& whole,
                                                         std::uint32_t height) {
  static std::map<std::pair<const void*, std::uint32_t>, core_paint::raster::Framebuffer> cut;
  const auto key = std::make_pair(static_cast<const void*>(&whole), height);
  if (auto found = cut.find(key); found != cut.end()) return found->second;
  core_paint::raster::Framebuffer f = whole;
  f.height = height;
  f.pixels.resize(std::size_t{whole.width} * height * 4, 255);
  return cut.emplace(key, std::move(f)).first->second;
}

}  // namespace bench_pages
