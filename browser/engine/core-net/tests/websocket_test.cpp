// The WebSocket client's framing over a scripted stream: length forms, masks,
// frames split across reads, time-outs, control frames and oversized frames.
#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <optional>
#include <string>
#include <variant>

#include "core_net/websocket.h"

namespace {

using namespace core_net::websocket;
using Bytes = std::vector<std::uint8_t>;

// Each read returns the next scripted piece, EAGAIN for an empty piece, and
// the end of the stream when the script is used up.
class ScriptedStream : public ReadWrite {
 public:
  explicit ScriptedStream(std::deque<Bytes> reads, Bytes* written = nullptr)
      : reads_(std::move(reads)), written_(written) {}
  std::expected<std::size_t, IoError> read(std::uint8_t* into, std::size_t size) override {
    if (reads_.empty()) return 0;
    Bytes& next = reads_.front();
    if (next.empty()) {
      reads_.pop_front();
      return std::unexpected(IoError{EAGAIN, "timed out"});
    }
    const std::size_t n = std::min(size, next.size());
    std::copy_n(next.begin(), n, into);
    next.erase(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(n));
    if (next.empty()) reads_.pop_front();
    return n;
  }
  std::expected<void, IoError> write_all(std::span<const std::uint8_t> bytes) override {
    if (written_) written_->insert(written_->end(), bytes.begin(), bytes.end());
    return {};
  }

 private:
  std::deque<Bytes> reads_;
  Bytes* written_;
};

Bytes server_frame(std::uint8_t first, std::string_view payload) {
  Bytes out = {first};
  if (payload.size() <= 125) {
    out.push_back(static_cast<std::uint8_t>(payload.size()));
  } else if (payload.size() <= 65535) {
    out.push_back(126);
    out.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(payload.size()));
  } else {
    out.push_back(127);
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(payload.size() >> shift));
  }
  for (const char c : payload) out.push_back(static_cast<std::uint8_t>(c));
  return out;
}

WsConn conn_over(std::deque<Bytes> reads, Bytes* written = nullptr) {
  return WsConn(std::make_unique<ScriptedStream>(std::move(reads), written), -1);
}

std::string text_of(const PollResult& r) { return std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : "<none>"; }

