// The multiplexed connection against a scripted peer on the other end of a
// socket pair: the peer reads the client's frames and answers with frames the
// test writes, so every case is exact and quick.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core_net/h2/frame.h"
#include "core_net/h2/mux.h"
#include "core_net/hpack.h"

namespace {

using namespace core_net;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using h2::frame::Frame;

// HTTP/2 clients must send these 24 bytes before their first frame.
constexpr std::string_view PREFACE = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

// Plays the server by hand and owns its end of the socket pair. buf_ holds bytes received but not
// yet returned as frames, so one read may serve several calls of next. The preface has to be
// consumed first, or next would take its text for a frame header.
class Peer {
 public:
  explicit Peer(int fd) : fd_(fd) {}
  ~Peer() { ::close(fd_); }

  // Raw bytes available within `wait`.
  Bytes read_raw(std::chrono::milliseconds wait) {
    // Empty means a timeout, a closed connection or an error; callers cannot tell which.
    pollfd p{fd_, POLLIN, 0};
    Bytes out;
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return out;
    // Makes a single recv of up to 1 MiB and returns what it got, which may end in the middle of a
    // frame.
    out.resize(1 << 20);
    const ssize_t n = ::recv(fd_, out.data(), out.size(), 0);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
  }

  void consume_preface() {
    while (buf_.size() < PREFACE.size()) {
      const Bytes more = read_raw(2000ms);
      ASSERT_FALSE(more.empty());
      buf_.insert(buf_.end(), more.begin(), more.end());
    }
    ASSERT_TRUE(std::equal(PREFACE.begin(), PREFACE.end(), buf_.begin()));
    // Settings may have arrived with the preface, so what follows it stays in the buffer.
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(PREFACE.size()));
  }

  // The next frame from the client, or nothing within `wait`.
  std::optional<Frame> next(std::chrono::milliseconds wait = 2000ms) {
    // One deadline for the whole call, so a frame that trickles in does not restart the wait.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
      // The buffer is tried before the socket, because an earlier read may have left whole frames
      // in it.
      auto parsed = h2::frame::parse_frame(buf_, h2::frame::MAX_PAYLOAD);
      if (auto* got = std::get_if<h2::frame::Parsed>(&parsed)) {
        buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(got->consumed));
        return std::move(got->frame);
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return std::nullopt;
      const Bytes more = read_raw(left);
      buf_.insert(buf_.end(), more.begin(), more.end());
    }
  }

  // The next frame of a type, skipping others (settings acks, updates).
  std::optional<Frame> next_of(std::uint8_t type, std::chrono::milliseconds wait = 2000ms) {
    // The wait applies to each frame, not to the whole search, and skipped frames are gone for
    // later calls.
    while (auto f = next(wait)) {
      if (f->frame_type == type) return f;
    }
    return std::nullopt;
  }

  // The client's acknowledgement of our settings, sent once they are in force;
  // the client's own settings frame may come before it.
  bool settings_ack() {
    while (auto f = next_of(h2::frame::SETTINGS))
      if (f->flags & h2::frame::FLAG_ACK) return true;
    return false;
  }

  void send(const Frame& f) { send_raw(f.encode()); }
  // Repeats until all is written, since send may take only part. It stops quietly when the client
  // has closed, which the flood tests depend on, and MSG_NOSIGNAL keeps that case from killing the
  // process with SIGPIPE.
  void send_raw(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

 private:
  int fd_;
  Bytes buf_;
};

Frame make(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, Bytes payload = {}) {
  Frame f;
  f.frame_type = type;
  f.flags = flags;
  f.stream_id = stream;
  f.payload = std::move(payload);
  return f;
}

// A new encoder each time, so no block depends on an earlier one.
Bytes block_of(const hpack::HeaderList& fields) { return hpack::Encoder().encode(fields); }

// END_HEADERS is added here; callers pass END_STREAM when no body follows.
Frame headers(std::uint32_t stream, const hpack::HeaderList& fields, std::uint8_t flags) {
  return make(h2::frame::HEADERS, flags | h2::frame::FLAG_END_HEADERS, stream, block_of(fields));
}

Frame data(std::uint32_t stream, std::string_view text, std::uint8_t flags) {
  return make(h2::frame::DATA, flags, stream, Bytes(text.begin(), text.end()));
}

