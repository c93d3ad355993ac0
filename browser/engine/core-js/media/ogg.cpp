// Ogg pages (RFC 3533): the bodies of the first logical stream, joined, then
// the FLAC-in-Ogg mapping header stripped.
#include "core_js/media/ogg.h"

#include <cstring>

namespace core_js::ogg {

namespace {

// Size of the fixed part of a page header. Its last byte, at offset 26, counts the entries of the
// segment table that follows.
constexpr std::size_t PAGE_HEADER = 27;

bool capture_at(std::span<const std::uint8_t> data, std::size_t pos) {
  return pos + 4 <= data.size() && std::memcmp(data.data() + pos, "OggS", 4) == 0;
}

std::uint32_t serial_at(std::span<const std::uint8_t> data, std::size_t page) {
  const std::uint8_t* p = data.data() + page + 14;
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> extract_flac(std::span<const std::uint8_t> data) {
  if (data.size() < PAGE_HEADER || !capture_at(data, 0)) return std::nullopt;
  // Pages with another serial number are still walked to find the next page, but their bodies are
  // left out.
  const std::uint32_t followed = serial_at(data, 0);
  std::vector<std::uint8_t> joined;
  std::size_t pos = 0;
  while (true) {
    if (!capture_at(data, pos)) return std::nullopt;
    const std::size_t segments = data[pos + 26];
    const std::size_t table = pos + PAGE_HEADER;
    if (table + segments > data.size()) return std::nullopt;
    std::size_t body_length = 0;
    // The body length is the sum of the table's bytes: entries 255, 255 and 10 give 520.
    for (std::size_t i = 0; i < segments; ++i) body_length += data[table + i];
    const std::size_t body = table + segments;
    if (body + body_length > data.size()) return std::nullopt;
    if (serial_at(data, pos) == followed) joined.insert(joined.end(), data.begin() + body, data.begin() + body + body_length);
    pos = body + body_length;
    // A tail shorter than a header ends the walk; a longer one must start with a page, or the
    // whole input is refused. This also keeps the header reads in bounds.
    if (data.size() - pos < PAGE_HEADER) break;
  }
  static constexpr std::uint8_t MAPPING[5] = {0x7F, 'F', 'L', 'A', 'C'};
  // The inner "fLaC" marker sits at offset 9 and ends at 13, hence the minimum size.
  if (joined.size() < 13 || std::memcmp(joined.data(), MAPPING, 5) != 0 || std::memcmp(joined.data() + 9, "fLaC", 4) != 0)
    return std::nullopt;
  return std::vector<std::uint8_t>(joined.begin() + 9, joined.end());
}

}  // namespace core_js::ogg
