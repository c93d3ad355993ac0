// The developer-tools state of a page session: escapes, number formats, key
// order, and a page that logs every control character, read back by python3's
// json module and node's JSON.parse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_js/host/console.h"
#include "core_net/netlog.h"
#include "devtools_oracles.h"
#include "engine_shot/devtools.h"

namespace {

using devtools_test::load_page;
using devtools_test::node_available;
using devtools_test::node_check;
using devtools_test::python_check;

// The append functions add to the caller's string, so each of these helpers starts from an empty
// one to see just the added part.
std::string escaped(std::string_view text) {
  std::string out;
  engine_shot::devtools::append_text(out, text);
  return out;
}

std::string ms(double v) {
  std::string out;
  engine_shot::devtools::append_ms(out, v);
  return out;
}

std::string entry_json(const core_net::netlog::Entry& e) {
  std::string out;
  engine_shot::devtools::append_entry(out, e);
  return out;
}

TEST(DevtoolsText, Escapes) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"plain text", "plain text"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"back\\slash", "back\\\\slash"},
      {"\\\"", "\\\\\\\""},  // the backslash first, then the quote
      {"one\ntwo", "one\\ntwo"},
      {"crlf\r\nend", "crlf\\nend"},
      {"lone\rcr", "lonecr"},
      {"tab\there", "tab here"},
      {std::string_view("nul\0x", 5), "nul\\u0000x"},
      {"\x01\x08\x0b\x0c\x1b\x1f", "\\u0001\\u0008\\u000b\\u000c\\u001b\\u001f"},
      {"del\x7f", "del\x7f"},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
      {"bad\xff", "bad\xef\xbf\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(escaped(c.in), c.out) << c.in;
}

TEST(DevtoolsText, MillisecondsWithOneDecimal) {
  EXPECT_EQ(ms(0), "0.0");
  EXPECT_EQ(ms(2), "2.0");
  EXPECT_EQ(ms(3.5), "3.5");
  EXPECT_EQ(ms(12), "12.0");
  EXPECT_EQ(ms(0.25), "0.2");
  EXPECT_EQ(ms(0.26), "0.3");
  EXPECT_EQ(ms(1234.56), "1234.6");
  EXPECT_EQ(ms(1e15), "1000000000000000.0");
}

// The type is cut at the first semicolon and not trimmed, so "text/html ; charset=utf-8" keeps its
// space. An entry without an error writes null rather than an empty string.
TEST(DevtoolsText, NetworkEntries) {
  core_net::netlog::Entry ok;
  ok.method = "GET";
  ok.url = "https://example.test/a?q=\"x\"";
  ok.status = 200;
  ok.bytes = 1234;
  ok.content_type = "text/html ; charset=utf-8; x=y";
  ok.ms = 2;
  EXPECT_EQ(entry_json(ok),
            "{\"method\":\"GET\",\"url\":\"https://example.test/a?q=\\\"x\\\"\",\"status\":200,\"bytes\":1234,"
            "\"type\":\"text/html \",\"ms\":2.0,\"cached\":false,\"error\":null}");

  // Status and bytes are left unset here and come out as 0. The error passes through the same
  // escaping as other text, so its \r\n ends up as an escaped \n alone.
  core_net::netlog::Entry failed;
  failed.method = "POST";
  failed.url = "http://down.test/";
  failed.content_type = "image/png";
  failed.ms = 0.25;
  failed.cached = true;
  failed.error = "connect: Connection refused\r\n";
  EXPECT_EQ(entry_json(failed),
            "{\"method\":\"POST\",\"url\":\"http://down.test/\",\"status\":0,\"bytes\":0,\"type\":\"image/png\","
            "\"ms\":0.2,\"cached\":true,\"error\":\"connect: Connection refused\\n\"}");
}

TEST(DevtoolsText, ConsoleLevels) {
  const std::vector<std::pair<std::uint8_t, std::string>> levels = {
      {0, "debug"}, {1, "log"}, {2, "info"}, {3, "warn"}, {4, "error"}};
  for (const auto& [level, name] : levels) {
    std::string out;
    engine_shot::devtools::append_console_line(out, core_js::vm::ConsoleLine{"t", level});
    EXPECT_EQ(out, "{\"level\":\"" + name + "\",\"text\":\"t\"}");
  }
}

