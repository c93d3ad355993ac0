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
// natural_width x natural_height is the size the file declares: the same as
// width x height unless the picture was decoded at a reduced scale to stay
// within the decoding budget. Layout and scripts see the natural size; the
// pixels are stretched over it.
struct DecodedImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t natural_width = 0;
  std::uint32_t natural_height = 0;
};

enum class ImageFormat : std::uint8_t { Png, Jpeg, Gif, Webp, Svg, Unknown };

// "Png", "Jpeg", "Gif", "Webp", "Svg" or "Unknown".
std::string_view format_name(ImageFormat format);

// The decoding budget. A picture wider or taller than MAX_IMAGE_SIDE, or of more
// than MAX_IMAGE_PIXELS pixels (64 MiB as RGBA), is refused from its declared
// size before any pixel memory is taken; JPEG and still WebP pictures past the
// pixel count are decoded at the largest reduced scale that fits instead.
inline constexpr std::uint32_t MAX_IMAGE_SIDE = 16384;
inline constexpr std::uint64_t MAX_IMAGE_PIXELS = std::uint64_t{1} << 24;

// True when a picture of this size is within the decoding budget.
constexpr bool within_budget(std::uint64_t width, std::uint64_t height) {
  return width <= MAX_IMAGE_SIDE && height <= MAX_IMAGE_SIDE && width * height <= MAX_IMAGE_PIXELS;
}

// Looks at the first 12 bytes at most; never fails.
ImageFormat sniff(std::span<const std::uint8_t> bytes);
// Sniffs and hands the whole file to the matching decoder (GIF: its first image).
std::expected<DecodedImage, std::string> decode(std::span<const std::uint8_t> bytes);
std::expected<DecodedImage, std::string> decode_jpeg(std::span<const std::uint8_t> bytes);
// Still WebP; an animated file yields its first frame on the full canvas.
std::expected<DecodedImage, std::string> decode_webp(std::span<const std::uint8_t> bytes);

}  // namespace core_media
