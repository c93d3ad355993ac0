/*
 * Sends a request and reads its response, reusing a connection where it can. send_with tries a
 * pooled HTTP/2 connection, then an idle HTTP/1.1 one, and otherwise dials, where the TLS
 * handshake decides the protocol. read_response drives a Reader, which appends to one buffer under
 * a size bound and a time-out, and follows the framing that read_head found. A connection returns
 * to the idle pool only after its message was read to the end and if the server did not ask to
 * close. The idle pool and the limits are process-wide, each behind its own mutex.
 */
#include "core_net/pool.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <expected>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "core_base/env.h"
#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_net/doh.h"
#include "core_net/response.h"
#include "net_seams.h"
#include "net_text.h"
#include "pool_h2.h"
#include "tls.h"

namespace core_net::pool {

using namespace std::chrono_literals;

// A Conn owns its descriptor and its SSL object. The exchange leaves -1 and null behind, so the
// moved-from object's destructor closes nothing.
Conn::Conn(Conn&& other) noexcept : fd_(std::exchange(other.fd_, -1)), ssl_(std::exchange(other.ssl_, nullptr)) {}

Conn& Conn::operator=(Conn&& other) noexcept {
  if (this != &other) {
    // Releases what this object still holds, which the assignments below would otherwise leak.
    close();
    fd_ = std::exchange(other.fd_, -1);
    ssl_ = std::exchange(other.ssl_, nullptr);
  }
  return *this;
}

Conn::~Conn() { close(); }

void Conn::close() {
  // The SSL object goes first, while the descriptor under it is still open. Resetting both fields
  // afterwards makes a second close harmless.
  if (ssl_) SSL_free(ssl_);
  if (fd_ >= 0) ::close(fd_);
  ssl_ = nullptr;
  fd_ = -1;
}

std::expected<void, std::string> Conn::write_all(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (ssl_) {
      // SSL_get_error also looks at the thread's error queue, so an entry left by an earlier call
      // could make this one look failed.
      ERR_clear_error();
      // SSL_write takes an int length, so a larger body is sent in pieces of at most 1 GiB.
      const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size() - done, 1 << 30));
      const int n = SSL_write(ssl_, bytes.data() + done, chunk);
      if (n <= 0) {
        // Saved at once, since the calls that follow may change errno.
        const int saved = errno;
        const int kind = SSL_get_error(ssl_, n);
        if (kind == SSL_ERROR_SYSCALL && saved != 0) return std::unexpected(tls::errno_text(saved));
        return std::unexpected(tls::error_queue_text("connection closed"));
      }
      done += static_cast<std::size_t>(n);
    } else {
      // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE. SSL_write
      // has no such flag, which is why send_with calls ignore_sigpipe first.
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(tls::errno_text(errno));
      }
      done += static_cast<std::size_t>(n);
    }
  }
  return {};
}

