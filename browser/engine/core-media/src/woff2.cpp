// WOFF 2.0 unwrapping (W3C WOFF File Format 2.0): table directory, the Brotli
// block, and the output sfnt with tables sorted by tag and checksums recomputed.
#include "core_media/woff2.h"

#include <algorithm>
#include <array>

#include "core_media/brotli.h"
#include "sfnt_writer.h"
#include "big_endian.h"

namespace core_media::woff2 {
namespace {

using Tag = std::array<std::uint8_t, 4>;

// WOFF 2.0 section 4.1: the known table tags, indices 0 to 62.
constexpr std::array<const char*, 63> KNOWN_TAGS = {
    "cmap", "head", "hhea", "hmtx", "maxp", "name", "OS/2", "post", "cvt ", "fpgm", "glyf", "loca", "prep",
    "CFF ", "VORG", "EBDT", "EBLC", "gasp", "hdmx", "kern", "LTSH", "PCLT", "VDMX", "vhea", "vmtx", "BASE",
    "GDEF", "GPOS", "GSUB", "EBSC", "JSTF", "MATH", "CBDT", "CBLC", "COLR", "CPAL", "SVG ", "sbix", "acnt",
    "avar", "bdat", "bloc", "bsln", "cvar", "fdsc", "feat", "fmtx", "fvar", "gvar", "hsty", "just", "lcar",
    "mort", "morx", "opbd", "prop", "trak", "Zapf", "Silf", "Glat", "Gloc", "Feat", "Sill"};

// One row of the table directory. transform_length is the number of bytes the table occupies in
// the decompressed block, and it equals orig_length unless the table is transformed.
struct Entry {
  Tag tag{};
  std::uint32_t orig_length = 0;
  std::uint32_t transform_length = 0;
  bool transformed = false;
};

// Reading the tag big-endian makes numeric order the same as byte order, which is what the final
// sort relies on.
std::uint32_t tag_value(const Tag& t) { return detail::read_be32(t.data()); }
bool tag_is(const Tag& t, const char* name) { return std::equal(t.begin(), t.end(), name); }

// Parses one variable-length directory row and leaves pos just after it, where the next row or the
// compressed block begins. On failure pos may already have moved.
std::expected<Entry, std::string> read_entry(std::span<const std::uint8_t> bytes, std::size_t& pos) {
  if (pos >= bytes.size()) return std::unexpected("dir out of range");
  const std::uint8_t flags = bytes[pos++];
  Entry e;
  // The low six bits index KNOWN_TAGS, and 63 says that a literal tag follows. The table holds
  // indices 0 to 62, so the lookup below stays in range.
  if ((flags & 0x3F) == 63) {
    if (bytes.size() - pos < 4) return std::unexpected("dir tag");
    std::copy_n(bytes.begin() + pos, 4, e.tag.begin());
    pos += 4;
  } else {
    std::copy_n(KNOWN_TAGS[flags & 0x3F], 4, e.tag.begin());
  }
  auto orig = read_base128(bytes, pos);
  if (!orig) return std::unexpected(orig.error());
  e.orig_length = *orig;
  // The top two bits hold the transform version. For example, 0x0A is glyf (index 10) with version
  // 0, so it is transformed and a second length follows; 0xCA is glyf with version 3, so it has
  // only one length.
  const unsigned version = flags >> 6;
  // For glyf and loca version 0 is the transform and 3 the null transform.
  e.transformed = (tag_is(e.tag, "glyf") || tag_is(e.tag, "loca")) ? version == 0 : version != 0;
  e.transform_length = e.orig_length;
  if (e.transformed) {
    auto length = read_base128(bytes, pos);
    if (!length) return std::unexpected(length.error());
    e.transform_length = *length;
  }
  return e;
}

// Sums the table as big-endian 32-bit words modulo 2^32, treating missing bytes of the last word
// as zero. The five bytes 00 00 00 01 80 give 1 + 0x80000000 = 0x80000001.
std::uint32_t table_checksum(const std::vector<std::uint8_t>& t) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < t.size(); i += 4) {
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < t.size() ? t[i + k] : 0);
    sum += word;
  }
  return sum;
}

