// The multiplexed connection against a scripted python3-h2 server on
// 127.0.0.1 (plain TCP with prior knowledge): informational responses, resets,
// GOAWAY, a non-ASCII Huffman value, a large upload against a small window,
// padding, a silent stream, an oversized frame and the concurrency limit.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <functional>
#include <future>
#include <thread>

#include "core_net/h2/mux.h"
#include "fixtures.h"

namespace {

using namespace core_net_test;
using namespace std::chrono_literals;
using core_net::h2::mux::MuxConnection;

class H2Server {
 public:
  explicit H2Server(const std::string& max_concurrent = "100")
      : process_({"/usr/bin/python3", std::string(TOLVAR_TEST_DIR) + "/h2_fixture.py", max_concurrent}) {
    port = static_cast<std::uint16_t>(std::atoi(process_.first_line().c_str()));
  }
  std::uint16_t port = 0;

  std::shared_ptr<MuxConnection> connect() const {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    auto mux = MuxConnection::start(core_net::h2::mux::Transport(fd, nullptr));
    EXPECT_TRUE(mux);
    return *mux;
  }

 private:
  Process process_;
};

core_net::h2::client::Request get(std::string_view path) {
  core_net::h2::client::Request r;
  r.method = "GET";
  r.scheme = "http";
  r.authority = "127.0.0.1";
  r.path = path;
  return r;
}

std::string body(const core_net::h2::client::Response& r) { return std::string(r.body.begin(), r.body.end()); }

class H2Loopback : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new H2Server; }
  static void TearDownTestSuite() { delete server; }
  void SetUp() override { ASSERT_NE(server->port, 0); }
  static inline H2Server* server = nullptr;
};

TEST_F(H2Loopback, ResponsesOfEveryKind) {
  auto mux = server->connect();
  auto hello = mux->request(get("/hello"));
  ASSERT_TRUE(hello) << hello.error();
  EXPECT_EQ(hello->status, 200);
  EXPECT_EQ(body(*hello), "hello h2");
  auto early = mux->request(get("/early"));
  ASSERT_TRUE(early);
  EXPECT_EQ(early->status, 200);
  EXPECT_EQ(body(*early), "final");
  EXPECT_EQ(early->headers.front(), (std::pair<std::string, std::string>{"link", "</style.css>; rel=preload"}));
  auto word = mux->request(get("/nonascii"));
  ASSERT_TRUE(word) << word.error();
  EXPECT_EQ(word->headers.back(), (std::pair<std::string, std::string>{"x-word", "café naïve 日本"}));
  auto padded = mux->request(get("/padded"));
  ASSERT_TRUE(padded);
  EXPECT_EQ(body(*padded), "padded body");
  EXPECT_EQ(mux->request(get("/reset")).error(), "h2 mux: stream reset (error 8)");
  EXPECT_EQ(mux->request(get("/hello")).value().status, 200);  // the connection survives a reset
}

TEST_F(H2Loopback, UploadOfOneMebibyteAgainstASmallWindow) {
  auto mux = server->connect();
  // One request first, so that the server's small window is in force: before
  // its SETTINGS arrive the client may send up to the default 65,535 bytes,
  // which this test server counts as a flow-control error.
  ASSERT_TRUE(mux->request(get("/hello")));
  const std::vector<std::uint8_t> upload(1 << 20, 'u');
  auto request = get("/upload");
  request.method = "POST";
  request.body = std::span<const std::uint8_t>(upload);
  auto r = mux->request(request);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(body(*r), "1048576");
}

TEST_F(H2Loopback, GoawayAndOversizedFramesEndTheConnection) {
  auto mux = server->connect();
  EXPECT_EQ(mux->request(get("/goaway")).error(), "h2 mux: server sent GOAWAY");
  EXPECT_EQ(mux->request(get("/hello")).error(), "h2 mux: server sent GOAWAY");
  auto other = server->connect();
  EXPECT_EQ(other->request(get("/huge")).error(), "h2 frame length 262145 exceeds max 262144");
}

