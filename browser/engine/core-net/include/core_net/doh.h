#pragma once
// DNS over HTTPS (RFC 8484, POST with the DNS wire format) through one of four
// public resolvers, with a process-wide answer cache. Every failure is an
// absent answer; the caller falls back to the system resolver.
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace core_net::doh {

// The resolver choice (codes 0 to 4).
struct DohProvider {
  enum Code : std::uint8_t { Off = 0, Quad9 = 1, Mullvad = 2, Cloudflare = 3, Google = 4 };
  Code code = Off;
  constexpr DohProvider(Code c = Off) : code(c) {}
  bool operator==(const DohProvider&) const = default;

  // The provider named in a resolver URL or setting text.
  static DohProvider from_url(std::string_view setting);
};

void set_provider(DohProvider provider);
// The effective provider: TOLVAR_DOH (matched whole) overrides the stored one.
DohProvider provider();

// The TLS client configuration of the lookups, or null when it cannot be built.
SSL_CTX* doh_tls_config();

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// The addresses of `host`; a lookup that would run past `deadline` gives up
// (each step also waits at most 1.5 s).
std::optional<std::vector<SocketAddress>> resolve(std::string_view host, std::uint16_t port,
                                                  std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

// The byte range [offset, offset + size) of the body of a status-200 reply.
std::optional<std::pair<std::size_t, std::size_t>> http_body(std::span<const std::uint8_t> reply);

using Ipv4 = std::array<std::uint8_t, 4>;
// The IPv4 addresses of a DNS message's A records, in answer order.
std::optional<std::vector<Ipv4>> parse_a_records(std::span<const std::uint8_t> message);

// The A query for a lower-cased name, or nothing when a label is empty or
// longer than 63 bytes.
std::optional<std::vector<std::uint8_t>> build_query(std::string_view key);

}  // namespace core_net::doh
