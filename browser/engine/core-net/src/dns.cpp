/*
 * Finds the chain of CNAME aliases behind a host name by sending an A query over UDP to the
 * configured name servers. cname_chain checks a process-wide cache, then lookup builds the
 * question, tries up to two servers in turn, reads the alias pairs from the first well-formed
 * answer and follows them from the host. An empty chain stands for no alias as well as for
 * failure, and both are cached. One mutex guards the cache and another the settings; neither is
 * held during network waits.
 */
#include "core_net/dns.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "core_base/text.h"
#include "core_base/utf8.h"
#include "dns_seams.h"

namespace core_net::dns {

namespace {

// Lower-cased host -> its chain; created at the first store, never pruned.
std::mutex CACHE_MUTEX;
std::optional<std::unordered_map<std::string, std::vector<std::string>>> CACHE;
// Both counters grow on each cache miss, failed lookups included, and are read together by
// lookup_cost.
std::atomic<std::uint64_t> LOOKUPS{0};
std::atomic<std::uint64_t> LOOKUP_NS{0};

// Guards the path and port below. lookup copies both under one lock, so it works with a consistent
// pair and can then wait on the network without holding it.
std::mutex SEAM_MUTEX;
std::string RESOLV_CONF_PATH = "/etc/resolv.conf";
std::uint16_t DNS_PORT = 53;

constexpr std::size_t MAX_CHAIN = 8;
// Bounds the labels and pointers read for one name, so that compression pointers forming a loop
// still end.
constexpr std::size_t MAX_NAME_STEPS = 64;
constexpr std::size_t REPLY_BUFFER = 1500;
constexpr int RECEIVE_TIMEOUT_MS = 400;
constexpr std::uint16_t TYPE_A = 1;
constexpr std::uint16_t TYPE_CNAME = 5;
constexpr std::uint16_t CLASS_IN = 1;

// Plain-DNS addresses of the Quad9 and Cloudflare public resolvers.
constexpr const char* FALLBACK_SERVERS[] = {"9.9.9.9", "1.1.1.1"};

// Reads a big-endian number: bytes 0x01 0x2C give 300. There is no bounds check, so callers must
// first make sure that at + 1 lies inside the message.
std::uint16_t be16(std::span<const std::uint8_t> m, std::size_t at) {
  return static_cast<std::uint16_t>(m[at] << 8 | m[at + 1]);
}

std::optional<seams::Server> parse_ip(std::string_view text, std::uint16_t port) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  std::string s(text);
  seams::Server server;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&server.address);
  if (inet_pton(AF_INET, s.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    server.length = sizeof(sockaddr_in);
    return server;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&server.address);
  // The failed IPv4 attempt leaves the family unset; it is written only once an address has
  // parsed, together with the matching length that connect needs.
  if (inet_pton(AF_INET6, s.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    v6->sin6_flowinfo = 0;
    v6->sin6_scope_id = 0;
    server.length = sizeof(sockaddr_in6);
    return server;
  }
  return std::nullopt;
}

bool is_ip_literal(std::string_view host) { return parse_ip(host, 0).has_value(); }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return in.bad() ? std::string() : text.str();
}

// A query identifier from the kernel's CSPRNG (getrandom), so that an
// off-path sender cannot guess it; /dev/urandom where getrandom is missing.
std::uint16_t random_id() {
  std::uint16_t id = 0;
  for (;;) {
    ssize_t n = getrandom(&id, sizeof id, 0);
    if (n == static_cast<ssize_t>(sizeof id)) return id;
    // An interrupted call is retried; another error, such as a kernel without getrandom, goes on
    // to the device file.
    if (n < 0 && errno != EINTR) break;
  }
  std::ifstream urandom("/dev/urandom", std::ios::binary);
  urandom.read(reinterpret_cast<char*>(&id), sizeof id);
  return id;
}

// Puts the 12-byte header before the question. answers_query relies on that size when it looks for
// the echoed question at offset 12.
std::vector<std::uint8_t> build_query(std::uint16_t id, std::span<const std::uint8_t> question) {
  std::vector<std::uint8_t> q = {static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id & 0xFF),
                                 0x01, 0x00,  // flags: recursion desired
                                 0x00, 0x01,  // one question
                                 0, 0, 0, 0, 0, 0};
  q.insert(q.end(), question.begin(), question.end());
  return q;
}

