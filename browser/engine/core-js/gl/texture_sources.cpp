// The per-thread registry of texture image sources.
#include "core_js/gl/texture_sources.h"

#include <utility>

namespace core_js::vm {

namespace {
// Function-local and thread_local: each thread starts with its own empty map, so a source set on
// one thread is not visible on another.
TextureImageSources& registry() {
  thread_local TextureImageSources SOURCES;
  return SOURCES;
}
}  // namespace

void clear_texture_image_sources() { registry().clear(); }

void set_texture_image_source(std::uint64_t node, std::uint32_t width, std::uint32_t height,
                              std::vector<std::uint8_t> rgba) {
  // Setting a node again replaces its entry with freshly shared, read-only bytes.
  registry()[node] = TextureImageSource{width, height, std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba))};
}

const TextureImageSources& texture_image_sources() { return registry(); }

}  // namespace core_js::vm
