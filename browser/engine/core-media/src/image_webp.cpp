// WebP adapter over libwebp: still pictures decoded into buffers of exactly the
// expected size; an animated file gives its first frame through libwebpdemux.
#include <webp/decode.h>
#include <webp/demux.h>

#include <memory>

#include "image_internal.h"

namespace core_media {
namespace {

std::string status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OK: return "ok";
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "user abort";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
  }
  return "unknown error";
}

std::expected<DecodedImage, std::string> first_frame(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                                     std::uint32_t height) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return std::unexpected("webp: animation decoder version mismatch");
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData data{bytes.data(), bytes.size()};
  const std::unique_ptr<WebPAnimDecoder, decltype(&WebPAnimDecoderDelete)> decoder(
      WebPAnimDecoderNew(&data, &options), &WebPAnimDecoderDelete);
  if (!decoder) return std::unexpected("webp: invalid animation");
  std::uint8_t* frame = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp)) {
    return std::unexpected("webp: cannot decode the first frame");
  }
  const std::size_t size = std::size_t{width} * height * 4;
  return DecodedImage{.rgba = std::vector<std::uint8_t>(frame, frame + size), .width = width, .height = height};
}

}  // namespace

std::expected<DecodedImage, std::string> decode_webp(std::span<const std::uint8_t> bytes) {
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (status != VP8_STATUS_OK) return std::unexpected("webp: " + status_text(status));
  const auto width = static_cast<std::uint32_t>(features.width);
  const auto height = static_cast<std::uint32_t>(features.height);
  if (auto refused = detail::oversized("webp: ", width, height)) return std::unexpected(*refused);
  if (features.has_animation) return first_frame(bytes, width, height);
  // One read into a buffer of exactly the picture's size: RGBA with alpha, RGB without.
  const std::size_t channels = features.has_alpha ? 4 : 3;
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * channels, 0);
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return std::unexpected("webp: decoder version mismatch");
  config.output.colorspace = features.has_alpha ? MODE_RGBA : MODE_RGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = pixels.data();
  config.output.u.RGBA.stride = static_cast<int>(width * channels);
  config.output.u.RGBA.size = pixels.size();
  const VP8StatusCode decoded = WebPDecode(bytes.data(), bytes.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (decoded != VP8_STATUS_OK) return std::unexpected("webp: " + status_text(decoded));
  if (features.has_alpha) return DecodedImage{.rgba = std::move(pixels), .width = width, .height = height};
  return DecodedImage{.rgba = detail::rgb_to_rgba(pixels.data(), pixels.size()), .width = width, .height = height};
}

}  // namespace core_media
