// Brotli's lower layer (RFC 7932 sections 3.1 to 3.5, 6 and 7.3): the bit
// reader, prefix codes in their simple and complex encodings, context maps and
// block switching.
#include <algorithm>
#include <array>
#include <numeric>

#include "core_media/brotli.h"

namespace core_media::brotli {
namespace {

// Decodes the tables that steer a meta-block: prefix codes, context maps and block-switch state.
// read_prefix_code chooses between the simple and the complex description, and except for a
// one-symbol simple code both end as a list of lengths that Code::from_lengths turns into a
// canonical code. Context maps and Blocks are themselves coded with such codes, so they call
// read_prefix_code first and then decode with the result. Everything draws on the caller's one
// Bits cursor, so the order of the reads is the order of the stream and cannot be rearranged. The
// first failure is returned at once, and the cursor stays wherever the reads had got to.
constexpr const char* END_OF_INPUT = "brotli: unexpected end of input";

std::unexpected<std::string> fail(const char* message) { return std::unexpected(std::string(message)); }

// RFC 7932 section 3.5: order of the code-length code lengths.
constexpr std::array<std::uint8_t, 18> CODE_LENGTH_ORDER = {1, 2, 3, 4, 0, 5, 17, 6, 16,
                                                            7, 8, 9, 10, 11, 12, 13, 14, 15};

// RFC 7932 section 6: block-count codes.
constexpr std::array<std::uint16_t, 26> BLOCK_COUNT_BASE = {1,   5,   9,   13,  17,  25,   33,   41,   49,
                                                            65,  81,  97,  113, 145, 177,  209,  241,  305,
                                                            369, 497, 753, 1265, 2289, 4337, 8433, 16625};
// Bases and extra bits fit together without gaps: code 4 starts at 17 and has 3 extra bits, so it
// covers 17 to 24, and code 5 starts at 25.
constexpr std::array<std::uint8_t, 26> BLOCK_COUNT_EXTRA = {2, 2, 2, 2, 3, 3, 3, 3, 4,  4,  4,  4,  5,
                                                            5, 5, 5, 6, 6, 7, 8, 9, 10, 11, 12, 13, 24};

// Rounds the base-2 logarithm up: 256 gives 8, 704 gives 10. The field can therefore hold values
// past the alphabet, which the caller must check.
unsigned alphabet_bits(std::uint32_t alphabet_size) {
  unsigned bits = 0;
  while ((std::uint32_t{1} << bits) < alphabet_size) ++bits;
  return bits;
}

// The fixed code of RFC 7932 section 3.5 for code-length code lengths 0 to 5:
// 00 -> 0, 01 -> 4, 10 -> 3, 110 -> 2, 1110 -> 1, 1111 -> 5 (bits in reading order).
std::expected<std::uint32_t, std::string> read_code_length_length(Bits& in) {
  std::uint32_t b0 = 0;
  std::uint32_t b1 = 0;
  if (!in.read(1, b0) || !in.read(1, b1)) return fail(END_OF_INPUT);
  // By reading order, 0 then 1 returns 3, while 1 then 0 returns 4.
  if (b0 == 0) return b1 == 0 ? 0u : 3u;
  if (b1 == 0) return 4u;
  std::uint32_t b2 = 0;
  if (!in.read(1, b2)) return fail(END_OF_INPUT);
  if (b2 == 0) return 2u;
  std::uint32_t b3 = 0;
  if (!in.read(1, b3)) return fail(END_OF_INPUT);
  return b3 == 0 ? 1u : 5u;
}

std::expected<Code, std::string> read_simple_code(Bits& in, std::uint32_t alphabet_size) {
  auto nsym_minus_one = in.read(2);
  if (!nsym_minus_one) return std::unexpected(nsym_minus_one.error());
  const std::uint32_t nsym = *nsym_minus_one + 1;
  std::array<std::uint32_t, 4> symbols{};
  const unsigned bits = alphabet_bits(alphabet_size);
  for (std::uint32_t i = 0; i < nsym; ++i) {
    auto s = in.read(bits);
    if (!s) return std::unexpected(s.error());
    // A repeated symbol would overwrite its own entry in the length list below and leave the code
    // with too few symbols.
    if (*s >= alphabet_size || std::find(symbols.begin(), symbols.begin() + i, *s) != symbols.begin() + i) {
      return fail("brotli: bad simple code symbol");
    }
    symbols[i] = *s;
  }
  std::array<std::uint8_t, 4> lengths{};
  switch (nsym) {
    case 1: {
      // A lone symbol takes no bits to decode, so it needs neither lengths nor the canonical
      // tables.
      Code code;
      code.one_symbol = true;
      code.symbol = symbols[0];
      code.symbols = {symbols[0]};
      return code;
    }
    case 2: lengths = {1, 1, 0, 0}; break;
    case 3: lengths = {1, 2, 2, 0}; break;
    default: {
      auto tree_select = in.read_bit();
      if (!tree_select) return std::unexpected(tree_select.error());
      lengths = *tree_select == 0 ? std::array<std::uint8_t, 4>{2, 2, 2, 2} : std::array<std::uint8_t, 4>{1, 2, 3, 3};
    }
  }
  // Lengths follow the order in which the symbols were read, but symbols of equal length are later
  // ranked by value. Reading 9, 7, 4 gives 9 the code 0, 4 the code 10 and 7 the code 11.
  std::vector<std::uint8_t> all(alphabet_size, 0);
  for (std::uint32_t i = 0; i < nsym; ++i) all[symbols[i]] = lengths[i];
  return Code::from_lengths(all);
}

// Reads the small code that in turn encodes the symbol lengths. The first hskip entries of
// CODE_LENGTH_ORDER are absent from the stream and keep length 0.
std::expected<Code, std::string> read_code_length_code(Bits& in, std::uint32_t hskip) {
  std::array<std::uint8_t, 18> lengths{};
  int space = 32;
  int non_zero = 0;
  for (std::uint32_t i = hskip; i < 18; ++i) {
    auto len = read_code_length_length(in);
    if (!len) return std::unexpected(len.error());
    lengths[CODE_LENGTH_ORDER[i]] = static_cast<std::uint8_t>(*len);
    if (*len != 0) {
      space -= 32 >> *len;
      ++non_zero;
      // Space counts 32nds of the code space, so four lengths of 2 take 8 each and fill it.
      // Nothing follows in the stream once it is full; reading on would eat bits of the symbol
      // lengths.
      if (space <= 0) break;
    }
  }
  // A single non-zero length is accepted although space remains, because from_lengths turns it
  // into a code that takes no bits.
  if (non_zero == 0 || (non_zero > 1 && space != 0)) return fail("brotli: bad code-length code");
  return Code::from_lengths(lengths);
}

std::expected<Code, std::string> read_complex_code(Bits& in, std::uint32_t alphabet_size, std::uint32_t hskip) {
  auto cl_code = read_code_length_code(in, hskip);
  if (!cl_code) return std::unexpected(cl_code.error());
  std::vector<std::uint8_t> lengths(alphabet_size, 0);
  std::uint32_t i = 0;
  std::int64_t space = 32768;
  std::uint32_t previous = 8;   // last non-zero length
  std::uint32_t repeat = 0;     // total of the current run of repeat codes
  std::uint32_t repeat_length = 0;
  // A length n uses 32768 >> n of the space. The list ends as soon as the space is used up, and
  // the symbols not reached keep length 0.
  while (i < alphabet_size && space > 0) {
    auto s = cl_code->decode(in);
    if (!s) return std::unexpected(s.error());
    if (*s < 16) {
      lengths[i++] = static_cast<std::uint8_t>(*s);
      repeat = 0;
      if (*s != 0) {
        previous = *s;
        space -= 32768 >> *s;
      }
      continue;
    }
    const unsigned extra_bits = *s == 16 ? 2 : 3;
    const std::uint32_t length = *s == 16 ? previous : 0;
    // Only consecutive repeat codes of the same length build on each other; a switch between
    // repeating zeros and repeating the previous length starts a new run.
    if (repeat_length != length) {
      repeat = 0;
      repeat_length = length;
    }
    const std::uint32_t old_repeat = repeat;
    // A further repeat code enlarges the run's total instead of adding a separate run, so only the
    // difference is written. Two codes 16 with extra bits 1 and 2 give 4, then (4 - 2) * 4 + 2 + 3
    // = 13, so the second writes 9 lengths.
    if (repeat > 0) repeat = (repeat - 2) << extra_bits;
    auto extra = in.read(extra_bits);
    if (!extra) return std::unexpected(extra.error());
    repeat += *extra + 3;
    const std::uint32_t delta = repeat - old_repeat;
    if (delta > alphabet_size - i) return fail("brotli: repeat past alphabet");
    std::fill_n(lengths.begin() + i, delta, static_cast<std::uint8_t>(length));
    i += delta;
    if (length != 0) space -= std::int64_t{delta} * (32768 >> length);
  }
  // One repeat run can take more than the space left, so the loop may end below zero.
  if (space < 0) return fail("brotli: over-subscribed code");
  return Code::from_lengths(lengths);
}

}  // namespace

std::expected<std::uint32_t, std::string> Bits::end_of_input() { return fail(END_OF_INPUT); }

// Builds a canonical code from one length per symbol, where 0 means unused. Lengths must not
// exceed 15. Shorter codes come first and equal lengths go by symbol value: lengths 2, 1, 3, 3 for
// symbols 0 to 3 give the codes 10, 0, 110 and 111.
std::expected<Code, std::string> Code::from_lengths(std::span<const std::uint8_t> lengths) {
  Code code;
  std::size_t used = 0;
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] != 0) {
      ++code.count[lengths[s]];
      ++used;
      // Ends as the last used symbol, which matters only when it is also the sole one.
      code.symbol = static_cast<std::uint32_t>(s);
    }
  }
  if (used == 0) return fail("brotli: empty prefix code");
  if (used == 1) {
    code.one_symbol = true;
    code.symbols = {code.symbol};
    return code;
  }
  std::int64_t space = 32768;
  for (unsigned n = 1; n <= 15; ++n) space -= std::int64_t{code.count[n]} << (15 - n);
  if (space > 0) return fail("brotli: incomplete prefix code");
  if (space < 0) return fail("brotli: over-subscribed code");
  std::uint32_t first = 0;
  std::uint32_t index = 0;
  unsigned longest = 0;
  for (unsigned n = 1; n <= 15; ++n) {
    code.first_code[n] = first;
    code.first_index[n] = index;
    index += code.count[n];
    first = (first + code.count[n]) << 1;
    if (code.count[n] != 0) longest = n;
  }
  code.symbols.assign(used, 0);
  // A working copy, since each placed symbol advances its length's slot while first_index must
  // keep the starting values for decoding.
  std::array<std::uint32_t, 16> next = code.first_index;
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] != 0) code.symbols[next[lengths[s]]++] = static_cast<std::uint32_t>(s);
  }
  code.fast_.build(std::span<const std::uint16_t>(code.count).first(longest + 1),
                   std::span<const std::uint32_t>(code.symbols));
  return code;
}

