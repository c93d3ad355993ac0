#include "core_adblock/rule.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using core_adblock::rule::Anchor;
using core_adblock::rule::NetworkRule;
using core_adblock::rule::registrable_domain;

struct ParseCase {
  const char* line;
  bool parses;
  const char* pattern = "";
  Anchor anchor = Anchor::None;
  bool end_anchor = false;
  bool exception = false;
};

TEST(NetworkRuleParse, Table) {
  const ParseCase cases[] = {
      {"", false},
      {"   ", false},
      {"! comment", false},
      {"[Adblock Plus 2.0]", false},
      {"example.com##.ad", false},
      {"example.com#@#.ad", false},
      {"x#?#div:has(a)", false},
      {"@@", false},
      {"|", false},
      {"||", false},
      {"|||", false},
      {"@@||", false},
      {"/banner[0-9]/", false},                       // a regular expression
      {"/banner/*", true, "/banner/*"},               // a pattern
      {"//", true, "//"},                             // two characters: no regex
      {"$script", true, "$script"},                   // "$" first: the whole text is the pattern
      {"@@$script", true, "$script", Anchor::None, false, true},
      {"ads$", false},                                // empty option text gives defaults, but...
      {"||Example.COM^", true, "example.com^", Anchor::Host},
      {"|https://a.b/", true, "https://a.b/", Anchor::Start},
      {"swf|", true, "swf", Anchor::None, true},
      {"||a.b/x.js|", true, "a.b/x.js", Anchor::Host, true},
      {"||a|", true, "a", Anchor::Host, true},
      {"  @@||good.com^$script  ", true, "good.com^", Anchor::Host, false, true},
      {"\xE3\x80\x80/ads/x\xE3\x80\x80", true, "/ads/x"},  // Unicode white space trimmed
      {"ad$Script", false},                               // option names are case-sensitive
      {"ad$redirect=noop.js", false},                     // a value refuses the rule
      {"ad$csp=script-src", false},
      {"ad$nonsense", false},
      {"ad$domain=", true, "ad"},
      {"ad$script,~third-party,domain=a.com|~b.a.com", true, "ad"},
      {"a$b$script", true, "a$b"},                        // the last "$" splits
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.line);
    auto r = NetworkRule::parse(c.line);
    // "ads$": the empty option text parses to defaults, so this is a rule.
    if (std::string(c.line) == "ads$") {
      ASSERT_TRUE(r);
      EXPECT_EQ(r->pattern, "ads");
      continue;
    }
    ASSERT_EQ(r.has_value(), c.parses);
    if (!r) continue;
    EXPECT_EQ(r->pattern, c.pattern);
    EXPECT_EQ(r->anchor, c.anchor);
    EXPECT_EQ(r->end_anchor, c.end_anchor);
    EXPECT_EQ(r->exception, c.exception);
  }
}

TEST(NetworkRuleParse, TextPartsAndOptions) {
  EXPECT_FALSE(NetworkRule::parse("@@||Ads.Example.com/*/Banner*$~Script,Image,3p"))
      << "option names are case-sensitive";
  auto r = NetworkRule::parse("  @@||Ads.Example.com/*/Banner*$~script,image,3p  ");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "@@||Ads.Example.com/*/Banner*$~script,image,3p");
  EXPECT_EQ(r->parts, (std::vector<std::string>{"ads.example.com/", "/banner", ""}));
  EXPECT_EQ(r->options.not_types, std::vector<std::uint8_t>{0});
  EXPECT_EQ(r->options.types, std::vector<std::uint8_t>{1});
  EXPECT_EQ(r->options.third_party, true);

  r = NetworkRule::parse("*");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->parts, (std::vector<std::string>{"", ""}));
}

