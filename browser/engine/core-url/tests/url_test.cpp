/*
 * Parses URL strings, alone or against a base, and checks both the serialised href and the
 * separate parts. Most cases are table rows that run_table sends through href(), which parses the
 * base first and then the input. Tests look at the Url fields directly where the href cannot show
 * a difference, such as an absent host against an empty one. Two parser steps, commit_port and
 * shorten_path, are also called by themselves on hand-built Url values.
 */
#include "core_url/url.h"

#include <gtest/gtest.h>

namespace {

using core_url::Url;
namespace host = core_url::host;

// The href of `input` parsed against `base` (parsed first), or "FAIL".
std::string href(std::string_view input, const char* base = nullptr) {
  std::optional<Url> base_url;
  if (base) {
    base_url = Url::parse(base);
    // A text of its own keeps a broken base in a table from passing as an expected "FAIL".
    if (!base_url) return "BASE FAIL";
  }
  // The pointer refers to the local base_url, which outlives the call; null means there is no
  // base.
  auto url = Url::parse(input, base_url ? &*base_url : nullptr);
  return url ? url->href() : "FAIL";
}

// A null base means the input is parsed alone, which differs from parsing it against an empty
// string.
struct Case {
  const char* input;
  const char* base;
  const char* expected;
};

// Takes a half-open range so that tables of different lengths can share it. A mismatch is reported
// with its input and base, and the remaining rows still run.
void run_table(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    EXPECT_EQ(href(c->input, c->base), c->expected)
        << "input " << c->input << " base " << (c->base ? c->base : "(none)");
  }
}

TEST(UrlParse, TrimsAndLowerCases) {
  auto url = Url::parse("  WSS://Example.COM\t ");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "wss");
  EXPECT_EQ(url->hostname(), "example.com");
  ASSERT_TRUE(url->path.segments());
  // The path "/" is one empty segment, not an empty list.
  EXPECT_EQ(*url->path.segments(), std::vector<std::string>{""});
  EXPECT_EQ(url->href(), "wss://example.com/");
  // Tabs and line breaks are dropped even in the middle of the input, while spaces and other
  // control characters are trimmed at the ends.
  EXPECT_EQ(href("ht\ntp://a\t/b\r"), "http://a/b");
  EXPECT_EQ(href("\x01http://a/ \x1f"), "http://a/");
}

TEST(UrlParse, PortsTable) {
  // The limit is on the value, not on the number of digits: a long row of zeros before 80 is fine,
  // 65536 is not. A port equal to the scheme's default is dropped; "foo" has no default, so its 80
  // stays.
  const Case cases[] = {
      {"ws://a:80/x", nullptr, "ws://a/x"},
      {"ws://a:0080", nullptr, "ws://a/"},
      {"ws://a:8080", nullptr, "ws://a:8080/"},
      {"ws://a:65535", nullptr, "ws://a:65535/"},
      {"ws://a:65536/", nullptr, "FAIL"},
      {"ws://a:99999999999999999999/", nullptr, "FAIL"},
      {"ws://a:8x/", nullptr, "FAIL"},
      {"ws://a:/", nullptr, "ws://a/"},
      {"https://a:443", nullptr, "https://a/"},
      {"foo://a:80/", nullptr, "foo://a:80/"},
      {"http://a:00000000000000000000080/", nullptr, "http://a/"},
      {"http://:80/", nullptr, "FAIL"},
  };
  run_table(std::begin(cases), std::end(cases));
  auto url = Url::parse("ws://a:0080");
  ASSERT_TRUE(url);
  // The port was written out but equals the default for ws, so the field is empty, just as if it
  // had been left out.
  EXPECT_FALSE(url->port.has_value());
  auto kept = Url::parse("ws://a:8080");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->port, 8080);
  EXPECT_EQ(kept->port_str(), "8080");
}

