// VP8 loop-filter kernels (RFC 6386 section 15). "Vertical" kernels work across a
// horizontal edge (the eight pixels are a stride apart); "horizontal" kernels work
// across a vertical edge (eight contiguous pixels). `point` is the index of q0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace core_media::vp8::loop_filter {

// Common adjustment of p0 and q0; returns the filter value applied to q0.
std::int32_t common_adjust_vertical(bool use_outer_taps, std::uint8_t* pixels, std::size_t point, std::size_t stride);
std::int32_t common_adjust_horizontal(bool use_outer_taps, std::uint8_t* run);

void simple_segment_vertical(std::uint8_t edge_limit, std::uint8_t* pixels, std::size_t point, std::size_t stride);
void simple_segment_horizontal(std::uint8_t edge_limit, std::uint8_t* run);

bool should_filter_vertical(std::uint8_t interior_limit, std::uint8_t edge_limit, const std::uint8_t* pixels,
                            std::size_t point, std::size_t stride);

void subblock_filter_vertical(std::uint8_t hev_threshold, std::uint8_t interior_limit, std::uint8_t edge_limit,
                              std::uint8_t* pixels, std::size_t point, std::size_t stride);
void subblock_filter_horizontal(std::uint8_t hev_threshold, std::uint8_t interior_limit, std::uint8_t edge_limit,
                                std::uint8_t* run);
void macroblock_filter_vertical(std::uint8_t hev_threshold, std::uint8_t interior_limit, std::uint8_t edge_limit,
                                std::uint8_t* pixels, std::size_t point, std::size_t stride);
void macroblock_filter_horizontal(std::uint8_t hev_threshold, std::uint8_t interior_limit, std::uint8_t edge_limit,
                                  std::uint8_t* run);

}  // namespace core_media::vp8::loop_filter
