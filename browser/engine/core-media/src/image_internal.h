#pragma once
// Helpers the image decoders share.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_media/image.h"

namespace core_media::detail {

// The refusal of a picture past the decoding budget, naming the format (`area`)
// and the declared size; nothing when the picture is within it.
inline std::optional<std::string> oversized(std::string_view area, std::uint64_t width, std::uint64_t height) {
  if (within_budget(width, height)) return std::nullopt;
  const std::string picture = std::string(area) + std::to_string(width) + "x" + std::to_string(height) + " picture";
  if (width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE) {
    return picture + " exceeds " + std::to_string(MAX_IMAGE_SIDE) + " pixels a side";
  }
  return picture + " exceeds the budget of " + std::to_string(MAX_IMAGE_PIXELS) + " pixels";
}

// RGB to RGBA with A = 255: each whole group of three bytes becomes four; a
// trailing partial group is dropped.
inline std::vector<std::uint8_t> rgb_to_rgba(const std::uint8_t* rgb, std::size_t size) {
  std::vector<std::uint8_t> rgba;
  const std::size_t pixels = size / 3;
  rgba.resize(pixels * 4);
  std::uint8_t* out = rgba.data();
  for (std::size_t i = 0; i < pixels; ++i, rgb += 3, out += 4) {
    out[0] = rgb[0];
    out[1] = rgb[1];
    out[2] = rgb[2];
    out[3] = 255;
  }
  return rgba;
}

}  // namespace core_media::detail
