/*
 * Opens TCP sockets and runs TLS client handshakes on them, with two process-wide OpenSSL
 * configurations that differ in the protocols they offer. A caller connects, may set socket
 * time-outs, then passes the descriptor and a configuration to client_handshake(). The descriptor
 * stays the caller's throughout: a failed handshake frees the SSL object but does not close it.
 * OpenSSL's error queue belongs to the thread and outlives a call, so it is cleared where old
 * entries could end up in a later message.
 */
#include "tls.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "tls_anchors.h"

namespace core_net::tls {

// Entries come out oldest first, joined by "; ". A code without a reason text falls back to its
// formatted form.
std::string error_queue_text(std::string_view fallback) {
  std::string text;
  while (const unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    const char* reason = ERR_reason_error_string(code);
    text += reason ? reason : buffer;
  }
  return text.empty() ? std::string(fallback) : text;
}

std::string errno_text(int error) { return std::strerror(error); }

void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    // Passing no new action just reads the current one. A handler the program installed itself is
    // left in place; the default, which ends the process, is replaced.
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      signal(SIGPIPE, SIG_IGN);
    }
  });
}

std::expected<int, std::string> connect_with_timeout(const sockaddr* address, socklen_t length,
                                                     std::chrono::milliseconds timeout) {
  // Non-blocking, so that connect() returns at once and poll() can bound the wait. On success the
  // descriptor belongs to the caller.
  const int fd = socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(errno_text(errno));
  // The error code arrives as an argument, read before close() can overwrite errno.
  auto fail = [fd](int error) {
    close(fd);
    return std::unexpected(errno_text(error));
  };
  if (connect(fd, address, length) != 0) {
    if (errno != EINPROGRESS) return fail(errno);
    pollfd p{fd, POLLOUT, 0};
    int ready;
    do {
      ready = poll(&p, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return fail(errno);
    if (ready == 0) return fail(ETIMEDOUT);
    int error = 0;
    socklen_t size = sizeof error;
    // Being writable means the attempt has ended, not that it succeeded; SO_ERROR holds the
    // outcome.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return fail(errno);
    if (error != 0) return fail(error);
  }
  // Back to blocking, so that later reads and writes wait, under the limits of set_io_timeouts()
  // where those are set.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(errno);
  return fd;
}

std::expected<void, std::string> set_io_timeouts(int fd, std::chrono::milliseconds timeout) {
  timeval tv{};
  // 2500 ms becomes 2 s and 500000 microseconds. A time-out of zero would mean no limit to the
  // socket.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
    return std::unexpected(errno_text(errno));
  }
  return {};
}

namespace {

struct Configs {
  SSL_CTX* pool = nullptr;
  SSL_CTX* doh = nullptr;
  // Kept as text because the error queue is emptied when read, while pool_config() may be asked
  // again later, from another thread.
  std::string pool_error;
};

X509_STORE* anchor_store() {
  X509_STORE* store = X509_STORE_new();
  if (!store) return nullptr;
  for (const Anchor& anchor : anchors()) {
    // d2i_X509 moves the pointer it is given, hence a copy instead of the anchor's own.
    const unsigned char* p = anchor.der;
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(anchor.size));
    if (!cert) continue;  // an anchor OpenSSL cannot read is left out
    // The store takes its own reference, so ours is released right after.
    X509_STORE_add_cert(store, cert);
    X509_free(cert);
  }
  ERR_clear_error();
  return store;
}

// ALPN lists in wire form (RFC 7301 section 3.1).
constexpr std::string_view POOL_ALPN{"\x02h2\x08http/1.1", 12};
// Each name follows a byte holding its length: 1 + 8 = 9 bytes here, and 1 + 2 + 1 + 8 = 12 for
// the pool's list.
constexpr std::string_view DOH_ALPN{"\x08http/1.1", 9};

SSL_CTX* build_config(std::string_view alpn) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) return nullptr;
  X509_STORE* store = anchor_store();
  // SSL_CTX_set_alpn_protos returns 0 on success, unlike the two calls before it. Up to here the
  // store is still ours and must be freed on failure.
  if (!store || SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) != 1 ||
      SSL_CTX_set_alpn_protos(ctx, reinterpret_cast<const unsigned char*>(alpn.data()), static_cast<unsigned>(alpn.size())) != 0) {
    X509_STORE_free(store);
    SSL_CTX_free(ctx);
    return nullptr;
  }
  // The context owns the store from now on.
  SSL_CTX_set_cert_store(ctx, store);
  // Without this a client handshake would go through even when the peer's certificate fails
  // verification.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // A close without close_notify ends a close-delimited body; the HTTP framing
  // decides whether the message was complete.
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  return ctx;
}

