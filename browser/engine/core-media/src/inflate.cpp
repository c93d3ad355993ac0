// DEFLATE (RFC 1951) and zlib (RFC 1950) decoding. Codes are canonical Huffman
// codes decoded from per-length counts; a first-level table answers the short
// codes and the bit-serial walk decides every other case, so both paths give the
// same symbols, errors and end-of-input points.
#include "core_media/inflate.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace core_media::inflate {
namespace {

constexpr const char* END_OF_STREAM = "unexpected end of deflate stream";

std::unexpected<std::string> fail(const char* message) { return std::unexpected(std::string(message)); }

// RFC 1951 section 3.2.5: base values and extra bits of length and distance codes.
constexpr std::array<std::uint16_t, 29> LENGTH_BASE = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,
                                                       15, 17, 19, 23, 27, 31, 35, 43,  51,  59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> LENGTH_EXTRA = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> DISTANCE_BASE = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> DISTANCE_EXTRA = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// RFC 1951 section 3.2.7: order of the code-length code lengths.
constexpr std::array<std::uint8_t, 19> CODE_LENGTH_ORDER = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                            11, 4,  12, 3, 13, 2, 14, 1, 15};

// Appends n bytes produced by `write(dst, count)` within the output's cap: fails
// past it (Limit::Fail), or writes up to it and marks the output full (Limit::Stop).
template <class Write>
std::expected<void, std::string> append(Output& out, std::size_t n, Write write) {
  const std::size_t have = out.bytes.size();
  std::size_t take = n;
  if (n > out.max - std::min(out.max, have)) {
    if (out.limit == Limit::Fail) return fail("deflate output exceeds limit");
    take = out.max - std::min(out.max, have);
    out.full = true;
  }
  out.bytes.resize(have + take);
  write(out.bytes.data() + have, take);
  if (out.limit == Limit::Stop && out.bytes.size() == out.max) out.full = true;
  return {};
}

const std::pair<Huffman, Huffman>& fixed_codes() {
  static const std::pair<Huffman, Huffman> codes = [] {
    std::array<std::uint8_t, 288> lit{};
    std::fill(lit.begin(), lit.begin() + 144, 8);
    std::fill(lit.begin() + 144, lit.begin() + 256, 9);
    std::fill(lit.begin() + 256, lit.begin() + 280, 7);
    std::fill(lit.begin() + 280, lit.end(), 8);
    std::array<std::uint8_t, 30> dist{};
    dist.fill(5);
    return std::pair<Huffman, Huffman>(Huffman(lit), Huffman(dist));
  }();
  return codes;
}

std::expected<void, std::string> stored_block(BitCursor& in, Output& out) {
  in.align_to_byte();
  std::size_t pos = in.byte_pos();
  const std::size_t size = in.size();
  if (size - pos < 4) return fail("stored block header truncated");
  const std::size_t len = in.data()[pos] | (std::size_t{in.data()[pos + 1]} << 8);
  pos += 4;  // DEPARTURE: NLEN is not compared with LEN (RFC 1951 3.2.4); lenient like the rest
  if (size - pos < len) return fail("stored block truncated");
  const std::uint8_t* src = in.data() + pos;
  auto done = append(out, len, [&](std::uint8_t* dst, std::size_t n) { std::copy_n(src, n, dst); });
  if (!done) return done;
  in.set_byte_pos(pos + len);
  return {};
}