TEST(NetworkRuleParse, OptionTable) {
  using core_adblock::rule::parse_options;
  auto o = parse_options(" css , stylesheet,~xhr,frame,beacon,important ");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->types, (std::vector<std::uint8_t>{2, 2, 4, 8}));  // duplicates kept
  EXPECT_EQ(o->not_types, std::vector<std::uint8_t>{3});
  EXPECT_TRUE(o->important);
  EXPECT_FALSE(o->third_party.has_value());

  for (const char* text : {"~important", "important"}) EXPECT_TRUE(parse_options(text)->important) << text;
  for (const char* text : {"elemhide", "~elemhide", "ehide", "shide", "generichide", "specifichide"})
    EXPECT_TRUE(parse_options(text)->elemhide) << text;
  for (const char* text : {"all", "csp", "doc", "popup", "cname", "redirect", "badfilter", "match-case",
                           "removeparam", "inline-font", "genericblock", "redirect-rule", "inline-script"}) {
    auto ignored = parse_options(text);
    ASSERT_TRUE(ignored) << text;
    EXPECT_TRUE(ignored->types.empty() && !ignored->important && !ignored->elemhide) << text;
  }
  // third-party: later options overwrite earlier ones.
  EXPECT_EQ(parse_options("third-party,1p")->third_party, false);
  EXPECT_EQ(parse_options("~first-party")->third_party, true);
  EXPECT_EQ(parse_options("~3p")->third_party, false);

  o = parse_options("domain=A.com|~B.A.com|~|");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->domains, (std::vector<std::string>{"a.com", ""}));
  EXPECT_EQ(o->not_domains, (std::vector<std::string>{"b.a.com", ""}));

  for (const char* text : {"Script", "redirect=x", "domain", "~domain=a.com", "unknown", "script,bogus"})
    EXPECT_FALSE(parse_options(text)) << text;
}

struct MatchCase {
  const char* rule;
  const char* url;
  bool matches;
};

std::string host_part(std::string_view url) {
  auto p = url.find("://");
  std::string_view rest = p == std::string_view::npos ? url : url.substr(p + 3);
  return std::string(rest.substr(0, rest.find_first_of("/?#")));
}

TEST(NetworkRuleMatch, Table) {
  const MatchCase cases[] = {
      // Host anchor: the host and its subdomains, never inside a label.
      {"||ads.com^", "https://ads.com/x", true},
      {"||ads.com^", "https://sub.ads.com/x", true},
      {"||ads.com^", "https://a.b.ads.com", true},
      {"||ads.com^", "https://badads.com/x", false},
      {"||ads.com^", "https://ads.com.evil.net/x", false},
      {"||com/x", "https://ads.com/x", true},
      {"||ds.com", "https://ads.com/", false},
      // "^" at the end: end of URL, "/" and "?" match; letters, digits, "-", ".", "_", "%" do not.
      {"foo^", "http://a/foo", true},
      {"foo^", "http://a/foo/", true},
      {"foo^", "http://a/foo?x", true},
      {"foo^", "http://a/fooa", false},
      {"foo^", "http://a/foo1", false},
      {"foo^", "http://a/foo-", false},
      {"foo^", "http://a/foo.", false},
      {"foo^", "http://a/foo_", false},
      {"foo^", "http://a/foo%", false},
      {"foo^", "http://a/foo\xC3\xA9", true},  // bytes of multi-byte characters are separators
      {"^foo^bar", "http://a/foo", true},     // "^" facing the end matches, rest not compared
      {"foo^|", "http://a/foo", false},       // the "^" matched the end: the position passes it
      {"foo^|", "http://a/foo/", true},
      // Start and end anchors.
      {"|http://a/", "http://a/x", true},
      {"|http://a/", "xhttp://a/", false},
      {".js|", "http://a/x.js", true},
      {".js|", "http://a/x.js?y", false},
      // No backtracking: the first occurrence after the previous part is taken.
      {"a.com/*x.js|", "http://a.com/x.js?y=x.js", false},
      {"x.js|", "http://a.com/x.js?y=x.js", true},
      {"/ads/*banner", "http://a/ads/big/banner.png", true},
      {"/ads/*banner", "http://a/banner/ads/", false},
      // Leading "*": the first non-empty part is searched, and every occurrence is a candidate.
      {"*ab|", "http://xabyab", true},
      {"*", "http://a/", true},
      {"ads", "http://a/ADS", false},  // callers pass lower-cased URLs
      {"^ads^", "http://a/ads/", true},
      {"^ads^", "http://a/xads/", false},     // a leading "^" is not tried past the URL's end
      {"*^ads", "http://a/x", true},          // ...but a searched "^" part matches the end
      {"|a*", "", false},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + " on " + c.url);
    auto r = NetworkRule::parse(c.rule);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->matches_url(c.url, host_part(c.url)), c.matches);
  }
}

