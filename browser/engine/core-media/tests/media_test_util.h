#pragma once
// Builders the media library's tests share: an LSB-first bit writer, stored
// DEFLATE/zlib and Brotli streams, and big-endian field writers.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace media_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Writes fields least significant bit first, as DEFLATE and Brotli read them.
struct BitWriter {
  Bytes out;
  unsigned bit = 0;
  void put(std::uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
      if (bit == 0) out.push_back(0);
      out.back() |= static_cast<std::uint8_t>(((value >> i) & 1u) << bit);
      bit = (bit + 1) & 7;
    }
  }
  // A prefix code of n bits, most significant bit first.
  void put_code(std::uint32_t code, unsigned n) {
    for (unsigned i = n; i > 0; --i) put((code >> (i - 1)) & 1u, 1);
  }
  void align() { bit = 0; }
  void bytes(const Bytes& b) {
    align();
    out.insert(out.end(), b.begin(), b.end());
  }
};

// Raw DEFLATE: one final stored block.
inline Bytes deflate_stored(const Bytes& data) {
  Bytes out = {0x01, static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(data.size() >> 8),
               static_cast<std::uint8_t>(~data.size()), static_cast<std::uint8_t>(~data.size() >> 8)};
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// zlib wrapping of deflate_stored, with a zero (unchecked) Adler-32.
inline Bytes zlib_stored(const Bytes& data) {
  Bytes out = {0x78, 0x01};
  const Bytes body = deflate_stored(data);
  out.insert(out.end(), body.begin(), body.end());
  out.insert(out.end(), 4, 0);
  return out;
}

// Brotli: WBITS 16, one uncompressed meta-block (when data is not empty), then
// an empty last meta-block.
inline Bytes brotli_stored(const Bytes& data) {
  BitWriter w;
  w.put(0, 1);  // WBITS 16
  if (!data.empty()) {
    w.put(0, 1);  // ISLAST
    w.put(0, 2);  // MNIBBLES 4
    w.put(static_cast<std::uint32_t>(data.size() - 1), 16);
    w.put(1, 1);  // ISUNCOMPRESSED
    w.bytes(data);
  }
  w.put(1, 1);  // ISLAST
  w.put(1, 1);  // ISLASTEMPTY
  return w.out;
}

inline void put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
inline void put32(Bytes& b, std::uint32_t v) {
  put16(b, v >> 16);
  put16(b, v & 0xFFFF);
}

}  // namespace media_test
