/*
 * Checks cookies, the HTTP cache, capture and replay, the network log and HSTS upgrades on
 * hand-made URLs and responses, so no request is sent. Each cookie or cache test reuses one jar or
 * cache throughout, so later counts depend on earlier stores. Cache times are passed in, which
 * lets expiry be checked without waiting. Capture, log and HSTS state sits behind free functions
 * instead, so the order of calls there is part of the test.
 */
#include <gtest/gtest.h>

#include "core_net/cache.h"
#include "core_net/capture.h"
#include "core_net/client.h"
#include "core_net/cookie.h"
#include "core_net/hsts.h"
#include "core_net/netlog.h"

#include <thread>

namespace {

using core_net::cookie::CookieJar;
using core_url::Url;

Url url(const char* s) { return *Url::parse(s); }

void store(CookieJar& jar, const char* from, std::vector<std::string> values) { jar.store_from(url(from), values); }

TEST(Cookie, DomainAttributes) {
  CookieJar jar;
  store(jar, "https://a.shop.test/", {"a=1; Path=/x; Domain=.Shop.Test"});
  ASSERT_EQ(jar.cookies.size(), 1u);
  EXPECT_EQ(jar.cookies[0].domain, "shop.test");
  EXPECT_FALSE(jar.cookies[0].host_only);
  EXPECT_EQ(jar.cookies[0].path, "/x");
  // Neither cookie is stored: other.test is unrelated to the host, and hop.test is a suffix of
  // shop.test as text but not at a label boundary.
  store(jar, "https://a.shop.test/", {"b=1; Domain=other.test"});
  store(jar, "https://shop.test/", {"c=1; Domain=hop.test"});
  EXPECT_EQ(jar.cookies.size(), 1u);
  // A Domain of a lone dot counts as no Domain, which leaves a host-only cookie.
  store(jar, "https://shop.test/", {"d=1; Domain=."});
  EXPECT_TRUE(jar.cookies.back().host_only);
  EXPECT_EQ(jar.cookies.back().domain, "shop.test");
}

TEST(Cookie, PublicSuffixAndAddressHostsAreRefused) {
  CookieJar jar;
  store(jar, "https://a.example.co.uk/", {"a=1; Domain=co.uk", "b=1; Domain=uk", "c=1; Domain=example.co.uk"});
  ASSERT_EQ(jar.cookies.size(), 1u);
  EXPECT_EQ(jar.cookies[0].name, "c");
  // Here the host itself is the public suffix: the cookie is kept, but bound to that host alone.
  store(jar, "https://co.uk/", {"d=1; Domain=co.uk"});
  EXPECT_TRUE(jar.cookies.back().host_only);
  store(jar, "http://10.0.0.1/", {"e=1; Domain=0.0.1", "f=1; Domain=10.0.0.1"});
  EXPECT_EQ(jar.cookies.back().name, "f");
  EXPECT_EQ(jar.cookies.size(), 3u);
}

TEST(Cookie, SecureOnlyFromSecureResponses) {
  CookieJar jar;
  store(jar, "http://s.test/", {"a=1; Secure"});
  EXPECT_TRUE(jar.cookies.empty());
  store(jar, "https://s.test/", {"a=1; Secure"});
  // A plain http response can neither replace nor delete a Secure cookie, so the value stays 1.
  store(jar, "http://s.test/", {"a=2", "a=3; Max-Age=0"});
  ASSERT_EQ(jar.cookies.size(), 1u);
  EXPECT_EQ(jar.cookies[0].value, "1");
  EXPECT_EQ(jar.header_for(url("http://s.test/")), std::nullopt);
  EXPECT_EQ(jar.header_for(url("https://s.test/")), "a=1");
}

TEST(Cookie, PathsNamesAndMaxAge) {
  CookieJar jar;
  store(jar, "https://h.test/dir/page", {"a=1"});
  // Without a usable Path the request's directory is taken: /dir/page gives /dir and /page gives
  // /, also for the relative path rel. A value without = or without a name is dropped, while e= is
  // kept as empty, which leaves a, b, c and e.
  store(jar, "https://h.test/page", {"b=1", "c=1; Path=rel", "noequals", "=1", "e="});
  ASSERT_EQ(jar.cookies.size(), 4u);
  EXPECT_EQ(jar.cookies[0].path, "/dir");
  EXPECT_EQ(jar.cookies[1].path, "/");
  EXPECT_EQ(jar.cookies[2].path, "/");
  EXPECT_EQ(jar.cookies[3].value, "");
  // Same name, host and path replace the old cookie, and the new one moves to the end, where
  // back() finds it.
  store(jar, "https://h.test/", {"b=2"});
  EXPECT_EQ(jar.cookies.back().value, "2");
  EXPECT_EQ(jar.cookies.size(), 4u);
  store(jar, "https://h.test/", {"b=1; Max-Age=abc"});
  EXPECT_EQ(jar.cookies.back().value, "1");
  store(jar, "https://h.test/", {"b=1; Max-Age=0; Max-Age=10"});
  EXPECT_EQ(jar.cookies.size(), 3u);
  store(jar, "https://h.test/", {"c=1; Max-Age=-5"});
  EXPECT_EQ(jar.cookies.size(), 2u);
}

TEST(Cookie, HeaderOrderAndMatching) {
  CookieJar jar;
  store(jar, "https://shop.test/x/y/z", {"a=1; Path=/", "b=2; Path=/x/y", "c=3; Path=/x/"});
  EXPECT_EQ(jar.header_for(url("https://shop.test/x/y/z")), "b=2; c=3; a=1");
  EXPECT_EQ(jar.header_for(url("https://a.shop.test/")), std::nullopt);
  EXPECT_TRUE(core_net::cookie::path_matches("/x", "/x"));
  EXPECT_TRUE(core_net::cookie::path_matches("/x/", "/x"));
  EXPECT_TRUE(core_net::cookie::path_matches("/x/y", "/x"));
  EXPECT_FALSE(core_net::cookie::path_matches("/xy", "/x"));
  EXPECT_TRUE(core_net::cookie::path_matches("/x/y", "/x/"));
  EXPECT_FALSE(core_net::cookie::path_matches("/x", "/x/"));
  // A Domain attribute opens d to subdomains; a also has the path / but is host-only and stays
  // out.
  store(jar, "https://shop.test/", {"d=4; Domain=shop.test"});
  EXPECT_EQ(jar.header_for(url("https://a.shop.test/")), "d=4");
}

core_net::Response response(std::uint16_t status, core_net::HeaderList headers, std::string body = "b") {
  core_net::Response r;
  r.status = status;
  r.headers = std::move(headers);
  r.body.assign(body.begin(), body.end());
  return r;
}

TEST(Cache, LifetimesFromTheFirstCacheControl) {
  using namespace std::chrono_literals;
  using core_net::cache::max_age_of;
  EXPECT_EQ(max_age_of("max-age=60"), 60s);
  EXPECT_EQ(max_age_of("max-age=x, max-age=5"), 5s);
  EXPECT_EQ(max_age_of("max-age=+7"), 7s);
  EXPECT_EQ(max_age_of("max-age =5"), std::nullopt);
  EXPECT_EQ(max_age_of("max-age=60, must-revalidate"), std::nullopt);
  EXPECT_EQ(max_age_of("no-cache"), std::nullopt);
  core_net::cache::HttpCache cache;
  const auto t0 = core_net::cache::Clock::now();
  // Header names and directives match in any case, and the first Cache-Control header decides, so
  // the no-store in the second is not applied.
  cache.store("k", response(200, {{"Cache-Control", "MAX-AGE=60"}, {"cache-control", "no-store"}}), t0);
  EXPECT_TRUE(cache.get_fresh("k", t0 + 60s));
  // The limit is inclusive: an age of 60 s is fresh, 61 s is not. A time before the store counts
  // as fresh too.
  EXPECT_FALSE(cache.get_fresh("k", t0 + 61s));
  EXPECT_TRUE(cache.get_fresh("k", t0 - 100s));
  // With no lifetime and no validator there is nothing to reuse, and the attempt also removes the
  // earlier entry.
  cache.store("k", response(200, {{"Cache-Control", "private"}}), t0);
  EXPECT_EQ(cache.entry("k"), nullptr);
}

TEST(Cache, ValidatorsRefreshAndRemoval) {
  using namespace std::chrono_literals;
  core_net::cache::HttpCache cache;
  const auto t0 = core_net::cache::Clock::now();
  // Validators alone are enough to keep an entry: it is not fresh even at age zero, but it can be
  // revalidated.
  cache.store("k", response(200, {{"ETag", "\"v\""}, {"Last-Modified", "d"}}, "stored"), t0);
  EXPECT_FALSE(cache.get_fresh("k", t0));
  EXPECT_EQ(cache.conditional_headers("k"), (std::pair<std::optional<std::string>, std::optional<std::string>>{"\"v\"", "d"}));
  // A 304 hands back the stored response with its own status 200 and moves stored_at, so the age
  // starts again at t0 + 5s.
  auto refreshed = cache.refresh_on_304("k", t0 + 5s);
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(refreshed->status, 200);
  EXPECT_EQ(cache.entry("k")->stored_at, t0 + 5s);
  auto incomplete = response(200, {});
  incomplete.incomplete = true;
  cache.store("k", incomplete, t0);
  EXPECT_NE(cache.entry("k"), nullptr);
  cache.store("k", response(404, {}), t0);
  EXPECT_EQ(cache.entry("k"), nullptr);
  EXPECT_EQ(cache.conditional_headers("k"), (std::pair<std::optional<std::string>, std::optional<std::string>>{}));
  EXPECT_FALSE(cache.refresh_on_304("k", t0));
}

// A body past the entry bound is not kept (the key's earlier entry goes), so
// that a large download is not held twice.
TEST(Cache, BodiesPastTheEntryBoundAreNotKept) {
  core_net::cache::HttpCache cache;
  const auto t0 = core_net::cache::Clock::now();
  cache.store("k", response(200, {{"Cache-Control", "max-age=60"}}, std::string(core_net::cache::MAX_ENTRY_BODY, 'x')), t0);
  ASSERT_NE(cache.entry("k"), nullptr);
  EXPECT_EQ(cache.entry("k")->response.body.size(), core_net::cache::MAX_ENTRY_BODY);
  cache.store("k", response(200, {{"Cache-Control", "max-age=60"}}, std::string(core_net::cache::MAX_ENTRY_BODY + 1, 'y')), t0);
  EXPECT_EQ(cache.entry("k"), nullptr);
}

TEST(Capture, RecordingAndReplay) {
  namespace capture = core_net::capture;
  EXPECT_EQ(capture::key("get", "http://A/"), "GET http://A/");
  EXPECT_TRUE(capture::take_recording().empty());
  capture::start_recording();
  capture::maybe_record("GET", "u", 200, {}, {'1'});
  capture::maybe_record("get", "u", 500, {}, {'2'});
  // Starting again discards what was recorded so far, so the map ends up with v alone.
  capture::start_recording();
  capture::maybe_record("GET", "v", 201, {{"A", "b"}}, {'3'});
  auto map = capture::take_recording();
  EXPECT_TRUE(capture::take_recording().empty());
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map["GET v"].status, 201);
  // A lookup has three outcomes: monostate with no replay set, a recorded response on a hit, and a
  // Miss when replay is set but lacks the key.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(capture::replay_lookup("GET", "v")));
  capture::set_replay(map);
  EXPECT_EQ(std::get<capture::RecordedResponse>(capture::replay_lookup("get", "v")).status, 201);
  EXPECT_EQ(std::get<capture::Miss>(capture::replay_lookup("post", "v")).message, "capsule miss: post v");
  capture::clear_replay();
  EXPECT_TRUE(std::holds_alternative<std::monostate>(capture::replay_lookup("GET", "v")));
}