Bytes u32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

// Members are destroyed in reverse order, so this reference to the connection goes before the peer
// closes its socket.
struct Fixture {
  std::unique_ptr<Peer> peer;
  std::shared_ptr<h2::mux::MuxConnection> mux;
};

// Gives one end of the pair to the connection and the other to the peer. Passing false leaves the
// opening bytes unread for a test that checks them. The checks are EXPECT because ASSERT cannot be
// used in a function that returns a value.
Fixture connect(bool consume_preface = true) {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  Fixture f;
  f.peer = std::make_unique<Peer>(fds[1]);
  auto started = h2::mux::MuxConnection::start(h2::mux::Transport(fds[0], nullptr));
  EXPECT_TRUE(started);
  f.mux = *started;
  if (consume_preface) f.peer->consume_preface();
  return f;
}

// The request keeps the path as a view, so callers pass string literals that outlive the thread
// using it.
h2::client::Request get(std::string_view path = "/") {
  h2::client::Request r;
  r.method = "GET";
  r.scheme = "https";
  r.authority = "example.test";
  r.path = path;
  return r;
}

using Result = std::expected<h2::client::Response, std::string>;

// The request blocks until its response is complete, so it runs on its own thread while the test
// acts as the server. The lambda copies the request, but a body is only a span: the bytes behind
// it must live until the future is done.
std::future<Result> launch(const std::shared_ptr<h2::mux::MuxConnection>& mux, h2::client::Request request) {
  return std::async(std::launch::async, [mux, request] { return mux->request(request); });
}

TEST(H2Mux, PrefaceSettingsAndWindowInOneWrite) {
  Fixture f = connect(false);
  const Bytes first = f.peer->read_raw(2000ms);
  // Preface 24, SETTINGS 9 + 24 and WINDOW_UPDATE 9 + 4. A second write could be missed by the
  // single recv, which is what makes this a test for one write.
  ASSERT_EQ(first.size(), 24u + 33u + 13u);
  EXPECT_TRUE(std::equal(PREFACE.begin(), PREFACE.end(), first.begin()));
  const Bytes settings(first.begin() + 24, first.begin() + 57);
  // Four settings of 6 bytes: push off, stream window 0x7FFFFFFF, frame size 262144, header table
  // 4096.
  EXPECT_EQ(settings, (Bytes{0, 0, 24, 4, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 4, 0x7F, 0xFF, 0xFF, 0xFF, 0, 5, 0, 4, 0, 0,
                             0, 1, 0, 0, 0x10, 0}));
  // The connection window starts at 65535 and SETTINGS cannot change it, so this update lifts it
  // to the maximum: 2147483647 - 65535 = 2147418112.
  EXPECT_EQ(Bytes(first.begin() + 57, first.end()), h2::frame::window_update(0, 2147418112).encode());
}

TEST(H2Mux, StreamIdsAndHeaderFlags) {
  Fixture f = connect();
  // Streams opened by a client have odd numbers and are never reused, so the requests on this
  // connection get 1, 3 and 5.
  for (std::uint32_t expected_id : {1u, 3u, 5u}) {
    auto pending = launch(f.mux, get("/x"));
    auto h = f.peer->next_of(h2::frame::HEADERS);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->stream_id, expected_id);
    // END_STREAM and END_HEADERS together: there is no body and the block fits in one frame.
    EXPECT_EQ(h->flags, 0x5);
    // A new decoder for each request works only while the client's blocks do not refer to entries
    // from earlier requests.
    hpack::Decoder d;
    EXPECT_EQ(d.decode(h->payload).value(),
              (hpack::HeaderList{{":method", "GET"}, {":scheme", "https"}, {":authority", "example.test"}, {":path", "/x"}}));
    f.peer->send(headers(expected_id, {{":status", "200"}, {"x-n", "1"}}, 0));
    f.peer->send(data(expected_id, "hello", h2::frame::FLAG_END_STREAM));
    const Result r = pending.get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 200);
    // The :status field becomes r->status and is not repeated among the headers.
    EXPECT_EQ(r->headers, (std::vector<std::pair<std::string, std::string>>{{"x-n", "1"}}));
    EXPECT_EQ(std::string(r->body.begin(), r->body.end()), "hello");
  }
}

