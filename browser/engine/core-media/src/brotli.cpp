// Brotli stream decoder (RFC 7932): stream header, meta-blocks and commands.
// The whole output is the window; the caller bounds it with a maximum size.
#include <algorithm>
#include <array>
#include <cstring>

#include "brotli_tables.h"
#include "core_media/brotli.h"

namespace core_media::brotli {
namespace {

std::unexpected<std::string> fail(const char* message) { return std::unexpected(std::string(message)); }

// RFC 7932 section 5: insert and copy length codes.
constexpr std::array<std::uint32_t, 24> INSERT_BASE = {0,  1,  2,  3,   4,   5,   6,   8,    10,   14,   18,   26,
                                                       34, 50, 66, 98, 130, 194, 322, 578, 1090, 2114, 6210, 22594};
constexpr std::array<std::uint8_t, 24> INSERT_EXTRA = {0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3,
                                                       4, 4, 5, 5, 6, 7, 8, 9, 10, 12, 14, 24};
constexpr std::array<std::uint32_t, 24> COPY_BASE = {2,  3,  4,  5,  6,   7,   8,   9,   10,  12,   14,   18,
                                                     22, 30, 38, 54, 70, 102, 134, 198, 326, 582, 1094, 2118};
constexpr std::array<std::uint8_t, 24> COPY_EXTRA = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2,
                                                     3, 3, 4, 4, 5, 5, 6, 7, 8, 9, 10, 24};
// Command cells: first insert code and first copy code of each 64-symbol cell.
constexpr std::array<std::uint8_t, 11> CELL_INSERT = {0, 0, 0, 0, 8, 8, 0, 16, 8, 16, 16};
constexpr std::array<std::uint8_t, 11> CELL_COPY = {0, 8, 0, 8, 0, 8, 16, 0, 16, 8, 16};

// RFC 7932 section 7.1: context lookup tables.
constexpr std::array<std::uint8_t, 256> make_lut0() {
  constexpr std::uint8_t ascii[128] = {
      0,  0,  0,  0,  0,  0,  0,  0,  0,  4,  4,  0,  0,  4,  0,  0,  0,  0,  0,  0,  0,  0,
      0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  8,  12, 16, 12, 12, 20, 12, 16, 24, 28, 12, 12,
      32, 12, 36, 12, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 32, 32, 24, 40, 28, 12, 12, 48,
      52, 52, 52, 48, 52, 52, 52, 48, 52, 52, 52, 52, 52, 48, 52, 52, 52, 52, 52, 48, 52, 52,
      52, 52, 52, 24, 12, 28, 12, 12, 12, 56, 60, 60, 60, 56, 60, 60, 60, 56, 60, 60, 60, 60,
      60, 56, 60, 60, 60, 60, 60, 56, 60, 60, 60, 60, 60, 24, 12, 28, 12, 0};
  std::array<std::uint8_t, 256> lut{};
  for (int i = 0; i < 128; ++i) lut[i] = ascii[i];
  for (int i = 128; i < 192; ++i) lut[i] = i & 1;
  for (int i = 192; i < 256; ++i) lut[i] = 2 + (i & 1);
  return lut;
}
constexpr std::array<std::uint8_t, 256> make_lut1() {
  std::array<std::uint8_t, 256> lut{};
  for (int i = 0; i < 128; ++i) {
    std::uint8_t v = 1;  // punctuation
    if (i < 32 || i == 127) v = 0;
    if (i == 32) v = 0;
    if (i >= '0' && i <= '9') v = 2;
    if (i >= 'A' && i <= 'Z') v = 2;
    if (i >= 'a' && i <= 'z') v = 3;
    lut[i] = v;
  }
  for (int i = 224; i < 256; ++i) lut[i] = 2;  // lead bytes of three- and four-byte sequences
  return lut;
}
constexpr std::array<std::uint8_t, 256> make_lut2() {
  std::array<std::uint8_t, 256> lut{};
  for (int i = 1; i < 256; ++i) {
    lut[i] = i < 16 ? 1 : i < 64 ? 2 : i < 128 ? 3 : i < 192 ? 4 : i < 240 ? 5 : i < 255 ? 6 : 7;
  }
  return lut;
}
constexpr std::array<std::uint8_t, 256> LUT0 = make_lut0();
constexpr std::array<std::uint8_t, 256> LUT1 = make_lut1();
constexpr std::array<std::uint8_t, 256> LUT2 = make_lut2();

std::uint8_t literal_context(std::uint32_t mode, std::uint8_t p1, std::uint8_t p2) {
  switch (mode) {
    case 0: return p1 & 0x3F;
    case 1: return p1 >> 2;
    case 2: return LUT0[p1] | LUT1[p2];
    default: return static_cast<std::uint8_t>((LUT2[p1] << 3) | LUT2[p2]);
  }
}

constexpr std::array<std::uint32_t, 25> dictionary_offsets() {
  std::array<std::uint32_t, 25> offsets{};
  for (std::size_t len = 4; len < 24; ++len) {
    offsets[len + 1] = offsets[len] + static_cast<std::uint32_t>(len << tables::NDBITS[len]);
  }
  return offsets;
}
constexpr std::array<std::uint32_t, 25> DICTIONARY_OFFSET = dictionary_offsets();

struct MetaBlock {
  Blocks literal_blocks;
  Blocks command_blocks;
  Blocks distance_blocks;
  std::uint32_t npostfix = 0;
  std::uint32_t ndirect = 0;
  std::vector<std::uint8_t> context_modes;
  std::vector<std::uint8_t> literal_map;
  std::vector<std::uint8_t> distance_map;
  std::vector<Code> literal_codes;
  std::vector<Code> command_codes;
  std::vector<Code> distance_codes;
};

// State kept across the whole stream.
struct Stream {
  Bits in;
  std::vector<std::uint8_t> out;
  // Bytes of `out` written. Outside a compressed meta-block it is out's size;
  // inside one, `out` is grown ahead to the meta-block's end (and SLACK more)
  // and written through pointers.
  std::size_t pos = 0;
  std::vector<std::uint8_t> word = {};  // scratch of dictionary words
  std::size_t max_output = 0;
  std::size_t window = 0;
  std::array<std::int64_t, 4> distances = {16, 15, 11, 4};  // distances[last] is the last one
  unsigned last = 3;

