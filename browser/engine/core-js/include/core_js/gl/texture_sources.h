#pragma once
// Texture image sources: the decoded pictures of a page's image elements that
// WebGL texture uploads may take, registered by the page pipeline per thread
// when a page that has a canvas loads. Each page load starts from an empty set.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace core_js::vm {

// One image element's pixels: width x height RGBA, 8 bits per channel, rows top-down.
struct TextureImageSource {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> rgba;
};

// Image element node index -> its texture source.
using TextureImageSources = std::map<std::uint64_t, TextureImageSource>;

// Empties the calling thread's texture image sources.
void clear_texture_image_sources();
// Registers (or replaces) the texture source of an image element.
void set_texture_image_source(std::uint64_t node, std::uint32_t width, std::uint32_t height,
                              std::vector<std::uint8_t> rgba);
// The calling thread's texture image sources.
const TextureImageSources& texture_image_sources();

}  // namespace core_js::vm
