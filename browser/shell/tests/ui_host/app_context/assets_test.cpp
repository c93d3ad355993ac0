// The asset table: exact lookup, fresh decoding, the asset scheme's path
// fallbacks, MIME types and the policy header.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser_lib/ui_host/app_context.h"
#include "browser_lib/ui_host/assets.h"

namespace {

using browser_lib::assets::Entry;
using browser_lib::assets::Table;

// Makes stored data in the form the table decodes. size goes in as the room available and comes
// back as the bytes written, so the string is cut to it; leftover zero bytes would count as
// trailing data and be rejected by brotli_decode.
std::string compress(std::string_view text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 16, '\0');
  std::size_t size = out.size();
  const bool ok = BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                        reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  EXPECT_TRUE(ok);
  out.resize(size);
  return out;
}

// These two files are stored under paths without an extension, so their MIME type has to come from
// the leading bytes.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
// The length is needed because the first byte is zero; built from the pointer alone, the string
// would be empty.
const std::string kTtf = std::string("\x00\x01\x00\x00", 4) + "glyphs";

// A small table standing in for the UI's build output (sorted by path).
struct Fixture {
  // The entries are views into these strings, so the blobs have to live as long as the entries and
  // the table, and must not move.
  std::vector<std::string> blobs;
  std::vector<Entry> entries;
  std::vector<std::string_view> hashes{"'sha256-AAAA'", "'sha256-BBBB'"};
  Table table{{}, {}};

  Fixture() {
    const std::vector<std::pair<std::string_view, std::string>> files = {
        {"/about.html", "<p>about</p>"},
        {"/assets/a b.js", "spaced();"},
        {"/assets/index-X.js", "main();"},
        {"/assets/logo-indigo-Y", kPng},
        {"/assets/font-Z", kTtf},
        {"/assets/style.css", "body{}"},
        {"/bad", ""},
        {"/docs/index.html", "<p>docs</p>"},
        {"/index.html", "<div id=\"root\"></div>"},
        {"/truncated", ""},
    };
    // Without the reserve, a growing vector would move its strings, and entries already made could
    // point at freed memory. Short strings are the risk, as their bytes sit inside the string
    // object itself.
    blobs.reserve(files.size());
    for (const auto& [path, body] : files) {
      // The two bad files fail in different ways: this one is not a Brotli stream, while the
      // truncated one starts as a real stream of 5000 bytes and stops after four.
      if (path == "/bad") blobs.push_back("not brotli at all \xff\xff");
      else if (path == "/truncated") blobs.push_back(compress(std::string(5000, 'x')).substr(0, 4));
      else blobs.push_back(compress(body));
      entries.push_back({path, blobs.back()});
    }
    // The list above is not in path order, since the logo comes before the font. Sorting moves
    // only the entries, so their views into the blobs stay good.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
    table = Table(entries, hashes);
  }
};

TEST(AssetTable, ServeFollowsThePathFallbacks) {
  const Fixture f;
  struct Case {
    std::string_view request;
    std::string_view served;  // empty: nothing is served
  };
  // A request may match as written, after its escapes are decoded, or with ".html" or
  // "/index.html" added, and a trailing slash is ignored. A path that matches nothing gets
  // /index.html. "/bad" does match, and its decoding fails after that, so the last fallback is not
  // used for it.
  const Case cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/about", "/about.html"},
      {"/about/", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/assets/index-X.js", "/assets/index-X.js"},
      {"/assets/a%20b.js", "/assets/a b.js"},
      {"/assets/%69ndex-X.js", "/assets/index-X.js"},
      {"/ASSETS/INDEX-X.JS", "/index.html"},  // case differs: falls back
      {"/Index.html", "/index.html"},
      {"/missing/deep/path", "/index.html"},
      {"/assets/%zz", "/index.html"},  // a broken escape stays as written
      {"/assets/%", "/index.html"},
      {"assets/style.css", "/assets/style.css"},
      {"/bad", ""},  // the stored data does not decode: nothing, no fallback to other data
      {"/truncated", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.request));
    const auto served = f.table.serve(c.request, browser_lib::app_context::CONTENT_SECURITY_POLICY);
    if (c.served.empty()) {
      EXPECT_FALSE(served.has_value());
      continue;
    }
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->path, c.served);
    // The body is compared with what get returns for the expected path, so this test is about the
    // choice of path; the test of get below covers the contents.
    EXPECT_EQ(served->body, *f.table.get(c.served));
  }
}