TEST(H2Mux, BodySplitIntoFramesOfTheDefaultSize) {
  Fixture f = connect();
  const Bytes body(40000, 'b');
  auto request = get();
  request.method = "POST";
  request.body = std::span<const std::uint8_t>(body);
  auto pending = launch(f.mux, request);
  auto h = f.peer->next_of(h2::frame::HEADERS);
  ASSERT_TRUE(h);
  // END_HEADERS alone, since END_STREAM has to wait for the last DATA frame.
  EXPECT_EQ(h->flags, 0x4);
  std::vector<std::pair<std::size_t, std::uint8_t>> seen;
  while (seen.size() < 3) {
    auto d = f.peer->next_of(h2::frame::DATA);
    ASSERT_TRUE(d);
    seen.emplace_back(d->payload.size(), d->flags);
  }
  // 40000 = 16384 + 16384 + 7232, with END_STREAM on the last frame only. The total is below the
  // initial window of 65535, so no credit has to be granted.
  EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, std::uint8_t>>{{16384, 0}, {16384, 0}, {7232, 1}}));
  f.peer->send(headers(1, {{":status", "204"}}, h2::frame::FLAG_END_STREAM));
  EXPECT_EQ(pending.get().value().status, 204);
}

TEST(H2Mux, LargeBodyWaitsForFlowControlCredit) {
  Fixture f = connect();
  // The peer shrinks the stream window to 16,384 bytes.
  f.peer->send(h2::frame::settings(std::vector<h2::frame::Setting>{{h2::frame::SETTINGS_INITIAL_WINDOW_SIZE, 16384}}));
  // Without this wait the request could start sending under the old, larger window.
  ASSERT_TRUE(f.peer->settings_ack());
  const Bytes body(200000, 'p');
  auto request = get();
  request.method = "POST";
  request.body = std::span<const std::uint8_t>(body);
  auto pending = launch(f.mux, request);
  std::size_t received = 0;
  bool ended = false;
  while (!ended) {
    // Only what the windows allow arrives; then the peer grants more.
    std::size_t burst = 0;
    // The first frame of a burst may be slow on a loaded machine; the rest of
    // the burst follows at once.
    std::chrono::milliseconds wait = 10000ms;
    while (auto d = f.peer->next(wait)) {
      if (d->frame_type != h2::frame::DATA) continue;
      // Once a burst has begun, 40 ms of silence counts as its end.
      wait = 40ms;
      EXPECT_LE(d->payload.size(), 16384u);
      burst += d->payload.size();
      ended = d->flags & h2::frame::FLAG_END_STREAM;
    }
    ASSERT_GT(burst, 0u);
    // The connection window still has more room in the first round, so the stream window of 16384
    // is what holds the client back.
    EXPECT_LE(burst, 16384u);
    received += burst;
    if (!ended) {
      // Both windows need the credit. With only the stream refilled, three bursts would use 49152
      // of the connection's 65535 bytes and leave the fourth one byte short.
      f.peer->send(h2::frame::window_update(1, static_cast<std::uint32_t>(burst)));
      f.peer->send(h2::frame::window_update(0, static_cast<std::uint32_t>(burst)));
    }
  }
  EXPECT_EQ(received, body.size());
  f.peer->send(headers(1, {{":status", "200"}}, h2::frame::FLAG_END_STREAM));
  EXPECT_EQ(pending.get().value().status, 200);
}

TEST(H2Mux, MaxConcurrentStreamsGatesRequests) {
  // A limit of 0 acts like 1 here: the first request goes out with no other stream open, and the
  // second waits for it.
  for (std::uint32_t limit : {1u, 0u}) {
    Fixture f = connect();
    f.peer->send(h2::frame::settings(std::vector<h2::frame::Setting>{{h2::frame::SETTINGS_MAX_CONCURRENT_STREAMS, limit}}));
    ASSERT_TRUE(f.peer->settings_ack());
    auto first = launch(f.mux, get("/1"));
    ASSERT_TRUE(f.peer->next_of(h2::frame::HEADERS));
    auto second = launch(f.mux, get("/2"));
    // 100 ms of silence stands for being held back. The request is sent only after the response on
    // stream 1 has ended.
    EXPECT_FALSE(f.peer->next_of(h2::frame::HEADERS, 100ms));  // waits for the first
    f.peer->send(headers(1, {{":status", "200"}}, h2::frame::FLAG_END_STREAM));
    EXPECT_EQ(first.get().value().status, 200);
    auto h = f.peer->next_of(h2::frame::HEADERS);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->stream_id, 3u);
    f.peer->send(headers(3, {{":status", "201"}}, h2::frame::FLAG_END_STREAM));
    EXPECT_EQ(second.get().value().status, 201);
  }
}

