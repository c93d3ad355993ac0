// Shared helpers of the VP8 tests: a boolean encoder (RFC 6386 section 7.3), a
// writer of small synthetic frames, IVF reading and the external tools.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core_media/vp8/decoder.h"
#include "core_media/vp8/inter.h"
#include "../../../../tools/ivf.h"
#include "../src/vp8/tables.h"

namespace vp8_test {

// RFC 6386 section 7.3 boolean encoder.
class BoolEncoder {
public:
    // Divides the current range in proportion to prob: false keeps the lower part, true moves
    // bottom_ past it and keeps the rest. With range_ 255 and prob 128, split is 1 + (254 * 128 >>
    // 8) = 128, so false leaves 128 and true leaves 127. A decoder must read each bit with the
    // same prob it was written with, or everything after it is misread.
    void put(bool value, std::uint8_t prob) {
        std::uint32_t split = 1 + (((range_ - 1) * prob) >> 8);
        if (value) {
            bottom_ += split;
            range_ -= split;
        } else {
            range_ = split;
        }
        // Doubles the range until it is back in 128..255, so the next split keeps its precision;
        // 127 needs one doubling, to 254.
        while (range_ < 128) {
            range_ <<= 1;
            // A set bit 31 is an overflow into bytes already emitted. It must be added to them
            // before the shift discards it.
            if (bottom_ & (1u << 31)) carry();
            bottom_ <<= 1;
            if (--bit_count_ == 0) {
                out_.push_back(static_cast<std::uint8_t>(bottom_ >> 24));
                bottom_ &= (1u << 24) - 1;
                bit_count_ = 8;
            }
        }
    }
    void flag(bool v) { put(v, 128); }
    // Most significant bit first; bits of v above the given width are dropped.
    void literal(std::uint32_t v, int bits) {
        for (int i = bits - 1; i >= 0; --i) flag(((v >> i) & 1) != 0);
    }
    // Zero costs a single false flag. Otherwise the flag is followed by the magnitude and then the
    // sign, so the magnitude must fit in the given number of bits.
    void optional_signed(std::int32_t v, int bits) {
        flag(v != 0);
        if (v != 0) {
            literal(static_cast<std::uint32_t>(v < 0 ? -v : v), bits);
            flag(v < 0);
        }
    }
    // Writes `leaf` with an RFC 6386 tree array.
    template <std::size_t N>
    void tree(const std::int8_t (&t)[N], const std::uint8_t* probs, std::uint8_t leaf) {
        // The branches are known only once the leaf is reached, so the path is collected first and
        // written afterwards. A leaf that is not in the tree leaves the path empty and writes
        // nothing.
        std::vector<std::pair<int, bool>> path;
        find(t, 0, leaf, path);
        // Each node takes two array entries, so node >> 1 is the index of its probability.
        for (auto [node, bit] : path) put(bit, probs[node >> 1]);
    }
    // Flushes what is still held in bottom_: the pending carry is settled, the value is shifted
    // left by bit_count_ in total, and four bytes follow. The state is not reset, so this is the
    // last call on an encoder.
    std::vector<std::uint8_t> finish() {
        int c = bit_count_;
        std::uint32_t v = bottom_;
        if (v & (1u << (32 - c))) carry();
        v <<= c & 7;
        c >>= 3;
        while (--c >= 0) v <<= 8;
        for (c = 0; c < 4; ++c) {
            out_.push_back(static_cast<std::uint8_t>(v >> 24));
            v <<= 8;
        }
        return out_;
    }

private:
    template <std::size_t N>
    static bool find(const std::int8_t (&t)[N], int node, std::uint8_t leaf, std::vector<std::pair<int, bool>>& path) {
        // Depth-first search that records (node, branch) pairs and removes them when a branch
        // fails. For leaf 1 in KF_Y_TREE the path is (0, true), (2, false), (4, true).
        for (int b = 0; b < 2; ++b) {
            std::int8_t next = t[node + b];
            path.push_back({node, b == 1});
            // Positive entries are the index of the next node; zero and negative ones are negated
            // leaves. Zero can mean leaf 0 because no branch leads back to the root.
            if (next <= 0 ? -next == leaf : find(t, next, leaf, path)) return true;
            path.pop_back();
        }
        return false;
    }
    void carry() {
        // Adds one to the output as a big number: trailing 255 bytes wrap to 0 and the byte before
        // them goes up, so 0x12 0xFF becomes 0x13 0x00.
        std::size_t i = out_.size();
        while (i > 0 && out_[i - 1] == 255) out_[--i] = 0;
        if (i > 0) ++out_[i - 1];
    }
    std::vector<std::uint8_t> out_;
    std::uint32_t range_ = 255;
    std::uint32_t bottom_ = 0;
    // Shifts left before the next byte is emitted: 24 for the first one, then 8 for each that
    // follows.
    int bit_count_ = 24;
};

// One macroblock of a synthetic frame: skipped (no residue), intra with a
// whole-block luma mode, or inter from a reference with a zero vector.
struct SyntheticMb {
    std::uint8_t y_mode = 0;   // DC 0, V 1, H 2, TM 3 (intra)
    std::uint8_t ref = 0;      // 0 intra, 1 last, 2 golden, 3 altref
    std::uint8_t segment = 0;
    // Coefficient tokens (magnitudes 1 to 4) of the Y2 block and of the first U
    // block, from position 0; any of them makes the macroblock not skipped.
    // Only for single-macroblock frames.
    std::vector<std::int8_t> y2, u0;
    bool has_tokens() const { return !y2.empty() || !u0.empty(); }
};

inline SyntheticMb intra_mb(std::uint8_t y_mode) { return SyntheticMb{y_mode, 0, 0, {}, {}}; }
inline SyntheticMb inter_mb(std::uint8_t ref) { return SyntheticMb{0, ref, 0, {}, {}}; }

// Describes a frame for write_frame. Values are written at fixed bit widths without range checks,
// so filter_level must stay within 0..63, partitions_log2 within 0..3 and y_ac_qi within 0..127.
// The refresh and copy fields have no effect on a key frame.
struct SyntheticFrame {
    bool key = true;
    std::uint8_t version = 0;
    bool show = true;
    std::uint16_t width = 16, height = 16;
    // Only the header takes these words; the macroblock grid still follows width and height.
    std::uint16_t width_word = 0, height_word = 0;  // when non-zero, written instead of width/height
    std::uint8_t color_space = 0;
    std::uint8_t filter_level = 0;
    std::uint8_t partitions_log2 = 0;
    bool segmentation = false;
    bool update_map = false;
    bool refresh_golden = false, refresh_altref = false, refresh_last = true;
    // Sent only when the matching refresh flag is off.
    std::uint8_t copy_to_golden = 0, copy_to_altref = 0;
    bool filter_adjustments = false;
    std::optional<std::array<std::int8_t, 8>> filter_deltas;  // ref deltas then mode deltas, sent when set
    bool segment_absolute = false;
    std::optional<std::array<std::int8_t, 4>> segment_filter_levels;  // feature data, sent when set
    std::array<std::int8_t, 4> segment_quantizers{};                  // sent with the filter levels
    std::uint8_t y_ac_qi = 10;
    std::array<std::int8_t, 5> quant_deltas{};  // y dc, y2 dc, y2 ac, uv dc, uv ac
    std::vector<SyntheticMb> mbs;  // raster order; missing entries are DC intra
};

inline const std::uint8_t KF_Y[4] = {145, 156, 163, 128};
inline const std::uint8_t KF_UV[3] = {142, 114, 183};
inline const std::uint8_t Y_PROBS[4] = {112, 86, 140, 37};
inline const std::uint8_t UV_PROBS[3] = {162, 101, 204};
// Leaf 4 is the per-subblock luma mode of VP8. It would need further subblock modes that
// write_frame does not emit, so y_mode stays within 0..3. The key frame tree tests for it first,
// while Y_TREE tests for DC first.
inline const std::int8_t KF_Y_TREE[8] = {-4, 2, 4, 6, 0, -1, -2, -3};
inline const std::int8_t Y_TREE[8] = {0, 2, 4, 6, -1, -2, -3, -4};
inline const std::int8_t UV_TREE[6] = {0, 2, -1, 4, -2, -3};
inline const std::int8_t SEG_TREE[6] = {2, 4, 0, -1, -2, -3};
inline const std::int8_t MV_REF_TREE[8] = {-2, 2, 0, 4, -1, 6, -3, -4};


// Builds the first partition completely before the frame tag, because the tag holds its size. The
// order of the writes is the order in which a VP8 decoder reads the fields, so moving one shifts
// the meaning of everything after it.
inline std::vector<std::uint8_t> write_frame(const SyntheticFrame& f) {
    using core_media::vp8::inter::MotionInfo;
    BoolEncoder h;
    if (f.key) {
        h.literal(f.color_space, 1);
        h.literal(0, 1);  // clamping type
    }
    h.flag(f.segmentation);
    if (f.segmentation) {
        h.flag(f.update_map);
        // One flag covers both quantizers and filter levels, so setting segment_filter_levels also
        // sends segment_quantizers, even when those are zero.
        h.flag(f.segment_filter_levels.has_value());
        if (f.segment_filter_levels) {
            h.flag(f.segment_absolute);
            for (std::int8_t q : f.segment_quantizers) h.optional_signed(q, 7);
            for (std::int8_t level : *f.segment_filter_levels) h.optional_signed(level, 6);
        }
        if (f.update_map) {
            for (int i = 0; i < 3; ++i) h.flag(false);  // tree probabilities stay 255
        }
    }
    h.flag(false);  // normal filter
    h.literal(f.filter_level, 6);
    h.literal(0, 3);
    h.flag(f.filter_adjustments);
    if (f.filter_adjustments) {
        h.flag(f.filter_deltas.has_value());
        if (f.filter_deltas) {
            for (std::int8_t d : *f.filter_deltas) {
                // Each delta is marked as updated even when it is 0, so a zero here really resets
                // a value kept from an earlier frame.
                h.flag(true);
                h.literal(static_cast<std::uint32_t>(d < 0 ? -d : d), 6);
                h.flag(d < 0);
            }
        }
    }
    h.literal(f.partitions_log2, 2);
    h.literal(f.y_ac_qi, 7);
    for (std::int8_t d : f.quant_deltas) h.optional_signed(d, 4);
    if (!f.key) {
        h.flag(f.refresh_golden);
        h.flag(f.refresh_altref);
        if (!f.refresh_golden) h.literal(f.copy_to_golden, 2);
        if (!f.refresh_altref) h.literal(f.copy_to_altref, 2);
        // Both sign biases are off, which matches the four false values handed to find_near_mvs
        // below.
        h.flag(false);
        h.flag(false);
    }
    h.flag(true);  // refresh entropy probabilities
    if (!f.key) h.flag(f.refresh_last);
    // The table is read as one flat run of 4 * 8 * 3 * 11 = 1056 entries. Each "no update" bit has
    // to be coded with its own table probability.
    for (std::uint8_t p : std::span(&core_media::vp8::tables::COEFF_UPDATE_PROBS[0][0][0][0], 1056)) {
        h.put(false, p);  // no token probability updates
    }
    h.literal(1, 1);                                              // skip enabled
    h.literal(1, 8);                                              // prob_skip_false: 1
    const std::uint8_t prob_intra = 128, prob_last = 128, prob_golden = 128;
    if (!f.key) {
        h.literal(prob_intra, 8);
        h.literal(prob_last, 8);
        h.literal(prob_golden, 8);
        // No updates to the intra mode probabilities, so Y_PROBS and UV_PROBS stay valid for intra
        // macroblocks in inter frames.
        h.flag(false);
        h.flag(false);
        const std::uint8_t mv_update[2][19] = {
            {237, 246, 253, 253, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 250, 250, 252, 254, 254},
            {231, 243, 245, 253, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 251, 251, 254, 254, 254}};
        for (auto& row : mv_update) {
            for (std::uint8_t p : row) h.put(false, p);
        }
    }
    // Rounds up to whole macroblocks: a width of 17 gives 2 columns.
    const std::size_t cols = (f.width + 15u) / 16u, rows = (f.height + 15u) / 16u;
    std::vector<MotionInfo> motion(cols * rows);
    const std::uint8_t seg_probs[3] = {255, 255, 255};
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < cols; ++c) {
            std::size_t i = r * cols + c;
            SyntheticMb mb = i < f.mbs.size() ? f.mbs[i] : SyntheticMb{};
            if (f.segmentation && f.update_map) h.tree(SEG_TREE, seg_probs, mb.segment);
            // The probability 1 here must equal the prob_skip_false written in the header.
            h.put(!mb.has_tokens(), 1);  // skipped unless it carries tokens
            if (f.key) {
                h.tree(KF_Y_TREE, KF_Y, mb.y_mode);
                h.tree(UV_TREE, KF_UV, 0);
                continue;
            }
            h.put(mb.ref != 0, prob_intra);
            if (mb.ref == 0) {
                h.tree(Y_TREE, Y_PROBS, mb.y_mode);
                h.tree(UV_TREE, UV_PROBS, 0);
                continue;
            }
            // Two bits pick the reference: last is false, golden is true then false, altref is
            // true then true.
            h.put(mb.ref != 1, prob_last);
            if (mb.ref != 1) h.put(mb.ref == 3, prob_golden);
            const MotionInfo* above = r > 0 ? &motion[i - cols] : nullptr;
            const MotionInfo* left = c > 0 ? &motion[i - 1] : nullptr;
            const MotionInfo* above_left = r > 0 && c > 0 ? &motion[i - cols - 1] : nullptr;
            // The probabilities of the vector mode depend on the neighbours' motion, so the
            // decoder's own function computes them from the macroblocks written so far. Neighbours
            // outside the frame are passed as null.
            auto near = core_media::vp8::inter::find_near_mvs(
                above, left, above_left, mb.ref, {false, false, false, false},
                {static_cast<std::int32_t>(c), static_cast<std::int32_t>(r), static_cast<std::int32_t>(cols),
                 static_cast<std::int32_t>(rows)});
            // Leaf 2 is the first branch of the tree, so this writes one false bit with probs[0].
            h.tree(MV_REF_TREE, near.probs.data(), 2);  // ZERO
            // Later neighbours read this entry for their own probabilities. Intra macroblocks
            // leave theirs at the default.
            motion[i].ref_frame = mb.ref;
        }
    }
    std::vector<std::uint8_t> first = h.finish();
    std::vector<std::uint8_t> out;
    // Bit 0 is clear for key frames, the version starts at bit 1, show is bit 4 and the size
    // starts at bit 5. A shown key frame of version 0 with a 100-byte partition gives 16 + 3200 =
    // 0x0C90, stored as 0x90 0x0C 0x00.
    std::uint32_t tag = (f.key ? 0u : 1u) | (f.version << 1) | (f.show ? 16u : 0u) |
                        (static_cast<std::uint32_t>(first.size()) << 5);
    out.push_back(static_cast<std::uint8_t>(tag));
    out.push_back(static_cast<std::uint8_t>(tag >> 8));
    out.push_back(static_cast<std::uint8_t>(tag >> 16));
    if (f.key) {
        out.insert(out.end(), {0x9d, 0x01, 0x2a});
        std::uint16_t w = f.width_word ? f.width_word : f.width;
        std::uint16_t hh = f.height_word ? f.height_word : f.height;
        out.insert(out.end(), {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                               static_cast<std::uint8_t>(hh), static_cast<std::uint8_t>(hh >> 8)});
    }
    out.insert(out.end(), first.begin(), first.end());
    const std::size_t parts = std::size_t{1} << f.partitions_log2;
    // Three-byte little-endian sizes, one for each partition but the last, whose size follows from
    // the end of the data. Each says 1, matching the single zero bytes written at the end. The
    // token path below writes one partition, so it needs partitions_log2 to be 0.
    for (std::size_t p = 0; p + 1 < parts; ++p) out.insert(out.end(), {1, 0, 0});
    if (f.mbs.size() == 1 && f.mbs[0].has_tokens()) {
        // One macroblock with tokens; every other block is end-of-block at once.
        namespace t = core_media::vp8::tables;
        BoolEncoder tokens;
        // Flags for neighbouring blocks with coefficients: index 0 is Y2, 1 to 4 luma, 5 and 6 U,
        // 7 and 8 V.
        std::array<int, 9> above{}, left{};
        // Writes one block, choosing probabilities by plane, coefficient band and context. For u0
        // = {2, -1} the contexts are 0 for the 2, 2 for the -1 and 1 for the end-of-block. Values
        // must not be zero: a zero token gives context 0 and has no end-of-block branch after it.
        auto block = [&](std::size_t plane, std::size_t first, std::size_t a, std::size_t l,
                         const std::vector<std::int8_t>& values) {
            std::size_t ctx = static_cast<std::size_t>(above[a] + left[l]);
            std::size_t i = first;
            for (std::int8_t v : values) {
                const std::uint8_t magnitude = static_cast<std::uint8_t>(v < 0 ? -v : v);
                tokens.tree(t::COEFF_TREE, t::DEFAULT_COEFF_PROBS[plane][t::COEFF_BANDS[i]][ctx], magnitude);
                tokens.flag(v < 0);
                ctx = magnitude > 1 ? 2 : 1;
                ++i;
            }
            // A block filled up to position 15 ends by itself, so no end-of-block token follows
            // it.
            if (i < 16) tokens.tree(t::COEFF_TREE, t::DEFAULT_COEFF_PROBS[plane][t::COEFF_BANDS[i]][ctx], 11);
            above[a] = left[l] = values.empty() ? 0 : 1;
        };
        block(1, 0, 0, 0, f.mbs[0].y2);
        // Luma starts at position 1 because the Y2 block carries the DC values.
        for (std::size_t b = 0; b < 16; ++b) block(0, 1, 1 + b % 4, 1 + b / 4, {});
        for (std::size_t b = 0; b < 4; ++b) block(2, 0, 5 + b % 2, 5 + b / 2, b == 0 ? f.mbs[0].u0 : std::vector<std::int8_t>{});
        for (std::size_t b = 0; b < 4; ++b) block(2, 0, 7 + b % 2, 7 + b / 2, {});
        auto bytes = tokens.finish();
        out.insert(out.end(), bytes.begin(), bytes.end());
        return out;
    }
    for (std::size_t p = 0; p < parts; ++p) out.push_back(0);  // one byte per token partition
    return out;
}