// Owns one descriptor and closes it on every return path of ask_server. Copying is deleted because
// two owners would close the same number twice. A failed socket call leaves -1, which the caller
// must test through fd().
class UdpSocket {
 public:
  explicit UdpSocket(int family) : fd_(socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~UdpSocket() {
    if (fd_ >= 0) close(fd_);
  }
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

bool bind_unspecified(int fd, int family) {
  // Zeroing leaves the port at 0, which makes the kernel pick a free local port.
  sockaddr_storage any{};
  socklen_t len;
  if (family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&any);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_ANY);
    len = sizeof(sockaddr_in);
  } else {
    auto* a = reinterpret_cast<sockaddr_in6*>(&any);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_any;
    len = sizeof(sockaddr_in6);
  }
  return bind(fd, reinterpret_cast<sockaddr*>(&any), len) == 0;
}

// One exchange with one server: the first datagram from the server's own
// address and port that answers this query, or nothing (socket error, send or
// receive error, time-out). Datagrams that do not answer the query are ignored.
std::optional<std::vector<std::uint8_t>> ask_server(const seams::Server& server, std::span<const std::uint8_t> question) {
  const int family = server.address.ss_family;
  UdpSocket sock(family);
  if (sock.fd() < 0 || !bind_unspecified(sock.fd(), family)) return std::nullopt;
  // tv_usec must stay below one million; 400 ms gives 400000. The receive limit also covers a recv
  // that finds nothing after poll reported data, as can happen when a datagram fails its checksum.
  timeval tv{0, RECEIVE_TIMEOUT_MS * 1000};
  if (setsockopt(sock.fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return std::nullopt;
  // A connected UDP socket receives only datagrams from the server's address and port.
  if (connect(sock.fd(), reinterpret_cast<const sockaddr*>(&server.address), server.length) != 0)
    return std::nullopt;
  const std::uint16_t id = random_id();
  const std::vector<std::uint8_t> query = build_query(id, question);
  if (send(sock.fd(), query.data(), query.size(), 0) != static_cast<ssize_t>(query.size())) return std::nullopt;

  // One deadline covers the whole exchange, so a stream of ignored datagrams cannot extend the
  // wait. Each round polls just for what is left.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(RECEIVE_TIMEOUT_MS);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cast to milliseconds truncates, so less than one whole millisecond left counts as
    // expired.
    if (left.count() <= 0) return std::nullopt;
    pollfd p{sock.fd(), POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    // A fresh full-size buffer is needed each round because the previous one was moved out of use
    // or cut to its datagram's length.
    std::vector<std::uint8_t> reply(REPLY_BUFFER, 0);
    ssize_t n = recv(sock.fd(), reply.data(), reply.size(), 0);  // a longer datagram is cut
    if (n < 0) return std::nullopt;
    reply.resize(static_cast<std::size_t>(n));
    if (seams::answers_query(reply, id, question)) return reply;
  }
}

std::vector<std::string> lookup(const std::string& key) {
  // Addresses have no aliases to ask for, so they return before any file or socket is opened.
  if (key.empty() || is_ip_literal(key)) return {};
  auto question = seams::question_for(key);
  if (!question) return {};
  std::string path;
  std::uint16_t port;
  {
    std::lock_guard lock(SEAM_MUTEX);
    path = RESOLV_CONF_PATH;
    port = DNS_PORT;
  }
  std::vector<seams::Server> servers = seams::servers_from(read_file(path), port);
  // With 400 ms for each server, the cut to two keeps the network wait of one lookup near 800 ms
  // at most.
  if (servers.size() > 2) servers.resize(2);
  for (const seams::Server& server : servers) {
    auto reply = ask_server(server, *question);
    if (!reply) continue;
    auto pairs = seams::read_cname_pairs(*reply);
    // A malformed reply moves on to the next server. A well-formed one ends the search even when
    // it holds no CNAME pairs.
    if (!pairs) continue;
    return seams::build_chain(key, *pairs);
  }
  return {};
}

}  // namespace

namespace seams {

void set_resolv_conf_path(std::string path) {
  std::lock_guard lock(SEAM_MUTEX);
  RESOLV_CONF_PATH = std::move(path);
}

void set_port(std::uint16_t port) {
  std::lock_guard lock(SEAM_MUTEX);
  DNS_PORT = port;
}

std::string Server::text() const {
  char buf[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    auto* a = reinterpret_cast<const sockaddr_in*>(&address);
    inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
    return std::string(buf) + ":" + std::to_string(ntohs(a->sin_port));
  }
  auto* a = reinterpret_cast<const sockaddr_in6*>(&address);
  inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
  return "[" + std::string(buf) + "]:" + std::to_string(ntohs(a->sin6_port));
}

std::vector<Server> servers_from(std::string_view text, std::uint16_t port) {
  std::vector<Server> servers;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // After a last line without a newline this passes the end of the text and stops the loop.
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = core_base::trim_white_space(line);
    // "nameserver" is 10 letters, so the address is whatever follows offset 10 after trimming.
    // Lines whose rest is not a plain address, such as one with a trailing remark, are skipped.
    if (line.size() < 10 || !line.starts_with("nameserver")) continue;
    if (auto server = parse_ip(core_base::trim_white_space(line.substr(10)), port)) servers.push_back(*server);
  }
  // Reached when no line gave a usable address, including an unreadable file, which read_file
  // turns into empty text. The fallback entries are valid literals, so dereferencing the parse
  // result holds.
  if (servers.empty())
    for (const char* ip : FALLBACK_SERVERS) servers.push_back(*parse_ip(ip, port));
  return servers;
}

std::optional<std::vector<std::uint8_t>> question_for(std::string_view key) {
  std::vector<std::uint8_t> q;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = key.find('.', start);
    if (end == std::string_view::npos) end = key.size();
    std::size_t len = end - start;
    // The limit keeps the length byte distinct from a compression pointer, which starts at 0xC0. A
    // trailing dot leaves an empty last label, so "example.com." yields nothing.
    if (len == 0 || len > 63) return std::nullopt;
    q.push_back(static_cast<std::uint8_t>(len));
    q.insert(q.end(), key.begin() + start, key.begin() + end);
    if (end == key.size()) break;
    start = end + 1;
  }
  // Ends the name with the root label, then writes type and class as big-endian pairs. "a.bc"
  // becomes 1 'a' 2 'b' 'c' 0, then 0 1 0 1.
  q.insert(q.end(), {0, 0, TYPE_A, 0, CLASS_IN});
  return q;
}

