// The DevTools callbacks on a real engine session thread: data URLs, the blank
// document, failed loads, forwarded calls, and the screenshot and layout
// answers made on the engine thread; and the Host check's table.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "browser_lib/devtools/cdp_ws.h"
#include "browser_lib/engine/engine_bridge.h"

namespace {

namespace eb = browser_lib::engine_bridge;

TEST(CdpBridge, DataUrlTextDecoding) {
  const std::pair<const char*, const char*> cases[] = {
      {"%3Ch1%3EHi%3C%2Fh1%3E", "<h1>Hi</h1>"},
      {"%3ch1%3e", "<h1>"},
      {"100%", "100%"},
      {"%zz%4", "%zz%4"},
      {"%+5", "%+5"},
      {"%FF", "\xEF\xBF\xBD"},
      {"a%e2%82%acb", "a\xE2\x82\xAC" "b"},
      {"", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(eb::decode_data_html(in), out) << in;
}

TEST(CdpBridge, LoopbackHosts) {
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true},     {"127.0.0.1:9222", true}, {"localhost", true},  {"LocalHost:80", true},
      {"[::1]", true},         {"[::1]:9222", true},     {"evil.test", false}, {"localhost.evil.test", false},
      {"127.0.0.1:", false},   {"127.0.0.1:9x", false},  {"[::1]x", false},    {"127.0.0.2", false},
      {"", false},
  };
  for (auto [host, allowed] : cases) EXPECT_EQ(browser_lib::cdp_ws::loopback_host(host), allowed) << host;
}

// The size in a PNG's header, from the answer's base64 data.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& answer) {
  auto parsed = nlohmann::json::parse(answer);
  const std::string data = parsed.at("data").get<std::string>();
  static const std::string ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : data.substr(0, 32)) {
    bits = (bits << 6) | static_cast<std::uint32_t>(ALPHABET.find(c));
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
  };
  return {be32(16), be32(20)};
}

TEST(CdpBridge, CallbacksDriveTheLivePage) {
  // No GPU filters: Mesa's software Vulkan driver keeps allocations that a
  // sanitizer build's leak checker reports, and nothing here paints with them.
  ::setenv("TOLVAR_NO_GPU", "1", 1);
  auto engine = eb::spawn_engine_session(std::nullopt);
  auto navigate = eb::EngineSession::cdp_navigator(*engine);
  auto dispatch = eb::EngineSession::cdp_dispatcher(*engine);
  auto evaluate = [&](const std::string& expression) {
    auto answer = nlohmann::json::parse(
        dispatch("Runtime.evaluate", nlohmann::json{{"expression", expression}, {"returnByValue", true}}.dump()));
    return answer["result"]["value"];
  };

  // No page yet: the engine thread's own answer comes back unchanged.
  EXPECT_EQ(dispatch("Runtime.evaluate", "{}"), R"({"error":{"code":-32000,"message":"no page loaded"}})");

  ASSERT_TRUE(navigate(""));
  EXPECT_EQ(evaluate("document.documentElement.outerHTML"), std::string(eb::BLANK_DOCUMENT));

  ASSERT_TRUE(navigate("data:text/html,%3Ch1%3EHi%3C%2Fh1%3E"));
  EXPECT_EQ(evaluate("document.body.innerHTML"), "<h1>Hi</h1>");

  // A failed load gives the engine's text and keeps the page.
  auto failed = navigate("http://127.0.0.1:1/");
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().empty());
  EXPECT_EQ(evaluate("document.body.innerHTML"), "<h1>Hi</h1>");

  // Screenshots: the page's scroll size, or the clip clamped to the page.
  ASSERT_TRUE(navigate("data:text/html,<body style='margin:0'><div style='width:300px;height:500px'></div></body>"));
  const auto size = evaluate("[document.documentElement.scrollWidth, document.documentElement.scrollHeight]");
  const auto full = png_size(dispatch("Page.captureScreenshot", R"({"format":"jpeg"})"));
  EXPECT_EQ(full.first, size[0].get<std::uint32_t>());
  EXPECT_EQ(full.second, size[1].get<std::uint32_t>());
  EXPECT_EQ(png_size(dispatch("Page.captureScreenshot", R"({"clip":{"x":10,"y":20,"width":50,"height":40,"scale":1}})")),
            std::pair(50u, 40u));
  EXPECT_EQ(png_size(dispatch("Page.captureScreenshot", R"({"clip":{"x":1000,"y":0,"width":500,"height":10}})")),
            std::pair(24u, 10u));
  auto metrics = nlohmann::json::parse(dispatch("Page.getLayoutMetrics", "{}"));
  EXPECT_EQ(metrics["cssContentSize"]["width"], size[0]);
  EXPECT_EQ(metrics["cssContentSize"]["height"], size[1]);
}

}  // namespace