// Decodes one bit at a time, with the code's top bit arriving first. It needs first_code and
// first_index, which one-symbol codes do not have filled in.
std::expected<std::uint32_t, std::string> Code::decode_bit_serial(Bits& in) const {
  std::uint32_t value = 0;
  for (unsigned n = 1; n <= 15; ++n) {
    std::uint32_t bit = 0;
    if (!in.LsbBits::read(1, bit)) return fail(END_OF_INPUT);
    value = (value << 1) | bit;
    // With the code 10, 0, 110, 111 for symbols 0 to 3, the bits 111 match at n = 3: 7 - 6 = 1 is
    // below the count 2, so the result is symbols[2 + 1], which is 3.
    if (count[n] != 0 && value - first_code[n] < count[n]) return symbols[first_index[n] + value - first_code[n]];
  }
  return fail("brotli: incomplete prefix code");  // not reached: built codes are complete
}

// Yields 1 to 256. With n = 3 and extra bits 5 the result is 8 + 5 + 1 = 14; n = 7 with 127
// reaches 256.
std::expected<std::uint32_t, std::string> read_varlen_u8(Bits& in) {
  auto flag = in.read_bit();
  if (!flag) return std::unexpected(flag.error());
  if (*flag == 0) return 1u;
  auto n = in.read(3);
  if (!n) return std::unexpected(n.error());
  if (*n == 0) return 2u;
  auto extra = in.read(*n);
  if (!extra) return std::unexpected(extra.error());
  return (1u << *n) + *extra + 1;
}

