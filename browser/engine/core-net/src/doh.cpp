/*
 * Resolves host names to IPv4 addresses by sending a DNS message in an HTTPS POST to a chosen
 * public resolver. resolve checks the provider and the cache, then passes the query through
 * ask_resolver, http_body and parse_a_records, and attaches the caller's port at the end. It gives
 * nothing when the feature is off, the host is an address or a step fails, and the caller must
 * handle that case. Provider, cache and endpoint override sit in one shared state, each under its
 * own mutex.
 */
#include "core_net/doh.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "core_base/env.h"
#include "core_base/text.h"
#include "core_base/utf8.h"
#include "net_seams.h"
#include "net_text.h"
#include "tls.h"

namespace core_net::doh {

using namespace std::chrono_literals;

namespace {

// The fixed address spares a DNS lookup for the resolver itself; the name is still needed for the
// TLS handshake and the Host header.
struct Endpoint {
  std::string_view host;
  std::string_view address;
};

// One public resolver endpoint per provider.
Endpoint endpoint_of(DohProvider provider) {
  switch (provider.code) {
    case DohProvider::Quad9: return {"dns.quad9.net", "9.9.9.9"};
    case DohProvider::Mullvad: return {"dns.mullvad.net", "194.242.2.2"};
    case DohProvider::Cloudflare: return {"cloudflare-dns.com", "1.1.1.1"};
    case DohProvider::Google: return {"dns.google", "8.8.8.8"};
    case DohProvider::Off: break;
  }
  return {};
}

// Each mutex guards the field declared right after it, and no two are held at once here. The cache
// is keyed by lower-cased host alone, so an entry keeps answering after a change of provider.
struct State {
  std::mutex provider_mutex;
  DohProvider provider;
  std::mutex cache_mutex;
  std::unordered_map<std::string, std::vector<Ipv4>> cache;
  std::mutex seam_mutex;
  std::optional<seams::Endpoint> endpoint;
};

State& state() {
  // Allocated once and not destroyed, so code that still runs during process exit can use it.
  static State* s = new State;
  return *s;
}

// The cache holds bare addresses, so one entry serves requests for different ports.
std::vector<SocketAddress> with_port(const std::vector<Ipv4>& addresses, std::uint16_t port) {
  std::vector<SocketAddress> out;
  for (const Ipv4& ip : addresses) {
    SocketAddress address;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    // The four bytes are already in network order, as they came from the reply, so they are copied
    // without conversion.
    std::memcpy(&v4->sin_addr, ip.data(), 4);
    address.length = sizeof(sockaddr_in);
    out.push_back(address);
  }
  return out;
}

void append_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

// Sends the query over a fresh TLS connection and reads until the server
// closes it; nothing on any failure.
std::optional<std::vector<std::uint8_t>> ask_resolver(DohProvider provider, std::span<const std::uint8_t> query,
                                                      std::optional<std::chrono::steady_clock::time_point> deadline) {
  // Each wait is 1.5 s at most, and never runs past the deadline.
  auto wait = 1500ms;
  if (deadline) {
    // Rounding up turns 0.3 ms left into a wait of 1 ms rather than 0, so only a deadline that has
    // been reached returns here.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return std::nullopt;
    wait = std::min(wait, left);
  }
  // The wait limits a single socket operation, while a reply can take many reads, so the total
  // time is tested separately between steps.
  const auto past_deadline = [&] { return deadline && std::chrono::steady_clock::now() >= *deadline; };
  std::string address(endpoint_of(provider).address);
  std::string host(endpoint_of(provider).host);
  std::uint16_t port = 443;
  {
    State& s = state();
    std::lock_guard lock(s.seam_mutex);
    // An override replaces address, name and port together, whatever provider was chosen.
    if (s.endpoint) {
      address = s.endpoint->address;
      host = s.endpoint->host;
      port = s.endpoint->port;
    }
  }
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) return std::nullopt;
  auto fd = tls::connect_with_timeout(reinterpret_cast<const sockaddr*>(&target), sizeof target, wait);
  if (!fd) return std::nullopt;
  // Closes the descriptor on every return after this point. Once ssl is set, it is freed first,
  // while the descriptor beneath it is still open.
  struct Closer {
    int fd;
    SSL* ssl = nullptr;
    ~Closer() {
      if (ssl) SSL_free(ssl);
      ::close(fd);
    }
  } closer{*fd};
  SSL_CTX* config = doh_tls_config();
  if (!config || !tls::set_io_timeouts(*fd, wait)) return std::nullopt;
  auto handshake = tls::client_handshake(config, *fd, host);
  if (!handshake || past_deadline()) return std::nullopt;
  closer.ssl = handshake->ssl;
  // Connection: close matters to the loop below, which reads until the server ends the connection
  // and does not look for the end of the body.
  const std::string head = "POST /dns-query HTTP/1.1\r\nHost: " + host +
                           "\r\nAccept: application/dns-message\r\nContent-Type: application/dns-message\r\n"
                           "Content-Length: " + std::to_string(query.size()) + "\r\nConnection: close\r\n\r\n";
  std::vector<std::uint8_t> request(head.begin(), head.end());
  request.insert(request.end(), query.begin(), query.end());
  // SSL_get_error also consults the thread's error queue, so an entry left by earlier work could
  // make a good result look like a failure.
  ERR_clear_error();
  if (SSL_write(closer.ssl, request.data(), static_cast<int>(request.size())) != static_cast<int>(request.size())) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> reply;
  std::uint8_t chunk[16384];
  while (true) {
    const int n = SSL_read(closer.ssl, chunk, sizeof chunk);
    // Tested before the bytes are used, so data that arrives after the deadline is dropped even if
    // it completes the reply.
    if (past_deadline()) return std::nullopt;
    if (n > 0) {
      reply.insert(reply.end(), chunk, chunk + n);
      continue;
    }
    const int kind = SSL_get_error(closer.ssl, n);
    // A TLS close notice, or a transport end with no errno, finishes the reply. Any other result
    // discards what has been read so far.
    if (kind == SSL_ERROR_ZERO_RETURN || (kind == SSL_ERROR_SYSCALL && errno == 0)) break;
    ERR_clear_error();
    return std::nullopt;
  }
  return reply;
}

}  // namespace

