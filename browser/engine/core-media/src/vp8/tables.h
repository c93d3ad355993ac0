// Constant tables of the VP8 bitstream, transcribed from RFC 6386.
#pragma once

#include <array>
#include <cstdint>

namespace core_media::vp8::tables {

// RFC 6386 section 13.5: default_coef_probs[block type][band][context][node].
extern const std::uint8_t DEFAULT_COEFF_PROBS[4][8][3][11];
// RFC 6386 section 13.4: coeff_update_probs.
extern const std::uint8_t COEFF_UPDATE_PROBS[4][8][3][11];
// RFC 6386 section 14.1: dc_qlookup and ac_qlookup.
extern const std::int16_t DC_QUANT[128];
extern const std::int16_t AC_QUANT[128];
// RFC 6386 section 11.5: kf_bmode_probs[above][left][node].
extern const std::uint8_t KF_BMODE_PROBS[10][10][9];

// RFC 6386 section 8.1 trees: positive entries index the array, others are
// negated leaf values (a leaf of value 0 is written as 0).
inline constexpr std::int8_t COEFF_TREE[22] = {-11, 2, 0, 4, -1, 6, 8, 12, -2, 10, -3, -4,
                                               14, 16, -5, -6, 18, 20, -7, -8, -9, -10};
inline constexpr std::int8_t KF_YMODE_TREE[8] = {-4, 2, 4, 6, 0, -1, -2, -3};
inline constexpr std::int8_t YMODE_TREE[8] = {0, 2, 4, 6, -1, -2, -3, -4};
inline constexpr std::int8_t UV_MODE_TREE[6] = {0, 2, -1, 4, -2, -3};
inline constexpr std::int8_t BMODE_TREE[18] = {0, 2, -1, 4, -2, 6, 8, 12, -3, 10,
                                               -5, -6, -4, 14, -7, 16, -8, -9};
inline constexpr std::int8_t SEGMENT_TREE[6] = {2, 4, 0, -1, -2, -3};
inline constexpr std::int8_t SMALL_MV_TREE[14] = {2, 8, 4, 6, 0, -1, -2, -3, 10, 12, -4, -5, -6, -7};
// mv_ref_tree: ZERO 2, NEAREST 0, NEAR 1, NEW 3, SPLIT 4 (the record's numbering).
inline constexpr std::int8_t MV_REF_TREE[8] = {-2, 2, 0, 4, -1, 6, -3, -4};
// mvpartition_tree: sixteen 3, quarters 2, top/bottom 0, left/right 1.
inline constexpr std::int8_t SPLIT_MV_TREE[6] = {-3, 2, -2, 4, 0, -1};
// sub_mv_ref_tree: LEFT 0, ABOVE 1, ZERO 2, NEW 3.
inline constexpr std::int8_t SUB_MV_REF_TREE[6] = {0, 2, -1, 4, -2, -3};

inline constexpr std::uint8_t KF_YMODE_PROBS[4] = {145, 156, 163, 128};
inline constexpr std::uint8_t KF_UV_MODE_PROBS[3] = {142, 114, 183};
inline constexpr std::uint8_t DEFAULT_YMODE_PROBS[4] = {112, 86, 140, 37};
inline constexpr std::uint8_t DEFAULT_UV_MODE_PROBS[3] = {162, 101, 204};
inline constexpr std::uint8_t BMODE_PROBS[9] = {120, 90, 79, 133, 87, 85, 80, 111, 151};

// RFC 6386 section 17.2: default_mv_context and vp8_mv_update_probs.
inline constexpr std::uint8_t DEFAULT_MV_PROBS[2][19] = {
    {162, 128, 225, 146, 172, 147, 214, 39, 156, 128, 129, 132, 75, 145, 178, 206, 239, 254, 254},
    {164, 128, 204, 170, 119, 235, 140, 230, 228, 128, 130, 130, 74, 148, 180, 203, 236, 254, 254}};
inline constexpr std::uint8_t MV_UPDATE_PROBS[2][19] = {
    {237, 246, 253, 253, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 250, 250, 252, 254, 254},
    {231, 243, 245, 253, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 251, 251, 254, 254, 254}};

// RFC 6386 section 16.3: vp8_mode_contexts.
inline constexpr std::uint8_t MODE_CONTEXTS[6][4] = {
    {7, 1, 1, 143}, {14, 18, 14, 107}, {135, 64, 57, 68}, {60, 56, 128, 65}, {159, 134, 128, 34}, {234, 188, 128, 28}};

// RFC 6386 section 17.1 (split MVs).
inline constexpr std::uint8_t SPLIT_MV_PROBS[3] = {110, 111, 150};
inline constexpr std::uint8_t SUB_MV_REF_PROBS[5][3] = {
    {147, 136, 18}, {106, 145, 1}, {179, 121, 1}, {223, 1, 34}, {208, 1, 1}};
// mbsplits, indexed by split type (top/bottom, left/right, quarters, sixteen).
inline constexpr std::uint8_t SPLIT_MAPS[4][16] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1},
    {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1},
    {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
inline constexpr std::uint8_t SPLIT_COUNTS[4] = {2, 2, 4, 16};

// RFC 6386 section 18.3: subpixel_filters.
inline constexpr std::int32_t SIXTAP_FILTERS[8][6] = {
    {0, 0, 128, 0, 0, 0},   {0, -6, 123, 12, -1, 0}, {2, -11, 108, 36, -8, 1}, {0, -9, 93, 50, -6, 0},
    {3, -16, 77, 77, -16, 3}, {0, -6, 50, 93, -9, 0},  {1, -8, 36, 108, -11, 2}, {0, -1, 12, 123, -6, 0}};
// RFC 6386 section 18.3: bilinear_filters.
inline constexpr std::int32_t BILINEAR_FILTERS[8][2] = {{128, 0}, {112, 16}, {96, 32}, {80, 48},
                                                        {64, 64},  {48, 80},  {32, 96}, {16, 112}};

// RFC 6386 section 13: coefficient bands and zig-zag order.
inline constexpr std::uint8_t COEFF_BANDS[17] = {0, 1, 2, 3, 6, 4, 5, 6, 6, 6, 6, 6, 6, 6, 6, 7, 0};
inline constexpr std::uint8_t ZIGZAG[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};

// RFC 6386 section 13.2: extra bits of the DCT categories (terminated by 0).
inline constexpr std::uint8_t CAT_PROBS[6][12] = {
    {159, 0},
    {165, 145, 0},
    {173, 148, 140, 0},
    {176, 155, 140, 135, 0},
    {180, 157, 141, 134, 130, 0},
    {254, 254, 243, 230, 196, 177, 153, 140, 133, 130, 129, 0}};
inline constexpr std::int32_t CAT_BASE[6] = {5, 7, 11, 19, 35, 67};

}  // namespace core_media::vp8::tables
