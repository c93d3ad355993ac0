#pragma once
// HPACK header compression (RFC 7541). The decoder is complete on the wire
// level: indexed fields, the three literal forms, dynamic table size updates
// and a dynamic table with eviction. The encoder is stateless: static table
// and literals without indexing, so the peer's dynamic table stays empty.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace core_net::hpack {

using Bytes = std::vector<std::uint8_t>;
using HeaderField = std::pair<std::string, std::string>;
using HeaderList = std::vector<HeaderField>;

// The SETTINGS_HEADER_TABLE_SIZE the client advertises; a decoder starts at
// it and a size update above it is a decoding error.
inline constexpr std::uint64_t ADVERTISED_TABLE_SIZE = 4096;
// Bound on one Huffman-decoded string and on a decoded header list.
inline constexpr std::size_t MAX_DECODED = 262144;
// RFC 7541 section 4.1: each entry costs its name and value lengths plus 32.
inline constexpr std::uint64_t ENTRY_OVERHEAD = 32;

std::expected<std::uint64_t, std::string> decode_int(std::span<const std::uint8_t> block, std::size_t& pos,
                                                     unsigned prefix_bits);
void encode_int(Bytes& out, unsigned prefix_bits, std::uint8_t high_bits, std::uint64_t value);
std::expected<Bytes, std::string> decode_string(std::span<const std::uint8_t> block, std::size_t& pos);
void encode_string(Bytes& out, std::span<const std::uint8_t> bytes);

class Decoder {
 public:
  std::deque<HeaderField> table;  // newest first: dynamic index 62 is the front
  std::uint64_t size = 0;
  std::uint64_t max_size = ADVERTISED_TABLE_SIZE;

  std::expected<HeaderList, std::string> decode(std::span<const std::uint8_t> block);
  std::expected<HeaderField, std::string> read_literal(std::span<const std::uint8_t> block, std::size_t& pos,
                                                       unsigned prefix_bits);

 private:
  void insert(const HeaderField& field);
  void evict();
};

std::expected<HeaderField, std::string> lookup(const Decoder& decoder, std::uint64_t index);

class Encoder {
 public:
  Bytes encode(std::span<const HeaderField> fields) const;
};

// The Huffman code of RFC 7541 Appendix B as a decoding tree and a code table,
// built once per process.
struct Huffman {
  struct Node {
    std::int32_t zero = -1;
    std::int32_t one = -1;
    std::int16_t symbol = -1;  // a byte, 256 for end-of-string, -1 inside
  };
  struct Code {
    bool present = false;
    std::uint32_t code = 0;  // right-aligned
    std::uint8_t bits = 0;
  };
  std::vector<Node> nodes;  // node 0 is the root
  Code codes[256];

  static Huffman build();
};

namespace huffman {
// The process-wide tables, built on first use.
const Huffman& tables();
}  // namespace huffman

}  // namespace core_net::hpack