TEST(UrlParse, UserinfoTable) {
  auto url = Url::parse("wss://u:p:q@h/");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->username, "u");
  // Only the first ":" separates name and password; later ones belong to the password and are
  // escaped.
  EXPECT_EQ(url->password, "p%3Aq");
  auto two = Url::parse("wss://a@b@c/");
  ASSERT_TRUE(two);
  // The last "@" ends the userinfo, so an earlier one is data and becomes "%40".
  EXPECT_EQ(two->username, "a%40b");
  EXPECT_EQ(two->hostname(), "c");
  // The password flag survives a later "@": the "%40" goes to the password.
  auto later = Url::parse("wss://a:b@c@d/");
  ASSERT_TRUE(later);
  EXPECT_EQ(later->username, "a");
  EXPECT_EQ(later->password, "b%40c");
  auto empty = Url::parse("wss://@h/");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->username, "");
  EXPECT_EQ(empty->password, "");
  EXPECT_EQ(empty->href(), "wss://h/");
  // Credentials need a host after them, hence the two failures. An empty password loses its ":" in
  // the href, but an empty name before a password keeps it, or the password would be read as the
  // name.
  const Case cases[] = {
      {"wss://a@", nullptr, "FAIL"},
      {"wss://a@/x", nullptr, "FAIL"},
      {"wss://:@h", nullptr, "wss://h/"},
      {"wss://u:@h", nullptr, "wss://u@h/"},
      {"wss://:p@h", nullptr, "wss://:p@h/"},
      {"wss://\xC3\xA9 :x@h", nullptr, "wss://%C3%A9%20:x@h/"},
      // The authority is read again as the host after a rewind by code points.
      {"http://\xC3\xA9\xC3\xA9/x", nullptr, "http://xn--9caa/x"},
      {"foo://a@b@[::1]:5/", nullptr, "foo://a%40b@[::1]:5/"},
  };
  run_table(std::begin(cases), std::end(cases));
}

TEST(UrlParse, PathsTable) {
  const Case cases[] = {
      {"wss:\\\\a\\b/../c", nullptr, "wss://a/c"},
      {"wss://a/b/%2E%2e/c", nullptr, "wss://a/c"},
      {"wss://a/b/.", nullptr, "wss://a/b/"},
      {"wss://a/b/..", nullptr, "wss://a/"},
      {"wss://a/b/%2e?x", nullptr, "wss://a/b/?x"},
      {"wss://a/./b", nullptr, "wss://a/b"},
      {"wss://a/../../b", nullptr, "wss://a/b"},
      {"foo://h/a b", nullptr, "foo://h/a%20b"},
      {"foo://h/a\\b", nullptr, "foo://h/a\\b"},
      {"http://h/a^b`{}", nullptr, "http://h/a%5Eb%60%7B%7D"},
      {"http://h/\"<>", nullptr, "http://h/%22%3C%3E"},
      {"foo:/a", nullptr, "foo:/a"},
      {"foo:/.//x", nullptr, "foo:/.//x"},
      {"foo:/a/..//x", nullptr, "foo:/.//x"},
      {"foo://", nullptr, "foo://"},
      {"foo:", nullptr, "foo:"},
      {"foo:?q#f", nullptr, "foo:?q#f"},
  };
  run_table(std::begin(cases), std::end(cases));
  auto url = Url::parse("foo:/.//x");
  ASSERT_TRUE(url);
  EXPECT_FALSE(url->host.has_value());
  EXPECT_EQ(*url->path.segments(), (std::vector<std::string>{"", "x"}));
  // The "/." is added only by href and is not part of the path itself.
  EXPECT_EQ(url->pathname(), "//x");
}

TEST(UrlParse, RelativeTable) {
  // The base loses its last segment before the input is applied: /b/c/d becomes /b/c, ".." removes
  // c, and x gives /b/x. An empty input keeps the base's query but drops its fragment. "wss:x" is
  // relative because the schemes match, whereas "http:x" starts afresh and takes x as the host. A
  // base with an opaque path accepts nothing but a fragment.
  const Case cases[] = {
      {"../x", "wss://a/b/c/d", "wss://a/b/x"},
      {"?q", "wss://a/b#f", "wss://a/b?q"},
      {"", "wss://a/b?q#f", "wss://a/b?q"},
      {"#g", "wss://a/b?q#f", "wss://a/b?q#g"},
      {"//h/p", "wss://a/b", "wss://h/p"},
      {"\\x", "wss://a/b/c", "wss://a/x"},
      {"/x", "foo://a/b/c", "foo://a/x"},
      {"x", "foo://a/b/c", "foo://a/b/x"},
      {"wss:x", "wss://a/b/c", "wss://a/b/x"},
      {"wss:/x", "wss://a/b/c", "wss://a/x"},
      {"http:x", "wss://a/b/c", "http://x/"},
      {"#x", "mailto:someone", "mailto:someone#x"},
      {"y", "mailto:someone", "FAIL"},
      {"", "mailto:someone", "FAIL"},
      {"x", nullptr, "FAIL"},
      {"/x", nullptr, "FAIL"},
      {"1http://a/", nullptr, "FAIL"},
  };
  run_table(std::begin(cases), std::end(cases));
}