TEST(NetworkRuleMatch, PartsFromAPosition) {
  auto r = NetworkRule::parse("ab*cd^");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->match_parts_at("xabzzcd", 1));
  EXPECT_FALSE(r->match_parts_at("xabzzcd", 0));  // the first part is pinned
  EXPECT_FALSE(r->match_parts_at("xabzzce", 1));
  EXPECT_FALSE(r->match_parts_at("ab", 5));       // beyond the end
  // "^" matched the end, so the position lies one past it: an end anchor fails.
  auto end = NetworkRule::parse("ab^|");
  ASSERT_TRUE(end);
  EXPECT_FALSE(end->match_parts_at("ab", 0));
  EXPECT_TRUE(end->match_parts_at("ab/", 0));
  // A later part beginning with "^" matches at the end when nothing before it does.
  auto later = NetworkRule::parse("ab*^x");
  ASSERT_TRUE(later);
  EXPECT_TRUE(later->match_parts_at("ab", 0));
  EXPECT_TRUE(later->match_parts_at("abc", 0));
  EXPECT_FALSE(later->match_parts_at("abc", 1));
}

struct OptionsCase {
  const char* rule;
  std::uint8_t type;
  bool third_party;
  const char* page_host;
  bool applies;
};

TEST(NetworkRuleOptions, Table) {
  const OptionsCase cases[] = {
      {"ad$third-party", 0, false, "a.com", false},
      {"ad$third-party", 0, true, "a.com", true},
      {"ad$~third-party", 0, false, "a.com", true},
      {"ad$~third-party", 0, true, "a.com", false},
      {"ad$script", 0, true, "a.com", true},
      {"ad$script", 1, true, "a.com", false},
      {"ad$~script", 0, true, "a.com", false},
      {"ad$~script", 1, true, "a.com", true},
      {"ad$script,~script", 0, true, "a.com", false},  // requires and excludes: never
      {"ad$script,~script", 1, true, "a.com", false},
      {"ad$domain=a.com|~b.a.com", 0, true, "a.com", true},
      {"ad$domain=a.com|~b.a.com", 0, true, "c.a.com", true},
      {"ad$domain=a.com|~b.a.com", 0, true, "b.a.com", false},
      {"ad$domain=a.com|~b.a.com", 0, true, "x.b.a.com", false},
      {"ad$domain=a.com|~b.a.com", 0, true, "xa.com", false},
      {"ad$domain=~a.com", 0, true, "b.com", true},
      {"ad$domain=~a.com", 0, true, "", true},
      {"ad$domain=a.com", 0, true, "", false},
  };
  for (const OptionsCase& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + " page " + c.page_host);
    auto r = NetworkRule::parse(c.rule);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->options_apply(c.type, c.third_party, c.page_host), c.applies);
  }
}

TEST(RegistrableDomain, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"example.com", "example.com"},
      {"co.uk", "co.uk"},                   // two labels, even a suffix
      {"bbc.co.uk", "bbc.co.uk"},           // three labels ending in a suffix
      {"news.bbc.co.uk", "bbc.co.uk"},
      {"a.b.c.example.com", "example.com"},
      {"www.example.com", "example.com"},
      {"x.y.com.au", "y.com.au"},
      {"x.y.co.in", "y.co.in"},
      {"a..b.c", "b.c"},                    // empty labels dropped
      {"localhost", "localhost"},
      {"", ""},
      {"shop.example.net.uk", "net.uk"},    // not a built-in suffix
  };
  for (auto [host, want] : cases) EXPECT_EQ(registrable_domain(host), want) << host;
}

}  // namespace
