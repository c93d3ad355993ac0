/*
 * Pins the hash function down in two ways: fixed results for known strings, and a slow bytewise
 * model written out in the tests. The model also fixes the order in which words, byte count and
 * string terminator enter the state.
 */
#include "core_base/fx_hash.h"

#include <gtest/gtest.h>

using core_base::FxHasher;

TEST(FxHasher, CheckValuesOfStringKeys) {
  EXPECT_EQ(FxHasher::hash_str("display"), 0xdb7b82ef10481778ULL);
  EXPECT_EQ(FxHasher::hash_str("font-size"), 0xbd540d1c92f8fda0ULL);
  EXPECT_EQ(FxHasher::hash_str("width"), 0xaf331fc17dd89511ULL);
  EXPECT_EQ(FxHasher::hash_str("abc"), 0xb971a64cf73ac71eULL);
}

TEST(FxHasher, WordTailAndCountMixing) {
  // One step of the model: rotate the state left by 5 bits, xor in the word, multiply by the seed
  // modulo 2^64.
  auto mix = [](std::uint64_t s, std::uint64_t w) {
    return (((s << 5) | (s >> 59)) ^ w) * FxHasher::SEED;
  };
  // Exactly eight bytes: one word, no tail word, then the count.
  FxHasher h8;
  h8.write("abcdefgh");
  // Bytes are packed with the first one lowest: 'a' is 0x61 at the bottom, 'h' is 0x68 at the top.
  EXPECT_EQ(h8.finish(), mix(mix(0, 0x6867666564636261ULL), 8));
  // Empty string key: no word, count 0, then terminator word 0xff and count 1.
  EXPECT_EQ(FxHasher::hash_str(""), mix(mix(mix(0, 0), 0xff), 1));
  // An 8-byte integer mixes its value and then the count 8.
  FxHasher hi;
  hi.write_u64(42);
  EXPECT_EQ(hi.finish(), mix(mix(0, 42), 8));
}

TEST(FxHasher, EveryTailLengthMatchesTheBytewiseDefinition) {
  auto mix = [](std::uint64_t s, std::uint64_t w) {
    return (((s << 5) | (s >> 59)) ^ w) * FxHasher::SEED;
  };
  // The text is 45 bytes long, so the loop meets each tail length from 0 to 7. The two last bytes
  // are above 0x7f and would expose sign extension.
  const std::string text = "the quick brown fox jumps over the lazy dog\xff\x80";
  for (std::size_t len = 0; len <= text.size(); ++len) {
    std::uint64_t want = 0;
    for (std::size_t i = 0; i < len; i += 8) {
      std::uint64_t w = 0;
      for (std::size_t k = 0; k < 8 && i + k < len; ++k) {
        w |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[i + k])) << (8 * k);
      }
      want = mix(want, w);
    }
    want = mix(want, len);
    FxHasher h;
    h.write(text.data(), len);
    EXPECT_EQ(h.finish(), want) << len;
  }
  FxHasher h32;
  h32.write_u32(0x01020304u);
  EXPECT_EQ(h32.finish(), mix(mix(0, 0x01020304u), 4));
}

TEST(FxHasher, MapsAcceptStringViewLookups) {
  core_base::FxStringMap<int> m;
  m["color"] = 1;
  EXPECT_EQ(m.find(std::string_view("color"))->second, 1);
  EXPECT_EQ(m.count("width"), 0u);
}