std::expected<void, std::string> dynamic_block(BitCursor& in, Output& out) {
  auto hlit = in.bits(5);
  auto hdist = in.bits(5);
  auto hclen = in.bits(4);
  if (!hlit || !hdist || !hclen) return fail(END_OF_STREAM);
  std::array<std::uint8_t, 19> cl_lengths{};
  for (std::uint32_t i = 0; i < *hclen + 4; ++i) {
    auto len = in.bits(3);
    if (!len) return std::unexpected(len.error());
    cl_lengths[CODE_LENGTH_ORDER[i]] = static_cast<std::uint8_t>(*len);
  }
  const Huffman cl(cl_lengths);
  const std::size_t lit_count = *hlit + 257;
  const std::size_t total = lit_count + *hdist + 1;
  std::vector<std::uint8_t> lengths;
  lengths.reserve(total + 138);
  while (lengths.size() < total) {
    auto sym = cl.decode(in);
    if (!sym) return std::unexpected(sym.error());
    if (*sym < 16) {
      lengths.push_back(static_cast<std::uint8_t>(*sym));
      continue;
    }
    std::uint8_t value = 0;
    unsigned extra_bits = 7;
    unsigned base = 11;
    if (*sym == 16) {
      if (lengths.empty()) return fail("repeat with no previous length");
      value = lengths.back();
      extra_bits = 2;
      base = 3;
    } else if (*sym == 17) {
      extra_bits = 3;
      base = 3;
    }
    auto extra = in.bits(extra_bits);
    if (!extra) return std::unexpected(extra.error());
    // A repeat may run past the total: the surplus lengths join the distance code.
    lengths.insert(lengths.end(), base + *extra, value);
  }
  const std::span<const std::uint8_t> all(lengths);
  const Huffman lit(all.first(lit_count));
  const Huffman dist(all.subspan(lit_count));
  return inflate_block_body(in, lit, dist, out);
}

}  // namespace

std::expected<std::uint32_t, std::string> BitCursor::bits(unsigned n) {
  std::uint32_t v = 0;
  if (!read(n, v)) return fail(END_OF_STREAM);
  return v;
}

Huffman::Huffman(std::span<const std::uint8_t> lengths) {
  unsigned largest = 0;
  for (std::uint8_t len : lengths) largest = std::max<unsigned>(largest, len);
  count.assign(largest + 1, 0);
  symbol.assign(lengths.size(), 0);
  for (std::uint8_t len : lengths) {
    if (len != 0) ++count[len];
  }
  std::vector<std::size_t> offset(largest + 2, 0);
  for (unsigned n = 1; n <= largest; ++n) offset[n + 1] = offset[n] + count[n];
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] != 0) symbol[offset[lengths[s]]++] = static_cast<std::uint16_t>(s);
  }
  fast_.build(std::span<const std::uint16_t>(count), std::span<const std::uint16_t>(symbol));
}

std::expected<std::uint16_t, std::string> Huffman::decode(BitCursor& in) const {
  if (count.size() < 2) return fail("invalid Huffman code");
  if (in.bits_left() >= fast_.bits) {
    const std::uint16_t entry = fast_.entries[in.peek() & ((1u << fast_.bits) - 1)];
    if (entry != 0) {
      in.skip(entry & 15);
      return static_cast<std::uint16_t>(entry >> 4);
    }
  }
  return decode_bit_serial(in);
}

std::expected<std::uint16_t, std::string> Huffman::decode_bit_serial(BitCursor& in) const {
  // code >= first holds at every length, so code - first never wraps and a match
  // indexes inside the symbols of that length even for over-subscribed lists.
  std::uint32_t code = 0;
  std::uint32_t first = 0;
  std::uint32_t index = 0;
  for (std::size_t n = 1; n < count.size(); ++n) {
    std::uint32_t bit = 0;
    if (!in.read(1, bit)) return fail(END_OF_STREAM);
    code |= bit;
    if (code - first < count[n]) return symbol[index + code - first];
    index += count[n];
    first = (first + count[n]) << 1;
    code <<= 1;
  }
  return fail("invalid Huffman code");
}

