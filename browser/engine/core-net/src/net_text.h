#pragma once
// Byte and text helpers shared by the HTTP/1.1 parser, the pool's framing
// reader and the DNS-over-HTTPS reply reader.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core_net {

// Position of the first CR LF at or after `from`.
std::optional<std::size_t> find_crlf(std::span<const std::uint8_t> data, std::size_t from);
// Position of the first CR LF CR LF; nothing for fewer than 4 bytes.
std::optional<std::size_t> find_header_end(std::span<const std::uint8_t> data);
// The bytes as text, invalid UTF-8 replaced by U+FFFD.
std::string text_of(std::span<const std::uint8_t> data);
// `text` split at every CR LF (at least one piece).
std::vector<std::string_view> split_crlf(std::string_view text);
// The non-empty runs between Unicode white space.
std::vector<std::string_view> split_white_space(std::string_view text);
// An unsigned decimal number with an optional leading "+"; nothing on any
// other character, an empty text or overflow.
std::optional<std::uint64_t> parse_dec_u64(std::string_view text);
// The same in hexadecimal (either letter case).
std::optional<std::uint64_t> parse_hex_u64(std::string_view text);
// "512 MiB", "64 KiB" or "1000 bytes": a size as error texts name it.
std::string size_text(std::uint64_t bytes);
// "5 min", "20 s" or "250 ms": a time-out as error texts name it.
std::string duration_text(std::chrono::milliseconds duration);
// "response body over the 512 MiB cap".
std::string over_cap_text(std::uint64_t cap);

// The length a message's Content-Length fields give (RFC 9110 8.6), `values`
// being every such field value in arrival order: repeated fields and comma
// lists that all name one number give it; nothing when there is none or a
// member is not a decimal number. Two different numbers make the framing
// unknowable (RFC 9112 6.3, RFC 9113 8.1.1): the error
// "conflicting Content-Length values {a} and {b}".
std::expected<std::optional<std::uint64_t>, std::string> content_length_of(std::span<const std::string_view> values);

}  // namespace core_net
