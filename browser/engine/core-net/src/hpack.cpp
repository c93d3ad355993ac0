/*
 * Converts between HTTP/2 header lists and HPACK blocks in both directions. Decoding picks a
 * representation from the leading bits of each field, then passes one cursor by reference through
 * the integer, string and Huffman readers, each of which moves it past what it consumed. The
 * decoder's dynamic table outlives a block, so blocks must be decoded in the order the peer
 * encoded them. Encoding keeps no such state: it refers only to the static table and sends
 * everything else as literals. Bad input comes back as an error value, while an inconsistent
 * Huffman table aborts the process when the shared code tree is first built.
 */
#include "core_net/hpack.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core_base/text.h"
#include "core_base/utf8.h"
#include "hpack_huffman_table.h"

namespace core_net::hpack {

namespace {

// RFC 7541 Appendix A.
constexpr std::pair<std::string_view, std::string_view> STATIC_TABLE[61] = {
    {":authority", ""},
    {":method", "GET"},
    {":method", "POST"},
    {":path", "/"},
    {":path", "/index.html"},
    {":scheme", "http"},
    {":scheme", "https"},
    {":status", "200"},
    {":status", "204"},
    {":status", "206"},
    {":status", "304"},
    {":status", "400"},
    {":status", "404"},
    {":status", "500"},
    {"accept-charset", ""},
    {"accept-encoding", "gzip, deflate"},
    {"accept-language", ""},
    {"accept-ranges", ""},
    {"accept", ""},
    {"access-control-allow-origin", ""},
    {"age", ""},
    {"allow", ""},
    {"authorization", ""},
    {"cache-control", ""},
    {"content-disposition", ""},
    {"content-encoding", ""},
    {"content-language", ""},
    {"content-length", ""},
    {"content-location", ""},
    {"content-range", ""},
    {"content-type", ""},
    {"cookie", ""},
    {"date", ""},
    {"etag", ""},
    {"expect", ""},
    {"expires", ""},
    {"from", ""},
    {"host", ""},
    {"if-match", ""},
    {"if-modified-since", ""},
    {"if-none-match", ""},
    {"if-range", ""},
    {"if-unmodified-since", ""},
    {"last-modified", ""},
    {"link", ""},
    {"location", ""},
    {"max-forwards", ""},
    {"proxy-authenticate", ""},
    {"proxy-authorization", ""},
    {"range", ""},
    {"referer", ""},
    {"refresh", ""},
    {"retry-after", ""},
    {"server", ""},
    {"set-cookie", ""},
    {"strict-transport-security", ""},
    {"transfer-encoding", ""},
    {"user-agent", ""},
    {"vary", ""},
    {"via", ""},
    {"www-authenticate", ""},
};
// Must equal the array length above. Wire indices start at 1, so index i is STATIC_TABLE[i - 1]
// and the dynamic table begins at 62.
constexpr std::uint64_t STATIC_COUNT = 61;
// Five octets of 7 bits carry at most 35 bits, so the sum in decode_int cannot overflow 64 bits.
constexpr unsigned MAX_CONTINUATION = 5;
// One past the largest byte value, so it cannot clash with a real symbol; a negative symbol marks
// a tree node that is not a leaf.
constexpr std::int16_t EOS = 256;

std::string_view as_text(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Walks the code tree one bit at a time, most significant bit first, emitting a byte at each leaf
// and restarting from the root at node 0. Input that stops between symbols must end in valid
// padding.
std::expected<Bytes, std::string> huffman_decode(std::span<const std::uint8_t> coded) {
  const Huffman& h = huffman::tables();
  Bytes out;
  out.reserve(coded.size() * 2);
  std::int32_t node = 0;
  unsigned bits_since_symbol = 0;
  for (const std::uint8_t byte : coded) {
    for (int bit = 7; bit >= 0; --bit) {
      const Huffman::Node& n = h.nodes[static_cast<std::size_t>(node)];
      node = (byte >> bit) & 1 ? n.one : n.zero;
      if (node < 0) return std::unexpected("huffman: code outside the table");
      ++bits_since_symbol;
      const std::int16_t symbol = h.nodes[static_cast<std::size_t>(node)].symbol;
      if (symbol < 0) continue;
      // RFC 7541 section 5.2: the end-of-string symbol in a string is an error.
      if (symbol == EOS) return std::unexpected("huffman: end-of-string symbol in string");
      if (out.size() >= MAX_DECODED) return std::unexpected("huffman: output exceeds bound");
      out.push_back(static_cast<std::uint8_t>(symbol));
      node = 0;
      bits_since_symbol = 0;
    }
  }
  // Back at the root means the last code ended exactly on a byte boundary, or the input was empty,
  // so there is no padding to check.
  if (node == 0) return out;
  // RFC 7541 section 5.2: the padding is a prefix of the end-of-string code,
  // at most 7 one-bits.
  if (bits_since_symbol > 7) return std::unexpected("huffman: incomplete code padding too long");
  // Follows the same number of one-bits from the root. Only an all-ones tail reaches the same
  // node, so a zero anywhere in the padding is caught by the comparison.
  std::int32_t walk = 0;
  for (unsigned i = 0; i < bits_since_symbol; ++i) {
    walk = h.nodes[static_cast<std::size_t>(walk)].one;
    if (walk < 0) return std::unexpected("huffman: bad padding");
  }
  if (walk != node) return std::unexpected("huffman: padding is not the EOS prefix");
  return out;
}

}  // namespace

// RFC 7541 section 5.1.
std::expected<std::uint64_t, std::string> decode_int(std::span<const std::uint8_t> block, std::size_t& pos,
                                                     unsigned prefix_bits) {
  // A value below the all-ones mask fits in the prefix; otherwise 7-bit groups follow, lowest
  // first. With a 7-bit prefix, FF AD 01 reads as 127 + 45 + (1 << 7) = 300. On success pos rests
  // on the first byte after the integer.
  if (pos >= block.size()) return std::unexpected("hpack int: eof");
  const std::uint64_t mask = (std::uint64_t{1} << prefix_bits) - 1;
  std::uint64_t value = block[pos++] & mask;
  if (value < mask) return value;
  for (unsigned k = 0; k < MAX_CONTINUATION; ++k) {
    if (pos >= block.size()) return std::unexpected("hpack int: eof in continuation");
    const std::uint8_t b = block[pos++];
    value += std::uint64_t{b & 0x7Fu} << (7 * k);
    if (!(b & 0x80)) return value;
  }
  // Five octets all had the continuation bit set, so this fails either way; only the message
  // depends on whether input remains.
  if (pos >= block.size()) return std::unexpected("hpack int: eof in continuation");
  return std::unexpected("hpack int: too many continuation octets");
}

// Inverse of decode_int. high_bits holds the representation's flag bits and must not overlap the
// low prefix_bits. A value equal to the mask still needs a following zero octet, because an
// all-ones prefix announces a continuation.
void encode_int(Bytes& out, unsigned prefix_bits, std::uint8_t high_bits, std::uint64_t value) {
  const std::uint64_t mask = (std::uint64_t{1} << prefix_bits) - 1;
  if (value < mask) {
    out.push_back(static_cast<std::uint8_t>(high_bits | value));
    return;
  }
  out.push_back(static_cast<std::uint8_t>(high_bits | mask));
  value -= mask;
  while (value >= 128) {
    out.push_back(static_cast<std::uint8_t>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

// RFC 7541 section 5.2.
std::expected<Bytes, std::string> decode_string(std::span<const std::uint8_t> block, std::size_t& pos) {
  if (pos >= block.size()) return std::unexpected("hpack str: eof");
  // The Huffman flag shares its byte with the length prefix, so it has to be read before
  // decode_int moves pos.
  const bool huffman_coded = block[pos] & 0x80;
  auto length = decode_int(block, pos, 7);
  if (!length) return std::unexpected(length.error());
  // Checked first so that the addition in the next test cannot wrap around and let a huge length
  // through.
  if (*length > SIZE_MAX - pos) return std::unexpected("hpack str: overflow");
  if (pos + *length > block.size()) return std::unexpected("hpack str: truncated");
  const auto raw = block.subspan(pos, static_cast<std::size_t>(*length));
  pos += raw.size();
  if (!huffman_coded) return Bytes(raw.begin(), raw.end());
  return huffman_decode(raw);
}

// Writes the shorter of the raw and Huffman forms, with raw winning ties, so an empty string is a
// single zero length byte. Text with bytes outside 32 to 126 is sent raw whatever its coded size.
void encode_string(Bytes& out, std::span<const std::uint8_t> bytes) {
  const Huffman& h = huffman::tables();
  bool printable = true;
  std::uint64_t bits = 0;
  for (const std::uint8_t b : bytes) {
    printable = printable && b >= 32 && b <= 126;
    bits += h.codes[b].bits;
  }
  // The length prefix counts whole octets, so the bit total is rounded up: 17 bits need 3 bytes.
  const std::uint64_t coded_size = (bits + 7) / 8;
  if (!printable || coded_size >= bytes.size()) {
    encode_int(out, 7, 0x00, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
    return;
  }
  encode_int(out, 7, 0x80, coded_size);
  std::uint64_t acc = 0;
  unsigned held = 0;
  for (const std::uint8_t b : bytes) {
    // Codes are appended at the low end and full bytes taken from above the held bits. Bits
    // already written stay in acc but are dropped by the narrowing cast or shifted out at the top.
    acc = acc << h.codes[b].bits | h.codes[b].code;
    held += h.codes[b].bits;
    while (held >= 8) {
      held -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> held));
    }
  }
  // Fills the last byte with one-bits, the padding huffman_decode expects. With 3 bits held, they
  // move up by 5 and 0x1F fills the rest.
  if (held > 0) out.push_back(static_cast<std::uint8_t>(acc << (8 - held) | (0xFFu >> held)));
}

// Resolves an index over both tables as one range: 1 to 61 are static, 62 is the newest dynamic
// entry and higher numbers are older. The result is a copy, so a later insert or eviction cannot
// affect it.
std::expected<HeaderField, std::string> lookup(const Decoder& decoder, std::uint64_t index) {
  if (index == 0) return std::unexpected("hpack: index 0 is invalid");
  if (index <= STATIC_COUNT) {
    const auto& [name, value] = STATIC_TABLE[index - 1];
    return HeaderField{std::string(name), std::string(value)};
  }
  const std::uint64_t dynamic = index - STATIC_COUNT - 1;
  if (dynamic >= decoder.table.size()) {
    return std::unexpected("hpack: dynamic index " + std::to_string(index) + " out of range");
  }
  return decoder.table[static_cast<std::size_t>(dynamic)];
}

std::expected<HeaderField, std::string> Decoder::read_literal(std::span<const std::uint8_t> block, std::size_t& pos,
                                                              unsigned prefix_bits) {
  // Index 0 means the name follows as a string; any other index borrows only the name of that
  // entry. The value string always comes last.
  auto index = decode_int(block, pos, prefix_bits);
  if (!index) return std::unexpected(index.error());
  HeaderField field;
  if (*index != 0) {
    auto entry = lookup(*this, *index);
    if (!entry) return std::unexpected(entry.error());
    field.first = std::move(entry->first);
  } else {
    auto name = decode_string(block, pos);
    if (!name) return std::unexpected(name.error());
    if (!core_base::is_valid_utf8(as_text(*name))) return std::unexpected("hpack: non-utf8 name");
    field.first = as_text(*name);
  }
  auto value = decode_string(block, pos);
  if (!value) return std::unexpected(value.error());
  // A value that is not UTF-8 is read with U+FFFD in place of bad bytes, as
  // the HTTP/1.1 parser reads header values; names stay strict.
  field.second = core_base::sanitize_utf8(as_text(*value));
  return field;
}

// New entries go to the front because dynamic indices count from the newest. The entry is added
// before evicting, so size briefly may exceed max_size.
void Decoder::insert(const HeaderField& field) {
  table.push_front(field);
  size += field.first.size() + field.second.size() + ENTRY_OVERHEAD;
  evict();
}

// RFC 7541 section 4.4: oldest entries leave until the table fits; an entry
// larger than the maximum empties the table, itself included.
void Decoder::evict() {
  while (size > max_size && !table.empty()) {
    size -= table.back().first.size() + table.back().second.size() + ENTRY_OVERHEAD;
    table.pop_back();
  }
  if (table.empty()) size = 0;
}

// Decodes a whole block or fails. An error discards the list, but table insertions and size
// changes made before it remain.
std::expected<HeaderList, std::string> Decoder::decode(std::span<const std::uint8_t> block) {
  HeaderList out;
  std::size_t pos = 0;
  std::uint64_t total = 0;
  while (pos < block.size()) {
    const std::uint8_t b = block[pos];
    std::expected<HeaderField, std::string> field;
    // The tests run from the highest flag bit down, so each branch can assume the higher bits are
    // clear. For example, 0x82 is index 2, ":method: GET", while 0x44 is a literal that takes the
    // name ":path" from index 4 and is then inserted.
    if (b >= 0x80) {
      auto index = decode_int(block, pos, 7);
      if (!index) return std::unexpected(index.error());
      field = lookup(*this, *index);
    } else if (b >= 0x40) {
      field = read_literal(block, pos, 6);
      if (field) insert(*field);
    } else if (b >= 0x20) {
      auto new_max = decode_int(block, pos, 5);
      if (!new_max) return std::unexpected(new_max.error());
      // RFC 7541 section 6.3: above the advertised HEADER_TABLE_SIZE is an error.
      if (*new_max > ADVERTISED_TABLE_SIZE) {
        return std::unexpected("hpack: table size update " + std::to_string(*new_max) + " above " +
                               std::to_string(ADVERTISED_TABLE_SIZE));
      }
      max_size = *new_max;
      // Shrinking must evict at once, since the indices later in this block refer to the reduced
      // table. The update yields no field, hence the continue.
      evict();
      continue;
    } else {
      // Covers first bytes 0x00 to 0x1F. Bit 0x10 lies outside the 4-bit prefix, so both
      // non-inserting literal forms are read alike.
      field = read_literal(block, pos, 4);
    }
    if (!field) return std::unexpected(field.error());
    total += field->first.size() + field->second.size();
    // Bounds the sum over the block, since one-byte indices can repeat a large table entry many
    // times over. The Huffman limit covers only a single string.
    if (total > MAX_DECODED) return std::unexpected("hpack: decoded header list exceeds bound");
    out.push_back(std::move(*field));
  }
  return out;
}

Bytes Encoder::encode(std::span<const HeaderField> fields) const {
  Bytes out;
  for (const auto& [raw_name, value] : fields) {
    // The static names are lowercase and compared exactly, and HTTP/2 requires lowercase names on
    // the wire.
    const std::string name = core_base::to_ascii_lower(raw_name);
    std::uint64_t name_match = 0;
    std::uint64_t full_match = 0;
    for (std::uint64_t i = 0; i < STATIC_COUNT && full_match == 0; ++i) {
      if (STATIC_TABLE[i].first != name) continue;
      // Keeps the first entry with this name as a fallback while the search goes on for one whose
      // value matches too.
      if (name_match == 0) name_match = i + 1;
      if (STATIC_TABLE[i].second == value) full_match = i + 1;
    }
    const auto value_bytes = std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size());
    if (full_match != 0) {
      encode_int(out, 7, 0x80, full_match);
    } else if (name_match != 0) {
      // Sends a name index and a literal value without asking the peer to store it. ":method: PUT"
      // starts with 02; "accept" is index 19, which overflows the 4-bit prefix and becomes 0F 04.
      encode_int(out, 4, 0x00, name_match);
      encode_string(out, value_bytes);
    } else {
      out.push_back(0x00);
      encode_string(out, std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
      encode_string(out, value_bytes);
    }
  }
  return out;
}

// Builds the per-byte codes for encoding and the bit tree for decoding from one table, so the two
// directions agree. Nodes link by vector index, with a negative child meaning none.
Huffman Huffman::build() {
  Huffman h;
  h.nodes.push_back({});
  auto place = [&h](std::int16_t symbol, std::uint32_t code, std::uint8_t bits) {
    std::int32_t node = 0;
    for (int bit = bits - 1; bit >= 0; --bit) {
      // Passing through a leaf would mean a shorter code is a prefix of this one, making decoding
      // ambiguous.
      if (h.nodes[static_cast<std::size_t>(node)].symbol >= 0) {
        std::fprintf(stderr, "hpack: Huffman code of 0x%02x is prefixed by another\n", symbol);
        std::abort();
      }
      const bool one = (code >> bit) & 1;
      std::int32_t next = one ? h.nodes[static_cast<std::size_t>(node)].one : h.nodes[static_cast<std::size_t>(node)].zero;
      if (next < 0) {
        // The next index is taken before the push. Nodes are looked up again by index afterwards,
        // because growing the vector can move them and would invalidate a held reference.
        next = static_cast<std::int32_t>(h.nodes.size());
        h.nodes.push_back({});
        (one ? h.nodes[static_cast<std::size_t>(node)].one : h.nodes[static_cast<std::size_t>(node)].zero) = next;
      }
      node = next;
    }
    Node& leaf = h.nodes[static_cast<std::size_t>(node)];
    // Catches the remaining conflicts: a duplicate code, or one that is a prefix of a longer code
    // placed earlier.
    if (leaf.symbol >= 0 || leaf.zero >= 0 || leaf.one >= 0) {
      std::fprintf(stderr, "hpack: Huffman code of 0x%02x collides with another\n", symbol);
      std::abort();
    }
    leaf.symbol = symbol;
  };
  for (std::size_t b = 0; b < 256; ++b) {
    const auto& entry = huffman::RFC7541_CODES[b];
    h.codes[b] = {true, entry.code, entry.bits};
    place(static_cast<std::int16_t>(b), entry.code, entry.bits);
  }
  // The end-of-string code goes only into the tree, so the decoder can recognise and reject it;
  // the encoder's codes cover just the 256 byte values.
  place(EOS, huffman::RFC7541_CODES[256].code, huffman::RFC7541_CODES[256].bits);
  return h;
}

namespace huffman {

const Huffman& tables() {
  // Built on the first call and shared from then on; C++ makes this initialisation run once even
  // if threads race to it.
  static const Huffman built = Huffman::build();
  return built;
}

}  // namespace huffman

}  // namespace core_net::hpack
