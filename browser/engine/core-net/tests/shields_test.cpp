/*
 * Tests the request filter from its pure helpers up to verdicts that need DNS. A verdict test
 * installs a filter list, sets the page, checks URLs and then reads the counts or the refusal
 * records. Lists, page, switch and counts belong to the process, so such tests install their own
 * list and do not rely on an earlier one. Those not about aliases hold a NoUncloak to keep
 * look-ups out; the Uncloaking fixture allows them and answers them from a loopback DNS server.
 */
#include "core_net/shields.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core_net/dns.h"
#include "loopback_dns.h"

namespace {

namespace shields = core_net::shields;
using core_url::Url;

// A parse failure is recorded without ending the test, as a fatal assertion cannot be used in a
// function that returns a value. The caller then goes on with an empty URL.
Url url(const char* text) {
  auto u = Url::parse(text);
  EXPECT_TRUE(u) << text;
  return u ? *u : Url{};
}

// Type 0 is "script" in the label table below, which is why records made through the default carry
// that kind.
std::optional<std::string> check(const char* text, std::uint8_t type = 0) { return shields::check(url(text), type); }

void install(std::string list) { shields::install(std::vector<std::string>{std::move(list)}); }

// Switches alias look-ups off for its scope. The destructor unsets the variable instead of
// restoring an earlier value, so these should not be nested. Threads that check URLs must be
// joined before it is destroyed, since changing the environment can race with reading it.
struct NoUncloak {
  NoUncloak() { setenv("TOLVAR_NO_UNCLOAK", "", 1); }
  ~NoUncloak() { unsetenv("TOLVAR_NO_UNCLOAK"); }
};

TEST(HardBlocked, ParsesTheEnvironmentValue) {
  // Blanks around an entry and leading dots are dropped, letters are lowered, and the empty
  // entries between and after commas are skipped.
  EXPECT_EQ(shields::hard_blocked::parse("  ..Ads.Example.COM , ,tracker.net,"),
            (std::vector<std::string>{"ads.example.com", "tracker.net"}));
  EXPECT_TRUE(shields::hard_blocked::parse("").empty());
}

TEST(Classify, ExtensionThenAccept) {
  struct Case {
    const char* url;
    const char* accept;
    std::uint8_t type;
  };
  // A known extension wins over the Accept header: s.css stays 2 although image/png was asked for.
  // The header decides when the extension is unknown or absent, and 10 is left when neither
  // matches. Extensions match in any case, as LOGO.PNG shows, and a query after them is ignored.
  const Case cases[] = {
      {"https://a/lib.min.js", "", 0},
      {"https://a/x.mjs?v=1", "", 0},
      {"https://a/LOGO.PNG", "", 1},
      {"https://a/f.woff2", "", 5},
      {"https://a/s.css", "image/png", 2},
      {"https://a/v.m3u8", "", 6},
      {"https://a/index.php", "", 9},
      {"https://a/dir.js/x", "", 10},        // extension after the last "." even across "/"
      {"https://a/img", "image/webp", 1},
      {"https://a/img", "text/html,application/xhtml+xml", 9},
      {"https://a/img", "text/css,*/*;q=0.1", 10},
      {"https://a/img", "Image/png", 10},      // compared as written
      {"https://a/img", "image", 10},
      {"https://a/img", "text/htm", 10},
      {"https://a/img", "", 10},
      {"https://a/x.unknown", "image/gif", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(shields::classify(url(c.url), c.accept), c.type) << c.url << " " << c.accept;
}

TEST(AliasUrl, KeepsEverythingButTheHost) {
  // The host is matched without regard to case, and user, port, path, query and fragment are
  // carried over.
  EXPECT_EQ(shields::alias_url("https://u:p@Cdn.A.com:8443/p?q#f", "cdn.a.com", "edge.t.net"),
            "https://u:p@edge.t.net:8443/p?q#f");
  EXPECT_EQ(shields::alias_url("https://cdn.a.com/p", "cdn.a.com", "edge.t.net"), "https://edge.t.net/p");
  // A port that is not a number is left out of the result.
  EXPECT_EQ(shields::alias_url("https://cdn.a.com:x1/p", "cdn.a.com", "e.t"), "https://e.t/p");
  EXPECT_EQ(shields::alias_url("https://cdn.a.com", "cdn.a.com", "e.t"), "https://e.t");
  EXPECT_EQ(shields::alias_url("https://[::1]:81?q", "[::1]", "e.t"), "https://e.t:81?q");
  // A URL without a host part comes back unchanged.
  EXPECT_EQ(shields::alias_url("mailto:x", "", "e.t"), "mailto:x");
}

TEST(KindLabel, Table) {
  // The position in this array is the type code, so the order is part of the check. The bound of
  // the loop below has to change along with the table.
  const char* labels[] = {"script", "image", "stylesheet", "xhr",     "subdocument", "font",
                          "media",  "websocket", "ping",  "document", "other"};
  for (std::uint8_t code = 0; code < 11; ++code) EXPECT_EQ(shields::kind_label(code), labels[code]);
}

TEST(Shields, PageDocumentExemptAndCounts) {
  NoUncloak no_dns;
  install("||site.com^\n@@||site.com/ok^\n");
  shields::set_page(url("https://site.com/page?x#y"));
  EXPECT_EQ(check("https://site.com/page?x#y"), std::nullopt);
  // The page's own document is counted neither as refused nor as allowed.
  EXPECT_EQ(shields::counts(), (std::pair<std::size_t, std::uint64_t>{0, 0}));
  EXPECT_EQ(check("https://site.com/page?z"), "||site.com^");
  EXPECT_EQ(check("https://site.com/page"), "||site.com^");
  EXPECT_EQ(check("https://site.com/ok", 3), std::nullopt);  // an exception: allowed
  EXPECT_EQ(check("https://other.org/x"), std::nullopt);     // no rule: allowed
  // Refused are the URLs with ?z and without a query, since the exemption needs the same query as
  // the page. Allowed are the exception and the request that no rule matches.
  EXPECT_EQ(shields::counts(), (std::pair<std::size_t, std::uint64_t>{2, 2}));
  auto refused = shields::blocked();
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[0], (shields::BlockedRequest{"https://site.com/page?z", "||site.com^", "script"}));
}

TEST(Shields, SwitchingOffAndReinstalling) {
  NoUncloak no_dns;
  install("||ads.com^\n");
  EXPECT_TRUE(shields::is_enabled());
  shields::set_page(url("https://p.org/"));
  shields::set_enabled(false);
  EXPECT_FALSE(shields::is_enabled());
  EXPECT_EQ(check("https://ads.com/x"), std::nullopt);
  // While the filter is off, requests are let through without being counted.
  EXPECT_EQ(shields::counts(), (std::pair<std::size_t, std::uint64_t>{0, 0}));
  auto counts = shields::install(std::vector<std::string>{"||ads.com^\n/re[gx]/\nad$elemhide\n"});
  // One rule is kept and two lines are skipped, the regular expression and the elemhide one.
  // Installing also switches the filter on again, as the next check shows.
  EXPECT_EQ(counts, (std::pair<std::size_t, std::size_t>{1, 2}));
  EXPECT_TRUE(shields::is_enabled());
  EXPECT_EQ(check("https://ads.com/x"), "||ads.com^");
}

TEST(Shields, RefusalRecordsStopAt512) {
  NoUncloak no_dns;
  install("||ads.com^\n");
  shields::set_page(url("https://p.org/"));
  // One request more than the record limit: the 513th is still refused, but the count stays at
  // 512.
  for (int i = 0; i < 513; ++i) {
    std::string u = "https://ads.com/" + std::to_string(i);
    ASSERT_EQ(shields::check(url(u.c_str()), 1), "||ads.com^");
  }
  EXPECT_EQ(shields::counts(), (std::pair<std::size_t, std::uint64_t>{512, 0}));
  EXPECT_EQ(shields::blocked().back().kind, "image");
  // Setting a page clears both the counts and the records.
  shields::set_page(url("https://p2.org/"));
  EXPECT_EQ(shields::counts(), (std::pair<std::size_t, std::uint64_t>{0, 0}));
  EXPECT_TRUE(shields::blocked().empty());
}

TEST(Shields, ChecksFromManyThreadsWhilePagesAndListsChange) {
  NoUncloak no_dns;
  install("||ads.com^\n@@||ads.com/ok^\n");
  shields::set_page(url("https://p.org/"));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      // Every third request goes to the allowed path, so each thread makes 100 of them and four
      // threads 400. Page changes reset the counts at unknown moments, so the end of the test can
      // check upper bounds only.
      for (int i = 0; i < 300; ++i) {
        std::string u = "https://ads.com/" + std::string(i % 3 ? "x" : "ok") + std::to_string(t);
        auto verdict = shields::check(*Url::parse(u), 0);
        if (i % 3 && verdict != "||ads.com^") ADD_FAILURE() << u;
      }
    });
  for (int i = 0; i < 50; ++i) {
    shields::set_page(url(i % 2 ? "https://p.org/" : "https://q.org/"));
    // The same rules are installed again, so the verdict on the refused path must hold whichever
    // list a thread meets.
    if (i % 10 == 0) install("||ads.com^\n@@||ads.com/ok^\n");
  }
  for (auto& th : threads) th.join();
  auto [refused, allowed] = shields::counts();
  EXPECT_LE(refused, 512u);
  EXPECT_LE(allowed, 400u);
}

