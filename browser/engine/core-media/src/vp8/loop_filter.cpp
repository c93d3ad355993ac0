/*
 * Smooths the pixel step across block edges, one position at a time. The exported functions wrap a
 * position in a view of eight pixels, either down a column or along a row, so one set of kernels
 * serves both directions. A kernel first tests whether the step is small enough to filter, then
 * uses the variance next to the edge to choose how many pixels to change and by how much. Nothing
 * is kept between calls; pixels are changed in place, so filtering edges in another order can give
 * other results.
 */
#include "core_media/vp8/loop_filter.h"

#include <cstdlib>

namespace core_media::vp8::loop_filter {

// One edge position at a time; the decoder's filter pass does 16 at once
// (loop_filter_simd.h) with the same arithmetic.
namespace {

// The eight taps p3 p2 p1 p0 q0 q1 q2 q3 of one edge position, as offsets.
struct Taps {
    // Points at q0, so index 3 is the last pixel before the edge and index 4 the first after it.
    std::uint8_t* base;
    std::ptrdiff_t step;
    std::uint8_t& operator[](int i) const { return base[(i - 4) * step]; }  // 0 = p3 ... 7 = q3
};

inline std::int32_t clamp_s8(std::int32_t v) { return v < -128 ? -128 : (v > 127 ? 127 : v); }
inline std::int32_t u2s(std::uint8_t v) { return static_cast<std::int32_t>(v) - 128; }
// Clamps before shifting back to 0..255, so an overshoot to 130 is stored as 255 and does not
// wrap.
inline std::uint8_t s2u(std::int32_t v) { return static_cast<std::uint8_t>(clamp_s8(v) + 128); }

// Moves p0 and q0 towards each other and returns the amount taken from q0, which subblock_filter
// reuses. The differing roundings, 4 and 3, keep the two from always moving equally: with no outer
// taps and q0 - p0 = 4, the sum is 12, q0 drops by 2 and p0 rises by 1.
inline std::int32_t common_adjust(bool use_outer_taps, const Taps& t) {
    std::int32_t p1 = u2s(t[2]), p0 = u2s(t[3]), q0 = u2s(t[4]), q1 = u2s(t[5]);
    std::int32_t a = clamp_s8((use_outer_taps ? clamp_s8(p1 - q1) : 0) + 3 * (q0 - p0));
    std::int32_t b = clamp_s8(a + 3) >> 3;
    a = clamp_s8(a + 4) >> 3;
    t[4] = s2u(q0 - a);
    t[3] = s2u(p0 + b);
    return a;
}

// For p1 p0 q0 q1 = 98 100 110 113 the measure is 20 + 7 = 27, so a limit of 27 filters and 26
// does not.
inline bool simple_threshold(std::uint8_t edge_limit, const Taps& t) {
    return std::abs(t[3] - t[4]) * 2 + std::abs(t[2] - t[5]) / 2 <= edge_limit;
}

// Besides the edge step, all six differences between adjacent pixels on either side must stay
// within `interior`.
inline bool should_filter(std::uint8_t interior, std::uint8_t edge, const Taps& t) {
    return simple_threshold(edge, t) && std::abs(t[0] - t[1]) <= interior && std::abs(t[1] - t[2]) <= interior &&
           std::abs(t[2] - t[3]) <= interior && std::abs(t[5] - t[4]) <= interior &&
           std::abs(t[6] - t[5]) <= interior && std::abs(t[7] - t[6]) <= interior;
}

inline bool high_edge_variance(std::uint8_t threshold, const Taps& t) {
    return std::abs(t[2] - t[3]) > threshold || std::abs(t[5] - t[4]) > threshold;
}

inline void simple_segment(std::uint8_t edge_limit, const Taps& t) {
    if (simple_threshold(edge_limit, t)) common_adjust(true, t);
}

inline void subblock_filter(std::uint8_t hev_threshold, std::uint8_t interior, std::uint8_t edge, const Taps& t) {
    if (!should_filter(interior, edge, t)) return;
    // Has to be taken before common_adjust, which overwrites the p0 and q0 it depends on.
    bool hev = high_edge_variance(hev_threshold, t);
    // Half the inner adjustment, rounded up, goes to p1 and q1 when variance is low: 3 becomes 2.
    // With high variance they only act as outer taps and stay unchanged.
    std::int32_t a = (common_adjust(hev, t) + 1) >> 1;
    if (!hev) {
        t[5] = s2u(u2s(t[5]) - a);
        t[2] = s2u(u2s(t[2]) + a);
    }
}

inline void macroblock_filter(std::uint8_t hev_threshold, std::uint8_t interior, std::uint8_t edge, const Taps& t) {
    if (!should_filter(interior, edge, t)) return;
    if (high_edge_variance(hev_threshold, t)) {
        common_adjust(true, t);
        return;
    }
    // All six pixels are read before the first write, so each step works from unfiltered values.
    std::int32_t p2 = u2s(t[1]), p1 = u2s(t[2]), p0 = u2s(t[3]);
    std::int32_t q0 = u2s(t[4]), q1 = u2s(t[5]), q2 = u2s(t[6]);
    std::int32_t w = clamp_s8(clamp_s8(p1 - q1) + 3 * (q0 - p0));
    // The correction fades with distance from the edge, at about 27, 18 and 9 parts in 128. For w
    // = 30 the pixels next to the edge move by 6, the next by 4 and the outermost by 2.
    std::int32_t a = clamp_s8((27 * w + 63) >> 7);
    t[4] = s2u(q0 - a);
    t[3] = s2u(p0 + a);
    a = clamp_s8((18 * w + 63) >> 7);
    t[5] = s2u(q1 - a);
    t[2] = s2u(p1 + a);
    a = clamp_s8((9 * w + 63) >> 7);
    t[6] = s2u(q2 - a);
    t[1] = s2u(p2 + a);
}

// `point` is the index of q0, and the taps lie one stride apart.
inline Taps across_rows(std::uint8_t* pixels, std::size_t point, std::size_t stride) {
    return {pixels + point, static_cast<std::ptrdiff_t>(stride)};
}
// A run starts at p3, which puts q0 at offset 4.
inline Taps along_run(std::uint8_t* run) { return {run + 4, 1}; }


}  // namespace


std::int32_t common_adjust_vertical(bool use_outer_taps, std::uint8_t* pixels, std::size_t point, std::size_t stride) {
    return common_adjust(use_outer_taps, across_rows(pixels, point, stride));
}
std::int32_t common_adjust_horizontal(bool use_outer_taps, std::uint8_t* run) {
    return common_adjust(use_outer_taps, along_run(run));
}
// Touches two rows on either side of the edge, while the kernels using interior limits need four.
void simple_segment_vertical(std::uint8_t edge_limit, std::uint8_t* pixels, std::size_t point, std::size_t stride) {
    simple_segment(edge_limit, across_rows(pixels, point, stride));
}
void simple_segment_horizontal(std::uint8_t edge_limit, std::uint8_t* run) { simple_segment(edge_limit, along_run(run)); }
bool should_filter_vertical(std::uint8_t interior_limit, std::uint8_t edge_limit, const std::uint8_t* pixels,
                            std::size_t point, std::size_t stride) {
    // The cast is there just to build the view; the test reads the pixels and writes none.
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
