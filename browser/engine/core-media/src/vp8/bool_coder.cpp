/*
 * Decodes boolean-coded bits of VP8 data and words the decoding errors. An init call copies the
 * input into a padded buffer, and start() splits it into whole 4-byte groups and a tail. Multi-bit
 * reads work on a copy of the state and fall back to the cold_ methods when commit() refuses that
 * copy; those go bit by bit and handle the end of the data.
 */
#include "core_media/vp8/bool_coder.h"

#include <cstdio>
#include <cstring>

namespace core_media::vp8 {

std::string DecodingError::message() const {
    switch (kind) {
    case Kind::Io: return "IO error: " + text;
    case Kind::CorruptBitstream: return "corrupt VP8 bitstream";
    case Kind::BadStartCode: {
        // The text is 31 characters and a terminator, so 40 bytes are enough.
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "invalid VP8 magic: [%02x, %02x, %02x]", magic[0], magic[1], magic[2]);
        return buffer;
    }
    case Kind::NoInitData: return "not enough VP8 init data";
    case Kind::BadColorSpace: return "invalid color space: " + std::to_string(value);
    case Kind::BadLumaMode: return "invalid luma mode: " + std::to_string(value);
    case Kind::BadSubblockMode: return "invalid intra mode: " + std::to_string(value);
    case Kind::BadChromaMode: return "invalid chroma mode: " + std::to_string(value);
    case Kind::Unsupported: return "unsupported VP8 feature: " + text;
    }
    return "corrupt VP8 bitstream";
}

