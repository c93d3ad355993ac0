// AES and its modes: FIPS 197 and NIST SP 800-38A vectors, the GCM test
// vectors, the counter and tag rules, and random cross-checks against
// OpenSSL's libcrypto.
#include "core_js/webio/aes.h"

#include <gtest/gtest.h>

#include <string>

#include "crypto_test_support.h"

namespace aes = core_js::aes;
using crypto_test::Bytes;
using crypto_test::hex;
using crypto_test::to_hex;

namespace {

// Copies exactly sixteen bytes and ignores the rest, so the argument must hold at least sixteen;
// copy_n doesn't check the length.
aes::Block block_of(const Bytes& bytes) {
  aes::Block b{};
  std::copy_n(bytes.begin(), 16, b.begin());
  return b;
}

// Blocks become byte strings here because to_hex, join and the comparisons with CTR keystream work
// on Bytes.
Bytes bytes_of(const aes::Block& block) { return Bytes(block.begin(), block.end()); }

// Gives 00 01 02 and so on, with the value starting again at 00 after 255 bytes. For 16, 24 and 32
// bytes this is the key of FIPS 197, appendix C, and the 16-byte form is also the IV of the SP
// 800-38A CBC vectors.
Bytes sequence(std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i);
  return out;
}

Bytes join(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// The three key sizes share one plaintext block, and sequence supplies the keys, so the table
// needs just the key length and the expected ciphertext.
TEST(Aes, Fips197AppendixCBlocks) {
  const Bytes plain = hex("00112233445566778899aabbccddeeff");
  struct Case {
    std::size_t key_bytes;
    const char* cipher;
  };
  for (const Case& c : {Case{16, "69c4e0d86a7b0430d8cdb78070b4c55a"}, Case{24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
                        Case{32, "8ea2b7ca516745bfeafc49904b496089"}}) {
    const auto cipher = aes::Aes::create(sequence(c.key_bytes));
    ASSERT_TRUE(cipher);
    // The round count grows with the key: 16 / 4 + 6 = 10, 24 / 4 + 6 = 12 and 32 / 4 + 6 = 14.
    EXPECT_EQ(cipher->rounds(), static_cast<int>(c.key_bytes / 4 + 6));
    EXPECT_EQ(to_hex(bytes_of(cipher->encrypt_block(block_of(plain)))), c.cipher) << c.key_bytes;
  }
}

// Expanded words are built from earlier ones, so a mistake early in the schedule carries on to the
// end. Comparing the last round key therefore tests the whole expansion without listing it.
TEST(Aes, KeyExpansionLastRoundKeys) {
  // FIPS 197, A.1 to A.3: the last expanded words.
  struct Case {
    const char* key;
    const char* last_round_key;
  };
  const Case cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c", "d014f9a8c9ee2589e13f0cc8b6630ca6"},
      {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", "e98ba06f448c773c8ecc720401002202"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", "fe4890d1e6188d0b046df344706c631e"},
  };
  for (const auto& c : cases) {
    const auto cipher = aes::Aes::create(hex(c.key));
    ASSERT_TRUE(cipher);
    // Round keys are numbered from 0, the one added before the first round, so the index of the
    // last equals the round count. The pointer refers to sixteen bytes and is read while cipher is
    // still alive.
    const std::uint8_t* last = cipher->round_key(cipher->rounds());
    EXPECT_EQ(to_hex(Bytes(last, last + 16)), c.last_round_key) << c.key;
  }
}

// Four blocks, 64 bytes, shared by the CBC and CTR vectors. The spaces are for the reader, and hex
// has to skip them for the sizes checked below to come out right.
const char* const SP800_PLAIN =
    "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710";
// These three keys are the ones whose expansion is tested above, so when both tests fail, look at
// the key schedule before the modes.
const char* const KEY_128 = "2b7e151628aed2a6abf7158809cf4f3c";
const char* const KEY_192 = "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b";
const char* const KEY_256 = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";

// The published CBC vectors have no padding, while cbc_encrypt adds it. The comparison therefore
// covers the first four blocks, and the fifth is checked through its size and through decryption.
TEST(AesCbc, Sp800_38aF2VectorsWithPaddingBlock) {
  struct Case {
    const char* key;
    const char* cipher;
  };
  const Case cases[] = {
      {KEY_128,
       "7649abac8119b246cee98e9b12e9197d 5086cb9b507219ee95db113a917678b2 73bed6b8e3c1743b7116e69e22229516 "
       "3ff1caa1681fac09120eca307586e1a7"},
      {KEY_192,
       "4f021db243bc633d7178183a9fa071e8 b4d9ada9ad7dedf4e5e738763f69145a 571b242012fb7ae07fa9baac3df102e0 "
       "08b0e27988598881d920a9e64f5615cd"},
      {KEY_256,
       "f58c4c04d6e5f1ba779eabfb5f7bfbd6 9cfc4e967edb808d679f777bc6702c7d 39f23369a9d9bacfa530e26304231461 "
       "b2eb05e2c39be9fcda6c19078c6a9d1b"},
  };
  const Bytes iv = sequence(16), plain = hex(SP800_PLAIN);
  for (const auto& c : cases) {
    const auto sealed = aes::cbc_encrypt(hex(c.key), iv, plain);
    ASSERT_TRUE(sealed);
    ASSERT_EQ(sealed->size(), 80u);  // a whole padding block after the 64 bytes
    // The expected text goes through hex and back to lose its spaces, since to_hex output is
    // compared as plain text.
    EXPECT_EQ(to_hex(Bytes(sealed->begin(), sealed->begin() + 64)), to_hex(hex(c.cipher))) << c.key;
    // Equality with the 64-byte plaintext also shows that decryption removed the padding block,
    // since the input has 80 bytes.
    EXPECT_EQ(aes::cbc_decrypt(hex(c.key), iv, *sealed), plain) << c.key;
  }
}

// Padding always adds between 1 and 16 bytes, so an empty message becomes a block of sixteen 0x10
// bytes. The test builds that block by hand and encrypts it with the bare cipher, which gives an
// expected value that doesn't depend on the CBC code.
TEST(AesCbc, EmptyPlaintextIsOneBlock) {
  const Bytes key = sequence(16), iv = hex("f0e0d0c0b0a090807060504030201000");
  const auto sealed = aes::cbc_encrypt(key, iv, {});
  ASSERT_TRUE(sealed);
  aes::Block padding;
  padding.fill(0x10);
  // CBC xors the first block with the IV before encrypting it. With the first IV byte f0, the
  // padding byte 10 becomes e0.
  for (int i = 0; i < 16; ++i) padding[i] ^= iv[i];
  EXPECT_EQ(*sealed, bytes_of(aes::Aes::create(key)->encrypt_block(padding)));
  const auto opened = aes::cbc_decrypt(key, iv, *sealed);
  // An empty message and a refusal are different results: the optional must hold a value here, and
  // that value must be empty.
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->empty());
}

