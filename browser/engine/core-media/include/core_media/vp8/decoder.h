// VP8 frame decoding (RFC 6386): frame header, macroblocks, intra prediction,
// frame assembly and the loop-filter pass. One `Vp8Decoder` decodes one frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core_media/vp8/bool_coder.h"
#include "core_media/vp8/inter.h"

namespace core_media::vp8::decoder {

// A decoded picture. The planes always hold whole macroblocks; the visible
// picture is the top-left width x height of luma (chroma: rounded-up halves).
struct Frame {
    std::vector<std::uint8_t> y_plane;
    std::vector<std::uint8_t> u_plane;
    std::vector<std::uint8_t> v_plane;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    bool key_frame = false;
    std::uint8_t version = 0;
    bool show_frame = false;
    bool clamping_type = false;  // stored, never used: reconstruction always clamps
    bool filter_type = false;    // true = simple loop filter
    std::uint8_t loop_filter_level = 0;
    std::uint8_t sharpness_level = 0;

    std::size_t mb_cols() const { return (width + 15u) / 16u; }
    std::size_t mb_rows() const { return (height + 15u) / 16u; }
    std::size_t y_stride() const { return mb_cols() * 16; }
    std::size_t chroma_stride() const { return mb_cols() * 8; }
};

struct SegmentParams {
    std::int16_t ydc = 0, yac = 0, y2dc = 0, y2ac = 0, uvdc = 0, uvac = 0;
    std::int8_t quantizer_level = 0;
    std::int8_t loop_filter_level = 0;
    bool delta_values = true;  // true: levels are added to the frame's levels
};

// Token probabilities: 4 planes x 8 bands x 3 contexts x 11 nodes.
using TokenProbs = std::vector<bool_coder::ProbTreeNode>;
inline constexpr std::size_t TOKEN_NODES = 11;
inline std::size_t token_index(std::size_t plane, std::size_t band, std::size_t context) {
    return ((plane * 8 + band) * 3 + context) * TOKEN_NODES;
}
TokenProbs default_token_probs();

// State handed from one frame to the next.
struct EntropySnapshot {
    std::array<SegmentParams, 4> segments{};
    TokenProbs token_probs;
    std::array<std::int32_t, 4> filter_ref_deltas{};
    std::array<std::int32_t, 4> filter_mode_deltas{};
    std::array<std::uint8_t, 4> ymode_prob{};
    inter::MvProbs mv_probs{};
    std::array<std::uint8_t, 3> uv_mode_prob{};
    // Each macroblock's segment, kept until a frame updates the map or a key
    // frame resets it (what libvpx does; empty means all 0).
    std::vector<std::uint8_t> segment_map;
};

enum class CopySource : std::uint8_t { None = 0, Last = 1, Golden = 2, AltRef = 3 };

struct FrameUpdate {
    Frame frame;
    bool refresh_last = true;
    bool refresh_golden = true;
    bool refresh_altref = true;
    CopySource copy_to_golden = CopySource::None;
    CopySource copy_to_altref = CopySource::None;
    EntropySnapshot entropy;
};

// Luma modes, chroma modes, sub-block modes and motion-vector modes.
enum : std::uint8_t { DC_PRED = 0, V_PRED = 1, H_PRED = 2, TM_PRED = 3, B_PRED = 4 };
enum : std::uint8_t {
    B_DC_PRED = 0, B_TM_PRED, B_VE_PRED, B_HE_PRED, B_LD_PRED, B_RD_PRED, B_VR_PRED, B_VL_PRED, B_HD_PRED, B_HU_PRED
};
enum : std::uint8_t { MV_NEAREST = 0, MV_NEAR = 1, MV_ZERO = 2, MV_NEW = 3, MV_SPLIT = 4, MV_NONE = 5 };

struct MacroBlockInfo {
    std::array<inter::MotionVector, 16> sub_mvs{};
    std::array<std::uint8_t, 16> sub_modes{};
    inter::MotionVector mv{};
    std::array<std::uint8_t, 9> complexity{};
    std::uint8_t segment = 0;
    std::uint8_t mv_mode = MV_NONE;
    std::uint8_t y_mode = DC_PRED;
    std::uint8_t uv_mode = DC_PRED;
    std::uint8_t ref_frame = 0;
    bool mb_skip_coeff = false;
    bool has_residue = false;
};

// Shared, immutable reference frame.
using FrameRef = std::shared_ptr<const Frame>;

struct References {
    FrameRef last;
    FrameRef golden;
    FrameRef altref;
};

class Vp8Decoder {
public:
    explicit Vp8Decoder(std::span<const std::uint8_t> data);

    // Decodes the frame; the decoder is used up.
    Result<FrameUpdate> decode_frame_() &&;

    // The per-frame driver of the sequence decoder: `refs` are absent for a key
    // frame; `entropy` is the state carried from the previous frame. The planes
    // of `storage` are reused for the decoded picture when their sizes fit
    // (every pixel is written, so their old contents do not matter).
    static Result<FrameUpdate> decode_sequence_frame(std::span<const std::uint8_t> data, const References* refs,
                                                     const EntropySnapshot* entropy, Frame storage = {});

