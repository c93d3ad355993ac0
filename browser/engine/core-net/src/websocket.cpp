/*
 * Runs the client side of a WebSocket: connects over TCP or TLS, does the HTTP upgrade, then sends
 * masked frames and gathers incoming ones into messages. WsConn::connect() hands out a connection
 * once the server's answer has passed its checks. Each poll_text() call reads into a buffer kept
 * between calls and returns one message, a close or "nothing yet", answering pings on the way.
 * close_sent is shared by the sending and receiving sides, so that at most one close frame is
 * attempted. The stream hides plain and TLS sockets behind one interface, and a duplicate
 * descriptor serves to change the read time-out.
 */
#include "core_net/websocket.h"

#include <netdb.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_security/sha2.h"
#include "net_text.h"
#include "tls.h"

namespace core_net::websocket {

namespace {

// The fixed text RFC 6455 appends to the client's key before hashing.
constexpr std::string_view ACCEPT_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::uint8_t OPCODE_CONTINUATION = 0;
constexpr std::uint8_t OPCODE_TEXT = 1;
constexpr std::uint8_t OPCODE_BINARY = 2;
constexpr std::uint8_t OPCODE_CLOSE = 8;
constexpr std::uint8_t OPCODE_PING = 9;
constexpr std::uint8_t OPCODE_PONG = 10;

// RFC 6455 section 7.4: the codes a close frame may carry on the wire.
bool is_sendable_close_code(std::uint16_t code) {
  // 1005, 1006 and 1015 are reserved for reporting locally and must not appear in a frame; they
  // fall in the gaps, as does 1004.
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

IoError os_error(int code) { return {code, std::strerror(code)}; }

// Owns the descriptor and closes it when destroyed.
class TcpStream : public ReadWrite {
 public:
  explicit TcpStream(int fd) : fd_(fd) {}
  ~TcpStream() override { ::close(fd_); }
  std::expected<std::size_t, IoError> read(std::uint8_t* into, std::size_t size) override {
    while (true) {
      const ssize_t n = ::recv(fd_, into, size, 0);
      // Zero bytes means the peer has closed its side. An expired read time-out arrives as EAGAIN
      // through the error path.
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return std::unexpected(os_error(errno));
    }
  }
  std::expected<void, IoError> write_all(std::span<const std::uint8_t> bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      // send() may take a part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
      // closed connection into an error instead of a signal.
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(os_error(errno));
      done += static_cast<std::size_t>(n);
    }
    return {};
  }

 private:
  int fd_;
};

class TlsStream : public ReadWrite {
 public:
  TlsStream(int fd, SSL* ssl) : tcp_(fd), ssl_(ssl) {}
  // Runs before the member tcp_ is destroyed, so the SSL object is gone by the time its descriptor
  // is closed.
  ~TlsStream() override { SSL_free(ssl_); }
  std::expected<std::size_t, IoError> read(std::uint8_t* into, std::size_t size) override {
    while (true) {
      // SSL_get_error also looks at the thread's error queue, so an old entry could make this
      // call's result look like a failure.
      ERR_clear_error();
      // OpenSSL takes the size as an int, so one call is capped at 2^30 bytes.
      const int n = SSL_read(ssl_, into, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
      if (n > 0) return static_cast<std::size_t>(n);
      // Read at once, before further calls can change errno.
      const int saved = errno;
      switch (SSL_get_error(ssl_, n)) {
        case SSL_ERROR_ZERO_RETURN: return 0;
        case SSL_ERROR_WANT_READ:
        // The socket blocks, so a wish to wait means that its time-out ran out. Reported as
        // EAGAIN, it reads the same as on a plain socket, and poll_text() answers "nothing yet".
        case SSL_ERROR_WANT_WRITE: return std::unexpected(os_error(EAGAIN));
        case SSL_ERROR_SYSCALL:
          if (saved == EINTR) continue;
          // No OS error behind the failure means the connection ended without a TLS close; it is
          // treated as the end of the stream.
          if (saved == 0) return 0;
          return std::unexpected(os_error(saved));
        default: return std::unexpected(IoError{0, tls::error_queue_text("tls read failed")});
      }
    }
  }
  std::expected<void, IoError> write_all(std::span<const std::uint8_t> bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ERR_clear_error();
      const int n = SSL_write(ssl_, bytes.data() + done, static_cast<int>(std::min<std::size_t>(bytes.size() - done, 1 << 30)));
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      const int saved = errno;
      const int kind = SSL_get_error(ssl_, n);
      // done is unchanged, so the retry passes the same bytes again, as OpenSSL requires of a
      // repeated SSL_write.
      if (kind == SSL_ERROR_WANT_READ || (kind == SSL_ERROR_SYSCALL && saved == EINTR)) continue;
      if (kind == SSL_ERROR_SYSCALL && saved != 0) return std::unexpected(os_error(saved));
      return std::unexpected(IoError{0, tls::error_queue_text("connection closed")});
    }
    return {};
  }

