// FIPS 180-4, 6.2 SHA-256 and 6.4 SHA-512; RFC 4648, 4 base64.
#include "core_security/sha2.h"

#include <algorithm>
#include <cstring>

namespace core_security::sha2 {
namespace {

// FIPS 180-4, 4.2.2.
constexpr std::array<std::uint32_t, 64> K256 = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// FIPS 180-4, 4.2.3.
constexpr std::array<std::uint64_t, 80> K512 = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

constexpr std::array<std::uint32_t, 8> SHA256_INITIAL = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Needs an unsigned Word and 0 < n < its width in bits: with n = 0 the left shift would be by the
// full width, which is undefined.
template <typename Word>
constexpr Word rotr(Word x, unsigned n) {
  return (x >> n) | (x << (sizeof(Word) * 8 - n));
}

// Reads byte by byte, so neither the alignment of p nor the byte order of the machine matters: 01
// 02 03 04 gives 0x01020304.
template <typename Word>
Word load_be(const std::uint8_t* p) {
  Word w = 0;
  for (std::size_t i = 0; i < sizeof(Word); ++i) w = (w << 8) | p[i];
  return w;
}

// The rotation and shift amounts of FIPS 180-4, 4.1.2 (SHA-256) and 4.1.3
// (SHA-512): Σ0, Σ1 (three rotations each), σ0, σ1 (two rotations and a shift).
struct Sha512Params {
  using Word = std::uint64_t;
  static constexpr int ROUNDS = 80;
  static constexpr unsigned BIG0[3] = {28, 34, 39}, BIG1[3] = {14, 18, 41};
  static constexpr unsigned SMALL0[3] = {1, 8, 7}, SMALL1[3] = {19, 61, 6};
  static constexpr const std::array<std::uint64_t, 80>& K = K512;
};

// FIPS 180-4, 6.2.2 and 6.4.2: one block of 16 words into the state `h`.
template <typename P>
void compress_block(std::array<typename P::Word, 8>& h, const std::uint8_t* block) {
  using Word = typename P::Word;
  // The two helpers differ in the last term: big rotates by r[2], while small shifts, which lets
  // bits fall off the end.
  auto big = [](Word x, const unsigned (&r)[3]) { return rotr(x, r[0]) ^ rotr(x, r[1]) ^ rotr(x, r[2]); };
  auto small = [](Word x, const unsigned (&r)[3]) { return rotr(x, r[0]) ^ rotr(x, r[1]) ^ (x >> r[2]); };
  Word w[P::ROUNDS];
  for (int t = 0; t < 16; ++t) w[t] = load_be<Word>(block + sizeof(Word) * t);
  for (int t = 16; t < P::ROUNDS; ++t)
    w[t] = w[t - 16] + small(w[t - 15], P::SMALL0) + w[t - 7] + small(w[t - 2], P::SMALL1);
  // The binding works on a copy, so h keeps the previous state until the sums at the end.
  auto [a, b, c, d, e, f, g, hh] = h;
  for (int t = 0; t < P::ROUNDS; ++t) {
    Word t1 = hh + big(e, P::BIG1) + ((e & f) ^ (~e & g)) + P::K[t] + w[t];
    Word t2 = big(a, P::BIG0) + ((a & b) ^ (a & c) ^ (b & c));
    // The order matters: each variable is read before it is overwritten, from hh down to a.
    // Reversing it would spread one value through all of them.
    hh = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
  }
  const Word out[8] = {a, b, c, d, e, f, g, hh};
  for (int i = 0; i < 8; ++i) h[i] += out[i];
}

// One SHA-256 round (FIPS 180-4, 6.2.2 step 3) with the eight working
// variables passed in their roles: instead of shifting the values along, the
// caller rotates the roles, so eight calls in a row leave every variable where
// it started. Σ0 and Σ1 are taken as nested rotations (one register less), and
// Maj(a, b, c) as b ^ ((a ^ b) & (b ^ c)), where b ^ c is the previous round's
// a ^ b, carried in `bc` (so c itself is not needed).
inline void sha256_round(std::uint32_t a, std::uint32_t b, std::uint32_t& d, std::uint32_t e,
                         std::uint32_t f, std::uint32_t g, std::uint32_t& h, std::uint32_t& bc,
                         std::uint32_t k_plus_w) {
  // The nested amounts add up from the inside: 14 + 5 + 6 = 25, 5 + 6 = 11 and 6, which are the
  // rotations of Σ1. Below, 9 + 11 + 2 = 22, 11 + 2 = 13 and 2 give Σ0.
  const std::uint32_t sigma1 = rotr(rotr(rotr(e, 14) ^ e, 5) ^ e, 6);
  // The term g ^ (e & (f ^ g)) is Ch(e, f, g): where a bit of e is set the two g cancel and f
  // remains, otherwise g remains.
  const std::uint32_t t1 = h + sigma1 + (g ^ (e & (f ^ g))) + k_plus_w;
  const std::uint32_t sigma0 = rotr(rotr(rotr(a, 9) ^ a, 11) ^ a, 2);
  const std::uint32_t ab = a ^ b;
  const std::uint32_t t2 = sigma0 + (b ^ (ab & bc));
  // Stored only after t2 has used the old value. In the next round b is this a and c is this b, so
  // ab is exactly the b ^ c it needs.
  bc = ab;
  // Only d and h change: d becomes the next round's e, and h its a.
  d += t1;
  h = t1 + t2;
}

// Message schedule word t >= 16 (FIPS 180-4, 6.2.2 step 1) in a ring of 16:
// w[j] holds W(t-16) and becomes W(t), j = t mod 16.
template <int J>
inline std::uint32_t sha256_expand(std::uint32_t (&w)[16]) {
  // Offsets count from W(t-16) at J, so +1 is W(t-15), +9 is W(t-7) and +14 is W(t-2). Calls must
  // run from J = 0 to 15: for J = 2 the index wraps to w[0], which must already hold W(t-2).
  const std::uint32_t w15 = w[(J + 1) & 15], w2 = w[(J + 14) & 15];
  w[J] += (rotr(w15, 7) ^ rotr(w15, 18) ^ (w15 >> 3)) + w[(J + 9) & 15] + (rotr(w2, 17) ^ rotr(w2, 19) ^ (w2 >> 10));
  return w[J];
}

// Sixteen rounds from round `k - K256.data()` on, expanding the schedule first
// unless these are rounds 0 to 15.
template <bool Expand>
inline void sha256_rounds16(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d, std::uint32_t& e,
                            std::uint32_t& f, std::uint32_t& g, std::uint32_t& h, std::uint32_t& bc,
                            std::uint32_t (&w)[16], const std::uint32_t* k) {
  // With Expand set, a call also overwrites its slot in w, so each index may be asked for only
  // once per sixteen rounds, and in ascending order.
  auto word = [&w]<int J>() { return Expand ? sha256_expand<J>(w) : w[J]; };
  sha256_round(a, b, d, e, f, g, h, bc, k[0] + word.template operator()<0>());
  // The h of the first round now holds the new a, so it is passed first and the others move one
  // role along. The variable left out of each call is the one in the role of c, which bc replaces.
  sha256_round(h, a, c, d, e, f, g, bc, k[1] + word.template operator()<1>());
  sha256_round(g, h, b, c, d, e, f, bc, k[2] + word.template operator()<2>());
  sha256_round(f, g, a, b, c, d, e, bc, k[3] + word.template operator()<3>());
  sha256_round(e, f, h, a, b, c, d, bc, k[4] + word.template operator()<4>());
  sha256_round(d, e, g, h, a, b, c, bc, k[5] + word.template operator()<5>());
  sha256_round(c, d, f, g, h, a, b, bc, k[6] + word.template operator()<6>());
  sha256_round(b, c, e, f, g, h, a, bc, k[7] + word.template operator()<7>());
  // After eight rounds the roles are back where they began, so these eight calls repeat the
  // argument order of the first eight.
  sha256_round(a, b, d, e, f, g, h, bc, k[8] + word.template operator()<8>());
  sha256_round(h, a, c, d, e, f, g, bc, k[9] + word.template operator()<9>());
  sha256_round(g, h, b, c, d, e, f, bc, k[10] + word.template operator()<10>());
  sha256_round(f, g, a, b, c, d, e, bc, k[11] + word.template operator()<11>());
  sha256_round(e, f, h, a, b, c, d, bc, k[12] + word.template operator()<12>());
  sha256_round(d, e, g, h, a, b, c, bc, k[13] + word.template operator()<13>());
  sha256_round(c, d, f, g, h, a, b, bc, k[14] + word.template operator()<14>());
  sha256_round(b, c, e, f, g, h, a, bc, k[15] + word.template operator()<15>());
}

// FIPS 180-4, 6.2.2: one block of 16 words into the state, the rounds written
// out sixteen at a time and the message schedule kept in a ring of 16 words.
void sha256_block(std::array<std::uint32_t, 8>& state, const std::uint8_t* block) {
  std::uint32_t w[16];
  for (int t = 0; t < 16; ++t) w[t] = load_be<std::uint32_t>(block + 4 * t);
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  // Seeds the value that each round expects from the one before; from here on the rounds keep it
  // up to date, across the groups of sixteen as well.
  std::uint32_t bc = b ^ c;
  // Rounds 0 to 15 use the block's own words, so the ring must not be expanded yet. Each later
  // group replaces all sixteen words as it goes.
  sha256_rounds16<false>(a, b, c, d, e, f, g, h, bc, w, K256.data());
  for (int t = 16; t < 64; t += 16) sha256_rounds16<true>(a, b, c, d, e, f, g, h, bc, w, K256.data() + t);
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of ALPHABET: 0 to 63, or -1 for any other character, including '=' and the '-' and
// '_' of the URL-safe variant.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// Builds the padded message in one buffer: the message, 0x80, zeros and the big-endian bit length.
// The buffer must have room for 8 length bytes at least, and only length_bytes == 16 writes the
// upper half.
std::vector<std::uint8_t> pad(Bytes message, std::size_t block, std::size_t length_bytes) {
  std::size_t total = message.size() + 1 + length_bytes;
  // Rounds up to whole blocks. With block 128 and 16 length bytes, a message of 111 bytes needs
  // exactly 128, while one of 112 needs 129 and so takes 256.
  total = (total + block - 1) / block * block;
  std::vector<std::uint8_t> buffer(total, 0);
  if (!message.empty()) std::memcpy(buffer.data(), message.data(), message.size());
  buffer[message.size()] = 0x80;
  const std::uint64_t bits = static_cast<std::uint64_t>(message.size()) * 8;
  // The multiplication by 8 pushes the top three bits of the size out of 64 bits; they are
  // recovered here for the 16-byte length field.
  const std::uint64_t high_bits = static_cast<std::uint64_t>(message.size()) >> 61;
  for (std::size_t i = 0; i < 8; ++i) buffer[total - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
  if (length_bytes == 16) {
    for (std::size_t i = 0; i < 8; ++i)
      buffer[total - 9 - i] = static_cast<std::uint8_t>(high_bits >> (8 * i));
  }
  return buffer;
}

std::array<std::uint8_t, 32> sha256(Bytes message) {
  Sha256Stream stream;
  stream.update(message);
  return stream.finish();
}

Sha256Stream::Sha256Stream() : h_(SHA256_INITIAL) {}

// Between calls, buffered_ is below 64 and counts the bytes waiting at the start of block_. A
// message may therefore be cut into pieces at any point without changing the digest.
void Sha256Stream::update(Bytes piece) {
  // An empty piece may carry a null pointer, which memcpy must not see.
  if (piece.empty()) return;
  length_ += piece.size();
  std::size_t at = 0;
  if (buffered_ > 0) {
    const std::size_t n = std::min(piece.size(), block_.size() - buffered_);
    std::memcpy(block_.data() + buffered_, piece.data(), n);
    buffered_ += n;
    at = n;
    // The piece was too short to fill the block and has been used up entirely, so nothing is left
    // for the code below.
    if (buffered_ < block_.size()) return;
    sha256_block(h_, block_.data());
    buffered_ = 0;
  }
  // Whole blocks are hashed straight from the caller's memory; only the remainder is copied.
  for (; piece.size() - at >= 64; at += 64) sha256_block(h_, piece.data() + at);
  // The buffer is empty at this point, either from the start or because it was just flushed, so
  // the remainder goes to its beginning.
  if (at < piece.size()) {
    std::memcpy(block_.data(), piece.data() + at, piece.size() - at);
    buffered_ = piece.size() - at;
  }
}

// Pads through update(), which alters h_ and length_, so the stream cannot take more data or be
// finished again afterwards.
std::array<std::uint8_t, 32> Sha256Stream::finish() {
  // FIPS 180-4, 5.1.1: 0x80, zeros to 56 bytes of the last block, the bit length.
  const std::uint64_t bits = length_ * 8;
  // 72 bytes is the longest tail: with 56 bytes buffered it takes 0x80, 63 zeros and 8 length
  // bytes.
  std::array<std::uint8_t, 72> tail{};
  tail[0] = 0x80;
  // With 3 bytes buffered there are 52 zeros, and 3 + 1 + 52 + 8 = 64. With 60 the length no
  // longer fits, so 59 zeros carry it into a second block: 60 + 1 + 59 + 8 = 128.
  const std::size_t zeros = (buffered_ < 56 ? 56 - buffered_ : 120 - buffered_) - 1;
  for (std::size_t i = 0; i < 8; ++i) tail[1 + zeros + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  // Ends exactly on a block boundary, so update() leaves nothing buffered and h_ is final. It also
  // adds to length_, which is why the bit count was taken first.
  update(Bytes(tail.data(), 1 + zeros + 8));
  std::array<std::uint8_t, 32> digest{};
  for (std::size_t i = 0; i < 32; ++i) digest[i] = static_cast<std::uint8_t>(h_[i / 4] >> (24 - 8 * (i % 4)));
  return digest;
}

// The caller's initial values select SHA-512 or SHA-384. All eight words are returned, and
// shortening them is left to the caller.
std::array<std::uint64_t, 8> sha512_core(Bytes message, const std::array<std::uint64_t, 8>& initial) {
  std::vector<std::uint8_t> buffer = pad(message, 128, 16);
  std::array<std::uint64_t, 8> h = initial;
  for (std::size_t i = 0; i < buffer.size(); i += 128) compress_block<Sha512Params>(h, buffer.data() + i);
  return h;
}

std::string base64(Bytes bytes) {
  std::string out;
  // Four characters for each group of three bytes, rounded up: 32 bytes give 34 / 3 * 4 = 44.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(ALPHABET[(v >> shift) & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  // The missing bytes count as zero bits and '=' fills the group: the single byte 0x4D gives the
  // values 19 and 16, so "TQ==".
  if (rest == 1) {
    std::uint32_t v = bytes[i] << 16;
    out += {ALPHABET[(v >> 18) & 63], ALPHABET[(v >> 12) & 63], '=', '='};
  } else if (rest == 2) {
    std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += {ALPHABET[(v >> 18) & 63], ALPHABET[(v >> 12) & 63], ALPHABET[(v >> 6) & 63], '='};
  }
  return out;
}

// Accepts ASCII whitespace between characters and does without padding; decoding ends at the first
// '='. Any other character outside the alphabet fails the whole text.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t bits = 0;
  int pending = 0;
  for (char c : text) {
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
    if (c == '=') break;
    int value = base64_value(c);
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    pending += 6;
    // At most one byte is complete per character. For "TQ" the bits reach 12, the upper 8 give
    // 0x4D, and the 4 left over are dropped at the end.
    if (pending >= 8) {
      pending -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> pending));
      bits &= (1u << pending) - 1;
    }
  }
  return out;
}

}  // namespace core_security::sha2
