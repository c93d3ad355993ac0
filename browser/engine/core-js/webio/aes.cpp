// FIPS 197 AES; NIST SP 800-38A CBC and CTR; NIST SP 800-38D GCM.
#include "core_js/webio/aes.h"

#include <algorithm>

namespace core_js::aes {
namespace {

using Table = std::array<std::uint8_t, 256>;

// Multiplies by x in GF(2^8): a bit shifted out of the top is folded back as 0x1b. 0x57 becomes
// 0xae, while 0xae shifts to 0x15c, is XORed to 0x147 and is cut to 0x47.
constexpr std::uint8_t xtime(std::uint8_t b) {
  return static_cast<std::uint8_t>((b << 1) ^ ((b & 0x80) ? 0x1b : 0x00));
}

constexpr std::uint8_t gf_multiply(std::uint8_t a, std::uint8_t b) {
  std::uint8_t product = 0;
  // On each pass a is the first factor times the power of x that b's low bit stands for. For 0x57
  // times 0x13 the set bits 0, 1 and 4 contribute 0x57, 0xae and 0x07, giving 0xfe.
  for (; b != 0; b >>= 1, a = xtime(a))
    if (b & 1) product ^= a;
  return product;
}

constexpr std::uint8_t rotl8(std::uint8_t x, unsigned n) {
  return static_cast<std::uint8_t>((x << n) | (x >> (8 - n)));
}

// FIPS 197, 5.1.1: the multiplicative inverse in GF(2^8) followed by the affine
// transformation; built at compile time.
constexpr Table make_sbox() {
  Table box{};
  for (int x = 0; x < 256; ++x) {
    std::uint8_t inverse = 0;
    for (int y = 1; y < 256 && x != 0; ++y)
      if (gf_multiply(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)) == 1)
        inverse = static_cast<std::uint8_t>(y);
    // For x = 1 the inverse is 1 and the rotations give 2, 4, 8 and 0x10; together they XOR to
    // 0x1f, and with 0x63 the entry is 0x7c.
    box[x] = inverse ^ rotl8(inverse, 1) ^ rotl8(inverse, 2) ^ rotl8(inverse, 3) ^ rotl8(inverse, 4) ^ 0x63;
  }
  return box;
}

constexpr Table SBOX = make_sbox();
static_assert(SBOX[0x00] == 0x63 && SBOX[0x53] == 0xed && SBOX[0xff] == 0x16);

// The inverse S-box, derived from the forward one (once per CBC decryption).
Table make_inverse_sbox() {
  Table inverse{};
  for (int x = 0; x < 256; ++x) inverse[SBOX[x]] = static_cast<std::uint8_t>(x);
  return inverse;
}

void add_round_key(Block& state, const std::uint8_t* key) {
  for (int i = 0; i < 16; ++i) state[i] ^= key[i];
}

void substitute(Block& state, const Table& box) {
  for (auto& b : state) b = box[b];
}

// State byte (row r, column c) is at 4c + r. Row r moves r places left (or right).
void shift_rows(Block& state, bool inverse) {
  const Block old = state;
  for (int r = 1; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      // Adding 4 keeps the left side of % from going negative. For row 1, column 3 going forward,
      // from is 0, so byte 13 takes old byte 1; in the inverse, byte 1 takes old byte 13.
      const int from = inverse ? (c + 4 - r) % 4 : (c + r) % 4;
      state[4 * c + r] = old[4 * from + r];
    }
}

void mix_columns(Block& state) {
  for (int c = 0; c < 4; ++c) {
    std::uint8_t* col = state.data() + 4 * c;
    const std::uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
    const std::uint8_t all = a0 ^ a1 ^ a2 ^ a3;
    // a0 ^ all leaves a1 ^ a2 ^ a3, and adding {02}(a0 ^ a1) gives {02}a0 ^ {03}a1 ^ a2 ^ a3. The
    // column db 13 53 45 has all = de, so its first byte becomes db ^ de ^ 8b = 8e.
    col[0] ^= all ^ xtime(a0 ^ a1);
    col[1] ^= all ^ xtime(a1 ^ a2);
    col[2] ^= all ^ xtime(a2 ^ a3);
    col[3] ^= all ^ xtime(a3 ^ a0);
  }
}

// FIPS 197, 5.3.3. The matrix {0e 0b 0d 09} is the forward matrix times
// {05 00 04 00} (rotated per row), so each column first gets {04}(a0+a2) added
// to rows 0 and 2 and {04}(a1+a3) to rows 1 and 3, then the forward MixColumns.
void inverse_mix_columns(Block& state) {
  for (int c = 0; c < 4; ++c) {
    std::uint8_t* col = state.data() + 4 * c;
    const std::uint8_t u = xtime(xtime(col[0] ^ col[2]));
    const std::uint8_t v = xtime(xtime(col[1] ^ col[3]));
    col[0] ^= u, col[1] ^= v, col[2] ^= u, col[3] ^= v;
  }
  mix_columns(state);
}

// FIPS 197, 5.3 inverse cipher.
Block decrypt_block(const Aes& cipher, const Table& inverse_sbox, const Block& input) {
  Block state = input;
  add_round_key(state, cipher.round_key(cipher.rounds()));
  // Undoes encrypt_block from its last step back, with the same round keys in reverse order. The
  // key is added before inverse_mix_columns because the keys are those of the forward schedule,
  // unchanged.
  for (int round = cipher.rounds() - 1; round >= 1; --round) {
    shift_rows(state, true);
    substitute(state, inverse_sbox);
    add_round_key(state, cipher.round_key(round));
    inverse_mix_columns(state);
  }
  shift_rows(state, true);
  substitute(state, inverse_sbox);
  add_round_key(state, cipher.round_key(0));
  return state;
}

Block load_block(const std::uint8_t* p) {
  Block b;
  std::copy(p, p + 16, b.begin());
  return b;
}

void xor_into(Block& target, const std::uint8_t* other) {
  for (int i = 0; i < 16; ++i) target[i] ^= other[i];
}

// Adds 1 to the rightmost `width` bits of the block (big-endian), modulo 2^width.
void increment_counter(Block& block, unsigned width) {
  // Works from the last byte and stops at the first one that does not carry; bits left of the
  // field are kept. With width 12 and final bytes 3f ff, ff wraps to 00 and carries, then the low
  // half of 3f wraps, giving 30 00.
  for (int i = 15; i >= 0 && width > 0; --i) {
    const unsigned bits = std::min(width, 8u);
    const std::uint8_t mask = static_cast<std::uint8_t>((1u << bits) - 1);
    const std::uint8_t field = static_cast<std::uint8_t>((block[i] & mask) + 1) & mask;
    block[i] = static_cast<std::uint8_t>((block[i] & ~mask) | field);
    if (field != 0) return;
    width -= bits;
  }
}

// The largest GCM text: 2^32 - 2 blocks (SP 800-38D, 5.2.1.1: 2^39 - 256 bits).
constexpr std::uint64_t GCM_MAX_BYTES = ((std::uint64_t{1} << 32) - 2) * 16;

// What both directions of GCM need once the inputs are accepted: the keyed cipher, the hash subkey
// (the encrypted zero block) and the block from which the counters and the tag mask come.
struct GcmContext {
  Aes cipher;
  Block h;
  Block j0;
};

std::optional<GcmContext> gcm_begin(ByteView key, ByteView iv, std::size_t text_bytes, std::size_t tag_bytes) {
  if (iv.empty() || !gcm_tag_length_allowed(tag_bytes) || text_bytes > GCM_MAX_BYTES) return std::nullopt;
  auto cipher = Aes::create(key);
  if (!cipher) return std::nullopt;
  const Block h = cipher->encrypt_block(Block{});
  return GcmContext{*cipher, h, compute_j0(h, iv)};
}

Block inc32(Block block) {
  increment_counter(block, 32);
  return block;
}

// E(J0) XOR GHASH(H, tag input): the full 16-byte tag.
Block full_tag(const GcmContext& gcm, ByteView additional_data, ByteView ciphertext) {
  Block tag = ghash(gcm.h, gcm_tag_input(additional_data, ciphertext));
  // J0 serves for this mask alone. The data's counters start at inc32(J0), and the size limit in
  // gcm_begin stops them before they wrap round to J0 again.
  xor_into(tag, gcm.cipher.encrypt_block(gcm.j0).data());
  return tag;
}

}  // namespace

