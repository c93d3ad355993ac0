#pragma once
// VP8 and VP9 video decoding over libvpx, with each picture copied out as 8-bit
// planar YUV and converted to RGBA.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct vpx_codec_ctx;

namespace core_codec::vp9 {

struct VideoFrame {
  std::vector<std::uint8_t> y;  // width x height, rows packed
  std::vector<std::uint8_t> u;  // chroma_width x chroma_height
  std::vector<std::uint8_t> v;
  unsigned chroma_width = 0;
  unsigned x_shift = 0;
  unsigned y_shift = 0;
  std::uint32_t width = 0;   // displayed size
  std::uint32_t height = 0;
  bool is_rgb = false;  // planes hold G, B, R (4:4:4 sRGB)

  // R, G, B, A per pixel, rows top-down, A = 255; BT.601 limited range.
  std::vector<std::uint8_t> to_rgba() const;
};

// The symbolic name of a libvpx error code ("VPX_CODEC_CORRUPT_FRAME").
std::string_view error_name(int code);

class Vp9Decoder {
 public:
  // VP8 when `codec` contains "VP8" (case-sensitive), otherwise VP9.
  static std::expected<Vp9Decoder, std::string> for_codec(std::string_view codec);

  // One compressed packet; no picture is not an error. A failed packet leaves
  // the decoder usable for the next one.
  std::expected<std::optional<VideoFrame>, std::string> decode(std::span<const std::uint8_t> packet);

 private:
  struct Destroy {
    void operator()(vpx_codec_ctx* ctx) const;
  };
  explicit Vp9Decoder(std::unique_ptr<vpx_codec_ctx, Destroy> ctx) : ctx_(std::move(ctx)) {}
  std::unique_ptr<vpx_codec_ctx, Destroy> ctx_;
};

}  // namespace core_codec::vp9
