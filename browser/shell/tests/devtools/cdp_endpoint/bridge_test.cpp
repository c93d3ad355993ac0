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

// The size of a screenshot answer's image (PNG: its header; JPEG: its first
// start-of-frame segment), or (0, 0) for anything else.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& answer) {
  auto parsed = nlohmann::json::parse(answer);
  const std::string data = parsed.at("data").get<std::string>();
  static const std::string ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : data) {
    if (c == '=') break;
    bits = (bits << 6) | static_cast<std::uint32_t>(ALPHABET.find(c));
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  auto be16 = [&](std::size_t at) { return static_cast<std::uint32_t>((bytes[at] << 8) | bytes[at + 1]); };
  if (bytes.size() > 24 && bytes[0] == 0x89 && bytes[1] == 'P')
    return {(be16(16) << 16) | be16(18), (be16(20) << 16) | be16(22)};
  for (std::size_t at = 2; bytes.size() > 1 && bytes[0] == 0xFF && bytes[1] == 0xD8 && at + 9 < bytes.size();) {
    if (bytes[at + 1] == 0xC0 || bytes[at + 1] == 0xC2) return {be16(at + 7), be16(at + 5)};
    at += 2 + be16(at + 2);
  }
  return {0, 0};
}

TEST(CdpBridge, CallbacksDriveTheLivePage) {
  // No GPU filters: Mesa's software Vulkan driver keeps allocations that a
  // sanitizer build's leak checker reports, and nothing here paints with them.
  ::setenv("TOLVAR_NO_GPU", "1", 1);
  auto engine = eb::spawn_engine_session(std::nullopt);
  auto navigate = [navigator = eb::EngineSession::cdp_navigator(*engine)](std::string url) {
    return navigator(eb::CdpLoad{std::move(url)});
  };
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

  // Files for a file input are read by the engine thread: a file that cannot
  // be read, or a node that is no file input, fails the call.
  ASSERT_TRUE(navigate("data:text/html,<input type=file id=f><p id=p>x</p>"));
  auto node_of = [&](const char* selector) {
    auto doc = nlohmann::json::parse(dispatch("DOM.getDocument", "{}"));
    auto found = nlohmann::json::parse(dispatch(
        "DOM.querySelector", nlohmann::json{{"nodeId", doc["root"]["nodeId"]}, {"selector", selector}}.dump()));
    return found["nodeId"];
  };
  EXPECT_EQ(dispatch("DOM.setFileInputFiles",
                     nlohmann::json{{"files", {"/nonexistent/x.txt"}}, {"nodeId", node_of("#f")}}.dump()),
            R"({"error":{"code":-32000,"message":"Cannot read file: /nonexistent/x.txt"}})");
  EXPECT_EQ(dispatch("DOM.setFileInputFiles", nlohmann::json{{"files", nlohmann::json::array()}, {"nodeId", node_of("#p")}}.dump()),
            R"({"error":{"code":-32000,"message":"Node is not a file input element"}})");
  EXPECT_EQ(dispatch("DOM.setFileInputFiles", R"({"nodeId":1})"),
            R"({"error":{"code":-32000,"message":"Invalid parameters: files"}})");

  // Screenshots: the viewport (1024x768 until a client sets one), the whole
  // page past it, or the clip, whose part past the page is blank; PNG or JPEG.
  ASSERT_TRUE(navigate("data:text/html,<body style='margin:0'><div style='width:300px;height:2000px'></div></body>"));
  EXPECT_EQ(evaluate("innerWidth + 'x' + innerHeight"), "1024x768");
  const auto size = evaluate("[document.documentElement.scrollWidth, document.documentElement.scrollHeight]");
  EXPECT_EQ(png_size(dispatch("Page.captureScreenshot", "{}")), std::pair(1024u, 768u));
  EXPECT_EQ(png_size(dispatch("Page.captureScreenshot", R"({"format":"jpeg","quality":40})")), std::pair(1024u, 768u));
  const auto full = png_size(dispatch("Page.captureScreenshot", R"({"captureBeyondViewport":true})"));
  EXPECT_EQ(full.first, size[0].get<std::uint32_t>());
  EXPECT_EQ(full.second, size[1].get<std::uint32_t>());
  EXPECT_EQ(png_size(dispatch("Page.captureScreenshot", R"({"clip":{"x":10,"y":20,"width":50,"height":40,"scale":1}})")),
            std::pair(50u, 40u));
  EXPECT_EQ(png_size(dispatch("Page.captureScreenshot", R"({"clip":{"x":1000,"y":0,"width":500,"height":10}})")),
            std::pair(500u, 10u));
  EXPECT_EQ(dispatch("Page.captureScreenshot", R"({"clip":{"x":0,"y":0,"width":16000,"height":16000}})"),
            R"({"error":{"code":-32000,"message":"Unable to capture screenshot: area too large"}})");
  EXPECT_EQ(dispatch("Page.captureScreenshot", R"({"format":"gif"})"),
            R"({"error":{"code":-32000,"message":"Unsupported image format"}})");
  auto metrics = nlohmann::json::parse(dispatch("Page.getLayoutMetrics", "{}"));
  EXPECT_EQ(metrics["cssContentSize"]["width"], size[0]);
  EXPECT_EQ(metrics["cssContentSize"]["height"], size[1]);
  EXPECT_EQ(metrics["cssLayoutViewport"]["clientHeight"], 768);

  // A viewport a client sets: the page is laid out again at it, and the next
  // navigation keeps it; zero keeps the default dimension; clearing restores it.
  EXPECT_EQ(dispatch("Emulation.setDeviceMetricsOverride", R"({"width":640,"height":480,"deviceScaleFactor":1,"mobile":false})"), "{}");
  EXPECT_EQ(evaluate("innerWidth + 'x' + innerHeight"), "640x480");
  EXPECT_EQ(png_size(dispatch("Page.captureScreenshot", "{}")), std::pair(640u, 480u));
  ASSERT_TRUE(navigate("data:text/html,<p>again</p>"));
  EXPECT_EQ(evaluate("innerWidth + 'x' + innerHeight"), "640x480");
  EXPECT_EQ(dispatch("Emulation.setDeviceMetricsOverride", R"({"width":0,"height":300})"), "{}");
  EXPECT_EQ(evaluate("innerWidth + 'x' + innerHeight"), "1024x300");
  EXPECT_EQ(dispatch("Emulation.setDeviceMetricsOverride", R"({"width":20000000,"height":300})"),
            R"({"error":{"code":-32602,"message":"Width and height values must be at most 16384"}})");
  EXPECT_EQ(evaluate("innerWidth + 'x' + innerHeight"), "1024x300");
  EXPECT_EQ(dispatch("Emulation.clearDeviceMetricsOverride", "{}"), "{}");
  EXPECT_EQ(evaluate("innerWidth + 'x' + innerHeight"), "1024x768");
}

}  // namespace