 private:
  TcpStream tcp_;
  SSL* ssl_;
};

// "[::1]" becomes "::1"; address lookup and certificate checks want the bare form, while the Host
// header keeps the brackets.
std::string unbracketed(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return std::string(host.substr(1, host.size() - 2));
  return std::string(host);
}

std::expected<int, std::string> connect_tcp(const std::string& host, std::uint16_t port) {
  const std::string where = host + ":" + std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(unbracketed(host).c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) return std::unexpected("ws connect " + where + ": " + gai_strerror(rc));
  std::string last = "no address";
  int fd = -1;
  // Tries the addresses in the order given until one connects. A failed attempt sets fd back to
  // -1, which keeps the loop going, and the last failure is the one reported.
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      last = std::strerror(errno);
    } else if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      // The text is taken before close(), which may change errno.
      last = std::strerror(errno);
      ::close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) return std::unexpected("ws connect " + where + ": " + last);
  return fd;
}

// Fills `out` from the OS CSPRNG (RFC 6455 sections 4.1 and 5.3).
bool random_bytes(std::uint8_t* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    // getrandom() may return fewer bytes than asked, so the loop goes on from where it stopped.
    const ssize_t n = getrandom(out + done, size - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::uint16_t port_of(const core_url::Url& url, bool secure) {
  const auto port = parse_dec_u64(url.port_str());
  // Without a usable port number in the URL the scheme's default applies, 443 or 80.
  if (port && *port <= 65535) return static_cast<std::uint16_t>(*port);
  return secure ? 443 : 80;
}

// The response head, one byte at a time so that nothing after it is consumed.
std::expected<std::string, std::string> read_handshake(ReadWrite& stream) {
  std::vector<std::uint8_t> head;
  // Stops at the blank line, at the size limit or at the end of the stream. Frames may follow the
  // head directly; they have to stay in the stream because poll_text() starts with an empty
  // buffer.
  while (head.size() < MAX_HANDSHAKE && !(head.size() >= 4 && find_header_end(head))) {
    std::uint8_t byte;
    auto n = stream.read(&byte, 1);
    if (!n) return std::unexpected("ws handshake read: " + n.error().text);
    if (*n == 0) break;
    head.push_back(byte);
  }
  return text_of(head);
}

std::optional<std::string> header_value(std::string_view head, std::string_view wanted) {
  const auto lines = split_crlf(head);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    if (core_base::eq_ignore_ascii_case(core_base::trim_white_space(lines[i].substr(0, colon)), wanted)) {
      return std::string(core_base::trim_white_space(lines[i].substr(colon + 1)));
    }
  }
  return std::nullopt;
}

std::expected<void, std::string> check_handshake(std::string_view head, std::string_view key) {
  if (!head.starts_with("HTTP/1.1 101") && !head.starts_with("HTTP/1.0 101")) {
    // The error shows the status line alone, without its line ending, and not the rest of the
    // head.
    std::string_view first = head.substr(0, head.find('\n'));
    if (first.ends_with('\r')) first.remove_suffix(1);
    return std::unexpected("ws handshake failed: " + std::string(first));
  }
  // RFC 6455 section 4.1: the server proves it read our key.
  const auto accept = header_value(head, "sec-websocket-accept");
  if (!accept || *accept != accept_value(key)) {
    return std::unexpected(std::string("ws handshake failed: bad Sec-WebSocket-Accept"));
  }
  return {};
}

// Big-endian: the bytes 01 2C give 1 * 256 + 44 = 300. Eight bytes fill the result, so callers
// pass no more than that.
std::uint64_t read_be(std::span<const std::uint8_t> bytes) {
  std::uint64_t v = 0;
  for (const std::uint8_t b : bytes) v = v << 8 | b;
  return v;
}

}  // namespace