// One block whose decryption is `last_block`: CBC with the IV chosen so.
Bytes block_decrypting_to(const Bytes& key, const Bytes& iv, Bytes last_block) {
  // The cipher is used without a check, so callers must pass a valid key length, along with an IV
  // and a block of at least 16 bytes.
  const auto cipher = aes::Aes::create(key);
  // CBC decryption xors the IV in after the block cipher. Doing the same xor before encryption
  // cancels it, so cbc_decrypt sees exactly the chosen bytes, padding included, and a test can
  // pick any ending it likes.
  for (int i = 0; i < 16; ++i) last_block[i] ^= iv[i];
  return bytes_of(cipher->encrypt_block(block_of(last_block)));
}

// Padding is valid when the last byte n is from 1 to 16 and the last n bytes all equal n. The
// blocks below break one part of that rule at a time, and two well-formed ones show that the
// refusals are not general.
TEST(AesCbc, BadPaddingAndLengthsGiveNoResult) {
  const Bytes key = sequence(16), iv = sequence(16);
  Bytes tail_00(16, 0x41), tail_11(16, 0x11), uneven(16, 0x03), good(16, 0x03);
  // A padding count of zero is invalid, because even a message that fills its blocks gets padding.
  // The 0x11 block has the opposite problem: it claims 17 bytes, more than a block holds.
  tail_00[15] = 0x00;
  uneven[13] = 0x04;  // last three bytes 04 03 03
  // Thirteen message bytes followed by 03 03 03, so three bytes are removed and thirteen remain.
  for (int i = 0; i < 13; ++i) good[i] = 0x41;
  EXPECT_FALSE(aes::cbc_decrypt(key, iv, block_decrypting_to(key, iv, tail_00)));
  EXPECT_FALSE(aes::cbc_decrypt(key, iv, block_decrypting_to(key, iv, tail_11)));
  EXPECT_FALSE(aes::cbc_decrypt(key, iv, block_decrypting_to(key, iv, uneven)));
  EXPECT_EQ(aes::cbc_decrypt(key, iv, block_decrypting_to(key, iv, good)), Bytes(13, 0x41));
  // A full block of 0x10 is valid padding around no data, so the result is present but empty.
  EXPECT_EQ(aes::cbc_decrypt(key, iv, block_decrypting_to(key, iv, Bytes(16, 0x10))), Bytes{});
  // Ciphertext must be a whole, non-zero number of blocks. Zero length is refused as well, since
  // even an empty message encrypts to 16 bytes.
  for (std::size_t length : {0u, 15u, 17u, 31u})
    EXPECT_FALSE(aes::cbc_decrypt(key, iv, Bytes(length, 0x22))) << length;
  // An IV that is not 16 bytes is refused rather than read past its end.
  EXPECT_FALSE(aes::cbc_encrypt(key, Bytes(15, 0), Bytes(3, 1)));
  EXPECT_FALSE(aes::cbc_decrypt(key, Bytes(8, 0), Bytes(16, 1)));
}

