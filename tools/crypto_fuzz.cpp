// crypto_fuzz: feeds inputs to the script crypto decoders and checks what can
// be checked without an oracle. Any crash, sanitizer report or broken invariant
// ends the process abnormally.
//
//   crypto_fuzz TARGET FILE...          run each file once
//   crypto_fuzz TARGET < FILE           run standard input once
//   crypto_fuzz TARGET --mutate SECS    random inputs and mutations for SECS seconds
//
// TARGET is one of: base64 (decode_base64), utf8 (the TextDecoder's UTF-8
// decoding), cbc (cbc_decrypt), gcm (gcm_decrypt).
// For the ciphers the input's first byte picks the key size and the IV or tag
// length; key and IV follow, the rest is the ciphertext (for gcm, the last
// bytes are the tag). Invariants: decoded base64 encodes and decodes to the same
// bytes; decoded UTF-8 is well-formed, decodes to itself, equals a well-formed
// input and holds no more characters than the input has bytes; what decrypts encrypts back to the given ciphertext (and tag).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/utf8.h"
#include "core_js/webio/aes.h"
#include "core_js/webio/text_codec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void broken(const char* what, const Bytes& input) {
  std::fprintf(stderr, "crypto_fuzz: %s for input of %zu bytes\n", what, input.size());
  std::abort();
}

std::span<const std::uint8_t> take(const Bytes& input, std::size_t& at, std::size_t n) {
  n = std::min(n, input.size() - at);
  std::span<const std::uint8_t> out(input.data() + at, n);
  at += n;
  return out;
}

void run_base64(const Bytes& input) {
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  const auto bytes = core_js::text_codec::decode_base64(text);
  if (!bytes) return;
  if (core_js::text_codec::decode_base64(core_js::text_codec::encode_base64(*bytes)) != bytes)
    broken("decoded bytes do not round-trip", input);
}

void run_utf8(const Bytes& input) {
  const std::string text = core_js::text_codec::decode_utf8_lossy(input);
  if (!core_base::is_valid_utf8(text)) broken("decoded text is not well-formed", input);
  if (core_js::text_codec::decode_utf8_lossy(Bytes(text.begin(), text.end())) != text)
    broken("decoded text does not decode to itself", input);
  const std::string_view raw(reinterpret_cast<const char*>(input.data()), input.size());
  if (core_base::is_valid_utf8(raw) && text != raw) broken("well-formed input changed", input);
  if (core_base::utf8_length(text) > input.size()) broken("more characters than bytes", input);
}

constexpr std::size_t KEY_SIZES[] = {16, 24, 32, 15};

void run_cbc(const Bytes& input) {
  if (input.empty()) return;
  std::size_t at = 1;
  const auto key = take(input, at, KEY_SIZES[input[0] % 4]);
  const auto iv = take(input, at, 16);
  const auto ciphertext = take(input, at, input.size());
  const auto plain = core_js::aes::cbc_decrypt(key, iv, ciphertext);
  if (!plain) return;
  const auto again = core_js::aes::cbc_encrypt(key, iv, *plain);
  if (!again || !std::equal(again->begin(), again->end(), ciphertext.begin(), ciphertext.end()))
    broken("cbc plaintext does not encrypt back", input);
}

constexpr std::size_t TAG_SIZES[] = {16, 12, 8, 4, 0, 13, 3, 17};

void run_gcm(const Bytes& input) {
  if (input.size() < 2) return;
  std::size_t at = 2;
  const auto key = take(input, at, KEY_SIZES[input[0] % 4]);
  const auto iv = take(input, at, input[1] % 70);
  const std::size_t tag_bytes = std::min(TAG_SIZES[(input[0] >> 2) % 8], input.size() - at);
  const auto aad = take(input, at, (input[0] >> 5) * 3);
  const auto rest = take(input, at, input.size());
  const std::size_t cut = rest.size() - std::min(tag_bytes, rest.size());
  const auto ciphertext = rest.first(cut), tag = rest.subspan(cut);
  const auto plain = core_js::aes::gcm_decrypt(key, iv, ciphertext, aad, tag);
  if (!plain) return;
  const auto sealed = core_js::aes::gcm_encrypt(key, iv, *plain, aad, tag.size());
  if (!sealed || !std::equal(sealed->ciphertext.begin(), sealed->ciphertext.end(), ciphertext.begin(), ciphertext.end()) ||
      !std::equal(sealed->tag.begin(), sealed->tag.end(), tag.begin(), tag.end()))
    broken("gcm plaintext does not seal back", input);
}

