// The WebSocket client against servers on 127.0.0.1: the python3-websockets
// echo server over ws and wss, and a raw socket server for exact handshake
// bytes, a wrong accept value, a 200 answer and an oversized frame.
#include <gtest/gtest.h>

#include <variant>

#include "../../src/net_seams.h"
#include "core_net/websocket.h"
#include "fixtures.h"

namespace {

using namespace core_net_test;
using core_net::websocket::Closed;
using core_net::websocket::WsConn;

// Runs the Python fixture with the given mode and arguments. Construction blocks until the script
// prints its first line, which carries the port.
class WsServer {
 public:
  WsServer(std::vector<std::string> args)
      : process_([&] {
          std::vector<std::string> a = {"/usr/bin/python3", std::string(TOLVAR_TEST_DIR) + "/ws_fixture.py"};
          a.insert(a.end(), args.begin(), args.end());
          return a;
        }()) {
    // If the script dies before printing, the line is empty and atoi gives 0, which is why tests
    // compare the port with 0.
    port = static_cast<std::uint16_t>(std::atoi(process_.first_line().c_str()));
  }
  std::uint16_t port = 0;

 private:
  Process process_;
};

// Returns the next text message, skipping binary ones and polls that bring nothing. An empty
// message comes back as an empty string, distinct from the two bracketed markers for a closed
// connection and for 100 polls without text.
std::string poll_one(WsConn& conn) {
  for (int i = 0; i < 100; ++i) {
    auto got = conn.poll_text();
    if (auto* text = std::get_if<std::string>(&got)) return *text;
    if (std::holds_alternative<Closed>(got)) return "<closed>";
  }
  return "<nothing>";
}

// Returns void because the fatal assertions need it; they end this helper and not the calling
// test.
void round_trips(const std::string& url) {
  auto conn = WsConn::connect(*core_url::Url::parse(url));
  ASSERT_TRUE(conn) << conn.error();
  // A tenth of a second per poll, so the 100 polls of poll_one() wait about 10 s at most.
  conn->set_poll_timeout(0, 100'000'000);
  // The sizes sit on the borders of the frame's length forms: up to 125 fits the 7-bit field, 126
  // to 65535 takes 16 more bits, and 65536 upwards takes 64.
  for (std::size_t size : {0u, 125u, 126u, 65535u, 65536u, 1000000u}) {
    std::string message(size, 'm');
    // The repeating alphabet exposes lost or moved blocks: dropping 4096 bytes shifts the letters
    // by 14, as 4096 = 157 * 26 + 14.
    for (std::size_t i = 0; i < size; ++i) message[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(conn->send_text(message));
    EXPECT_EQ(poll_one(*conn), message) << size;
  }
}

// Against python3-websockets: fragments, pings, binary messages, the closing
// handshake started by either side, and text that is not UTF-8.
class WebSocketCases : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new WsServer({"cases"}); }
  static void TearDownTestSuite() { delete server; }
  void SetUp() override { ASSERT_NE(server->port, 0); }

  // The path selects the case the server plays. A token at its end names the run, so that report()
  // can ask about it later.
  static WsConn open(const std::string& path) {
    auto conn = WsConn::connect(*core_url::Url::parse("ws://127.0.0.1:" + std::to_string(server->port) + path));
    EXPECT_TRUE(conn) << conn.error();
    conn->set_poll_timeout(0, 100'000'000);
    return std::move(*conn);
  }
  // The next message or closing, waiting up to 10 s.
  static core_net::websocket::PollResult next(WsConn& conn) {
    for (int i = 0; i < 100; ++i) {
      auto got = conn.poll_text();
      if (!std::holds_alternative<core_net::websocket::NoMessage>(got)) return got;
    }
    return core_net::websocket::NoMessage{};
  }
  // What the server's side of case `token` saw of the client's close frame.
  static std::string report(const std::string& token) {
    // This is a new connection, separate from the one the case ran on.
    WsConn conn = open("/report/" + token);
    return poll_one(conn);
  }
  static WsServer* server;
};
WsServer* WebSocketCases::server = nullptr;