// The lengths include the neighbours on both sides of 16, 24 and 32, so a check that rounds or
// uses a range would be caught. In the encrypting calls the IV, data and tag length are all
// acceptable, which leaves the key as the sole reason for refusal.
TEST(Aes, BadKeyLengthsGiveNoResultInEveryMode) {
  const Bytes iv = sequence(16), data(32, 7);
  for (std::size_t length : {0u, 1u, 15u, 17u, 23u, 25u, 31u, 33u, 64u}) {
    const Bytes key(length, 0x33);
    EXPECT_FALSE(aes::Aes::create(key)) << length;
    EXPECT_FALSE(aes::cbc_encrypt(key, iv, data)) << length;
    EXPECT_FALSE(aes::cbc_decrypt(key, iv, data)) << length;
    EXPECT_FALSE(aes::ctr(key, iv, 128, data)) << length;
    EXPECT_FALSE(aes::gcm_encrypt(key, sequence(12), data, {}, 16)) << length;
    EXPECT_FALSE(aes::gcm_decrypt(key, sequence(12), data, {}, Bytes(16, 0))) << length;
  }
}

TEST(AesCtr, Sp800_38aF5Vectors) {
  struct Case {
    const char* key;
    const char* cipher;
  };
  const Case cases[] = {
      {KEY_128,
       "874d6191b620e3261bef6864990db6ce 9806f66b7970fdff8617187bb9fffdff 5ae4df3edbd5d35e5b4f09020db03eab "
       "1e031dda2fbe03d1792170a0f3009cee"},
      {KEY_192,
       "1abc932417521ca24f2b0459fe7e6e0b 090339ec0aa6faefd5ccc2c6f4ce8e94 1e36b26bd1ebc670d1bd1d665620abf7 "
       "4f78a7f6d29809585a97daec58c6b050"},
      {KEY_256,
       "601ec313775789a5b7a7f504bbf3d228 f443e3ca4d62b59aca84e990cacaf5c5 2b0930daa23de94ce87017ba2d84988d "
       "dfc9c58db67aada613c2dd08457941a6"},
  };
  // The counter ends in feff, so the step to the second block already carries: it becomes ff00.
  const Bytes counter = hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"), plain = hex(SP800_PLAIN);
  for (const auto& c : cases) {
    EXPECT_EQ(aes::ctr(hex(c.key), counter, 128, plain), hex(c.cipher)) << c.key;
    // CTR xors data with a keystream, so the same call both encrypts and decrypts.
    EXPECT_EQ(aes::ctr(hex(c.key), counter, 128, hex(c.cipher)), plain) << c.key;
    // A short last piece uses the first bytes of its keystream block.
    const Bytes cipher = hex(c.cipher);
    // 37 bytes are two whole blocks and five bytes of the third. The output keeps that length,
    // because CTR adds no padding.
    EXPECT_EQ(aes::ctr(hex(c.key), counter, 128, Bytes(plain.begin(), plain.begin() + 37)),
              Bytes(cipher.begin(), cipher.begin() + 37));
  }
  // No data is a valid input and gives an empty result, not a refusal.
  EXPECT_EQ(aes::ctr(hex(KEY_128), counter, 128, {}), Bytes{});
}

// The keystream block i of CTR: the encryption of zeros at that position.
Bytes keystream(const Bytes& key, const Bytes& counter, std::uint64_t bits, std::size_t blocks) {
  // Zeros xored with the keystream leave the keystream itself. The result is dereferenced without
  // a check, so blocks must stay within what the counter width allows, for example at most 16 for
  // width 4.
  return *aes::ctr(key, counter, bits, Bytes(16 * blocks, 0));
}

// Computes the expected keystream block with the bare cipher, so the counter tests can name the
// exact counter value a position should use.
Bytes encrypt_counter(const Bytes& key, const Bytes& counter) {
  return bytes_of(aes::Aes::create(key)->encrypt_block(block_of(counter)));
}