    // Header steps (read from the first partition).
    Result<void> init_partitions(std::size_t count);
    Result<void> read_segment_updates();
    Result<void> read_quantization_indices();
    Result<void> read_loop_filter_adjustments();
    Result<void> update_token_probabilities();

private:
    struct Cursor {
        const std::uint8_t* data = nullptr;
        std::size_t length = 0;
        std::size_t position = 0;
        std::size_t left() const { return length - position; }
    };

    Result<void> read_frame_header();
    Result<void> read_frame_tag();
    void setup_macroblock_state();
    Result<void> decode_macroblocks();
    Result<void> read_macroblock_header(std::size_t col, std::size_t row, MacroBlockInfo& mb);
    Result<void> read_inter_modes(std::size_t col, std::size_t row, MacroBlockInfo& mb);
    Result<void> read_residue(std::size_t partition, std::size_t col, MacroBlockInfo& mb);
    void take_luma_dcs(bool y2_has_ac, std::uint32_t luma_ac);
    void reconstruct_intra(std::size_t col, std::size_t row, const MacroBlockInfo& mb);
    void reconstruct_inter(std::size_t col, std::size_t row, const MacroBlockInfo& mb);
    void add_block_residue(std::size_t block, std::uint8_t* at, std::size_t stride) const;
    void add_residues(std::size_t first, std::size_t blocks_per_row, std::size_t rows, std::uint8_t* at,
                      std::size_t stride) const;
    void write_intra(std::size_t col, std::size_t row);
    void keep_prediction_edges(std::size_t col, std::size_t row);
    void filter_row(std::size_t row);
    void loop_filter(std::size_t col, std::size_t row, const MacroBlockInfo& mb);
    EntropySnapshot snapshot() const;
    FrameUpdate finish();

    Cursor cursor_;
    Frame frame_;
    std::size_t mb_cols_ = 0;
    std::size_t mb_rows_ = 0;

    bool_coder::ArithmeticDecoder header_;
    std::array<bool_coder::ArithmeticDecoder, 8> partitions_;
    std::size_t partition_count_ = 1;

    bool segmentation_enabled_ = false;
    bool update_segment_map_ = false;
    std::array<SegmentParams, 4> segments_{};
    std::array<bool_coder::ProbTreeNode, 3> segment_tree_{};
    std::vector<std::uint8_t> segment_map_;

    bool filter_adjustments_enabled_ = false;
    std::array<std::int32_t, 4> filter_ref_deltas_{};
    std::array<std::int32_t, 4> filter_mode_deltas_{};

    TokenProbs token_probs_;
    std::array<std::uint8_t, 4> ymode_prob_{};
    std::array<std::uint8_t, 3> uv_mode_prob_{};
    inter::MvProbs mv_probs_{};
    bool skip_enabled_ = false;
    std::uint8_t prob_skip_false_ = 0;
    std::uint8_t prob_intra_ = 0;
    std::uint8_t prob_last_ = 0;
    std::uint8_t prob_golden_ = 0;

    std::array<bool, 4> sign_bias_{};
    References refs_;
    bool refresh_last_ = true;
    bool refresh_golden_ = true;
    bool refresh_altref_ = true;
    CopySource copy_to_golden_ = CopySource::None;
    CopySource copy_to_altref_ = CopySource::None;
    bool refresh_entropy_probs_ = true;
    std::optional<EntropySnapshot> saved_entropy_;

    // Macroblock working state.
    std::vector<MacroBlockInfo> above_;
    MacroBlockInfo left_;
    std::vector<MacroBlockInfo> mb_records_;
    std::vector<inter::MotionInfo> motion_;
    std::vector<std::uint8_t> above_y_, above_u_, above_v_;
    std::array<std::uint8_t, 3> above_left_{};  // Y, U, V: the above row's pixel left of the macroblock
    alignas(16) std::array<std::int32_t, 25 * 16> coeffs_{};  // 16 Y, 4 U, 4 V, then Y2
    std::uint32_t nonzero_blocks_ = 0;                       // blocks with a residue to add
    std::uint32_t transformed_blocks_ = 0;                   // of those, the ones with a whole residue in coeffs_
    alignas(16) std::array<std::int32_t, 24> dc_residue_{};  // the others' one residue value (0: none)
    std::array<std::uint8_t, 21 * 17> luma_ws_{};
    std::array<std::uint8_t, 9 * 9> u_ws_{}, v_ws_{};
};

// Intra prediction and residue helpers, exposed for tests.
inline constexpr std::size_t LUMA_WS_STRIDE = 21;
inline constexpr std::size_t CHROMA_WS_STRIDE = 9;
void add_residue(std::uint8_t* ws, const std::int32_t* residue, std::size_t stride, std::size_t row, std::size_t col);
// Adds one value to every pixel of the 4x4 block at `at` (clamped to bytes).
void add_dc_residue(std::uint8_t* at, std::int32_t value, std::size_t stride);
void predict_dcpred(std::uint8_t* ws, std::size_t size, std::size_t stride, bool above, bool left);
void predict_tmpred(std::uint8_t* ws, std::size_t size, std::size_t stride);
// Predicts the 4x4 sub-block whose top-left pixel is ws[origin].
void predict_4x4(std::uint8_t* ws, std::size_t stride, std::size_t origin, std::uint8_t mode);
std::vector<MacroBlockInfo> init_top_macroblocks(std::size_t width);

}  // namespace core_media::vp8::decoder
