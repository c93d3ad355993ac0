/*
 * Turns a Capsule (page URL, viewport width, pixel hash, recorded responses and an optional
 * receipt) into one block of bytes and back. Writing first checks that every string, count and
 * body fits its field, then appends the fields in a fixed order. Reading takes the fixed head at
 * known offsets and lets a Reader walk the variable part behind it, stopping at the first error.
 * Numbers read through the Reader are little-endian, and strings and bodies carry a 32-bit length
 * in front. Both directions report failure as one of the message texts below, so the append and
 * read helpers must change together.
 */
#include "engine_shot/capsule.h"

#include <algorithm>
#include <limits>

#include "capsule_bytes.h"
#include "core_base/utf8.h"

namespace engine_shot::capsule {

namespace {

using capsule_bytes::Out;

// Reader and writer share BAD_UTF8; TOO_MANY_HEADERS and TOO_LONG come only from the checks made
// before writing.
constexpr const char* TRUNCATED = "capsule truncated";
constexpr const char* BAD_UTF8 = "capsule: bad utf8";
constexpr const char* NOT_A_CAPSULE = "not a Tolvar capsule";
constexpr const char* BAD_FLAG = "capsule: bad receipt flag";
constexpr const char* UNBOUND_RECEIPT = "capsule: sealed receipt does not bind its fields";
constexpr const char* TOO_MANY_HEADERS = "capsule: too many headers";
constexpr const char* TOO_LONG = "capsule: field too long";

// Offsets of the fixed head.
constexpr std::size_t AT_VERSION = 9;
// The head is packed: the version at 9 takes one byte, the width 4 bytes from 10, the pixel hash 8
// from 14, so the URL's length starts at 22. The writer emits these fields in sequence without
// using the offsets, so the two agree only while MAGIC is 9 bytes long.
constexpr std::size_t AT_WIDTH = 10;
constexpr std::size_t AT_URL = 22;
// The least bytes a response record takes: key count, status, header count,
// body count.
constexpr std::size_t MIN_RECORD_BYTES = 12;

bool is_utf8(std::string_view text) { return core_base::is_valid_utf8(text); }

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// --- Writing ---------------------------------------------------------------

bool fits_u32(std::size_t size) { return size <= std::numeric_limits<std::uint32_t>::max(); }

// Returns the error, or nothing when the text can be written. UTF-8 is required here because
// Reader::string refuses anything else, which would make the written capsule unreadable.
std::optional<std::string> unwritable_string(std::string_view text) {
  if (!fits_u32(text.size())) return TOO_LONG;
  if (!is_utf8(text)) return BAD_UTF8;
  return std::nullopt;
}

std::optional<std::string> unwritable_response(const std::string& key,
                                               const core_net::capture::RecordedResponse& response) {
  if (auto error = unwritable_string(key)) return error;
  // The header count is stored in 16 bits, so 65,535 headers pass and 65,536 are refused; the cast
  // in append_response relies on this.
  if (response.headers.size() > std::numeric_limits<std::uint16_t>::max()) return TOO_MANY_HEADERS;
  for (const auto& [name, value] : response.headers) {
    if (auto error = unwritable_string(name)) return error;
    if (auto error = unwritable_string(value)) return error;
  }
  if (!fits_u32(response.body.size())) return TOO_LONG;
  return std::nullopt;
}

// The order mirrors the reading side: read_responses takes the key, then read_response the status,
// header count, name and value pairs, and body.
void append_response(Out& out, const std::string& key, const core_net::capture::RecordedResponse& response) {
  capsule_bytes::append_prefixed(out, key);
  capsule_bytes::append_u16(out, response.status);
  capsule_bytes::append_u16(out, static_cast<std::uint16_t>(response.headers.size()));
  for (const auto& [name, value] : response.headers) {
    capsule_bytes::append_prefixed(out, name);
    capsule_bytes::append_prefixed(out, value);
  }
  capsule_bytes::append_prefixed(out, response.body);
}

// --- Reading ---------------------------------------------------------------

std::expected<core_net::capture::RecordedResponse, std::string> read_response(Reader& in) {
  core_net::capture::RecordedResponse response;
  auto status = in.u16();
  if (!status) return std::unexpected(status.error());
  auto header_count = in.u16();
  if (!header_count) return std::unexpected(header_count.error());
  response.status = *status;
  // A header takes at least its two 4-byte counts.
  response.headers.reserve(std::min<std::size_t>(*header_count, in.remaining() / 8));
  for (std::uint16_t i = 0; i < *header_count; ++i) {
    auto name = in.string();
    if (!name) return std::unexpected(name.error());
    auto value = in.string();
    if (!value) return std::unexpected(value.error());
    response.headers.emplace_back(std::move(*name), std::move(*value));
  }
  auto body = in.bytes();
  if (!body) return std::unexpected(body.error());
  response.body = std::move(*body);
  return response;
}

std::expected<void, std::string> read_responses(Reader& in, core_net::capture::CaptureMap& responses) {
  // With a count of 1,000,000 and 120 bytes left, room is reserved for 10 records, and the loop
  // fails at the first one it cannot read.
  auto count = in.u32();
  if (!count) return std::unexpected(count.error());
  // The count is the file's claim: reserve only what the rest could hold.
  responses.reserve(std::min<std::size_t>(*count, in.remaining() / MIN_RECORD_BYTES));
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto key = in.string();
    if (!key) return std::unexpected(key.error());
    // Status and header count must both be there before either is read.
    if (in.remaining() < 4) return std::unexpected(TRUNCATED);
    auto response = read_response(in);
    if (!response) return std::unexpected(response.error());
    // When a key occurs twice in the file, the later record replaces the earlier one.
    responses.insert_or_assign(std::move(*key), std::move(*response));
  }
  return {};
}

std::expected<std::optional<receipt::RenderReceipt>, std::string> read_receipt(Reader& in) {
  auto flag = in.u8();
  if (!flag) return std::unexpected(flag.error());
  // Flag 0 is a successful read without a receipt; any value other than 0 or 1 is an error, not a
  // guess.
  if (*flag == 0) return std::nullopt;
  if (*flag != 1) return std::unexpected(BAD_FLAG);
  auto bytes = in.take(receipt::RECEIPT_BYTES);
  if (!bytes) return std::unexpected(bytes.error());
  auto sealed = receipt::RenderReceipt::from_bytes(*bytes);
  // A receipt that from_bytes refuses fails the whole capsule instead of being treated as absent.
  if (!sealed) return std::unexpected(UNBOUND_RECEIPT);
  return sealed;
}

template <typename T>
std::expected<T, std::string> read_le(Reader& in) {
  auto bytes = in.take(sizeof(T));
  if (!bytes) return std::unexpected(bytes.error());
  T value = 0;
  // Runs from the last byte to the first, so the bytes 34 12 (hex) give 0x1234 whatever the
  // machine's own byte order.
  for (std::size_t i = sizeof(T); i-- > 0;) value = static_cast<T>((value << 8) | (*bytes)[i]);
  return value;
}

}  // namespace

