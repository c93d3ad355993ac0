/*
 * Decodes VP8 or VP9 packets with libvpx and turns the pictures into RGBA. for_codec sets up the
 * context, decode feeds it one packet and passes the resulting image to copy_out, which packs the
 * planes into a VideoFrame that owns its memory. to_rgba later works on that frame alone, without
 * the decoder. The context keeps reference pictures between calls, so packets must arrive in
 * stream order.
 */
#include "core_codec/vp9.h"

#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "vp9_internal.h"

namespace core_codec::vp9 {

// The decoder ABI this code is written against (vpx_decoder.h 1.x).
inline constexpr int DECODER_ABI_VERSION = 12;
// The same number is passed to libvpx when the decoder is set up, so a header with another ABI
// stops the build here.
static_assert(VPX_DECODER_ABI_VERSION == DECODER_ABI_VERSION, "libvpx decoder ABI changed");

namespace {

// Indexed by the numeric error code, so the order must follow libvpx's enum from 0 to 9.
constexpr std::array<std::string_view, 10> ERROR_NAMES = {
    "VPX_CODEC_OK",          "VPX_CODEC_ERROR",           "VPX_CODEC_MEM_ERROR",     "VPX_CODEC_ABI_MISMATCH",
    "VPX_CODEC_INCAPABLE",   "VPX_CODEC_UNSUP_BITSTREAM", "VPX_CODEC_UNSUP_FEATURE", "VPX_CODEC_CORRUPT_FRAME",
    "VPX_CODEC_INVALID_PARAM", "VPX_CODEC_LIST_END"};

// Copies `rows` rows of `cols` samples of one plane into `out`, packed. A high
// bit depth plane holds 16-bit samples; each is shifted down to 8 bits. Fails
// when the plane's stride or height does not cover what is read.
bool copy_plane(const vpx_image_t& img, int plane, unsigned cols, unsigned rows, unsigned plane_height,
                std::vector<std::uint8_t>& out) {
  const bool high = (img.fmt & VPX_IMG_FMT_HIGHBITDEPTH) != 0;
  const std::size_t bytes_per_sample = high ? 2 : 1;
  const unsigned char* base = img.planes[plane];
  // The sign is tested before the cast below, where a negative stride would become a huge size.
  if (base == nullptr || img.stride[plane] <= 0 || rows > plane_height) return false;
  const auto stride = static_cast<std::size_t>(img.stride[plane]);
  // Stride is in bytes: 1920 samples of 16 bits need at least 3840.
  if (stride < std::size_t{cols} * bytes_per_sample) return false;
  out.assign(std::size_t{cols} * rows, 0);
  if (!high) {
    // Copying row by row leaves out the padding between cols and the stride.
    for (unsigned r = 0; r < rows; ++r) std::memcpy(out.data() + std::size_t{r} * cols, base + r * stride, cols);
    return true;
  }
  // Keeps the shift between 0 and 8; a depth below 8 would wrap around in the unsigned
  // subtraction.
  if (img.bit_depth < 8 || img.bit_depth > 16) return false;
  const unsigned shift = img.bit_depth - 8;
  for (unsigned r = 0; r < rows; ++r) {
    const unsigned char* row = base + r * stride;
    std::uint8_t* dst = out.data() + std::size_t{r} * cols;
    for (unsigned c = 0; c < cols; ++c) {
      std::uint16_t sample;
      std::memcpy(&sample, row + 2 * c, 2);
      // At 10 bits the shift is 2, so 1023 becomes 255. The minimum catches samples with bits set
      // above the stated depth, which the cast would otherwise wrap.
      dst[c] = static_cast<std::uint8_t>(std::min(sample >> shift, 255));
    }
  }
  return true;
}

// BT.601 limited-range terms per 8-bit sample, in 32-bit float; the sums below
// keep the order R = y' + v, G = (y' + u) + v, B = y' + u.
struct YuvTerms {
  std::array<float, 256> luma, red_v, green_u, green_v, blue_u;
};

// The tables are filled on the first call; C++ makes this initialization safe between threads, and
// later calls only read them.
const YuvTerms& yuv_terms() {
  static const YuvTerms terms = [] {
    YuvTerms t{};
    for (int i = 0; i < 256; ++i) {
      const float s = static_cast<float>(i);
      // Black at 16 gives 0 and white at 235 gives about 254.9. Values below 16 turn negative and
      // are clamped only after the chroma terms are added.
      t.luma[i] = (s - 16.0f) * 1.164f;
      t.red_v[i] = 1.596f * (s - 128.0f);
      t.green_u[i] = -0.392f * (s - 128.0f);
      t.green_v[i] = -0.813f * (s - 128.0f);
      t.blue_u[i] = 2.017f * (s - 128.0f);
    }
    return t;
  }();
  return terms;
}

// The clamp must come first, as converting a float outside the target's range is undefined. The
// cast then cuts off the fraction: 254.9 becomes 254.
std::uint8_t to_channel(float value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f)); }

