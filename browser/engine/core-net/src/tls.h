#pragma once
// Sockets and TLS client connections shared by the connection pool and the
// DNS-over-HTTPS lookups: connect with a time-out, socket time-outs, and an
// OpenSSL client verifying peers against the compiled-in anchors.
#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace core_net::tls {

// The text of the calling thread's OpenSSL error queue (emptied), or
// `fallback` when the queue is empty.
std::string error_queue_text(std::string_view fallback);

// The OS error text of errno.
std::string errno_text(int error);

// SIGPIPE is ignored from the first use on, so that a write to a closed
// socket inside OpenSSL never ends the process.
void ignore_sigpipe();

// A TCP connection to one address within `timeout`; the socket is blocking
// again afterwards.
std::expected<int, std::string> connect_with_timeout(const sockaddr* address, socklen_t length,
                                                     std::chrono::milliseconds timeout);
std::expected<void, std::string> set_io_timeouts(int fd, std::chrono::milliseconds timeout);

// The process-wide client configurations: the pool's (ALPN "h2", "http/1.1") and
// the DNS-over-HTTPS lookups' (ALPN "http/1.1"); both trust the compiled-in
// anchors plus the extra anchor of the test seam.
std::expected<SSL_CTX*, std::string> pool_config();
SSL_CTX* doh_config();

// Adds one PEM certificate as a trust anchor to both configurations.
bool add_trust_anchor_pem(std::string_view pem);

// A host name usable as a server name: an IP literal, or a DNS name of
// letters, digits, "-" and "_" in labels of 1 to 63 bytes.
bool is_valid_server_name(std::string_view host);
bool is_ip_literal(std::string_view host);

struct Handshake {
  SSL* ssl;
  std::string alpn;  // the protocol the server selected, or empty
};
// A TLS client connection over `fd` with `server_name` checked against the
// peer's certificate; errors carry the "bad server name: ", "tls: " or
// "tls handshake: " prefix.
std::expected<Handshake, std::string> client_handshake(SSL_CTX* ctx, int fd, std::string_view server_name);

}  // namespace core_net::tls
