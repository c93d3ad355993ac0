#pragma once
// The capsule file: a sealed recording of one page load (URL, viewport width,
// pixel hash of the render, every recorded response and the render receipt),
// its writer and its reader.
//
// Layout, integers little-endian; a string or byte block is a u32 byte count
// and the bytes (strings strict UTF-8):
//   "TOLVARCAP", version byte (1 or 2; the writer writes 2), viewport width
//   (u32), pixel hash (u64), page URL (string), response count (u32), then per
//   response in byte-wise ascending key order: key (string), status (u16),
//   header count (u16), each header's name and value (strings), body (block).
//   Version 2 ends with a receipt flag byte (0 none, 1 present) and, when
//   present, the 156-byte receipt. Bytes after the last field are not read.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core_net/capture.h"
#include "engine_shot/receipt.h"

namespace engine_shot::capsule {

inline constexpr std::string_view MAGIC = "TOLVARCAP";
// The version this system writes; version 1 (no receipt) is still read.
inline constexpr std::uint8_t VERSION = 2;

struct Capsule {
  std::string page_url;
  std::uint32_t viewport_width = 0;
  // FNV-1a 64 over the RGBA bytes of the frame rendered at capture.
  std::uint64_t pixel_hash = 0;
  // Capture key (upper-case method, a space, the URL) to recorded response.
  core_net::capture::CaptureMap responses;
  std::optional<receipt::RenderReceipt> receipt;

  bool operator==(const Capsule&) const = default;
};

// A cursor over borrowed bytes. It never reads past the end: a read either
// yields what was asked and moves on, or fails with "capsule truncated" (or
// "capsule: bad utf8") and leaves the position where it was.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data, std::size_t position = 0);

  // The next n bytes; fails when fewer than n remain.
  std::expected<std::span<const std::uint8_t>, std::string> take(std::size_t n);
  // A u32 byte count and that many bytes, copied.
  std::expected<std::vector<std::uint8_t>, std::string> bytes();
  // A byte block that must be strict UTF-8 ("capsule: bad utf8").
  std::expected<std::string, std::string> string();
  std::expected<std::uint8_t, std::string> u8();
  std::expected<std::uint16_t, std::string> u16();
  std::expected<std::uint32_t, std::string> u32();
  std::expected<std::uint64_t, std::string> u64();

  std::size_t position() const { return position_; }
  std::size_t remaining() const { return data_.size() - position_; }

 private:
  // A u32 byte count and that many bytes, borrowed.
  std::expected<std::span<const std::uint8_t>, std::string> prefixed();

  std::span<const std::uint8_t> data_;
  std::size_t position_;
};

// The capsule's bytes. Refuses what the format cannot carry, and what the
// reader would refuse: more than 65,535 headers in a response ("capsule: too
// many headers"), a string or body of 2^32 bytes or more ("capsule: field
// too long"), a string that is not UTF-8 ("capsule: bad utf8").
std::expected<std::vector<std::uint8_t>, std::string> write_capsule(const Capsule& capsule);

// Parses and verifies a capsule: "capsule truncated", "not a Tolvar capsule",
// "capsule: bad utf8", "capsule: bad receipt flag" or "capsule: sealed
// receipt does not bind its fields". A key that occurs twice keeps its last
// record.
std::expected<Capsule, std::string> read_capsule(std::span<const std::uint8_t> bytes);

}  // namespace engine_shot::capsule
