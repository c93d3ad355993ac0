// VP8 boolean entropy decoder (RFC 6386 section 7) and the decoder's error type.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <string>
#include <vector>

namespace core_media::vp8 {

// The only error of the VP8 decoder; `message()` gives its fixed display text.
struct DecodingError {
    enum class Kind : std::uint8_t {
        Io = 0,
        CorruptBitstream = 1,
        BadStartCode = 2,
        NoInitData = 3,
        BadColorSpace = 4,
        BadLumaMode = 5,
        BadSubblockMode = 6,
        BadChromaMode = 7,
        Unsupported = 8,
    };
    Kind kind = Kind::CorruptBitstream;
    std::string text;                       // I/O error text, or the unsupported feature
    std::array<std::uint8_t, 3> magic{};    // BadStartCode
    std::int32_t value = 0;                 // colour space or mode value

    static DecodingError short_read() { return {Kind::Io, "failed to fill whole buffer", {}, 0}; }
    static DecodingError corrupt() { return {Kind::CorruptBitstream, {}, {}, 0}; }
    static DecodingError no_init_data() { return {Kind::NoInitData, {}, {}, 0}; }
    static DecodingError unsupported(std::string what) { return {Kind::Unsupported, std::move(what), {}, 0}; }

    std::string message() const;
};

template <typename T>
using Result = std::expected<T, DecodingError>;

namespace bool_coder {

// A node of a probability tree: the next node for a 0 and for a 1 (values not
// below the tree's length are leaves, stored as 128 + leaf value), the
// probability of a 0, and the node's own index.
struct ProbTreeNode {
    std::uint8_t left = 0;
    std::uint8_t right = 0;
    std::uint8_t prob = 128;
    std::uint8_t index = 0;
};

// Builds a node array from an RFC 6386 tree (entries > 0 index the array, others
// are negated leaves) and its probabilities.
void build_tree(const std::int8_t* tree, std::size_t entries, const std::uint8_t* probs, ProbTreeNode* out);

class ArithmeticDecoder {
public:
    static constexpr std::int8_t END_OF_DATA = -14;

    // `groups` are the partition's bytes in 4-byte groups (the last zero-padded),
    // `length` the true byte count. No groups: "not enough VP8 init data".
    Result<void> init(std::vector<std::uint32_t> groups, std::size_t length);
    // Convenience: groups the bytes and calls `init`.
    Result<void> init_bytes(const std::uint8_t* data, std::size_t length);

    bool read_bool(std::uint8_t probability);
    bool read_flag();
    std::uint8_t read_literal(std::uint8_t bits);
    std::int32_t read_optional_signed_value(std::uint8_t bits);
    std::uint8_t read_with_tree_with_first_node(const ProbTreeNode* tree, std::size_t length, std::size_t first);
    std::uint8_t read_with_tree(const ProbTreeNode* tree, std::size_t length) {
        return read_with_tree_with_first_node(tree, length, 0);
    }

    // True once a read went past the permitted single zero byte of padding.
    bool is_past_end() const { return tail_left_ == END_OF_DATA; }

    // Batched reads for hot loops: copy the state, `refill` it, read at most
    // `READS_PER_REFILL` bits with `fast_bool` / `fast_flag` before the next
    // `refill`, then `commit`. A failed commit (the reads went past the whole
    // 4-byte groups) leaves the decoder unchanged, and the caller redoes its
    // reads with the ordinary reads, which handle the end of the data.
    struct State {
        std::uint64_t bits;
        std::uint32_t range;
        std::int32_t spare_bits;
        std::size_t next_byte;
    };
    // A read shifts out at most 7 bits, and a refill leaves at least 42 (it
    // loads when fewer are left, up to 48 or more).
    static constexpr int READS_PER_REFILL = 7;
    State load() const { return {bits_, range_, spare_bits_, next_byte_}; }
    void refill(State& s) const;
    bool fast_bool(State& s, std::uint8_t probability) const {
        return fast_bit(s, 1 + (((s.range - 1) * probability) >> 8));
    }
    bool fast_flag(State& s) const { return fast_bit(s, s.range - (s.range >> 1)); }
    bool commit(const State& s) {
        if (s.next_byte > whole_bytes_) return false;
        bits_ = s.bits;
        range_ = s.range;
        spare_bits_ = s.spare_bits;
        next_byte_ = s.next_byte;
        return true;
    }

private:
    bool fast_bit(State& s, std::uint32_t split) const;
    bool refilled_bit(State& s, std::uint32_t split) const {
        if (s.spare_bits < 0) refill(s);
        return fast_bit(s, split);
    }
    Result<void> start(std::size_t length);
    bool cold_read_bit(std::uint8_t probability, bool flag);
    bool cold_read_bool(std::uint8_t probability) { return cold_read_bit(probability, false); }
    bool cold_read_flag() { return cold_read_bit(0, true); }
    std::uint8_t cold_read_literal(std::uint8_t bits);
    std::int32_t cold_read_optional_signed_value(std::uint8_t bits);
    std::uint8_t cold_read_with_tree(const ProbTreeNode* tree, std::size_t length, std::size_t first);

