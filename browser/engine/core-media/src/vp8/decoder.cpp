// VP8 frame header (RFC 6386 sections 9 and 19.2) and the per-frame driver.
#include "core_media/vp8/decoder.h"

#include <algorithm>

#include "tables.h"

namespace core_media::vp8::decoder {

using bool_coder::ProbTreeNode;

// Builds 4 * 8 * 3 = 96 trees of the same shape, 11 nodes from 22 entries each, that differ only
// in their probabilities. Later updates can therefore replace a node's prob and leave its children
// alone.
TokenProbs default_token_probs() {
    TokenProbs probs(4 * 8 * 3 * TOKEN_NODES);
    for (std::size_t p = 0; p < 4; ++p) {
        for (std::size_t b = 0; b < 8; ++b) {
            for (std::size_t c = 0; c < 3; ++c) {
                bool_coder::build_tree(tables::COEFF_TREE, 22, tables::DEFAULT_COEFF_PROBS[p][b][c],
                                       &probs[token_index(p, b, c)]);
            }
        }
    }
    return probs;
}

namespace {

void reset_probabilities(TokenProbs& tokens, std::array<std::uint8_t, 4>& ymode, std::array<std::uint8_t, 3>& uv,
                         inter::MvProbs& mv) {
    tokens = default_token_probs();
    std::copy_n(tables::DEFAULT_YMODE_PROBS, 4, ymode.begin());
    std::copy_n(tables::DEFAULT_UV_MODE_PROBS, 3, uv.begin());
    for (std::size_t i = 0; i < 2; ++i) std::copy_n(tables::DEFAULT_MV_PROBS[i], 19, mv[i].begin());
}

Result<void> check_end(const bool_coder::ArithmeticDecoder& d) {
    if (d.is_past_end()) return std::unexpected(DecodingError::corrupt());
    return {};
}

}  // namespace

// Starts from the default probabilities, so a decoder without carried state is complete;
// decode_sequence_frame() overwrites them for an interframe. The segment tree gets 255 at each
// node until a header sends its own probabilities.
Vp8Decoder::Vp8Decoder(std::span<const std::uint8_t> data) {
    cursor_ = {data.data(), data.size(), 0};
    reset_probabilities(token_probs_, ymode_prob_, uv_mode_prob_, mv_probs_);
    const std::uint8_t all_255[3] = {255, 255, 255};
    bool_coder::build_tree(tables::SEGMENT_TREE, 6, all_255, segment_tree_.data());
}

Result<void> Vp8Decoder::read_frame_tag() {
    if (cursor_.left() < 3) return std::unexpected(DecodingError::short_read());
    const std::uint8_t* p = cursor_.data + cursor_.position;
    // Three bytes, low byte first: 50 01 00 is 0x150, whose bits give a key frame, version 0, a
    // shown frame and a first partition of 0x150 >> 5 = 10 bytes.
    std::uint32_t tag = p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
    cursor_.position += 3;
    frame_.key_frame = (tag & 1) == 0;
    frame_.version = static_cast<std::uint8_t>((tag >> 1) & 7);
    frame_.show_frame = ((tag >> 4) & 1) != 0;
    std::size_t first_partition = tag >> 5;
    if (frame_.key_frame) {
        if (cursor_.left() < 3) return std::unexpected(DecodingError::short_read());
        const std::uint8_t* m = cursor_.data + cursor_.position;
        cursor_.position += 3;
        if (m[0] != 0x9d || m[1] != 0x01 || m[2] != 0x2a) {
            DecodingError e{DecodingError::Kind::BadStartCode, {}, {m[0], m[1], m[2]}, 0};
            return std::unexpected(e);
        }
        if (cursor_.left() < 4) return std::unexpected(DecodingError::short_read());
        const std::uint8_t* d = cursor_.data + cursor_.position;
        cursor_.position += 4;
        // The 2-bit scaling fields are dropped: the decoded size is the coded size.
        frame_.width = static_cast<std::uint16_t>((d[0] | (d[1] << 8)) & 0x3fff);
        frame_.height = static_cast<std::uint16_t>((d[2] | (d[3] << 8)) & 0x3fff);
    }
    // Needs the frame size, because it sizes the planes and the per-macroblock state from it. A
    // key frame has just read its size; an interframe carries none and uses the one set from the
    // last reference.
    setup_macroblock_state();
    if (cursor_.left() < first_partition) return std::unexpected(DecodingError::short_read());
    auto init = header_.init_bytes(cursor_.data + cursor_.position, first_partition);
    // From here the cursor stands at the partition sizes, while the rest of the header is read
    // through header_. The two positions advance independently.
    cursor_.position += first_partition;
    return init;
}

// Whatever is not sent keeps its earlier value: the levels stay when the feature flag is clear,
// and the segment map stays when its update flag is clear.
Result<void> Vp8Decoder::read_segment_updates() {
    auto& d = header_;
    update_segment_map_ = d.read_flag();
    if (d.read_flag()) {  // update_segment_feature_data
        bool absolute = d.read_flag();
        for (auto& s : segments_) s.delta_values = !absolute;
        // The levels come as four quantizer values followed by four filter values, not in pairs
        // per segment, so the two loops cannot be merged.
        for (auto& s : segments_) s.quantizer_level = static_cast<std::int8_t>(d.read_optional_signed_value(7));
        for (auto& s : segments_) s.loop_filter_level = static_cast<std::int8_t>(d.read_optional_signed_value(6));
    }
    if (update_segment_map_) {
        std::uint8_t probs[3];
        // A probability that is not sent becomes 255; it does not fall back to the one from an
        // earlier header.
        for (auto& p : probs) p = d.read_flag() ? d.read_literal(8) : 255;
        bool_coder::build_tree(tables::SEGMENT_TREE, 6, probs, segment_tree_.data());
    }
    return check_end(d);
}

Result<void> Vp8Decoder::read_loop_filter_adjustments() {
    auto& d = header_;
    if (d.read_flag()) {  // mode_ref_lf_delta_update
        for (auto* deltas : {&filter_ref_deltas_, &filter_mode_deltas_}) {
            for (auto& delta : *deltas) {
                // Each delta has its own update flag, and one whose flag is clear keeps its value.
                // The new value replaces the old one and is not added to it.
                if (d.read_flag()) {
                    std::int32_t magnitude = d.read_literal(6);
                    delta = d.read_flag() ? -magnitude : magnitude;
                }
            }
        }
    }
    return check_end(d);
}

// Sets up the token partitions that the macroblock rows take in turn. The sizes of all but the
// last are stored ahead of the data in 3 bytes each, so 4 partitions have 9 size bytes and a
// single one has none. An empty partition fails in init_bytes().
Result<void> Vp8Decoder::init_partitions(std::size_t count) {
    partition_count_ = count;
    std::size_t sizes_length = 3 * (count - 1);
    if (cursor_.left() < sizes_length) return std::unexpected(DecodingError::short_read());
    const std::uint8_t* sizes = cursor_.data + cursor_.position;
    cursor_.position += sizes_length;
    for (std::size_t i = 0; i < count; ++i) {
        // The last partition has no stored size and takes everything that is left.
        std::size_t size = cursor_.left();
        if (i + 1 < count) {
            const std::uint8_t* s = sizes + 3 * i;
            size = s[0] | (s[1] << 8) | (static_cast<std::size_t>(s[2]) << 16);
            if (cursor_.left() < size) return std::unexpected(DecodingError::short_read());
        }
        auto init = partitions_[i].init_bytes(cursor_.data + cursor_.position, size);
        if (!init) return init;
        cursor_.position += size;
    }
    return {};
}

Result<void> Vp8Decoder::read_quantization_indices() {
    auto& d = header_;
    std::int32_t y_ac_qi = d.read_literal(7);
    std::int32_t ydc_delta = d.read_optional_signed_value(4);
    std::int32_t y2dc_delta = d.read_optional_signed_value(4);
    std::int32_t y2ac_delta = d.read_optional_signed_value(4);
    std::int32_t uvdc_delta = d.read_optional_signed_value(4);
    std::int32_t uvac_delta = d.read_optional_signed_value(4);
    // The deltas reach from -15 to 15, so an index of 127 with a delta of 15 would read past the
    // 128 entries used here without this clamp.
    auto dc = [](std::int32_t i) -> std::int32_t { return tables::DC_QUANT[std::clamp(i, 0, 127)]; };
    auto ac = [](std::int32_t i) -> std::int32_t { return tables::AC_QUANT[std::clamp(i, 0, 127)]; };
    // Without segmentation only entry 0 is filled, straight from the frame's base index.
    std::size_t count = segmentation_enabled_ ? 4 : 1;
    for (std::size_t i = 0; i < count; ++i) {
        SegmentParams& s = segments_[i];
        std::int32_t q = y_ac_qi;
        // With delta_values the segment level is an offset to the base index, otherwise it
        // replaces it: base 40 and level -10 give 30 as a delta, but -10 as an absolute level,
        // which the clamp raises to 0.
        if (segmentation_enabled_) q = s.quantizer_level + (s.delta_values ? y_ac_qi : 0);
        // libvpx clamps the segment's index before the per-plane deltas are added.
        q = std::clamp(q, 0, 127);
        s.ydc = static_cast<std::int16_t>(dc(q + ydc_delta));
        s.yac = static_cast<std::int16_t>(ac(q));
        s.y2dc = static_cast<std::int16_t>(2 * dc(q + y2dc_delta));
        // Y2 AC is scaled by 1.55 in integers with a floor of 8: a table value of 4 gives 620 /
        // 100 = 6 and is raised to 8, while 100 gives 155.
        s.y2ac = static_cast<std::int16_t>(std::max(ac(q + y2ac_delta) * 155 / 100, 8));
        s.uvdc = static_cast<std::int16_t>(std::min(dc(q + uvdc_delta), 132));
        s.uvac = static_cast<std::int16_t>(ac(q + uvac_delta));
    }
    return check_end(d);
}

Result<void> Vp8Decoder::update_token_probabilities() {
    auto& d = header_;
    for (std::size_t p = 0; p < 4; ++p) {
        for (std::size_t b = 0; b < 8; ++b) {
            for (std::size_t c = 0; c < 3; ++c) {
                ProbTreeNode* nodes = &token_probs_[token_index(p, b, c)];
                for (std::size_t n = 0; n < TOKEN_NODES; ++n) {
                    // An update flag is read for each node, with a fixed probability of its own,
                    // even when nothing changes. Skipping one would shift all later header reads.
                    if (d.read_bool(tables::COEFF_UPDATE_PROBS[p][b][c][n])) nodes[n].prob = d.read_literal(8);
                }
            }
        }
    }
    if (auto end = check_end(d); !end) return end;
    skip_enabled_ = d.read_literal(1) == 1;
    // Read only when skipping is enabled; otherwise read_macroblock_header() does not use the
    // probability and treats each macroblock as not skipped.
    if (skip_enabled_) prob_skip_false_ = d.read_literal(8);
    return check_end(d);
}

// Copies the state that a following frame can start from, except the segment map, which finish()
// moves in on its own.
EntropySnapshot Vp8Decoder::snapshot() const {
    EntropySnapshot s;
    s.segments = segments_;
    s.token_probs = token_probs_;
    s.filter_ref_deltas = filter_ref_deltas_;
    s.filter_mode_deltas = filter_mode_deltas_;
    s.ymode_prob = ymode_prob_;
    s.mv_probs = mv_probs_;
    s.uv_mode_prob = uv_mode_prob_;
    return s;
}

// Reads the header fields in bitstream order; since each read depends on the decoder state left by
// the one before, none can be moved. The reads report no error themselves, so check_end() is
// called after groups of fields, before values from exhausted data are put to use.
Result<void> Vp8Decoder::read_frame_header() {
    if (auto r = read_frame_tag(); !r) return r;
    auto& d = header_;
    if (frame_.key_frame) {
        // A key frame starts from the default segment and loop-filter state
        // (libvpx; the values carried from earlier frames do not apply).
        segments_ = {};
        filter_ref_deltas_ = {};
        filter_mode_deltas_ = {};
        std::fill(segment_map_.begin(), segment_map_.end(), 0);
        std::uint8_t color_space = d.read_literal(1);
        if (color_space != 0) return std::unexpected(DecodingError{DecodingError::Kind::BadColorSpace, {}, {}, color_space});
        frame_.clamping_type = d.read_literal(1) != 0;
    }
    segmentation_enabled_ = d.read_flag();
    if (segmentation_enabled_) {
        if (auto r = read_segment_updates(); !r) return r;
    } else {
        // The flag may not stay set, or read_macroblock_header() would read segment ids the stream
        // does not hold once segmentation is on.
        update_segment_map_ = false;
    }
    frame_.filter_type = d.read_flag();
    frame_.loop_filter_level = d.read_literal(6);
    frame_.sharpness_level = d.read_literal(3);
    filter_adjustments_enabled_ = d.read_flag();
    if (filter_adjustments_enabled_) {
        if (auto r = read_loop_filter_adjustments(); !r) return r;
    }
    // Two bits give 1, 2, 4 or 8 partitions.
    std::size_t count = std::size_t{1} << d.read_literal(2);
    if (auto r = check_end(d); !r) return r;
    if (auto r = init_partitions(count); !r) return r;
    if (auto r = read_quantization_indices(); !r) return r;
    if (!frame_.key_frame) {
        refresh_golden_ = d.read_flag();
        refresh_altref_ = d.read_flag();
        // The copy code is present only when the buffer is not refreshed by this frame. Code 1
        // takes the last frame, 2 the other of golden and altref, and 0 or 3 copies nothing.
        if (!refresh_golden_) {
            std::uint8_t v = d.read_literal(2);
            copy_to_golden_ = v == 1 ? CopySource::Last : (v == 2 ? CopySource::AltRef : CopySource::None);
        }
        if (!refresh_altref_) {
            std::uint8_t v = d.read_literal(2);
            copy_to_altref_ = v == 1 ? CopySource::Last : (v == 2 ? CopySource::Golden : CopySource::None);
        }
        // Indexed by reference frame number, as read_inter_modes() assigns it: 2 for golden, 3 for
        // altref.
        sign_bias_[2] = d.read_flag();
        sign_bias_[3] = d.read_flag();
        if (auto r = check_end(d); !r) return r;
    }
    refresh_entropy_probs_ = d.read_flag();
    if (!frame_.key_frame) refresh_last_ = d.read_flag();
    if (auto r = check_end(d); !r) return r;
    if (frame_.key_frame) reset_probabilities(token_probs_, ymode_prob_, uv_mode_prob_, mv_probs_);
    // Has to come after the key-frame reset and before the first probability update. When
    // refresh_entropy_probs_ is clear, finish() hands on these probabilities, so the token, mode
    // and motion vector updates below last for this frame alone.
    saved_entropy_ = snapshot();
    if (auto r = update_token_probabilities(); !r) return r;
    if (!frame_.key_frame) {
        prob_intra_ = d.read_literal(8);
        prob_last_ = d.read_literal(8);
        prob_golden_ = d.read_literal(8);
        if (d.read_flag()) {
            for (auto& p : ymode_prob_) p = d.read_literal(8);
        }
        if (d.read_flag()) {
            for (auto& p : uv_mode_prob_) p = d.read_literal(8);
        }
        if (auto r = check_end(d); !r) return r;
        if (auto r = inter::update_mv_contexts(d, mv_probs_); !r) return r;
    }
    return {};
}

// Callable only on an rvalue because finish() moves the planes, the segment map and possibly the
// saved probabilities out, which leaves the decoder unfit for another frame.
Result<FrameUpdate> Vp8Decoder::decode_frame_() && {
    if (auto r = read_frame_header(); !r) return std::unexpected(r.error());
    if (!frame_.key_frame && !refs_.last) {
        return std::unexpected(DecodingError::unsupported("interframe before a keyframe"));
    }
    if (auto r = decode_macroblocks(); !r) return std::unexpected(r.error());
    return finish();
}

FrameUpdate Vp8Decoder::finish() {
    FrameUpdate update;
    update.refresh_last = refresh_last_;
    update.refresh_golden = refresh_golden_;
    update.refresh_altref = refresh_altref_;
    update.copy_to_golden = copy_to_golden_;
    update.copy_to_altref = copy_to_altref_;
    if (refresh_entropy_probs_ || !saved_entropy_) {
        update.entropy = snapshot();
    } else {
        update.entropy = std::move(*saved_entropy_);
        // Segment and loop-filter values persist even when the probabilities are rolled back, so
        // the current ones replace those in the snapshot.
        update.entropy.segments = segments_;
        update.entropy.filter_ref_deltas = filter_ref_deltas_;
        update.entropy.filter_mode_deltas = filter_mode_deltas_;
    }
    update.entropy.segment_map = std::move(segment_map_);
    update.frame = std::move(frame_);
    return update;
}

Result<FrameUpdate> Vp8Decoder::decode_sequence_frame(std::span<const std::uint8_t> data, const References* refs,
                                                     const EntropySnapshot* entropy, Frame storage) {
    Vp8Decoder d(data);
    // Hands in planes to be reused: setup_macroblock_state() keeps those whose size fits and
    // reallocates the others.
    d.frame_.y_plane = std::move(storage.y_plane);
    d.frame_.u_plane = std::move(storage.u_plane);
    d.frame_.v_plane = std::move(storage.v_plane);
    // Peeks at the frame type before the tag is parsed, since size, references and probabilities
    // must be in place when decode_frame_() starts. Empty data counts as no key frame here and
    // then fails as a short read.
    bool key_frame = !data.empty() && (data[0] & 1) == 0;
    if (entropy != nullptr) {
        d.segments_ = entropy->segments;
        d.filter_ref_deltas_ = entropy->filter_ref_deltas;
        d.filter_mode_deltas_ = entropy->filter_mode_deltas;
    }
    // Without a last reference nothing is taken over, and decode_frame_() rejects the interframe
    // after its header. A key frame skips this because it reads its own size and resets its
    // probabilities.
    if (!key_frame && refs != nullptr && refs->last) {
        d.frame_.width = refs->last->width;
        d.frame_.height = refs->last->height;
        d.refs_ = *refs;
        if (entropy != nullptr) {
            d.token_probs_ = entropy->token_probs;
            d.ymode_prob_ = entropy->ymode_prob;
            d.mv_probs_ = entropy->mv_probs;
            d.uv_mode_prob_ = entropy->uv_mode_prob;
            d.segment_map_ = entropy->segment_map;
        }
    }
    return std::move(d).decode_frame_();
}

}  // namespace core_media::vp8::decoder
