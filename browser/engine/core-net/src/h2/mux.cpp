#include "core_net/h2/mux.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include "core_base/text.h"
#include "net_text.h"

namespace core_net::h2::mux {

namespace {

constexpr std::string_view PREFACE = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
constexpr std::uint32_t CANCEL = 8;
constexpr std::uint32_t REFUSED_STREAM = 7;
constexpr std::uint32_t ENHANCE_YOUR_CALM = 0xb;
constexpr std::size_t READ_CHUNK = 65536;
constexpr std::uint32_t MIN_MAX_FRAME = 16384;

std::atomic<std::int64_t> STREAM_TIMEOUT_MS{STREAM_TIMEOUT.count()};

std::chrono::milliseconds stream_timeout() { return std::chrono::milliseconds(STREAM_TIMEOUT_MS.load()); }

std::string errno_text(int error) { return std::strerror(error); }

std::string tls_error_text(std::string_view fallback) {
  std::string text;
  while (const unsigned long code = ERR_get_error()) {
    if (!text.empty()) text += "; ";
    const char* reason = ERR_reason_error_string(code);
    text += reason ? reason : "tls error";
  }
  return text.empty() ? std::string(fallback) : text;
}

std::uint32_t read_u32(std::span<const std::uint8_t> b) {
  return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

Bytes rst_stream(std::uint32_t stream_id, std::uint32_t code) {
  frame::Frame f;
  f.frame_type = frame::RST_STREAM;
  f.stream_id = stream_id;
  f.payload = {static_cast<std::uint8_t>(code >> 24), static_cast<std::uint8_t>(code >> 16),
               static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)};
  return f.encode();
}

}  // namespace

// ---- transport ----

// A buffering BIO under the TLS layer lets one recv take every record the
// socket holds (up to RECORD_BUFFER) instead of one record per system call;
// `read` asks for buffered bytes before it waits on the socket. (OpenSSL's own
// read-ahead with a large buffer moves the rest of its buffer to the front for
// every record it takes, which costs more than the calls it saves.) Without
// the BIO, read-ahead gives one record per call at least.
Transport::Transport(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {
  if (!ssl_) return;
  BIO* socket_bio = SSL_get_rbio(ssl_);
  BIO* buffer = socket_bio ? BIO_new(BIO_f_buffer()) : nullptr;
  if (buffer && BIO_up_ref(socket_bio) == 1) {
    if (BIO_set_read_buffer_size(buffer, RECORD_BUFFER) == 1) {
      BIO_push(buffer, socket_bio);  // the chain holds its own reference to the socket BIO
      SSL_set0_rbio(ssl_, buffer);
      read_buffer_ = buffer;
      return;
    }
    BIO_free(socket_bio);
  }
  if (buffer) BIO_free(buffer);
  SSL_set_read_ahead(ssl_, 1);
}

Transport::Transport(Transport&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      ssl_(std::exchange(other.ssl_, nullptr)),
      read_buffer_(std::exchange(other.read_buffer_, nullptr)),
      deferred_(std::exchange(other.deferred_, std::nullopt)) {}

Transport::~Transport() {
  if (ssl_) SSL_free(ssl_);
  if (fd_ >= 0) ::close(fd_);
}

Transport::ReadResult Transport::tls_read_failure(int n) const {
  const int saved = errno;
  switch (SSL_get_error(ssl_, n)) {
    case SSL_ERROR_ZERO_RETURN: return std::size_t{0};
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE: return WouldBlock{};
    case SSL_ERROR_SYSCALL:
      if (saved == EINTR) return Interrupted{};
      if (saved == EAGAIN || saved == EWOULDBLOCK || saved == ETIMEDOUT) return WouldBlock{};
      if (saved == 0) return std::size_t{0};
      return errno_text(saved);
    default: return tls_error_text("tls read failed");
  }
}

// Whether the buffering BIO holds a whole TLS record (RFC 8446 section 5.1:
// a 5-byte header whose last two bytes give the length of what follows), so
// that decrypting it needs no wait on the socket.
bool Transport::holds_whole_record() const {
  if (!read_buffer_) return false;
  const int held = static_cast<int>(BIO_pending(read_buffer_));
  unsigned char header[5];
  if (held < static_cast<int>(sizeof header) || BIO_buffer_peek(read_buffer_, header, sizeof header) != sizeof header) return false;
  return held >= static_cast<int>(sizeof header) + (header[3] << 8 | header[4]);
}

// Every whole record already taken from the socket is decrypted in one call
// (while `into` has room for one more), so that the frames of a burst are
// handled together rather than one record per turn of the I/O loop. A
// failure after some bytes is kept for the next call.
Transport::ReadResult Transport::read_records(std::uint8_t* into, std::size_t size) {
  constexpr std::size_t RECORD_MAX = 16384;
  std::size_t total = 0;
  do {
    ERR_clear_error();
    const int n = SSL_read(ssl_, into + total, static_cast<int>(std::min<std::size_t>(size - total, 1 << 30)));
    if (n <= 0) {
      ReadResult failed = tls_read_failure(n);
      if (total == 0) return failed;
      if (!std::holds_alternative<WouldBlock>(failed)) deferred_ = std::move(failed);
      break;
    }
    total += static_cast<std::size_t>(n);
  } while (size - total >= RECORD_MAX && (SSL_has_pending(ssl_) != 0 || holds_whole_record()));
  return total;
}

Transport::ReadResult Transport::read(std::uint8_t* into, std::size_t size, int wake_fd) {
  if (deferred_) return *std::exchange(deferred_, std::nullopt);
  const bool buffered = ssl_ && (SSL_has_pending(ssl_) != 0 || (read_buffer_ && BIO_pending(read_buffer_) > 0));
  if (!buffered) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const int ready = ::poll(p, wake_fd >= 0 ? 2 : 1, static_cast<int>(POLL_INTERVAL.count()));
    if (ready < 0) return errno == EINTR ? ReadResult(Interrupted{}) : ReadResult(errno_text(errno));
    if (wake_fd >= 0 && (p[1].revents & POLLIN)) {
      std::uint64_t count;
      [[maybe_unused]] const ssize_t drained = ::read(wake_fd, &count, sizeof count);
    }
    if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) return WouldBlock{};
  }
  if (ssl_) return read_records(into, size);
  const ssize_t n = ::recv(fd_, into, size, 0);
  if (n >= 0) return static_cast<std::size_t>(n);
  if (errno == EINTR) return Interrupted{};
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT) return WouldBlock{};
  return errno_text(errno);
}

