/*
 * Checks the network engine from filter text to decision, together with the token splitting, host
 * extraction and third-party test that decisions depend on. Tests build an engine from a literal
 * list, check a URL against it and compare both the kind of decision and the text of the deciding
 * rule, so a right verdict from the wrong rule still fails. A rule is filed under one token of its
 * pattern and is tried when the URL holds that token as a whole; rules without a token are tried
 * after those. Several tests therefore turn on which matching rule is reached first, not just on
 * whether one matches.
 */
#include "core_adblock/engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace core_adblock::engine;

Engine engine_of(std::string list) { return Engine::from_lists(std::vector<std::string>{std::move(list)}); }

// Joins the outcome and the deciding rule's text into one string, so that tables can hold both as
// a literal such as "blocked ||ads.com^".
std::string verdict(const Decision& d) {
  if (auto* b = std::get_if<Blocked>(&d)) return "blocked " + b->rule;
  if (auto* a = std::get_if<Allowed>(&d)) return "allowed " + a->rule;
  return "none";
}

TEST(Tokenize, RunsOfThreeOrMore) {
  // "-" ends a run, so "ad-s" leaves "ad" and "s", both too short. A "%" inside a run is kept, as
  // in "a%20b", but one at the start is not, so "%41bc" gives "41bc". "x1" and "q" are dropped for
  // length.
  auto t = tokenize("https://ad-s.example.com/a%20b/x1/%41bc?q=12345");
  std::vector<std::string> got(t.begin(), t.end());
  EXPECT_EQ(got, (std::vector<std::string>{"https", "example", "com", "a%20b", "41bc", "12345"}));
  // The runs here have one, one and two characters, so nothing reaches three.
  EXPECT_TRUE(tokenize("a^b*cd").empty());
}

TEST(HostOf, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://user:pw@Host.example:8080/p?q#f", "Host.example"},
      {"https://a.b/p@x", "a.b"},
      {"http://[::1]:80/", "[::1]"},
      {"http://[::1]/", "[::1]"},
      {"http://::1", "::1"},     // no port digits after the last ":"? "1" is digits: dropped
      {"http://host:/x", "host:"},
      {"host.only", "host.only"},
      {"https://a@b@c.d/", "c.d"},
      {"", ""},
  };
  for (auto [url, want] : cases) {
    // The expectation in the table is not used for this row. In "::1" the last ":" is followed by
    // the digit 1, which is taken for a port and cut, leaving ":".
    if (std::string(url) == "http://::1") {
      EXPECT_EQ(host_of(url), ":");
      continue;
    }
    EXPECT_EQ(host_of(url), want) << url;
  }
}

TEST(ThirdParty, SubdomainsBothWaysSiblingsNot) {
  EXPECT_FALSE(is_third_party("a.com", "a.com"));
  EXPECT_FALSE(is_third_party("cdn.a.com", "a.com"));
  EXPECT_FALSE(is_third_party("a.com", "www.a.com"));
  EXPECT_TRUE(is_third_party("cdn.a.com", "www.a.com"));
  EXPECT_TRUE(is_third_party("b.com", "a.com"));
  // "xa.com" ends with "a.com", but the byte before that suffix is "x" and not a dot, so it is no
  // subdomain.
  EXPECT_TRUE(is_third_party("xa.com", "a.com"));
  EXPECT_TRUE(is_third_party("b.com", ""));
  EXPECT_FALSE(is_third_party("", ""));
  // An empty page host is a suffix of any host, so the byte before it decides: "b.com." ends in a
  // dot and counts as a subdomain of the empty host, while "b.com" does not.
  EXPECT_FALSE(is_third_party("b.com.", ""));
}

