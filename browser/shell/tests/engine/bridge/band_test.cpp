// Band mode of the engine thread on a page served over loopback HTTP: band
// frames, the unchanged reply, the clamped band top, link selection with both
// limits inclusive, and a failed load that keeps the page but ends band mode.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "browser_lib/engine/engine_bridge.h"
#include "browser_lib/ipc/dispatcher.h"
#include "browser_lib/state/managed_state.h"
#include "../../ipc/commands/ipc_fixture.h"

namespace {

namespace platform = browser_lib::platform;

// Serves one fixed page to every connection until destroyed.
class LoopbackPage {
 public:
  explicit LoopbackPage(std::string body) : body_(std::move(body)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(fd_, 16);
    thread_ = std::thread([this] {
      for (;;) {
        int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) return;
        char buf[4096];
        std::string request;
        while (request.find("\r\n\r\n") == std::string::npos) {
          auto n = ::read(client, buf, sizeof buf);
          if (n <= 0) break;
          request.append(buf, static_cast<std::size_t>(n));
        }
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                                  std::to_string(body_.size()) + "\r\n\r\n" + body_;
        (void)::write(client, reply.data(), reply.size());
        ::close(client);
      }
    });
  }
  ~LoopbackPage() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  std::string body_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

std::string band_call(const std::string& name, const std::string& args) {
  const std::string answer = ipc_test::call_raw(name, args, {});
  EXPECT_NE(answer, "unhandled") << name;
  return answer;
}

nlohmann::json frame_of(const std::string& answer) {
  auto parsed = nlohmann::json::parse(answer);
  EXPECT_TRUE(parsed.contains("ok")) << answer.substr(0, 200);
  return parsed.contains("ok") ? parsed["ok"] : nlohmann::json::object();
}

std::vector<std::string> hrefs(const nlohmann::json& frame) {
  std::vector<std::string> out;
  for (const auto& link : frame["links"]) out.push_back(link["href"]);
  return out;
}

TEST(EngineBand, BandFramesLinksAndClamping) {
  LoopbackPage page(
      "<body style='margin:0'><a href='https://x.test/a' style='display:block;height:30px'>A</a>"
      "<div style='height:900px'></div><a href='https://x.test/b' style='display:block;height:30px'>B</a></body>");
  browser_lib::manage_engine(browser_lib::engine_bridge::spawn_engine_session(std::nullopt));
  auto first = frame_of(band_call("engine_session_load_url",
                                  R"({"url":")" + page.url() + R"(","width":200,"viewportH":100})"));
  EXPECT_EQ(first["height"], 100);
  EXPECT_EQ(first["bandY"], 0);
  const int page_height = first["pageHeight"];
  EXPECT_GT(page_height, 900);
  auto first_hrefs = hrefs(first);
  EXPECT_NE(std::find(first_hrefs.begin(), first_hrefs.end(), "https://x.test/a"), first_hrefs.end());
  EXPECT_EQ(std::find(first_hrefs.begin(), first_hrefs.end(), "https://x.test/b"), first_hrefs.end());
  // An idle pump in band mode: the unchanged reply.
  EXPECT_EQ(band_call("engine_session_pump", "{}"),
            R"({"ok":{"pngBase64":"","width":0,"height":0,"engine":"Tolvar","links":[],"videoMs":0,"pageHeight":0,"bandY":0,"unchanged":true}})");
  // A band top at the link's bottom edge keeps the link (inclusive).
  auto edge = frame_of(band_call("engine_session_scroll", R"({"y":0,"bandY":30})"));
  EXPECT_EQ(edge["bandY"], 30);
  auto edge_hrefs = hrefs(edge);
  EXPECT_NE(std::find(edge_hrefs.begin(), edge_hrefs.end(), "https://x.test/a"), edge_hrefs.end());
  // Beyond the end: clamped, and the clamped top is what the next band starts from.
  auto end = frame_of(band_call("engine_session_scroll", R"({"y":0,"bandY":50000})"));
  EXPECT_EQ(end["bandY"], page_height - 100);
  auto end_hrefs = hrefs(end);
  EXPECT_NE(std::find(end_hrefs.begin(), end_hrefs.end(), "https://x.test/b"), end_hrefs.end());
  EXPECT_EQ(std::find(end_hrefs.begin(), end_hrefs.end(), "https://x.test/a"), end_hrefs.end());
  auto again = frame_of(band_call("engine_session_resize", R"({"width":200,"height":100})"));
  EXPECT_EQ(again["bandY"], page_height - 100);
  // A failed load without a viewport height keeps the page but leaves band mode.
  EXPECT_NE(nlohmann::json::parse(band_call("engine_session_load_url", R"({"url":"http://127.0.0.1:1/","width":200})"))
                .contains("err"),
            false);
  auto whole = frame_of(band_call("engine_session_pump", "{}"));
  EXPECT_EQ(whole["unchanged"], false);
  EXPECT_EQ(whole["height"], whole["pageHeight"]);
  EXPECT_GT(whole["height"].get<int>(), 900);
  browser_lib::manage_engine(nullptr);
}

}  // namespace
