/*
 * Checks the store of hosts pinned to secure schemes: which header texts it accepts, how hosts and
 * their subdomains are looked up at a given time, and how URLs are rewritten. Each test builds its
 * own HstsStore, so notes made in one cannot reach another. Time is a plain argument of every
 * note, lookup and upgrade, so expiry is tested without a clock.
 */
#include "core_security/hsts.h"

#include <gtest/gtest.h>

namespace {

using core_security::hsts::HstsStore;
using core_security::hsts::normalize;
using core_url::Url;

constexpr std::uint64_t NOW = 1'000'000;

TEST(Hsts, InsecureHeadersAreIgnored) {
  HstsStore store;
  store.note("a.test", "max-age=1000", false, NOW);
  EXPECT_FALSE(store.is_pinned("a.test", NOW));
}

TEST(Hsts, DirectivesTable) {
  struct Case {
    const char* header;
    bool stored;
    std::uint64_t expiry;
    bool subdomains;
  };
  // Expiry is the time of the note plus max-age. The last row would wrap around in 64 bits, so the
  // largest value is expected instead.
  const Case cases[] = {
      {"max-age=1000; includeSubDomains", true, NOW + 1000, true},
      {"  MAX-AGE = 1000 ;  INCLUDESUBDOMAINS  ", true, NOW + 1000, true},
      {"max-age=\"1000\"", true, NOW + 1000, false},
      {"max-age=+5", true, NOW + 5, false},
      {"includeSubDomains=yes; max-age=7", true, NOW + 7, true},
      {"max-age=10; max-age=20", true, NOW + 10, false},     // only the first counts
      {"max-age=abc; max-age=20", false, 0, false},          // a bad first one voids the header
      {"max-age=-5", false, 0, false},
      {"max-age=", false, 0, false},
      {"max-age", false, 0, false},
      {"max-age=+", false, 0, false},
      {"max-age=18446744073709551616", false, 0, false},    // above 64 bits
      {"max-age=1x", false, 0, false},
      {"includeSubDomains", false, 0, false},               // no max-age
      {"", false, 0, false},
      {"max-age=18446744073709551615", true, UINT64_MAX, false},  // saturates
  };
  for (const Case& c : cases) {
    // All rows use the same host, so a shared store would let an accepted row make a later
    // rejected one look stored.
    HstsStore store;
    store.note("a.test", c.header, true, NOW);
    const auto* entry = store.entry("a.test");
    ASSERT_EQ(entry != nullptr, c.stored) << c.header;
    if (!entry) continue;
    EXPECT_EQ(entry->expiry, c.expiry) << c.header;
    EXPECT_EQ(entry->include_subdomains, c.subdomains) << c.header;
  }
}

TEST(Hsts, MaxAgeZeroRemoves) {
  HstsStore store;
  store.note("a.test", "max-age=100", true, NOW);
  EXPECT_TRUE(store.is_pinned("a.test", NOW));
  store.note("a.test", "max-age=0", true, NOW);
  EXPECT_FALSE(store.is_pinned("a.test", NOW));
  EXPECT_EQ(store.entry("a.test"), nullptr);
  // Only noted entries can be removed; a zero max-age leaves the built-in pin in force.
  store.note("github.com", "max-age=0", true, NOW);
  EXPECT_TRUE(store.is_pinned("github.com", NOW));  // still preloaded
}

TEST(Hsts, NormalizedHostsShareOneEntry) {
  EXPECT_EQ(normalize("  A.Test..  "), "a.test");
  EXPECT_EQ(normalize("[::1]"), "::1");
  EXPECT_EQ(normalize("\xE2\x80\x83x.y\xE2\x80\x83"), "x.y");  // Unicode white space
  HstsStore store;
  // Noted in one spelling and looked up in two others, which works only if both paths normalise
  // the host.
  store.note("A.TEST.", "max-age=100", true, NOW);
  EXPECT_TRUE(store.is_pinned(" a.test ", NOW));
  EXPECT_TRUE(store.is_pinned("a.Test", NOW));
  store.note(" ", "max-age=100", true, NOW);
  EXPECT_FALSE(store.is_pinned("", NOW));
}

TEST(Hsts, SubdomainsExpiryAndPreload) {
  HstsStore store;
  store.note("own.test", "max-age=100", true, NOW);
  store.note("tree.test", "max-age=100; includeSubDomains", true, NOW);
  EXPECT_TRUE(store.is_pinned("own.test", NOW));
  EXPECT_FALSE(store.is_pinned("sub.own.test", NOW));
  // The including parent counts at any depth, here three labels up.
  EXPECT_TRUE(store.is_pinned("a.b.c.tree.test", NOW));
  // The parent must be the end of the name, not its beginning.
  EXPECT_FALSE(store.is_pinned("tree.test.other", NOW));
  EXPECT_FALSE(store.is_pinned("own.test", NOW + 100));  // expiry equal to now
  EXPECT_TRUE(store.is_pinned("own.test", NOW + 99));
  // An expired own entry does not hide a parent's include-subdomains entry.
  store.note("x.tree.test", "max-age=1", true, NOW);
  EXPECT_TRUE(store.is_pinned("x.tree.test", NOW + 50));
  HstsStore empty;
  EXPECT_TRUE(empty.is_pinned("a.b.wikipedia.org", 0));
  EXPECT_TRUE(empty.is_pinned("github.com", UINT64_MAX));
  // A suffix match has to start at a label boundary.
  EXPECT_FALSE(empty.is_pinned("notgithub.com", NOW));
  EXPECT_FALSE(empty.is_pinned("com", NOW));
}

TEST(Hsts, UpgradesOnlyHttpAndWs) {
  HstsStore store;
  store.note("a.test", "max-age=100", true, NOW);
  // "BAD" keeps a text that does not parse apart from "NONE", a URL that needs no upgrade.
  auto upgrade = [&](const char* text) -> std::string {
    auto url = Url::parse(text);
    if (!url) return "BAD";
    auto up = store.maybe_upgrade(*url, NOW);
    return up ? up->href() : "NONE";
  };
  EXPECT_EQ(upgrade("http://a.test/x?q"), "https://a.test/x?q");
  EXPECT_EQ(upgrade("http://a.test:8080/"), "https://a.test:8080/");
  EXPECT_EQ(upgrade("ws://a.test/s"), "wss://a.test/s");
  EXPECT_EQ(upgrade("ftp://a.test/"), "NONE");
  EXPECT_EQ(upgrade("https://a.test/"), "NONE");
  EXPECT_EQ(upgrade("wss://a.test/"), "NONE");
  EXPECT_EQ(upgrade("http://b.test/"), "NONE");
  EXPECT_EQ(upgrade("http://www.github.com/"), "https://www.github.com/");
  // A port of 80 written on an upgraded copy is dropped.
  auto url = Url::parse("http://a.test/");
  ASSERT_TRUE(url);
  // Set by hand because the parser already leaves out a scheme's default port.
  url->port = 80;
  auto up = store.maybe_upgrade(*url, NOW);
  ASSERT_TRUE(up);
  EXPECT_FALSE(up->port.has_value());
  // Entries are keyed without brackets while the URL prints them, so both spellings must meet.
  store.note("[::1]", "max-age=100", true, NOW);
  EXPECT_EQ(upgrade("http://[::1]/"), "https://[::1]/");
}

}  // namespace