bool answers_query(std::span<const std::uint8_t> reply, std::uint16_t id, std::span<const std::uint8_t> question) {
  // Makes every index used below valid, in the header and in the echoed question.
  if (reply.size() < 12 + question.size()) return false;
  if (be16(reply, 0) != id || be16(reply, 4) != 1) return false;
  // Servers echo the question; letter case may differ (RFC 4343).
  for (std::size_t i = 0; i < question.size(); ++i)
    if (core_base::ascii_lower(static_cast<char>(reply[12 + i])) != core_base::ascii_lower(static_cast<char>(question[i])))
      return false;
  return true;
}

std::optional<std::vector<std::pair<std::string, std::string>>> read_cname_pairs(std::span<const std::uint8_t> m) {
  if (m.size() < 12) return std::nullopt;
  const std::uint16_t questions = be16(m, 4);
  const std::uint16_t answers = be16(m, 6);
  std::size_t pos = 12;
  for (std::uint16_t q = 0; q < questions; ++q) {
    if (pos >= m.size()) return std::nullopt;
    for (;;) {
      if (pos >= m.size()) return std::nullopt;
      std::uint8_t b = m[pos];
      if (b == 0) {
        pos += 1;
        break;
      }
      // A pointer takes two bytes and ends the name, so nothing after it belongs to this question.
      if (b >= 0xC0) {
        pos += 2;
        break;
      }
      pos += std::size_t(b) + 1;
    }
    // Skips type and class. If this passes the end, the next bounds check or read_name rejects the
    // reply.
    pos += 4;
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::uint16_t a = 0; a < answers; ++a) {
    auto owner = read_name(m, pos);
    if (!owner) return std::nullopt;
    pos = owner->second;
    // After the owner come ten fixed bytes: type, class, a four-byte TTL and the data length at
    // offset 8.
    if (pos + 10 > m.size()) return std::nullopt;
    if (be16(m, pos) == TYPE_CNAME) {
      // The target is read against the whole message, not a slice of the record, because its
      // compression pointers count from the message start.
      auto target = read_name(m, pos + 10);
      if (!target) return std::nullopt;
      pairs.emplace_back(core_base::to_ascii_lower(owner->first), core_base::to_ascii_lower(target->first));
    }
    // Steps by the declared data length for each type, so records other than CNAME are passed
    // over. A length of 4 advances 14 bytes.
    pos += 10 + be16(m, pos + 8);
  }
  return pairs;
}

