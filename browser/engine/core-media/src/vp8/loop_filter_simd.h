// The loop filter on 16 edge positions at once with SSE2, bit-exact to the
// scalar kernels (the signed saturating arithmetic of RFC 6386 section 15).
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace core_media::vp8::loop_filter::simd {

// The eight pixel rows p3 p2 p1 p0 q0 q1 q2 q3 of 16 edge positions.
struct Edge {
    __m128i p3, p2, p1, p0, q0, q1, q2, q3;
};

enum class Kind { Macroblock, Subblock, Simple };

inline __m128i abs_diff(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); }

// 0xff where v <= limit.
inline __m128i at_most(__m128i v, __m128i limit) {
    return _mm_cmpeq_epi8(_mm_subs_epu8(v, limit), _mm_setzero_si128());
}

// Arithmetic shift right by 3 of signed bytes.
inline __m128i sra3(__m128i v) {
    __m128i lo = _mm_srai_epi16(_mm_unpacklo_epi8(v, v), 11);
    __m128i hi = _mm_srai_epi16(_mm_unpackhi_epi8(v, v), 11);
    return _mm_packs_epi16(lo, hi);
}

// clamp((k * w + 63) >> 7) of signed bytes.
inline __m128i taps(__m128i w, short k) {
    const __m128i mul = _mm_set1_epi16(k), round = _mm_set1_epi16(63);
    __m128i lo = _mm_srai_epi16(_mm_unpacklo_epi8(w, w), 8);
    __m128i hi = _mm_srai_epi16(_mm_unpackhi_epi8(w, w), 8);
    lo = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(lo, mul), round), 7);
    hi = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(hi, mul), round), 7);
    return _mm_packs_epi16(lo, hi);
}

// Inlined into each edge function: through a call the eight rows would go
// through memory.
template <Kind K>
[[gnu::always_inline]] inline void filter(Edge& e, std::uint8_t edge_limit, std::uint8_t interior_limit, std::uint8_t hev_threshold) {
    const __m128i sign = _mm_set1_epi8(static_cast<char>(0x80));
    __m128i edge_sum = _mm_adds_epu8(abs_diff(e.p0, e.q0), abs_diff(e.p0, e.q0));
    edge_sum = _mm_adds_epu8(edge_sum, _mm_and_si128(_mm_srli_epi16(abs_diff(e.p1, e.q1), 1), _mm_set1_epi8(0x7f)));
    __m128i mask = at_most(edge_sum, _mm_set1_epi8(static_cast<char>(edge_limit)));
    __m128i hev = _mm_setzero_si128();
    if constexpr (K != Kind::Simple) {
        __m128i m = _mm_max_epu8(abs_diff(e.p3, e.p2), abs_diff(e.p2, e.p1));
        __m128i inner = _mm_max_epu8(abs_diff(e.p1, e.p0), abs_diff(e.q1, e.q0));
        m = _mm_max_epu8(m, _mm_max_epu8(abs_diff(e.q2, e.q1), abs_diff(e.q3, e.q2)));
        m = _mm_max_epu8(m, inner);
        mask = _mm_and_si128(mask, at_most(m, _mm_set1_epi8(static_cast<char>(interior_limit))));
        hev = _mm_xor_si128(at_most(inner, _mm_set1_epi8(static_cast<char>(hev_threshold))), _mm_set1_epi8(-1));
    }
    __m128i ps1 = _mm_xor_si128(e.p1, sign), ps0 = _mm_xor_si128(e.p0, sign);
    __m128i qs0 = _mm_xor_si128(e.q0, sign), qs1 = _mm_xor_si128(e.q1, sign);
    __m128i outer = _mm_subs_epi8(ps1, qs1);
    if constexpr (K == Kind::Subblock) outer = _mm_and_si128(outer, hev);
    __m128i d = _mm_subs_epi8(qs0, ps0);
    __m128i w = _mm_adds_epi8(_mm_adds_epi8(_mm_adds_epi8(outer, d), d), d);
    w = _mm_and_si128(w, mask);
    if constexpr (K == Kind::Macroblock) {
        __m128i wh = _mm_and_si128(w, hev);
        qs0 = _mm_subs_epi8(qs0, sra3(_mm_adds_epi8(wh, _mm_set1_epi8(4))));
        ps0 = _mm_adds_epi8(ps0, sra3(_mm_adds_epi8(wh, _mm_set1_epi8(3))));
        __m128i wn = _mm_andnot_si128(hev, w);
        __m128i ps2 = _mm_xor_si128(e.p2, sign), qs2 = _mm_xor_si128(e.q2, sign);
        __m128i a = taps(wn, 27);
        qs0 = _mm_subs_epi8(qs0, a);
        ps0 = _mm_adds_epi8(ps0, a);
        a = taps(wn, 18);
        qs1 = _mm_subs_epi8(qs1, a);
        ps1 = _mm_adds_epi8(ps1, a);
        a = taps(wn, 9);
        e.q2 = _mm_xor_si128(_mm_subs_epi8(qs2, a), sign);
        e.p2 = _mm_xor_si128(_mm_adds_epi8(ps2, a), sign);
    } else {
        __m128i f1 = sra3(_mm_adds_epi8(w, _mm_set1_epi8(4)));
        qs0 = _mm_subs_epi8(qs0, f1);
        ps0 = _mm_adds_epi8(ps0, sra3(_mm_adds_epi8(w, _mm_set1_epi8(3))));
        if constexpr (K == Kind::Subblock) {
            // (f1 + 1) >> 1 on the lanes without high edge variance.
            __m128i f1_lo = _mm_srai_epi16(_mm_unpacklo_epi8(f1, f1), 8);
            __m128i f1_hi = _mm_srai_epi16(_mm_unpackhi_epi8(f1, f1), 8);
            const __m128i one = _mm_set1_epi16(1);
            __m128i u = _mm_packs_epi16(_mm_srai_epi16(_mm_add_epi16(f1_lo, one), 1),
                                        _mm_srai_epi16(_mm_add_epi16(f1_hi, one), 1));
            u = _mm_andnot_si128(hev, u);
            qs1 = _mm_subs_epi8(qs1, u);
            ps1 = _mm_adds_epi8(ps1, u);
        }
    }
    e.p1 = _mm_xor_si128(ps1, sign);
    e.p0 = _mm_xor_si128(ps0, sign);
    e.q0 = _mm_xor_si128(qs0, sign);
    e.q1 = _mm_xor_si128(qs1, sign);
}