  std::int64_t history(unsigned back) const { return distances[(last + 4 - back) & 3]; }
  void push_distance(std::int64_t d) {
    last = (last + 1) & 3;
    distances[last] = d;
  }
};

std::expected<std::vector<Code>, std::string> read_codes(Bits& in, std::uint32_t count, std::uint32_t alphabet) {
  std::vector<Code> codes;
  codes.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    auto code = read_prefix_code(in, alphabet);
    if (!code) return std::unexpected(code.error());
    codes.push_back(std::move(*code));
  }
  return codes;
}

std::expected<MetaBlock, std::string> read_meta_block_header(Bits& in) {
  MetaBlock mb;
  auto lit = Blocks::read(in);
  if (!lit) return std::unexpected(lit.error());
  auto cmd = Blocks::read(in);
  if (!cmd) return std::unexpected(cmd.error());
  auto dist = Blocks::read(in);
  if (!dist) return std::unexpected(dist.error());
  mb.literal_blocks = std::move(*lit);
  mb.command_blocks = std::move(*cmd);
  mb.distance_blocks = std::move(*dist);
  auto npostfix = in.read(2);
  if (!npostfix) return std::unexpected(npostfix.error());
  auto ndirect = in.read(4);
  if (!ndirect) return std::unexpected(ndirect.error());
  mb.npostfix = *npostfix;
  mb.ndirect = *ndirect << *npostfix;
  mb.context_modes.resize(mb.literal_blocks.types);
  for (auto& mode : mb.context_modes) {
    auto m = in.read(2);
    if (!m) return std::unexpected(m.error());
    mode = static_cast<std::uint8_t>(*m);
  }
  auto literal_trees = read_varlen_u8(in);
  if (!literal_trees) return std::unexpected(literal_trees.error());
  auto literal_map = read_context_map(in, 64 * std::size_t{mb.literal_blocks.types}, *literal_trees);
  if (!literal_map) return std::unexpected(literal_map.error());
  auto distance_trees = read_varlen_u8(in);
  if (!distance_trees) return std::unexpected(distance_trees.error());
  auto distance_map = read_context_map(in, 4 * std::size_t{mb.distance_blocks.types}, *distance_trees);
  if (!distance_map) return std::unexpected(distance_map.error());
  mb.literal_map = std::move(*literal_map);
  mb.distance_map = std::move(*distance_map);
  auto literal_codes = read_codes(in, *literal_trees, 256);
  if (!literal_codes) return std::unexpected(literal_codes.error());
  auto command_codes = read_codes(in, mb.command_blocks.types, 704);
  if (!command_codes) return std::unexpected(command_codes.error());
  auto distance_codes = read_codes(in, *distance_trees, 16 + mb.ndirect + (48u << mb.npostfix));
  if (!distance_codes) return std::unexpected(distance_codes.error());
  mb.literal_codes = std::move(*literal_codes);
  mb.command_codes = std::move(*command_codes);
  mb.distance_codes = std::move(*distance_codes);
  return mb;
}