TEST(H2Mux, InformationalThenFinalHeaders) {
  Fixture f = connect();
  auto pending = launch(f.mux, get());
  ASSERT_TRUE(f.peer->next_of(h2::frame::HEADERS));
  // Fields of the interim 103 are kept and put before the final ones, while its status is replaced
  // by 200.
  f.peer->send(headers(1, {{":status", "103"}, {"link", "</a.css>"}}, 0));
  f.peer->send(headers(1, {{":status", "200"}, {"x-final", "1"}}, 0));
  // An empty DATA frame is enough to end the stream.
  f.peer->send(data(1, "", h2::frame::FLAG_END_STREAM));
  const Result r = pending.get();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->headers, (std::vector<std::pair<std::string, std::string>>{{"link", "</a.css>"}, {"x-final", "1"}}));
}

TEST(H2Mux, StatusThatIsNotANumberGivesZero) {
  Fixture f = connect();
  auto pending = launch(f.mux, get());
  ASSERT_TRUE(f.peer->next_of(h2::frame::HEADERS));
  f.peer->send(headers(1, {{":status", "2x0"}}, h2::frame::FLAG_END_STREAM));
  // A bad status is not an error for the request: it completes with 0.
  EXPECT_EQ(pending.get().value().status, 0);
}

TEST(H2Mux, ContinuationAssemblyWithPaddingAndEndStreamFromHeaders) {
  Fixture f = connect();
  auto pending = launch(f.mux, get());
  ASSERT_TRUE(f.peer->next_of(h2::frame::HEADERS));
  const Bytes block = block_of({{":status", "200"}, {"x-one", "aaaa"}, {"x-two", "bbbb"}});
  // HEADERS with END_STREAM, PADDED and PRIORITY carrying the first 3 bytes.
  Bytes first = {2, 0, 0, 0, 0, 16};
  // The six bytes so far are a pad length of 2 and five priority bytes. After the first piece of
  // the block come the two padding bytes it announces.
  first.insert(first.end(), block.begin(), block.begin() + 3);
  first.insert(first.end(), {0, 0});
  f.peer->send(make(h2::frame::HEADERS, h2::frame::FLAG_END_STREAM | h2::frame::FLAG_PADDED | h2::frame::FLAG_PRIORITY, 1, first));
  // The cuts at 3 and 8 ignore field borders, so the pieces can be decoded only after they are
  // joined.
  f.peer->send(make(h2::frame::CONTINUATION, 0, 1, Bytes(block.begin() + 3, block.begin() + 8)));
  // END_STREAM came with HEADERS, but the response must not complete before END_HEADERS closes the
  // block.
  EXPECT_EQ(pending.wait_for(50ms), std::future_status::timeout);
  f.peer->send(make(h2::frame::CONTINUATION, h2::frame::FLAG_END_HEADERS, 1, Bytes(block.begin() + 8, block.end())));
  const Result r = pending.get();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->headers.size(), 2u);
  EXPECT_TRUE(r->body.empty());
}

TEST(H2Mux, PaddedDataIsStripped) {
  Fixture f = connect();
  auto pending = launch(f.mux, get());
  ASSERT_TRUE(f.peer->next_of(h2::frame::HEADERS));
  f.peer->send(headers(1, {{":status", "200"}}, 0));
  // A pad length of 3, the text, then three padding bytes that must not reach the body.
  f.peer->send(make(h2::frame::DATA, h2::frame::FLAG_PADDED | h2::frame::FLAG_END_STREAM, 1, {3, 'o', 'k', 0, 0, 0}));
  const Result r = pending.get();
  EXPECT_EQ(std::string(r->body.begin(), r->body.end()), "ok");
}