std::optional<Aes> Aes::create(ByteView key) {
  if (key.size() != 16 && key.size() != 24 && key.size() != 32) return std::nullopt;
  Aes aes;
  const std::size_t nk = key.size() / 4;
  // An nk of 4, 6 or 8 words gives 10, 12 or 14 rounds and so 44, 52 or 60 schedule words; the
  // largest needs 240 bytes in round_keys_.
  aes.rounds_ = static_cast<int>(nk) + 6;
  const std::size_t words = 4 * (static_cast<std::size_t>(aes.rounds_) + 1);
  std::uint8_t* w = aes.round_keys_.data();
  std::copy(key.begin(), key.end(), w);
  std::uint8_t rcon = 1;
  for (std::size_t i = nk; i < words; ++i) {
    std::uint8_t temp[4] = {w[4 * i - 4], w[4 * i - 3], w[4 * i - 2], w[4 * i - 1]};
    if (i % nk == 0) {
      // The word is rotated left by one byte as it goes through the S-box, so temp[0] is
      // overwritten before the last byte needs its old value.
      const std::uint8_t first = temp[0];
      temp[0] = static_cast<std::uint8_t>(SBOX[temp[1]] ^ rcon);
      temp[1] = SBOX[temp[2]], temp[2] = SBOX[temp[3]], temp[3] = SBOX[first];
      rcon = xtime(rcon);
    } else if (nk > 6 && i % nk == 4) {
      // Only 32-byte keys get here: nk is 8, and the middle word of each group of eight is
      // substituted without rotation or round constant.
      for (auto& b : temp) b = SBOX[b];
    }
    for (int j = 0; j < 4; ++j) w[4 * i + j] = w[4 * (i - nk) + j] ^ temp[j];
  }
  return aes;
}

