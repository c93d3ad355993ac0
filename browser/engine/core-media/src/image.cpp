// Format sniffing and the decoding entry.
#include "core_media/image.h"

#include <algorithm>

#include "core_media/gif.h"
#include "core_media/png.h"

namespace core_media {
namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic) {
  return bytes.size() >= magic.size() &&
         std::equal(magic.begin(), magic.end(), bytes.begin(),
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

}  // namespace

std::string_view format_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return "Png";
    case ImageFormat::Jpeg: return "Jpeg";
    case ImageFormat::Gif: return "Gif";
    case ImageFormat::Webp: return "Webp";
    case ImageFormat::Svg: return "Svg";
    case ImageFormat::Unknown: break;
  }
  return "Unknown";
}

ImageFormat sniff(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 3) return ImageFormat::Unknown;
  // Three bytes can only match the JPEG signature, the shortest one tested.
  if (bytes.size() == 3) return starts_with(bytes, "\xFF\xD8\xFF") ? ImageFormat::Jpeg : ImageFormat::Unknown;
  if (starts_with(bytes, "\x89PNG")) return ImageFormat::Png;
  if (starts_with(bytes, "\xFF\xD8\xFF")) return ImageFormat::Jpeg;
  if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return ImageFormat::Gif;
  // Bytes 4 to 7 hold the RIFF size and are ignored. The length test comes first because
  // subspan(8) needs at least 8 bytes.
  if (bytes.size() >= 12 && starts_with(bytes, "RIFF") && starts_with(bytes.subspan(8), "WEBP")) {
    return ImageFormat::Webp;
  }
  // The text must start at the first byte; leading white space gives Unknown.
  if (starts_with(bytes, "<svg") || starts_with(bytes, "<?xml")) return ImageFormat::Svg;
  return ImageFormat::Unknown;
}

// Chooses the decoder from the content alone. Svg is recognised but has no decoder here, so it
// ends in the error below, which names it, as Unknown does.
std::expected<DecodedImage, std::string> decode(std::span<const std::uint8_t> bytes) {
  const ImageFormat format = sniff(bytes);
  switch (format) {
    case ImageFormat::Png: return png::decode_png(bytes);
    case ImageFormat::Jpeg: return decode_jpeg(bytes);
    case ImageFormat::Gif: return gif::decode_gif(bytes);
    case ImageFormat::Webp: return decode_webp(bytes);
    case ImageFormat::Svg:
    case ImageFormat::Unknown: break;
  }
  return std::unexpected("decode: unsupported format " + std::string(format_name(format)));
}

}  // namespace core_media
