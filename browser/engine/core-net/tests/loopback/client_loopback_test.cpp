// The HTTP client against servers started on 127.0.0.1: the scripted python3
// server (framing, pooling, redirects, cookies, codings, TLS failures), a
// DNS-over-HTTPS fixture, and nginx-light compared with curl.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "../../src/net_seams.h"
#include "core_net/cache.h"
#include "core_net/capture.h"
#include "core_net/client.h"
#include "core_net/doh.h"
#include "core_net/netlog.h"
#include "core_net/pool.h"
#include "fixtures.h"

namespace {

using core_net::RequestInit;
using core_net::Response;
using core_url::Url;
using namespace core_net_test;

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The server and its directory are static, started once per suite; the jar is an ordinary member,
// and gtest builds a new fixture object for each test, so cookies last within one test only. The
// server's request log and the client's idle connections outlive a test, so tests that count
// either one clear it or note its value first.
class Loopback : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir;
    server = new ScriptedServer(*dir, "plain");
  }
  // The server was built on the directory, so it goes first. The derived Faults suite inherits
  // both suite functions; gtest runs a suite's tests together, so the pointers are deleted here
  // before the other suite's set-up assigns them again.
  static void TearDownTestSuite() {
    delete server;
    delete dir;
  }
  // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a server that
  // did not start.
  void SetUp() override { ASSERT_TRUE(server->running()); }

  // A different host gives another origin while still naming the same server port; the redirect
  // test uses "localhost" for this.
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(server->port) + path;
  }
  // Sends through the test's own jar, so cookies set by one call are sent by later calls in the
  // same test. The parsed address is dereferenced unchecked, so path must make a valid URL.
  std::expected<Response, std::string> get(const std::string& path, RequestInit init = {}) {
    return core_net::request(*Url::parse(url(path)), init, jar);
  }
  // The scripted server labels its answers with x-conn; equal labels are taken as the same
  // connection and different ones as a new dial. It reads through r, which must hold a response.
  std::string conn_of(const std::expected<Response, std::string>& r) { return r->header("x-conn").value_or("?"); }

  core_net::cookie::CookieJar jar;
  static TempDir* dir;
  static ScriptedServer* server;
};
TempDir* Loopback::dir = nullptr;
ScriptedServer* Loopback::server = nullptr;

TEST_F(Loopback, SequentialRequestsShareOneConnection) {
  auto first = get("/len/10");
  auto second = get("/len/20");
  ASSERT_TRUE(first && second) << (first ? second.error() : first.error());
  EXPECT_EQ(first->body.size(), 10u);
  EXPECT_EQ(second->body.size(), 20u);
  EXPECT_EQ(conn_of(first), conn_of(second));
}