// The value 1 marks a simple code; 0, 2 and 3 are the number of code-length entries to skip.
std::expected<Code, std::string> read_prefix_code(Bits& in, std::uint32_t alphabet_size) {
  auto hskip = in.read(2);
  if (!hskip) return std::unexpected(hskip.error());
  if (*hskip == 1) return read_simple_code(in, alphabet_size);
  return read_complex_code(in, alphabet_size, *hskip);
}

std::expected<std::vector<std::uint8_t>, std::string> read_context_map(Bits& in, std::size_t size,
                                                                       std::uint32_t trees) {
  std::vector<std::uint8_t> map(size, 0);
  // With one tree the map is all zeros and the stream holds nothing more for it, not even the
  // run-length flag.
  if (trees == 1) return map;
  auto has_rle = in.read_bit();
  if (!has_rle) return std::unexpected(has_rle.error());
  std::uint32_t rle_max = 0;
  if (*has_rle) {
    auto v = in.read(4);
    if (!v) return std::unexpected(v.error());
    rle_max = *v + 1;
  }
  // Symbol 0 is a zero entry, 1 to rle_max are runs of zeros, and higher symbols are entries
  // shifted up by rle_max.
  auto code = read_prefix_code(in, trees + rle_max);
  if (!code) return std::unexpected(code.error());
  std::size_t i = 0;
  while (i < size) {
    auto s = code->decode(in);
    if (!s) return std::unexpected(s.error());
    if (*s == 0) {
      map[i++] = 0;
    } else if (*s <= rle_max) {
      auto extra = in.read(*s);
      if (!extra) return std::unexpected(extra.error());
      // Symbol 3 with extra bits 5 stands for 8 + 5 = 13 zeros.
      const std::size_t run = (std::size_t{1} << *s) + *extra;
      if (run > size - i) return fail("brotli: context-map run overflow");
      i += run;  // the map is zero-filled already
    } else {
      map[i++] = static_cast<std::uint8_t>(*s - rle_max);
    }
  }
  auto imtf = in.read_bit();
  if (!imtf) return std::unexpected(imtf.error());
  if (*imtf) {
    std::array<std::uint8_t, 256> mtf{};
    std::iota(mtf.begin(), mtf.end(), std::uint8_t{0});
    for (auto& v : map) {
      // Each entry is a position in a list whose last used value moves to the front, so the
      // entries 2, 2, 0 become 2, 1, 1.
      const std::uint8_t value = mtf[v];
      std::copy_backward(mtf.begin(), mtf.begin() + v, mtf.begin() + v + 1);
      mtf[0] = value;
      v = value;
    }
  }
  for (std::uint8_t v : map) {
    // The decoder indexes its arrays of codes with these entries without a further check.
    if (v >= trees) return fail("brotli: context-map value out of range");
  }
  return map;
}