DohProvider DohProvider::from_url(std::string_view setting) {
  const std::string lower = core_base::to_ascii_lower(setting);
  if (lower.find("quad9") != std::string::npos) return Quad9;
  if (lower.find("mullvad") != std::string::npos) return Mullvad;
  if (lower.find("cloudflare") != std::string::npos) return Cloudflare;
  if (lower.find("google") != std::string::npos) return Google;
  return Off;
}

void set_provider(DohProvider provider) {
  State& s = state();
  std::lock_guard lock(s.provider_mutex);
  s.provider = provider;
}

DohProvider provider() {
  // The environment outranks the stored setting. Here the whole value must match, and a valid
  // UTF-8 value that matches nothing turns the feature off instead of falling back to the setting.
  const auto value = core_base::env_value("TOLVAR_DOH");
  if (value && core_base::is_valid_utf8(*value)) {
    const std::string lower = core_base::to_ascii_lower(*value);
    if (lower == "1" || lower == "on" || lower == "quad9") return DohProvider::Quad9;
    if (lower == "mullvad") return DohProvider::Mullvad;
    if (lower == "cf" || lower == "cloudflare") return DohProvider::Cloudflare;
    if (lower == "google") return DohProvider::Google;
    return DohProvider::Off;
  }
  State& s = state();
  std::lock_guard lock(s.provider_mutex);
  return s.provider;
}

SSL_CTX* doh_tls_config() { return tls::doh_config(); }

// Writes the header and question of an A query. A name with an empty label, a trailing dot
// included, or a label over 63 bytes gives nothing.
std::optional<std::vector<std::uint8_t>> build_query(std::string_view key) {
  std::vector<std::uint8_t> query;
  // These are the six header fields: identifier, flags with recursion desired, one question and
  // three empty counts. The identifier can stay 0 because the reply comes back on the query's own
  // connection.
  for (std::uint16_t field : {0, 0x0100, 1, 0, 0, 0}) append_u16(query, field);
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = key.find('.', start);
    const std::string_view label = key.substr(start, dot == std::string_view::npos ? key.npos : dot - start);
    if (label.empty() || label.size() > 63) return std::nullopt;
    query.push_back(static_cast<std::uint8_t>(label.size()));
    query.insert(query.end(), label.begin(), label.end());
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  query.push_back(0);
  append_u16(query, 1);  // type A
  append_u16(query, 1);  // class IN
  return query;
}

std::optional<std::vector<SocketAddress>> resolve(std::string_view host, std::uint16_t port,
                                                  std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (host.empty() || tls::is_ip_literal(host)) return std::nullopt;
  const DohProvider chosen = provider();
  if (chosen == DohProvider::Off) return std::nullopt;
  const std::string key = core_base::to_ascii_lower(host);
  State& s = state();
  {
    std::lock_guard lock(s.cache_mutex);
    // A hit returns without looking at the deadline, and entries carry no expiry.
    if (auto it = s.cache.find(key); it != s.cache.end()) return with_port(it->second, port);
  }
  const auto query = build_query(key);
  if (!query) return std::nullopt;
  const auto reply = ask_resolver(chosen, *query, deadline);
  if (!reply) return std::nullopt;
  const auto body = http_body(*reply);
  if (!body) return std::nullopt;
  const auto addresses = parse_a_records(std::span(*reply).subspan(body->first, body->second));
  // An answer without addresses is not cached, so the next call for that host asks again.
  if (!addresses || addresses->empty()) return std::nullopt;
  {
    // The lock is taken anew because it was not held during the exchange. Threads that missed the
    // same host may each ask, and the last one to finish sets the entry.
    std::lock_guard lock(s.cache_mutex);
    s.cache[key] = *addresses;
  }
  return with_port(*addresses, port);
}