    // The whole 4-byte groups, then 8 zero bytes a refill may load past them.
    std::vector<std::uint8_t> bytes_;
    std::size_t whole_bytes_ = 0;
    std::size_t next_byte_ = 0;
    std::uint64_t bits_ = 0;
    std::uint32_t range_ = 255;
    std::int32_t spare_bits_ = -8;
    std::array<std::uint8_t, 3> tail_bytes_{};
    std::int8_t tail_left_ = 0;
};

// --- inline fast paths -------------------------------------------------------

// Loads whole bytes after the bits left (when they are fewer than seven reads
// may need), up to 56 bits in all. Past the whole groups it loads zeros (a
// commit then fails).
inline void ArithmeticDecoder::refill(State& s) const {
    if (s.spare_bits >= 7 * (READS_PER_REFILL - 1)) return;  // enough left for the reads
    std::uint64_t word;
    std::memcpy(&word, bytes_.data() + std::min(s.next_byte, whole_bytes_), sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = std::byteswap(word);
    const int count = std::min((56 - s.spare_bits) >> 3, 7);
    s.bits = (s.bits << (8 * count)) | ((word >> 8) >> (56 - 8 * count));
    s.spare_bits += 8 * count;
    s.next_byte += static_cast<std::size_t>(count);
}

// Needs spare_bits >= 0 (a refill at most READS_PER_REFILL reads before).
inline bool ArithmeticDecoder::fast_bit(State& s, std::uint32_t split) const {
    // Without branches (conditional moves): the caller branches on the bit,
    // and a second unpredictable branch here would double the mispredictions.
    const std::uint64_t big_split = static_cast<std::uint64_t>(split) << s.spare_bits;
    const bool bit = s.bits >= big_split;
    s.range = bit ? s.range - split : split;
    s.bits -= bit ? big_split : 0;
    // The range is 1..255 here, so its leading zeros are 24..31 and taking 24
    // away is clearing two bits: written as such, the count and the
    // subtraction fold into one bit scan and one exclusive or.
    const int shift = __builtin_clz(s.range) ^ 24;
    s.range <<= shift;
    s.spare_bits -= shift;
    return bit;
}

inline bool ArithmeticDecoder::read_bool(std::uint8_t probability) {
    State s = load();
    bool bit = refilled_bit(s, 1 + (((s.range - 1) * probability) >> 8));
    if (commit(s)) return bit;
    return cold_read_bool(probability);
}

inline bool ArithmeticDecoder::read_flag() {
    State s = load();
    bool bit = refilled_bit(s, s.range - (s.range >> 1));
    if (commit(s)) return bit;
    return cold_read_flag();
}

inline std::uint8_t ArithmeticDecoder::read_with_tree_with_first_node(const ProbTreeNode* tree, std::size_t length,
                                                                     std::size_t first) {
    State s = load();
    std::size_t index = first;
    for (;;) {
        const ProbTreeNode& node = tree[index];
        bool bit = refilled_bit(s, 1 + (((s.range - 1) * node.prob) >> 8));
        std::size_t next = bit ? node.right : node.left;
        if (next >= length) {
            if (commit(s)) return static_cast<std::uint8_t>(next & 0x7f);
            return cold_read_with_tree(tree, length, first);
        }
        index = next;
    }
}

}  // namespace bool_coder
}  // namespace core_media::vp8
