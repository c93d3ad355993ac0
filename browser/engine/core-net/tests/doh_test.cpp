/*
 * Checks DNS over HTTPS handling without a network: how a provider is picked, which names get a
 * query, and how the HTTP reply and the DNS message inside it are taken apart. The provider and
 * the TOLVAR_DOH variable are shared by the whole process, so the first test leaves both cleared,
 * and the second relies on that when it calls resolve with the provider Off.
 */
#include "core_net/doh.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using core_net::doh::DohProvider;

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Doh, ProviderChoice) {
  EXPECT_EQ(DohProvider::from_url("https://dns.QUAD9.net/dns-query"), DohProvider::Quad9);
  EXPECT_EQ(DohProvider::from_url("mullvad google"), DohProvider::Mullvad);
  EXPECT_EQ(DohProvider::from_url(""), DohProvider::Off);
  ::unsetenv("TOLVAR_DOH");
  core_net::doh::set_provider(DohProvider::Quad9);
  EXPECT_EQ(core_net::doh::provider(), DohProvider::Quad9);
  ::setenv("TOLVAR_DOH", "CF", 1);
  EXPECT_EQ(core_net::doh::provider(), DohProvider::Cloudflare);
  // The variable wins over the stored Quad9 even when it is empty, and "cf " shows that it is not
  // trimmed.
  for (const char* off : {"off", "", "cf "}) {
    ::setenv("TOLVAR_DOH", off, 1);
    EXPECT_EQ(core_net::doh::provider(), DohProvider::Off) << off;
  }
  ::unsetenv("TOLVAR_DOH");
  core_net::doh::set_provider(DohProvider::Off);
}

TEST(Doh, NoLookupForLiteralsBadNamesOrOff) {
  ::unsetenv("TOLVAR_DOH");
  EXPECT_FALSE(core_net::doh::resolve("example.test", 80));  // provider Off
  EXPECT_FALSE(core_net::doh::resolve("127.0.0.1", 80));
  EXPECT_FALSE(core_net::doh::resolve("::1", 80));
  EXPECT_FALSE(core_net::doh::build_query("trailing.dot."));
  // A DNS label holds at most 63 bytes.
  EXPECT_FALSE(core_net::doh::build_query(std::string(64, 'a') + ".test"));
  EXPECT_FALSE(core_net::doh::build_query("a..b"));
  auto q = core_net::doh::build_query("ab.c");
  ASSERT_TRUE(q);
  // Id 0, flags 0x0100 (recursion desired), one question, then the length-prefixed labels, type A
  // and class IN.
  EXPECT_EQ(*q, (std::vector<std::uint8_t>{0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2, 'a', 'b', 1, 'c', 0, 0, 1, 0, 1}));
}

TEST(Doh, HttpBody) {
  using Range = std::pair<std::size_t, std::size_t>;
  const std::string fifty(50, 'x');
  // The 17-byte status line, 18-byte header and 4 bytes of line ends put the body at 39; the
  // length cuts 50 bytes to 40.
  EXPECT_EQ(core_net::doh::http_body(bytes("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n" + fifty)),
            (Range{39, 40}));
  EXPECT_EQ(core_net::doh::http_body(bytes("HTTP/1.1 200 OK\r\ncontent-length: x\r\n\r\n" + fifty)), (Range{38, 50}));
  EXPECT_FALSE(core_net::doh::http_body(bytes("HTTP/1.1 204 OK\r\n\r\n")));
  EXPECT_FALSE(core_net::doh::http_body(bytes("\r\n\r\nabc")));
  EXPECT_FALSE(core_net::doh::http_body(bytes("HTTP/1.1 20\r\n\r\n")));
  EXPECT_FALSE(core_net::doh::http_body(bytes("HTTP/1.1 \r\n\r\n")));
  EXPECT_TRUE(core_net::doh::http_body(bytes("X 2000\r\n\r\n")));
}

// The count is written as given, whatever follows: there are three records, plus a 4-byte stub if
// cut is set.
std::vector<std::uint8_t> answer_message(int answers, bool cut) {
  std::vector<std::uint8_t> m = {0, 0, 0x81, 0x80, 0, 1, 0, static_cast<std::uint8_t>(answers), 0, 0, 0, 0,
                                 1, 'a', 0, 0, 1, 0, 1};
  // CNAME to "b", then two A records.
  m.insert(m.end(), {0xC0, 12, 0, 5, 0, 1, 0, 0, 0, 60, 0, 3, 1, 'b', 0});
  m.insert(m.end(), {0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 10, 0, 0, 1});
  m.insert(m.end(), {0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 10, 0, 0, 2});
  if (cut) m.insert(m.end(), {0xC0, 12, 0, 1});
  return m;
}

TEST(Doh, ARecords) {
  using Ipv4 = core_net::doh::Ipv4;
  auto three = core_net::doh::parse_a_records(answer_message(3, false));
  ASSERT_TRUE(three);
  EXPECT_EQ(*three, (std::vector<Ipv4>{{10, 0, 0, 1}, {10, 0, 0, 2}}));
  // A count of 4 with no byte left for the fourth record fails, while the stub below ends the list
  // and keeps both addresses.
  EXPECT_FALSE(core_net::doh::parse_a_records(answer_message(4, false)));
  auto cut = core_net::doh::parse_a_records(answer_message(5, true));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->size(), 2u);
  EXPECT_FALSE(core_net::doh::parse_a_records(std::vector<std::uint8_t>(11, 0)));
  auto truncated = answer_message(3, false);
  truncated.resize(truncated.size() - 2);
  EXPECT_FALSE(core_net::doh::parse_a_records(truncated));
}

}  // namespace