TEST(WebSocket, AcceptValueOfTheRfcExample) {
  EXPECT_EQ(accept_value("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");  // RFC 6455 section 1.3
}

TEST(WebSocket, LengthFormsAndMasking) {
  const std::uint8_t key[4] = {1, 2, 3, 4};
  struct Case {
    std::size_t size;
    std::size_t header;
    std::uint8_t second;
  };
  for (const Case& c : {Case{0, 6, 0x80}, Case{125, 6, 0xFD}, Case{126, 8, 0xFE}, Case{65535, 8, 0xFE}, Case{65536, 14, 0xFF}}) {
    const std::string text(c.size, 'a');
    const Bytes frame = text_frame(text, key);
    ASSERT_EQ(frame.size(), c.header + c.size) << c.size;
    EXPECT_EQ(frame[0], 0x81);
    EXPECT_EQ(frame[1], c.second);
    EXPECT_EQ(Bytes(frame.begin() + static_cast<std::ptrdiff_t>(c.header) - 4, frame.begin() + static_cast<std::ptrdiff_t>(c.header)), (Bytes{1, 2, 3, 4}));
    if (c.size > 0) {
      EXPECT_EQ(frame[c.header], 'a' ^ 1);
    }
    if (c.size > 5) {
      EXPECT_EQ(frame[c.header + 5], 'a' ^ 2);
    }
  }
}

TEST(WebSocket, MasksAreFreshPerFrame) {
  Bytes written;
  WsConn conn = conn_over({}, &written);
  ASSERT_TRUE(conn.send_text("x"));
  ASSERT_TRUE(conn.send_text("x"));
  ASSERT_TRUE(conn.send_text("x"));
  ASSERT_EQ(written.size(), 21u);
  const Bytes k1(written.begin() + 2, written.begin() + 6), k2(written.begin() + 9, written.begin() + 13),
      k3(written.begin() + 16, written.begin() + 20);
  EXPECT_FALSE(k1 == k2 && k2 == k3);  // three equal random keys: 2^-64
}

TEST(WebSocket, FramesAcrossReadsTimeoutsAndControlFrames) {
  const Bytes hello = server_frame(0x81, "hello");
  WsConn conn = conn_over({Bytes(hello.begin(), hello.begin() + 3), {}, Bytes(hello.begin() + 3, hello.end())});
  EXPECT_TRUE(std::holds_alternative<NoMessage>(conn.poll_text()));  // partial frame kept
  EXPECT_EQ(text_of(conn.poll_text()), "hello");
  EXPECT_TRUE(std::holds_alternative<Closed>(conn.poll_text()));  // end of stream

  Bytes two = server_frame(0x81, "one");
  const Bytes second = server_frame(0x81, "two");
  two.insert(two.end(), second.begin(), second.end());
  WsConn both = conn_over({two});
  EXPECT_EQ(text_of(both.poll_text()), "one");
  EXPECT_EQ(text_of(both.poll_text()), "two");

  Bytes mixed = server_frame(0x89, "ping");
  for (const Bytes& b : {server_frame(0x82, "binary"), server_frame(0x81, "\xff"), server_frame(0x81, "after"),
                         server_frame(0x88, "")}) {
    mixed.insert(mixed.end(), b.begin(), b.end());
  }
  Bytes written;
  WsConn control = conn_over({mixed}, &written);
  EXPECT_EQ(text_of(control.poll_text()), "after");
  EXPECT_TRUE(std::holds_alternative<Closed>(control.poll_text()));
  EXPECT_TRUE(written.empty());  // no pong, no close reply
}

TEST(WebSocket, MaskedServerFramesAreUnmasked) {
  Bytes frame = {0x81, 0x83, 9, 8, 7, 6, 'a' ^ 9, 'b' ^ 8, 'c' ^ 7};
  WsConn conn = conn_over({frame});
  EXPECT_EQ(text_of(conn.poll_text()), "abc");
}

TEST(WebSocket, OversizedFramesReportClosedWithoutBuffering) {
  // 2^40 bytes announced, and a length whose top bit is set.
  for (const Bytes& head : {Bytes{0x81, 127, 0, 0, 1, 0, 0, 0, 0, 0}, Bytes{0x81, 127, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                            Bytes{0x81, 127, 0, 0, 0, 0, 4, 0, 0, 1}}) {
    WsConn conn = conn_over({head, Bytes(100, 'x')});
    EXPECT_TRUE(std::holds_alternative<Closed>(conn.poll_text()));
  }
  EXPECT_TRUE(std::holds_alternative<FrameHead>(read_frame_head(Bytes{0x81, 127, 0, 0, 0, 0, 4, 0, 0, 0})));  // 64 MiB itself
  EXPECT_TRUE(std::holds_alternative<Incomplete>(read_frame_head(Bytes{0x81, 126, 0})));
}

TEST(WebSocket, ClosedReportsThePeersCode) {
  struct Case {
    Bytes reads;
    std::optional<std::uint16_t> code;
    bool clean;
  };
  const Case cases[] = {
      {server_frame(0x88, std::string("\x03\xE8" "bye", 5)), 1000, true},
      {server_frame(0x88, std::string("\x0F\xA1", 2)), 4001, true},
      {server_frame(0x88, ""), std::nullopt, true},  // no code: the caller reports 1005
      {Bytes{}, std::nullopt, false},                 // the stream ended without a close frame
  };
  for (const Case& c : cases) {
    std::deque<Bytes> reads;
    if (!c.reads.empty()) reads.push_back(c.reads);
    WsConn conn = conn_over(reads);
    const PollResult r = conn.poll_text();
    ASSERT_TRUE(std::holds_alternative<Closed>(r));
    EXPECT_EQ(std::get<Closed>(r).code, c.code);
    EXPECT_EQ(std::get<Closed>(r).clean, c.clean);
  }
}

TEST(WebSocket, SendCloseWritesOneMaskedCloseFrame) {
  Bytes written;
  WsConn conn = conn_over({}, &written);
  ASSERT_TRUE(conn.send_close(1000));
  ASSERT_EQ(written.size(), 8u);
  EXPECT_EQ(written[0], 0x88);
  EXPECT_EQ(written[1], 0x82);
  EXPECT_EQ(written[6] ^ written[2], 0x03);
  EXPECT_EQ(written[7] ^ written[3], 0xE8);
  const std::uint8_t key[4] = {0, 0, 0, 0};
  EXPECT_EQ(close_frame(4001, key), (Bytes{0x88, 0x82, 0, 0, 0, 0, 0x0F, 0xA1}));
}

}  // namespace