// Base64 of the SHA-1 of key and GUID. SHA-1 yields 20 bytes, so the text has 28 characters.
// check_handshake() compares it with the server's header exactly, case included.
std::string accept_value(std::string_view key) {
  const std::string input = std::string(key) + std::string(ACCEPT_GUID);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(input.data(), input.size(), digest, &size, EVP_sha1(), nullptr);
  return core_security::sha2::base64(std::span<const std::uint8_t>(digest, size));
}

// Takes over both the stream and the duplicate descriptor.
WsConn::WsConn(std::unique_ptr<ReadWrite> s, int timeout) : stream(std::move(s)), timeout_socket(timeout) {}

WsConn::WsConn(WsConn&& other) noexcept
    : buf(std::move(other.buf)),
      stream(std::move(other.stream)),
      timeout_socket(std::exchange(other.timeout_socket, -1)),
      message(std::move(other.message)),
      message_opcode(other.message_opcode),
      close_sent(other.close_sent) {}

WsConn::~WsConn() {
  // The stream has its own descriptor for the same socket; the connection is released once both
  // are closed.
  stream.reset();
  if (timeout_socket >= 0) ::close(timeout_socket);
}

std::expected<WsConn, std::string> WsConn::connect(const core_url::Url& url, std::optional<std::string_view> origin) {
  // A line break in the origin would end its header early and let the rest pass as further
  // headers. The length 3 is given because the set contains a NUL, which would otherwise end the
  // literal.
  if (origin && origin->find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    return std::unexpected(std::string("ws: bad origin"));
  const std::string protocol = url.protocol();
  const bool secure = protocol == "wss:" || protocol == "https:";
  const std::string host = url.hostname();
  if (host.empty()) return std::unexpected("ws: no host");
  const std::uint16_t port = port_of(url, secure);
  std::string target = url.pathname();
  if (target.empty()) target = "/";
  auto fd = connect_tcp(host, port);
  if (!fd) return std::unexpected(fd.error());
  // Set before the handshakes, so that reads and writes during TLS setup and the HTTP upgrade are
  // bounded too.
  tls::set_io_timeouts(*fd, IO_TIMEOUT);
  // Socket options belong to the socket, not to the descriptor, so a time-out set through the
  // duplicate also governs the stream's reads. If dup() fails, the -1 makes set_poll_timeout() do
  // nothing.
  const int timeout_socket = ::dup(*fd);
  std::uint8_t nonce[16];
  if (!random_bytes(nonce, sizeof nonce)) {
    ::close(*fd);
    if (timeout_socket >= 0) ::close(timeout_socket);
    return std::unexpected("ws: no random bytes for the key");
  }
  // Sixteen random bytes give a 24-character key, new for each connection, so an answer prepared
  // for another key does not match.
  const std::string key = core_security::sha2::base64(std::span<const std::uint8_t>(nonce, sizeof nonce));
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + host +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                              "\r\nSec-WebSocket-Version: 13\r\n" +
                              (origin ? "Origin: " + std::string(*origin) + "\r\n" : std::string()) + "\r\n";
  std::unique_ptr<ReadWrite> stream;
  if (secure) {
    const std::string name = unbracketed(host);
    // This configuration offers "http/1.1" alone. With the pool's, the server could select "h2",
    // and the upgrade request below would not be understood.
    SSL_CTX* ctx = tls::doh_config();
    // Stands as the result when there is no context; the branches below replace it otherwise.
    std::expected<tls::Handshake, std::string> handshake = std::unexpected("ws tls: no client configuration");
    if (!tls::is_valid_server_name(name)) {
      handshake = std::unexpected("ws name: " + host);
    } else if (ctx) {
      handshake = tls::client_handshake(ctx, *fd, name);
      if (!handshake) handshake = std::unexpected("ws write: " + handshake.error());
    }
    if (!handshake) {
      ::close(*fd);
      if (timeout_socket >= 0) ::close(timeout_socket);
      return std::unexpected(handshake.error());
    }
    // From here the stream closes the descriptor. The failure paths above had to close it and its
    // duplicate by hand.
    stream = std::make_unique<TlsStream>(*fd, handshake->ssl);
  } else {
    stream = std::make_unique<TcpStream>(*fd);
  }
  // Now owns both descriptors, so the early returns below clean up through its destructor.
  WsConn conn(std::move(stream), timeout_socket);
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(request.data()), request.size());
  if (auto written = conn.stream->write_all(bytes); !written) return std::unexpected("ws write: " + written.error().text);
  auto head = read_handshake(*conn.stream);
  if (!head) return std::unexpected(head.error());
  if (auto checked = check_handshake(*head, key); !checked) return std::unexpected(checked.error());
  return conn;
}

