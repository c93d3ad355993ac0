/*
 * Checks Content Security Policy handling from source tokens up to sets of policies. Most tests
 * parse a policy string, ask it about a load or an inline script, and compare the verdict after it
 * has been flattened to a short string, so that a failure shows both the outcome and the
 * directive. The parsing tests look at the parsed structures directly, and the fallback test also
 * compares pointers to see which directive's source list was chosen. The last test combines
 * enforced and report-only policies in one set.
 */
#include "core_security/csp.h"

#include <gtest/gtest.h>

namespace {

namespace csp = core_security::csp;
using csp::Kind;
using csp::Policy;
using csp::PolicySet;
using csp::Source;
using core_url::Url;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; on a failed parse
// the test goes on with an empty Url, so look at this message first.
Url url(const char* text) {
  auto parsed = Url::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : Url{};
}

// "allow", "block:<directive>" or "report:<directive>".
std::string describe(const csp::Verdict& verdict) {
  if (std::holds_alternative<csp::Allow>(verdict)) return "allow";
  if (const auto* b = std::get_if<csp::Block>(&verdict)) return "block:" + b->directive;
  return "report:" + std::get<csp::Report>(verdict).directive;
}

// The false makes the policy an enforced one, so a refusal comes back as "block:"; the tests of
// "report:" build a PolicySet instead.
std::string load(const char* policy, Kind kind, const char* target, const char* document) {
  return describe(Policy::parse(policy, false).allows_load(kind, url(target), url(document)));
}

// Covers inline scripts only. An absent nonce or hash is std::nullopt, which differs from an empty
// string.
std::string inline_(const char* policy, std::optional<std::string_view> nonce,
                    std::optional<std::string_view> hash = std::nullopt) {
  return describe(Policy::parse(policy, false).allows_inline(Kind::Script, nonce, hash));
}

TEST(CspParse, SourcesTable) {
  using H = Source::Host;
  // The rows fix what is folded to lower case and what is not: keywords match in any case and
  // hosts are lowered, but a nonce keeps its case. A port stays text, so "0443" is not reduced to
  // "443". Tokens that fit no other form, such as "'unknown'" or "a.b:x", end up as a Host rather
  // than being dropped.
  const std::pair<const char*, Source> cases[] = {
      {"*", {Source::Wildcard{}}},
      {"'NONE'", {Source::None{}}},
      {"'self'", {Source::Self{}}},
      {"'Unsafe-Inline'", {Source::UnsafeInline{}}},
      {"'unsafe-eval'", {Source::UnsafeEval{}}},
      {"'strict-dynamic'", {Source::StrictDynamic{}}},
      {"'NONCE-AbC''", {Source::Nonce{"AbC"}}},
      {"'nonce-'", {Source::Nonce{""}}},
      {"'SHA256-AbC='", {Source::Hash{"SHA256-AbC="}}},
      {"HTTPS:", {Source::Scheme{"https"}}},
      {":", {H{std::nullopt, ":", std::nullopt, std::nullopt}}},
      {"a/b:", {H{std::nullopt, "a", std::nullopt, "/b:"}}},
      {"Example.COM", {H{std::nullopt, "example.com", std::nullopt, std::nullopt}}},
      {"https://*.a.b:*/P/", {H{"https", "*.a.b", "*", "/p/"}}},
      {"a.b:0443", {H{std::nullopt, "a.b", "0443", std::nullopt}}},
      {"[::1]", {H{std::nullopt, "[::1]", std::nullopt, std::nullopt}}},
      {"a.b:x", {H{std::nullopt, "a.b:x", std::nullopt, std::nullopt}}},
      {"'unknown'", {H{std::nullopt, "'unknown'", std::nullopt, std::nullopt}}},
  };
  for (const auto& [token, expected] : cases) EXPECT_EQ(csp::parse_source(token), expected) << token;
}

TEST(CspParse, FirstDirectiveWinsAndEmptyPolicies) {
  // Packs several cases into one string: a repeated directive name in another case, an empty
  // directive between two semicolons, and a tab as separator.
  Policy p = Policy::parse("script-src a.test; SCRIPT-SRC b.test;; img-src\t'self'\x0b'none' a", false);
  ASSERT_EQ(p.directives.size(), 2u);
  EXPECT_EQ(p.directives[0].name, "script-src");
  ASSERT_EQ(p.directives[0].sources.size(), 1u);
  EXPECT_EQ(p.directives[0].sources[0], csp::parse_source("a.test"));
  // Vertical tab does not separate tokens (it is trimmed only at the ends).
  ASSERT_EQ(p.directives[1].sources.size(), 2u);
  // The two quoted keywords joined by the vertical tab form one token that is no known keyword, so
  // it falls through to a host source.
  EXPECT_TRUE(p.directives[1].sources[0].is<Source::Host>());
  // A policy without directives restricts nothing, for loads and inline content alike.
  for (const char* text : {"", " ; ;\t", ";"}) {
    Policy empty = Policy::parse(text, false);
    EXPECT_TRUE(empty.directives.empty()) << text;
    EXPECT_EQ(describe(empty.allows_load(Kind::Script, url("http://x/"), url("http://d/"))), "allow");
    EXPECT_EQ(describe(empty.allows_inline(Kind::Style, std::nullopt, std::nullopt)), "allow");
  }
  // The second script-src is ignored rather than merged, so b.test stays blocked.
  EXPECT_EQ(load("script-src a.test; script-src b.test", Kind::Script, "http://b.test/", "http://d/"),
            "block:script-src");
}

TEST(CspFallback, VerdictsNameTheKindsOwnDirective) {
  const std::pair<Kind, const char*> kinds[] = {
      {Kind::Script, "script-src"},   {Kind::Style, "style-src"},   {Kind::Img, "img-src"},
      {Kind::Font, "font-src"},       {Kind::Connect, "connect-src"}, {Kind::Media, "media-src"},
      {Kind::Frame, "frame-src"},     {Kind::Object, "object-src"}, {Kind::Worker, "worker-src"},
      {Kind::Manifest, "manifest-src"},
  };
  for (const auto& [kind, name] : kinds) {
    // The refusal comes from default-src, yet the verdict names the directive that belongs to the
    // kind.
    EXPECT_EQ(load("default-src 'none'", kind, "http://a/", "http://a/"), std::string("block:") + name);
    EXPECT_EQ(csp::directive_name(kind), name);
  }
  Policy worker = Policy::parse("script-src 'none'; child-src a.test", false);
  // A worker falls back to child-src before script-src, whatever their order in the policy.
  // Comparing addresses proves which list was picked, even where two lists have equal contents.
  EXPECT_EQ(worker.governing(Kind::Worker), &worker.directives[1].sources);
  Policy only_script = Policy::parse("script-src a.test", false);
  EXPECT_EQ(only_script.governing(Kind::Worker), &only_script.directives[0].sources);
  // A null result means that no directive governs the kind; script-src is no fallback for images.
  EXPECT_EQ(only_script.governing(Kind::Img), nullptr);
  Policy frame = Policy::parse("default-src 'none'; child-src a.test", false);
  EXPECT_EQ(frame.governing(Kind::Frame), &frame.directives[1].sources);
  EXPECT_EQ(load("script-src 'none'; child-src a.test", Kind::Worker, "http://a.test/", "http://d/"), "allow");
  // A directive with an empty source list matches nothing and so blocks, unlike a directive that
  // is absent.
  EXPECT_EQ(load("img-src", Kind::Img, "http://a/", "http://a/"), "block:img-src");
  // Directives that do not concern loading leave scripts ungoverned.
  EXPECT_EQ(load("report-uri /r; sandbox", Kind::Script, "http://a/", "http://d/"), "allow");
}

TEST(CspInline, NoncesHashesAndUnsafeInline) {
  EXPECT_EQ(inline_("script-src 'NONCE-AbC'", "AbC"), "allow");
  // Only the keyword part ignores case; the nonce itself must match exactly.
  EXPECT_EQ(inline_("script-src 'nonce-AbC'", "abc"), "block:script-src");
  EXPECT_EQ(inline_("script-src 'nonce-AbC'", std::nullopt), "block:script-src");
  // A nonce or hash in the list switches 'unsafe-inline' off, so a script without the nonce is
  // blocked although the keyword is there.
  EXPECT_EQ(inline_("script-src 'unsafe-inline' 'nonce-x'", std::nullopt), "block:script-src");
  EXPECT_EQ(inline_("script-src 'unsafe-inline' 'nonce-x'", "x"), "allow");
  EXPECT_EQ(inline_("script-src 'unsafe-inline'", std::nullopt), "allow");
  EXPECT_EQ(inline_("script-src 'unsafe-inline' 'sha256-abc='", std::nullopt), "block:script-src");
  EXPECT_EQ(inline_("script-src 'sha256-AbC='", std::nullopt, "SHA256-abc="), "allow");
  EXPECT_EQ(inline_("script-src 'sha256-AbC='", std::nullopt, "sha256-abd="), "block:script-src");
  EXPECT_EQ(inline_("script-src", std::nullopt), "block:script-src");
  EXPECT_EQ(inline_("style-src 'none'", std::nullopt), "allow");
  EXPECT_EQ(inline_("default-src 'unsafe-inline'", std::nullopt), "allow");
  // The wildcard speaks about URLs and gives no permission for inline code.
  EXPECT_EQ(inline_("script-src *", std::nullopt), "block:script-src");
}

TEST(CspMatch, SchemesSelfAndWildcard) {
  const char* doc = "https://d.test/page";
  EXPECT_EQ(load("script-src https:", Kind::Script, "https://x.test/", doc), "allow");
  EXPECT_EQ(load("script-src https:", Kind::Script, "http://x.test/", doc), "block:script-src");
  EXPECT_EQ(load("script-src 'self'", Kind::Script, "https://d.test/other", doc), "allow");
  // 'self' compares the whole origin: another port fails here, and another scheme on the next
  // line.
  EXPECT_EQ(load("script-src 'self'", Kind::Script, "https://d.test:8443/", doc), "block:script-src");
  EXPECT_EQ(load("script-src 'self'", Kind::Script, "http://d.test/", doc), "block:script-src");
  // No default-port normalisation: the parser already dropped ":443".
  EXPECT_EQ(load("script-src 'self'", Kind::Script, "https://d.test:443/", doc), "allow");
  EXPECT_EQ(load("img-src *", Kind::Img, "http://x.test/", doc), "allow");
  EXPECT_EQ(load("img-src *", Kind::Img, "https://x.test/", doc), "allow");
  // The wildcard leaves these schemes out; they have to be named, as "data:" is just below.
  for (const char* excluded : {"data:image/png,x", "blob:https://d.test/id", "filesystem:https://d.test/t"})
    EXPECT_EQ(load("img-src *", Kind::Img, excluded, doc), "block:img-src") << excluded;
  EXPECT_EQ(load("img-src data:", Kind::Img, "data:image/png,x", doc), "allow");
  // 'none' has no effect beside other sources, so the wildcard still allows the load.
  EXPECT_EQ(load("img-src 'none' *", Kind::Img, "http://x/", doc), "allow");
}

TEST(CspMatch, HostSourcesTable) {
  struct Case {
    const char* source;
    const char* target;
    const char* document;
    bool allowed;
  };
  // Rows to keep in mind when changing the matcher: "*.a.test" needs at least one label in front,
  // so neither a.test nor xa.test matches. Without a port in the source, only the scheme's default
  // port fits, and ":*" admits any. A path that ends in '/' matches as a prefix, any other path
  // only as a whole.
  const Case cases[] = {
      {"a.test", "https://a.test/", "http://d/", true},   // http document: https too
      {"a.test", "http://a.test/", "http://d/", true},
      {"a.test", "http://a.test/", "https://d/", false},  // https document: not http
      {"a.test", "ftp://a.test/", "http://d/", false},
      {"http://a.test", "https://a.test/", "http://d/", false},
      {"A.TEST", "http://a.test/", "http://d/", true},
      {"*.a.test", "http://x.y.a.test/", "http://d/", true},
      {"*.a.test", "http://a.test/", "http://d/", false},
      {"*.a.test", "http://xa.test/", "http://d/", false},
      {"*", "http://any.test/", "http://d/", true},
      {"a.test", "http://a.test:80/", "http://d/", true},
      {"a.test", "http://a.test:81/", "http://d/", false},
      {"a.test:*", "http://a.test:81/", "http://d/", true},
      {"a.test:81", "http://a.test:81/", "http://d/", true},
      {"a.test:81", "http://a.test/", "http://d/", false},
      {"a.test:80", "http://a.test/", "http://d/", true},
      {"a.test:080", "http://a.test/", "http://d/", false},
      {"foo://a.test", "foo://a.test/", "http://d/", true},
      {"foo://a.test", "foo://a.test:5/", "http://d/", false},
      {"a.test/js/", "http://a.test/js/x/y.js", "http://d/", true},
      {"a.test/js/", "http://a.test/jsx", "http://d/", false},
      {"a.test/js/app.js", "http://a.test/js/app.js", "http://d/", true},
      {"a.test/js/app.js", "http://a.test/js/app.js2", "http://d/", false},
      {"a.test/JS/", "http://a.test/js/x", "http://d/", true},
      {"a.test/JS/", "http://a.test/JS/x", "http://d/", false},
      {"[::1]", "http://[::1]/", "http://d/", true},
  };
  for (const Case& c : cases) {
    std::string policy = std::string("script-src ") + c.source;
    // The message names source, target and document, since all rows share this line.
    EXPECT_EQ(load(policy.c_str(), Kind::Script, c.target, c.document),
              c.allowed ? "allow" : "block:script-src")
        << c.source << " vs " << c.target << " on " << c.document;
  }
  EXPECT_EQ(csp::default_port("wss"), "443");
  EXPECT_EQ(csp::default_port("ftp"), "21");
  // A scheme without a known default port gives an empty string, not an error.
  EXPECT_EQ(csp::default_port("file"), "");
}

TEST(CspSet, FirstBlockWinsLastReportKept) {
  const Url target = url("http://x.test/");
  const Url doc = url("http://d.test/");
  PolicySet set;
  // An empty set allows everything.
  EXPECT_EQ(describe(set.allows_load(Kind::Script, target, doc)), "allow");
  set.push(Policy::parse("script-src 'none'", true));
  set.push(Policy::parse("default-src 'none'", true));
  // Both report-only policies object, and a report does not stop the load.
  EXPECT_EQ(describe(set.allows_load(Kind::Script, target, doc)), "report:script-src");
  set.push(Policy::parse("img-src 'none'", false));
  // The enforced policy added here governs images only, so the script verdict is unchanged.
  EXPECT_EQ(describe(set.allows_load(Kind::Script, target, doc)), "report:script-src");
  set.push(Policy::parse("script-src a.test", false));
  // An enforced refusal outranks the reports, although its policy was added last.
  EXPECT_EQ(describe(set.allows_load(Kind::Script, target, doc)), "block:script-src");
  PolicySet two;
  two.push(Policy::parse("script-src 'none'", true));
  two.push(Policy::parse("default-src 'none'", false));
  two.push(Policy::parse("script-src 'none'", false));
  // Inline checks follow the same precedence: the report-only policy in front does not hide the
  // enforced ones behind it.
  EXPECT_EQ(describe(two.allows_inline(Kind::Script, std::nullopt, std::nullopt)), "block:script-src");
  // The report's directive is the kind's own even from different policies.
  PolicySet reports;
  reports.push(Policy::parse("default-src 'none'", true));
  reports.push(Policy::parse("child-src 'none'", true));
  EXPECT_EQ(describe(reports.allows_load(Kind::Worker, target, doc)), "report:worker-src");
}

}  // namespace
