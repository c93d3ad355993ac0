/*
 * Builds the receipt of a rendered frame, turns it into bytes or text, and reads the bytes back.
 * The page URL, width and content digest are hashed into input, and the frame's size and pixels
 * into raster. The id is then taken over every other field, so it has to be computed last. Reading
 * back recomputes that id and rejects bytes whose fields no longer match it. Each kind of hash
 * starts from its own tag, which keeps a digest made for one role from matching another's over the
 * same data.
 */
#include "engine_shot/receipt.h"

#include <algorithm>

#include "capsule_bytes.h"
#include "core_security/sha2.h"

namespace engine_shot::receipt {

namespace {

using capsule_bytes::append_prefixed;
using capsule_bytes::append_raw;
using capsule_bytes::append_u32;
using capsule_bytes::append_u64;

// Offsets of the serialised form.
constexpr std::size_t AT_SEALED = 12;
// The 8-byte sealed_at at 12 puts seq at 20, and the hashes follow 32 bytes apart from 28. These
// offsets must change together with the append order in to_bytes.
constexpr std::size_t AT_SEQ = 20;
constexpr std::size_t AT_PREV = 28;
constexpr std::size_t AT_INPUT = 60;
constexpr std::size_t AT_RASTER = 92;
constexpr std::size_t AT_ID = 124;

// Goes from the highest byte down, so 2C 01 00 00 reads as 300. There is no bounds check: the
// caller makes sure that at + width lies inside the span.
std::uint64_t read_le(std::span<const std::uint8_t> bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

Hash read_hash(std::span<const std::uint8_t> bytes, std::size_t at) {
  Hash hash;
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), hash.size(), hash.begin());
  return hash;
}

// The height is left out here; it enters the raster hash and the id instead.
Hash input_hash(std::string_view page_url, std::uint32_t width, const Hash& content) {
  auto preimage = capsule_bytes::tagged("tolvar-receipt-input/1");
  append_prefixed(preimage, page_url);
  append_u32(preimage, width);
  append_raw(preimage, content);
  return core_security::sha2::sha256(preimage);
}

}  // namespace

std::array<std::uint8_t, RECEIPT_BYTES> RenderReceipt::to_bytes() const {
  capsule_bytes::Out out;
  out.reserve(RECEIPT_BYTES);
  append_u32(out, version);
  append_u32(out, width);
  append_u32(out, height);
  append_u64(out, sealed_at);
  append_u64(out, seq);
  for (const Hash* hash : {&prev, &input, &raster, &id}) append_raw(out, *hash);
  // The fields add up to 3*4 + 2*8 + 4*32 = 156 bytes. The copy has no bound of its own, so a new
  // field must also raise RECEIPT_BYTES.
  std::array<std::uint8_t, RECEIPT_BYTES> bytes;
  std::copy(out.begin(), out.end(), bytes.begin());
  return bytes;
}

std::optional<RenderReceipt> RenderReceipt::from_bytes(std::span<const std::uint8_t> bytes) {
  // The exact length is what keeps all the fixed-offset reads below in range.
  if (bytes.size() != RECEIPT_BYTES) return std::nullopt;
  RenderReceipt r;
  r.version = static_cast<std::uint32_t>(read_le(bytes, 0, 4));
  r.width = static_cast<std::uint32_t>(read_le(bytes, 4, 4));
  r.height = static_cast<std::uint32_t>(read_le(bytes, 8, 4));
  r.sealed_at = read_le(bytes, AT_SEALED, 8);
  r.seq = read_le(bytes, AT_SEQ, 8);
  r.prev = read_hash(bytes, AT_PREV);
  r.input = read_hash(bytes, AT_INPUT);
  r.raster = read_hash(bytes, AT_RASTER);
  r.id = read_hash(bytes, AT_ID);
  if (r.id != id_over(r)) return std::nullopt;
  return r;
}

std::string RenderReceipt::id_hex() const { return hex(id); }

std::string RenderReceipt::to_text() const {
  std::string text = "tolvar-receipt/" + std::to_string(version) + "\n";
  text += "size " + std::to_string(width) + "x" + std::to_string(height) + "\n";
  text += "sealed " + std::to_string(sealed_at) + "\n";
  text += "seq " + std::to_string(seq) + "\n";
  text += "prev " + hex(prev) + "\n";
  text += "input " + hex(input) + "\n";
  text += "raster " + hex(raster) + "\n";
  text += "id " + hex(id) + "\n";
  return text;
}

Hash content_hash(const core_net::capture::CaptureMap& responses) {
  auto preimage = capsule_bytes::tagged("tolvar-receipt-content/1");
  append_u32(preimage, static_cast<std::uint32_t>(responses.size()));
  // Sorted keys make the digest independent of the map's iteration order. Headers are hashed in
  // their stored order, so reordering them changes it.
  for (const std::string* key : capsule_bytes::sorted_keys(responses)) {
    const core_net::capture::RecordedResponse& response = responses.at(*key);
    append_prefixed(preimage, *key);
    append_u32(preimage, response.status);
    // The count marks where the header pairs end and the body begins.
    append_u32(preimage, static_cast<std::uint32_t>(response.headers.size()));
    for (const auto& [name, value] : response.headers) {
      append_prefixed(preimage, name);
      append_prefixed(preimage, value);
    }
    append_prefixed(preimage, response.body);
  }
  return core_security::sha2::sha256(preimage);
}

Hash raster_role_hash(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels) {
  // The frame is hashed where it lies: only the 32-byte head is built.
  auto head = capsule_bytes::tagged("tolvar-receipt-raster/1");
  // With the size in the head, a 2x8 and a 4x4 frame with identical pixel bytes hash differently.
  append_u32(head, width);
  append_u32(head, height);
  core_security::sha2::Sha256Stream stream;
  stream.update(head);
  stream.update(pixels);
  return stream.finish();
}

// Leaves out fields.id, so it works both before the id is set and on a parsed receipt. Changing
// the tag or the order makes from_bytes reject receipts already stored.
Hash id_over(const RenderReceipt& fields) {
  auto preimage = capsule_bytes::tagged("tolvar-receipt-id/1");
  append_u32(preimage, fields.version);
  append_u32(preimage, fields.width);
  append_u32(preimage, fields.height);
  append_u64(preimage, fields.sealed_at);
  append_u64(preimage, fields.seq);
  for (const Hash* hash : {&fields.prev, &fields.input, &fields.raster}) append_raw(preimage, *hash);
  return core_security::sha2::sha256(preimage);
}

RenderReceipt receipt_from_parts(const ReceiptParts& parts) {
  RenderReceipt r;
  r.version = RECEIPT_VERSION;
  r.width = parts.width;
  r.height = parts.height;
  r.sealed_at = parts.sealed_at;
  r.seq = parts.seq;
  r.prev = parts.prev;
  r.input = input_hash(parts.page_url, parts.width, parts.content);
  r.raster = raster_role_hash(parts.width, parts.height, parts.pixels);
  r.id = id_over(r);
  return r;
}

std::string hex(const Hash& hash) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  out.reserve(hash.size() * 2);
  for (std::uint8_t byte : hash) {
    // High half first, with zeros kept: 0x0A gives "0a", so the text is always two digits per
    // byte.
    out.push_back(DIGITS[byte >> 4]);
    out.push_back(DIGITS[byte & 0x0F]);
  }
  return out;
}

}  // namespace engine_shot::receipt