namespace {

// Bytes the fast loop may write past a copy's end (it copies in 8-byte words).
constexpr std::size_t FAST_SLACK = 8;
// The longest length/distance pair: 258 bytes, and the bits of one symbol pair
// with their extra bits (15 + 5 + 15 + 13).
constexpr std::size_t MAX_MATCH = 258;

enum class FastEnd : std::uint8_t { EndOfBlock, Slow };

// The bit-serial walk of Huffman::decode over bits already loaded (`v` holds
// at least the 15 bits of the longest code): the symbol and its length, or
// false for a code the list lacks.
bool long_code(const Huffman& h, std::uint64_t v, unsigned& sym, unsigned& length) {
  std::uint32_t code = 0;
  std::uint32_t first = 0;
  std::uint32_t index = 0;
  for (std::size_t n = 1; n < h.count.size(); ++n) {
    code |= static_cast<std::uint32_t>(v & 1);
    v >>= 1;
    if (code - first < h.count[n]) {
      sym = h.symbol[index + code - first];
      length = static_cast<unsigned>(n);
      return true;
    }
    index += h.count[n];
    first = (first + h.count[n]) << 1;
    code <<= 1;
  }
  return false;
}

// The common case of a block's symbols without a check per byte: while at
// least 8 input bytes are left and a whole match fits below the cap, symbols
// are decoded from one 64-bit load each and written through a pointer into
// output grown ahead of them. Anything else (a code longer than the tables,
// an invalid symbol or distance, the end of the input or of the room) returns
// Slow with the cursor at that symbol, for the checked loop to decide; so
// both give the same output, errors and end points.
FastEnd fast_block_body(BitCursor& in, const Huffman& lit_code, const Huffman& dist_code, Output& out) {
  const detail::FastTable& lit = lit_code.fast_table();
  const detail::FastTable& dist = dist_code.fast_table();
  const std::uint8_t* const data = in.data();
  const std::size_t size = in.size();
  if (size < 8) return FastEnd::Slow;
  const std::uint64_t last_load = (std::uint64_t{size} - 8) * 8;  // bit positions whose load stays inside
  std::uint64_t pos = in.bit_pos();
  const std::uint32_t lit_mask = (1u << lit.bits) - 1;
  const std::uint32_t dist_mask = (1u << dist.bits) - 1;
  const std::uint16_t* const lit_table = lit.entries.data();
  const std::uint16_t* const dist_table = dist.entries.data();
  std::vector<std::uint8_t>& bytes = out.bytes;
  std::size_t written = bytes.size();
    // Room ahead, 64 KiB at a time (each step zero-fills what it adds), never
  // past the cap or the capacity the caller reserved, whichever is larger.
  auto grow = [&] {
    const std::size_t target =
        std::min(written + 65536 + MAX_MATCH + FAST_SLACK, std::max(bytes.capacity(), out.max));
    if (target > bytes.size()) bytes.resize(target);
  };
  grow();
  std::uint8_t* base = bytes.data();
  FastEnd end = FastEnd::Slow;
  while (pos <= last_load && written + MAX_MATCH <= out.max) {
    if (written + MAX_MATCH + FAST_SLACK > bytes.size()) {
      grow();
      if (written + MAX_MATCH + FAST_SLACK > bytes.size()) break;
      base = bytes.data();
    }
    std::uint64_t v;
    std::memcpy(&v, data + (pos >> 3), 8);
    v >>= (pos & 7);  // at least 56 valid bits
    const std::uint16_t entry = lit_table[v & lit_mask];
    unsigned sym = entry >> 4;
    unsigned used = entry & 15;
    if (entry == 0 && !long_code(lit_code, v, sym, used)) break;
    if (sym < 256) {
      base[written++] = static_cast<std::uint8_t>(sym);
      pos += used;
      continue;
    }
    if (sym == 256) {
      pos += used;
      end = FastEnd::EndOfBlock;
      break;
    }
    if (sym > 285) break;
    const std::size_t li = sym - 257;
    const unsigned lx = LENGTH_EXTRA[li];
    const std::size_t length = LENGTH_BASE[li] + ((v >> used) & ((1u << lx) - 1));
    used += lx;
    const std::uint16_t dentry = dist_table[(v >> used) & dist_mask];
    unsigned dsym = dentry >> 4;
    unsigned dlen = dentry & 15;
    if (dentry == 0 && !long_code(dist_code, v >> used, dsym, dlen)) break;
    if (dsym > 29) break;
    used += dlen;
    const unsigned dx = DISTANCE_EXTRA[dsym];
    const std::size_t distance = DISTANCE_BASE[dsym] + ((v >> used) & ((1u << dx) - 1));
    used += dx;
    if (distance > written) break;
    std::uint8_t* dst = base + written;
    const std::uint8_t* src = dst - distance;
    if (distance >= 8) {
      // Each word is read after the words before it are written.
      for (std::size_t i = 0; i < length; i += 8) std::memcpy(dst + i, src + i, 8);
    } else if (distance == 1) {
      std::memset(dst, *src, length);
    } else {
      for (std::size_t i = 0; i < length; ++i) dst[i] = src[i];
    }
    written += length;
    pos += used;
  }
  bytes.resize(written);
  in.skip(static_cast<unsigned>(pos - in.bit_pos()));
  return end;
}

}  // namespace