TEST(H2Mux, OneMebibyteOfDataReturnsCreditOnce) {
  Fixture f = connect();
  auto pending = launch(f.mux, get());
  ASSERT_TRUE(f.peer->next_of(h2::frame::HEADERS));
  f.peer->send(headers(1, {{":status", "200"}}, 0));
  const std::string chunk(65536, 'd');
  // 16 * 65536 = 1048576 bytes, each frame well below the 262144 that the client announced.
  for (int i = 0; i < 16; ++i) f.peer->send(data(1, chunk, 0));
  std::vector<std::pair<std::uint32_t, Bytes>> updates;
  // Wait generously for the two updates (a loaded machine may be slow to read a
  // mebibyte), then briefly for any further one.
  while (updates.size() < 2) {
    auto u = f.peer->next_of(h2::frame::WINDOW_UPDATE, 10000ms);
    // Leaves the comparison below to fail and show what did arrive.
    if (!u) break;
    updates.emplace_back(u->stream_id, u->payload);
  }
  while (auto u = f.peer->next_of(h2::frame::WINDOW_UPDATE, 300ms)) updates.emplace_back(u->stream_id, u->payload);
  // One update for the stream and then one for the connection, each for the whole mebibyte, rather
  // than one per frame.
  EXPECT_EQ(updates, (std::vector<std::pair<std::uint32_t, Bytes>>{{1, u32(1048576)}, {0, u32(1048576)}}));
  f.peer->send(data(1, "", h2::frame::FLAG_END_STREAM));
  EXPECT_EQ(pending.get().value().body.size(), 1048576u);
}

// Large held bodies with a length announced, on two streams at once, their
// DATA interleaved and written in one go (so that much of it may arrive before
// the body's room is made): each arrives whole and in order, and a body that
// does not add up to its length, or is over the stream's cap, fails alone.
TEST(H2Mux, LargeBodiesWithALengthArriveWholeOrFail) {
  struct Case {
    std::size_t announced;
    std::size_t sent;
    std::size_t frame;
    std::uint64_t body_max;
    std::string error;  // empty: the body arrives whole
  };
  // The mismatched rows are off by a single byte in each direction. In the last row the length is
  // right, but both are above the cap of 400000.
  const Case cases[] = {
      {600000, 600000, 16384, UINT64_MAX, ""},
      {300000, 300000, 1000, UINT64_MAX, ""},
      {262145, 262145, 65536, UINT64_MAX, ""},
      {600000, 600001, 16384, UINT64_MAX, "h2 mux: body of 600001 bytes does not match content-length 600000"},
      {600000, 599999, 16384, UINT64_MAX, "h2 mux: body of 599999 bytes does not match content-length 600000"},
      {600000, 600000, 16384, 400000, "response body over the 400000 bytes cap"},
  };
  // At the same position stream 3 has a byte one higher than stream 1, so data credited to the
  // wrong stream shows up.
  auto byte_at = [](std::size_t i, std::uint32_t stream) { return static_cast<std::uint8_t>((i * 7 + stream) >> 1); };
  for (const Case& c : cases) {
    Fixture f = connect();
    std::vector<std::future<Result>> pending;
    for (std::uint32_t stream : {1u, 3u}) {
      // The request holds its path as a view: a literal outlives the request's thread.
      h2::client::Request r = get(stream == 1 ? "/1" : "/3");
      r.body_max = c.body_max;
      pending.push_back(launch(f.mux, r));
      // Waiting for each HEADERS before the next launch ties the first future to stream 1 and the
      // second to stream 3.
      ASSERT_TRUE(f.peer->next_of(h2::frame::HEADERS));
    }
    Bytes burst;
    auto add = [&](const Frame& frame) {
      const Bytes encoded = frame.encode();
      burst.insert(burst.end(), encoded.begin(), encoded.end());
    };
    for (std::uint32_t stream : {1u, 3u}) add(headers(stream, {{":status", "200"}, {"content-length", std::to_string(c.announced)}}, 0));
    // One frame for each stream in turn. The last may be short: 600000 bytes in frames of 16384
    // end with 10176, and that frame carries END_STREAM.
    for (std::size_t pos = 0; pos < c.sent; pos += c.frame) {
      const std::size_t take = std::min(c.frame, c.sent - pos);
      for (std::uint32_t stream : {1u, 3u}) {
        Bytes payload(take);
        for (std::size_t i = 0; i < take; ++i) payload[i] = byte_at(pos + i, stream);
        add(make(h2::frame::DATA, pos + take == c.sent ? h2::frame::FLAG_END_STREAM : 0, stream, std::move(payload)));
      }
    }
    // send may block until the client has read enough, so the burst leaves from its own thread
    // while this one waits for the responses. It refers to burst, which must not go away before
    // the join.
    std::thread sender([&] { f.peer->send_raw(burst); });
    for (std::uint32_t n = 0; n < 2; ++n) {
      const std::uint32_t stream = 1 + 2 * n;
      const Result r = pending[n].get();
      if (!c.error.empty()) {
        ASSERT_FALSE(r) << c.announced << " " << c.sent;
        EXPECT_EQ(r.error(), c.error);
        continue;
      }
      ASSERT_TRUE(r) << r.error();
      ASSERT_EQ(r->body.size(), c.sent);
      std::size_t wrong = 0;
      // Counts the differences, so a bad body gives one failure and not one for every byte.
      for (std::size_t i = 0; i < c.sent; ++i) wrong += r->body[i] != byte_at(i, stream);
      EXPECT_EQ(wrong, 0u) << c.sent << " on stream " << stream;
    }
    sender.join();
  }
}