// --- files, IVF and external tools ---------------------------------------------

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
    // A file that cannot be opened gives an empty vector, not an error.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

using tools_ivf::ivf_frames;

// Wraps one VP8 frame as an IVF file.
inline std::vector<std::uint8_t> make_ivf(const std::vector<std::uint8_t>& frame, std::uint16_t w, std::uint16_t h) {
    // The file header takes 32 bytes: these 12, the two 16-bit dimensions and four 32-bit words. A
    // 12-byte frame header follows, with the size and a 64-bit timestamp of 0.
    std::vector<std::uint8_t> out = {'D', 'K', 'I', 'F', 0, 0, 32, 0, 'V', 'P', '8', '0'};
    auto le16 = [&](std::uint32_t v) { out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    auto le32 = [&](std::uint32_t v) { le16(v & 0xffff); le16(v >> 16); };
    le16(w);
    le16(h);
    le32(30);
    le32(1);
    le32(1);
    le32(0);
    le32(static_cast<std::uint32_t>(frame.size()));
    le32(0);
    le32(0);
    out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

inline bool have_tool(const char* name) {
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Returns the raw std::system status, where 0 means success. The redirection binds to the last
// command of the string, so earlier commands in a list would still print.
inline int run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// The visible I420 planes of a frame, as vpxdec --i420 writes them.
inline void append_i420(std::vector<std::uint8_t>& out, const core_media::vp8::decoder::Frame& f) {
    // Copies row by row because the stride covers padding that must not reach the output. Odd
    // sizes round chroma up: 5x3 luma has 3x2 chroma.
    auto plane = [&](const std::vector<std::uint8_t>& p, std::size_t stride, std::size_t w, std::size_t h) {
        for (std::size_t r = 0; r < h; ++r) out.insert(out.end(), p.begin() + r * stride, p.begin() + r * stride + w);
    };
    plane(f.y_plane, f.y_stride(), f.width, f.height);
    plane(f.u_plane, f.chroma_stride(), (f.width + 1u) / 2u, (f.height + 1u) / 2u);
    plane(f.v_plane, f.chroma_stride(), (f.width + 1u) / 2u, (f.height + 1u) / 2u);
}

// A synthetic I420 clip with moving texture; `speed` scales the motion.
inline std::vector<std::uint8_t> synthetic_i420(int w, int h, int frames, int speed, unsigned seed = 7) {
    std::vector<std::uint8_t> out;
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    std::uint32_t state = seed;
    auto noise = [&]() {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 16) % 24);
    };
    for (int f = 0; f < frames; ++f) {
        // The texture moves left and up while the blobs below move right and up, so no single
        // motion vector fits the whole picture.
        const int ox = f * 3 * speed, oy = f * 2 * speed;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                int v = (((x + ox) * 3) ^ ((y + oy) * 5)) & 255;
                int blob = ((x - f * speed * 2) / 12 + (y + f * speed) / 9) % 3 == 0 ? 60 : 0;
                // The sum peaks at 127 + 60 + 23 = 210, so the clamp does not act with these
                // constants. The noise state runs on across frames, so even speed 0 gives frames
                // that differ.
                out.push_back(static_cast<std::uint8_t>(std::min(255, v / 2 + blob + noise())));
            }
        }
        for (int p = 0; p < 2; ++p) {
            for (int y = 0; y < ch; ++y) {
                for (int x = 0; x < cw; ++x) {
                    out.push_back(static_cast<std::uint8_t>((x * (4 + p) + y * (3 - p) + f * speed * (2 + p)) & 255));
                }
            }
        }
    }
    return out;
}

}  // namespace vp8_test