TEST(UrlParse, OpaquePaths) {
  auto url = Url::parse("data:a ?b");
  ASSERT_TRUE(url);
  ASSERT_TRUE(url->path.is_opaque());
  // The space is escaped because it stands right before the "?"; a space between other characters
  // stays, as the first row below shows.
  EXPECT_EQ(url->pathname(), "a%20");
  EXPECT_EQ(url->query, "b");
  const Case cases[] = {
      {"data:a b", nullptr, "data:a b"},
      {"data:a #b", nullptr, "data:a%20#b"},
      {"data:a  b ", nullptr, "data:a  b"},
      {"javascript:alert(1)\x7f", nullptr, "javascript:alert(1)%7F"},
      {"mailto:\xC3\xA9", nullptr, "mailto:%C3%A9"},
  };
  run_table(std::begin(cases), std::end(cases));
}

TEST(UrlParse, FileTable) {
  const Case cases[] = {
      {"file:///Q|/x", nullptr, "file:///Q:/x"},
      {"file://localhost/x", nullptr, "file:///x"},
      {"file://LOCALHOST/x", nullptr, "file:///x"},
      {"..", "file:///Q:/", "file:///Q:/"},
      {"/x", "file:///Q:/a/b", "file:///Q:/x"},
      {"/R:/x", "file:///Q:/a/b", "file:///R:/x"},
      {"file:q:\\a", nullptr, "file:///q:/a"},
      {"file://h/x", nullptr, "file://h/x"},
      {"file://q:/x", nullptr, "file:///q:/x"},
      {"file:", nullptr, "file:///"},
      {"x", "file:///a/b", "file:///a/x"},
      {"?q", "file:///a/b", "file:///a/b?q"},
      {"Z|", "file:///a/b", "file:///Z:"},
      {"file:///a/../../c:", nullptr, "file:///c:"},
      {"file://1.2.3.4/", nullptr, "file://1.2.3.4/"},
      {"file://a b/", nullptr, "FAIL"},
  };
  run_table(std::begin(cases), std::end(cases));
  auto local = Url::parse("file://localhost/x");
  ASSERT_TRUE(local && local->host);
  // "localhost" turns into an empty host, which is not the same as having none.
  EXPECT_TRUE(local->host->is<host::Empty>());
  auto drive = Url::parse("file:///Q|/x");
  ASSERT_TRUE(drive);
  EXPECT_EQ(*drive->path.segments(), (std::vector<std::string>{"Q:", "x"}));
}

TEST(UrlParse, HostsInUrls) {
  auto url = Url::parse("http://[::1]:8080/p");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->hostname(), "[::1]");
  // host_str includes the port, hostname does not; both keep the brackets.
  EXPECT_EQ(url->host_str(), "[::1]:8080");
  EXPECT_EQ(url->port_str(), "8080");
  const Case cases[] = {
      {"http://[::1/", nullptr, "FAIL"},
      {"foo://[::1/", nullptr, "FAIL"},
      {"http:///x", nullptr, "http://x/"},
      {"http://", nullptr, "FAIL"},
      {"http://a:b@/", nullptr, "FAIL"},
      {"foo://a b/", nullptr, "FAIL"},
      {"foo://%41/", nullptr, "foo://%41/"},
      {"http://%41/", nullptr, "http://a/"},
      {"http://0x7f.1/", nullptr, "http://127.0.0.1/"},
      {"http://a.09/", nullptr, "FAIL"},
  };
  run_table(std::begin(cases), std::end(cases));
}