TEST_F(Loopback, SevenConcurrentFinishesLeaveSixIdle) {
  // The idle pool is shared by the whole process, so connections left by earlier tests would
  // distort the count at the end.
  core_net::pool::seams::clear_idle();
  std::vector<std::thread> threads;
  std::atomic<int> ok = 0;
  for (int i = 0; i < 7; ++i) {
    threads.emplace_back([&] {
      // Each thread brings its own jar; the fixture's jar is not shared between threads here.
      core_net::cookie::CookieJar own;
      // The 300 ms answer keeps the seven requests overlapping, so none can take over a connection
      // another has finished with. Seven connections come back and six are kept; the seventh is
      // over the limit for one host.
      if (core_net::request(*Url::parse(url("/slow?ms=300")), {}, own)) ++ok;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 7);
  EXPECT_EQ(core_net::pool::seams::idle_count("127.0.0.1", server->port, false), 6u);
}

TEST_F(Loopback, IdleConnectionClosedByServerIsRedialled) {
  auto closing = get("/idle-close");
  ASSERT_TRUE(closing);
  // Gives the server time to close its side, so the pooled connection is already dead when the
  // next request looks for one.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  auto next = get("/len/3");
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(text(next->body), "xxx");
  // Different labels show that the second request went out on a new connection and did not fail on
  // the closed one.
  EXPECT_NE(conn_of(closing), conn_of(next));
}

TEST_F(Loopback, ResponsesThatEndTheConnectionAreNotPooled) {
  // Three ways for a connection to end with its response: the older protocol version, an explicit
  // close, and a body with no length that runs until the stream ends. The request after each must
  // arrive on another connection.
  for (const char* path : {"/http10", "/keepalive-close", "/close-delimited"}) {
    auto ended = get(path);
    ASSERT_TRUE(ended) << path << ": " << ended.error();
    auto next = get("/len/1");
    ASSERT_TRUE(next);
    EXPECT_NE(conn_of(ended), conn_of(next)) << path;
  }
  EXPECT_EQ(text(get("/http10")->body), "hello");
  EXPECT_EQ(text(get("/close-delimited")->body), "until the end of the stream");
}

TEST_F(Loopback, BodilessAnswersEndAfterTheirHeaderBlock) {
  // These statuses never carry a body. A client that waited for one would hang or spoil the
  // connection; the equal label on the next request shows that reading stopped at the blank line.
  for (const char* path : {"/204", "/304"}) {
    auto empty = get(path);
    ASSERT_TRUE(empty) << path << ": " << empty.error();
    EXPECT_TRUE(empty->body.empty());
    auto next = get("/len/1");
    ASSERT_TRUE(next);
    EXPECT_EQ(conn_of(empty), conn_of(next)) << path;
  }
  // A missing body must not be mistaken for one cut short, so the incomplete flag stays off.
  for (const char* path : {"/204", "/304"}) {
    EXPECT_FALSE(get(path)->incomplete) << path;
  }
  // An answer to HEAD has no body whatever its headers say about length, so the connection can be
  // used again straight away.
  RequestInit head{"HEAD", {}, std::nullopt, std::nullopt};
  auto headed = get("/head", head);
  ASSERT_TRUE(headed) << headed.error();
  EXPECT_TRUE(headed->body.empty());
  EXPECT_EQ(conn_of(headed), conn_of(get("/len/1")));
}

// RFC 9110 8.6 and RFC 9112 6.3: repeated Content-Length values that agree
// (as fields or as a list) give the length; values that differ fail the
// response, held or streamed, and the connection is not used again.
TEST_F(Loopback, ContentLengthValuesThatDifferAreAFramingError) {
  // The same length as two fields, as one comma-separated list with a space (%20), and as a mix of
  // both; all three reduce to 5.
  for (const char* query : {"v=5&v=5", "v=5,%205", "v=5&v=5,5"}) {
    auto agreed = get(std::string("/lengths?") + query);
    ASSERT_TRUE(agreed) << query << ": " << agreed.error();
    EXPECT_EQ(text(agreed->body), "hello") << query;
  }
  auto sink = [](std::span<const std::uint8_t>) { return true; };
  // In the last case the first value, 6, fits the body "hello!" exactly, so a client that simply
  // took the first value would appear to succeed. It must fail all the same.
  for (const char* query : {"v=5&v=6", "v=5,%206", "v=6&v=5&body=hello!"}) {
    const std::string path = std::string("/lengths?") + query;
    auto conflict = get(path);
    ASSERT_FALSE(conflict) << query;
    EXPECT_TRUE(conflict.error().starts_with("conflicting Content-Length values ")) << conflict.error();
    auto streamed = core_net::request_streaming(*Url::parse(url(path)), {}, jar, sink);
    ASSERT_FALSE(streamed) << query;
    EXPECT_EQ(streamed.error(), conflict.error());
  }
  // The message gives the values in the order they arrived, so swapping them in the query swaps
  // them in the text.
  EXPECT_EQ(get("/lengths?v=5&v=6").error(), "conflicting Content-Length values 5 and 6");
  EXPECT_EQ(get("/lengths?v=6&v=5&body=hello!").error(), "conflicting Content-Length values 6 and 5");
  // Bytes left over from a refused response would be read as the start of this one if its
  // connection were reused.
  auto next = get("/len/3");
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(text(next->body), "xxx");
}

TEST_F(Loopback, ChunkedWithExtensionsAndTrailersKeepsTheConnection) {
  auto chunked = get("/chunked");
  ASSERT_TRUE(chunked) << chunked.error();
  EXPECT_EQ(text(chunked->body), "abcdefg");
  // The same label is only possible if the trailers were read to their end; anything left unread
  // would be in the way of the next response.
  EXPECT_EQ(conn_of(chunked), conn_of(get("/len/1")));
}

// Each a fault the caller must see as an error, never a short or raw body
// passed as whole; the limits are set small so the servers that never end
// are cut quickly.
class Faults : public Loopback {
 protected:
  // The limits are process-wide. The fields not set here keep their defaults, and the base set-up
  // still checks that the server is running.
  void SetUp() override {
    Loopback::SetUp();
    core_net::pool::Limits small;
    // 64 * 1024 is 65536 bytes, the figure that the boundary tests below use directly.
    small.body_max = 64 * 1024;
    small.idle_timeout = std::chrono::milliseconds(300);
    core_net::pool::seams::set_limits(small);
  }
  // Puts the defaults back even after a failed assertion, so that later tests do not run under the
  // small limits.
  void TearDown() override { core_net::pool::seams::set_limits(core_net::pool::Limits{}); }
};

TEST_F(Faults, BodiesCutShortAreErrorsAndNeverCached) {
  for (const auto& [path, error] : {std::pair{"/short", "body ended after 4 of 10 bytes"},
                                    std::pair{"/cut-chunk", "chunked body ended before its last chunk"},
                                    std::pair{"/no-last-chunk", "chunked body ended before its last chunk"}}) {
    // A new cache for each path, so that a size of 0 speaks for this response alone.
    core_net::cache::HttpCache cache;
    auto cut = core_net::fetch_cached(*Url::parse(url(path)), jar, cache);
    ASSERT_FALSE(cut) << path;
    EXPECT_EQ(cut.error(), error) << path;
    EXPECT_EQ(cache.size(), 0u) << path;
    // The same path without the cache must give the same error: the fault comes from reading the
    // body, not from the caching layer.
    auto again = get(path);
    ASSERT_FALSE(again) << path;
    EXPECT_EQ(again.error(), error) << path;
  }
  auto whole = get("/len/7");  // the next request is unharmed
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(text(whole->body), "xxxxxxx");
}

TEST_F(Faults, CodedBodiesThatDoNotDecodeAreErrors) {
  for (const char* coding : {"gzip-corrupt", "gzip-cut", "br-cut"}) {
    auto bad = get(std::string("/coded?coding=") + coding);
    ASSERT_FALSE(bad) << coding;
    // Only the fixed start of the message is compared, since what follows depends on the coding
    // and its decoder.
    EXPECT_TRUE(bad.error().starts_with("content decoding failed (")) << coding << ": " << bad.error();
  }
  // Under the cap a large gzip body decodes; past it the error names the cap.
  auto fits = get("/zeros?n=65536");
  ASSERT_TRUE(fits) << fits.error();
  EXPECT_EQ(fits->body.size(), 65536u);
  // One byte more than 65536. The zeros compress to very little, so it is the decoded size that is
  // held against the cap, and the error says so.
  auto bomb = get("/zeros?n=65537");
  ASSERT_FALSE(bomb);
  EXPECT_EQ(bomb.error(), "decoded gzip body over the 64 KiB cap");
}

TEST_F(Faults, TheBodyCapHoldsForEveryFraming) {
  // One path each for chunked framing, for a body that ends with the connection, and for a
  // declared length. All three must fail with the same words, so no framing gets round the cap.
  for (const char* path : {"/endless-chunked", "/endless-close", "/huge-length"}) {
    auto endless = get(path);
    ASSERT_FALSE(endless) << path;
    EXPECT_EQ(endless.error(), "response body over the 64 KiB cap") << path;
  }
  // The cap is inclusive: a body of exactly 65536 bytes is still accepted.
  auto at_cap = get("/len/65536");
  ASSERT_TRUE(at_cap) << at_cap.error();
  EXPECT_EQ(at_cap->body.size(), 65536u);
}

// Streamed bodies arrive in pieces of at most one read, whatever the framing;
// faults are errors as for held bodies.
TEST_F(Loopback, StreamedBodiesArriveInPiecesOfOneReadAtMost) {
  // A path, the total number of bytes the consumer should receive, and how those bytes begin.
  struct Case {
    const char* path;
    std::size_t size;
    std::string start;
  };
  // Sizes count decoded bytes: the gzip case is 40 repeats of a 45-character sentence, so 1800.
  // The redirect case expects just the 5 bytes of its target, so nothing from the 302 itself may
  // reach the consumer, and 204 delivers nothing.
  for (const Case& c : {Case{"/len/1000000", 1000000, "xxx"}, Case{"/chunked", 7, "abc"},
                        Case{"/close-delimited", 27, "until"}, Case{"/coded?coding=gzip", 1800, "The quick"},
                        Case{"/r?status=302&location=/len/5", 5, "xxxxx"}, Case{"/204", 0, ""}}) {
    std::string got;
    std::size_t largest = 0;
    // The consumer may see a piece only during the call, so the bytes are copied out. Returning
    // true asks for more.
    auto r = core_net::request_streaming(*Url::parse(url(c.path)), {}, jar, [&](std::span<const std::uint8_t> piece) {
      got.append(piece.begin(), piece.end());
      largest = std::max(largest, piece.size());
      return true;
    });
    ASSERT_TRUE(r) << c.path << ": " << r.error();
    // A streamed body goes to the consumer alone; the response comes back with its status and
    // headers but an empty body.
    EXPECT_TRUE(r->body.empty()) << c.path;
    EXPECT_EQ(got.size(), c.size) << c.path;
    EXPECT_TRUE(got.starts_with(c.start)) << c.path;
    // Just the plain /len case is held to the read size here, with a million bytes to make sure
    // that many reads are needed.
    if (std::string_view(c.path).starts_with("/len")) EXPECT_LE(largest, core_net::pool::STREAM_READ_SIZE);
  }
  // A consumer that returns false ends the request, and the caller gets an error rather than a
  // response with part of its body.
  auto refused = core_net::request_streaming(*Url::parse(url("/len/100")), {}, jar, [](auto) { return false; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "body refused by the consumer");
}

TEST_F(Faults, StreamedBodiesReportFaultsAndHaveNoCap) {
  auto sink = [](std::span<const std::uint8_t>) { return true; };
  EXPECT_EQ(core_net::request_streaming(*Url::parse(url("/short")), {}, jar, sink).error(), "body ended after 4 of 10 bytes");
  EXPECT_EQ(core_net::request_streaming(*Url::parse(url("/no-last-chunk")), {}, jar, sink).error(),
            "chunked body ended before its last chunk");
  EXPECT_TRUE(core_net::request_streaming(*Url::parse(url("/coded?coding=gzip-corrupt")), {}, jar, sink)
                  .error()
                  .starts_with("content decoding failed (gzip): "));
  // Past the 64 KiB cap of held bodies, as long as the consumer takes it.
  std::size_t taken = 0;
  // The consumer counts what it gets and refuses once it has a million bytes, well past the
  // fixture's 65536. The error must therefore be the consumer's refusal and not the cap.
  auto endless = core_net::request_streaming(*Url::parse(url("/endless-chunked")), {}, jar, [&](auto piece) {
    taken += piece.size();
    return taken < 1000000;
  });
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error(), "body refused by the consumer");
  EXPECT_GE(taken, 1000000u);
  // The missing size cap does not lift the idle time-out: the fixture's 300 ms still ends a
  // streamed body that stalls.
  EXPECT_EQ(core_net::request_streaming(*Url::parse(url("/stall-body")), {}, jar, sink).error(),
            "read: no data for 300 ms");
}

TEST_F(Faults, StalledAndDrippingResponsesTimeOut) {
  // The fixture's idle time-out of 300 ms applies both before the headers are complete and inside
  // the body, and gives the same message for each.
  for (const char* path : {"/stall-head", "/stall-body"}) {
    auto stalled = get(path);
    ASSERT_FALSE(stalled) << path;
    EXPECT_EQ(stalled.error(), "read: no data for 300 ms") << path;
  }
  // Each byte comes well within the idle time-out; the deadline ends it.
  core_net::pool::Limits dripping;
  // The idle wait starts again with each byte, so at 30 s it cannot be what ends this request. The
  // deadline runs from the start and does not restart, so it fires at 400 ms.
  dripping.idle_timeout = std::chrono::milliseconds(30000);
  dripping.deadline = std::chrono::milliseconds(400);
  core_net::pool::seams::set_limits(dripping);
  auto drip = get("/drip");
  ASSERT_FALSE(drip);
  EXPECT_EQ(drip.error(), "read: request timed out after 400 ms");
}

// Silence before the first byte (a long-polling request) and inside a body
// is waited for as long as the idle time-out allows, also past a short connect
// time-out; past the idle time-out the error says that no data came.
TEST_F(Faults, PausesWithinTheIdleTimeOutAreWaitedFor) {
  core_net::pool::Limits bounds;
  // The 700 ms pause lies between the two bounds: longer than the 200 ms allowed for connecting,
  // shorter than the 5000 ms allowed for silence. If the connect bound were still in force after
  // the dial, these requests would fail.
  bounds.connect_timeout = std::chrono::milliseconds(200);
  bounds.idle_timeout = std::chrono::milliseconds(5000);
  core_net::pool::seams::set_limits(bounds);
  auto sink = [](std::span<const std::uint8_t>) { return true; };
  for (const char* at : {"head", "body"}) {
    const std::string path = std::string("/pause?ms=700&at=") + at;
    auto held = get(path);
    ASSERT_TRUE(held) << at << ": " << held.error();
    EXPECT_EQ(text(held->body), "first-half");
    auto streamed = core_net::request_streaming(*Url::parse(url(path)), {}, jar, sink);
    ASSERT_TRUE(streamed) << at << ": " << streamed.error();
  }
  // The connect bound stays at 200 ms, so the 300 ms in the error shows which of the two ended the
  // wait. The 1500 ms pause leaves a wide margin past it.
  bounds.idle_timeout = std::chrono::milliseconds(300);
  core_net::pool::seams::set_limits(bounds);
  for (const char* at : {"head", "body"}) {
    auto silent = get(std::string("/pause?ms=1500&at=") + at);
    ASSERT_FALSE(silent) << at;
    EXPECT_EQ(silent.error(), "read: no data for 300 ms") << at;
  }
}

// The caller's own time-out (a script's XMLHttpRequest timeout) ends a
// request that the client's bounds would still wait for, streamed bodies too.
TEST_F(Faults, TheCallersTimeOutEndsTheRequest) {
  core_net::pool::Limits bounds;
  // With 30 s of silence allowed, the 1500 ms pause would pass under the client's own bounds, so
  // an early end can come only from the caller's 300 ms.
  bounds.idle_timeout = std::chrono::milliseconds(30000);
  core_net::pool::seams::set_limits(bounds);
  RequestInit init;
  init.timeout = std::chrono::milliseconds(300);
  auto sink = [](std::span<const std::uint8_t>) { return true; };
  for (const char* at : {"head", "body"}) {
    const std::string path = std::string("/pause?ms=1500&at=") + at;
    auto held = get(path, init);
    ASSERT_FALSE(held) << at;
    // The caller's time-out is reported in the same words as the client's deadline, \"request
    // timed out\", and not as an idle read.
    EXPECT_EQ(held.error(), "read: request timed out after 300 ms") << at;
    auto streamed = core_net::request_streaming(*Url::parse(url(path)), init, jar, sink);
    ASSERT_FALSE(streamed) << at;
    EXPECT_EQ(streamed.error(), "read: request timed out after 300 ms") << at;
  }
  // The counterpart: 3000 ms is ample for a 300 ms pause, so setting a time-out does no harm to a
  // request that finishes in time.
  init.timeout = std::chrono::milliseconds(3000);
  auto in_time = get("/pause?ms=300&at=body", init);
  ASSERT_TRUE(in_time) << in_time.error();
  EXPECT_EQ(text(in_time->body), "first-half");
}

// With the default bounds, a server silent for 25 s before its answer and
// one silent for 25 s inside its body are both waited for (run side by side).
TEST_F(Loopback, TwentyFiveSecondPausesAreWaitedFor) {
  // Checks the defaults themselves first. The 25 s pauses below would also pass with an idle bound
  // of 26 s, so the requests alone would not notice a default lowered that far.
  EXPECT_GE(core_net::pool::limits().idle_timeout, std::chrono::minutes(2));
  EXPECT_LE(core_net::pool::limits().connect_timeout, std::chrono::seconds(60));
  // Starts as an error so that a result the thread never filled in shows up as "not run".
  std::expected<Response, std::string> head_pause = std::unexpected(std::string("not run"));
  std::thread before_head([&] {
    core_net::cookie::CookieJar own;
    head_pause = core_net::request(*Url::parse(url("/pause?ms=25000&at=head")), {}, own);
  });
  auto body_pause = get("/pause?ms=25000&at=body");
  // The thread writes head_pause, so it may be read only after this join.
  before_head.join();
  ASSERT_TRUE(head_pause) << head_pause.error();
  EXPECT_EQ(text(head_pause->body), "first-half");
  ASSERT_TRUE(body_pause) << body_pause.error();
  EXPECT_EQ(text(body_pause->body), "first-half");
}

// A listener that never accepts: connects complete in the kernel's backlog
// and nothing is ever answered.
struct SilentListener {
  // Binds to port 0, which lets the kernel choose a free port, and reads the choice back with
  // getsockname. If any step fails, port stays 0, which the tests check before they connect.
  SilentListener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(fd, 8) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port = ntohs(address.sin_port);
    }
  }
  // Closing the socket ends the listening, so the object has to stay in scope for as long as
  // requests are made to its port.
  ~SilentListener() { ::close(fd); }
  int fd = -1;
  std::uint16_t port = 0;
};

