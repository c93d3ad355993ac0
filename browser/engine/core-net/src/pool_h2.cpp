/*
 * Sends HTTP/1-format requests over HTTP/2 connections and keeps at most one reusable connection
 * per key. A send first tries the pooled connection; an empty optional from that path means the
 * request may go out on another one, and a new connection enters the pool only after its first
 * request succeeds. Both paths go through one routine that translates the request and the
 * response. A mutex guards the shared map but is not held while a request runs, so several threads
 * can use the same connection.
 */
#include <sys/socket.h>

#include <array>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "core_net/h2/bridge.h"
#include "core_net/h2/mux.h"
#include "net_seams.h"
#include "pool_h2.h"
#include "tls.h"

namespace core_net::pool {

using namespace std::chrono_literals;

// Hands over ownership: the Conn is left with -1 and null, so a second call returns that empty
// pair.
std::pair<int, SSL*> Conn::release() { return {std::exchange(fd_, -1), std::exchange(ssl_, nullptr)}; }

namespace {

struct H2KeyHash {
  std::size_t operator()(const Key& key) const {
    // The shift keeps bit 0 free for the TLS flag: port 443 gives 886, or 887 with TLS, before the
    // host hash is mixed in.
    return std::hash<std::string>{}(key.host) ^ (std::size_t{key.port} << 1) ^ std::size_t{key.tls};
  }
};

struct H2Pool {
  std::mutex mutex;
  std::unordered_map<Key, std::shared_ptr<h2::mux::MuxConnection>, H2KeyHash> muxes;
};

H2Pool& h2_pool() {
  // Never deleted, so threads still running at process exit don't find a destroyed map or mutex.
  static H2Pool* pool = new H2Pool;
  return *pool;
}

std::shared_ptr<h2::mux::MuxConnection> pooled(const Key& key) {
  H2Pool& pool = h2_pool();
  std::lock_guard lock(pool.mutex);
  auto it = pool.muxes.find(key);
  // Returns a copy of the shared_ptr taken under the lock, so the connection outlives a concurrent
  // removal from the map.
  return it == pool.muxes.end() ? nullptr : it->second;
}

// Removes the key's entry only when it still holds this very connection.
void remove_pooled(const Key& key, const h2::mux::MuxConnection* mux) {
  H2Pool& pool = h2_pool();
  std::lock_guard lock(pool.mutex);
  // Another thread may already have replaced the failed connection; erasing by key alone would
  // drop the healthy replacement.
  if (auto it = pool.muxes.find(key); it != pool.muxes.end() && it->second.get() == mux) pool.muxes.erase(it);
}

// RFC 9110 section 9.2.2.
bool is_idempotent(std::span<const std::uint8_t> request) {
  // The trailing space forces a whole-word match: "GET /" matches, "GETX /" does not.
  static constexpr std::array<std::string_view, 6> METHODS = {"GET ", "HEAD ", "OPTIONS ", "TRACE ", "PUT ", "DELETE "};
  const std::string_view text(reinterpret_cast<const char*>(request.data()), request.size());
  for (std::string_view method : METHODS) {
    if (text.starts_with(method)) return true;
  }
  return false;
}

// Runs one request; with a consumer the response is handed to it as it
// arrives (within no body cap: the consumer decides) and `handed` tells
// whether any of it was.
std::expected<Exchanged, h2::mux::RequestFailure> run_checked(h2::mux::MuxConnection& mux, bool tls,
                                                          std::span<const std::uint8_t> request, const Deadline& deadline,
                                                          const BodyConsumer* consumer = nullptr,
                                                          bool* handed = nullptr) {
  auto parsed = h2::bridge::parse_http1_request(request);
  // Nothing has been sent at this point, hence the true flag for an unprocessed request.
  if (!parsed) return std::unexpected(h2::mux::RequestFailure{parsed.error(), true});
  h2::client::Request h2_request;
  h2_request.headers = parsed->headers;
  h2_request.method = parsed->method;
  h2_request.scheme = tls ? "https" : "http";
  h2_request.authority = parsed->authority;
  h2_request.path = parsed->path;
  // This span points into `parsed`, which must stay alive until the request returns.
  if (!parsed->body.empty()) h2_request.body = std::span<const std::uint8_t>(parsed->body);
  h2_request.body_max = limits().body_max;
  h2_request.deadline = deadline.at;
  h2_request.deadline_bounds_body = deadline.caller;
  h2_request.idle_timeout = limits().idle_timeout;
  h2::client::ResponseStream stream;
  if (consumer) {
    stream.head = [&](const h2::client::Response& head) {
      // Set before the consumer runs, so even a head it refuses counts as handed over.
      if (handed) *handed = true;
      return consumer->head(h2::bridge::synthesize_http1_head(head));
    };
    stream.body = [&](std::span<const std::uint8_t> piece) { return consumer->body(piece); };
    h2_request.stream = &stream;
    h2_request.body_max = UINT64_MAX;
  }
  auto response = mux.request_checked(h2_request);
  if (!response) return std::unexpected(std::move(response.error()));
  // The consumer already has the head and body, so the result stays empty.
  if (consumer) return Exchanged{};
  auto parts = h2::bridge::synthesize_http1_parts(std::move(*response));
  return Exchanged{std::move(parts.head), std::move(parts.body)};
}

}  // namespace

std::expected<Bytes, std::string> run_h2_mux(h2::mux::MuxConnection& mux, bool tls,
                                             std::span<const std::uint8_t> request) {
  auto result = run_checked(mux, tls, request, Deadline{Clock::now() + limits().deadline, limits().deadline});
  if (!result) return std::unexpected(std::move(result.error().text));
  Bytes joined = std::move(result->bytes);
  if (result->body) joined.insert(joined.end(), result->body->begin(), result->body->end());
  return joined;
}

// A value or an error is final, while nullopt lets the caller send the request elsewhere. If the
// connection fails after the server may have acted, a POST returns the error but a GET returns
// nullopt; a POST marked unprocessed also returns nullopt.
std::optional<std::expected<Exchanged, std::string>> send_on_pooled_h2(const Key& key,
                                                                   std::span<const std::uint8_t> request,
                                                                   const Deadline& deadline,
                                                                   const BodyConsumer* consumer) {
  auto mux = pooled(key);
  if (!mux) return std::nullopt;
  bool handed = false;
  auto result = run_checked(*mux, key.tls, request, deadline, consumer, &handed);
  if (result) return std::move(*result);
  // A refusal by the consumer is the consumer's answer, not the connection's fault.
  if (handed && result.error().text == "body refused by the consumer") return std::unexpected(std::move(result.error().text));
  // Dropped before the retry decision, so later requests don't pick up the failed connection
  // either way.
  remove_pooled(key, mux.get());
  // A request the server may have acted on is not sent twice unless sending
  // it again is harmless (RFC 9110 section 9.2.2); a response partly handed
  // over is never asked for again.
  if (handed || (!result.error().unprocessed && !is_idempotent(request))) return std::unexpected(std::move(result.error().text));
  return std::nullopt;
}

std::expected<Exchanged, std::string> send_on_new_h2(const Key& key, Conn conn, std::span<const std::uint8_t> request,
                                                 const Deadline& deadline, const BodyConsumer* consumer) {
  auto [fd, ssl] = conn.release();
  h2::mux::Transport transport(fd, ssl);
  timeval tv{};
  // 2000 microseconds, so a read with no data gives up after about 2 ms.
  tv.tv_usec = 2000;  // the I/O thread polls the socket
  if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return std::unexpected("h2 set timeout: " + tls::errno_text(errno));
  auto started = h2::mux::MuxConnection::start(std::move(transport));
  if (!started) return std::unexpected("h2 mux start: " + started.error());
  auto checked = run_checked(**started, key.tls, request, deadline, consumer);
  if (!checked) return std::unexpected(std::move(checked.error().text));
  auto result = std::move(*checked);
  H2Pool& pool = h2_pool();
  std::lock_guard lock(pool.mutex);
  // If another thread pooled a connection for this key first, this one is not stored, yet its
  // response is still returned.
  pool.muxes.try_emplace(key, *started);  // the first connection stays
  return std::expected<Exchanged, std::string>(std::move(result));
}

namespace seams {

bool h2_pooled(std::string_view host, std::uint16_t port, bool tls) {
  return pooled(Key{std::string(host), port, tls}) != nullptr;
}

void clear_h2() {
  H2Pool& pool = h2_pool();
  // Declared outside the locked block so that the connections are released after the mutex is
  // unlocked; one still serving a request lives on through that caller's shared_ptr.
  std::unordered_map<Key, std::shared_ptr<h2::mux::MuxConnection>, H2KeyHash> dropped;
  {
    std::lock_guard lock(pool.mutex);
    dropped.swap(pool.muxes);
  }
}

}  // namespace seams

}  // namespace core_net::pool
