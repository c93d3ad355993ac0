// The natural size of an image body, read from its first bytes without
// decoding it. Each row checks its length guard before reading.
#include <algorithm>
#include <string_view>

#include "core_js/webio/net.h"

namespace core_js::vm {

namespace {

using Bytes = std::span<const std::uint8_t>;

std::uint32_t be16(Bytes b, std::size_t i) { return (std::uint32_t{b[i]} << 8) | b[i + 1]; }
std::uint32_t le16(Bytes b, std::size_t i) { return b[i] | (std::uint32_t{b[i + 1]} << 8); }
std::uint32_t le24(Bytes b, std::size_t i) { return le16(b, i) | (std::uint32_t{b[i + 2]} << 16); }
std::uint32_t be32(Bytes b, std::size_t i) { return (be16(b, i) << 16) | be16(b, i + 2); }
std::uint32_t le32(Bytes b, std::size_t i) { return le16(b, i) | (le16(b, i + 2) << 16); }

bool starts(Bytes b, std::size_t at, std::string_view text) {
  if (b.size() < at + text.size()) return false;
  return std::equal(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char c, std::uint8_t byte) { return static_cast<std::uint8_t>(c) == byte; });
}

// PNG (ISO 15948, 11.2.2): IHDR width and height.
std::optional<ImageSize> png(Bytes b) {
  if (b.size() < 25 || !starts(b, 0, "\x89PNG")) return std::nullopt;
  return ImageSize{be32(b, 16), be32(b, 20)};
}

// GIF89a, 18: the logical screen size.
std::optional<ImageSize> gif(Bytes b) {
  if (b.size() < 11 || !(starts(b, 0, "GIF87a") || starts(b, 0, "GIF89a"))) return std::nullopt;
  return ImageSize{le16(b, 6), le16(b, 8)};
}

// BMP: BITMAPINFOHEADER width and height; a negative (top-down) height reads
// as a large unsigned value and is capped.
std::optional<ImageSize> bmp(Bytes b) {
  if (b.size() < 27 || !starts(b, 0, "BM")) return std::nullopt;
  return ImageSize{le32(b, 18), std::min<std::uint32_t>(le32(b, 22), 2'147'483'647u)};
}

// WebP (RFC 9649): the canvas size of VP8X, the image size of VP8L and of a
// VP8 key frame.
std::optional<ImageSize> webp(Bytes b) {
  if (b.size() < 31 || !starts(b, 0, "RIFF") || !starts(b, 8, "WEBP") || !starts(b, 12, "VP8")) return std::nullopt;
  switch (b[15]) {
    case 'X': return ImageSize{1 + le24(b, 24), 1 + le24(b, 27)};
    case 'L': return ImageSize{1 + (b[21] + (std::uint32_t{b[22]} & 0x3F) * 256), 1 + ((le32(b, 21) >> 14) & 0x3FFF)};
    case ' ': return ImageSize{le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF};
    default: return std::nullopt;
  }
}

// JPEG (ITU T.81, B.2): the first SOFn marker's frame header; C4 (DHT), C8
// (JPG) and CC (DAC) are not frame headers.
std::optional<ImageSize> jpeg(Bytes b) {
  const std::size_t n = b.size();
  if (n < 12 || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
  std::size_t i = 2;
  while (i + 9 < n) {
    if (b[i] != 0xFF) {
      ++i;
      continue;
    }
    const std::uint8_t m = b[i + 1];
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) return ImageSize{be16(b, i + 7), be16(b, i + 5)};
    i += 2 + std::max<std::uint32_t>(be16(b, i + 2), 2);
  }
  return std::nullopt;
}

// "<svg" within the first 512 bytes: the default object size.
std::optional<ImageSize> svg(Bytes b) {
  const std::string_view head(reinterpret_cast<const char*>(b.data()), std::min<std::size_t>(b.size(), 512));
  if (head.find("<svg") == std::string_view::npos) return std::nullopt;
  return ImageSize{300, 150};
}

}  // namespace

std::optional<ImageSize> sniff_image_size(std::span<const std::uint8_t> b) {
  if (b.size() < 4) return std::nullopt;
  for (auto row : {&png, &gif, &bmp, &webp}) {
    if (auto size = row(b)) return size;
  }
  // A VP8X/VP8L/VP8 header with another fourth letter matches no row and falls through.
  if (auto size = jpeg(b)) return size;
  return svg(b);
}

}  // namespace core_js::vm
