#pragma once
// The request and response records of one HTTP/2 exchange on a multiplexed
// connection.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core_net::h2::client {

struct Response;

// Where a streamed response goes, on the requesting thread: its status and
// headers once (with an empty body), then its body piece by piece as DATA
// arrives. False from either cancels the stream.
struct ResponseStream {
  std::function<bool(const Response&)> head;
  std::function<bool(std::span<const std::uint8_t>)> body;
};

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
  // Set: the response is handed over as it arrives instead of held; the
  // deadline then bounds the wait for its header block (the whole body too
  // when `deadline_bounds_body`), the idle time-out every wait after it.
  const ResponseStream* stream = nullptr;
  bool deadline_bounds_body = false;
  // The longest wait for a frame of the stream; nothing: the connection's
  // stream time-out.
  std::optional<std::chrono::milliseconds> idle_timeout;
};

struct Response {
  std::vector<std::pair<std::string, std::string>> headers;  // regular headers, names as decoded
  std::vector<std::uint8_t> body;
  std::uint16_t status = 0;  // 0 when the server sent no usable ":status"
};

}  // namespace core_net::h2::client