TEST_F(H2Loopback, SilentStreamTimesOut) {
  core_net::h2::mux::seams::set_stream_timeout(300ms);
  auto mux = server->connect();
  EXPECT_EQ(mux->request(get("/silent")).error(), "h2 mux: stream 1: no data for 300 ms");
  EXPECT_EQ(mux->request(get("/hello")).value().status, 200);
  core_net::h2::mux::seams::set_stream_timeout(core_net::h2::mux::STREAM_TIMEOUT);
}

TEST_F(H2Loopback, BodiesPastTheCapOrShortOfTheirLengthAreErrors) {
  auto mux = server->connect();
  auto capped = get("/big?5000");
  capped.body_max = 1000;
  auto over = mux->request(capped);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "response body over the 1000 bytes cap");
  capped.body_max = 5000;
  auto at_cap = mux->request(capped);  // the stream was reset, the connection lives on
  ASSERT_TRUE(at_cap) << at_cap.error();
  EXPECT_EQ(at_cap->body.size(), 5000u);
  auto short_data = mux->request(get("/short-data"));
  ASSERT_FALSE(short_data);
  EXPECT_EQ(short_data.error(), "h2 mux: body of 3 bytes does not match content-length 10");
}

// What a streamed request's consumer saw.
struct Streamed {
  std::uint16_t status = 0;
  std::string content_length;
  std::uint64_t total = 0;
  std::size_t pieces = 0;
  std::size_t largest = 0;
  bool in_order = true;  // each 16,384-byte frame of the fixture holds its index mod 251
};

core_net::h2::client::ResponseStream stream_into(Streamed& seen, std::function<bool(std::size_t)> take = {}) {
  core_net::h2::client::ResponseStream stream;
  stream.head = [&seen](const core_net::h2::client::Response& head) {
    seen.status = head.status;
    for (const auto& [name, value] : head.headers) {
      if (name == "content-length") seen.content_length = value;
    }
    return head.body.empty();
  };
  stream.body = [&seen, take](std::span<const std::uint8_t> piece) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      if (piece[i] != (seen.total + i) / 16384 % 251) seen.in_order = false;
    }
    seen.total += piece.size();
    seen.largest = std::max(seen.largest, piece.size());
    return !take || take(++seen.pieces);
  };
  return stream;
}

// A streamed body is handed over as it arrives: pieces of a body that never
// ends reach the consumer before the stream times out, a consumer that is
// slow holds the server back instead of letting the body pile up, and one
// that refuses cancels its stream alone.
TEST_F(H2Loopback, StreamedBodiesArriveInPiecesAsTheyCome) {
  auto mux = server->connect();
  Streamed whole;
  auto whole_stream = stream_into(whole, [](std::size_t piece) {
    // The first pieces are taken slowly, so that the connection's reading
    // must wait for them.
    if (piece <= 2) std::this_thread::sleep_for(200ms);
    return true;
  });
  auto request = get("/stream?16777216");
  request.stream = &whole_stream;
  auto done = mux->request(request);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->status, 200);
  EXPECT_TRUE(done->body.empty());
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.content_length, "16777216");
  EXPECT_EQ(whole.total, 16777216u);
  EXPECT_TRUE(whole.in_order);
  // No piece holds more than what may wait untaken plus one read, so the body
  // comes in at least that many pieces however the machine's load times them
  // (a busy machine lets every piece fill up: 16 MiB then come in 4).
  const std::size_t largest_allowed = core_net::h2::mux::STREAM_PENDING_MAX + 1048576;
  EXPECT_LE(whole.largest, largest_allowed);
  EXPECT_GE(whole.pieces, (16777216u + largest_allowed - 1) / largest_allowed);
  EXPECT_GT(whole.pieces, 1u);

  core_net::h2::mux::seams::set_stream_timeout(300ms);
  Streamed part;
  auto part_stream = stream_into(part);
  request = get("/part?600000");
  request.stream = &part_stream;
  auto stalled = mux->request(request);
  core_net::h2::mux::seams::set_stream_timeout(core_net::h2::mux::STREAM_TIMEOUT);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(), "h2 mux: stream 3: no data for 300 ms");
  EXPECT_EQ(part.total, 600000u);
  EXPECT_TRUE(part.in_order);

  Streamed refused;
  auto refusing = stream_into(refused, [](std::size_t) { return false; });
  request = get("/stream?4000000");
  request.stream = &refusing;
  auto stopped = mux->request(request);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "body refused by the consumer");
  EXPECT_EQ(refused.pieces, 1u);
  EXPECT_EQ(body(mux->request(get("/hello")).value()), "hello h2");
}