// A listener whose backlog of one is full: a further connect gets no answer.
struct FullListener {
  // On Linux a listen backlog of 0 still queues one finished connection. The filler takes that
  // place and is never accepted, so the next connect gets no reply and hangs rather than being
  // refused.
  FullListener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(fd, 0) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      // The port is published only once the filler has connected, so a port other than 0 means
      // that the queue is already full.
      if (::connect(filler, reinterpret_cast<sockaddr*>(&address), size) == 0) port = ntohs(address.sin_port);
    }
  }
  ~FullListener() {
    ::close(filler);
    ::close(fd);
  }
  int fd = -1;
  int filler = -1;
  std::uint16_t port = 0;
};

// The connect time-out bounds the dial, TCP connect and TLS handshake alike,
// and its error names it rather than the idle time-out or the deadline.
TEST_F(Faults, TheConnectTimeOutBoundsTheDial) {
  core_net::pool::Limits bounds;
  // The idle time-out and the deadline keep their defaults here, so 300 ms in the message can come
  // only from the connect bound.
  bounds.connect_timeout = std::chrono::milliseconds(300);
  core_net::pool::seams::set_limits(bounds);
  FullListener full;
  ASSERT_NE(full.port, 0);
  const std::string port = std::to_string(full.port);
  auto connect = core_net::request(*Url::parse("http://127.0.0.1:" + port + "/"), {}, jar);
  ASSERT_FALSE(connect);
  EXPECT_EQ(connect.error(), "connect 127.0.0.1:" + port + ": connect timed out after 300 ms");
  // Here the TCP connect succeeds at once from the backlog, so the wait moves on to the handshake.
  // The prefix of the error changes with it, but the time-out is named in the same way.
  SilentListener silent;
  ASSERT_NE(silent.port, 0);
  auto handshake = core_net::request(*Url::parse("https://127.0.0.1:" + std::to_string(silent.port) + "/"), {}, jar);
  ASSERT_FALSE(handshake);
  EXPECT_EQ(handshake.error(), "tls handshake: connect timed out after 300 ms");
}

