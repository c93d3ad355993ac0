// cdp_fuzz: the DevTools server over real loopback connections, on a live
// engine session, under mutated input.
//   cdp_fuzz --mutate SECS [SEED...]   random mutations for SECS seconds
//   cdp_fuzz FILE...                   each file once
// The first byte of an input picks what the rest is: 'H' raw HTTP bytes (sent
// in up to three pieces), 'F' raw bytes after a valid WebSocket handshake
// (frames), anything else protocol messages, one per line, each sent as a
// masked text frame. After every 64 inputs the server must still answer
// /json/version and Browser.getVersion, or the driver aborts. Navigations
// other than data: URLs and about:blank are refused (no network).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "browser_lib/devtools/cdp_ws.h"
#include "browser_lib/engine/engine_bridge.h"
#include "fuzz_mutate.h"

// LeakSanitizer's check, present only in sanitizer builds.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace {

std::uint16_t PORT = 0;

class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(PORT);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      std::fprintf(stderr, "cdp_fuzz: cannot connect to the server\n");
      std::abort();
    }
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~Socket() { ::close(fd_); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Reads what arrives until the peer closes, `done` holds for what has come,
  // or nothing comes for `quiet_ms`.
  template <typename Done>
  std::string read_until(Done done, int quiet_ms) {
    std::string out;
    char buf[8192];
    while (!done(out) && out.size() < (1u << 22)) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, quiet_ms) <= 0) break;
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  std::string read_for(int quiet_ms) {
    return read_until([](const std::string&) { return false; }, quiet_ms);
  }

 private:
  int fd_;
};

// A masked client frame.
std::string frame(std::uint8_t first, std::string_view payload) {
  std::string out(1, static_cast<char>(first));
  const std::size_t n = payload.size();
  if (n < 126) {
    out += static_cast<char>(0x80 | n);
  } else if (n < 65536) {
    out += static_cast<char>(0x80 | 126);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n & 0xFF);
  } else {
    out += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xFF);
  }
  const char mask[4] = {0x12, 0x34, 0x56, 0x78};
  out.append(mask, 4);
  for (std::size_t i = 0; i < n; ++i) out += static_cast<char>(payload[i] ^ mask[i % 4]);
  return out;
}

constexpr std::string_view HANDSHAKE =
    "GET /devtools/page/tolvar HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

bool upgrade(Socket& s) {
  s.send(HANDSHAKE);
  auto head = s.read_until([](const std::string& got) { return got.find("\r\n\r\n") != std::string::npos; }, 5000);
  return head.starts_with("HTTP/1.1 101");
}

void check_alive() {
  {
    Socket s;
    s.send("GET /json/version HTTP/1.1\r\nHost: localhost\r\n\r\n");
    const std::string answer = s.read_for(10000);
    if (!answer.starts_with("HTTP/1.1 200 OK") || answer.find("\"Browser\":\"Tolvar/0.1\"") == std::string::npos) {
      std::fprintf(stderr, "cdp_fuzz: /json/version not answered\n");
      std::abort();
    }
  }
  Socket s;
  if (!upgrade(s)) {
    std::fprintf(stderr, "cdp_fuzz: the WebSocket upgrade failed\n");
    std::abort();
  }
  s.send(frame(0x81, R"({"id":1,"method":"Browser.getVersion"})"));
  constexpr std::string_view REPLY = R"({"id":1,"result":{"protocolVersion":"1.3")";
  if (s.read_until([&](const std::string& got) { return got.find(REPLY) != std::string::npos; }, 10000)
          .find(REPLY) == std::string::npos) {
    std::fprintf(stderr, "cdp_fuzz: Browser.getVersion not answered\n");
    std::abort();
  }
}

void run_one(const std::uint8_t* data, std::size_t size) {
  static std::size_t count = 0;
  if (++count % 64 == 0) check_alive();
  if (size == 0) return;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  Socket s;
  switch (data[0]) {
    case 'H': {
      // In up to three pieces, cut where the bytes say.
      const std::size_t a = body.empty() ? 0 : static_cast<unsigned char>(body[0]) % (body.size() + 1);
      const std::size_t b = a + (body.size() > a ? static_cast<unsigned char>(body.back()) % (body.size() - a + 1) : 0);
      s.send(body.substr(0, a));
      s.read_for(5);
      s.send(body.substr(a, b - a));
      s.read_for(5);
      s.send(body.substr(b));
      s.read_for(50);
      break;
    }
    case 'F':
      if (!upgrade(s)) return;
      s.send(body);
      s.read_for(50);
      break;
    default: {
      if (!upgrade(s)) return;
      std::size_t start = 0;
      while (start <= body.size()) {
        const std::size_t end = std::min(body.find('\n', start), body.size());
        if (end > start) s.send(frame(0x81, body.substr(start, end - start)));
        start = end + 1;
      }
      s.read_for(150);
      break;
    }
  }
}

// Frames at the edges the reader must handle, after a valid handshake.
std::string frames_seed() {
  std::string f = "F";
  f += frame(0x81, std::string(125, 'a'));
  f += frame(0x81, std::string(126, 'b'));
  f += frame(0x82, std::string(65535, 'c'));
  f += frame(0x81, R"({"id":1,"method":"Log.enable"})");
  f += frame(0x01, R"({"id":2,"met)");
  f += frame(0x89, "ping");
  f += frame(0x80, R"(hod":"Page.enable"})");
  f += frame(0x8A, "unsolicited pong");
  return f;
}