TEST_F(WebSocketCases, FragmentedTextAndBinaryMessagesArriveWholeAndBinaryIsSent) {
  WsConn conn = open("/fragments");
  EXPECT_EQ(poll_one(conn), "Hello, w\xc3\xb6rld");
  auto binary = next(conn);
  ASSERT_TRUE(std::holds_alternative<core_net::websocket::Binary>(binary));
  // The byte 0xFF cannot occur in UTF-8, so these bytes could not have passed as text.
  EXPECT_EQ(std::get<core_net::websocket::Binary>(binary).data, (std::vector<std::uint8_t>{0, 1, 0xFF}));
  const std::vector<std::uint8_t> sent = {0xFF, 0, 0x80, 0x7F};
  ASSERT_TRUE(conn.send_binary(sent));
  auto echoed = next(conn);
  ASSERT_TRUE(std::holds_alternative<core_net::websocket::Binary>(echoed));
  EXPECT_EQ(std::get<core_net::websocket::Binary>(echoed).data, sent);
}

TEST_F(WebSocketCases, PingsAreAnswered) {
  WsConn conn = open("/ping");
  // The test itself sends nothing: the pong has to go out from within the polling, and the server
  // then confirms it with this text.
  EXPECT_EQ(poll_one(conn), "pong received");
}

// Each connection is dropped before the report: the server ends its side once
// the TCP connection closes.
TEST_F(WebSocketCases, ClosingHandshakeFromEitherSide) {
  {
    WsConn conn = open("/server-close/s1");
    auto closed = next(conn);
    ASSERT_TRUE(std::holds_alternative<Closed>(closed));
    EXPECT_EQ(std::get<Closed>(closed).code, 4001);
    EXPECT_EQ(std::get<Closed>(closed).reason, "bye");
    EXPECT_TRUE(std::get<Closed>(closed).clean);
  }
  EXPECT_EQ(report("s1"), "4001");  // the reply echoed the server's code
  {
    WsConn conn = open("/client-close/c1");
    // This sends just our half of the handshake; the server's answering close frame is picked up
    // by the next poll.
    ASSERT_TRUE(conn.send_close(3001));
    auto answer = next(conn);
    ASSERT_TRUE(std::holds_alternative<Closed>(answer));
    EXPECT_EQ(std::get<Closed>(answer).code, 3001);  // the server echoed ours
    EXPECT_TRUE(std::get<Closed>(answer).clean);
  }
  EXPECT_EQ(report("c1"), "3001");
}

TEST_F(WebSocketCases, TextThatIsNotUtf8FailsTheConnectionWith1007) {
  {
    WsConn conn = open("/bad-utf8/u1");
    auto failed = next(conn);
    ASSERT_TRUE(std::holds_alternative<Closed>(failed));
    EXPECT_EQ(std::get<Closed>(failed).code, 1007);
    // Here the client ends the connection itself, so no closing handshake was completed. The
    // report below shows that the server was still told the code.
    EXPECT_FALSE(std::get<Closed>(failed).clean);
    EXPECT_EQ(std::get<Closed>(failed).failure, "text message is not UTF-8");
  }
  EXPECT_EQ(report("u1"), "1007");
}

TEST(WebSocketLoopback, EchoOverWsRoundTripsEveryLengthForm) {
  WsServer server({"echo"});
  ASSERT_NE(server.port, 0);
  round_trips("ws://127.0.0.1:" + std::to_string(server.port) + "/echo?q=1");
}

TEST(WebSocketLoopback, EchoOverWssWithATestCertificate) {
  TempDir dir;
  Certificates certs(dir);
  ASSERT_TRUE(certs.ok);
  // The test authority must be trusted before the first wss connection, or the good certificate
  // would be refused too.
  ASSERT_TRUE(core_net::pool::seams::add_trust_anchor_pem(certs.ca_pem()));
  WsServer server({"echo", certs.cert("good"), certs.key("good")});
  ASSERT_NE(server.port, 0);
  round_trips("wss://localhost:" + std::to_string(server.port) + "/");
  // A certificate for another name fails the TLS handshake.
  WsServer other({"echo", certs.cert("wrongname"), certs.key("wrongname")});
  // The host is still localhost, so the certificate's name is what differs from the successful
  // connection. The expected prefix places the failure at the first write, where the TLS handshake
  // surfaces.
  auto failed = WsConn::connect(*core_url::Url::parse("wss://localhost:" + std::to_string(other.port) + "/"));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("ws write: tls handshake: ")) << failed.error();
}

