/*
 * Turns HTTP/2 frames into bytes and back, with numbers in big-endian order. parse_frame takes one
 * frame from the front of a buffer and reports how many bytes it used, so a caller can advance and
 * try again until it gets Incomplete. The payload helpers then work on a parsed Frame or its
 * payload, while window_update and settings build frames for encode to serialize.
 */
#include "core_net/h2/frame.h"

#include <string>

namespace core_net::h2::frame {

namespace {

// The top bit of the 32-bit stream field is reserved, so it is cleared both when writing and when
// reading.
constexpr std::uint32_t STREAM_ID_MASK = 0x7FFFFFFF;

// Needs at least four bytes. Each shifted byte is widened first, so that a high bit is not shifted
// into the sign of an int.
std::uint32_t read_u32(std::span<const std::uint8_t> b) {
  return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

void put_u32(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

}  // namespace

Bytes Frame::encode() const {
  Bytes out;
  out.reserve(HEADER_SIZE + payload.size());
  const std::size_t length = payload.size();
  // The length field has 24 bits, so a payload must stay below 2^24 bytes. A payload of 300 bytes
  // is written as 0, 1, 44.
  out.push_back(static_cast<std::uint8_t>(length >> 16));
  out.push_back(static_cast<std::uint8_t>(length >> 8));
  out.push_back(static_cast<std::uint8_t>(length));
  out.push_back(frame_type);
  out.push_back(flags);
  put_u32(out, stream_id & STREAM_ID_MASK);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// RFC 9113 section 4.1.
ParseResult parse_frame(std::span<const std::uint8_t> bytes, std::uint64_t max_payload) {
  if (bytes.size() < HEADER_SIZE) return Incomplete{};
  const std::uint64_t length = std::uint64_t{bytes[0]} << 16 | std::uint64_t{bytes[1]} << 8 | bytes[2];
  // Checked before completeness, so an oversized frame is refused from its header alone instead of
  // being buffered first.
  if (length > max_payload) return "h2 frame length " + std::to_string(length) + " exceeds max " + std::to_string(max_payload);
  if (bytes.size() - HEADER_SIZE < length) return Incomplete{};
  Parsed parsed;
  parsed.frame.frame_type = bytes[3];
  parsed.frame.flags = bytes[4];
  parsed.frame.stream_id = read_u32(bytes.subspan(5, 4)) & STREAM_ID_MASK;
  const auto payload = bytes.subspan(HEADER_SIZE, static_cast<std::size_t>(length));
  parsed.frame.payload.assign(payload.begin(), payload.end());
  parsed.consumed = HEADER_SIZE + static_cast<std::size_t>(length);
  return parsed;
}

// RFC 9113 sections 6.1 and 6.2.
std::expected<Bytes, std::string> strip_padding(const Frame& frame) {
  // Copies the result, so it stays usable after the frame is gone, unlike the view from unpadded.
  auto rest = unpadded(frame);
  if (!rest) return std::unexpected(std::move(rest.error()));
  return Bytes(rest->begin(), rest->end());
}

// The returned span points into the frame's payload and is valid only while that stays alive and
// unchanged.
std::expected<std::span<const std::uint8_t>, std::string> unpadded(const Frame& frame) {
  std::span<const std::uint8_t> rest(frame.payload);
  std::size_t pad = 0;
  if (frame.flags & FLAG_PADDED) {
    if (rest.empty()) return std::unexpected("h2 padded frame empty");
    pad = rest[0];
    rest = rest.subspan(1);
  }
  if ((frame.flags & FLAG_PRIORITY) && frame.frame_type == HEADERS) {
    if (rest.size() < 5) return std::unexpected("h2 HEADERS priority block truncated");
    rest = rest.subspan(5);
  }
  // Padding is measured against what remains after the leading fields. A 10-byte HEADERS payload
  // with a pad length of 3 and a priority block leaves 10 - 1 - 5 = 4 bytes, of which 1 is
  // content.
  if (rest.size() < pad) return std::unexpected("h2 padding longer than payload");
  return rest.first(rest.size() - pad);
}

// Stream 0 gives credit to the whole connection rather than to one stream.
Frame window_update(std::uint32_t stream_id, std::uint32_t increment) {
  Frame f;
  f.frame_type = WINDOW_UPDATE;
  f.stream_id = stream_id;
  put_u32(f.payload, increment & STREAM_ID_MASK);
  return f;
}

// Entries keep their order and duplicates, so a caller applying them in turn ends with the last
// value. An empty payload gives an empty list.
std::expected<std::vector<Setting>, std::string> parse_settings(std::span<const std::uint8_t> payload) {
  if (payload.size() % 6 != 0) return std::unexpected("h2 SETTINGS payload not a multiple of 6");
  std::vector<Setting> out;
  out.reserve(payload.size() / 6);
  for (std::size_t i = 0; i < payload.size(); i += 6) {
    // Two bytes of identifier, then four of value: 0, 4, 0, 1, 0, 0 reads as setting 4 with value
    // 65536.
    out.push_back({static_cast<std::uint16_t>(payload[i] << 8 | payload[i + 1]), read_u32(payload.subspan(i + 2, 4))});
  }
  return out;
}

Frame settings(std::span<const Setting> list) {
  Frame f;
  f.frame_type = SETTINGS;
  for (const Setting& s : list) {
    f.payload.push_back(static_cast<std::uint8_t>(s.id >> 8));
    f.payload.push_back(static_cast<std::uint8_t>(s.id));
    put_u32(f.payload, s.value);
  }
  return f;
}

}  // namespace core_net::h2::frame