std::expected<std::int64_t, std::string> read_distance(Stream& s, MetaBlock& mb, std::uint32_t copy_length,
                                                       std::uint32_t& symbol) {
  auto tick = mb.distance_blocks.tick(s.in);
  if (!tick) return std::unexpected(tick.error());
  const std::uint32_t context = copy_length > 4 ? 3 : copy_length - 2;
  const std::uint8_t tree = mb.distance_map[4 * mb.distance_blocks.current + context];
  auto sym = mb.distance_codes[tree].decode(s.in);
  if (!sym) return std::unexpected(sym.error());
  symbol = *sym;
  if (symbol < 16) {
    // RFC 7932 section 4: the last four distances, or the last two adjusted by -3..+3.
    static constexpr std::array<std::uint8_t, 16> BACK = {0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
    static constexpr std::array<std::int8_t, 16> DELTA = {0, 0, 0, 0, -1, 1, -2, 2, -3, 3, -1, 1, -2, 2, -3, 3};
    const std::int64_t d = s.history(BACK[symbol]) + DELTA[symbol];
    if (d <= 0) return fail("brotli: non-positive distance");
    return d;
  }
  if (symbol < 16 + mb.ndirect) return std::int64_t{symbol} - 15;
  const std::uint32_t rest = symbol - mb.ndirect - 16;
  const unsigned ndistbits = 1 + (rest >> (mb.npostfix + 1));
  const std::uint32_t hcode = rest >> mb.npostfix;
  const std::uint32_t lcode = rest & ((1u << mb.npostfix) - 1);
  auto extra = s.in.read(ndistbits);
  if (!extra) return std::unexpected(extra.error());
  const std::int64_t offset = ((std::int64_t{2} + (hcode & 1)) << ndistbits) - 4;
  return ((offset + *extra) << mb.npostfix) + lcode + mb.ndirect + 1;
}

std::expected<void, std::string> copy_dictionary_word(Stream& s, std::int64_t distance, std::int64_t max_distance,
                                                      std::uint32_t length, std::size_t& owed) {
  if (length < 4 || length > 24) return fail("brotli: bad dictionary word length");
  const std::uint64_t d = static_cast<std::uint64_t>(distance - max_distance - 1);
  const unsigned bits = tables::NDBITS[length];
  const std::uint64_t word = d & ((std::uint64_t{1} << bits) - 1);
  const std::uint64_t transform = d >> bits;
  if (transform >= tables::TRANSFORM_COUNT) return fail("brotli: bad dictionary transform");
  s.word.clear();
  apply_transform(tables::DICTIONARY + DICTIONARY_OFFSET[length] + word * length, length,
                  static_cast<std::uint32_t>(transform), s.word);
  if (s.word.size() > owed) return fail("brotli: dictionary word past meta-block length");
  std::memcpy(s.out.data() + s.pos, s.word.data(), s.word.size());
  s.pos += s.word.size();
  owed -= s.word.size();
  return {};
}

std::expected<void, std::string> insert_literals(Stream& s, MetaBlock& mb, std::uint32_t count) {
  std::uint8_t* const out = s.out.data();
  Blocks& blocks = mb.literal_blocks;
  std::uint8_t p1 = s.pos >= 1 ? out[s.pos - 1] : 0;
  std::uint8_t p2 = s.pos >= 2 ? out[s.pos - 2] : 0;
  std::uint32_t i = 0;
  while (i < count) {
    // The literals up to the next block switch share one type, so its context
    // mode and map are looked up once for all of them.
    std::uint32_t run = count - i;
    if (blocks.left != Blocks::NEVER) {
      if (blocks.left == 0) {
        auto tick = blocks.tick(s.in);
        if (!tick) return std::unexpected(tick.error());
        run = 1;
      } else {
        run = std::min(run, blocks.left);
        blocks.left -= run;
      }
    }
    const std::uint32_t type = blocks.current;
    const std::uint8_t mode = mb.context_modes[type];
    const std::uint8_t* map = mb.literal_map.data() + 64 * std::size_t{type};
    const Code* codes = mb.literal_codes.data();
    // The bit position is kept in a register while at least 8 input bytes are
    // left; a code longer than the first-level table, or the input's last
    // bytes, go through Code::decode.
    const std::uint8_t* const data = s.in.data();
    const std::size_t size = s.in.size();
    std::uint64_t bit = s.in.bit_pos();
    std::size_t at = s.pos;
    for (std::uint32_t j = 0; j < run; ++j) {
      const Code& code = codes[map[literal_context(mode, p1, p2)]];
      std::uint32_t symbol = code.symbol;
      if (!code.one_symbol) {
        std::uint16_t entry = 0;
        if ((bit >> 3) + 8 <= size) {
          std::uint64_t v;
          std::memcpy(&v, data + (bit >> 3), 8);
          const detail::FastTable& table = code.fast_table();
          entry = table.entries[(v >> (bit & 7)) & ((1u << table.bits) - 1)];
        }
        if (entry != 0) {
          bit += entry & 15;
          symbol = entry >> 4;
        } else {
          s.in.skip(static_cast<unsigned>(bit - s.in.bit_pos()));
          auto literal = code.decode(s.in);
          if (!literal) return std::unexpected(literal.error());
          symbol = *literal;
          bit = s.in.bit_pos();
        }
      }
      p2 = p1;
      p1 = static_cast<std::uint8_t>(symbol);
      out[at++] = p1;
    }
    s.in.skip(static_cast<unsigned>(bit - s.in.bit_pos()));
    s.pos = at;
    i += run;
  }
  return {};
}

// Copies `length` bytes from `distance` bytes back to `dst`, which may overlap
// its own output: each step copies a whole number of periods already written.
void copy_back(std::uint8_t* dst, std::size_t distance, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const std::size_t span = (distance + done) / distance * distance;
    const std::size_t n = std::min(span, length - done);
    std::memcpy(dst + done, dst + done - span, n);
    done += n;
  }
}