std::vector<std::string> default_pool() {
  std::string big = "F" + frame(0x81, std::string(65536, ' ') + "{}");
  std::string unmasked = "F\x81\x02{}";
  std::string reserved = "F" + frame(0xF1, "{}");
  std::string opcode = "F" + frame(0x83, "{}");
  std::string long_ping = "F" + frame(0x89, std::string(126, 'p'));
  std::string bad_utf8 = "F" + frame(0x81, "{\"id\":1,\"method\":\"\xff\xfe\"}");
  std::string close = "F" + frame(0x88, std::string("\x03\xe8", 2) + "bye");
  std::vector<std::string> pool = {
      "HGET /json/version HTTP/1.1\r\nHost: 127.0.0.1:9222\r\n\r\n",
      "HGET /json/list?x=1 HTTP/1.0\r\nHost: localhost\r\nOrigin: http://evil.test\r\n\r\n",
      "HGET /json HTTP/1.1\r\nHost: evil.test\r\n\r\n",
      "HGET / HTTP/1.1\r\nX-Long: " + std::string(9000, 'x') + "\r\n\r\n",
      "HGET /devtools/page/tolvar HTTP/1.1\r\nHost: [::1]:1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Version: 13\r\n\r\n",
      "H" + std::string(HANDSHAKE.substr(0, HANDSHAKE.size() - 2)) + "Origin: http://a.test\r\n\r\n",
      frames_seed(), big, unmasked, reserved, opcode, long_ping, bad_utf8, close,
      "P{\"id\":1,\"method\":\"Runtime.enable\"}\n{\"id\":2,\"method\":\"Page.navigate\",\"params\":{\"url\":"
      "\"data:text/html,%3Cp%3Ehi\"}}\n{\"id\":3,\"method\":\"Runtime.evaluate\",\"params\":{\"expression\":\"1+1\"}}\n"
      "{\"id\":4,\"method\":\"Page.captureScreenshot\",\"params\":{\"clip\":{\"x\":0,\"y\":0,\"width\":9,\"height\":9}}}\n",
  };
  // Recorded Playwright and puppeteer sessions (one protocol message a line).
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(TOLVAR_CDP_FUZZ_SEEDS, ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    pool.push_back(tolvar_tools::read_all(in));
  }
  return pool;
}

constexpr std::string_view PIECES[] = {
    "\r\n", "\r\n\r\n", "Upgrade: websocket\r\n", "Origin: null\r\n", "Host: evil\r\n", "Host: localhost:1\r\n",
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n", "Content-Length: 5\r\n", "\x81\x7e\xff\xff", "\x81\xff",
    "\x88\x80", "\x89\xfe", "\x00", "\xff\xfe", "\xed\xa0\x80", "{", "}", "[", "]", "\"", "\\u0000", "\"sessionId\":\"",
    "\"method\":\"Page.navigate\"", "\"method\":\"Target.createTarget\"", "\"method\":\"Page.createIsolatedWorld\"",
    "\"id\":", "1e400", "-9223372036854775809", "18446744073709551616", "null", "\"params\":", "\"url\":\"data:text/html,",
    "\"url\":\"about:blank\"", "%", "%zz", "\n",
};

}  // namespace

int main(int argc, char** argv) {
  // The engine's callables sit behind a holder the driver empties at the end,
  // so that the engine thread can end and drop its page before the leak check.
  struct Holder {
    std::mutex mutex;
    std::optional<browser_lib::cdp_ws::Callables> engine;
  };
  auto engine = browser_lib::engine_bridge::spawn_engine_session(std::nullopt);
  auto holder = std::make_shared<Holder>();
  holder->engine = browser_lib::cdp_ws::engine_callables(*engine);
  // A call holds the holder's lock while it runs: a copy of the callables
  // taken by a call still in flight at the end would be the engine's last
  // sender, and the leak check below would run before the thread is done.
  browser_lib::cdp_ws::Callables callables;
  callables.dispatcher = [holder](const std::string& method, const std::string& params) {
    std::lock_guard guard(holder->mutex);
    return holder->engine ? holder->engine->dispatcher(method, params)
                          : std::string(R"({"error":{"code":-32000,"message":"engine gone"}})");
  };
  callables.navigator = [holder](const browser_lib::engine_bridge::CdpLoad& load) -> std::expected<void, std::string> {
    const std::string& url = load.url;
    if (load.kept != 0) return std::unexpected(std::string("cdp_fuzz keeps no form answers"));
    if (!url.empty() && url != "about:blank" && !url.starts_with("data:text/html,"))
      return std::unexpected(std::string("cdp_fuzz loads no network pages"));
    std::lock_guard guard(holder->mutex);
    if (!holder->engine) return std::unexpected(std::string("engine gone"));
    return holder->engine->navigator(load);
  };
  callables.pause_source = browser_lib::engine_bridge::cdp_pause_source();
  auto port = browser_lib::cdp_ws::start(0, callables);
  if (!port) return 1;
  PORT = *port;
  check_alive();
  const int status = tolvar_tools::fuzz_main("cdp_fuzz", argc, argv, default_pool(), PIECES, run_one);
  check_alive();
  std::fflush(stdout);
  {
    std::lock_guard guard(holder->mutex);
    holder->engine.reset();
  }
  engine.reset();  // returns once the engine thread has dropped its page
  // The server runs on, so the process ends without tearing it down; a
  // sanitizer build checks for leaks first.
  if (&__lsan_do_recoverable_leak_check != nullptr && __lsan_do_recoverable_leak_check() != 0) std::_Exit(1);
  std::_Exit(status);
}