Block Aes::encrypt_block(const Block& input) const {
  Block state = input;
  add_round_key(state, round_key(0));
  for (int round = 1; round < rounds_; ++round) {
    substitute(state, SBOX);
    shift_rows(state, false);
    mix_columns(state);
    add_round_key(state, round_key(round));
  }
  substitute(state, SBOX);
  shift_rows(state, false);
  add_round_key(state, round_key(rounds_));
  return state;
}

std::optional<Bytes> cbc_encrypt(ByteView key, ByteView iv, ByteView plaintext) {
  auto cipher = Aes::create(key);
  if (!cipher || iv.size() != 16) return std::nullopt;
  // From 1 to 16 and not 0, so that there is padding to read back on decryption: 20 bytes get 12
  // to reach 32, and 16 bytes get a whole further block.
  const std::size_t pad = 16 - plaintext.size() % 16;
  Bytes out(plaintext.size() + pad, static_cast<std::uint8_t>(pad));
  std::copy(plaintext.begin(), plaintext.end(), out.begin());
  Block chain = load_block(iv.data());
  for (std::size_t offset = 0; offset < out.size(); offset += 16) {
    xor_into(chain, out.data() + offset);
    chain = cipher->encrypt_block(chain);
    std::copy(chain.begin(), chain.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  return out;
}

std::optional<Bytes> cbc_decrypt(ByteView key, ByteView iv, ByteView ciphertext) {
  // Padded text is at least one block long, so empty input is refused; out.back() below depends on
  // that.
  if (ciphertext.empty() || ciphertext.size() % 16 != 0 || iv.size() != 16) return std::nullopt;
  auto cipher = Aes::create(key);
  if (!cipher) return std::nullopt;
  const Table inverse_sbox = make_inverse_sbox();
  Bytes out(ciphertext.size());
  const std::uint8_t* previous = iv.data();
  for (std::size_t offset = 0; offset < ciphertext.size(); offset += 16) {
    Block plain = decrypt_block(*cipher, inverse_sbox, load_block(ciphertext.data() + offset));
    xor_into(plain, previous);
    std::copy(plain.begin(), plain.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
    previous = ciphertext.data() + offset;
  }
  // PKCS#7 (RFC 5652, 6.3): p from 1 to 16, and the last p bytes all equal p.
  const std::uint8_t pad = out.back();
  if (pad == 0 || pad > 16) return std::nullopt;
  for (std::size_t i = out.size() - pad; i < out.size(); ++i)
    if (out[i] != pad) return std::nullopt;
  out.resize(out.size() - pad);
  return out;
}

std::optional<Bytes> ctr(ByteView key, ByteView counter, std::uint64_t counter_bits, ByteView data) {
  auto cipher = Aes::create(key);
  if (!cipher || counter.size() != 16) return std::nullopt;
  const unsigned width = counter_bits == 0 ? 1u : static_cast<unsigned>(std::min<std::uint64_t>(counter_bits, 128));
  // Rounds a partial block up: 5000 bytes are 313 blocks, more than the 256 values of an 8-bit
  // counter. Widths of 64 and above skip the limit below, since the shift would be undefined there
  // and a size in bytes cannot reach 2^64 blocks.
  const std::uint64_t blocks = (std::uint64_t{data.size()} + 15) / 16;
  // Counter blocks must be unique (SP 800-38A, B.1): refuse more blocks than the
  // w-bit field can count rather than repeat the keystream.
  if (width < 64 && blocks > (std::uint64_t{1} << width)) return std::nullopt;
  Bytes out(data.size());
  Block block = load_block(counter.data());
  for (std::size_t offset = 0; offset < data.size(); offset += 16) {
    const Block keystream = cipher->encrypt_block(block);
    const std::size_t n = std::min<std::size_t>(16, data.size() - offset);
    for (std::size_t i = 0; i < n; ++i) out[offset + i] = data[offset + i] ^ keystream[i];
    increment_counter(block, width);
  }
  return out;
}

bool gcm_tag_length_allowed(std::size_t tag_bytes) {
  return tag_bytes == 4 || tag_bytes == 8 || (tag_bytes >= 12 && tag_bytes <= 16);
}

std::optional<GcmSealed> gcm_encrypt(ByteView key, ByteView iv, ByteView plaintext, ByteView additional_data,
                                     std::size_t tag_bytes) {
  auto gcm = gcm_begin(key, iv, plaintext.size(), tag_bytes);
  if (!gcm) return std::nullopt;
  GcmSealed sealed{gctr(gcm->cipher, inc32(gcm->j0), plaintext), {}};
  const Block tag = full_tag(*gcm, additional_data, sealed.ciphertext);
  sealed.tag.assign(tag.begin(), tag.begin() + static_cast<std::ptrdiff_t>(tag_bytes));
  return sealed;
}

std::optional<Bytes> gcm_decrypt(ByteView key, ByteView iv, ByteView ciphertext, ByteView additional_data,
                                 ByteView tag) {
  auto gcm = gcm_begin(key, iv, ciphertext.size(), tag.size());
  if (!gcm) return std::nullopt;
  // The tag is computed over the ciphertext and checked before decryption, so a failed check
  // yields no plaintext.
  const Block expected = full_tag(*gcm, additional_data, ciphertext);
  std::uint8_t difference = 0;
  // Gathers the differences without leaving early, so the loop's length does not depend on where a
  // mismatch is. A tag shorter than 16 bytes is matched against the leading bytes of the expected
  // one.
  for (std::size_t i = 0; i < tag.size(); ++i) difference |= expected[i] ^ tag[i];
  if (difference != 0) return std::nullopt;
  return gctr(gcm->cipher, inc32(gcm->j0), ciphertext);
}

Block compute_j0(const Block& h, ByteView iv) {
  Block j0{};
  if (iv.size() == 12) {
    std::copy(iv.begin(), iv.end(), j0.begin());
    j0[15] = 1;
    return j0;
  }
  // A 20-byte IV is padded to 32 bytes and gets 16 more: eight zeros and the bit length 160 in
  // big-endian order, so the last of the 48 bytes is 0xa0.
  const std::size_t padded = (iv.size() + 15) / 16 * 16;
  Bytes input(padded + 16, 0);
  std::copy(iv.begin(), iv.end(), input.begin());
  const std::uint64_t bits = std::uint64_t{iv.size()} * 8;
  for (int i = 0; i < 8; ++i) input[input.size() - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
  return ghash(h, input);
}

Bytes gcm_tag_input(ByteView additional_data, ByteView ciphertext) {
  const std::size_t a_padded = (additional_data.size() + 15) / 16 * 16;
  const std::size_t c_padded = (ciphertext.size() + 15) / 16 * 16;
  // Each part is zero-padded to a 16-byte boundary by itself, and the bit lengths in the last
  // block tell padding from data. 5 bytes of additional data and 20 of ciphertext take 16 + 32 +
  // 16 = 64 bytes.
  Bytes input(a_padded + c_padded + 16, 0);
  std::copy(additional_data.begin(), additional_data.end(), input.begin());
  std::copy(ciphertext.begin(), ciphertext.end(), input.begin() + static_cast<std::ptrdiff_t>(a_padded));
  const std::uint64_t a_bits = std::uint64_t{additional_data.size()} * 8;
  const std::uint64_t c_bits = std::uint64_t{ciphertext.size()} * 8;
  std::uint8_t* lengths = input.data() + a_padded + c_padded;
  for (int i = 0; i < 8; ++i) {
    lengths[7 - i] = static_cast<std::uint8_t>(a_bits >> (8 * i));
    lengths[15 - i] = static_cast<std::uint8_t>(c_bits >> (8 * i));
  }
  return input;
}

Bytes gctr(const Aes& cipher, const Block& initial, ByteView data) {
  Bytes out(data.size());
  Block counter = initial;
  for (std::size_t offset = 0; offset < data.size(); offset += 16) {
    const Block keystream = cipher.encrypt_block(counter);
    const std::size_t n = std::min<std::size_t>(16, data.size() - offset);
    for (std::size_t i = 0; i < n; ++i) out[offset + i] = data[offset + i] ^ keystream[i];
    counter = inc32(counter);
  }
  return out;
}

// SP 800-38D, 6.3 algorithm 1: bit 0 is the most significant bit of byte 0;
// V shifts right and is reduced by R = 11100001 || 0^120. Branch-free masks.
Block ghash(const Block& h, ByteView data) {
  auto load64 = [](const std::uint8_t* p) {
    std::uint64_t w = 0;
    for (int i = 0; i < 8; ++i) w = (w << 8) | p[i];
    return w;
  };
  const std::uint64_t h_high = load64(h.data()), h_low = load64(h.data() + 8);
  std::uint64_t y_high = 0, y_low = 0;
  for (std::size_t offset = 0; offset < data.size(); offset += 16) {
    Block piece{};
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), std::min<std::size_t>(16, data.size() - offset),
                piece.begin());
    const std::uint64_t x_high = y_high ^ load64(piece.data()), x_low = y_low ^ load64(piece.data() + 8);
    std::uint64_t z_high = 0, z_low = 0, v_high = h_high, v_low = h_low;
    for (int bit = 0; bit < 128; ++bit) {
      const std::uint64_t word = bit < 64 ? x_high : x_low;
      // All ones or all zeros according to the current bit of x, taken from the top down: bit 0 is
      // the top of x_high and bit 64 the top of x_low.
      const std::uint64_t take = 0 - ((word >> (63 - bit % 64)) & 1);
      z_high ^= v_high & take, z_low ^= v_low & take;
      // The low bit must be read before the shift drops it, and v_low must shift before v_high
      // because it takes in v_high's old lowest bit.
      const std::uint64_t reduce = 0 - (v_low & 1);
      v_low = (v_low >> 1) | (v_high << 63);
      v_high = (v_high >> 1) ^ (0xe100000000000000ULL & reduce);
    }
    y_high = z_high, y_low = z_low;
  }
  Block out;
  for (int i = 0; i < 8; ++i) {
    out[i] = static_cast<std::uint8_t>(y_high >> (56 - 8 * i));
    out[8 + i] = static_cast<std::uint8_t>(y_low >> (56 - 8 * i));
  }
  return out;
}

}  // namespace core_js::aes
