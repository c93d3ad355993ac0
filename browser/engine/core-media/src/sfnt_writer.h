#pragma once
// Writing a plain sfnt file from a list of tables (OpenType,
// "Organization of an OpenType font"): header, table directory, padded tables.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace core_media::detail {

struct SfntTable {
  std::array<std::uint8_t, 4> tag{};
  std::uint32_t checksum = 0;
  std::vector<std::uint8_t> bytes;
};

// Tables in the given order; fails when the file would pass 4 GiB, where its
// 32-bit offsets end.
std::expected<std::vector<std::uint8_t>, std::string> write_sfnt(const std::array<std::uint8_t, 4>& version,
                                                                 const std::vector<SfntTable>& tables);

}  // namespace core_media::detail