std::vector<std::uint8_t> client_frame(std::uint8_t opcode, std::span<const std::uint8_t> payload,
                                       const std::uint8_t (&key)[4]) {
  std::vector<std::uint8_t> out;
  // 14 is the longest header: 2 bytes, 8 of extended length and 4 of mask key.
  out.reserve(payload.size() + 14);
  // The top bit marks a final frame: each message goes out whole, in one frame.
  out.push_back(static_cast<std::uint8_t>(0x80 | opcode));
  const std::uint64_t length = payload.size();
  if (length <= 125) {
    // The top bit says that the payload is masked, which a client must do. The values 126 and 127
    // in the lower bits announce a longer length field, so 125 is the largest length that fits
    // here.
    out.push_back(static_cast<std::uint8_t>(0x80 | length));
  } else if (length <= 65535) {
    // 0x80 | 126, then two length bytes: a payload of 300 gives FE 01 2C. Above 65535 it is 0x80 |
    // 127 and eight bytes, highest first.
    out.push_back(0xFE);
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length));
  } else {
    out.push_back(0xFF);
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(length >> shift));
  }
  out.insert(out.end(), key, key + 4);
  // XOR with the key repeated every four bytes; applying it twice restores the payload.
  for (std::size_t i = 0; i < payload.size(); ++i) out.push_back(payload[i] ^ key[i % 4]);
  return out;
}

// "Hi" with the key 1, 2, 3, 4 gives 81 82 01 02 03 04 49 6B: two header bytes, the key, then
// 48^01 and 69^02.
std::vector<std::uint8_t> text_frame(std::string_view text, const std::uint8_t (&key)[4]) {
  return client_frame(OPCODE_TEXT, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), key);
}

std::vector<std::uint8_t> close_frame(std::uint16_t code, const std::uint8_t (&key)[4]) {
  // Highest byte first: 1000 becomes 03 E8.
  const std::uint8_t body[2] = {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)};
  return client_frame(OPCODE_CLOSE, body, key);
}

std::expected<void, std::string> WsConn::send_frame(std::uint8_t opcode, std::span<const std::uint8_t> payload) {
  // A new key for each frame, as the RFC demands, so that the masked bytes cannot be predicted
  // from earlier frames.
  std::uint8_t key[4];
  if (!random_bytes(key, sizeof key)) return std::unexpected("ws send: no random bytes for the mask");
  if (auto written = stream->write_all(client_frame(opcode, payload, key)); !written) {
    return std::unexpected("ws send: " + written.error().text);
  }
  return {};
}

