// WebP adapter over libwebp: still pictures decoded into buffers of exactly the
// expected size; an animated file gives its first frame through libwebpdemux.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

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
  return DecodedImage{.rgba = std::vector<std::uint8_t>(frame, frame + size),
                      .width = width,
                      .height = height,
                      .natural_width = width,
                      .natural_height = height};
}

// The size a still picture is decoded at: its own, or past the pixel budget the
// largest size of the same shape that fits, which libwebp's scaler produces.
// Only lossy pictures without alpha scale in bounded memory: the lossless
// decoder keeps the whole picture at full size (back-references reach anywhere)
// and the lossy one its alpha plane, whatever the output size; for those, and
// past the side limit, nothing.
std::optional<std::pair<std::uint32_t, std::uint32_t>> output_size(const WebPBitstreamFeatures& f) {
  const auto width = static_cast<std::uint32_t>(f.width);
  const auto height = static_cast<std::uint32_t>(f.height);
  if (within_budget(width, height)) return std::pair{width, height};
  if (width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE || f.format != 1 || f.has_alpha) return std::nullopt;
  const double factor = std::sqrt(static_cast<double>(MAX_IMAGE_PIXELS) / (double{1} * width * height));
  auto w = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(width * factor));
  auto h = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(height * factor));
  while (!within_budget(w, h)) {
    w = std::max<std::uint32_t>(1, w - 1);
    h = std::max<std::uint32_t>(1, h - 1);
  }
  return std::pair{w, h};
}

}  // namespace

std::expected<DecodedImage, std::string> decode_webp(std::span<const std::uint8_t> bytes) {
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (status != VP8_STATUS_OK) return std::unexpected("webp: " + status_text(status));
  const auto declared_width = static_cast<std::uint32_t>(features.width);
  const auto declared_height = static_cast<std::uint32_t>(features.height);
  auto refused = detail::oversized("webp: ", declared_width, declared_height);
  // The animation decoder keeps whole canvases and has no scaler.
  if (features.has_animation) {
    if (refused) return std::unexpected(*refused);
    return first_frame(bytes, declared_width, declared_height);
  }
  const auto size = output_size(features);
  if (!size) return std::unexpected(*refused);
  const auto [width, height] = *size;
  // One read into a buffer of exactly the picture's size: RGBA with alpha, RGB without.
  const std::size_t channels = features.has_alpha ? 4 : 3;
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * channels, 0);
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return std::unexpected("webp: decoder version mismatch");
  if (width != declared_width || height != declared_height) {
    config.options.use_scaling = 1;
    config.options.scaled_width = static_cast<int>(width);
    config.options.scaled_height = static_cast<int>(height);
  }
  config.output.colorspace = features.has_alpha ? MODE_RGBA : MODE_RGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = pixels.data();
  config.output.u.RGBA.stride = static_cast<int>(width * channels);
  config.output.u.RGBA.size = pixels.size();
  const VP8StatusCode decoded = WebPDecode(bytes.data(), bytes.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (decoded != VP8_STATUS_OK) return std::unexpected("webp: " + status_text(decoded));
  DecodedImage image{.rgba = {},
                     .width = width,
                     .height = height,
                     .natural_width = declared_width,
                     .natural_height = declared_height};
  image.rgba = features.has_alpha ? std::move(pixels) : detail::rgb_to_rgba(pixels.data(), pixels.size());
  return image;
}

}  // namespace core_media
