#include "engine_shot/render.h"

namespace engine_shot {

std::expected<std::pair<core_paint::raster::Framebuffer, std::vector<LinkRect>>, std::string>
render_live_with_links(std::string_view, std::uint32_t, std::vector<std::vector<std::uint8_t>>) {
  return std::unexpected("live render not available");
}

}  // namespace engine_shot