std::expected<std::size_t, std::string> Conn::read_some(std::uint8_t* into, std::size_t size) {
  while (true) {
    if (ssl_) {
      ERR_clear_error();
      const int n = SSL_read(ssl_, into, static_cast<int>(size));
      if (n > 0) return static_cast<std::size_t>(n);
      const int saved = errno;
      const int kind = SSL_get_error(ssl_, n);
      // A return of 0 stands for the end of the stream in both the TLS and the plain branch; here
      // the peer closed the TLS session in the orderly way.
      if (kind == SSL_ERROR_ZERO_RETURN) return 0;
      if (kind == SSL_ERROR_SYSCALL) {
        if (saved == EINTR) continue;
        if (saved == 0) return 0;
        // The descriptor blocks, so these codes mean that its receive time-out ran out.
        if (saved == EAGAIN || saved == EWOULDBLOCK) return std::unexpected(std::string("timed out"));
        return std::unexpected(tls::errno_text(saved));
      }
      return std::unexpected(tls::error_queue_text("tls read failed"));
    }
    const ssize_t n = ::recv(fd_, into, size, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::unexpected(std::string("timed out"));
    return std::unexpected(tls::errno_text(errno));
  }
}

bool Conn::readable_within(std::chrono::milliseconds wait) const {
  // Bytes that OpenSSL has already decrypted are invisible to poll; without this test the wait
  // could run out while data is at hand.
  if (ssl_ && SSL_pending(ssl_) > 0) return true;
  const auto until = Clock::now() + wait;
  while (true) {
    // Computed anew on every pass, so that an interrupted poll does not restart the full wait.
    // Rounding up keeps a rest of 0.4 ms as 1 ms, and the clamp turns a negative rest into a
    // single check without waiting.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT32_MAX)));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return true;  // the read reports the error
  }
}

namespace {

struct KeyHash {
  std::size_t operator()(const Key& key) const {
    // The shift leaves the lowest bit of the port part to the TLS flag: port 443 with TLS
    // contributes 443 * 2 + 1 = 887.
    return std::hash<std::string>{}(key.host) ^ (std::size_t{key.port} << 1) ^ std::size_t{key.tls};
  }
};

struct IdlePool {
  std::mutex mutex;
  std::unordered_map<Key, std::vector<Conn>, KeyHash> idle;
};

IdlePool& idle_pool() {
  // Never freed, so threads still running at process exit find a valid pool.
  static IdlePool* pool = new IdlePool;
  return *pool;
}

std::optional<Conn> take_idle(const Key& key) {
  IdlePool& pool = idle_pool();
  std::lock_guard lock(pool.mutex);
  auto it = pool.idle.find(key);
  if (it == pool.idle.end() || it->second.empty()) return std::nullopt;
  // Takes the connection that was returned last, as it has had the least time to be closed by the
  // server. It leaves the pool under the lock, so no two requests get the same one. Whether it
  // still works shows only when it is used.
  Conn conn = std::move(it->second.back());
  it->second.pop_back();
  return conn;
}

enum class ReadStep : std::uint8_t { Data, End, Error };

struct LimitsStore {
  std::mutex mutex;
  Limits limits;
};

LimitsStore& limits_store() {
  static LimitsStore* store = new LimitsStore;
  return *store;
}

struct Reader {
  // The Reader only borrows both, so the connection and the buffer must outlive it.
  Reader(Conn& conn, Bytes& buffer) : conn(conn), buffer(buffer) {}
  Conn& conn;
  Bytes& buffer;
  std::string error;
  // A copy taken at construction: a later set_limits does not affect an exchange that is already
  // reading.
  Limits bounds = limits();
  std::optional<Deadline> deadline;
  // The buffer never grows past this many bytes (the body cap, plus room for
  // the header block and the chunk framing).
  std::size_t hard_max = SIZE_MAX;
  std::size_t read_size = READ_SIZE;
  std::string hard_max_text;  // the error at `hard_max`; empty: the body cap's
  bool over_cap = false;
  bool timed_out = false;  // the last wait ran out (idle time-out or deadline)

  // Reads one piece straight onto the end of the buffer, waiting at most the
  // idle time-out and never past the deadline.
  ReadStep more() {
    if (buffer.size() >= hard_max) {
      over_cap = true;
      error = hard_max_text.empty() ? over_cap_text(bounds.body_max) : hard_max_text;
      return ReadStep::Error;
    }
    auto wait = bounds.idle_timeout;
    bool deadline_bound = false;
    if (deadline) {
      // The shorter bound wins and also picks the error text. With an idle time-out of 30 s and 2
      // s left before the deadline, the wait is 2 s and running out is reported as the request's
      // time-out.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline->at - Clock::now());
      if (left <= wait) {
        wait = std::max(left, std::chrono::milliseconds(0));
        deadline_bound = true;
      }
    }
    if (!conn.readable_within(wait)) {
      timed_out = true;
      error = deadline_bound ? "request timed out after " + duration_text(deadline->after)
                             : "no data for " + duration_text(bounds.idle_timeout);
      return ReadStep::Error;
    }
    const std::size_t held = buffer.size();
    // The test at the top guarantees room for at least one byte, so with a nonzero read_size a
    // result of 0 can only mean the end of the stream.
    const std::size_t want = std::min(read_size, hard_max - held);
    // At least doubling the capacity keeps the total copying proportional to the final size, even
    // over many small reads.
    if (buffer.capacity() < held + want) buffer.reserve(std::max(held * 2, held + read_size));
    // Opens space for the read to fill; the second resize cuts it back to what arrived, or to the
    // old contents if the read failed.
    buffer.resize(held + want);
    auto n = conn.read_some(buffer.data() + held, want);
    buffer.resize(held + (n ? *n : 0));
    if (!n) {
      error = n.error();
      return ReadStep::Error;
    }
    return *n == 0 ? ReadStep::End : ReadStep::Data;
  }

  // Reads until the buffer holds `wanted` bytes; nothing on success, else the
  // step that stopped it.
  std::optional<ReadStep> fill_to(std::size_t wanted) {
    // May leave more than `wanted` bytes in the buffer, since a read takes whatever has arrived.
    while (buffer.size() < wanted) {
      const ReadStep step = more();
      if (step != ReadStep::Data) return step;
    }
    return std::nullopt;
  }

  // The position of the first CR LF at or after `start`, or the step that
  // stopped the search.
  std::expected<std::size_t, ReadStep> line_from(std::size_t start) {
    while (true) {
      // Searches again from `start` after each read, so a CR at the end of one read is matched
      // with the LF that opens the next.
      if (auto found = find_crlf(buffer, start)) return *found;
      const ReadStep step = more();
      if (step != ReadStep::Data) return std::unexpected(step);
    }
  }

  std::string failure(ReadStep step, std::string_view at_end) const {
    // `error` is not set when the stream simply ended, so the caller supplies the text for that
    // case. Errors about a size bound stand alone; the others get the "read: " prefix.
    if (step == ReadStep::End) return std::string(at_end);
    return over_cap ? error : "read: " + error;
  }
};

struct Head {
  std::uint16_t status = 0;
  bool http10 = false;
  bool close = false;
  bool chunked = false;
  std::optional<std::uint64_t> length;
  std::string length_conflict;  // set when Content-Length values differ
};

// Extracts only what framing and reuse depend on; parse_response_head later parses the same block
// in full. The text is a copy, so nothing in the result points into the read buffer.
Head read_head(std::span<const std::uint8_t> block) {
  Head head;
  const std::string text = text_of(block);
  const auto lines = split_crlf(text);
  const auto tokens = split_white_space(lines[0]);
  if (tokens.size() >= 2) {
    const auto status = parse_dec_u64(tokens[1]);
    // An unreadable status stays 0, which is not among the statuses without a body.
    if (status && *status <= 65535) head.status = static_cast<std::uint16_t>(*status);
  }
  head.http10 = lines[0].starts_with("HTTP/1.0");
  // Owns the lowered values. The views are made only after the loop, because growing this vector
  // moves its strings and would leave earlier views dangling.
  std::vector<std::string> lengths;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = core_base::to_ascii_lower(core_base::trim_white_space(lines[i].substr(0, colon)));
    const std::string value = core_base::to_ascii_lower(core_base::trim_white_space(lines[i].substr(colon + 1)));
    if (name == "connection") head.close = value.find("close") != std::string::npos;
    if (name == "transfer-encoding") head.chunked = value.find("chunked") != std::string::npos;
    if (name == "content-length") lengths.push_back(value);
  }
  const std::vector<std::string_view> views(lengths.begin(), lengths.end());
  auto length = content_length_of(views);
  if (length) {
    head.length = *length;
  } else {
    // Kept as text rather than returned as an error, since read_response ignores the conflict when
    // the body is chunked.
    head.length_conflict = std::move(length.error());
  }
  return head;
}

constexpr std::string_view CHUNKED_CUT = "chunked body ended before its last chunk";

// The size of the chunk whose size line starts at `pos`, which then moves past
// that line; the error when the stream ends first or the size does not parse.
std::expected<std::uint64_t, std::string> chunk_size_line(Reader& reader, std::size_t& pos) {
  const auto line_end = reader.line_from(pos);
  if (!line_end) return std::unexpected(reader.failure(line_end.error(), CHUNKED_CUT));
  const std::string line = text_of(std::span(reader.buffer).subspan(pos, *line_end - pos));
  const std::string_view trimmed = core_base::trim_white_space(line);
  const auto size = parse_hex_u64(trimmed.substr(0, trimmed.find(';')));
  if (!size) return std::unexpected("bad chunk size " + quoted(line));
  // pos moves only on success; after an error it still marks the start of the line.
  pos = *line_end + 2;
  return *size;
}

// The trailer section from `pos` up to its empty line: the error, or nothing.
std::optional<std::string> read_trailer(Reader& reader, std::size_t pos) {
  while (true) {
    const auto line_end = reader.line_from(pos);
    if (!line_end) return reader.failure(line_end.error(), CHUNKED_CUT);
    // A line that ends where it starts is the empty one that closes the section. Without trailer
    // fields that is the very first line.
    const bool empty = *line_end == pos;
    pos = *line_end + 2;
    if (empty) return std::nullopt;
  }
}

// Walks the chunks after the header block (RFC 9112 7.1) up to the end of the
// trailer section; the error when the stream ends or fails first, a size does
// not parse, or the data passes the body cap.
std::optional<std::string> read_chunked(Reader& reader, std::size_t pos) {
  std::uint64_t total = 0;
  while (true) {
    const auto size = chunk_size_line(reader, pos);
    if (!size) return size.error();
    if (*size == 0) break;
    // Written as a subtraction, because total + size could overflow for a huge announced size.
    // total never exceeds body_max, so the right side cannot wrap. The cap is applied to the
    // announced size, before the data is read.
    if (*size > reader.bounds.body_max - total) return over_cap_text(reader.bounds.body_max);
    total += *size;
    // The 2 covers the CR LF after the data: with pos 100 and size 26 the next size line starts at
    // 128. The framing stays in the buffer, to be removed when the response is parsed.
    const std::size_t next = pos + *size + 2;
    if (auto stopped = reader.fill_to(next)) return reader.failure(*stopped, CHUNKED_CUT);
    pos = next;
  }
  return read_trailer(reader, pos);
}

}  // namespace