class Uncloaking : public core_net_test::LoopbackDnsTest {
 protected:
  std::string resolv_conf() const override { return "nameserver 127.0.0.1\n"; }
  void SetUp() override {
    // The variable may be set in the environment the tests were started from, so it is removed
    // before each test.
    unsetenv("TOLVAR_NO_UNCLOAK");
    LoopbackDnsTest::SetUp();
  }
};

TEST_F(Uncloaking, AnAliasOfABlockedHostIsRefused) {
  install("||tracker-cloak.net^\n");
  shields::set_page(url("https://page.test/"));
  // The URL itself matches no rule. The refusal comes from the name its host is an alias for, and
  // the verdict names both the rule and that alias.
  EXPECT_EQ(check("https://u:p@ok-1.cloak.test:8443/x.js?q#f"),
            "||tracker-cloak.net^ (via CNAME edge.tracker-cloak.net)");
  auto refused = shields::blocked();
  ASSERT_EQ(refused.size(), 1u);
  // The record keeps the URL as requested, not the one rewritten to the alias.
  EXPECT_EQ(refused[0].url, "https://u:p@ok-1.cloak.test:8443/x.js?q#f");
  EXPECT_EQ(shields::counts(), (std::pair<std::size_t, std::uint64_t>{1, 0}));
  // A chain whose names match no rule: allowed.
  EXPECT_EQ(check("https://ok-2.chain.test/x"), std::nullopt);
  EXPECT_EQ(shields::counts(), (std::pair<std::size_t, std::uint64_t>{1, 1}));
}

