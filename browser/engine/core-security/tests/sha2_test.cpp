/*
 * Compares SHA-256, SHA-384 and SHA-512 with known digests, the SHA-256 stream with the one-shot
 * function, and base64 encoding and decoding with fixed texts. Digests are turned into lower-case
 * hex so that they can be compared with the table as text. Many of the message lengths sit on
 * either side of a block or padding boundary, where a hash has to decide whether to add another
 * block.
 */
#include "core_security/sha2.h"

#include <gtest/gtest.h>

#include "core_security/integrity.h"

namespace {

using core_security::integrity::Alg;
namespace sha2 = core_security::sha2;

// Each byte gives two digits, high half first, so 0x0A becomes "0a" and the length is always twice
// the byte count.
std::string hex(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// Goes through Alg::digest, so the table also covers the mapping from algorithm to hash function.
std::string digest_hex(Alg alg, std::string_view message) {
  return hex(Alg::digest(alg, sha2::bytes_of(message)));
}

// The two FIPS 180-4 multi-block example messages.
std::string fips_448() {
  std::string m, a = "abcdefghijklmnopqrstuvwxyz";
  // Windows of four letters, each one letter further on, from "abcd" to "nopq": 14 * 4 = 56 bytes,
  // or 448 bits.
  for (int i = 0; i < 14; ++i) m += a.substr(i, 4);
  return m;
}
std::string fips_896() {
  std::string m, a = "abcdefghijklmnopqrstuvwxyz";
  // The same with eight letters, from "abcdefgh" to "nopqrstu": 112 bytes, or 896 bits.
  for (int i = 0; i < 14; ++i) m += a.substr(i, 8);
  return m;
}

struct Vector {
  std::string message;
  const char* sha256;
  const char* sha384;
  const char* sha512;
};

TEST(Sha2, FipsExamplesAndBlockBoundaries) {
  // SHA-256 pads with at least 9 bytes in 64-byte blocks, so 55 bytes still fit one block and 56
  // need two. SHA-384 and SHA-512 pad with at least 17 bytes in 128-byte blocks, which puts the
  // same step between 111 and 112. Lengths 63, 64, 127 and 128 lie at the edge of a full block.
  const Vector vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b",
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {fips_448(), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
       "3391fdddfc8dc7393707a65b1b4709397cf8b1d162af05abfe8f450de5f36bc6b0455a8520bc4e6f5fe95b1fe3c8452b",
       "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea57789ca031ad85c7a71dd70354ec631238ca3445"},
      {fips_896(), "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1",
       "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039",
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318",
       "5d91ac7e74e62b5c728904b40f10784d66b7af9cb6302123e48c92f0432ceb8d2a92c02de77dcb29ed75c4b42bde46f4",
       "b0220c772cbf6c1822e2cb38a437d0e1d58772417a4bbb21c961364f8b6143e05aa6316dca8d1d7b19e16448419076395f6086cb55101fbd6d5497b148e1745f"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a",
       "8a8d9649ea04e993a6ca7135af7e3392cc5fca84f8531cac7aa3feed4eb98f55dcbe0f3284b61c6f35f98b02cc644b4c",
       "962b64aae357d2a4fee3ded8b539bdc9d325081822b0bfc55583133aab44f18bafe11d72a7ae16c79ce2ba620ae2242d5144809161945f1367f41b3972e26e04"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34",
       "7e7f097e95b52bb8f53383450ecaf9868187c130981730c03b6d573adfc0b991e365244e5b4bfa082bfb43c517d37120",
       "c1b0f5c6d3b03dfe4a2602e67242f54e344090b66e01100a469b129f583f016c7e27dddeaa438393dcc7ec54b0b57c9ba7af007f9b56db5f6fb677d972a31362"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb",
       "2e404b9339da795776e510d96930b3be2904c500395b8cb7413334b82d4dec413b4b8113045a05bbbcff846f027423f6",
       "01d35c10c6c38c2dcf48f7eebb3235fb5ad74a65ec4cd016e2354c637a8fb49b695ef3c1d6f7ae4cd74d78cc9c9bcac9d4f23a73019998a7f73038a5c9b2dbde"},
      {std::string(111, 'a'), "6374f73208854473827f6f6a3f43b1f53eaa3b82c21c1a6d69a2110b2a79baad",
       "3c37955051cb5c3026f94d551d5b5e2ac38d572ae4e07172085fed81f8466b8f90dc23a8ffcdea0b8d8e58e8fdacc80a",
       "fa9121c7b32b9e01733d034cfc78cbf67f926c7ed83e82200ef86818196921760b4beff48404df811b953828274461673c68d04e297b0eb7b2b4d60fc6b566a2"},
      {std::string(112, 'a'), "f54353008a2553262ecdc4a34749563ba0950e8b0fc8652780b0a614b99683c1",
       "187d4e07cb306103c69967bf544d0dfbe9042577599c73c330abc0cb64c61236d5ed565ee19119d8c31779a38f791fcd",
       "c01d080efd492776a1c43bd23dd99d0a2e626d481e16782e75d54c2503b5dc32bd05f0f1ba33e568b88fd2d970929b719ecbb152f58f130a407c8830604b70ca"},
      {std::string(127, 'a'), "c57e9278af78fa3cab38667bef4ce29d783787a2f731d4e12200270f0c32320a",
       "9bd06b1763c2cf7aef40e795dc65bc96d59c41b537f3ad72ebdefd485476b5717c1aeb37c327fe9c1831b12b9efd08ae",
       "828613968b501dc00a97e08c73b118aa8876c26b8aac93df128502ab360f91bab50a51e088769a5c1eff4782ace147dce3642554199876374291f5d921629502"},
      {std::string(128, 'a'), "6836cf13bac400e9105071cd6af47084dfacad4e5e302c94bfed24e013afb73e",
       "edb12730a366098b3b2beac75a3bef1b0969b15c48e2163c23d96994f8d1bef760c7e27f3c464d3829f56c0d53808b0b",
       "b73d1929aa615934e61a871596b3f3b33359f42b8175602e89f7e06e5f658a243667807ed300314b95cacdd579f3e33abdfbe351909519a846d465c59582f321"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
       "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985",
       "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
  };
  // A failure prints the length, which identifies the row; the message itself can be a million
  // characters long.
  for (const Vector& v : vectors) {
    EXPECT_EQ(digest_hex(Alg::Sha256, v.message), v.sha256) << v.message.size();
    EXPECT_EQ(digest_hex(Alg::Sha384, v.message), v.sha384) << v.message.size();
    EXPECT_EQ(digest_hex(Alg::Sha512, v.message), v.sha512) << v.message.size();
  }
  auto direct = sha2::sha256(sha2::bytes_of("abc"));
  // Index 1 is the "abc" row, so the order of the first two rows matters here.
  EXPECT_EQ(hex({direct.begin(), direct.end()}), vectors[1].sha256);
  auto state = sha2::sha512_core(sha2::bytes_of("abc"), sha2::SHA512_INITIAL);
  // The first state word holds the first eight digest bytes, most significant first, as in the
  // "abc" row.
  EXPECT_EQ(state[0], 0xddaf35a193617abaull);
}

// The stream gives the one-shot digest however the message is cut: pieces of
// every length from 0 to 130 around the block and padding boundaries.
TEST(Sha2, StreamInPiecesEqualsOneShot) {
  std::string message;
  // The term i * 7 alone would repeat every 256 bytes; i / 13 breaks that period, so a block that
  // is repeated or misplaced changes the digest.
  for (int i = 0; i < 1000; ++i) message.push_back(static_cast<char>(i * 7 + i / 13));
  // 119 and 120 repeat the 55 and 56 step one block later, since 64 + 55 = 119.
  for (std::size_t total : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u}) {
    const std::string_view whole(message.data(), total);
    const auto want = sha2::sha256(sha2::bytes_of(whole));
    // Pieces longer than 128 bytes span more than two blocks, so one update may have to fill a
    // partial block, hash whole ones and keep a rest.
    for (std::size_t piece = 1; piece <= 130; ++piece) {
      sha2::Sha256Stream stream;
      // For a total of 0 the loop below does not run, so this empty update is the only one before
      // finish().
      stream.update({});
      for (std::size_t at = 0; at < total; at += piece) {
        // substr() stops at the end of the text, so the last piece may be shorter: 55 bytes in
        // pieces of 50 give 50 and 5.
        stream.update(sha2::bytes_of(whole.substr(at, piece)));
        stream.update({});  // an empty piece between partial blocks changes nothing
      }
      ASSERT_EQ(stream.finish(), want) << total << " in pieces of " << piece;
    }
  }
}

TEST(Base64, EncodePadding) {
  // One byte left over gives two "=", two bytes give one. In the last row the bits of FF FE split
  // into 63, 63 and 56, which are "/", "/" and "4".
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(sha2::base64(sha2::bytes_of(input)), expected);
}

TEST(Base64, LenientDecode) {
  // "NONE" marks a refused text, which differs from a successful decode to no bytes.
  auto text = [](std::string_view s) -> std::string {
    auto bytes = sha2::base64_decode(s);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "NONE";
  };
  EXPECT_EQ(text("Zm9vYmFy"), "foobar");
  EXPECT_EQ(text("Zm9v\r\nYm Fy\t"), "foobar");
  EXPECT_EQ(text("Zm8"), "fo");           // no padding needed
  // Two characters carry 12 bits: eight form the byte and the other four are dropped.
  EXPECT_EQ(text("Zg"), "f");             // two characters, one byte
  // One character carries only six bits, too few for a byte, yet it is no failure.
  EXPECT_EQ(text("Z"), "");               // a single trailing character adds nothing
  EXPECT_EQ(text("Zm8=garbage!"), "fo");  // the first "=" ends decoding
  EXPECT_EQ(text(""), "");
  // The base64url characters are refused, not translated; the integrity checks rely on this to
  // drop such tokens.
  EXPECT_EQ(text("Zm-v"), "NONE");
  EXPECT_EQ(text("Zm_v"), "NONE");
  EXPECT_EQ(text("Zm9v\fYmFy"), "NONE");  // form feed is not skipped
  EXPECT_EQ(text("Zm9v\x80"), "NONE");
  EXPECT_EQ(text("//4="), "\xff\xfe");
}

}  // namespace