TEST(H2Mux, ResetFailsOneStreamOnly) {
  Fixture f = connect();
  auto one = launch(f.mux, get("/1"));
  ASSERT_TRUE(f.peer->next_of(h2::frame::HEADERS));
  auto two = launch(f.mux, get("/2"));
  ASSERT_TRUE(f.peer->next_of(h2::frame::HEADERS));
  f.peer->send(make(h2::frame::RST_STREAM, 0, 1, u32(8)));
  EXPECT_EQ(one.get().error(), "h2 mux: stream reset (error 8)");
  f.peer->send(headers(3, {{":status", "200"}}, h2::frame::FLAG_END_STREAM));
  EXPECT_EQ(two.get().value().status, 200);
}

TEST(H2Mux, RefusedStreamIsUnprocessed) {
  Fixture f = connect();
  // request_checked reports the error as text plus a flag that says whether the server can have
  // acted on the request.
  auto pending = std::async(std::launch::async, [mux = f.mux] { return mux->request_checked(get()); });
  ASSERT_TRUE(f.peer->next_of(h2::frame::HEADERS));
  // Code 7 is REFUSED_STREAM, by which an HTTP/2 server states that it did no work on the stream,
  // so the request may be sent again.
  f.peer->send(make(h2::frame::RST_STREAM, 0, 1, u32(7)));
  auto r = pending.get();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().unprocessed);
}

TEST(H2Mux, GoawayFailsEveryStreamAndLaterRequests) {
  Fixture f = connect();
  auto one = std::async(std::launch::async, [mux = f.mux] { return mux->request_checked(get("/1")); });
  ASSERT_TRUE(f.peer->next_of(h2::frame::HEADERS));
  auto two = std::async(std::launch::async, [mux = f.mux] { return mux->request_checked(get("/2")); });
  ASSERT_TRUE(f.peer->next_of(h2::frame::HEADERS));
  // The payload is the last stream the server may have handled (1) and then an error code (0, no
  // error).
  Bytes payload = u32(1);
  const Bytes code = u32(0);
  payload.insert(payload.end(), code.begin(), code.end());
  f.peer->send(make(h2::frame::GOAWAY, 0, 0, payload));
  auto r1 = one.get();
  auto r2 = two.get();
  EXPECT_EQ(r1.error().text, "h2 mux: server sent GOAWAY");
  EXPECT_FALSE(r1.error().unprocessed);  // stream 1 may have been processed
  EXPECT_EQ(r2.error().text, "h2 mux: server sent GOAWAY");
  EXPECT_TRUE(r2.error().unprocessed);  // stream 3 is above the last stream id
  // The connection remembers why it ended and gives later requests the same text.
  EXPECT_EQ(f.mux->request(get()).error(), "h2 mux: server sent GOAWAY");
}

