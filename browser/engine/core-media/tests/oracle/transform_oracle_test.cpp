// Brotli word transforms against the system library's own transform function.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core_media/brotli.h"

extern "C" {
// libbrotlicommon 1.0 exports these; Debian installs no header for them.
struct BrotliTransforms;
const BrotliTransforms* BrotliGetTransforms(void);
int BrotliTransformDictionaryWord(std::uint8_t* dst, const std::uint8_t* word, int len,
                                  const BrotliTransforms* transforms, int transform_idx);
}

namespace {

TEST(BrotliTransformOracle, EveryTransformEqualsLibbrotli) {
  const std::vector<std::vector<std::uint8_t>> words = {
      {'t', 'i', 'm', 'e'},
      {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'},
      {'Z', 'a', '1', ' '},
      {0xC3, 0xA9, 't', 0xE2, 0x9C, 0x93, 'x', 0xC3},  // UTF-8 steps, a lead byte at the end
      {0xE2, 0x9C},                                      // a three-byte lead with one byte left
      {0xF0, 0x9F, 0x98, 0x80, 'a', 'b', 'c', 'd', 'e', 'f'},
  };
  for (const auto& word : words) {
    for (int t = 0; t < 121; ++t) {
      std::vector<std::uint8_t> ours;
      core_media::brotli::apply_transform(word.data(), word.size(), static_cast<std::uint32_t>(t), ours);
      std::vector<std::uint8_t> theirs(64, 0);
      const int n = BrotliTransformDictionaryWord(theirs.data(), word.data(), static_cast<int>(word.size()),
                                                  BrotliGetTransforms(), t);
      theirs.resize(static_cast<std::size_t>(n));
      EXPECT_EQ(ours, theirs) << "transform " << t << " word size " << word.size();
    }
  }
}

}  // namespace