Limits limits() {
  LimitsStore& store = limits_store();
  std::lock_guard lock(store.mutex);
  return store.limits;
}

bool ensure_len(Conn& conn, Bytes& buffer, std::size_t wanted) {
  // This Reader has no deadline, so only the idle time-out bounds each wait. The reason for a
  // failure is lost; the caller learns just that the bytes did not come.
  Reader reader(conn, buffer);
  return !reader.fill_to(wanted);
}

std::optional<std::size_t> ensure_line(Conn& conn, Bytes& buffer, std::size_t start) {
  // As in ensure_len, only the idle time-out applies. Bytes read before a failure stay in the
  // caller's buffer.
  Reader reader(conn, buffer);
  auto found = reader.line_from(start);
  if (!found) return std::nullopt;
  return *found;
}

namespace {

constexpr std::string_view REFUSED = "body refused by the consumer";

// The body of a streamed response (RFC 9112 section 6.3), handed to the
// consumer piece by piece; the buffer is emptied after each piece so that it
// never holds more than one read. The error, or nothing when the message ended.
std::optional<std::string> stream_body(Reader& reader, const Head& head, std::size_t body_start,
                                       const BodyConsumer& consumer, bool& keep_alive) {
  Bytes& buffer = reader.buffer;
  reader.read_size = STREAM_READ_SIZE;
  // The idle time-out alone bounds a streamed body, unless the caller set a
  // deadline of its own.
  if (reader.deadline && !reader.deadline->caller) reader.deadline.reset();
  // An empty range counts as accepted without calling the consumer, so body() never sees an empty
  // piece. body_max is not applied to streamed data; the consumer stops the transfer by returning
  // false.
  auto hand_over = [&](std::size_t from, std::size_t to) { return from == to || consumer.body(std::span(buffer).subspan(from, to - from)); };
  if (head.chunked) {
    std::size_t pos = body_start;
    // Drops what was handed over once it is at least half the buffer, so that
    // each byte moves at most once more.
    auto compact = [&] {
      // With pos at 600 of 1000 bytes, the remaining 400 move to the front; with pos at 300
      // nothing moves yet.
      if (pos * 2 < buffer.size()) return;
      buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(pos));
      pos = 0;
    };
    while (true) {
      compact();
      const auto size = chunk_size_line(reader, pos);
      if (!size) return size.error();
      if (*size == 0) break;
      std::uint64_t left = *size;
      while (left > 0) {
        // Everything in the buffer was handed over, so it is emptied before the next read. A large
        // chunk thus passes through in pieces as they arrive.
        if (pos == buffer.size()) {
          buffer.clear();
          pos = 0;
          if (const ReadStep step = reader.more(); step != ReadStep::Data) return reader.failure(step, CHUNKED_CUT);
        }
        // The buffer may already hold the next size line, so no more than the rest of this chunk
        // is taken.
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size() - pos));
        if (!hand_over(pos, pos + take)) return std::string(REFUSED);
        pos += take;
        left -= take;
      }
      compact();
      // The CR LF after the data may arrive in a later read, so it is waited for before being
      // skipped.
      if (auto stopped = reader.fill_to(pos + 2)) return reader.failure(*stopped, CHUNKED_CUT);
      pos += 2;
    }
    return read_trailer(reader, pos);
  }
  std::uint64_t got = 0;
  const std::optional<std::uint64_t> length = head.length;
  std::size_t pos = body_start;
  // A length of 0 skips the loop; without a length it runs until the server closes.
  while (!length || got < *length) {
    if (pos == buffer.size()) {
      buffer.clear();
      pos = 0;
      const ReadStep step = reader.more();
      // Without a length the end of the stream is the normal end of the message; with one it means
      // that bytes are missing.
      if (step == ReadStep::End && !length) break;
      if (step != ReadStep::Data) {
        return reader.failure(step, "body ended after " + std::to_string(got) + " of " + std::to_string(length.value_or(0)) + " bytes");
      }
    }
    const std::size_t available = buffer.size() - pos;
    // Bytes after the message never reach the consumer: with length 10, 8 bytes passed on and 5
    // available, 2 are taken.
    const std::size_t take = length ? static_cast<std::size_t>(std::min<std::uint64_t>(available, *length - got)) : available;
    if (!hand_over(pos, pos + take)) return std::string(REFUSED);
    pos += take;
    got += take;
  }
  // The server marked the end by closing, so the connection cannot carry another request.
  if (!length) keep_alive = false;
  return std::nullopt;
}

}  // namespace