// Turns the decompressed data back into tables, in directory order.
std::expected<std::vector<detail::SfntTable>, std::string> rebuild_tables(const std::vector<Entry>& entries,
                                                                          const std::vector<std::uint8_t>& data) {
  std::vector<detail::SfntTable> tables;
  tables.reserve(entries.size());
  // Filled when the transformed glyf is rebuilt and kept until the loca entry comes up, so glyf
  // has to precede a transformed loca in the directory.
  std::optional<std::vector<std::uint8_t>> loca;
  std::size_t offset = 0;
  for (const Entry& e : entries) {
    // offset never exceeds data.size(), because each slice is checked before it is added, so the
    // subtraction cannot wrap.
    if (e.transform_length > data.size() - offset) return std::unexpected("table slice");
    const std::span<const std::uint8_t> slice(data.data() + offset, e.transform_length);
    offset += e.transform_length;
    detail::SfntTable table{.tag = e.tag, .checksum = 0, .bytes = {}};
    if (e.transformed && tag_is(e.tag, "glyf")) {
      // orig_length serves here as an upper bound on the rebuilt glyf, not as a size it must
      // match.
      auto rebuilt = reconstruct_glyf(slice, e.orig_length);
      if (!rebuilt) return std::unexpected(rebuilt.error());
      table.bytes = std::move(rebuilt->glyf);
      loca = std::move(rebuilt->loca);
    } else if (e.transformed && tag_is(e.tag, "loca")) {
      if (!loca) return std::unexpected("transformed loca before glyf");
      // The bytes come from the glyf rebuild, not from this entry's own slice.
      table.bytes = *loca;
    } else if (e.transformed && tag_is(e.tag, "hmtx")) {
      return std::unexpected("transformed hmtx not supported yet");
    } else {
      if (e.transform_length != e.orig_length) return std::unexpected("untransformed table length mismatch");
      table.bytes.assign(slice.begin(), slice.end());
    }
    tables.push_back(std::move(table));
  }
  return tables;
}

}  // namespace

// Reads a big-endian value. Like the other Stream readers, it checks the remaining length before
// moving, so a failed read leaves the position unchanged.
std::expected<std::uint16_t, std::string> Stream::u16() {
  if (remaining() < 2) return std::unexpected("stream exhausted");
  const std::uint16_t v = static_cast<std::uint16_t>((bytes_[pos_] << 8) | bytes_[pos_ + 1]);
  pos_ += 2;
  return v;
}

std::expected<std::uint8_t, std::string> Stream::byte() {
  if (remaining() < 1) return std::unexpected("stream exhausted");
  return bytes_[pos_++];
}

// Reads a number of one to three bytes. Codes 0 to 252 stand for themselves, 253 introduces a
// big-endian word, and 254 and 255 add an offset to the next byte. So 253 3 232 gives 1000, 255 10
// gives 263 and 254 10 gives 516.
std::expected<std::uint16_t, std::string> Stream::n255() {
  if (remaining() < 1) return std::unexpected("255u16 out of range");
  const std::uint8_t code = bytes_[pos_];
  if (code == 253) {
    if (remaining() < 3) return std::unexpected("255u16 word out of range");
    const std::uint16_t v = static_cast<std::uint16_t>((bytes_[pos_ + 1] << 8) | bytes_[pos_ + 2]);
    pos_ += 3;
    return v;
  }
  if (code == 254 || code == 255) {
    if (remaining() < 2) return std::unexpected("255u16 byte out of range");
    const std::uint16_t v = static_cast<std::uint16_t>(bytes_[pos_ + 1] + (code == 254 ? 506 : 253));
    pos_ += 2;
    return v;
  }
  ++pos_;
  return code;
}

// Returns a view, not a copy, so the result is usable only while the underlying bytes exist.
std::expected<std::span<const std::uint8_t>, std::string> Stream::take(std::size_t n) {
  if (remaining() < n) return std::unexpected("stream exhausted");
  auto s = bytes_.subspan(pos_, n);
  pos_ += n;
  return s;
}

