/*
 * Checks how an integrity attribute is parsed into digests and how a body is judged against them:
 * match, mismatch, or no metadata when no token is usable. The tokens come from the library's own
 * hashing through token(), so these tests cover parsing and the choice of algorithm rather than
 * the digest values.
 */
#include "core_security/integrity.h"

#include <gtest/gtest.h>

namespace {

namespace integrity = core_security::integrity;
using integrity::Alg;
using core_security::sha2::bytes_of;

const std::string BODY = "alert(1);";

std::string token(Alg alg, std::string_view body) { return integrity::expected_attribute(alg, bytes_of(body)); }

TEST(Integrity, NoUsableTokens) {
  // The last token is valid base64 but decodes to three bytes, not the 32 of a SHA-256 digest.
  for (const char* attribute : {"", "  \t\n", "sha1-abc", "md5-AAAA", "sha256", "-abc", "sha256-",
                                "sha256-@@@", "sha256-AAAA"}) {
    EXPECT_EQ(integrity::check(attribute, bytes_of(BODY)), integrity::NO_METADATA) << attribute;
  }
}

TEST(Integrity, MatchesAndOptions) {
  const std::string good = token(Alg::Sha256, BODY);
  EXPECT_TRUE(good.starts_with("sha256-"));
  EXPECT_EQ(integrity::check(good, bytes_of(BODY)), integrity::MATCH);
  EXPECT_EQ(integrity::check(good, bytes_of("other")), integrity::MISMATCH);
  // Only the six characters of the algorithm name change; the base64 value is case-sensitive and
  // must stay as it is.
  std::string upper = "SHA256" + good.substr(6);
  EXPECT_EQ(integrity::check(upper, bytes_of(BODY)), integrity::MATCH);
  EXPECT_EQ(integrity::check(good + "?foo=bar", bytes_of(BODY)), integrity::MATCH);
  EXPECT_EQ(integrity::check("  bogus " + good + "\f", bytes_of(BODY)), integrity::MATCH);
  // Unpadded and with text after "=".
  std::string unpadded = good.substr(0, good.find('='));
  EXPECT_EQ(integrity::check(unpadded, bytes_of(BODY)), integrity::MATCH);
  EXPECT_EQ(integrity::check(good + "ignored", bytes_of(BODY)), integrity::MATCH);
  for (Alg alg : {Alg(Alg::Sha384), Alg(Alg::Sha512)})
    EXPECT_EQ(integrity::check(token(alg, BODY), bytes_of(BODY)), integrity::MATCH);
}

TEST(Integrity, StrongestAlgorithmDecidesAlone) {
  const std::string good256 = token(Alg::Sha256, BODY);
  const std::string bad384 = token(Alg::Sha384, "other");
  EXPECT_EQ(integrity::check(good256 + " " + bad384, bytes_of(BODY)), integrity::MISMATCH);
  // Tokens of one algorithm are alternatives, so a single match is enough.
  EXPECT_EQ(integrity::check(bad384 + " " + token(Alg::Sha384, BODY), bytes_of(BODY)), integrity::MATCH);
  // A sha512 token whose value has the length of a SHA-384 digest is skipped.
  std::string wrong_length = "sha512" + token(Alg::Sha384, BODY).substr(6);
  EXPECT_EQ(integrity::parse(wrong_length).size(), 0u);
  // The skipped token must not count as the strongest algorithm, or the good sha256 token would be
  // ignored.
  EXPECT_EQ(integrity::check(wrong_length + " " + good256, bytes_of(BODY)), integrity::MATCH);
}

TEST(Integrity, Base64UrlCharactersMakeTheTokenUnusable) {
  // Find a body whose SHA-256 base64 holds "+" or "/", then spell it base64url.
  for (int i = 0; i < 200; ++i) {
    std::string body = "x" + std::to_string(i);
    std::string t = token(Alg::Sha256, body);
    // Starts after the seven characters of "sha256-", so the hit lies in the value.
    std::size_t at = t.find_first_of("+/", 7);
    if (at == std::string::npos) continue;
    t[at] = t[at] == '+' ? '-' : '_';
    // The result is not MISMATCH, because the token is dropped before any digest is compared.
    EXPECT_EQ(integrity::check(t, bytes_of(body)), integrity::NO_METADATA) << t;
    return;
  }
  FAIL() << "no digest with + or / found";
}

TEST(Integrity, ParseKeepsOrderAndDigests) {
  const std::string a = token(Alg::Sha512, "a");
  const std::string b = token(Alg::Sha256, "b");
  // The unusable "x" leaves no gap in the result.
  auto hashes = integrity::parse(a + " x " + b);
  ASSERT_EQ(hashes.size(), 2u);
  EXPECT_EQ(hashes[0].alg, Alg::Sha512);
  EXPECT_EQ(hashes[0].digest, Alg::digest(Alg::Sha512, bytes_of("a")));
  EXPECT_EQ(hashes[1].alg, Alg::Sha256);
  EXPECT_EQ(hashes[1].digest.size(), 32u);
}

}  // namespace