// Returns the offset and size of the body inside the reply, so the caller can take a view without
// copying. Only status 200 is accepted.
std::optional<std::pair<std::size_t, std::size_t>> http_body(std::span<const std::uint8_t> reply) {
  const auto head_end = find_header_end(reply);
  if (!head_end || *head_end == 0) return std::nullopt;
  const std::string_view head(reinterpret_cast<const char*>(reply.data()), *head_end);
  const std::size_t space = head.find(' ');
  if (space == std::string_view::npos || space + 1 >= head.size()) return std::nullopt;
  // The status lies between the first two spaces: in "HTTP/1.1 200 OK" they are at 8 and 12, which
  // gives the three characters from 9.
  const std::size_t status_end = head.find(' ', space + 1);
  const std::string_view status =
      head.substr(space + 1, status_end == std::string_view::npos ? head.npos : status_end - space - 1);
  if (status.size() < 3 || !status.starts_with("200")) return std::nullopt;
  // Steps over the four bytes CR LF CR LF that end the header.
  const std::size_t offset = *head_end + 4;
  std::size_t size = reply.size() - offset;
  // Positions found in this text are used in it alone, since sanitising can change lengths and
  // they need not match offsets in the reply.
  const std::string lower = core_base::to_ascii_lower(core_base::sanitize_utf8(head));
  if (const std::size_t at = lower.find("content-length:"); at != std::string::npos) {
    const std::size_t from = at + 15;
    const std::size_t to = lower.find_first_of("\r\n", from);
    const std::string_view value = core_base::trim_white_space(
        std::string_view(lower).substr(from, to == std::string::npos ? std::string::npos : to - from));
    // The declared length can only shrink the body, so the range stays inside the received bytes.
    // If it is missing or unreadable, all the rest counts as body.
    if (const auto length = parse_dec_u64(value)) size = std::min<std::uint64_t>(size, *length);
  }
  return std::pair{offset, size};
}

// Collects the address of each A record in the answer section. Owner names are skipped without
// comparison, so addresses listed under an alias of the host are included too.
std::optional<std::vector<Ipv4>> parse_a_records(std::span<const std::uint8_t> message) {
  if (message.size() < 12) return std::nullopt;
  const auto u16 = [&](std::size_t at) { return std::uint16_t((message[at] << 8) | message[at + 1]); };
  const std::size_t questions = u16(4);
  const std::size_t answers = u16(6);
  std::size_t pos = 12;
  // Skips a name; false when the message ends inside it.
  const auto skip_name = [&]() {
    while (pos < message.size()) {
      const std::uint8_t b = message[pos];
      if (b == 0) {
        pos += 1;
        return true;
      }
      if (b >= 0xC0) {
        pos += 2;
        // A pointer ends the name, but its second byte must still lie inside the message.
        return pos <= message.size();
      }
      pos += std::size_t{b} + 1;
    }
    return false;
  };
  for (std::size_t i = 0; i < questions; ++i) {
    if (pos >= message.size() || !skip_name()) return std::nullopt;
    pos += 4;
  }
  std::vector<Ipv4> found;
  for (std::size_t i = 0; i < answers; ++i) {
    if (pos >= message.size() || !skip_name()) return std::nullopt;
    // A message that ends inside a record's fixed fields keeps the addresses found so far, whereas
    // one that ends inside a name or an address is rejected whole.
    if (pos + 10 > message.size()) return found;
    const std::uint16_t type = u16(pos);
    const std::size_t length = u16(pos + 8);
    // Length 4 is required as well as the type, since exactly four bytes are copied from behind
    // the ten fixed ones.
    if (type == 1 && length == 4) {
      if (pos + 14 > message.size()) return std::nullopt;
      found.push_back({message[pos + 10], message[pos + 11], message[pos + 12], message[pos + 13]});
    }
    pos += 10 + length;
  }
  return found;
}

namespace seams {

// Passing nothing restores the chosen provider's own endpoint. Cached hosts still answer without
// contacting the new endpoint until clear_cache is called.
void set_endpoint(std::optional<Endpoint> endpoint) {
  State& s = state();
  std::lock_guard lock(s.seam_mutex);
  s.endpoint = std::move(endpoint);
}

void clear_cache() {
  State& s = state();
  std::lock_guard lock(s.cache_mutex);
  s.cache.clear();
}

}  // namespace seams

}  // namespace core_net::doh
