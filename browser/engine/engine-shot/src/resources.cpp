#include "engine_shot/resources.h"

namespace engine_shot {

namespace {
thread_local std::uint32_t SUBFRAME_DEPTH = 0;
}  // namespace

std::uint32_t& subframe_depth() { return SUBFRAME_DEPTH; }

std::expected<FetchedPage, std::string> fetch_page_resources(std::string_view, std::uint32_t) {
  return std::unexpected("resource stage not available");
}

core_url::Url document_base(const core_dom::Document&, const core_url::Url& page_url) { return page_url; }

}  // namespace engine_shot