std::expected<void, std::string> Transport::write_all(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (ssl_) {
      ERR_clear_error();
      const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size() - done, 1 << 30));
      const int n = SSL_write(ssl_, bytes.data() + done, chunk);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      const int saved = errno;
      const int kind = SSL_get_error(ssl_, n);
      // A read inside the write (a key update) may meet the short read time-out.
      if (kind == SSL_ERROR_WANT_READ) continue;
      if (kind == SSL_ERROR_SYSCALL && saved == EINTR) continue;
      if (kind == SSL_ERROR_SYSCALL && saved != 0) return std::unexpected(errno_text(saved));
      return std::unexpected(tls_error_text("connection closed"));
    }
    const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// ---- shared helpers ----

SharedState::SharedState() : wake_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SharedState::~SharedState() {
  if (wake_fd >= 0) ::close(wake_fd);
}

void SharedState::wake_io() const {
  if (wake_fd < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake_fd, &one, sizeof one);
}

void fail_all(SharedState& state, std::string error) {
  {
    std::lock_guard lock(state.mutex);
    if (!state.shared.dead) state.shared.dead = std::move(error);
    for (auto& [id, slot] : state.shared.streams) slot.ready->notify_all();
  }
  state.wake.notify_all();
}

std::expected<void, std::string> write_now(Transport& transport, const frame::Frame& f) {
  // OpenSSL writes records straight to the socket, so there is nothing to flush.
  if (auto written = transport.write_all(f.encode()); !written) return std::unexpected("h2 mux write: " + written.error());
  return {};
}

namespace seams {
void set_stream_timeout(std::chrono::milliseconds timeout) { STREAM_TIMEOUT_MS.store(timeout.count()); }
}  // namespace seams

// ---- start and drop ----

std::expected<std::shared_ptr<MuxConnection>, std::string> MuxConnection::start(Transport transport) {
  Bytes hello(PREFACE.begin(), PREFACE.end());
  const frame::Setting ours[] = {{frame::SETTINGS_ENABLE_PUSH, 0},
                                 {frame::SETTINGS_INITIAL_WINDOW_SIZE, CLIENT_INITIAL_WINDOW},
                                 {frame::SETTINGS_MAX_FRAME_SIZE, CLIENT_MAX_FRAME},
                                 {frame::SETTINGS_HEADER_TABLE_SIZE, hpack::ADVERTISED_TABLE_SIZE}};
  const Bytes settings = frame::settings(ours).encode();
  const Bytes raise = frame::window_update(0, CONNECTION_WINDOW_RAISE).encode();
  hello.insert(hello.end(), settings.begin(), settings.end());
  hello.insert(hello.end(), raise.begin(), raise.end());
  if (auto written = transport.write_all(hello); !written) return std::unexpected("h2 mux preface: " + written.error());
  auto state = std::make_shared<SharedState>();
  auto conn = std::make_shared<MuxConnection>(state);
  try {
    conn->thread_.emplace(io_loop, std::move(transport), state);
  } catch (const std::system_error& error) {
    return std::unexpected(std::string("h2 mux: cannot start the I/O thread: ") + error.what());
  }
  return conn;
}

MuxConnection::~MuxConnection() {
  {
    std::lock_guard lock(state_->mutex);
    state_->shared.closing = true;
  }
  state_->wake.notify_all();
  state_->wake_io();
  if (thread_ && thread_->joinable()) thread_->join();
}

// ---- requests ----