// 16 rows of 8 bytes <-> 8 registers of 16 bytes. The loops over register
// arrays are unrolled: a loop keeps its arrays in memory.
[[gnu::always_inline]] inline void transpose_in(const __m128i (&r)[16], Edge& e) {
    __m128i t[8], u[8], v[8];
    #pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) t[i] = _mm_unpacklo_epi8(r[2 * i], r[2 * i + 1]);
    #pragma GCC unroll 8
    for (int i = 0; i < 4; ++i) {
        u[2 * i] = _mm_unpacklo_epi16(t[2 * i], t[2 * i + 1]);
        u[2 * i + 1] = _mm_unpackhi_epi16(t[2 * i], t[2 * i + 1]);
    }
    // u0,u1: rows 0-3; u2,u3: rows 4-7; u4,u5: rows 8-11; u6,u7: rows 12-15 (lo: columns 0-3, hi: 4-7).
    v[0] = _mm_unpacklo_epi32(u[0], u[2]);
    v[1] = _mm_unpackhi_epi32(u[0], u[2]);
    v[2] = _mm_unpacklo_epi32(u[1], u[3]);
    v[3] = _mm_unpackhi_epi32(u[1], u[3]);
    v[4] = _mm_unpacklo_epi32(u[4], u[6]);
    v[5] = _mm_unpackhi_epi32(u[4], u[6]);
    v[6] = _mm_unpacklo_epi32(u[5], u[7]);
    v[7] = _mm_unpackhi_epi32(u[5], u[7]);
    e.p3 = _mm_unpacklo_epi64(v[0], v[4]);
    e.p2 = _mm_unpackhi_epi64(v[0], v[4]);
    e.p1 = _mm_unpacklo_epi64(v[1], v[5]);
    e.p0 = _mm_unpackhi_epi64(v[1], v[5]);
    e.q0 = _mm_unpacklo_epi64(v[2], v[6]);
    e.q1 = _mm_unpackhi_epi64(v[2], v[6]);
    e.q2 = _mm_unpacklo_epi64(v[3], v[7]);
    e.q3 = _mm_unpackhi_epi64(v[3], v[7]);
}