std::expected<void, std::string> WsConn::send_text(std::string_view text) {
  return send_frame(OPCODE_TEXT, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::expected<void, std::string> WsConn::send_binary(std::span<const std::uint8_t> data) {
  return send_frame(OPCODE_BINARY, data);
}

std::expected<void, std::string> WsConn::send_close(std::optional<std::uint16_t> code, std::string_view reason) {
  // A second close is no error: it succeeds without sending anything.
  if (close_sent) return {};
  // A control frame's payload is at most 125 bytes (RFC 6455 section 5.5).
  if (reason.size() > MAX_CLOSE_REASON) return std::unexpected("ws send: close reason over " + std::to_string(MAX_CLOSE_REASON) + " bytes");
  // Set after the length check, so a refused reason leaves the close still to be sent, but before
  // the write, so a failed write is not tried again.
  close_sent = true;
  std::vector<std::uint8_t> body;
  // A close body must begin with the code, so without one the reason is left out and the body
  // stays empty.
  if (code) {
    body = {static_cast<std::uint8_t>(*code >> 8), static_cast<std::uint8_t>(*code)};
    body.insert(body.end(), reason.begin(), reason.end());
  }
  return send_frame(OPCODE_CLOSE, body);
}

// Fails the connection (RFC 6455 section 7.1.7): a close frame with `code`
// when none went out yet, then closed.
Closed WsConn::fail(std::uint16_t code, std::string why) {
  (void)send_close(code);
  // The fragments gathered so far are dropped; a failed connection delivers no partial message.
  message.clear();
  message_opcode = 0;
  return Closed{code, false, std::move(why), {}};
}

// The peer's close frame: checked, answered with the same code (or an empty
// body when it carried none), and reported.
PollResult WsConn::on_close_frame(std::span<const std::uint8_t> payload) {
  Closed closed{std::nullopt, true, {}, {}};
  // A body is either empty or starts with a two-byte code, so a single byte fits neither form.
  if (payload.size() == 1) return fail(CODE_PROTOCOL_ERROR, "close frame with a one-byte body");
  if (payload.size() >= 2) {
    const auto code = static_cast<std::uint16_t>(payload[0] << 8 | payload[1]);
    if (!is_sendable_close_code(code)) return fail(CODE_PROTOCOL_ERROR, "close code " + std::to_string(code) + " not allowed");
    const std::string_view reason(reinterpret_cast<const char*>(payload.data()) + 2, payload.size() - 2);
    if (!core_base::is_valid_utf8(reason)) return fail(CODE_INVALID_DATA, "close reason is not UTF-8");
    closed.code = code;
    closed.reason = std::string(reason);
  }
  // When our close went out first, this frame is the peer's answer to it and gets no reply. The
  // reply carries the code's two bytes and not the reason.
  if (!close_sent) {
    close_sent = true;
    (void)send_frame(OPCODE_CLOSE, payload.subspan(0, std::min<std::size_t>(payload.size(), 2)));
  }
  return closed;
}

// RFC 6455 section 5.2.
std::variant<FrameHead, Incomplete, TooLarge> read_frame_head(std::span<const std::uint8_t> bytes) {
  // Incomplete consumes nothing: the caller reads more and parses again from the same start.
  if (bytes.size() < 2) return Incomplete{};
  FrameHead head;
  head.opcode = bytes[0] & 0x0F;
  head.fin = bytes[0] & 0x80;
  head.reserved = bytes[0] & 0x70;
  head.masked = bytes[1] & 0x80;
  // Up to 125 this is the length itself; 126 means that two length bytes follow, 127 eight. 81 7E
  // 01 2C is a final text frame of 300 bytes with a 4-byte header.
  const std::uint8_t short_length = bytes[1] & 0x7F;
  std::size_t size = 2;
  if (short_length == 126) {
    if (bytes.size() < 4) return Incomplete{};
    head.length = read_be(bytes.subspan(2, 2));
    size = 4;
  } else if (short_length == 127) {
    if (bytes.size() < 10) return Incomplete{};
    head.length = read_be(bytes.subspan(2, 8));
    size = 10;
  } else {
    head.length = short_length;
  }
  // The bound also keeps header plus length from overflowing.
  if (head.length > MAX_MESSAGE) return TooLarge{};
  head.header_size = size + (head.masked ? 4 : 0);
  return head;
}

PollResult WsConn::poll_text() {
  while (true) {
    // The buffer starts at a frame boundary: whole frames are removed below, and a partial one
    // waits there for more bytes.
    const auto parsed = read_frame_head(buf);
    if (std::holds_alternative<TooLarge>(parsed)) return fail(CODE_TOO_BIG, "frame too large");
    if (const auto* head = std::get_if<FrameHead>(&parsed);
        head && buf.size() >= head->header_size + head->length) {
      const FrameHead h = *head;
      const std::size_t end = h.header_size + static_cast<std::size_t>(h.length);
      // Copied out, because the erase below shifts the buffer. What follows this frame stays for
      // the next round or the next call.
      const std::vector<std::uint8_t> payload(buf.begin() + static_cast<std::ptrdiff_t>(h.header_size),
                                              buf.begin() + static_cast<std::ptrdiff_t>(end));
      buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(end));
      // RFC 6455 section 5: no extension was agreed, and servers never mask.
      if (h.reserved) return fail(CODE_PROTOCOL_ERROR, "reserved bits set");
      if (h.masked) return fail(CODE_PROTOCOL_ERROR, "masked frame from the server");
      // Control frames may arrive between the fragments of a message, so they are handled without
      // touching message or message_opcode.
      if (h.opcode >= OPCODE_CLOSE) {  // control frames (section 5.5)
        if (!h.fin || payload.size() > 125) return fail(CODE_PROTOCOL_ERROR, "bad control frame");
        if (h.opcode == OPCODE_CLOSE) return on_close_frame(payload);
        if (h.opcode == OPCODE_PING) {
          // The pong returns the ping's payload. Once our close is out no further frame may
          // follow, so the ping is passed over.
          if (!close_sent && !send_frame(OPCODE_PONG, payload)) return Closed{};
          continue;
        }
        if (h.opcode == OPCODE_PONG) continue;
        return fail(CODE_PROTOCOL_ERROR, "reserved opcode " + std::to_string(h.opcode));
      }
      if (h.opcode == OPCODE_CONTINUATION) {
        // message_opcode is 0 when no message is in progress; a continuation is valid just inside
        // one, a new text or binary frame just outside.
        if (message_opcode == 0) return fail(CODE_PROTOCOL_ERROR, "continuation without a message");
      } else if (h.opcode == OPCODE_TEXT || h.opcode == OPCODE_BINARY) {
        if (message_opcode != 0) return fail(CODE_PROTOCOL_ERROR, "new message inside a fragmented one");
        message_opcode = h.opcode;
        message.clear();
      } else {
        return fail(CODE_PROTOCOL_ERROR, "reserved opcode " + std::to_string(h.opcode));
      }
      // Written as a subtraction so that it cannot overflow: message does not grow past
      // MAX_MESSAGE, so the difference is not negative. The limit holds for the sum of the
      // fragments, not just for each frame.
      if (payload.size() > MAX_MESSAGE - message.size()) return fail(CODE_TOO_BIG, "message too large");
      message.insert(message.end(), payload.begin(), payload.end());
      if (!h.fin) continue;
      // Clears both fields before returning, so that the next data frame can begin a new message.
      const std::uint8_t opcode = std::exchange(message_opcode, 0);
      std::vector<std::uint8_t> whole = std::exchange(message, {});
      if (opcode == OPCODE_BINARY) return Binary{std::move(whole)};
      std::string text(whole.begin(), whole.end());
      // Checked on the whole message, since a character may be split between two fragments.
      if (!core_base::is_valid_utf8(text)) return fail(CODE_INVALID_DATA, "text message is not UTF-8");
      return text;
    }
    const std::size_t held = buf.size();
    buf.resize(held + READ_SIZE);
    auto n = stream->read(buf.data() + held, READ_SIZE);
    // Cuts the buffer back to what arrived. After an error it is back at its old size, so the zero
    // bytes added for the read are not taken for frame data.
    buf.resize(held + (n ? *n : 0));
    if (!n) {
      const int code = n.error().code;
      // A time-out is no failure: a partial frame and earlier fragments are kept, and the next
      // call goes on from there.
      if (code == EAGAIN || code == EWOULDBLOCK || code == ETIMEDOUT) return NoMessage{};
      return Closed{};
    }
    // The stream ended without a close frame, so there is no code or reason to report.
    if (*n == 0) return Closed{};
  }
}

void WsConn::set_poll_timeout(std::uint64_t seconds, std::uint32_t nanoseconds) {
  if (timeout_socket < 0) return;
  // A zero time-out would mean "wait for ever" to the socket; it is refused.
  if (seconds == 0 && nanoseconds == 0) return;
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(seconds);
  // Rounded up, so that 1 ns becomes 1 microsecond and not zero, which would wait for ever.
  // Rounding can reach a full second: 999999500 ns gives 1000000, which is carried over because
  // tv_usec must stay below a million.
  tv.tv_usec = static_cast<suseconds_t>((nanoseconds + 999) / 1000);
  if (tv.tv_usec >= 1000000) {
    tv.tv_sec += 1;
    tv.tv_usec -= 1000000;
  }
  setsockopt(timeout_socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

}  // namespace core_net::websocket