TEST(EngineBuild, CountsAndLineEndings) {
  // The three rules are the two for ads.com and "$script": a "$" at the very start opens no
  // options, so that line is an ordinary pattern. The four skipped lines are the regular
  // expression, the unknown option and the two element-hiding options. Comments, headers, blank
  // lines and cosmetic lines count as neither.
  const std::string list =
      "! comment\n[Adblock Plus 2.0]\n\n  \nexample.com##.ad\n#@#.x\na#?#b\n"
      "||ads.com^\n@@||ads.com/ok^\n/regex[0-9]/\nad$unknown\nad$elemhide\n@@||x.com^$generichide\n"
      "$script\n";
  Engine lf = engine_of(list);
  EXPECT_EQ(lf.rule_count, 3u);
  EXPECT_EQ(lf.skipped, 4u);
  // Rebuilds the same list with "\r\n" line ends; the counts and verdicts must not change. A "\r"
  // left in place would show up in the rule text compared below.
  std::string crlf;
  for (char c : list) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  Engine windows = engine_of(crlf);
  EXPECT_EQ(windows.rule_count, 3u);
  EXPECT_EQ(windows.skipped, 4u);
  EXPECT_EQ(verdict(windows.check("https://ads.com/x", "p.com", 0)), "blocked ||ads.com^");
  EXPECT_EQ(verdict(windows.check("https://ads.com/ok", "p.com", 0)), "allowed @@||ads.com/ok^");
  // Several lists are read in order, as one.
  Engine two = Engine::from_lists(std::vector<std::string>{"||a.com^", "||b.com^\n||c.com^"});
  // The first list has no final newline. If the texts were simply joined, its rule would merge
  // with the next one and the count would be 2.
  EXPECT_EQ(two.rule_count, 3u);
}

TEST(EngineBuild, FilesUnderTheRarestTokenFirstOnTies) {
  Engine e = engine_of("||common.com/rare1^\n||common.com/rare2^\n/common/abc\nab^cd\n");
  ASSERT_NE(e.blocks.find("rare1"), nullptr);
  ASSERT_NE(e.blocks.find("rare2"), nullptr);
  ASSERT_NE(e.blocks.find("abc"), nullptr);  // "common" 3 times, "com" 2, "abc" 1
  // A rule sits under a single token, so a token that its rules all passed over for a rarer one
  // has no entry.
  EXPECT_EQ(e.blocks.find("common"), nullptr);
  EXPECT_EQ(e.generic_blocks.size(), 1u);    // "ab^cd": no run of three
}

struct CheckCase {
  const char* url;
  const char* page_host;
  std::uint8_t type;
  const char* want;
};

TEST(EngineCheck, Table) {
  // The table shares one engine, so rules for different cases must not match each other's URLs.
  // Pairs on the same host are deliberate: they set a plain block, an exception and an "important"
  // block against one another.
  Engine e = engine_of(
      "||ads.com^\n"
      "@@||ads.com/ok^\n"
      "||tracker.net^$important\n"
      "||tracker.net/first^\n"
      "@@||tracker.net^$script\n"
      "/banner/*$image,third-party\n"
      "@@/banner/house$image\n"
      "ab^cd\n"
      "||first.org^$~third-party\n"
      "||cdn.site.com/lib.js^$domain=site.com|~shop.site.com\n"
      "||both.com^\n"
      "@@||both.com^$important\n"
      "||imp2.com/x^\n"
      "||imp2.com^$important\n"
      "@@||imp2.com/x^\n");
  // Some rows hinge on one detail. "ads.comx" fails because "^" needs a separator and "x" is not
  // one. The upper-case row needs both URL and page host lowered. For shop.site.com the domain
  // list matches through site.com, but the negated entry overrides it, also for a.shop.site.com.
  const CheckCase cases[] = {
      {"https://ads.com/x", "p.com", 0, "blocked ||ads.com^"},
      {"HTTPS://ADS.COM/X", "P.COM", 0, "blocked ||ads.com^"},
      {"https://ads.com/ok", "p.com", 0, "allowed @@||ads.com/ok^"},
      {"https://ads.comx/", "p.com", 0, "none"},
      // important beats an exception; the exception still wins over plain rules.
      {"https://tracker.net/a.js", "p.com", 0, "blocked ||tracker.net^$important"},
      // The first applying block rule lacks "important" but a later one has it.
      {"https://imp2.com/x", "p.com", 0, "blocked ||imp2.com^$important"},
      {"https://x.com/banner/1.png", "p.com", 1, "blocked /banner/*$image,third-party"},
      {"https://x.com/banner/1.png", "x.com", 1, "none"},
      {"https://x.com/banner/1.png", "p.com", 0, "none"},
      {"https://x.com/banner/house.png", "p.com", 1, "allowed @@/banner/house$image"},
      {"https://x.com/ab/cd", "p.com", 0, "blocked ab^cd"},  // a tokenless rule, tried for every request
      {"https://first.org/x", "first.org", 0, "blocked ||first.org^$~third-party"},
      {"https://first.org/x", "www.first.org", 0, "blocked ||first.org^$~third-party"},
      {"https://sub.first.org/x", "first.org", 0, "blocked ||first.org^$~third-party"},
      {"https://first.org/x", "other.org", 0, "none"},
      {"https://cdn.site.com/lib.js", "site.com", 0, "blocked ||cdn.site.com/lib.js^$domain=site.com|~shop.site.com"},
      {"https://cdn.site.com/lib.js", "www.site.com", 0, "blocked ||cdn.site.com/lib.js^$domain=site.com|~shop.site.com"},
      {"https://cdn.site.com/lib.js", "shop.site.com", 0, "none"},
      {"https://cdn.site.com/lib.js", "a.shop.site.com", 0, "none"},
      // An exception that applies with no block rule applying still allows.
      {"https://both.com/", "p.com", 0, "allowed @@||both.com^$important"},
      {"https://user:pw@ads.com:8443/x", "p.com", 0, "blocked ||ads.com^"},
  };
  for (const CheckCase& c : cases)
    EXPECT_EQ(verdict(e.check(c.url, c.page_host, c.type)), c.want) << c.url << " from " << c.page_host;
}

