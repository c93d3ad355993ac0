// The page session's paint cache, band painting and hover index.
#include "engine_shot/page_session.h"

namespace engine_shot {

HoverIndex scan_hover_index(std::string_view) { return {}; }
bool node_matches_hover(const core_dom::Document&, std::uint64_t, const std::vector<HoverCompound>&) { return false; }

void PageSession::ensure_cache() {}
bool PageSession::hover(float, float) { return false; }
BandFrame PageSession::paint_band(std::uint32_t, float) { return {}; }
core_paint::raster::Framebuffer PageSession::paint() { return {}; }
std::vector<LinkRect> PageSession::link_regions() { return cache ? cache->links : std::vector<LinkRect>{}; }

}  // namespace engine_shot
