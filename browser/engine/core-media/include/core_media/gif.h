#pragma once
// GIF (87a and 89a) decoding: the first image as one picture, or every image
// composed onto the logical screen as an animation.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core_media/image.h"

namespace core_media::gif {

// One composed frame: the whole canvas, RGBA, and its delay.
struct GifFrame {
  std::vector<std::uint8_t> rgba;
  std::uint32_t delay_ms = 0;
};

struct GifAnimation {
  std::vector<GifFrame> frames;  // file order, at least one
  std::uint32_t width = 0;       // logical screen
  std::uint32_t height = 0;
  std::uint32_t loop_count = 0;  // NETSCAPE2.0 loop count; 0 when absent
};

struct SubBlocks {
  std::vector<std::uint8_t> data;
  std::size_t next = 0;  // position after the zero-length terminator
};

std::expected<DecodedImage, std::string> decode_gif(std::span<const std::uint8_t> bytes);
// The canvas, and all frames together, stay within the pixel budget of one
// picture (MAX_IMAGE_PIXELS); a file past it fails before that frame is decoded.
std::expected<GifAnimation, std::string> decode_gif_frames(std::span<const std::uint8_t> bytes);
// GIF-flavoured LZW, codes LSB-first; stops at the end code, at the end of the
// data (no error) or once `expected` indices are out.
std::expected<std::vector<std::uint8_t>, std::string> lzw_decode(std::span<const std::uint8_t> data,
                                                                 std::uint8_t min_code_size, std::size_t expected);
std::expected<SubBlocks, std::string> gather_sub_blocks(std::span<const std::uint8_t> bytes, std::size_t pos);
// Rows in interlaced order (passes 1-4) to display order; missing rows stay 0.
std::vector<std::uint8_t> deinterlace(std::span<const std::uint8_t> rows, std::uint32_t width, std::uint32_t height);

}  // namespace core_media::gif
