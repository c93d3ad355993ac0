#include "core_media/vp8/loop_filter.h"

#include "loop_filter_kernels.h"

namespace core_media::vp8::loop_filter {

using namespace kernels;


std::int32_t common_adjust_vertical(bool use_outer_taps, std::uint8_t* pixels, std::size_t point, std::size_t stride) {
    return common_adjust(use_outer_taps, across_rows(pixels, point, stride));
}
std::int32_t common_adjust_horizontal(bool use_outer_taps, std::uint8_t* run) {
    return common_adjust(use_outer_taps, along_run(run));
}
void simple_segment_vertical(std::uint8_t edge_limit, std::uint8_t* pixels, std::size_t point, std::size_t stride) {
    simple_segment(edge_limit, across_rows(pixels, point, stride));
}
void simple_segment_horizontal(std::uint8_t edge_limit, std::uint8_t* run) { simple_segment(edge_limit, along_run(run)); }
bool should_filter_vertical(std::uint8_t interior_limit, std::uint8_t edge_limit, const std::uint8_t* pixels,
                            std::size_t point, std::size_t stride) {
    return should_filter(interior_limit, edge_limit, across_rows(const_cast<std::uint8_t*>(pixels), point, stride));
}
void subblock_filter_vertical(std::uint8_t hev_threshold, std::uint8_t interior_limit, std::uint8_t edge_limit,
                              std::uint8_t* pixels, std::size_t point, std::size_t stride) {
    subblock_filter(hev_threshold, interior_limit, edge_limit, across_rows(pixels, point, stride));
}
void subblock_filter_horizontal(std::uint8_t hev_threshold, std::uint8_t interior_limit, std::uint8_t edge_limit,
                                std::uint8_t* run) {
    subblock_filter(hev_threshold, interior_limit, edge_limit, along_run(run));
}
void macroblock_filter_vertical(std::uint8_t hev_threshold, std::uint8_t interior_limit, std::uint8_t edge_limit,
                                std::uint8_t* pixels, std::size_t point, std::size_t stride) {
    macroblock_filter(hev_threshold, interior_limit, edge_limit, across_rows(pixels, point, stride));
}
void macroblock_filter_horizontal(std::uint8_t hev_threshold, std::uint8_t interior_limit, std::uint8_t edge_limit,
                                  std::uint8_t* run) {
    macroblock_filter(hev_threshold, interior_limit, edge_limit, along_run(run));
}

}  // namespace core_media::vp8::loop_filter
