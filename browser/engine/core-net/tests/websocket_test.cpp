// The WebSocket client's framing over a scripted stream: length forms, masks,
// frames split across reads, time-outs, fragments, control frames, the closing
// handshake, protocol errors and oversized frames.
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
  // Keeps only the pointer to the capture buffer, so the vector must outlive the connection that
  // owns this stream; the tests declare it first. With a null pointer, writes are accepted and
  // dropped.
  explicit ScriptedStream(std::deque<Bytes> reads, Bytes* written = nullptr)
      : reads_(std::move(reads)), written_(written) {}
  std::expected<std::size_t, IoError> read(std::uint8_t* into, std::size_t size) override {
    // Zero bytes without an error is how the stream signals its end, as with a POSIX read.
    if (reads_.empty()) return 0;
    Bytes& next = reads_.front();
    if (next.empty()) {
      // The empty piece is removed as it is reported, so one empty piece makes exactly one
      // time-out and the next read goes on with the script.
      reads_.pop_front();
      return std::unexpected(IoError{EAGAIN, "timed out"});
    }
    const std::size_t n = std::min(size, next.size());
    std::copy_n(next.begin(), n, into);
    next.erase(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(n));
    // A piece larger than the caller's buffer is handed out over several reads. Once used up it
    // has to leave the queue at once, because an empty piece left in front would be read as a
    // scripted time-out.
    if (next.empty()) reads_.pop_front();
    return n;
  }
  // Every write succeeds in full, so these tests see what is sent but not how a failed write is
  // handled.
  std::expected<void, IoError> write_all(std::span<const std::uint8_t> bytes) override {
    if (written_) written_->insert(written_->end(), bytes.begin(), bytes.end());
    return {};
  }

 private:
  std::deque<Bytes> reads_;
  Bytes* written_;
};

// Builds an unmasked frame, as a server sends it. The first byte is taken as given, so callers can
// set the final bit, reserved bits and any opcode, including invalid ones. The length always takes
// the shortest form: 126 bytes become 126, 0x00, 0x7E.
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
    // The 64-bit length goes out most significant byte first; the cast keeps the low eight bits of
    // each shift.
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(payload.size() >> shift));
  }
  for (const char c : payload) out.push_back(static_cast<std::uint8_t>(c));
  return out;
}

WsConn conn_over(std::deque<Bytes> reads, Bytes* written = nullptr) {
  return WsConn(std::make_unique<ScriptedStream>(std::move(reads), written), -1);
}