namespace {

std::vector<std::pair<std::string, std::string>> header_list(const client::Request& request) {
  std::vector<std::pair<std::string, std::string>> list;
  list.reserve(request.headers.size() + 4);
  list.emplace_back(":method", request.method);
  list.emplace_back(":scheme", request.scheme);
  list.emplace_back(":authority", request.authority);
  list.emplace_back(":path", request.path);
  for (const auto& [name, value] : request.headers) list.emplace_back(core_base::to_ascii_lower(name), value);
  return list;
}

// One HEADERS frame, followed by CONTINUATION frames when the block is larger
// than the peer's largest frame (RFC 9113 section 6.10).
Bytes header_frames(std::uint32_t stream_id, const Bytes& block, bool end_stream, std::size_t max_frame) {
  Bytes out;
  std::size_t pos = 0;
  bool first = true;
  do {
    const std::size_t take = std::min(max_frame, block.size() - pos);
    frame::Frame f;
    f.frame_type = first ? frame::HEADERS : frame::CONTINUATION;
    f.stream_id = stream_id;
    f.flags = static_cast<std::uint8_t>((first && end_stream ? frame::FLAG_END_STREAM : 0) |
                                        (pos + take == block.size() ? frame::FLAG_END_HEADERS : 0));
    f.payload.assign(block.begin() + static_cast<std::ptrdiff_t>(pos),
                     block.begin() + static_cast<std::ptrdiff_t>(pos + take));
    const Bytes encoded = f.encode();
    out.insert(out.end(), encoded.begin(), encoded.end());
    pos += take;
    first = false;
  } while (pos < block.size());
  return out;
}

// A response whose DATA does not add up to its content-length, or whose
// content-length values differ, is malformed (RFC 9113 section 8.1.1): a body
// cut short is never passed on as whole. A response that has no content (to
// HEAD, or 204 or 304) may announce a length all the same.
std::optional<std::string> length_mismatch(const StreamSlot& slot) {
  std::vector<std::string_view> values;
  for (const auto& [name, value] : slot.headers) {
    if (name == "content-length") values.push_back(value);
  }
  const auto length = content_length_of(values);
  if (!length) return "h2 mux: " + length.error();
  const std::uint16_t status = slot.status.value_or(0);
  if (slot.head_request || status == 204 || status == 304) return std::nullopt;
  if (*length && **length != slot.received) {
    return "h2 mux: body of " + std::to_string(slot.received) + " bytes does not match content-length " + std::to_string(**length);
  }
  return std::nullopt;
}

// The largest body given its whole room up front from its content-length.
constexpr std::uint64_t RESERVE_MAX = std::uint64_t{64} << 20;

// The held body from its DATA payloads, on the requester's thread. The
// pieces are left empty with their room, to be used again.
void join_pieces(Bytes& body, std::vector<Bytes>& pieces) {
  if (pieces.empty()) return;
  std::size_t total = body.size();
  for (const Bytes& piece : pieces) total += piece.size();
  if (body.capacity() < total) body.reserve(total);
  for (Bytes& piece : pieces) {
    body.insert(body.end(), piece.begin(), piece.end());
    piece.clear();
  }
}

// Room for a held body as its headers announce it (within the stream's cap
// and a sanity bound); none when they announce no length.
void reserve_body(Bytes& body, const StreamSlot& slot) {
  std::vector<std::string_view> values;
  for (const auto& [name, value] : slot.headers) {
    if (name == "content-length") values.push_back(value);
  }
  const auto length = content_length_of(values);
  if (!length || !*length) return;
  const std::uint64_t want = std::min({**length, slot.body_max, RESERVE_MAX});
  body.reserve(static_cast<std::size_t>(want));
}

// A large held response whose header block announces a length (within the
// stream's cap) asks its requester for the whole body's room, so that its DATA
// is then copied straight into the body by the I/O thread: one copy of each
// byte, with no pieces to join. The requester makes the room, in memory its
// thread used before rather than pages the I/O thread would fault in afresh.
// Smaller bodies, and responses without content (to HEAD, 204, 304), go on
// in pieces.
bool ask_for_room(StreamSlot& slot) {
  const std::uint16_t status = slot.status.value_or(0);
  if (slot.streaming || slot.direct || slot.received > 0 || !slot.pieces.empty() || slot.head_request ||
      status == 0 || status == 204 || status == 304) {
    return false;
  }
  std::vector<std::string_view> values;
  for (const auto& [name, value] : slot.headers) {
    if (name == "content-length") values.push_back(value);
  }
  const auto length = content_length_of(values);
  if (!length || !*length || **length <= HELD_PIECE_MAX || **length > std::min(slot.body_max, RESERVE_MAX)) return false;
  slot.room_wanted = static_cast<std::size_t>(**length);
  return true;
}

// Maps the pages of a body's room on its requester's thread before the I/O
// thread copies DATA into it, so that the page faults of large bodies are
// taken by their requesters side by side rather than one after another on the
// I/O thread. Pages already mapped are left as they are; where the kernel
// cannot do this the I/O thread takes the faults as before.
void map_room(Bytes& room) {
#ifdef MADV_POPULATE_WRITE
  static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(room.data());
  const std::uintptr_t first = (start + page - 1) & ~(page - 1);
  const std::uintptr_t end = (start + room.capacity()) & ~(page - 1);
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)room;
#endif
}

// Whole pieces go back to the connection's spare ones, for the I/O thread to
// fill again while their pages are mapped and likely cached.
void give_back(Shared& s, std::vector<Bytes>& pieces) {
  constexpr std::size_t SPARE_MAX = 16;
  for (Bytes& piece : pieces) {
    if (piece.capacity() == HELD_PIECE_MAX && s.spare_pieces.size() < SPARE_MAX) s.spare_pieces.push_back(std::move(piece));
  }
  pieces.clear();
}

client::Response take_response(StreamSlot& slot) {
  client::Response response;
  response.headers = std::move(slot.headers);
  response.body = std::move(slot.body);
  response.status = slot.status.value_or(0);
  return response;
}

}  // namespace

