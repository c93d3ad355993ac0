#pragma once
// HTTP/2 framing (RFC 9113 section 4): frames cut out of received bytes,
// padding and priority fields removed, and the few frames the client builds
// itself. Pure functions; no stream or connection state.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace core_net::h2::frame {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t DATA = 0;
inline constexpr std::uint8_t HEADERS = 1;
inline constexpr std::uint8_t PRIORITY = 2;
inline constexpr std::uint8_t RST_STREAM = 3;
inline constexpr std::uint8_t SETTINGS = 4;
inline constexpr std::uint8_t PUSH_PROMISE = 5;
inline constexpr std::uint8_t PING = 6;
inline constexpr std::uint8_t GOAWAY = 7;
inline constexpr std::uint8_t WINDOW_UPDATE = 8;
inline constexpr std::uint8_t CONTINUATION = 9;

inline constexpr std::uint8_t FLAG_END_STREAM = 0x1;
inline constexpr std::uint8_t FLAG_ACK = 0x1;
inline constexpr std::uint8_t FLAG_END_HEADERS = 0x4;
inline constexpr std::uint8_t FLAG_PADDED = 0x8;
inline constexpr std::uint8_t FLAG_PRIORITY = 0x20;

inline constexpr std::uint16_t SETTINGS_HEADER_TABLE_SIZE = 1;
inline constexpr std::uint16_t SETTINGS_ENABLE_PUSH = 2;
inline constexpr std::uint16_t SETTINGS_MAX_CONCURRENT_STREAMS = 3;
inline constexpr std::uint16_t SETTINGS_INITIAL_WINDOW_SIZE = 4;
inline constexpr std::uint16_t SETTINGS_MAX_FRAME_SIZE = 5;

inline constexpr std::size_t HEADER_SIZE = 9;
// The largest payload a 24-bit length can announce.
inline constexpr std::size_t MAX_PAYLOAD = 0xFFFFFF;

struct Frame {
  Bytes payload;  // as on the wire; received frames keep their padding
  std::uint32_t stream_id = 0;
  std::uint8_t frame_type = 0;
  std::uint8_t flags = 0;

  // Header and payload; the payload must not exceed MAX_PAYLOAD.
  Bytes encode() const;
};

struct Setting {
  std::uint16_t id = 0;
  std::uint32_t value = 0;
  bool operator==(const Setting&) const = default;
};

struct Parsed {
  Frame frame;
  std::size_t consumed = 0;  // 9 + payload length
};
struct Incomplete {};
using ParseResult = std::variant<Parsed, Incomplete, std::string>;

// One frame from the front of `bytes`; nothing is consumed here. An oversized
// length is an error as soon as the 9 header bytes are present.
ParseResult parse_frame(std::span<const std::uint8_t> bytes, std::uint64_t max_payload);

// The payload without pad length, padding and (HEADERS) priority fields.
std::expected<Bytes, std::string> strip_padding(const Frame& frame);
// The same as a view into the frame's payload, with no copy.
std::expected<std::span<const std::uint8_t>, std::string> unpadded(const Frame& frame);

Frame window_update(std::uint32_t stream_id, std::uint32_t increment);

std::expected<std::vector<Setting>, std::string> parse_settings(std::span<const std::uint8_t> payload);

Frame settings(std::span<const Setting> list);

}  // namespace core_net::h2::frame