// The deadline covers the dial: a DNS-over-HTTPS lookup and a TLS handshake
// that get no answer end at the deadline, not at their own longer waits.
TEST_F(Faults, TheDeadlineCoversNameResolutionAndTheHandshake) {
  SilentListener silent;
  ASSERT_NE(silent.port, 0);
  core_net::pool::Limits bounds;
  // The idle bound is far longer than the deadline, so both waits below must be ended by the
  // deadline.
  bounds.idle_timeout = std::chrono::milliseconds(30000);
  bounds.deadline = std::chrono::milliseconds(300);
  core_net::pool::seams::set_limits(bounds);
  ::unsetenv("TOLVAR_DOH");
  // A cached answer would skip the lookup, and the test would then never reach the silent
  // resolver.
  core_net::doh::seams::clear_cache();
  // Lookups now go to a listener that completes the connect but never answers. The server's port
  // in the address below is never dialled, since the name does not resolve.
  core_net::doh::seams::set_endpoint(core_net::doh::seams::Endpoint{"127.0.0.1", silent.port, "localhost"});
  core_net::doh::set_provider(core_net::doh::DohProvider::Quad9);
  auto lookup = core_net::request(*Url::parse(url("/len/1", "never-answered.test")), {}, jar);
  // Provider and endpoint are process-wide, so they are put back before the first assertion: a
  // failed ASSERT returns at once and would leave later tests resolving through the silent
  // listener.
  core_net::doh::set_provider(core_net::doh::DohProvider::Off);
  core_net::doh::seams::set_endpoint(std::nullopt);
  ASSERT_FALSE(lookup);
  // A lookup that runs out of time gives the bare message; the handshake below adds its own
  // prefix.
  EXPECT_EQ(lookup.error(), "request timed out after 300 ms");
  auto handshake = core_net::request(*Url::parse("https://127.0.0.1:" + std::to_string(silent.port) + "/"), {}, jar);
  ASSERT_FALSE(handshake);
  EXPECT_EQ(handshake.error(), "tls handshake: request timed out after 300 ms");
}