[[gnu::always_inline]] inline void transpose_out(const Edge& e, __m128i (&rows)[8]) {
    const __m128i c[8] = {e.p3, e.p2, e.p1, e.p0, e.q0, e.q1, e.q2, e.q3};
    __m128i t[8], u[8];
    #pragma GCC unroll 8
    for (int i = 0; i < 4; ++i) {
        t[2 * i] = _mm_unpacklo_epi8(c[2 * i], c[2 * i + 1]);      // rows 0-7
        t[2 * i + 1] = _mm_unpackhi_epi8(c[2 * i], c[2 * i + 1]);  // rows 8-15
    }
    u[0] = _mm_unpacklo_epi16(t[0], t[2]);  // rows 0-3, columns 0-3
    u[1] = _mm_unpackhi_epi16(t[0], t[2]);  // rows 4-7
    u[2] = _mm_unpacklo_epi16(t[4], t[6]);  // rows 0-3, columns 4-7
    u[3] = _mm_unpackhi_epi16(t[4], t[6]);
    u[4] = _mm_unpacklo_epi16(t[1], t[3]);  // rows 8-11
    u[5] = _mm_unpackhi_epi16(t[1], t[3]);
    u[6] = _mm_unpacklo_epi16(t[5], t[7]);
    u[7] = _mm_unpackhi_epi16(t[5], t[7]);
    rows[0] = _mm_unpacklo_epi32(u[0], u[2]);  // rows 0, 1
    rows[1] = _mm_unpackhi_epi32(u[0], u[2]);  // rows 2, 3
    rows[2] = _mm_unpacklo_epi32(u[1], u[3]);
    rows[3] = _mm_unpackhi_epi32(u[1], u[3]);
    rows[4] = _mm_unpacklo_epi32(u[4], u[6]);
    rows[5] = _mm_unpackhi_epi32(u[4], u[6]);
    rows[6] = _mm_unpacklo_epi32(u[5], u[7]);
    rows[7] = _mm_unpackhi_epi32(u[5], u[7]);
}