TEST(NetLog, CapIdsAndThreads) {
  namespace netlog = core_net::netlog;
  EXPECT_FALSE(netlog::Pending::start("GET", "u"));
  netlog::cache_hit("GET", "u", 1, "t");
  EXPECT_EQ(netlog::summary().count, 0u);
  netlog::set_recording(true);
  // One more than the 600 entries the log holds: the last is counted as dropped and takes no
  // identifier.
  for (int i = 0; i < 601; ++i) std::move(*netlog::Pending::start("GET", "u")).ok(200, 2, "text/plain");
  auto entries = netlog::entries();
  ASSERT_EQ(entries.size(), 600u);
  EXPECT_EQ(entries.front().id, 1u);
  EXPECT_EQ(entries.back().id, 600u);
  EXPECT_EQ(netlog::dropped(), 1u);
  netlog::clear();
  // Clearing empties the log but identifiers run on, so this entry gets 601, not 1.
  netlog::cache_hit("GET", "u", 9, "t");
  std::move(*netlog::Pending::start("GET", "u")).failed("boom");
  entries = netlog::entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id, 601u);
  EXPECT_TRUE(entries[0].cached);
  EXPECT_EQ(entries[0].ms, 0);
  EXPECT_EQ(entries[1].status, 0);
  EXPECT_EQ(entries[1].error, "boom");
  const auto s = netlog::summary();
  EXPECT_EQ(s.count, 2u);
  EXPECT_EQ(s.bytes, 9u);
  EXPECT_EQ(s.cached, 1u);
  // Recording is switched on per thread: a new thread finds it off while this one still records.
  std::thread([] { EXPECT_FALSE(netlog::Pending::start("GET", "u")); }).join();
  netlog::set_recording(false);
  EXPECT_TRUE(netlog::entries().empty());
}

TEST(Hsts, PreloadedHostsAreUpgradedAndNotesNeedTls) {
  // The explicit port 80 must not survive, or the upgraded URL would speak TLS to the plain http
  // port.
  auto upgraded = core_net::hsts::upgrade(url("http://github.com:80/x"));
  ASSERT_TRUE(upgraded);
  EXPECT_EQ(upgraded->href(), "https://github.com/x");
  EXPECT_FALSE(core_net::hsts::upgrade(url("http://noted.test/")));
  const auto sts = response(200, {{"strict-transport-security", "max-age=100"}});
  // The last argument says whether the response came over TLS; a note from a plain one is ignored.
  core_net::hsts::note_response("noted.test", sts, false);
  EXPECT_FALSE(core_net::hsts::upgrade(url("http://noted.test/")));
  core_net::hsts::note_response("noted.test", sts, true);
  EXPECT_TRUE(core_net::hsts::upgrade(url("http://noted.test/")));
}

}  // namespace
