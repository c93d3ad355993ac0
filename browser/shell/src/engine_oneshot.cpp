// One-shot paints: a throw-away render of HTML text or of a page by URL,
// encoded as a frame record; they never touch the live page.
#include "browser_lib/engine_bridge.h"
#include "core_paint/raster.h"
#include "engine_shot/render.h"
#include "engine_shot/system_fonts.h"

namespace browser_lib::engine_bridge {

Reply<PaintResult> engine_paint(std::string_view html, std::string_view css, std::uint32_t width) {
  const auto fonts = engine_shot::system_font_chain();
  auto frame = engine_shot::render_with_fonts(html, css, std::max<std::uint32_t>(width, 1), fonts);
  if (!frame) return std::unexpected(std::string("engine paint task failed"));
  return encode_fb(*frame, "Tolvar");
}

Reply<PaintResult> engine_paint_url(std::string_view url, std::uint32_t width) {
  auto rendered =
      engine_shot::render_live_with_links(url, std::max<std::uint32_t>(width, 1), engine_shot::system_font_chain());
  if (!rendered) return std::unexpected(rendered.error());
  auto result = encode_fb(rendered->first, "Tolvar");
  for (auto& l : rendered->second) result.links.push_back({l.x, l.y, l.width, l.height, std::move(l.href)});
  return result;
}

}  // namespace browser_lib::engine_bridge