// A start beyond the data is clamped to its end, which keeps position_ a valid offset for subspan.
Reader::Reader(std::span<const std::uint8_t> data, std::size_t position)
    : data_(data), position_(std::min(position, data.size())) {}

// The span returned views the caller's data and is valid only as long as that data; bytes() and
// string() make copies.
std::expected<std::span<const std::uint8_t>, std::string> Reader::take(std::size_t n) {
  // Compared with what remains, so position + n never overflows.
  if (n > remaining()) return std::unexpected(TRUNCATED);
  const auto taken = data_.subspan(position_, n);
  position_ += n;
  return taken;
}

std::expected<std::span<const std::uint8_t>, std::string> Reader::prefixed() {
  const std::size_t start = position_;
  auto count = u32();
  if (!count) return std::unexpected(count.error());
  auto block = take(*count);
  // Steps back over the length too, so a failed call leaves the position unchanged. At position 22
  // with a length of 50 and 10 bytes following it, the position moves to 26, take fails, and it
  // returns to 22.
  if (!block) position_ = start;
  return block;
}

std::expected<std::vector<std::uint8_t>, std::string> Reader::bytes() {
  auto block = prefixed();
  if (!block) return std::unexpected(block.error());
  return std::vector<std::uint8_t>(block->begin(), block->end());
}

