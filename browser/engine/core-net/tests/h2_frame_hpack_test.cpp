// HTTP/2 framing, HPACK (with the RFC 7541 Appendix C examples) and the
// HTTP/1.1 bridge.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "core_net/h2/bridge.h"
#include "core_net/h2/frame.h"
#include "core_net/http1.h"
#include "core_net/hpack.h"

namespace {

using namespace core_net;
using Bytes = std::vector<std::uint8_t>;

// Spaces are dropped first, so the grouping of digits in a literal has no meaning. An odd last
// digit is ignored, and std::stoi throws on a pair that does not start with a hex digit.
Bytes hex(std::string_view text) {
  Bytes out;
  std::string digits;
  for (char c : text) {
    if (c != ' ') digits += c;
  }
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Writes the fields big-endian without checking them: the length keeps its low 24 bits, and the
// top bit of the stream id goes out as given, which the reserved-bit test needs.
Bytes frame_header(std::uint32_t length, std::uint8_t type, std::uint8_t flags, std::uint32_t stream) {
  return {static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length),
          type, flags, static_cast<std::uint8_t>(stream >> 24), static_cast<std::uint8_t>(stream >> 16),
          static_cast<std::uint8_t>(stream >> 8), static_cast<std::uint8_t>(stream)};
}

// ---- frames ----

TEST(H2Frame, ParseFrameIncompleteCompleteAndOversized) {
  // A frame header is 9 bytes, so 8 are one too few to read even the length.
  EXPECT_TRUE(std::holds_alternative<h2::frame::Incomplete>(h2::frame::parse_frame(Bytes(8, 0), 16384)));
  auto empty = h2::frame::parse_frame(frame_header(0, 4, 0, 0), 16384);
  ASSERT_TRUE(std::holds_alternative<h2::frame::Parsed>(empty));
  EXPECT_EQ(std::get<h2::frame::Parsed>(empty).consumed, 9u);
  EXPECT_TRUE(std::get<h2::frame::Parsed>(empty).frame.payload.empty());
  // Oversized: reported with only the 9 header bytes present.
  auto big = h2::frame::parse_frame(frame_header(262145, 0, 0, 1), 262144);
  ASSERT_TRUE(std::holds_alternative<std::string>(big));
  EXPECT_EQ(std::get<std::string>(big), "h2 frame length 262145 exceeds max 262144");
  // Equal to the maximum is fine, but needs its bytes.
  Bytes at_max = frame_header(4, 0, 0, 1);
  EXPECT_TRUE(std::holds_alternative<h2::frame::Incomplete>(h2::frame::parse_frame(at_max, 4)));
  // The 99 belongs to whatever follows the frame: consumed must be 9 + 4 = 13, not the 14 bytes in
  // the buffer.
  at_max.insert(at_max.end(), {1, 2, 3, 4, 99});
  auto parsed = h2::frame::parse_frame(at_max, 4);
  ASSERT_TRUE(std::holds_alternative<h2::frame::Parsed>(parsed));
  EXPECT_EQ(std::get<h2::frame::Parsed>(parsed).consumed, 13u);
  EXPECT_EQ(std::get<h2::frame::Parsed>(parsed).frame.payload, (Bytes{1, 2, 3, 4}));
}

TEST(H2Frame, ReservedBitClearedBothWays) {
  // The top bit of the stream id is reserved in HTTP/2 and must be ignored on receipt, so
  // 0x80000001 reads as stream 1.
  auto parsed = h2::frame::parse_frame(frame_header(0, 8, 0, 0x80000001), 16384);
  EXPECT_EQ(std::get<h2::frame::Parsed>(parsed).frame.stream_id, 1u);
  h2::frame::Frame f;
  f.stream_id = 0x80000003;
  f.frame_type = 6;
  f.flags = 1;
  f.payload = {9};
  EXPECT_EQ(f.encode(), (Bytes{0, 0, 1, 6, 1, 0, 0, 0, 3, 9}));
  // A window increment has 31 bits as well, so the top bit of 0xFFFFFFFF is masked off.
  EXPECT_EQ(h2::frame::window_update(5, 0xFFFFFFFF).payload, (Bytes{0x7F, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(h2::frame::window_update(5, 7).encode(), (Bytes{0, 0, 4, 8, 0, 0, 0, 0, 5, 0, 0, 0, 7}));
}

TEST(H2Frame, StripPaddingTable) {
  struct Case {
    std::uint8_t type;
    std::uint8_t flags;
    Bytes payload;
    std::string expected;  // hex of the result, or the error text
  };
  // With PADDED (0x8) the first byte counts the padding at the end: {2, 7, 0, 0} leaves 07. With
  // PRIORITY (0x20) on HEADERS five more bytes go before the block, so four are one too few. In
  // the last row 1 + 5 bytes are dropped in front and 1 at the end, leaving aabb.
  const Case cases[] = {
      {0, 0, {1, 2}, "0102"},
      {0, 0x8, {2, 7, 0, 0}, "07"},
      {0, 0x8, {2, 0, 0}, ""},                                          // pad length equals the rest
      {0, 0x8, {3, 0, 0}, "h2 padding longer than payload"},            // one more
      {0, 0x8, {}, "h2 padded frame empty"},
      {0, 0x20, {1, 2, 3}, "010203"},                                   // PRIORITY ignored on DATA
      {1, 0x20, {1, 2, 3, 4}, "h2 HEADERS priority block truncated"},
      {1, 0x28, {1, 9, 9, 9, 9, 9, 0xAA, 0xBB, 0}, "aabb"},              // pad length, priority, block, padding
  };
  for (const Case& c : cases) {
    h2::frame::Frame f;
    f.frame_type = c.type;
    f.flags = c.flags;
    f.payload = c.payload;
    auto got = h2::frame::strip_padding(f);
    // Result and error land in one string, so a single comparison also catches a success where an
    // error was expected.
    std::string text;
    if (got) {
      for (std::uint8_t b : *got) {
        // Two hex digits and the terminating zero that snprintf writes.
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += digits;
      }
    } else {
      text = got.error();
    }
    EXPECT_EQ(text, c.expected);
  }
}

TEST(H2Frame, Settings) {
  EXPECT_EQ(h2::frame::parse_settings(Bytes(5, 0)).error(), "h2 SETTINGS payload not a multiple of 6");
  // Each entry is a 16-bit identifier and a 32-bit value. The unknown identifier 0x99 is handed on
  // rather than rejected.
  auto two = h2::frame::parse_settings(Bytes{0, 3, 0, 0, 0, 1, 0, 0x99, 0, 0, 1, 0});
  ASSERT_TRUE(two);
  EXPECT_EQ(*two, (std::vector<h2::frame::Setting>{{3, 1}, {0x99, 256}}));
  EXPECT_TRUE(h2::frame::parse_settings(Bytes{})->empty());
  const h2::frame::Setting list[] = {{2, 0}, {4, 65535}};
  EXPECT_EQ(h2::frame::settings(list).encode(), (Bytes{0, 0, 12, 4, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 4, 0, 0, 0xFF, 0xFF}));
}

// ---- HPACK integers and strings ----

TEST(Hpack, Integers) {
  std::size_t pos = 0;
  // 0x1F fills the 5-bit prefix with 31, 0x9A adds its low seven bits (26) and 0x0A adds 10 * 128:
  // 31 + 26 + 1280 = 1337.
  Bytes block = {0x1F, 0x9A, 0x0A};
  EXPECT_EQ(hpack::decode_int(block, pos, 5).value(), 1337u);
  EXPECT_EQ(pos, 3u);
  pos = 0;
  EXPECT_EQ(hpack::decode_int(Bytes{0x0A}, pos, 5).value(), 10u);
  pos = 0;
  EXPECT_EQ(hpack::decode_int(Bytes{0xE0 | 0x0A}, pos, 5).value(), 10u);  // high bits ignored
  struct Case {
    Bytes block;
    std::string error;
  };
  // The limit is on octets read, not on the value: five with the continuation bit set still end as
  // eof when nothing follows, and it is the sixth that gives the other error.
  const Case errors[] = {
      {{}, "hpack int: eof"},
      {{0x1F, 0x80, 0x80}, "hpack int: eof in continuation"},
      {{0x1F, 0x80, 0x80, 0x80, 0x80, 0x80}, "hpack int: eof in continuation"},
      {{0x1F, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, "hpack int: too many continuation octets"},
  };
  for (const Case& c : errors) {
    pos = 0;
    EXPECT_EQ(hpack::decode_int(c.block, pos, 5).error(), c.error);
  }
  pos = 0;  // five continuation bytes are accepted
  EXPECT_TRUE(hpack::decode_int(Bytes{0x1F, 0x80, 0x80, 0x80, 0x80, 0x01}, pos, 5));
  Bytes out;
  hpack::encode_int(out, 5, 0, 1337);
  EXPECT_EQ(out, (Bytes{0x1F, 0x9A, 0x0A}));
  out.clear();
  // 31 is the largest value of a 5-bit prefix, which is reserved to mean that more follows, so a
  // zero octet must come after it. 0x20 | 0x1F gives 0x3F.
  hpack::encode_int(out, 5, 0x20, 31);
  EXPECT_EQ(out, (Bytes{0x3F, 0x00}));
}

// Reads one string from the start of the block and returns it as text, so that tests can compare
// with literals. Bytes left after the string are not reported.
std::expected<std::string, std::string> decode_str(const Bytes& block) {
  std::size_t pos = 0;
  auto got = hpack::decode_string(block, pos);
  if (!got) return std::unexpected(got.error());
  return std::string(got->begin(), got->end());
}

TEST(Hpack, StringsAndHuffman) {
  // In 0x8c the top bit marks Huffman coding and the low seven bits give 12 coded bytes, which
  // decode to 15 characters.
  EXPECT_EQ(decode_str(hex("8cf1 e3c2 e5f2 3a6b a0ab 90f4 ff")).value(), "www.example.com");
  EXPECT_EQ(decode_str(hex("86a8 eb10 649c bf")).value(), "no-cache");
  EXPECT_EQ(decode_str(hex("03 616263")).value(), "abc");
  EXPECT_EQ(decode_str(Bytes{}).error(), "hpack str: eof");
  // The length promises five bytes and only two follow.
  EXPECT_EQ(decode_str(hex("05 6162")).error(), "hpack str: truncated");
  // Bytes 0x80 and up have codes in the full table: 0x80 is 0xfffe6, 20 bits.
  EXPECT_EQ(decode_str(hex("83 fffe6f")).value(), "\x80");
  // Padding: more than 7 bits, or padding with a zero bit.
  EXPECT_EQ(decode_str(hex("82 07ff")).error(), "huffman: incomplete code padding too long");  // '0' then 11 one-bits
  EXPECT_EQ(decode_str(hex("81 06")).error(), "huffman: padding is not the EOS prefix");       // '0' then 110
  // The end-of-string code is 30 one-bits, so 32 of them hold it whole. HPACK makes that an error,
  // not a way to end the string.
  EXPECT_EQ(decode_str(hex("84 ffffffff")).error(), "huffman: end-of-string symbol in string");
  Bytes out;
  hpack::encode_string(out, bytes_of("a"));
  // The code for "a" has 5 bits and pads to one byte, the same as raw. Huffman is chosen only when
  // it saves at least a byte.
  EXPECT_EQ(out, hex("01 61"));  // one Huffman byte would not be shorter
  out.clear();
  // The literal is split because "\x01bcdef" would be read as one long hex escape.
  hpack::encode_string(out, bytes_of("a\x01" "bcdefgh"));
  EXPECT_EQ(out[0], 0x09);  // raw: a byte outside 32 to 126
  out.clear();
  hpack::encode_string(out, bytes_of("no-cache"));
  EXPECT_EQ(out, hex("86a8 eb10 649c bf"));
}

TEST(Hpack, HuffmanRoundTripOfEveryByte) {
  // Bytes 0 to 255 Huffman-coded by hand with the full table decode back.
  const auto& h = hpack::huffman::tables();
  Bytes all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));
  Bytes coded;
  // Bits enter at the low end of acc and leave from the top of the held part. Fewer than 8 wait
  // before each code and a code has at most 30, so 64 bits are enough; bits already written fall
  // off the top.
  std::uint64_t acc = 0;
  unsigned held = 0;
  for (std::uint8_t b : all) {
    acc = acc << h.codes[b].bits | h.codes[b].code;
    held += h.codes[b].bits;
    // With 13 bits held, the shift by 5 brings the oldest 8 into the low byte and the cast drops
    // anything older.
    while (held >= 8) {
      held -= 8;
      coded.push_back(static_cast<std::uint8_t>(acc >> held));
    }
  }
  // The last byte is filled with one-bits, as the decoder requires: with 3 bits held they move up
  // by 5 and 0x1F fills the rest.
  if (held) coded.push_back(static_cast<std::uint8_t>(acc << (8 - held) | (0xFF >> held)));
  Bytes block;
  // The length takes a 7-bit prefix, and 0x80 marks the string as Huffman-coded.
  hpack::encode_int(block, 7, 0x80, coded.size());
  block.insert(block.end(), coded.begin(), coded.end());
  std::size_t pos = 0;
  EXPECT_EQ(hpack::decode_string(block, pos).value(), all);
}

// ---- HPACK decoder and encoder ----

TEST(Hpack, Lookup) {
  hpack::Decoder d;
  // Indexes 1 to 61 are the static table and 62 is the newest dynamic entry, which a new decoder
  // does not have.
  EXPECT_EQ(hpack::lookup(d, 0).error(), "hpack: index 0 is invalid");
  EXPECT_EQ(hpack::lookup(d, 61).value(), (hpack::HeaderField{"www-authenticate", ""}));
  EXPECT_EQ(hpack::lookup(d, 62).error(), "hpack: dynamic index 62 out of range");
}

// One step of a sequence: the block in hex, the fields it must give, and the size of the dynamic
// table after it.
struct Example {
  const char* block;
  hpack::HeaderList fields;
  std::uint64_t size;
};

// Runs the blocks in order through one decoder, since later blocks refer to entries that earlier
// ones put in the table. Checking the size after each step shows which block went wrong. A failed
// ASSERT leaves only this function, not the calling test.
void run_examples(const std::vector<Example>& examples, std::uint64_t max_size,
                  const std::vector<hpack::HeaderField>& final_table) {
  hpack::Decoder d;
  d.max_size = max_size;
  for (const Example& e : examples) {
    auto got = d.decode(hex(e.block));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, e.fields);
    EXPECT_EQ(d.size, e.size);
  }
  // The table is held newest first, matching the order of dynamic indexes from 62 up.
  EXPECT_EQ(std::vector<hpack::HeaderField>(d.table.begin(), d.table.end()), final_table);
}

const hpack::HeaderList REQ1 = {{":method", "GET"}, {":scheme", "http"}, {":path", "/"}, {":authority", "www.example.com"}};
const hpack::HeaderList REQ2 = {{":method", "GET"}, {":scheme", "http"}, {":path", "/"}, {":authority", "www.example.com"},
                                {"cache-control", "no-cache"}};
const hpack::HeaderList REQ3 = {{":method", "GET"}, {":scheme", "https"}, {":path", "/index.html"},
                                {":authority", "www.example.com"}, {"custom-key", "custom-value"}};
const std::vector<hpack::HeaderField> REQ_TABLE = {
    {"custom-key", "custom-value"}, {"cache-control", "no-cache"}, {":authority", "www.example.com"}};

TEST(Hpack, Rfc7541C3RequestsWithoutHuffman) {
  // 0x41 stores :authority in the table, and an entry costs name + value + 32 bytes: 10 + 15 + 32
  // = 57, then 53 more for cache-control and 54 for custom-key. The second block finds :authority
  // at index 62 (0xbe); the third finds it at 63 (0xbf), pushed down by cache-control.
  run_examples({{"8286 8441 0f77 7777 2e65 7861 6d70 6c65 2e63 6f6d", REQ1, 57},
                {"8286 84be 5808 6e6f 2d63 6163 6865", REQ2, 110},
                {"8287 85bf 400a 6375 7374 6f6d 2d6b 6579 0c63 7573 746f 6d2d 7661 6c75 65", REQ3, 164}},
               4096, REQ_TABLE);
}

TEST(Hpack, Rfc7541C4RequestsWithHuffman) {
  // The sizes equal those without Huffman because the table counts decoded bytes.
  run_examples({{"8286 8441 8cf1 e3c2 e5f2 3a6b a0ab 90f4 ff", REQ1, 57},
                {"8286 84be 5886 a8eb 1064 9cbf", REQ2, 110},
                {"8287 85bf 4088 25a8 49e9 5ba9 7d7f 8925 a849 e95b b8e8 b4bf", REQ3, 164}},
               4096, REQ_TABLE);
}

TEST(Hpack, Rfc7541C6ResponsesWithHuffmanAndEviction) {
  const hpack::HeaderList r1 = {{":status", "302"}, {"cache-control", "private"},
                                {"date", "Mon, 21 Oct 2013 20:13:21 GMT"}, {"location", "https://www.example.com"}};
  hpack::HeaderList r2 = r1;
  r2[0].second = "307";
  const hpack::HeaderList r3 = {{":status", "200"}, {"cache-control", "private"},
                                {"date", "Mon, 21 Oct 2013 20:13:22 GMT"}, {"location", "https://www.example.com"},
                                {"content-encoding", "gzip"},
                                {"set-cookie", "foo=ASDJKHQKBZXOQWEOPIUAXQWEOIU; max-age=3600; version=1"}};
  // The first block fills 42 + 52 + 65 + 63 = 222 of 256 bytes. Adding status 307 (42) would give
  // 264, so the oldest entry, status 302, goes and the size is 222 again. In the third block the
  // new date, content-encoding and set-cookie push out all that was there, leaving 65 + 52 + 98 =
  // 215.
  run_examples({{"4882 6402 5885 aec3 771a 4b61 96d0 7abe 9410 54d4 44a8 2005 9504 0b81 66e0 82a6 2d1b ff6e 919d 29ad "
                 "1718 63c7 8f0b 97c8 e9ae 82ae 43d3",
                 r1, 222},
                {"4883 640e ffc1 c0bf", r2, 222},
                {"88c1 6196 d07a be94 1054 d444 a820 0595 040b 8166 e084 a62d 1bff c05a 839b d9ab 77ad 94e7 821d d7f2 "
                 "e6c7 b335 dfdf cd5b 3960 d5af 2708 7f36 72c1 ab27 0fb5 291f 9587 3160 65c0 03ed 4ee5 b106 3d50 07",
                 r3, 215}},
               256,
               {{"set-cookie", "foo=ASDJKHQKBZXOQWEOPIUAXQWEOIU; max-age=3600; version=1"},
                {"content-encoding", "gzip"},
                {"date", "Mon, 21 Oct 2013 20:13:22 GMT"}});
}

TEST(Hpack, OversizedEntryEmptiesTableButIsReturned) {
  hpack::Decoder d;
  d.max_size = 40;
  ASSERT_TRUE(d.decode(hex("4001 6101 62")));  // a: b, 34 bytes
  EXPECT_EQ(d.size, 34u);
  auto got = d.decode(hex("4003 6161 6103 6262 62"));  // aaa: bbb, 38 bytes: evicts a: b
  ASSERT_TRUE(got);
  EXPECT_EQ(d.table.size(), 1u);
  // An entry above the whole limit is no error in HPACK: it clears the table and is not stored,
  // but the field still reaches the caller.
  got = d.decode(hex("400a 6161 6161 6161 6161 6161 0162"));  // 43 bytes > 40
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (hpack::HeaderList{{"aaaaaaaaaa", "b"}}));
  EXPECT_TRUE(d.table.empty());
  EXPECT_EQ(d.size, 0u);
}

TEST(Hpack, SizeUpdates) {
  hpack::Decoder d;
  ASSERT_TRUE(d.decode(hex("4001 6101 62")));
  // 0x20 is a size update with the new size in its low five bits, here 0.
  ASSERT_TRUE(d.decode(hex("20")));  // to 0: empties the table
  EXPECT_TRUE(d.table.empty());
  ASSERT_TRUE(d.decode(hex("4001 6101 62")));
  EXPECT_TRUE(d.table.empty());  // nothing is kept at size 0
  // 0x3f gives 31, 0xe1 adds 97 and 0x1f adds 31 * 128 = 3968, in all 4096. With 0xe2 below the
  // sum is 4097, one above the limit.
  ASSERT_TRUE(d.decode(hex("3fe1 1f")));  // back to 4096
  EXPECT_EQ(d.max_size, 4096u);
  EXPECT_EQ(d.decode(hex("3fe2 1f")).error(), "hpack: table size update 4097 above 4096");
}

TEST(Hpack, Utf8Rules) {
  // The blocks in this test start with 0x00, a literal that is not indexed, so the failed one
  // leaves nothing in the table for the next.
  hpack::Decoder d;
  // A value that is not UTF-8 is read with U+FFFD; a name that is not fails.
  EXPECT_EQ(d.decode(hex("0001 6102 ff62")).value(), (hpack::HeaderList{{"a", "\xEF\xBF\xBD" "b"}}));
  EXPECT_EQ(d.decode(hex("0001 ff01 62")).error(), "hpack: non-utf8 name");
  // A Huffman-coded value with a byte 0x80 and up (0xc3 0xa9, "é").
  Bytes out = hex("0001 61");
  const auto& h = hpack::huffman::tables();
  // Widened before the shift, since two codes of up to 30 bits each do not fit in 32.
  std::uint64_t acc = std::uint64_t{h.codes[0xc3].code} << h.codes[0xa9].bits | h.codes[0xa9].code;
  unsigned bits = h.codes[0xc3].bits + h.codes[0xa9].bits;
  // The second modulo turns 8 into 0, so bits that already end on a byte get no padding: 42 bits
  // get 6, 40 get none.
  const unsigned pad = (8 - bits % 8) % 8;
  acc = acc << pad | ((1u << pad) - 1);
  bits += pad;
  // Two padded codes take at most 8 bytes, so the length fits in the 7-bit prefix without a
  // continuation.
  out.push_back(static_cast<std::uint8_t>(0x80 | bits / 8));
  for (int shift = static_cast<int>(bits) - 8; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(acc >> shift));
  EXPECT_EQ(d.decode(out).value(), (hpack::HeaderList{{"a", "\xC3\xA9"}}));
}

TEST(Hpack, DecodedListBound) {
  hpack::Decoder d;
  // Two literals without indexing whose names and values total 262,145 bytes.
  Bytes block;
  // Writes a literal with the one-byte name "x" and a raw value of the given size. The two calls
  // below add up to (1 + 131071) + (1 + 131072) = 262145 bytes.
  auto literal = [&block](std::size_t value_size) {
    block.push_back(0x00);
    hpack::encode_string(block, bytes_of("x"));
    hpack::encode_int(block, 7, 0x00, value_size);
    block.insert(block.end(), value_size, '\x01');
  };
  literal(131071);
  literal(131072);
  EXPECT_EQ(d.decode(block).error(), "hpack: decoded header list exceeds bound");
}

TEST(Hpack, Encoder) {
  hpack::Encoder e;
  // A name and value both in the static table shrink to a single index byte, 0x80 | 2.
  EXPECT_EQ(e.encode(hpack::HeaderList{{":method", "GET"}}), (Bytes{0x82}));
  const Bytes path = e.encode(hpack::HeaderList{{":path", "/a"}});
  // Only the name is in the static table (index 4), so the value follows as a literal. Its 11
  // Huffman bits would need two bytes, no fewer than raw.
  EXPECT_EQ(path, (Bytes{0x04, 0x02, '/', 'a'}));
  // HTTP/2 field names must be lower case, so the encoder lowers them. The name has no static
  // index and is written out after 0x00.
  const Bytes custom = e.encode(hpack::HeaderList{{"X-Custom", "v"}});
  Bytes expected = {0x00};
  hpack::encode_string(expected, bytes_of("x-custom"));
  hpack::encode_string(expected, bytes_of("v"));
  EXPECT_EQ(custom, expected);
  // Round trip through the decoder.
  const hpack::HeaderList list = {{":method", "POST"}, {":authority", "example.org"}, {"accept", "*/*"},
                                  {"user-agent", "Tolvar"}, {"x-long", std::string(300, 'q')}};
  // A new decoder can follow an encoder that has been used before, because the literal forms seen
  // above add nothing to the dynamic table.
  hpack::Decoder d;
  EXPECT_EQ(d.decode(e.encode(list)).value(), list);
}

// ---- bridge ----

TEST(H2Bridge, ParseRequest) {
  // Runs of spaces in the request line count as one, the last Host wins, and a line without a
  // colon is skipped. Header names are lowered and matched in any case; the connection-level ones,
  // which HTTP/2 does not allow, are dropped, while "te: trailers" is allowed and stays.
  auto parsed = h2::bridge::parse_http1_request(bytes_of(
      "POST   /a?b=1  HTTP/1.1\r\nHost: one\r\nAccept-Encoding:  gzip \r\nConnection: keep-alive\r\nKEEP-ALIVE: 5\r\n"
      "upgrade: x\r\nProxy-Connection: y\r\nTransfer-Encoding: chunked\r\nTE: trailers\r\nno colon line\r\n"
      "Host: two\r\n\r\nbody!"));
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->method, "POST");
  EXPECT_EQ(parsed->path, "/a?b=1");
  EXPECT_EQ(parsed->authority, "two");
  EXPECT_EQ(parsed->headers, (std::vector<std::pair<std::string, std::string>>{{"accept-encoding", "gzip"}, {"te", "trailers"}}));
  EXPECT_EQ(parsed->body, bytes_of("body!"));
  EXPECT_EQ(h2::bridge::parse_http1_request(bytes_of("GET / HTTP/1.1\r\n")).error(),
            "h2 bridge: request has no header terminator");
  // The terminator is found at offset 0, so the head is empty and the error is about the method.
  EXPECT_EQ(h2::bridge::parse_http1_request(bytes_of("\r\n\r\n")).error(), "h2 bridge: no method");
  EXPECT_EQ(h2::bridge::parse_http1_request(bytes_of("GET\r\n\r\n")).error(), "h2 bridge: no path");
  EXPECT_EQ(h2::bridge::parse_http1_request(bytes_of("GET /\xff HTTP/1.1\r\n\r\n")).error(), "h2 bridge: non-utf8 request head");
}

