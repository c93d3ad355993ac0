#pragma once
// Web-font containers: sniffing, and WOFF 1.0 back to a plain sfnt font.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core_media::woff {

// "sfnt", "woff" or "woff2" from the first four bytes; nothing otherwise.
std::optional<std::string_view> sniff_font(std::span<const std::uint8_t> bytes);
// Tables in directory order with their WOFF checksums, each padded to 4 bytes.
std::expected<std::vector<std::uint8_t>, std::string> woff_to_sfnt(std::span<const std::uint8_t> bytes);

}  // namespace core_media::woff