TEST(AssetTable, MimeTypesAndPolicyOnlyOnHtml) {
  const Fixture f;
  struct Case {
    std::string_view request;
    std::string_view mime;
    bool policy;
  };
  const Case cases[] = {
      {"/", "text/html", true},
      {"/docs", "text/html", true},
      {"/assets/index-X.js", "text/javascript", false},
      {"/assets/style.css", "text/css", false},
      {"/assets/logo-indigo-Y", "image/png", false},
      {"/assets/font-Z", "font/ttf", false},
  };
  const std::string expected_policy =
      "default-src 'self'; script-src 'self' 'sha256-AAAA' 'sha256-BBBB'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data: https: http:; font-src 'self' data:; connect-src 'self' http://127.0.0.1:14355; "
      "media-src 'self' https: http: data:";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.request));
    const auto served = f.table.serve(c.request, browser_lib::app_context::CONTENT_SECURITY_POLICY);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->mime, c.mime);
    EXPECT_EQ(served->policy, c.policy ? expected_policy : "");
  }
  EXPECT_EQ(browser_lib::assets::mime_type("/x.bin", "plain"), "application/octet-stream");
}

TEST(AssetTable, GetIsExactAndDecodesAfreshEachTime) {
  const Fixture f;
  const auto first = f.table.get("/assets/index-X.js");
  const auto second = f.table.get("/assets/index-X.js");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, "main();");
  // Both results are still alive, so different addresses show two separate buffers and not one
  // that was used again.
  EXPECT_NE(first->data(), second->data());
  // None of the fallbacks of serve apply to get: a missing leading slash, another case or an extra
  // slash at the end is a miss.
  EXPECT_FALSE(f.table.get("assets/index-X.js"));  // no leading "/"
  EXPECT_FALSE(f.table.get("/assets/index-x.js"));
  EXPECT_FALSE(f.table.get("/assets/index-X.js/"));
  EXPECT_FALSE(f.table.get(""));
  EXPECT_FALSE(f.table.get("/bad"));
  EXPECT_FALSE(f.table.get("/truncated"));
  EXPECT_EQ(f.table.entries().size(), 10u);
  EXPECT_EQ(f.table.hashes("/index.html"), (std::vector<std::string>{"'sha256-AAAA'", "'sha256-BBBB'"}));
}

TEST(AssetTable, BrotliDecodeRejectsTrailingBytesAndEmptyInput) {
  const std::string stored = compress("hello");
  EXPECT_EQ(browser_lib::assets::brotli_decode(stored), "hello");
  EXPECT_FALSE(browser_lib::assets::brotli_decode(stored + "x"));
  EXPECT_FALSE(browser_lib::assets::brotli_decode(""));
  // Three MiB of one letter compress to very little, so the size of the input says nothing about
  // the room the output needs.
  const std::string big(3 << 20, 'q');  // grows the output buffer several times
  EXPECT_EQ(browser_lib::assets::brotli_decode(compress(big)), big);
}

TEST(AssetTable, PolicyHashesFollowSelfInScriptSrcOnly) {
  const std::vector<std::string> hashes = {"'sha256-1'", "'sha256-2'"};
  EXPECT_EQ(browser_lib::assets::policy_with_hashes("default-src 'self'; script-src 'self'; style-src 'self'", hashes),
            "default-src 'self'; script-src 'self' 'sha256-1' 'sha256-2'; style-src 'self'");
  // The directive name is matched whole; script-src-elem only begins with script-src and gets no
  // hashes.
  EXPECT_EQ(browser_lib::assets::policy_with_hashes("script-src-elem 'self'", hashes), "script-src-elem 'self'");
  EXPECT_EQ(browser_lib::assets::policy_with_hashes("default-src 'self'", {}), "default-src 'self'");
}

TEST(AssetTable, EmbeddedTableServesTheUiBuild) {
  const auto& table = browser_lib::assets::embedded();
  ASSERT_FALSE(table.entries().empty());
  // Strictly rising order also rules out a path that is listed twice.
  for (std::size_t i = 1; i < table.entries().size(); ++i) {
    EXPECT_LT(table.entries()[i - 1].path, table.entries()[i].path);
  }
  std::size_t scripts = 0;
  for (const auto& entry : table.entries()) {
    SCOPED_TRACE(std::string(entry.path));
    EXPECT_TRUE(entry.path.starts_with("/"));
    EXPECT_TRUE(table.get(entry.path).has_value());
    // Each path's bytes lie directly before its data.
    EXPECT_EQ(entry.path.data() + entry.path.size(), entry.stored.data());
    if (entry.path.ends_with(".js")) ++scripts;
  }
  // The page has one hash for each .js file in the table, so a script added without its hash fails
  // here.
  EXPECT_EQ(table.hashes("/index.html").size(), scripts);
  const auto index = table.serve("/", browser_lib::app_context::CONTENT_SECURITY_POLICY);
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(index->path, "/index.html");
  EXPECT_NE(index->body.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_EQ(index->body.find("<script>"), std::string::npos);  // no inline script
}

}  // namespace