// The placeholder turns any other poll result into a failed comparison that prints, where std::get
// alone would throw.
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
  // The sizes sit on both sides of each change of length form. The second byte is the mask bit
  // 0x80 plus the length or marker: 125 gives 0xFD, 126 gives 0xFE with two length bytes, 65536
  // gives 0xFF with eight. With the four key bytes the headers are 2+4, 2+2+4 and 2+8+4 bytes.
  for (const Case& c : {Case{0, 6, 0x80}, Case{125, 6, 0xFD}, Case{126, 8, 0xFE}, Case{65535, 8, 0xFE}, Case{65536, 14, 0xFF}}) {
    const std::string text(c.size, 'a');
    const Bytes frame = text_frame(text, key);
    ASSERT_EQ(frame.size(), c.header + c.size) << c.size;
    EXPECT_EQ(frame[0], 0x81);
    EXPECT_EQ(frame[1], c.second);
    // The mask key is the last four bytes of the header, whichever length form comes before it.
    EXPECT_EQ(Bytes(frame.begin() + static_cast<std::ptrdiff_t>(c.header) - 4, frame.begin() + static_cast<std::ptrdiff_t>(c.header)), (Bytes{1, 2, 3, 4}));
    if (c.size > 0) {
      EXPECT_EQ(frame[c.header], 'a' ^ 1);
    }
    if (c.size > 5) {
      // Payload byte 5 shows that the key repeats: 5 % 4 is 1, and key[1] is 2.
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
  // Three frames of 2 header bytes, 4 key bytes and 1 payload byte each, so frames start at 0, 7
  // and 14 and their keys at 2, 9 and 16.
  ASSERT_EQ(written.size(), 21u);
  const Bytes k1(written.begin() + 2, written.begin() + 6), k2(written.begin() + 9, written.begin() + 13),
      k3(written.begin() + 16, written.begin() + 20);
  EXPECT_FALSE(k1 == k2 && k2 == k3);  // three equal random keys: 2^-64
}

TEST(WebSocket, FramesAcrossReadsAndTimeouts) {
  const Bytes hello = server_frame(0x81, "hello");
  // The cut after three bytes leaves the two header bytes and the "h" in the first piece; the
  // empty piece then times out the read before the rest arrives.
  WsConn conn = conn_over({Bytes(hello.begin(), hello.begin() + 3), {}, Bytes(hello.begin() + 3, hello.end())});
  EXPECT_TRUE(std::holds_alternative<NoMessage>(conn.poll_text()));  // partial frame kept
  EXPECT_EQ(text_of(conn.poll_text()), "hello");
  EXPECT_TRUE(std::holds_alternative<Closed>(conn.poll_text()));  // end of stream

  Bytes two = server_frame(0x81, "one");
  const Bytes second = server_frame(0x81, "two");
  two.insert(two.end(), second.begin(), second.end());
  // Both frames arrive as one piece, so bytes read beyond the first frame must be kept for the
  // next poll.
  WsConn both = conn_over({two});
  EXPECT_EQ(text_of(both.poll_text()), "one");
  EXPECT_EQ(text_of(both.poll_text()), "two");
}

Bytes joined(std::initializer_list<Bytes> frames) {
  Bytes out;
  for (const Bytes& f : frames) out.insert(out.end(), f.begin(), f.end());
  return out;
}

// The client frames written, unmasked: (first byte, payload) each.
std::vector<std::pair<std::uint8_t, std::string>> client_frames(const Bytes& written) {
  std::vector<std::pair<std::uint8_t, std::string>> out;
  std::size_t pos = 0;
  while (pos < written.size()) {
    // std::get throws when the head is incomplete or refused, so malformed output fails the test
    // instead of being skipped.
    const auto head = std::get<FrameHead>(read_frame_head(std::span(written).subspan(pos)));
    // Takes the four bytes before the payload as the key, which holds only for masked frames; this
    // helper cannot read the output of server_frame.
    const std::uint8_t* key = written.data() + pos + head.header_size - 4;
    std::string payload;
    for (std::size_t i = 0; i < head.length; ++i) payload += static_cast<char>(written[pos + head.header_size + i] ^ key[i % 4]);
    out.emplace_back(written[pos], payload);
    pos += head.header_size + head.length;
  }
  return out;
}

TEST(WebSocket, FragmentsPingsAndBinaryMessages) {
  // A text message in three fragments with a ping between them, then a
  // binary message in two fragments (RFC 6455 section 5.4).
  Bytes written;
  // First bytes without 0x80 leave the message open: 0x01 starts text, 0x02 starts binary, 0x00
  // continues and 0x80 continues and ends it. The ping (0x89) in between must not disturb the text
  // collected so far.
  WsConn conn = conn_over({joined({server_frame(0x01, "Hel"), server_frame(0x89, "are you there"),
                                   server_frame(0x00, "lo, "), server_frame(0x80, "w\xc3\xb6rld"),
                                   server_frame(0x02, std::string("\0\x01", 2)), server_frame(0x80, "\xff\xfe"),
                                   server_frame(0x8A, "unasked pong"), server_frame(0x81, "after")})},
                          &written);
  EXPECT_EQ(text_of(conn.poll_text()), "Hello, w\xc3\xb6rld");
  const PollResult binary = conn.poll_text();
  ASSERT_TRUE(std::holds_alternative<Binary>(binary));
  EXPECT_EQ(std::get<Binary>(binary).data, (Bytes{0, 1, 0xFF, 0xFE}));
  EXPECT_EQ(text_of(conn.poll_text()), "after");
  // The ping was answered with a pong carrying its payload; nothing else went out.
  EXPECT_EQ(client_frames(written), (std::vector<std::pair<std::uint8_t, std::string>>{{0x8A, "are you there"}}));
  // A UTF-8 sequence split between fragments is whole in the message.
  WsConn split = conn_over({joined({server_frame(0x01, "\xc3"), server_frame(0x80, "\xb6")})});
  // Neither half is valid UTF-8 alone, so the check cannot be made fragment by fragment.
  EXPECT_EQ(text_of(split.poll_text()), "\xc3\xb6");
  Bytes sent;
  WsConn sender = conn_over({}, &sent);
  ASSERT_TRUE(sender.send_binary(Bytes{0, 0xFF}));
  EXPECT_EQ(client_frames(sent), (std::vector<std::pair<std::uint8_t, std::string>>{{0x82, std::string("\0\xff", 2)}}));
}

TEST(WebSocket, ProtocolErrorsFailTheConnectionWithTheirCode) {
  struct Case {
    const char* name;
    Bytes reads;
    std::uint16_t code;
  };
  // Close bodies start with the code, high byte first: 0x03E8 is 1000, 0x03ED is 1005, 0x03E7 is
  // 999 and 0x1388 is 5000. The masked frame is well formed apart from its direction: 0x83 is the
  // mask bit plus length 3, followed by the key 9, 8, 7, 6.
  const Case cases[] = {
      {"text not UTF-8", server_frame(0x81, "\xff"), 1007},
      {"fragmented text not UTF-8", joined({server_frame(0x01, "ok"), server_frame(0x80, "\xc3")}), 1007},
      {"close reason not UTF-8", server_frame(0x88, std::string("\x03\xe8\xff", 3)), 1007},
      {"continuation first", server_frame(0x80, "x"), 1002},
      {"new message inside a fragmented one", joined({server_frame(0x01, "a"), server_frame(0x81, "b")}), 1002},
      {"fragmented ping", server_frame(0x09, "p"), 1002},
      {"ping of 126 bytes", server_frame(0x89, std::string(126, 'p')), 1002},
      {"reserved bit", server_frame(0xC1, "x"), 1002},
      {"reserved data opcode", server_frame(0x83, "x"), 1002},
      {"reserved control opcode", server_frame(0x8B, ""), 1002},
      {"masked server frame", Bytes{0x81, 0x83, 9, 8, 7, 6, 'a' ^ 9, 'b' ^ 8, 'c' ^ 7}, 1002},
      {"one-byte close body", server_frame(0x88, "\x03"), 1002},
      {"close code 1005 on the wire", server_frame(0x88, std::string("\x03\xed", 2)), 1002},
      {"close code 999", server_frame(0x88, std::string("\x03\xe7", 2)), 1002},
      {"close code 5000", server_frame(0x88, std::string("\x13\x88", 2)), 1002},
  };
  for (const Case& c : cases) {
    Bytes written;
    WsConn conn = conn_over({c.reads}, &written);
    // A single poll has to reach the error, even where a valid first fragment precedes the
    // offending frame.
    const PollResult r = conn.poll_text();
    ASSERT_TRUE(std::holds_alternative<Closed>(r)) << c.name;
    const Closed& closed = std::get<Closed>(r);
    EXPECT_EQ(closed.code, c.code) << c.name;
    EXPECT_FALSE(closed.clean) << c.name;
    EXPECT_FALSE(closed.failure.empty()) << c.name;
    // The close frame sent carries the code, and it is the only frame.
    const auto frames = client_frames(written);
    ASSERT_EQ(frames.size(), 1u) << c.name;
    EXPECT_EQ(frames[0].first, 0x88) << c.name;
    // The body is the code alone, high byte first: 1002 is 0x03EA, sent as 0x03, 0xEA.
    EXPECT_EQ(frames[0].second, std::string({static_cast<char>(c.code >> 8), static_cast<char>(c.code & 0xFF)})) << c.name;
  }
}

TEST(WebSocket, OversizedFramesReportClosedWithoutBuffering) {
  // 2^40 bytes announced, and a length whose top bit is set.
  for (const Bytes& head : {Bytes{0x81, 127, 0, 0, 1, 0, 0, 0, 0, 0}, Bytes{0x81, 127, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                            Bytes{0x81, 127, 0, 0, 0, 0, 4, 0, 0, 1}}) {
    // Only 100 payload bytes follow, so the verdict must come from the announced length. A client
    // waiting for the payload would meet the end of the stream and report no code. The third head
    // announces 0x04000001 bytes, one more than 64 MiB.
    WsConn conn = conn_over({head, Bytes(100, 'x')});
    const PollResult r = conn.poll_text();
    ASSERT_TRUE(std::holds_alternative<Closed>(r));
    EXPECT_EQ(std::get<Closed>(r).code, CODE_TOO_BIG);
  }
  EXPECT_TRUE(std::holds_alternative<FrameHead>(read_frame_head(Bytes{0x81, 127, 0, 0, 0, 0, 4, 0, 0, 0})));  // 64 MiB itself
  // The marker 126 calls for two length bytes and only one is there, which means more input is
  // needed, not an error.
  EXPECT_TRUE(std::holds_alternative<Incomplete>(read_frame_head(Bytes{0x81, 126, 0})));
}

TEST(WebSocket, ClosedReportsThePeersCodeAndReason) {
  struct Case {
    Bytes reads;
    std::optional<std::uint16_t> code;
    bool clean;
    std::string reason;
  };
  // The literals are split after the code because "b" and "c" are hexadecimal digits and would
  // otherwise extend the escape. The explicit sizes count the two code bytes: 5 for "bye", 7 for
  // the reason whose last letter takes two bytes.
  const Case cases[] = {
      {server_frame(0x88, std::string("\x03\xE8" "bye", 5)), 1000, true, "bye"},
      {server_frame(0x88, std::string("\x0F\xA1" "caf\xC3\xA9", 7)), 4001, true, "caf\xC3\xA9"},
      {server_frame(0x88, std::string("\x0F\xA1", 2)), 4001, true, ""},
      {server_frame(0x88, ""), std::nullopt, true, ""},  // no code: the caller reports 1005
      {Bytes{}, std::nullopt, false, ""},                 // the stream ended without a close frame
  };
  for (const Case& c : cases) {
    std::deque<Bytes> reads;
    // An empty piece would script a time-out, so the case without a close frame needs an empty
    // queue to get the end of the stream.
    if (!c.reads.empty()) reads.push_back(c.reads);
    Bytes written;
    WsConn conn = conn_over(reads, &written);
    const PollResult r = conn.poll_text();
    ASSERT_TRUE(std::holds_alternative<Closed>(r));
    EXPECT_EQ(std::get<Closed>(r).code, c.code);
    EXPECT_EQ(std::get<Closed>(r).clean, c.clean);
    EXPECT_EQ(std::get<Closed>(r).reason, c.reason);
    // A close frame is answered with one echoing its code (RFC 6455 section 5.5.1).
    const auto frames = client_frames(written);
    if (!c.clean) {
      EXPECT_TRUE(frames.empty());
      continue;
    }
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].first, 0x88);
    // The reply repeats the code without the reason, and a close without a code is answered with
    // an empty body.
    const std::string echoed = c.code ? std::string({static_cast<char>(*c.code >> 8), static_cast<char>(*c.code & 0xFF)}) : "";
    EXPECT_EQ(frames[0].second, echoed);
  }
  // After this side's own close frame, the peer's close gets no second one.
  Bytes written;
  WsConn conn = conn_over({server_frame(0x88, std::string("\x03\xe8", 2))}, &written);
  // The close must be sent before the poll that reads the peer's close; in the other order the
  // poll would already have answered it.
  ASSERT_TRUE(conn.send_close(1000));
  ASSERT_TRUE(std::holds_alternative<Closed>(conn.poll_text()));
  EXPECT_EQ(client_frames(written).size(), 1u);
}

TEST(WebSocket, SendCloseWritesOneMaskedCloseFrame) {
  Bytes written;
  WsConn conn = conn_over({}, &written);
  ASSERT_TRUE(conn.send_close(1000));
  // Two header bytes, four key bytes and the two-byte code.
  ASSERT_EQ(written.size(), 8u);
  EXPECT_EQ(written[0], 0x88);
  EXPECT_EQ(written[1], 0x82);
  // The payload starts at 6 and the key at 2, so these two XORs recover 0x03E8, which is 1000,
  // whatever key was drawn.
  EXPECT_EQ(written[6] ^ written[2], 0x03);
  EXPECT_EQ(written[7] ^ written[3], 0xE8);
  const std::uint8_t key[4] = {0, 0, 0, 0};
  EXPECT_EQ(close_frame(4001, key), (Bytes{0x88, 0x82, 0, 0, 0, 0, 0x0F, 0xA1}));
}

}  // namespace