// One command: insert literals, then copy a back-reference or a dictionary word.
std::expected<void, std::string> run_command(Stream& s, MetaBlock& mb, std::size_t& owed) {
  auto tick = mb.command_blocks.tick(s.in);
  if (!tick) return std::unexpected(tick.error());
  const Code& code = mb.command_codes[mb.command_blocks.current];
  std::uint32_t symbol = 0, insert_code = 0, copy_code = 0, insert_extra = 0, copy_extra = 0;
  // The command and both extra fields from one 64-bit load when they fit in
  // it; otherwise (a long code, long extra fields, the input's last bytes)
  // read one by one.
  bool fast = false;
  if (const std::uint64_t bit = s.in.bit_pos(); (bit >> 3) + 8 <= s.in.size()) {
    std::uint64_t v;
    std::memcpy(&v, s.in.data() + (bit >> 3), 8);
    v >>= bit & 7;
    unsigned used = 0;
    fast = true;
    if (code.one_symbol) {
      symbol = code.symbol;
    } else {
      const detail::FastTable& table = code.fast_table();
      const std::uint16_t entry = table.entries[v & ((1u << table.bits) - 1)];
      fast = entry != 0;
      symbol = entry >> 4;
      used = entry & 15;
    }
    if (fast) {
      const std::uint32_t cell = symbol >> 6;
      insert_code = CELL_INSERT[cell] + ((symbol >> 3) & 7);
      copy_code = CELL_COPY[cell] + (symbol & 7);
      const unsigned ix = INSERT_EXTRA[insert_code], cx = COPY_EXTRA[copy_code];
      fast = used + ix + cx <= 56;
      if (fast) {
        insert_extra = static_cast<std::uint32_t>((v >> used) & ((std::uint64_t{1} << ix) - 1));
        copy_extra = static_cast<std::uint32_t>((v >> (used + ix)) & ((std::uint64_t{1} << cx) - 1));
        s.in.skip(used + ix + cx);
      }
    }
  }
  if (!fast) {
    auto sym = code.decode(s.in);
    if (!sym) return std::unexpected(sym.error());
    symbol = *sym;
    const std::uint32_t cell = symbol >> 6;
    insert_code = CELL_INSERT[cell] + ((symbol >> 3) & 7);
    copy_code = CELL_COPY[cell] + (symbol & 7);
    auto ie = s.in.read(INSERT_EXTRA[insert_code]);
    if (!ie) return std::unexpected(ie.error());
    auto ce = s.in.read(COPY_EXTRA[copy_code]);
    if (!ce) return std::unexpected(ce.error());
    insert_extra = *ie;
    copy_extra = *ce;
  }
  const std::uint32_t insert_length = INSERT_BASE[insert_code] + insert_extra;
  const std::uint32_t copy_length = COPY_BASE[copy_code] + copy_extra;
  if (insert_length > owed) return fail("brotli: insert past meta-block length");
  auto inserted = insert_literals(s, mb, insert_length);
  if (!inserted) return inserted;
  owed -= insert_length;
  if (owed == 0) return {};  // the copy part of the last command is ignored

  std::int64_t distance = s.history(0);
  std::uint32_t distance_symbol = 0;
  if (symbol >= 128) {
    auto d = read_distance(s, mb, copy_length, distance_symbol);
    if (!d) return std::unexpected(d.error());
    distance = *d;
  }
  const std::int64_t max_distance =
      static_cast<std::int64_t>(std::min<std::size_t>(s.window, s.pos));
  if (distance > max_distance) {
    auto word = copy_dictionary_word(s, distance, max_distance, copy_length, owed);
    if (!word) return word;
  } else {
    if (copy_length > owed) return fail("brotli: copy past meta-block length");
    std::uint8_t* dst = s.out.data() + s.pos;
    if (distance >= 16) {
      // Whole 16-byte words, each read after the ones before it are written;
      // the last may run into the slack past the meta-block.
      for (std::uint32_t i = 0; i < copy_length; i += 16) std::memcpy(dst + i, dst + i - distance, 16);
    } else {
      copy_back(dst, static_cast<std::size_t>(distance), copy_length);
    }
    s.pos += copy_length;
    owed -= copy_length;
    if (distance_symbol != 0) s.push_distance(distance);
  }
  if (s.pos > s.max_output) return fail("brotli: output exceeds limit");
  return {};
}