// True when the planes hold every sample the conversion reads.
bool planes_cover(const VideoFrame& f) {
  // The frame's fields are public, so their sizes may differ from what copy_out sets; to_rgba
  // indexes the planes without further checks.
  const std::size_t luma = std::size_t{f.width} * f.height;
  if (f.is_rgb) return f.y.size() >= luma && f.u.size() >= luma && f.v.size() >= luma;
  if (f.x_shift > 1 || f.y_shift > 1) return false;
  // Rounds up so that an odd last row keeps its chroma: height 5 with shift 1 gives (5 + 1) >> 1 =
  // 3.
  const std::size_t chroma_height = (std::size_t{f.height} + (1u << f.y_shift) - 1) >> f.y_shift;
  const std::size_t chroma = std::size_t{f.chroma_width} * chroma_height;
  return f.y.size() >= luma && f.chroma_width >= ((std::size_t{f.width} + (1u << f.x_shift) - 1) >> f.x_shift) &&
         f.u.size() >= chroma && f.v.size() >= chroma;
}

}  // namespace

// Uses the displayed size d_w by d_h; the stored picture may be larger.
std::expected<VideoFrame, std::string> copy_out(const vpx_image_t& img) {
  VideoFrame frame;
  frame.width = img.d_w;
  frame.height = img.d_h;
  frame.x_shift = img.x_chroma_shift;
  frame.y_shift = img.y_chroma_shift;
  if (frame.x_shift > 1 || frame.y_shift > 1 || img.h < img.d_h)
    return std::unexpected(std::string("vpx image layout unsupported"));
  frame.chroma_width = (frame.width + (1u << frame.x_shift) - 1) >> frame.x_shift;
  const unsigned chroma_height = (frame.height + (1u << frame.y_shift) - 1) >> frame.y_shift;
  // Chroma rows available, taken from the stored height. With 1080 rows shown out of 1088 stored,
  // 540 are read and 544 exist.
  const unsigned chroma_plane_height = (img.h + (1u << frame.y_shift) - 1) >> frame.y_shift;
  if (!copy_plane(img, VPX_PLANE_Y, frame.width, frame.height, img.h, frame.y) ||
      !copy_plane(img, VPX_PLANE_U, frame.chroma_width, chroma_height, chroma_plane_height, frame.u) ||
      !copy_plane(img, VPX_PLANE_V, frame.chroma_width, chroma_height, chroma_plane_height, frame.v))
    return std::unexpected(std::string("vpx image planes too small"));
  // RGB needs chroma planes of full size, because to_rgba then reads all three with the same
  // index.
  frame.is_rgb = frame.x_shift == 0 && frame.y_shift == 0 && img.cs == VPX_CS_SRGB;
  return frame;
}

std::string_view error_name(int code) {
  if (code < 0 || code >= static_cast<int>(ERROR_NAMES.size())) return "VPX_CODEC_UNKNOWN_ERROR";
  return ERROR_NAMES[static_cast<std::size_t>(code)];
}