TEST(H2Mux, OversizedFrameEndsTheConnection) {
  Fixture f = connect();
  auto pending = launch(f.mux, get());
  ASSERT_TRUE(f.peer->next_of(h2::frame::HEADERS));
  // Only a header, with length 0x040001 = 262145: the client must refuse it without waiting for a
  // payload.
  f.peer->send_raw({0x04, 0x00, 0x01, 0, 0, 0, 0, 0, 1});
  EXPECT_EQ(pending.get().error(), "h2 frame length 262145 exceeds max 262144");
}

TEST(H2Mux, PingIsAnswered) {
  Fixture f = connect();
  const Bytes payload = {1, 2, 3, 4, 5, 6, 7, 8};
  f.peer->send(make(h2::frame::PING, 0, 0, payload));
  auto pong = f.peer->next_of(h2::frame::PING);
  ASSERT_TRUE(pong);
  // The flags must be ACK alone and the payload the same 8 bytes, by which a sender matches the
  // answer to its ping.
  EXPECT_EQ(pong->flags, h2::frame::FLAG_ACK);
  EXPECT_EQ(pong->payload, payload);
}

TEST(H2Mux, SettingsAreAcknowledgedUntilAFloodEndsWithEnhanceYourCalm) {
  Fixture f = connect();
  auto pending = launch(f.mux, get());
  ASSERT_TRUE(f.peer->next_of(h2::frame::HEADERS));
  const Bytes empty_settings = make(h2::frame::SETTINGS, 0, 0).encode();
  Bytes burst;
  for (int i = 0; i < 100; ++i) burst.insert(burst.end(), empty_settings.begin(), empty_settings.end());
  f.peer->send_raw(burst);
  // Each of the hundred must get its own acknowledgement, so a burst of this size stays within the
  // bound.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(f.peer->settings_ack()) << i;
  // Far more than the per-second bound: GOAWAY with ENHANCE_YOUR_CALM (0xb).
  Bytes flood;
  for (int i = 0; i < 20000; ++i) flood.insert(flood.end(), empty_settings.begin(), empty_settings.end());
  // Sent from another thread because the client answers while it reads: this one has to keep
  // draining the acknowledgements, or both directions could fill up and stall.
  std::thread sender([&] { f.peer->send_raw(flood); });
  auto goaway = f.peer->next_of(h2::frame::GOAWAY, 10000ms);
  sender.join();
  ASSERT_TRUE(goaway);
  // Last stream id 0, then the error code.
  EXPECT_EQ(goaway->payload, (Bytes{0, 0, 0, 0, 0, 0, 0, 0xb}));
  EXPECT_EQ(pending.get().error(), "h2 mux: too many SETTINGS frames from the server");
}

TEST(H2Mux, PingFloodEndsWithEnhanceYourCalm) {
  Fixture f = connect();
  // A PING payload is exactly 8 bytes, so the frames are valid and only their number can be the
  // reason for the GOAWAY.
  const Bytes ping = make(h2::frame::PING, 0, 0, Bytes(8, 7)).encode();
  Bytes flood;
  for (int i = 0; i < 20000; ++i) flood.insert(flood.end(), ping.begin(), ping.end());
  std::thread sender([&] { f.peer->send_raw(flood); });
  auto goaway = f.peer->next_of(h2::frame::GOAWAY, 10000ms);
  sender.join();
  ASSERT_TRUE(goaway);
  EXPECT_EQ(goaway->payload, (Bytes{0, 0, 0, 0, 0, 0, 0, 0xb}));
}

TEST(H2Mux, SilentStreamIsCancelledAfterItsDeadline) {
  // The timeout applies to the whole process, so it is set before connecting and put back at the
  // end for the tests that follow.
  h2::mux::seams::set_stream_timeout(300ms);
  Fixture f = connect();
  auto pending = launch(f.mux, get());
  ASSERT_TRUE(f.peer->next_of(h2::frame::HEADERS));
  EXPECT_EQ(pending.get().error(), "h2 mux: stream 1: no data for 300 ms");
  auto rst = f.peer->next_of(h2::frame::RST_STREAM);
  ASSERT_TRUE(rst);
  EXPECT_EQ(rst->stream_id, 1u);
  // The request has already failed here; the reset with code 8 (CANCEL) tells the server to stop
  // working on the stream.
  EXPECT_EQ(rst->payload, u32(8));
  h2::mux::seams::set_stream_timeout(h2::mux::STREAM_TIMEOUT);
}