TEST_F(Loopback, ContentCodingsDecode) {
  // Builds the text the server is expected to encode: 40 copies of a 45-character sentence, 1800
  // bytes. Every coding, identity included, must give back exactly this.
  const std::string expected = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "The quick brown fox jumps over the lazy dog. ";
    return s;
  }();
  for (const char* coding : {"gzip", "deflate", "rawdeflate", "br", "identity"}) {
    auto coded = get(std::string("/coded?coding=") + coding);
    ASSERT_TRUE(coded) << coded.error();
    EXPECT_EQ(text(coded->body), expected) << coding;
  }
}

TEST_F(Loopback, RequestTextIsByteExact) {
  // Each part tests one rule: the method is sent in capitals, the caller's Connection and
  // accept-encoding are dropped whatever their case, its Accept is added after the default one,
  // and a body that is present but empty still sends Content-Length: 0.
  RequestInit init{"post",
                   {{"Connection", "close"}, {"Accept", "text/x"}, {"X-Custom", "v"}, {"accept-encoding", "x"}},
                   std::vector<std::uint8_t>{}, std::nullopt};
  auto echoed = get("/echo?q", init);
  ASSERT_TRUE(echoed) << echoed.error();
  EXPECT_EQ(text(echoed->body),
            "POST /echo?q HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: " + std::string(core_net::USER_AGENT) +
                "\r\nAccept: */*\r\nAccept-Language: en-US,en;q=0.9\r\nAccept-Encoding: gzip, deflate, br\r\n"
                "Accept: text/x\r\nX-Custom: v\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n");
  // An empty query keeps its question mark in the request line, while the fragment is never sent.
  auto empty_query = get("/echo?#frag");
  ASSERT_TRUE(empty_query);
  EXPECT_TRUE(text(empty_query->body).starts_with("GET /echo? HTTP/1.1\r\n"));
}

TEST_F(Loopback, SmugglingAttemptsFailBeforeAnyIo) {
  const auto before = server->requests().size();
  // In turn: a line break in the method, a line break in a header value, a space in a header name,
  // a zero byte in a value, and an empty name. The zero byte needs the explicit length of 3, as a
  // plain C string would end before it.
  const std::vector<RequestInit> bad = {
      {"GET /x HTTP/1.1\r\n", {}, std::nullopt, std::nullopt},
      {"GET", {{"X-A", "1\r\nX-B: 2"}}, std::nullopt, std::nullopt},
      {"GET", {{"X A", "1"}}, std::nullopt, std::nullopt},
      {"GET", {{"X-A", std::string("a\0b", 3)}}, std::nullopt, std::nullopt},
      {"GET", {{"", "v"}}, std::nullopt, std::nullopt},
  };
  for (const RequestInit& init : bad) {
    auto refused = get("/echo", init);
    EXPECT_FALSE(refused) << init.method;
    if (!refused) {
      EXPECT_TRUE(refused.error().starts_with("bad ")) << refused.error();
    }
  }
  core_net::cache::HttpCache cache;
  // The referrer reaches the request by another argument than the headers, so a line break in it
  // is tried separately.
  auto bad_referer = core_net::fetch_cached_accept_referrer(*Url::parse(url("/echo")), jar, cache, "*/*",
                                                             "http://a\r\nX: y");
  EXPECT_FALSE(bad_referer);
  // The server's log is no longer than at the start, so every refusal came before a request was
  // sent.
  EXPECT_EQ(server->requests().size(), before);
}

TEST_F(Loopback, RedirectMethodAndBodyRules) {
  const std::vector<std::uint8_t> body = {'h', 'i'};
  // Asks the server to redirect a POST with a two-byte body to /echo, which returns the request it
  // received, so the assertions read what the client sent on the second hop.
  auto post = [&](const std::string& status) {
    return get("/r?status=" + status + "&location=/echo", RequestInit{"POST", {}, body, std::nullopt});
  };
  auto found = post("302");
  ASSERT_TRUE(found) << found.error();
  // After a 302 a POST becomes a GET and loses its body, so a Content-Length left over from the
  // first hop would be wrong.
  EXPECT_TRUE(text(found->body).starts_with("GET /echo HTTP/1.1"));
  EXPECT_EQ(text(found->body).find("Content-Length"), std::string::npos);
  auto temporary = post("307");
  ASSERT_TRUE(temporary);
  // A 307 keeps both method and body: the same two bytes are sent again with their length.
  EXPECT_TRUE(text(temporary->body).starts_with("POST /echo HTTP/1.1"));
  EXPECT_TRUE(text(temporary->body).ends_with("Content-Length: 2\r\nConnection: keep-alive\r\n\r\nhi"));
  auto see_other = get("/r?status=303&location=/echo", RequestInit{"HEAD", {}, std::nullopt, std::nullopt});
  ASSERT_TRUE(see_other);
  EXPECT_TRUE(text(see_other->body).starts_with("GET /echo"));
  // Without a Location there is nowhere to go, so the 301 itself is returned as the response and
  // is not an error.
  auto no_location = get("/r?status=301");
  ASSERT_TRUE(no_location);
  EXPECT_EQ(no_location->status, 301);
}

