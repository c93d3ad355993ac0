#pragma once
// The generated asset table's raw form: offsets into one embedded blob in
// which each path's bytes lie directly before its Brotli data.
#include <cstdint>
#include <span>
#include <string_view>

namespace browser_lib::assets::generated {

struct RawEntry {
  std::uint64_t path_offset;
  std::uint64_t path_size;
  std::uint64_t data_offset;
  std::uint64_t data_size;
};

struct Raw {
  const char* blob;
  std::span<const RawEntry> entries;  // sorted by path, byte-wise
  std::span<const std::string_view> script_hashes;
};

Raw table();

}  // namespace browser_lib::assets::generated