TEST_F(Uncloaking, SameSiteNeverLooksUpAndTheBudgetIsPerPage) {
  install("||tracker-cloak.net^\n");
  shields::set_page(url("https://www.site.co.uk/"));
  // The look-up counter keeps running across tests, so the checks below compare with this starting
  // value.
  auto lookups = core_net::dns::lookup_cost().first;
  EXPECT_EQ(check("https://cdn.site.co.uk/x"), std::nullopt);
  EXPECT_EQ(check("https://www.site.co.uk/y"), std::nullopt);
  EXPECT_EQ(core_net::dns::lookup_cost().first, lookups);

  // Sixteen requests to another site: one lookup (then cached), sixteen turns.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(check("https://ok-3.plain.test/a"), std::nullopt);
  // The other fifteen answers came from the DNS cache, yet they used up the page's budget just the
  // same.
  EXPECT_EQ(core_net::dns::lookup_cost().first, lookups + 1);
  // The budget is spent: the cloaked host is judged on its own URL only.
  EXPECT_EQ(check("https://ok-4.cloak.test/x"), std::nullopt);
  EXPECT_EQ(core_net::dns::lookup_cost().first, lookups + 1);
  // A new page has a new budget.
  shields::set_page(url("https://page.test/"));
  EXPECT_EQ(check("https://ok-4.cloak.test/x"), "||tracker-cloak.net^ (via CNAME edge.tracker-cloak.net)");
  // The second look-up is the one for ok-4, which was skipped on the previous page.
  EXPECT_EQ(core_net::dns::lookup_cost().first, lookups + 2);
}

TEST_F(Uncloaking, SwitchedOffByTheEnvironmentOrWithoutAPage) {
  install("||tracker-cloak.net^\n");
  auto lookups = core_net::dns::lookup_cost().first;
  EXPECT_EQ(check("https://ok-5.cloak.test/x"), std::nullopt);  // no page yet
  shields::set_page(url("https://page.test/"));
  {
    NoUncloak no_dns;
    EXPECT_EQ(check("https://ok-6.cloak.test/x"), std::nullopt);
  }
  EXPECT_EQ(core_net::dns::lookup_cost().first, lookups);
  // Setting the page cleared the counts, so the single allowed request is the one made while
  // look-ups were switched off.
  EXPECT_EQ(shields::counts(), (std::pair<std::size_t, std::uint64_t>{0, 1}));
}

}  // namespace