std::expected<std::string, std::string> Reader::string() {
  const std::size_t start = position_;
  auto block = prefixed();
  if (!block) return std::unexpected(block.error());
  if (!is_utf8(as_text(*block))) {
    // prefixed() has already moved past the block, so the position is put back here as well.
    position_ = start;
    return std::unexpected(BAD_UTF8);
  }
  return std::string(as_text(*block));
}

std::expected<std::uint8_t, std::string> Reader::u8() { return read_le<std::uint8_t>(*this); }
std::expected<std::uint16_t, std::string> Reader::u16() { return read_le<std::uint16_t>(*this); }
std::expected<std::uint32_t, std::string> Reader::u32() { return read_le<std::uint32_t>(*this); }
std::expected<std::uint64_t, std::string> Reader::u64() { return read_le<std::uint64_t>(*this); }

std::expected<std::vector<std::uint8_t>, std::string> write_capsule(const Capsule& capsule) {
  // All checks come before the first byte is appended, so the narrowing casts further down cannot
  // lose anything.
  if (auto error = unwritable_string(capsule.page_url)) return std::unexpected(*error);
  if (!fits_u32(capsule.responses.size())) return std::unexpected(TOO_LONG);
  for (const auto& [key, response] : capsule.responses) {
    if (auto error = unwritable_response(key, response)) return std::unexpected(*error);
  }
  Out out;
  capsule_bytes::append_raw(out, MAGIC);
  out.push_back(VERSION);
  capsule_bytes::append_u32(out, capsule.viewport_width);
  capsule_bytes::append_u64(out, capsule.pixel_hash);
  capsule_bytes::append_prefixed(out, capsule.page_url);
  capsule_bytes::append_u32(out, static_cast<std::uint32_t>(capsule.responses.size()));
  // Records follow the order sorted_keys gives, not the iteration order of the map.
  for (const std::string* key : capsule_bytes::sorted_keys(capsule.responses)) {
    append_response(out, *key, capsule.responses.at(*key));
  }
  out.push_back(capsule.receipt ? 1 : 0);
  if (capsule.receipt) capsule_bytes::append_raw(out, capsule.receipt->to_bytes());
  return out;
}

std::expected<Capsule, std::string> read_capsule(std::span<const std::uint8_t> bytes) {
  // Comes before the magic test, which reads that many bytes, so input of 9 bytes or fewer is
  // reported as truncated whatever it contains.
  if (bytes.size() <= AT_VERSION) return std::unexpected(TRUNCATED);
  const std::uint8_t version = bytes[AT_VERSION];
  if (as_text(bytes.first(MAGIC.size())) != MAGIC || (version != 1 && version != 2)) {
    return std::unexpected(NOT_A_CAPSULE);
  }
  if (bytes.size() < AT_URL) return std::unexpected(TRUNCATED);
  Capsule capsule;
  Reader head(bytes, AT_WIDTH);
  // Both results are dereferenced unchecked: the size test above guarantees the 12 bytes between
  // AT_WIDTH and AT_URL.
  capsule.viewport_width = *head.u32();
  capsule.pixel_hash = *head.u64();
  Reader in(bytes, AT_URL);
  auto url = in.string();
  if (!url) return std::unexpected(url.error());
  capsule.page_url = std::move(*url);
  if (auto read = read_responses(in, capsule.responses); !read) return std::unexpected(read.error());
  // Version 1 ends after the responses, so no receipt flag is looked for; version 2 must have one,
  // even if it is 0.
  if (version == 1) return capsule;
  auto sealed = read_receipt(in);
  if (!sealed) return std::unexpected(sealed.error());
  capsule.receipt = std::move(*sealed);
  return capsule;
}

}  // namespace engine_shot::capsule
