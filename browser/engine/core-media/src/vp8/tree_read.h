// Reading a value with an RFC 6386 tree array (section 8.1), for the trees that
// are read a few times per macroblock.
#pragma once

#include <cstdint>

#include "core_media/vp8/bool_coder.h"

namespace core_media::vp8 {

inline std::uint8_t treed_read(bool_coder::ArithmeticDecoder& d, const std::int8_t* tree, const std::uint8_t* probs) {
    std::int32_t i = 0;
    for (;;) {
        std::int8_t next = tree[i + (d.read_bool(probs[i >> 1]) ? 1 : 0)];
        if (next <= 0) return static_cast<std::uint8_t>(-next);
        i = next;
    }
}

}  // namespace core_media::vp8