TEST_F(Loopback, RedirectChainsStoreCookiesPerHopAndStopAfterTwentyRedirects) {
  auto chain = get("/chain?n=3");
  ASSERT_TRUE(chain) << chain.error();
  // The body lists the cookies that the last request carried. Each of the three hops set one, so
  // the jar must be updated at every hop and not just from the final response.
  EXPECT_EQ(text(chain->body), "hop3=1; hop2=1; hop1=1");
  // Twenty redirects are followed by every redirecting operation; the 21st fails.
  core_net::cache::HttpCache cache;
  // Twenty is the last count that is accepted. The limit is tried through three entry points, each
  // of which must stop at the same place.
  auto twentieth = get("/chain?n=20");
  EXPECT_TRUE(twentieth) << twentieth.error();
  auto cached = core_net::fetch_cached(*Url::parse(url("/chain?n=20")), jar, cache);
  EXPECT_TRUE(cached) << cached.error();
  auto with_jar = core_net::fetch_with_jar(*Url::parse(url("/chain?n=20")), jar);
  EXPECT_TRUE(with_jar) << with_jar.error();
  auto over = get("/chain?n=21");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "too many redirects");
  EXPECT_EQ(core_net::fetch_cached(*Url::parse(url("/chain?n=21")), jar, cache).error(), "too many redirects");
  EXPECT_EQ(core_net::fetch_with_jar(*Url::parse(url("/chain?n=21")), jar).error(), "too many redirects");
  auto bad = get("/r?status=302&location=http://%5B");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "bad redirect location \"http://[\"");
}

TEST_F(Loopback, RedirectToAnotherOriginDropsCredentials) {
  const RequestInit init{"GET",
                         {{"Authorization", "Basic eA=="}, {"Proxy-Authorization", "p"}, {"Cookie", "c=1"},
                          {"X-Keep", "k"}},
                         std::nullopt, std::nullopt};
  // The control case: on the same origin the credentials are kept, so their absence below is due
  // to the change of origin.
  auto same = get("/r?status=302&location=/echo", init);
  ASSERT_TRUE(same);
  EXPECT_NE(text(same->body).find("Authorization: Basic eA=="), std::string::npos);
  const std::string other = url("/echo", "localhost");
  auto cross = get("/r?status=302&location=" + other, init);
  ASSERT_TRUE(cross) << cross.error();
  const std::string sent = text(cross->body);
  // This search also matches inside "Proxy-Authorization", so one check covers both headers.
  EXPECT_EQ(sent.find("Authorization"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("Cookie"), std::string::npos) << sent;
  EXPECT_NE(sent.find("X-Keep: k"), std::string::npos);
}

// The redirect check sees each hop with the method the rules chose for the
// next one, its header changes reach the next hop, and its refusal ends the
// call before the next hop is sent.
TEST_F(Loopback, RedirectCheckSeesEachHopAndMayChangeOrRefuseIt) {
  std::vector<std::string> seen;
  // The check returns an empty optional to let the hop go ahead, or a text that becomes the error
  // of the whole call.
  const core_net::RedirectCheck note = [&](core_net::Redirect& r) -> std::optional<std::string> {
    seen.push_back(std::to_string(r.response.status) + " " + r.from.pathname() + " " + r.to.pathname() + " " +
                   std::string(r.method));
    // The number is taken after the push, so the first hop adds 1 and the second adds 2. Both must
    // arrive, since headers added at one hop carry over to the next.
    r.headers.emplace_back("X-Hop", std::to_string(seen.size()));
    return std::nullopt;
  };
  const std::vector<std::uint8_t> body = {'h', 'i'};
  // The first location is percent-encoded so that the server takes it as one value. Decoded once
  // it reads /r?status=307&location=/echo, which gives the second redirect.
  auto chained = core_net::request(*Url::parse(url("/r?status=303&location=%2Fr%3Fstatus%3D307%26location%3D%2Fecho")),
                                   RequestInit{"POST", {{"X-Keep", "k"}}, body}, jar, note);
  ASSERT_TRUE(chained) << chained.error();
  // The first entry already says GET although a POST was sent: the 303 rule is applied before the
  // check runs. The 307 then keeps that GET.
  EXPECT_EQ(seen, (std::vector<std::string>{"303 /r /r GET", "307 /r /echo GET"}));
  const std::string sent = text(chained->body);
  EXPECT_TRUE(sent.starts_with("GET /echo HTTP/1.1")) << sent;
  EXPECT_NE(sent.find("X-Keep: k\r\nX-Hop: 1\r\nX-Hop: 2\r\n"), std::string::npos) << sent;

  // Counts requests for /echo itself. The space before the path leaves out log lines for /r that
  // merely have /echo in their query.
  auto echoes = [&] {
    const auto lines = server->requests();
    return std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.ends_with(" /echo"); });
  };
  const auto before = echoes();
  const core_net::RedirectCheck refuse = [](core_net::Redirect&) { return std::optional<std::string>("refused"); };
  auto refused = core_net::request(*Url::parse(url("/r?status=302&location=/echo")), RequestInit{}, jar, refuse);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "refused");
  // An unchanged count shows that the refused hop was never sent, not just that its response was
  // thrown away.
  EXPECT_EQ(echoes(), before);
  // A response that is not followed never reaches the check.
  auto plain = core_net::request(*Url::parse(url("/r?status=301")), RequestInit{}, jar, refuse);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 301);
}

TEST_F(Loopback, CachedFetchServesFreshCopiesAndRevalidates) {
  core_net::cache::HttpCache cache;
  // Counts the logged requests for exactly this path; the leading space keeps longer paths with
  // the same ending from matching.
  auto count = [&](const std::string& path) {
    int n = 0;
    for (const auto& line : server->requests()) n += line.ends_with(" " + path) ? 1 : 0;
    return n;
  };
  // The log covers the whole suite, so the count is compared with its value before the fetches.
  // Three fetches may add only one request; the other two come from the cache.
  const int fresh_before = count("/fresh");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(core_net::fetch_cached(*Url::parse(url("/fresh")), jar, cache));
  EXPECT_EQ(count("/fresh"), fresh_before + 1);
  auto first = core_net::fetch_cached(*Url::parse(url("/etag")), jar, cache);
  auto again = core_net::fetch_cached(*Url::parse(url("/etag")), jar, cache);
  ASSERT_TRUE(first && again);
  // The second fetch must look like the first to the caller: status 200 with the stored body,
  // however the copy was checked.
  EXPECT_EQ(again->status, 200);
  EXPECT_EQ(text(again->body), "stored");
  auto redirected = core_net::fetch_cached(*Url::parse(url("/r?status=302&location=/fresh")), jar, cache);
  ASSERT_TRUE(redirected);
  // The cache holds nothing under the address that redirected, even though its target /fresh can
  // be stored.
  EXPECT_EQ(cache.entry(url("/r?status=302&location=/fresh")), nullptr);
}

