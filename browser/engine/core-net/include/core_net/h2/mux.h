#pragma once
// One client HTTP/2 connection (RFC 9113) shared by any number of blocking
// requesters, each on its own stream. Requesters encode and queue their
// frames and sleep on the connection's condition variable; one I/O thread per
// connection writes queued frames, sends request bodies as the peer's flow
// control allows, reads and dispatches incoming frames, decodes response
// headers, returns receive credit, and wakes the requesters. Only the I/O
// thread touches the transport.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "core_net/h2/client.h"
#include "core_net/h2/frame.h"
#include "core_net/hpack.h"

typedef struct ssl_st SSL;
struct bio_st;

namespace core_net::h2::mux {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

inline constexpr std::uint32_t CLIENT_INITIAL_WINDOW = 2147483647;
inline constexpr std::uint32_t CLIENT_MAX_FRAME = 262144;
inline constexpr std::uint32_t CONNECTION_WINDOW_RAISE = 2147418112;
inline constexpr std::uint32_t CREDIT_STEP = 1048576;
inline constexpr std::uint32_t DEFAULT_MAX_CONCURRENT = 100;
inline constexpr std::size_t MAX_DATA_FRAME = 16384;
// The room of the pieces a large held body is gathered in.
inline constexpr std::size_t HELD_PIECE_MAX = 262144;
// Ciphertext taken from the socket per system call at most (TLS connections).
inline constexpr std::size_t RECORD_BUFFER = 262144;
inline constexpr std::uint32_t LAST_STREAM_ID = 0x7FFFFFFF;
inline constexpr std::size_t MAX_HEADER_BLOCK_SENT = 16777215;
// Bound on one received header block assembled from HEADERS and CONTINUATION.
inline constexpr std::size_t MAX_HEADER_BLOCK_RECEIVED = 1048576;
// At most this many SETTINGS or PING frames in one second before the
// connection ends with ENHANCE_YOUR_CALM (RFC 9113 section 10.5).
inline constexpr std::uint32_t MAX_CONTROL_FRAMES_PER_SECOND = 10000;
// A stream with no frame for this long is reset (unless the request names its
// own idle time-out): as long as the HTTP/1.1 idle time-out, so that a
// long-polling request or a pausing body is waited for.
inline constexpr std::chrono::milliseconds STREAM_TIMEOUT = std::chrono::minutes(5);
inline constexpr std::chrono::milliseconds POLL_INTERVAL{2};
// A streamed body's requester is woken once this many bytes wait for it (or
// at the stream's end); while one holds STREAM_PENDING_MAX bytes not yet
// taken the I/O thread reads nothing more, so that a slow consumer holds back
// the server rather than filling memory.
inline constexpr std::size_t STREAM_HAND_OVER = 262144;
inline constexpr std::size_t STREAM_PENDING_MAX = 4194304;

// The byte stream under a connection: a TCP socket, with its TLS state when
// the connection is TLS. Owns both; reads wait at most POLL_INTERVAL.
class Transport {
 public:
  Transport(int fd, SSL* ssl);
  Transport(Transport&& other) noexcept;
  Transport& operator=(Transport&&) = delete;
  Transport(const Transport&) = delete;
  ~Transport();

  struct WouldBlock {};
  struct Interrupted {};
  // Bytes read (0 at the end of the stream), no data yet, or the I/O error.
  using ReadResult = std::variant<std::size_t, WouldBlock, Interrupted, std::string>;
  // Waits at most POLL_INTERVAL, and less when `wake_fd` becomes readable.
  ReadResult read(std::uint8_t* into, std::size_t size, int wake_fd = -1);
  std::expected<void, std::string> write_all(std::span<const std::uint8_t> bytes);
  bool is_tls() const { return ssl_ != nullptr; }

 private:
  ReadResult read_records(std::uint8_t* into, std::size_t size);
  ReadResult tls_read_failure(int n) const;
  bool holds_whole_record() const;

