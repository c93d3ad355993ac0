#pragma once
// The decoded still-image record, format sniffing and the single decoding entry:
// PNG and GIF by the library's own decoders, JPEG through libjpeg-turbo and WebP
// through libwebp.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core_media {

// 8-bit RGBA, straight alpha, rows top-down without gaps; rgba.size() is
// width * height * 4. Pictures without alpha carry 255 in every A byte.
struct DecodedImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

enum class ImageFormat : std::uint8_t { Png, Jpeg, Gif, Webp, Svg, Unknown };

// "Png", "Jpeg", "Gif", "Webp", "Svg" or "Unknown".
std::string_view format_name(ImageFormat format);

// Pictures wider or taller than this are refused before any pixel memory is taken.
inline constexpr std::uint32_t MAX_IMAGE_SIDE = 16384;

// Looks at the first 12 bytes at most; never fails.
ImageFormat sniff(std::span<const std::uint8_t> bytes);
// Sniffs and hands the whole file to the matching decoder (GIF: its first image).
std::expected<DecodedImage, std::string> decode(std::span<const std::uint8_t> bytes);
std::expected<DecodedImage, std::string> decode_jpeg(std::span<const std::uint8_t> bytes);
// Still WebP; an animated file yields its first frame on the full canvas.
std::expected<DecodedImage, std::string> decode_webp(std::span<const std::uint8_t> bytes);

}  // namespace core_media