std::expected<unsigned, std::string> read_window_bits(Bits& in) {
  std::uint32_t b = 0;
  if (!in.read(1, b)) return fail("brotli: unexpected end of input");
  if (b == 0) return 16u;
  std::uint32_t n = 0;
  if (!in.read(3, n)) return fail("brotli: unexpected end of input");
  if (n != 0) return 17 + n;
  if (!in.read(3, n)) return fail("brotli: unexpected end of input");
  if (n == 1) return fail("brotli: reserved window bits");
  return n == 0 ? 17u : 8 + n;
}

// A metadata block: skipped whole.
std::expected<void, std::string> skip_metadata(Bits& in) {
  auto reserved = in.read_bit();
  if (!reserved) return std::unexpected(reserved.error());
  if (*reserved) return fail("brotli: reserved metadata bit");
  auto skip_bytes = in.read(2);
  if (!skip_bytes) return std::unexpected(skip_bytes.error());
  std::size_t skip = 0;
  if (*skip_bytes != 0) {
    auto len = in.read(8 * *skip_bytes);
    if (!len) return std::unexpected(len.error());
    skip = std::size_t{*len} + 1;
  }
  in.align_to_byte();
  if (skip > in.size() - in.byte_pos()) return fail("brotli: metadata skip past end");
  in.set_byte_pos(in.byte_pos() + skip);
  return {};
}

// Makes room for `needed` bytes of output. The capacity doubles, never past the
// cap. Growing by each meta-block's length instead reallocated at every one,
// and a reallocation holds the old bytes and their copy at once: twice the
// output, 1 GiB for a stream that fails at a 512 MiB cap. With doubling the
// bytes held twice are at most half the new capacity, so the pages in use stay
// within the cap (the unwritten part of a reservation takes no memory).
// Bytes past a compressed meta-block's end that its copies may write into.
constexpr std::size_t SLACK = 16;

void make_room(std::vector<std::uint8_t>& out, std::size_t needed, std::size_t cap) {
  if (needed <= out.capacity()) return;
  out.reserve(std::min(std::max(needed, 2 * out.capacity()), std::max(needed, cap)));
}

