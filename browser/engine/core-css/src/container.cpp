// Container queries (work in progress).
#include "core_css/container.h"

namespace core_css::container {

ContainerQuery ContainerQuery::parse(std::string_view) { return {}; }
bool cond_matches(std::string_view, float, float, float) { return false; }
bool feature_matches(std::string_view, float, float, float) { return false; }
std::optional<std::vector<std::string_view>> split_top_level(std::string_view, std::string_view) { return std::nullopt; }
bool is_keyword_at(std::string_view, std::size_t, std::string_view) { return false; }
std::optional<std::string_view> strip_keyword(std::string_view) { return std::nullopt; }
Axis axis_of(std::string_view) { return Axis::None; }
std::optional<float> length_px(std::string_view, float) { return std::nullopt; }
namespace {
thread_local ContainerSizes CONTAINER_SIZES;
}
void set_container_sizes(ContainerSizes sizes) { CONTAINER_SIZES = std::move(sizes); }
std::optional<std::pair<float, float>> container_size(std::size_t node_index) {
  auto it = CONTAINER_SIZES.find(node_index);
  if (it == CONTAINER_SIZES.end()) return std::nullopt;
  return it->second;
}

}  // namespace core_css::container
