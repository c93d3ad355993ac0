// Font container sniffing and WOFF 1.0 unwrapping (W3C WOFF File Format 1.0).
#include "core_media/woff.h"

#include <algorithm>

#include "core_media/inflate.h"
#include "core_media/woff2.h"
#include "sfnt_writer.h"
#include "big_endian.h"

namespace core_media::woff {
namespace {

// Compares exactly four bytes by count, not as a C string, so a magic that contains zero bytes
// still matches in full. Input shorter than four bytes matches nothing.
bool starts(std::span<const std::uint8_t> b, const char* magic) {
  return b.size() >= 4 && std::equal(magic, magic + 4, b.begin(), [](char m, std::uint8_t x) {
           return static_cast<std::uint8_t>(m) == x;
         });
}

}  // namespace

// Judges by the first four bytes alone, so a returned name says nothing about whether the rest of
// the font is well formed. Collections ("ttcf") count as plain sfnt.
std::optional<std::string_view> sniff_font(std::span<const std::uint8_t> bytes) {
  if (starts(bytes, "\x00\x01\x00\x00") || starts(bytes, "OTTO") || starts(bytes, "true") || starts(bytes, "ttcf")) {
    return "sfnt";
  }
  if (starts(bytes, "wOFF")) return "woff";
  if (starts(bytes, "wOF2")) return "woff2";
  return std::nullopt;
}

// Checks the directory as a whole first, then unpacks the tables in directory order and hands them
// to write_sfnt. The first bad table abandons the conversion.
std::expected<std::vector<std::uint8_t>, std::string> woff_to_sfnt(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 44 || !starts(bytes, "wOFF")) return std::unexpected("not a WOFF1 font");
  const std::uint32_t count = (std::uint32_t{bytes[12]} << 8) | bytes[13];
  if (count == 0 || count > 512) return std::unexpected("implausible WOFF table count");
  // The size check above keeps this subtraction from wrapping. An 84-byte file has room for (84 -
  // 44) / 20 = 2 entries.
  const std::size_t fitting = (bytes.size() - 44) / 20;
  if (count > fitting) return std::unexpected("truncated WOFF directory");
  // The declared lengths bound what is inflated: their sum stays within the cap
  // WOFF2 puts on its tables, checked before anything is inflated.
  std::uint64_t total = 0;
  // Each length is rounded up to a multiple of four, so 10 counts as 12. The 64-bit arithmetic
  // keeps both the rounding and the sum over 512 tables from wrapping.
  for (std::size_t i = 0; i < count; ++i) total += (std::uint64_t{detail::read_be32(&bytes[44 + 20 * i + 12])} + 3) & ~3ull;
  if (total > woff2::MAX_DIRECTORY_TOTAL) {
    return std::unexpected("WOFF tables total more than " + std::to_string(woff2::MAX_DIRECTORY_TOTAL) + " bytes");
  }
  std::vector<detail::SfntTable> tables;
  tables.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* e = &bytes[44 + 20 * i];
    const std::uint64_t offset = detail::read_be32(e + 4);
    const std::uint64_t comp_length = detail::read_be32(e + 8);
    const std::uint32_t orig_length = detail::read_be32(e + 12);
    // Both operands are 64-bit, so two large 32-bit values cannot wrap around and pass the check.
    if (offset + comp_length > bytes.size()) return std::unexpected("WOFF table out of range");
    const auto stored = bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(comp_length));
    detail::SfntTable table;
    std::copy_n(e, 4, table.tag.begin());
    // The checksum is carried over from the directory, whereas woff2_to_sfnt computes its own.
    table.checksum = detail::read_be32(e + 16);
    // Equal lengths mark a table that was stored without compression.
    if (comp_length == orig_length) {
      table.bytes.assign(stored.begin(), stored.end());
    } else {
      // One byte past origLength is enough to tell a longer table; nothing more
      // is ever inflated.
      auto inflated = inflate::zlib_decompress(stored, std::size_t{orig_length} + 1, inflate::Limit::Stop);
      if (!inflated) return std::unexpected(inflated.error());
      // Catches short and long tables alike: with a declared length of 100, a stream holding 150
      // bytes stops at 101 and fails here.
      if (inflated->size() != orig_length) return std::unexpected("WOFF table length mismatch after inflate");
      table.bytes = std::move(*inflated);
    }
    tables.push_back(std::move(table));
  }
  std::array<std::uint8_t, 4> flavor{};
  std::copy_n(bytes.begin() + 4, 4, flavor.begin());
  return detail::write_sfnt(flavor, tables);
}

}  // namespace core_media::woff
