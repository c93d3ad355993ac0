#pragma once
// Hand-made EBML elements for the WebM tests.
#include <cstdint>
#include <initializer_list>

#include "media_test_support.h"

namespace media_test::ebml {

inline void put_id(Writer& w, std::uint32_t id) {
  bool started = false;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto byte = static_cast<std::uint8_t>(id >> shift);
    if (byte != 0 || started || shift == 0) {
      w.u8(byte);
      started = true;
    }
  }
}

// A size in the shortest variable-length form that does not read as unknown.
inline void put_size(Writer& w, std::uint64_t size) {
  int len = 1;
  while (len < 8 && size >= (std::uint64_t{1} << (7 * len)) - 1) ++len;
  for (int i = len - 1; i >= 0; --i) {
    auto byte = static_cast<std::uint8_t>(size >> (8 * i));
    if (i == len - 1) byte |= static_cast<std::uint8_t>(0x80 >> (len - 1));
    w.u8(byte);
  }
}

inline Bytes el(std::uint32_t id, std::span<const std::uint8_t> payload) {
  Writer w;
  put_id(w, id);
  put_size(w, payload.size());
  w.raw(payload);
  return w.bytes;
}

inline Bytes el(std::uint32_t id, std::initializer_list<Bytes> children) { return el(id, concat(children)); }

// An element of unknown size (one size byte 0xFF).
inline Bytes el_unknown(std::uint32_t id, std::initializer_list<Bytes> children) {
  Writer w;
  put_id(w, id);
  w.u8(0xFF);
  w.raw(concat(children));
  return w.bytes;
}

inline Bytes uint_el(std::uint32_t id, std::uint64_t value) {
  Writer w;
  int len = 1;
  while (len < 8 && value >= (std::uint64_t{1} << (8 * len))) ++len;
  for (int i = len - 1; i >= 0; --i) w.u8(static_cast<std::uint8_t>(value >> (8 * i)));
  return el(id, w.bytes);
}

inline Bytes text_el(std::uint32_t id, std::string_view text) {
  Writer w;
  w.text(text);
  return el(id, w.bytes);
}

// A SimpleBlock or Block payload: track 1-byte vint, relative time, flags, data.
inline Bytes block(std::uint8_t track, std::int16_t relative, std::uint8_t flags, std::initializer_list<std::uint8_t> data) {
  Writer w;
  w.u8(static_cast<std::uint8_t>(0x80 | track)).u16(static_cast<std::uint16_t>(relative)).u8(flags);
  for (auto b : data) w.u8(b);
  return w.bytes;
}

}  // namespace media_test::ebml
