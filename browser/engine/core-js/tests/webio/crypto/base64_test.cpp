// Base64: the forgiving decode rules, padding of the encoder, random round
// trips, and the WPT decode vectors with their listed departures.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <string>

#include "core_js/webio/text_codec.h"
#include "crypto_test_support.h"
#include "wpt_base64_vectors.h"

namespace codec = core_js::text_codec;
using crypto_test::Bytes;
using crypto_test::text_bytes;

namespace {

std::optional<std::string> decoded_text(std::string_view text) {
  const auto bytes = codec::decode_base64(text);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

TEST(Base64, ForgivingDecodeRules) {
  struct Case {
    std::string text;
    std::optional<std::string> decoded;
  };
  const Case cases[] = {
      {"", ""},
      {"====", ""},
      {"YQ", "a"},
      {"YQ==", "a"},
      {"YQ=====", "a"},
      {"Y", ""},                   // six bits: nothing
      {"YWJj\nZA", "abcd"},        // the line break goes first
      {"Y Q = =", "a"},            // white space, then the trailing "=" run
      {"YQ==YQ==", std::nullopt},  // an inner "=" run
      {"YQ=a", std::nullopt},
      {"a-b", std::nullopt},
      {"a_b", std::nullopt},
      {"YQ\xc2\xa0==", "a"},          // U+00A0
      {"\xe3\x80\x80YQ", "a"},        // U+3000
      {"Y\xc3\xa9Q", std::nullopt},   // U+00E9 is not white space
      {"Y\xe2\x80\x8bQ", std::nullopt},  // U+200B ZERO WIDTH SPACE is not White_Space
      {"undefined", "\xba\x77\x5e\x7e\x29\xde"},  // the ninth character adds nothing
      {"AAAA/", std::string(3, '\0')},
      {std::string("YQ\0==", 5), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decoded_text(c.text), c.decoded) << c.text;
}

TEST(Base64, EveryWhiteSpaceCharacterIsRemoved) {
  const char* const white_space[] = {
      "\t", "\n", "\v", "\f", "\r", " ",
      "\xc2\x85", "\xc2\xa0", "\xe1\x9a\x80",
      "\xe2\x80\x80", "\xe2\x80\x81", "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85",
      "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a",
      "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80",
  };
  static_assert(std::size(white_space) == 25);
  for (const char* space : white_space) {
    const std::string s = space;
    EXPECT_EQ(decoded_text(s + "YW" + s + "Jj" + s + "=" + s), "abc") << s;
  }
  // Neighbours of the three-byte ones are ordinary characters.
  for (const char* other : {"\xe2\x80\x8b", "\xe2\x80\xb0", "\xe2\x81\xa0", "\xe3\x80\x81", "\xe1\x9a\x81"})
    EXPECT_EQ(decoded_text(std::string("YWJj") + other), std::nullopt) << other;
}

TEST(Base64, EncodeIsPaddedAndRoundTrips) {
  EXPECT_EQ(codec::encode_base64(text_bytes("")), "");
  EXPECT_EQ(codec::encode_base64(text_bytes("\xe9")), "6Q==");
  EXPECT_EQ(codec::encode_base64(text_bytes("ab")), "YWI=");
  EXPECT_EQ(codec::encode_base64(text_bytes("abc")), "YWJj");
  EXPECT_EQ(codec::encode_base64(Bytes{0xfb, 0xff}), "+/8=");
  crypto_test::Random random(0xb64);
  for (std::size_t length = 0; length <= 300; ++length) {
    const Bytes bytes = random.bytes(length);
    const std::string text = codec::encode_base64(bytes);
    ASSERT_EQ(text.size(), (length + 2) / 3 * 4);
    ASSERT_EQ(codec::decode_base64(text), bytes) << length;
  }
}

// The WPT forgiving-base64 vectors: every input the WPT decodes must give the
// same bytes; every input it refuses must be refused too, unless listed in
// base64_departures.txt with its reason.
TEST(Base64, WptVectors) {
  const auto vectors = wpt_base64::load();
  if (!vectors) GTEST_SKIP() << "base64.json not present";
  const auto& cases = vectors->cases;
  const auto& departures = vectors->departures;
  int passed = 0, failed = 0;
  std::size_t departed = 0;
  for (const auto& entry : cases) {
    const std::string input = entry[0].get<std::string>();
    const auto ours = codec::decode_base64(input);
    bool ok;
    if (entry[1].is_null()) {
      ok = !ours.has_value();
      if (!ok && departures.count(input)) {
        ++departed;
        continue;
      }
    } else {
      ok = ours && *ours == entry[1].get<Bytes>();
    }
    ok ? ++passed : ++failed;
    EXPECT_TRUE(ok) << "input " << nlohmann::json(input).dump();
  }
  std::printf("%d passed, %d failed, %zu listed departures\n", passed, failed, departed);
  EXPECT_EQ(departed, departures.size()) << "a listed departure now passes or is no longer in the vectors";
  EXPECT_GE(passed, 33);
}

}  // namespace