TEST_F(Loopback, NetworkLogAndTimingLines) {
  core_net::netlog::set_recording(true);
  ::setenv("TOLVAR_NET_TIMING", "1", 1);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(get("/len/7"));
  const std::string err = testing::internal::GetCapturedStderr();
  ::unsetenv("TOLVAR_NET_TIMING");
  // The elapsed time between the fixed start and end differs from run to run, so only the two ends
  // are compared.
  EXPECT_TRUE(err.starts_with("[net] 127.0.0.1 request: ")) << err;
  EXPECT_TRUE(err.ends_with("ms (ok)\n")) << err;
  const auto entries = core_net::netlog::entries();
  // One request makes one entry, with the final status, the body size of 7 bytes and the content
  // type.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].status, 200);
  EXPECT_EQ(entries[0].bytes, 7u);
  EXPECT_EQ(entries[0].content_type, "text/plain");
  core_net::netlog::set_recording(false);
}

TEST_F(Loopback, ReplayAnswersInsteadOfTheNetwork) {
  core_net::capture::start_recording();
  ASSERT_TRUE(get("/len/4"));
  auto recorded = core_net::capture::take_recording();
  ASSERT_EQ(recorded.size(), 1u);
  // Recordings are keyed by method, a space and the full address.
  const std::string key = "GET " + url("/len/4");
  ASSERT_TRUE(recorded.contains(key));
  // The stored body is changed to differ from the server's "xxxx", so the assertion below can tell
  // a replayed answer from a real one.
  recorded[key].body = {'r', 'e', 'p'};
  const auto before = server->requests().size();
  core_net::capture::set_replay(recorded);
  auto replayed = get("/len/4");
  auto missed = get("/len/5");
  // Replay is process-wide, so it is switched off before the assertions: one that failed first
  // would leave later tests cut off from the network.
  core_net::capture::clear_replay();
  ASSERT_TRUE(replayed);
  EXPECT_EQ(text(replayed->body), "rep");
  ASSERT_FALSE(missed);
  // During replay a request with no recording fails and does not fall back to the network; the
  // unchanged request count below confirms it for both calls.
  EXPECT_EQ(missed.error(), "capsule miss: GET " + url("/len/5"));
  EXPECT_EQ(server->requests().size(), before);
}

TEST_F(Loopback, DialTraceLineNamesTheProtocol) {
  // The line belongs to the dial, so a connection taken from the pool would leave nothing to
  // capture.
  core_net::pool::seams::clear_idle();
  ::setenv("TOLVAR_H2_TRACE", "", 1);
  testing::internal::CaptureStderr();
  auto dialled = get("/len/1");
  const std::string err = testing::internal::GetCapturedStderr();
  ::unsetenv("TOLVAR_H2_TRACE");
  ASSERT_TRUE(dialled);
  EXPECT_EQ(err, "[h2] 127.0.0.1:" + std::to_string(server->port) + " negotiated http/1.1\n");
}

TEST(ClientErrors, HostSchemeAndConnectFailures) {
  core_net::cookie::CookieJar jar;
  // A data address has no host and fails on that; the ftp address below has one and so gets as far
  // as the scheme check.
  EXPECT_EQ(core_net::request(*Url::parse("data:text/plain,x"), {}, jar).error(), "no host");
  EXPECT_EQ(core_net::request(*Url::parse("ftp://h.test/"), {}, jar).error(), "unsupported scheme \"ftp\"");
  // No server is started on this port, so the kernel refuses the connect at once and the system's
  // own wording ends up in the error.
  const auto port = free_port();
  auto refused = core_net::request(*Url::parse("http://127.0.0.1:" + std::to_string(port) + "/"), {}, jar);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "connect 127.0.0.1:" + std::to_string(port) + ": Connection refused");
}

// TLS servers with a good certificate and three bad ones.
class Tls : public ::testing::Test {
 protected:
  // Adds the test authority to the client's trusted roots and starts one server per certificate.
  // If the certificates could not be made, it returns with no servers, and SetUp then fails each
  // test before it can look one up.
  static void SetUpTestSuite() {
    dir = new TempDir;
    certs = new Certificates(*dir);
    if (!certs->ok) return;
    core_net::pool::seams::add_trust_anchor_pem(certs->ca_pem());
    for (const char* name : {"good", "wrongname", "expired", "unknown"}) {
      servers[name] = new ScriptedServer(*dir, name, certs->cert(name), certs->key(name));
    }
  }
  static void TearDownTestSuite() {
    // The servers were given certificate and key files, so they are deleted before the
    // certificates and the directory that hold them.
    for (auto& [name, s] : servers) delete s;
    servers.clear();
    delete certs;
    delete dir;
  }
  void SetUp() override { ASSERT_TRUE(certs->ok); }
  // The name picks the server and its certificate, while host is the name the client dials and
  // verifies, so the two can be set apart. The name must be one started by the suite, as the
  // lookup is not checked.
  std::expected<Response, std::string> get(const std::string& name, const std::string& host, const std::string& path) {
    core_net::cookie::CookieJar jar;
    return core_net::request(
        *Url::parse("https://" + host + ":" + std::to_string(servers[name]->port) + path), {}, jar);
  }
  static TempDir* dir;
  static Certificates* certs;
  // Servers by certificate name, owned by the suite and deleted in its tear-down.
  static std::map<std::string, ScriptedServer*> servers;
};
TempDir* Tls::dir = nullptr;
Certificates* Tls::certs = nullptr;
std::map<std::string, ScriptedServer*> Tls::servers;

TEST_F(Tls, VerifiedConnectionsByNameAndAddressAreReused) {
  auto first = get("good", "localhost", "/len/5");
  ASSERT_TRUE(first) << first.error();
  auto second = get("good", "localhost", "/chunked");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(text(second->body), "abcdefg");
  // Equal labels show that the second request needed no new handshake.
  EXPECT_EQ(first->header("x-conn"), second->header("x-conn"));
  EXPECT_EQ(first->url.scheme, "https");
  auto by_address = get("good", "127.0.0.1", "/len/2");
  ASSERT_TRUE(by_address) << by_address.error();
}

TEST_F(Tls, BadCertificatesFailTheHandshake) {
  // Each server is paired with a part of the verification message, so a handshake that fails for
  // some other reason does not pass.
  const std::pair<const char*, const char*> cases[] = {
      {"wrongname", "hostname mismatch"},
      {"expired", "certificate has expired"},
      {"unknown", "self-signed certificate"},
  };
  for (const auto& [name, reason] : cases) {
    auto failed = get(name, "localhost", "/len/1");
    ASSERT_FALSE(failed) << name;
    EXPECT_TRUE(failed.error().starts_with("tls handshake: ")) << failed.error();
    EXPECT_NE(failed.error().find(reason), std::string::npos) << failed.error();
  }
}