// Both buffers are cleared after the load, so nothing logged while loading counts. Comparing the
// full string also fixes the order of the keys.
TEST(DevtoolsState, EmptyBuffersAndKeyOrder) {
  auto page = load_page("<p>quiet</p>");
  core_js::vm::clear_console();
  core_net::netlog::clear();
  EXPECT_EQ(page.devtools_state(),
            "{\"console\":[],\"network\":[],\"summary\":{\"requests\":0,\"bytes\":0,\"ms\":0.0,\"cached\":0,"
            "\"dropped\":0}}");
}

TEST(DevtoolsState, ConsoleAndNetworkOfTheThread) {
  // Two layers of escaping apply: the page's script logs a single backslash between a and b, plus
  // a CRLF and a tab. The JSON must then show a doubled backslash, an escaped \n and a space.
  auto page = load_page("<script>console.log('he said \"a\\\\b\"\\r\\n\\tok'); console.warn('w')</script>");
  core_net::netlog::clear();
  core_net::netlog::set_recording(true);
  core_net::netlog::cache_hit("GET", "http://cache.test/s.css", 10, "text/css; charset=utf-8");
  if (auto pending = core_net::netlog::Pending::start("GET", "http://fail.test/")) {
    // The pending request is moved from because finishing it uses it up.
    std::move(*pending).failed("dns: no such host");
  }
  const std::string state = page.devtools_state();
  EXPECT_EQ(state, page.devtools_state()) << "reading changes nothing";
  EXPECT_NE(state.find("{\"level\":\"log\",\"text\":\"he said \\\"a\\\\b\\\"\\n ok\"},"
                       "{\"level\":\"warn\",\"text\":\"w\"}"),
            std::string::npos)
      << state;
  EXPECT_NE(state.find("\"type\":\"text/css\",\"ms\":"), std::string::npos) << state;
  EXPECT_NE(state.find("\"cached\":true,\"error\":null}"), std::string::npos) << state;
  EXPECT_NE(state.find("\"error\":\"dns: no such host\"}"), std::string::npos) << state;
  // Two requests but 10 bytes: only the cache hit carried a size, and the failed one adds none.
  // The search text stops at "ms" because that number is a measured time.
  EXPECT_NE(state.find("\"summary\":{\"requests\":2,\"bytes\":10,\"ms\":"), std::string::npos) << state;
  EXPECT_NE(state.find(",\"cached\":1,\"dropped\":0}}"), std::string::npos) << state;
  const auto py = python_check("devtools", "parse", state);
  EXPECT_EQ(py.status, 0) << py.output;

  // The two earlier entries are pushed out by as many new ones as the log can hold. The count of
  // cached entries is therefore 600 and not 601, as the first cache hit is gone too, and dropped
  // becomes 2.
  for (std::size_t i = 0; i < core_net::netlog::MAX_ENTRIES; ++i) {
    core_net::netlog::cache_hit("GET", "http://c/", 1, "");
  }
  EXPECT_NE(page.devtools_state().find(",\"cached\":600,\"dropped\":2}}"), std::string::npos);
  // Recording outlasts this test, so it is switched off again for the tests that follow.
  core_net::netlog::set_recording(false);
}

// A page that logs "a" + C + "b" for every control character C.
constexpr std::string_view CONTROL_PAGE = R"(<body><p>controls</p><script>
for (let i = 0; i < 32; i++) {
  const c = String.fromCharCode(i);
  console.log("a" + c + "b");
  const span = document.createElement("span");
  span.setAttribute("data-c", "x" + c + "y");
  span.appendChild(document.createTextNode("x" + c + "y"));
  document.body.appendChild(span);
}
</script></body>)";

// Both oracles read the control characters back; node's part is skipped
// where node is not installed.
void expect_controls_read_back(const std::string& kind, const std::string& json) {
  // Python runs first, so its verdict stands even on a machine without node.
  const auto py = python_check(kind, "controls", json);
  EXPECT_EQ(py.status, 0) << py.output;
  // The skip returns from this helper only, not from the calling test. Checks that a test adds
  // after the call would still run.
  if (!node_available()) GTEST_SKIP() << "node is not installed";
  const auto js = node_check(kind, "controls", json);
  EXPECT_EQ(js.status, 0) << js.output;
}

TEST(DevtoolsState, EveryControlCharacterParsesBack) {
  auto page = load_page(CONTROL_PAGE);
  expect_controls_read_back("devtools", page.devtools_state());
}

// The page also puts each control character into an attribute and a text node, so the document
// holds them as well as the console.
TEST(InspectSnapshot, EveryControlCharacterParsesBack) {
  auto page = load_page(CONTROL_PAGE);
  expect_controls_read_back("inspect", page.inspect_snapshot());
}

}  // namespace