// The code must be built over 26 symbols, as both tables are indexed by it unchecked. The result
// is at least 1.
std::expected<std::uint32_t, std::string> read_block_count(Bits& in, const Code& code) {
  auto s = code.decode(in);
  if (!s) return std::unexpected(s.error());
  auto extra = in.read(BLOCK_COUNT_EXTRA[*s]);
  if (!extra) return std::unexpected(extra.error());
  return BLOCK_COUNT_BASE[*s] + *extra;
}

std::expected<Blocks, std::string> Blocks::read(Bits& in) {
  Blocks blocks;
  auto types = read_varlen_u8(in);
  if (!types) return std::unexpected(types.error());
  blocks.types = *types;
  // A single block type has no codes in the stream, so type_code and count_code stay unset and
  // switch_type must not be called.
  if (blocks.types == 1) return blocks;
  auto type_code = read_prefix_code(in, blocks.types + 2);
  if (!type_code) return std::unexpected(type_code.error());
  auto count_code = read_prefix_code(in, 26);
  if (!count_code) return std::unexpected(count_code.error());
  auto first = read_block_count(in, *count_code);
  if (!first) return std::unexpected(first.error());
  blocks.type_code = std::move(*type_code);
  blocks.count_code = std::move(*count_code);
  blocks.left = *first;
  return blocks;
}

// Symbol 0 returns to the previous type, 1 goes to the next one with wrap-around, and higher
// symbols name a type directly. With 3 types and current 2, symbol 1 gives 0 and symbol 4 gives 2.
std::expected<void, std::string> Blocks::switch_type(Bits& in) {
  auto s = type_code->decode(in);
  if (!s) return std::unexpected(s.error());
  std::uint32_t next = 0;
  if (*s == 0) {
    next = previous;
  } else if (*s == 1) {
    next = (current + 1) % types;
  } else {
    next = *s - 2;
  }
  // Must come after next is chosen, because symbol 0 reads the old previous.
  previous = current;
  current = next;
  auto count = read_block_count(in, *count_code);
  if (!count) return std::unexpected(count.error());
  // Cannot wrap below zero, since a block count is at least 1.
  left = *count - 1;  // the pending symbol is the first of the new block
  return {};
}

}  // namespace core_media::brotli