TEST(UrlAccessors, SearchAndHashHideEmptyParts) {
  auto url = Url::parse("wss://a/?#");
  ASSERT_TRUE(url);
  // An empty query reads as "" just like a missing one; only the field and the href tell them
  // apart.
  EXPECT_EQ(url->search(), "");
  EXPECT_EQ(url->hash(), "");
  EXPECT_EQ(url->href(), "wss://a/?#");
  EXPECT_EQ(url->query, "");
  auto none = Url::parse("wss://a/");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->query.has_value());
  auto full = Url::parse("https://u:p@h:1/p?q'#f`");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->protocol(), "https:");
  // The apostrophe is escaped in the query of a special scheme only; the "foo" URL below keeps it.
  EXPECT_EQ(full->search(), "?q%27");
  EXPECT_EQ(full->hash(), "#f%60");
  EXPECT_EQ(full->host_str(), "h:1");
  auto non_special = Url::parse("foo://h/?q'");
  ASSERT_TRUE(non_special);
  EXPECT_EQ(non_special->search(), "?q'");
}

TEST(UrlAccessors, Origins) {
  // A blob URL takes its origin from the URL inside it, but only for http and https, so an inner
  // wss URL gives "null" although wss has an origin of its own.
  const std::pair<const char*, const char*> cases[] = {
      {"wss://a:444/x", "wss://a:444"},
      {"http://a:80/", "http://a"},
      {"ftp://a/", "ftp://a"},
      {"blob:https://a.b:8/x", "https://a.b:8"},
      {"blob:http://a/x", "http://a"},
      {"blob:data:x", "null"},
      {"blob:wss://a/x", "null"},
      {"blob:bad", "null"},
      {"file:///x", "null"},
      {"foo://a/", "null"},
      {"data:x", "null"},
  };
  for (const auto& [input, expected] : cases) {
    auto url = Url::parse(input);
    // Must come before the dereference; unlike EXPECT it leaves the test at once.
    ASSERT_TRUE(url) << input;
    EXPECT_EQ(url->origin(), expected) << input;
  }
}

TEST(UrlSteps, CommitPortAndShortenPath) {
  Url url;
  url.scheme = "http";
  // Reads as 80, the default for http, so the call succeeds, leaves the port unset and empties the
  // buffer.
  std::string buffer = "080";
  EXPECT_TRUE(core_url::commit_port(url, buffer));
  EXPECT_FALSE(url.port.has_value());
  EXPECT_TRUE(buffer.empty());
  buffer = "65536";
  EXPECT_FALSE(core_url::commit_port(url, buffer));
  buffer.clear();
  url.port = 5;
  // With no digits collected the call succeeds and leaves the earlier port alone.
  EXPECT_TRUE(core_url::commit_port(url, buffer));
  EXPECT_EQ(url.port, 5);

  Url file;
  file.scheme = "file";
  file.path.form = core_url::Path::Segments{{"C:"}};
  core_url::shorten_path(file);
  // A lone drive letter survives shortening under "file"; with the scheme changed to http the same
  // segment is removed.
  EXPECT_EQ(file.path.segments()->size(), 1u);
  file.scheme = "http";
  core_url::shorten_path(file);
  EXPECT_TRUE(file.path.segments()->empty());
  Url opaque;
  opaque.path.form = core_url::Path::Opaque{"x"};
  // An opaque path has no segments to drop, so it must come through unchanged.
  core_url::shorten_path(opaque);
  EXPECT_EQ(opaque.pathname(), "x");
  EXPECT_TRUE(core_url::is_special_scheme("file"));
  // The lookup is case-sensitive and expects a scheme that is already in lower case.
  EXPECT_FALSE(core_url::is_special_scheme("HTTP"));
}

TEST(UrlParse, MegabyteInputsKeepTheirShape) {
  // Long inputs exercise the rewinds and per-segment steps; they must keep
  // every part (speed is measured by the url benchmark, not here).
  std::string many_at = "http://" + std::string(200000, '@') + "h/";
  auto at_url = Url::parse(many_at);
  ASSERT_TRUE(at_url);
  EXPECT_EQ(at_url->hostname(), "h");
  // The last "@" is the separator; the other 199999 are escaped to three characters each, 599997
  // in total.
  EXPECT_EQ(at_url->username.size(), 3u * (200000 - 1));
  std::string dots = "http://h";
  // At the root ".." has nothing left to remove, so these steps must neither fail nor add
  // segments.
  for (int i = 0; i < 200000; ++i) dots += "/..";
  dots += "/x";
  EXPECT_EQ(href(dots), "http://h/x");
  std::string long_host = "http://" + std::string(1 << 20, 'a') + "/";
  auto host_url = Url::parse(long_host);
  ASSERT_TRUE(host_url);
  EXPECT_EQ(host_url->hostname().size(), std::size_t{1} << 20);
}

}  // namespace
