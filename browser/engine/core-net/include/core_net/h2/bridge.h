#pragma once
// Conversions between the HTTP/1.1 text the client composes and parses and
// the parts of an HTTP/2 exchange: the pool hands a request text to HTTP/2
// and the response back as HTTP/1.1 bytes.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core_net/h2/client.h"

namespace core_net::h2::bridge {

struct ParsedRequest {
  std::string method;
  std::string path;
  std::string authority;  // the last Host header, or empty
  std::vector<std::pair<std::string, std::string>> headers;  // lower-cased names, no Host, no connection headers
  std::vector<std::uint8_t> body;
};

std::expected<ParsedRequest, std::string> parse_http1_request(std::span<const std::uint8_t> request);

std::vector<std::uint8_t> synthesize_http1_response(const client::Response& response);
// The same made in the response's own body, moved under its header block: no
// copy of the body when its spare capacity holds the block.
std::vector<std::uint8_t> synthesize_http1_response(client::Response&& response);
// The header block of synthesize_http1_response and the body apart, the body
// moved out of the response: no byte of it is copied or moved.
struct Http1Parts {
  std::vector<std::uint8_t> head;
  std::vector<std::uint8_t> body;
};
Http1Parts synthesize_http1_parts(client::Response&& response);
// The header block alone (status line to the empty line) of a response whose
// body follows separately: the server's content-length is kept as it came.
std::vector<std::uint8_t> synthesize_http1_head(const client::Response& response);

}  // namespace core_net::h2::bridge
