#pragma once
// The connection pool: carries one request text to a server over TCP or TLS
// and brings back the raw response bytes. Idle HTTP/1.1 connections are kept
// per (host, port, TLS) key for reuse; new ones are dialled through DNS over
// HTTPS or the system resolver. ALPN offers "h2" before "http/1.1"; a TLS
// connection that selects "h2" becomes a shared HTTP/2 connection, one per key.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

typedef struct ssl_st SSL;

namespace core_net::h2::mux {
class MuxConnection;
}

namespace core_net::pool {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t MAX_IDLE_PER_KEY = 6;
inline constexpr std::size_t READ_SIZE = 16384;
inline constexpr std::size_t MAX_HEADER_BLOCK = 262144;

// How long a connection may stay silent once it is open: long enough for
// long-polling requests, slow first bytes and bodies that pause, as browsers
// wait; a caller's own time-out (RequestInit::timeout) ends a request sooner.
inline constexpr std::chrono::minutes IDLE_TIMEOUT{5};
// How long dialling may take: the TCP connection and the TLS handshake.
inline constexpr std::chrono::seconds CONNECT_TIMEOUT{30};

// The bounds of every exchange: the longest dial, the longest wait for any
// one read once connected, the deadline of the whole exchange (dial, request
// and response), and the largest response body held, whatever its framing.
struct Limits {
  std::chrono::milliseconds connect_timeout = CONNECT_TIMEOUT;
  std::chrono::milliseconds idle_timeout = IDLE_TIMEOUT;
  std::chrono::milliseconds deadline{300000};
  std::uint64_t body_max = std::uint64_t{512} << 20;
};
Limits limits();

using Clock = std::chrono::steady_clock;

// The time by which an exchange must have ended, and the time-out it came
// from (which its error names: "request timed out after {after}").
struct Deadline {
  Clock::time_point at;
  std::chrono::milliseconds after{0};
  // Set by the caller's own time-out, which bounds a streamed body too.
  bool caller = false;
};

struct Key {
  std::string host;
  std::uint16_t port = 0;
  bool tls = false;
  bool operator==(const Key&) const = default;
};

// One connection: a TCP socket, with its TLS state when the key says TLS.
// Closed (without a TLS close alert) when dropped.
class Conn {
 public:
  Conn(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  Conn(Conn&& other) noexcept;
  Conn& operator=(Conn&& other) noexcept;
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  ~Conn();

  std::expected<void, std::string> write_all(std::span<const std::uint8_t> bytes);
  // Bytes read (0 at the end of the stream), or the I/O error text.
  std::expected<std::size_t, std::string> read_some(std::uint8_t* into, std::size_t size);
  // Whether bytes can be read within `wait` (TLS bytes already decrypted
  // count); false when the wait ran out.
  bool readable_within(std::chrono::milliseconds wait) const;
  // Hands the socket and its TLS state over (to an HTTP/2 connection); this
  // connection is empty afterwards.
  std::pair<int, SSL*> release();

 private:
  void close();
  int fd_ = -1;
  SSL* ssl_ = nullptr;
};

struct RawResponse {
  Bytes bytes;  // from the status line on; may run past the message
  bool keep_alive = false;
};
struct Stale {};  // a reused connection ended before a byte arrived
// A response the framing could not complete: a body cut short, over the body
// cap, or a read that timed out. Never a response.
using ReadResult = std::variant<RawResponse, Stale, std::string>;

// What the framing needs to know of the request: a response to HEAD ends
// after its header block whatever its Content-Length says.
enum class RequestKind : std::uint8_t { Other, Head };

// What one exchange brings back: the response bytes from the status line on
// (over HTTP/1.1, as read), or, from an HTTP/2 connection, the header block
// alone with the whole body beside it, its framing undone and its length
// checked, so that a large body is handed on by move rather than copied
// behind its header block and out again.
struct Exchanged {
  Bytes bytes;
  std::optional<Bytes> body;
};

// `caller`: the caller's own deadline, kept when it comes before the one
// `limits()` gives.
std::expected<Exchanged, std::string> send_request(std::string_view host, std::uint16_t port, bool tls,
                                               std::span<const std::uint8_t> request,
                                               std::optional<Deadline> caller = std::nullopt);

// Where a streamed response goes: its header block (status line up to and
// including the empty line) once, then its body piece by piece as it arrives,
// transfer framing undone. False from either ends the exchange with the error
// "body refused by the consumer".
struct BodyConsumer {
  std::function<bool(std::span<const std::uint8_t>)> head;
  std::function<bool(std::span<const std::uint8_t>)> body;
};
inline constexpr std::size_t STREAM_READ_SIZE = 262144;

// send_request with the response handed to `consumer` instead of held: over
// HTTP/1.1 the memory used stays at one read buffer whatever the body's size,
// and no body cap applies (the consumer decides); the deadline bounds the wait
// for the header block (and the whole body when it is the caller's), the idle
// time-out every read. Over HTTP/2 the body is
// handed over as its DATA frames arrive, and the connection's reading waits
// while a few MiB of it are not taken yet.
std::expected<void, std::string> send_request_streaming(std::string_view host, std::uint16_t port, bool tls,
                                                        std::span<const std::uint8_t> request,
                                                        const BodyConsumer& consumer,
                                                        std::optional<Deadline> caller = std::nullopt);

// Reads one response. A body that ends before its Content-Length or its last
// chunk, a body over `limits().body_max`, Content-Length values that differ,
// and a read that waits longer than the idle time-out ("no data for {idle}")
// or past `deadline` ("request timed out after {after}") are errors, never a
// short response.
ReadResult read_response(Conn& conn, bool reused, RequestKind kind = RequestKind::Other,
                         std::optional<Deadline> deadline = std::nullopt,
                         const BodyConsumer* consumer = nullptr);

bool ensure_len(Conn& conn, Bytes& buffer, std::size_t wanted);
std::optional<std::size_t> ensure_line(Conn& conn, Bytes& buffer, std::size_t start);

void put_back(const Key& key, Conn conn);

// One request text over an HTTP/2 connection, answered as HTTP/1.1 bytes.
std::expected<Bytes, std::string> run_h2_mux(h2::mux::MuxConnection& mux, bool tls,
                                             std::span<const std::uint8_t> request);

}  // namespace core_net::pool
