#pragma once
// Bounds checks shared by the demuxers' readers.
#include <cstdint>
#include <span>

namespace core_demux {

// True when the n bytes at `pos` lie inside the buffer (no overflow).
inline bool fits(std::span<const std::uint8_t> buf, std::uint64_t pos, std::uint64_t n) {
  return pos <= buf.size() && n <= buf.size() - pos;
}

}  // namespace core_demux