TEST(H2Bridge, SynthesizeResponse) {
  h2::client::Response r;
  r.status = 418;
  // A status with no known reason phrase still keeps the space after the number, and a length of 0
  // is written even when no header gave one.
  EXPECT_EQ(h2::bridge::synthesize_http1_response(r), bytes_of("HTTP/1.1 418 \r\ncontent-length: 0\r\n\r\n"));
  r.status = 200;
  // The announced 99 gives way to the real body size of 10. Transfer-encoding goes too, since the
  // body follows unchunked; the other names keep their case.
  r.headers = {{"Content-Length", "99"}, {"x-a", "1"}, {"transfer-encoding", "chunked"}, {"X-B", "2"}};
  r.body = bytes_of("0123456789");
  EXPECT_EQ(h2::bridge::synthesize_http1_response(r),
            bytes_of("HTTP/1.1 200 OK\r\nx-a: 1\r\nX-B: 2\r\ncontent-length: 10\r\n\r\n0123456789"));
}

// A response handed on apart (header block, body beside it) parses to what
// the same response joined into HTTP/1.1 bytes gives, and its body is the
// very buffer the connection filled: moved, never copied.
TEST(H2Bridge, ResponseApartParsesAsTheJoinedOneWithItsBodyMoved) {
  const Bytes gzipped = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0xcb, 0x48, 0xcd,
                         0xc9, 0xc9, 0x07, 0x00, 0x86, 0xa6, 0x10, 0x36, 0x05, 0x00, 0x00, 0x00};
  struct Case {
    std::uint16_t status;
    std::vector<std::pair<std::string, std::string>> headers;
    Bytes body;
    std::string want_body;
  };
  // The rows cover a body with and without an announced length, a coded body, and statuses that
  // carry none. A length with no body behind it must not mark the response as incomplete.
  const Case cases[] = {
      {200, {{"content-length", "10"}, {"x-a", "1"}}, bytes_of("0123456789"), "0123456789"},
      {200, {{"x-a", "1"}}, Bytes(300000, 'z'), std::string(300000, 'z')},
      {200, {{"content-encoding", "gzip"}, {"content-length", "25"}}, gzipped, "hello"},
      {204, {{"content-length", "7"}}, {}, ""},
      {304, {{"etag", "\"e\""}}, {}, ""},
      {200, {{"content-length", "3"}}, {}, ""},  // to HEAD: the length stays as announced
      {404, {}, bytes_of("gone"), "gone"},
  };
  const auto url = *core_url::Url::parse("https://h.test/");
  for (const Case& c : cases) {
    h2::client::Response r;
    r.status = c.status;
    r.headers = c.headers;
    r.body = c.body;
    // Must come before the parts are made, because that call takes r by move and its body is gone
    // afterwards.
    auto joined = parse_response(h2::bridge::synthesize_http1_response(r), url);
    // Taken before the move: the same address in parts.body proves that the buffer itself was
    // handed over.
    const std::uint8_t* filled = r.body.data();
    auto parts = h2::bridge::synthesize_http1_parts(std::move(r));
    EXPECT_EQ(parts.body.data(), filled) << c.status;
    auto apart = parse_response(pool::Exchanged{std::move(parts.head), std::move(parts.body)}, url);
    ASSERT_TRUE(joined && apart) << c.status;
    EXPECT_EQ(apart->status, joined->status);
    EXPECT_EQ(apart->headers, joined->headers) << c.status;
    EXPECT_EQ(std::string(apart->body.begin(), apart->body.end()), c.want_body) << c.status;
    EXPECT_EQ(apart->body, joined->body) << c.status;
    EXPECT_FALSE(apart->incomplete);
  }
  // A coding that does not decode fails either way.
  h2::client::Response broken;
  broken.status = 200;
  broken.headers = {{"content-encoding", "gzip"}};
  // Only the two magic bytes of a gzip header, so decoding has to fail.
  broken.body = {0x1f, 0x8b};
  // Works on a copy because the joined form below still needs the response.
  auto parts = h2::bridge::synthesize_http1_parts(h2::client::Response(broken));
  auto apart = parse_response(pool::Exchanged{std::move(parts.head), std::move(parts.body)}, url);
  auto joined = parse_response(h2::bridge::synthesize_http1_response(broken), url);
  ASSERT_FALSE(apart);
  ASSERT_FALSE(joined);
  EXPECT_EQ(apart.error(), joined.error());
}

}  // namespace
