#pragma once
// Render receipts: a fixed 156-byte record that binds what a page render
// consumed (URL, viewport width, every recorded response) and what it produced
// (frame size and pixels) to a sealing time and a place in a chain of
// receipts. Every hash is SHA-256 (FIPS 180-4) over a preimage that starts
// with its own ASCII domain tag and a zero byte; the id is a hash over all
// other fields, so a receipt verifies itself.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core_net/capture.h"

namespace engine_shot::receipt {

using Hash = std::array<std::uint8_t, 32>;

// Length of the serialised form.
inline constexpr std::size_t RECEIPT_BYTES = 156;
// The version of every receipt this system builds.
inline constexpr std::uint32_t RECEIPT_VERSION = 2;

struct RenderReceipt {
  std::uint32_t version = RECEIPT_VERSION;
  std::uint32_t width = 0;      // viewport width in pixels
  std::uint32_t height = 0;     // height of the rendered frame
  std::uint64_t sealed_at = 0;  // whole seconds since the UNIX epoch
  std::uint64_t seq = 0;        // position in the caller's chain
  Hash prev{};                  // id of the previous receipt of the chain
  Hash input{};                 // input hash: URL, width, content hash
  Hash raster{};                // raster hash: width, height, pixels
  Hash id{};                    // hash over every field above

  // Little-endian, no padding: version, width, height (4 bytes each),
  // sealed_at, seq (8 each), then prev, input, raster and id (32 each).
  std::array<std::uint8_t, RECEIPT_BYTES> to_bytes() const;
  // A receipt only when `bytes` is exactly 156 bytes long and the stored id
  // equals the id recomputed over the stored fields. The version is not
  // checked; input and raster are taken as stored.
  static std::optional<RenderReceipt> from_bytes(std::span<const std::uint8_t> bytes);
  // The id as 64 lowercase hexadecimal digits.
  std::string id_hex() const;
  // Eight lines, each ending in "\n": "tolvar-receipt/V", "size WxH",
  // "sealed T", "seq N", then "prev", "input", "raster" and "id" with hex.
  std::string to_text() const;

  bool operator==(const RenderReceipt&) const = default;
};

// SHA-256 of "tolvar-receipt-content/1", a zero byte, the response count
// (u32) and per response, keys in byte-wise ascending order: the key
// (length-prefixed), status and header count (u32 each), every header's
// name and value (length-prefixed, in stored order) and the body
// (length-prefixed).
Hash content_hash(const core_net::capture::CaptureMap& responses);

// SHA-256 of "tolvar-receipt-raster/1", a zero byte, width and height (u32
// each) and the frame's RGBA bytes as they lie in the buffer, unprefixed.
Hash raster_role_hash(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels);

// SHA-256 of "tolvar-receipt-id/1", a zero byte, the receipt's version,
// width, height (u32 each), sealed_at and seq (u64 each), prev, input and
// raster: 144 bytes. The receipt's own id is not read.
Hash id_over(const RenderReceipt& fields);

// What a receipt is built from: the render (page URL, viewport width, frame
// height, content hash of its responses, RGBA pixel bytes) and its place in
// the caller's chain (sealing time, sequence number, previous id).
struct ReceiptParts {
  std::string_view page_url;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Hash content{};
  std::span<const std::uint8_t> pixels;
  std::uint64_t sealed_at = 0;
  std::uint64_t seq = 0;
  Hash prev{};
};

// A version-2 receipt of a render: input hash (SHA-256 of
// "tolvar-receipt-input/1", a zero byte, the page URL length-prefixed, the
// width as u32 and the content hash), raster hash over width, height and pixels, then the id over it all.
RenderReceipt receipt_from_parts(const ReceiptParts& parts);

// 64 lowercase hexadecimal digits, high nibble first, in byte order.
std::string hex(const Hash& hash);

}  // namespace engine_shot::receipt