TEST_F(Tls, DnsOverHttpsFixtureResolvesThroughTheSeam) {
  ::unsetenv("TOLVAR_DOH");
  core_net::doh::seams::clear_cache();
  core_net::doh::seams::set_endpoint(core_net::doh::seams::Endpoint{"127.0.0.1", servers["good"]->port, "localhost"});
  core_net::doh::set_provider(core_net::doh::DohProvider::Quad9);
  const auto before = servers["good"]->requests().size();
  auto first = core_net::doh::resolve("Doh-Name.Test", 8080);
  // Another spelling and another port on purpose: the cache must ignore the case of the name, and
  // the port must come from this call and not from the stored answer.
  auto cached = core_net::doh::resolve("doh-name.test", 9090);
  ASSERT_TRUE(first && cached);
  ASSERT_EQ(first->size(), 2u);
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(&(*cached)[1].storage);
  EXPECT_EQ(ntohs(v4->sin_port), 9090);
  EXPECT_EQ(ntohl(v4->sin_addr.s_addr), 0x7F000001u);
  EXPECT_EQ(ntohl(reinterpret_cast<const sockaddr_in*>(&(*first)[0].storage)->sin_addr.s_addr), 0x7F000002u);
  const auto log = servers["good"]->requests();
  // Two resolves added one request, so the second was answered from the cache.
  ASSERT_EQ(log.size(), before + 1);
  EXPECT_TRUE(log.back().ends_with(" POST /dns-query"));
  // A dial of that name (unknown to the system resolver) is refused at the
  // first address the fixture gave and connects to the second.
  auto through = get("good", "doh-name.test", "/len/3");
  ASSERT_TRUE(through) << through.error();
  EXPECT_EQ(text(through->body), "xxx");
  // An address literal and a name with a trailing dot get no answer from this resolver.
  EXPECT_FALSE(core_net::doh::resolve("127.0.0.1", 80));
  EXPECT_FALSE(core_net::doh::resolve("trailing.dot.", 80));
  core_net::doh::set_provider(core_net::doh::DohProvider::Off);
  core_net::doh::seams::set_endpoint(std::nullopt);
}

// Runs the command through the shell, so redirections and "echo rc=$?" work, and returns its
// standard output with zero bytes intact. A command that could not be started gives an empty
// string, just like one that printed nothing.
std::string run_capture(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[65536];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

TEST(NginxLoopback, NetFetchBodiesEqualCurlCompressed) {
  // Locals are destroyed in reverse order, so nginx goes before the certificates and the directory
  // it serves from.
  TempDir dir;
  Certificates certs(dir);
  ASSERT_TRUE(certs.ok);
  const std::string root = dir / "www";
  std::filesystem::create_directories(root);
  std::string page;
  // Repetitive text that is worth compressing, in contrast to the binary file below.
  for (int i = 0; i < 2000; ++i) page += "line " + std::to_string(i) + " of a compressible page\n";
  // The unnamed stream is closed at the end of the statement, so the file is complete on disk
  // before nginx starts.
  std::ofstream(root + "/page.txt") << page;
  std::string binary(16384, '\0');
  // Scattered but repeatable bytes: index 0 gives 0, and index 1 gives 2654435761 >> 13 = 324027,
  // whose low byte is 187. The zero bytes would expose any step that treats the body as a C
  // string.
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 2654435761u) >> 13);
  std::ofstream(root + "/blob.bin", std::ios::binary) << binary;
  Nginx nginx(dir, root, certs.cert("good"), certs.key("good"));
  ASSERT_TRUE(nginx.running());
  const std::string plain = "http://127.0.0.1:" + std::to_string(nginx.plain_port);
  const std::string tls = "https://localhost:" + std::to_string(nginx.tls_port);
  for (const std::string& url : {plain + "/page.txt", plain + "/blob.bin", tls + "/page.txt", tls + "/blob.bin"}) {
    // The / operator binds tighter than +, so the path to ca.pem is put together before it is
    // joined to the command.
    const std::string ours =
        run_capture(std::string(NET_FETCH) + " --ca " + dir / "ca.pem" + " " + url + " 2>/dev/null");
    // With --compressed curl asks for a compressed answer and decodes it, so decoded bodies are
    // compared on both sides.
    const std::string curls = run_capture("curl -s --compressed --cacert " + dir / "ca.pem" + " " + url);
    // If both commands failed, two empty strings would compare equal; this check rules that out.
    ASSERT_FALSE(curls.empty()) << url;
    // Compares inside EXPECT_TRUE so that a mismatch prints the two sizes and not the whole
    // bodies.
    EXPECT_TRUE(ours == curls) << url << ": " << ours.size() << " bytes against " << curls.size();
  }
  // The order of the redirections matters: standard error is first sent to the pipe, then standard
  // output is dropped. The other way round, both would be dropped.
  const std::string status = run_capture(std::string(NET_FETCH) + " --ca " + dir / "ca.pem" + " " + tls +
                                         "/missing 2>&1 >/dev/null");
  EXPECT_EQ(status, "404 " + tls + "/missing\n");
}

// net-fetch writes nothing for an empty body (it once passed fwrite a null
// pointer for one) and fails with the error for a body cut short.
TEST_F(Loopback, NetFetchEmptyAndCutBodies) {
  // Arguments paired with the exact output. The shell prints the exit code straight after the
  // body, so "xxxrc=0" is a three-byte body with nothing added, and a bare "rc=0" is an empty one.
  for (const auto& [args, out] : {std::pair{url("/204"), std::string("rc=0\n")},
                                  std::pair{url("/304"), std::string("rc=0\n")},
                                  std::pair{"-X HEAD " + url("/head"), std::string("rc=0\n")},
                                  std::pair{url("/len/3"), std::string("xxxrc=0\n")}}) {
    EXPECT_EQ(run_capture(std::string(NET_FETCH) + " " + args + " 2>/dev/null; echo rc=$?"), out) << args;
  }
  // Standard output is dropped here, so the captured text is the error message followed by the
  // exit code 1.
  EXPECT_EQ(run_capture(std::string(NET_FETCH) + " " + url("/short") + " 2>&1 >/dev/null; echo rc=$?"),
            "body ended after 4 of 10 bytes\nrc=1\n");
}

}  // namespace
