/*
 * Finds line and header ends, splits text and parses numbers for the readers of HTTP messages. The
 * splitters return views into their argument, so the caller must keep that text alive; text_of
 * makes an owned copy with valid UTF-8 for them to work on. Both number parsers share parse_radix,
 * and content_length_of uses the decimal one to merge repeated length fields.
 */
#include "net_text.h"

#include "core_base/text.h"
#include "core_base/utf8.h"

namespace core_net {

std::optional<std::size_t> find_crlf(std::span<const std::uint8_t> data, std::size_t from) {
  // Written as i + 1 < size so that empty data does not wrap. A CR as the last byte does not
  // match; a caller that reads more and searches again from the same place finds the pair.
  for (std::size_t i = from; i + 1 < data.size(); ++i) {
    if (data[i] == '\r' && data[i + 1] == '\n') return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> find_header_end(std::span<const std::uint8_t> data) {
  if (data.size() < 4) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  const std::size_t pos = text.find("\r\n\r\n");
  if (pos == std::string_view::npos) return std::nullopt;
  return pos;
}

std::string text_of(std::span<const std::uint8_t> data) {
  return core_base::sanitize_utf8(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

std::vector<std::string_view> split_crlf(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find("\r\n", start);
    // Text that ends in CR LF yields a last, empty piece.
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    // decode_utf8_at moves pos past the character, so its first byte is remembered here to end the
    // token in front of it.
    const std::size_t at = pos;
    const char32_t cp = core_base::decode_utf8_at(text, pos);
    if (core_base::is_white_space(cp)) {
      if (start != std::string_view::npos) tokens.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) tokens.push_back(text.substr(start));
  return tokens;
}

namespace {

std::optional<std::uint64_t> parse_radix(std::string_view text, unsigned radix) {
  // Drops one sign at most: "+5" gives 5, while "+", "++5" and "-5" give nothing.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = unsigned(c - '0');
    } else if (radix == 16 && core_base::ascii_lower(c) >= 'a' && core_base::ascii_lower(c) <= 'f') {
      digit = unsigned(core_base::ascii_lower(c) - 'a' + 10);
    } else {
      return std::nullopt;
    }
    // Tests for overflow before multiplying. In decimal, 1844674407370955161 may still take the
    // digit 5, which gives the largest 64-bit value; for the digit 6 the limit is one lower and
    // the number is refused.
    if (value > (UINT64_MAX - digit) / radix) return std::nullopt;
    value = value * radix + digit;
  }
  return value;
}

}  // namespace

std::optional<std::uint64_t> parse_dec_u64(std::string_view text) { return parse_radix(text, 10); }
std::optional<std::uint64_t> parse_hex_u64(std::string_view text) { return parse_radix(text, 16); }

std::string size_text(std::uint64_t bytes) {
  // Uses a unit only for exact multiples, so no digits are lost: 1572864 becomes "1536 KiB" and
  // 1500 stays "1500 bytes".
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::string duration_text(std::chrono::milliseconds duration) {
  // Minutes start at two: 60000 gives "60 s", 90000 gives "90 s" and 120000 gives "2 min".
  if (duration.count() >= 120000 && duration.count() % 60000 == 0) return std::to_string(duration.count() / 60000) + " min";
  if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " s";
  return std::to_string(duration.count()) + " ms";
}

std::string over_cap_text(std::uint64_t cap) { return "response body over the " + size_text(cap) + " cap"; }

std::expected<std::optional<std::uint64_t>, std::string> content_length_of(std::span<const std::string_view> values) {
  std::optional<std::uint64_t> length;
  bool unusable = false;
  for (std::string_view value : values) {
    while (true) {
      const std::size_t comma = value.find(',');
      const std::string_view member = core_base::trim_white_space(value.substr(0, comma));
      const auto parsed = parse_dec_u64(member);
      if (!parsed) {
        // Only noted, so that later members are still compared: "5, x" gives nothing, but "5, x,
        // 6" is a conflict. An empty member, as after the comma in "5,", is unusable too.
        unusable = true;
      } else if (length && *length != *parsed) {
        return std::unexpected("conflicting Content-Length values " + std::to_string(*length) + " and " + std::to_string(*parsed));
      } else {
        length = parsed;
      }
      if (comma == std::string_view::npos) break;
      value.remove_prefix(comma + 1);
    }
  }
  if (unusable) return std::nullopt;
  return length;
}

}  // namespace core_net