namespace bool_coder {

// Makes one node from each pair of entries. A positive entry is the position of another pair and
// is halved to a node index (6 becomes node 3); an entry of zero or below is a leaf holding its
// negated value, stored with 128 added (-5 becomes 133).
void build_tree(const std::int8_t* tree, std::size_t entries, const std::uint8_t* probs, ProbTreeNode* out) {
    auto child = [](std::int8_t entry) -> std::uint8_t {
        return entry > 0 ? static_cast<std::uint8_t>(entry / 2) : static_cast<std::uint8_t>(128 - entry);
    };
    for (std::size_t i = 0; i < entries / 2; ++i) {
        out[i] = {child(tree[2 * i]), child(tree[2 * i + 1]), probs[i], static_cast<std::uint8_t>(i)};
    }
}

Result<void> ArithmeticDecoder::init(std::vector<std::uint32_t> groups, std::size_t length) {
    if (groups.empty()) return std::unexpected(DecodingError::no_init_data());
    bytes_.assign(groups.size() * 4 + 8, 0);
    for (std::size_t i = 0; i < groups.size() * 4; ++i) {
        bytes_[i] = static_cast<std::uint8_t>(groups[i / 4] >> (24 - 8 * (i % 4)));
    }
    return start(length);
}

Result<void> ArithmeticDecoder::init_bytes(const std::uint8_t* data, std::size_t length) {
    if (length == 0) return std::unexpected(DecodingError::no_init_data());
    // Rounds up to whole groups and adds 8 zero bytes, so start() can take three bytes after the
    // last whole group even when length is a multiple of 4.
    bytes_.assign((length + 3) / 4 * 4 + 8, 0);
    std::memcpy(bytes_.data(), data, length);
    return start(length);
}

// `bytes_` holds the data from 0 (the last group zero-padded): a partial last
// group becomes the tail bytes, and the bytes after the whole groups zeros.
Result<void> ArithmeticDecoder::start(std::size_t length) {
    whole_bytes_ = length / 4 * 4;
    tail_left_ = static_cast<std::int8_t>(length % 4);
    for (std::size_t i = 0; i < 3; ++i) {
        tail_bytes_[i] = bytes_[whole_bytes_ + i];
        bytes_[whole_bytes_ + i] = 0;
    }
    bits_ = 0;
    range_ = 255;
    // Eight bits short, so the first read has to load a byte before it compares.
    spare_bits_ = -8;
    next_byte_ = 0;
    return {};
}

// The slow path: refills from the groups, then the tail bytes, then one zero
// byte; a refill after that sets the end-of-data marker and yields 0.
bool ArithmeticDecoder::cold_read_bit(std::uint8_t probability, bool flag) {
    if (tail_left_ == END_OF_DATA) return false;
    if (spare_bits_ < 0) {
        if (next_byte_ < whole_bytes_) {
            bits_ = (bits_ << 8) | bytes_[next_byte_];
            spare_bits_ += 8;
            next_byte_ += 1;
        } else if (tail_left_ > 0) {
            std::uint8_t byte = tail_bytes_[0];
            tail_bytes_[0] = tail_bytes_[1];
            tail_bytes_[1] = tail_bytes_[2];
            bits_ = (bits_ << 8) | byte;
            spare_bits_ += 8;
            tail_left_ -= 1;
        } else if (tail_left_ == 0) {
            bits_ <<= 8;
            spare_bits_ += 8;
            tail_left_ = -1;
        } else {
            tail_left_ = END_OF_DATA;
            return false;
        }
    }
    // Both forms stay between 1 and range_ - 1, so neither branch leaves a range of 0. The flag
    // form equals probability 128 without the multiply: with range_ 255 both give 128.
    std::uint32_t split = flag ? range_ - (range_ >> 1) : 1 + (((range_ - 1) * probability) >> 8);
    std::uint64_t big_split = static_cast<std::uint64_t>(split) << spare_bits_;
    bool bit;
    if (bits_ >= big_split) {
        bit = true;
        range_ -= split;
        bits_ -= big_split;
    } else {
        bit = false;
        range_ = split;
    }
    // Brings range_ back to 128..255: a range of 100 is shifted by one to 200 and uses up one
    // spare bit. The shift is at most 7, which is why one byte per refill is enough.
    int shift = __builtin_clz(range_) - 24;
    range_ <<= shift;
    spare_bits_ -= shift;
    return bit;
}

std::uint8_t ArithmeticDecoder::read_literal(std::uint8_t bits) {
    State s = load();
    std::uint8_t value = 0;
    for (std::uint8_t i = 0; i < bits; ++i) {
        value = static_cast<std::uint8_t>((value << 1) | refilled_bit(s, s.range - (s.range >> 1)));
    }
    // On refusal the value read through the copy is dropped, and the cold path reads the same bits
    // again from the decoder's own state.
    if (commit(s)) return value;
    return cold_read_literal(bits);
}

std::uint8_t ArithmeticDecoder::cold_read_literal(std::uint8_t bits) {
    std::uint8_t value = 0;
    for (std::uint8_t i = 0; i < bits; ++i) value = static_cast<std::uint8_t>((value << 1) | cold_read_flag());
    return value;
}

// Reads a presence flag, the magnitude with its high bit first, then a sign: 1, 0101, 1 with four
// bits gives -5. A clear flag gives 0 and nothing more is read.
std::int32_t ArithmeticDecoder::read_optional_signed_value(std::uint8_t bits) {
    State s = load();
    std::int32_t value = 0;
    if (refilled_bit(s, s.range - (s.range >> 1))) {
        for (std::uint8_t i = 0; i < bits; ++i) value = (value << 1) | refilled_bit(s, s.range - (s.range >> 1));
        if (refilled_bit(s, s.range - (s.range >> 1))) value = -value;
    }
    if (commit(s)) return value;
    return cold_read_optional_signed_value(bits);
}

std::int32_t ArithmeticDecoder::cold_read_optional_signed_value(std::uint8_t bits) {
    if (!cold_read_flag()) return 0;
    std::int32_t value = 0;
    for (std::uint8_t i = 0; i < bits; ++i) value = (value << 1) | cold_read_flag();
    return cold_read_flag() ? -value : value;
}

std::uint8_t ArithmeticDecoder::cold_read_with_tree(const ProbTreeNode* tree, std::size_t length, std::size_t first) {
    std::size_t index = first;
    for (;;) {
        const ProbTreeNode& node = tree[index];
        std::size_t next = cold_read_bool(node.prob) ? node.right : node.left;
        // Leaves start at 128, past the node indices of a tree this short, and the mask takes the
        // 128 off again: 133 yields 5.
        if (next >= length) return static_cast<std::uint8_t>(next & 0x7f);
        index = next;
    }
}

}  // namespace bool_coder
}  // namespace core_media::vp8
