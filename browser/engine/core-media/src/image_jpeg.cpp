// JPEG adapter over libjpeg-turbo (through the C shim in jpeg_shim.c).
#include <cstdlib>
#include <memory>

#include "image_internal.h"
#include "jpeg_shim.h"

namespace core_media {
namespace {

constexpr int MAX_SCANS = 100;
// The decoder's own buffers: a progressive picture keeps all its coefficients
// (two bytes a sample) for the declared size, so this bounds the files that can
// be decoded at a reduced scale. Eight bytes a pixel of the budget covers three
// full-resolution components of a picture at the budget.
constexpr long MAX_DECODER_MEMORY = static_cast<long>(MAX_IMAGE_PIXELS * 8);

int fits(std::uint32_t width, std::uint32_t height) { return within_budget(width, height) ? 1 : 0; }

// CMYK to RGB: R = (255 - C)(255 - K) / 255 and so on; Adobe files store the
// inks inverted, so there R = C * K / 255.
std::vector<std::uint8_t> cmyk_to_rgba(const std::uint8_t* cmyk, std::size_t pixels, bool inverted) {
  std::vector<std::uint8_t> rgba(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i, cmyk += 4) {
    const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
    for (int c = 0; c < 3; ++c) {
      const unsigned ink = inverted ? cmyk[c] : 255u - cmyk[c];
      rgba[4 * i + c] = static_cast<std::uint8_t>((ink * k + 127) / 255);
    }
    rgba[4 * i + 3] = 255;
  }
  return rgba;
}

}  // namespace

std::expected<DecodedImage, std::string> decode_jpeg(std::span<const std::uint8_t> bytes) {
  TolvarJpegResult r;
  const TolvarJpegLimits limits{
      .max_side = MAX_IMAGE_SIDE, .max_scans = MAX_SCANS, .max_memory = MAX_DECODER_MEMORY, .fits = &fits};
  if (!tolvar_jpeg_decode(bytes.data(), bytes.size(), &limits, &r)) {
    return std::unexpected(std::string("jpeg: ") + r.error);
  }
  const std::unique_ptr<std::uint8_t, decltype(&std::free)> pixels(r.pixels, &std::free);
  if (r.width == 0 || r.height == 0) return std::unexpected("jpeg: no dimensions");
  const std::size_t count = std::size_t{r.width} * r.height;
  DecodedImage image{.rgba = {},
                     .width = r.width,
                     .height = r.height,
                     .natural_width = r.declared_width,
                     .natural_height = r.declared_height};
  image.rgba = r.components == 4 ? cmyk_to_rgba(pixels.get(), count, r.adobe_inverted != 0)
                                 : detail::rgb_to_rgba(pixels.get(), count * 3);
  return image;
}

}  // namespace core_media
