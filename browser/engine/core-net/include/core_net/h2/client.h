#pragma once
// The request and response records of one HTTP/2 exchange on a multiplexed
// connection.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core_net::h2::client {

struct Request {
  std::vector<std::pair<std::string, std::string>> headers;  // regular headers, in order
  std::string_view method;
  std::string_view scheme;
  std::string_view authority;
  std::string_view path;
  std::optional<std::span<const std::uint8_t>> body;
  // The largest response body taken, and the time by which the whole
  // response must have arrived.
  std::uint64_t body_max = UINT64_MAX;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

struct Response {
  std::vector<std::pair<std::string, std::string>> headers;  // regular headers, names as decoded
  std::vector<std::uint8_t> body;
  std::uint16_t status = 0;  // 0 when the server sent no usable ":status"
};

}  // namespace core_net::h2::client
