// The frames of an IVF file (32-byte file header, then a 12-byte header before
// each frame); reading stops at the first frame that does not fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tools_ivf {

inline std::vector<std::vector<std::uint8_t>> ivf_frames(const std::vector<std::uint8_t>& ivf) {
    std::vector<std::vector<std::uint8_t>> frames;
    if (ivf.size() < 32) return frames;
    std::size_t pos = ivf[6] | (ivf[7] << 8);
    while (pos + 12 <= ivf.size()) {
        std::size_t size = ivf[pos] | (ivf[pos + 1] << 8) | (ivf[pos + 2] << 16) | (std::size_t(ivf[pos + 3]) << 24);
        pos += 12;
        if (size > ivf.size() - pos) break;
        frames.emplace_back(ivf.begin() + static_cast<std::ptrdiff_t>(pos),
                            ivf.begin() + static_cast<std::ptrdiff_t>(pos + size));
        pos += size;
    }
    return frames;
}

}  // namespace tools_ivf