// Built once, on first use, even with several threads calling. The object is not freed, so the
// contexts last as long as the process.
Configs& configs() {
  static Configs* built = [] {
    auto* c = new Configs;
    c->pool = build_config(POOL_ALPN);
    if (!c->pool) c->pool_error = "tls provider: " + error_queue_text("cannot build the client configuration");
    c->doh = build_config(DOH_ALPN);
    ERR_clear_error();
    return c;
  }();
  return *built;
}

}  // namespace

std::expected<SSL_CTX*, std::string> pool_config() {
  Configs& c = configs();
  if (!c.pool) return std::unexpected(c.pool_error);
  return c.pool;
}

// Null when the configuration could not be built; callers must check.
SSL_CTX* doh_config() { return configs().doh; }

// Reads the first certificate of the text. Both stores are shared by the whole process, so
// handshakes started later trust it too.
bool add_trust_anchor_pem(std::string_view pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return false;
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!cert) {
    ERR_clear_error();
    return false;
  }
  bool ok = true;
  for (SSL_CTX* ctx : {configs().pool, configs().doh}) {
    if (ctx && X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), cert) != 1) ok = false;
  }
  X509_free(cert);
  ERR_clear_error();
  return ok;
}

// Takes the bare address: "::1" passes, "[::1]" does not, so brackets must be removed first.
bool is_ip_literal(std::string_view host) {
  const std::string text(host);
  in_addr v4{};
  in6_addr v6{};
  return inet_pton(AF_INET, text.c_str(), &v4) == 1 || inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

bool is_valid_server_name(std::string_view host) {
  if (is_ip_literal(host)) return true;
  if (host.empty() || host.size() > 253) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = host.find('.', start);
    const std::string_view label = host.substr(start, dot == std::string_view::npos ? host.npos : dot - start);
    // An empty label also rules out "a..b" and a trailing dot, as in "a.b.".
    if (label.empty() || label.size() > 63) return false;
    for (char c : label) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_';
      if (!ok) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

std::expected<Handshake, std::string> client_handshake(SSL_CTX* ctx, int fd, std::string_view server_name) {
  if (!is_valid_server_name(server_name)) return std::unexpected("bad server name: " + std::string(server_name));
  ignore_sigpipe();
  // Old entries would otherwise show up in this handshake's error text.
  ERR_clear_error();
  SSL* ssl = SSL_new(ctx);
  if (!ssl || SSL_set_fd(ssl, fd) != 1) {
    SSL_free(ssl);
    return std::unexpected("tls: " + error_queue_text("cannot create the connection"));
  }
  const std::string name(server_name);
  bool set;
  if (is_ip_literal(server_name)) {
    // An IP literal is checked against the certificate's IP addresses and is
    // never sent as a server name (RFC 6066 3).
    set = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name.c_str()) == 1;
  } else {
    // Two separate settings: the first sends the name to the server, the second has the
    // certificate checked against it.
    set = SSL_set_tlsext_host_name(ssl, name.c_str()) == 1 && SSL_set1_host(ssl, name.c_str()) == 1;
  }
  if (!set) {
    SSL_free(ssl);
    return std::unexpected("tls: " + error_queue_text("cannot set the server name"));
  }
  if (SSL_connect(ssl) != 1) {
    // Saved first, since the calls below may change errno.
    const int saved_errno = errno;
    std::string text = error_queue_text("");
    const long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) text += std::string(": ") + X509_verify_cert_error_string(verify);
    if (text.empty()) text = saved_errno ? errno_text(saved_errno) : "connection closed";
    SSL_free(ssl);
    return std::unexpected("tls handshake: " + text);
  }
  const unsigned char* alpn = nullptr;
  unsigned alpn_size = 0;
  // The name points into the SSL object and carries no terminator, so it is copied by length.
  SSL_get0_alpn_selected(ssl, &alpn, &alpn_size);
  return Handshake{ssl, std::string(reinterpret_cast<const char*>(alpn), alpn_size)};
}

}  // namespace core_net::tls
