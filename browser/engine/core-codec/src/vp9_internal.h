#pragma once
// The picture copy-out of the VP8/VP9 decoder, visible to its tests.
#include <expected>
#include <string>

#include <vpx/vpx_image.h>

#include "core_codec/vp9.h"

namespace core_codec::vp9 {

// Copies a libvpx picture into packed 8-bit planes. High bit depth samples
// (VPX_IMG_FMT_HIGHBITDEPTH) are shifted down by bit_depth - 8. Fails when a
// plane's stride or height does not cover the samples read.
std::expected<VideoFrame, std::string> copy_out(const vpx_image_t& img);

}  // namespace core_codec::vp9