// Blocks count from 0, so block 1 covers bytes 16 to 31. The stream must be long enough for the
// chosen block.
Bytes keystream_block(const Bytes& stream, std::size_t i) {
  return Bytes(stream.begin() + static_cast<std::ptrdiff_t>(16 * i), stream.begin() + static_cast<std::ptrdiff_t>(16 * i + 16));
}

// The width says how many low bits of the counter block may change. Each case starts near a wrap
// and compares a later keystream block with the encryption of the counter expected there, so a
// carry that leaks into the fixed bits gives a different block.
TEST(AesCtr, CounterWidthStaysInsideItsBits) {
  const Bytes key = sequence(16);
  // Width 8, last byte FF: the second counter ends in 00 and byte 14 is unchanged.
  const Bytes ends_ff = hex("000102030405060708090a0b0c0d0eff");
  // With a wider counter the carry would turn byte 14 from 0e into 0f; with width 8 it is dropped.
  EXPECT_EQ(keystream_block(keystream(key, ends_ff, 8, 2), 1),
            encrypt_counter(key, hex("000102030405060708090a0b0c0d0e00")));
  // Width 4: only the low four bits of the last byte count, the high four stay.
  const Bytes ends_af = hex("000102030405060708090a0b0c0d0eaf");
  // Sixteen blocks use up all the values of a four-bit counter, the most that width 4 allows.
  const Bytes four = keystream(key, ends_af, 4, 16);
  EXPECT_EQ(keystream_block(four, 1), encrypt_counter(key, hex("000102030405060708090a0b0c0d0ea0")));
  // The low four bits start at f, and fifteen steps later they are (15 + 15) mod 16 = 14, so the
  // byte is ae.
  EXPECT_EQ(keystream_block(four, 15), encrypt_counter(key, hex("000102030405060708090a0b0c0d0eae")));
  // Width 0 counts as one bit: two blocks, 0 then 1 in the last bit.
  const Bytes ends_00 = hex("000102030405060708090a0b0c0d0e00");
  const Bytes one = keystream(key, ends_00, 0, 2);
  EXPECT_EQ(keystream_block(one, 1), encrypt_counter(key, hex("000102030405060708090a0b0c0d0e01")));
  EXPECT_EQ(keystream(key, ends_00, 0, 2), keystream(key, ends_00, 1, 2));
  // Width 12 crossing a byte: 0x?FFF wraps to 0x?000, the top nibble of byte 14 kept.
  const Bytes ends_5fff = hex("000102030405060708090a0b0c0d5fff");
  // The low twelve bits fff become 000 while the 5 above them stays, so byte 14 goes from 5f to
  // 50.
  EXPECT_EQ(keystream_block(keystream(key, ends_5fff, 12, 2), 1),
            encrypt_counter(key, hex("000102030405060708090a0b0c0d5000")));
  // Widths above 128 are 128: the carry runs through the whole block.
  const Bytes all_ff(16, 0xff);
  // Starting from all ones makes the wrap happen at once, so the second and third blocks would
  // show a difference between the two widths.
  EXPECT_EQ(keystream(key, all_ff, 1000, 3), keystream(key, all_ff, 128, 3));
  EXPECT_EQ(keystream_block(keystream(key, all_ff, 128, 2), 1), encrypt_counter(key, Bytes(16, 0)));
}

// A counter of b bits has 2^b values, and one more block would reuse keystream. A partial block
// takes a whole counter value, so the limit is 16 * 2^b bytes.
TEST(AesCtr, MoreBlocksThanTheCounterHoldsIsRefused) {
  const Bytes key = sequence(16), counter(16, 0);
  struct Case {
    std::uint64_t bits;
    std::size_t bytes;
    bool allowed;
  };
  // Width 4 allows 16 blocks, 256 bytes, and byte 257 would need a seventeenth. Width 8 allows 256
  // blocks, 4096 bytes. Width 0 has the limit of width 1, two blocks or 32 bytes.
  const Case cases[] = {{0, 32, true},  {0, 33, false}, {1, 32, true},   {1, 48, false},
                        {4, 256, true}, {4, 257, false}, {8, 4096, true}, {8, 4097, false}};
  for (const auto& c : cases)
    EXPECT_EQ(aes::ctr(key, counter, c.bits, Bytes(c.bytes, 1)).has_value(), c.allowed) << c.bits << " " << c.bytes;
  EXPECT_FALSE(aes::ctr(key, Bytes(15, 0), 64, Bytes(4, 1)));
}

// The fields are hex text decoded where they are used, apart from name, which labels failures. The
// tag is kept apart from cipher, as gcm_encrypt returns the two separately.
struct GcmCase {
  const char* name;
  const char* key;
  const char* iv;
  const char* plain;
  const char* aad;
  const char* cipher;
  const char* tag;
};