std::expected<void, std::string> inflate_block_body(BitCursor& in, const Huffman& lit, const Huffman& dist,
                                                    Output& out) {
  if (lit.count.size() >= 2 && dist.count.size() >= 2 && lit.fast_table().bits > 0 && dist.fast_table().bits > 0) {
    if (fast_block_body(in, lit, dist, out) == FastEnd::EndOfBlock) return {};
  }
  for (;;) {
    auto sym = lit.decode(in);
    if (!sym) return std::unexpected(sym.error());
    if (*sym < 256) {
      if (out.bytes.size() < out.max) {
        out.bytes.push_back(static_cast<std::uint8_t>(*sym));
        if (out.limit == Limit::Stop && out.bytes.size() == out.max) {
          out.full = true;
          return {};
        }
        continue;
      }
      if (out.limit == Limit::Fail) return fail("deflate output exceeds limit");
      out.full = true;
      return {};
    }
    if (*sym == 256) return {};
    if (*sym > 285) return fail("invalid literal/length symbol");
    const std::size_t li = *sym - 257;
    auto len_extra = in.bits(LENGTH_EXTRA[li]);
    if (!len_extra) return std::unexpected(len_extra.error());
    const std::size_t length = LENGTH_BASE[li] + *len_extra;
    auto dsym = dist.decode(in);
    if (!dsym) return std::unexpected(dsym.error());
    if (*dsym > 29) return fail("invalid distance symbol");
    auto dist_extra = in.bits(DISTANCE_EXTRA[*dsym]);
    if (!dist_extra) return std::unexpected(dist_extra.error());
    const std::size_t distance = DISTANCE_BASE[*dsym] + *dist_extra;
    if (distance > out.bytes.size()) return fail("distance beyond output");
    auto done = append(out, length, [distance](std::uint8_t* dst, std::size_t n) {
      const std::uint8_t* src = dst - distance;
      for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];  // may overlap its own output
    });
    if (!done) return done;
    if (out.full) return {};
  }
}

std::expected<std::vector<std::uint8_t>, std::string> inflate(std::span<const std::uint8_t> data,
                                                              std::size_t max_output, Limit limit) {
  Output out{.bytes = {}, .max = max_output, .limit = limit, .full = false};
  if (limit == Limit::Stop && max_output == 0) return std::move(out.bytes);
  // A caller that stops at the cap usually needs all of it (a PNG's rows): take it
  // at once, but never more than DEFLATE's largest expansion (1032:1) could give.
  if (limit == Limit::Stop) out.bytes.reserve(std::min<std::uint64_t>(max_output, data.size() * 1032ull + 1024));
  BitCursor in(data);
  for (;;) {
    std::uint32_t final_block = 0;
    std::uint32_t type = 0;
    if (!in.read(1, final_block) || !in.read(2, type)) return fail(END_OF_STREAM);
    std::expected<void, std::string> done;
    switch (type) {
      case 0: done = stored_block(in, out); break;
      case 1: done = inflate_block_body(in, fixed_codes().first, fixed_codes().second, out); break;
      case 2: done = dynamic_block(in, out); break;
      default: return fail("invalid block type");
    }
    if (!done) return std::unexpected(done.error());
    if (final_block || out.full) return std::move(out.bytes);
  }
}

std::expected<std::vector<std::uint8_t>, std::string> zlib_decompress(std::span<const std::uint8_t> data,
                                                                      std::size_t max_output, Limit limit) {
  if (data.size() < 2) return fail("zlib stream too short");
  if ((data[0] & 0x0F) != 8) return fail("not deflate compression");
  // DEPARTURE: FCHECK, FDICT and the Adler-32 trailer (RFC 1950 2.2) are not
  // checked, so damaged headers and trailers still decode.
  const std::size_t body = data.size() >= 6 ? data.size() - 6 : 0;
  return inflate(data.subspan(2, body), max_output, limit);
}

}  // namespace core_media::inflate
