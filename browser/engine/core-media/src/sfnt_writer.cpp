/*
 * Serialises tables into one sfnt byte vector in two passes over the same list: the first writes
 * directory entries with offsets computed ahead, the second appends the bytes those offsets point
 * to. Tags and checksums are copied as given.
 */
#include "sfnt_writer.h"
#include "big_endian.h"

namespace core_media::detail {
namespace {

std::uint64_t padded(std::uint64_t n) { return (n + 3) & ~std::uint64_t{3}; }

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> write_sfnt(const std::array<std::uint8_t, 4>& version,
                                                                 const std::vector<SfntTable>& tables) {
  const std::uint32_t n = static_cast<std::uint32_t>(tables.size());
  std::uint64_t total = 12 + 16 * std::uint64_t{n};
  for (const SfntTable& t : tables) total += padded(t.bytes.size());
  if (total > 0xFFFFFFFFu) return std::unexpected("sfnt output exceeds 4 GiB");
  // Ends at floor(log2(n)) for n of at least 1. With 10 tables it stops at 3, so the search range
  // is 128 and the last header field 160 - 128 = 32.
  unsigned entry_selector = 0;
  while ((2u << entry_selector) <= n) ++entry_selector;
  const std::uint32_t search_range = 16u << entry_selector;
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(total));
  out.insert(out.end(), version.begin(), version.end());
  append_be16(out, n);
  append_be16(out, search_range);
  append_be16(out, entry_selector);
  append_be16(out, n * 16 - search_range);
  std::uint64_t offset = 12 + 16 * std::uint64_t{n};
  for (const SfntTable& t : tables) {
    out.insert(out.end(), t.tag.begin(), t.tag.end());
    append_be32(out, t.checksum);
    append_be32(out, static_cast<std::uint32_t>(offset));
    append_be32(out, static_cast<std::uint32_t>(t.bytes.size()));
    offset += padded(t.bytes.size());
  }
  for (const SfntTable& t : tables) {
    out.insert(out.end(), t.bytes.begin(), t.bytes.end());
    // Padding the whole output agrees with the offsets above because the header and directory, 12
    // + 16n bytes, are already a multiple of 4.
    out.resize(static_cast<std::size_t>(padded(out.size())), 0);
  }
  return out;
}

}  // namespace core_media::detail