std::expected<void, std::string> copy_uncompressed(Bits& in, std::vector<std::uint8_t>& out, std::size_t length,
                                                   std::size_t cap) {
  in.align_to_byte();
  const std::size_t pos = in.byte_pos();
  if (length > in.size() - pos) return fail("brotli: uncompressed block past end");
  make_room(out, out.size() + length, cap);
  out.insert(out.end(), in.data() + pos, in.data() + pos + length);
  in.set_byte_pos(pos + length);
  return {};
}

// Reads and runs one meta-block; sets `last` when the stream ends with it.
std::expected<void, std::string> meta_block(Stream& s, bool& last) {
  auto is_last = s.in.read_bit();
  if (!is_last) return std::unexpected(is_last.error());
  last = *is_last != 0;
  if (last) {
    auto is_empty = s.in.read_bit();
    if (!is_empty) return std::unexpected(is_empty.error());
    if (*is_empty) return {};
  }
  auto nibbles = s.in.read(2);
  if (!nibbles) return std::unexpected(nibbles.error());
  if (*nibbles == 3) return skip_metadata(s.in);
  // DEPARTURE: a final zero nibble (RFC 7932 9.2) is not refused.
  auto mlen = s.in.read(4 * (*nibbles + 4));
  if (!mlen) return std::unexpected(mlen.error());
  std::size_t owed = std::size_t{*mlen} + 1;
  if (owed > s.max_output - std::min(s.max_output, s.out.size())) return fail("brotli: output exceeds limit");
  if (!last) {
    auto uncompressed = s.in.read_bit();
    if (!uncompressed) return std::unexpected(uncompressed.error());
    if (*uncompressed) {
      auto copied = copy_uncompressed(s.in, s.out, owed, s.max_output);
      s.pos = s.out.size();
      return copied;
    }
  }
  auto mb = read_meta_block_header(s.in);
  if (!mb) return std::unexpected(mb.error());
  make_room(s.out, s.out.size() + owed + SLACK, s.max_output + SLACK);
  s.out.resize(s.pos + owed + SLACK);
  while (owed > 0) {
    auto done = run_command(s, *mb, owed);
    if (!done) return done;
  }
  s.out.resize(s.pos);
  return {};
}

// RFC 7932 section 8: one step of the uppercasing of a transformed word.
std::size_t to_upper(std::uint8_t* p, std::size_t len) {
  if (len == 1 || p[0] < 0xC0) {
    if (p[0] >= 'a' && p[0] <= 'z') p[0] ^= 32;
    return 1;
  }
  if (p[0] < 0xE0) {
    p[1] ^= 32;
    return 2;
  }
  if (len == 2) return 2;
  p[2] ^= 5;
  return 3;
}

}  // namespace

void apply_transform(const std::uint8_t* word, std::size_t len, std::uint32_t transform,
                     std::vector<std::uint8_t>& out) {
  const tables::Transform& t = tables::TRANSFORMS[transform];
  out.insert(out.end(), t.prefix, t.prefix + t.prefix_length);
  std::size_t skip_front = 0;
  std::size_t keep = len;
  if (t.op >= 1 && t.op <= 9) keep = len > t.op ? len - t.op : 0;
  if (t.op >= 12 && t.op <= 20) {
    skip_front = std::min<std::size_t>(t.op - 11, len);
    keep = len - skip_front;
  }
  const std::size_t start = out.size();
  out.insert(out.end(), word + skip_front, word + skip_front + keep);
  if (t.op == 10 && keep > 0) to_upper(out.data() + start, keep);
  if (t.op == 11) {
    std::size_t i = 0;
    while (i < keep) i += to_upper(out.data() + start + i, keep - i);
  }
  out.insert(out.end(), t.suffix, t.suffix + t.suffix_length);
}

std::expected<std::vector<std::uint8_t>, std::string> brotli_decompress(std::span<const std::uint8_t> data,
                                                                        std::size_t max_output) {
  Stream s{.in = Bits(data), .out = {}, .max_output = max_output, .window = 0};
  auto wbits = read_window_bits(s.in);
  if (!wbits) return std::unexpected(wbits.error());
  s.window = (std::size_t{1} << *wbits) - 16;
  bool last = false;
  while (!last) {
    auto done = meta_block(s, last);
    if (!done) return std::unexpected(done.error());
  }
  // The byte holding the last bit read must be the input's last byte.
  // DEPARTURE: its remaining fill bits need not be zero (RFC 7932 9.2).
  if ((s.in.bit_pos() + 7) / 8 < data.size()) return fail("brotli: trailing garbage after final block");
  return std::move(s.out);
}

}  // namespace core_media::brotli
