// GIF's variable-code-size LZW (GIF89a, appendix F) and the
// data-block helpers.
#include <algorithm>

#include "core_media/gif.h"

namespace core_media::gif {
namespace {

constexpr std::uint32_t MAX_CODES = 4096;
// Larger than any 12-bit code, so it cannot be mistaken for a table entry.
constexpr std::uint16_t NO_CODE = 0xFFFF;

// The string table as prefix chains: entry c is string(prefix[c]) + last[c].
struct Table {
  std::vector<std::uint16_t> prefix;
  // The first byte of each entry's string, kept so that it can be had without walking the prefix
  // chain.
  std::vector<std::uint8_t> first;
  std::vector<std::uint8_t> last;
  std::vector<std::uint16_t> length;

  explicit Table(std::uint32_t roots) {
    prefix.reserve(MAX_CODES);
    first.reserve(MAX_CODES);
    last.reserve(MAX_CODES);
    length.reserve(MAX_CODES);
    reset(roots);
  }
  // Shrinks the table back to the single-byte roots plus the clear and end codes. With 4 roots
  // those are 4 and 5, and the first added entry is 6.
  void reset(std::uint32_t roots) {
    prefix.assign(roots + 2, NO_CODE);
    length.assign(roots + 2, 1);
    first.resize(roots + 2);
    last.resize(roots + 2);
    for (std::uint32_t i = 0; i < roots; ++i) first[i] = last[i] = static_cast<std::uint8_t>(i);
    length[roots] = length[roots + 1] = 0;  // clear and end codes stand for no string
  }
  std::uint32_t size() const { return static_cast<std::uint32_t>(prefix.size()); }
  void add(std::uint16_t pre, std::uint8_t byte) {
    prefix.push_back(pre);
    first.push_back(first[pre]);
    last.push_back(byte);
    length.push_back(static_cast<std::uint16_t>(length[pre] + 1));
  }
  // Walks the prefix chain from the last byte to the first, so it fills the output backwards. The
  // stored length sizes the gap beforehand and ends the walk at the string's start.
  void append(std::uint16_t code, std::vector<std::uint8_t>& out) const {
    const std::size_t start = out.size();
    out.resize(start + length[code]);
    for (std::size_t i = out.size(); i > start; code = prefix[code]) out[--i] = last[code];
  }
};

}  // namespace

// Turns packed codes into colour indices. The result may be shorter than expected when the data
// ends early, or longer because strings are appended whole.
std::expected<std::vector<std::uint8_t>, std::string> lzw_decode(std::span<const std::uint8_t> data,
                                                                 std::uint8_t min_code_size, std::size_t expected) {
  // Sizes above 11 would need more than the 4096 entries a 12-bit code reaches.
  if (min_code_size > 11) return std::unexpected("invalid LZW minimum code size");
  const std::uint32_t clear = 1u << min_code_size;
  const std::uint32_t end = clear + 1;
  Table table(clear);
  unsigned code_size = min_code_size + 1;
  std::vector<std::uint8_t> out;
  out.reserve(std::min<std::size_t>(expected, MAX_IMAGE_PIXELS));
  std::uint32_t predecessor = NO_CODE;
  const std::uint64_t total_bits = std::uint64_t{data.size()} * 8;
  std::uint64_t bit = 0;
  while (bit + code_size <= total_bits) {  // data ending inside a code ends decoding
    std::uint32_t code = 0;
    // Codes are packed from the lowest bit up and may cross bytes. With 3-bit codes, byte 0x8C
    // yields 4, then 1, and its top two bits begin the next code.
    for (unsigned i = 0; i < code_size; ++i, ++bit) code |= ((data[bit >> 3] >> (bit & 7)) & 1u) << i;
    if (code == clear) {
      table.reset(clear);
      code_size = min_code_size + 1;
      predecessor = NO_CODE;
      continue;
    }
    if (code == end) break;
    if (predecessor != NO_CODE && predecessor >= table.size()) {
      // The predecessor was a code beyond the table: it has no string to extend.
      return std::unexpected("invalid LZW code");
    }
    if (code < table.size()) {
      table.append(static_cast<std::uint16_t>(code), out);
    } else {
      // A code not yet in the table stands for the predecessor's string plus that string's own
      // first byte. With 4 roots, codes 1 and 6 after a clear give 1, then 1 1, and entry 6
      // becomes 1 1.
      if (predecessor == NO_CODE) return std::unexpected("invalid LZW code");
      table.append(static_cast<std::uint16_t>(predecessor), out);
      out.push_back(table.first[predecessor]);
    }
    if (predecessor != NO_CODE) {
      // A full table stops growing but stays in use until a clear code.
      if (table.size() < MAX_CODES) {
        const std::uint8_t byte = code < table.size() ? table.first[code] : table.first[predecessor];
        table.add(static_cast<std::uint16_t>(predecessor), byte);
      }
      // Codes widen as soon as the next entry would not fit: with 3-bit codes, the table reaching
      // 8 entries switches to 4 bits. Twelve bits is the ceiling.
      if (table.size() == (1u << code_size) && code_size < 12) ++code_size;
    }
    if (out.size() >= expected) break;
    predecessor = code;
  }
  return out;
}

// Joins the payloads into one run, since an LZW code may straddle two sub-blocks. Data without a
// zero-length terminator is an error.
std::expected<SubBlocks, std::string> gather_sub_blocks(std::span<const std::uint8_t> bytes, std::size_t pos) {
  SubBlocks blocks;
  while (pos < bytes.size()) {
    const std::size_t size = bytes[pos++];
    if (size == 0) {
      blocks.next = pos;
      return blocks;
    }
    // pos is already past the size byte and at most the span's length, so the subtraction cannot
    // wrap.
    if (size > bytes.size() - pos) return std::unexpected("sub-block exceeds file");
    blocks.data.insert(blocks.data.end(), bytes.begin() + pos, bytes.begin() + pos + size);
    pos += size;
  }
  return std::unexpected("truncated image data");
}

std::vector<std::uint8_t> deinterlace(std::span<const std::uint8_t> rows, std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> out(std::size_t{width} * height, 0);
  static constexpr std::uint32_t START[4] = {0, 4, 2, 1};
  static constexpr std::uint32_t STEP[4] = {8, 8, 4, 2};
  std::size_t source = 0;
  for (int pass = 0; pass < 4; ++pass) {
    // Stored rows arrive in four passes. For height 10 they belong to rows 0, 8, then 4, then 2,
    // 6, then 1, 3, 5, 7, 9.
    for (std::uint32_t y = START[pass]; y < height; y += STEP[pass], ++source) {
      if ((source + 1) * width > rows.size()) return out;  // a partial row is not copied
      std::copy_n(rows.begin() + source * width, width, out.begin() + std::size_t{y} * width);
    }
  }
  return out;
}

}  // namespace core_media::gif