std::vector<std::string> build_chain(std::string_view key, const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::string> chain;
  std::string current(key);
  for (std::size_t step = 0; step < MAX_CHAIN; ++step) {
    const std::string* target = nullptr;
    // The first pair with a matching owner wins; later duplicates are not looked at.
    for (const auto& [owner, to] : pairs)
      if (owner == current) {
        target = &to;
        break;
      }
    if (!target) break;
    bool seen = false;
    // The starting key is not in the chain, so with a to b and b to a, starting from a, the result
    // is b, a before the repeat of b stops it.
    for (const std::string& name : chain) seen = seen || name == *target;
    if (seen) break;
    chain.push_back(*target);
    current = *target;
  }
  return chain;
}

}  // namespace seams

// Reads a possibly compressed name at pos and returns it dotted, with the offset where the
// enclosing record goes on. After a pointer that offset is just behind the first pointer, not
// where the last label was found.
std::optional<std::pair<std::string, std::size_t>> read_name(std::span<const std::uint8_t> m, std::size_t pos) {
  std::string name;
  std::optional<std::size_t> after_pointer;
  std::size_t steps = 0;
  for (;;) {
    if (pos >= m.size()) return std::nullopt;
    const std::uint8_t b = m[pos];
    if (b == 0) return std::pair{std::move(name), after_pointer.value_or(pos + 1)};
    if (b >= 0xC0) {
      if (pos + 1 >= m.size()) return std::nullopt;
      // Only the first pointer sets the return offset; later ones are followed inside other names.
      if (!after_pointer) after_pointer = pos + 2;
      // The low six bits and the next byte form an offset from the message start: 0xC0 0x0C gives
      // 12.
      pos = std::size_t(b & 0x3F) << 8 | m[pos + 1];
    } else {
      if (pos + 1 + b > m.size()) return std::nullopt;
      if (!name.empty()) name += '.';
      name += core_base::sanitize_utf8(
          std::string_view(reinterpret_cast<const char*>(m.data()) + pos + 1, b));
      pos += 1 + std::size_t(b);
    }
    // At the limit the labels gathered so far are returned instead of an error, so a looping name
    // gives a cut name.
    if (++steps == MAX_NAME_STEPS) return std::pair{std::move(name), after_pointer.value_or(pos)};
  }
}

std::vector<std::string> cname_chain(std::string_view host) {
  const std::string key = core_base::to_ascii_lower(host);
  {
    std::lock_guard lock(CACHE_MUTEX);
    if (CACHE) {
      auto it = CACHE->find(key);
      if (it != CACHE->end()) return it->second;
    }
  }
  // The lock is released before the lookup so that a slow server does not hold up other hosts. Two
  // threads missing the same host may both ask, and the later store overwrites the earlier.
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::string> chain = lookup(key);
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
  LOOKUPS.fetch_add(1);
  LOOKUP_NS.fetch_add(static_cast<std::uint64_t>(elapsed.count()));
  std::lock_guard lock(CACHE_MUTEX);
  if (!CACHE) CACHE.emplace();
  (*CACHE)[key] = chain;
  return chain;
}

// The two loads are separate, so a lookup finishing in between can be counted in one number and
// not in the other.
std::pair<std::uint64_t, std::uint64_t> lookup_cost() { return {LOOKUPS.load(), LOOKUP_NS.load()}; }

}  // namespace core_net::dns
