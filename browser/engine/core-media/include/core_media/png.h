#pragma once
// PNG decoding: 8-bit samples, no interlacing, the five colour types, palettes
// with tRNS alpha. CRCs are not checked; ancillary data is not interpreted.
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "core_media/image.h"

namespace core_media::png {

std::expected<DecodedImage, std::string> decode_png(std::span<const std::uint8_t> bytes);

}  // namespace core_media::png