// RFC 9113 8.1.1: a response without content (to HEAD, 204, 304) may
// announce any length; DATA short of it, or content-length values that
// differ, make a response malformed; values that agree are one length.
TEST_F(H2Loopback, ContentLengthRules) {
  auto mux = server->connect();
  auto head = get("/announce?status=200&cl=100");
  head.method = "HEAD";
  auto headed = mux->request(head);
  ASSERT_TRUE(headed) << headed.error();
  EXPECT_EQ(headed->status, 200);
  EXPECT_TRUE(headed->body.empty());
  EXPECT_EQ(headed->headers.back(), (std::pair<std::string, std::string>{"content-length", "100"}));
  for (const char* status : {"204", "304"}) {
    auto empty = mux->request(get(std::string("/announce?cl=5&status=") + status));
    ASSERT_TRUE(empty) << status << ": " << empty.error();
    EXPECT_TRUE(empty->body.empty());
  }
  EXPECT_EQ(mux->request(get("/announce?status=200&cl=100")).error(), "h2 mux: body of 0 bytes does not match content-length 100");
  for (const char* agreed : {"cl=5&cl=5", "cl=5,%205"}) {
    auto same = mux->request(get(std::string("/announce?body=5&") + agreed));
    ASSERT_TRUE(same) << agreed << ": " << same.error();
    EXPECT_EQ(body(*same), "aaaaa");
  }
  for (const char* differ : {"cl=5&cl=6", "cl=5,%206"}) {
    EXPECT_EQ(mux->request(get(std::string("/announce?body=5&") + differ)).error(),
              "h2 mux: conflicting Content-Length values 5 and 6")
        << differ;
  }
  head.path = "/announce?status=200&cl=5&cl=6";
  EXPECT_EQ(mux->request(head).error(), "h2 mux: conflicting Content-Length values 5 and 6");
  EXPECT_EQ(body(mux->request(get("/hello")).value()), "hello h2");
}

TEST_F(H2Loopback, SettingsFloodEndsWithEnhanceYourCalm) {
  auto mux = server->connect();
  auto burst = mux->request(get("/settings?500"));  // acknowledged, and answered
  ASSERT_TRUE(burst) << burst.error();
  EXPECT_EQ(body(*burst), "calm");
  auto flood = mux->request(get("/settings?200000"));
  ASSERT_FALSE(flood);
  EXPECT_EQ(flood.error(), "h2 mux: too many SETTINGS frames from the server");
}

TEST(H2LoopbackLimits, MaxConcurrentStreamsOfOne) {
  // (A limit of 0, which the client reads as 1, is covered by the scripted
  // peer: python3-h2 refuses every stream under it.)
  for (const char* limit : {"1"}) {
    H2Server server(limit);
    auto mux = server.connect();
    ASSERT_EQ(mux->request(get("/hello")).value().status, 200);  // the server's settings are in
    const auto start = std::chrono::steady_clock::now();
    auto a = std::async(std::launch::async, [&] { return mux->request(get("/slow?150")); });
    auto b = std::async(std::launch::async, [&] { return mux->request(get("/slow?150")); });
    EXPECT_EQ(a.get().value().status, 200);
    EXPECT_EQ(b.get().value().status, 200);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms) << limit;  // one after the other
  }
}

}  // namespace