using Runner = void (*)(const Bytes&);

Runner runner_for(std::string_view target) {
  if (target == "base64") return run_base64;
  if (target == "utf8") return run_utf8;
  if (target == "cbc") return run_cbc;
  if (target == "gcm") return run_gcm;
  return nullptr;
}

// Seeds that pass the checks, so that mutations start near valid inputs.
std::vector<Bytes> seeds(std::string_view target) {
  if (target == "base64") {
    std::vector<Bytes> out;
    for (std::string_view s : {"YWJjZA==", " Y Q = = ", "SGVsbG8sIHdvcmxk\n", "\xc2\xa0YQ\xe3\x80\x80", "////"})
      out.emplace_back(s.begin(), s.end());
    return out;
  }
  if (target == "utf8") {
    std::vector<Bytes> out;
    for (std::string_view s : {"a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xef\xbb\xbf""A", "\xed\xa0\x80\xc0\xaf\xf4\x90"})
      out.emplace_back(s.begin(), s.end());
    return out;
  }
  Bytes key(32, 7), iv(16, 9), plain(40, 1);
  if (target == "cbc") {
    Bytes seed{0};
    seed.insert(seed.end(), key.begin(), key.begin() + 16);
    seed.insert(seed.end(), iv.begin(), iv.end());
    const auto c = core_js::aes::cbc_encrypt(Bytes(key.begin(), key.begin() + 16), iv, plain);
    seed.insert(seed.end(), c->begin(), c->end());
    return {seed};
  }
  Bytes seed{2, 12};  // 32-byte key, 12-byte IV, 16-byte tag, no additional data
  seed.insert(seed.end(), key.begin(), key.end());
  seed.insert(seed.end(), iv.begin(), iv.begin() + 12);
  const auto sealed = core_js::aes::gcm_encrypt(key, Bytes(iv.begin(), iv.begin() + 12), plain, {}, 16);
  seed.insert(seed.end(), sealed->ciphertext.begin(), sealed->ciphertext.end());
  seed.insert(seed.end(), sealed->tag.begin(), sealed->tag.end());
  return {seed};
}

void mutate(Bytes& input, std::mt19937_64& rng) {
  const int kind = static_cast<int>(rng() % 4);
  if (kind == 0 && !input.empty()) input[rng() % input.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
  if (kind == 1) input.insert(input.begin() + static_cast<std::ptrdiff_t>(rng() % (input.size() + 1)), static_cast<std::uint8_t>(rng()));
  if (kind == 2 && !input.empty()) input.erase(input.begin() + static_cast<std::ptrdiff_t>(rng() % input.size()));
  if (kind == 3 && !input.empty()) input[rng() % input.size()] = static_cast<std::uint8_t>(rng());
}

int run_mutations(std::string_view target, Runner run, double seconds) {
  std::mt19937_64 rng(std::random_device{}());
  const auto start = std::chrono::steady_clock::now();
  const std::vector<Bytes> pool = seeds(target);
  long runs = 0;
  while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
    Bytes input = pool[rng() % pool.size()];
    const int steps = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < steps; ++i) mutate(input, rng);
    run(input);
    ++runs;
  }
  std::printf("crypto_fuzz %.*s: %ld runs, no failure\n", static_cast<int>(target.size()), target.data(), runs);
  return 0;
}

Bytes read_all(std::istream& in) { return Bytes(std::istreambuf_iterator<char>(in), {}); }

}  // namespace

int main(int argc, char** argv) {
  const Runner run = argc >= 2 ? runner_for(argv[1]) : nullptr;
  if (!run) {
    std::fprintf(stderr, "usage: crypto_fuzz base64|utf8|cbc|gcm [FILE... | --mutate SECS]\n");
    return 2;
  }
  if (argc == 4 && std::string_view(argv[2]) == "--mutate") return run_mutations(argv[1], run, std::atof(argv[3]));
  if (argc == 2) {
    run(read_all(std::cin));
    return 0;
  }
  for (int i = 2; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    run(read_all(file));
  }
  return 0;
}
