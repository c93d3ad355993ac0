#pragma once
// Little-endian writing shared by the capsule file and the render receipt's
// hash preimages, and the byte-wise key order both of them use.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core_net/capture.h"

namespace engine_shot::capsule_bytes {

using Out = std::vector<std::uint8_t>;

inline void append_le(Out& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
inline void append_u16(Out& out, std::uint16_t value) { append_le(out, value, 2); }
inline void append_u32(Out& out, std::uint32_t value) { append_le(out, value, 4); }
inline void append_u64(Out& out, std::uint64_t value) { append_le(out, value, 8); }

inline void append_raw(Out& out, std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
inline void append_raw(Out& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// A u32 byte count, then the bytes. Callers make sure the count fits.
inline void append_prefixed(Out& out, std::span<const std::uint8_t> bytes) {
  append_u32(out, static_cast<std::uint32_t>(bytes.size()));
  append_raw(out, bytes);
}
inline void append_prefixed(Out& out, std::string_view text) {
  append_u32(out, static_cast<std::uint32_t>(text.size()));
  append_raw(out, text);
}

// A domain tag and its terminating zero byte: the start of every preimage.
inline Out tagged(std::string_view tag) {
  Out out(tag.begin(), tag.end());
  out.push_back(0);
  return out;
}

// The map's keys in ascending byte-wise order (std::string compares its
// characters as unsigned char), so output never depends on map iteration.
inline std::vector<const std::string*> sorted_keys(const core_net::capture::CaptureMap& responses) {
  std::vector<const std::string*> keys;
  keys.reserve(responses.size());
  for (const auto& entry : responses) keys.push_back(&entry.first);
  std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  return keys;
}

}  // namespace engine_shot::capsule_bytes