// Reads one response. A string result is an error, and Stale means that a reused connection failed
// before its first byte, so the caller may send the request again. RawResponse holds the header
// block and the body with its framing intact, or no bytes at all when a consumer received them.
ReadResult read_response(Conn& conn, bool reused, RequestKind kind, std::optional<Deadline> deadline,
                         const BodyConsumer* consumer) {
  Bytes buffer;
  buffer.reserve(8192);
  Reader reader(conn, buffer);
  reader.deadline = deadline;
  std::optional<std::size_t> head_end;
  while (!head_end) {
    const ReadStep step = reader.more();
    if (step != ReadStep::Data) {
      // A reused connection the server closed is stale; one that timed out is
      // not, so the request is not sent again to a server that stalls.
      if (reused && buffer.empty() && (step == ReadStep::End || !reader.timed_out)) {
        return Stale{};
      }
      if (step == ReadStep::Error) return "read: " + reader.error;
      return std::string("connection closed before headers");
    }
    head_end = find_header_end(buffer);
    // Checked only while the end is still missing. It bounds the search, since hard_max is not set
    // until the header block is complete.
    if (!head_end && buffer.size() > MAX_HEADER_BLOCK) return std::string("response headers too large");
  }
  const Head head = read_head(std::span(buffer).subspan(0, *head_end));
  // HTTP/1.0 connections are never kept, whatever their Connection header says.
  bool keep_alive = !head.http10 && !head.close;
  const std::size_t body_start = *head_end + 4;
  const std::uint64_t body_max = reader.bounds.body_max;
  // A response to HEAD may announce the length of a body that never follows; waiting for it would
  // run into the time-out.
  const bool bodiless = (head.status >= 100 && head.status <= 199) || head.status == 204 || head.status == 304 ||
                        kind == RequestKind::Head;
  // Differing lengths are a framing error (RFC 9112 6.3), also where no body
  // follows; chunked framing overrides any Content-Length.
  if (!head.chunked && !head.length_conflict.empty()) return head.length_conflict;
  // Compared by subtraction, so that a very large body_max cannot overflow the sum. The extra
  // MAX_HEADER_BLOCK leaves room for chunk size lines and trailers.
  reader.hard_max = body_max > SIZE_MAX - body_start - MAX_HEADER_BLOCK ? SIZE_MAX
                                                                         : body_start + body_max + MAX_HEADER_BLOCK;
  if (consumer) {
    if (!consumer->head(std::span(buffer).subspan(0, body_start))) return std::string(REFUSED);
    // The buffer holds at most the header block and one read; only a chunk
    // size or trailer line that never ends could grow it further.
    reader.hard_max = body_start + MAX_HEADER_BLOCK + STREAM_READ_SIZE;
    reader.hard_max_text = "chunk framing line too long";
    if (!bodiless) {
      if (auto failed = stream_body(reader, head, body_start, *consumer, keep_alive)) return std::move(*failed);
    }
    // `bytes` stays empty, because the consumer has already received the header block and the
    // body.
    return RawResponse{{}, keep_alive};
  }
  if (bodiless) {
    // nothing more belongs to this message
  } else if (head.chunked) {
    if (auto failed = read_chunked(reader, body_start)) return std::move(*failed);
  } else if (head.length) {
    if (*head.length > body_max) return over_cap_text(body_max);
    // Room for the announced body up front (bounded, so that a hostile length
    // claims no memory before the bytes arrive).
    constexpr std::uint64_t RESERVE_LIMIT = std::uint64_t{1} << 29;
    // A longer announced body is still accepted up to body_max; its buffer then grows as the bytes
    // arrive.
    if (*head.length <= RESERVE_LIMIT) buffer.reserve(body_start + *head.length + READ_SIZE);
    if (auto stopped = reader.fill_to(body_start + *head.length)) {
      // The buffer also holds the header block, so body_start is taken off to count body bytes
      // alone.
      const std::size_t got = std::min<std::size_t>(buffer.size() - body_start, *head.length);
      return reader.failure(*stopped, "body ended after " + std::to_string(got) + " of " +
                                          std::to_string(*head.length) + " bytes");
    }
  } else {
    // One byte past the cap is the proof that the body is over it.
    reader.hard_max = body_max >= SIZE_MAX - body_start ? SIZE_MAX : body_start + body_max + 1;
    // With body_start 200 and a cap of 1000, hard_max is 1201. A body of 1000 bytes stops at 1200
    // and the next read sees the end; one of 1001 fills the buffer, and the next more() reports it
    // as over the cap.
    while (true) {
      const ReadStep step = reader.more();
      if (step == ReadStep::End) break;
      if (step == ReadStep::Error) return reader.failure(step, "");
    }
    keep_alive = false;
  }
  return RawResponse{std::move(buffer), keep_alive};
}