TEST(H2Mux, HeaderBlocksOfUnknownStreamsKeepTheDecoderInStep) {
  Fixture f = connect();
  auto pending = launch(f.mux, get());
  ASSERT_TRUE(f.peer->next_of(h2::frame::HEADERS));
  // Stream 7 is unknown; its block inserts "x-shared: yes" into the dynamic
  // table, split over HEADERS and CONTINUATION.
  const Bytes indexed = {0x88, 0x40, 8, 'x', '-', 's', 'h', 'a', 'r', 'e', 'd', 3, 'y', 'e', 's'};
  // The cut falls inside the name, after its "x", so the client has to join the pieces even for a
  // stream it does not know.
  f.peer->send(make(h2::frame::HEADERS, 0, 7, Bytes(indexed.begin(), indexed.begin() + 4)));
  f.peer->send(make(h2::frame::CONTINUATION, h2::frame::FLAG_END_HEADERS, 7, Bytes(indexed.begin() + 4, indexed.end())));
  // Stream 1 refers to dynamic index 62.
  f.peer->send(make(h2::frame::HEADERS, h2::frame::FLAG_END_HEADERS | h2::frame::FLAG_END_STREAM, 1, {0x88, 0xBE}));
  const Result r = pending.get();
  ASSERT_TRUE(r) << r.error();
  // 0xBE is 0x80 | 62, the newest dynamic entry. Had the block on stream 7 been skipped undecoded,
  // that index would be out of range and this request would fail.
  EXPECT_EQ(r->headers, (std::vector<std::pair<std::string, std::string>>{{"x-shared", "yes"}}));
}

TEST(H2Mux, LargeHeaderBlockIsSentWithContinuation) {
  Fixture f = connect();
  auto request = get();
  // The code for "v" has 7 bits, so the value takes about 35000 bytes and the block needs three
  // frames of at most 16384.
  request.headers = {{"x-big", std::string(40000, 'v')}};
  auto pending = launch(f.mux, request);
  auto h = f.peer->next_of(h2::frame::HEADERS);
  ASSERT_TRUE(h);
  // END_STREAM belongs on HEADERS even though the block goes on; END_HEADERS comes with the last
  // CONTINUATION.
  EXPECT_EQ(h->flags, h2::frame::FLAG_END_STREAM);
  EXPECT_EQ(h->payload.size(), 16384u);
  Bytes block = h->payload;
  while (true) {
    auto c = f.peer->next_of(h2::frame::CONTINUATION);
    ASSERT_TRUE(c);
    block.insert(block.end(), c->payload.begin(), c->payload.end());
    if (c->flags & h2::frame::FLAG_END_HEADERS) break;
  }
  hpack::Decoder d;
  EXPECT_EQ(d.decode(block).value().back().second.size(), 40000u);
  f.peer->send(headers(1, {{":status", "200"}}, h2::frame::FLAG_END_STREAM));
  EXPECT_EQ(pending.get().value().status, 200);
}

TEST(H2Mux, HeaderBlockAboveTheLargestFrameLengthIsAnError) {
  Fixture f = connect();
  auto request = get();
  // One byte more than the 16777215 that a 24-bit frame length can express, even before the rest
  // of the block.
  request.headers = {{"x-huge", std::string(16777216, '\x01')}};  // raw: no Huffman for byte 0x01
  // Called directly, without a thread, because it must fail before any answer from the peer is
  // needed.
  auto r = f.mux->request_checked(request);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text.starts_with("h2 mux: header block of ")) << r.error().text;
  EXPECT_TRUE(r.error().unprocessed);
  EXPECT_FALSE(f.peer->next_of(h2::frame::HEADERS, 50ms));  // nothing was sent
}

TEST(H2Mux, ClosedConnectionFailsRequests) {
  Fixture f = connect();
  auto pending = launch(f.mux, get());
  ASSERT_TRUE(f.peer->next_of(h2::frame::HEADERS));
  // Destroying the peer closes its socket, so the client reads end of file with the request still
  // open.
  f.peer.reset();
  EXPECT_EQ(pending.get().error(), "h2 mux: connection closed");
}

}  // namespace