const char* const GCM_PLAIN =
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de6"
    "57ba637b391aafd255";
// The plaintext above without its last four bytes. Its final block has just 12 bytes, so these
// cases test the cut keystream and the zero padding in the hash.
const char* const GCM_PLAIN_60 =
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de6"
    "57ba637b39";
// Twenty bytes, one block and four more, so the associated data needs padding as well.
const char* const GCM_AAD = "feedfacedeadbeeffeedfacedeadbeefabaddad2";
const char* const GCM_IV_60 =
    "9313225df88406e555909c5aff5269aa6a7a9538534f7da1e4c303d2a318a728c3c0c95156809539fcf0e2429a6b525416aedbf5a0de6a"
    "57a637b39b";

// The published GCM test cases of McGrew and Viega: 12-, 8- and
// 60-byte IVs for each key size.
const GcmCase GCM_CASES[] = {
    {"1", "00000000000000000000000000000000", "000000000000000000000000", "", "", "",
     "58e2fccefa7e3061367f1d57a4e7455a"},
    {"2", "00000000000000000000000000000000", "000000000000000000000000", "00000000000000000000000000000000", "",
     "0388dace60b6a392f328c2b971b2fe78", "ab6e47d42cec13bdf53a67b21257bddf"},
    {"3", "feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888", GCM_PLAIN, "",
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b396a0a"
     "ac973d58e091473f5985",
     "4d5c2af327cd64a62cf35abd2ba6fab4"},
    {"4", "feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888", GCM_PLAIN_60, GCM_AAD,
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b396a0a"
     "ac973d58e091",
     "5bc94fbc3221a5db94fae95ae7121a47"},
    {"5", "feffe9928665731c6d6a8f9467308308", "cafebabefacedbad", GCM_PLAIN_60, GCM_AAD,
     "61353b4c2806934a777ff51fa22a4755699b2a714fcdc6f83766e5f97b6c742373806900e49f24b22b097544d4896b424989b5e1ebac"
     "0f07c23f4598",
     "3612d2e79e3b0785561be14aaca2fccb"},
    {"6", "feffe9928665731c6d6a8f9467308308", GCM_IV_60, GCM_PLAIN_60, GCM_AAD,
     "8ce24998625615b603a033aca13fb894be9112a5c3a211a8ba262a3cca7e2ca701e4a9a4fba43c90ccdcb281d48c7c6fd62875d2aca4"
     "17034c34aee5",
     "619cc5aefffe0bfa462af43c1699d050"},
    {"7", "000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "", "",
     "cd33b28ac773f74ba00ed1f312572435"},
    {"8", "000000000000000000000000000000000000000000000000", "000000000000000000000000",
     "00000000000000000000000000000000", "", "98e7247c07f0fe411c267e4384b0f600", "2ff58d80033927ab8ef4d4587514f0fb"},
    {"9", "feffe9928665731c6d6a8f9467308308feffe9928665731c", "cafebabefacedbaddecaf888", GCM_PLAIN, "",
     "3980ca0b3c00e841eb06fac4872a2757859e1ceaa6efd984628593b40ca1e19c7d773d00c144c525ac619d18c84a3f4718e2448b2fe3"
     "24d9ccda2710acade256",
     "9924a7c8587336bfb118024db8674a14"},
    {"10", "feffe9928665731c6d6a8f9467308308feffe9928665731c", "cafebabefacedbaddecaf888", GCM_PLAIN_60, GCM_AAD,
     "3980ca0b3c00e841eb06fac4872a2757859e1ceaa6efd984628593b40ca1e19c7d773d00c144c525ac619d18c84a3f4718e2448b2fe3"
     "24d9ccda2710",
     "2519498e80f1478f37ba55bd6d27618c"},
    {"13", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "", "",
     "530f8afbc74536b9a963b4f1c4cb738b"},
    {"14", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
     "00000000000000000000000000000000", "", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    {"15", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888", GCM_PLAIN,
     "",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba"
     "7a0abcc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
    {"16", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     GCM_PLAIN_60, GCM_AAD,
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba"
     "7a0abcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
    {"17", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbad", GCM_PLAIN_60,
     GCM_AAD,
     "c3762df1ca787d32ae47c13bf19844cbaf1ae14d0b976afac52ff7d79bba9de0feb582d33934a4f0954cc2363bc73f7862ac430e64ab"
     "e499f47c9b1f",
     "3a337dbf46a792c45e454913fe2ea8f2"},
    {"18", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", GCM_IV_60, GCM_PLAIN_60, GCM_AAD,
     "5a8def2f0c9e53f1f75d7853659e2a20eeb2b22aafde6419a058ab4f6f746bf40fc0c3b780f244452da3ebf1c5d82cdea2418997200e"
     "f82e44ae7e3f",
     "a44a8266ee1c8eb0c8b5d4cf5ae9f19a"},
};

TEST(AesGcm, PublishedTestCases) {
  for (const auto& c : GCM_CASES) {
    const auto sealed = aes::gcm_encrypt(hex(c.key), hex(c.iv), hex(c.plain), hex(c.aad), 16);
    ASSERT_TRUE(sealed) << "case " << c.name;
    EXPECT_EQ(to_hex(sealed->ciphertext), c.cipher) << "case " << c.name;
    EXPECT_EQ(to_hex(sealed->tag), c.tag) << "case " << c.name;
    // Decryption gets the published ciphertext and tag rather than the output of the call above,
    // so it is tested on its own.
    EXPECT_EQ(aes::gcm_decrypt(hex(c.key), hex(c.iv), hex(c.cipher), hex(c.aad), hex(c.tag)), hex(c.plain))
        << "case " << c.name;
  }
}

TEST(AesGcm, PreCounterBlockForBothIvRules) {
  const Bytes key = hex("feffe9928665731c6d6a8f9467308308");
  // GCM's hash key is the encryption of a zero block. It is computed here because compute_j0 and
  // ghash take it as an argument.
  const aes::Block h = aes::Aes::create(key)->encrypt_block(aes::Block{});
  EXPECT_EQ(to_hex(bytes_of(h)), "b83b533708bf535d0aa6e52980d53b78");
  // A 12-byte IV isn't hashed: it is followed by a 32-bit counter set to 1.
  EXPECT_EQ(to_hex(bytes_of(aes::compute_j0(h, hex("cafebabefacedbaddecaf888")))), "cafebabefacedbaddecaf88800000001");
  // An 8-byte IV (test case 5): GHASH(IV || 0^64 || 0^64 || [64]_64).
  Bytes input = hex("cafebabefacedbad0000000000000000 00000000000000000000000000000040");
  // The 8-byte IV is padded to one block, then comes a block ending in its length in bits, 8 * 8 =
  // 64, or 0x40.
  EXPECT_EQ(aes::compute_j0(h, hex("cafebabefacedbad")), aes::ghash(h, input));
  // A 16-byte IV takes the GHASH rule too, so it differs from its first 12 bytes plus 1.
  const Bytes iv16 = sequence(16);
  EXPECT_NE(bytes_of(aes::compute_j0(h, iv16)), join(Bytes(iv16.begin(), iv16.begin() + 12), hex("00000001")));
}

TEST(AesGcm, TagInputLayoutAndGhash) {
  // The two parts are padded separately, 3 bytes to 16 and 17 bytes to 32, before the final block
  // of lengths. Those are in bits and leave out the padding: 3 * 8 = 24 is 0x18 and 17 * 8 = 136
  // is 0x88.
  const Bytes input = aes::gcm_tag_input(hex("0102 03"), hex("aabbccddeeff00112233445566778899 10"));
  EXPECT_EQ(to_hex(input),
            "01020300000000000000000000000000"
            "aabbccddeeff00112233445566778899"
            "10000000000000000000000000000000"
            "0000000000000018"
            "0000000000000088");
  // GHASH of test case 2: H = E(0), the one block of ciphertext and the lengths.
  const aes::Block h = block_of(hex("66e94bd4ef8a2c3b884cfa59ca342b2e"));
  const Bytes tag_input = aes::gcm_tag_input({}, hex("0388dace60b6a392f328c2b971b2fe78"));
  // The published tag is this hash xored with the encrypted pre-counter block, so this check
  // separates a fault in the hash from one in the final masking.
  EXPECT_EQ(to_hex(bytes_of(aes::ghash(h, tag_input))), "f38cbb1ad69223dcc3457ae5b6b0f885");
  // A short last block counts as zero-padded.
  EXPECT_EQ(aes::ghash(h, hex("0102")), aes::ghash(h, hex("01020000000000000000000000000000")));
  // The hash starts from a zero block, and with no input nothing changes it.
  EXPECT_EQ(aes::ghash(h, {}), aes::Block{});
}

// GCM increments just the last 32 bits of its counter block. From ffffffff the next value is
// 00000000, and the bb byte before it must not become bc.
TEST(AesGcm, Inc32WrapsInsideTheLastFourBytes) {
  const auto cipher = aes::Aes::create(sequence(16));
  const aes::Block start = block_of(hex("00112233445566778899aabbffffffff"));
  // The start block is used as it is for the first 16 bytes, so the incremented one shows in the
  // second 16.
  const Bytes out = aes::gctr(*cipher, start, Bytes(32, 0));
  EXPECT_EQ(Bytes(out.begin() + 16, out.end()),
            bytes_of(cipher->encrypt_block(block_of(hex("00112233445566778899aabb00000000")))));
}

TEST(AesGcm, TagLengthsOnlyThoseOfTheStandard) {
  const Bytes key = sequence(16), iv = sequence(12), plain(20, 9);
  // Going on to 40 also covers lengths beyond the 16 bytes that the hash can supply.
  for (std::size_t t = 0; t <= 40; ++t) {
    const bool allowed = t == 4 || t == 8 || (t >= 12 && t <= 16);
    EXPECT_EQ(aes::gcm_tag_length_allowed(t), allowed) << t;
    const auto sealed = aes::gcm_encrypt(key, iv, plain, {}, t);
    // The predicate and gcm_encrypt are held to the same rule, so changing one alone fails this
    // test.
    ASSERT_EQ(sealed.has_value(), allowed) << t;
    if (!sealed) {
      EXPECT_FALSE(aes::gcm_decrypt(key, iv, plain, {}, Bytes(t, 0))) << t;
      continue;
    }
    EXPECT_EQ(sealed->tag.size(), t);
    // The tag's own size tells gcm_decrypt how many bytes to compare, so a shortened tag must
    // still open the message.
    EXPECT_EQ(aes::gcm_decrypt(key, iv, sealed->ciphertext, {}, sealed->tag), plain) << t;
  }
  // An empty tag would verify anything; an empty IV has no J0.
  const auto sealed = aes::gcm_encrypt(key, iv, plain, {}, 12);
  EXPECT_FALSE(aes::gcm_decrypt(key, iv, sealed->ciphertext, {}, {}));
  EXPECT_FALSE(aes::gcm_encrypt(key, {}, plain, {}, 16));
  EXPECT_FALSE(aes::gcm_decrypt(key, {}, plain, {}, Bytes(16, 0)));
}

TEST(AesGcm, AnyFlippedBitIsRefused) {
  const Bytes key = sequence(32), iv = sequence(12), plain = sequence(40), aad = hex("feedface");
  const auto sealed = aes::gcm_encrypt(key, iv, plain, aad, 16);
  ASSERT_TRUE(sealed);
  // A step of nine moves to another byte and to another bit within it: 0 is bit 0 of byte 0, 9 is
  // bit 1 of byte 1.
  for (std::size_t bit = 0; bit < 128; bit += 9) {
    Bytes tag = sealed->tag;
    // For bit 18 this flips byte 2 with the mask 1 << 2 = 4. The tag is copied anew in each round,
    // so one bit at a time is wrong.
    tag[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    EXPECT_FALSE(aes::gcm_decrypt(key, iv, sealed->ciphertext, aad, tag)) << bit;
  }
  Bytes cipher = sealed->ciphertext;
  // Index 39 is the last of the 40 ciphertext bytes and lies in the final, partial block.
  cipher[39] ^= 0x80;
  EXPECT_FALSE(aes::gcm_decrypt(key, iv, cipher, aad, sealed->tag));
  EXPECT_FALSE(aes::gcm_decrypt(key, iv, sealed->ciphertext, hex("feedfacf"), sealed->tag));
  // One more IV byte also changes the rule for the pre-counter block, from appending a counter to
  // hashing.
  EXPECT_FALSE(aes::gcm_decrypt(key, sequence(13), sealed->ciphertext, aad, sealed->tag));
  // The unchanged message still opens, so the refusals above come from the changes.
  EXPECT_EQ(aes::gcm_decrypt(key, iv, sealed->ciphertext, aad, sealed->tag), plain);
}

// ---- Random cross-checks against OpenSSL ----

constexpr std::size_t KEY_SIZES[] = {16, 24, 32};

// The lengths cover each possible padding size many times over. The checks are ASSERTs, so the
// first mismatch ends the test instead of filling the log from 903 rounds.
TEST(AesDifferential, CbcBothWaysEveryLengthToThreeHundred) {
  crypto_test::Random random(0xcbc);
  for (std::size_t key_bytes : KEY_SIZES)
    for (std::size_t length = 0; length <= 300; ++length) {
      const Bytes key = random.bytes(key_bytes), iv = random.bytes(16), plain = random.bytes(length);
      const auto ours = aes::cbc_encrypt(key, iv, plain);
      ASSERT_TRUE(ours);
      // Both sides must add the same padding for this to hold, so it tests the padding bytes as
      // well as the chaining.
      ASSERT_EQ(*ours, crypto_test::openssl_crypt("cbc", true, key, iv, plain)) << key_bytes << " " << length;
      const Bytes theirs = crypto_test::openssl_crypt("cbc", true, key, iv, plain);
      ASSERT_EQ(aes::cbc_decrypt(key, iv, theirs), plain) << key_bytes << " " << length;
    }
}

TEST(AesDifferential, CtrWithFullAndHalfCounters) {
  crypto_test::Random random(0xc7);
  for (std::size_t key_bytes : KEY_SIZES)
    for (std::size_t length = 0; length <= 300; ++length) {
      const Bytes key = random.bytes(key_bytes), data = random.bytes(length);
      Bytes counter = random.bytes(16);
      ASSERT_EQ(aes::ctr(key, counter, 128, data), crypto_test::openssl_crypt("ctr", true, key, counter, data))
          << key_bytes << " " << length;
      // Width 64 agrees with a 128-bit counter while the low half does not wrap.
      counter[8] &= 0x7f;
      // 300 bytes need at most 19 blocks. With the top bit of the low half cleared, so few steps
      // can't wrap it, and the two widths give the same counters.
      ASSERT_EQ(aes::ctr(key, counter, 64, data), crypto_test::openssl_crypt("ctr", true, key, counter, data))
          << key_bytes << " " << length;
    }
  // A 128-bit counter that carries across the halves.
  const Bytes key = random.bytes(16), counter = hex("0011223344556677fffffffffffffffe"), data = random.bytes(80);
  // The 80 bytes take five blocks. The first two use counters ending in fe and ff, and the third
  // carries into the upper half, turning its last byte from 77 into 78.
  EXPECT_EQ(aes::ctr(key, counter, 128, data), crypto_test::openssl_crypt("ctr", true, key, counter, data));
}

TEST(AesDifferential, GcmWithManyIvAndTagLengths) {
  crypto_test::Random random(0x6c3);
  // These are the tag lengths gcm_encrypt accepts, so a refusal below is a failure. The random
  // index further down must match the number of entries.
  const std::size_t tags[] = {4, 8, 12, 13, 14, 15, 16};
  for (std::size_t key_bytes : KEY_SIZES)
    for (std::size_t length = 0; length <= 300; ++length) {
      // A third of the rounds use the common 12-byte IV, and the rest mostly take the hashed path.
      // Adding 1 avoids an empty IV, which is refused.
      const std::size_t iv_bytes = length % 3 == 0 ? 12 : 1 + random.below(64);
      const Bytes key = random.bytes(key_bytes), iv = random.bytes(iv_bytes), plain = random.bytes(length);
      const Bytes aad = random.bytes(random.below(40));
      const std::size_t tag_bytes = tags[random.below(7)];
      const auto ours = aes::gcm_encrypt(key, iv, plain, aad, tag_bytes);
      const auto theirs = crypto_test::openssl_gcm_encrypt(key, iv, plain, aad, tag_bytes);
      ASSERT_TRUE(ours);
      ASSERT_EQ(ours->ciphertext, theirs.ciphertext) << key_bytes << " " << length << " iv " << iv_bytes;
      ASSERT_EQ(ours->tag, theirs.tag) << key_bytes << " " << length << " iv " << iv_bytes;
      // Opens the message that OpenSSL sealed, with its tag at the randomly chosen length.
      ASSERT_EQ(aes::gcm_decrypt(key, iv, theirs.ciphertext, aad, theirs.tag), plain);
    }
}

TEST(AesDifferential, OneMegabyteInEachMode) {
  crypto_test::Random random(0x1e6);
  // The size is 65536 whole blocks and five bytes. That is more than a 16-bit counter holds, so
  // the counter modes must carry beyond their last two bytes, and the end of the data is still a
  // partial block.
  const Bytes key = random.bytes(32), iv = random.bytes(16), data = random.bytes(1024 * 1024 + 5);
  EXPECT_EQ(aes::cbc_encrypt(key, iv, data), crypto_test::openssl_crypt("cbc", true, key, iv, data));
  EXPECT_EQ(aes::cbc_decrypt(key, iv, crypto_test::openssl_crypt("cbc", true, key, iv, data)), data);
  EXPECT_EQ(aes::ctr(key, iv, 128, data), crypto_test::openssl_crypt("ctr", true, key, iv, data));
  const Bytes gcm_iv = random.bytes(12);
  // The 16-byte CBC IV serves here as associated data, while GCM gets its own 12-byte IV.
  const auto ours = aes::gcm_encrypt(key, gcm_iv, data, iv, 16);
  const auto theirs = crypto_test::openssl_gcm_encrypt(key, gcm_iv, data, iv, 16);
  ASSERT_TRUE(ours);
  EXPECT_EQ(ours->ciphertext, theirs.ciphertext);
  EXPECT_EQ(ours->tag, theirs.tag);
}

}  // namespace