std::expected<std::uint32_t, RequestFailure> MuxConnection::open_stream(const client::Request& request,
                                                                        std::unique_lock<std::mutex>& lock) {
  Shared& s = state_->shared;
  const Bytes block = s.encoder.encode(header_list(request));
  if (block.size() > MAX_HEADER_BLOCK_SENT) {
    return std::unexpected(RequestFailure{"h2 mux: header block of " + std::to_string(block.size()) + " bytes too large", true});
  }
  const auto gate_deadline = std::min(Clock::now() + request.idle_timeout.value_or(stream_timeout()), request.deadline);
  while (true) {
    if (s.dead) return std::unexpected(RequestFailure{*s.dead, true});
    if (s.active < std::max<std::uint32_t>(s.max_concurrent, 1)) break;
    if (state_->wake.wait_until(lock, gate_deadline) == std::cv_status::timeout && Clock::now() >= gate_deadline) {
      return std::unexpected(RequestFailure{"h2 mux: no free stream within the time-out", true});
    }
  }
  if (s.next_stream_id > LAST_STREAM_ID) {
    return std::unexpected(RequestFailure{"h2 mux: stream identifiers exhausted", true});
  }
  const std::uint32_t id = s.next_stream_id;
  s.next_stream_id += 2;
  s.active += 1;
  const bool has_body = request.body && !request.body->empty();
  s.outbox.push_back({id, header_frames(id, block, !has_body, s.peer_max_frame)});
  StreamSlot& slot = s.streams[id];
  slot.send_window = s.peer_initial_window;
  slot.body_max = request.body_max;
  slot.streaming = request.stream != nullptr;
  slot.head_request = request.method == "HEAD";
  if (has_body) slot.send_body = *request.body;
  slot.last_frame = Clock::now();
  return id;
}

std::expected<client::Response, RequestFailure> MuxConnection::request_checked(const client::Request& request) {
  std::unique_lock lock(state_->mutex);
  auto opened = open_stream(request, lock);
  if (!opened) return std::unexpected(opened.error());
  const std::uint32_t id = *opened;
  Shared& s = state_->shared;
  // The I/O thread takes the whole outbox each time it wakes, so only the
  // request that finds it empty needs to wake it; the others ride along.
  const bool first_queued = s.outbox.size() == 1;
  lock.unlock();
  state_->wake.notify_all();
  if (first_queued) state_->wake_io();
  lock.lock();
  auto finish = [&](auto result) {
    s.streams.erase(id);
    if (s.active > 0) s.active -= 1;
    if (s.streams.empty()) std::vector<Bytes>().swap(s.spare_pieces);  // an idle connection holds no spare room
    // The I/O thread needs waking only for a queued frame or to let a
    // closing connection end; a finished stream alone gives it nothing to do.
    const bool io_work = !s.outbox.empty() || s.closing;
    lock.unlock();
    state_->wake.notify_all();
    if (io_work) state_->wake_io();
    return result;
  };
  using Result = std::expected<client::Response, RequestFailure>;
  // Cancels the stream (RFC 9113 section 8.4 CANCEL), or drops its HEADERS
  // when they have not gone out yet; whether the server never saw it.
  auto cancel = [&](StreamSlot& slot) {
    const bool unprocessed = slot.headers_queued;
    if (unprocessed) {
      std::erase_if(s.outbox, [id](const Outgoing& out) { return out.stream_id == id; });
    } else {
      s.outbox.push_back({0, rst_stream(id, CANCEL)});
    }
    return unprocessed;
  };
  bool head_given = false;
  // A held body is joined as its pieces fill, while the rest still arrives.
  Bytes joined;
  std::vector<Bytes> taken_pieces;
  while (true) {
    StreamSlot& slot = s.streams.at(id);
    // The room the header block asked for becomes the body, after what
    // arrived before it; the I/O thread appends the rest of the DATA to it.
    if (!request.stream && slot.room_wanted > 0 && !slot.error && !s.dead) {
      const std::size_t length = std::exchange(slot.room_wanted, 0);
      if (joined.capacity() < length) {
        lock.unlock();
        Bytes room;
        room.reserve(length);
        map_room(room);
        room.insert(room.end(), joined.begin(), joined.end());
        joined = std::move(room);
        lock.lock();
      }
      StreamSlot& same = s.streams.at(id);
      if (same.error || s.dead) continue;
      join_pieces(joined, same.pieces);
      give_back(s, same.pieces);
      same.body = std::move(joined);
      same.direct = true;
      continue;
    }
    if (!request.stream && slot.pieces.size() > 1 && !slot.error && !s.dead) {
      taken_pieces.assign(std::make_move_iterator(slot.pieces.begin()), std::make_move_iterator(slot.pieces.end() - 1));
      slot.pieces.erase(slot.pieces.begin(), slot.pieces.end() - 1);
      if (joined.capacity() == 0) reserve_body(joined, slot);
      lock.unlock();
      join_pieces(joined, taken_pieces);
      lock.lock();
      give_back(s, taken_pieces);
      continue;
    }
    // A streamed response: the head once it is final, then what arrived of
    // the body, handed over with the lock released.
    if (request.stream && !slot.error && !s.dead) {
      const bool give_head = !head_given && (slot.head_ready || slot.ended);
      if (give_head || (head_given && !slot.body.empty())) {
        client::Response head;
        if (give_head) {
          head.headers = slot.headers;
          head.status = slot.status.value_or(0);
        }
        Bytes piece;
        piece.swap(slot.body);
        const bool io_paused = piece.size() >= STREAM_PENDING_MAX;
        lock.unlock();
        if (io_paused) state_->wake_io();
        const bool taken = (!give_head || request.stream->head(head)) && (piece.empty() || request.stream->body(piece));
        lock.lock();
        head_given = true;
        if (!taken) {
          StreamSlot& same = s.streams.at(id);
          const bool unprocessed = !same.ended && cancel(same);
          return finish(Result(std::unexpected(RequestFailure{"body refused by the consumer", unprocessed})));
        }
        continue;
      }
    }
    if (slot.ended) {
      if (auto short_body = length_mismatch(slot)) return finish(Result(std::unexpected(RequestFailure{*short_body, false})));
      std::vector<Bytes> pieces = std::move(slot.pieces);
      const bool direct = slot.direct;
      client::Response whole = take_response(slot);
      if (request.stream) {
        whole.body.clear();
      } else if (!direct) {
        whole.body = std::move(joined);
      }
      Result result = finish(Result(std::move(whole)));
      if (result && !request.stream) join_pieces(result->body, pieces);
      return result;
    }
    if (slot.error) return finish(Result(std::unexpected(RequestFailure{*slot.error, slot.refused})));
    if (s.dead) {
      const bool unprocessed = slot.headers_queued || (s.goaway_last_stream && id > *s.goaway_last_stream);
      return finish(Result(std::unexpected(RequestFailure{*s.dead, unprocessed})));
    }
    const auto idle = request.idle_timeout.value_or(stream_timeout());
    const auto idle_deadline = slot.last_frame + idle;
    const bool deadline_applies = !head_given || request.deadline_bounds_body;
    const auto deadline = deadline_applies ? std::min(idle_deadline, request.deadline) : idle_deadline;
    if (Clock::now() >= deadline) {
      // No frame for this stream within the time-out: cancel it and give up on it.
      const bool unprocessed = cancel(slot);
      const std::string why = deadline == idle_deadline ? ": no data for " + duration_text(idle) : " timed out at the request deadline";
      return finish(Result(std::unexpected(RequestFailure{"h2 mux: stream " + std::to_string(id) + why, unprocessed})));
    }
    const auto ready = slot.ready;
    ready->wait_until(lock, deadline);
  }
}

