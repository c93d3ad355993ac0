// data: URL decoding: the cases of the fetch layer and the WPT data-urls
// suite (bytes only), with a departures file of known differences.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "engine_shot/fetch.h"
#include "fixtures.h"

namespace {

using namespace page_resources_test;

// Hands the text straight to the decoder with no URL parsing before it. An empty optional means
// the URL was refused, which the table keeps apart from an empty body.
std::optional<std::string> decoded(std::string_view href) {
  auto b = engine_shot::decode_data_url(href);
  return b ? std::optional(as_text(*b)) : std::nullopt;
}

TEST(DataUrl, Table) {
  // Broken escapes such as %zz stay as they are, and a missing comma refuses the URL. The base64
  // marker is matched in lower case only but may stand before other parameters. Base64 bodies skip
  // whitespace and "=", need no padding, and are not percent-decoded first, so the "%" in QU%4Aj
  // refuses it. Only the first comma separates, so "a,b,c" gives "b,c".
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"data:text/plain,a%20b", "a b"},
      {"data:,%zz", "%zz"},
      {"data:,%4", "%4"},
      {"data:,%41%4a%4A", "AJJ"},
      {"data:text/plain", std::nullopt},
      {"data:;base64,QU Jj\nZA==", "ABcd"},
      {"data:;base64,Q=U\tJ\r\fjZA", "ABcd"},
      {"data:;base64,QUJ*", std::nullopt},
      {"data:;BASE64,QUJj", "QUJj"},
      {"data:x;base64;y,QUJj", "ABc"},
      {"data:;base64,QU%4Aj", std::nullopt},
      {"data:;base64,", ""},
      {"data:;base64,QQ", "A"},
      {"data:a,b,c", "b,c"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(decoded(in), want) << in;
}

TEST(DataUrl, ThroughTheSingleFetch) {
  core_net::cookie::CookieJar jar;
  core_net::cache::HttpCache cache;
  const engine_shot::FetchContext ctx;
  const auto body = engine_shot::fetch_resource_ref(url("data:text/plain,a%20b"), jar, cache, ctx);
  ASSERT_TRUE(body);
  EXPECT_EQ(as_text(*body), "a b");
  // The fragment must be dropped before decoding, since "#" is not a base64 character and would
  // make the body fail as "*" does in the table.
  const auto with_fragment = engine_shot::fetch_resource_ref(url("data:;base64,QUJj#top"), jar, cache, ctx);
  ASSERT_TRUE(with_fragment);
  EXPECT_EQ(as_text(*with_fragment), "ABc");
}

// Reads the inputs that are known to differ. If the file cannot be opened the set is empty, and
// the differences then show up as unlisted failures.
std::set<std::string> departures() {
  std::ifstream in(std::string(TOLVAR_TEST_DIR) + "/data-urls-departures.txt");
  std::set<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.starts_with('#')) continue;
    // The input is a JSON string up to the first tab, so control characters can be written as
    // escapes. Without a tab the whole line is taken.
    out.insert(nlohmann::json::parse(line.substr(0, line.find('\t'))).get<std::string>());
  }
  return out;
}

// WPT fetch/data-urls/resources/data-urls.json: [input, mime or null, bytes].
TEST(DataUrl, WptSuite) {
  std::ifstream in(std::string(TOLVAR_SHARED_DIR) + "/conformance/wpt-data-urls/data-urls.json");
  ASSERT_TRUE(in);
  const auto suite = nlohmann::json::parse(in);
  const auto known = departures();
  int passed = 0;
  int failed = 0;
  for (const auto& c : suite) {
    // Entries that are not arrays hold no case and are passed over.
    if (!c.is_array() || c.size() < 2) continue;
    const std::string input = c[0].get<std::string>();
    const auto parsed = core_url::Url::parse(input);
    std::optional<engine_shot::Bytes> got;
    // An input that does not parse, or is no data: URL, leaves `got` empty and so agrees with a
    // case that expects failure.
    if (parsed && parsed->scheme == "data") {
      core_net::cookie::CookieJar jar;
      core_net::cache::HttpCache cache;
      got = engine_shot::fetch_resource_ref(*parsed, jar, cache, engine_shot::FetchContext{});
    }
    std::optional<engine_shot::Bytes> want;
    // A null type marks an input that must fail; the bytes are read only when there is a type.
    if (!c[1].is_null()) want = c[2].get<engine_shot::Bytes>();
    if (got == want) {
      ++passed;
      // The list is checked both ways, so an entry that starts to pass must be removed from it.
      EXPECT_FALSE(known.contains(input)) << "listed as departure but passes: " << nlohmann::json(input).dump();
    } else {
      ++failed;
      EXPECT_TRUE(known.contains(input)) << "unlisted failure: " << nlohmann::json(input).dump();
    }
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  // Guards against a suite file that yields hardly any cases.
  EXPECT_GE(passed, 50);
}

}  // namespace

namespace {

TEST(LocalFiles, HostsKindsAndPaths) {
  TempDir dir;
  write_file(dir / "a b.css", "pct");
  write_file(dir / "plain.css", "plain");
  // Opening a FIFO for reading normally blocks until a writer appears, so the read below must turn
  // it away without waiting.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  core_net::cookie::CookieJar jar;
  core_net::cache::HttpCache cache;
  const auto ctx = engine_shot::FetchContext::for_base(nullptr);
  auto read = [&](const std::string& u) -> std::optional<std::string> {
    auto b = engine_shot::fetch_resource_ref(url(u), jar, cache, ctx);
    return b ? std::optional(as_text(*b)) : std::nullopt;
  };
  // The path is percent-decoded, its query and fragment are no part of it (as
  // every browser reads `theme.css?2022.1`), and a decoded NUL names nothing.
  EXPECT_EQ(read("file://" + (dir / "a%20b.css")), "pct");
  EXPECT_EQ(read("file://" + (dir / "plain.css?2022.1")), "plain");
  EXPECT_EQ(read("file://" + (dir / "plain.css#top")), "plain");
  // A path cut at the NUL would name plain.css, which exists, so an empty result shows that the
  // path was not truncated.
  EXPECT_EQ(read("file://" + (dir / "plain.css%00.png")), std::nullopt);
  EXPECT_EQ(read("file://localhost" + (dir / "plain.css")), "plain");
  EXPECT_EQ(read("file://otherhost" + (dir / "plain.css")), std::nullopt);
  EXPECT_EQ(read("file://" + dir.path()), std::nullopt);           // a folder
  EXPECT_EQ(read("file://" + (dir / "fifo")), std::nullopt);       // not a regular file
  EXPECT_EQ(read("file://" + (dir / "missing.css")), std::nullopt);
}

}  // namespace