// Collects seven bits per byte, most significant first, until a byte has its high bit clear: 0x81
// 0x00 gives 128. A first byte of 0x80 would only add leading zeros and is rejected. pos advances
// even when the read fails.
std::expected<std::uint32_t, std::string> read_base128(std::span<const std::uint8_t> bytes, std::size_t& pos) {
  std::uint32_t value = 0;
  std::uint8_t first = 0;
  for (int i = 0; i < 5; ++i) {
    if (pos >= bytes.size()) return std::unexpected("base128 out of range");
    const std::uint8_t b = bytes[pos++];
    if (i == 0) {
      if (b == 0x80) return std::unexpected("base128 leading zero");
      first = b;
    }
    // Five bytes carry 35 bits, and the first group ends up at bit 28, where only four bits fit. A
    // first group of 15 can still reach 0xFFFFFFFF; 16 would lose its top bit.
    if (i == 4 && (first & 0x7F) > 15) return std::unexpected("base128 overflow");
    value = (value << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) return value;
  }
  return std::unexpected("base128 too long");
}

// Reads the directory, decompresses the single block shared by all the tables, cuts it back into
// tables and writes them out sorted. Rows vary in length, so the start of the block is known only
// once the whole directory has been parsed.
std::expected<std::vector<std::uint8_t>, std::string> woff2_to_sfnt(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 48 || !std::equal(bytes.begin(), bytes.begin() + 4, "wOF2")) {
    return std::unexpected("not a WOFF2 font");
  }
  const std::uint32_t count = (std::uint32_t{bytes[12]} << 8) | bytes[13];
  if (count == 0 || count > 512) return std::unexpected("implausible WOFF2 table count");
  const std::uint64_t compressed_size = detail::read_be32(&bytes[20]);
  std::vector<Entry> entries;
  entries.reserve(count);
  std::size_t pos = 48;
  std::uint64_t total = 0;
  std::uint64_t declared = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto e = read_entry(bytes, pos);
    if (!e) return std::unexpected(e.error());
    // total is the size the decompressed block must have, while declared sums the table sizes
    // after any transform is undone. Both are 64-bit, so 512 entries cannot overflow them.
    total += e->transform_length;
    declared += e->orig_length;
    entries.push_back(*e);
  }
  if (compressed_size > bytes.size() - pos) return std::unexpected("compressed blob out of range");
  // Either sum can be the larger one, since a transform changes a table's size, so the cap applies
  // to both before anything is decompressed.
  if (std::max(total, declared) > MAX_DIRECTORY_TOTAL) {
    return std::unexpected("WOFF2 directory total " + std::to_string(std::max(total, declared)) + " exceeds " +
                           std::to_string(MAX_DIRECTORY_TOTAL));
  }
  // The decoder's own messages already begin with "brotli: ".
  auto data = brotli::brotli_decompress(bytes.subspan(pos, static_cast<std::size_t>(compressed_size)),
                                        static_cast<std::size_t>(total));
  if (!data) return std::unexpected(data.error());
  // The limit passed above stops longer output; this also rejects shorter output, so the
  // directory's slices cover the data exactly.
  if (data->size() != total) {
    return std::unexpected("decompressed " + std::to_string(data->size()) + " != directory total " + std::to_string(total));
  }
  auto tables = rebuild_tables(entries, *data);
  if (!tables) return std::unexpected(tables.error());
  // Sorting has to wait until the tables are rebuilt, because both the slice offsets and the
  // glyf-before-loca rule follow directory order. The stable sort keeps entries with equal tags in
  // that order.
  std::stable_sort(tables->begin(), tables->end(), [](const detail::SfntTable& a, const detail::SfntTable& b) {
    return tag_value(a.tag) < tag_value(b.tag);
  });
  // WOFF2 directory rows carry no checksum, and rebuilt tables have new bytes, so the sums are
  // taken from the final contents.
  for (auto& t : *tables) t.checksum = table_checksum(t.bytes);
  Tag flavor{};
  std::copy_n(bytes.begin() + 4, 4, flavor.begin());
  return detail::write_sfnt(flavor, *tables);
}

}  // namespace core_media::woff2
