#pragma once
// Test seams of core_net::dns: the file read as resolv.conf, the server port,
// and the pure steps of a lookup. Only tests and fuzz drivers include this
// header; the browser always reads /etc/resolv.conf and asks port 53.
#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core_net::dns::seams {

void set_resolv_conf_path(std::string path);
void set_port(std::uint16_t port);

struct Server {
  sockaddr_storage address{};
  socklen_t length = 0;
  std::string text() const;  // "1.2.3.4:53" or "[::1]:53"
};

// The servers named by resolv.conf text at `port`, or the two fallback
// servers when no line names one; all of them, before the cut to two.
std::vector<Server> servers_from(std::string_view resolv_conf, std::uint16_t port);

// The question section of the A query for a lower-cased host, or nothing when
// a label is empty or longer than 63 bytes.
std::optional<std::vector<std::uint8_t>> question_for(std::string_view key);

// The (owner, target) CNAME pairs of a reply's answer section, lower-cased, in
// answer order; nothing when the reply is malformed.
std::optional<std::vector<std::pair<std::string, std::string>>> read_cname_pairs(
    std::span<const std::uint8_t> reply);

// Whether a datagram answers the query: identifier and echoed question match.
bool answers_query(std::span<const std::uint8_t> reply, std::uint16_t id, std::span<const std::uint8_t> question);

// Follows the pairs from `key` by owner: at most 8 names, stopping at a cycle.
std::vector<std::string> build_chain(std::string_view key,
                                     const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace core_net::dns::seams