std::expected<client::Response, std::string> MuxConnection::request(const client::Request& request) {
  auto result = request_checked(request);
  if (!result) return std::unexpected(std::move(result.error().text));
  return std::move(*result);
}

// ---- the I/O thread ----

namespace {

// A header block being assembled from HEADERS and CONTINUATION frames; kept by
// the I/O thread alone, for tracked and untracked streams alike, so that every
// block reaches the decoder whole.
struct PendingBlock {
  std::uint32_t stream_id = 0;
  Bytes block;
  bool end_stream = false;
  bool open = false;
};

enum class Flow : std::uint8_t { Continue, Stop };

std::optional<std::uint16_t> parse_status(std::string_view text) {
  const auto value = parse_dec_u64(text);
  if (!value || *value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

class IoThread {
 public:
  IoThread(Transport transport, std::shared_ptr<SharedState> state)
      : transport_(std::move(transport)), state_(std::move(state)) {
    receive_.resize(4 * READ_CHUNK);
  }

  void run() {
    Bytes outgoing;
    while (true) {
      std::vector<Outgoing> taken;
      bool closing = false;
      bool idle = false;
      bool paused = false;
      {
        std::lock_guard lock(state_->mutex);
        Shared& s = state_->shared;
        taken.swap(s.outbox);
        for (const Outgoing& out : taken) {
          if (auto it = s.streams.find(out.stream_id); out.stream_id != 0 && it != s.streams.end()) {
            it->second.headers_queued = false;
          }
        }
        cut_data(s, taken);
        closing = s.closing;
        idle = s.streams.empty();
        paused = std::any_of(s.streams.begin(), s.streams.end(), [](const auto& entry) {
          return entry.second.streaming && entry.second.body.size() >= STREAM_PENDING_MAX;
        });
      }
      if (closing && idle && taken.empty()) return;
      // Everything queued goes out in one write: one TLS record and one
      // system call for a batch of requests rather than one per frame.
      if (taken.size() == 1) {
        if (auto written = transport_.write_all(taken.front().bytes); !written) return fail("h2 mux write: " + written.error());
      } else if (!taken.empty()) {
        outgoing.clear();
        for (const Outgoing& out : taken) outgoing.insert(outgoing.end(), out.bytes.begin(), out.bytes.end());
        if (auto written = transport_.write_all(outgoing); !written) return fail("h2 mux write: " + written.error());
      }
      if (paused) {
        wait_for_wake();
        continue;
      }
      // Records are decrypted straight behind the bytes held. The unparsed
      // rest (at most a frame being assembled) moves to the front only when
      // the room behind runs short, and the buffer grows only for a frame
      // larger than it.
      if (receive_.size() - filled_ < READ_CHUNK) {
        std::memmove(receive_.data(), receive_.data() + start_, filled_ - start_);
        filled_ -= start_;
        start_ = 0;
        if (receive_.size() - filled_ < READ_CHUNK) receive_.resize(filled_ + READ_CHUNK);
      }
      auto read = transport_.read(receive_.data() + filled_, receive_.size() - filled_, state_->wake_fd);
      if (std::holds_alternative<Transport::Interrupted>(read)) continue;
      if (auto* error = std::get_if<std::string>(&read)) return fail("h2 mux read: " + *error);
      if (auto* n = std::get_if<std::size_t>(&read)) {
        if (*n == 0) return fail("h2 mux: connection closed");
        filled_ += *n;
      }
      if (drain() == Flow::Stop) return;
    }
  }

 private:
  // DATA frames for request bodies, as far as the connection's and each
  // stream's send windows and the peer's frame size allow (RFC 9113 6.9).
  static void cut_data(Shared& s, std::vector<Outgoing>& taken) {
    const std::size_t frame_size = std::min<std::size_t>(s.peer_max_frame, MAX_DATA_FRAME);
    for (auto& [id, slot] : s.streams) {
      while (slot.send_pos < slot.send_body.size() && s.conn_send_window > 0 && slot.send_window > 0) {
        const std::size_t left = slot.send_body.size() - slot.send_pos;
        const std::size_t credit = static_cast<std::size_t>(std::min(s.conn_send_window, slot.send_window));
        const std::size_t take = std::min({left, frame_size, credit});
        frame::Frame f;
        f.frame_type = frame::DATA;
        f.stream_id = id;
        f.flags = take == left ? frame::FLAG_END_STREAM : 0;
        const auto piece = slot.send_body.subspan(slot.send_pos, take);
        f.payload.assign(piece.begin(), piece.end());
        taken.push_back({0, f.encode()});
        slot.send_pos += take;
        slot.send_window -= static_cast<std::int64_t>(take);
        s.conn_send_window -= static_cast<std::int64_t>(take);
      }
      if (slot.send_pos == slot.send_body.size()) slot.send_body = {};
    }
  }

  void fail(std::string error) { fail_all(*state_, std::move(error)); }

  // Waits at most POLL_INTERVAL for a requester to wake this thread.
  void wait_for_wake() const {
    pollfd p{state_->wake_fd, POLLIN, 0};
    if (::poll(&p, state_->wake_fd >= 0 ? 1 : 0, static_cast<int>(POLL_INTERVAL.count())) > 0) {
      std::uint64_t count;
      [[maybe_unused]] const ssize_t drained = ::read(state_->wake_fd, &count, sizeof count);
    }
  }

  Flow drain() {
    std::size_t pos = 0;
    Flow flow = Flow::Continue;
    const std::span<const std::uint8_t> held(receive_.data() + start_, filled_ - start_);
    while (flow == Flow::Continue) {
      const auto rest = held.subspan(pos);
      // A whole DATA frame is taken where it lies: its payload is copied once,
      // into the body it belongs to, with no frame copy on the way.
      if (rest.size() >= frame::HEADER_SIZE && rest[3] == frame::DATA) {
        const std::size_t length = std::size_t{rest[0]} << 16 | std::size_t{rest[1]} << 8 | rest[2];
        if (length <= CLIENT_MAX_FRAME && rest.size() - frame::HEADER_SIZE >= length) {
          pos += frame::HEADER_SIZE + length;
          flow = on_data(read_u32(rest.subspan(5, 4)) & LAST_STREAM_ID, rest[4], rest.subspan(frame::HEADER_SIZE, length));
          continue;
        }
      }
      auto parsed = frame::parse_frame(rest, CLIENT_MAX_FRAME);
      if (std::holds_alternative<frame::Incomplete>(parsed)) break;
      if (auto* error = std::get_if<std::string>(&parsed)) {
        fail(*error);
        return Flow::Stop;
      }
      auto& got = std::get<frame::Parsed>(parsed);
      pos += got.consumed;
      flow = dispatch(std::move(got.frame));
    }
    start_ += pos;
    if (start_ == filled_) start_ = filled_ = 0;
    // The acknowledgements and the credit for everything read go out in one
    // write, not one packet per SETTINGS, PING or WINDOW_UPDATE frame.
    if (flow == Flow::Continue && !replies_.empty()) {
      auto written = transport_.write_all(replies_);
      replies_.clear();
      if (!written) {
        fail("h2 mux write: " + written.error());
        return Flow::Stop;
      }
    }
    return flow;
  }

  // Counts one SETTINGS or PING frame of the server; past
  // MAX_CONTROL_FRAMES_PER_SECOND within one second the connection ends with
  // GOAWAY ENHANCE_YOUR_CALM.
  Flow count_control_frame(std::string_view kind) {
    const auto now = Clock::now();
    if (now - control_window_start_ >= std::chrono::seconds(1)) {
      control_window_start_ = now;
      control_frames_ = 0;
    }
    if (++control_frames_ <= MAX_CONTROL_FRAMES_PER_SECOND) return Flow::Continue;
    frame::Frame goaway;
    goaway.frame_type = frame::GOAWAY;
    goaway.payload = {0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(ENHANCE_YOUR_CALM)};
    replies_.clear();
    [[maybe_unused]] auto written = write_now(transport_, goaway);
    fail("h2 mux: too many " + std::string(kind) + " frames from the server");
    return Flow::Stop;
  }

  Flow dispatch(frame::Frame&& f) {
    switch (f.frame_type) {
      case frame::DATA: return on_data(f.stream_id, f.flags, f.payload);
      case frame::HEADERS:
      case frame::CONTINUATION: return on_header_block(f);
      case frame::RST_STREAM: return on_rst_stream(f);
      case frame::SETTINGS: return on_settings(f);
      case frame::PING: return on_ping(f);
      case frame::GOAWAY: return on_goaway(f);
      case frame::WINDOW_UPDATE: return on_window_update(f);
      default: return Flow::Continue;  // PRIORITY, PUSH_PROMISE and unknown types
    }
  }

  static std::uint32_t add_saturating(std::uint32_t a, std::size_t b) {
    const std::uint64_t sum = std::uint64_t{a} + b;
    return sum > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(sum);
  }

  Flow on_data(std::uint32_t stream_id, std::uint8_t flags, std::span<const std::uint8_t> payload) {
    // RFC 9113 section 6.1: the padding length, the data and the padding.
    std::span<const std::uint8_t> data = payload;
    if (flags & frame::FLAG_PADDED) {
      if (data.empty()) {
        fail("h2 padded frame empty");
        return Flow::Stop;
      }
      const std::size_t pad = data[0];
      data = data.subspan(1);
      if (data.size() < pad) {
        fail("h2 padding longer than payload");
        return Flow::Stop;
      }
      data = data.first(data.size() - pad);
    }
    const std::size_t wire_size = payload.size();  // padding included
    conn_unacked_ = add_saturating(conn_unacked_, wire_size);
    std::optional<frame::Frame> stream_update;
    std::optional<Bytes> cancel;
    std::shared_ptr<std::condition_variable> ready;
    {
      std::lock_guard lock(state_->mutex);
      if (auto it = state_->shared.streams.find(stream_id); it != state_->shared.streams.end()) {
        StreamSlot& slot = it->second;
        if (data.size() > slot.body_max - std::min<std::uint64_t>(slot.body_max, slot.received)) {
          // Over the cap: the stream is cancelled and its body dropped.
          if (!slot.error) {
            slot.error = over_cap_text(slot.body_max);
            slot.body = {};
            slot.pieces = {};
            cancel = rst_stream(stream_id, CANCEL);
          }
          ready = slot.ready;
        } else {
          const std::size_t size = data.size();
          if (slot.streaming || slot.direct) {
            slot.body.insert(slot.body.end(), data.begin(), data.end());
          } else if (size > 0 && hold(state_->shared, slot, data)) {
            ready = slot.ready;
          }
          slot.received += size;
          if (slot.streaming && slot.body.size() >= STREAM_HAND_OVER) ready = slot.ready;
        }
        slot.recv_unacked = add_saturating(slot.recv_unacked, wire_size);
        if (slot.recv_unacked >= CREDIT_STEP) {
          stream_update = frame::window_update(stream_id, slot.recv_unacked);
          slot.recv_unacked = 0;
        }
        slot.last_frame = Clock::now();
        // The waiter acts on a filled piece and on the stream's end; waking it
        // for every frame would cost a context switch per frame for nothing.
        if ((flags & frame::FLAG_END_STREAM) && !slot.error) {
          slot.ended = true;
          ready = slot.ready;
        }
      }
    }
    if (cancel) {
      if (auto written = transport_.write_all(*cancel); !written) {
        fail("h2 mux write: " + written.error());
        return Flow::Stop;
      }
    }
    // Credit goes out with the other replies to what was read, in one write
    // after the frames of this read are handled, rather than a write each.
    if (stream_update) queue_reply(*stream_update);
    if (conn_unacked_ >= CREDIT_STEP) {
      queue_reply(frame::window_update(0, conn_unacked_));
      conn_unacked_ = 0;
    }
    if (ready) ready->notify_all();
    return Flow::Continue;
  }

  // Appends DATA to a held body's pieces; true when a piece was filled, for
  // its requester to take. A piece is made with room for the frames that
  // follow, as much as the body already has (16 KiB up to HELD_PIECE_MAX, a
  // spare one when there is one), so that a large body costs a few
  // allocations rather than one per frame.
  static bool hold(Shared& s, StreamSlot& slot, std::span<const std::uint8_t> data) {
    constexpr std::size_t PIECE_MIN = 16384;
    bool filled = false;
    if (slot.pieces.empty() || slot.pieces.back().capacity() - slot.pieces.back().size() < data.size()) {
      filled = !slot.pieces.empty();
      const std::size_t room = std::clamp<std::uint64_t>(slot.received, PIECE_MIN, HELD_PIECE_MAX);
      if (room == HELD_PIECE_MAX && data.size() <= HELD_PIECE_MAX && !s.spare_pieces.empty()) {
        slot.pieces.push_back(std::move(s.spare_pieces.back()));
        s.spare_pieces.pop_back();
      } else {
        slot.pieces.emplace_back().reserve(std::max(room, data.size()));
      }
    }
    Bytes& piece = slot.pieces.back();
    piece.insert(piece.end(), data.begin(), data.end());
    return filled;
  }

  Flow on_header_block(const frame::Frame& f) {
    if (f.frame_type == frame::HEADERS) {
      auto fragment = frame::strip_padding(f);
      if (!fragment) {
        fail(fragment.error());
        return Flow::Stop;
      }
      pending_ = {f.stream_id, std::move(*fragment), (f.flags & frame::FLAG_END_STREAM) != 0, true};
    } else {
      // A CONTINUATION without its HEADERS is ignored.
      if (!pending_.open || pending_.stream_id != f.stream_id) return Flow::Continue;
      pending_.block.insert(pending_.block.end(), f.payload.begin(), f.payload.end());
    }
    if (pending_.block.size() > MAX_HEADER_BLOCK_RECEIVED) {
      fail("h2 mux: header block too large");
      return Flow::Stop;
    }
    touch(f.stream_id);
    if (!(f.flags & frame::FLAG_END_HEADERS)) return Flow::Continue;
    PendingBlock done = std::move(pending_);
    pending_ = {};
    // Every block is decoded, also for streams nobody waits for, so that the
    // decoder's dynamic table stays in step with the server's.
    auto decoded = decoder_.decode(done.block);
    if (!decoded) {
      fail(decoded.error());
      return Flow::Stop;
    }
    std::shared_ptr<std::condition_variable> ready;
    {
      std::lock_guard lock(state_->mutex);
      auto it = state_->shared.streams.find(done.stream_id);
      if (it == state_->shared.streams.end()) return Flow::Continue;
      StreamSlot& slot = it->second;
      apply_headers(slot, std::move(*decoded));
      const bool room = !done.end_stream && ask_for_room(slot);
      const bool head_now = slot.streaming && !slot.head_ready && slot.status;
      if (head_now) slot.head_ready = true;
      if (done.end_stream) slot.ended = true;
      if (!head_now && !done.end_stream && !room) return Flow::Continue;
      ready = slot.ready;
    }
    ready->notify_all();
    return Flow::Continue;
  }

  static void apply_headers(StreamSlot& slot, hpack::HeaderList decoded) {
    for (auto& field : decoded) {
      if (field.first == ":status") {
        const auto status = parse_status(field.second);
        if (!status) {
          slot.status.reset();
        } else if (*status < 100 || *status > 199) {
          slot.status = status;  // informational responses leave it as it is
        }
      } else if (!field.first.starts_with(":")) {
        slot.headers.push_back(std::move(field));
      }
    }
  }

  void touch(std::uint32_t stream_id) {
    std::lock_guard lock(state_->mutex);
    if (auto it = state_->shared.streams.find(stream_id); it != state_->shared.streams.end()) {
      it->second.last_frame = Clock::now();
    }
  }

  Flow on_rst_stream(const frame::Frame& f) {
    const std::uint32_t code = f.payload.size() >= 4 ? read_u32(f.payload) : 0;
    std::shared_ptr<std::condition_variable> ready;
    {
      std::lock_guard lock(state_->mutex);
      if (auto it = state_->shared.streams.find(f.stream_id); it != state_->shared.streams.end()) {
        it->second.error = "h2 mux: stream reset (error " + std::to_string(code) + ")";
        it->second.refused = code == REFUSED_STREAM;
        ready = it->second.ready;
      }
    }
    if (ready) ready->notify_all();
    return Flow::Continue;
  }

  Flow on_settings(const frame::Frame& f) {
    if (f.flags & frame::FLAG_ACK) return Flow::Continue;
    if (count_control_frame("SETTINGS") == Flow::Stop) return Flow::Stop;
    auto list = frame::parse_settings(f.payload);
    if (!list) {
      fail(list.error());
      return Flow::Stop;
    }
    {
      std::lock_guard lock(state_->mutex);
      Shared& s = state_->shared;
      for (const frame::Setting& setting : *list) {
        if (setting.id == frame::SETTINGS_MAX_CONCURRENT_STREAMS) {
          s.max_concurrent = std::max<std::uint32_t>(setting.value, 1);
        } else if (setting.id == frame::SETTINGS_INITIAL_WINDOW_SIZE && setting.value <= CLIENT_INITIAL_WINDOW) {
          // RFC 9113 section 6.9.2: the change applies to every open stream.
          const std::int64_t delta = std::int64_t{setting.value} - s.peer_initial_window;
          for (auto& [id, slot] : s.streams) slot.send_window += delta;
          s.peer_initial_window = setting.value;
        } else if (setting.id == frame::SETTINGS_MAX_FRAME_SIZE && setting.value >= MIN_MAX_FRAME &&
                   setting.value <= frame::MAX_PAYLOAD) {
          s.peer_max_frame = setting.value;
        }
      }
    }
    state_->wake.notify_all();
    frame::Frame ack;
    ack.frame_type = frame::SETTINGS;
    ack.flags = frame::FLAG_ACK;
    queue_reply(ack);
    return Flow::Continue;
  }

  Flow on_ping(const frame::Frame& f) {
    if (f.flags & frame::FLAG_ACK) return Flow::Continue;
    if (count_control_frame("PING") == Flow::Stop) return Flow::Stop;
    frame::Frame pong;
    pong.frame_type = frame::PING;
    pong.flags = frame::FLAG_ACK;
    pong.payload = f.payload;
    queue_reply(pong);
    return Flow::Continue;
  }

  void queue_reply(const frame::Frame& f) {
    const Bytes encoded = f.encode();
    replies_.insert(replies_.end(), encoded.begin(), encoded.end());
  }

  Flow on_goaway(const frame::Frame& f) {
    {
      std::lock_guard lock(state_->mutex);
      if (f.payload.size() >= 4) state_->shared.goaway_last_stream = read_u32(f.payload) & LAST_STREAM_ID;
    }
    fail("h2 mux: server sent GOAWAY");
    return Flow::Stop;
  }

  Flow on_window_update(const frame::Frame& f) {
    if (f.payload.size() < 4) return Flow::Continue;
    const std::int64_t increment = read_u32(f.payload) & LAST_STREAM_ID;
    std::lock_guard lock(state_->mutex);
    Shared& s = state_->shared;
    if (f.stream_id == 0) {
      s.conn_send_window += increment;
    } else if (auto it = s.streams.find(f.stream_id); it != s.streams.end()) {
      it->second.send_window += increment;
      it->second.last_frame = Clock::now();
    }
    return Flow::Continue;
  }

  Transport transport_;
  std::shared_ptr<SharedState> state_;
  hpack::Decoder decoder_;
  Bytes receive_;            // read buffer: bytes [start_, filled_) are held
  std::size_t start_ = 0;
  std::size_t filled_ = 0;
  PendingBlock pending_;
  std::uint32_t conn_unacked_ = 0;
  Bytes replies_;  // SETTINGS and PING acknowledgements and WINDOW_UPDATEs not yet written
  Clock::time_point control_window_start_ = Clock::now();
  std::uint32_t control_frames_ = 0;
};

}  // namespace

void io_loop(Transport transport, std::shared_ptr<SharedState> state) {
  IoThread(std::move(transport), std::move(state)).run();
}

}  // namespace core_net::h2::mux
