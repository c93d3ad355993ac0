// W3C Subresource Integrity, 3.3.3 Parse metadata and 3.3.5 Does response match metadataList.
#include "core_security/integrity.h"

#include <algorithm>

#include "core_base/text.h"

namespace core_security::integrity {
namespace {

std::optional<Alg> alg_from_name(std::string_view name) {
  for (Alg alg : {Alg(Alg::Sha256), Alg(Alg::Sha384), Alg(Alg::Sha512)}) {
    if (core_base::eq_ignore_ascii_case(name, alg.name())) return alg;
  }
  return std::nullopt;
}

// Turns one "alg-base64?options" token into a Hash, or nothing if any part is unusable, so that
// parse() can skip it and keep the rest of the attribute.
std::optional<Hash> parse_token(std::string_view token) {
  token = token.substr(0, token.find('?'));  // options are ignored
  std::size_t dash = token.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == token.size()) return std::nullopt;
  auto alg = alg_from_name(token.substr(0, dash));
  if (!alg) return std::nullopt;
  auto digest = sha2::base64_decode(token.substr(dash + 1));
  // A digest of the wrong length could never match, yet it would still count when check() picks
  // the strongest algorithm, so it is dropped here.
  if (!digest || digest->size() != alg->digest_length()) return std::nullopt;
  return Hash{std::move(*digest), *alg};
}

// Compares the whole digest, whatever the first difference.
bool equal_digest(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return false;
  std::uint8_t difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= a[i] ^ b[i];
  return difference == 0;
}

}  // namespace

std::string_view Alg::name() const {
  switch (value) {
    case Sha256: return "sha256";
    case Sha384: return "sha384";
    case Sha512: return "sha512";
  }
  return "sha256";
}

std::size_t Alg::digest_length() const {
  switch (value) {
    case Sha256: return 32;
    case Sha384: return 48;
    case Sha512: return 64;
  }
  return 32;
}

std::vector<std::uint8_t> Alg::digest(Alg alg, sha2::Bytes bytes) {
  if (alg.value == Sha256) {
    auto d = sha2::sha256(bytes);
    return {d.begin(), d.end()};
  }
  // SHA-384 is SHA-512 with other initial values and a shortened result: 48 / 8 = 6 of the eight
  // state words are written out, high byte first.
  auto state = sha2::sha512_core(bytes, alg.value == Sha384 ? sha2::SHA384_INITIAL
                                                            : sha2::SHA512_INITIAL);
  std::vector<std::uint8_t> out;
  const std::size_t words = alg.digest_length() / 8;
  for (std::size_t i = 0; i < words; ++i) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(state[i] >> shift));
  }
  return out;
}

std::vector<Hash> parse(std::string_view attribute) {
  std::vector<Hash> hashes;
  std::size_t pos = 0;
  while (pos < attribute.size()) {
    while (pos < attribute.size() && core_base::is_ascii_whitespace(static_cast<unsigned char>(attribute[pos])))
      ++pos;
    std::size_t start = pos;
    while (pos < attribute.size() && !core_base::is_ascii_whitespace(static_cast<unsigned char>(attribute[pos])))
      ++pos;
    // Trailing whitespace leaves an empty token at the end of the attribute; the loop condition
    // then stops the loop.
    if (pos == start) continue;
    if (auto hash = parse_token(attribute.substr(start, pos - start))) hashes.push_back(std::move(*hash));
  }
  return hashes;
}

// Hashes the body once, with the strongest algorithm listed. NO_METADATA also covers an attribute
// whose tokens were all unusable, which is distinct from MISMATCH.
std::uint8_t check(std::string_view attribute, sha2::Bytes body) {
  std::vector<Hash> hashes = parse(attribute);
  if (hashes.empty()) return NO_METADATA;
  Alg strongest = std::max_element(hashes.begin(), hashes.end(), [](const Hash& a, const Hash& b) {
                    return a.alg < b.alg;
                  })->alg;
  std::vector<std::uint8_t> digest = Alg::digest(strongest, body);
  for (const Hash& hash : hashes) {
    // Weaker hashes are passed over even if they would match: a right sha256 beside a wrong sha512
    // gives MISMATCH. Several hashes of the strongest algorithm are alternatives, and one match is
    // enough.
    if (hash.alg == strongest && equal_digest(hash.digest, digest)) return MATCH;
  }
  return MISMATCH;
}

// Produces a token that parse() reads back, so check() on the same body returns MATCH.
std::string expected_attribute(Alg alg, sha2::Bytes body) {
  auto digest = Alg::digest(alg, body);
  return std::string(alg.name()) + "-" + sha2::base64(digest);
}

}  // namespace core_security::integrity