void Vp9Decoder::Destroy::operator()(vpx_codec_ctx* ctx) const {
  // libvpx releases its own data first; the struct itself came from new in for_codec and is
  // deleted after that.
  vpx_codec_destroy(ctx);
  delete ctx;
}

std::expected<Vp9Decoder, std::string> Vp9Decoder::for_codec(std::string_view codec) {
  vpx_codec_iface_t* iface = codec.find("VP8") != std::string_view::npos ? vpx_codec_vp8_dx() : vpx_codec_vp9_dx();
  auto* ctx = new vpx_codec_ctx_t{};
  const vpx_codec_err_t err = vpx_codec_dec_init_ver(ctx, iface, nullptr, 0, DECODER_ABI_VERSION);
  if (err != VPX_CODEC_OK) {
    // The unique_ptr takes over only after a successful setup, so on this path the struct has to
    // be deleted by hand.
    delete ctx;
    return std::unexpected("vpx dec init failed: " + std::string(error_name(err)));
  }
  return Vp9Decoder(std::unique_ptr<vpx_codec_ctx, Destroy>(ctx));
}

std::expected<std::optional<VideoFrame>, std::string> Vp9Decoder::decode(std::span<const std::uint8_t> packet) {
  // The length is passed on as an unsigned int, and a larger size would be cut off in the cast.
  if (packet.size() > UINT32_MAX) return std::unexpected(std::string("vpx decode failed: VPX_CODEC_INVALID_PARAM"));
  const vpx_codec_err_t err = vpx_codec_decode(ctx_.get(), packet.data(), static_cast<unsigned>(packet.size()),
                                               nullptr, 0);
  if (err != VPX_CODEC_OK) return std::unexpected("vpx decode failed: " + std::string(error_name(err)));
  vpx_codec_iter_t iter = nullptr;
  // A null iterator asks for the first picture. The image belongs to the decoder and may change
  // with the next packet, hence the copy below.
  const vpx_image_t* img = vpx_codec_get_frame(ctx_.get(), &iter);
  // A packet may update only reference data and show nothing, which counts as success.
  if (img == nullptr) return std::optional<VideoFrame>{};
  auto frame = copy_out(*img);
  if (!frame) return std::unexpected(frame.error());
  return std::optional<VideoFrame>(std::move(*frame));
}

std::vector<std::uint8_t> VideoFrame::to_rgba() const {
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4, 0);
  // Planes that are too small give a buffer of the full size with all bytes 0, which is
  // transparent black.
  if (!planes_cover(*this)) return rgba;
  std::uint8_t* out = rgba.data();
  if (is_rgb) {
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i, out += 4) {
      // The planes are in the order G, B, R, so red comes from v and blue from u.
      out[0] = v[i];
      out[1] = y[i];
      out[2] = u[i];
      out[3] = 255;
    }
    return rgba;
  }
  const YuvTerms& t = yuv_terms();
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint8_t* ys = y.data() + std::size_t{row} * width;
    // With y_shift 1, rows 0 and 1 share chroma row 0, and rows 2 and 3 share row 1; columns are
    // paired the same way by x_shift.
    const std::size_t chroma_row = std::size_t{chroma_width} * (row >> y_shift);
    const std::uint8_t* us = u.data() + chroma_row;
    const std::uint8_t* vs = v.data() + chroma_row;
    for (std::uint32_t col = 0; col < width; ++col, out += 4) {
      const float luma = t.luma[ys[col]];
      const std::uint8_t cu = us[col >> x_shift];
      const std::uint8_t cv = vs[col >> x_shift];
      // For Y 81, U 90, V 240 the luma term is 75.66. Red is 75.66 + 178.75, stored as 254; green
      // and blue come out just below zero and are clamped to 0.
      out[0] = to_channel(luma + t.red_v[cv]);
      out[1] = to_channel((luma + t.green_u[cu]) + t.green_v[cv]);
      out[2] = to_channel(luma + t.blue_u[cu]);
      out[3] = 255;
    }
  }
  return rgba;
}

}  // namespace core_codec::vp9