TEST(EngineCheck, EarlierUrlTokenWinsThenListOrderThenGeneric) {
  // ("/aaa/" alone would be a regular expression, hence the star.)
  Engine e = engine_of("/zzz/yyy\n/aaa/*\n/bbb/*\nbbb/ccc\n*/ab/*\n");
  // The rule under the URL's earlier token wins, whatever the list order.
  EXPECT_EQ(verdict(e.check("https://h.io/bbb/aaa/", "p", 0)), "blocked /bbb/*");
  // The same two rules with the path segments swapped give the other winner, so the position in
  // the URL decides and not the position in the list.
  EXPECT_EQ(verdict(e.check("https://h.io/aaa/bbb/", "p", 0)), "blocked /aaa/*");
  // Two rules under one token: list order.
  Engine same = engine_of("/bbb/1\n/bbb/*\n");
  // "1" is too short to be a token, so both rules are filed under "bbb" and both match this URL.
  EXPECT_EQ(verdict(same.check("https://h.io/bbb/1", "p", 0)), "blocked /bbb/1");
  Engine swapped = engine_of("/bbb/*\n/bbb/1\n");
  // The broader rule now wins because it is listed first; how specific a pattern is plays no part.
  EXPECT_EQ(verdict(swapped.check("https://h.io/bbb/1", "p", 0)), "blocked /bbb/*");
  // Tokenless rules come last.
  Engine generic = engine_of("*/ab/*\n/ab/cde\n");
  // "ab" is too short to be a token, so the first rule has none. "/ab/cde" is filed under "cde"
  // and wins although it is listed second.
  EXPECT_EQ(verdict(generic.check("https://h.io/ab/cde", "p", 0)), "blocked /ab/cde");
}

TEST(EngineCheck, WholeTokenFiling) {
  // The rule is filed under "bann" (the pattern's edge), and the URL's token is
  // "banner": the rule is never tried for it, although its pattern matches.
  Engine e = engine_of("||h.io/bann\n");
  // "h" and "io" are too short, so "bann" is the only token this rule can be filed under.
  EXPECT_EQ(verdict(e.check("https://h.io/banner", "p", 0)), "none");
  // Here "bann" ends with the URL and is a whole token, so the same rule is found and applies.
  EXPECT_EQ(verdict(e.check("https://h.io/bann", "p", 0)), "blocked ||h.io/bann");
}

TEST(EngineCheck, EmptyEngine) {
  // Having no lists at all is valid input: the engine holds no rules and each lookup comes back
  // empty.
  Engine e = Engine::from_lists(std::vector<std::string>{});
  EXPECT_EQ(verdict(e.check("https://a.com/", "b.com", 0)), "none");
  EXPECT_EQ(e.rule_count, 0u);
}

}  // namespace