void put_back(const Key& key, Conn conn) {
  IdlePool& pool = idle_pool();
  std::lock_guard lock(pool.mutex);
  auto& list = pool.idle[key];
  if (list.size() >= MAX_IDLE_PER_KEY) return;  // `conn` closes as it goes out of scope
  list.push_back(std::move(conn));
}

namespace {

// Parallel lists: lengths[i] belongs to list[i], since IPv4 and IPv6 socket addresses differ in
// size.
struct Addresses {
  std::vector<sockaddr_storage> list;
  std::vector<socklen_t> lengths;
};

// IPv6 literals are bracketed in a URL host, but name lookup and the TLS server name need them
// bare.
std::string unbracketed(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return std::string(host.substr(1, host.size() - 2));
  return std::string(host);
}

std::string deadline_text(const Deadline& deadline) { return "request timed out after " + duration_text(deadline.after); }

// The time left before `deadline` for a wait of at most `most`; nothing when
// the deadline has passed.
std::optional<std::chrono::milliseconds> time_left(Clock::time_point deadline, std::chrono::milliseconds most) {
  // Rounded up, so a rest below one millisecond still counts as time left.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left <= 0ms) return std::nullopt;
  return std::min(left, most);
}

std::expected<Addresses, std::string> resolve(std::string_view host, std::uint16_t port, const Deadline& deadline) {
  Addresses out;
  const std::string name = unbracketed(host);
  auto doh = doh::resolve(name, port, deadline.at);
  if (!time_left(deadline.at, 1ms)) return std::unexpected(deadline_text(deadline));
  // A DNS-over-HTTPS lookup that fails or finds no address falls through to the system resolver.
  // getaddrinfo takes no deadline, so one that passes during that call is noticed only when dial
  // computes its first wait.
  if (doh && !doh->empty()) {
    for (const auto& address : *doh) {
      out.list.push_back(address.storage);
      out.lengths.push_back(address.length);
    }
    return out;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = getaddrinfo(name.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    // errno carries the reason only for EAI_SYSTEM; the other codes have texts of their own.
    const std::string why = rc == EAI_SYSTEM ? tls::errno_text(errno) : gai_strerror(rc);
    return std::unexpected("resolve " + std::string(host) + ":" + std::to_string(port) + ": " + why);
  }
  for (addrinfo* a = found; a; a = a->ai_next) {
    sockaddr_storage storage{};
    // Copied out, because freeaddrinfo releases the whole list below.
    std::memcpy(&storage, a->ai_addr, a->ai_addrlen);
    out.list.push_back(storage);
    out.lengths.push_back(a->ai_addrlen);
  }
  freeaddrinfo(found);
  return out;
}

void trace_dial(std::string_view host, std::uint16_t port, std::string_view protocol) {
  const auto trace = core_base::env_value("TOLVAR_H2_TRACE");
  if (!trace || !core_base::is_valid_utf8(*trace)) return;
  const std::string line = "[h2] " + std::string(host) + ":" + std::to_string(port) + " negotiated " + std::string(protocol) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

struct Dialled {
  Conn conn;
  bool h2 = false;  // the TLS handshake selected "h2"
};

// Resolves, then connects and does the TLS handshake (when the key says TLS)
// within the connect time-out and the request's deadline; an address that
// is not the last waits at most 5 s, so that the next one gets its turn.
std::expected<Dialled, std::string> dial(const Key& key, const Deadline& deadline) {
  auto addresses = resolve(key.host, key.port, deadline);
  if (!addresses) return std::unexpected(addresses.error());
  const Limits bounds = limits();
  // Starts after the name lookup, so a slow lookup uses up the request's deadline but not the
  // connect time-out.
  const auto connect_by = Clock::now() + bounds.connect_timeout;
  const std::string connect_expired = "connect timed out after " + duration_text(bounds.connect_timeout);
  // Which bound ran out, if one did.
  auto expired = [&]() -> std::optional<std::string> {
    if (!time_left(deadline.at, 1ms)) return deadline_text(deadline);
    if (!time_left(connect_by, 1ms)) return connect_expired;
    return std::nullopt;
  };
  auto wait_left = [&](std::chrono::milliseconds most) {
    // A bound that has passed counts as 0, so the result is 0 as soon as either one is spent.
    return std::min(time_left(deadline.at, most).value_or(0ms), time_left(connect_by, most).value_or(0ms));
  };
  std::string last_error;
  int fd = -1;
  for (std::size_t i = 0; i < addresses->list.size() && fd < 0; ++i) {
    const bool last = i + 1 == addresses->list.size();
    // Of three addresses, the first two may wait up to 5 s each, while the last may use all the
    // time that is left.
    const auto wait = wait_left(last ? bounds.connect_timeout : 5000ms);
    if (wait <= 0ms) {
      last_error = expired().value_or("timed out");
      break;
    }
    auto connected = tls::connect_with_timeout(reinterpret_cast<const sockaddr*>(&addresses->list[i]),
                                               addresses->lengths[i], wait);
    if (connected) {
      fd = *connected;
    } else {
      // If a bound ran out, that is reported in place of the plain connect error. Each failure
      // overwrites the one before, so the message names the latest.
      last_error = expired().value_or(connected.error());
    }
  }
  if (fd < 0) return std::unexpected("connect " + key.host + ":" + std::to_string(key.port) + ": " + last_error);
  // The TLS handshake's reads wait no longer than the dial may still take.
  const auto first_wait = key.tls ? std::max(wait_left(bounds.connect_timeout), 1ms) : bounds.idle_timeout;
  // Until a Conn takes over at the return, nothing owns the descriptor, so every error path from
  // here on has to close it, and free the SSL object once there is one.
  if (auto set = tls::set_io_timeouts(fd, first_wait); !set) {
    ::close(fd);
    return std::unexpected(set.error());
  }
  const int on = 1;
  // Sends small writes at once instead of holding them back until earlier data is acknowledged.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (!key.tls) {
    trace_dial(key.host, key.port, "http/1.1");
    return Dialled{Conn(fd, nullptr)};
  }
  auto config = tls::pool_config();
  if (!config) {
    ::close(fd);
    return std::unexpected(config.error());
  }
  auto handshake = tls::client_handshake(*config, fd, unbracketed(key.host));
  if (!handshake) {
    ::close(fd);
    const auto ran_out = expired();
    return std::unexpected(ran_out ? "tls handshake: " + *ran_out : handshake.error());
  }
  // The handshake can succeed just after a bound has passed, so the time is checked again before
  // the connection counts as usable.
  if (const auto ran_out = expired()) {
    SSL_free(handshake->ssl);
    ::close(fd);
    return std::unexpected("tls handshake: " + *ran_out);
  }
  // Replaces the handshake's shorter time-out; otherwise it would stay in force for every later
  // read.
  if (auto set = tls::set_io_timeouts(fd, bounds.idle_timeout); !set) {
    SSL_free(handshake->ssl);
    ::close(fd);
    return std::unexpected(set.error());
  }
  const bool h2 = handshake->alpn == "h2";
  trace_dial(key.host, key.port, h2 ? "h2" : "http/1.1");
  // From here the Conn owns both the descriptor and the SSL object.
  return Dialled{Conn(fd, handshake->ssl), h2};
}

RequestKind kind_of(std::span<const std::uint8_t> request) {
  // The space is part of the comparison, so a method that merely begins with these letters does
  // not match. read_response needs to know, because nothing in a response tells that it answers a
  // HEAD request.
  constexpr std::string_view head = "HEAD ";
  if (request.size() >= head.size() && std::equal(head.begin(), head.end(), request.begin())) return RequestKind::Head;
  return RequestKind::Other;
}

}  // namespace

namespace {

std::expected<Exchanged, std::string> send_with(std::string_view host, std::uint16_t port, bool tls,
                                            std::span<const std::uint8_t> request, const BodyConsumer* consumer,
                                            std::optional<Deadline> caller) {
  tls::ignore_sigpipe();
  const Key key{std::string(host), port, tls};
  const RequestKind kind = kind_of(request);
  Deadline deadline{Clock::now() + limits().deadline, limits().deadline};
  // On a tie the caller's deadline wins, which keeps its `caller` mark; stream_body lifts a
  // deadline without that mark.
  if (caller && caller->at <= deadline.at) deadline = *caller;
  if (tls) {
    // An empty result falls through to the HTTP/1.1 path.
    if (auto pooled = send_on_pooled_h2(key, request, deadline, consumer)) return std::move(*pooled);
  }
  if (auto reused = take_idle(key)) {
    // Only a failed write or a Stale result leads on to a fresh dial. Stale requires that no
    // response byte arrived, so the consumer has not been called and can still receive the whole
    // response. Errors after that point are returned without a second attempt.
    if (reused->write_all(request)) {
      ReadResult result = read_response(*reused, true, kind, deadline, consumer);
      if (auto* error = std::get_if<std::string>(&result)) return std::unexpected(std::move(*error));
      if (auto* raw = std::get_if<RawResponse>(&result)) {
        // Without keep-alive the connection is closed when `reused` goes out of scope.
        if (raw->keep_alive) put_back(key, std::move(*reused));
        return Exchanged{std::move(raw->bytes), std::nullopt};
      }
    }
    // a write failure or a stale connection: dial afresh below
  }
  auto dialled = dial(key, deadline);
  if (!dialled) return std::unexpected(dialled.error());
  // The request was built as HTTP/1.1 bytes in either case; here those bytes go to the HTTP/2 side
  // together with the new connection.
  if (dialled->h2) return send_on_new_h2(key, std::move(dialled->conn), request, deadline, consumer);
  Conn* conn = &dialled->conn;
  if (auto written = conn->write_all(request); !written) return std::unexpected("write: " + written.error());
  ReadResult result = read_response(*conn, false, kind, deadline, consumer);
  if (auto* error = std::get_if<std::string>(&result)) return std::unexpected(std::move(*error));
  // Stale is impossible here, because read_response returns it only for a reused connection;
  // std::get would throw on it.
  auto& raw = std::get<RawResponse>(result);
  if (raw.keep_alive) put_back(key, std::move(*conn));
  return Exchanged{std::move(raw.bytes), std::nullopt};
}

}  // namespace

std::expected<Exchanged, std::string> send_request(std::string_view host, std::uint16_t port, bool tls,
                                                   std::span<const std::uint8_t> request, std::optional<Deadline> caller) {
  return send_with(host, port, tls, request, nullptr, caller);
}

std::expected<void, std::string> send_request_streaming(std::string_view host, std::uint16_t port, bool tls,
                                                        std::span<const std::uint8_t> request,
                                                        const BodyConsumer& consumer,
                                                        std::optional<Deadline> caller) {
  // A success carries nothing to return, since the consumer has already received the header block
  // and the body.
  auto sent = send_with(host, port, tls, request, &consumer, caller);
  if (!sent) return std::unexpected(std::move(sent.error()));
  return {};
}

namespace seams {

std::size_t idle_count(std::string_view host, std::uint16_t port, bool tls) {
  IdlePool& pool = idle_pool();
  std::lock_guard lock(pool.mutex);
  // Uses find rather than the index operator, which would add an empty entry for an unknown key.
  auto it = pool.idle.find(Key{std::string(host), port, tls});
  return it == pool.idle.end() ? 0 : it->second.size();
}

void clear_idle() {
  IdlePool& pool = idle_pool();
  std::lock_guard lock(pool.mutex);
  // Destroying the pooled Conn objects closes their sockets. Connections in use are not in the
  // pool and stay open.
  pool.idle.clear();
}

bool add_trust_anchor_pem(std::string_view pem) { return tls::add_trust_anchor_pem(pem); }

void set_limits(const Limits& limits) {
  LimitsStore& store = limits_store();
  std::lock_guard lock(store.mutex);
  store.limits = limits;
}

}  // namespace seams

}  // namespace core_net::pool