TEST(WebSocketLoopback, HandshakeBytesAndAnswers) {
  TempDir dir;
  const std::string log = dir / "handshake.log";
  {
    WsServer server({"raw", "huge", log});
    auto conn = WsConn::connect(*core_url::Url::parse("ws://localhost:" + std::to_string(server.port) + "/a/b?x=1#f"));
    ASSERT_TRUE(conn) << conn.error();
    EXPECT_EQ(poll_one(*conn), "<closed>");  // a frame announcing 2^40 bytes
  }
  const std::string request = read_file(log);
  const std::string prefix = "GET /a/b HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ";
  ASSERT_TRUE(request.starts_with(prefix)) << request;
  // The key is 16 bytes in base64: five groups of three bytes plus one left over make six groups
  // of four characters, so 24 with padding at the end.
  const std::string key = request.substr(prefix.size(), 24);
  EXPECT_EQ(request.substr(prefix.size() + 24), "\r\nSec-WebSocket-Version: 13\r\n\r\n");
  EXPECT_EQ(key.back(), '=');
  {
    WsServer server({"raw", "badaccept", log});
    auto conn = WsConn::connect(*core_url::Url::parse("ws://127.0.0.1:" + std::to_string(server.port) + "/"));
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error(), "ws handshake failed: bad Sec-WebSocket-Accept");
  }
  {
    WsServer server({"raw", "status200", log});
    auto conn = WsConn::connect(*core_url::Url::parse("ws://127.0.0.1:" + std::to_string(server.port)));
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error(), "ws handshake failed: HTTP/1.1 200 OK");
  }
  // Two connections send different keys.
  const std::string both = read_file(log);
  // The inner search finds the first key and the outer one starts a character later, so it finds
  // the second. This relies on the raw server appending to the same log for later connections.
  const std::size_t second = both.find("Sec-WebSocket-Key: ", both.find("Sec-WebSocket-Key: ") + 1);
  ASSERT_NE(second, std::string::npos);
  // 19 is the length of "Sec-WebSocket-Key: ", so the comparison starts at the key itself.
  EXPECT_NE(both.substr(second + 19, 24), key);
}

// Collects standard output alone and drops the exit status. Callers add 2>&1 or "echo $?" to the
// command when they want errors or the status too.
std::string ws_run_capture(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

TEST(WebSocketLoopback, WsEchoToolPrintsLengthAndDigestPerMessage) {
  TempDir dir;
  WsServer server({"echo"});
  ASSERT_NE(server.port, 0);
  // 70000 bytes is above 65535, so this message needs the 64-bit length form, while "hello" fits
  // the shortest one.
  std::ofstream(dir / "big.txt") << std::string(70000, 'z');
  const std::string out = ws_run_capture(std::string(WS_ECHO) + " ws://127.0.0.1:" + std::to_string(server.port) +
                                      "/ hello @" + dir / "big.txt" + " 2>&1");
  // sha256sum prints the digest first and the file name after it; the first 64 characters are the
  // hexadecimal digest.
  const std::string big_sum = ws_run_capture("sha256sum " + dir / "big.txt").substr(0, 64);
  EXPECT_EQ(out, "5 2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824\n70000 " + big_sum + "\n");
  WsServer refusing({"raw", "status200", dir / "log"});
  // The last line of the expected output is the tool's exit status, printed by the shell.
  EXPECT_EQ(ws_run_capture(std::string(WS_ECHO) + " ws://127.0.0.1:" + std::to_string(refusing.port) + "/ x 2>&1; echo $?"),
            "ws handshake failed: HTTP/1.1 200 OK\n1\n");
}

TEST(WebSocketLoopback, ConnectFailures) {
  // Nothing listens on a port that free_port() has just released, so the connection is refused.
  // Searching backwards from position 0 can match just at the start, which makes this a prefix
  // test.
  EXPECT_EQ(WsConn::connect(*core_url::Url::parse("ws://127.0.0.1:" + std::to_string(free_port()) + "/")).error().rfind("ws connect 127.0.0.1:", 0), 0u);
}

}  // namespace