inline __m128i load8(const std::uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void store8(std::uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
// The high 8 bytes, stored straight from the register (no shift first).
inline void store8_high(std::uint8_t* p, __m128i v) { _mm_storeh_pd(reinterpret_cast<double*>(p), _mm_castsi128_pd(v)); }
inline __m128i load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store16(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

inline __m128i load4(const std::uint8_t* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

// Four rows of 4 bytes into the four 32-bit lanes of one register.
inline __m128i load_rows4(const std::uint8_t* p, std::size_t stride) {
    const __m128i r01 = _mm_unpacklo_epi32(load4(p), load4(p + stride));
    const __m128i r23 = _mm_unpacklo_epi32(load4(p + 2 * stride), load4(p + 3 * stride));
    return _mm_unpacklo_epi64(r01, r23);
}

// Rows 0-3, 4-7 (a, b) of 4 bytes -> two registers holding bytes 0 and 1 of
// the 8 rows, then bytes 2 and 3 (rows in order).
inline void transpose_8x4(__m128i a, __m128i b, __m128i& bytes01, __m128i& bytes23) {
    const __m128i t0 = _mm_unpacklo_epi8(a, b);  // rows 0,4 then 1,5
    const __m128i t1 = _mm_unpackhi_epi8(a, b);  // rows 2,6 then 3,7
    const __m128i u0 = _mm_unpacklo_epi8(t0, t1);  // rows 0,2,4,6
    const __m128i u1 = _mm_unpackhi_epi8(t0, t1);  // rows 1,3,5,7
    bytes01 = _mm_unpacklo_epi8(u0, u1);
    bytes23 = _mm_unpackhi_epi8(u0, u1);
}

// The simple filter reads p1..q1 and writes p0 and q0 alone: only those
// columns of the 16 rows are moved into registers and back.
inline void vertical_edge_simple(std::uint8_t* top, std::uint8_t* bottom, std::size_t stride, std::uint8_t edge_limit) {
    __m128i top01, top23, bottom01, bottom23;
    transpose_8x4(load_rows4(top - 2, stride), load_rows4(top + 4 * stride - 2, stride), top01, top23);
    transpose_8x4(load_rows4(bottom - 2, stride), load_rows4(bottom + 4 * stride - 2, stride), bottom01, bottom23);
    Edge e;
    e.p1 = _mm_unpacklo_epi64(top01, bottom01);
    e.p0 = _mm_unpackhi_epi64(top01, bottom01);
    e.q0 = _mm_unpacklo_epi64(top23, bottom23);
    e.q1 = _mm_unpackhi_epi64(top23, bottom23);
    filter<Kind::Simple>(e, edge_limit, 0, 0);
    const __m128i lo = _mm_unpacklo_epi8(e.p0, e.q0), hi = _mm_unpackhi_epi8(e.p0, e.q0);
    auto store2 = [](std::uint8_t* p, int v) {
        const std::uint16_t pair = static_cast<std::uint16_t>(v);
        std::memcpy(p, &pair, 2);
    };
#define TOLVAR_VP8_STORE_ROW(k)                                      \
    store2(top + (k) * stride - 1, _mm_extract_epi16(lo, (k)));      \
    store2(bottom + (k) * stride - 1, _mm_extract_epi16(hi, (k)));
    TOLVAR_VP8_STORE_ROW(0)
    TOLVAR_VP8_STORE_ROW(1)
    TOLVAR_VP8_STORE_ROW(2)
    TOLVAR_VP8_STORE_ROW(3)
    TOLVAR_VP8_STORE_ROW(4)
    TOLVAR_VP8_STORE_ROW(5)
    TOLVAR_VP8_STORE_ROW(6)
    TOLVAR_VP8_STORE_ROW(7)
#undef TOLVAR_VP8_STORE_ROW
}

// Filters a vertical edge (q0 at column `x`) over 16 rows; `top` and `bottom`
// give the first 8 and the last 8 rows (two chroma planes, or one luma run).
template <Kind K>
inline void vertical_edge(std::uint8_t* top, std::uint8_t* bottom, std::size_t stride, std::uint8_t edge_limit,
                          std::uint8_t interior_limit, std::uint8_t hev_threshold) {
    if constexpr (K == Kind::Simple) {
        vertical_edge_simple(top, bottom, stride, edge_limit);
        return;
    }
    __m128i r[16];
    #pragma GCC unroll 8
    for (std::size_t i = 0; i < 8; ++i) {
        r[i] = load8(top + i * stride - 4);
        r[8 + i] = load8(bottom + i * stride - 4);
    }
    Edge e;
    transpose_in(r, e);
    filter<K>(e, edge_limit, interior_limit, hev_threshold);
    __m128i rows[8];
    transpose_out(e, rows);
    #pragma GCC unroll 8
    for (std::size_t i = 0; i < 4; ++i) {
        store8(top + (2 * i) * stride - 4, rows[i]);
        store8_high(top + (2 * i + 1) * stride - 4, rows[i]);
        store8(bottom + (2 * i) * stride - 4, rows[4 + i]);
        store8_high(bottom + (2 * i + 1) * stride - 4, rows[4 + i]);
    }
}

// 16 rows of 8 bytes from `at` as 8 column registers, and back.
[[gnu::always_inline]] inline Edge load_columns(const std::uint8_t* at, std::size_t stride) {
    __m128i r[16];
    #pragma GCC unroll 16
    for (std::size_t i = 0; i < 16; ++i) r[i] = load8(at + i * stride);
    Edge e;
    transpose_in(r, e);
    return e;
}

[[gnu::always_inline]] inline void store_columns(std::uint8_t* at, std::size_t stride, const Edge& e) {
    __m128i rows[8];
    transpose_out(e, rows);
    #pragma GCC unroll 8
    for (std::size_t i = 0; i < 8; ++i) {
        store8(at + (2 * i) * stride, rows[i]);
        store8_high(at + (2 * i + 1) * stride, rows[i]);
    }
}

// Filters the edge between columns `First + 3` and `First + 4` of `c`.
template <Kind K, std::size_t First>
[[gnu::always_inline]] inline void filter_columns(__m128i (&c)[20], std::uint8_t edge_limit, std::uint8_t interior_limit,
                                                  std::uint8_t hev_threshold) {
    Edge e{c[First], c[First + 1], c[First + 2], c[First + 3], c[First + 4], c[First + 5], c[First + 6], c[First + 7]};
    filter<K>(e, edge_limit, interior_limit, hev_threshold);
    c[First + 1] = e.p2;
    c[First + 2] = e.p1;
    c[First + 3] = e.p0;
    c[First + 4] = e.q0;
    c[First + 5] = e.q1;
    c[First + 6] = e.q2;
}

// A luma macroblock's left edge and its three inner vertical edges, in that
// order, over its 16 rows: columns -4..15 are moved into registers once
// (three 8-column blocks, the last overlapping the second) instead of once
// per edge.
inline void vertical_edges_luma(std::uint8_t* y0, std::size_t stride, std::uint8_t mb_edge_limit,
                                std::uint8_t sub_edge_limit, std::uint8_t interior_limit, std::uint8_t hev_threshold) {
    const Edge a = load_columns(y0 - 4, stride), b = load_columns(y0 + 4, stride), t = load_columns(y0 + 8, stride);
    __m128i c[20] = {a.p3, a.p2, a.p1, a.p0, a.q0, a.q1, a.q2, a.q3, b.p3, b.p2,
                     b.p1, b.p0, b.q0, b.q1, b.q2, b.q3, t.q0, t.q1, t.q2, t.q3};
    filter_columns<Kind::Macroblock, 0>(c, mb_edge_limit, interior_limit, hev_threshold);
    filter_columns<Kind::Subblock, 4>(c, sub_edge_limit, interior_limit, hev_threshold);
    filter_columns<Kind::Subblock, 8>(c, sub_edge_limit, interior_limit, hev_threshold);
    filter_columns<Kind::Subblock, 12>(c, sub_edge_limit, interior_limit, hev_threshold);
    store_columns(y0 - 4, stride, Edge{c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]});
    store_columns(y0 + 4, stride, Edge{c[8], c[9], c[10], c[11], c[12], c[13], c[14], c[15]});
    store_columns(y0 + 8, stride, Edge{c[12], c[13], c[14], c[15], c[16], c[17], c[18], c[19]});
}

// Filters a horizontal edge (q0 in the row at `at`) over 16 luma columns.
template <Kind K>
inline void horizontal_edge(std::uint8_t* at, std::size_t stride, std::uint8_t edge_limit, std::uint8_t interior_limit,
                            std::uint8_t hev_threshold) {
    const std::ptrdiff_t s = static_cast<std::ptrdiff_t>(stride);
    if constexpr (K == Kind::Simple) {
        Edge e;
        e.p1 = load16(at - 2 * s);
        e.p0 = load16(at - s);
        e.q0 = load16(at);
        e.q1 = load16(at + s);
        filter<K>(e, edge_limit, interior_limit, hev_threshold);
        store16(at - s, e.p0);
        store16(at, e.q0);
        return;
    }
    Edge e{load16(at - 4 * s), load16(at - 3 * s), load16(at - 2 * s), load16(at - s),
           load16(at),         load16(at + s),     load16(at + 2 * s), load16(at + 3 * s)};
    filter<K>(e, edge_limit, interior_limit, hev_threshold);
    if constexpr (K == Kind::Macroblock) store16(at - 3 * s, e.p2);  // the subblock filter leaves p2 and q2
    store16(at - 2 * s, e.p1);
    store16(at - s, e.p0);
    store16(at, e.q0);
    store16(at + s, e.q1);
    if constexpr (K == Kind::Macroblock) store16(at + 2 * s, e.q2);
}

// The same over 8 columns of each chroma plane at once.
template <Kind K>
inline void horizontal_edge_uv(std::uint8_t* u, std::uint8_t* v, std::size_t stride, std::uint8_t edge_limit,
                               std::uint8_t interior_limit, std::uint8_t hev_threshold) {
    const std::ptrdiff_t s = static_cast<std::ptrdiff_t>(stride);
    auto pair = [&](std::ptrdiff_t k) {
        return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(load8(u + k * s)), reinterpret_cast<const double*>(v + k * s)));
    };
    Edge e{pair(-4), pair(-3), pair(-2), pair(-1), pair(0), pair(1), pair(2), pair(3)};
    filter<K>(e, edge_limit, interior_limit, hev_threshold);
    const __m128i out[6] = {e.p2, e.p1, e.p0, e.q0, e.q1, e.q2};
    // The subblock filter leaves p2 and q2 as they were.
    constexpr std::ptrdiff_t reach = K == Kind::Macroblock ? 3 : 2;
    #pragma GCC unroll 8
    for (std::ptrdiff_t k = -reach; k < reach; ++k) {
        store8(u + k * s, out[k + 3]);
        store8_high(v + k * s, out[k + 3]);
    }
}

}  // namespace core_media::vp8::loop_filter::simd
