#pragma once
// Test seams of the HTTP client: an extra trust anchor, the endpoint that
// DNS-over-HTTPS lookups go to, and a view of the idle pool. Only tests and
// developer tools include this header; nothing in the environment reaches it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core_net::pool {
struct Limits;
}

namespace core_net::pool::seams {

// Replaces the bounds of every later exchange (tests use short time-outs and
// small caps).
void set_limits(const Limits& limits);

// Adds one PEM certificate to the trust anchors of every TLS configuration;
// false when it does not parse.
bool add_trust_anchor_pem(std::string_view pem);
std::size_t idle_count(std::string_view host, std::uint16_t port, bool tls);
void clear_idle();
// Whether the key has a pooled HTTP/2 connection; dropping every pooled one.
bool h2_pooled(std::string_view host, std::uint16_t port, bool tls);
void clear_h2();

}  // namespace core_net::pool::seams

namespace core_net::doh::seams {

// Where every provider's lookups go instead of its public endpoint: an IPv4
// address, a port, and the name used as TLS server name and Host.
struct Endpoint {
  std::string address;
  std::uint16_t port = 443;
  std::string host;
};
void set_endpoint(std::optional<Endpoint> endpoint);
// Empties the answer cache.
void clear_cache();

}  // namespace core_net::doh::seams
