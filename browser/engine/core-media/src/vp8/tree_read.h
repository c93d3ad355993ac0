// Reading a value with an RFC 6386 tree array (section 8.1), for the trees that
// are read a few times per macroblock.
#pragma once

#include <cstdint>

#include "core_media/vp8/bool_coder.h"

namespace core_media::vp8 {

// With the checked reads, which handle the end of the data.
[[gnu::noinline]] inline std::uint8_t checked_treed_read(bool_coder::ArithmeticDecoder& d, const std::int8_t* tree,
                                                         const std::uint8_t* probs) {
    std::int32_t i = 0;
    for (;;) {
        std::int8_t next = tree[i + (d.read_bool(probs[i >> 1]) ? 1 : 0)];
        if (next <= 0) return static_cast<std::uint8_t>(-next);
        i = next;
    }
}

// The whole walk through one copy of the decoder state, stored back once; near
// the end of the data it is read again with the checked reads.
inline std::uint8_t treed_read(bool_coder::ArithmeticDecoder& d, const std::int8_t* tree, const std::uint8_t* probs) {
    bool_coder::ArithmeticDecoder::State s = d.load();
    std::int32_t i = 0;
    for (;;) {
        d.refill(s);
        const std::int8_t next = tree[i + (d.fast_bool(s, probs[i >> 1]) ? 1 : 0)];
        if (next <= 0) {
            if (d.commit(s)) return static_cast<std::uint8_t>(-next);
            return checked_treed_read(d, tree, probs);
        }
        i = next;
    }
}

}  // namespace core_media::vp8
