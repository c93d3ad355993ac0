// The two data: URL decoders: the fetch bridge's decode_data_url (exact-case
// ";base64" suffix, byte-wise %XX) and the worker loader's (any "base64" in the
// header, URI decoding, UTF-8 required); the WPT data-URL vectors through
// decode_data_url with the known departures.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "core_js/bridges/fetch_host.h"
#include "core_js/builtins/json.h"
#include "core_js/values/vm.h"
#include "core_js/bridges/worker_host.h"
#include "core_js/session/worker_vm.h"

namespace {

namespace fetch_host = core_js::fetch_host;
namespace vm = core_js::vm;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(DecodeDataUrl, MediaTypeAndBody) {
  struct Case {
    std::string_view url;
    std::string_view media;
    std::string_view body;
  };
  const Case cases[] = {
      {"data:,Hello%2C%20World", "text/plain;charset=US-ASCII", "Hello, World"},
      {"data:text/html;base64,PGI+", "text/html", "<b>"},
      {"data:text/html;base64 ,PGI+", "text/html", "<b>"},  // trailing blank trimmed first
      {"data:;base64,QQ==", "text/plain;charset=US-ASCII", "A"},
      {"data:text/plain,50%", "text/plain", "50%"},
      {"data:text/plain,%zz", "text/plain", "%zz"},
      {"data:text/plain,%4", "text/plain", "%4"},
      {"data:text/plain,%41%6a", "text/plain", "Aj"},
      {"data:,a+b c", "text/plain;charset=US-ASCII", "a+b c"},           // + and blanks copied
      {"data:text/plain;base64;base64,QQ", "text/plain", "A"},           // repeats removed
      {"data:;base64;base64,QQ", "text/plain;charset=US-ASCII", "A"},
      {"data:text/plain;BASE64,QQ", "text/plain;BASE64", "QQ"},          // exact case only
      {"data:text/plain;base64x,QQ", "text/plain;base64x", "QQ"},
      {"data:text/plain\xE2\x80\x83,x", "text/plain", "x"},              // Unicode white space (U+2003)
      {"data:text/plain;base64,Q Q = =", "text/plain", "A"},             // white space and '=' ignored
      {"data:,", "text/plain;charset=US-ASCII", ""},
      {"data:a,b,c", "a", "b,c"},
  };
  for (const Case& c : cases) {
    auto decoded = fetch_host::decode_data_url(c.url);
    ASSERT_TRUE(decoded) << c.url;
    EXPECT_EQ(decoded->first, c.media) << c.url;
    EXPECT_EQ(decoded->second, bytes_of(c.body)) << c.url;
  }
}

TEST(DecodeDataUrl, NotDataUrls) {
  for (std::string_view url : {"DATA:,x", "Data:,x", "data:", "data:text/plain", "dat", "", "data:;base64,Q!==",
                               "data:;base64,%51%51"})
    EXPECT_FALSE(fetch_host::decode_data_url(url)) << url;
}

TEST(WorkerScriptDataUrl, DecodingAndMessages) {
  struct Case {
    std::string_view url;
    std::string_view result;  // the script text, or the failure text
    bool ok;
  };
  const Case cases[] = {
      {"data:text/javascript,postMessage(1%2B1)", "postMessage(1+1)", true},
      {"data:text/javascript;base64,cG9zdE1lc3NhZ2UoMSsxKQ==", "postMessage(1+1)", true},
      {"data:xbase64y,cG9zdE1lc3NhZ2UoMSsxKQ==", "postMessage(1+1)", true},  // "base64" anywhere
      {"data:text/javascript;BASE64,cG9z", "cG9z", true},                    // case matters here too
      {"data:text/javascript", "malformed data url", false},
      {"data:;base64,***", "bad base64 in data url", false},
      {"data:;base64,/w==", "data url is not utf-8", false},
      {"data:,%E2%82%AC", "\xE2\x82\xAC", true},
  };
  for (const Case& c : cases) {
    auto script = vm::fetch_worker_script(c.url);
    ASSERT_EQ(script.has_value(), c.ok) << c.url;
    EXPECT_EQ(c.ok ? *script : script.error(), c.result) << c.url;
  }
}

TEST(WorkerScriptDataUrl, RelativeUrlWithoutDocumentBase) {
  auto script = vm::fetch_worker_script("worker.js");
  ASSERT_FALSE(script);
  EXPECT_EQ(script.error(), "cannot resolve script url worker.js");
}

// The WPT vectors: [input, media type or null, body bytes]. Only the body is
// compared (the media type is not parsed or normalised here); a null vector
// passes when decode_data_url gives nothing.
TEST(DecodeDataUrl, WptVectors) {
  std::ifstream in(std::string(TOLVAR_SHARED_DIR) + "/conformance/wpt-data-urls/data-urls.json");
  ASSERT_TRUE(in) << "the WPT data-URL vectors are missing";
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = vm::json_parse(text.str());
  ASSERT_TRUE(parsed);
  std::set<std::string> departures;
  std::ifstream listed(std::string(TOLVAR_TEST_DIR) + "/data_url_departures.txt");
  for (std::string line; std::getline(listed, line);) {
    if (line.empty() || line[0] == '#') continue;
    departures.insert(vm::json_parse(line.substr(0, line.find('\t'))).value_or(vm::Value()).display_string());
  }
  int passed = 0;
  int failed = 0;
  std::vector<std::string> unexpected;
  for (const vm::Value& vector : *parsed->array_data().borrow()) {
    if (!vector.is_array()) continue;  // comments
    const std::vector<vm::Value> parts = *vector.array_data().borrow();
    const std::string input = parts[0].display_string();
    const auto decoded = fetch_host::decode_data_url(input);
    bool ok;
    if (parts.size() < 3 || parts[1].is_null()) {
      ok = !decoded;
    } else {
      Bytes expected;
      for (const vm::Value& b : *parts[2].array_data().borrow()) expected.push_back(static_cast<std::uint8_t>(b.as_number()));
      ok = decoded && decoded->second == expected;
    }
    if (ok) {
      ++passed;
    } else {
      ++failed;
      if (!departures.contains(input)) unexpected.push_back(input);
    }
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  for (const std::string& u : unexpected) ADD_FAILURE() << "unlisted failure: " << vm::json_quote(u);
  EXPECT_GE(passed, 54);  // the floor
}

}  // namespace