  int fd_ = -1;
  SSL* ssl_ = nullptr;
  bio_st* read_buffer_ = nullptr;  // owned by ssl_: its read BIO over the socket's
  std::optional<ReadResult> deferred_;  // a failure met after bytes were returned
};

struct StreamSlot {
  std::vector<std::pair<std::string, std::string>> headers;
  // Streamed: the bytes not yet handed over. Held and `direct`: the body
  // itself, in the room its requester made for the length announced.
  Bytes body;
  bool direct = false;
  std::size_t room_wanted = 0;  // held: the announced length the requester is to make room for
  // Held: the DATA payloads in arrival order, gathered in pieces that the
  // requester joins into one body as they fill.
  std::vector<Bytes> pieces;
  std::uint64_t received = 0;  // DATA bytes of the body so far
  bool streaming = false;
  bool head_request = false;  // a response to HEAD has no content, whatever its length says
  bool head_ready = false;  // streamed: the final header block has arrived
  std::optional<std::string> error;
  std::optional<std::uint16_t> status;
  std::uint32_t recv_unacked = 0;
  bool ended = false;
  // Send side: the request body still to go out and the stream's credit.
  std::span<const std::uint8_t> send_body;
  std::size_t send_pos = 0;
  std::int64_t send_window = 65535;
  bool headers_queued = true;  // its HEADERS still wait in the outbox
  bool refused = false;        // reset with REFUSED_STREAM: never processed
  std::uint64_t body_max = UINT64_MAX;
  Clock::time_point last_frame;
  // Wakes this stream's requester alone, so that a frame for one stream does
  // not wake every waiting thread.
  std::shared_ptr<std::condition_variable> ready = std::make_shared<std::condition_variable>();
};

struct Outgoing {
  std::uint32_t stream_id = 0;  // whose HEADERS these bytes carry; 0 for others
  Bytes bytes;
};

struct Shared {
  hpack::Encoder encoder;
  std::vector<Outgoing> outbox;
  std::optional<std::string> dead;
  std::map<std::uint32_t, StreamSlot> streams;
  std::uint32_t next_stream_id = 1;
  std::uint32_t active = 0;
  std::uint32_t max_concurrent = DEFAULT_MAX_CONCURRENT;
  bool closing = false;
  // What the peer allows us to send (RFC 9113 sections 6.5.2 and 6.9).
  std::int64_t conn_send_window = 65535;
  std::uint32_t peer_initial_window = 65535;
  std::uint32_t peer_max_frame = 16384;
  std::optional<std::uint32_t> goaway_last_stream;
  // Emptied pieces of held bodies (each of HELD_PIECE_MAX), filled again by
  // the I/O thread; none while no stream is open.
  std::vector<Bytes> spare_pieces;
};

struct SharedState {
  SharedState();
  ~SharedState();
  SharedState(const SharedState&) = delete;
  SharedState& operator=(const SharedState&) = delete;
  // Cuts the I/O thread's wait short after frames were queued.
  void wake_io() const;

  std::mutex mutex;
  std::condition_variable wake;
  Shared shared;
  int wake_fd = -1;  // an eventfd; -1 when none could be made (then polling alone)
};

// Why a request failed, and whether the server provably never processed it
// (so that it may be sent again elsewhere whatever its method).
struct RequestFailure {
  std::string text;
  bool unprocessed = false;
};

class MuxConnection {
 public:
  // Writes the preface and the client's settings and starts the I/O thread.
  static std::expected<std::shared_ptr<MuxConnection>, std::string> start(Transport transport);

  std::expected<client::Response, std::string> request(const client::Request& request);
  std::expected<client::Response, RequestFailure> request_checked(const client::Request& request);

  // Sets `closing`, wakes everybody and joins the I/O thread.
  ~MuxConnection();
  MuxConnection(const MuxConnection&) = delete;
  MuxConnection& operator=(const MuxConnection&) = delete;

  explicit MuxConnection(std::shared_ptr<SharedState> state) : state_(std::move(state)) {}

 private:
  std::expected<std::uint32_t, RequestFailure> open_stream(const client::Request& request,
                                                           std::unique_lock<std::mutex>& lock);
  std::shared_ptr<SharedState> state_;
  std::optional<std::thread> thread_;
};

// The I/O thread's body; returns when the connection ends.
void io_loop(Transport transport, std::shared_ptr<SharedState> state);
// Records the error that ends the connection (the first one wins).
void fail_all(SharedState& state, std::string error);
// Encodes and writes one frame at once.
std::expected<void, std::string> write_now(Transport& transport, const frame::Frame& frame);

namespace seams {
// Shortens the per-stream time-out for tests; nothing restores the default but
// another call.
void set_stream_timeout(std::chrono::milliseconds timeout);
}  // namespace seams

}  // namespace core_net::h2::mux
