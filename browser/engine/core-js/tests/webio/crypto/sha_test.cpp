// SHA-1/256/384/512 and HMAC: FIPS 180-4 examples, RFC 2202 and RFC 4231
// vectors, padding boundaries, name lookup, and random cross-checks against
// OpenSSL's libcrypto.
#include "core_js/webio/sha.h"

#include <gtest/gtest.h>

#include <string>

#include "crypto_test_support.h"

namespace sha = core_js::boot_globals::sha;
using crypto_test::Bytes;
using crypto_test::hex;
using crypto_test::text_bytes;
using crypto_test::to_hex;

namespace {

// The optional is dereferenced without a check, so the name must be one that hash_for knows.
sha::HashFunction hash_named(std::string_view name) { return sha::hash_for(name)->hash; }

// 56 bytes, or 448 bits: with the 0x80 marker and an 8-byte length that makes 65, one more than a
// 64-byte block holds, so padding spills into a second block.
const std::string ABC_448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// 112 bytes, or 896 bits: the same spill for 128-byte blocks, since 112 + 1 + 16 is 129.
const std::string ABC_896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
    "nopqrstu";

TEST(Sha, Fips180ExamplesAndEmptyMessage) {
  struct Case {
    const char* hash;
    std::string message;
    const char* digest;
  };
  // The million-byte messages are exactly 15625 blocks of 64 bytes, so their padding fills a block
  // of its own after a long run of chained blocks.
  const Case cases[] = {
      {"SHA-1", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"SHA-1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"SHA-1", ABC_448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"SHA-256", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"SHA-256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"SHA-256", ABC_448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"SHA-384", "",
       "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
      {"SHA-384", "abc",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {"SHA-384", ABC_896,
       "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
      {"SHA-512", "",
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd4741"
       "7a81a538327af927da3e"},
      {"SHA-512", "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643c"
       "e80e2a9ac94fa54ca49f"},
      {"SHA-512", ABC_896,
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd"
       "26545e96e55b874be909"},
      {"SHA-1", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"SHA-256", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(to_hex(hash_named(c.hash)(text_bytes(c.message))), c.digest)
        << c.hash << " of " << c.message.size() << " bytes";
}

// Checks the padded layout directly: message, 0x80, zeros, then the bit length in a field of
// `field` bytes at the very end. Each group of four has an empty message, the longest that still
// fits one block, the first that does not, and a full block. For 64-byte blocks, 55 + 1 + 8 is 64,
// while 56 + 1 + 8 is 65 and needs 128.
TEST(Sha, PadBlockBoundaries) {
  struct Case {
    std::size_t length, block, field, padded;
  };
  const Case cases[] = {{0, 64, 8, 64},     {55, 64, 8, 64},     {56, 64, 8, 128},   {64, 64, 8, 128},
                        {0, 128, 16, 128},  {111, 128, 16, 128}, {112, 128, 16, 256}, {128, 128, 16, 256}};
  for (const auto& c : cases) {
    const Bytes message(c.length, 0xab);
    const Bytes padded = sha::pad_block(message, c.block, c.field);
    // An ASSERT, because the checks below index by c.padded and would run off a shorter result.
    ASSERT_EQ(padded.size(), c.padded) << c.length << " bytes in blocks of " << c.block;
    EXPECT_EQ(padded[c.length], 0x80);
    const std::uint64_t bits = std::uint64_t{c.length} * 8;
    // The length is big-endian, so the last byte holds the lowest eight bits. For 55 bytes the
    // count is 440, or 0x1b8: the last byte is 0xb8 and the one before it 0x01.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(padded[c.padded - 1 - i], static_cast<std::uint8_t>(bits >> (8 * i)));
    // With a 16-byte field this range also takes in the upper half of the length, which must be
    // zero for messages this small. For 55 bytes in a 64-byte block the range is empty, as the
    // marker sits right before the field.
    for (std::size_t i = c.length + 1; i < c.padded - 8; ++i) EXPECT_EQ(padded[i], 0) << "byte " << i;
  }
  // The boundary lengths, checked as digests too.
  for (std::size_t length : {55u, 56u, 63u, 64u, 111u, 112u, 127u, 128u}) {
    // 55/56 and 63/64 straddle the limits of the 64-byte hashes, 111/112 and 127/128 those of the
    // 128-byte ones; every hash runs at all eight lengths.
    const Bytes message(length, 'q');
    for (const char* name : {"SHA-1", "SHA-256", "SHA-384", "SHA-512"})
      EXPECT_EQ(hash_named(name)(message), crypto_test::openssl_digest(name, message)) << name << " " << length;
  }
}

TEST(Sha, DigestSizesAndSha384IsNotATruncatedSha512) {
  const Bytes message = text_bytes("abc");
  EXPECT_EQ(sha::sha1(message).size(), 20u);
  EXPECT_EQ(sha::sha256(message).size(), 32u);
  EXPECT_EQ(sha::sha384(message).size(), 48u);
  EXPECT_EQ(sha::sha512(message).size(), 64u);
  // SHA-384 runs the SHA-512 rounds from different starting values and keeps 48 bytes. An
  // implementation that reused the SHA-512 start would still pass the size checks above, but not
  // this comparison.
  const Bytes long_digest = sha::sha512(message);
  EXPECT_NE(sha::sha384(message), Bytes(long_digest.begin(), long_digest.begin() + 48));
}

TEST(Sha, Sha512CoreLeavesTheFinalState) {
  // These are the SHA-512 starting values; the core takes the state from its caller and updates it
  // in place.
  std::array<std::uint64_t, 8> state = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                        0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                        0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
  // The core is given the raw message, not a padded one, so padding is part of its work.
  sha::sha512_core(text_bytes("abc"), state);
  EXPECT_EQ(state[0], 0xddaf35a193617abaULL);
  // The two halves join to 0x2a9ac94fa54ca49f, the last eight bytes of the SHA-512 digest of "abc"
  // in the table above; state[0] is its first eight. The state words thus read as the digest in
  // big-endian order.
  EXPECT_EQ(state[7], 0xa54ca49fULL | (0x2a9ac94fULL << 32));
}

TEST(Sha, HashForNames) {
  struct Case {
    const char* name;
    bool found;
    std::size_t block;
    std::size_t digest;
  };
  // The hyphen is optional, but case and spacing count: "sha-256" and "SHA-256 " with a trailing
  // space must both find nothing.
  const Case cases[] = {{"SHA1", true, 64, 20},     {"SHA-1", true, 64, 20},     {"SHA256", true, 64, 32},
                        {"SHA-256", true, 64, 32},  {"SHA384", true, 128, 48},   {"SHA-384", true, 128, 48},
                        {"SHA512", true, 128, 64},  {"SHA-512", true, 128, 64},  {"sha-256", false, 0, 0},
                        {"SHA-224", false, 0, 0},   {"", false, 0, 0},           {"SHA-256 ", false, 0, 0}};
  for (const auto& c : cases) {
    const auto choice = sha::hash_for(c.name);
    ASSERT_EQ(choice.has_value(), c.found) << c.name;
    // A name that was rightly not found has no block size or function to check, and dereferencing
    // the empty optional would be undefined.
    if (!choice) continue;
    EXPECT_EQ(choice->block_size, c.block) << c.name;
    // The digest size is measured by hashing an empty message.
    EXPECT_EQ(choice->hash(Bytes{}).size(), c.digest) << c.name;
  }
}

// One HMAC vector; the hash is kept by name so that the test can look up both the function and its
// block size.
struct HmacCase {
  const char* hash;
  Bytes key;
  Bytes data;
  const char* mac;  // a prefix where the RFC truncates
};

TEST(Hmac, Rfc2202AndRfc4231Vectors) {
  Bytes key_25;
  // Gives the key bytes 0x01 to 0x19.
  for (std::uint8_t i = 1; i <= 25; ++i) key_25.push_back(i);
  const Bytes hi = text_bytes("Hi There"), jefe = text_bytes("Jefe"), want = text_bytes("what do ya want for nothing?");
  // The parentheses matter: Bytes(50, 0xdd) is fifty copies of 0xdd, whereas braces would make a
  // two-byte vector.
  const Bytes dd(50, 0xdd), cd(50, 0xcd), trunc = text_bytes("Test With Truncation");
  const Bytes big_key_text = text_bytes("Test Using Larger Than Block-Size Key - Hash Key First");
  const Bytes big_both = text_bytes("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data");
  const Bytes big_4231 = text_bytes(
      "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
      "hashed before being used by the HMAC algorithm.");
  // The 80-byte keys exceed the 64-byte block of SHA-1 and the 131-byte keys exceed even the
  // 128-byte block of SHA-384 and SHA-512, so these rows take the path that hashes the key first.
  const std::vector<HmacCase> cases = {
      // RFC 2202, 3.
      {"SHA-1", Bytes(20, 0x0b), hi, "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"SHA-1", jefe, want, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {"SHA-1", Bytes(20, 0xaa), dd, "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {"SHA-1", key_25, cd, "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {"SHA-1", Bytes(20, 0x0c), trunc, "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {"SHA-1", Bytes(80, 0xaa), big_key_text, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {"SHA-1", Bytes(80, 0xaa), big_both, "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
      // RFC 4231, 4.2 to 4.8.
      {"SHA-256", Bytes(20, 0x0b), hi, "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"SHA-384", Bytes(20, 0x0b), hi,
       "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6"},
      {"SHA-512", Bytes(20, 0x0b), hi,
       "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61"
       "f1702e696c203a126854"},
      {"SHA-256", jefe, want, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"SHA-384", jefe, want,
       "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"},
      {"SHA-512", jefe, want,
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a"
       "6b4b636e070a38bce737"},
      {"SHA-256", Bytes(20, 0xaa), dd, "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"SHA-384", Bytes(20, 0xaa), dd,
       "88062608d3e6ad8a0aa2ace014c8a86f0aa635d947ac9febe83ef4e55966144b2a5ab39dc13814b94e3ab6e101a34f27"},
      {"SHA-512", Bytes(20, 0xaa), dd,
       "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e67c807b946a337bee8"
       "942674278859e13292fb"},
      {"SHA-256", key_25, cd, "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {"SHA-384", key_25, cd,
       "3e8a69b7783c25851933ab6290af6ca77a9981480850009cc5577c6e1f573b4e6801dd23c4a7d679ccf8a386c674cffb"},
      {"SHA-512", key_25, cd,
       "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc5788063a5f19741120c"
       "4f2de2adebeb10a298dd"},
      {"SHA-256", Bytes(20, 0x0c), trunc, "a3b6167473100ee06e0c796c2955552b"},
      {"SHA-384", Bytes(20, 0x0c), trunc, "3abf34c3503b2a23a46efc619baef897"},
      {"SHA-512", Bytes(20, 0x0c), trunc, "415fad6271580a531d4179bc891d87a6"},
      {"SHA-256", Bytes(131, 0xaa), big_key_text, "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"SHA-384", Bytes(131, 0xaa), big_key_text,
       "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952"},
      {"SHA-512", Bytes(131, 0xaa), big_key_text,
       "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f"
       "0aec8b915a985d786598"},
      {"SHA-256", Bytes(131, 0xaa), big_4231, "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
      {"SHA-384", Bytes(131, 0xaa), big_4231,
       "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5a678cc31e799176d3860e6110c46523e"},
      {"SHA-512", Bytes(131, 0xaa), big_4231,
       "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0"
       "446065c97440fa8c6a58"},
  };
  for (const auto& c : cases) {
    const auto choice = sha::hash_for(c.hash);
    // hmac has to be told the block size that belongs to the hash, so both come from the same
    // lookup.
    const std::string mac = to_hex(sha::hmac(choice->hash, choice->block_size, c.key, c.data));
    // Only as many digits are compared as the vector lists: the truncation rows have 32 digits, or
    // 16 bytes, and the others a whole MAC.
    EXPECT_EQ(mac.substr(0, std::string(c.mac).size()), c.mac) << c.hash << " key of " << c.key.size();
  }
}

TEST(Hmac, KeyLengthEdges) {
  const Bytes message = text_bytes("message");
  for (const char* name : {"SHA-1", "SHA-256", "SHA-384", "SHA-512"}) {
    // Binds by position: the function comes first, then the block size B.
    const auto [hash, block] = *sha::hash_for(name);
    // An empty key is B zero bytes.
    EXPECT_EQ(sha::hmac(hash, block, {}, message), sha::hmac(hash, block, Bytes(block, 0), message)) << name;
    // A key of exactly B bytes is used as it stands; one of B + 1 bytes is hashed first.
    const Bytes exact(block, 0x5a), longer(block + 1, 0x5a);
    // OpenSSL is the reference here, since a key wrongly hashed at exactly B bytes would still
    // give a MAC of the right size.
    EXPECT_EQ(sha::hmac(hash, block, exact, message), crypto_test::openssl_hmac(name, exact, message)) << name;
    // For SHA-1, a 65-byte key must act just like its own 20-byte digest.
    EXPECT_EQ(sha::hmac(hash, block, longer, message), sha::hmac(hash, block, hash(longer), message)) << name;
  }
}

// Lengths 0 to 300 pass every padding boundary of the first two 128-byte blocks and the first four
// 64-byte ones. The seed is fixed, so a length that fails will fail again with the same bytes.
TEST(ShaDifferential, EveryLengthToThreeHundredAndAFewMegabytes) {
  crypto_test::Random random(0x5a17);
  for (std::size_t length = 0; length <= 300; ++length) {
    const Bytes message = random.bytes(length);
    for (const char* name : {"SHA-1", "SHA-256", "SHA-384", "SHA-512"})
      ASSERT_EQ(hash_named(name)(message), crypto_test::openssl_digest(name, message)) << name << " " << length;
  }
  // The extra 17 bytes leave a partial block for either block size. The bit count, 25165960, is
  // above 2^24, so a fourth byte of the length field comes into use.
  const Bytes large = random.bytes(3 * 1024 * 1024 + 17);
  for (const char* name : {"SHA-1", "SHA-256", "SHA-384", "SHA-512"})
    EXPECT_EQ(hash_named(name)(large), crypto_test::openssl_digest(name, large)) << name;
}

// Key lengths run past both block sizes. From 65 to 128 bytes the same key is hashed first for
// SHA-1 and SHA-256 but used directly for SHA-384 and SHA-512.
TEST(HmacDifferential, KeysOfZeroToTwoHundredBytes) {
  crypto_test::Random random(0x4a3c);
  for (std::size_t key_length = 0; key_length <= 200; ++key_length) {
    const Bytes key = random.bytes(key_length);
    // Key, message length and message all draw from one engine, so adding or reordering draws
    // changes all later inputs. Messages are 0 to 299 bytes long.
    const Bytes message = random.bytes(random.below(300));
    for (const char* name : {"SHA-1", "SHA-256", "SHA-384", "SHA-512"}) {
      const auto [hash, block] = *sha::hash_for(name);
      ASSERT_EQ(sha::hmac(hash, block, key, message), crypto_test::openssl_hmac(name, key, message))
          << name << " key " << key_length << " message " << message.size();
    }
  }
}

}  // namespace
