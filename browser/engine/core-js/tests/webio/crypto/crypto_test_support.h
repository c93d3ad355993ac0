/*
 * Turns literals and seeds into byte vectors and computes digests, HMACs and AES results through
 * OpenSSL, so that a test can compare two independent answers. Names and key sizes select the
 * algorithm in digest_named and cipher_for, which the openssl_ functions call. Those functions
 * write into an oversized buffer and cut it to the length OpenSSL reports. They keep no state
 * between calls; only Random does, so the order of draws decides what it yields.
 */
#pragma once
// Shared helpers of the crypto tests: hex text, seeded random bytes, and the
// same operations computed by OpenSSL's libcrypto (EVP) as the reference.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace crypto_test {

using Bytes = std::vector<std::uint8_t>;

// Hex digits, spaces ignored.
inline Bytes hex(std::string_view text) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::invalid_argument("bad hex digit");
  };
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  Bytes out;
  // The test is i + 1 < size, not i < size - 1, because size - 1 would wrap round for empty text.
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(nibble(digits[i]) * 16 + nibble(digits[i + 1])));
  return out;
}

inline std::string to_hex(const Bytes& bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) out += {DIGITS[b >> 4], DIGITS[b & 15]};
  return out;
}

// Each char becomes one byte unchanged, so "\xe9" gives the single byte 0xe9.
inline Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

struct Random {
  std::mt19937_64 engine;
  explicit Random(std::uint64_t seed) : engine(seed) {}
  Bytes bytes(std::size_t n) {
    Bytes out(n);
    // One 64-bit draw is spent per byte and its low eight bits are kept; equal seeds therefore
    // repeat the same bytes.
    for (auto& b : out) b = static_cast<std::uint8_t>(engine());
    return out;
  }
  // n must not be zero; below(300) gives 0 to 299.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(engine() % n); }
};

// ---- OpenSSL references ----

inline const EVP_MD* digest_named(std::string_view name) {
  if (name == "SHA-1") return EVP_sha1();
  if (name == "SHA-256") return EVP_sha256();
  if (name == "SHA-384") return EVP_sha384();
  // Every name but the three above ends up here.
  return EVP_sha512();
}

inline Bytes openssl_digest(std::string_view name, const Bytes& message) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  EVP_Digest(message.data(), message.size(), out.data(), &size, digest_named(name), nullptr);
  out.resize(size);
  return out;
}

inline Bytes openssl_hmac(std::string_view name, const Bytes& key, const Bytes& message) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  // data() of an empty vector may be null, which OpenSSL's HMAC setup can take as "keep the
  // earlier key"; a real address with length 0 means an empty key.
  static const std::uint8_t EMPTY = 0;
  HMAC(digest_named(name), key.empty() ? &EMPTY : key.data(), static_cast<int>(key.size()), message.data(),
       message.size(), out.data(), &size);
  out.resize(size);
  return out;
}

inline const EVP_CIPHER* cipher_for(std::size_t key_bytes, std::string_view mode) {
  if (mode == "cbc") return key_bytes == 16 ? EVP_aes_128_cbc() : key_bytes == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
  if (mode == "ctr") return key_bytes == 16 ? EVP_aes_128_ctr() : key_bytes == 24 ? EVP_aes_192_ctr() : EVP_aes_256_ctr();
  return key_bytes == 16 ? EVP_aes_128_gcm() : key_bytes == 24 ? EVP_aes_192_gcm() : EVP_aes_256_gcm();
}

// CBC with PKCS#7 padding, or CTR with a 128-bit counter; `encrypt` picks the direction.
inline Bytes openssl_crypt(std::string_view mode, bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& data) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, cipher_for(key.size(), mode), nullptr, key.data(), iv.data(), encrypt ? 1 : 0);
  // CBC padding adds 1 to 16 bytes: 16 bytes of plaintext give 32 of ciphertext.
  Bytes out(data.size() + 32);
  int n = 0, tail = 0;
  EVP_CipherUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size()));
  EVP_CipherFinal_ex(ctx, out.data() + n, &tail);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<std::size_t>(n + tail));
  return out;
}

struct Sealed {
  Bytes ciphertext;
  Bytes tag;
};

inline Sealed openssl_gcm_encrypt(const Bytes& key, const Bytes& iv, const Bytes& plaintext, const Bytes& aad,
                                  std::size_t tag_bytes) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, cipher_for(key.size(), "gcm"), nullptr, nullptr, nullptr);
  // The IV length has to be set after the cipher is chosen and before the IV is passed, or GCM
  // would read its default 12 bytes.
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr);
  EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), iv.data());
  int n = 0;
  // A null output pointer marks the input as additional data; the n it sets is overwritten by the
  // plaintext update.
  if (!aad.empty()) EVP_EncryptUpdate(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size()));
  Sealed sealed{Bytes(plaintext.size() + 16), Bytes(tag_bytes)};
  EVP_EncryptUpdate(ctx, sealed.ciphertext.data(), &n, plaintext.data(), static_cast<int>(plaintext.size()));
  int tail = 0;
  EVP_EncryptFinal_ex(ctx, sealed.ciphertext.data() + n, &tail);
  sealed.ciphertext.resize(static_cast<std::size_t>(n + tail));
  // The tag exists only once EncryptFinal has run.
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag_bytes), sealed.tag.data());
  EVP_CIPHER_CTX_free(ctx);
  return sealed;
}

}  // namespace crypto_test
